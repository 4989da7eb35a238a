// A fresh folder for one test, removed with everything in it.
#pragma once

#include <filesystem>
#include <string_view>

namespace test_support {

class TempDir {
public:
    // Made under the system's temporary folder; a folder that cannot be made throws, which
    // fails the test that asked for it.
    TempDir();
    // Removes the folder even where the test took away permissions inside it.
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

}  // namespace test_support
