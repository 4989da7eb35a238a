#include "engine/records.h"

#include <climits>
#include <cstdint>

namespace {

// value x side / 100: the product in 32 bits first, then a division truncating toward zero.
// The product is formed in 64 bits only to see whether the 32-bit one would overflow.
bool PercentOf(int value, int side, int& result) {
    std::int64_t product = static_cast<std::int64_t>(value) * side;
    if (product > INT_MAX || product < INT_MIN) return false;
    result = static_cast<int>(product) / 100;
    return true;
}

// value / driving x other in double precision, each step rounded, then truncated toward zero.
// Dividing first is part of the contract: 480 / 103 x 103 is 479.99999999999994, hence 479.
bool ProportionalSide(int value, int driving, int other, int& result) {
    double side = static_cast<double>(value) / driving * other;
    // Truncation is defined only inside the int range; (INT_MIN - 1, INT_MAX + 1) exclusive.
    if (!(side > static_cast<double>(INT_MIN) - 1.0 && side < static_cast<double>(INT_MAX) + 1.0))
        return false;
    result = static_cast<int>(side);
    return true;
}

}  // namespace

bool ComputeTargetSize(int sourceWidth, int sourceHeight, int& targetWidth, int& targetHeight,
                       SizeSettings settings) {
    if (sourceWidth == 0 || sourceHeight == 0) return true;
    int w = 0, h = 0;
    bool ok;
    if (settings.lockAspect != 0 && settings.width > 0) {
        if (settings.widthUnit == 0) {
            w = settings.width;
            ok = ProportionalSide(settings.width, sourceWidth, sourceHeight, h);
        } else {
            ok = PercentOf(settings.width, sourceWidth, w) &&
                 PercentOf(settings.width, sourceHeight, h);
        }
    } else if (settings.lockAspect != 0) {
        if (settings.heightUnit == 0) {
            h = settings.height;
            ok = ProportionalSide(settings.height, sourceHeight, sourceWidth, w);
        } else {
            ok = PercentOf(settings.height, sourceWidth, w) &&
                 PercentOf(settings.height, sourceHeight, h);
        }
    } else {
        ok = true;
        if (settings.widthUnit == 0)
            w = settings.width;
        else
            ok = PercentOf(settings.width, sourceWidth, w);
        if (settings.heightUnit == 0)
            h = settings.height;
        else
            ok = ok && PercentOf(settings.height, sourceHeight, h);
    }
    if (!ok) {
        targetWidth = 0;
        targetHeight = 0;
        return false;
    }
    targetWidth = w;
    targetHeight = h;
    return true;
}
