// Photos stored on their side with an EXIF Orientation tag: turned upright when the tag will not
// be in the output, left as stored (tag and all) when it is, compared with ImageMagick's
// -auto-orient for each of the eight orientations.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "engine/convert.h"
#include "platform/base/msgbox.h"
#include "tests/engine/support/imaging_service.h"
#include "tests/support/command.h"
#include "tests/support/pictures.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::Quote;
using test_support::ReadRgb;
using test_support::RgbPicture;
using test_support::TempDir;

// The stored picture: 64 x 48, four flat quadrants whose colours tell every one of the eight
// turns from the others, the sides telling a quarter turn from none.
constexpr int kWidth = 64, kHeight = 48;
constexpr const char* kQuadrants =
    "-size 64x48 xc:'#e02020' -fill '#20c020' -draw 'rectangle 32,0 63,23' "
    "-fill '#2040e0' -draw 'rectangle 0,24 31,47' -fill '#f0e020' -draw 'rectangle 32,24 63,47'";

// The colours at the centres of the four quadrants, clockwise from the top left.
struct Corners {
    unsigned at[4];
};

Corners CornersOf(const RgbPicture& p) {
    const int x0 = p.width / 4, x1 = 3 * p.width / 4, y0 = p.height / 4, y1 = 3 * p.height / 4;
    return {{p.At(x0, y0), p.At(x1, y0), p.At(x1, y1), p.At(x0, y1)}};
}

bool Near(unsigned a, unsigned b) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > 48 || d < -48) return false;
    }
    return true;
}

void ExpectSamePicture(const RgbPicture& got, const RgbPicture& want) {
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    const Corners g = CornersOf(got), w = CornersOf(want);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Near(g.at[i], w.at[i]))
            << "quadrant " << i << ": got " << std::hex << g.at[i] << ", want " << w.at[i];
}

struct OutputCase {
    const char* format;
    const char* extension;
    int keepExif;
    bool carriesTag;  // the output keeps the Orientation tag and the stored picture
};

const OutputCase kOutputs[] = {
    {"image/jpeg", "jpg", 1, true}, {"image/jpeg", "jpg", 0, false}, {"image/bmp", "bmp", 1, false},
    {"image/gif", "gif", 1, false}, {"image/png", "png", 0, false},  {"image/tiff", "tif", 1, true},
};

class OrientationTest : public testing::Test {
protected:
    void SetUp() override {
        fixtures::StartImaging();
        REQUIRE_TOOL("convert");
        REQUIRE_TOOL("exiftool");
        // Nothing here may ask: every output folder is fresh.
        m_previous = SetMessageBoxHandler([this](HWND, const char*, const char*, UINT) {
            ++asked;
            return IDCANCEL;
        });
    }
    void TearDown() override { SetMessageBoxHandler(m_previous); }

    // The stored picture as a JPEG whose Orientation tag says orientation.
    std::string Source(int orientation) {
        const std::string path = (dir / ("o" + std::to_string(orientation) + ".jpg")).string();
        if (fs::exists(path)) return path;
        EXPECT_EQ(
            test_support::Run("convert " + std::string(kQuadrants) + " -quality 95 " + Quote(path)),
            0);
        EXPECT_EQ(test_support::Run("exiftool -q -overwrite_original -Make=Pictavo -Orientation#=" +
                                    std::to_string(orientation) + " " + Quote(path)),
                  0);
        return path;
    }

    ConvertOutcome Convert(const std::string& source, const OutputCase& o, SizeSettings size,
                           const std::string& folder) {
        fs::create_directories(dir / folder);
        ConvertJob job;
        job.sourcePath = source.c_str();
        job.outputDir = (dir / folder).c_str();
        job.formatText = o.format;
        job.keepExif = o.keepExif;
        job.size = size;
        return ConvertFile(job);
    }

    TempDir dir;
    int asked = 0;

private:
    MessageBoxHandler m_previous;
};

// Same size (100 %), so that only the turn can differ from ImageMagick's.
TEST_F(OrientationTest, EachOrientationAsImageMagickAutoOrientShowsIt) {
    std::map<std::string, std::string> tags;  // output -> the Orientation it must hold ("-": none)
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::string source = Source(orientation);
        RgbPicture upright, stored;
        ASSERT_TRUE(ReadRgb(source, "-auto-orient", upright));
        ASSERT_TRUE(ReadRgb(source, "", stored));
        ASSERT_EQ(stored.width, kWidth);
        for (const OutputCase& o : kOutputs) {
            SCOPED_TRACE("orientation " + std::to_string(orientation) + ", " + o.format +
                         (o.keepExif ? " keeping EXIF" : " without EXIF"));
            const std::string folder =
                std::to_string(orientation) + o.extension + std::to_string(o.keepExif);
            const ConvertOutcome outcome = Convert(source, o, {1, 1, 0, 100, 0}, folder);
            ASSERT_EQ(outcome.result, ConvertResult::Written) << outcome.reason.GetString();
            const std::string out = outcome.outputPath.GetString();
            RgbPicture got;
            ASSERT_TRUE(ReadRgb(out, "", got));
            if (o.carriesTag) {
                // Stored as it was, with the tag that turns it for viewers.
                ExpectSamePicture(got, stored);
                tags[out] = std::to_string(orientation);
                RgbPicture viewed;
                ASSERT_TRUE(ReadRgb(out, "-auto-orient", viewed));
                ExpectSamePicture(viewed, upright);
            } else {
                // Upright, and with no tag that would turn it once more.
                ExpectSamePicture(got, upright);
                tags[out] = "-";
            }
        }
    }
    EXPECT_EQ(asked, 0);
    // One exiftool run for all outputs: "path value" lines, "-" where the tag is absent.
    std::string listed;
    ASSERT_EQ(test_support::Run("exiftool -q -q -f -n -r -p '$Directory/$FileName $Orientation' " +
                                    Quote(dir.path().string()) + " 2>/dev/null",
                                &listed),
              0);
    std::map<std::string, std::string> found;
    std::istringstream lines(listed);
    for (std::string path, value; lines >> path >> value;) found[path] = value;
    for (const auto& [path, value] : tags) EXPECT_EQ(found[path], value) << path;
}

// The size applies to the picture as seen: a landscape stored portrait-wise and asked for 24
// wide is 24 wide upright, at whatever ratio the reduced decode and the turn took.
TEST_F(OrientationTest, TargetSizeAppliesToTheUprightPicture) {
    struct SizeCase {
        int orientation;
        const char* format;
        int keepExif;
        SizeSettings size;
        int width, height;
    };
    const SizeCase cases[] = {
        {6, "image/jpeg", 0, {1, 0, 0, 24, 0}, 24, 32},  // width drives
        {8, "image/bmp", 1, {1, 0, 0, 0, 16}, 12, 16},   // height drives
        {5, "image/png", 0, {0, 1, 1, 50, 25}, 24, 16},  // percent of each upright side
        {6, "image/jpeg", 1, {1, 0, 0, 24, 0}, 24, 18},  // tag carried: the stored sides count
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation) + ", " + c.format);
        const std::string source = Source(c.orientation);
        const OutputCase o{c.format, "", c.keepExif,
                           c.keepExif && std::string(c.format) == "image/jpeg"};
        const ConvertOutcome outcome =
            Convert(source, o, c.size, "size" + std::to_string(&c - cases));
        ASSERT_EQ(outcome.result, ConvertResult::Written) << outcome.reason.GetString();
        RgbPicture got, want;
        ASSERT_TRUE(ReadRgb(outcome.outputPath.GetString(), "", got));
        EXPECT_EQ(got.width, c.width);
        EXPECT_EQ(got.height, c.height);
        const std::string resize =
            " -resize " + std::to_string(c.width) + "x" + std::to_string(c.height) + "!";
        ASSERT_TRUE(ReadRgb(source, (o.carriesTag ? "" : "-auto-orient") + resize, want));
        ExpectSamePicture(got, want);
    }
}

}  // namespace
