// The typed comparison of the list's sort: each pair of texts compared as numbers, dates or text.
// Pure functions on texts of the system code page; each answers -1, 0 or 1.
#pragma once

#include <string_view>

// Digits, "+" anywhere and "-" first in a text of two or more characters: -12, +7, 1+2, and a lone
// "+" are numbers; 3.5, a lone "-", 1,000 and 12a are not.
bool IsNumber(std::string_view text);
// A date, a time or both as the user's locale writes them (the automation date parser).
bool IsDate(std::string_view text);
// By the values strtod reads from the texts (0 where it reads none).
int CompareNumbers(std::string_view x, std::string_view y);
// By the points in time; as texts when either is no date.
int CompareDates(std::string_view x, std::string_view y);
// By the characters' codes (_mbscmp): case-sensitive, no collation; the empty text first.
int CompareTexts(std::string_view x, std::string_view y);

// The comparison of a sort column's texts as CompareRows makes it: both trimmed of the C
// library's white space; text when either is empty, else number, date or text as the first one
// reads; ascending compares (a, b), descending (b, a) with the choice made on a.
int CompareSortTexts(std::string_view a, std::string_view b, bool ascending);
