// The resource tables: what each dialog offers (ids, texts, styles, tab order) and whether its
// layout holds together (controls inside the dialog, none on another, texts that fit).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QIcon>
#include <cmath>
#include <set>

#include "res/resources.h"
#include "res/version.h"
#include "tests/support/gui_test.h"

namespace {

// Returns the first template with the given id, or nullptr, which each caller asserts against.
const DialogTemplate* Find(UINT id) {
    for (const DialogTemplate& t : PictavoResources().dialogs)
        if (t.id == id) return &t;
    return nullptr;
}

// mustHave lists style bits the control must carry; other bits may be set too, and 0 checks none.
struct Expected {
    int id;
    ControlClass kind;
    const char* text;
    DWORD mustHave;
};

// The controls in tab order, each with its id, class, text and the styles it must have.
void ExpectControls(const DialogTemplate& t, const std::vector<Expected>& expected) {
    // Asserted first so the loop never indexes past either list.
    ASSERT_EQ(t.controls.size(), expected.size()) << t.id;
    for (size_t i = 0; i < expected.size(); ++i) {
        const DialogControl& c = t.controls[i];
        const Expected& e = expected[i];
        EXPECT_EQ(c.id, e.id) << "dialog " << t.id << " control " << i;
        EXPECT_EQ(c.kind, e.kind) << c.id;
        // A control with no text pointer is compared as an empty text.
        EXPECT_STREQ(c.text ? c.text : "", e.text) << c.id;
        EXPECT_EQ(c.style & e.mustHave, e.mustHave) << c.id;
    }
}

using enum ControlClass;
constexpr DWORD kTab = WS_TABSTOP;

// The main dialog must be visible, modal-framed and without minimise or maximise boxes, with
// WS_EX_APPWINDOW set.
TEST(Resources, MainDialog102) {
    const DialogTemplate* t = Find(IDD_BATCHCONVERT_DIALOG);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->caption, "Pictavo 1.0");
    EXPECT_STREQ(t->fontName, "MS Shell Dlg");
    EXPECT_EQ(t->pointSize, 9);
    EXPECT_EQ(t->cx, 359);
    EXPECT_EQ(t->cy, 247);
    EXPECT_EQ(t->style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE),
              WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE);
    EXPECT_EQ(t->style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0u);
    EXPECT_TRUE(t->exStyle & WS_EX_APPWINDOW);
    // The order here is the template order, which is the tab order; -1 marks statics without an
    // id.
    ExpectControls(*t, {
                           {1000, Button, "转换", kTab},
                           {1001, Edit, "", kTab | WS_BORDER | ES_AUTOHSCROLL},
                           {1002, Button, "浏览...", kTab},
                           {1005, ListView, "", kTab | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS},
                           {-1, Static, "输出文件夹:", 0},
                           {-1, Static, "输出格式:", 0},
                           {1007, ComboBox, "", kTab | CBS_DROPDOWNLIST | WS_VSCROLL},
                           {1008, Progress, "", WS_BORDER},
                           {1009, Button, "关闭", kTab},
                           {1010, Button, "添加文件...", kTab},
                           {1011, Button, "删除文件", kTab},
                           {1020, Button, "全部删除", kTab},
                           {1014, Button, "保留 EXIF 信息", kTab | BS_AUTOCHECKBOX},
                           {1012, Button, "设置...", kTab},
                           {1019, Static, "点击[设置]按钮来调整输出文件的宽度和高度", SS_CENTER},
                       });
    // No button may be the default push button, the list must allow multiple selection, the combo
    // box must keep its items unsorted, and the hint text 1019 needs a static edge.
    for (const DialogControl& c : t->controls) {
        if (c.kind == Button) {
            EXPECT_NE(c.style & BS_TYPEMASK, BS_DEFPUSHBUTTON) << c.id;
        }
        if (c.kind == ListView) {
            EXPECT_FALSE(c.style & LVS_SINGLESEL);
        }
        if (c.kind == ComboBox) {
            EXPECT_FALSE(c.style & CBS_SORT);
        }
        if (c.id == 1019) {
            EXPECT_TRUE(c.exStyle & WS_EX_STATICEDGE);
        }
    }
}

TEST(Resources, AboutBox100AndSizeDialog129) {
    const DialogTemplate* about = Find(IDD_ABOUTBOX);
    ASSERT_NE(about, nullptr);
    EXPECT_STREQ(about->caption, "关于 Pictavo 1.0");
    // Wrapped in arrays so width, height and point size are compared in one expectation.
    EXPECT_EQ((std::array{about->cx, about->cy, about->pointSize}), (std::array{235, 55, 9}));
    ExpectControls(*about, {
                               {-1, Static, "", SS_ICON},
                               {-1, Static, "Pictavo Version 1.0", SS_NOPREFIX},
                               {IDOK, Button, "确定", BS_DEFPUSHBUTTON},
                           });
    // The first static shows the window icon, taken by id from the template.
    EXPECT_EQ(about->controls[0].imageId, static_cast<UINT>(IDI_WINDOW));

    const DialogTemplate* size = Find(IDD_SETIMGSIZE_DIALOG);
    ASSERT_NE(size, nullptr);
    EXPECT_STREQ(size->caption, "图像尺寸设置");
    EXPECT_EQ((std::array{size->cx, size->cy, size->pointSize}), (std::array{215, 110, 8}));
    constexpr DWORD kList = kTab | CBS_DROPDOWNLIST | WS_VSCROLL;
    constexpr DWORD kNumber = kTab | ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER;
    ExpectControls(*size, {
                              {1014, Button, "锁定图像款高比", kTab | BS_AUTOCHECKBOX},
                              {-1, Static, "自定义尺寸:", 0},
                              {1006, ComboBox, "", kList},
                              {-1, Static, "宽度:", 0},
                              {-1, Static, "高度:", 0},
                              {1015, Edit, "", kNumber},
                              {1007, ComboBox, "", kList},
                              {1016, Edit, "", kNumber},
                              {1008, ComboBox, "", kList},
                              {1017, ComboBox, "", kList},
                              {1018, Button, "设置", kTab},
                          });
    // The last control, 1018, must be a plain push button.
    EXPECT_EQ(size->controls.back().style & BS_TYPEMASK, BS_PUSHBUTTON)
        << "Set is not the default button";
}

// A control's rectangle in dialog units as the user sees it: a drop-down list's template height
// includes its dropped list, but closed it is one field high.
struct Box {
    // Right and bottom are x + cx and y + cy, so two boxes that merely share an edge count as
    // apart in the overlap test.
    int left, top, right, bottom;
};

// Measures texts and fields in the dialog's font, in dialog units, as the window framework lays
// the dialog out.
class DialogMeasure {
public:
    // The 52-letter width divided by 26 is twice the average letter width, and adding 1 before
    // halving rounds it: 312 pixels give 312 / 26 = 12, then (12 + 1) / 2 = 6. The base height is
    // the font's line height.
    explicit DialogMeasure(const DialogTemplate& t) : m_font(QApplication::font()) {
        m_font.setPointSize(t.pointSize);
        const QFontMetrics metrics(m_font);
        m_baseX = (metrics.horizontalAdvance(
                       QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                       26 +
                   1) /
                  2;
        m_baseY = metrics.height();
    }
    // A horizontal dialog unit is a quarter of the base width, rounded up: 30 pixels at base 6
    // give 20.
    int Width(int pixels) const { return static_cast<int>(std::ceil(pixels * 4.0 / m_baseX)); }
    // A vertical unit is an eighth of the line height, so one line is 8 units: 20 pixels at height
    // 16 give 10.
    int Height(int pixels) const { return static_cast<int>(std::ceil(pixels * 8.0 / m_baseY)); }
    int TextWidth(const char* text) const {
        return Width(QFontMetrics(m_font).horizontalAdvance(QString::fromUtf8(text)));
    }
    // What a control needs to show its text whole.
    int NeededWidth(const DialogControl& c) const {
        // Check boxes are measured through a real QCheckBox, so the box and its gap count as well
        // as the text.
        if (c.kind == Button && ((c.style & BS_TYPEMASK) == BS_AUTOCHECKBOX ||
                                 (c.style & BS_TYPEMASK) == BS_CHECKBOX)) {
            QCheckBox box(QString::fromUtf8(c.text));
            box.setFont(m_font);
            return Width(box.sizeHint().width());
        }
        // A push button keeps a margin on each side of its text.
        return TextWidth(c.text) + (c.kind == Button ? 4 : 0);
    }
    // Only combo boxes are re-measured; every other control keeps its template height.
    Box Of(const DialogControl& c) const {
        int cy = c.cy;
        if (c.kind == ComboBox) {
            QComboBox combo;
            combo.setFont(m_font);
            cy = Height(combo.sizeHint().height());
        }
        return {c.x, c.y, c.x + c.cx, c.y + cy};
    }

private:
    QFont m_font;
    int m_baseX = 1, m_baseY = 1;
};

// Only buttons and statics with non-empty text are checked for fit; edits, combo boxes, lists and
// empty statics are skipped.
bool Shows(const DialogControl& c) {
    return c.text && *c.text && (c.kind == Button || c.kind == Static);
}

// Each pair is tested once, j running past i; the dialog spans 0 to cx by 0 to cy in dialog units.
TEST(Resources, EveryControlLiesInsideItsDialogAndNoneOnAnother) {
    for (const DialogTemplate& t : PictavoResources().dialogs) {
        const DialogMeasure measure(t);
        for (size_t i = 0; i < t.controls.size(); ++i) {
            const Box a = measure.Of(t.controls[i]);
            EXPECT_TRUE(a.left >= 0 && a.top >= 0 && a.right <= t.cx && a.bottom <= t.cy)
                << "dialog " << t.id << ": control " << i << " (" << t.controls[i].id
                << ") reaches outside the dialog";
            for (size_t j = i + 1; j < t.controls.size(); ++j) {
                const Box b = measure.Of(t.controls[j]);
                // Two boxes are apart when one ends at or before the other begins on either axis.
                const bool apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top ||
                                   b.bottom <= a.top;
                EXPECT_TRUE(apart)
                    << "dialog " << t.id << ": controls " << i << " (" << t.controls[i].id
                    << ") and " << j << " (" << t.controls[j].id << ") overlap";
            }
        }
    }
}

TEST(Resources, TextsFitTheirControls) {
    for (const DialogTemplate& t : PictavoResources().dialogs) {
        const DialogMeasure measure(t);
        for (const DialogControl& c : t.controls) {
            if (!Shows(c)) continue;
            // Both sides are dialog units: the measured need must not exceed the template width.
            EXPECT_LE(measure.NeededWidth(c), c.cx)
                << "dialog " << t.id << ": \"" << c.text << "\" is cut off";
            // 8 units is one line, since Height maps the line height to 8.
            EXPECT_GE(c.cy, 8) << "dialog " << t.id << ": \"" << c.text
                               << "\" is lower than a line of its font";
        }
    }
}

// Ids of -1 are skipped, since several statics share it.
TEST(Resources, ControlIdsAreUniqueInTheirDialog) {
    for (const DialogTemplate& t : PictavoResources().dialogs) {
        std::set<int> seen;
        for (const DialogControl& c : t.controls)
            if (c.id != -1) {
                EXPECT_TRUE(seen.insert(c.id).second) << t.id << ": " << c.id;
            }
    }
}

TEST(Resources, StringIconsAndVersion) {
    // Set so AfxLoadString and AfxLoadIcon read these tables; cleared at the end.
    AfxSetResourceHandle(&PictavoResources());
    CString about;
    EXPECT_TRUE(AfxLoadString(IDS_ABOUTBOX, about));
    EXPECT_EQ(about, "关于 Pictavo(&A)...");

    // Every listed size decodes, at exactly that size.
    const std::pair<UINT, std::vector<int>> icons[] = {{IDR_MAINFRAME, {48, 32, 16}},
                                                       {IDI_WINDOW, {32}}};
    // Each icon's images must decode as PNG with alpha, be square at their listed size, and appear
    // in the listed order, such as 48, 32, 16 for the main frame icon.
    for (const auto& [id, sizes] : icons) {
        const IconResource* found = nullptr;
        for (const IconResource& r : PictavoResources().icons)
            if (r.id == id) found = &r;
        ASSERT_NE(found, nullptr) << id;
        std::vector<int> seen;
        for (const IconImage& image : found->images) {
            QImage decoded;
            ASSERT_TRUE(
                decoded.loadFromData(image.png.data(), static_cast<int>(image.png.size()), "PNG"))
                << id;
            EXPECT_EQ(decoded.size(), QSize(image.size, image.size)) << id;
            EXPECT_TRUE(decoded.hasAlphaChannel());
            seen.push_back(image.size);
        }
        EXPECT_EQ(seen, sizes) << id;
    }
    EXPECT_NE(AfxLoadIcon(IDI_WINDOW), nullptr);
    // An id with no icon gives nullptr.
    EXPECT_EQ(AfxLoadIcon(999), nullptr);

    const VersionInfo* version = PictavoResources().version;
    ASSERT_NE(version, nullptr);
    // The four file version words must read 1, 0, 0, 1, the same as the version text checked
    // below.
    EXPECT_EQ((std::array{version->fileVersion[0], version->fileVersion[1], version->fileVersion[2],
                          version->fileVersion[3]}),
              (std::array<WORD, 4>{1, 0, 0, 1}));
    EXPECT_EQ(version->language, 0x0804);
    EXPECT_EQ(version->codePage, 936);
    EXPECT_STREQ(version->productName, "Pictavo");
    EXPECT_STREQ(version->comments, "Window Pictavo 1.0");
    EXPECT_STREQ(version->fileDescription, "1.文件格式转换\n2.图像缩放（可保存EXIF）");
    EXPECT_STREQ(pictavo_version::kText, "1.0.0.1");
    AfxSetResourceHandle(nullptr);
}

}  // namespace
