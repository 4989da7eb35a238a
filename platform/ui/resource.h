// The shape of the application's resources: dialog templates, strings, icons and version
// information, written as C++ tables (no resource compiler). Plain data; no Qt.
#pragma once

#include <cstddef>
#include <span>

#include "platform/base/cstring.h"
#include "platform/ui/types.h"

enum class ControlClass { Button, Edit, Static, ComboBox, ListView, Progress };

struct DialogControl {
    ControlClass kind;
    const char* text;  // null for none
    int id;            // -1 for a control without id (IDC_STATIC)
    int x, y, cx, cy;  // dialog units
    DWORD style;       // WS_CHILD and WS_VISIBLE are implied
    DWORD exStyle = 0;
    UINT imageId = 0;  // icon resource of an SS_ICON static
    // What a screen reader calls a control that has neither a text of its own nor a static text
    // beside it on its left (which names it otherwise); null for none.
    const char* accessibleName = nullptr;
};

struct DialogTemplate {
    UINT id;
    const char* caption;
    const char* fontName;  // "MS Shell Dlg" stands for the desktop's UI font
    int pointSize;
    int cx, cy;  // client size in dialog units
    DWORD style;
    DWORD exStyle;
    std::span<const DialogControl> controls;  // in tab order
};

struct StringResource {
    UINT id;
    const char* text;
};

struct IconImage {
    int size;  // square, in pixels
    std::span<const unsigned char> png;
};

struct IconResource {
    UINT id;
    std::span<const IconImage> images;
};

struct VersionInfo {
    WORD fileVersion[4];
    WORD productVersion[4];
    WORD language;  // 0x0804: Chinese (PRC)
    WORD codePage;  // 936
    const char* productName;
    const char* comments;
    const char* fileDescription;
};

struct ResourceModule {
    std::span<const DialogTemplate> dialogs;
    std::span<const StringResource> strings;
    std::span<const IconResource> icons;
    const VersionInfo* version;
};

// Makes module the source of every template, string and icon looked up by id. The module must
// outlive its use; passing null removes it.
void AfxSetResourceHandle(const ResourceModule* module);
const ResourceModule* AfxGetResourceHandle();
const DialogTemplate* AfxFindDialogTemplate(UINT id);

// The string with this id into text; FALSE (text emptied) when there is none.
BOOL AfxLoadString(UINT id, CString& text);
// The icon with this id at the default icon size (SM_CXICON). Icons are shared and live as long
// as the program; null when there is no such icon.
HICON AfxLoadIcon(UINT id);
