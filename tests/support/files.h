// Whole files as bytes.
#pragma once

#include <string>

namespace test_support {

std::string ReadBytes(const std::string& path);  // empty when the file cannot be read
void WriteBytes(const std::string& path, const std::string& bytes);

}  // namespace test_support
