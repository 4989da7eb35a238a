// Dialog templates and classes of the framework's own tests.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "platform/ui/qt_bridge.h"
#include "platform/ui/ui.h"
#include "tests/support/gui_test.h"

// Dialog, control and string IDs used by the templates and dialog classes below; ID_EDIT is in
// both templates.
enum : int {
    IDD_ROUTE = 500,
    IDD_DEFAULT = 501,
    ID_A = 10,
    ID_B = 11,
    ID_LIST_REFLECT = 20,
    ID_LIST_PLAIN = 21,
    ID_EDIT = 30,
    ID_CHECK = 40,
    ID_COMBO = 50,
    ID_PREFIX = 60,
    ID_NOPREFIX = 61,
    ID_DIGITS = 70,
    ID_OTHER = 12,
};

// IDD_ROUTE's controls: two push buttons, an edit, two report lists (only ID_LIST_REFLECT is bound
// to ReflectingList), a check box, a drop-down list, two statics that differ only in SS_NOPREFIX,
// and an ES_NUMBER edit.
inline constexpr DialogControl kRouteControls[] = {
    {ControlClass::Button, "A", ID_A, 7, 7, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
    {ControlClass::Button, "B", ID_B, 60, 7, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
    {ControlClass::Edit, "", ID_EDIT, 7, 25, 100, 14, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {ControlClass::ListView, nullptr, ID_LIST_REFLECT, 7, 45, 150, 60,
     LVS_REPORT | WS_BORDER | WS_TABSTOP},
    {ControlClass::ListView, nullptr, ID_LIST_PLAIN, 160, 45, 150, 60,
     LVS_REPORT | WS_BORDER | WS_TABSTOP},
    {ControlClass::Button, "Check", ID_CHECK, 7, 110, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
    {ControlClass::ComboBox, nullptr, ID_COMBO, 70, 110, 60, 50,
     CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {ControlClass::Static, "&Name", ID_PREFIX, 7, 125, 60, 8, SS_LEFT},
    {ControlClass::Static, "&Raw", ID_NOPREFIX, 70, 125, 60, 8, SS_LEFT | SS_NOPREFIX},
    {ControlClass::Edit, "", ID_DIGITS, 140, 125, 60, 14, ES_NUMBER | WS_BORDER | WS_TABSTOP},
};

// The OK button is the BS_DEFPUSHBUTTON even though Other comes before it in the list.
inline constexpr DialogControl kDefaultControls[] = {
    {ControlClass::Button, "Other", ID_OTHER, 7, 7, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
    {ControlClass::Edit, "", ID_EDIT, 7, 25, 100, 14, WS_BORDER | WS_TABSTOP},
    {ControlClass::Button, "OK", IDOK, 60, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
};

// IDD_ROUTE has a non-ASCII title, so title text is tested beyond ASCII.
inline constexpr DialogTemplate kTestDialogs[] = {
    {IDD_ROUTE, "路由", "MS Shell Dlg", 9, 320, 150,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, kRouteControls},
    {IDD_DEFAULT, "Default", "MS Shell Dlg", 9, 120, 50,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, kDefaultControls},
};

inline constexpr StringResource kTestStrings[] = {{7, "seven"}};

// FrameworkDialogTest installs this module as the resource handle for each test.
inline const ResourceModule kTestModule = {kTestDialogs, kTestStrings, {}, nullptr};

// A list that handles its own column clicks (reflection): its parent never hears of them.
class ReflectingList : public CListCtrl {
public:
    // The subitem index of each column click, in the order they arrived.
    std::vector<int> clicks;

protected:
    void OnColumnClick(NMHDR* header, LRESULT* result) {
        clicks.push_back(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
        *result = 0;
    }
    DECLARE_MESSAGE_MAP()
};

class RouteDlg : public CDialog {
public:
    // The template ID can be chosen, so the same handlers can run on IDD_DEFAULT.
    explicit RouteDlg(UINT id = IDD_ROUTE) : CDialog(id) {}
    std::vector<std::string> log;
    CString text;
    ReflectingList list;
    CEdit edit;
    // One thread ID for each OnApp call, to compare with the thread that runs the windows.
    std::vector<std::thread::id> appThreads;

protected:
    // ID_EDIT is exchanged twice: its text into text, and its control into edit.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Control(pDX, ID_LIST_REFLECT, list);
        DDX_Text(pDX, ID_EDIT, text);
        DDX_Control(pDX, ID_EDIT, edit);
    }
    void OnA() { log.push_back("A"); }
    void OnB() { log.push_back("B"); }
    void OnCheck() { log.push_back("check"); }
    void OnCombo() { log.push_back("combo"); }
    // Returns wParam + lParam, so 2 and 3 give 5, letting a test check that both values arrived.
    LRESULT OnApp(WPARAM wParam, LPARAM lParam) {
        log.push_back("app");
        appThreads.push_back(std::this_thread::get_id());
        return static_cast<LRESULT>(wParam) + lParam;
    }
    // A click on column 2 of the plain list logs "parent-click-2".
    void OnPlainColumnClick(NMHDR* header, LRESULT* result) {
        log.push_back("parent-click-" +
                      std::to_string(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem));
        *result = 0;
    }
    // A log holding this entry shows that the parent saw a click that ReflectingList had already
    // handled.
    void OnReflectColumnClick(NMHDR*, LRESULT*) { log.push_back("parent-saw-reflected"); }
    DECLARE_MESSAGE_MAP()
};

// The derived class's entry for A comes first; B still reaches the base class's handler.
class DerivedRouteDlg : public RouteDlg {
protected:
    void OnA2() { log.push_back("A2"); }
    DECLARE_MESSAGE_MAP()
};

// A test of the framework's dialogs, every question to the user answered by script.
class FrameworkDialogTest : public test_support::ScriptedDialogTest {
protected:
    FrameworkDialogTest() : ScriptedDialogTest(kTestModule) {}
};

// The widget of a dialog's control as a W; null when there is none or it is no W.
template <typename W>
W* Item(CDialog& dlg, int id) {
    // Null when the dialog has no control with id, and null from the dynamic_cast when its widget
    // is of another type.
    CWnd* item = dlg.GetDlgItem(id);
    return item ? dynamic_cast<W*>(WidgetFromHandle(item->m_hWnd)) : nullptr;
}
