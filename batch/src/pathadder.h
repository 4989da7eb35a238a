// One addition of dropped or given paths on its way into the list (addpaths.cpp).
#pragma once

#include <deque>
#include <mutex>
#include <thread>

#include "batch/batchconvertdlg.h"
#include "engine/walk.h"

struct CBatchConvertDlg::PathAdder {
    std::mutex mutex;
    std::deque<ImageTreeEntry> waiting;  // found and not yet in the list
    bool walked = false;                 // the walk has gone through every path
    bool posted = false;                 // a WM_PATHS_FOUND of this addition is on its way
    int added = 0;                       // rows added so far; the next one goes below them
    std::jthread thread;                 // last: stopped and joined before the rest goes
};
