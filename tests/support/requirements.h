// What a test needs from the machine: external programs, a locale, the unpacked test corpora.
// Locally a missing requirement skips the test and names what is missing; in CI (environment CI
// set, as CI services do) it is a failure, so a suite can never pass there with its checks unrun.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

// True when the environment says the tests run in CI (CI set, and not "false" or "0").
bool InCi();

// Why name cannot run: not on the PATH, with the package that installs it; nullopt when it can.
// The tools the tests use are exiftool, identify, convert, script, setpriv and tiffinfo.
std::optional<std::string> MissingTool(std::string_view name);

// The sample images tests/corpora/fetch.sh unpacks (the test command runs it).
std::filesystem::path CorporaRoot();
std::optional<std::string> MissingCorpora();

// Real photographs made by bench/make-corpus.sh (scripts/test.sh makes them once).
std::filesystem::path PhotoCorpus();
std::optional<std::string> MissingPhotoCorpus();

// Ends the test as skipped or (in CI) failed when missing holds a reason. Usable in a test body,
// in SetUp, or in any function returning void.
#define PICTAVO_REQUIRE(missing)                                                                 \
    switch (0)                                                                                   \
    case 0:                                                                                      \
    default:                                                                                     \
        if (const std::optional<std::string> pictavo_missing_ = (missing); !pictavo_missing_) {  \
        } else if (::test_support::InCi())                                                       \
            GTEST_FAIL() << *pictavo_missing_ << " - CI is set, so a missing requirement fails"; \
        else                                                                                     \
            GTEST_SKIP() << "skipped: " << *pictavo_missing_

#define REQUIRE_TOOL(name) PICTAVO_REQUIRE(::test_support::MissingTool(name))
#define REQUIRE_CORPORA() PICTAVO_REQUIRE(::test_support::MissingCorpora())
#define REQUIRE_PHOTO_CORPUS() PICTAVO_REQUIRE(::test_support::MissingPhotoCorpus())

}  // namespace test_support
