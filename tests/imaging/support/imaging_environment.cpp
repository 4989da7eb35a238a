// Every imaging test binary starts the service once, as the program does at start-up.
#include <gtest/gtest.h>

#include "platform/imaging/imaging.h"

namespace {

class ImagingEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        GdiplusStartupInput input;
        ULONG_PTR token = 0;
        ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
    }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ImagingEnvironment);

}  // namespace
