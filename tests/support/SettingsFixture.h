#pragma once
// The settings record is one process-wide object, so a test that changes it would leak
// into the tests after it. Deriving a test from this fixture gives it the record as it
// is built, and hands the same to the next test.
#include <gtest/gtest.h>

#include "foundation/Settings.h"

namespace lumo::test {

class SettingsFixture : public ::testing::Test {
public:
    // Replaces every member of the process-wide record, including those that
    // Settings::ResetToDefaults leaves alone, with a freshly built record's.
    static void RestoreBuiltSettings() { GetSettings() = Settings(); }

protected:
    void SetUp() override { RestoreBuiltSettings(); }
    void TearDown() override { RestoreBuiltSettings(); }
};

} // namespace lumo::test
