// Drop-down lists as a screen reader hears them.
#include "platform/ui/src/accessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace {

// Speaks for a non-editable drop-down whose window gave it a name: the name is that accessible
// name and the value is the chosen item, so a screen reader hears the label and the choice apart.
class NamedComboBox : public QAccessibleWidget {
public:
    explicit NamedComboBox(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name: {
                const QString name = combo()->accessibleName();
                // The factory makes this interface only for a non-empty name; if the name is
                // cleared later, the chosen item stands in as the name.
                return name.isEmpty() ? combo()->currentText() : name;
            }
            case QAccessible::Value:
                return combo()->currentText();
            default:
                return QAccessibleWidget::text(t);
        }
    }

    // The one child is the list that drops down, as in Qt's own account.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == combo()->view() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    // Both the show-menu and the press action toggle the list: a visible list is closed and a
    // hidden one is opened. Any other action goes to Qt's own handling.
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (combo()->view()->isVisible())
            combo()->hidePopup();
        else
            combo()->showPopup();
    }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* NamedComboBoxFactory(const QString& className, QObject* object) {
    auto* combo =
        className == QLatin1String("QComboBox") ? qobject_cast<QComboBox*>(object) : nullptr;
    // An editable or unnamed combo box gets null here, so Qt falls back to its own interface for
    // it.
    if (!combo || combo->isEditable() || combo->accessibleName().isEmpty()) return nullptr;
    return new NamedComboBox(combo);  // Qt's accessibility keeps and deletes it
}

}  // namespace

void InstallAccessibleNames() {
    // The initializer of a function-local static runs once, even when several threads call at the
    // same time, so the factory is never installed twice.
    static const bool installed = [] {
        QAccessible::installFactory(NamedComboBoxFactory);
        return true;
    }();
    (void)installed;
}
