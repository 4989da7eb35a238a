// The HEIF decoder: the primary image with its EXIF block.
#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "decode_fixtures.h"
#include "decode_properties.h"
#include "tests/support/requirements.h"

namespace {

using namespace fx;

TEST(DecodeHeif, PrimaryImageWithExif) {
    // The fixture needs an HEVC encoder.
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    const bool haveEncoder =
        heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code ==
        heif_error_Ok;
    // When there is no encoder the requirement stops the test, so the context is released here
    // first.
    if (!haveEncoder) heif_context_free(ctx);
    PICTAVO_REQUIRE(haveEncoder ? std::nullopt
                                : std::optional<std::string>(
                                      "libheif has no HEVC encoder to make the fixture (Debian's "
                                      "libheif1 brings one with libx265)"));
    heif_image* image = nullptr;
    // A 64 x 48 image with one interleaved RGB plane of 8 bits per channel.
    heif_image_create(64, 48, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, 64, 48, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const Bytes rgb = Quadrants(64, 48);
    // Copied row by row because the plane's stride may be wider than 64 * 3 bytes.
    for (int y = 0; y < 48; ++y) std::memcpy(plane + y * stride, &rgb[y * 64 * 3], 64 * 3);
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image_handle* handle = nullptr;
    // The handle of the encoded image is kept so the EXIF block can be attached to it.
    heif_context_encode_image(ctx, image, encoder, nullptr, &handle);
    const Bytes exif = ExifBlob();
    heif_context_add_exif_metadata(ctx, handle, exif.data(), static_cast<int>(exif.size()));
    TempDir dir;
    const std::string path = dir.File("picture.heic");
    const heif_error written = heif_context_write_to_file(ctx, path.c_str());
    // Everything is released before the assertion, since a failed ASSERT leaves the test at once.
    heif_image_handle_release(handle);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    ASSERT_EQ(written.code, heif_error_Ok);

    Decoded d = Load(path);
    ASSERT_EQ(d.open, Ok) << d.error;
    ASSERT_EQ(d.decode, Ok) << d.error;
    EXPECT_EQ(d.pixels.width, 64);
    EXPECT_EQ(d.pixels.height, 48);
    // Lossy HEVC at quality 90 shifts colours a little, so the quadrant colours are compared
    // within a tolerance of 24.
    EXPECT_TRUE(Near(Px(d.pixels, 5, 5), 0xFFFF0000u, 24)) << Hex(Px(d.pixels, 5, 5));
    EXPECT_TRUE(Near(Px(d.pixels, 58, 42), 0xFFFFFFFFu, 24)) << Hex(Px(d.pixels, 58, 42));
    // 0x010F is the EXIF Make tag, filled from ExifBlob.
    EXPECT_EQ(PropText(d.properties, 0x010F), "TestCam");
    EXPECT_EQ(PropU32(d.properties, 0x0112), std::vector<std::uint32_t>{1})
        << "the container's transform is applied, so the EXIF turn is reset";
}

}  // namespace
