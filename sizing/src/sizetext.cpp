#include "sizing/sizetext.h"

#include "platform/base/mbstring.h"

namespace {

const unsigned char* Bytes(const CString& text) {
    return reinterpret_cast<const unsigned char*>(text.GetString());
}

// The summary names percent as "%" alone, not the unit list's "%(比率)".
const char* UnitWord(int unit) {
    return unit != 0 ? "%" : "像素";
}

}  // namespace

PresetTexts SplitPresetText(const CString& itemText) {
    CString rest = itemText;
    if (!itemText.IsEmpty()) {
        const unsigned char* start = Bytes(itemText);
        const unsigned char* colon = _mbschr(start, ':');
        if (colon && colon > start) rest = itemText.Mid(static_cast<int>(colon - start) + 1);
    }
    PresetTexts texts;
    const unsigned char* start = Bytes(rest);
    if (const unsigned char* star = _mbschr(start, '*')) {
        const int at = static_cast<int>(star - start);
        texts.width = rest.Left(at);
        texts.height = rest.Mid(at + 1);
    } else {
        texts.height = rest;
    }
    return texts;
}

std::optional<int> ReadSizeNumber(const CString& text, int unit) {
    const int bound = unit != 0 ? kMaxPercent : kMaxPixelSide;
    // _ttoi saturates where atoi would overflow, so a digit string of any length lands beyond
    // the bound instead of wrapping into it.
    const int value = _ttoi(text);
    if (value > bound || value < -bound) return std::nullopt;
    return value;
}

CString SizeSummaryText(const SizeSettings& size) {
    CString text;
    // The two locked lines differ in more than the side: "以宽为基准," has no space after its
    // comma and "以高为基准, " has one. Users and tests read these lines as they are.
    if (size.lockAspect != 0 && size.width != 0)
        text.Format("锁定图片比例: 以宽为基准,宽=%d%s", size.width, UnitWord(size.widthUnit));
    else if (size.lockAspect != 0)
        text.Format("锁定图片比例: 以高为基准, 高=%d%s", size.height, UnitWord(size.heightUnit));
    else
        text.Format("自定义尺寸: 宽=%d%s, 高=%d%s", size.width, UnitWord(size.widthUnit),
                    size.height, UnitWord(size.heightUnit));
    return text;
}
