// The names of tape metadata: archive-information fields both ways, hardware types, ids
// and compatibility values, and the cached tape extensions.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tape/TapeMetadata.h"

namespace {

using HardwareEntry = CassetteBlock::HardwareEntry;

// Pins the exact strings and ids that the tape metadata lookups give back, since these texts are
// shown as they stand. Most expectations sit in pairs on the edge of a table: the last number that
// has a name, then the first one beyond it, which must fall back to the bare number or to an
// "unknown" text. The reverse lookup from name to id runs from a table of cases, and the last test
// checks that the extension list is one shared object.
TEST(ArchiveInfoNames, NameEveryFieldAndTheUnknown)
{
    EXPECT_EQ(ArchiveInfoName(0), "Title");
    EXPECT_EQ(ArchiveInfoName(8), "Origin");
    EXPECT_EQ(ArchiveInfoName(255), "Comment");
    EXPECT_EQ(ArchiveInfoName(9), "<Unknown info type #9>");
    EXPECT_EQ(ArchiveInfoNames(), (std::vector<std::string>{"Title", "Publisher", "Author", "Year", "Language", "Type",
                                                            "Price", "Protection", "Origin", "Comment"}));
}

// An empty id means that the lookup of this text must fail.
struct NameLookup {
    const char* name;
    const char* text;
    std::optional<uint8_t> id;
};

class ArchiveInfoIdLookup : public ::testing::TestWithParam<NameLookup> {};

TEST_P(ArchiveInfoIdLookup, MatchesWholeNamesInAnyCase)
{
    // 77 is a marker: no case expects it as an id, so a lookup that fails but still writes to id
    // shows up.
    uint8_t id = 77;
    const bool found = ArchiveInfoIdFromName(GetParam().text, &id);
    EXPECT_EQ(found, GetParam().id.has_value());
    EXPECT_EQ(id, GetParam().id.value_or(77)) << "a failed lookup leaves the id alone";
}

INSTANTIATE_TEST_SUITE_P(Names, ArchiveInfoIdLookup,
                         ::testing::Values(NameLookup{"AsWritten", "Title", 0}, NameLookup{"LowerCase", "title", 0},
                                           NameLookup{"UpperCase", "TITLE", 0}, NameLookup{"Comment", "Comment", 255},
                                           NameLookup{"OneLetterMore", "Titles", std::nullopt},
                                           NameLookup{"OneLetterLess", "Titl", std::nullopt},
                                           NameLookup{"Empty", "", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// Joystick id 4 has a name and 5 has none, so 5 comes back as a bare number. For type 3 even id 0
// stays bare, because only the ids of computers and joysticks are named here.
TEST(HardwareNames, NameTypesAndTheIdsOfComputersAndJoysticks)
{
    EXPECT_EQ(HardwareTypeName(4), "4 (Joysticks)");
    EXPECT_EQ(HardwareTypeName(16), "16 (Graphics)");
    EXPECT_EQ(HardwareTypeName(17), "17");
    EXPECT_EQ(HardwareIdName(HardwareEntry{0, 45, 0}), "45 (ZX-97)");
    EXPECT_EQ(HardwareIdName(HardwareEntry{0, 46, 0}), "46");
    EXPECT_EQ(HardwareIdName(HardwareEntry{4, 4, 0}), "4 (Fuller)");
    EXPECT_EQ(HardwareIdName(HardwareEntry{4, 5, 0}), "5");
    EXPECT_EQ(HardwareIdName(HardwareEntry{3, 0, 0}), "0");
}

// An unrecognised usage value is printed in hexadecimal. 7 looks the same in both bases, so the
// case of 200, which must read c8, is the one that proves it.
TEST(HardwareNames, EntryTextsSayHowTheProgramUsesTheHardware)
{
    EXPECT_EQ(HardwareEntryText(HardwareEntry{0, 1, 0}), "type 0 (Computers), id 1 (ZX Spectrum 48k, Plus) runs on this machine");
    EXPECT_EQ(HardwareEntryText(HardwareEntry{3, 2, 3}), "type 3 (Sound devices), id 2 does not run with this hardware");
    EXPECT_EQ(HardwareEntryText(HardwareEntry{20, 12, 7}), "type 20, id 12 <has unrecognised hardware information value of 7>");
    EXPECT_EQ(HardwareEntryText(HardwareEntry{20, 12, 200}), "type 20, id 12 <has unrecognised hardware information value of c8>");
}

TEST(TapeExtensions, AreBuiltOnce)
{
    const std::vector<std::string>& first = CachedTapeExtensions();
    EXPECT_EQ(first, (std::vector<std::string>{".tap", ".csw", ".tzx", ".pzx", ".wav", ".80", ".o", ".81", ".p", ".p81"}));
    // Comparing addresses, not contents, shows that the second call returns the same vector and
    // not an equal copy.
    EXPECT_EQ(&CachedTapeExtensions(), &first);
}

} // namespace
