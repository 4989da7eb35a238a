// Dates and times as a user of a locale writes them, read into automation dates: days since
// 30 December 1899, the time of day as the fraction (for a day before that, the fraction is
// subtracted: -1.25 is six o'clock on 29 December 1899).
//
// Accepted, in the locale's own terms (its formats, month names, AM/PM texts, from Qt's locale
// data): numeric dates in the order of the locale's short date format with its separator, "/" or
// "-" ("1.5" is the first of May in de_DE and no date in en_US); dates with a year of three or four
// digits in front (ISO 8601: 2023-02-28, also with "T" before a time); month names and
// abbreviations, long or short, in any order with a day and a year ("5. März 2023", "Mar 5, 2023",
// "2023年3月5日"); a day name, which is read past; times of 24 or 12 hours with or without seconds
// and the AM/PM text before or after ("15:05", "3:05:09 PM", "下午3:05"), alone (a fraction of day
// 0) or before or after a date. A year of one or two digits is 2000-2029 below 30, else 1930-1999;
// a date without a year is in the current year; a month and a year alone mean the month's first
// day. Years run from 100 to 9999. Refused: impossible dates (2023-02-30), a field order the locale
// does not use (13/5/2023 in en_US is not swapped into 13 May), fractions of seconds, time zones,
// words the locale does not know.
#pragma once

#include <memory>
#include <string_view>

class LocaleDateParser {
public:
    // localeName as "de_DE" or "zh_CN"; empty for the user's locale (LC_ALL, LC_TIME, LANG). The C
    // locale reads dates as en_US does, as the C library's own date format (%x) writes them.
    explicit LocaleDateParser(std::string_view localeName = {});
    ~LocaleDateParser();
    LocaleDateParser(const LocaleDateParser&) = delete;
    LocaleDateParser& operator=(const LocaleDateParser&) = delete;

    // The automation date of text, or false when text is no date or time of this locale.
    bool Parse(std::u16string_view text, double* date) const;

private:
    struct Tables;
    std::unique_ptr<const Tables> m_tables;
};
