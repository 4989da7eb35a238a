// Switches LC_CTYPE for one test and restores it; text tests run under UTF-8 and GBK.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

class CtypeLocale {
public:
    explicit CtypeLocale(const char* name) : m_saved(std::setlocale(LC_CTYPE, nullptr)) {
        m_ok = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~CtypeLocale() { std::setlocale(LC_CTYPE, m_saved.c_str()); }
    bool ok() const { return m_ok; }

private:
    std::string m_saved;
    bool m_ok = false;
};

#define REQUIRE_LOCALE(guard, name) \
    CtypeLocale guard(name);        \
    if (!guard.ok()) GTEST_SKIP() << name << " is not installed (scripts/setup.sh makes it)"
