// Turning pictures: the eight kinds of RotateFlipType on pixels, their composition, and
// GdipImageRotateFlip on a bitmap and on a loaded image that is turned as it is decoded (fully,
// for its pixels, or reduced, for a draw).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "decode_fixtures.h"
#include "turn.h"

namespace {

using namespace fx;

// A w x h picture whose pixel (x, y) holds the number y * w + x + 1 in its colour.
Pixels Numbered(int w, int h) {
    Pixels p;
    EXPECT_EQ(Pixels::Allocate(w, h, p), Ok);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* q = p.Row(y) + 4 * x;
            q[0] = static_cast<std::uint8_t>(y * w + x + 1);
            q[1] = q[2] = 0;
            q[3] = 255;
        }
    return p;
}

// The numbers of a picture, row by row.
std::vector<int> Numbers(const Pixels& p) {
    std::vector<int> out;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) out.push_back(p.Row(y)[4 * x]);
    return out;
}

struct TurnCase {
    RotateFlipType turn;
    int width, height;
    std::vector<int> numbers;  // of the 3 x 2 picture 1 2 3 / 4 5 6, turned
};

// Worked out by hand from what each kind means: a clockwise rotation, then a left-right mirror.
const TurnCase kTurns[] = {
    {RotateNoneFlipNone, 3, 2, {1, 2, 3, 4, 5, 6}}, {Rotate90FlipNone, 2, 3, {4, 1, 5, 2, 6, 3}},
    {Rotate180FlipNone, 3, 2, {6, 5, 4, 3, 2, 1}},  {Rotate270FlipNone, 2, 3, {3, 6, 2, 5, 1, 4}},
    {RotateNoneFlipX, 3, 2, {3, 2, 1, 6, 5, 4}},    {Rotate90FlipX, 2, 3, {1, 4, 2, 5, 3, 6}},
    {Rotate180FlipX, 3, 2, {4, 5, 6, 1, 2, 3}},     {Rotate270FlipX, 2, 3, {6, 3, 5, 2, 4, 1}},
};

TEST(Turn, EachKindPutsEveryPixelInItsPlace) {
    const Pixels source = Numbered(3, 2);
    for (const TurnCase& c : kTurns) {
        SCOPED_TRACE(static_cast<int>(c.turn));
        Pixels turned;
        ASSERT_EQ(Turn(source, c.turn, turned), Ok);
        EXPECT_EQ(turned.width, c.width);
        EXPECT_EQ(turned.height, c.height);
        EXPECT_EQ(Numbers(turned), c.numbers);
        EXPECT_EQ(SwapsSides(c.turn), c.width != 3);
    }
}

TEST(Turn, ComposedKindEqualsOneTurnAfterTheOther) {
    const Pixels source = Numbered(4, 3);
    for (const TurnCase& first : kTurns)
        for (const TurnCase& then : kTurns) {
            SCOPED_TRACE(std::to_string(first.turn) + " then " + std::to_string(then.turn));
            Pixels once, twice, composed;
            ASSERT_EQ(Turn(source, first.turn, once), Ok);
            ASSERT_EQ(Turn(once, then.turn, twice), Ok);
            ASSERT_EQ(Turn(source, Compose(first.turn, then.turn), composed), Ok);
            EXPECT_EQ(composed.width, twice.width);
            EXPECT_EQ(Numbers(composed), Numbers(twice));
        }
}

struct ImageDeleter {
    void operator()(GpImage* image) const { GdipDisposeImage(image); }
};
using ImagePtr = std::unique_ptr<GpImage, ImageDeleter>;

ImagePtr LoadFile(const std::string& path) {
    const std::u16string wide(path.begin(), path.end());
    GpImage* image = nullptr;
    EXPECT_EQ(GdipLoadImageFromFile(wide.c_str(), &image), Ok) << LastError();
    return ImagePtr(image);
}

// The image's pixels as GdipBitmapGetPixel reads them (for a loaded image: fully decoded).
std::vector<std::uint32_t> PixelsOf(GpImage* image) {
    UINT w = 0, h = 0;
    EXPECT_EQ(GdipGetImageWidth(image, &w), Ok);
    EXPECT_EQ(GdipGetImageHeight(image, &h), Ok);
    std::vector<std::uint32_t> out;
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            ARGB c = 0;
            EXPECT_EQ(GdipBitmapGetPixel(static_cast<GpBitmap*>(image), static_cast<INT>(x),
                                         static_cast<INT>(y), &c),
                      Ok);
            out.push_back(c);
        }
    return out;
}

// The image drawn into a new bitmap of w x h.
ImagePtr Drawn(GpImage* image, int w, int h) {
    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromScan0(w, h, 0, PixelFormat32bppARGB, nullptr, &bitmap), Ok);
    ImagePtr out(bitmap);
    GpGraphics* g = nullptr;
    EXPECT_EQ(GdipGetImageGraphicsContext(bitmap, &g), Ok);
    EXPECT_EQ(GdipDrawImageRect(g, image, 0, 0, static_cast<REAL>(w), static_cast<REAL>(h)), Ok)
        << LastError();
    GdipDeleteGraphics(g);
    return out;
}

// A 5 x 3 PNG of distinct colours: a loaded image turned lazily must show what the same
// pixels turned in memory show, decoded whole or drawn, after one turn or two.
TEST(Turn, LoadedImageTurnsAsItsPixelsWould) {
    TempDir dir;
    const std::string path = dir.File("numbered.png");
    PngLayout s;
    s.width = 5;
    s.height = 3;
    for (int i = 0; i < 15; ++i)
        s.rows.insert(s.rows.end(),
                      {static_cast<std::uint8_t>(17 * i), static_cast<std::uint8_t>(255 - 9 * i),
                       static_cast<std::uint8_t>(i * i)});
    WriteFile(path, WritePng(s));

    for (const TurnCase& first : kTurns)
        for (RotateFlipType then : {RotateNoneFlipNone, Rotate90FlipNone, RotateNoneFlipX}) {
            SCOPED_TRACE(std::to_string(first.turn) + " then " + std::to_string(then));
            ImagePtr inMemory = LoadFile(path);
            PixelsOf(inMemory.get());  // decoded now: the turns below turn pixels
            ASSERT_EQ(GdipImageRotateFlip(inMemory.get(), first.turn), Ok);
            ASSERT_EQ(GdipImageRotateFlip(inMemory.get(), then), Ok);
            const std::vector<std::uint32_t> want = PixelsOf(inMemory.get());

            ImagePtr lazy = LoadFile(path);
            ASSERT_EQ(GdipImageRotateFlip(lazy.get(), first.turn), Ok);
            ASSERT_EQ(GdipImageRotateFlip(lazy.get(), then), Ok);
            UINT w = 0, h = 0;
            ASSERT_EQ(GdipGetImageWidth(lazy.get(), &w), Ok);
            ASSERT_EQ(GdipGetImageHeight(lazy.get(), &h), Ok);
            EXPECT_EQ(w * 10 + h, SwapsSides(Compose(first.turn, then)) ? 35u : 53u);
            ImagePtr drawn = Drawn(lazy.get(), static_cast<int>(w), static_cast<int>(h));
            EXPECT_EQ(PixelsOf(drawn.get()), want) << "drawn from the file";
            EXPECT_EQ(PixelsOf(lazy.get()), want) << "decoded whole from the file";
        }
}

// A reduced JPEG decode is turned before it is scaled, and the decoder is asked for the sides as
// they lie in the file: drawn turned, the picture equals the same reduced draw unturned, turned
// afterwards. (64 x 48 drawn at 16 x 12 is the decoder's own 1/4 reduction, scaled by nothing;
// a decoder asked for the sides the wrong way round reduces less and scales, which shows.)
TEST(Turn, ReducedDrawOfATurnedJpegShowsTheTurnedPicture) {
    TempDir dir;
    const std::string path = dir.File("quadrants.jpg");
    WriteFile(path, WriteJpeg(64, 48, 3, JCS_RGB, Quadrants(64, 48)));
    for (const TurnCase& c : kTurns) {
        SCOPED_TRACE(static_cast<int>(c.turn));
        ImagePtr lazy = LoadFile(path);
        ASSERT_EQ(GdipImageRotateFlip(lazy.get(), c.turn), Ok);
        const bool swap = SwapsSides(c.turn);
        ImagePtr turned = Drawn(lazy.get(), swap ? 12 : 16, swap ? 16 : 12);

        ImagePtr stored = LoadFile(path);
        ImagePtr reference = Drawn(stored.get(), 16, 12);
        ASSERT_EQ(GdipImageRotateFlip(reference.get(), c.turn), Ok);
        EXPECT_EQ(PixelsOf(turned.get()), PixelsOf(reference.get()));
    }
}

TEST(Turn, RefusesWhatIsNoTurn) {
    ImagePtr bitmap;
    {
        GpBitmap* b = nullptr;
        ASSERT_EQ(GdipCreateBitmapFromScan0(2, 1, 0, PixelFormat32bppARGB, nullptr, &b), Ok);
        bitmap.reset(b);
    }
    EXPECT_EQ(GdipImageRotateFlip(nullptr, Rotate90FlipNone), InvalidParameter);
    EXPECT_EQ(GdipImageRotateFlip(bitmap.get(), static_cast<RotateFlipType>(8)), InvalidParameter);
    UINT w = 0;
    ASSERT_EQ(GdipGetImageWidth(bitmap.get(), &w), Ok);
    EXPECT_EQ(w, 2u) << "a refused turn changes nothing";

    // A new bitmap, its transparent black not written yet, turns into transparent black.
    ASSERT_EQ(GdipImageRotateFlip(bitmap.get(), Rotate90FlipNone), Ok);
    EXPECT_EQ(PixelsOf(bitmap.get()), (std::vector<std::uint32_t>{0, 0}));
    ASSERT_EQ(GdipGetImageWidth(bitmap.get(), &w), Ok);
    EXPECT_EQ(w, 1u);
}

}  // namespace
