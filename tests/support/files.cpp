/*
 * Reads and writes whole files in binary mode, so the bytes pass through unchanged; an unreadable
 * file reads as empty and a failed write is silent.
 */
#include "tests/support/files.h"

#include <fstream>
#include <iterator>

namespace test_support {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace test_support
