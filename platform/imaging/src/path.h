// UTF-16 paths of the flat interface <-> the file system's bytes.
#pragma once

#include <optional>
#include <string>

namespace pictavo::imaging {

// Converts a NUL-terminated UTF-16 path to the bytes the file system knows, in the locale's
// multibyte encoding. A byte b that the locale cannot decode travels as the lone surrogate
// U+DC00 + b (as the text functions of platform/base produce it) and comes back as b, so every
// file name survives the round trip. Empty result (nullopt) for a path that cannot be encoded.
std::optional<std::string> WidePathToNative(const char16_t* path);

}  // namespace pictavo::imaging
