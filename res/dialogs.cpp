// The dialog templates, in dialog units, controls in tab order. A control that shows no text and
// has no static text beside it on its left carries the name a screen reader gives it.
#include "platform/base/msgbox.h"
#include "res/resources.h"

namespace {

// WS_SYSMENU in every dialog lets GetSystemMenu build a menu for each of them.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kDropList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
constexpr DWORD kNumberEdit = ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
using enum ControlClass;

// The icon static shows no text, so it carries a name for screen readers. IDI_WINDOW picks its
// icon.
constexpr DialogControl kAbout[] = {
    {Static, nullptr, IDC_STATIC, 11, 17, 20, 20, SS_ICON, 0, IDI_WINDOW, "Pictavo"},
    {Static, "Pictavo Version 1.0", IDC_STATIC, 40, 10, 119, 8, SS_LEFT | SS_NOPREFIX},
    {Button, "确定", IDOK, 178, 7, 50, 16, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
};

// Controls are listed in tab order, not by position, so the first tab stop is the button lying
// near the bottom. The list, the progress bar and the format combo have no text. The first two
// carry names because no static text stands on their left. The combo needs none, since its label
// precedes it.
constexpr DialogControl kBatchConvert[] = {
    {Button, "转换", IDC_CONVERT, 259, 206, 50, 14, kPush},
    {Edit, "", IDC_OUTPUT_DIR, 72, 164, 236, 14, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {Button, "浏览...", IDC_BROWSE, 313, 163, 39, 14, kPush},
    {ListView, nullptr, IDC_FILE_LIST, 7, 7, 345, 129,
     LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP, 0, 0, "文件列表"},
    {Static, "输出文件夹:", IDC_STATIC, 7, 166, 62, 8, SS_LEFT},
    {Static, "输出格式:", IDC_STATIC, 7, 210, 47, 8, SS_LEFT},
    {ComboBox, nullptr, IDC_FORMAT, 55, 208, 69, 49, kDropList},
    {Progress, nullptr, IDC_PROGRESS, 7, 230, 345, 10, WS_BORDER, 0, 0, "转换进度"},
    {Button, "关闭", IDC_CLOSE, 313, 206, 39, 14, kPush},
    {Button, "添加文件...", IDC_ADD_FILES, 313, 139, 39, 14, kPush},
    {Button, "删除文件", IDC_DELETE_FILE, 62, 139, 46, 14, kPush},
    {Button, "全部删除", IDC_DELETE_ALL, 10, 139, 46, 14, kPush},
    {Button, "保留 EXIF 信息", IDC_KEEP_EXIF, 144, 209, 87, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
    {Button, "设置...", IDC_SETTINGS, 313, 185, 39, 14, kPush},
    {Static, "点击[设置]按钮来调整输出文件的宽度和高度", IDC_SIZE_SUMMARY, 7, 186, 302, 13,
     SS_CENTER, WS_EX_STATICEDGE},
};

// The unit and base combos have no static label on their left, so each one carries its own name.
constexpr DialogControl kSetImgSize[] = {
    {Button, "锁定图像款高比", IDC_LOCK_ASPECT, 29, 8, 80, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
    {Static, "自定义尺寸:", IDC_STATIC, 29, 27, 42, 8, SS_LEFT},
    {ComboBox, nullptr, IDC_PRESET, 75, 26, 98, 89, kDropList},
    {Static, "宽度:", IDC_STATIC, 49, 47, 22, 8, SS_LEFT},
    {Static, "高度:", IDC_STATIC, 47, 65, 24, 8, SS_LEFT},
    {Edit, "", IDC_WIDTH, 75, 44, 56, 14, kNumberEdit},
    {ComboBox, nullptr, IDC_WIDTH_UNIT, 135, 44, 39, 57, kDropList, 0, 0, "宽度单位"},
    {Edit, "", IDC_HEIGHT, 75, 62, 56, 14, kNumberEdit},
    {ComboBox, nullptr, IDC_HEIGHT_UNIT, 135, 63, 39, 38, kDropList, 0, 0, "高度单位"},
    {ComboBox, nullptr, IDC_BASE, 113, 7, 61, 43, kDropList, 0, 0, "基准"},
    {Button, "设置", IDC_SET, 124, 82, 50, 14, kPush},
};

}  // namespace

// One template per dialog. Only the batch dialog starts visible and carries WS_EX_APPWINDOW.
extern const DialogTemplate kPictavoDialogs[3] = {
    {IDD_ABOUTBOX, "关于 Pictavo 1.0", "MS Shell Dlg", 9, 235, 55, kDialogStyle, 0, kAbout},
    {IDD_BATCHCONVERT_DIALOG, "Pictavo 1.0", "MS Shell Dlg", 9, 359, 247, kDialogStyle | WS_VISIBLE,
     WS_EX_APPWINDOW, kBatchConvert},
    {IDD_SETIMGSIZE_DIALOG, "图像尺寸设置", "MS Shell Dlg", 8, 215, 110, kDialogStyle, 0,
     kSetImgSize},
};
