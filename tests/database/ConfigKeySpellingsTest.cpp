// Another tool may leave a key in a side table spelled as the program never writes it: a
// text, a blob, a real, an integer past 32 bits. The save finds the row of a key by
// comparing the key column with the key it writes; the load must take the same row, or
// the user's edit goes to a row the next load does not read. A row of another spelling is
// neither read nor written.
#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ConfigTestSupport.h"
#include "DatabaseTestSupport.h"
#include "database/ConfigStore.h"

namespace {

using lumo::test::FileDatabase;
using lumo::test::QueryText;

constexpr char kUuid[] = "c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3";
constexpr auto kModel = static_cast<MachineType>(3);

// A side table whose rows are written by key; its key here is 3 (or kUuid).
struct KeyedTable {
    const char* name;
    const char* table;
    const char* key;   // the key's column
    const char* value; // the column that the test reads and edits
    const char* row;   // SQL values of a row, with KEY and VALUE to be replaced
    const char* honestKey;
    std::string (*read)(const Settings&); // the value of the key, or "none"
    void (*edit)(Settings&);              // makes it 30
};

std::string Number(int32_t value) { return std::to_string(value); }

const KeyedTable kIntegerKeyedTables[] = {
    {"Snippet", "snippet", "snp_num", "snp_name", "0, KEY, 'VALUE', 'code'", "3",
     [](const Settings& settings) { return settings.snippets.entries[2].name; },
     [](Settings& settings) {
         settings.snippets.entries[2].name = "30";
         settings.snippets.changed = true;
     }},
    {"MemoryTab", "dbgmemorytab", "dmt_tabnum", "dmt_address", "KEY, VALUE, '', 0, '', '', '', 'tab'", "3",
     [](const Settings& settings) {
         return settings.memoryTabs.count(3) != 0 ? Number(settings.memoryTabs.at(3).address) : "none";
     },
     [](Settings& settings) {
         settings.memoryTabs[3].address = 30;
         settings.memoryTabs[3].changed = true;
     }},
    {"Window", "windows", "win_id", "win_x", "KEY, VALUE, 0, 0, 0, 1", "3",
     [](const Settings& settings) {
         return settings.windowPlacements[3].changed ? Number(settings.windowPlacements[3].x) : "none";
     },
     [](Settings& settings) {
         settings.windowPlacements[3].x = 30;
         settings.windowPlacements[3].changed = true;
     }},
    {"Rom", "rom", "rom_type", "rom_symboltype", "KEY, 0, '', 0, VALUE, '', 0, ''", "3",
     [](const Settings& settings) { return Number(settings.romSettings[3].symbolType); },
     [](Settings& settings) {
         settings.romSettings[3].symbolType = 30;
         settings.romSettings[3].changed = true;
     }},
    {"PeripheralMask", "peripherals", "per_model", "per_peripherals", "KEY, VALUE", "3",
     [](const Settings& settings) {
         return settings.peripheralMasks.count(kModel) != 0 ? Number(settings.peripheralMasks.at(kModel)) : "none";
     },
     [](Settings& settings) { settings.peripheralMasks[kModel] = 30; }},
};

template <class Customs>
auto* FindCustom(Customs& customs)
{
    const auto found = std::find_if(customs.begin(), customs.end(),
                                    [](const SnapshotCustom& custom) { return custom.uuid == kUuid; });
    return found == customs.end() ? nullptr : &*found;
}

const KeyedTable kTextKeyedTables[] = {
    {"SnapshotCustom", "snapcustom", "snc_uuid", "snc_peripherals", "KEY, 'name', 0, VALUE, 0",
     "'c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3'",
     [](const Settings& settings) {
         const SnapshotCustom* custom = FindCustom(settings.snapshotCustoms);
         return custom != nullptr ? Number(custom->peripherals) : "none";
     },
     [](Settings& settings) { FindCustom(settings.snapshotCustoms)->peripherals = 30; }},
};

// The key of the second row, as SQL; KEY stands for the table's honest key.
struct KeySpelling {
    const char* name;
    const char* key;
    bool isTheKey; // the save's comparison finds it as the honest key
};

const KeySpelling kIntegerSpellings[] = {
    {"Text3x", "'3x'", false},
    // The column's type turns these into the integer 3 as they are stored.
    {"Text3", "'3'", true},
    {"Real3", "3.0", true},
    {"Real3Point5", "3.5", false},
    {"Blob3", "x'33'", false},
    // 3 once cut to 32 bits.
    {"PastThirtyTwoBits", "4294967299", false},
    {"NegativePastThirtyTwoBits", "-4294967293", false},
    {"Huge", "9223372032559808515", false},
};

const KeySpelling kTextSpellings[] = {
    {"Text", "KEY", true},
    {"Blob", "CAST(KEY AS BLOB)", false},
    {"TextWithNulAtTheEnd", "KEY || x'00'", false},
    {"TextWithNulInside", "KEY || x'00' || 'x'", false},
};

std::string Replaced(std::string text, const std::string& word, const std::string& by)
{
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size())) {
        text.replace(at, word.size(), by);
    }
    return text;
}

std::string Row(const KeyedTable& table, const std::string& key, int value)
{
    return std::string("INSERT INTO ") + table.table + " VALUES(" +
           Replaced(Replaced(table.row, "KEY", key), "VALUE", std::to_string(value)) + ");";
}

// The first two rows, key (type and bytes) and value.
std::vector<std::string> FirstRows(Connection& connection, const KeyedTable& table)
{
    const std::string row = std::string("typeof(") + table.key + ") || ' ' || hex(" + table.key + ") || ' = ' || " +
                            table.value;
    const std::string text = QueryText(connection, "SELECT group_concat(row, ' | ') FROM (SELECT " + row + " AS row FROM " +
                                                       table.table + " ORDER BY rowid LIMIT 2);");
    const size_t cut = text.find(" | ");
    if (cut == std::string::npos) return {text};
    return {text.substr(0, cut), text.substr(cut + 3)};
}

std::string WithValue(const std::string& row, const std::string& value)
{
    return row.substr(0, row.rfind(" = ") + 3) + value;
}

Settings LoadedSettings(Connection& connection)
{
    Settings settings;
    settings.programKind = kScreensaverProgramKind;
    EXPECT_TRUE(ConfigStore(settings, &connection).LoadAll());
    return settings;
}

void PrintTo(const KeyedTable& table, std::ostream* out) { *out << table.name; }
void PrintTo(const KeySpelling& spelling, std::ostream* out) { *out << spelling.key; }

using KeySpellingCase = std::tuple<KeyedTable, KeySpelling>;

class KeySpelledOtherwise : public ::testing::TestWithParam<KeySpellingCase> {};

// The first row of the key is spelled honestly, a later one otherwise: the value saved is
// the value read back, and of the two rows only the key's last is written.
TEST_P(KeySpelledOtherwise, LeavesTheEditWhereTheLoadReadsIt)
{
    const auto& [table, spelling] = GetParam();
    // Rebuilt without the table's UNIQUE and key, as another tool may leave it: two rows
    // may then hold the same key, and a key may hold any value.
    FileDatabase file(("INSERT INTO configuration VALUES('Muted', 1);"
                       "CREATE TABLE copy AS SELECT * FROM " + std::string(table.table) + "; DROP TABLE " + table.table +
                       "; ALTER TABLE copy RENAME TO " + table.table + ";" +
                       Row(table, table.honestKey, 10) + Row(table, Replaced(spelling.key, "KEY", table.honestKey), 20))
                          .c_str());
    const std::vector<std::string> before = FirstRows(file.Get(), table);
    ASSERT_EQ(before.size(), 2u) << before[0];

    Settings settings = LoadedSettings(file.Get());
    EXPECT_EQ(table.read(settings), spelling.isTheKey ? "20" : "10");
    table.edit(settings);
    ConfigStore store(settings, &file.Get());
    ASSERT_TRUE(store.SaveAll()) << store.SaveFailure().words;

    EXPECT_EQ(table.read(LoadedSettings(file.Get())), "30");
    const std::vector<std::string> expected =
        spelling.isTheKey ? std::vector{before[0], WithValue(before[1], "30")}
                          : std::vector{WithValue(before[0], "30"), before[1]};
    EXPECT_EQ(FirstRows(file.Get(), table), expected);
}

std::string CaseName(const ::testing::TestParamInfo<KeySpellingCase>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(IntegerKeys, KeySpelledOtherwise,
                         ::testing::Combine(::testing::ValuesIn(kIntegerKeyedTables),
                                            ::testing::ValuesIn(kIntegerSpellings)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(TextKeys, KeySpelledOtherwise,
                         ::testing::Combine(::testing::ValuesIn(kTextKeyedTables), ::testing::ValuesIn(kTextSpellings)),
                         CaseName);

// A tool that wrote the table while its key column had no type, and gave the column its
// type afterwards by editing the schema, leaves a key 3.0 as a real, which the type would
// have made an integer; keyed wider, by the address too, the table keeps both rows. The
// save's comparison takes it for 3 all the same, and so must the load, or it would read
// the earlier row and the save write this one.
TEST(KeySpelledAsARealOfAnIntegersValue, IsThatKey)
{
    const KeyedTable& tabs = kIntegerKeyedTables[1];
    FileDatabase file("INSERT INTO configuration VALUES('Muted', 1);");
    sqlite3* tool = nullptr;
    ASSERT_EQ(sqlite3_open(file.Path().string().c_str(), &tool), SQLITE_OK);
    const std::string craft =
        "DROP TABLE dbgmemorytab; CREATE TABLE dbgmemorytab(dmt_tabnum, dmt_address INTEGER, dmt_expression TEXT, "
        "dmt_follow INTEGER, dmt_finddata TEXT, dmt_replacedata TEXT, dmt_count TEXT, dmt_tab_name TEXT);"
        "CREATE UNIQUE INDEX by_address ON dbgmemorytab(dmt_tabnum, dmt_address);" +
        Row(tabs, "3", 10) + Row(tabs, "3.0", 20) +
        "PRAGMA writable_schema = ON;"
        "UPDATE sqlite_schema SET sql = replace(sql, 'dmt_tabnum,', 'dmt_tabnum INTEGER,') "
        "WHERE name = 'dbgmemorytab';";
    EXPECT_EQ(sqlite3_exec(tool, craft.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(tool);
    sqlite3_close(tool);
    file.Reopen();
    Connection& connection = file.Get();
    ASSERT_EQ(QueryText(connection, "SELECT typeof(dmt_tabnum) FROM dbgmemorytab ORDER BY rowid DESC LIMIT 1;"),
              "real");
    const std::vector<std::string> before = FirstRows(connection, tabs);

    Settings settings = LoadedSettings(connection);
    EXPECT_EQ(tabs.read(settings), "20");
    tabs.edit(settings);
    ASSERT_TRUE(ConfigStore(settings, &connection).SaveAll());

    EXPECT_EQ(tabs.read(LoadedSettings(connection)), "30");
    // The save writes the whole row, its key as an integer.
    EXPECT_EQ(FirstRows(connection, tabs), (std::vector<std::string>{before[0], "integer 33 = 30"}));
}

} // namespace
