// The thread's failure detail behind ImagingLastErrorDetail().
#pragma once

#include <string>

#include "platform/imaging/imaging.h"

namespace pictavo::imaging {

// Records why the current call fails and returns the status, so that callers can write
// `return Fail(UnknownImageFormat, "not an image file");`.
Status Fail(Status status, std::string detail);
// Keeps the first detail recorded in the current call: a deeper layer usually knows best.
Status FailIfUnset(Status status, std::string detail);
void ClearError();
const std::string& LastError();

}  // namespace pictavo::imaging
