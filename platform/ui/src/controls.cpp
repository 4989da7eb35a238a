// The simple controls over their widgets.
#include "platform/ui/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <algorithm>

#include "platform/ui/src/text.h"
#include "platform/ui/src/window_table.h"

// A handle that is not a check box reads as unchecked; only BST_CHECKED or BST_UNCHECKED is ever
// reported.
int CButton::GetCheck() const {
    auto* box = WidgetAs<QCheckBox>(m_hWnd);
    return box && box->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int nCheck) {
    // Only BST_CHECKED checks the box; any other value, BST_INDETERMINATE included, unchecks it.
    if (auto* box = WidgetAs<QCheckBox>(m_hWnd)) box->setChecked(nCheck == BST_CHECKED);
}

void CEdit::SetSel(int start, int end) {
    auto* edit = WidgetAs<QLineEdit>(m_hWnd);
    if (!edit) return;
    // A start of -1 removes the selection whatever end is.
    if (start == -1) {
        edit->deselect();
        return;
    }
    const int length = static_cast<int>(edit->text().size());
    // A negative end, or one past the text, means the end of the text, and start is capped at the
    // length. With "hello", SetSel(2, -1) selects three characters from 2; SetSel(7, 9) selects
    // nothing at 5.
    if (end < 0 || end > length) end = length;
    edit->setSelection(std::min(start, length), end - std::min(start, length));
}

int CComboBox::AddString(const char* text) {
    auto* combo = WidgetAs<QComboBox>(m_hWnd);
    if (!combo) return CB_ERR;
    int index = combo->count();
    WindowRecord* record = WindowTable::Find(m_hWnd);
    // With CBS_SORT the item goes before the first one that compares greater, ignoring case, so
    // equal texts keep their order of adding. With "apple" and "Cherry", adding "banana" returns
    // 1.
    if (record && (record->style & CBS_SORT)) {
        const CString value(text);
        index = 0;
        while (index < combo->count() && FromQt(combo->itemText(index)).CompareNoCase(value) <= 0)
            ++index;
    }
    combo->insertItem(index, ToQt(text));
    return index;
}

int CComboBox::InsertString(int index, const char* text) {
    auto* combo = WidgetAs<QComboBox>(m_hWnd);
    // An index past the end fails; any negative index appends.
    if (!combo || index > combo->count()) return CB_ERR;
    if (index < 0) index = combo->count();
    combo->insertItem(index, ToQt(text));
    return index;
}

int CComboBox::DeleteString(int index) {
    auto* combo = WidgetAs<QComboBox>(m_hWnd);
    if (!combo || index < 0 || index >= combo->count()) return CB_ERR;
    combo->removeItem(index);
    // The result is the number of items left after the removal.
    return combo->count();
}

void CComboBox::ResetContent() {
    if (auto* combo = WidgetAs<QComboBox>(m_hWnd)) combo->clear();
}

int CComboBox::GetCount() const {
    auto* combo = WidgetAs<QComboBox>(m_hWnd);
    return combo ? combo->count() : CB_ERR;
}

int CComboBox::GetCurSel() const {
    auto* combo = WidgetAs<QComboBox>(m_hWnd);
    return combo && combo->currentIndex() >= 0 ? combo->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int index) {
    auto* combo = WidgetAs<QComboBox>(m_hWnd);
    if (!combo) return CB_ERR;
    if (index < 0 || index >= combo->count()) {
        combo->setCurrentIndex(-1);  // the platform clears the selection and reports CB_ERR
        return CB_ERR;
    }
    combo->setCurrentIndex(index);
    return index;
}

int CComboBox::GetLBText(int index, CString& text) const {
    auto* combo = WidgetAs<QComboBox>(m_hWnd);
    if (!combo || index < 0 || index >= combo->count()) return CB_ERR;
    text = FromQt(combo->itemText(index));
    // The length is that of the converted CString, not Qt's character count.
    return text.GetLength();
}

void CProgressCtrl::SetRange(short lower, short upper) {
    // The 16-bit range is widened to the 32-bit one.
    SetRange32(lower, upper);
}

void CProgressCtrl::SetRange32(int lower, int upper) {
    auto* bar = WidgetAs<QProgressBar>(m_hWnd);
    if (!bar) return;
    const int pos = bar->value();
    // An upper bound below lower collapses the range to lower. The current position is clamped
    // into the new range: at 80, SetRange32(0, 50) leaves it at 50.
    bar->setRange(lower, std::max(lower, upper));
    bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
    auto* bar = WidgetAs<QProgressBar>(m_hWnd);
    lower = bar ? bar->minimum() : 0;
    upper = bar ? bar->maximum() : 0;
}

// The position is clamped to the range and the previous one returned; without a bar both are 0.
int CProgressCtrl::SetPos(int pos) {
    auto* bar = WidgetAs<QProgressBar>(m_hWnd);
    if (!bar) return 0;
    const int previous = bar->value();
    bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
    return previous;
}

int CProgressCtrl::GetPos() const {
    auto* bar = WidgetAs<QProgressBar>(m_hWnd);
    return bar ? bar->value() : 0;
}
