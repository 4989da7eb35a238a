// ConvertFile end to end: real pictures made by ImageMagick and exiftool, converted, and read
// back with identify and exiftool; the overwrite question answered through the seam.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/convert.h"
#include "platform/base/msgbox.h"
#include "tests/engine/support/imaging_service.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::ExifTag;
using test_support::Identify;
using test_support::ReadBytes;
using test_support::TempDir;

// One message box the handler saw; owned is true when an owner window was passed, and the worker's
// boxes pass none.
struct Question {
    std::string text, caption;
    UINT type;
    bool owned;
};

class ConvertFileTest : public testing::Test {
protected:
    // Every ConvertFile call in these tests goes through the handler installed here. It logs each
    // question and returns whatever answer holds at that moment, so a test sets answer before the
    // call. Both folders must be new, since mkdir fails on an existing one.
    void SetUp() override {
        fixtures::StartImaging();
        REQUIRE_TOOL("exiftool");
        REQUIRE_TOOL("identify");
        REQUIRE_TOOL("convert");
        m_previous = SetMessageBoxHandler(
            [this](HWND owner, const char* text, const char* caption, UINT type) {
                asked.push_back({text, caption, type, owner != nullptr});
                return answer;
            });
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
    }
    // Restores the earlier handler, since the one installed in SetUp captures this fixture and
    // must not outlive it.
    void TearDown() override { SetMessageBoxHandler(m_previous); }

    // The defaults write JPEG with the items kept and, as the first test shows, turn a 3000x2000
    // source into 1024x682: 2000 x 1024 / 3000 = 682.7, cut to 682.
    ConvertJob Job(const std::string& source, const char* format = "image/jpeg",
                   SizeSettings size = {1, 0, 0, 1024, 0}, int keepExif = 1) {
        ConvertJob job;
        job.index = 3;
        job.sourcePath = source.c_str();
        job.outputDir = out.c_str();
        job.formatText = format;
        job.keepExif = keepExif;
        job.size = size;
        return job;
    }

    // The question's full text for path, made from the same kOverwriteQuestion format the tests
    // expect ConvertFile to show.
    std::string Expected(const std::string& path) const {
        CString text;
        text.Format(kOverwriteQuestion, path.c_str());
        return text.GetString();
    }

    TempDir dir;
    std::string in = dir / "in";
    std::string out = dir / "out";
    std::vector<Question> asked;
    // The handler's reply to every question; tests change it between calls, and the failure cases
    // reset it to IDOK.
    int answer = IDOK;

private:
    MessageBoxHandler m_previous;
};

TEST_F(ConvertFileTest, CameraJpegKeepsItsExifUnchangedAndShrinks) {
    std::string src = in + "/photo.jpg";
    ASSERT_TRUE(test_support::MakeCameraJpeg(src, 3000, 2000));
    ConvertOutcome o = ConvertFile(Job(src));
    ASSERT_EQ(o.result, ConvertResult::Written) << o.reason.GetString();
    EXPECT_STREQ(o.outputPath, (out + "/photo.jpg").c_str());
    EXPECT_TRUE(o.reason.IsEmpty());
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(Identify(out + "/photo.jpg"), "1024x682 JPEG");
    // The items are the source's, unchanged: the pixel dimensions still state 3000 x 2000.
    for (const char* tag :
         {"Make", "Model", "DateTimeOriginal", "ExifImageWidth", "ExifImageHeight", "Orientation",
          "GPSLatitude", "GPSLongitude", "ExposureTime", "FNumber", "ISO"})
        EXPECT_EQ(ExifTag(out + "/photo.jpg", tag), ExifTag(src, tag)) << tag;
    EXPECT_EQ(ExifTag(out + "/photo.jpg", "ExifImageWidth"), "3000");
    EXPECT_EQ(ExifTag(out + "/photo.jpg", "Orientation"), "6");
}

TEST_F(ConvertFileTest, WithoutKeepExifTheOutputCarriesNoItems) {
    std::string src = in + "/photo.jpg";
    ASSERT_TRUE(test_support::MakeCameraJpeg(src, 640, 480));
    // Settings {0, 1, 1, 50, 50} halve each side, taking 640x480 to 320x240 before the turn.
    ConvertOutcome o = ConvertFile(Job(src, "image/jpeg", {0, 1, 1, 50, 50}, 0));
    ASSERT_EQ(o.result, ConvertResult::Written) << o.reason.GetString();
    // The camera stored it on its side (Orientation 6); without the tag it is turned upright.
    EXPECT_EQ(Identify(o.outputPath.GetString()), "240x320 JPEG");
    EXPECT_EQ(ExifTag(o.outputPath.GetString(), "Make"), "");
    EXPECT_EQ(ExifTag(o.outputPath.GetString(), "GPSLatitude"), "");
}

TEST_F(ConvertFileTest, EveryFormatIsWrittenWithItsExtensionAndSize) {
    std::string src = in + "/pic.png";
    ASSERT_TRUE(test_support::MakePicture(src, 300, 200));
    struct {
        const char* format;
        const char* file;
        const char* identified;
    } cases[] = {
        {"image/jpeg", "pic.jpg", "150x100 JPEG"}, {"image/bmp", "pic.bmp", "150x100 BMP3"},
        {"image/gif", "pic.gif", "150x100 GIF"},   {"image/tiff", "pic.tif", "150x100 TIFF"},
        {"image/png", "pic.png", "150x100 PNG"},
    };
    for (const auto& c : cases) {
        // From 300x200, a height of 100 with the first flag set gives the proportional width 300 x
        // 100 / 200 = 150. Each format gets its own extension, so no output exists yet and no
        // question is asked.
        ConvertOutcome o = ConvertFile(Job(src, c.format, {1, 0, 0, 0, 100}));
        EXPECT_EQ(o.result, ConvertResult::Written) << c.format << ": " << o.reason.GetString();
        EXPECT_STREQ(o.outputPath, (out + "/" + c.file).c_str());
        EXPECT_EQ(Identify(out + "/" + c.file), c.identified) << c.format;
    }
    EXPECT_TRUE(asked.empty());
}

TEST_F(ConvertFileTest, ExistingOutputAsksAndCancelSkipsLeavingItUntouched) {
    std::string src = in + "/a.png";
    ASSERT_TRUE(test_support::MakePicture(src, 64, 48));
    std::string existing = out + "/a.jpg";
    test_support::WriteBytes(existing, "older file");
    answer = IDCANCEL;
    // Cancel must give Skipped while still reporting the path of the file it left alone.
    ConvertOutcome o = ConvertFile(Job(src));
    EXPECT_EQ(o.result, ConvertResult::Skipped);
    EXPECT_STREQ(o.outputPath, existing.c_str());
    ASSERT_EQ(asked.size(), 1u);
    // The text is compared byte for byte: the fixed Chinese question, CR LF, a tab, then the
    // existing path.
    EXPECT_EQ(asked[0].text,
              "下面文件已经存在，点击[OK]覆盖它，点击[Cancel]忽略跳过!\r\n\t" + existing);
    EXPECT_EQ(asked[0].caption, "提示");
    EXPECT_EQ(asked[0].type, MB_OKCANCEL | MB_ICONQUESTION);
    EXPECT_FALSE(asked[0].owned) << "the worker's box has no owner window";
    EXPECT_EQ(ReadBytes(existing), "older file");

    answer = IDOK;
    o = ConvertFile(Job(src));
    EXPECT_EQ(o.result, ConvertResult::Written) << o.reason.GetString();
    EXPECT_EQ(asked.size(), 2u);
    // After OK the old bytes are replaced by a real picture, scaled up: 64x48 at width 1024 gives
    // 48 x 1024 / 64 = 768.
    EXPECT_EQ(Identify(existing), "1024x768 JPEG");
}

TEST_F(ConvertFileTest, SameBaseNameTwiceMeetsTheQuestion) {
    ASSERT_TRUE(test_support::MakePicture(in + "/a.png", 40, 30));
    ASSERT_TRUE(test_support::MakePicture(in + "/a.bmp", 80, 60));
    answer = IDCANCEL;
    // Both sources share the base name a, so the second finds the first's out/a.png and Cancel
    // skips it; only that one question is asked.
    EXPECT_EQ(ConvertFile(Job(in + "/a.png", "image/png", {0, 0, 0, 20, 10})).result,
              ConvertResult::Written);
    EXPECT_EQ(ConvertFile(Job(in + "/a.bmp", "image/png", {0, 0, 0, 20, 10})).result,
              ConvertResult::Skipped);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, Expected(out + "/a.png"));
}

TEST_F(ConvertFileTest, NamesWithoutPointAreNamedByTheExtensionAlone) {
    ASSERT_TRUE(test_support::MakePicture(in + "/tmp.png", 40, 30));
    std::filesystem::rename(in + "/tmp.png", in + "/README");
    // README has no point, so the whole name is dropped and the output is named .gif.
    ConvertOutcome o = ConvertFile(Job(in + "/README", "image/gif", {0, 0, 0, 20, 10}));
    EXPECT_EQ(o.result, ConvertResult::Written) << o.reason.GetString();
    EXPECT_STREQ(o.outputPath, (out + "/.gif").c_str());
    EXPECT_EQ(Identify(out + "/.gif"), "20x10 GIF");
}

TEST_F(ConvertFileTest, TheSourceAsItsOwnOutputIsAskedAboutAndReplacedWhole) {
    // The source sits in the output folder under the name its output takes, so the job meets
    // itself as the existing file.
    ASSERT_TRUE(test_support::MakeCameraJpeg(out + "/self.jpg", 400, 300));
    std::string before = ReadBytes(out + "/self.jpg");
    answer = IDCANCEL;
    ConvertJob job = Job(out + "/self.jpg", "image/jpeg", {0, 0, 0, 200, 150});
    EXPECT_EQ(ConvertFile(job).result, ConvertResult::Skipped);
    EXPECT_EQ(ReadBytes(out + "/self.jpg"), before);
    answer = IDOK;
    ConvertOutcome o = ConvertFile(job);
    EXPECT_EQ(o.result, ConvertResult::Written) << o.reason.GetString();
    EXPECT_EQ(Identify(out + "/self.jpg"), "200x150 JPEG");
    // OK replaces the file whole, yet the default keepExif carries the source's Model into the new
    // 200x150 picture.
    EXPECT_EQ(ExifTag(out + "/self.jpg", "Model"), "Test Camera 1");
}

struct FailureCase {
    const char* name;
    const char* reasonStart;
};

TEST_F(ConvertFileTest, FailuresSayWhyAndLeaveExistingFilesWhole) {
    std::string good = in + "/good.png";
    ASSERT_TRUE(test_support::MakePicture(good, 50, 50));
    std::string tall = in + "/tall.png";
    ASSERT_TRUE(test_support::MakePicture(tall, 20, 60));
    test_support::WriteBytes(in + "/text.jpg", "this is not a picture at all");
    ASSERT_TRUE(test_support::MakePicture(in + "/cut.jpg", 400, 300));
    std::string whole = ReadBytes(in + "/cut.jpg");
    // cut.jpg keeps only its first 200 bytes, while half.jpg below keeps three fifths of the
    // whole.
    test_support::WriteBytes(in + "/cut.jpg", whole.substr(0, 200));
    // Cut in its coded data: it loads, and its drawing at its own size (the draw that reads
    // the file while the rows are made on another thread) is what finds it damaged.
    test_support::WriteBytes(in + "/half.jpg", whole.substr(0, whole.size() * 3 / 5));

    // Worked numbers: 1 percent of 50 is 0.5, which must come out as a zero size. For the 20x60
    // picture, a width of 2000000000 asks for a height of 2000000000 x 60 / 20 = 6000000000, past
    // the int range. 1 << 30 percent is refused as too large. The last case asks for
    // 100000x100000, above the ceiling.
    struct {
        const char* what;
        ConvertJob job;
        const char* reasonStart;
    } cases[] = {
        {"missing source", Job(in + "/missing.png"), "cannot read the source"},
        {"not an image", Job(in + "/text.jpg"), "not an image"},
        {"damaged image", Job(in + "/cut.jpg"), "damaged image"},
        {"damaged image at its own size", Job(in + "/half.jpg", "image/jpeg", {0, 1, 1, 100, 100}),
         "damaged image"},
        {"1 percent of 50", Job(good, "image/jpeg", {0, 1, 1, 1, 1}), "target size is zero"},
        {"zero width", Job(good, "image/jpeg", {0, 0, 0, 0, 300}), "target size is zero"},
        {"percent overflow", Job(good, "image/jpeg", {0, 1, 0, 1 << 30, 10}), "size too large"},
        {"proportional overflow", Job(tall, "image/jpeg", {1, 0, 0, 2000000000, 0}),
         "size too large"},
        {"unknown format text", Job(good, "image/JPEG"), "no encoder for the format image/JPEG"},
        {"target above the ceiling", Job(good, "image/jpeg", {0, 0, 0, 100000, 100000}),
         "image too large"},
    };
    for (auto& c : cases) {
        // An older output stands at every name: a failure must leave it exactly as it was.
        CString output = OutputPathFor(c.job.sourcePath, c.job.outputDir, c.job.formatText);
        test_support::WriteBytes(output.GetString(), "older");
        asked.clear();
        // OK is answered so that each failure comes from the conversion itself, not from a skip.
        answer = IDOK;
        ConvertOutcome o = ConvertFile(c.job);
        EXPECT_EQ(o.result, ConvertResult::Failed) << c.what;
        // rfind from position 0 can match only at the start, so this checks that the reason begins
        // with the expected prefix.
        EXPECT_EQ(std::string(o.reason.GetString()).rfind(c.reasonStart, 0), 0u)
            << c.what << ": " << o.reason.GetString();
        EXPECT_EQ(asked.size(), 1u) << c.what << ": the question comes before the load";
        EXPECT_EQ(ReadBytes(output.GetString()), "older") << c.what;
        // Removed so that each case starts from its own placed file and the folder can be found
        // empty at the end; several cases share out/good.jpg.
        std::filesystem::remove(output.GetString());
    }
    // Nothing but the outputs we placed was ever made: no temporary is left behind.
    EXPECT_TRUE(std::filesystem::is_empty(out));
}

TEST_F(ConvertFileTest, OutputFolderProblems) {
    std::string src = in + "/a.png";
    ASSERT_TRUE(test_support::MakePicture(src, 40, 30));

    ConvertJob job = Job(src);
    // An empty folder must fail before any name is joined to it, so no a.jpg appears at the file
    // system root.
    job.outputDir = "";
    ConvertOutcome o = ConvertFile(job);
    EXPECT_EQ(o.result, ConvertResult::Failed);
    EXPECT_STREQ(o.reason, "no output folder");
    EXPECT_TRUE(o.outputPath.IsEmpty());
    EXPECT_FALSE(std::filesystem::exists("/a.jpg"));

    // A folder that does not exist fails with the same reason prefix as an unwritable one.
    job.outputDir = (dir / "nowhere").c_str();
    o = ConvertFile(job);
    EXPECT_EQ(o.result, ConvertResult::Failed);
    EXPECT_EQ(std::string(o.reason.GetString()).rfind("cannot write to the folder", 0), 0u)
        << o.reason.GetString();

    // A folder holds the output's name: OK is answered, the save fails, the folder stays.
    ASSERT_EQ(mkdir((out + "/a.jpg").c_str(), 0755), 0);
    test_support::WriteBytes(out + "/a.jpg/inside", "keep");
    o = ConvertFile(Job(src));
    EXPECT_EQ(o.result, ConvertResult::Failed);
    // The total is one, so neither the empty folder nor the missing folder raised a question.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(ReadBytes(out + "/a.jpg/inside"), "keep");

    if (geteuid() != 0) {  // root writes anywhere
        std::string ro = dir / "readonly";
        ASSERT_EQ(mkdir(ro.c_str(), 0555), 0);
        job.outputDir = ro.c_str();
        o = ConvertFile(job);
        EXPECT_EQ(std::string(o.reason.GetString()).rfind("cannot write to the folder", 0), 0u);
    }
}

TEST_F(ConvertFileTest, KeepExifOnAPictureWithoutItems) {
    ASSERT_TRUE(test_support::MakePicture(in + "/plain.bmp", 60, 40));
    // keepExif is 1 on a BMP with no items: the conversion still succeeds, and the TIFF carries no
    // Make.
    ConvertOutcome o = ConvertFile(Job(in + "/plain.bmp", "image/tiff", {0, 0, 0, 30, 20}, 1));
    EXPECT_EQ(o.result, ConvertResult::Written) << o.reason.GetString();
    EXPECT_EQ(Identify(out + "/plain.tif"), "30x20 TIFF");
    EXPECT_EQ(ExifTag(out + "/plain.tif", "Make"), "");
}

TEST_F(ConvertFileTest, FileNamesThatAreNoTextSurviveTheTrip) {
    std::string odd = in + "/\xFF\xFEphoto.png";  // not UTF-8
    ASSERT_TRUE(test_support::MakePicture(in + "/tmp.png", 40, 30));
    std::filesystem::rename(in + "/tmp.png", odd);
    // The output must carry the same raw bytes in its name, unchanged by any text conversion.
    ConvertOutcome o = ConvertFile(Job(odd, "image/png", {0, 0, 0, 20, 15}));
    EXPECT_EQ(o.result, ConvertResult::Written) << o.reason.GetString();
    EXPECT_TRUE(std::filesystem::exists(out + "/\xFF\xFEphoto.png"));
    std::string chinese = in + "/假期 照片.png";
    std::filesystem::rename(odd, chinese);
    o = ConvertFile(Job(chinese, "image/bmp", {0, 0, 0, 20, 15}));
    EXPECT_EQ(o.result, ConvertResult::Written) << o.reason.GetString();
    EXPECT_EQ(Identify(out + "/假期 照片.bmp"), "20x15 BMP3");
}

TEST_F(ConvertFileTest, QuestionWorksForPathsOfAnyLength) {
    // An output folder deeper than PATH_MAX: the existing output must still be found and asked
    // about (a save cannot reach there, so the answer is Cancel).
    std::string src = in + "/deep.png";
    ASSERT_TRUE(test_support::MakePicture(src, 20, 20));
    // Each level is made relative to the current folder through chdir, so no single call gets a
    // path longer than 200 bytes; 22 levels of 201 bytes add 4422 to out.
    std::string deep = out;
    ASSERT_EQ(chdir(out.c_str()), 0);
    std::string segment(200, 'f');
    for (int i = 0; i < 22; ++i) {
        ASSERT_EQ(mkdir(segment.c_str(), 0755), 0);
        ASSERT_EQ(chdir(segment.c_str()), 0);
        deep += "/" + segment;
    }
    test_support::WriteBytes("deep.jpg", "older");
    ASSERT_EQ(chdir("/"), 0);
    ASSERT_GT(deep.size(), 4096u);
    ConvertJob job = Job(src);
    job.outputDir = deep.c_str();
    answer = IDCANCEL;
    ConvertOutcome o = ConvertFile(job);
    EXPECT_EQ(o.result, ConvertResult::Skipped);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, Expected(deep + "/deep.jpg"));
}

TEST(GetEncoderClsid, FindsTheFiveEncodersByExactMimeType) {
    fixtures::StartImaging();
    CLSID ids[5];
    const char* types[] = {"image/jpeg", "image/bmp", "image/gif", "image/tiff", "image/png"};
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(GetEncoderClsid(types[i], &ids[i])) << types[i];
    for (int i = 0; i < 5; ++i)
        for (int j = i + 1; j < 5; ++j) EXPECT_FALSE(ids[i] == ids[j]);
    // Data1 is set to a sentinel so that each miss can be shown to leave the output untouched.
    CLSID untouched{};
    untouched.Data1 = 0x12345678;
    // The misses differ from a real type by case, by alias, by being empty, by being unknown or by
    // a trailing space: matching is exact.
    for (const char* miss : {"image/JPEG", "image/jpg", "", "image/icon", "image/jpeg "}) {
        EXPECT_FALSE(GetEncoderClsid(miss, &untouched)) << miss;
        EXPECT_EQ(untouched.Data1, 0x12345678u);
    }
}

TEST(CapturePropertyItems, CopiesTheSourcesItems) {
    fixtures::StartImaging();
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("exiftool");
    TempDir dir;
    std::string jpeg = dir / "cam.jpg";
    ASSERT_TRUE(test_support::MakeCameraJpeg(jpeg, 120, 80));
    PropertyBuffer buffer;
    // 99 must be overwritten by the real item count.
    UINT count = 99;
    ASSERT_TRUE(CapturePropertyItems(jpeg.c_str(), buffer, count));
    ASSERT_TRUE(buffer);
    ASSERT_GT(count, 0u);
    // The buffer holds count PropertyItem records back to back from its start.
    const auto* items = reinterpret_cast<const PropertyItem*>(buffer.get());
    bool sawMake = false;
    for (UINT i = 0; i < count; ++i)
        if (items[i].id == 0x010F) {
            sawMake = std::string(static_cast<const char*>(items[i].value), items[i].length) ==
                      std::string("Pictavo\0", 8);
        }
    EXPECT_TRUE(sawMake);
    // A source that cannot be loaded: a buffer of size 0 and no items, yet no failure.
    ASSERT_TRUE(CapturePropertyItems((dir / "missing.jpg").c_str(), buffer, count));
    EXPECT_EQ(count, 0u);
}

}  // namespace
