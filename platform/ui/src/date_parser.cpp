// The date parser: the locale's formats, names and AM/PM texts are read once into tables, so that
// a parse (which the list's sort runs twice per comparison) is a scan of the text without a heap
// allocation.
#include <QDate>
#include <QLocale>
#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/dateparse.h"
#include "platform/ui/ole.h"

namespace {

// Year, Month and Day must stay 1, 2 and 3: ReadShortDate indexes seen[] by the value minus one,
// and a marker stores its Field as an int.
enum class Field : char { None, Year, Month, Day, Hour, Minute, Second };
// For names of equal text, the earlier kind wins: a marker (日 after a number) over a month or a
// day name that happens to be written the same.
enum class NameKind : char { Marker, Month, Am, Pm, Skip };

// One recognised word of the locale, compared after folding: a month name, an AM/PM text, a marker
// closing a numeric field, or a word to be read past.
struct Name {
    std::u16string text;  // case-folded
    NameKind kind;
    int value;  // Month: 1..12; Marker: the Field it closes
};

// Parse returns days counted from this day: Qt numbers 1 January 1900 as Julian day 2415021, so it
// becomes 2.
constexpr long long kAutomationEpoch = 2415019;  // Julian day of 30 December 1899
// A text that yields more tokens than this fails to parse, which lets the tokens live in a fixed
// array.
constexpr int kMaxTokens = 24;

// ASCII folds by arithmetic; other characters go through Unicode case folding, and a folding that
// leaves the 16-bit range keeps the character as it is.
char16_t Fold(char16_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c;
    const char32_t folded = QChar::toCaseFolded(static_cast<char32_t>(c));
    return folded <= 0xFFFF ? static_cast<char16_t>(folded) : c;
}

// Besides space and tab, any Unicode space, such as a no-break space, separates.
bool IsSpace(char16_t c) {
    return c == ' ' || c == '\t' || (c >= 0x80 && QChar::isSpace(static_cast<char32_t>(c)));
}

// Decimal digits of other scripts count with their value, so they form numbers just as ASCII
// digits do.
int DigitValue(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    return c >= 0x80 ? QChar::digitValue(static_cast<char32_t>(c)) : -1;
}

// Scripts written without spaces between words: a name there may be followed by another word.
bool Unspaced(char16_t c) {
    switch (QChar::script(static_cast<char32_t>(c))) {
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Hangul:
        case QChar::Script_Thai:
        case QChar::Script_Lao:
        case QChar::Script_Khmer:
        case QChar::Script_Myanmar:
            return true;
        default:
            return false;
    }
}

// A letter of a spaced script: a name may not end right before one ("Mai" is not in "Mail").
bool WordChar(char16_t c) {
    // Only letters can join a name to the word after it; digits and punctuation end a word.
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const QChar q(c);
    return (q.isLetter() || q.isMark()) && !Unspaced(c);
}

// Format characters (Unicode category Cf), such as direction marks inside a locale's texts, are
// dropped from names and skipped in the parsed text.
bool IsFormatMark(char16_t c) {
    return c >= 0x80 && QChar::category(static_cast<char32_t>(c)) == QChar::Other_Format;
}

std::u16string FoldText(const QString& text) {
    std::u16string out;
    for (QChar c : text) {
        if (!IsFormatMark(c.unicode())) out.push_back(Fold(c.unicode()));
    }
    return out;
}

// One piece of a Qt date or time format: a field (a run of one pattern letter) or literal text.
struct FormatPart {
    char16_t letter = 0;  // 0 for a literal
    int count = 0;
    QString literal;
};

// Splits a Qt format into parts: a run of one pattern letter makes a field with its count, and
// anything else is literal. '' gives one quote, and quoted text is literal up to the closing quote
// or the end. "HH'h'mm" gives H×2, literal "h", m×2.
std::vector<FormatPart> SplitFormat(const QString& format) {
    std::vector<FormatPart> parts;
    auto literal = [&](QChar c) {
        // Literal characters that follow one another merge into one part.
        if (parts.empty() || parts.back().letter != 0) parts.push_back({});
        parts.back().literal += c;
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == u'\'') {
            qsizetype end = i + 1;
            if (end < format.size() && format[end] == u'\'') {
                literal(c);
                i = end + 1;
                continue;
            }
            while (end < format.size() && format[end] != u'\'') literal(format[end++]);
            i = end + 1;
            continue;
        }
        if (QStringView(u"dMyHhmszaApPt").contains(c)) {
            qsizetype end = i;
            while (end < format.size() && format[end] == c) ++end;
            parts.push_back({c.unicode(), static_cast<int>(end - i), {}});
            i = end;
            continue;
        }
        literal(c);
        ++i;
    }
    return parts;
}

// Only fields written as numbers count: M or d with three or more letters is a name and gives
// None.
Field NumericField(const FormatPart& part) {
    switch (part.letter) {
        case u'y':
            return Field::Year;
        case u'M':
            return part.count <= 2 ? Field::Month : Field::None;
        case u'd':
            return part.count <= 2 ? Field::Day : Field::None;
        case u'H':
        case u'h':
            return Field::Hour;
        case u'm':
            return Field::Minute;
        case u's':
            return Field::Second;
        default:
            return Field::None;
    }
}

bool IsDateField(Field f) {
    return f == Field::Year || f == Field::Month || f == Field::Day;
}

}  // namespace

// Built once per parser from one locale; Parse only reads it.
struct LocaleDateParser::Tables {
    // Match depends on this order: the first name found in a bucket is the longest.
    std::vector<Name> names;  // longest first
    // Names by their first (folded) character: ASCII ones in a table, the others in a map.
    std::array<std::vector<int>, 128> byFirstAscii;
    std::unordered_map<char16_t, std::vector<int>> byFirst;
    // The order of numeric fields in the short date; month, day, year unless the locale's short
    // format gives all three.
    std::array<Field, 3> order{Field::Month, Field::Day, Field::Year};
    // Starts as "/" and "-" and gains the punctuation the locale puts between numeric date fields.
    std::u16string dateSeparators = u"/-";
    // Chooses between two unmarked short numbers around a month name: "5 May 24" is day 5 of 2024
    // while this holds.
    bool dayBeforeYear = true;  // for a month name between two short numbers

    // Names are trimmed and folded, and any with a digit is dropped. One ending in a point is also
    // added without it, so "janv." matches with or without the point.
    void AddName(const QString& text, NameKind kind, int value) {
        std::u16string folded = FoldText(text.trimmed());
        if (folded.empty()) return;
        if (std::any_of(folded.begin(), folded.end(),
                        [](char16_t c) { return DigitValue(c) >= 0; }))
            return;  // "1月": read as a number and its marker
        names.push_back({folded, kind, value});
        if (folded.size() > 1 && folded.back() == u'.') {
            folded.pop_back();
            names.push_back({folded, kind, value});
        }
    }

    // The words of a format's literal text. Written in a script without spaces right after a
    // numeric field (年 after the year), a literal marks that field; other words are read past.
    void AddLiterals(const QString& format) {
        // Punctuation is cut from both ends of each space-separated word. In a format such as
        // yyyy年M月d日, 年 follows a year field and becomes a Year marker; words such as "de" are kept
        // as Skip so that Parse reads past them.
        const std::vector<FormatPart> parts = SplitFormat(format);
        for (size_t i = 0; i < parts.size(); ++i) {
            if (parts[i].letter != 0) continue;
            const Field after = i > 0 ? NumericField(parts[i - 1]) : Field::None;
            for (const QString& word : parts[i].literal.split(u' ', Qt::SkipEmptyParts)) {
                QString trimmed = word;
                while (!trimmed.isEmpty() && trimmed.back().isPunct()) trimmed.chop(1);
                while (!trimmed.isEmpty() && trimmed.front().isPunct()) trimmed.remove(0, 1);
                if (trimmed.isEmpty()) continue;
                const bool unspaced = std::all_of(trimmed.begin(), trimmed.end(),
                                                  [](QChar c) { return Unspaced(c.unicode()); });
                if (unspaced && after != Field::None)
                    AddName(trimmed, NameKind::Marker, static_cast<int>(after));
                else
                    AddName(trimmed, NameKind::Skip, 0);
            }
        }
    }

    // Takes the order from the first three distinct numeric date fields: "dd.MM.yy" gives day,
    // month, year and adds "." to the separators. A format with fewer, as when the month is a
    // name, keeps month, day, year.
    void ReadShortDate(const QString& format) {
        const std::vector<FormatPart> parts = SplitFormat(format);
        int n = 0;
        bool seen[3] = {};
        for (size_t i = 0; i < parts.size(); ++i) {
            const Field f = parts[i].letter ? NumericField(parts[i]) : Field::None;
            if (IsDateField(f) && n < 3 && !seen[static_cast<int>(f) - 1]) {
                seen[static_cast<int>(f) - 1] = true;
                order[n++] = f;
            }
            // The separator between two numeric fields ("." of dd.MM.yy).
            if (parts[i].letter == 0 && i > 0 && i + 1 < parts.size() &&
                IsDateField(NumericField(parts[i - 1])) &&
                IsDateField(NumericField(parts[i + 1]))) {
                for (QChar c : parts[i].literal) {
                    // Only punctuation counts as a separator; spaces between the fields are
                    // skipped by Parse anyway.
                    if (c.isPunct() && dateSeparators.find(c.unicode()) == std::u16string::npos)
                        dateSeparators.push_back(c.unicode());
                }
            }
        }
        if (n != 3) order = {Field::Month, Field::Day, Field::Year};
    }

    void Build(const QLocale& locale) {
        ReadShortDate(locale.dateFormat(QLocale::ShortFormat));
        const QString longDate = locale.dateFormat(QLocale::LongFormat);
        // True when the long format lacks d or y, or d comes first: "MMMM d, yyyy" gives true,
        // yyyy年M月d日 gives false.
        dayBeforeYear = longDate.indexOf(u'd') < 0 || longDate.indexOf(u'y') < 0 ||
                        longDate.indexOf(u'd') < longDate.indexOf(u'y');
        for (const QString& format :
             {longDate, locale.dateFormat(QLocale::ShortFormat),
              locale.timeFormat(QLocale::LongFormat), locale.timeFormat(QLocale::ShortFormat)})
            AddLiterals(format);
        for (int m = 1; m <= 12; ++m) {
            for (auto form : {QLocale::LongFormat, QLocale::ShortFormat}) {
                AddName(locale.monthName(m, form), NameKind::Month, m);
                AddName(locale.standaloneMonthName(m, form), NameKind::Month, m);
            }
        }
        // The C locale's texts are added too, so the English "AM" and "PM" are read in any locale.
        for (const QLocale& l : {locale, QLocale::c()}) {
            AddName(l.amText(), NameKind::Am, 0);
            AddName(l.pmText(), NameKind::Pm, 0);
        }
        // Day names are read past, so "Monday, 13 May 2024" parses as its date.
        for (int d = 1; d <= 7; ++d) {
            for (auto form : {QLocale::LongFormat, QLocale::ShortFormat}) {
                AddName(locale.dayName(d, form), NameKind::Skip, 0);
                AddName(locale.standaloneDayName(d, form), NameKind::Skip, 0);
            }
        }
        // Longest first, then by kind so a Marker outranks a Month or AM/PM of the same text;
        // stable, so names of equal length and kind keep the order they were added in.
        std::stable_sort(names.begin(), names.end(), [](const Name& a, const Name& b) {
            if (a.text.size() != b.text.size()) return a.text.size() > b.text.size();
            return a.kind < b.kind;
        });
        // Equal texts: the first (by kind) stands.
        std::vector<Name> unique;
        // Of the equal texts, only the first after sorting is kept.
        for (Name& name : names) {
            const bool known = std::any_of(unique.begin(), unique.end(),
                                           [&](const Name& u) { return u.text == name.text; });
            if (!known) unique.push_back(std::move(name));
        }
        names = std::move(unique);
        // AddName never keeps an empty name, so text[0] exists; each index goes into the bucket of
        // its first character.
        for (size_t i = 0; i < names.size(); ++i) {
            const char16_t first = names[i].text[0];
            (first < 0x80 ? byFirstAscii[first] : byFirst[first]).push_back(static_cast<int>(i));
        }
    }

    // The longest name at text[pos] that ends on a word boundary; null when none.
    const Name* Match(std::u16string_view text, size_t pos) const {
        // The bucket already matches the first folded character, so the comparison starts at the
        // second.
        const char16_t first = Fold(text[pos]);
        const std::vector<int>* candidates = nullptr;
        if (first < 0x80) {
            candidates = &byFirstAscii[first];
        } else if (const auto it = byFirst.find(first); it != byFirst.end()) {
            candidates = &it->second;
        }
        if (!candidates) return nullptr;
        for (int index : *candidates) {
            const Name& name = names[static_cast<size_t>(index)];
            // A name longer than the rest of the text cannot match here.
            if (pos + name.text.size() > text.size()) continue;
            bool equal = true;
            for (size_t k = 1; k < name.text.size() && equal; ++k)
                equal = Fold(text[pos + k]) == name.text[k];
            if (!equal) continue;
            const size_t end = pos + name.text.size();
            // A name ending in a letter of a spaced script may not run into another such letter,
            // so "mai" is not found in "mail"; a name in Han or Thai may be followed directly by
            // more text.
            if (end < text.size() && WordChar(name.text.back()) && WordChar(text[end])) continue;
            return &name;
        }
        return nullptr;
    }
};

namespace {

// Names of Skip kind make no token; markers and month names carry their value.
enum class Tok : char { Number, DateSep, TimeSep, Month, Am, Pm, Marker, T };

// sep is set for DateSep; value for Number, Month and Marker; digits only for Number.
struct Token {
    Tok kind;
    char16_t sep = 0;
    int value = 0;
    int digits = 0;
};

// Years of one or two digits pivot at 30: 29 becomes 2029, 30 becomes 1930, 5 becomes 2005. Three
// or more digits are taken as written.
int ExpandYear(int value, int digits) {
    if (digits > 2) return value;
    return value < 30 ? 2000 + value : 1900 + value;
}

// A number that cannot be a day: 45 or 099 is, 31 is not.
bool YearLike(int value, int digits) {
    return digits >= 3 || value > 31;
}

// A number on the date side, with the field a marker gave it and the separator written before it.
struct DateNumber {
    int value;
    int digits;
    Field field;   // from a marker, or None
    char16_t sep;  // the date separator before it, 0 for none
};

}  // namespace

// An empty name means the system locale. The C locale has no names of its own to read, so US
// English stands in for it.
LocaleDateParser::LocaleDateParser(std::string_view localeName) {
    auto tables = std::make_unique<Tables>();
    QLocale locale = localeName.empty()
                         ? QLocale::system()
                         : QLocale(QString::fromUtf8(localeName.data(),
                                                     static_cast<qsizetype>(localeName.size())));
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    tables->Build(locale);
    m_tables = std::move(tables);
}

LocaleDateParser::~LocaleDateParser() = default;

// Reads the text in three passes: tokens, then time and date fields, then the value. On success
// *date holds the days since the epoch, with the time of day as the fraction; on any failure it
// returns false and leaves *date unchanged.
bool LocaleDateParser::Parse(std::u16string_view text, double* date) const {
    const Tables& t = *m_tables;
    std::array<Token, kMaxTokens> tokens;
    int count = 0;
    // A full token array makes the whole parse fail rather than drop the rest.
    auto push = [&](Token token) {
        if (count == kMaxTokens) return false;
        tokens[static_cast<size_t>(count++)] = token;
        return true;
    };

    // Tokens.
    for (size_t i = 0; i < text.size();) {
        const char16_t c = text[i];
        // Spaces, commas and format marks only separate tokens and make none.
        if (IsSpace(c) || c == u',' || IsFormatMark(c)) {
            ++i;
            continue;
        }
        if (DigitValue(c) >= 0) {
            Token number{Tok::Number};
            while (i < text.size() && DigitValue(text[i]) >= 0) {
                // More than four digits fail, so a value stays at most 9999.
                if (++number.digits > 4) return false;
                number.value = number.value * 10 + DigitValue(text[i++]);
            }
            if (!push(number)) return false;
            continue;
        }
        // ISO 8601's date-time separator, between digits.
        if ((c == u'T' || c == u't') && i > 0 && DigitValue(text[i - 1]) >= 0 &&
            i + 1 < text.size() && DigitValue(text[i + 1]) >= 0) {
            if (!push({Tok::T})) return false;
            ++i;
            continue;
        }
        if (c == u':') {
            if (!push({Tok::TimeSep})) return false;
            ++i;
            continue;
        }
        // Separators before names: no name starts with an ASCII punctuation mark.
        if (c < 0x80 && t.dateSeparators.find(c) != std::u16string::npos) {
            if (!push({Tok::DateSep, c})) return false;
            ++i;
            continue;
        }
        if (const Name* name = t.Match(text, i)) {
            i += name->text.size();
            // An abbreviation's point ("Jan.") belongs to it.
            if (name->kind != NameKind::Marker && i < text.size() && text[i] == u'.' &&
                name->text.back() != u'.')
                ++i;
            switch (name->kind) {
                case NameKind::Month:
                    if (!push({Tok::Month, 0, name->value})) return false;
                    break;
                case NameKind::Am:
                    if (!push({Tok::Am})) return false;
                    break;
                case NameKind::Pm:
                    if (!push({Tok::Pm})) return false;
                    break;
                case NameKind::Marker:
                    if (!push({Tok::Marker, 0, name->value})) return false;
                    break;
                // A weekday or a word of the format's literal text is consumed and leaves no
                // token.
                case NameKind::Skip:
                    break;
            }
            continue;
        }
        if (t.dateSeparators.find(c) != std::u16string::npos) {
            if (!push({Tok::DateSep, c})) return false;
            ++i;
            continue;
        }
        // Any other character makes the text no date.
        return false;
    }
    // A text of only spaces, commas and skipped words is no date.
    if (count == 0) return false;

    // Fields.
    std::array<DateNumber, 3> numbers{};
    int numberCount = 0;
    int nameMonth = 0;
    bool marked = false;
    int hour = -1, minute = -1, second = -1;
    // Set by an AM or PM token, which may come after the hour.
    int half = 0;  // 1 AM, 2 PM
    // Date items on both sides of the time fail: "5/13 10:00 2024" is rejected.
    bool timeSeen = false, dateBeforeTime = false, dateAfterTime = false;
    // A date separator waiting for the next date item; that item records it.
    char16_t pendingSep = 0;
    // A date separator or T is accepted only right after a date item.
    bool lastWasDate = false;
    auto at = [&](int k) -> const Token* {
        return k < count ? &tokens[static_cast<size_t>(k)] : nullptr;
    };
    auto dateItem = [&] {
        (timeSeen ? dateAfterTime : dateBeforeTime) = true;
        lastWasDate = true;
    };
    auto setTime = [&](int& slot, int value) {
        if (slot >= 0) return false;
        slot = value;
        return true;
    };

    for (int k = 0; k < count; ++k) {
        const Token& tok = tokens[static_cast<size_t>(k)];
        const Token* next = at(k + 1);
        // Any token other than a number, separator or month name fails while a separator other
        // than "." waits. A pending "." is dropped, since it may close an item as in "13. Mai".
        if (tok.kind != Tok::DateSep && tok.kind != Tok::Number && tok.kind != Tok::Month) {
            if (pendingSep && pendingSep != u'.') return false;  // "5/ 13:00", a dangling "-"
            pendingSep = 0;
        }
        switch (tok.kind) {
            case Tok::Number: {
                // A number before ":" starts H:MM or H:MM:SS. Only one time is allowed, and each
                // part has at most two digits: "14:05:09" gives 14, 5 and 9.
                if (next && next->kind == Tok::TimeSep) {
                    if (timeSeen || tok.digits > 2) return false;
                    hour = tok.value;
                    // k lands on the minute; the loop's ++k then steps past the last number
                    // consumed.
                    k += 2;
                    const Token* m = at(k);
                    if (!m || m->kind != Tok::Number || m->digits > 2) return false;
                    minute = m->value;
                    if (at(k + 1) && at(k + 1)->kind == Tok::TimeSep) {
                        const Token* s = at(k + 2);
                        if (!s || s->kind != Tok::Number || s->digits > 2) return false;
                        second = s->value;
                        k += 2;
                    }
                    timeSeen = true;
                    lastWasDate = false;
                    pendingSep = 0;
                    break;
                }
                // A number straight before AM or PM is the hour, as in "3 PM", unless a time was
                // already read.
                if (next && (next->kind == Tok::Am || next->kind == Tok::Pm) && !timeSeen) {
                    if (tok.digits > 2) return false;
                    hour = tok.value;  // "3 PM"; the AM/PM token follows
                    timeSeen = true;
                    lastWasDate = false;
                    pendingSep = 0;
                    break;
                }
                // A marker fixes the field of the number before it: 2024年5月13日 marks year, month
                // and day. A time marker fills the hour, minute or second, each once.
                if (next && next->kind == Tok::Marker) {
                    const auto field = static_cast<Field>(next->value);
                    ++k;
                    if (!IsDateField(field)) {
                        if (tok.digits > 2) return false;
                        int& slot = field == Field::Hour     ? hour
                                    : field == Field::Minute ? minute
                                                             : second;
                        if (!setTime(slot, tok.value)) return false;
                        timeSeen = true;
                        lastWasDate = false;
                        pendingSep = 0;
                        break;
                    }
                    marked = true;
                    // A fourth number on the date side fails.
                    if (numberCount == 3) return false;
                    numbers[static_cast<size_t>(numberCount++)] = {tok.value, tok.digits, field,
                                                                   pendingSep};
                    pendingSep = 0;
                    dateItem();
                    break;
                }
                if (numberCount == 3) return false;
                numbers[static_cast<size_t>(numberCount++)] = {tok.value, tok.digits, Field::None,
                                                               pendingSep};
                pendingSep = 0;
                dateItem();
                break;
            }
            case Tok::Month:
                // Only one month name is allowed.
                if (nameMonth) return false;
                nameMonth = tok.value;
                pendingSep = 0;
                dateItem();
                break;
            case Tok::DateSep:
                // A separator must follow a date item, and two in a row fail.
                if (!lastWasDate || pendingSep) return false;
                pendingSep = tok.sep;
                lastWasDate = false;
                break;
            case Tok::T:
                // Only between a date and the time that follows it.
                if (!lastWasDate || timeSeen || !next || next->kind != Tok::Number) return false;
                lastWasDate = false;
                break;
            case Tok::Am:
            case Tok::Pm:
                // Only one AM or PM is allowed.
                if (half) return false;
                half = tok.kind == Tok::Am ? 1 : 2;
                lastWasDate = false;
                break;
            case Tok::TimeSep:
            // A ":" or a marker here has no number before it, since numbers consume them.
            case Tok::Marker:
                return false;  // a ":" or a marker without its number
        }
    }
    // A trailing separator other than "." fails: "5/13/" is rejected.
    if (pendingSep && pendingSep != u'.') return false;
    if (dateBeforeTime && dateAfterTime) return false;

    // The time of day.
    double fraction = 0;
    if (hour >= 0 || minute >= 0 || second >= 0 || half) {
        // Minutes, seconds or AM/PM without an hour fail; missing minutes and seconds are 0.
        if (hour < 0) return false;
        if (minute < 0) minute = 0;
        if (second < 0) second = 0;
        // With AM or PM the hour is on a 12-hour clock: 12 AM becomes 0, 3 PM becomes 15, 12 PM
        // stays 12, and 13 PM fails.
        if (half) {
            if (hour > 12) return false;
            if (half == 2 && hour < 12) hour += 12;
            if (half == 1 && hour == 12) hour = 0;
        }
        if (hour > 23 || minute > 59 || second > 59) return false;
        // The fraction of a day: 18:00 gives 64800 / 86400 = 0.75.
        fraction = (hour * 3600 + minute * 60 + second) / 86400.0;
    }

    // The date.
    if (numberCount == 0 && !nameMonth) {
        *date = fraction;  // a time alone: on day 0
        // A time without a date is returned as that fraction alone.
        return true;
    }
    // A month name presets the month; yearDigits is read only once a year is assigned.
    int year = -1, yearDigits = 4, month = nameMonth ? nameMonth : -1, day = -1;
    // Each field may be filled once; a second number for it fails the parse.
    auto assign = [&](Field f, const DateNumber& n) {
        int& slot = f == Field::Year ? year : f == Field::Month ? month : day;
        if (slot >= 0) return false;
        slot = n.value;
        if (f == Field::Year) yearDigits = n.digits;
        return true;
    };
    std::array<const DateNumber*, 3> free{};
    int freeCount = 0;
    // Numbers with a marker take their fields first; the rest are left to the rules below.
    for (int i = 0; i < numberCount; ++i) {
        const DateNumber& n = numbers[static_cast<size_t>(i)];
        if (n.field != Field::None) {
            if (!assign(n.field, n)) return false;
        } else {
            free[static_cast<size_t>(freeCount++)] = &n;
        }
    }
    // With a month name or markers, the unmarked numbers are a day and a year.
    if (nameMonth || marked) {
        // Around a month name or marked fields, the unmarked numbers are a day and a year; one
        // that can only be a year is the year.
        if (freeCount == 1) {
            const DateNumber& n = *free[0];
            // One number is the year if it is year-like or the day is already set. Otherwise it is
            // the day when the month is known and the month when not: "May 13" gives day 13.
            const bool asYear = YearLike(n.value, n.digits) || day >= 0;
            if (!assign(asYear ? Field::Year : (month >= 0 ? Field::Day : Field::Month), n))
                return false;
        } else if (freeCount == 2) {
            const DateNumber& a = *free[0];
            const DateNumber& b = *free[1];
            const bool aYear = YearLike(a.value, a.digits), bYear = YearLike(b.value, b.digits);
            if (aYear && bYear) return false;
            // When neither number is year-like, the locale's long date decides: "13 May 2024"
            // takes 2024 by its size, "5 May 24" takes 24 as the year only while dayBeforeYear
            // holds.
            const bool aIsYear = aYear || (!bYear && !t.dayBeforeYear);
            if (!assign(Field::Year, aIsYear ? a : b) || !assign(Field::Day, aIsYear ? b : a))
                return false;
        } else if (freeCount == 3) {
            // Three unmarked numbers beside a month name or markers fail.
            return false;
        }
    } else {
        // Numbers alone: one separator between them, the same each time.
        for (int i = 1; i < numberCount; ++i) {
            if (numbers[static_cast<size_t>(i)].sep == 0 ||
                numbers[static_cast<size_t>(i)].sep != numbers[1].sep)
                return false;
        }
        if (numberCount == 3) {
            // A first number of three or more digits means year, month, day, as in "2024-05-13";
            // otherwise the locale's short order applies, so in US English "5/13/24" is 13 May
            // 2024.
            const bool isoOrder = numbers[0].digits >= 3;
            for (int i = 0; i < 3; ++i) {
                const Field f = isoOrder ? std::array{Field::Year, Field::Month, Field::Day}[i]
                                         : t.order[static_cast<size_t>(i)];
                if (!assign(f, numbers[static_cast<size_t>(i)])) return false;
            }
        } else if (numberCount == 2) {
            const DateNumber& a = numbers[0];
            const DateNumber& b = numbers[1];
            // Two numbers with one year-like are a month and a year: "5/2024" is May 2024, day 1
            // once filled below. Two year-like numbers fail.
            if (YearLike(a.value, a.digits) || YearLike(b.value, b.digits)) {
                const bool aIsYear = YearLike(a.value, a.digits);
                if (YearLike(a.value, a.digits) && YearLike(b.value, b.digits)) return false;
                if (!assign(Field::Year, aIsYear ? a : b) || !assign(Field::Month, aIsYear ? b : a))
                    return false;
            } else {
                // Month and day in the order the locale writes them.
                const bool dayFirst = std::find(t.order.begin(), t.order.end(), Field::Day) <
                                      std::find(t.order.begin(), t.order.end(), Field::Month);
                if (!assign(dayFirst ? Field::Day : Field::Month, a) ||
                    !assign(dayFirst ? Field::Month : Field::Day, b))
                    return false;
            }
        } else {
            // A lone number is no date.
            return false;  // a lone number is no date
        }
    }
    if (month < 0) return false;
    // A month with neither day nor year fails; a month with only a year takes day 1.
    if (day < 0 && year < 0) return false;  // a month alone
    if (day < 0) day = 1;
    // A missing year is the current one; a short year is expanded. A three-digit year below 100,
    // such as "099", then fails the range check.
    year = year < 0 ? QDate::currentDate().year() : ExpandYear(year, yearDigits);
    if (year < 100 || year > 9999) return false;
    // An impossible day, such as 30 February, fails.
    if (!QDate::isValid(year, month, day)) return false;
    const long long days = QDate(year, month, day).toJulianDay() - kAutomationEpoch;
    *date = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
    return true;
}

HRESULT VarDateFromStr(const WCHAR* text, LCID lcid, ULONG flags, DATE* date) {
    if (!text || !date) return E_INVALIDARG;
    // Only the user's or the system's default locale is accepted, and both are read with the
    // user's locale; flags are not used.
    if (lcid != LOCALE_USER_DEFAULT && lcid != LOCALE_SYSTEM_DEFAULT) return E_INVALIDARG;
    (void)flags;
    // The user's locale is read once: its tables are what makes a parse quick.
    static const LocaleDateParser userDates;
    // A text the parser rejects gives DISP_E_TYPEMISMATCH.
    return userDates.Parse(std::u16string_view(text), date) ? S_OK : DISP_E_TYPEMISMATCH;
}
