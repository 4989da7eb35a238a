// CString and CStringArray: sharing, the pieces, searches by characters, formatting.
#include <gtest/gtest.h>

#include "tests/support/locale_guard.h"

#include <clocale>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/cstring.h"

namespace {

// Switches LC_CTYPE for one test and restores it.
TEST(CString, CopiesShareUntilOneIsWritten) {
    CString a("photo");
    CString b = a;
    EXPECT_EQ(a.GetString(), b.GetString()) << "a copy shares the bytes";
    // Writing one copy gives it its own bytes first, so the other still reads the old text.
    b.SetAt(0, 'P');
    EXPECT_STREQ(a, "photo");
    EXPECT_STREQ(b, "Photo");
    b += ".jpg";
    EXPECT_STREQ(a, "photo");
    EXPECT_STREQ(b, "Photo.jpg");
    CString c;
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_STREQ(c, "");
    c = b;
    b.Empty();
    EXPECT_STREQ(c, "Photo.jpg");
}

TEST(CString, SelfReferencingOperationsKeepTheirText) {
    CString a("abc");
    // The source is the tail of the buffer being replaced, so its text must be taken before those
    // bytes change.
    a = a.GetString() + 1;  // assigning from our own bytes
    EXPECT_STREQ(a, "bc");
    a += a;
    EXPECT_STREQ(a, "bcbc");
    // Inserting the whole text into itself at 1: "b" + "bcbc" + "cbc" gives "bbcbccbc".
    a.Insert(1, a.GetString());
    EXPECT_STREQ(a, "bbcbccbc");
}

// Out-of-range arguments clamp instead of failing: a negative count gives "", a negative start
// moves to 0 as Mid(-5, 2) giving "ab" shows, and a count past the end stops at it.
TEST(CString, PiecesClampLikeTheFramework) {
    CString s("abcdef");
    struct Case {
        CString got;
        const char* want;
    } cases[] = {
        {s.Left(2), "ab"},   {s.Left(-1), ""},     {s.Left(99), "abcdef"},  {s.Mid(2), "cdef"},
        {s.Mid(2, 2), "cd"}, {s.Mid(-5, 2), "ab"}, {s.Mid(4, 99), "ef"},    {s.Mid(99), ""},
        {s.Mid(1, -1), ""},  {s.Right(2), "ef"},   {s.Right(99), "abcdef"}, {s.Right(-3), ""},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.got, c.want);
}

TEST(CString, TrimAndEdit) {
    CString s(" \t photo 1.jpg \r\n");
    s.Trim();
    EXPECT_STREQ(s, "photo 1.jpg");
    CString t("xxaxx");
    t.TrimLeft('x');
    EXPECT_STREQ(t, "axx");
    t.TrimRight("x");
    EXPECT_STREQ(t, "a");
    CString blank("   ");
    blank.Trim();
    EXPECT_TRUE(blank.IsEmpty());

    CString e("a-b-c");
    // Replace and Remove return how many matches they handled: two '+' become "--" each, then four
    // '-' go.
    EXPECT_EQ(e.Replace('-', '+'), 2);
    EXPECT_STREQ(e, "a+b+c");
    EXPECT_EQ(e.Replace("+", "--"), 2);
    EXPECT_STREQ(e, "a--b--c");
    EXPECT_EQ(e.Remove('-'), 4);
    EXPECT_STREQ(e, "abc");
    // Delete and Insert return the new length, and an index past the end clamps, so Delete(1, 99)
    // leaves "a" and Insert(99, 'z') appends.
    EXPECT_EQ(e.Delete(1), 2);
    EXPECT_STREQ(e, "ac");
    EXPECT_EQ(e.Delete(1, 99), 1);
    EXPECT_EQ(e.Insert(99, 'z'), 2);
    EXPECT_STREQ(e, "az");
    e.MakeUpper();
    EXPECT_STREQ(e, "AZ");
    EXPECT_EQ(e.CompareNoCase("az"), 0);
}

TEST(CString, FormatAndConcatenation) {
    CString s;
    s.Format("%d x %d, %s %.1f%%", 1024, 682, "jpeg", 12.5);
    EXPECT_STREQ(s, "1024 x 682, jpeg 12.5%");
    s.AppendFormat("!%c", 'x');
    EXPECT_STREQ(s, "1024 x 682, jpeg 12.5%!x");
    std::string big(5000, 'q');
    s.Format("%s", big.c_str());
    EXPECT_EQ(s.GetLength(), 5000);
    CString path = CString("/out") + '/' + "a" + CString(".jpg");
    EXPECT_STREQ(path, "/out/a.jpg");
    EXPECT_STREQ("x" + CString("y"), "xy");
}

TEST(CString, ComparisonIsCaseSensitiveBytewise) {
    EXPECT_TRUE(CString("image/jpeg") == "image/jpeg");
    EXPECT_FALSE(CString("image/JPEG") == "image/jpeg");
    EXPECT_LT(CString("a").Compare("b"), 0);
    EXPECT_GT(CString("b").Compare("a"), 0);
    EXPECT_LT(CString("ab").Compare("abc"), 0);
    // 'Z' is 0x5A and 'a' 0x61, so upper case sorts first.
    EXPECT_TRUE(CString("Z") < CString("a"));
    // Bytes compare unsigned: a character from 0x80 up sorts after every ASCII one.
    EXPECT_TRUE(CString("z") < CString("\xC3\xA9"));
}

TEST(CString, GetBufferFillsLikeACInterface) {
    CString s("shared");
    CString keep = s;
    // Asking for a buffer on a shared string must detach it; 32 characters plus the terminator is
    // why snprintf gets 33.
    char* p = s.GetBuffer(32);
    std::snprintf(p, 33, "%s", "written by C");
    s.ReleaseBuffer();
    EXPECT_STREQ(s, "written by C");
    EXPECT_STREQ(keep, "shared") << "writing through the buffer must not touch a copy";
    s.GetBufferSetLength(3);
    s.ReleaseBuffer(3);
    EXPECT_STREQ(s, "wri");
}

TEST(CString, FindsStepByCharactersInUtf8) {
    REQUIRE_LOCALE(guard, "C.UTF-8");
    // Byte offsets: '/' 0, the two characters 1 to 6, '/' 7, 'a' 8, '.' 9, 'b' 10, '.' 11;
    // FindOneOf gives 4 because the second character starts before the first '.'.
    CString s("/照片/a.b.jpeg");  // 照片 is 6 bytes in UTF-8
    EXPECT_EQ(s.Find('/'), 0);
    EXPECT_EQ(s.Find('/', 1), 7);
    EXPECT_EQ(s.ReverseFind('/'), 7);
    EXPECT_EQ(s.ReverseFind('.'), 11);
    EXPECT_EQ(s.Find("片"), 4);
    EXPECT_EQ(s.Find("\x89"), -1) << "a continuation byte alone is no character of the text";
    EXPECT_EQ(s.FindOneOf(".片"), 4);
}

TEST(CString, TrailBytesAreNoSeparatorsInGbk) {
    REQUIRE_LOCALE(guard, "zh_CN.GBK");
    // 乗 is 81 5C and 禱 is B6 5C: their trail bytes equal '\'. 觔 is D3 7C, trail '|'.
    CString s("C:\\\x81\x5C\\\xB6\x5C.jpg");
    // The backslashes at 2 and 5 are characters while bytes 4 and 7 are trail bytes, so the last
    // separator found is at 5.
    EXPECT_EQ(s.ReverseFind('\\'), 5);
    EXPECT_EQ(s.Find('\\', 3), 5) << "the 5C inside 乗 must be stepped over";
    EXPECT_EQ(s.Find("\x5C\\"), -1) << "a match may not begin on a trail byte";
    CString t("\xD3\x7C|");
    EXPECT_EQ(t.Find('|'), 2);
    CString sp("\x81\x5C ");
    // The text ends in a space, so TrimRight('\\') stops at once; Trim then drops only the space
    // and keeps the two-byte character whole.
    sp.TrimRight('\\');
    EXPECT_STREQ(sp, "\x81\x5C ");
    sp.Trim();
    EXPECT_STREQ(sp, "\x81\x5C");
    // Both 5C bytes are trail bytes, so nothing is replaced.
    EXPECT_EQ(CString("\x81\x5C\x81\x5C").Replace("\\", "/"), 0);
    CString lower("\x81\x41");  // trail byte in the letter range
    lower.MakeLower();
    EXPECT_STREQ(lower, "\x81\x41");
}

TEST(CString, CopiesAcrossThreadsAreIndependent) {
    CString shared("base");
    std::vector<std::thread> threads;
    std::vector<CString> results(4);
    // Four threads copy and append to one shared source at once; since copies share bytes, the
    // source must still read "base" afterwards and each result must hold only its own digit.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                CString mine = shared;
                mine += static_cast<char>('0' + t);
                results[t] = mine;
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(results[t], CString("base") + static_cast<char>('0' + t));
    EXPECT_STREQ(shared, "base");
}

TEST(CStringArray, AddInsertRemove) {
    CStringArray a;
    EXPECT_EQ(a.Add("one"), 0);
    EXPECT_EQ(a.Add("three"), 1);
    a.InsertAt(1, "two");
    ASSERT_EQ(a.GetSize(), 3);
    EXPECT_STREQ(a[1], "two");
    // Inserting past the end grows the array to 6, filling 3 and 4 with empty strings; RemoveAt(3,
    // 2) then takes those two out.
    a.InsertAt(5, "six");
    EXPECT_EQ(a.GetSize(), 6);
    EXPECT_TRUE(a[4].IsEmpty());
    a.RemoveAt(3, 2);
    EXPECT_EQ(a.GetUpperBound(), 3);
    EXPECT_STREQ(a[3], "six");
    // Appending the array to itself returns 4, the index of the first copied element, and doubles
    // it to 8.
    EXPECT_EQ(a.Append(a), 4);
    EXPECT_EQ(a.GetSize(), 8);
    // Out-of-range access and removal throw std::out_of_range.
    EXPECT_THROW(a.GetAt(8), std::out_of_range);
    EXPECT_THROW(a.RemoveAt(7, 2), std::out_of_range);
    a.SetAt(0, "uno");
    EXPECT_STREQ(a.GetAt(0), "uno");
    a.RemoveAll();
    EXPECT_TRUE(a.IsEmpty());
}

}  // namespace
