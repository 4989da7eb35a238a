// CSortHeaderCtrl: the header of a CSortListCtrl, holding the sort state.
#pragma once

#include "platform/ui/listctrl.h"

class CSortHeaderCtrl : public CHeaderCtrl {
public:
    CSortHeaderCtrl();
    ~CSortHeaderCtrl() override;

    int sortColumn;     // -1 until the first sort
    int sortAscending;  // nonzero: ascending
};
