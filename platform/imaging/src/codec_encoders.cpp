// The encoder table: the five formats the service writes, in the fixed order BMP, JPEG, GIF,
// TIFF, PNG.
#include "codec.h"

namespace pictavo::imaging {
namespace {

// Builds an encoder class id that differs between entries only in its first field; the remaining
// fields are shared by all five.
constexpr CLSID EncoderClsid(std::uint32_t data1) {
    return CLSID{data1, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
}
// The same for format ids: only the first field varies from entry to entry.
constexpr GUID FormatGuid(std::uint32_t data1) {
    return GUID{data1, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
}

const EncoderEntry kEncoders[] = {
    {EncoderClsid(0x557CF400), FormatGuid(0xB96B3CAB), u"Built-in BMP Codec", u"BMP",
     u"*.BMP;*.DIB;*.RLE", u"image/bmp", EncodeBmp, false},
    {EncoderClsid(0x557CF401), FormatGuid(0xB96B3CAE), u"Built-in JPEG Codec", u"JPEG",
     u"*.JPG;*.JPEG;*.JPE;*.JFIF", u"image/jpeg", EncodeJpeg, true},
    {EncoderClsid(0x557CF402), FormatGuid(0xB96B3CB0), u"Built-in GIF Codec", u"GIF", u"*.GIF",
     u"image/gif", EncodeGif, false},
    {EncoderClsid(0x557CF405), FormatGuid(0xB96B3CB1), u"Built-in TIFF Codec", u"TIFF",
     u"*.TIF;*.TIFF", u"image/tiff", EncodeTiff, true},
    {EncoderClsid(0x557CF406), FormatGuid(0xB96B3CAF), u"Built-in PNG Codec", u"PNG", u"*.PNG",
     u"image/png", EncodePng, false},
};

}  // namespace

std::span<const EncoderEntry> Encoders() {
    return kEncoders;
}

// A linear search comparing whole ids; the returned pointer stays valid for the program's life,
// and null means no entry has that id.
const EncoderEntry* FindEncoder(const CLSID& clsid) {
    for (const EncoderEntry& e : kEncoders)
        if (e.clsid == clsid) return &e;
    return nullptr;
}

}  // namespace pictavo::imaging
