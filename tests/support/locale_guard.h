// Switches LC_CTYPE for one test and restores it; text tests run under UTF-8 and GBK.
#pragma once

#include <clocale>
#include <optional>
#include <string>

#include "tests/support/requirements.h"

namespace test_support {

class CtypeLocale {
public:
    explicit CtypeLocale(const char* name)
        : m_name(name), m_saved(std::setlocale(LC_CTYPE, nullptr)) {
        m_ok = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~CtypeLocale() { std::setlocale(LC_CTYPE, m_saved.c_str()); }
    CtypeLocale(const CtypeLocale&) = delete;
    CtypeLocale& operator=(const CtypeLocale&) = delete;

    bool ok() const { return m_ok; }
    // Why the switch failed, for REQUIRE_LOCALE.
    std::optional<std::string> missing() const {
        if (m_ok) return std::nullopt;
        return "the locale " + m_name +
               " is not installed (scripts/setup.sh makes it: localedef, package locales)";
    }

private:
    std::string m_name;
    std::string m_saved;
    bool m_ok = false;
};

}  // namespace test_support

// Declares guard, switched to the locale name for the rest of the scope; without that locale the
// test skips, or fails in CI.
#define REQUIRE_LOCALE(guard, name)          \
    ::test_support::CtypeLocale guard(name); \
    PICTAVO_REQUIRE(guard.missing())
