// The Qt widgets behind dialogs and controls.
#pragma once

#include <QDialog>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/src/window_table.h"

// A dialog window: routes closing, Enter, Esc, painting and the system menu into messages.
class DialogWidget : public QDialog {
public:
    explicit DialogWidget(QWidget* owner);
    HWND handle = nullptr;
    void Finish(int result) { QDialog::done(result); }
    void ShowSystemMenu(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

public:
    void reject() override;
    void accept() override;
};

class ListView;

class HeaderView : public QHeaderView {
public:
    explicit HeaderView(ListView* list);
    HWND handle = nullptr;
    int pressed = -1;  // the item the mouse holds down

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ListView* m_list;
};

// A report-view list. Columns are counted here: the tree always keeps at least one of its own.
class ListView : public QTreeWidget {
public:
    explicit ListView(QWidget* parent);
    HWND handle = nullptr;
    HeaderView* header = nullptr;
    int columns = 0;
    std::vector<int> formats;  // header format per column (HDF_xxx)
    DWORD exStyle = 0;
    void SetColumnVisibility();
};

// Makes the dialog window of a template with its controls; the dialog's handle is attached to
// dialog. Returns null when there is no window system.
DialogWidget* BuildDialog(const DialogTemplate& tpl, CDialog* dialog, QWidget* owner);

QString WidgetText(const QWidget* widget);
void SetWidgetText(QWidget* widget, const QString& text);
// Shows the style bits that can change after creation (ES_NUMBER, ...).
void ApplyStyle(WindowRecord& record);
void EraseIconBackground(HDC dc, QWidget* widget);
