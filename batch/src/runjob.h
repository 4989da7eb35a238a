// What travels between the window and a worker for one file: the job the window built and the
// outcome the worker puts back before it reports the file done.
#pragma once

#include "engine/convert.h"
#include "engine/records.h"

struct RunJob {
    ConvertJob job;
    ConvertOutcome outcome;
};
