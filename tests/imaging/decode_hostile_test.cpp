// Hostile and damaged input: truncation, dimension bombs, scan bombs, failing sinks, and every
// file of the Debian sample corpora.
#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <map>

#include "decode_fixtures.h"
#include "tests/support/requirements.h"

namespace {

using namespace fx;

Bytes NoiseJpeg(int w, int h, bool progressive) {
    JpegOptions o;
    o.progressive = progressive;
    // Random RGB with a fixed seed; the noise compresses poorly, so any cut lands in pixel data.
    return WriteJpeg(w, h, 3, JCS_RGB, Noise(static_cast<std::size_t>(w) * h * 3, 7), o);
}

Bytes NoisePng(bool interlace) {
    PngLayout s;
    s.width = 64;
    s.height = 64;
    s.interlace = interlace;
    s.rows = Noise(64 * 64 * 3, 3);
    return WritePng(s);
}

// With all 256 palette entries defined, every noise byte is a valid index.
Bytes NoiseGif() {
    std::vector<GifColorType> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[i] = {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)};
    GifFrame f;
    f.width = f.height = 64;
    f.indices = Noise(64 * 64, 11);
    return WriteGif(64, 64, palette, {f});
}

// WriteTiff writes to a path, so the file is read back; each call reuses noise.tif, which is read
// right away. Tiles are 16 x 16; strips are 8 rows.
Bytes NoiseTiff(const TempDir& dir, bool tiled) {
    TiffLayout s = Tiff(64, 64, 3, 8);
    s.data = Noise(64 * 64 * 3, 13);
    s.tile = tiled ? 16 : 0;
    s.rowsPerStrip = 8;
    const std::string path = dir.File("noise.tif");
    WriteTiff(path, s);
    return ReadFile(path);
}

Bytes NoiseBmp(int bpp, std::uint32_t compression = 0) {
    BmpLayout s;
    s.width = 64;
    s.height = 64;
    s.bpp = bpp;
    s.compression = compression;
    if (bpp <= 8) {
        // Four palette bytes per entry: 4 << bpp is 4 * 2^bpp bytes.
        s.palette = Noise(4u << bpp, 17);
        s.colorsUsed = 1u << bpp;
    }
    if (compression == 1) {
        // RLE8: each row is 16 runs of 4 pixels (count 4, index x + y), then end of line {0, 0};
        // {0, 1} ends the bitmap.
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; x += 4)
                s.pixels.insert(s.pixels.end(), {4, std::uint8_t(x + y)});
            s.pixels.insert(s.pixels.end(), {0, 0});
        }
        s.pixels.insert(s.pixels.end(), {0, 1});
    } else {
        // Rows are padded to 4 bytes: at 24 bits, (1536 + 31) / 32 * 4 = 192 bytes per row, times
        // 64 rows.
        s.pixels = Noise(static_cast<std::size_t>((64 * bpp + 31) / 32 * 4) * 64, 19);
    }
    return BuildBmp(s);
}

Bytes NoiseWebp() {
    Bytes chunks;
    PutChunk(chunks, "VP8L", Vp8lPayload(Noise(64 * 64 * 4, 23), 64, 64));
    return Riff(chunks);
}

Bytes NoiseIco() {
    Bytes dib = BuildBmp(
        [] {
            BmpLayout s;
            s.width = 64;
            // In an icon, the bitmap height counts the colour image and its AND mask, twice the 64
            // rows.
            s.height = 128;
            s.bpp = 32;
            // 64 * 64 * 4 bytes of colour, then the mask: 64 rows of 64 bits, 8 bytes each.
            s.pixels = Noise(64 * 64 * 4 + 8 * 64, 29);
            return s;
        }(),
        false);
    Bytes out;
    // Icon header: reserved 0, type 1, one image.
    PutLe16(out, 0);
    PutLe16(out, 1);
    PutLe16(out, 1);
    // Directory entry: width 64, height 64, no palette, reserved, then planes 1 and 32 bits.
    out.insert(out.end(), {64, 64, 0, 0});
    PutLe16(out, 1);
    PutLe16(out, 32);
    PutLe32(out, static_cast<std::uint32_t>(dib.size()));
    // The bitmap starts at byte 22, after the 6-byte header and the 16-byte entry.
    PutLe32(out, 22);
    out.insert(out.end(), dib.begin(), dib.end());
    return out;
}

Bytes NoiseHeif(const TempDir& dir) {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code !=
        heif_error_Ok) {
        heif_context_free(ctx);
        // Empty bytes mean there is no HEVC encoder; callers skip empty samples.
        return {};
    }
    heif_image* image = nullptr;
    heif_image_create(64, 64, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, 64, 64, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const Bytes noise = Noise(64 * 64 * 3, 31);
    for (int y = 0; y < 64; ++y) std::memcpy(plane + y * stride, &noise[y * 64 * 3], 64 * 3);
    heif_context_encode_image(ctx, image, encoder, nullptr, nullptr);
    const std::string path = dir.File("noise.heic");
    heif_context_write_to_file(ctx, path.c_str());
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    return ReadFile(path);
}

TEST(DecodeHostile, TruncatedFilesOfEveryFormatAreRefused) {
    TempDir dir;
    const std::pair<const char*, Bytes> samples[] = {
        {"baseline.jpg", NoiseJpeg(64, 64, false)},
        {"progressive.jpg", NoiseJpeg(64, 64, true)},
        {"plain.png", NoisePng(false)},
        {"interlaced.png", NoisePng(true)},
        {"image.gif", NoiseGif()},
        {"strips.tif", NoiseTiff(dir, false)},
        {"tiles.tif", NoiseTiff(dir, true)},
        {"24.bmp", NoiseBmp(24)},
        {"8.bmp", NoiseBmp(8)},
        {"rle8.bmp", NoiseBmp(8, 1)},
        {"image.webp", NoiseWebp()},
        {"image.ico", NoiseIco()},
        {"image.heic", NoiseHeif(dir)},
    };
    for (const auto& [name, whole] : samples) {
        if (whole.empty()) continue;  // no HEVC encoder here
        SCOPED_TRACE(name);
        const std::string full = dir.File(std::string("full-") + name);
        WriteFile(full, whole);
        Decoded good = Load(full);
        // The whole file must decode first, so a later refusal can only come from the truncation.
        ASSERT_EQ(good.decode, Ok) << "the untruncated file must decode: " << good.error;
        for (double keep : {0.2, 0.6, 0.9}) {
            SCOPED_TRACE(keep);
            // The cut file keeps the sample's name and is overwritten for each fraction kept.
            const std::string cut = dir.File(name);
            WriteFile(cut, Bytes(whole.begin(),
                                 whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * keep)));
            Decoded d = Load(cut);
            // Open's status if it failed, else decode's.
            const Status s = d.open != Ok ? d.open : d.decode;
            EXPECT_NE(s, Ok);
            EXPECT_FALSE(d.error.empty());
        }
    }
}

TEST(DecodeHostile, HugeDimensionsAreRefusedBeforeAllocation) {
    TempDir dir;
    std::vector<std::pair<std::string, Bytes>> bombs;
    {  // PNG claiming 935820 x 854554 in a valid header
        Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        Bytes ihdr;
        PutBe32(ihdr, 935820);
        PutBe32(ihdr, 854554);
        // Bit depth 8, colour type 2 (RGB), then compression, filter and interlace 0; about 8 *
        // 10^11 pixels claimed.
        ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
        PngChunk(png, "IHDR", ihdr);
        PngChunk(png, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
        PngChunk(png, "IEND", {});
        bombs.push_back({"bomb.png", png});
    }
    {  // GIF with a 65308 x 65386 logical screen
        Bytes gif = NoiseGif();
        // Bytes 6..9 are the little-endian screen width and height: 0xFF1C = 65308 and 0xFF6A =
        // 65386.
        gif[6] = 0x1C;
        gif[7] = 0xFF;
        gif[8] = 0x6A;
        gif[9] = 0xFF;
        bombs.push_back({"screen.gif", gif});
    }
    {  // JPEG whose frame header claims 65000 x 65000
        Bytes jpg = NoiseJpeg(16, 16, false);
        for (std::size_t i = 2; i + 9 < jpg.size(); ++i)
            if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
                jpg[i + 5] = 0xFD;
                jpg[i + 6] = 0xE8;
                jpg[i + 7] = 0xFD;
                jpg[i + 8] = 0xE8;
                break;
            }
        bombs.push_back({"bomb.jpg", jpg});
    }
    {  // TIFF whose directory claims 100000 x 100000
        Bytes tif;
        // Little-endian TIFF with its first directory at offset 8.
        Append(tif, std::string_view("II*\0", 4));
        PutLe32(tif, 8);
        // Tag and type pairs; type 3 values are 2 bytes padded to the 4-byte field, type 4 values
        // take the whole field.
        const std::uint16_t tags[][2] = {{256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3},
                                         {273, 4}, {277, 3}, {278, 4}, {279, 4}};
        const std::uint32_t values[] = {100000, 100000, 8, 1, 1, 200, 1, 100000, 1u << 20};
        PutLe16(tif, 9);
        for (int i = 0; i < 9; ++i) {
            PutLe16(tif, tags[i][0]);
            PutLe16(tif, tags[i][1]);
            PutLe32(tif, 1);
            if (tags[i][1] == 3) {
                PutLe16(tif, values[i]);
                PutLe16(tif, 0);
            } else
                PutLe32(tif, values[i]);
        }
        PutLe32(tif, 0);
        // Padded to 400 bytes, so the strip at offset 200 exists but is far shorter than the 1 MiB
        // claimed.
        tif.resize(400, 0);
        bombs.push_back({"bomb.tif", tif});
    }
    {  // BMP 100000 x 100000, 24 bits
        BmpLayout s;
        s.width = 100000;
        s.height = 100000;
        s.pixels = Bytes(64, 0);
        bombs.push_back({"bomb.bmp", BuildBmp(s)});
    }
    {  // ICO whose bitmap claims 100000 x 50000
        Bytes ico = NoiseIco();
        // The bitmap header starts at byte 22; width is at +4 and height at +8, little-endian:
        // 0x0186A0 is 100000.
        ico[22 + 4] = 0xA0;
        ico[22 + 5] = 0x86;
        ico[22 + 6] = 0x01;
        ico[22 + 7] = 0;  // width 100000
        ico[22 + 8] = 0xA0;
        ico[22 + 9] = 0x86;
        ico[22 + 10] = 0x01;
        ico[22 + 11] = 0;  // height 2 x 50000
        bombs.push_back({"bomb.ico", ico});
    }
    {  // ICO holding a PNG bomb
        // The PNG bomb built first, stored as the icon's image; directory width and height are
        // left 0.
        Bytes png = bombs[0].second;
        Bytes ico;
        PutLe16(ico, 0);
        PutLe16(ico, 1);
        PutLe16(ico, 1);
        ico.insert(ico.end(), {0, 0, 0, 0});
        PutLe16(ico, 1);
        PutLe16(ico, 32);
        PutLe32(ico, static_cast<std::uint32_t>(png.size()));
        PutLe32(ico, 22);
        ico.insert(ico.end(), png.begin(), png.end());
        bombs.push_back({"png-bomb.ico", ico});
    }
    {  // WebP animation on a 16M x 16M canvas
        Bytes chunks;
        // Canvas sides of 1 << 24 = 16777216 pixels, holding only a 1 x 1 frame after a 16-byte
        // frame header of zeros.
        PutChunk(chunks, "VP8X", Vp8x(0x02, 1u << 24, 1u << 24));
        PutChunk(chunks, "ANIM", Bytes(6, 0));
        Bytes frame(16, 0);
        PutChunk(frame, "VP8L", Vp8lPayload(Noise(4, 1), 1, 1));
        PutChunk(chunks, "ANMF", frame);
        bombs.push_back({"canvas.webp", Riff(chunks)});
    }
    for (const auto& [name, bytes] : bombs) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        WriteFile(path, bytes);
        Decoded d = Load(path);
        // Each bomb must fail at open with ValueOverflow, from the header alone, before any pixel
        // buffer exists.
        EXPECT_EQ(d.open, ValueOverflow) << d.error;
        EXPECT_NE(d.error.find("limit"), std::string::npos) << d.error;
    }
}

TEST(DecodeHostile, HeifGridLargerThanItsDeclaredSizeIsRefused) {
    // Found by fuzzing: a 586-byte file declares a 16 x 16 grid whose descriptor asks for
    // 24690 x 26980 pixels; libheif allocated gigabytes for it.
    const std::string path = std::string(PICTAVO_SOURCE_DIR) +
                             "/fuzz/crashers/fuzz_decode_heif/grid-larger-than-declared.heic";
    Decoded d = Load(path);
    ASSERT_EQ(d.open, Ok) << d.error;
    EXPECT_EQ(d.decode, ValueOverflow);
    // The message must name the size the descriptor asked for.
    EXPECT_NE(d.error.find("24690x26980"), std::string::npos) << d.error;
}

TEST(DecodeHostile, ProgressiveJpegWithHundredsOfScansIsRefused) {
    // DC, then every AC coefficient alone in ten successive-approximation steps: 631 scans.
    std::vector<jpeg_scan_info> scans;
    // Fields in order: component count, component index, first and last coefficient, then the
    // previous and new successive-approximation bit.
    scans.push_back({1, {0}, 0, 0, 0, 0});
    for (int k = 1; k < 64; ++k) {
        scans.push_back({1, {0}, k, k, 0, 9});
        // Per coefficient: a first scan at bit 9, then nine refinements down to bit 0, so 10 scans
        // each; 63 * 10 + 1 = 631.
        for (int a = 9; a >= 1; --a) scans.push_back({1, {0}, k, k, a, a - 1});
    }
    JpegOptions o;
    o.scans = scans.data();
    o.scanCount = static_cast<int>(scans.size());
    TempDir dir;
    const std::string path = dir.File("scans.jpg");
    Bytes grey = Noise(32 * 32, 37);
    WriteFile(path, WriteJpeg(32, 32, 1, JCS_GRAYSCALE, grey, o));
    Decoded d = Load(path);
    ASSERT_EQ(d.open, Ok) << "the header alone is fine: " << d.error;
    EXPECT_EQ(d.decode, ValueOverflow);
    EXPECT_NE(d.error.find("scans"), std::string::npos) << d.error;

    // The same picture with a usual number of scans decodes.
    scans.resize(1 + 10 * 20);
    o.scanCount = static_cast<int>(scans.size());
    std::vector<jpeg_scan_info> fewer = scans;
    for (int k = 21; k < 64; ++k) fewer.push_back({1, {0}, k, k, 0, 0});
    o.scans = fewer.data();
    o.scanCount = static_cast<int>(fewer.size());
    WriteFile(path, WriteJpeg(32, 32, 1, JCS_GRAYSCALE, grey, o));
    EXPECT_EQ(Load(path).decode, Ok);
}

TEST(DecodeHostile, OpenReadsOnlyTheHeader) {
    // A 100-megapixel JPEG header in front of a few bytes of data: opening must succeed with the
    // size known and nothing decoded; decoding then meets the missing data and refuses.
    Bytes jpg = NoiseJpeg(16, 16, false);
    for (std::size_t i = 2; i + 9 < jpg.size(); ++i)
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
            // 10000 = 0x2710 on each side, 100 megapixels, with only the 16 x 16 data behind it.
            jpg[i + 5] = 10000 >> 8;
            jpg[i + 6] = 10000 & 0xFF;
            jpg[i + 7] = 10000 >> 8;
            jpg[i + 8] = 10000 & 0xFF;
            break;
        }
    TempDir dir;
    const std::string path = dir.File("100mp.jpg");
    WriteFile(path, jpg);
    OpenedImage image;
    ASSERT_EQ(OpenImageFile(path, image), Ok) << LastError();
    EXPECT_EQ(image.info.width, 10000);
    EXPECT_EQ(image.info.height, 10000);
    Pixels out;
    CollectSink sink(out);
    // 1250 is one eighth of each side; decoding must reach the missing data and fail rather than
    // succeed on the header alone.
    EXPECT_EQ(image.decoder->Decode(1250, 1250, sink), GenericError);
    EXPECT_NE(LastError().find("truncated"), std::string::npos) << LastError();
}

// A sink that refuses after a number of rows.
class FailingSink final : public RowSink {
public:
    explicit FailingSink(int failAt) : failAt_(failAt) {}
    // failAt -1 refuses at Begin; otherwise failAt rows are taken and the next is refused.
    // Example: failAt 10 accepts rows 1..10, refuses the 11th, and rows() is 11.
    Status Begin(int, int, bool) override { return failAt_ < 0 ? Aborted : Ok; }
    Status Row(const std::uint8_t*) override { return ++rows_ > failAt_ ? Aborted : Ok; }
    Status Finish() override { return Ok; }
    int rows() const { return rows_; }

private:
    int failAt_;
    int rows_ = 0;
};

TEST(DecodeHostile, ASinkFailureStopsEveryDecoder) {
    TempDir dir;
    const std::pair<const char*, Bytes> samples[] = {
        {"a.jpg", NoiseJpeg(64, 64, false)},
        {"a.png", NoisePng(false)},
        {"b.png", NoisePng(true)},
        {"a.gif", NoiseGif()},
        {"a.tif", NoiseTiff(dir, false)},
        {"a.bmp", NoiseBmp(24)},
        {"a.webp", NoiseWebp()},
        {"a.ico", NoiseIco()},
        {"a.heic", NoiseHeif(dir)},
    };
    for (const auto& [name, bytes] : samples) {
        if (bytes.empty()) continue;
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        WriteFile(path, bytes);
        OpenedImage image;
        ASSERT_EQ(OpenImageFile(path, image), Ok) << LastError();
        for (int failAt : {-1, 0, 10}) {
            FailingSink sink(failAt);
            // Each opened decoder is run three times, so it must decode again after an aborted
            // run.
            EXPECT_EQ(image.decoder->Decode(0, 0, sink), Aborted);
            // The decoder must stop at the first refusal: rows offered may exceed those accepted
            // by at most the refused row.
            EXPECT_LE(sink.rows(), std::max(failAt, 0) + 1) << "rows after the refusal";
        }
    }
}

// Discards rows, checking that exactly the announced number arrives.
class CountingSink final : public RowSink {
public:
    Status Begin(int w, int h, bool) override {
        width_ = w;
        height_ = h;
        // A size of zero or less is refused, which also keeps the last-pixel read in Row in range.
        return w > 0 && h > 0 ? Ok : GenericError;
    }
    Status Row(const std::uint8_t* bgra) override {
        // Reads the first byte and the last of the 4 * width bytes, so every row buffer is touched
        // at both ends.
        sum_ += bgra[0] + bgra[4 * (width_ - 1) + 3];
        return ++rows_ <= height_ ? Ok : GenericError;
    }
    // Fewer rows than announced fail here; more fail in Row.
    Status Finish() override { return rows_ == height_ ? Ok : GenericError; }

private:
    int width_ = 0, height_ = 0, rows_ = 0;
    unsigned sum_ = 0;
};

TEST(DecodeHostile, EveryCorpusFileDecodesOrIsRefusedWithAReason) {
    REQUIRE_CORPORA();
    const fs::path root = test_support::CorporaRoot();
    std::error_code ec;
    std::map<std::string, int> decoded, refused;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(
             root, fs::directory_options::skip_permission_denied, ec)) {
        // Symlinks are skipped, so no file is counted twice and the walk cannot loop.
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
        std::uint8_t head[64] = {};
        std::size_t got = 0;
        if (std::FILE* f = std::fopen(entry.path().c_str(), "rb")) {
            got = std::fread(head, 1, sizeof head, f);
            std::fclose(f);
        }
        const char* format = nullptr;
        // The first decoder whose sniff accepts the leading 64 bytes names the format; files no
        // decoder recognises are not counted.
        for (const DecoderEntry& d : Decoders())
            if (d.sniff(std::span<const std::uint8_t>(head, got))) {
                format = d.name;
                break;
            }
        if (!format) continue;
        ++files;
        SCOPED_TRACE(entry.path().string());
        OpenedImage image;
        Status s = OpenImageFile(entry.path().string(), image);
        if (s == Ok) {
            EXPECT_GT(image.info.width, 0);
            CountingSink sink;
            s = image.decoder->Decode(0, 0, sink);
            if (s == Ok) {
                CountingSink scaled;
                // A second, reduced decode; the + 1 keeps each side at least 1 for images under 8
                // pixels (width 5 gives 1).
                s = image.decoder->Decode(image.info.width / 8 + 1, image.info.height / 8 + 1,
                                          scaled);
            }
        }
        if (s == Ok) {
            ++decoded[format];
        } else {
            ++refused[format];
            // Any refusal must leave a reason in LastError.
            EXPECT_FALSE(LastError().empty()) << "refused with status " << s << " and no reason";
        }
    }
    for (const auto& [format, n] : decoded)
        std::printf("  %-5s decoded %d, refused %d\n", format.c_str(), n, refused[format]);
    // Formats where every file was refused do not appear in decoded, so they are listed here.
    for (const auto& [format, n] : refused)
        if (!decoded.count(format))
            std::printf("  %-5s decoded 0, refused %d\n", format.c_str(), n);
    std::printf("  %d image files\n", files);
    // More than 100 recognised files, so an empty or wrong corpus root cannot pass unnoticed.
    EXPECT_GT(files, 100);
}

}  // namespace
