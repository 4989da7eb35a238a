// The report-view list and its header as Qt widgets.
#include "platform/ui/src/list_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QStyledItemDelegate>
#include <cmath>

#include "platform/ui/listctrl.h"
#include "platform/ui/src/device_context.h"
#include "platform/ui/src/dispatch.h"
#include "platform/ui/src/window_table.h"

namespace {

// Aligns cells as their column's format says, and without full-row selection highlights only
// the first column of a selected row, as the platform's list does.
class ListDelegate : public QStyledItemDelegate {
public:
    explicit ListDelegate(ListView* list) : QStyledItemDelegate(list), m_list(list) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const int column = index.column();
        const int format =
            column < static_cast<int>(m_list->formats.size()) ? m_list->formats[column] : 0;
        Qt::Alignment align = Qt::AlignLeft;
        if ((format & HDF_JUSTIFYMASK) == HDF_CENTER) align = Qt::AlignHCenter;
        if ((format & HDF_JUSTIFYMASK) == HDF_RIGHT) align = Qt::AlignRight;
        option->displayAlignment = align | Qt::AlignVCenter;
        if (!(m_list->exStyle & LVS_EX_FULLROWSELECT) && column > 0)
            option->state &= ~QStyle::State_Selected;
    }

public:
    // A byte the code page cannot decode (a legacy file name, say) travels in the text as a lone
    // surrogate, which fonts draw as nothing or as a box; it shows as the replacement character,
    // as file managers show such names. The text itself, which the program reads back, keeps it.
    QString displayText(const QVariant& value, const QLocale& locale) const override {
        QString text = QStyledItemDelegate::displayText(value, locale);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                ++i;
            } else if (c.isSurrogate()) {
                text[i] = QChar::ReplacementCharacter;
            }
        }
        return text;
    }

private:
    ListView* m_list;
};

}  // namespace

HeaderView::HeaderView(ListView* list) : QHeaderView(Qt::Horizontal, list), m_list(list) {
    setSectionsClickable(true);
    setSectionsMovable(false);
    setStretchLastSection(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setHighlightSections(false);
    setMinimumSectionSize(0);  // columns may be as narrow as the program says, even 1 pixel
    connect(this, &QHeaderView::sectionClicked, this, [this](int column) {
        WindowRecord* record = WindowTable::Find(m_list->handle);
        if (!record || column < 0 || column >= m_list->columns) return;
        NMLISTVIEW info;
        info.hdr = NMHDR{m_list->handle, static_cast<UINT_PTR>(record->id), LVN_COLUMNCLICK};
        info.iItem = -1;
        info.iSubItem = column;
        DeliverFromEvent(record->parent, WM_NOTIFY, static_cast<WPARAM>(record->id),
                         reinterpret_cast<LPARAM>(&info));
    });
}

void HeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    const bool ownerDrawn = logicalIndex < static_cast<int>(m_list->formats.size()) &&
                            (m_list->formats[logicalIndex] & HDF_OWNERDRAW);
    if (!ownerDrawn) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    // The platform's route: WM_DRAWITEM to the list, which hands it back to the header object.
    painter->save();
    auto dc = MakeControlContext(painter, const_cast<HeaderView*>(this));
    DRAWITEMSTRUCT info;
    info.CtlType = ODT_HEADER;
    info.CtlID = 0;
    info.itemID = static_cast<UINT>(logicalIndex);
    info.itemAction = ODA_DRAWENTIRE;
    info.itemState = pressed == logicalIndex ? ODS_SELECTED : 0;
    info.hwndItem = handle;
    info.hDC = dc.get();
    info.rcItem = RECT{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
    DeliverFromEvent(m_list->handle, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&info));
    dc.reset();
    painter->restore();
}

void HeaderView::mousePressEvent(QMouseEvent* event) {
    if (sectionsClickable() && event->button() == Qt::LeftButton) {
        pressed = logicalIndexAt(event->position().toPoint());
        viewport()->update();
    }
    QHeaderView::mousePressEvent(event);
}

void HeaderView::mouseReleaseEvent(QMouseEvent* event) {
    QHeaderView::mouseReleaseEvent(event);
    if (pressed != -1) {
        pressed = -1;
        viewport()->update();
    }
}

ListView::ListView(QWidget* parent) : QTreeWidget(parent) {
    header = new HeaderView(this);
    setHeader(header);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);  // the program sorts; this also made the header unclickable
    header->setSectionsClickable(true);
    setTextElideMode(Qt::ElideRight);
    setItemDelegate(new ListDelegate(this));
    setColumnCount(1);
    SetColumnVisibility();
}

int ListView::ToScreen(int programPixels) const {
    return static_cast<int>(std::lround(programPixels * textScale));
}

int ListView::ToProgram(int screenPixels) const {
    return static_cast<int>(std::lround(screenPixels / textScale));
}

void ListView::SetColumnVisibility() {
    // The tree keeps one column of its own; it shows only when the program made one.
    setColumnHidden(0, columns == 0);
}

void ListView::paintEvent(QPaintEvent* event) {
    QTreeWidget::paintEvent(event);
    // The focus is drawn on the current row; an empty list has none, so the focus goes round
    // the list itself, once the keyboard is in use as for every other control.
    if (!hasFocus() || topLevelItemCount() > 0 ||
        !window()->testAttribute(Qt::WA_KeyboardFocusChange))
        return;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    painter.drawRect(viewport()->rect().adjusted(1, 1, -2, -2));
}

void ListView::focusInEvent(QFocusEvent* event) {
    QTreeWidget::focusInEvent(event);
    viewport()->update();
}

void ListView::focusOutEvent(QFocusEvent* event) {
    QTreeWidget::focusOutEvent(event);
    viewport()->update();
}
