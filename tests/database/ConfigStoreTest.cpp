#include "database/ConfigStore.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ConfigTestSupport.h"
#include "DatabaseTestSupport.h"
#include "database/Database.h"
#include "foundation/DefaultSnippets.h"
#include "foundation/SettingsKeys.h"
#include "foundation/TextEncoding.h"
#include "support/LogCapture.h"
#include "support/SharedData.h"
#include "support/TestNames.h"

namespace {

using lumo::test::ExecInTransaction;
using lumo::test::FieldText;
using lumo::test::FindKey;
using lumo::test::QueryText;
using lumo::test::SchemaDatabase;

constexpr int32_t kScreensaver = 2;

// Gives every keyed field a value other than its default that its load rule accepts.
void EditEveryKey(Settings& settings)
{
    int number = 0;
    for (const SettingKey& key : SettingKeys()) {
        ++number;
        std::visit(
            [&](const auto& field) {
                auto& member = settings.*field.member;
                using Member = std::remove_reference_t<decltype(member)>;
                if constexpr (std::is_same_v<Member, bool>) {
                    member = !member;
                } else if constexpr (std::is_same_v<Member, int16_t>) {
                    member = static_cast<int16_t>(-100 - number); // high bit set
                } else if constexpr (std::is_same_v<Member, int32_t> || std::is_same_v<Member, int64_t>) {
                    member = -1000 * number;
                } else if constexpr (std::is_same_v<Member, uint64_t>) {
                    member = 7;
                } else if constexpr (std::is_same_v<Member, double>) {
                    member = number + 0.25;
                } else if constexpr (std::is_same_v<Member, std::string>) {
                    member = "Text \xC3\xBC " + std::to_string(number);
                } else {
                    member = L"C:\\Spiele\\\x00FC\xD83D\xDE00\\" + std::to_wstring(number);
                }
            },
            key.field);
    }
    settings.PlaySelection = 1;
    settings.PlayMode = 0;
    settings.IF1Microdrives = 8;
    settings.AutorunSnippetNum = 10;
    settings.LastSnippetViewed = 9;
}

template <class Map>
void ExpectSameMemoryTabs(const Map& saved, const Map& loaded)
{
    ASSERT_EQ(saved.size(), loaded.size());
    for (const auto& [number, tab] : saved) {
        const DebuggerMemoryTab& other = loaded.at(number);
        EXPECT_EQ(other.tabName, tab.tabName);
        EXPECT_EQ(other.expression, tab.expression);
        EXPECT_EQ(other.findData, tab.findData);
        EXPECT_EQ(other.replaceData, tab.replaceData);
        EXPECT_EQ(other.count, tab.count);
        EXPECT_EQ(other.address, tab.address);
        EXPECT_EQ(other.follow, tab.follow);
        EXPECT_FALSE(other.changed);
    }
}

// One kind of persisted data: how the test changes it, and how it checks that a
// save and a load brought it back.
struct Persisted {
    const char* name;
    std::function<void(Settings&)> edit;
    std::function<void(const Settings& saved, const Settings& loaded)> expectSame;
};

const std::vector<Persisted> kPersisted = {
    {"keys", EditEveryKey,
     [](const Settings& saved, const Settings& loaded) {
         for (const SettingKey& key : SettingKeys()) {
             // Only ever written: a load leaves the field alone.
             const Settings& expected = key.name == "ImportedFromLS1" ? Settings() : saved;
             EXPECT_EQ(FieldText(loaded, key), FieldText(expected, key)) << key.name;
         }
     }},
    {"recent lists",
     [](Settings& s) {
         for (size_t list = 0; list < kRecentListCount; ++list) {
             for (int entry = 0; entry < 3; ++entry) {
                 s.recentLists[list].Add(L"/games/\x00E9t\x00E9/" + std::to_wstring(list) + L"-" +
                                         std::to_wstring(entry) + L".z80");
             }
         }
     },
     [](const Settings& saved, const Settings& loaded) {
         for (size_t list = 0; list < kRecentListCount; ++list) {
             EXPECT_EQ(loaded.recentLists[list].Entries(), saved.recentLists[list].Entries()) << list;
             EXPECT_FALSE(loaded.recentLists[list].IsChanged());
         }
     }},
    {"histories",
     [](Settings& s) {
         for (size_t history = 0; history < kHistoryCount; ++history) {
             for (size_t entry = 0; entry < history + 2; ++entry) {
                 s.histories[history].entries.push_back("ld a,\xE2\x82\xAC" + std::to_string(history * 10 + entry));
             }
             s.histories[history].changed = true;
         }
     },
     [](const Settings& saved, const Settings& loaded) {
         for (size_t history = 0; history < kHistoryCount; ++history) {
             EXPECT_TRUE(loaded.histories[history].entries == saved.histories[history].entries) << history;
         }
     }},
    {"snippets",
     [](Settings& s) {
         s.snippets.entries[4] = {"Mine", "print(\"\xC3\xA9\")\n"};
         s.snippets.entries[9] = {"Last", ""};
         s.snippets.changed = true;
     },
     [](const Settings& saved, const Settings& loaded) {
         EXPECT_EQ(loaded.snippets.entries, saved.snippets.entries);
         EXPECT_FALSE(loaded.snippets.changed);
     }},
    {"window placements",
     [](Settings& s) {
         s.windowPlacements[0] = {-20, 30, 640, 480, 3, true};
         s.windowPlacements[14] = {1, 2, 3, 4, 0, true};
     },
     [](const Settings& saved, const Settings& loaded) { EXPECT_EQ(loaded.windowPlacements, saved.windowPlacements); }},
    {"shown messages",
     [](Settings& s) {
         s.messagesShown.ids = {-2, 3, 17};
         s.messagesShown.changed = true;
     },
     [](const Settings& saved, const Settings& loaded) {
         EXPECT_EQ(loaded.messagesShown.ids, saved.messagesShown.ids);
         EXPECT_FALSE(loaded.messagesShown.changed);
     }},
    {"ROM settings",
     [](Settings& s) {
         s.romSettings[0] = {L"/roms/\x00FC.rom", L"/roms/48.sym", L"", 3, true, true, false, true};
         s.romSettings[19] = {L"", L"", L"C:\\listing.lst", -1, false, false, true, true};
     },
     [](const Settings& saved, const Settings& loaded) { EXPECT_EQ(loaded.romSettings, saved.romSettings); }},
    {"debugger memory tabs",
     [](Settings& s) {
         s.memoryTabs[1] = {"Screen", "16384", "", "", "", 0x4000, false, true};
         s.memoryTabs[7] = {"Top \xC3\xBC", "hl+1", "AA BB", "CC", "12", 0xFFFF, true, true};
     },
     [](const Settings& saved, const Settings& loaded) { ExpectSameMemoryTabs(saved.memoryTabs, loaded.memoryTabs); }},
    {"peripheral masks",
     [](Settings& s) {
         s.peripheralMasks[MACHINE_ZXSPECTRUM48] = 0x5;
         s.peripheralMasks[MACHINE_ZX81] = 1 << 19;
     },
     [](const Settings& saved, const Settings& loaded) { EXPECT_EQ(loaded.peripheralMasks, saved.peripheralMasks); }},
    {"snapshot customisations",
     [](Settings& s) {
         s.snapshotCustoms[0].displayName = "Renamed \xC3\xA9";
         s.snapshotCustoms[0].ambiguousModel = true;
         s.snapshotCustoms.push_back({"0123456789abcdef0123456789abcdef01234567", "New", MACHINE_ZXSPECTRUMPLUS3,
                                      0x3, false});
     },
     [](const Settings& saved, const Settings& loaded) { EXPECT_EQ(loaded.snapshotCustoms, saved.snapshotCustoms); }},
};

// Saves every kind of persisted data with the store of `programKind` and checks that a
// load brings it back.
void ExpectRoundTrip(Connection& connection, int32_t programKind)
{
    Settings saved;
    saved.programKind = programKind;
    for (const Persisted& persisted : kPersisted) persisted.edit(saved);
    ASSERT_TRUE(ConfigStore(saved, &connection).SaveAll());

    Settings loaded;
    loaded.programKind = programKind;
    ConfigStore store(loaded, &connection);
    ASSERT_TRUE(store.LoadAll());
    EXPECT_FALSE(store.ReadFailed());
    for (const Persisted& persisted : kPersisted) {
        SCOPED_TRACE(persisted.name);
        persisted.expectSame(saved, loaded);
    }
}

class RoundTrip : public ::testing::TestWithParam<int32_t> {};

TEST_P(RoundTrip, EveryKeyAndSideTableComesBackAsSaved)
{
    SchemaDatabase database;
    ExpectRoundTrip(database.Get(), GetParam());

    // The keys went to the table of the program kind and nowhere else.
    const bool screensaver = GetParam() == kScreensaver;
    const std::string keyRows = std::to_string(SettingKeys().size());
    EXPECT_EQ(QueryText(database.Get(), "SELECT count(*) FROM configuration WHERE cfg_key<>'created by';"),
              screensaver ? keyRows : "0");
    EXPECT_EQ(QueryText(database.Get(), "SELECT count(*) FROM guiconfig;"), screensaver ? "0" : keyRows);
}

// A later release or the other program kind may give the tables columns of their own,
// in the middle as well as at the end: the store names every column it reads and writes.
TEST_P(RoundTrip, TablesWithColumnsOfALaterReleaseWorkAlike)
{
    SchemaDatabase database;
    Connection& connection = database.Get();
    for (const char* table : {"configuration", "guiconfig", "peripherals", "recent", "messages_shown",
                              "rom", "dbgmemorytab", "snapcustom", "snippet"}) {
        const std::string sql = std::string("ALTER TABLE ") + table + " ADD COLUMN later_note TEXT DEFAULT 'later';";
        ASSERT_EQ(connection.Exec(sql.c_str()), SQLITE_OK) << table;
    }
    ASSERT_EQ(connection.Exec("DROP TABLE windows; CREATE TABLE windows(win_later INTEGER NOT NULL DEFAULT 0, win_id "
                              "INTEGER, win_x INTEGER, win_y INTEGER, win_width INTEGER, win_height INTEGER, win_state "
                              "INTEGER, UNIQUE (win_id));"),
              SQLITE_OK);
    ExpectRoundTrip(connection, GetParam());
}

INSTANTIATE_TEST_SUITE_P(ProgramKinds, RoundTrip, ::testing::Values(kScreensaver, 0, 1),
                         [](const auto& info) { return "Kind" + std::to_string(info.param); });

struct StoredKeyCase {
    const char* key;
    const char* stored; // SQL expression of the stored value
    const char* loaded; // the field afterwards, as text
};

void PrintTo(const StoredKeyCase& test, std::ostream* out) { *out << test.key << " = " << test.stored; }

class StoredKey : public ::testing::TestWithParam<StoredKeyCase> {};

TEST_P(StoredKey, IsReadByItsTypeAndLoadRule)
{
    const StoredKeyCase& test = GetParam();
    SchemaDatabase database;
    database->Exec("INSERT INTO configuration VALUES('Muted', 1);");
    const std::string insert =
        "INSERT OR REPLACE INTO configuration VALUES('" + std::string(test.key) + "', " + test.stored + ");";
    ASSERT_EQ(database->Exec(insert.c_str()), SQLITE_OK);

    Settings settings;
    settings.programKind = kScreensaver;
    settings.CalculatorInput = "kept";
    settings.ArchiveFolder = L"kept";
    EXPECT_TRUE(ConfigStore(settings, &database.Get()).LoadAll());
    EXPECT_EQ(FieldText(settings, FindKey(test.key)), test.loaded);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, StoredKey,
    ::testing::Values(StoredKeyCase{"PlaySelection", "-1", "0"}, StoredKeyCase{"PlaySelection", "2", "0"},
                      StoredKeyCase{"PlaySelection", "1", "1"}, StoredKeyCase{"PlayMode", "0", "0"},
                      StoredKeyCase{"PlayMode", "2", "1"}, StoredKeyCase{"IF1Microdrives", "8", "8"},
                      StoredKeyCase{"IF1Microdrives", "9", "2"}, StoredKeyCase{"IF1Microdrives", "-1", "2"},
                      StoredKeyCase{"EmulationSpeedPercent", "0", "100"},
                      StoredKeyCase{"EmulationSpeedPercent", "250", "250"},
                      StoredKeyCase{"AutorunSnippetNum", "25", "10"}, StoredKeyCase{"AutorunSnippetNum", "-1", "10"},
                      StoredKeyCase{"AutorunSnippetNum", "4", "4"}, StoredKeyCase{"LastSnippetViewed", "12", "9"},
                      StoredKeyCase{"LastSnippetViewed", "9", "9"}, StoredKeyCase{"ZX80RAMSize", "65535", "-1"},
                      StoredKeyCase{"ZX81RAMSize", "65536", "0"}, StoredKeyCase{"JupiterRAMSize", "19", "19"},
                      StoredKeyCase{"LastOptionsPage", "4294967301", "5"},
                      StoredKeyCase{"LastOptionsPage", "-3", "-3"}, StoredKeyCase{"ImportedFromLS1", "1", "0"},
                      StoredKeyCase{"PlayTime", "'12abc'", "12"}, StoredKeyCase{"PlayTime", "'abc'", "0"},
                      StoredKeyCase{"PlayTime", "NULL", "0"}, StoredKeyCase{"ShowInformationBarMessages", "NULL", "0"},
                      StoredKeyCase{"Issue2", "'7'", "1"}, StoredKeyCase{"DisplayScale", "'2.5'", "2.5"},
                      StoredKeyCase{"DisplayScale", "NULL", "0"}, StoredKeyCase{"CalculatorInput", "NULL", "kept"},
                      StoredKeyCase{"ArchiveFolder", "NULL", "kept"},
                      StoredKeyCase{"ArchiveFolder", "'/home/\xC3\xBC'", "/home/\xC3\xBC"}),
    [](const ::testing::TestParamInfo<StoredKeyCase>& info) {
        std::string stored = info.param.stored;
        if (stored.starts_with('-')) stored.replace(0, 1, "Minus");
        return std::string(info.param.key) + "_" + lumo::test::TestName(stored);
    });

TEST(ConfigStoreValues, AreStoredInTheirOwnEncodingAndReadBack)
{
    SchemaDatabase database;
    Settings settings;
    settings.programKind = kScreensaver;
    ConfigStore store(settings, &database.Get());
    const auto stored = [&database](const char* key) {
        return QueryText(database.Get(), std::string("SELECT cfg_value FROM configuration WHERE cfg_key='") + key + "';");
    };

    EXPECT_TRUE(store.SetValue("int", int32_t{-5}));
    EXPECT_TRUE(store.SetValue("bool", true));
    EXPECT_TRUE(store.SetValue("u16", uint16_t{65535}));
    EXPECT_TRUE(store.SetValue("u64", uint64_t{1} << 63));
    EXPECT_TRUE(store.SetValue("i64", int64_t{-9}));
    EXPECT_TRUE(store.SetValue("real", 2.0));
    EXPECT_TRUE(store.SetValue("nan", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(store.SetValue("text", std::string("\xC3\xBC")));
    EXPECT_TRUE(store.SetValue("wide", std::wstring(L"\x00FC\xD83D\xDE00")));
    EXPECT_EQ(stored("int"), "-5");
    EXPECT_EQ(stored("bool"), "1");
    EXPECT_EQ(stored("u16"), "65535");
    EXPECT_EQ(stored("u64"), "-9223372036854775808");
    EXPECT_EQ(stored("i64"), "-9");
    EXPECT_EQ(stored("real"), "2.0");
    EXPECT_EQ(stored("nan"), "NULL");
    EXPECT_EQ(stored("wide"), "\xC3\xBC\xF0\x9F\x98\x80");

    ConfigStore reader(settings, &database.Get());
    int32_t integer = 0;
    uint16_t u16 = 0;
    uint64_t u64 = 0;
    double real = 1.0;
    std::wstring wide;
    EXPECT_TRUE(reader.GetValue("int", integer));
    EXPECT_TRUE(reader.GetValue("u16", u16));
    EXPECT_TRUE(reader.GetValue("u64", u64));
    EXPECT_TRUE(reader.GetValue("nan", real));
    EXPECT_TRUE(reader.GetValue("wide", wide));
    EXPECT_EQ(integer, -5);
    EXPECT_EQ(u16, 65535);
    EXPECT_EQ(u64, uint64_t{1} << 63);
    EXPECT_EQ(real, 0.0);
    EXPECT_EQ(wide, L"\x00FC\xD83D\xDE00");
}

// A file whose configuration holds no key (a fresh one, or one made in place of a file set
// aside) says so in one line and takes the defaults; one that holds a key names each key it
// lacks, those read before the one it holds too, in the order they are read.
TEST(ConfigStoreFreshDatabase, OneLineForAFileWithoutKeysAndOneAMissingKeyOtherwise)
{
    for (const bool holdsAKey : {false, true}) {
        SCOPED_TRACE(holdsAKey ? "one key" : "no key");
        lumo::test::LogCapture log;
        SchemaDatabase database;
        if (holdsAKey) ExecInTransaction(database.Get(), "INSERT INTO configuration VALUES('PlayTime', 60);");
        Settings settings;
        settings.programKind = kScreensaver;
        settings.Muted = !settings.Muted;
        settings.peripheralMasks[MACHINE_ZX80] = 1;

        ConfigStore store(settings, &database.Get());
        EXPECT_EQ(store.LoadAll(), holdsAKey);
        EXPECT_FALSE(store.ReadFailed());

        std::vector<std::string> expected;
        if (!holdsAKey) expected.push_back("[CSBS] No configuration key is stored yet: the built-in settings apply");
        for (const SettingKey& key : SettingKeys()) {
            if (holdsAKey && key.name != "ImportedFromLS1" && key.name != "PlayTime") {
                expected.push_back("[CSBS] Couldn't query config key: " + std::string(key.name));
            }
        }
        EXPECT_EQ(log.Texts(), expected);
        EXPECT_EQ(settings.PlayTime, holdsAKey ? 60 : Settings().PlayTime);
        EXPECT_EQ(settings.Muted, holdsAKey ? !Settings().Muted : Settings().Muted);
        if (!holdsAKey) {
            EXPECT_TRUE(settings.peripheralMasks.empty());
        }
    }
}

// Denies reading one table, as a database that fails part way through would.
int DenyReadsOf(void* table, int action, const char* name, const char*, const char*, const char*)
{
    return action == SQLITE_READ && name && std::string(name) == static_cast<const char*>(table) ? SQLITE_DENY
                                                                                                 : SQLITE_OK;
}

struct ReadFailureCase {
    const char* name;
    std::function<void(Connection& store, Connection& other)> fail;  // makes reads fail
    std::function<void(Connection& store, Connection& other)> mend;  // lets writes succeed again
};

const char* kConfigurationTable = "configuration";
const char* kPeripheralsTable = "peripherals";

const ReadFailureCase kReadFailures[] = {
    {"BusyDatabase",
     [](Connection& store, Connection& other) {
         // Another process holds the file locked while this one starts.
         const std::string path = sqlite3_db_filename(store.Handle(), "main");
         store.Close();
         other.Exec("PRAGMA locking_mode=EXCLUSIVE;");
         other.Exec("BEGIN EXCLUSIVE;");
         other.Exec("INSERT INTO log VALUES(0, 'now', 'lock');");
         store.Open(path);
         store.SetStopWaiting([] { return true; });
     },
     [](Connection&, Connection& other) { other.Close(); }},
    {"KeyTableUnreadable",
     [](Connection& store, Connection&) {
         sqlite3_set_authorizer(store.Handle(), DenyReadsOf, const_cast<char*>(kConfigurationTable));
     },
     [](Connection& store, Connection&) {
         store.RestoreAuthorizer();
     }},
    {"SideTableUnreadable",
     [](Connection& store, Connection&) {
         sqlite3_set_authorizer(store.Handle(), DenyReadsOf, const_cast<char*>(kPeripheralsTable));
     },
     [](Connection& store, Connection&) {
         store.RestoreAuthorizer();
     }},
};

void PrintTo(const ReadFailureCase& test, std::ostream* out) { *out << test.name; }

class ReadFailure : public ::testing::TestWithParam<ReadFailureCase> {};

TEST_P(ReadFailure, KeepsTheStoredSettingsFromBeingOverwritten)
{
    lumo::test::TempFolder temp;
    const std::filesystem::path path = temp / "LumoScrive.sqlite";
    Database database;
    database.SetMode(Database::kModeFile);
    database.Open(utils::Utf8ToWide(path.string()));
    Connection& connection = database.GetConnection();
    ExecInTransaction(connection, "INSERT INTO configuration VALUES('Muted', 1);");
    ExecInTransaction(connection, "INSERT INTO peripherals VALUES(1, 5);");
    Connection other;
    ASSERT_TRUE(other.Open(path.string()));

    GetParam().fail(connection, other);
    Settings settings;
    settings.programKind = kScreensaver;
    ConfigStore store(settings, &connection);
    store.LoadAll();
    EXPECT_TRUE(store.ReadFailed());

    GetParam().mend(connection, other);
    EXPECT_FALSE(store.SaveAll());
    EXPECT_EQ(QueryText(connection, "SELECT group_concat(cfg_key || '=' || cfg_value) FROM configuration;"),
              "created by=Lumoscrive 2.0.3,Muted=1");
    EXPECT_EQ(QueryText(connection, "SELECT per_model || ':' || per_peripherals FROM peripherals;"), "1:5");

    // A store that read the database cleanly saves again.
    Settings reread;
    reread.programKind = kScreensaver;
    ConfigStore clean(reread, &connection);
    EXPECT_TRUE(clean.LoadAll());
    EXPECT_TRUE(reread.Muted);
    EXPECT_TRUE(clean.SaveAll());
}

INSTANTIATE_TEST_SUITE_P(Causes, ReadFailure, ::testing::ValuesIn(kReadFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The keys another tool gave a value longer than the store reads, one text and one
// number, and the sentence the load says of each.
constexpr const char* kTooLongKeys[] = {"DebuggerLastPokeAddress", "DebuggerLastAssembly"};

std::string TooLongValueNote(const char* key)
{
    return std::string("The setting ") + key + " holds a value of " + std::to_string(Database::kLongestValue + 1) +
           " bytes, more than the " + std::to_string(Database::kLongestValue) +
           " this program reads: it takes its built-in value, and the stored value stays as it is until the setting "
           "is changed";
}

// A value too long to read is its setting's fault, not the file's: that setting takes its
// built-in value, with one line naming it and the value's length, every other setting is
// read, the file stays in use, and no save rewrites the long row until the setting
// changes. So whether the saver's bound on its statements applies (the saver's start) or
// not (lumo_first_run, the settings dialog).
class TooLongValue : public ::testing::TestWithParam<bool> {
protected:
    std::filesystem::path Path() const { return m_folder / "LumoScrive.sqlite"; }

    // The stored values' lengths, as another program reads them.
    std::string StoredLengths()
    {
        Connection other;
        EXPECT_TRUE(other.Open(Path().string()));
        return QueryText(other, "SELECT group_concat(bytes) FROM (SELECT length(cfg_value) AS bytes FROM "
                                "configuration WHERE cfg_key IN ('DebuggerLastAssembly', 'DebuggerLastPokeAddress') "
                                "ORDER BY cfg_key);");
    }

    // Saves `saved` into a fresh file, in which another program then runs `lengthen`.
    void StoreAndLengthen(Settings& saved, const std::string& lengthen)
    {
        Database database;
        database.SetMode(Database::kModeFile);
        database.Open(utils::Utf8ToWide(Path().string()));
        ASSERT_TRUE(ConfigStore(saved, &database.GetConnection()).SaveAll());
        ASSERT_EQ(ExecInTransaction(database.GetConnection(), lengthen.c_str()), SQLITE_OK);
    }

    // Opens the file as the saver's start does, or as lumo_first_run and the settings dialog.
    void OpenAsTheRun(Database& database)
    {
        database.SetMode(Database::kModeFile);
        database.Open(utils::Utf8ToWide(Path().string()));
        if (GetParam()) database.BoundThisThreadsStatements();
    }

    // Loads the file as the settings dialog does, and hands the settings and their store to
    // `change`, which changes and saves them.
    void InTheDialog(const std::function<void(Settings&, ConfigStore&)>& change)
    {
        Database database;
        database.SetMode(Database::kModeFile);
        database.Open(utils::Utf8ToWide(Path().string()));
        Settings settings;
        settings.programKind = kScreensaver;
        ConfigStore dialog(settings, &database.GetConnection());
        EXPECT_TRUE(dialog.LoadAll());
        change(settings, dialog);
    }

    lumo::test::TempFolder m_folder;
};

TEST_P(TooLongValue, TakesTheBuiltInValueAndLeavesItsRowAndTheFileAlone)
{
    Settings saved;
    saved.programKind = kScreensaver;
    EditEveryKey(saved);
    const std::string tooLong = std::to_string(Database::kLongestValue + 1);
    StoreAndLengthen(saved, "UPDATE configuration SET cfg_value = printf('%.*c', " + tooLong +
                                ", 'x') WHERE cfg_key IN ('DebuggerLastAssembly', 'DebuggerLastPokeAddress');");
    ASSERT_EQ(StoredLengths(), tooLong + "," + tooLong);

    lumo::test::LogCapture log;
    Database database;
    OpenAsTheRun(database);
    Settings loaded;
    loaded.programKind = kScreensaver;
    ConfigStore store(loaded, &database.GetConnection());
    EXPECT_TRUE(store.LoadAll());

    std::vector<std::string> notes;
    for (const char* key : kTooLongKeys) notes.push_back(TooLongValueNote(key));
    EXPECT_EQ(store.TooLongValueNotes(), notes);
    EXPECT_EQ(log.Texts(), std::vector<std::string>({"[CSBS] " + notes[0], "[CSBS] " + notes[1]}));
    EXPECT_FALSE(store.ReadFailed());
    EXPECT_FALSE(database.GetConnection().RefusesStatements());
    for (const SettingKey& key : SettingKeys()) {
        const bool tooLong = key.name == kTooLongKeys[0] || key.name == kTooLongKeys[1];
        const Settings& expected = tooLong || key.name == "ImportedFromLS1" ? Settings() : saved;
        EXPECT_EQ(FieldText(loaded, key), FieldText(expected, key)) << key.name;
    }

    loaded.Muted = !loaded.Muted;
    EXPECT_TRUE(store.SaveAll());
    EXPECT_EQ(StoredLengths(), tooLong + "," + tooLong);
    EXPECT_EQ(QueryText(database.GetConnection(), "SELECT cfg_value FROM configuration WHERE cfg_key='Muted';"),
              loaded.Muted ? "1" : "0");

    database.Close();
    EXPECT_TRUE(std::filesystem::exists(Path()));
    EXPECT_FALSE(std::filesystem::exists(Path().string() + "_corrupted_1.sqlite"));

    // In the settings dialog the user sets one of them: its new value replaces the long
    // one, and stays when set back to the built-in value.
    InTheDialog([](Settings& changed, ConfigStore& dialog) {
        changed.DebuggerLastPokeAddress = 23296;
        EXPECT_TRUE(dialog.SaveAll());
        changed.DebuggerLastPokeAddress = Settings().DebuggerLastPokeAddress;
        EXPECT_TRUE(dialog.SaveAll());
    });
    EXPECT_EQ(StoredLengths(), tooLong + ",5");
}

// The same for a value of a side table: a snippet's code and a ROM path of 2 MiB, each
// with one line naming its table and row. The snippet's row is passed over, and keeps its
// built-in text; the ROM's path alone is, and reads as empty, the rest of its row read.
// Every other row and setting is read, and a save leaves both rows as they are while
// neither is changed.
TEST_P(TooLongValue, ASnippetOrARomPathTakesItsBuiltInValueAndTheRunGoesOn)
{
    Settings saved;
    saved.programKind = kScreensaver;
    EditEveryKey(saved);
    for (size_t index = 0; index < kSnippetCount; ++index) {
        saved.snippets.entries[index] = {"name " + std::to_string(index), "code " + std::to_string(index)};
    }
    saved.snippets.changed = true;
    for (RomSetting& rom : saved.romSettings) rom = {L"rom.bin", L"", L"", 0, true, false, false, true};
    const std::string twoMebibytes = std::to_string(2 << 20);
    // As another program reads them.
    const auto storedLengths = [this] {
        Connection other;
        EXPECT_TRUE(other.Open(Path().string()));
        return QueryText(other, "SELECT (SELECT length(snp_code) FROM snippet WHERE snp_num=3) || ',' || (SELECT "
                                "length(rom_romfile) FROM rom WHERE rom_type=1);");
    };
    StoreAndLengthen(saved, "UPDATE snippet SET snp_code = printf('%.*c', " + twoMebibytes +
                                ", 'x') WHERE snp_num=3; UPDATE rom SET rom_romfile = printf('%.*c', " + twoMebibytes +
                                ", 'x') WHERE rom_type=1;");
    ASSERT_EQ(storedLengths(), twoMebibytes + "," + twoMebibytes);

    lumo::test::LogCapture log;
    Database database;
    OpenAsTheRun(database);
    Connection& connection = database.GetConnection();
    const std::string snippetRow = QueryText(connection, "SELECT rowid FROM snippet WHERE snp_num=3;");
    const std::string romRow = QueryText(connection, "SELECT rowid FROM rom WHERE rom_type=1;");
    Settings loaded;
    loaded.programKind = kScreensaver;
    ConfigStore store(loaded, &connection);
    EXPECT_TRUE(store.LoadAll());

    const auto note = [&twoMebibytes](const char* table, const std::string& row, const char* column,
                                      const char* passed) {
        return std::string("The table ") + table + " holds in its row " + row + " a value of " + twoMebibytes +
               " bytes (" + column + "), more than the " + std::to_string(Database::kLongestValue) +
               " this program reads: " + passed;
    };
    const std::vector<std::string> notes = {
        note("rom", romRow, "rom_romfile",
             "the value is passed over and read as empty, the rest of the row is read, and the stored value stays as "
             "it is until the row is changed"),
        note("snippet", snippetRow, "snp_code",
             "the row is passed over, what it holds takes its empty or built-in value, and the stored row stays as it "
             "is until that is changed")};
    EXPECT_EQ(store.TooLongValueNotes(), notes);
    EXPECT_EQ(log.Texts(), std::vector<std::string>({"[CSBS] " + notes[0], "[CSBS] " + notes[1]}));
    EXPECT_FALSE(store.ReadFailed());
    EXPECT_FALSE(connection.RefusesStatements());
    SnippetSet builtIn;
    DefaultSnippets(builtIn);
    for (size_t index = 0; index < kSnippetCount; ++index) {
        EXPECT_EQ(loaded.snippets.entries[index], index == 2 ? builtIn.entries[index] : saved.snippets.entries[index]);
    }
    for (size_t id = 0; id < kRomSettingCount; ++id) {
        const RomSetting expected = RomSetting{id == 1 ? L"" : L"rom.bin", L"", L"", 0, true, false, false};
        EXPECT_EQ(loaded.romSettings[id], expected) << id;
    }
    for (const SettingKey& key : SettingKeys()) {
        const Settings& expected = key.name == "ImportedFromLS1" ? Settings() : saved;
        EXPECT_EQ(FieldText(loaded, key), FieldText(expected, key)) << key.name;
    }

    // Another snippet and another setting change: both are saved, and the long rows stay.
    loaded.Muted = !loaded.Muted;
    loaded.snippets.entries[4].code = "changed";
    loaded.snippets.changed = true;
    EXPECT_TRUE(store.SaveAll());
    EXPECT_EQ(storedLengths(), twoMebibytes + "," + twoMebibytes);
    EXPECT_EQ(QueryText(connection, "SELECT snp_code FROM snippet WHERE snp_num=5;"), "changed");
    EXPECT_EQ(QueryText(connection, "SELECT cfg_value FROM configuration WHERE cfg_key='Muted';"),
              loaded.Muted ? "1" : "0");

    database.Close();
    EXPECT_FALSE(std::filesystem::exists(Path().string() + "_corrupted_1.sqlite"));

    // In the settings dialog the user changes that snippet: it replaces the long row.
    InTheDialog([](Settings& changed, ConfigStore& dialog) {
        changed.snippets.entries[2].code = "mine";
        changed.snippets.changed = true;
        EXPECT_TRUE(dialog.SaveAll());
    });
    EXPECT_EQ(storedLengths(), "4," + twoMebibytes);
}

// A value too long in a column of a side table, and what the load reads of the rest.
struct LongColumn {
    const char* table;
    const char* column;
    const char* row; // the condition that picks the row
    std::function<void(const Settings& saved, const Settings& loaded)> expect;
};

// A value too long is looked for wherever a read reads it: in what it returns and in its
// WHERE. The load passes over its row, or for a ROM the value alone, with
// one line, and reads the rest. A ROM's long symbol file leaves its path read, which
// lumo_first_run would otherwise take for no ROM and write over. A column another tool
// gave the table under SQLite's name of a row's number, holding another row's, changes
// nothing: the row is found and passed over by its own number.
TEST_P(TooLongValue, IsLookedForInEveryColumnAReadReads)
{
    Settings saved;
    saved.programKind = kScreensaver;
    EditEveryKey(saved);
    saved.recentLists[0].Add(L"/games/b.z80");
    saved.recentLists[0].Add(L"/games/a.z80");
    saved.recentLists[1].Add(L"/games/c.z80");
    saved.recentLists[1].Add(L"/games/d.z80");
    saved.snippets.entries[2] = {"name", "code"};
    saved.snippets.changed = true;
    saved.romSettings[0] = {L"/roms/48.rom", L"/roms/48.sym", L"", 1, true, true, false, true};
    const std::deque<std::wstring> withoutA = {L"/games/b.z80"};
    SnippetSet builtIn;
    DefaultSnippets(builtIn);
    const LongColumn cases[] = {
        {"rom", "rom_symbolfile", "rom_type = 0",
         [](const Settings& saved, const Settings& loaded) {
             EXPECT_EQ(loaded.romSettings[0],
                       (RomSetting{saved.romSettings[0].romFile, L"", L"", 1, true, true, false}));
         }},
        {"recent", "rec_type", "rec_filename = '/games/a.z80'",
         [&withoutA](const Settings&, const Settings& loaded) {
             EXPECT_EQ(loaded.recentLists[0].Entries(), withoutA);
         }},
        // A list after the first: its read binds the rows passed over again.
        {"recent", "rec_filename", "rec_filename = '/games/d.z80'",
         [](const Settings&, const Settings& loaded) {
             EXPECT_EQ(loaded.recentLists[1].Entries(), std::deque<std::wstring>{L"/games/c.z80"});
         }},
        {"snippet", "snp_type", "snp_num = 3",
         [&builtIn](const Settings&, const Settings& loaded) {
             EXPECT_EQ(loaded.snippets.entries[2], builtIn.entries[2]);
         }},
    };
    const std::string twoMebibytes = std::to_string(2 << 20);
    for (const char* declared : {"", "rowid", "_rowid_"}) {
        for (const LongColumn& test : cases) {
            SCOPED_TRACE(std::string(test.column) + " " + declared);
            for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(Path().string() + suffix);
            // A save clears the marks of what it wrote: each file is written from a copy.
            Settings written = saved;
            const std::string lengthen = std::string("UPDATE ") + test.table + " SET " + test.column +
                                         " = printf('%.*c', " + twoMebibytes + ", 'x') WHERE " + test.row + ";";
            StoreAndLengthen(written, *declared == '\0' ? lengthen
                                                         : std::string("ALTER TABLE ") + test.table + " ADD COLUMN " +
                                                               declared + " INTEGER DEFAULT 1; " + lengthen);
            Database database;
            OpenAsTheRun(database);
            Settings loaded;
            loaded.programKind = kScreensaver;
            ConfigStore store(loaded, &database.GetConnection());
            EXPECT_TRUE(store.LoadAll());
            EXPECT_FALSE(store.ReadFailed());
            ASSERT_EQ(store.TooLongValueNotes().size(), 1u);
            EXPECT_NE(store.TooLongValueNotes()[0].find(std::string("The table ") + test.table), std::string::npos);
            EXPECT_NE(store.TooLongValueNotes()[0].find(twoMebibytes + " bytes (" + test.column + ")"),
                      std::string::npos);
            test.expect(saved, loaded);
            EXPECT_EQ(loaded.Muted, saved.Muted);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, TooLongValue, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "UnderTheSaversBound" : "WithoutTheSaversBound");
});

} // namespace
