// The imaging service: a flat interface of opaque handles and status results.
//
// Every call returns a Status; out-values are written only on success. Images loaded from a file
// read their header and metadata at once and decode pixels when first drawn. Bitmaps hold 32-bit
// ARGB pixels (straight alpha). Property items are a flat list of {id, length, type, value}
// with values in little-endian byte order. Saving replaces a file only with a complete new one.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using UINT32 = std::uint32_t;
using INT = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = int;
using REAL = float;
using WCHAR = char16_t;
using PROPID = std::uint32_t;
using ARGB = std::uint32_t;
using ULONG_PTR = std::uintptr_t;
using PixelFormat = INT;

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using CLSID = GUID;

inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
    ProfileNotFound = 21,
};
using GpStatus = Status;

// Pixel formats: index | bits per pixel << 8 | flags.
inline constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
inline constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
inline constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;

// Property item value types.
inline constexpr WORD PropertyTagTypeByte = 1;
inline constexpr WORD PropertyTagTypeASCII = 2;
inline constexpr WORD PropertyTagTypeShort = 3;
inline constexpr WORD PropertyTagTypeLong = 4;
inline constexpr WORD PropertyTagTypeRational = 5;
inline constexpr WORD PropertyTagTypeUndefined = 7;
inline constexpr WORD PropertyTagTypeSLONG = 9;
inline constexpr WORD PropertyTagTypeSRational = 10;

// How GdipImageRotateFlip turns an image: a clockwise rotation by 0, 90, 180 or 270 degrees,
// then, for the FlipX kinds, a mirror of the rotated picture left to right. The FlipY and FlipXY
// names are the same turns reached the other way round.
enum RotateFlipType : int {
    RotateNoneFlipNone = 0,
    Rotate90FlipNone = 1,
    Rotate180FlipNone = 2,
    Rotate270FlipNone = 3,
    RotateNoneFlipX = 4,
    Rotate90FlipX = 5,
    Rotate180FlipX = 6,
    Rotate270FlipX = 7,
    RotateNoneFlipY = Rotate180FlipX,
    Rotate90FlipY = Rotate270FlipX,
    Rotate180FlipY = RotateNoneFlipX,
    Rotate270FlipY = Rotate90FlipX,
    RotateNoneFlipXY = Rotate180FlipNone,
    Rotate90FlipXY = Rotate270FlipNone,
    Rotate180FlipXY = RotateNoneFlipNone,
    Rotate270FlipXY = Rotate90FlipNone,
};

// The property the application reads itself: how the stored picture is to be turned for
// viewing, a SHORT of 1 (as stored) to 8, the values of the EXIF Orientation tag.
inline constexpr PROPID PropertyTagOrientation = 0x0112;

struct PropertyItem {
    PROPID id;
    ULONG length;  // bytes of value; ASCII includes the terminating NUL
    WORD type;
    void* value;
};

enum ImageCodecFlags : DWORD {
    ImageCodecFlagsEncoder = 0x00000001,
    ImageCodecFlagsDecoder = 0x00000002,
    ImageCodecFlagsSupportBitmap = 0x00000004,
    ImageCodecFlagsSupportVector = 0x00000008,
    ImageCodecFlagsSeekableEncode = 0x00000010,
    ImageCodecFlagsBlockingDecode = 0x00000020,
    ImageCodecFlagsBuiltin = 0x00010000,
    ImageCodecFlagsSystem = 0x00020000,
    ImageCodecFlagsUser = 0x00040000,
};

struct ImageCodecInfo {
    CLSID Clsid;
    GUID FormatID;
    const WCHAR* CodecName;
    const WCHAR* DllName;
    const WCHAR* FormatDescription;
    const WCHAR* FilenameExtension;
    const WCHAR* MimeType;
    DWORD Flags;
    DWORD Version;
    DWORD SigCount;
    DWORD SigSize;
    const BYTE* SigPattern;
    const BYTE* SigMask;
};

// Encoder parameters. The encoders understand the JPEG quality (a LONG 0..100); every other
// parameter is refused with InvalidParameter.
inline constexpr GUID EncoderQuality = {
    0x1d5be4b5, 0xfa4a, 0x452d, {0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb}};
inline constexpr ULONG EncoderParameterValueTypeLong = 4;

struct EncoderParameter {
    GUID Guid;
    ULONG NumberOfValues;
    ULONG Type;
    void* Value;
};
struct EncoderParameters {
    UINT Count;
    EncoderParameter Parameter[1];
};

using DebugEventProc = void (*)(int level, char* message);
struct GdiplusStartupInput {
    UINT32 GdiplusVersion = 1;
    DebugEventProc DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = 0;
    BOOL SuppressExternalCodecs = 0;
};
struct GdiplusStartupOutput {
    void* NotificationHook;
    void* NotificationUnhook;
};

// Opaque handles. A bitmap is an image; both are released with GdipDisposeImage.
class GpImage {
public:
    GpImage(const GpImage&) = delete;
    GpImage& operator=(const GpImage&) = delete;
    virtual ~GpImage() = default;

protected:
    GpImage() = default;
};
class GpBitmap : public GpImage {
protected:
    GpBitmap() = default;
};
class GpGraphics {
public:
    GpGraphics(const GpGraphics&) = delete;
    GpGraphics& operator=(const GpGraphics&) = delete;
    virtual ~GpGraphics() = default;

protected:
    GpGraphics() = default;
};

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

Status GdipLoadImageFromFile(const WCHAR* filename, GpImage** image);
Status GdipGetImageWidth(GpImage* image, UINT* width);
Status GdipGetImageHeight(GpImage* image, UINT* height);
Status GdipGetImagePixelFormat(GpImage* image, PixelFormat* format);

// Turns the image in place; width and height swap for the quarter turns. An image loaded from a
// file is turned as it is decoded, so a draw that decodes at a reduced size turns only that.
// The property items stay as they are.
Status GdipImageRotateFlip(GpImage* image, RotateFlipType rfType);

Status GdipGetPropertyCount(GpImage* image, UINT* count);
Status GdipGetPropertyIdList(GpImage* image, UINT count, PROPID* list);
Status GdipGetPropertyItemSize(GpImage* image, PROPID id, UINT* size);
Status GdipGetPropertyItem(GpImage* image, PROPID id, UINT size, PropertyItem* buffer);
Status GdipGetPropertySize(GpImage* image, UINT* totalBufferSize, UINT* numProperties);
Status GdipGetAllPropertyItems(GpImage* image, UINT totalBufferSize, UINT numProperties,
                               PropertyItem* allItems);
Status GdipSetPropertyItem(GpImage* image, const PropertyItem* item);
Status GdipRemovePropertyItem(GpImage* image, PROPID id);

Status GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                 GpBitmap** bitmap);
Status GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color);
Status GdipBitmapSetPixel(GpBitmap* bitmap, INT x, INT y, ARGB color);

Status GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
Status GdipDrawImageRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL width,
                         REAL height);
Status GdipDeleteGraphics(GpGraphics* graphics);

enum FlushIntention : int {
    FlushIntentionFlush = 0,  // start what is pending and return
    FlushIntentionSync = 1,   // and wait until it is done
};
// A drawing may go on after the draw returned (a picture drawn at its own size is decoded
// beside the caller), and a damaged source then fails whatever reads the bitmap next. A flush
// with FlushIntentionSync waits for the drawing and returns how the last one that went on so
// ended (once): the way to tell a source found damaged from a failed save.
Status GdipFlush(GpGraphics* graphics, FlushIntention intention);

Status GdipGetImageEncodersSize(UINT* numEncoders, UINT* size);
Status GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders);
Status GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* clsidEncoder,
                           const EncoderParameters* encoderParams);

Status GdipDisposeImage(GpImage* image);

void* GdipAlloc(std::size_t size);
void GdipFree(void* ptr);

// Our addition: a sentence saying why the last failed call of this thread failed ("file not
// found", "image of 70000 x 70000 pixels exceeds the limit of 268435456 pixels", ...). Empty
// after a successful call.
const char* ImagingLastErrorDetail();

// Our addition: removes temporary files that an interrupted save of an earlier process left in
// folder (a path in the file system's bytes). Saving never leaves one behind itself.
void ImagingRemoveStaleTemporaries(const char* folder);

// Our addition: how many leading bytes of a file ImagingSniffFormat needs to see.
inline constexpr std::size_t kImagingSniffBytes = 64;

// Our addition: the short name of the format ("jpeg", "png", "gif", "bmp", "ico", "tiff", "webp"
// or "heif") that loading would recognise in a file starting with head, given its first
// kImagingSniffBytes bytes or the whole of a shorter file; nullptr when loading would refuse it
// as of no known format. Looks at the bytes only: a recognised file may still be damaged.
const char* ImagingSniffFormat(const void* head, std::size_t size);
