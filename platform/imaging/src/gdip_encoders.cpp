// The flat interface: the list of installed encoders, as one block of records and their data.
#include <cstring>
#include <vector>

#include "objects.h"

using namespace pictavo::imaging;

namespace {

// Counts UTF-16 units up to the terminating zero and returns the bytes including that zero. For
// example, a three-unit name such as "bmp" gives (3 + 1) × sizeof(WCHAR). The string must not be
// null.
std::size_t WideBytes(const char16_t* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    return (n + 1) * sizeof(WCHAR);
}

// The signatures the encoder records advertise: patterns with all-ones masks.
struct Signature {
    const char* name;
    std::vector<std::vector<BYTE>> patterns;
};
// Indexed by an encoder's position in Encoders(), so the table needs one entry per encoder, in the
// same order. The caller keeps index below the table's five entries.
const Signature& SignatureOf(std::size_t index) {
    static const Signature kSignatures[] = {
        {"bmp", {{'B', 'M'}}},
        {"jpeg", {{0xFF, 0xD8}}},
        {"gif", {{'G', 'I', 'F', '8', '9', 'a'}, {'G', 'I', 'F', '8', '7', 'a'}}},
        {"tiff", {{'I', 'I', 0x2A, 0x00}, {'M', 'M', 0x00, 0x2A}}},
        {"png", {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}}},
    };
    return kSignatures[index];
}

// Computes the exact block size that GdipGetImageEncoders demands. It counts the record array, the
// four strings of each record, and each pattern twice, because every pattern is followed by a mask
// of equal length. For example, the gif entry has two 6-byte patterns, so it adds 24 signature
// bytes.
std::size_t EncoderBlockBytes() {
    std::size_t bytes = Encoders().size() * sizeof(ImageCodecInfo);
    for (std::size_t i = 0; i < Encoders().size(); ++i) {
        const EncoderEntry& e = Encoders()[i];
        bytes += WideBytes(e.codecName) + WideBytes(e.formatDescription) +
                 WideBytes(e.filenameExtension) + WideBytes(e.mimeType);
        for (const auto& p : SignatureOf(i).patterns) bytes += 2 * p.size();
    }
    return bytes;
}

}  // namespace

// Callers take the count and size from here and pass them back unchanged, because
// GdipGetImageEncoders accepts only exact matches.
Status GdipGetImageEncodersSize(UINT* numEncoders, UINT* size) {
    return Guarded([&] {
        if (!numEncoders || !size) return Fail(InvalidParameter, "null argument");
        *numEncoders = static_cast<UINT>(Encoders().size());
        *size = static_cast<UINT>(EncoderBlockBytes());
        return Ok;
    });
}

// One block: the records, then their strings and signature bytes.
Status GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders) {
    return Guarded([&] {
        if (!encoders) return Fail(InvalidParameter, "null argument");
        // Both values must equal the computed ones exactly; a larger buffer is refused too.
        if (numEncoders != Encoders().size() || size != EncoderBlockBytes())
            return Fail(InvalidParameter, "count or size does not match the encoder list");
        // Strings and signature bytes are packed behind the record array, so every pointer stored
        // in a record points into the caller's own block.
        auto* cursor = reinterpret_cast<BYTE*>(encoders + Encoders().size());
        auto putString = [&cursor](const char16_t* s) {
            const std::size_t bytes = WideBytes(s);
            std::memcpy(cursor, s, bytes);
            const auto* placed = reinterpret_cast<const WCHAR*>(cursor);
            cursor += bytes;
            return placed;
        };
        for (std::size_t i = 0; i < Encoders().size(); ++i) {
            const EncoderEntry& e = Encoders()[i];
            ImageCodecInfo& info = encoders[i];
            info.Clsid = e.clsid;
            info.FormatID = e.formatId;
            info.CodecName = putString(e.codecName);
            info.DllName = nullptr;
            info.FormatDescription = putString(e.formatDescription);
            info.FilenameExtension = putString(e.filenameExtension);
            info.MimeType = putString(e.mimeType);
            info.Flags = ImageCodecFlagsEncoder | ImageCodecFlagsDecoder |
                         ImageCodecFlagsSupportBitmap | ImageCodecFlagsBuiltin;
            info.Version = 1;
            const Signature& sig = SignatureOf(i);
            info.SigCount = static_cast<DWORD>(sig.patterns.size());
            // The size is taken from the first pattern. Each entry's patterns share one length:
            // gif has 6 and 6, tiff has 4 and 4.
            info.SigSize = static_cast<DWORD>(sig.patterns.front().size());
            info.SigPattern = cursor;
            for (const auto& p : sig.patterns) {
                std::memcpy(cursor, p.data(), p.size());
                cursor += p.size();
            }
            // The masks follow all of the entry's patterns, one all-ones mask per pattern of the
            // same length, so the first mask is SigCount × SigSize bytes past SigPattern.
            info.SigMask = cursor;
            for (const auto& p : sig.patterns) {
                std::memset(cursor, 0xFF, p.size());
                cursor += p.size();
            }
        }
        return Ok;
    });
}
