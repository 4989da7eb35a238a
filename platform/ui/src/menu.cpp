// CMenu: the system menu of a window.
#include <QAction>
#include <QMenu>
#include <vector>

#include "platform/ui/src/dispatch.h"
#include "platform/ui/src/text.h"
#include "platform/ui/wnd.h"

struct CMenu::Impl {
    HWND owner;
    struct Item {
        UINT flags;
        UINT id;
        CString text;
    };
    std::vector<Item> items;
};

CMenu::CMenu(HWND owner) : m_impl(std::make_unique<Impl>()) {
    m_impl->owner = owner;
}

CMenu::~CMenu() = default;

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, const char* text) {
    const bool separator = (nFlags & MF_SEPARATOR) != 0;
    m_impl->items.push_back({nFlags, separator ? 0u : static_cast<UINT>(nIDNewItem),
                             separator ? CString() : CString(text)});
    return TRUE;
}

int CMenu::GetMenuItemCount() const {
    return static_cast<int>(m_impl->items.size());
}

UINT CMenu::GetMenuItemID(int pos) const {
    if (pos < 0 || pos >= GetMenuItemCount()) return static_cast<UINT>(-1);
    return m_impl->items[pos].id;
}

int CMenu::GetMenuString(int pos, CString& text) const {
    if (pos < 0 || pos >= GetMenuItemCount()) return 0;
    text = m_impl->items[pos].text;
    return text.GetLength();
}

BOOL CMenu::Choose(UINT id) {
    for (const Impl::Item& item : m_impl->items) {
        if (item.id == id && !(item.flags & (MF_SEPARATOR | MF_GRAYED))) {
            DeliverFromEvent(m_impl->owner, WM_SYSCOMMAND, id, 0);
            return TRUE;
        }
    }
    return FALSE;
}

void CMenu::Popup(int screenX, int screenY) {
    // No parent: the window might go while the menu is open, and must not take the menu with it.
    QMenu menu;
    for (const Impl::Item& item : m_impl->items) {
        if (item.flags & MF_SEPARATOR) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(ToQt(item.text));
        action->setData(item.id);
        action->setEnabled(!(item.flags & MF_GRAYED));
    }
    const HWND owner = m_impl->owner;
    QAction* chosen = menu.exec(QPoint(screenX, screenY));
    // The menu may outlive neither its window nor this object; only the handle is used now.
    if (chosen) DeliverFromEvent(owner, WM_SYSCOMMAND, chosen->data().toUInt(), 0);
}
