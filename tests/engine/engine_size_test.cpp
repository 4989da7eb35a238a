// ComputeTargetSize: typical sizes, the edge cases and the refusal of overflowing sizes.
#include <gtest/gtest.h>

#include <climits>

#include "engine/records.h"

namespace {

// Builds settings whose first field is 1: only one side is given and the other follows from the
// source ratio. As the table shows, the width drives unless it is zero or negative, in which case
// the height drives. The height defaults to a zero pixel value.
SizeSettings Kept(int widthUnit, int width, int heightUnit = 0, int height = 0) {
    return {1, widthUnit, heightUnit, width, height};
}
// Builds settings whose first field is 0: each side is scaled on its own by its own unit. In
// "sides separately", 50 percent of 1023 gives 511 while 300 pixels stays 300.
SizeSettings Free(int widthUnit, int width, int heightUnit, int height) {
    return {0, widthUnit, heightUnit, width, height};
}

// One row: the source size, the settings, and the width, height and return value ComputeTargetSize
// must produce. Refused rows expect 0 and 0 for both sides.
struct Case {
    const char* name;
    int sourceWidth, sourceHeight;
    SizeSettings settings;
    int wantWidth, wantHeight;
    bool wantOk = true;
};

// Worked numbers: 3000x2000 at 1024 wide gives 1024*2000/3000 = 682.67, cut to 682. At 33 percent,
// 750*33/100 = 247.5, cut to 247. Near the limit, 1000*2147484 = 2147484000 exceeds INT_MAX
// (2147483647) and is refused, while 1*INT_MAX/100 still fits.
const Case kCases[] = {
    // Typical settings, and how the arithmetic truncates them.
    {"width drives 800 px", 1024, 768, Kept(0, 800), 800, 600},
    {"truncated not rounded", 3000, 2000, Kept(0, 1024), 1024, 682},
    {"divide first: 480/103*103", 103, 103, Kept(0, 480), 480, 479},
    {"divide first: 640/156*117", 156, 117, Kept(0, 640), 640, 479},
    {"height drives 480 px", 4000, 3000, Kept(0, 0, 0, 480), 640, 480},
    {"one percentage scales both", 1023, 767, Kept(1, 50), 511, 383},
    {"sides separately", 1023, 767, Free(1, 50, 0, 300), 511, 300},
    {"33 percent truncates", 1000, 750, Free(1, 33, 1, 33), 330, 247},
    {"1 percent of 50 is 0", 50, 50, Free(1, 1, 1, 1), 0, 0},
    {"pixel values pass unchanged", 800, 600, Free(0, 0, 0, 300), 0, 300},
    // Edge cases.
    {"width 0 and height 0 kept: height drives", 800, 600, Kept(0, 0, 0, 0), 0, 0},
    {"leftover height ignored", 1024, 768, Kept(0, 800, 1, 77), 800, 600},
    {"negative width: height drives", 4000, 3000, Kept(0, -5, 0, 480), 640, 480},
    {"width unit ignored when height drives", 4000, 3000, Kept(1, -5, 0, 480), 640, 480},
    {"height drives in percent", 1023, 767, Kept(0, 0, 1, 50), 511, 383},
    {"unit 2 is percent", 1023, 767, Free(2, 50, 2, 50), 511, 383},
    {"percent above 100 enlarges", 1023, 767, Kept(1, 150), 1534, 1150},
    {"negative percent truncates toward zero", 1023, 767, Free(1, -50, 1, -1), -511, -7},
    {"negative pixels pass", 100, 100, Free(0, -3, 0, 5), -3, 5},
    {"proportional negative truncates toward zero", 3, 2, Kept(0, 0, 0, -1), -1, -1},
    {"upscale proportional", 10, 3, Kept(0, 1000), 1000, 300},
    // The largest sizes that still fit, and the first that do not.
    {"percent product at INT_MAX", 1, 1, Free(1, INT_MAX, 0, 5), INT_MAX / 100, 5},
    {"percent product overflows", 1000, 1000, Free(1, 2147484, 0, 5), 0, 0, false},
    {"percent product of height overflows", 1000, 1000, Free(0, 5, 1, 2147484), 0, 0, false},
    {"kept percent overflows on the other side", 10, 300000, Kept(1, 10000), 0, 0, false},
    {"proportional side overflows", 1, 3, Kept(0, 1000000000), 0, 0, false},
    {"proportional side just fits", 2, 1, Kept(0, 0, 0, 1073741823), 2147483646, 1073741823},
    {"proportional negative overflow", 3, 1, Kept(0, 0, 0, -1000000000), 0, 0, false},
};

// w and h start as the source size, so the zero expected on every refused row proves the outputs
// were overwritten rather than left alone.
TEST(ComputeTargetSize, Table) {
    for (const Case& c : kCases) {
        int w = c.sourceWidth, h = c.sourceHeight;
        bool ok = ComputeTargetSize(c.sourceWidth, c.sourceHeight, w, h, c.settings);
        EXPECT_EQ(ok, c.wantOk) << c.name;
        EXPECT_EQ(w, c.wantWidth) << c.name;
        EXPECT_EQ(h, c.wantHeight) << c.name;
    }
}

// When either source side is zero, the result is true and w and h keep whatever the caller put
// there, for every kind of settings below.
TEST(ComputeTargetSize, ZeroSourceKeepsTheCallersValues) {
    const SizeSettings any[] = {Kept(0, 800), Free(1, 50, 0, 300), Kept(0, 0, 1, 2147483)};
    for (const SizeSettings& s : any) {
        int w = 7, h = 9;
        EXPECT_TRUE(ComputeTargetSize(0, 0, w, h, s));
        EXPECT_EQ(w, 7);
        EXPECT_EQ(h, 9);
        w = 7, h = 9;
        EXPECT_TRUE(ComputeTargetSize(100, 0, w, h, s));
        EXPECT_EQ(w, 7);
        EXPECT_EQ(h, 9);
        // No reset is needed here, because the previous call must already have left 7 and 9.
        EXPECT_TRUE(ComputeTargetSize(0, 100, w, h, s));
        EXPECT_EQ(w, 7);
        EXPECT_EQ(h, 9);
    }
}

}  // namespace
