// The EXIF reader and writer on arbitrary bytes. Beyond not crashing, the writer must be faithful:
// whatever the reader found and the writer is meant to keep reads back equal, a rebuilt block
// rebuilds to the same bytes, and a TIFF file is either extended consistently or left untouched.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "exif.h"
#include "property_tags.h"

using namespace pictavo::imaging;

namespace {

[[noreturn]] void Fail(const char* what, std::uint32_t id) {
    std::fprintf(stderr, "fuzz_exif: %s (item 0x%X)\n", what, static_cast<unsigned>(id));
    std::abort();
}

bool Writable(const Property& p) {
    const std::size_t unit = PropertyTypeSize(p.type);
    return DirectoryOf(p.id) != ExifDirectory::None && !IsStructuralProperty(p.id) && unit != 0 &&
           p.value.size() % unit == 0;
}

// Items BuildExif keeps: IFD1 goes with the thumbnail only, the ICC profile never.
bool InExifBlock(const Property& p, bool hasThumbnail) {
    if (!Writable(p) || p.id == PropertyTagICCProfile) return false;
    if (DirectoryOf(p.id) == ExifDirectory::Ifd1) return hasThumbnail;
    return true;
}

bool InTiff(const Property& p) {
    return Writable(p) && DirectoryOf(p.id) != ExifDirectory::Ifd1;
}

// In a TIFF file the pixel dimensions are LONGs (libtiff takes no SHORT there): the same numbers.
bool SameInTiff(const Property& p, const Property& q) {
    if ((p.id != 0xA002 && p.id != 0xA003) || p.type != PropertyTagTypeShort) return false;
    if (q.type != PropertyTagTypeLong || q.value.size() != 2 * p.value.size()) return false;
    for (std::size_t i = 0; i < p.value.size() / 2; ++i)
        if (q.value[4 * i] != p.value[2 * i] || q.value[4 * i + 1] != p.value[2 * i + 1] ||
            q.value[4 * i + 2] != 0 || q.value[4 * i + 3] != 0)
            return false;
    return true;
}

void ExpectKept(const PropertyList& from, const PropertyList& to,
                bool (*kept)(const Property&, bool), bool thumb, const char* what,
                bool tiff = false) {
    for (const Property& p : from.Items()) {
        if (!kept(p, thumb)) continue;
        const Property* q = to.Find(p.id);
        if (q && tiff && SameInTiff(p, *q)) continue;
        if (!q || q->type != p.type || q->value != p.value) Fail(what, p.id);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);

    PropertyList first;
    ReadExif(SpanSource(input), ExifContext::Embedded, first);
    PropertyList asTiff;
    ReadExif(SpanSource(input), ExifContext::TiffFile, asTiff);

    const Property* thumbnail = first.Find(PropertyTagThumbnailData);
    const bool hasThumbnail = thumbnail && !thumbnail->value.empty();
    const std::vector<std::uint8_t> block = BuildExif(first, {});
    PropertyList second;
    ReadExif(block, second);
    ExpectKept(first, second, InExifBlock, hasThumbnail, "item lost or changed by BuildExif");
    for (const Property& q : second.Items()) {
        // Only the thumbnail's compression may be added (when a JPEG thumbnail had none).
        if (InExifBlock(q, true) && !first.Find(q.id) && q.id != PropertyTagThumbnailCompression)
            Fail("item invented by BuildExif", q.id);
    }
    if (BuildExif(second, {}) != block) Fail("rebuilding a built block changed it", 0);

    // Size limits: the result always fits, and a limit the full block meets changes nothing.
    if (!block.empty()) {
        ExifBuildOptions limited;
        limited.maxBytes = block.size() / 2 + 1;
        if (BuildExif(first, limited).size() > limited.maxBytes) Fail("maxBytes exceeded", 0);
        limited.maxBytes = block.size();
        if (BuildExif(first, limited) != block) Fail("maxBytes met yet block changed", 0);
    }

    std::vector<std::uint8_t> tiff(input.begin(), input.end());
    if (AppendTiffMetadata(tiff, first)) {
        // Small inputs stay far below the reader's caps, so every item must read back. A
        // sub-directory of the file that was kept (no items replaced it) may hold entries whose
        // offsets pointed past the old end and now reach the appended bytes: then only loss counts.
        if (size <= 8192 && tiff.size() != size) {
            PropertyList after;
            ReadExif(SpanSource(tiff), ExifContext::TiffFile, after);
            auto keptPointer = [&](std::uint32_t id) {
                const Property* a = first.Find(id);
                const Property* b = after.Find(id);
                return a && b && a->value == b->value;
            };
            if (keptPointer(PropertyTagExifIFD) || keptPointer(PropertyTagGpsIFD)) {
                for (const Property& p : first.Items())
                    if (InTiff(p) && !after.Find(p.id))
                        Fail("item lost by AppendTiffMetadata", p.id);
                return 0;
            }
            ExpectKept(
                first, after, [](const Property& p, bool) { return InTiff(p); }, false,
                "item lost or changed by AppendTiffMetadata", true);
        }
    } else if (tiff.size() != size || !std::equal(tiff.begin(), tiff.end(), data)) {
        Fail("AppendTiffMetadata failed but changed the file", 0);
    }
    return 0;
}
