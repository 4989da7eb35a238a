// What a screen reader hears of the controls, where Qt's own account falls short.
#pragma once

// Makes a drop-down list speak the name its window gives it (after the label beside it), with
// the chosen item as its value; Qt's own account on Linux names it by the chosen item alone. A
// list without a name of its own keeps Qt's account. Installed once; later calls do nothing.
void InstallAccessibleNames();
