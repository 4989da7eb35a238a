// The date parser on arbitrary text in several locales. The first byte chooses the locale and how
// the rest is read: as UTF-8, or as raw UTF-16 units (lone surrogates and all). Beyond not
// crashing, a text read as a date gives a finite automation date of years 100 to 9999, and reads
// the same twice.
#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ui/dateparse.h"

namespace {

constexpr const char* kLocales[] = {"en_US", "de_DE", "zh_CN", "ja_JP",
                                    "ko_KR", "ar_EG", "th_TH", "fi_FI"};
constexpr int kLocaleCount = sizeof kLocales / sizeof kLocales[0];

const LocaleDateParser& Parser(int index) {
    static std::unique_ptr<LocaleDateParser> parsers[kLocaleCount];
    if (!parsers[index]) parsers[index] = std::make_unique<LocaleDateParser>(kLocales[index]);
    return *parsers[index];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 4096) return 0;
    const int locale = data[0] % kLocaleCount;
    const bool raw = (data[0] / kLocaleCount) % 2 == 1;
    std::u16string text;
    if (raw) {
        for (std::size_t i = 1; i + 1 < size; i += 2)
            text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    } else {
        text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1),
                                 static_cast<qsizetype>(size - 1))
                   .toStdU16String();
    }
    double first = 0, second = 0;
    const bool parsed = Parser(locale).Parse(text, &first);
    if (parsed != Parser(locale).Parse(text, &second) || (parsed && first != second)) {
        std::fprintf(stderr, "fuzz_date: two readings differ\n");
        std::abort();
    }
    // 1 January 100 and 31 December 9999, each with its time of day.
    if (parsed && !(std::isfinite(first) && first > -657435 && first < 2958466)) {
        std::fprintf(stderr, "fuzz_date: %f is outside the years 100 to 9999\n", first);
        std::abort();
    }
    return 0;
}
