// Dialog templates become Qt widgets: dialog units, fonts, styles, and the signals that become
// notifications to the parent.
#include "platform/ui/src/dialog_builder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/listctrl.h"
#include "platform/ui/resource.h"
#include "platform/ui/src/accessible.h"
#include "platform/ui/src/dialog_widget.h"
#include "platform/ui/src/dispatch.h"
#include "platform/ui/src/icon.h"
#include "platform/ui/src/list_widget.h"
#include "platform/ui/src/text.h"
#include "platform/ui/src/widgets.h"
#include "platform/ui/src/window_table.h"

namespace {

struct BaseUnits {
    int x;
    int y;
};

// The platform's MulDiv: rounds half away from zero.
int MulDiv(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

// The size Qt gives the desktop's UI font when the desktop sets none. A template's point size is
// meant for a desktop at that size: where the user asks for bigger (or smaller) text, the dialog
// font and with it every dialog unit grows (or shrinks) in proportion.
constexpr double kStandardUiPointSize = 9.0;

double DesktopTextScale() {
    // A desktop font given in pixels has no point size: the templates' sizes stand as they are.
    const double size = QApplication::font().pointSizeF();
    return size > 0 ? size / kStandardUiPointSize : 1.0;
}

QFont DialogFont(const DialogTemplate& tpl) {
    QFont font = QApplication::font();
    // "MS Shell Dlg" names the desktop's dialog font; any other name is taken literally.
    if (tpl.fontName && std::strncmp(tpl.fontName, "MS Shell Dlg", 12) != 0)
        font.setFamily(ToQt(tpl.fontName));
    if (tpl.pointSize > 0) font.setPointSizeF(tpl.pointSize * DesktopTextScale());
    return font;
}

// The average character width and the height of the dialog font, as the platform measures them.
// The height is that of a line of the window's text: the templates' texts are Chinese, which Qt
// draws with a fallback font whose line can be taller than the dialog font's own. Measured
// without it, a static text one line high (8 units) would cut off the foot of its characters.
BaseUnits MeasureBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int width = metrics.horizontalAdvance(alphabet);
    const int line =
        metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), 0, alphabet + QStringLiteral("中文"))
            .height();
    return {(width / 26 + 1) / 2, std::max(metrics.height(), line)};
}

Qt::FocusPolicy FocusFor(DWORD style) {
    return (style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus;
}

QWidget* MakeButton(const DialogControl& c, QWidget* parent, std::unique_ptr<CWnd>& standIn) {
    const DWORD type = c.style & BS_TYPEMASK;
    standIn = std::make_unique<CButton>();
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) {
        auto* box = new QCheckBox(ToQt(c.text), parent);
        return box;
    }
    auto* button = new QPushButton(ToQt(c.text), parent);
    // Enter is the dialog's to route (a focused button clicks, otherwise the default or IDOK).
    button->setAutoDefault(false);
    button->setDefault(type == BS_DEFPUSHBUTTON);
    return button;
}

QWidget* MakeStatic(const DialogControl& c, QWidget* parent, std::unique_ptr<CWnd>& standIn) {
    standIn = std::make_unique<CStatic>();
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    const DWORD type = c.style & SS_TYPEMASK;
    if (type == SS_ICON) {
        if (HICON icon = AfxLoadIcon(c.imageId)) label->setPixmap(icon->pixmap);
        return label;
    }
    // Static text wraps at word boundaries and starts at the top, as the platform draws it.
    label->setWordWrap(true);
    Qt::Alignment align = Qt::AlignTop | Qt::AlignLeft;
    if (type == SS_CENTER) align = Qt::AlignTop | Qt::AlignHCenter;
    if (type == SS_RIGHT) align = Qt::AlignTop | Qt::AlignRight;
    label->setAlignment(align);
    if ((c.style & SS_SUNKEN) || (c.exStyle & WS_EX_STATICEDGE)) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
    }
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

QWidget* MakeEdit(const DialogControl& c, QWidget* parent, std::unique_ptr<CWnd>& standIn) {
    standIn = std::make_unique<CEdit>();
    auto* edit = new QLineEdit(ToQt(c.text), parent);
    edit->setFrame((c.style & WS_BORDER) != 0 || (c.exStyle & WS_EX_CLIENTEDGE) != 0);
    return edit;
}

QWidget* MakeCombo(const DialogControl& c, QWidget* parent, std::unique_ptr<CWnd>& standIn) {
    standIn = std::make_unique<CComboBox>();
    auto* combo = new QComboBox(parent);
    combo->setEditable((c.style & 0x3) == CBS_DROPDOWN);
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

QWidget* MakeProgress(const DialogControl&, QWidget* parent, std::unique_ptr<CWnd>& standIn) {
    standIn = std::make_unique<CProgressCtrl>();
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFocusPolicy(Qt::NoFocus);
    return bar;
}

void ConnectNotifications(QWidget* widget, HWND handle) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        QObject::connect(button, &QAbstractButton::clicked,
                         [handle] { NotifyParent(handle, BN_CLICKED); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        QObject::connect(edit, &QLineEdit::textChanged,
                         [handle] { NotifyParent(handle, EN_CHANGE); });
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // Only the user's choice notifies, not a selection made by the program.
        QObject::connect(combo, &QComboBox::activated,
                         [handle] { NotifyParent(handle, CBN_SELCHANGE); });
    }
}

QWidget* AddControl(const DialogControl& c, DialogWidget* dialog, HWND dialogHandle,
                    const BaseUnits& units) {
    std::unique_ptr<CWnd> standIn;
    QWidget* widget = nullptr;
    switch (c.kind) {
        case ControlClass::Button:
            widget = MakeButton(c, dialog, standIn);
            break;
        case ControlClass::Static:
            widget = MakeStatic(c, dialog, standIn);
            break;
        case ControlClass::Edit:
            widget = MakeEdit(c, dialog, standIn);
            break;
        case ControlClass::ComboBox:
            widget = MakeCombo(c, dialog, standIn);
            break;
        case ControlClass::Progress:
            widget = MakeProgress(c, dialog, standIn);
            break;
        case ControlClass::ListView: {
            auto* list = new ListView(dialog);
            list->textScale = DesktopTextScale();
            widget = list;
            standIn = std::make_unique<CListCtrl>();
            list->setFrameShape((c.style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
            if (c.style & LVS_NOSORTHEADER) list->header->setSectionsClickable(false);
            break;
        }
    }
    const QRect rect(MulDiv(c.x, units.x, 4), MulDiv(c.y, units.y, 8), MulDiv(c.cx, units.x, 4),
                     MulDiv(c.cy, units.y, 8));
    widget->setGeometry(rect);
    if (c.kind == ControlClass::ComboBox) {
        // The template's height includes the dropped-down list; the field is as high as its font.
        widget->resize(rect.width(), widget->sizeHint().height());
    } else if (c.kind == ControlClass::Static && (c.style & SS_TYPEMASK) == SS_ICON) {
        widget->resize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    }
    if (c.kind != ControlClass::Static && c.kind != ControlClass::Progress)
        widget->setFocusPolicy(FocusFor(c.style));
    if (c.style & WS_DISABLED) widget->setEnabled(false);

    HWND handle = WindowTable::Register(widget, dialogHandle, c.id, std::move(standIn));
    WindowRecord* record = WindowTable::Find(handle);
    record->kind = c.kind;
    record->style = c.style | WS_CHILD | WS_VISIBLE;
    record->exStyle = c.exStyle;
    if (auto* list = dynamic_cast<ListView*>(widget)) {
        list->handle = handle;
        list->header->handle =
            WindowTable::Register(list->header, handle, 0, std::make_unique<CHeaderCtrl>());
    }
    if (c.kind == ControlClass::Static && (c.style & SS_TYPEMASK) != SS_ICON)
        SetWidgetText(widget, ToQt(c.text));
    ApplyStyle(*record);
    ConnectNotifications(widget, handle);
    if (c.accessibleName) widget->setAccessibleName(ToQt(c.accessibleName));
    return widget;
}

// What a screen reader calls a control that shows no text of its own: the static text beside it,
// that is, the control nearest on its left on the same row, when that is a static text. The
// name leaves out the label's colon; the label becomes the control's buddy, which tells the
// screen reader that the two belong together. A name the template gives stands.
void NameAfterLabels(const std::vector<QWidget*>& controls) {
    for (QWidget* control : controls) {
        const bool unlabelled =
            qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control) ||
            qobject_cast<QAbstractItemView*>(control) || qobject_cast<QProgressBar*>(control);
        if (!unlabelled || !control->accessibleName().isEmpty()) continue;
        const QRect at = control->geometry();
        QWidget* nearest = nullptr;
        for (QWidget* other : controls) {
            const QRect r = other->geometry();
            const bool sameRow = r.top() <= at.bottom() && at.top() <= r.bottom();
            if (other == control || !sameRow || r.right() >= at.left()) continue;
            if (!nearest || r.right() > nearest->geometry().right()) nearest = other;
        }
        auto* label = qobject_cast<QLabel*>(nearest);
        if (!label || label->text().isEmpty()) continue;
        QString name = label->text().trimmed();
        while (name.endsWith(u':') || name.endsWith(u'\uFF1A')) name.chop(1);
        control->setAccessibleName(name.trimmed());
        // A buddy turns an '&' of the label into a mnemonic, which a label shown as written
        // must not get.
        if (!label->text().contains(u'&')) label->setBuddy(control);
    }
}

}  // namespace

DialogWidget* BuildDialog(const DialogTemplate& tpl, CDialog* dialog, QWidget* owner) {
    if (!QApplication::instance()) return nullptr;
    InstallAccessibleNames();
    auto* widget = new DialogWidget(owner);
    const QFont font = DialogFont(tpl);
    widget->setFont(font);
    const BaseUnits units = MeasureBaseUnits(font);
    widget->setWindowTitle(ToQt(tpl.caption));
    // A dialog without owner is the program's window: a normal window of the desktop, with its
    // own entry in the taskbar. As a dialog, the X11 platform would make it a transient of a
    // hidden window of Qt's, which taskbars leave out.
    const bool applicationWindow = !owner || (tpl.exStyle & WS_EX_APPWINDOW);
    Qt::WindowFlags flags = (applicationWindow ? Qt::Window : Qt::Dialog) |
                            Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (tpl.style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (tpl.style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    widget->setWindowFlags(flags);
    // A modal frame is not resizable: the client area is the template's, in dialog units.
    widget->setFixedSize(MulDiv(tpl.cx, units.x, 4), MulDiv(tpl.cy, units.y, 8));

    HWND handle = WindowTable::Register(widget, WindowTable::HandleOf(owner), 0, nullptr);
    WindowRecord* record = WindowTable::Find(handle);
    record->isDialog = true;
    record->style = tpl.style;
    record->exStyle = tpl.exStyle;
    record->wnd = dialog;
    dialog->m_hWnd = handle;
    widget->handle = handle;
    std::vector<QWidget*> controls;
    for (const DialogControl& c : tpl.controls)
        controls.push_back(AddControl(c, widget, handle, units));
    NameAfterLabels(controls);
    return widget;
}
