/*
 * InitSystemCodePage runs before GdiplusStartup, both inside std::call_once, so any number of
 * calls from any threads start the service only once.
 */
#include "tests/engine/support/imaging_service.h"

#include <mutex>

#include "platform/base/mbstring.h"
#include "platform/imaging/imaging.h"

namespace fixtures {

void StartImaging() {
    static std::once_flag once;
    std::call_once(once, [] {
        InitSystemCodePage();
        ULONG_PTR token = 0;
        GdiplusStartupInput input;
        GdiplusStartupOutput output{};
        GdiplusStartup(&token, &input, &output);
    });
}

}  // namespace fixtures
