// HEIF/HEIC (and AVIF) over libheif: the primary image as the container presents it.
#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "codec.h"
#include "decode_common.h"
#include "error.h"
#include "exif.h"
#include "property_tags.h"

namespace pictavo::imaging {
namespace {

// Caps both the EXIF block and the ICC profile at 16 MiB.
constexpr std::size_t kMaxMetadataBytes = 16u << 20;

// State of the libheif reader callbacks. pos is the logical position and size is measured once at
// open. Reads use pread on fd when there is a descriptor, and otherwise fseek and fread on file.
struct HeifInput {
    int fd = -1;
    std::FILE* file = nullptr;
    std::uint64_t size = 0;
    std::uint64_t pos = 0;
};

std::int64_t GetPosition(void* user) {
    return static_cast<std::int64_t>(static_cast<HeifInput*>(user)->pos);
}

// Returns 0 on success and 1 on failure. Any request reaching past size fails before anything is
// read. pread does not move the descriptor's offset, and an interrupted pread is retried. A zero
// or negative result fails the whole read, and pos advances only once everything has arrived.
int ReadData(void* data, std::size_t size, void* user) {
    auto* in = static_cast<HeifInput*>(user);
    if (in->pos > in->size || size > in->size - in->pos) return 1;
    auto* p = static_cast<std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t got;
        if (in->fd >= 0) {
            got = pread(in->fd, p + done, size - done, static_cast<off_t>(in->pos + done));
            if (got < 0 && errno == EINTR) continue;
        } else {
            if (std::fseek(in->file, static_cast<long>(in->pos + done), SEEK_SET) != 0) return 1;
            got = static_cast<ssize_t>(std::fread(p + done, 1, size - done, in->file));
        }
        if (got <= 0) return 1;
        done += static_cast<std::size_t>(got);
    }
    in->pos += size;
    return 0;
}

int Seek(std::int64_t position, void* user) {
    auto* in = static_cast<HeifInput*>(user);
    // Seeking exactly to size is allowed; only positions past the end are refused.
    if (position < 0 || static_cast<std::uint64_t>(position) > in->size) return 1;
    in->pos = static_cast<std::uint64_t>(position);
    return 0;
}

heif_reader_grow_status WaitForSize(std::int64_t target, void* user) {
    auto* in = static_cast<HeifInput*>(user);
    // The whole file is already present, so any target within it is reached and any beyond it is
    // past the end.
    return target >= 0 && static_cast<std::uint64_t>(target) <= in->size
               ? heif_reader_grow_status_size_reached
               : heif_reader_grow_status_size_beyond_eof;
}

// Reader interface version 1 with the four callbacks above.
const heif_reader kReader = {1, GetPosition, ReadData, Seek, WaitForSize};

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
using UniqueContext = std::unique_ptr<heif_context, ContextFree>;
using UniqueHandle = std::unique_ptr<heif_image_handle, HandleRelease>;
using UniqueImage = std::unique_ptr<heif_image, ImageRelease>;

// Memory errors map to OutOfMemory. The security-limit subcode is tested second and overrides it
// with ValueOverflow. Only GenericError messages get the corrupt-data prefix.
Status HeifFailure(const char* during, const heif_error& err) {
    Status status = GenericError;
    if (err.code == heif_error_Memory_allocation_error) status = OutOfMemory;
    if (err.subcode == heif_suberror_Security_limit_exceeded) status = ValueOverflow;
    std::string detail = std::string("HEIF ") + during + ": ";
    if (status == GenericError) detail += "corrupt, truncated or unsupported data: ";
    detail += err.message && *err.message ? err.message : "unknown error";
    return Fail(status, detail);
}

void CollectProperties(const heif_image_handle* handle, PropertyList& props) {
    heif_item_id id = 0;
    // Only the first Exif block is requested, with room for a single id.
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) == 1) {
        const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
        // Blocks of 4 bytes or fewer cannot hold the offset field plus any TIFF data.
        if (size > 4 && size <= kMaxMetadataBytes) {
            std::vector<std::uint8_t> block(size);
            if (heif_image_handle_get_metadata(handle, id, block.data()).code == heif_error_Ok) {
                // The block starts with the offset of the TIFF header behind these four bytes.
                const std::uint32_t offset = detail::Be32(block.data());
                // The check keeps at least one TIFF byte inside the block. For example, size 100
                // and offset 6 give TIFF data at byte 10, 90 bytes long.
                if (offset < size - 4) {
                    ReadExif(
                        std::span<const std::uint8_t>(block.data() + 4 + offset, size - 4 - offset),
                        props);
                    // The container's rotation and mirroring are applied on decoding; an EXIF
                    // orientation (which HEIF writers set to the same turn) would turn it twice.
                    if (const Property* o = props.Find(PropertyTagOrientation);
                        o && o->type == PropertyTagTypeShort) {
                        // Rewritten only when EXIF supplied an orientation of type Short; a
                        // missing one is not added.
                        const std::uint16_t one = 1;
                        props.Set(MakeShorts(PropertyTagOrientation,
                                             std::span<const std::uint16_t>(&one, 1)));
                    }
                }
            }
        }
    }
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    // Only the two raw ICC profile types are copied; other colour profile types are not stored.
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
        if (size > 0 && size <= kMaxMetadataBytes) {
            std::vector<std::uint8_t> profile(size);
            if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code ==
                heif_error_Ok)
                props.Set(MakeBytes(PropertyTagICCProfile, PropertyTagTypeByte, profile));
        }
    }
}

class HeifDecoder final : public Decoder {
public:
    HeifDecoder(UniqueFile file, std::unique_ptr<HeifInput> input, UniqueContext ctx,
                UniqueHandle handle)
        : file_(std::move(file)),
          input_(std::move(input)),
          ctx_(std::move(ctx)),
          handle_(std::move(handle)) {}

    // The requested minimum size is ignored. Decoding always asks for 8-bit interleaved RGB, or
    // RGBA when the handle has alpha. The HDR-to-8-bit flag exists only from options version 2.
    Status Decode(int, int, RowSink& sink) override {
        std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
        if (!options) return Fail(OutOfMemory, "HEIF: cannot allocate the decoding options");
        if (options->version >= 2) options->convert_hdr_to_8bit = 1;
        const bool alpha = heif_image_handle_has_alpha_channel(handle_.get()) != 0;
        heif_image* raw = nullptr;
        const heif_error err = heif_decode_image(
            handle_.get(), &raw, heif_colorspace_RGB,
            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
        // Wrapped before the error check, so an image returned alongside an error is still
        // released.
        UniqueImage image(raw);
        if (err.code != heif_error_Ok || !image) return HeifFailure("decoding", err);
        const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
        const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
        // The decoded plane is checked again because its size may differ from the handle's.
        if (Status s = CheckDimensions(w, h); s != Ok) return s;
        int stride = 0;
        const std::uint8_t* plane =
            heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
        const int bpp = alpha ? 4 : 3;
        // The stride must cover a full row of w pixels at bpp bytes each, or the per-pixel loop
        // would run past the row.
        if (!plane || stride < w * bpp)
            return Fail(GenericError, "HEIF: decoder returned no pixels");
        const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(handle_.get());

        std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 4);
        if (Status s = sink.Begin(w, h, alpha); s != Ok) return s;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* src =
                plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
            std::uint8_t* dst = row.data();
            for (int x = 0; x < w; ++x, src += bpp, dst += 4) {
                // Swaps interleaved RGB(A) to BGRA; opaque images get alpha 255.
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = alpha ? src[3] : 255;
            }
            // Premultiplied data is converted to straight alpha after the channel swap, one row at
            // a time.
            if (premultiplied) detail::UnpremultiplyBgra(row.data(), static_cast<std::size_t>(w));
            if (Status s = sink.Row(row.data()); s != Ok) return s;
        }
        return sink.Finish();
    }

private:
    UniqueFile file_;
    std::unique_ptr<HeifInput> input_;
    UniqueContext ctx_;
    UniqueHandle handle_;
};

}  // namespace

Status OpenHeif(UniqueFile& file, OpenedImage& out) {
    // The HeifInput and the file must outlive the context that reads through them, so both move
    // into the HeifDecoder together with the context and handle.
    auto input = std::make_unique<HeifInput>();
    input->file = file.get();
    // May be -1 for a stream without a descriptor, in which case ReadData falls back to fseek and
    // fread.
    input->fd = fileno(file.get());
    if (!detail::StreamSize(file.get(), input->size))
        return Fail(GenericError, "HEIF: cannot measure the file");
    UniqueContext ctx(heif_context_alloc());
    if (!ctx) return Fail(OutOfMemory, "HEIF: cannot allocate a context");
    if (heif_error err = heif_context_read_from_reader(ctx.get(), &kReader, input.get(), nullptr);
        err.code != heif_error_Ok)
        return HeifFailure("header", err);
    heif_image_handle* rawHandle = nullptr;
    if (heif_error err = heif_context_get_primary_image_handle(ctx.get(), &rawHandle);
        err.code != heif_error_Ok)
        return HeifFailure("header", err);
    UniqueHandle handle(rawHandle);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (Status s = CheckDimensions(width, height); s != Ok) return s;
    // The declared image spatial extent is checked too when present; it also feeds the size limit
    // set below.
    const int ispeW = heif_image_handle_get_ispe_width(handle.get());
    const int ispeH = heif_image_handle_get_ispe_height(handle.get());
    if (ispeW > 0 && ispeH > 0)
        if (Status s = CheckDimensions(ispeW, ispeH); s != Ok) return s;

    // libheif 1.15 sizes a grid image by its grid descriptor, not by the size the file declares
    // for it: a tiny file can claim a 16 x 16 image and make it allocate gigabytes. No side of
    // any image in the file may now exceed the declared ones, but for the padding of coded
    // images to whole coding blocks (at most 64 pixels in HEVC and AV1).
    heif_context_set_maximum_image_size_limit(
        ctx.get(), std::max(std::max(width, height), std::max(ispeW, ispeH)) + 128);

    OpenedImage opened;
    opened.info.width = width;
    opened.info.height = height;
    // Taken from the handle; the same call picks RGBA over RGB in Decode.
    opened.info.hasAlpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    CollectProperties(handle.get(), opened.properties);
    opened.decoder = std::make_unique<HeifDecoder>(std::move(file), std::move(input),
                                                   std::move(ctx), std::move(handle));
    out = std::move(opened);
    return Ok;
}

}  // namespace pictavo::imaging
