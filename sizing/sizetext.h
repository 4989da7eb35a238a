// The size choice in words and numbers, apart from any window: the split of a preset item's
// text, the reading of a typed number with its bound, and the summary line of the main dialog.
#pragma once

#include <optional>

#include "engine/records.h"
#include "platform/base/cstring.h"

// The two edit texts a preset item such as "iPod Photo:220*176" stands for. A name ends at the
// first ':' when that is not the first character; width and height are split at the first '*'
// of the rest. Without a '*' the width is empty and the height is the whole rest. Both searches
// step through characters of the system code page, so a trail byte never splits a text.
struct PresetTexts {
    CString width;
    CString height;
};
PresetTexts SplitPresetText(const CString& itemText);

// Bounds of a number typed into the size dialog. The imaging service makes no image with a side
// above 2^20 pixels (nor with more than 2^28 pixels in all), hence:
// - in pixels, 2^20 is the largest side that can ever be written, so every side the service
//   accepts stays reachable, and a larger number could only make every file of a run fail;
// - in percent, 100 x 2^20 turns a source side of one pixel into 2^20 pixels, the largest
//   enlargement that can still succeed; anything more exceeds the ceiling on every source.
// Both lie far inside the 32-bit range of SizeSettings, so the summary's "%d" and the target size
// arithmetic never overflow their types: ComputeTargetSize forms percent products of at most
// 100 x 2^20 by a source side of at most 2^20 (about 1.1e14) in 64 bits and proportional sides
// of at most 2^20 x 2^20 in double precision, exactly. Where such a result does not fit in 32
// bits ComputeTargetSize refuses the file, and that happens only for sides above the ceiling.
inline constexpr int kMaxPixelSide = 1 << 20;
inline constexpr int kMaxPercent = 100 * kMaxPixelSide;

// The number of a size edit as the C library's atoi reads it (leading white space, a sign,
// digits up to the first other character; no digits gives 0), or nothing when its magnitude
// exceeds the bound of its unit (0 pixels, nonzero percent). A digit string too long for 32 bits
// is refused like any other number above the bound, never read with undefined overflow.
std::optional<int> ReadSizeNumber(const CString& text, int unit);

// The main dialog's summary line for a size choice, for example "自定义尺寸: 宽=1024像素,
// 高=768像素" or "锁定图片比例: 以宽为基准,宽=50%". A locked size whose width is 0 reads as driven
// by the height, as ComputeTargetSize computes it.
CString SizeSummaryText(const SizeSettings& size);
