// Text at the Qt boundary: the code page of our strings <-> Qt's UTF-16.
#pragma once

#include <QString>

#include "platform/base/cstring.h"

// Bytes the code page cannot decode survive the round trip (they travel as lone surrogates).
QString ToQt(const char* text);
QString ToQt(const char* text, int length);
CString FromQt(const QString& text);
// Text with the platform's '&' prefixes removed ("&&" stands for one '&').
QString StripPrefix(const QString& text);
