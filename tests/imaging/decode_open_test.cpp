// Opening a file: the content decides the decoder, whatever the name; unreadable paths fail
// with their reason.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "decode_fixtures.h"

namespace {

using namespace fx;

// The file named .jpg holds a 2 × 2 RGB PNG whose every sample is 200, which reads back as opaque
// 0xFFC8C8C8.
TEST(OpenImageFile, ContentDecidesNotTheName) {
    TempDir dir;
    PngLayout s;
    s.width = 2;
    s.height = 2;
    s.rows.assign(12, 200);
    const std::string png = dir.File("really-a-png.jpg");
    WriteFile(png, WritePng(s));
    Decoded d = Load(png);
    ASSERT_EQ(d.decode, Ok) << d.error;
    EXPECT_EQ(Px(d.pixels, 1, 1), 0xFFC8C8C8u);

    struct Case {
        const char* name;
        Bytes bytes;
        Status want;
    } const cases[] = {
        {"empty.png", {}, UnknownImageFormat},
        {"text.bmp",
         Bytes{'B', 'M', ' ', 'i', 's', ' ', 'n', 'o', 't', ' ', 'a', ' ', 'b', 'i', 't', 'm', 'a',
               'p', '!'},
         UnknownImageFormat},
        {"zeros.ico", Bytes(64, 0), UnknownImageFormat},
    };
    // Each unrecognised input must fail at open with UnknownImageFormat and some error text: an
    // empty file, text that merely starts with BM, and 64 zero bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        WriteFile(path, c.bytes);
        Decoded r = Load(path);
        EXPECT_EQ(r.open, c.want);
        EXPECT_FALSE(r.error.empty());
    }
    Decoded missing = Load(dir.File("missing.png"));
    EXPECT_EQ(missing.open, FileNotFound);
    EXPECT_NE(missing.error.find("missing.png"), std::string::npos);
    // File("") names the directory itself, whose error text mentions a folder.
    Decoded folder = Load(dir.File(""));
    EXPECT_NE(folder.open, Ok);
    EXPECT_NE(folder.error.find("folder"), std::string::npos);
    const std::string fifo = dir.File("pipe.png");
    // A FIFO with no writer would stall an open that waits for one. Here the load must return
    // UnknownImageFormat instead.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Decoded pipe = Load(fifo);  // must not block waiting for a writer
    EXPECT_EQ(pipe.open, UnknownImageFormat);
    // Root ignores permission bits, so the denied case runs only for other users.
    if (geteuid() != 0) {
        const std::string locked = dir.File("locked.png");
        WriteFile(locked, WritePng(s));
        chmod(locked.c_str(), 0);
        EXPECT_EQ(Load(locked).open, AccessDenied);
    }
}

// One opened image is decoded twice through the same decoder into separate sinks. Each 40-pixel
// row of 4 bytes per pixel must match byte for byte, so the second pass has to start from the
// beginning again.
TEST(OpenImageFile, DecodeTwiceGivesTheSameRows) {
    TempDir dir;
    const std::string path = dir.File("twice.jpg");
    WriteFile(path, WriteJpeg(40, 30, 3, JCS_RGB, Noise(40 * 30 * 3, 5)));
    OpenedImage image;
    ASSERT_EQ(OpenImageFile(path, image), Ok);
    Pixels a, b;
    CollectSink sa(a), sb(b);
    ASSERT_EQ(image.decoder->Decode(0, 0, sa), Ok);
    ASSERT_EQ(image.decoder->Decode(0, 0, sb), Ok);
    ASSERT_EQ(a.height, b.height);
    for (int y = 0; y < a.height; ++y) ASSERT_EQ(std::memcmp(a.Row(y), b.Row(y), 40 * 4), 0);
}

}  // namespace
