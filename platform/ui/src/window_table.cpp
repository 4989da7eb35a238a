/*
 * Maps handles to WindowRecords. Register mints each handle and also stores it as a widget
 * property, so HandleOf can find it by walking up from any child widget. Records keep their
 * children's handles, which Subtree walks and Remove prunes. One mutex guards the map, but Find
 * hands out a raw record pointer that is used after the lock is released; it stays valid only
 * until Remove takes that record out.
 */
#include "platform/ui/src/window_table.h"

#include <mutex>
#include <unordered_map>

#include "platform/ui/qt_bridge.h"
#include "platform/ui/src/window_thread.h"

namespace {

std::mutex g_mutex;  // IsWindow is asked from workers; everything else runs on the window thread
std::unordered_map<HWND, std::unique_ptr<WindowRecord>> g_records;
// Handles grow by 4 from here, the first being 0x10004, and never go back.
std::uintptr_t g_nextHandle = 0x10000;

constexpr const char* kHandleProperty = "pictavo.hwnd";

// Depth-first, each window before its children, as Subtree promises; each Find locks and unlocks
// on its own.
void CollectSubtree(HWND handle, std::vector<HWND>& out) {
    out.push_back(handle);
    if (auto* record = WindowTable::Find(handle))
        for (HWND child : record->children) CollectSubtree(child, out);
}

}  // namespace

HWND WindowTable::Register(QWidget* widget, HWND parent, int id, std::unique_ptr<CWnd> standIn) {
    // The queue is made on first registration, so the thread that registers first becomes the
    // window thread.
    EnsureWindowThreadQueue();
    auto record = std::make_unique<WindowRecord>();
    std::lock_guard lock(g_mutex);
    // Handles are never reused, so a stale handle held by a worker can never reach a new window.
    g_nextHandle += 4;
    HWND handle = reinterpret_cast<HWND>(g_nextHandle);
    record->handle = handle;
    record->widget = widget;
    record->parent = parent;
    record->id = id;
    record->standIn = std::move(standIn);
    if (record->standIn) record->standIn->m_hWnd = handle;
    // The property holds the same number as the handle, which HandleOf turns back into it.
    widget->setProperty(kHandleProperty, QVariant::fromValue<quintptr>(g_nextHandle));
    if (parent) {
        auto it = g_records.find(parent);
        // A parent not in the table is still kept in the record, but no children list gets the
        // handle.
        if (it != g_records.end()) it->second->children.push_back(handle);
    }
    g_records.emplace(handle, std::move(record));
    return handle;
}

WindowRecord* WindowTable::Find(HWND handle) {
    if (!handle) return nullptr;
    std::lock_guard lock(g_mutex);
    auto it = g_records.find(handle);
    return it == g_records.end() ? nullptr : it->second.get();
}

bool WindowTable::Exists(HWND handle) {
    return Find(handle) != nullptr;
}

CWnd* WindowTable::Target(HWND handle) {
    WindowRecord* record = Find(handle);
    if (!record) return nullptr;
    return record->wnd ? record->wnd : record->standIn.get();
}

HWND WindowTable::HandleOf(const QWidget* widget) {
    // The nearest widget carrying a handle wins, so a widget without one reports its window's
    // handle.
    for (; widget; widget = widget->parentWidget()) {
        const QVariant value = widget->property(kHandleProperty);
        if (value.isValid()) return reinterpret_cast<HWND>(value.value<quintptr>());
    }
    return nullptr;
}

std::vector<HWND> WindowTable::Subtree(HWND handle) {
    std::vector<HWND> subtree;
    CollectSubtree(handle, subtree);
    return subtree;
}

std::vector<std::unique_ptr<WindowRecord>> WindowTable::Remove(const std::vector<HWND>& subtree) {
    std::vector<std::unique_ptr<WindowRecord>> gone;
    // The first handle is the root; an empty list removes nothing.
    const HWND handle = subtree.empty() ? nullptr : subtree.front();
    WindowRecord* root = Find(handle);
    if (!root) return gone;
    if (root->parent) {
        // Unhooked from the parent before locking: Find takes the same non-recursive mutex.
        if (WindowRecord* parent = Find(root->parent)) std::erase(parent->children, handle);
    }
    std::lock_guard lock(g_mutex);
    for (HWND h : subtree) {
        auto it = g_records.find(h);
        // Handles already gone are skipped; the records go back to the caller, and they are
        // destroyed when the caller drops them.
        if (it == g_records.end()) continue;
        gone.push_back(std::move(it->second));
        g_records.erase(it);
    }
    return gone;
}

QWidget* WidgetOf(HWND handle) {
    WindowRecord* record = WindowTable::Find(handle);
    // QPointer turns null once the widget is deleted, even while its record remains.
    return record ? record->widget.data() : nullptr;
}

QWidget* WidgetFromHandle(HWND handle) {
    return WidgetOf(handle);
}

HWND HandleFromWidget(const QWidget* widget) {
    return WindowTable::HandleOf(widget);
}

BOOL IsWindow(HWND hWnd) {
    return WindowTable::Exists(hWnd);
}
