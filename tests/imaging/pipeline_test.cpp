// Whole conversions through the flat interface, as the engine drives it (a load for the property
// items, a load to draw, a new bitmap, the items set, a save), checked by independent readers:
// ImageMagick's identify for the pictures, exiftool for the metadata.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "encode_support.h"
#include "platform/imaging/imaging.h"

namespace fs = std::filesystem;

namespace {

// Each char becomes one char16_t unit with no UTF-8 decoding, so only ASCII paths are passed
// through unchanged; fs::path arguments convert to std::string on the way in.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

using encode_test::RunCommand;
using encode_test::TempDir;

// Statuses are not checked here; without a MIME match a default-constructed CLSID is returned.
CLSID EncoderFor(const std::u16string& mime) {
    UINT count = 0, size = 0;
    GdipGetImageEncodersSize(&count, &size);
    std::vector<std::uint8_t> block(size);
    auto* infos = reinterpret_cast<ImageCodecInfo*>(block.data());
    GdipGetImageEncoders(count, size, infos);
    for (UINT i = 0; i < count; ++i)
        if (mime == infos[i].MimeType) return infos[i].Clsid;
    return {};
}

// Why the last Convert() failed, read before the releases clear the thread's detail.
std::string g_failure;

// One conversion as the engine does it; returns the first failing status.
Status Convert(const fs::path& src, const fs::path& dst, const std::u16string& mime, int width,
               int height, bool keepExif) {
    // props holds the whole property block from a separate load of the source, so the items' value
    // pointers refer to props' own bytes and stay valid after meta is disposed.
    std::vector<std::uint8_t> props;
    UINT count = 0;
    if (keepExif) {
        GpImage* meta = nullptr;
        if (GdipLoadImageFromFile(Wide(src).c_str(), &meta) == Ok) {
            UINT total = 0;
            GdipGetPropertySize(meta, &total, &count);
            props.resize(total);
            // If the block cannot be fetched, count is reset to 0 so that no item is copied from
            // an unfilled buffer.
            if (GdipGetAllPropertyItems(meta, total, count,
                                        reinterpret_cast<PropertyItem*>(props.data())) != Ok)
                count = 0;
            GdipDisposeImage(meta);
        }
    }
    g_failure.clear();
    GpImage* image = nullptr;
    // A failed load returns at once: nothing else has been created yet, so there is nothing to
    // release.
    if (Status s = GdipLoadImageFromFile(Wide(src).c_str(), &image); s != Ok) {
        g_failure = ImagingLastErrorDetail();
        return s;
    }
    GpBitmap* bitmap = nullptr;
    GpGraphics* graphics = nullptr;
    // Each later step runs only while s is still Ok, so s ends up holding the first failing
    // status, and the cleanup below runs on every path after the load.
    Status s = GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &bitmap);
    if (s == Ok) s = GdipGetImageGraphicsContext(bitmap, &graphics);
    // Draws the whole source stretched onto the full width x height of the new bitmap.
    if (s == Ok) s = GdipDrawImageRect(graphics, image, 0, 0, width, height);
    if (s == Ok) {
        auto* items = reinterpret_cast<PropertyItem*>(props.data());
        // The statuses of the set calls are ignored, so an item the bitmap refuses is simply left
        // out of the output.
        for (UINT i = 0; i < count; ++i) GdipSetPropertyItem(bitmap, &items[i]);
        const CLSID clsid = EncoderFor(mime);
        s = GdipSaveImageToFile(bitmap, Wide(dst).c_str(), &clsid, nullptr);
    }
    if (s != Ok) g_failure = ImagingLastErrorDetail();
    GdipDisposeImage(image);
    if (graphics) GdipDeleteGraphics(graphics);
    if (bitmap) GdipDisposeImage(bitmap);
    return s;
}

// A JPEG as a camera writes it: EXIF in IFD0, the EXIF and GPS directories, interoperability,
// a thumbnail in IFD1, and the byte order given.
fs::path CameraJpeg(const fs::path& dir, const std::string& name, const std::string& byteOrder) {
    const fs::path path = dir / name;
    const fs::path thumb = dir / (name + ".thumb.jpg");
    // Every path is wrapped in single quotes for the shell, so paths given to these helpers must
    // not contain a single quote.
    RunCommand("convert -size 600x400 plasma:fractal -seed 7 -quality 90 '" + path.string() +
               "' 2>/dev/null");
    RunCommand("convert -size 160x120 gradient:red-blue -quality 80 '" + thumb.string() + "'");
    // The thumbnail is made as a separate JPEG, embedded with ThumbnailImage<= and deleted
    // afterwards, so the fixture directory keeps only the camera file.
    RunCommand(
        "exiftool -q -overwrite_original -ExifByteOrder=" + byteOrder +
        " -Make=Canon '-Model=Canon EOS 450D' -Orientation#=6 -XResolution=72 -YResolution=72"
        " -ResolutionUnit=inches -YCbCrPositioning=co-sited '-ModifyDate=2023:05:14 09:12:31'"
        " '-DateTimeOriginal=2023:05:14 09:12:31' -ExposureTime=1/500 -FNumber=5.6 -ISO=200"
        " -FocalLength=300.0 -ExifVersion=0230 -ColorSpace=sRGB -ExifImageWidth=4272"
        " -ExifImageHeight=2848 -InteropIndex=R98 -GPSVersionID=2.3.0.0 -GPSLatitude=48.1372"
        " -GPSLatitudeRef=N -GPSLongitude=11.5756 -GPSLongitudeRef=E -GPSAltitude=519"
        " -GPSAltitudeRef=0 -GPSMapDatum=WGS-84 '-UserComment=Grüße' '-ThumbnailImage<=" +
        thumb.string() + "' '" + path.string() + "'");
    fs::remove(thumb);
    return path;
}

// exiftool's view of the EXIF-family tags, one "group:tag=value" per line, sorted. Offsets and
// the file's own layout are left out: they belong to the container, not to the picture.
std::set<std::string> ExifTags(const fs::path& file) {
    // With -G1 each line starts with its group in brackets; -n prints numeric values and -f prints
    // tags even when they have no value. Values stay in each line, so a changed value reads as a
    // lost tag.
    const std::string out = RunCommand("exiftool -a -G1 -u -n -s -s -f -EXIF:all -GPS:all '" +
                                       file.string() + "' 2>/dev/null");
    std::set<std::string> tags;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // The "] " prefix anchors the match at the start of the tag name, so ImageWidth is dropped
        // while ExifImageWidth is kept.
        for (const char* skip :
             {"ThumbnailOffset", "StripOffsets", "StripByteCounts", "Compression", "BitsPerSample",
              "SamplesPerPixel", "PhotometricInterpretation", "ImageWidth", "ImageHeight",
              "PlanarConfiguration", "RowsPerStrip", "Predictor", "ExtraSamples", "ExifByteOrder"})
            if (line.find("] " + std::string(skip)) != std::string::npos) line.clear();
        // A set keeps lines sorted and merges identical ones, which set_difference further down
        // relies on.
        if (!line.empty()) tags.insert(line);
    }
    return tags;
}

// Prints format, width, height and channel layout, for example "JPEG 320 240 srgb".
std::string Identify(const fs::path& file) {
    return RunCommand("identify -format '%m %w %h %[channels]' '" + file.string() +
                      "' 2>/dev/null");
}

// Every conversion is checked by the independent readers.
class Pipeline : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TOOL("exiftool");
        REQUIRE_TOOL("identify");
        REQUIRE_TOOL("convert");
    }
};

// Only the before-to-after direction is checked, so tags added by the conversion pass, while any
// tag missing after the conversion, or having another value, fails.
TEST_F(Pipeline, CameraExifSurvivesJpegToJpegAndTiffUnchanged) {
    TempDir dir;
    for (const char* order : {"Little-endian", "Big-endian"}) {
        const fs::path src = CameraJpeg(dir.path(), std::string("cam-") + order + ".jpg", order);
        const std::set<std::string> before = ExifTags(src);
        // More than 25 tags shows the exiftool step actually wrote the fixture before anything is
        // compared.
        ASSERT_GT(before.size(), 25u) << "fixture has too few tags";
        for (const auto& [mime, ext] :
             {std::pair{u"image/jpeg", ".jpg"}, std::pair{u"image/tiff", ".tif"}}) {
            const fs::path out = dir.path() / (std::string("out-") + order + ext);
            ASSERT_EQ(Convert(src, out, mime, 300, 200, true), Ok) << g_failure;
            std::set<std::string> after = ExifTags(out);
            std::vector<std::string> lost, changed;
            for (const std::string& tag : before)
                if (!after.count(tag)) lost.push_back(tag);
            // A TIFF holds no IFD1 thumbnail: those tags are not expected there.
            if (std::string(ext) == ".tif")
                std::erase_if(lost, [](const std::string& t) {
                    return t.find("[IFD1]") != std::string::npos;
                });
            EXPECT_TRUE(lost.empty())
                << order << " -> " << ext
                << ": first missing or changed tag: " << (lost.empty() ? "" : lost.front()) << " ("
                << lost.size() << " in all)";
        }
    }
}

// Alpha sources must stay srgba where the format keeps alpha; JPEG has no alpha, so the cut-out
// becomes srgb there.
TEST_F(Pipeline, EveryOutputFormatReadsBackAtTheDrawnSize) {
    TempDir dir;
    const fs::path opaque = dir.path() / "photo.jpg";
    const fs::path alpha = dir.path() / "cutout.png";
    RunCommand("convert -size 640x480 plasma:fractal -seed 3 '" + opaque.string() + "'");
    RunCommand("convert -size 640x480 xc:none -fill '#c03020' -draw 'circle 320,240 320,60' '" +
               alpha.string() + "'");
    struct Case {
        fs::path src;
        const char16_t* mime;
        const char* ext;
        std::string expected;
    } cases[] = {
        {opaque, u"image/jpeg", ".jpg", "JPEG 320 240 srgb"},
        {opaque, u"image/png", ".png", "PNG 320 240 srgb"},
        {alpha, u"image/png", ".png", "PNG 320 240 srgba"},
        {opaque, u"image/bmp", ".bmp", "BMP3 320 240 srgb"},
        {alpha, u"image/bmp", ".bmp", "BMP 320 240 srgba"},
        {opaque, u"image/tiff", ".tif", "TIFF 320 240 srgb"},
        {alpha, u"image/tiff", ".tif", "TIFF 320 240 srgba"},
        {alpha, u"image/jpeg", ".jpg", "JPEG 320 240 srgb"},
    };
    int i = 0;
    for (const Case& c : cases) {
        // The running number keeps cases with the same extension from overwriting each other's
        // output.
        const fs::path out = dir.path() / ("out" + std::to_string(i++) + c.ext);
        ASSERT_EQ(Convert(c.src, out, c.mime, 320, 240, false), Ok) << g_failure;
        EXPECT_EQ(Identify(out), c.expected) << out;
    }
    // For GIF only format and size are compared, not the channel text.
    const fs::path gif = dir.path() / "out.gif";
    ASSERT_EQ(Convert(alpha, gif, u"image/gif", 320, 240, false), Ok);
    EXPECT_EQ(Identify(gif).substr(0, 11), "GIF 320 240");
}

// A JPEG reduced far below its size is decoded already reduced (DCT scaling); the result must
// still be close to a proper filtered reduction of the full picture. A zone plate holds every
// frequency, so whatever the decoder's reduction folds back shows as rings the reference lacks.
TEST_F(Pipeline, FarReducedJpegStaysCloseToAFilteredReduction) {
    TempDir dir;
    const int w = 1440, h = 960;
    const pictavo::imaging::Pixels plate =
        encode_test::MakePixels(w, h, [&](int x, int y) -> std::array<int, 4> {
            const double dx = x - w / 2.0, dy = y - h / 2.0;
            // v = round(127.5 + 127*cos(r^2/900)) stays within 1..255. The local frequency 2r/900
            // radians per pixel grows with the radius and reaches about 1.92 at the corner (r is
            // about 865), still below pi, so the source itself holds no aliasing.
            const int v =
                static_cast<int>(std::lround(127.5 + 127 * std::cos((dx * dx + dy * dy) / 900.0)));
            return {v, 255 - v, v / 2 + 64, 255};
        });
    const fs::path src = dir.path() / "plate.jpg";
    pictavo::imaging::EncodeOptions best;
    best.jpegQuality = 95;
    ASSERT_EQ(encode_test::EncodeTo(pictavo::imaging::EncodeJpeg, plate, src, {}, best), Ok);
    // Sizes that a 1/8 and a 1/4 reduction cover with a little to spare.
    for (const int width : {160, 300}) {
        SCOPED_TRACE(width);
        // Integer math gives heights of 106 and 200, matching the source's 3:2 shape. Worked
        // numbers: 1440/8 = 180 covers 160, and 1440/4 = 360 covers 300.
        const int height = width * 2 / 3;
        const fs::path out = dir.path() / ("out" + std::to_string(width) + ".png");
        ASSERT_EQ(Convert(src, out, u"image/png", width, height, false), Ok) << g_failure;
        // The trailing "!" makes ImageMagick resize to exactly this size instead of keeping the
        // aspect.
        const std::string size = std::to_string(width) + "x" + std::to_string(height) + "!";
        // Both pictures are read as raw 8-bit RGB with alpha dropped, so the comparison is byte
        // for byte over width*height*3 values.
        const std::string got = RunCommand("convert '" + out.string() + "' -depth 8 rgb:-");
        const std::string want = RunCommand(
            "convert '" + src.string() + "' -filter Lanczos -resize " + size + " -depth 8 rgb:-");
        ASSERT_EQ(got.size(), want.size());
        double sum = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const double d =
                static_cast<unsigned char>(got[i]) - static_cast<unsigned char>(want[i]);
            sum += d * d;
        }
        // PSNR = 10*log10(255^2*N/sum of squared differences) over all N bytes; identical output
        // makes sum 0 and the result infinite, which still passes.
        const double psnr = 10 * std::log10(255.0 * 255.0 * got.size() / sum);
        // Reducing by 1/8 or 1/4 in the DCT and filtering the last 1.1-1.2 scored 29 and 27 dB.
        EXPECT_GT(psnr, 33.0);
    }
}

TEST_F(Pipeline, TranslucentPixelsBecomeLightInJpeg) {
    TempDir dir;
    const fs::path src = dir.path() / "halfblack.png";
    RunCommand("convert -size 64x64 'xc:rgba(0,0,0,0.5)' '" + src.string() + "'");
    const fs::path out = dir.path() / "out.jpg";
    ASSERT_EQ(Convert(src, out, u"image/jpeg", 32, 32, false), Ok) << g_failure;
    // Over white, half-transparent black is mid grey; over black it would be black.
    const std::string mean =
        RunCommand("convert '" + out.string() + "' -format '%[fx:round(mean*255)]' info:");
    // Worked numbers: half-transparent black over white is 0.5*0 + 0.5*255, about 128, and the
    // mean is allowed within 4 of that.
    EXPECT_NEAR(std::stoi(mean), 128, 4);
}

TEST_F(Pipeline, OutputOverItsOwnSourceIsReplacedWhole) {
    TempDir dir;
    const fs::path src = dir.path() / "self.jpg";
    RunCommand("convert -size 800x600 plasma:fractal '" + src.string() + "'");
    // Source and destination are the same path, so the source must be fully read before the output
    // replaces it.
    ASSERT_EQ(Convert(src, src, u"image/jpeg", 400, 300, true), Ok) << g_failure;
    EXPECT_EQ(Identify(src), "JPEG 400 300 srgb");
    // A single entry must remain: the replaced source itself, with no temporary beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(Pipeline, CorruptSourceFailsAndWritesNothing) {
    TempDir dir;
    const fs::path good = dir.path() / "good.jpg";
    // A progressive JPEG is cut to a third of its bytes, and the conversion must fail, create no
    // out.png and leave a failure detail.
    RunCommand("convert -size 800x600 plasma:fractal -interlace JPEG '" + good.string() + "'");
    const fs::path cut = dir.path() / "cut.jpg";
    fs::copy_file(good, cut);
    fs::resize_file(cut, fs::file_size(good) / 3);
    const fs::path out = dir.path() / "out.png";
    EXPECT_NE(Convert(cut, out, u"image/png", 400, 300, false), Ok);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_NE(g_failure, "");
}

TEST_F(Pipeline, RealPhotoKeepsEveryExifTag) {
    REQUIRE_PHOTO_CORPUS();
    const fs::path corpus = test_support::PhotoCorpus() / "jpeg12";
    TempDir dir;
    for (const char* name : {"p02_seeding.jpg", "p07_wine.jpg"}) {
        const fs::path src = corpus / name;
        ASSERT_TRUE(fs::exists(src)) << src << " is missing from the photo corpus";
        const fs::path out = dir.path() / name;
        ASSERT_EQ(Convert(src, out, u"image/jpeg", 1024, 682, true), Ok) << g_failure;
        const auto before = ExifTags(src), after = ExifTags(out);
        std::vector<std::string> lost;
        // Both sets iterate in sorted order, as set_difference requires; lost gets each line of
        // the source that the output lacks.
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                            std::back_inserter(lost));
        EXPECT_TRUE(lost.empty()) << name << ": " << (lost.empty() ? "" : lost.front());
        EXPECT_EQ(Identify(out), "JPEG 1024 682 srgb");
    }
}

}  // namespace
