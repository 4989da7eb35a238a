// The Qt widgets of a report-view list and its header. Clicks on the header and owner drawing of
// its items become the messages the platform's list sends.
#pragma once

#include <QHeaderView>
#include <QTreeWidget>
#include <vector>

#include "platform/ui/types.h"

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
    // Column widths are the program's pixels, meant for the desktop's standard font size; on
    // screen they grow with the desktop's font as the dialog around the list does.
    double textScale = 1.0;
    int ToScreen(int programPixels) const;
    int ToProgram(int screenPixels) const;
    void SetColumnVisibility();

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
