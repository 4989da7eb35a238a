// The simple controls. Each is a CWnd attached to a control of a dialog (DDX_Control).
#pragma once

#include "platform/ui/wnd.h"

inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;
inline constexpr int CB_ERR = -1;

class CButton : public CWnd {
public:
    int GetCheck() const;  // BST_CHECKED or BST_UNCHECKED
    void SetCheck(int nCheck);
};

// With ES_NUMBER the user can enter digits only (typed or pasted); the program may set any text.
class CEdit : public CWnd {
public:
    void SetSel(int start, int end);
};

class CStatic : public CWnd {};

// A drop-down list (CBS_DROPDOWNLIST): the user picks an item and cannot type.
class CComboBox : public CWnd {
public:
    int AddString(const char* text);  // index of the new item (at the end unless CBS_SORT)
    int InsertString(int index, const char* text);
    int DeleteString(int index);  // remaining count, or CB_ERR
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;                          // CB_ERR when nothing is selected
    int SetCurSel(int index);                       // CB_ERR for -1 or an index outside the list
    int GetLBText(int index, CString& text) const;  // length, or CB_ERR
};

// Range 0..100 and position 0 at creation; positions outside the range are clamped.
class CProgressCtrl : public CWnd {
public:
    void SetRange(short lower, short upper);
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int SetPos(int pos);  // returns the previous position
    int GetPos() const;
};
