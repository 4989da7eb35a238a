// Metadata written by the JPEG, TIFF and PNG encoders, read back with exiftool as the
// independent reader: every EXIF, GPS, interoperability and thumbnail tag of a camera-like JPEG
// survives unchanged, RGB ICC profiles are kept and others dropped, and PNG's own chunks (text,
// time, gamma, chromaticities, sRGB, resolution) carry their items.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "encode_support.h"
#include "error.h"
#include "exif.h"

namespace {

using namespace encode_test;

// A private tag no reader knows, in the EXIF directory: it must be carried like any other.
constexpr const char* kExiftoolConfig = R"(%Image::ExifTool::UserDefined = (
    'Image::ExifTool::Exif::Main' => {
        0xc7ab => { Name => 'PictavoPrivate', Writable => 'string', WriteGroup => 'ExifIFD' },
    },
);
1;
)";

// Fixture for the metadata tests: each needs exiftool, convert and identify, and writes the
// exiftool config and every output file into its own temporary directory.
class MetadataTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TOOL("exiftool");
        REQUIRE_TOOL("convert");
        REQUIRE_TOOL("identify");
        // The config is written before any Exiftool call, since each call passes it with -config;
        // without it exiftool would not know the PictavoPrivate tag that MakeCameraJpeg writes.
        config = dir / "exiftool.cfg";
        std::ofstream(config) << kExiftoolConfig;
    }

    // Runs exiftool with the private-tag config and returns RunCommand's result; stderr goes to
    // /dev/null, so warnings never reach the compared text unless asked for on stdout.
    std::string Exiftool(const std::string& args) {
        return RunCommand("exiftool -config " + Quote(config) + " " + args + " 2>/dev/null");
    }

    // A JPEG as a camera writes it (big-endian EXIF), with a thumbnail and a private tag.
    fs::path MakeCameraJpeg() {
        // Two gradients from convert: the 320x240 picture that receives the metadata and a 160x120
        // one that becomes its embedded thumbnail through ThumbnailImage<=file.
        fs::path src = dir / "camera.jpg", thumb = dir / "thumb.jpg";
        RunCommand("convert -size 320x240 gradient:red-blue " + Quote(src));
        RunCommand("convert -size 160x120 gradient:green-yellow " + Quote(thumb));
        // One exiftool call writes every tag at once, in place because of -overwrite_original:
        // IFD0 make, model and dates, exposure values, GPS position and time, an interoperability
        // index, the thumbnail, the private tag, Orientation as the raw number 6 (the # suffix)
        // and a user comment.
        Exiftool(
            "-q -overwrite_original -Make=Canon '-Model=EOS Test' "
            "'-DateTimeOriginal=2023:05:06 07:08:09' '-ModifyDate=2023:05:07 10:11:12' "
            "-ExposureTime=1/250 -FNumber=5.6 -ISO=200 -ExposureCompensation=-0.7 "
            "-GPSLatitude=48.8584 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E "
            "-GPSAltitude=35 '-GPSTimeStamp=12:34:56' -InteropIndex=R98 "
            "'-ThumbnailImage<=" +
            thumb.string() +
            "' -PictavoPrivate=secret -Orientation#=6 "
            "-UserComment=hello " +
            Quote(src));
        return src;
    }

    // exiftool's view of the EXIF-class directories: "Group:Tag" -> value.
    std::map<std::string, std::string> ExifTags(const fs::path& file, bool withIfd1) {
        // Only these directories are compared; IFD1, the thumbnail's directory, is added when the
        // format can hold a thumbnail, and any other group is skipped.
        static const std::set<std::string> kGroups = {"IFD0", "ExifIFD", "GPS", "InteropIFD"};
        std::map<std::string, std::string> tags;
        // -G1 prefixes each tag with its directory, -n gives raw values instead of printed ones,
        // -u includes unknown tags, -a keeps duplicates and -args writes one "-Group:Tag=value"
        // per line for the loop below.
        std::istringstream lines(Exiftool("-a -G1 -u -n -args " + Quote(file)));
        for (std::string line; std::getline(lines, line);) {
            // A line such as "-GPS:GPSLatitude=48.8584" gives group "GPS", key "GPS:GPSLatitude"
            // and value "48.8584"; lines without a leading dash, a colon or an '=' before which
            // the colon stands are skipped.
            if (line.size() < 2 || line[0] != '-') continue;
            std::size_t colon = line.find(':'), eq = line.find('=');
            if (colon == std::string::npos || eq == std::string::npos || colon > eq) continue;
            std::string group = line.substr(1, colon - 1);
            // The key keeps its group, so the same tag in two directories stays two entries; a
            // repeated key, which -a allows, keeps the last value.
            if (kGroups.count(group) || (withIfd1 && group == "IFD1"))
                tags[line.substr(1, eq - 1)] = line.substr(eq + 1);
        }
        return tags;
    }

    // Holds the config and every file the tests write.
    TempDir dir;
    fs::path config;
};

// The property items of a JPEG's APP1, as the decoder produces them.
PropertyList PropertiesOf(const fs::path& jpeg) {
    // Walks the JPEG's markers from just after SOI at offset 2; each is FF, a type byte and a
    // big-endian length that counts itself but not those two bytes, hence the step of 2 + len.
    PropertyList list;
    std::vector<std::uint8_t> b = ReadFile(jpeg);
    for (std::size_t i = 2; i + 4 <= b.size() && b[i] == 0xFF;) {
        std::size_t len = static_cast<std::size_t>(b[i + 2] << 8 | b[i + 3]);
        // An APP1 (E1) starting with "Exif\0\0" has its TIFF data at i + 10, which leaves len - 8
        // bytes (2 for the length, 6 for the signature); the bound check keeps that span inside
        // the file.
        if (b[i + 1] == 0xE1 && len >= 8 && i + 2 + len <= b.size() &&
            std::memcmp(&b[i + 4], "Exif\0\0", 6) == 0) {
            ReadExif(std::span<const std::uint8_t>(&b[i + 10], len - 8), list);
            // Only the first EXIF APP1 is read. The loop also ends at a byte that is not FF, as
            // after SOS's segment, or when fewer than 4 bytes remain; with no EXIF found the list
            // stays empty.
            break;
        }
        i += 2 + len;
    }
    return list;
}

// A small but complete ICC v2 display profile (matrix and gamma curves); padding makes it larger
// for the tests of split APP2 markers.
std::vector<std::uint8_t> MakeIccProfile(const char colourSpace[4], std::size_t padding = 0) {
    // The 128-byte header, big-endian throughout: size at 0 (written last), version at 8, device
    // class at 12, the requested colour space at 16, connection space at 20, the signature at 36
    // and the illuminant at 68.
    std::vector<std::uint8_t> p(128, 0);
    auto put32 = [](std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (24 - 8 * i));
    };
    auto append32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (24 - 8 * i)));
    };
    // Packs four characters big-endian, so "RGB " is stored as 'R', 'G', 'B', ' '; colourSpace
    // must hold four characters and needs no terminator.
    auto sig = [](const char* s) {
        return static_cast<std::uint32_t>(s[0]) << 24 | static_cast<std::uint32_t>(s[1]) << 16 |
               static_cast<std::uint32_t>(s[2]) << 8 | static_cast<std::uint32_t>(s[3]);
    };
    put32(p, 8, 0x02100000);
    put32(p, 12, sig("mntr"));
    put32(p, 16, sig(colourSpace));
    put32(p, 20, sig("XYZ "));
    put32(p, 36, sig("acsp"));
    put32(p, 68, 0x0000F6D6);  // D50
    put32(p, 72, 0x00010000);
    put32(p, 76, 0x0000D32D);

    // Fixed point with 16 fraction bits; every value passed here is positive, where adding 0.5 and
    // truncating rounds to nearest: 0.9642 * 65536 + 0.5 = 63190.8, giving 63190, the 0xF6D6
    // stored at 68.
    auto fixed = [](double v) {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536 + 0.5));
    };
    // Tags are collected first and laid out below in one pass, after the header and the tag table,
    // whose size is only known once all are collected.
    struct Tag {
        const char* sig;
        std::vector<std::uint8_t> data;
    };
    std::vector<Tag> tags;
    // An XYZ-type tag: type signature, four zero bytes, then three fixed-point numbers, 20 bytes
    // in all.
    auto xyz = [&](const char* name, double x, double y, double z) {
        std::vector<std::uint8_t> d;
        append32(d, sig("XYZ "));
        append32(d, 0);
        append32(d, fixed(x));
        append32(d, fixed(y));
        append32(d, fixed(z));
        tags.push_back({name, d});
    };
    {
        // A text description: the count 17 includes the terminating zero of these 16 characters,
        // and the zero bytes that follow form the empty Unicode and ScriptCode parts; 12 + 17 + 78
        // = 107 bytes.
        std::string text = "Pictavo test RGB";
        std::vector<std::uint8_t> d;
        append32(d, sig("desc"));
        append32(d, 0);
        append32(d, static_cast<std::uint32_t>(text.size() + 1));
        d.insert(d.end(), text.begin(), text.end());
        d.push_back(0);
        d.resize(d.size() + 4 + 4 + 2 + 1 + 67, 0);  // no Unicode, no ScriptCode
        tags.push_back({"desc", d});
    }
    {
        std::vector<std::uint8_t> d;
        append32(d, sig("text"));
        append32(d, 0);
        std::string text = "No copyright" + std::string(padding, ' ');
        d.insert(d.end(), text.begin(), text.end());
        d.push_back(0);
        tags.push_back({"cprt", d});
    }
    xyz("wtpt", 0.9642, 1.0, 0.8249);
    xyz("rXYZ", 0.4361, 0.2225, 0.0139);
    xyz("gXYZ", 0.3851, 0.7169, 0.0971);
    xyz("bXYZ", 0.1431, 0.0606, 0.7141);
    // Each curve has a count of 1, so its one value is read as a gamma: 0x0233 is 2 + 0x33/256,
    // about 2.199.
    for (const char* trc : {"rTRC", "gTRC", "bTRC"}) {
        std::vector<std::uint8_t> d;
        append32(d, sig("curv"));
        append32(d, 0);
        append32(d, 1);
        d.push_back(0x02);  // gamma 2.2 as u8Fixed8
        d.push_back(0x33);
        tags.push_back({trc, d});
    }
    // The count goes at 128, right after the header; with 12 table bytes per tag (signature,
    // offset, size), the nine tags' data begins at 132 + 108 = 240.
    append32(p, static_cast<std::uint32_t>(tags.size()));
    std::size_t offset = p.size() + 12 * tags.size();
    std::vector<std::uint8_t> body;
    // Offsets are absolute from the profile start. Each block is padded to a multiple of 4 so the
    // next starts aligned, while the recorded size stays unpadded: desc is listed as 107 bytes but
    // takes 108.
    for (const Tag& t : tags) {
        append32(p, sig(t.sig));
        append32(p, static_cast<std::uint32_t>(offset + body.size()));
        append32(p, static_cast<std::uint32_t>(t.data.size()));
        body.insert(body.end(), t.data.begin(), t.data.end());
        while (body.size() % 4) body.push_back(0);
    }
    p.insert(p.end(), body.begin(), body.end());
    // The size at offset 0 is written only after the body is appended, so it covers the whole
    // profile, padding included.
    put32(p, 0, static_cast<std::uint32_t>(p.size()));
    return p;
}

// One encoder under test; holdsThumbnail decides whether IFD1 tags and the extracted thumbnail
// bytes are compared for that format.
struct MetaFormat {
    const char* ext;
    EncodeFn encode;
    bool holdsThumbnail;
};
const MetaFormat kMetaFormats[] = {
    {"jpg", EncodeJpeg, true},
    {"tif", EncodeTiff, false},
    {"png", EncodePng, true},
};

// The camera JPEG's EXIF becomes property items, a new picture is encoded with them in each
// format, and exiftool's view of the EXIF-class directories is compared tag by tag with the
// source's.
TEST_F(MetadataTest, EveryExifTagOfACameraJpegSurvivesUnchanged) {
    fs::path src = MakeCameraJpeg();
    // More than 20 items shows that PropertiesOf found and parsed the APP1 before any format is
    // tried.
    PropertyList props = PropertiesOf(src);
    ASSERT_GT(props.Size(), 20u) << "the source's EXIF was not read";
    // The thumbnail bytes as exiftool extracts them from the source, compared with each output
    // that holds one.
    std::string thumbnail = Exiftool("-b -ThumbnailImage " + Quote(src));
    ASSERT_GT(thumbnail.size(), 100u);

    for (const MetaFormat& f : kMetaFormats) {
        SCOPED_TRACE(f.ext);
        fs::path out = dir / (std::string("carried.") + f.ext);
        ASSERT_EQ(EncodeTo(f.encode, Photo(320, 240), out, props), Ok) << LastError();
        // Read once per format so that IFD1 is included exactly when that format holds a
        // thumbnail.
        std::map<std::string, std::string> want = ExifTags(src, f.holdsThumbnail);
        std::map<std::string, std::string> got = ExifTags(out, f.holdsThumbnail);
        ASSERT_GT(want.size(), 25u);
        for (const auto& [tag, value] : want) {
            if (tag == "IFD1:ThumbnailOffset")
                continue;  // where the file puts it, its own business
            if (tag == "ExifIFD:PictavoPrivate") {
                // An unknown tag's item does not record which directory it came from, so it is
                // written to IFD0; its value must survive all the same.
                EXPECT_EQ(got.count("ExifIFD:PictavoPrivate") ? got["ExifIFD:PictavoPrivate"]
                                                              : got["IFD0:PictavoPrivate"],
                          value);
                continue;
            }
            // Every other tag must be present under the same group with the same raw value; extra
            // tags in the output are allowed, since only want is iterated.
            auto it = got.find(tag);
            if (it == got.end())
                ADD_FAILURE() << tag << " is missing";
            else
                EXPECT_EQ(it->second, value) << tag;
        }
        if (f.holdsThumbnail) {
            EXPECT_EQ(Exiftool("-b -ThumbnailImage " + Quote(out)), thumbnail);
        }
        // -q -q silences normal output, so with -warning only warnings and errors are printed; an
        // empty string means exiftool had nothing to report.
        EXPECT_EQ(Exiftool("-q -q -warning -a " + Quote(out)), "") << "exiftool finds faults";
    }
}

// TIFF files are read by libtiff in most of the desktop (vips, GIMP, viewers): the metadata of
// our TIFF outputs must read there without a warning (a warned tag is a dropped one), and every
// value must still read the same in exiftool. Made from real photographs and from the corpora's
// files that carry EXIF or TIFF metadata.
TEST_F(MetadataTest, TiffMetadataReadsInLibtiffWithoutWarningAndInExifToolUnchanged) {
    // tiffinfo is libtiff's reader; its listing is searched for warnings and for the EXIF pixel
    // dimensions.
    REQUIRE_TOOL("tiffinfo");
    REQUIRE_PHOTO_CORPUS();
    REQUIRE_CORPORA();
    // (Not the camera-like JPEG of the tests above: its private tag is unknown to libtiff, which
    // keeps such a tag and says so with a warning.)
    std::vector<fs::path> sources;
    for (const auto& e : fs::directory_iterator(test_support::PhotoCorpus() / "jpeg12"))
        sources.push_back(e.path());
    const fs::path gocode = test_support::CorporaRoot() / "usr/share/gocode/src";
    for (int o = 1; o <= 8; ++o)
        sources.push_back(gocode / ("github.com/disintegration/imaging/testdata/orientation_" +
                                    std::to_string(o) + ".jpg"));
    for (const char* tiff : {"video-001.tiff", "video-001-16bit.tiff", "bw-deflate.tiff"})
        sources.push_back(gocode / "golang.org/x/image/testdata" / tiff);
    // Sorted so the order of the traced sources does not depend on directory iteration order.
    std::sort(sources.begin(), sources.end());

    // Tags that describe a file's own layout, which the output has of its own.
    static const std::set<std::string> kLayout = {"IFD0:ImageWidth",
                                                  "IFD0:ImageHeight",
                                                  "IFD0:BitsPerSample",
                                                  "IFD0:Compression",
                                                  "IFD0:PhotometricInterpretation",
                                                  "IFD0:StripOffsets",
                                                  "IFD0:SamplesPerPixel",
                                                  "IFD0:RowsPerStrip",
                                                  "IFD0:StripByteCounts",
                                                  "IFD0:PlanarConfiguration",
                                                  "IFD0:Predictor",
                                                  "IFD0:ExtraSamples",
                                                  "IFD0:SampleFormat",
                                                  "IFD0:TileWidth",
                                                  "IFD0:TileLength",
                                                  "IFD0:TileOffsets",
                                                  "IFD0:TileByteCounts",
                                                  "IFD0:FillOrder",
                                                  "IFD0:ColorMap",
                                                  "IFD0:SubfileType"};
    for (const fs::path& src : sources) {
        SCOPED_TRACE(src.string());
        OpenedImage opened;
        ASSERT_EQ(OpenImageFile(src.string(), opened), Ok) << LastError();
        const fs::path out = dir / "out.tif";
        // The pixels are a fresh 32x24 picture; only the properties come from the source file.
        ASSERT_EQ(EncodeTo(EncodeTiff, Photo(32, 24), out, opened.properties), Ok) << LastError();

        std::string info;
        // 2>&1 brings what tiffinfo prints on stderr into info, so warnings are searched along
        // with the listing.
        EXPECT_EQ(test_support::Run("tiffinfo " + Quote(out) + " 2>&1", &info), 0);
        EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
        EXPECT_EQ(info.find("Unknown field"), std::string::npos) << info;

        // IFD1 is not compared, since TIFF is listed without a thumbnail.
        const std::map<std::string, std::string> want = ExifTags(src, false);
        std::map<std::string, std::string> got = ExifTags(out, false);
        for (const auto& [tag, value] : want) {
            // Layout tags describe the encoder's own 32x24 strips, not the source's, so they are
            // skipped; every other tag must survive with its value.
            if (kLayout.count(tag)) continue;
            const auto it = got.find(tag);
            EXPECT_TRUE(it != got.end() && it->second == value)
                << tag << " was " << value << ", now "
                << (it == got.end() ? std::string("missing") : it->second);
        }
        // libtiff reads the pixel dimensions it used to drop.
        for (const auto& [tag, name] : {std::pair{"ExifIFD:ExifImageWidth", "PixelXDimension"},
                                        std::pair{"ExifIFD:ExifImageHeight", "PixelYDimension"}})
            if (want.count(tag)) {
                // The listing must contain "PixelXDimension: " or "PixelYDimension: " followed by
                // the source's raw value, showing libtiff read what the encoder wrote.
                EXPECT_NE(info.find(std::string(name) + ": " + want.at(tag)), std::string::npos)
                    << name << " not read by libtiff:\n"
                    << info;
            }
    }
}

// The positions of a PNG's chunks by type, in file order.
std::vector<std::string> PngChunks(const fs::path& file) {
    // Walks the chunks after the 8-byte signature: big-endian length, type, data and CRC, so each
    // step is 12 + len; a header that would run past the end stops the loop, and CRCs are not
    // checked.
    std::vector<std::uint8_t> b = ReadFile(file);
    std::vector<std::string> chunks;
    for (std::size_t i = 8; i + 12 <= b.size();) {
        // b[i] is widened before the shift by 24, which could overflow the promoted int for bytes
        // of 0x80 and above; the lower three shifts fit in int.
        std::size_t len =
            static_cast<std::size_t>(b[i]) << 24 | b[i + 1] << 16 | b[i + 2] << 8 | b[i + 3];
        chunks.emplace_back(reinterpret_cast<const char*>(&b[i + 4]), 4);
        i += 12 + len;
    }
    return chunks;
}

// Encodes the camera EXIF into PNG and checks the chunk order: exactly one eXIf, before the first
// IDAT.
TEST_F(MetadataTest, PngWritesEXifOnceBeforeTheImageData) {
    fs::path src = MakeCameraJpeg();
    fs::path out = dir / "exif.png";
    ASSERT_EQ(EncodeTo(EncodePng, Photo(32, 24), out, PropertiesOf(src)), Ok) << LastError();
    std::vector<std::string> chunks = PngChunks(out);
    // find gives the first eXIf; the count then rules out a second one anywhere later.
    auto exif = std::find(chunks.begin(), chunks.end(), "eXIf");
    ASSERT_NE(exif, chunks.end());
    EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "eXIf"), 1);
    EXPECT_LT(exif - chunks.begin(),
              std::find(chunks.begin(), chunks.end(), "IDAT") - chunks.begin());
}

TEST_F(MetadataTest, JpegExifStaysWithinOneMarkerByDroppingTheThumbnail) {
    fs::path src = MakeCameraJpeg();
    PropertyList props = PropertiesOf(src);
    // A thumbnail too large for the 64 KiB APP1 marker: the rest of the EXIF must still go in.
    std::vector<std::uint8_t> big(70000, 0x5A);
    props.Set(MakeBytes(0x501B, 1, big));
    fs::path out = dir / "big.jpg";
    ASSERT_EQ(EncodeTo(EncodeJpeg, Photo(64, 48), out, props), Ok) << LastError();
    // Make and GPSLatitude stand for IFD0 and the GPS directory; identify shows the JPEG still
    // decodes at 64x48.
    std::map<std::string, std::string> got = ExifTags(out, false);
    EXPECT_EQ(got["IFD0:Make"], "Canon");
    EXPECT_EQ(got["GPS:GPSLatitude"], "48.8584");
    EXPECT_EQ(Identify(out, "%w %h"), "64 48");
}

// Each profile goes into JPEG, TIFF and PNG as item 0x8773; RGB profiles must read back byte for
// byte, CMYK and grey ones not at all.
TEST_F(MetadataTest, RgbIccProfilesAreKeptOthersDropped) {
    struct Case {
        const char* what;
        const char* space;
        std::size_t padding;
        bool kept;
    };
    const Case cases[] = {
        {"RGB profile", "RGB ", 0, true},
        // Over one APP2 marker's room: split and reassembled.
        {"large RGB profile", "RGB ", 150000, true},
        {"CMYK profile would mislabel RGB pixels", "CMYK", 0, false},
        {"grey profile", "GRAY", 0, false},
    };
    for (const Case& c : cases) {
        // The cases differ only in the colour space at offset 16 and in the padding.
        std::vector<std::uint8_t> profile = MakeIccProfile(c.space, c.padding);
        PropertyList props;
        props.Set(MakeBytes(0x8773, 1, profile));
        for (const MetaFormat& f : kMetaFormats) {
            SCOPED_TRACE(std::string(c.what) + " in " + f.ext);
            fs::path out = dir / (std::string("icc.") + f.ext);
            ASSERT_EQ(EncodeTo(f.encode, Photo(40, 30), out, props), Ok) << LastError();
            std::string got = Exiftool("-b -ICC_Profile " + Quote(out));
            if (c.kept) {
                // EXPECT_TRUE prints only the two sizes on failure, not up to 150 KB of profile
                // bytes.
                EXPECT_TRUE(got == std::string(profile.begin(), profile.end()))
                    << "profile of " << profile.size() << " bytes read back as " << got.size();
            } else {
                // An empty result means exiftool found no ICC_Profile in the output.
                EXPECT_EQ(got, "");
            }
        }
    }
}

// Item 0x8773 holds the profile, 0x0302 the name PNG must give it, and 0x0303 an intent of 0; even
// with that intent given, no sRGB chunk may appear next to the profile.
TEST_F(MetadataTest, PngIccProfileTakesItsNameAndReplacesSrgb) {
    PropertyList props;
    props.Set(MakeBytes(0x8773, 1, MakeIccProfile("RGB ")));
    props.Set(MakeAscii(0x0302, "Studio monitor"));
    const std::uint8_t intent = 0;
    props.Set(MakeBytes(0x0303, 1, std::span(&intent, 1)));
    fs::path out = dir / "named.png";
    ASSERT_EQ(EncodeTo(EncodePng, Photo(20, 20), out, props), Ok) << LastError();
    EXPECT_EQ(Exiftool("-s3 -PNG:ProfileName " + Quote(out)), "Studio monitor\n");
    std::vector<std::string> chunks = PngChunks(out);
    EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "sRGB"), 0) << "one colour space statement";
}

// Sets text, time, gamma, white point, primaries and resolution items, then reads them back in one
// exiftool call whose -s3 output is one value per line, in the order requested.
TEST_F(MetadataTest, PngCarriesTextTimeAndColourItems) {
    PropertyList props;
    props.Set(MakeAscii(0x0320, "Holiday"));
    props.Set(MakeAscii(0x013B, "Zoë Müller"));  // UTF-8: needs iTXt
    props.Set(MakeAscii(0x010E, "Beach at dusk"));
    props.Set(MakeAscii(0x8298, "(c) 2024 Z. M."));
    props.Set(MakeAscii(0x0131, "Pictavo"));
    props.Set(MakeAscii(0x0132, "2024:02:29 13:14:15"));
    const std::uint32_t gamma[] = {100000, 45455};
    props.Set(MakeRationals(0x0301, gamma));
    // Rationals are numerator and denominator pairs: 31270/100000 reads back as WhitePointX
    // 0.3127.
    const std::uint32_t white[] = {31270, 100000, 32900, 100000};
    props.Set(MakeRationals(0x013E, white));
    // Six pairs for red, green and blue x and y: 0.64, 0.33, 0.30, 0.60, 0.15, 0.06; RedY 0.33 and
    // BlueX 0.15 are the two checked.
    const std::uint32_t primaries[] = {64000, 100000, 33000, 100000, 30000, 100000,
                                       60000, 100000, 15000, 100000, 6000,  100000};
    props.Set(MakeRationals(0x013F, primaries));
    // Unit item 1 and 11811 per unit on both axes become one pHYs, read back as PixelsPerUnitX
    // 11811 and PixelUnits 1.
    const std::uint8_t unit = 1;
    props.Set(MakeBytes(0x5110, 1, std::span(&unit, 1)));
    const std::uint32_t ppm[] = {11811};
    props.Set(MakeLongs(0x5111, ppm));
    props.Set(MakeLongs(0x5112, ppm));

    fs::path out = dir / "text.png";
    ASSERT_EQ(EncodeTo(EncodePng, Photo(20, 20), out, props), Ok) << LastError();
    // exiftool shows gAMA 45455 as the display gamma, 2.2.
    std::string got = Exiftool(
        "-n -s3 -PNG:Title -PNG:Author -PNG:Description -PNG:Copyright "
        "-PNG:Software -PNG:ModifyDate -PNG:Gamma -PNG:WhitePointX "
        "-PNG:RedY -PNG:BlueX -PNG:PixelsPerUnitX -PNG:PixelUnits " +
        Quote(out));
    EXPECT_EQ(got,
              "Holiday\nZoë Müller\nBeach at dusk\n(c) 2024 Z. M.\nPictavo\n2024:02:29 13:14:15\n"
              "2.2\n0.3127\n0.33\n0.15\n11811\n1\n");
    std::vector<std::string> chunks = PngChunks(out);
    // Four tEXt chunks for the ASCII texts, one iTXt for the author whose UTF-8 name cannot go in
    // tEXt, and the date as the only tIME.
    EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "tEXt"), 4);
    EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "iTXt"), 1);
    EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "tIME"), 1);
    EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "pHYs"), 1);
    // The trailing NUL of the items is not part of the text.
    std::vector<std::uint8_t> bytes = ReadFile(out);
    std::string file(bytes.begin(), bytes.end());
    // The length 8 is needed: a literal alone would end at the NUL and search for "Holiday"
    // without it.
    EXPECT_EQ(file.find(std::string("Holiday\0", 8)), std::string::npos);
}

// Each case carries one item the PNG encoder cannot express; the named chunk must be absent while
// the file still encodes and reads back at 8x8.
TEST_F(MetadataTest, PngSkipsItemsItCannotRepresent) {
    struct Case {
        const char* what;
        Property item;
        const char* chunk;
    };
    const std::uint32_t zeroGamma[] = {0, 1};
    const std::uint8_t badIntent = 7;
    const Case cases[] = {
        {"time not in EXIF form", MakeAscii(0x0132, "yesterday at noon"), "tIME"},
        {"time with month 13", MakeAscii(0x0132, "2024:13:01 00:00:00"), "tIME"},
        {"gamma with zero numerator", MakeRationals(0x0301, zeroGamma), "gAMA"},
        {"unknown rendering intent", MakeBytes(0x0303, 1, std::span(&badIntent, 1)), "sRGB"},
        {"empty title", MakeAscii(0x0320, ""), "tEXt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PropertyList props;
        props.Set(c.item);
        fs::path out = dir / "skip.png";
        ASSERT_EQ(EncodeTo(EncodePng, Photo(8, 8), out, props), Ok) << LastError();
        std::vector<std::string> chunks = PngChunks(out);
        EXPECT_EQ(std::count(chunks.begin(), chunks.end(), c.chunk), 0);
        EXPECT_EQ(Identify(out, "%w %h"), "8 8");
    }
}

// With and without the camera's properties, BMP and GIF outputs must be identical byte for byte,
// so no property reaches these files in any form.
TEST_F(MetadataTest, BmpAndGifIgnoreProperties) {
    fs::path src = MakeCameraJpeg();
    PropertyList props = PropertiesOf(src);
    const std::pair<const char*, EncodeFn> formats[] = {{"bmp", EncodeBmp}, {"gif", EncodeGif}};
    for (auto [ext, fn] : formats) {
        SCOPED_TRACE(ext);
        fs::path with = dir / (std::string("with.") + ext),
                 without = dir / (std::string("without.") + ext);
        ASSERT_EQ(EncodeTo(fn, Photo(30, 20), with, props), Ok) << LastError();
        ASSERT_EQ(EncodeTo(fn, Photo(30, 20), without), Ok) << LastError();
        EXPECT_EQ(ReadFile(with), ReadFile(without));
    }
}

}  // namespace
