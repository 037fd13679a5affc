/*
 * Pins down the lookups that turn enum values into display text, and names, paths and file sizes
 * back into enum values. Most tests walk a table of inputs and expected results. Several tables
 * are indexed by the enum value itself, so adding or reordering an enum value means editing the
 * matching row here. Casts force in values outside an enum, which must get a fallback answer. The
 * tests share no state and can run in any order.
 */
#include "foundation/NameTables.h"
#include "foundation/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(NameTables, NamesEveryMachineModel)
{
    const std::vector<std::string> expected = {
        "ZX Spectrum 16k", "ZX Spectrum 48k", "ZX Spectrum 128", "ZX Spectrum +2", "ZX Spectrum +2A",
        "ZX Spectrum +3",  "ZX80",            "ZX81",            "Cantab Jupiter Ace", "<none>",
    };
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(MachineTypeName(static_cast<MachineType>(i)), expected[i]);
    // 10 is the first value past the table and -1 lies just before it, so both ends of the range
    // are covered.
    EXPECT_EQ(MachineTypeName(static_cast<MachineType>(10)), "?");
    EXPECT_EQ(MachineTypeName(static_cast<MachineType>(-1)), "?");
}

TEST(NameTables, FindsMachinesByAnyOfTheirNames)
{
    struct Case {
        const char* name;
        MachineType type;
    };
    const Case cases[] = {
        {"zx spectrum +2a", MACHINE_ZXSPECTRUMPLUS2A},
        {"PLUS2A", MACHINE_ZXSPECTRUMPLUS2A},
        {"ZXSPECTRUM48", MACHINE_ZXSPECTRUM48},
        {"Cantab Jupiter ACE", MACHINE_JUPITERACE},
        {"ace", MACHINE_JUPITERACE},
        {"zx81", MACHINE_ZX81},
        {"128K", MACHINE_ZXSPECTRUM128},
        {"<none>", MACHINE_NONE},
        {"", MACHINE_NONE},
        {"48", MACHINE_NONE},
        {"ZX Spectrum 48k ", MACHINE_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(MachineTypeFromName(c.name), c.type) << c.name;

    // The short-name lookup knows short and long names but not the display names.
    EXPECT_EQ(MachineTypeFromShortName("plus3"), MACHINE_ZXSPECTRUMPLUS3);
    EXPECT_EQ(MachineTypeFromShortName("jupiterace"), MACHINE_JUPITERACE);
    EXPECT_EQ(MachineTypeFromShortName("ZX Spectrum 48k"), MACHINE_NONE);
}

TEST(NameTables, ListsShortThenLongMachineNames)
{
    // Both halves keep one machine order, so entries n and n + 9 name the same machine: "48k" is
    // entry 1 and "ZXSPECTRUM48" entry 10. MACHINE_NONE has no entry.
    const std::vector<std::string> expected = {
        "16k",          "48k",          "128k",          "plus2",           "plus2a",
        "plus3",        "zx80",         "zx81",          "ace",             "ZXSPECTRUM16",
        "ZXSPECTRUM48", "ZXSPECTRUM128", "ZXSPECTRUMPLUS2", "ZXSPECTRUMPLUS2A", "ZXSPECTRUMPLUS3",
        "ZX80",         "ZX81",         "JUPITERACE",
    };
    EXPECT_EQ(MachineNameList(), expected);
}

TEST(NameTables, NamesRomSlotsAndRamPages)
{
    struct Case {
        std::string actual;
        const char* expected;
    };
    // 0xFF reads "None", but its neighbour 0xFE is already an error. Bad numbers are shown in hex,
    // padded to two digits: 20 gives "$14" and 10 gives "$0A".
    const Case cases[] = {
        {RomIdName(0), "ZX Spectrum 48K"},
        {RomIdName(4), "ZX Spectrum +2 ROM 1"},
        {RomIdName(12), "ZX Spectrum +3 ROM 3"},
        {RomIdName(ROM_CURRAH_USOURCE), "Currah uSource"},
        {RomIdName(19), "Snapshot placeholder"},
        {RomIdName(20), "ROM # out of range ($14)"},
        {RomIdName(0xFE), "ROM # out of range ($FE)"},
        {RomIdName(0xFF), "None"},
        {RamPageName(0), "RAM Page 0"},
        {RamPageName(7), "RAM Page 7"},
        {RamPageName(kRamPageMultiface), "Multiface RAM"},
        {RamPageName(kRamPageChroma), "Chroma RAM"},
        {RamPageName(10), "RAM # out of range ($0A)"},
        {RamPageName(0xFF), "None"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(NameTables, NamesFileClassesAndJoysticks)
{
    const char* classes[] = {"unknown", "snapshot", "tape", "mdrv", "disk", "poke", "script", "assembly"};
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(FileClassName(static_cast<FileClass>(i)), classes[i]);
    EXPECT_EQ(FileClassName(static_cast<FileClass>(8)), "<bad class>");
    EXPECT_EQ(FileClassName(static_cast<FileClass>(-1)), "<bad class>");

    EXPECT_EQ(EmulatedJoystickName(JOYSTICK_NONE), "None");
    EXPECT_EQ(EmulatedJoystickName(JOYSTICK_CURSOR_AGF_PROTEK), "Cursor / AGF / Protek");
    EXPECT_EQ(EmulatedJoystickName(JOYSTICK_SINCLAIR_PORT2), "Sinclair Interface 2, Port 2");
    EXPECT_EQ(EmulatedJoystickName(JOYSTICK_FULLER), "Fuller Joystick");
    EXPECT_EQ(EmulatedJoystickName(static_cast<EmulatedJoystick>(7)), "<Unknown EmulatedJoystick type #7>");
    // The number is printed as unsigned 32-bit, so -1 becomes 2^32 - 1 = 4294967295.
    EXPECT_EQ(EmulatedJoystickName(static_cast<EmulatedJoystick>(-1)), "<Unknown EmulatedJoystick type #4294967295>");
}

TEST(FileTyping, ClassifiesEveryType)
{
    // Rows follow the FileType values. An extra row would not compile, but a missing one would
    // silently become zero, the class named "unknown", and only show up as a failed comparison.
    const FileClass expected[FILETYPE_COUNT] = {
        FILECLASS_SNAPSHOT, FILECLASS_SNAPSHOT, FILECLASS_SNAPSHOT, FILECLASS_SNAPSHOT, FILECLASS_SNAPSHOT,
        FILECLASS_SNAPSHOT, FILECLASS_SNAPSHOT, FILECLASS_SNAPSHOT, FILECLASS_SNAPSHOT, FILECLASS_SNAPSHOT,
        FILECLASS_TAPE,     FILECLASS_TAPE,     FILECLASS_TAPE,     FILECLASS_TAPE,     FILECLASS_TAPE,
        FILECLASS_DISK,     FILECLASS_TAPE,     FILECLASS_TAPE,     FILECLASS_TAPE,     FILECLASS_TAPE,
        FILECLASS_TAPE,     FILECLASS_SNAPSHOT, FILECLASS_MDRV,     FILECLASS_POKE,     FILECLASS_SCRIPT,
        FILECLASS_ASSEMBLY, FILECLASS_ASSEMBLY,
    };
    for (int32_t i = 0; i < FILETYPE_COUNT; ++i) {
        EXPECT_EQ(FileClassOfType(static_cast<FileType>(i)), expected[i]) << i;
    }
    EXPECT_EQ(FileClassOfType(FILETYPE_NONE), FILECLASS_UNKNOWN);
    EXPECT_EQ(FileClassOfType(FILETYPE_COUNT), FILECLASS_UNKNOWN);
}

TEST(FileTyping, TypesPathsByExtension)
{
    struct Case {
        std::wstring path;
        FileType type;
    };
    // Only what follows the last dot of the file name counts: "Manic.tar.tzx" is a TZX file, while
    // a dot in a folder name or at the very start of the name gives no extension. Case is folded
    // for ASCII letters, but 0xC1, which is 'A' + 0x80, must not pass for an "a".
    const Case cases[] = {
        {L"C:\\Games\\Manic.SNA", FILETYPE_SNA},
        {L"C:\\Games\\Manic.tar.tzx", FILETYPE_TZX},
        {L"C:\\Games\\README", FILETYPE_NONE},
        {L"C:\\Games\\.tap", FILETYPE_NONE},
        {L"C:\\Games\\game.", FILETYPE_NONE},
        {L"C:\\Games\\..", FILETYPE_NONE},
        {L"C:\\Games.sna\\game", FILETYPE_NONE},
        {L"/home/u/games/knight.Z80", FILETYPE_Z80},
        {L"mixed/sep\\prog.P", FILETYPE_P},
        {L"C:prog.81", FILETYPE_81},
        {L"game.o", FILETYPE_O},
        {L"game.p81", FILETYPE_P81},
        {L"game.asm", FILETYPE_ASM},
        {L"game.s", FILETYPE_S},
#ifdef _WIN32
        {L"game.sna:Zone.Identifier", FILETYPE_SNA},
#else
        // What Windows keeps in a stream is a file of its own on Linux.
        {L"game.sna:Zone.Identifier", FILETYPE_NONE},
        {L"/home/u/games/Renegade: Target.z80", FILETYPE_Z80},
#endif
        {L"game.snap", FILETYPE_NONE},
        {L"game.sn", FILETYPE_NONE},
        {std::wstring(L"caf") + wchar_t(0xE9) + L".lua", FILETYPE_LUA},
        {std::wstring(L"game.t") + wchar_t(0xC1) + L"p", FILETYPE_NONE},
        {L"", FILETYPE_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(FileTypeFromPath(c.path), c.type) << utils::WideToUtf8(c.path);
}

TEST(FileTyping, FallsBackToTheSizeOnlyWithoutAKnownExtension)
{
    struct Case {
        uint64_t size;
        const wchar_t* path;
        FileType type;
    };
    // A known extension wins over the size: 49179 bytes named "snap.tap" stay a tape. Otherwise
    // the size must match exactly, so 6912 bytes are a screen and 6913 are nothing.
    const Case cases[] = {
        {6912, L"screen.bin", FILETYPE_SCR},   {6912, L"screen", FILETYPE_SCR},
        {49179, L"snap.bin", FILETYPE_SNA},    {49179, L"snap.sna", FILETYPE_SNA},
        {49179, L"snap.tap", FILETYPE_TAP},    {6912, L"screen.z80", FILETYPE_Z80},
        {6913, L"screen.bin", FILETYPE_NONE},  {131103, L"snap", FILETYPE_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(FileTypeFromPathOrSize(c.size, c.path), c.type) << c.size;
}

TEST(FileTyping, ListsTapeExtensions)
{
    const std::vector<std::string> expected = {".tap", ".csw", ".tzx", ".pzx", ".wav", ".80", ".o", ".81", ".p", ".p81"};
    EXPECT_EQ(TapeExtensionList(), expected);
}

TEST(NameTables, ParsesTheReleaseVersion)
{
    // Both start at -1 so that an output left unwritten fails; a start of 0 would hide a missing
    // minor number.
    int32_t major = -1;
    int32_t minor = -1;
    GetVersionNumbers(major, minor);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 0);
}

} // namespace
