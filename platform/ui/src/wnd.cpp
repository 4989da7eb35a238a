// CCmdTarget and CWnd: message routing, and the window state every kind of window shares.
#include "platform/ui/wnd.h"

#include <QApplication>
#include <QWindow>
#include <vector>

#include "platform/ui/src/device_context.h"
#include "platform/ui/src/dispatch.h"
#include "platform/ui/src/icon.h"
#include "platform/ui/src/text.h"
#include "platform/ui/src/widgets.h"
#include "platform/ui/src/window_table.h"

// ---- message maps ----

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // The root map has no handlers. Its only entry is the terminator with a null thunk, so a scan
    // of this map stops at once.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    // The null base-map function ends the chain that FindEntry walks. Each map made by
    // BEGIN_MESSAGE_MAP reaches this one through its base class's GetThisMessageMap.
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

// Starts from the virtual GetMessageMap, so the most derived class's entries come first, then each
// base map in turn. Inside a map, entries are tried in declared order. The first entry whose
// message, code and id all match wins, so a derived entry hides a base entry with the same key.
// Ordinary messages are looked up with code and id 0.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindEntry(UINT message, UINT code, UINT id) const {
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        // Stops at the entry with a null thunk, which END_MESSAGE_MAP appends.
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->thunk; ++e)
            if (e->nMessage == message && e->nCode == code && e->nID == id) return e;
    }
    return nullptr;
}

// The thunk's bool is not consulted: any matching entry counts as handled. ON_COMMAND keys on code
// 0, which is also BN_CLICKED. So a click with wParam MAKEWPARAM(id, BN_CLICKED) matches an
// ON_COMMAND(id) entry as well as ON_BN_CLICKED(id).
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
    const AFX_MSGMAP_ENTRY* entry = FindEntry(WM_COMMAND, static_cast<UINT>(nCode), nID);
    if (!entry) return FALSE;
    // Command handlers have no result to return, but the thunk signature needs a slot for one.
    LRESULT ignored = 0;
    entry->thunk(this, 0, 0, &ignored);
    return TRUE;
}

// ---- CWnd: attaching ----

CWnd::CWnd() = default;

// Clears the table's link only if it still points at this object, so another object that has since
// attached to the handle stays attached. The window itself is not destroyed here.
CWnd::~CWnd() {
    if (WindowRecord* record = WindowTable::Find(m_hWnd); record && record->wnd == this)
        record->wnd = nullptr;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    return WindowTable::Target(hWnd);
}

CWnd* CWnd::GetFocus() {
    // Qt's focus widget is mapped back to a handle and then to the object standing for it.
    return WindowTable::Target(WindowTable::HandleOf(QApplication::focusWidget()));
}

// Refuses in three cases: the handle names no window, the window already has an object, or this
// object already stands for a window. This keeps one object per window. PreSubclassWindow runs
// only after both links are set, so it can use m_hWnd.
BOOL CWnd::SubclassWindow(HWND hWnd) {
    WindowRecord* record = WindowTable::Find(hWnd);
    if (!record || record->wnd || m_hWnd) return FALSE;
    record->wnd = this;
    m_hWnd = hWnd;
    PreSubclassWindow();
    return TRUE;
}

// Only the parent's direct children are searched, by control id. This fails when the parent is
// null, no child has that id, or the child already has an attached object, because SubclassWindow
// then refuses.
BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    CWnd* item = pParent ? pParent->GetDlgItem(static_cast<int>(nID)) : nullptr;
    return item ? SubclassWindow(item->m_hWnd) : FALSE;
}

// The window goes on existing with no object. The table link is cleared only when it still names
// this object.
HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (WindowRecord* record = WindowTable::Find(h); record && record->wnd == this)
        record->wnd = nullptr;
    m_hWnd = nullptr;
    m_systemMenu.reset();  // its items send to the window this object no longer stands for
    return h;
}

// ---- CWnd: messages ----

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // On a detached object m_hWnd is null, and the free function reports failure for a handle that
    // names no window.
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

// The Restore guard puts the outer message back on every exit, exceptions included. Example: while
// handling WM_CLOSE, a handler sends WM_SETTEXT to the same window. Inside, m_current is
// WM_SETTEXT; after that send returns, Default() in the WM_CLOSE handler again passes WM_CLOSE on.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    struct Restore {
        CWnd* self;
        CurrentMessage saved;
        ~Restore() { self->m_current = saved; }
    } restore{this, m_current};
    m_current = {message, wParam, lParam};
    LRESULT result = 0;
    // Anything the map and routing leave unhandled gets the default handling.
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// WM_COMMAND and WM_NOTIFY are routed before the map lookup. An ON_MESSAGE entry for either
// message is therefore never reached here.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    LRESULT result = 0;
    if (message == WM_COMMAND) {
        // FALSE means neither the control nor a command entry took it, so WindowProc falls back to
        // DefWindowProc.
        if (!OnCommand(wParam, lParam)) return FALSE;
        *pResult = 1;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        // A null lParam has no NMHDR to read, so the notification counts as unhandled.
        if (!lParam || !OnNotify(wParam, lParam, &result)) return FALSE;
        *pResult = result;
        return TRUE;
    }
    // Ordinary messages match only entries with code 0 and id 0.
    if (const AFX_MSGMAP_ENTRY* entry = FindEntry(message, 0, 0)) {
        entry->thunk(this, wParam, lParam, &result);
        *pResult = result;
        return TRUE;
    }
    // Reached only when the parent's own map has no WM_DRAWITEM entry. The base OnChildNotify
    // returns FALSE for WM_DRAWITEM, so this succeeds only for a control class that overrides it.
    if (message == WM_DRAWITEM && lParam) {
        // The owner-draw request goes back to the control that is to be drawn.
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        WindowRecord* child = WindowTable::Find(dis->hwndItem);
        if (child && child->wnd && child->wnd->OnChildNotify(message, wParam, lParam, &result)) {
            *pResult = TRUE;
            return TRUE;
        }
    }
    return FALSE;
}

// A nonzero lParam is the sending control's handle. That control gets the first chance through
// reflection, and if it takes the command the parent's map is skipped. Example:
// MAKEWPARAM(IDC_CONVERT, BN_CLICKED) gives id IDC_CONVERT and code 0.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (lParam) {
        WindowRecord* child = WindowTable::Find(reinterpret_cast<HWND>(lParam));
        LRESULT ignored = 0;
        if (child && child->wnd && child->wnd->OnChildNotify(WM_COMMAND, wParam, lParam, &ignored))
            return TRUE;
    }
    return OnCmdMsg(id, static_cast<int>(code));
}

// The sending control is asked first. Otherwise the parent's ON_NOTIFY entry is keyed on the
// header's code and idFrom, with idFrom narrowed to UINT. The same pResult goes to whichever
// handler runs.
BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    WindowRecord* child = WindowTable::Find(header->hwndFrom);
    if (child && child->wnd && child->wnd->OnChildNotify(WM_NOTIFY, wParam, lParam, pResult))
        return TRUE;
    const AFX_MSGMAP_ENTRY* entry =
        FindEntry(WM_NOTIFY, header->code, static_cast<UINT>(header->idFrom));
    if (!entry) return FALSE;
    entry->thunk(this, wParam, lParam, pResult);
    return TRUE;
}

// Only WM_NOTIFY and WM_COMMAND are reflected. The key uses id 0 because the control handles only
// its own notifications. Example: WM_NOTIFY becomes 0xBC00 + 0x004E = 0xBC4E, and WM_COMMAND
// becomes 0xBD11.
BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    UINT code = 0;
    if (message == WM_NOTIFY)
        code = reinterpret_cast<NMHDR*>(lParam)->code;
    else if (message == WM_COMMAND)
        code = HIWORD(wParam);
    else
        return FALSE;
    const AFX_MSGMAP_ENTRY* entry = FindEntry(WM_REFLECT_BASE + message, code, 0);
    if (!entry) return FALSE;
    entry->thunk(this, wParam, lParam, pResult);
    return TRUE;
}

// Outside any WindowProc, m_current holds {0, 0, 0}. That message hits DefWindowProc's default
// case and yields 0.
LRESULT CWnd::Default() {
    return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam);
}

// With no table record, as after Detach or DestroyWindow, every message yields 0.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* record = WindowTable::Find(m_hWnd);
    if (!record) return 0;
    switch (message) {
        case WM_SETICON: {
            // Any wParam other than ICON_BIG selects the small slot.
            HICON& slot = wParam == ICON_BIG ? record->bigIcon : record->smallIcon;
            HICON previous = slot;
            slot = reinterpret_cast<HICON>(lParam);
            // The widget gets both slots combined, so setting one icon keeps the other.
            if (record->widget)
                record->widget->setWindowIcon(CombinedIcon(record->bigIcon, record->smallIcon));
            // The slot's previous icon is what SetIcon returns.
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_SYSCOMMAND:
            // Masking drops the low four bits: 0xF061 & 0xFFF0 = 0xF060, which is SC_CLOSE. The
            // close becomes a WM_CLOSE sent to this window, so its own close handler runs.
            if ((wParam & 0xFFF0) == SC_CLOSE) return SendMessage(WM_CLOSE);
            // A system move needs the widget's native window, so a widget without one is not
            // moved.
            if ((wParam & 0xFFF0) == SC_MOVE && record->widget && record->widget->windowHandle())
                record->widget->windowHandle()->startSystemMove();
            return 0;
        case WM_SETTEXT:
            // lParam is read as a char pointer. The text goes to the widget directly, not through
            // another WM_SETTEXT.
            SetWindowText(reinterpret_cast<const char*>(lParam));
            return TRUE;
        case WM_ICONERASEBKGND:
            EraseIconBackground(reinterpret_cast<HDC>(wParam), record->widget);
            return TRUE;
        default:
            return 0;
    }
}

// ---- CWnd: state ----

void CWnd::SetWindowText(const char* text) {
    // Writes straight to the widget, so a WM_SETTEXT map entry does not see calls made here.
    SetWidgetText(WidgetOf(m_hWnd), ToQt(text));
}

void CWnd::GetWindowText(CString& text) const {
    text = FromQt(WidgetText(WidgetOf(m_hWnd)));
}

CString CWnd::GetWindowText() const {
    CString text;
    GetWindowText(text);
    return text;
}

// Builds the whole text just to measure it.
int CWnd::GetWindowTextLength() const {
    return GetWindowText().GetLength();
}

// With no widget this returns FALSE, the same answer as "was enabled".
BOOL CWnd::EnableWindow(BOOL enable) {
    QWidget* w = WidgetOf(m_hWnd);
    if (!w) return FALSE;
    const BOOL wasDisabled = !w->isEnabled();
    w->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    QWidget* w = WidgetOf(m_hWnd);
    return w && w->isEnabled();
}

// Every value but SW_HIDE shows the window. The result uses the widget's own hidden flag, whereas
// IsWindowVisible also requires every ancestor to be shown.
BOOL CWnd::ShowWindow(int nCmdShow) {
    QWidget* w = WidgetOf(m_hWnd);
    if (!w) return FALSE;
    const BOOL wasVisible = !w->isHidden();
    w->setVisible(nCmdShow != SW_HIDE);
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
    QWidget* w = WidgetOf(m_hWnd);
    return w && w->isVisible();
}

BOOL CWnd::IsIconic() const {
    QWidget* w = WidgetOf(m_hWnd);
    // Asks the top-level window, so a control reports its top-level window's minimized state.
    return w && w->window()->isMinimized();
}

// The previous focus is read before the change. It is returned even when there is no widget and
// focus stays where it was.
CWnd* CWnd::SetFocus() {
    CWnd* previous = GetFocus();
    if (QWidget* w = WidgetOf(m_hWnd)) w->setFocus(Qt::OtherFocusReason);
    return previous;
}

CWnd* CWnd::GetParent() const {
    WindowRecord* record = WindowTable::Find(m_hWnd);
    return record ? WindowTable::Target(record->parent) : nullptr;
}

// Searches direct children only and returns the first one in the record's child order with that
// id.
CWnd* CWnd::GetDlgItem(int nID) const {
    WindowRecord* record = WindowTable::Find(m_hWnd);
    if (!record) return nullptr;
    for (HWND child : record->children)
        if (WindowRecord* c = WindowTable::Find(child); c && c->id == nID)
            return WindowTable::Target(child);
    return nullptr;
}

int CWnd::GetDlgCtrlID() const {
    WindowRecord* record = WindowTable::Find(m_hWnd);
    return record ? record->id : 0;
}

// The origin is always 0,0, and right and bottom are the width and height. With no widget the
// rectangle is empty.
void CWnd::GetClientRect(LPRECT rect) const {
    QWidget* w = WidgetOf(m_hWnd);
    *rect = RECT{0, 0, w ? w->width() : 0, w ? w->height() : 0};
}

// The erase flag is ignored. update() schedules a repaint rather than painting now.
void CWnd::Invalidate(BOOL) {
    if (QWidget* w = WidgetOf(m_hWnd)) w->update();
}

// Paints synchronously, but only when the widget is actually visible.
void CWnd::UpdateWindow() {
    if (QWidget* w = WidgetOf(m_hWnd); w && w->isVisible()) w->repaint();
}

// The stored WS_DISABLED and WS_VISIBLE bits are replaced by the widget's live state. Example: a
// style stored with WS_VISIBLE but a hidden widget reports without it. With no widget the result
// is 0, even if the record holds a style.
DWORD CWnd::GetStyle() const {
    WindowRecord* record = WindowTable::Find(m_hWnd);
    if (!record || !record->widget) return 0;
    DWORD style = record->style & ~(WS_DISABLED | WS_VISIBLE);
    if (!record->widget->isEnabled()) style |= WS_DISABLED;
    if (!record->widget->isHidden()) style |= WS_VISIBLE;
    return style;
}

// Read from the record alone; no widget is needed.
DWORD CWnd::GetExStyle() const {
    WindowRecord* record = WindowTable::Find(m_hWnd);
    return record ? record->exStyle : 0;
}

// The flags argument is ignored. Removal happens before addition, so a bit named in both ends up
// set. ApplyStyle then carries the new bits to the widget.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
    WindowRecord* record = WindowTable::Find(m_hWnd);
    if (!record) return FALSE;
    record->style = (record->style & ~remove) | add;
    ApplyStyle(*record);
    return TRUE;
}

// Goes through WM_SETICON so that a map entry for it sees the change. DefWindowProc does the
// storing.
HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL bigIcon) const {
    WindowRecord* record = WindowTable::Find(m_hWnd);
    if (!record) return nullptr;
    return bigIcon ? record->bigIcon : record->smallIcon;
}

// Returns null when the handle names no window or the stored style lacks WS_SYSMENU. Dropping the
// menu on revert makes the next call rebuild the standard items. Those items carry SC_MOVE and
// SC_CLOSE, the two system commands DefWindowProc acts on.
CMenu* CWnd::GetSystemMenu(BOOL bRevert) {
    WindowRecord* record = WindowTable::Find(m_hWnd);
    if (!record || !(record->style & WS_SYSMENU)) return nullptr;
    if (bRevert) {
        m_systemMenu.reset();
        return nullptr;
    }
    if (!m_systemMenu) {
        m_systemMenu = std::make_unique<CMenu>(m_hWnd);
        m_systemMenu->AppendMenu(MF_STRING, SC_MOVE, "移动(&M)");
        m_systemMenu->AppendMenu(MF_SEPARATOR);
        m_systemMenu->AppendMenu(MF_STRING, SC_CLOSE, "关闭(&C)\tAlt+F4");
    }
    return m_systemMenu.get();
}

BOOL CWnd::DestroyWindow() {
    if (!WindowTable::Exists(m_hWnd)) return FALSE;
    // Only locals from here on: a handler may delete this object.
    const HWND handle = m_hWnd;
    const std::vector<HWND> subtree = WindowTable::Subtree(handle);
    // The platform sends WM_DESTROY to a window before its children, while all of them exist.
    for (HWND h : subtree) DispatchMessage(h, WM_DESTROY, 0, 0);
    std::vector<std::unique_ptr<WindowRecord>> gone = WindowTable::Remove(subtree);
    // The list is empty when a WM_DESTROY handler has already destroyed these windows.
    if (gone.empty()) return TRUE;
    // The first removed record's widget is taken as the root that owns the widgets of the others.
    QWidget* rootWidget = gone.front()->widget.data();
    for (auto& record : gone) {
        // m_hWnd is cleared before PostNcDestroy, so PostNcDestroy may delete the object. The loop
        // does not touch it afterwards.
        if (CWnd* wnd = record->wnd) {
            wnd->m_systemMenu.reset();
            wnd->m_hWnd = nullptr;
            wnd->PostNcDestroy();
        }
    }
    delete rootWidget;  // deletes the child widgets with it
    return TRUE;
}

int CWnd::MessageBox(const char* text, const char* caption, UINT type) {
    CString title = caption;
    // With no caption, the window's own text is used, or an empty title when the handle names no
    // window.
    if (!caption) title = WindowTable::Exists(m_hWnd) ? GetWindowText() : CString();
    return ::MessageBox(m_hWnd, text, title, type);
}
