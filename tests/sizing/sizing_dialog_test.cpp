// The size settings dialog driven through its widgets: its configurations and the transitions
// between them, the result of Set from each, the refusals, Enter, Esc and the close box.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <functional>
#include <vector>

#include "platform/ui/prompt_script.h"
#include "res/resources.h"
#include "sizing/setimgsizedlg.h"
#include "support/size_dialog_driver.h"
#include "tests/support/gui_test.h"

namespace {

using namespace test_support;
using View = SizeDialogDriver::View;
using Action = std::function<void(SizeDialogDriver&)>;

// A result no Set can write, to see whether anything was written.
constexpr SizeSettings kUnwritten{7, 7, 7, 7, 7};

// Fixture for the size dialog tests: it reads back the message boxes the scripted prompts
// recorded, so each test can tell whether Set refused and how.
class SizeDialogTest : public ScriptedDialogTest {
protected:
    SizeDialogTest() : ScriptedDialogTest(PictavoResources()) {}
    // Only questions of the MessageBox kind are returned; an empty vector means no refusal was
    // shown.
    std::vector<ScriptedPrompts::Question> Boxes() const {
        return prompts->Questions(ScriptedPrompts::Kind::MessageBox);
    }
    // The refusal: one box owned by the dialog, with the dialog's own text, caption and icon.
    void ExpectOneRefusal(HWND dialog, const char* name) const {
        // ASSERT_EQ returns from this helper only, so boxes[0] is read only when exactly one box
        // was recorded; the caller's remaining checks still run.
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << name;
        EXPECT_EQ(boxes[0].text, "尺寸数量错误或者未设置!") << name;
        EXPECT_EQ(boxes[0].caption, "提示!") << name;
        EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONINFORMATION) << name;
        EXPECT_EQ(boxes[0].owner, dialog) << name;
    }
};

TEST_F(SizeDialogTest, OpensWithItsListsAndTheFocusOnTheLockBox) {
    CSetImgSizeDlg dlg;
    // RunModal runs the lambda while the dialog is shown and returns the code the dialog ended
    // with.
    const INT_PTR result = RunModal(dlg, [&] {
        SizeDialogDriver d(dlg.m_hWnd);
        // Pending events are processed first, so the title and focus are read after they have been
        // handled.
        ProcessEvents();
        EXPECT_EQ(dlg.GetWindowText(), "图像尺寸设置");
        EXPECT_EQ(QApplication::focusWidget(), d.Widget<QWidget>(IDC_LOCK_ASPECT));
        // Set is not a default button; Enter reaching Set is checked separately, in
        // EnterActsAsSet.
        EXPECT_FALSE(d.Widget<QPushButton>(IDC_SET)->isDefault());
        // Collects a list's item texts in index order, so a whole list is compared at once.
        auto items = [&](int id) {
            QStringList texts;
            for (int i = 0; i < d.Widget<QComboBox>(id)->count(); ++i)
                texts << d.Widget<QComboBox>(id)->itemText(i);
            return texts;
        };
        EXPECT_EQ(items(IDC_BASE), (QStringList{"以宽为基准", "以高为基准"}));
        EXPECT_EQ(items(IDC_WIDTH_UNIT), (QStringList{"像素", "%(比率)"}));
        EXPECT_EQ(items(IDC_HEIGHT_UNIT), (QStringList{"像素", "%(比率)"}));
        // Index 0 is the custom entry and 1 to 12 are presets; later tests rely on these
        // positions: 4 is 1024*768, 9 the named iPod Photo item and 12 the Sony PSP item.
        EXPECT_EQ(
            items(IDC_PRESET),
            (QStringList{"自定义尺寸...", "320*200", "640*480", "800*600", "1024*768", "1200*900",
                         "1280*800", "1600*1200", "2048*1536", "iPod Photo:220*176",
                         "iPod Touch:480*320", "iPhone:480*320", "Sony PSP:480*272"}));
    });
    // -99 is the code SizeDialogDriver::EndIfOpen passes to EndDialog; any other value means
    // something the script did ended the dialog.
    EXPECT_EQ(result, -99) << "nothing in the script ends the dialog";
}

// One walk through the five configurations and each of their transitions; after every step all
// seven controls are compared: check state, enabled state, selection and text.
TEST_F(SizeDialogTest, ConfigurationsAndTransitions) {
    // Field order follows the driver's View: lock, base on, base, preset on, preset, width on,
    // width, height on, height, width unit on, width unit, height unit on, height unit. In custom
    // the base list alone is disabled.
    const View custom{false, false, 0, true, 0, true, "", true, "", true, 0, true, 0};
    struct Step {
        const char* name;
        Action act;
        View expected;
    };
    // The steps run in order on one open dialog, each starting where the previous one left off, so
    // removing or moving a step changes the starting state of every later one.
    const Step steps[] = {
        {"custom: the initial state", [](SizeDialogDriver&) {}, custom},
        {"custom: typing and units stay custom",
         [](SizeDialogDriver& d) {
             d.Type(IDC_WIDTH, "30");
             d.Choose(IDC_WIDTH_UNIT, 1);
         },
         {false, false, 0, true, 0, true, "30", true, "", true, 1, true, 0}},
        {"custom -> preset: numbers from the item, pixels, all disabled",
         [](SizeDialogDriver& d) { d.Choose(IDC_PRESET, 4); },
         {false, false, 0, true, 4, false, "1024", false, "768", false, 0, false, 0}},
        {"preset -> another preset: the name before ':' is dropped",
         [](SizeDialogDriver& d) { d.Choose(IDC_PRESET, 9); },
         {false, false, 0, true, 9, false, "220", false, "176", false, 0, false, 0}},
        {"preset -> custom: texts and units kept, editable",
         [](SizeDialogDriver& d) { d.Choose(IDC_PRESET, 0); },
         {false, false, 0, true, 0, true, "220", true, "176", true, 0, true, 0}},
        {"custom -> width drives: width emptied, height \"0\"",
         [](SizeDialogDriver& d) {
             // The height list is set to percent before locking, so the next views show that the
             // lock keeps that selection while disabling the list.
             d.Choose(IDC_HEIGHT_UNIT, 1);
             d.ClickLock();
         },
         {true, true, 0, false, 0, true, "", false, "0", true, 0, false, 1}},
        {"width drives -> height drives: edits reset",
         [](SizeDialogDriver& d) {
             // The typed 50 does not survive the base change: the new driving edit (height)
             // becomes empty and the width shows "0".
             d.Type(IDC_WIDTH, "50");
             d.Choose(IDC_BASE, 1);
         },
         {true, true, 1, false, 0, false, "0", true, "", false, 0, true, 1}},
        {"height drives -> width drives: edits reset",
         [](SizeDialogDriver& d) {
             d.Type(IDC_HEIGHT, "600");
             d.Choose(IDC_BASE, 0);
         },
         {true, true, 0, false, 0, true, "", false, "0", true, 0, false, 1}},
        {"width drives -> unlocked after lock: texts kept, all editable",
         [](SizeDialogDriver& d) {
             // Unlocking keeps both texts, including the "0" the lock put into the height.
             d.Type(IDC_WIDTH, "75");
             d.ClickLock();
         },
         {false, false, 0, true, 0, true, "75", true, "0", true, 0, true, 1}},
        {"unlocked after lock -> preset",
         [](SizeDialogDriver& d) { d.Choose(IDC_PRESET, 12); },
         {false, false, 0, true, 12, false, "480", false, "272", false, 0, false, 0}},
        {"preset -> width drives: the preset's numbers discarded, its item kept",
         [](SizeDialogDriver& d) { d.ClickLock(); },
         {true, true, 0, false, 12, true, "", false, "0", true, 0, false, 0}},
        {"width drives -> height drives",
         [](SizeDialogDriver& d) { d.Choose(IDC_BASE, 1); },
         {true, true, 1, false, 12, false, "0", true, "", false, 0, true, 0}},
        {"height drives -> unlocked after lock: a preset shown, everything editable",
         [](SizeDialogDriver& d) { d.ClickLock(); },
         {false, false, 1, true, 12, true, "0", true, "", true, 0, true, 0}},
        {"unlocked: a base notification changes nothing",
         [](SizeDialogDriver& d) {
             // The base list is disabled while unlocked and Choose refuses disabled lists, so the
             // CBN_SELCHANGE is sent by hand below; the typed 6 and 5 must survive it.
             d.Type(IDC_WIDTH, "6");
             d.Type(IDC_HEIGHT, "5");
             ::SendMessage(d.Handle(), WM_COMMAND, MAKEWPARAM(IDC_BASE, CBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(
                               CWnd::FromHandle(d.Handle())->GetDlgItem(IDC_BASE)->m_hWnd));
         },
         {false, false, 1, true, 12, true, "6", true, "5", true, 0, true, 0}},
        {"unlocked after lock -> height drives, by the base kept while disabled",
         [](SizeDialogDriver& d) { d.ClickLock(); },
         {true, true, 1, false, 12, false, "0", true, "", false, 0, true, 0}},
        {"height drives -> unlocked after lock",
         [](SizeDialogDriver& d) {
             // Unlocking from height drives keeps the "0" the lock put into the width beside the
             // typed 9.
             d.Type(IDC_HEIGHT, "9");
             d.ClickLock();
         },
         {false, false, 1, true, 12, true, "0", true, "9", true, 0, true, 0}},
        {"unlocked after lock -> custom",
         [](SizeDialogDriver& d) { d.Choose(IDC_PRESET, 0); },
         {false, false, 1, true, 0, true, "0", true, "9", true, 0, true, 0}},
        {"custom -> height drives",
         [](SizeDialogDriver& d) { d.ClickLock(); },
         {true, true, 1, false, 0, false, "0", true, "", false, 0, true, 0}},
    };

    // One dialog serves every step; its state is never reset between steps.
    CSetImgSizeDlg dlg;
    RunModal(dlg, [&] {
        SizeDialogDriver d(dlg.m_hWnd);
        for (const Step& step : steps) {
            // The driver adds a failure instead of acting on a disabled control, so each step also
            // proves that its controls were reachable.
            step.act(d);
            // The whole View is compared; on a mismatch, PrintTo from the driver header prints
            // both configurations.
            EXPECT_EQ(d.Read(), step.expected) << step.name;
        }
    });
    // No configuration change may raise a message box.
    EXPECT_TRUE(Boxes().empty());
}

// A case for one Set press on a fresh dialog; result is read only when accepted, so refused cases
// pass {}.
struct SetCase {
    const char* name;
    Action act;
    bool accepted;
    SizeSettings result;  // when accepted
};

// SizeSettings holds lockAspect, widthUnit, heightUnit, width, height, while these helpers take
// each side's unit before its value: Free(0, 800, 1, 50) is {0, 0, 1, 800, 50}.
SizeSettings Free(int widthUnit, int width, int heightUnit, int height) {
    return {0, widthUnit, heightUnit, width, height};
}
// The locked form; the side that does not drive is stored as unit 0 and value 0, e.g. Kept(1, 50,
// 0, 0) for a width of 50 percent.
SizeSettings Kept(int widthUnit, int width, int heightUnit, int height) {
    return {1, widthUnit, heightUnit, width, height};
}

void TypeBoth(SizeDialogDriver& d, const char* width, const char* height) {
    d.Type(IDC_WIDTH, width);
    d.Type(IDC_HEIGHT, height);
}

const SetCase kSetCases[] = {
    {"Set at once: both fields empty", [](SizeDialogDriver&) {}, false, {}},
    {"custom 800 px by 50 %",
     [](SizeDialogDriver& d) {
         TypeBoth(d, "800", "50");
         d.Choose(IDC_HEIGHT_UNIT, 1);
     },
     true, Free(0, 800, 1, 50)},
    {"custom with the height empty",
     [](SizeDialogDriver& d) { d.Type(IDC_WIDTH, "800"); },
     false,
     {}},
    {"preset Sony PSP", [](SizeDialogDriver& d) { d.Choose(IDC_PRESET, 12); }, true,
     Free(0, 480, 0, 272)},
    {"preset, then custom with the width in percent",
     [](SizeDialogDriver& d) {
         // The preset fills 1024 and 768; going back to custom keeps them, so only the width unit
         // changes: Free(1, 1024, 0, 768).
         d.Choose(IDC_PRESET, 4);
         d.Choose(IDC_PRESET, 0);
         d.Choose(IDC_WIDTH_UNIT, 1);
     },
     true, Free(1, 1024, 0, 768)},
    {"width drives, 50 %",
     [](SizeDialogDriver& d) {
         d.ClickLock();
         d.Type(IDC_WIDTH, "50");
         d.Choose(IDC_WIDTH_UNIT, 1);
     },
     true, Kept(1, 50, 0, 0)},
    {"width drives, nothing typed", [](SizeDialogDriver& d) { d.ClickLock(); }, false, {}},
    {"width drives: the percent of the height list is not stored",
     [](SizeDialogDriver& d) {
         // Percent is picked in the height list before the lock, yet only the driving side's unit
         // is stored, so heightUnit stays 0.
         d.Choose(IDC_HEIGHT_UNIT, 1);
         d.ClickLock();
         d.Type(IDC_WIDTH, "20");
     },
     true, Kept(0, 20, 0, 0)},
    {"height drives, 600 px, whatever the width list shows",
     [](SizeDialogDriver& d) {
         d.Choose(IDC_WIDTH_UNIT, 1);
         d.ClickLock();
         d.Choose(IDC_BASE, 1);
         d.Type(IDC_HEIGHT, "600");
     },
     true, Kept(0, 0, 0, 600)},
    {"height drives, 150 %",
     [](SizeDialogDriver& d) {
         d.ClickLock();
         d.Choose(IDC_BASE, 1);
         d.Choose(IDC_HEIGHT_UNIT, 1);
         d.Type(IDC_HEIGHT, "150");
     },
     true, Kept(0, 0, 1, 150)},
    {"width drives with 0 typed",
     [](SizeDialogDriver& d) {
         // A typed 0 is accepted, so the refusals here come from empty or out-of-range fields, not
         // from zero.
         d.ClickLock();
         d.Type(IDC_WIDTH, "0");
     },
     true, Kept(0, 0, 0, 0)},
    {"unlocked with 0 and 0", [](SizeDialogDriver& d) { TypeBoth(d, "0", "0"); }, true,
     Free(0, 0, 0, 0)},
    {"unlocked after lock: the \"0\" of the other side counts",
     [](SizeDialogDriver& d) {
         // The lock leaves "0" in the height, and unlocking keeps it, so Set reads a filled height
         // of 0 and accepts.
         d.ClickLock();
         d.Type(IDC_WIDTH, "70");
         d.ClickLock();
     },
     true, Free(0, 70, 0, 0)},
    {"leading zeros of a long digit string",
     [](SizeDialogDriver& d) { TypeBoth(d, "000000000000000000000007", "8"); }, true,
     Free(0, 7, 0, 8)},
    {"the largest side in pixels", [](SizeDialogDriver& d) { TypeBoth(d, "1048576", "1"); }, true,
     Free(0, 1048576, 0, 1)},
    {"one pixel more", [](SizeDialogDriver& d) { TypeBoth(d, "1048577", "1"); }, false, {}},
    {"the largest percentage",
     [](SizeDialogDriver& d) {
         // The percent bound is 100 times the pixel bound: 104857600 percent of a one-pixel side
         // gives 1048576 pixels.
         TypeBoth(d, "1", "104857600");
         d.Choose(IDC_HEIGHT_UNIT, 1);
     },
     true, Free(0, 1, 1, 104857600)},
    {"one percent more",
     [](SizeDialogDriver& d) {
         TypeBoth(d, "1", "104857601");
         d.Choose(IDC_HEIGHT_UNIT, 1);
     },
     false,
     {}},
    {"a digit string past 32 bits",
     [](SizeDialogDriver& d) { TypeBoth(d, "99999999999999999999", "1"); },
     false,
     {}},
    {"height drives with too many pixels",
     [](SizeDialogDriver& d) {
         // 4294967296 is 2 to the power 32, so the refusal of a number past 32 bits is also
         // checked on the height side.
         d.ClickLock();
         d.Choose(IDC_BASE, 1);
         d.Type(IDC_HEIGHT, "4294967296");
     },
     false,
     {}},
};

TEST_F(SizeDialogTest, SetWritesTheResultOrRefusesAndStays) {
    for (const SetCase& c : kSetCases) {
        // A new recorder for each case, so Boxes counts only this case's boxes; it is passed to
        // SetUserPrompts before the dialog is made.
        prompts = std::make_shared<CheckedPrompts>();
        SetUserPrompts(prompts);
        CSetImgSizeDlg dlg;
        // m_result starts as kUnwritten, so a refused Set is seen to leave it unwritten.
        dlg.m_result = kUnwritten;
        HWND handle = nullptr;
        View before{}, after{};
        const INT_PTR result = RunModal(dlg, [&] {
            SizeDialogDriver d(dlg.m_hWnd);
            // The handle is kept for ExpectOneRefusal's owner check, which runs after RunModal has
            // returned.
            handle = dlg.m_hWnd;
            c.act(d);
            // Read just before Set and, on refusal, just after it; equality shows the refusal
            // changed no control.
            before = d.Read();
            d.ClickSet();
            // An accepted Set ends the dialog, so its controls are read after Set only when it
            // refused.
            if (!c.accepted) {
                EXPECT_TRUE(d.IsOpen()) << c.name;
                after = d.Read();
            }
        });
        if (c.accepted) {
            EXPECT_EQ(result, IDOK) << c.name;
            EXPECT_EQ(Fields(dlg.m_result), Fields(c.result)) << c.name;
            EXPECT_TRUE(Boxes().empty()) << c.name;
        } else {
            EXPECT_EQ(result, -99) << c.name << ": the dialog stays open";
            EXPECT_EQ(Fields(dlg.m_result), Fields(kUnwritten)) << c.name;
            EXPECT_EQ(after, before) << c.name << ": every control as it was";
            ExpectOneRefusal(handle, c.name);
        }
    }
}

TEST_F(SizeDialogTest, EnterActsAsSet) {
    struct Case {
        const char* name;
        int focus;
        Qt::Key key;
        const char* width;  // typed when not null
        bool accepted;
    };
    // Enter is accepted from an edit, the check box and a list, and refused from the Set button
    // itself while the width is empty.
    const Case cases[] = {
        {"Enter in the height edit, both filled", IDC_HEIGHT, Qt::Key_Return, "640", true},
        {"Enter on the lock box, both filled", IDC_LOCK_ASPECT, Qt::Key_Return, "640", true},
        {"keypad Enter on a list, both filled", IDC_PRESET, Qt::Key_Enter, "640", true},
        {"Enter in the height edit, width empty", IDC_HEIGHT, Qt::Key_Return, nullptr, false},
        {"Enter on the Set button, width empty", IDC_SET, Qt::Key_Return, nullptr, false},
    };
    for (const Case& c : cases) {
        prompts = std::make_shared<CheckedPrompts>();
        SetUserPrompts(prompts);
        CSetImgSizeDlg dlg;
        dlg.m_result = kUnwritten;
        HWND handle = nullptr;
        const INT_PTR result = RunModal(dlg, [&] {
            SizeDialogDriver d(dlg.m_hWnd);
            handle = dlg.m_hWnd;
            // A null width leaves the width edit empty, which makes Set refuse.
            if (c.width) d.Type(IDC_WIDTH, c.width);
            d.Type(IDC_HEIGHT, "480");
            QWidget* target = d.Widget<QWidget>(c.focus);
            target->setFocus();
            // Keypad Enter is sent with KeypadModifier, as the keypad delivers it; the other cases
            // send no modifier.
            QTest::keyClick(target, c.key,
                            c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        });
        if (c.accepted) {
            EXPECT_EQ(result, IDOK) << c.name;
            // Every accepted case stores the same unlocked pixel size, 640 by 480.
            EXPECT_EQ(Fields(dlg.m_result), Fields(Free(0, 640, 0, 480))) << c.name;
            EXPECT_TRUE(Boxes().empty()) << c.name;
        } else {
            EXPECT_EQ(result, -99) << c.name;
            EXPECT_EQ(Fields(dlg.m_result), Fields(kUnwritten)) << c.name;
            ExpectOneRefusal(handle, c.name);
        }
    }
}

TEST_F(SizeDialogTest, CloseBoxAndEscCancelAndWriteNothing) {
    const std::pair<const char*, Action> closers[] = {
        {"close box", [](SizeDialogDriver& d) { WidgetFromHandle(d.Handle())->close(); }},
        {"Esc", [](SizeDialogDriver& d) { d.Press(IDC_WIDTH, Qt::Key_Escape); }},
        {"Esc while locked",
         [](SizeDialogDriver& d) {
             // Esc is pressed on the base list while locked, so cancelling is checked with a list
             // focused and the lock on.
             d.ClickLock();
             d.Type(IDC_WIDTH, "10");
             d.Press(IDC_BASE, Qt::Key_Escape);
         }},
    };
    for (const auto& [name, close] : closers) {
        CSetImgSizeDlg dlg;
        dlg.m_result = kUnwritten;
        const INT_PTR result = RunModal(dlg, [&] {
            SizeDialogDriver d(dlg.m_hWnd);
            // Both fields are filled, so nothing refuses; m_result still has to stay kUnwritten
            // after each closer.
            TypeBoth(d, "800", "600");
            close(d);
        });
        // The close box and both Esc cases must end the dialog with IDCANCEL.
        EXPECT_EQ(result, IDCANCEL) << name;
        EXPECT_EQ(Fields(dlg.m_result), Fields(kUnwritten)) << name;
    }
    // prompts is not replaced in this loop, so one check after it covers all three closers.
    EXPECT_TRUE(Boxes().empty());
}

}  // namespace
