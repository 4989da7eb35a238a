// The flat interface: starting and stopping the service.
#include <atomic>

#include "large_memory.h"
#include "objects.h"

using namespace pictavo::imaging;

namespace {
// How many start-ups are not yet shut down; loading or creating an image needs one.
std::atomic<int> g_startCount{0};
}  // namespace

namespace pictavo::imaging {
bool ServiceStarted() {
    return g_startCount.load(std::memory_order_acquire) > 0;
}
}  // namespace pictavo::imaging

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output) {
    return Guarded([&] {
        if (!token || !input) return Fail(InvalidParameter, "null argument");
        if (input->GdiplusVersion != 1)
            return Fail(UnsupportedGdiplusVersion, "only version 1 is provided");
        if (input->SuppressBackgroundThread && !output)
            return Fail(InvalidParameter, "output record required");
        if (output) {
            output->NotificationHook = nullptr;
            output->NotificationUnhook = nullptr;
        }
        *token = static_cast<ULONG_PTR>(g_startCount.fetch_add(1) + 1);
        return Ok;
    });
}

void GdiplusShutdown(ULONG_PTR /*token*/) {
    int n = g_startCount.load();
    while (n > 0 && !g_startCount.compare_exchange_weak(n, n - 1)) {
    }
    // The last shutdown gives back the memory kept for later images.
    if (n == 1) DropKeptLargeBlocks();
}
