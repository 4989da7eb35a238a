// Names of the property ids and value types the decoders, encoders and the EXIF code use.
//
// Ids below 0x10000 are TIFF/EXIF tag numbers (GPS tags keep their small numbers), or the
// service's pseudo tags for what other formats hold: 0x03xx for PNG colour and text chunks,
// 0x50xx for the thumbnail (IFD1) and the JPEG tables, 0x51xx for GIF frames and PNG extras.
#pragma once

#include <cstdint>

#include "platform/imaging/imaging.h"

// ---- IFD0: the picture itself -------------------------------------------------------------------

inline constexpr PROPID PropertyTagNewSubfileType = 0x00FE;
// IFD0 ids are the TIFF tag numbers themselves, so an item read from the main directory keeps its
// tag as its id. For example, ImageWidth is stored under 0x0100.
inline constexpr PROPID PropertyTagImageWidth = 0x0100;
inline constexpr PROPID PropertyTagImageHeight = 0x0101;
inline constexpr PROPID PropertyTagBitsPerSample = 0x0102;
inline constexpr PROPID PropertyTagCompression = 0x0103;
inline constexpr PROPID PropertyTagPhotometricInterp = 0x0106;
inline constexpr PROPID PropertyTagFillOrder = 0x010A;
// ImageDescription, EquipMake, EquipModel and the other text tags are ASCII, and a Property keeps
// the trailing NUL. So "abc" is stored as four value bytes.
inline constexpr PROPID PropertyTagImageDescription = 0x010E;
inline constexpr PROPID PropertyTagEquipMake = 0x010F;
inline constexpr PROPID PropertyTagEquipModel = 0x0110;
// In TIFF, StripOffsets and StripBytesCount (0x0117) go together: element i of one is where strip
// i starts, and element i of the other is its length in bytes. Both therefore hold one value per
// strip.
inline constexpr PROPID PropertyTagStripOffsets = 0x0111;
inline constexpr PROPID PropertyTagSamplesPerPixel = 0x0115;
inline constexpr PROPID PropertyTagRowsPerStrip = 0x0116;
inline constexpr PROPID PropertyTagStripBytesCount = 0x0117;
inline constexpr PROPID PropertyTagMinSampleValue = 0x0118;
inline constexpr PROPID PropertyTagMaxSampleValue = 0x0119;
// Resolutions are RATIONAL, each element being a 32-bit numerator and a 32-bit denominator, 8
// bytes in all. 300 dots per unit is stored as 300/1.
inline constexpr PROPID PropertyTagXResolution = 0x011A;
inline constexpr PROPID PropertyTagYResolution = 0x011B;
inline constexpr PROPID PropertyTagPlanarConfig = 0x011C;
inline constexpr PROPID PropertyTagFreeOffset = 0x0120;
inline constexpr PROPID PropertyTagFreeByteCounts = 0x0121;
inline constexpr PROPID PropertyTagT4Option = 0x0124;
inline constexpr PROPID PropertyTagT6Option = 0x0125;
inline constexpr PROPID PropertyTagResolutionUnit = 0x0128;
inline constexpr PROPID PropertyTagTransferFunction = 0x012D;
inline constexpr PROPID PropertyTagSoftwareUsed = 0x0131;
inline constexpr PROPID PropertyTagDateTime = 0x0132;
inline constexpr PROPID PropertyTagArtist = 0x013B;
inline constexpr PROPID PropertyTagPredictor = 0x013D;
inline constexpr PROPID PropertyTagWhitePoint = 0x013E;
inline constexpr PROPID PropertyTagPrimaryChromaticities = 0x013F;
inline constexpr PROPID PropertyTagColorMap = 0x0140;
inline constexpr PROPID PropertyTagTileWidth = 0x0142;
// Tiles are located as strips are, with one byte count per tile, so a tiled picture uses these in
// place of the strip tags.
inline constexpr PROPID PropertyTagTileByteCounts = 0x0145;
inline constexpr PROPID PropertyTagExtraSamples = 0x0152;
inline constexpr PROPID PropertyTagSMaxSampleValue = 0x0155;
// In an EXIF IFD1, 0x0201 and 0x0202 give the offset and byte length of a JPEG thumbnail inside
// the TIFF data.
inline constexpr PROPID PropertyTagJPEGProc = 0x0200;
inline constexpr PROPID PropertyTagJPEGInterFormat = 0x0201;
inline constexpr PROPID PropertyTagJPEGInterLength = 0x0202;
inline constexpr PROPID PropertyTagJPEGACTables = 0x0209;
inline constexpr PROPID PropertyTagYCbCrCoefficients = 0x0211;
inline constexpr PROPID PropertyTagYCbCrSubsampling = 0x0212;
inline constexpr PROPID PropertyTagYCbCrPositioning = 0x0213;
inline constexpr PROPID PropertyTagREFBlackWhite = 0x0214;
inline constexpr PROPID PropertyTagCopyright = 0x8298;
// ExifIFD and GpsIFD (0x8825) are directory pointers. Their value is the offset of a
// sub-directory, not metadata of the picture itself.
inline constexpr PROPID PropertyTagExifIFD = 0x8769;
inline constexpr PROPID PropertyTagICCProfile = 0x8773;
inline constexpr PROPID PropertyTagGpsIFD = 0x8825;

// TIFF tags of a file's layout that have no property name of their own.
inline constexpr PROPID kTiffTagSubIfds = 0x014A;
// SubIFDs holds offsets of further directories, as ExifIFD does. JPEGTables holds a JPEG stream of
// tables that the strips or tiles of a JPEG-compressed TIFF share.
inline constexpr PROPID kTiffTagJpegTables = 0x015B;

// ---- EXIF sub-directory -------------------------------------------------------------------------

inline constexpr PROPID PropertyTagExifExposureTime = 0x829A;
inline constexpr PROPID PropertyTagExifFNumber = 0x829D;
inline constexpr PROPID PropertyTagExifExposureProg = 0x8822;
// MakerNote is UNDEFINED, one byte per element, so its value is the raw bytes and no byte-order
// conversion applies to it.
inline constexpr PROPID PropertyTagExifMakerNote = 0x927C;
inline constexpr PROPID PropertyTagExifPixXDim = 0xA002;
inline constexpr PROPID PropertyTagExifPixYDim = 0xA003;
// The directory this points to has tag numbers that clash with GPS ones, so its tags take
// kInteropBase. Interop tag 0x0001 becomes id 0x00010001 and cannot meet GPS tag 0x0001.
inline constexpr PROPID PropertyTagExifInterop = 0xA005;

// ---- Pseudo tags of PNG chunks ------------------------------------------------------------------

inline constexpr PROPID PropertyTagGamma = 0x0301;
// None of the TIFF tags named in this file lies in 0x0301-0x0320, so a PNG pseudo tag can never
// share an id with a TIFF item.
inline constexpr PROPID PropertyTagICCProfileDescriptor = 0x0302;
inline constexpr PROPID PropertyTagSRGBRenderingIntent = 0x0303;
inline constexpr PROPID PropertyTagImageTitle = 0x0320;

// ---- The thumbnail (IFD1) and the JPEG tables ---------------------------------------------------

inline constexpr PROPID PropertyTagThumbnailData = 0x501B;
// Thumbnail tags that have a TIFF counterpart move into 0x50xx: width 0x0100 becomes 0x5020 and
// height 0x0101 becomes 0x5021. An IFD1 tag missing from this list, such as FillOrder 0x010A,
// becomes kThumbnailBase | 0x010A, which is 0x0002010A.
inline constexpr PROPID PropertyTagThumbnailImageWidth = 0x5020;
inline constexpr PROPID PropertyTagThumbnailImageHeight = 0x5021;
inline constexpr PROPID PropertyTagThumbnailBitsPerSample = 0x5022;
inline constexpr PROPID PropertyTagThumbnailCompression = 0x5023;
inline constexpr PROPID PropertyTagThumbnailPhotometricInterp = 0x5024;
inline constexpr PROPID PropertyTagThumbnailImageDescription = 0x5025;
inline constexpr PROPID PropertyTagThumbnailEquipMake = 0x5026;
inline constexpr PROPID PropertyTagThumbnailEquipModel = 0x5027;
inline constexpr PROPID PropertyTagThumbnailStripOffsets = 0x5028;
inline constexpr PROPID PropertyTagThumbnailOrientation = 0x5029;
inline constexpr PROPID PropertyTagThumbnailSamplesPerPixel = 0x502A;
inline constexpr PROPID PropertyTagThumbnailRowsPerStrip = 0x502B;
inline constexpr PROPID PropertyTagThumbnailStripBytesCount = 0x502C;
inline constexpr PROPID PropertyTagThumbnailResolutionX = 0x502D;
inline constexpr PROPID PropertyTagThumbnailResolutionY = 0x502E;
inline constexpr PROPID PropertyTagThumbnailPlanarConfig = 0x502F;
inline constexpr PROPID PropertyTagThumbnailResolutionUnit = 0x5030;
inline constexpr PROPID PropertyTagThumbnailTransferFunction = 0x5031;
inline constexpr PROPID PropertyTagThumbnailSoftwareUsed = 0x5032;
inline constexpr PROPID PropertyTagThumbnailDateTime = 0x5033;
inline constexpr PROPID PropertyTagThumbnailArtist = 0x5034;
inline constexpr PROPID PropertyTagThumbnailWhitePoint = 0x5035;
inline constexpr PROPID PropertyTagThumbnailPrimaryChromaticities = 0x5036;
inline constexpr PROPID PropertyTagThumbnailYCbCrCoefficients = 0x5037;
inline constexpr PROPID PropertyTagThumbnailYCbCrSubsampling = 0x5038;
inline constexpr PROPID PropertyTagThumbnailYCbCrPositioning = 0x5039;
inline constexpr PROPID PropertyTagThumbnailRefBlackWhite = 0x503A;
inline constexpr PROPID PropertyTagThumbnailCopyRight = 0x503B;
inline constexpr PROPID PropertyTagLuminanceTable = 0x5090;
inline constexpr PROPID PropertyTagChrominanceTable = 0x5091;

// ---- GIF frames and PNG extras ------------------------------------------------------------------

inline constexpr PROPID PropertyTagFrameDelay = 0x5100;
inline constexpr PROPID PropertyTagLoopCount = 0x5101;
inline constexpr PROPID PropertyTagGlobalPalette = 0x5102;
inline constexpr PROPID PropertyTagIndexBackground = 0x5103;
inline constexpr PROPID PropertyTagIndexTransparent = 0x5104;
inline constexpr PROPID PropertyTagPixelUnit = 0x5110;
inline constexpr PROPID PropertyTagPixelPerUnitX = 0x5111;
inline constexpr PROPID PropertyTagPixelPerUnitY = 0x5112;
inline constexpr PROPID PropertyTagPaletteHistogram = 0x5113;

// ---- Value types of TIFF entries beyond the PropertyTagType* of the interface -------------------

inline constexpr WORD kTiffTypeSByte = 6;
// TIFF element sizes are SBYTE 1 byte, SSHORT 2, FLOAT 4 and DOUBLE 8. A count of n values takes n
// times that.
inline constexpr WORD kTiffTypeSShort = 8;
inline constexpr WORD kTiffTypeFloat = 11;
inline constexpr WORD kTiffTypeDouble = 12;
// An entry of this type holds a 4-byte offset, just as a LONG directory pointer does.
inline constexpr WORD kTiffTypeIfd = 13;  // TIFF/EP: a directory pointer stored as its own type

// ---- Values of the compression tag --------------------------------------------------------------

inline constexpr std::uint16_t kCompressionNone = 1;
// With 6, the thumbnail is a whole JPEG stream found through JPEGInterFormat and JPEGInterLength.
// With kCompressionNone, its samples sit in strips found through the thumbnail strip offset and
// byte count tags.
inline constexpr std::uint16_t kCompressionOldJpeg = 6;  // what IFD1 says of a JPEG thumbnail
