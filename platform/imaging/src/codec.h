// The codec table: one row per file format, driven by content sniffing, never by file name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "pixels.h"
#include "platform/imaging/imaging.h"
#include "properties.h"

namespace pictavo::imaging {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// What loading a file learns from its header and metadata, before any pixel is decoded.
struct ImageInfo {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;  // false: every decoded alpha byte is 255
    double dpiX = 96.0;
    double dpiY = 96.0;
};

// The memory the rows of a decode apart will be written to, row y at data + y * stride for rows
// y = 0 .. rows - 1, within size bytes, holding nothing anyone will read. The decoder may keep
// what it read there meanwhile, provided what it keeps at a row's place is used up before that
// row is delivered: the rows then take the place of what they were made from.
struct RowMemory {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t stride = 0;
    int rows = 0;
    bool zeroed = false;  // every byte is 0
};

// A decode of the whole picture at its own size, apart from the decoder that made it: it reads
// the file through a handle of its own, so it may run on another thread while the caller goes
// on, and outlive the decoder.
class PendingRows {
public:
    virtual ~PendingRows() = default;
    // Delivers the rows to sink exactly as Decode would have (Begin, every row, Finish) and
    // fails as Decode would fail, with the same status and detail. Once.
    virtual Status Deliver(RowSink& sink) = 0;
};

// One opened source file. Decode() may be called any number of times; each call decodes afresh
// from the start of the file, which the decoder keeps open for its lifetime.
class Decoder {
public:
    virtual ~Decoder() = default;
    // Delivers the pixels to sink, rows in order. minWidth/minHeight (0 = full size) are the size
    // finally needed: a decoder may deliver a cheaper reduction of the image no smaller than that
    // (JPEG DCT scaling by 1/2, 1/4, 1/8), announced in sink.Begin().
    virtual Status Decode(int minWidth, int minHeight, RowSink& sink) = 0;
    // Prepares a decode apart at full size (see PendingRows), reading the header now: fails
    // now where Decode fails on the header. Leaves `rest` empty (and returns Ok) where the
    // format has none: the caller then calls Decode. `into`, when given, is where the rows will
    // go (see RowMemory).
    virtual Status DecodeApart(const RowMemory* into, std::unique_ptr<PendingRows>& rest) {
        (void)into;
        rest.reset();
        return Ok;
    }
};

struct OpenedImage {
    ImageInfo info;
    PropertyList properties;
    std::unique_ptr<Decoder> decoder;
};

struct DecoderEntry {
    const char* name;  // "jpeg", "png", ...
    // Recognises the format from the first bytes of the file (at most 64; fewer for short files).
    bool (*sniff)(std::span<const std::uint8_t> head);
    // Reads header and metadata of the file positioned at its start; on success takes the file.
    Status (*open)(UniqueFile& file, OpenedImage& out);
};

// The decoders, in sniffing order.
std::span<const DecoderEntry> Decoders();

// Opens a file by its path (UTF-8 or the locale's multibyte text), sniffs it and opens it with
// the matching decoder. Failures: FileNotFound, AccessDenied, UnknownImageFormat, ValueOverflow
// (limits), OutOfMemory, GenericError (corrupt); each with a detail.
Status OpenImageFile(const std::string& path, OpenedImage& out);

// Each decoder's open function; the table in codec_decoders.cpp lists them.
Status OpenJpeg(UniqueFile& file, OpenedImage& out);
Status OpenPng(UniqueFile& file, OpenedImage& out);
Status OpenGif(UniqueFile& file, OpenedImage& out);
Status OpenBmp(UniqueFile& file, OpenedImage& out);
Status OpenTiff(UniqueFile& file, OpenedImage& out);
Status OpenIco(UniqueFile& file, OpenedImage& out);
Status OpenWebp(UniqueFile& file, OpenedImage& out);
Status OpenHeif(UniqueFile& file, OpenedImage& out);

// ---- Encoders -------------------------------------------------------------------------------

class PixelFill;

struct EncodeOptions {
    int jpegQuality = 75;
    double dpiX = 96.0;  // the bitmap's resolution, for the formats that record one
    double dpiY = 96.0;
    // Set when the pixels are still being written by another thread (only for an encoder whose
    // entry reads rows in order): wait for each row before reading it, and take the opacity from
    // here, not from the pixels.
    const PixelFill* arriving = nullptr;
};

// Writes pixels (straight BGRA) and the property items the format can hold to out. The stream is
// a fresh temporary file; the caller checks the close and renames it into place.
using EncodeFn = Status (*)(const Pixels& pixels, const PropertyList& properties,
                            const EncodeOptions& options, std::FILE* out);

struct EncoderEntry {
    CLSID clsid;
    GUID formatId;
    const char16_t* codecName;
    const char16_t* formatDescription;
    const char16_t* filenameExtension;
    const char16_t* mimeType;
    EncodeFn encode;
    // Reads the rows top to bottom once, each only after EncodeOptions::arriving has it: may
    // start while a drawing still fills the bitmap.
    bool readsRowsInOrder;
};

// The five encoders in the fixed order BMP, JPEG, GIF, TIFF, PNG: the order in which the
// encoder list reports them.
std::span<const EncoderEntry> Encoders();
const EncoderEntry* FindEncoder(const CLSID& clsid);

Status EncodeBmp(const Pixels&, const PropertyList&, const EncodeOptions&, std::FILE*);
Status EncodeJpeg(const Pixels&, const PropertyList&, const EncodeOptions&, std::FILE*);
Status EncodeGif(const Pixels&, const PropertyList&, const EncodeOptions&, std::FILE*);
Status EncodeTiff(const Pixels&, const PropertyList&, const EncodeOptions&, std::FILE*);
Status EncodePng(const Pixels&, const PropertyList&, const EncodeOptions&, std::FILE*);

}  // namespace pictavo::imaging
