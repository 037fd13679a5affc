/*
 * Reads string values from a registry key held by a fake platform. The fixture plants one value in
 * the local machine hive before a test constructs its key, because the constructor already opens
 * the key and settles its state. Reads report success by their return value and write the output
 * only then.
 */
#include "foundation/RegistryKey.h"

#include <string>

#include <gtest/gtest.h>

#include "FakePlatform.h"

namespace {

using platform::RegistryHive;

// Must name the same key as the narrow text in the fixture, or the open fails.
const std::wstring kRegistryKeyPath = L"Software\\Tovrane Software\\LumoScrive 2";

class RegistryKeyTest : public ::testing::Test {
protected:
    RegistryKeyTest()
    {
        // The bytes C3 A9 and C3 B4 are UTF-8 for U+00E9 and U+00F4, which the wide result must
        // hold as single characters.
        m_platform.Registry().SetString(RegistryHive::LocalMachine, "Software\\Tovrane Software\\LumoScrive 2",
                                        "Base Folder", "/home/j\xC3\xA9r\xC3\xB4me/lumo");
    }

    lumo::test::FakePlatform m_platform;
};

TEST_F(RegistryKeyTest, OpenKeyReadsItsValues)
{
    RegistryKey key(RegistryHive::LocalMachine, kRegistryKeyPath);
    EXPECT_EQ(key.GetState(), RegistryKey::kOpen);
    std::wstring folder;
    EXPECT_TRUE(key.ReadBaseFolder(folder));
    std::wstring expected = L"/home/j";
    expected += wchar_t(0xE9);
    expected += L"r";
    expected += wchar_t(0xF4);
    expected += L"me/lumo";
    EXPECT_EQ(folder, expected);

    std::wstring other = L"untouched";
    EXPECT_FALSE(key.ReadString(L"Other", other));
    EXPECT_EQ(other, L"untouched");
}

TEST_F(RegistryKeyTest, NothingIsReadFromAKeyThatIsNotOpen)
{
    struct Case {
        const char* name;
        RegistryHive hive;
        bool closeFirst;
        RegistryKey::State state;
    };
    // The value exists in the local machine hive only, so the other hive has no key to open.
    const Case cases[] = {
        {"key of another hive", RegistryHive::CurrentUser, false, RegistryKey::kOpenFailed},
        {"closed key", RegistryHive::LocalMachine, true, RegistryKey::kClosed},
    };
    for (const Case& c : cases) {
        RegistryKey key(c.hive, kRegistryKeyPath);
        if (c.closeFirst) key.Close();
        // A failed open must still read kOpenFailed afterwards, not kClosed.
        key.Close(); // closing again changes nothing
        EXPECT_EQ(key.GetState(), c.state) << c.name;
        std::wstring folder = L"untouched";
        EXPECT_FALSE(key.ReadBaseFolder(folder)) << c.name;
        EXPECT_EQ(folder, L"untouched") << c.name;
    }
}

} // namespace
