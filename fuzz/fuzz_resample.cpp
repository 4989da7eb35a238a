// The scaler's geometry from hostile numbers: source and destination sizes 1..64 and a
// destination rect that may be NaN, infinite, negative, huge or tiny. Nothing may crash or write
// outside the bitmap (ASan), and the fast path must equal the scalar reference.
//
// Input: sw, sh, dw, dh, flags, then four rect values (a selector byte each, plus two bytes for
// the ordinary values), then pixel bytes, repeated as needed.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "pixels.h"
#include "resample.h"

using namespace pictavo::imaging;

namespace {

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    std::uint8_t Byte() { return pos < size ? data[pos++] : 0; }
};

double RectValue(Reader& in) {
    const std::uint8_t selector = in.Byte();
    const std::int16_t raw = static_cast<std::int16_t>(in.Byte() | in.Byte() << 8);
    switch (selector % 16) {
        case 0:
            return std::numeric_limits<double>::quiet_NaN();
        case 1:
            return std::numeric_limits<double>::infinity();
        case 2:
            return -std::numeric_limits<double>::infinity();
        case 3:
            return 1e300 * (raw < 0 ? -1 : 1);
        case 4:
            return std::numeric_limits<double>::denorm_min();
        case 5:
            return 2147483648.0 + raw;  // past the int range
        case 6:
            return -0.0;
        case 7:
            return raw * 1e-6;
        default:
            return raw / 64.0;  // ordinary values with fractions, both signs
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    const int sw = 1 + in.Byte() % 64, sh = 1 + in.Byte() % 64;
    const int dw = 1 + in.Byte() % 64, dh = 1 + in.Byte() % 64;
    const std::uint8_t flags = in.Byte();
    DestRect rect;
    rect.x = RectValue(in);
    rect.y = RectValue(in);
    rect.width = RectValue(in);
    rect.height = RectValue(in);

    Pixels src;
    if (Pixels::Allocate(sw, sh, src) != Ok) return 0;
    const bool alpha = flags & 1;
    const std::size_t first = in.pos;
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw * 4; ++x) {
            std::uint8_t v =
                size > first ? data[first + (std::size_t(y) * sw * 4 + x) % (size - first)] : 0;
            if (!alpha && x % 4 == 3) v = 255;
            src.Row(y)[x] = v;
        }

    Pixels fast, ref;
    if (Pixels::Allocate(dw, dh, fast) != Ok || Pixels::Allocate(dw, dh, ref) != Ok) return 0;
    if (flags & 2) {  // draw over something already there
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw * 4; ++x)
                fast.Row(y)[x] = ref.Row(y)[x] = std::uint8_t(x * 37 + y * 11 + flags);
    }
    // Sometimes a decoder that delivers one row too few or too many.
    const int rows = flags & 4 ? sh + ((flags & 8) ? 1 : -1) : sh;

    Status statuses[2];
    Pixels* targets[2] = {&fast, &ref};
    const ResampleMode modes[2] = {ResampleMode::Fast, ResampleMode::Reference};
    for (int m = 0; m < 2; ++m) {
        ScaleSink sink(*targets[m], rect, modes[m]);
        Status s = sink.Begin(sw, sh, alpha);
        for (int y = 0; y < rows && s == Ok; ++y) s = sink.Row(src.Row(y % sh));
        if (s == Ok) s = sink.Finish();
        statuses[m] = s;
    }
    const bool finite = std::isfinite(rect.x) && std::isfinite(rect.y) &&
                        std::isfinite(rect.width) && std::isfinite(rect.height);
    if (!finite || !(rect.width > 0) || !(rect.height > 0)) {
        if (statuses[0] != InvalidParameter || statuses[1] != InvalidParameter) std::abort();
    }
    if (statuses[0] != statuses[1]) std::abort();
    if (std::memcmp(fast.data.get(), ref.data.get(), fast.stride * fast.height) != 0) std::abort();
    return 0;
}
