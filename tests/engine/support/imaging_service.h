// The engine tests start the imaging service as the program does.
#pragma once

namespace fixtures {

// Starts the imaging service once for the process, with LC_CTYPE made UTF-8.
void StartImaging();

}  // namespace fixtures
