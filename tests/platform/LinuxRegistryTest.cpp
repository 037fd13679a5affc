/*
 * Tests the registry that is kept in a text file on Linux: bracketed sections named after hive and
 * key, name=value lines below them, and prefixes such as dword: and hex: marking typed values. The
 * fixture makes a temporary folder the roaming folder, a test writes the file there, and
 * platform::GetRegistry() is then asked for values. Several tests rewrite the file in a loop and
 * expect the new content at once, so an answer must not outlive a change of the file.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <iterator>
#include <vector>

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
    // Runs before the members are destroyed, so the global pointer to m_knownFolders is cleared
    // while the object still exists.
    ~LinuxRegistryTest() override { platform::SetKnownFolders(nullptr); }

    void WriteRegistryFile(const std::string& text)
    {
        std::filesystem::create_directories(m_roaming.Path() / "Tovrane");
        // The unnamed stream truncates the old file and closes at the end of the statement, so the
        // next read sees just this text; binary mode leaves CR LF as written.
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
    // Names match without regard to case, blanks around name and value are dropped, and the first
    // equals sign alone splits a line, so /a=b stays whole. A section header ends the one before
    // it, even when that one has no values.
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
    // The prefix must be followed by exactly eight hex digits: too few or one extra gives no
    // value, not a partly read number.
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
    // A section with no values is enough for its key to exist. The parent key does not exist by
    // implication, as it would in the Windows registry.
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
    // Adds 2 << 20 = 2,097,152 semicolons, a single comment line after a valid value, so only the
    // size of the file can be the reason for finding nothing.
    huge.append(2 << 20, ';');
    WriteRegistryFile(huge);
    EXPECT_EQ(BaseFolder(), std::nullopt);
}

TEST_F(LinuxRegistryTest, NoRoamingFolderMeansNoRegistry)
{
    WriteRegistryFile("[HKEY_LOCAL_MACHINE\\Software\\Tovrane Software\\LumoScrive 2]\nBase Folder=/x\n");
    // An empty path is also what the Linux known folders give when neither XDG_CONFIG_HOME nor
    // HOME is set; the file written above is then out of reach.
    m_knownFolders.SetRoamingAppData({});
    EXPECT_EQ(BaseFolder(), std::nullopt);
}

} // namespace

namespace {

std::string ReadRegistryFile(const std::filesystem::path& roaming)
{
    std::ifstream stream(roaming / "Tovrane" / "Registry.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

TEST_F(LinuxRegistryTest, WritesChangeOnlyTheirOwnLinesAndReadBack)
{
    WriteRegistryFile("; kept\r\n[HKEY_CURRENT_USER\\Software\\Tovrane Software\\LumoScrive 2\\Screen 1]\r\n"
                      "width=dword:00000001\r\nOther=x\r\n\r\n[HKEY_LOCAL_MACHINE\\Elsewhere]\r\nA=b\r\n");
    platform::Registry& registry = platform::GetRegistry();
    const std::string screen = kKey + "\\Screen 1";
    const std::vector<uint8_t> id = {0x00, 0xAB, 0x10};
    // "Width" finds the line "width" and replaces it in the caller's spelling, 1024 becoming
    // 00000400. "Adapter ID" is new and goes after the section's last value, ahead of the blank
    // line that separates it from the next section.
    ASSERT_TRUE(registry.WriteValues(RegistryHive::CurrentUser, screen,
                                     {{"Width", uint32_t{1024}}, {"Adapter ID", id}}));
    // The section of the subkey Screen 1 does not count as this key's, so a new section is added
    // at the end of the file after a blank line.
    ASSERT_TRUE(registry.WriteValues(RegistryHive::CurrentUser, kKey, {{"AllScreensSame", uint32_t{1}}}));

    EXPECT_EQ(registry.ReadDword(RegistryHive::CurrentUser, screen, "Width"), 1024u);
    EXPECT_EQ(registry.ReadBinary(RegistryHive::CurrentUser, screen, "Adapter ID"), id);
    EXPECT_EQ(registry.ReadDword(RegistryHive::CurrentUser, kKey, "AllScreensSame"), 1u);
    EXPECT_EQ(registry.ReadString(RegistryHive::LocalMachine, "Elsewhere", "A"), "b");
    // Lines the writes did not touch keep their CR LF, while written lines end in LF alone.
    EXPECT_EQ(ReadRegistryFile(m_roaming.Path()),
              "; kept\r\n[HKEY_CURRENT_USER\\Software\\Tovrane Software\\LumoScrive 2\\Screen 1]\r\n"
              "Width=dword:00000400\nOther=x\r\nAdapter ID=hex:00,ab,10\n\r\n[HKEY_LOCAL_MACHINE\\Elsewhere]\r\n"
              "A=b\r\n\n[HKEY_CURRENT_USER\\Software\\Tovrane Software\\LumoScrive 2]\nAllScreensSame=dword:00000001\n");
}

TEST_F(LinuxRegistryTest, BinaryValuesMustBeWellFormed)
{
    // Each byte needs two hex digits, in either case, and blanks after a comma are allowed; hex:
    // with nothing after it is an empty value, not a missing one.
    const struct {
        const char* text;
        std::optional<std::vector<uint8_t>> expected;
    } cases[] = {
        {"hex:", std::vector<uint8_t>{}},
        {"hex:01, 2f,FF", std::vector<uint8_t>{0x01, 0x2F, 0xFF}},
        {"hex:1,2", std::nullopt},
        {"hex:01,,02", std::nullopt},
        {"hex:0g", std::nullopt},
        {"dword:00000001", std::nullopt},
    };
    for (const auto& c : cases) {
        WriteRegistryFile("[HKEY_CURRENT_USER\\Key]\nValue=" + std::string(c.text) + "\n");
        EXPECT_EQ(platform::GetRegistry().ReadBinary(RegistryHive::CurrentUser, "Key", "Value"), c.expected) << c.text;
    }
}

TEST_F(LinuxRegistryTest, NamesThatWouldBreakTheFileAreRefused)
{
    WriteRegistryFile("[HKEY_CURRENT_USER\\Key]\nValue=1\n");
    platform::Registry& registry = platform::GetRegistry();
    // Written out, these names would split at the wrong equals sign, start a new line, read as a
    // section or a comment, or lose their leading blank and not be found again.
    for (const std::string& name : {std::string("a=b"), std::string("two\nlines"), std::string("[Section]"),
                                    std::string(";comment"), std::string(" padded"), std::string()}) {
        EXPECT_FALSE(registry.WriteValues(RegistryHive::CurrentUser, "Key", {{name, uint32_t{1}}})) << name;
    }
    EXPECT_FALSE(registry.WriteValues(RegistryHive::CurrentUser, "Key]\n[Other", {{"Value", uint32_t{1}}}));
    EXPECT_EQ(ReadRegistryFile(m_roaming.Path()), "[HKEY_CURRENT_USER\\Key]\nValue=1\n");
}

} // namespace
