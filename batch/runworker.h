// The worker of a batch run: it asks the window for jobs in row order while fewer than K files
// are in hand, converts them on threads of its own, and reports each as it finishes.
#pragma once

#include <functional>

#include "batch/runtext.h"
#include "engine/convert.h"

// One file's conversion as the worker runs it: ConvertFile itself, or a test's stand-in around
// it that holds a file until the test lets it go.
using ConvertFunction =
    std::function<ConvertOutcome(const ConvertJob& job, const WriteDecision& decide)>;

// K of the window's runs: RunJobCount of PICTAVO_JOBS and the processors online.
int WindowJobCount();

// The worker of run with jobs files at most in hand (and so at most jobs decodes at once). It
// asks WM_CONVERT_NEXT for place 0, 1, 2, ... whenever it has room, so jobs are still filled
// from the dialog as they are handed out; it sends WM_CONVERT_DONE for each file as it finishes,
// in whatever order they finish. Once the window hands it nothing more, the files in hand finish
// and are reported, and its last act is posting WM_CONVERT_END, exactly once. Files with the
// same output name and the questions before replacing are kept in order (engine/batchorder.h).
// With jobs = 1 it is one file after the other. Returns 0.
DWORD RunConvertWorker(RunId run, int jobs, const ConvertFunction& convert);
