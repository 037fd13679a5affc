#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "platform/Registry.h"
#include "support/SharedData.h"

namespace {

using platform::RegistryHive;

const std::string kKey = "Software\\Tovrane Software\\LumoScrive 2";

// The operating system's registry, reading its file from a temporary roaming folder.
class LinuxRegistryTest : public ::testing::Test {
protected:
    LinuxRegistryTest()
    {
        m_knownFolders.SetRoamingAppData(m_roaming.Path());
        platform::SetKnownFolders(&m_knownFolders);
    }
    ~LinuxRegistryTest() override { platform::SetKnownFolders(nullptr); }

    void WriteRegistryFile(const std::string& text)
    {
        std::filesystem::create_directories(m_roaming.Path() / "Tovrane");
        std::ofstream(m_roaming.Path() / "Tovrane" / "Registry.txt", std::ios::binary) << text;
    }

    std::optional<std::string> BaseFolder() { return platform::GetRegistry().ReadString(RegistryHive::LocalMachine, kKey, "Base Folder"); }

    lumo::test::TempFolder m_roaming;
    lumo::test::FakeKnownFolders m_knownFolders;
};

TEST_F(LinuxRegistryTest, ReadsTheValueOfTheRightSection)
{
    struct Case {
        const char* name;
        std::string file;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"plain", "[HKEY_LOCAL_MACHINE\\Software\\Tovrane Software\\LumoScrive 2]\nBase Folder=/home/me/lumo\n",
         "/home/me/lumo"},
        {"letter case of key and name ignored",
         "[hkey_local_machine\\SOFTWARE\\tovrane software\\lumoscrive 2]\nbase folder=/x\n", "/x"},
        {"CR LF, byte order mark, blanks and comments",
         "\xEF\xBB\xBF; comment\r\n  [HKEY_LOCAL_MACHINE\\Software\\Tovrane Software\\LumoScrive 2]  \r\n"
         "# another\r\n\tBase Folder = /with space/ \r\n",
         "/with space/"},
        {"value containing an equals sign",
         "[HKEY_LOCAL_MACHINE\\Software\\Tovrane Software\\LumoScrive 2]\nBase Folder=/a=b\n", "/a=b"},
        {"empty value", "[HKEY_LOCAL_MACHINE\\Software\\Tovrane Software\\LumoScrive 2]\nBase Folder=\n", ""},
        {"no final line break", "[HKEY_LOCAL_MACHINE\\Software\\Tovrane Software\\LumoScrive 2]\nBase Folder=/y", "/y"},
        {"value of another hive", "[HKEY_CURRENT_USER\\Software\\Tovrane Software\\LumoScrive 2]\nBase Folder=/x\n",
         std::nullopt},
        {"value in a later section",
         "[HKEY_LOCAL_MACHINE\\Software\\Tovrane Software\\LumoScrive 2]\n[Other]\nBase Folder=/x\n", std::nullopt},
        {"value before any section", "Base Folder=/x\n", std::nullopt},
        {"line without equals sign", "[HKEY_LOCAL_MACHINE\\Software\\Tovrane Software\\LumoScrive 2]\nBase Folder\n",
         std::nullopt},
        {"empty file", "", std::nullopt},
    };
    for (const Case& c : cases) {
        WriteRegistryFile(c.file);
        EXPECT_EQ(BaseFolder(), c.expected) << c.name;
    }
}

TEST_F(LinuxRegistryTest, ReadsThirtyTwoBitValuesAsRegeditWritesThem)
{
    struct Case {
        const char* name;
        const char* value;
        std::optional<uint32_t> expected;
    };
    const Case cases[] = {
        {"zero", "dword:00000000", 0u},
        {"one", "dword:00000001", 1u},
        {"all bits, either letter case", "DWORD:FFFFffff", 0xFFFFFFFFu},
        {"mixed digits", "dword:0012abCD", 0x0012ABCDu},
        {"too few digits", "dword:1", std::nullopt},
        {"too many digits", "dword:000000001", std::nullopt},
        {"not a hex digit", "dword:0000000g", std::nullopt},
        {"a string value", "1", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        WriteRegistryFile(std::string("[HKEY_CURRENT_USER\\Control Panel\\Desktop]\nScreenSaveUsePassword=") + c.value +
                          "\n");
        EXPECT_EQ(platform::GetRegistry().ReadDword(RegistryHive::CurrentUser, "Control Panel\\Desktop",
                                                    "ScreenSaveUsePassword"),
                  c.expected)
            << c.name;
    }
}

TEST_F(LinuxRegistryTest, KeyExistsOnlyWithItsSection)
{
    WriteRegistryFile("[HKEY_LOCAL_MACHINE\\Software\\Tovrane Software\\LumoScrive 2]\n");
    platform::Registry& registry = platform::GetRegistry();
    EXPECT_TRUE(registry.KeyExists(RegistryHive::LocalMachine, kKey));
    EXPECT_FALSE(registry.KeyExists(RegistryHive::CurrentUser, kKey));
    EXPECT_FALSE(registry.KeyExists(RegistryHive::LocalMachine, "Software\\Tovrane Software"));
}

TEST_F(LinuxRegistryTest, MissingOrOversizedFileHoldsNothing)
{
    EXPECT_FALSE(platform::GetRegistry().KeyExists(RegistryHive::LocalMachine, kKey));
    EXPECT_EQ(BaseFolder(), std::nullopt);

    std::string huge = "[HKEY_LOCAL_MACHINE\\Software\\Tovrane Software\\LumoScrive 2]\nBase Folder=/x\n";
    huge.append(2 << 20, ';');
    WriteRegistryFile(huge);
    EXPECT_EQ(BaseFolder(), std::nullopt);
}

TEST_F(LinuxRegistryTest, NoRoamingFolderMeansNoRegistry)
{
    WriteRegistryFile("[HKEY_LOCAL_MACHINE\\Software\\Tovrane Software\\LumoScrive 2]\nBase Folder=/x\n");
    m_knownFolders.SetRoamingAppData({});
    EXPECT_EQ(BaseFolder(), std::nullopt);
}

} // namespace
