// A window's text and style bits on its widget.
#include "platform/ui/src/widgets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "platform/ui/src/list_widget.h"
#include "platform/ui/src/text.h"
#include "platform/ui/src/window_table.h"

namespace {

// Labels show their text with prefixes stripped, so the text as set is kept here for WidgetText to
// return.
constexpr const char* kRawText = "pictavo.text";  // a static's text with its '&' prefixes

}  // namespace

QString WidgetText(const QWidget* widget) {
    if (!widget) return {};
    // The dialog test comes first, so a dialog always answers with its title; unmatched widgets
    // fall back to the window title.
    if (auto* dialog = dynamic_cast<const QDialog*>(widget)) return dialog->windowTitle();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
    // Returns the stored text, not the shown one; a label never set through SetWidgetText gives an
    // empty string.
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->property(kRawText).toString();
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->currentText();
    return widget->windowTitle();
}

void SetWidgetText(QWidget* widget, const QString& text) {
    if (!widget) return;
    if (auto* dialog = dynamic_cast<QDialog*>(widget)) {
        dialog->setWindowTitle(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(text);  // the program may set any text; ES_NUMBER limits the user only
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setProperty(kRawText, text);
        // Without a record for the label, prefixes are stripped as by default.
        WindowRecord* record = WindowTable::Find(WindowTable::HandleOf(label));
        const bool prefix = !record || !(record->style & SS_NOPREFIX);
        label->setText(prefix ? StripPrefix(text) : text);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // An editable combo takes any text; otherwise only an exact item match is selected and
        // other text changes nothing.
        if (combo->isEditable())
            combo->setEditText(text);
        else if (const int index = combo->findText(text, Qt::MatchExactly); index >= 0)
            combo->setCurrentIndex(index);
    } else {
        widget->setWindowTitle(text);
    }
}

void ApplyStyle(WindowRecord& record) {
    QWidget* widget = record.widget.data();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setReadOnly((record.style & ES_READONLY) != 0);
        const bool digits = (record.style & ES_NUMBER) != 0;
        // The validator is added once while ES_NUMBER is set and deleted when it is cleared, so
        // calling ApplyStyle again stacks nothing.
        if (digits && !edit->validator()) {
            // Typed and pasted text alike: anything but ASCII digits is refused.
            edit->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[0-9]*")), edit));
        } else if (!digits && edit->validator()) {
            delete edit->validator();
            edit->setValidator(nullptr);
        }
    } else if (auto* list = dynamic_cast<ListView*>(widget)) {
        // LVS_SINGLESEL allows one row; otherwise rows are selected with extended selection.
        list->setSelectionMode((record.style & LVS_SINGLESEL)
                                   ? QAbstractItemView::SingleSelection
                                   : QAbstractItemView::ExtendedSelection);
    }
}
