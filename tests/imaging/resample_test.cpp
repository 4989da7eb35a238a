// The scaler's invariants: constants stay constant, an impulse passes at scale 1, transparent
// pixels never bleed, no ghost border, compositing, clipping, refusals, and the fast path equal
// to the scalar reference byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pixels.h"
#include "resample.h"
#include "resample_kernels.h"

namespace pictavo::imaging {
namespace {

namespace rd = resample_detail;

// Four one-byte channels in memory order blue, green, red, alpha, so the helpers below can copy a
// whole pixel with a 4-byte memcpy; the defaulted equality lets gtest compare pixels directly.
struct Bgra {
    std::uint8_t b, g, r, a;
    bool operator==(const Bgra&) const = default;
};

// Renders a pixel for failure messages only, channels in memory order, e.g. (b10 g20 r30 a200).
std::string Str(Bgra p) {
    return "(b" + std::to_string(p.b) + " g" + std::to_string(p.g) + " r" + std::to_string(p.r) +
           " a" + std::to_string(p.a) + ")";
}

// An allocation failure is recorded as a non-fatal expectation and the unfilled object is still
// returned, so a failing test keeps running and reports more.
Pixels Make(int w, int h) {
    Pixels p;
    EXPECT_EQ(Pixels::Allocate(w, h, p), Ok);
    return p;
}

// Each pixel is written at byte offset 4 * x of row y; rows are reached through Row, so any row
// padding is left alone.
Pixels Filled(int w, int h, Bgra c) {
    Pixels p = Make(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::memcpy(p.Row(y) + 4 * x, &c, 4);
    return p;
}

// No bounds check: callers keep x in [0, width) and y in [0, height).
Bgra At(const Pixels& p, int x, int y) {
    Bgra c;
    std::memcpy(&c, p.Row(y) + 4 * x, 4);
    return c;
}

void Set(Pixels& p, int x, int y, Bgra c) {
    std::memcpy(p.Row(y) + 4 * x, &c, 4);
}

// With alpha false every pixel is opaque; with alpha true about 60/256 of pixels get alpha 0,
// another 60/256 get 255, and the rest a fresh random byte.
Pixels Random(int w, int h, std::mt19937& rng, bool alpha) {
    Pixels p = Make(w, h);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Alpha mixes the special values (0, 255) with everything between.
            const int pick = byte(rng);
            // The alpha draw comes before the colour draws, and the third byte(rng) runs only on
            // the random branch, so the seed alone fixes the whole image.
            const std::uint8_t a = !alpha ? 255 : pick < 60 ? 0 : pick < 120 ? 255 : byte(rng);
            // Calls inside a braced initializer list are sequenced left to right, so blue, green
            // and red take their random bytes in a fixed order.
            Set(p, x, y,
                {std::uint8_t(byte(rng)), std::uint8_t(byte(rng)), std::uint8_t(byte(rng)), a});
        }
    return p;
}

// Returns false on a size mismatch without filling where; otherwise where gets the first differing
// pixel in row-major order.
bool SamePixels(const Pixels& a, const Pixels& b, std::string* where = nullptr) {
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (!(At(a, x, y) == At(b, x, y))) {
                if (where)
                    *where = "at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                             Str(At(a, x, y)) + " vs " + Str(At(b, x, y));
                return false;
            }
    return true;
}

// Source size, destination bitmap size, and the rect in destination pixel coordinates, which may
// be fractional.
struct Geometry {
    const char* name;
    int srcW, srcH, dstW, dstH;
    DestRect rect;
};

// Ratios up, down, mixed, non-integer, tiny and at whole-pixel offsets.
const Geometry kGeometries[] = {
    {"identity", 17, 11, 17, 11, {0, 0, 17, 11}},
    {"halve", 40, 30, 20, 15, {0, 0, 20, 15}},
    {"third", 60, 33, 20, 11, {0, 0, 20, 11}},
    {"reduce 4.17x", 4272 / 40, 2848 / 40, 26, 17, {0, 0, 26, 17}},
    {"reduce slightly", 107, 71, 102, 68, {0, 0, 102, 68}},
    {"enlarge 2x", 9, 7, 18, 14, {0, 0, 18, 14}},
    {"enlarge 7.3x", 5, 3, 40, 22, {0, 0, 36.5, 21.9}},
    {"up and down", 10, 40, 25, 12, {0, 0, 25, 12}},
    {"fractional rect", 30, 20, 40, 40, {1.3, 2.7, 21.6, 13.4}},
    {"one pixel source", 1, 1, 9, 5, {0, 0, 9, 5}},
    {"to one pixel", 23, 19, 1, 1, {0, 0, 1, 1}},
    {"single row", 31, 1, 12, 3, {0, 0, 12, 3}},
};

// Every geometry's rect lies wholly inside its bitmap, which the drawn-pixel count below depends
// on, since that count is not clipped.
TEST(Resample, ConstantImageStaysExactlyConstant) {
    // Straight colours survive premultiplication exactly from alpha 8 up; below that the colour
    // carries less than a level of premultiplied precision (and weighs under 1/32 of a level
    // once composited), so such pixels are not promised.
    const Bgra colours[] = {{255, 255, 255, 255}, {0, 0, 0, 255},    {17, 200, 93, 255},
                            {17, 200, 93, 128},   {250, 3, 129, 37}, {255, 255, 255, 8}};
    // A pixel left all zero counts as not drawn; no test colour is all zero, since each has alpha
    // 8 or more, so a drawn pixel is never mistaken for an empty one.
    for (const Geometry& g : kGeometries)
        for (Bgra c : colours)
            for (ResampleMode mode : {ResampleMode::Fast, ResampleMode::Reference}) {
                // The trace names geometry, colour and mode, because one failing combination
                // otherwise reads like all the others.
                SCOPED_TRACE(std::string(g.name) + " colour " + Str(c) +
                             (mode == ResampleMode::Fast ? " fast" : " reference"));
                const Pixels src = Filled(g.srcW, g.srcH, c);
                Pixels dst = Make(g.dstW, g.dstH);
                // The test counts on a freshly made bitmap reading as all zero, so any non-zero
                // pixel was written by Resample.
                ASSERT_EQ(Resample(src, dst, g.rect, mode), Ok);
                int drawn = 0;
                for (int y = 0; y < g.dstH; ++y)
                    for (int x = 0; x < g.dstW; ++x) {
                        const Bgra got = At(dst, x, y);
                        if (got.a == 0 && got.r == 0 && got.g == 0 && got.b == 0) continue;
                        // Exact equality, not a tolerance: weights that sum to one must bring a
                        // constant back unchanged after premultiplying and unpremultiplying.
                        ASSERT_EQ(got, c) << "at " << x << "," << y << ": " << Str(got);
                        ++drawn;
                    }
                // Every pixel whose centre lies in the rect is drawn, no other.
                const int cols =
                    int(std::ceil(g.rect.x + g.rect.width - 0.5) - std::ceil(g.rect.x - 0.5));
                const int rows =
                    int(std::ceil(g.rect.y + g.rect.height - 0.5) - std::ceil(g.rect.y - 0.5));
                // For "enlarge 7.3x" this is 36 x 22 = 792 of the 40 x 22 bitmap; the four
                // right-hand columns must stay empty.
                EXPECT_EQ(drawn, cols * rows);
            }
}

TEST(Resample, ImpulsePassesUnchangedAtScaleOne) {
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "with alpha" : "opaque");
        // The background gets alpha 200 in the alpha run, so a translucent scale-one copy must
        // also come through exactly.
        Pixels src = Filled(13, 9, {10, 20, 30, alpha ? std::uint8_t(200) : std::uint8_t(255)});
        Set(src, 6, 4, {255, 254, 253, 255});
        // Corner pixels (0,0) and (12,8) check that the first and last source pixels are not faded
        // by a filter reaching past the image edge.
        Set(src, 0, 0, {1, 2, 3, 255});
        Set(src, 12, 8, {200, 0, 100, alpha ? std::uint8_t(77) : std::uint8_t(255)});
        for (ResampleMode mode : {ResampleMode::Fast, ResampleMode::Reference}) {
            Pixels dst = Make(20, 15);
            // Same size and a whole-pixel offset: destination pixel (x, y) maps exactly onto
            // source pixel (x - 3, y - 5), so nothing may be blended.
            ASSERT_EQ(Resample(src, dst, {3, 5, 13, 9}, mode), Ok);
            for (int y = 0; y < 15; ++y)
                for (int x = 0; x < 20; ++x) {
                    // Inside is x in [3, 16) and y in [5, 14); everything else must stay all zero.
                    const bool inside = x >= 3 && x < 16 && y >= 5 && y < 14;
                    const Bgra want = inside ? At(src, x - 3, y - 5) : Bgra{0, 0, 0, 0};
                    ASSERT_EQ(At(dst, x, y), want) << "at " << x << "," << y;
                }
        }
    }
}

TEST(Resample, TransparentPixelsDoNotBleed) {
    // Opaque red beside fully transparent green: straight filtering would mix green into the
    // edge and darken it; premultiplied filtering leaves pure red of varying alpha.
    Pixels src = Make(24, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            Set(src, x, y, (x < 10) != (y >= 8) ? Bgra{0, 0, 255, 255} : Bgra{0, 255, 0, 0});
    const DestRect rects[] = {
        {0, 0, 7, 5}, {0, 0, 24, 16}, {0.5, 0.25, 30.3, 19.9}, {0, 0, 61, 37}};
    for (const DestRect& r : rects)
        for (ResampleMode mode : {ResampleMode::Fast, ResampleMode::Reference}) {
            SCOPED_TRACE("rect width " + std::to_string(r.width));
            // 62 x 38 holds the largest rect, {0, 0, 61, 37}, so no case is clipped.
            Pixels dst = Make(62, 38);
            ASSERT_EQ(Resample(src, dst, r, mode), Ok);
            int edge = 0;
            for (int y = 0; y < dst.height; ++y)
                for (int x = 0; x < dst.width; ++x) {
                    const Bgra p = At(dst, x, y);
                    // Fully transparent results carry no colour worth checking, so only their
                    // alpha is left unchecked.
                    if (p.a == 0) continue;
                    ASSERT_EQ(p.g, 0) << "green bled in at " << x << "," << y;
                    ASSERT_EQ(p.b, 0);
                    // Exactly 255 after unpremultiplying: a weighted mix of red and zero-weight
                    // green must divide back to pure red.
                    ASSERT_EQ(p.r, 255) << "red darkened at " << x << "," << y << " " << Str(p);
                    if (p.a != 255) ++edge;
                }
            // The 24 x 16 rect is a scale-one copy with no blended edge, so only the scaled rects
            // must produce translucent pixels.
            if (r.width != 24) {
                EXPECT_GT(edge, 0) << "no translucent edge: the test would not see bleeding";
            }
        }
}

TEST(Resample, NoGhostBorderOnAnOpaqueImage) {
    for (const Geometry& g : kGeometries)
        for (bool declaredAlpha : {false, true}) {
            SCOPED_TRACE(std::string(g.name) + (declaredAlpha ? " declared with alpha" : ""));
            const Pixels src = Filled(g.srcW, g.srcH, {255, 255, 255, 255});
            Pixels dst = Make(g.dstW, g.dstH);
            // The sink is fed row by row: Begin with the source size and alpha declaration, then
            // one Row per source row, then Finish.
            ScaleSink sink(dst, g.rect);
            ASSERT_EQ(sink.Begin(g.srcW, g.srcH, declaredAlpha), Ok);
            for (int y = 0; y < g.srcH; ++y) ASSERT_EQ(sink.Row(src.Row(y)), Ok);
            ASSERT_EQ(sink.Finish(), Ok);
            // Edges: first and last drawn rows and columns.
            const int x0 = int(std::ceil(g.rect.x - 0.5)), y0 = int(std::ceil(g.rect.y - 0.5));
            // The last drawn column is clipped to the bitmap, then made inclusive by the -1.
            const int x1 = std::min(g.dstW, int(std::ceil(g.rect.x + g.rect.width - 0.5))) - 1;
            const int y1 = std::min(g.dstH, int(std::ceil(g.rect.y + g.rect.height - 0.5))) - 1;
            // Every drawn pixel, edges included, must be opaque white; a filter that counts pixels
            // beyond the source as transparent or black would show a faint border here.
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    ASSERT_EQ(At(dst, x, y), (Bgra{255, 255, 255, 255})) << "at " << x << "," << y;
        }
}

TEST(Resample, ReductionKeepsTheMeanAndDoesNotAlias) {
    std::mt19937 rng(7);
    // Opaque noise reduced exactly 3x in each axis, in the default mode.
    const Pixels src = Random(300, 210, rng, false);
    Pixels dst = Make(100, 70);
    ASSERT_EQ(Resample(src, dst, {0, 0, 100, 70}), Ok);
    for (int c = 0; c < 3; ++c) {
        // Each channel's mean over all pixels, in and out; a resampler whose weights sum to one
        // keeps it within one level.
        double in = 0, out = 0;
        for (int y = 0; y < src.height; ++y)
            for (int x = 0; x < src.width; ++x) in += src.Row(y)[4 * x + c];
        for (int y = 0; y < dst.height; ++y)
            for (int x = 0; x < dst.width; ++x) out += dst.Row(y)[4 * x + c];
        in /= double(src.width) * src.height;
        out /= double(dst.width) * dst.height;
        EXPECT_LT(std::fabs(in - out), 1.0) << "channel " << c;
    }
    // A one-pixel checkerboard is beyond what the smaller grid can hold: a filter that is not
    // stretched over the reduction turns it into a moire of dark and light pixels.
    Pixels board = Make(331, 229);
    for (int y = 0; y < board.height; ++y)
        for (int x = 0; x < board.width; ++x) {
            // Grey alternates 0 and 255 with x + y, so every 2 x 2 block averages to 127.5.
            const std::uint8_t v = (x + y) % 2 ? 255 : 0;
            Set(board, x, y, {v, v, v, 255});
        }
    // 331 to 100 and 229 to 69 are both non-integer reductions of about 3.3, so output pixels fall
    // at every phase of the board.
    Pixels small = Make(100, 69);
    ASSERT_EQ(Resample(board, small, {0, 0, 100, 69}), Ok);
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x)
            ASSERT_NEAR(At(small, x, y).g, 127.5, 3.0) << "at " << x << "," << y;
}

TEST(Resample, CompositesSourceOverWhatTheBitmapHolds) {
    const Bgra blue{255, 0, 0, 255}, halfBlue{255, 0, 0, 100};
    Pixels src = Make(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            Set(src, x, y, x < 4 ? Bgra{0, 0, 255, 128} : Bgra{0, 255, 0, 0});
    for (Bgra under : {blue, halfBlue})
        for (ResampleMode mode : {ResampleMode::Fast, ResampleMode::Reference}) {
            SCOPED_TRACE("under " + Str(under));
            Pixels dst = Filled(12, 10, under);
            // The rect is source-sized at a whole-pixel offset, so source columns 0 to 3 land on
            // destination columns 2 to 5 with no filtering.
            ASSERT_EQ(Resample(src, dst, {2, 1, 8, 8}, mode), Ok);
            // Independent source-over in floating point.
            const double sa = 128 / 255.0, da = under.a / 255.0;
            // Over opaque blue da = 1, so ao = 1, red = 128 and blue = 127; over halfBlue ao is
            // about 0.697, giving alpha 177.8, red 183.6 and blue 71.4 as straight values.
            const double ao = sa + da * (1 - sa);
            const double r = 255 * sa / ao, b = 255 * da * (1 - sa) / ao;
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 12; ++x) {
                    const Bgra p = At(dst, x, y);
                    if (x >= 2 && x < 6 && y >= 1 && y < 9) {
                        // Results are compared as straight colour, hence the division by ao above;
                        // a one-level tolerance covers integer rounding.
                        EXPECT_NEAR(p.r, r, 1.0) << x << "," << y;
                        EXPECT_NEAR(p.b, b, 1.0) << x << "," << y;
                        EXPECT_EQ(p.g, 0);
                        EXPECT_NEAR(p.a, ao * 255, 1.0);
                    } else {
                        // Outside the rect, and under the transparent half: untouched.
                        EXPECT_EQ(p, under) << x << "," << y;
                    }
                }
        }
    // An opaque source replaces whatever was there.
    const Pixels opaque = Filled(5, 5, {1, 2, 3, 255});
    // Translucent grey underneath; an alpha-255 source must overwrite it exactly, channels
    // included.
    Pixels dst = Filled(5, 5, {200, 200, 200, 90});
    ASSERT_EQ(Resample(opaque, dst, {0, 0, 5, 5}), Ok);
    EXPECT_EQ(At(dst, 2, 2), (Bgra{1, 2, 3, 255}));
}

TEST(Resample, ClipsARectPartlyOutsideTheBitmap) {
    std::mt19937 rng(11);
    for (bool alpha : {false, true}) {
        const Pixels src = Random(23, 17, rng, alpha);
        // Reference: the whole rect inside a larger bitmap, shifted by whole pixels.
        Pixels whole = Make(60, 50);
        // Drawn into a 60 x 50 bitmap the rect covers 42 columns and 34 rows by the centre rule,
        // the bounds used for covered below.
        ASSERT_EQ(Resample(src, whole, {0.25, 0.5, 41.5, 33.25}), Ok);
        // Transparent under an alpha source, so that what is drawn is a plain copy there too.
        const Bgra sentinel{9, 8, 7, alpha ? std::uint8_t(0) : std::uint8_t(255)};
        // Both rects keep the 0.25 and 0.5 fractions of the reference rect, so each is that rect
        // moved by whole pixels and its pixels must match the reference exactly.
        const DestRect clipped[] = {{-10.75, -6.5, 41.5, 33.25}, {5.25, 7.5, 41.5, 33.25}};
        for (const DestRect& r : clipped) {
            Pixels part = Filled(30, 28, sentinel);
            ASSERT_EQ(Resample(src, part, r), Ok);
            // For {-10.75, -6.5} this gives dx = int(-11.0) = -11 and dy = -7; for {5.25, 7.5}, dx
            // = 5 and dy = 7.
            const int dx = int(r.x - 0.25), dy = int(r.y - 0.5);
            for (int y = 0; y < part.height; ++y)
                for (int x = 0; x < part.width; ++x) {
                    const int wx = x - dx, wy = y - dy;
                    const bool covered = wx >= 0 && wx < 42 && wy >= 0 && wy < 34;
                    if (!covered) {
                        ASSERT_EQ(At(part, x, y), sentinel) << x << "," << y;
                    } else if (At(whole, wx, wy).a == 0) {
                        ASSERT_EQ(At(part, x, y).a, 0) << x << "," << y;
                    } else {
                        ASSERT_EQ(At(part, x, y), At(whole, wx, wy)) << x << "," << y;
                    }
                }
        }
    }
    // A rect entirely outside draws nothing and is no error.
    const Pixels src = Filled(4, 4, {1, 1, 1, 255});
    Pixels dst = Make(8, 8);
    // A rect wholly outside the bitmap is valid input: Ok and no pixel changed.
    EXPECT_EQ(Resample(src, dst, {100, -50, 4, 4}), Ok);
    EXPECT_EQ(At(dst, 7, 7), (Bgra{0, 0, 0, 0}));
}

TEST(Resample, ExtremeButValidRectsDrawOnlyTheSourceColour) {
    struct Case {
        const char* name;
        DestRect rect;
        // Expected drawn pixels follow from the centre rule: a pixel is drawn only if its centre
        // falls in the rect.
        int drawn;  // pixels expected in the 16 x 16 bitmap
    };
    const Case cases[] = {
        {"narrower than a pixel, over a centre", {3.4, 5.45, 0.2, 0.1}, 1},
        {"narrower than a pixel, between centres", {3.6, 5.6, 0.3, 0.3}, 0},
        {"denormal size", {3.5, 2.5, 4.9e-324, 4.9e-324}, 0},
        {"one millionth, on a centre", {7.4999995, 1.4999995, 1e-6, 1e-6}, 1},
        {"astronomically large", {-1e300, -1e300, 2e300, 2e300}, 256},
        {"past the int range", {2147483648.0, 0, 10, 10}, 0},
    };
    const Bgra colour{40, 90, 200, 255};
    for (const Case& c : cases)
        for (bool alpha : {false, true}) {
            SCOPED_TRACE(c.name);
            const Pixels src = Filled(37, 23, colour);
            Pixels dst = Make(16, 16);
            ScaleSink sink(dst, c.rect);
            // Both alpha declarations are tried, since an opaque source may take a different
            // internal path when alpha is declared.
            ASSERT_EQ(sink.Begin(src.width, src.height, alpha), Ok);
            for (int y = 0; y < src.height; ++y) ASSERT_EQ(sink.Row(src.Row(y)), Ok);
            ASSERT_EQ(sink.Finish(), Ok);
            int drawn = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const Bgra p = At(dst, x, y);
                    // Unlike the constant test, only alpha decides whether a pixel was drawn; the
                    // colour's alpha is 255, so no drawn pixel is skipped.
                    if (p.a == 0) continue;
                    EXPECT_EQ(p, colour) << x << "," << y;
                    ++drawn;
                }
            EXPECT_EQ(drawn, c.drawn);
        }
}

TEST(Resample, RefusesBadRectsAndRowsOutOfProtocol) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN or infinite coordinates and zero or negative sizes, one bad field per rect, each tested
    // alone.
    const DestRect bad[] = {{nan, 0, 4, 4}, {0, nan, 4, 4},  {0, 0, nan, 4}, {0, 0, 4, nan},
                            {inf, 0, 4, 4}, {0, -inf, 4, 4}, {0, 0, inf, 4}, {0, 0, 4, inf},
                            {0, 0, 0, 4},   {0, 0, 4, 0},    {0, 0, -3, 4},  {0, 0, 4, -0.5}};
    const Pixels src = Filled(4, 4, {1, 2, 3, 255});
    for (const DestRect& r : bad) {
        Pixels dst = Make(6, 6);
        ScaleSink sink(dst, r);
        EXPECT_EQ(sink.Begin(4, 4, false), InvalidParameter)
            << r.x << " " << r.y << " " << r.width << " " << r.height;
        // After a refused Begin, Row and Finish must fail too, and the bitmap must stay untouched.
        EXPECT_NE(sink.Row(src.Row(0)), Ok);
        EXPECT_NE(sink.Finish(), Ok);
        EXPECT_EQ(At(dst, 0, 0), (Bgra{0, 0, 0, 0}));
    }
    Pixels dst = Make(6, 6);
    {
        ScaleSink sink(dst, {0, 0, 6, 6});
        // A zero-width source is refused; the Begin that follows on the same sink must still
        // succeed, so a refused Begin leaves the sink usable.
        EXPECT_EQ(sink.Begin(0, 4, false), InvalidParameter);
        ASSERT_EQ(sink.Begin(4, 4, false), Ok);
        for (int y = 0; y < 4; ++y) ASSERT_EQ(sink.Row(src.Row(y)), Ok);
        // More rows than Begin announced is a protocol error.
        EXPECT_NE(sink.Row(src.Row(0)), Ok) << "a fifth row of four";
    }
    {
        ScaleSink sink(dst, {0, 0, 6, 6});
        ASSERT_EQ(sink.Begin(4, 4, false), Ok);
        ASSERT_EQ(sink.Row(src.Row(0)), Ok);
        // Finish after one of four rows must fail rather than draw a partial image.
        EXPECT_NE(sink.Finish(), Ok) << "three rows missing";
    }
    Pixels empty;
    // A default-constructed Pixels has no memory to draw into, which counts as a bad parameter,
    // not as nothing to draw.
    EXPECT_EQ(Resample(src, empty, {0, 0, 2, 2}), InvalidParameter);
    // A million rows reduced a thousandfold: the vertical window of the one row that lands in
    // the bitmap spans thousands of source rows, 40000 pixels wide. Refused before any row
    // memory is taken, not attempted.
    Pixels wide = Make(40000, 1);
    ScaleSink sink(wide, {0, 0, 40000, 1000});
    // 2^20 source rows into a rect 1000 high is a reduction of about 1049 per destination row;
    // OutOfMemory must come from Begin, before any Row call.
    EXPECT_EQ(sink.Begin(1, 1 << 20, false), OutOfMemory);
}

// The fast path against the reference over every small size: the SIMD loops have group
// remainders, row tails and shifted group starts at exactly these sizes.
TEST(Resample, FastEqualsReferenceOverSmallSizes) {
    std::mt19937 rng(3);
    int compared = 0;
    for (int a = 1; a <= 19; ++a)
        for (int b = 1; b <= 19; ++b)
            for (bool alpha : {false, true})
                for (int sweep = 0; sweep < 2; ++sweep) {
                    // Sweep 0 runs every source width into every destination width, sweep 1
                    // every height; the other axis varies too.
                    const int other = 1 + (a * 7 + b * 3) % 19, otherDst = 1 + (a + b * 5) % 19;
                    const int sw = sweep ? other : a, sh = sweep ? a : other;
                    const int dw = sweep ? otherDst : b, dh = sweep ? b : otherDst;
                    const Pixels src = Random(sw, sh, rng, alpha);
                    const DestRect rects[] = {{0, 0, double(dw), double(dh)},
                                              {1, 2, double(dw), double(dh)},
                                              {0.5, -0.75, dw + 0.3, dh - 0.4}};
                    for (const DestRect& r : rects) {
                        if (!(r.width > 0) || !(r.height > 0)) continue;
                        // Two spare columns and three spare rows leave room for the offset rects,
                        // and the translucent fill makes both modes composite over the same
                        // background.
                        Pixels fast = Filled(dw + 2, dh + 3, {5, 6, 7, 80});
                        Pixels ref = Filled(dw + 2, dh + 3, {5, 6, 7, 80});
                        ASSERT_EQ(Resample(src, fast, r, ResampleMode::Fast), Ok);
                        ASSERT_EQ(Resample(src, ref, r, ResampleMode::Reference), Ok);
                        std::string where;
                        ASSERT_TRUE(SamePixels(fast, ref, &where))
                            << sw << "x" << sh << " -> " << r.x << "," << r.y << " " << r.width
                            << "x" << r.height << (alpha ? " alpha " : " ") << where;
                        ++compared;
                    }
                }
    // 19 x 19 sizes x 2 alpha settings x 2 sweeps x 3 rects gives 4332 comparisons.
    EXPECT_GT(compared, 4000);
}

TEST(Resample, FastEqualsReferenceOnLargerRandomCases) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 12; ++i) {
        // Sources of 20 to 419 by 20 to 319 pixels, scaled by 0.1 to 2.6, with the vertical scale
        // varied a further 0.7 to 1.3 times and the origin anywhere in [-2, 3).
        const int sw = 20 + int(unit(rng) * 400), sh = 20 + int(unit(rng) * 300);
        const double scale = 0.1 + unit(rng) * 2.5;
        const DestRect r{unit(rng) * 5 - 2, unit(rng) * 5 - 2, sw * scale,
                         sh * scale * (0.7 + unit(rng) * 0.6)};
        const int dw = int(r.width) + 3, dh = int(r.height) + 2;
        // Odd trials use an alpha source, even trials an opaque one.
        const bool alpha = i % 2;
        SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh) + " scale " +
                     std::to_string(scale));
        const Pixels src = Random(sw, sh, rng, alpha);
        Pixels fast = Make(dw, dh), ref = Make(dw, dh);
        ASSERT_EQ(Resample(src, fast, r, ResampleMode::Fast), Ok);
        ASSERT_EQ(Resample(src, ref, r, ResampleMode::Reference), Ok);
        std::string where;
        ASSERT_TRUE(SamePixels(fast, ref, &where)) << where;
    }
}

// Each compiled SIMD variant, not only the one this processor picks, against the reference on
// random rows and weights, extremes included.
TEST(Resample, EveryKernelVariantEqualsTheReference) {
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> weight(-32767, 32767), sample(-32768, 32767), byte(0, 255);
    const rd::KernelSet& ref = rd::ReferenceKernels();
    // Each SIMD kernel set is run against the reference; a null set is skipped.
    for (const rd::KernelSet* k : {rd::Sse2Kernels(), rd::Avx2Kernels()}) {
        if (!k) continue;
        for (int trial = 0; trial < 200; ++trial) {
            const int group = k->horizontalGroup;
            // Stride is a whole number of the kernel's groups, one to five of them, and rowLen
            // adds 0 to 22 pixels as a tail; with a group of 4, trial 7 gives stride 12, rowLen 19
            // and count 8.
            const int stride = group * (1 + trial % 5);
            const int rowLen = stride + trial % 23;
            const int count = 1 + trial % 37;
            rd::Taps t;
            t.count = count;
            t.stride = stride;
            // Every output uses all stride taps, and start is drawn so that its window of stride
            // pixels ends inside the row.
            t.n.assign(count, stride);
            for (int o = 0; o < count; ++o)
                t.start.push_back(std::uniform_int_distribution<int>(0, rowLen - stride)(rng));
            // Weights small enough that no sum can overflow, as real weights are.
            for (int i = 0; i < count * stride; ++i)
                t.w.push_back(std::int16_t(weight(rng) / (stride * 2)));
            // The optional preparation hook runs after the weights are filled, since it sees the
            // finished taps.
            if (k->prepareHorizontal) k->prepareHorizontal(t);
            std::vector<std::uint8_t> bytes(rowLen * 4);
            for (auto& b : bytes) b = std::uint8_t(byte(rng));
            std::vector<std::int16_t> premul(rowLen * 4), premulFast(rowLen * 4);
            // The reference premultiplied row feeds both horizontalPremul calls below, so a
            // premultiply difference is caught here and not mixed into the horizontal result.
            ref.premultiply(bytes.data(), premul.data(), rowLen);
            k->premultiply(bytes.data(), premulFast.data(), rowLen);
            ASSERT_EQ(premul, premulFast) << "premultiply, trial " << trial;
            std::vector<std::int16_t> a(count * 4), b(count * 4);
            // The same tap set is used for opaque bytes and for premultiplied samples, and each
            // output holds four channels.
            ref.horizontalOpaque(bytes.data(), a.data(), t);
            k->horizontalOpaque(bytes.data(), b.data(), t);
            ASSERT_EQ(a, b) << "horizontal opaque, trial " << trial;
            ref.horizontalPremul(premul.data(), a.data(), t);
            k->horizontalPremul(premul.data(), b.data(), t);
            ASSERT_EQ(a, b) << "horizontal premultiplied, trial " << trial;

            // One to 13 input rows of one to 41 four-channel pixels, so vector loops meet every
            // tail length.
            const int n = 1 + trial % 13, elems = 4 * (1 + trial % 41);
            std::vector<std::vector<std::int16_t>> rows(n, std::vector<std::int16_t>(elems));
            std::vector<const std::int16_t*> ptrs;
            for (auto& r : rows) {
                // Samples cover the full int16 range, extremes included.
                for (auto& s : r) s = std::int16_t(sample(rng));
                ptrs.push_back(r.data());
            }
            std::vector<std::int16_t> w;
            std::vector<std::int32_t> pairs;
            // Dividing by n keeps the sum of n weights within int16 magnitude.
            for (int i = 0; i < n; ++i) w.push_back(std::int16_t(weight(rng) / n));
            // Adjacent weights are packed into one int32, the earlier in the low half; an odd last
            // weight pairs with zero, so w = {-2, 5} packs to 0x0005FFFE.
            for (int i = 0; i < n; i += 2)
                pairs.push_back(
                    std::int32_t(std::uint16_t(w[i]) |
                                 (i + 1 < n ? std::uint32_t(std::uint16_t(w[i + 1])) << 16 : 0u)));
            std::vector<std::uint8_t> o1(elems), o2(elems);
            // Both kernels receive the same per-row weights and packed pairs, whichever form each
            // one reads.
            ref.verticalOpaque(ptrs.data(), w.data(), pairs.data(), n, elems, o1.data());
            k->verticalOpaque(ptrs.data(), w.data(), pairs.data(), n, elems, o2.data());
            ASSERT_EQ(o1, o2) << "vertical opaque, trial " << trial;
            std::vector<std::int16_t> p1(elems), p2(elems);
            ref.verticalPremul(ptrs.data(), w.data(), pairs.data(), n, elems, p1.data());
            k->verticalPremul(ptrs.data(), w.data(), pairs.data(), n, elems, p2.data());
            ASSERT_EQ(p1, p2) << "vertical premultiplied, trial " << trial;
        }
    }
}

}  // namespace
}  // namespace pictavo::imaging
