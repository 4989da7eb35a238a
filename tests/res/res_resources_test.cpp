// The resource tables against the templates the program is specified with.
#include <QIcon>

#include "res/resources.h"
#include "res/version.h"
#include "tests/support/gui_test.h"

namespace {

const DialogTemplate* Find(UINT id) {
    for (const DialogTemplate& t : PictavoResources().dialogs)
        if (t.id == id) return &t;
    return nullptr;
}

struct Expected {
    int id;
    ControlClass kind;
    const char* text;
    int x, y, cx, cy;
    DWORD mustHave;
};

void ExpectControls(const DialogTemplate& t, const std::vector<Expected>& expected) {
    ASSERT_EQ(t.controls.size(), expected.size()) << t.id;
    for (size_t i = 0; i < expected.size(); ++i) {
        const DialogControl& c = t.controls[i];
        const Expected& e = expected[i];
        EXPECT_EQ(c.id, e.id) << "dialog " << t.id << " control " << i;
        EXPECT_EQ(c.kind, e.kind) << c.id;
        EXPECT_STREQ(c.text ? c.text : "", e.text) << c.id;
        EXPECT_EQ((std::array{c.x, c.y, c.cx, c.cy}), (std::array{e.x, e.y, e.cx, e.cy})) << c.id;
        EXPECT_EQ(c.style & e.mustHave, e.mustHave) << c.id;
    }
}

using enum ControlClass;
constexpr DWORD kTab = WS_TABSTOP;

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
    ExpectControls(
        *t,
        {
            {1000, Button, "转换", 259, 206, 50, 14, kTab},
            {1001, Edit, "", 72, 164, 236, 14, kTab | WS_BORDER | ES_AUTOHSCROLL},
            {1002, Button, "浏览...", 313, 163, 39, 14, kTab},
            {1005, ListView, "", 7, 7, 345, 129, kTab | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS},
            {-1, Static, "输出文件夹:", 7, 166, 62, 8, 0},
            {-1, Static, "输出格式:", 7, 210, 47, 8, 0},
            {1007, ComboBox, "", 55, 208, 69, 49, kTab | CBS_DROPDOWNLIST | WS_VSCROLL},
            {1008, Progress, "", 7, 230, 345, 10, WS_BORDER},
            {1009, Button, "关闭", 313, 206, 39, 14, kTab},
            {1010, Button, "添加文件...", 313, 139, 39, 14, kTab},
            {1011, Button, "删除文件", 62, 139, 46, 14, kTab},
            {1020, Button, "全部删除", 10, 139, 46, 14, kTab},
            {1014, Button, "保留 EXIF 信息", 144, 209, 87, 10, kTab | BS_AUTOCHECKBOX},
            {1012, Button, "设置...", 313, 185, 39, 14, kTab},
            {1019, Static, "点击[设置]按钮来调整输出文件的宽度和高度", 7, 186, 302, 13, SS_CENTER},
        });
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
    EXPECT_EQ((std::array{about->cx, about->cy, about->pointSize}), (std::array{235, 55, 9}));
    ExpectControls(*about, {
                               {-1, Static, "", 11, 17, 20, 20, SS_ICON},
                               {-1, Static, "Pictavo Version 1.0", 40, 10, 119, 8, SS_NOPREFIX},
                               {IDOK, Button, "确定", 178, 7, 50, 16, BS_DEFPUSHBUTTON},
                           });
    EXPECT_EQ(about->controls[0].imageId, static_cast<UINT>(IDI_WINDOW));

    const DialogTemplate* size = Find(IDD_SETIMGSIZE_DIALOG);
    ASSERT_NE(size, nullptr);
    EXPECT_STREQ(size->caption, "图像尺寸设置");
    EXPECT_EQ((std::array{size->cx, size->cy, size->pointSize}), (std::array{215, 110, 8}));
    constexpr DWORD kList = kTab | CBS_DROPDOWNLIST | WS_VSCROLL;
    constexpr DWORD kNumber = kTab | ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER;
    ExpectControls(*size,
                   {
                       {1014, Button, "锁定图像款高比", 29, 8, 80, 10, kTab | BS_AUTOCHECKBOX},
                       {-1, Static, "自定义尺寸:", 29, 27, 42, 8, 0},
                       {1006, ComboBox, "", 75, 26, 98, 89, kList},
                       {-1, Static, "宽度:", 49, 47, 22, 8, 0},
                       {-1, Static, "高度:", 47, 65, 24, 8, 0},
                       {1015, Edit, "", 75, 44, 56, 14, kNumber},
                       {1007, ComboBox, "", 135, 44, 39, 57, kList},
                       {1016, Edit, "", 75, 62, 56, 14, kNumber},
                       {1008, ComboBox, "", 135, 63, 39, 38, kList},
                       {1017, ComboBox, "", 113, 7, 61, 43, kList},
                       {1018, Button, "设置", 124, 82, 50, 14, kTab},
                   });
    EXPECT_EQ(size->controls.back().style & BS_TYPEMASK, BS_PUSHBUTTON)
        << "Set is not the default button";
}

TEST(Resources, StringIconsAndVersion) {
    AfxSetResourceHandle(&PictavoResources());
    CString about;
    EXPECT_TRUE(AfxLoadString(IDS_ABOUTBOX, about));
    EXPECT_EQ(about, "关于 Pictavo(&A)...");

    // Every listed size decodes, at exactly that size.
    const std::pair<UINT, std::vector<int>> icons[] = {{IDR_MAINFRAME, {48, 32, 16}},
                                                       {IDI_WINDOW, {32}}};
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
    EXPECT_EQ(AfxLoadIcon(999), nullptr);

    const VersionInfo* version = PictavoResources().version;
    ASSERT_NE(version, nullptr);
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
