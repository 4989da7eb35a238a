#include "error.h"

namespace pictavo::imaging {
namespace {
// Per thread, like errno: the worker's failures never mix with another thread's.
thread_local std::string t_detail;
}  // namespace

Status Fail(Status status, std::string detail) {
    t_detail = std::move(detail);
    return status;
}

Status FailIfUnset(Status status, std::string detail) {
    if (t_detail.empty()) t_detail = std::move(detail);
    return status;
}

void ClearError() {
    t_detail.clear();
}

const std::string& LastError() {
    return t_detail;
}

}  // namespace pictavo::imaging
