// CCmdTarget, message maps and CWnd: every window is a handle; a CWnd object may be attached to
// it, and then the window's messages run through that object's message map.
#pragma once

#include <memory>

#include "platform/base/cstring.h"
#include "platform/base/msgbox.h"
#include "platform/ui/types.h"

class CCmdTarget;

// One entry of a message map. The thunk calls the handler with the arguments its kind of
// message carries and reports whether it handled the message.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // WM_xxx; WM_COMMAND and WM_NOTIFY entries also match nCode and nID
    UINT nCode;
    UINT nID;
    bool (*thunk)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, LRESULT* result);
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;  // ends with an entry whose thunk is null
};

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    // Command routing: looks for a WM_COMMAND entry with this id and code.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const { return GetThisMessageMap(); }
    // First entry of the map chain (this class first) that matches; null when none does.
    const AFX_MSGMAP_ENTRY* FindEntry(UINT message, UINT code, UINT id) const;
    friend class CWnd;
};

#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)          \
    const AFX_MSGMAP* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                     \
    }                                                   \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {   \
        using ThisClass [[maybe_unused]] = theClass;    \
        using TheBaseClass = baseClass;                 \
        static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                             \
    { 0, 0, 0, nullptr }                                                              \
    }                                                                                 \
    ;                                                                                 \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &messageMap;                                                               \
    }

#define AFX_THUNK(body)                                                        \
    [](CCmdTarget* t, WPARAM wParam, LPARAM lParam, LRESULT* result) -> bool { \
        auto* self = static_cast<ThisClass*>(t);                               \
        (void)self;                                                            \
        (void)wParam;                                                          \
        (void)lParam;                                                          \
        (void)result;                                                          \
        body;                                                                  \
        return true;                                                           \
    }

#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, 0, static_cast<UINT>(id), AFX_THUNK(self->memberFxn())},
#define ON_BN_CLICKED(id, memberFxn) \
    {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), AFX_THUNK(self->memberFxn())},
#define ON_EN_CHANGE(id, memberFxn) \
    {WM_COMMAND, EN_CHANGE, static_cast<UINT>(id), AFX_THUNK(self->memberFxn())},
#define ON_CBN_SELCHANGE(id, memberFxn) \
    {WM_COMMAND, CBN_SELCHANGE, static_cast<UINT>(id), AFX_THUNK(self->memberFxn())},
#define ON_NOTIFY(code, id, memberFxn)                          \
    {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), \
     AFX_THUNK(self->memberFxn(reinterpret_cast<NMHDR*>(lParam), result))},
// The control handles its own notification; its parent does not see it.
#define ON_NOTIFY_REFLECT(code, memberFxn)                    \
    {WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0, \
     AFX_THUNK(self->memberFxn(reinterpret_cast<NMHDR*>(lParam), result))},
#define ON_MESSAGE(message, memberFxn) \
    {static_cast<UINT>(message), 0, 0, AFX_THUNK(*result = self->memberFxn(wParam, lParam))},
#define ON_WM_SYSCOMMAND() \
    {WM_SYSCOMMAND, 0, 0, AFX_THUNK(self->OnSysCommand(static_cast<UINT>(wParam), lParam))},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, AFX_THUNK(self->OnPaint())},
#define ON_WM_QUERYDRAGICON() \
    {WM_QUERYDRAGICON, 0, 0,  \
     AFX_THUNK(*result = reinterpret_cast<LRESULT>(self->OnQueryDragIcon()))},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, AFX_THUNK(self->OnDestroy())},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, AFX_THUNK(self->OnClose())},
#define ON_WM_DROPFILES() \
    {WM_DROPFILES, 0, 0, AFX_THUNK(self->OnDropFiles(reinterpret_cast<HDROP>(wParam)))},

class CMenu;

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object attached to hWnd, or a framework-owned object standing for it; null for a handle
    // that names no window.
    static CWnd* FromHandle(HWND hWnd);
    static CWnd* GetFocus();

    // Attaching: the window's messages go through this object from now on.
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND Detach();

    // Messages. SendMessage from another thread runs on the window's thread and returns its
    // result; PostMessage queues. Both fail (0/FALSE) for a window that no longer exists.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // A control's chance to handle the notification it sent to its parent (reflection).
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    LRESULT Default();  // the default handling of the message being handled

    // Window state.
    void SetWindowText(const char* text);
    void GetWindowText(CString& text) const;
    CString GetWindowText() const;
    int GetWindowTextLength() const;
    BOOL EnableWindow(BOOL enable = TRUE);  // nonzero when the window was disabled before
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    CWnd* SetFocus();
    CWnd* GetParent() const;
    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    void GetClientRect(LPRECT rect) const;
    void Invalidate(BOOL erase = TRUE);
    void UpdateWindow();
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    HICON SetIcon(HICON icon, BOOL bigIcon);
    HICON GetIcon(BOOL bigIcon) const;
    // The window's system menu, made on first use and kept by this object while it stands for
    // the window. bRevert resets it to the standard items and returns null, as the platform does.
    CMenu* GetSystemMenu(BOOL bRevert);
    BOOL DestroyWindow();

    int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);
    // Files dropped on the window or any of its controls arrive as WM_DROPFILES (shell.h).
    void DragAcceptFiles(BOOL bAccept = TRUE);

protected:
    virtual void PreSubclassWindow() {}
    virtual void PostNcDestroy() {}
    void OnSysCommand(UINT nID, LPARAM lParam) { Default(); }
    void OnPaint() { Default(); }
    void OnDestroy() { Default(); }
    void OnClose() { Default(); }
    void OnDropFiles(HDROP) { Default(); }
    HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }

    // Called with the message being handled, so that Default() can pass it on.
    struct CurrentMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    CurrentMessage m_current{0, 0, 0};

private:
    std::unique_ptr<CMenu> m_systemMenu;
};

// Free functions of the window system. They accept any handle; one that names no window (any
// more) fails harmlessly.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND hWnd);

// The menu of a window (its system menu). Items send WM_SYSCOMMAND with their id when chosen.
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_SEPARATOR = 0x0800;
class CMenu {
public:
    CMenu(HWND owner);
    ~CMenu();
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, const char* text = nullptr);
    int GetMenuItemCount() const;
    UINT GetMenuItemID(int pos) const;  // 0 for a separator
    int GetMenuString(int pos, CString& text) const;
    // Shows the menu at the screen position and sends the chosen item's command.
    void Popup(int screenX, int screenY);
    // Sends the command of the item with this id as if the user had chosen it.
    BOOL Choose(UINT id);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
