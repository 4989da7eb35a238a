// CSortHeaderCtrl: the header of a CSortListCtrl. It holds the sort state and draws the sort
// column's item itself, with a triangle at its right end pointing up (ascending) or down.
#pragma once

#include "platform/ui/listctrl.h"

class CSortHeaderCtrl : public CHeaderCtrl {
public:
    CSortHeaderCtrl();
    ~CSortHeaderCtrl() override;

    // Makes item sortColumn owner-drawn (for good: a former sort column keeps being drawn here,
    // without the triangle) and repaints the whole header.
    void MarkSortColumn();
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    int sortColumn;     // -1 until the first sort
    int sortAscending;  // nonzero: ascending
};
