#include "listview/sortheaderctrl.h"

CSortHeaderCtrl::CSortHeaderCtrl() : sortColumn(-1), sortAscending(1) {}

CSortHeaderCtrl::~CSortHeaderCtrl() = default;
