#include "database/Database.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "DatabaseTestSupport.h"
#include "database/ConfigStore.h"
#include "database/LumyLogEmitterDB.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "platform/FileSystem.h"
#include "support/ForwardingFileSystem.h"
#include "support/FullTextTriggers.h"
#include "support/LogCapture.h"
#include "support/SharedData.h"
#include "support/SqliteUtilsTransform.h"

namespace {

using lumo::test::ExecInTransaction;
using lumo::test::FileBytes;
using lumo::test::GeneratedChainSql;
using lumo::test::QueryText;

const std::vector<std::string> kTables = {
    "archive", "blob",  "breakpoints", "configuration", "dbgcache",   "dbgmemorytab", "guiconfig", "log",
    "messages_shown", "peripherals", "recent", "rom", "rzxpart", "scripts", "snapcustom", "snippet", "windows"};

std::vector<std::string> TableNames(Connection& connection)
{
    std::vector<std::string> names;
    const SharedTransaction read(connection);
    auto statement = connection.Prepare("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;");
    while (statement && statement->Step() == SQLITE_ROW) {
        std::string name;
        statement->GetColumns(0, name);
        names.push_back(name);
    }
    return names;
}

// Looks at a database file through a connection of its own, as another process would.
class FileInspector {
public:
    explicit FileInspector(const std::filesystem::path& path) { EXPECT_TRUE(m_connection.Open(path.string())); }
    Connection& operator*() { return m_connection; }
    std::string Query(const std::string& sql) { return QueryText(m_connection, sql); }

private:
    Connection m_connection;
};

class DatabaseFileTest : public ::testing::Test {
protected:
    void OpenFile()
    {
        m_database.SetMode(Database::kModeFile);
        m_database.Open(utils::Utf8ToWide(m_path.string()));
    }

    // Another program reads the file, and no one may write the index of its readers: the
    // run may not write the file.
    void KeepFromWriting()
    {
        m_reader.emplace();
        ASSERT_TRUE(m_reader->Open(m_path.string()));
        ASSERT_EQ(m_reader->Exec("BEGIN; SELECT count(*) FROM configuration; COMMIT;"), SQLITE_OK);
        ASSERT_EQ(::chmod((m_path.string() + "-shm").c_str(), 0444), 0);
    }

    void LetWrite()
    {
        ::chmod((m_path.string() + "-shm").c_str(), 0644);
        m_reader.reset();
    }

    lumo::test::TempFolder m_temp;
    std::filesystem::path m_path = m_temp / "LumoScrive.sqlite";
    Database m_database;
    std::optional<Connection> m_reader;
};

TEST_F(DatabaseFileTest, NewFileGetsTheSchemaVersionAndWriteAheadLog)
{
    OpenFile();
    ASSERT_TRUE(m_database.IsOpen());
    Connection& connection = m_database.GetConnection();
    EXPECT_EQ(TableNames(connection), kTables);
    EXPECT_EQ(QueryText(connection, "PRAGMA user_version;"), "1");
    EXPECT_EQ(QueryText(connection, "PRAGMA journal_mode;"), "wal");
    EXPECT_EQ(QueryText(connection, "PRAGMA page_size;"), "16384");
    // NORMAL (1): a power loss cannot corrupt a database in write-ahead mode.
    EXPECT_EQ(QueryText(connection, "PRAGMA synchronous;"), "1");
    EXPECT_EQ(QueryText(connection, "PRAGMA cache_size;"), "10000");
    EXPECT_EQ(sqlite3_get_autocommit(connection.Handle()), 1);
    EXPECT_EQ(QueryText(connection, "SELECT cfg_value FROM configuration WHERE cfg_key='created by';"),
              "Lumoscrive 2.0.3");
    EXPECT_EQ(QueryText(connection, "SELECT count(*) FROM configuration;"), "1");
    // Opened as a file from elsewhere: its schema calls nothing with side effects, and
    // not even the program's own statements can break the file.
    EXPECT_EQ(QueryText(connection, "PRAGMA trusted_schema;"), "0");
    EXPECT_EQ(QueryText(connection, "PRAGMA cell_size_check;"), "1");
    EXPECT_NE(connection.Exec("PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='' WHERE name='log';"),
              SQLITE_OK);
}

TEST_F(DatabaseFileTest, ReopeningKeepsTheDataAndDropsTheObsoleteTable)
{
    OpenFile();
    ExecInTransaction(m_database.GetConnection(), "INSERT INTO scripts VALUES('a.lua');");
    ExecInTransaction(m_database.GetConnection(), "CREATE TABLE file(x);");
    m_database.Close();

    OpenFile();
    Connection& connection = m_database.GetConnection();
    EXPECT_EQ(TableNames(connection), kTables);
    EXPECT_EQ(QueryText(connection, "SELECT count(*) FROM configuration;"), "1");
    EXPECT_EQ(QueryText(connection, "SELECT scr_filename FROM scripts;"), "a.lua");
    EXPECT_EQ(QueryText(connection, "PRAGMA user_version;"), "1");
}

TEST_F(DatabaseFileTest, ANewerVersionIsLeftAlone)
{
    {
        FileInspector file(m_path);
        (*file).Exec("PRAGMA user_version=2;");
        (*file).Exec("CREATE TABLE file(x);");
    }
    OpenFile();
    Connection& connection = m_database.GetConnection();
    EXPECT_EQ(QueryText(connection, "PRAGMA user_version;"), "2");
    EXPECT_EQ(QueryText(connection, "SELECT count(*) FROM sqlite_master WHERE name='file';"), "1");
}

TEST(DatabaseMemory, CreatesTheTablesWithoutTouchingAnyFile)
{
    lumo::test::TempFolder temp;
    const std::filesystem::path path = temp / "unused.sqlite";
    Database database;
    database.Open(utils::Utf8ToWide(path.string()));
    ASSERT_TRUE(database.IsOpen());
    Connection& connection = database.GetConnection();
    EXPECT_EQ(TableNames(connection), kTables);
    EXPECT_EQ(QueryText(connection, "PRAGMA user_version;"), "0");
    EXPECT_EQ(QueryText(connection, "PRAGMA journal_mode;"), "memory");
    EXPECT_EQ(sqlite3_get_autocommit(connection.Handle()), 1);
    database.Close();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(DatabaseStatements, ACachedStatementIsPreparedOnceAndHandedOutClean)
{
    Database database;
    database.Open(L"");
    std::unique_ptr<Statement>& first = database.GetCachedStatement(3, "SELECT count(*) FROM archive;");
    ASSERT_TRUE(first);
    Statement* prepared = first.get();
    first->Step();
    std::unique_ptr<Statement>& again = database.GetCachedStatement(3, "SELECT 'ignored';");
    EXPECT_EQ(again.get(), prepared);
    EXPECT_EQ(again->StepRc(), SQLITE_NOTFOUND);
    EXPECT_EQ(again->Rc(), SQLITE_OK);
    again->Reset();

    EXPECT_FALSE(database.GetCachedStatement(5, "NOT SQL"));
    EXPECT_EQ(database.GetConnection().LastRc(), SQLITE_ERROR);
}

// Damages the table list on the first page, which every schema statement reads.
void CorruptFile(const std::filesystem::path& path)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(100);
    const std::string garbage(64, '\xFF');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

struct CorruptCase {
    const char* name;
    const char* existingFile;   // a regular file already under a candidate name
    const char* existingFolder; // a folder under a candidate name
    const char* movedTo;        // where the file ends up; empty: it stays
    std::vector<int> pauses;    // milliseconds waited between rename attempts
};

void PrintTo(const CorruptCase& test, std::ostream* out) { *out << test.name; }

class CorruptFileTest : public DatabaseFileTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptFileTest, IsMovedAsideWhenOpened)
{
    const CorruptCase& test = GetParam();
    OpenFile();
    m_database.Close();
    CorruptFile(m_path);
    const std::string base = m_path.string();
    if (*test.existingFile) std::ofstream(base + test.existingFile) << "older";
    if (*test.existingFolder) std::filesystem::create_directories(base + test.existingFolder + "/inside");

    std::vector<int> pauses;
    m_database.SetRetrySleep([&pauses](int milliseconds) { pauses.push_back(milliseconds); });
    OpenFile();

    EXPECT_EQ(pauses, test.pauses);
    if (*test.movedTo) {
        EXPECT_TRUE(std::filesystem::is_regular_file(base + test.movedTo));
        // The run goes on with a fresh database in its place.
        EXPECT_TRUE(m_database.IsOpen());
        EXPECT_FALSE(m_database.GetConnection().IsCorrupt());
        EXPECT_EQ(TableNames(m_database.GetConnection()), kTables);
    } else {
        // A file that could not be moved stays as it was and is not used.
        EXPECT_TRUE(std::filesystem::is_regular_file(m_path));
        EXPECT_FALSE(m_database.IsOpen());
    }
    if (*test.existingFile) {
        std::ifstream older(base + test.existingFile);
        std::string text;
        older >> text;
        EXPECT_EQ(text, "older");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, CorruptFileTest,
    ::testing::Values(CorruptCase{"FirstFreeName", "", "", "_corrupted_1.sqlite", {}},
                      CorruptCase{"SkipsAnExistingFile", "_corrupted_1.sqlite", "", "_corrupted_2.sqlite", {}},
                      CorruptCase{"GivesUpAfterFourAttempts", "", "_corrupted_1.sqlite", "", {250, 500, 750}}),
    [](const auto& info) { return std::string(info.param.name); });

// The system's file system, but for the renames of one file, which it answers as it is
// told, one answer a rename, doing those answered as done.
class AnswersRenames final : public lumo::test::ForwardingFileSystem {
public:
    AnswersRenames(platform::FileSystem& system, std::filesystem::path file,
                   std::vector<platform::RenameResult> answers)
        : ForwardingFileSystem(system), m_file(std::move(file)), m_answers(std::move(answers))
    {
    }
    platform::RenameResult Rename(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        if (from != m_file || m_answered == m_answers.size()) return ForwardingFileSystem::Rename(from, to);
        const platform::RenameResult answer = m_answers[m_answered++];
        return answer == platform::RenameResult::Done ? ForwardingFileSystem::Rename(from, to) : answer;
    }

private:
    std::filesystem::path m_file;
    std::vector<platform::RenameResult> m_answers;
    size_t m_answered = 0;
};

struct RefusedRenameCase {
    const char* name;
    std::vector<platform::RenameResult> answers;
    std::vector<int> pauses; // milliseconds waited between rename attempts
    bool moved;
};

void PrintTo(const RefusedRenameCase& test, std::ostream* out) { *out << test.name; }

class RefusedRenameTest : public DatabaseFileTest, public ::testing::WithParamInterface<RefusedRenameCase> {};

// A damaged file's move aside that the system refuses for what may pass soon (another
// program that holds the file, and under Windows an antivirus scan, which answers "access
// denied") is tried again, four attempts in all; one refused for what lasts (a folder
// this user may not write, a read-only disk) is not, and the start waits no more for it.
TEST_P(RefusedRenameTest, IsTriedAgainOnlyWhileTheRefusalMayPass)
{
    const RefusedRenameCase& test = GetParam();
    OpenFile();
    m_database.Close();
    CorruptFile(m_path);
    AnswersRenames system(platform::GetFileSystem(), m_path, test.answers);
    platform::SetFileSystem(&system);
    std::vector<int> pauses;
    m_database.SetRetrySleep([&pauses](int milliseconds) { pauses.push_back(milliseconds); });
    OpenFile();
    platform::SetFileSystem(nullptr);

    EXPECT_EQ(pauses, test.pauses);
    EXPECT_EQ(std::filesystem::is_regular_file(m_path.string() + "_corrupted_1.sqlite"), test.moved);
    EXPECT_EQ(m_database.IsOpen(), test.moved);
}

constexpr platform::RenameResult kHeld = platform::RenameResult::RefusedForNow;
constexpr platform::RenameResult kBarred = platform::RenameResult::RefusedForGood;

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedRenameTest,
    ::testing::Values(RefusedRenameCase{"HeldAWhile", {kHeld, kHeld, platform::RenameResult::Done}, {250, 500}, true},
                      RefusedRenameCase{"HeldThroughout", {kHeld, kHeld, kHeld, kHeld}, {250, 500, 750}, false},
                      RefusedRenameCase{"RefusedForGood", {kBarred}, {}, false},
                      RefusedRenameCase{"HeldThenRefusedForGood", {kHeld, kBarred}, {250}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Damage that SQLite reports only during the run (here a schema another process broke)
// moves the file aside when it closes; the notice the owner tells while the log is still
// open says where to. An owner that ends without closing it says instead that it stays.
TEST_F(DatabaseFileTest, DamageFoundDuringTheRunMovesTheFileAsideOnClose)
{
    OpenFile();
    {
        FileInspector file(m_path);
        ASSERT_EQ((*file).Exec("PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='CREATE TABLE blob(' "
                               "WHERE name='blob'; PRAGMA schema_version=99;"),
                  SQLITE_OK);
    }
    ExecInTransaction(m_database.GetConnection(), "SELECT count(*) FROM scripts;");
    ASSERT_TRUE(m_database.GetConnection().IsCorrupt());

    const std::string notice = m_database.MoveAtCloseNotice();
    const std::string stays = m_database.DamagedStaysNotice("the program ended");
    m_database.Close();
    EXPECT_EQ(stays.rfind("The settings file \"" + m_path.string() + "\" was found damaged during the run", 0), 0u)
        << stays;
    EXPECT_NE(stays.find("but stays where it is, as the program ended: move it away"), std::string::npos) << stays;
    const std::string aside = m_path.string() + "_corrupted_1.sqlite";
    EXPECT_TRUE(std::filesystem::is_regular_file(aside));
    EXPECT_EQ(notice.rfind("The settings file \"" + m_path.string() + "\" was found damaged during the run", 0), 0u)
        << notice;
    EXPECT_NE(notice.find("moved aside to \"" + aside + "\""), std::string::npos) << notice;
}

// A file from elsewhere (another tool, a later release, the other program kind) is
// judged by its schema alone, whatever it holds besides. It is used as it is unless
// SQLite cannot read it as a database or finds it damaged, or its schema would run code
// of its own or break the program's statements on the program's tables: a view under the
// name of one of them runs a query of its own (the endless view would hang the first read
// of the recent lists), an index on the program's tables runs its expression or WHERE at every
// insert (the slow one takes seconds for each log line), fails every statement when it
// names a collation SQLite lacks, or rejects the program's rows when it is unique, and
// a program table without its columns, with constraints or collations of another kind,
// or with columns that compute, breaks the statements on it. Such a file is moved aside
// as soon as it is opened, before anything reads it, unchanged, with one line saying
// why and where it went; a fresh database takes its place, so what the user changes in
// the same run is kept. A file whose schema could not be judged (locked by another
// program, out of time, the program closing) is never moved: it stays as it was, unused
// in this run, and the next run reads the settings saved before. Triggers and views never
// run at the program's statements: a file with any is used like any other.
enum class Outcome { Used, MovedAside, LeftInPlace };

struct ForeignFileCase {
    const char* name;
    const char* sql = "";     // run on a file the program made, with a setting saved
    Outcome outcome = Outcome::Used;
    const char* reason = "";  // how the log line (or the notice) goes on after the file's name; of a file
                              // used, the one line it takes, when it takes one
    std::string bytes = {};   // when set, the whole file instead
    bool newFile = false;     // there is no file yet
    size_t keepBytes = 0;     // when not 0, the file is cut to this length after `sql`
    bool blockAside = false;  // a folder stands where the file would be moved
    bool boundPassed = false; // the clock of the check is past its bound from the start
    bool locked = false;      // another connection holds the file locked
    int stopWaitingFrom = 0;  // when not 0, the owner says to stop waiting from this call on
    // When set, a count that must be 1 once the program wrote a log line: of the rows an
    // index of the file finds.
    const char* countAfterALogLine = nullptr;
};

void PrintTo(const ForeignFileCase& test, std::ostream* out) { *out << test.name; }

// 64 KiB of the same random bytes every time.
std::string RandomBytes()
{
    std::mt19937 random(51);
    std::string bytes(64 * 1024, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A clock an hour later at each look: the check's bound has passed at its first look.
CheckClock ClockPastTheBound()
{
    return [hours = 0]() mutable { return std::chrono::steady_clock::time_point(std::chrono::hours(hours++)); };
}

std::vector<std::string> MissingTables(Connection& connection)
{
    std::vector<std::string> missing;
    for (const std::string& table : kTables) {
        if (QueryText(connection, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '" + table +
                                      "' COLLATE NOCASE;") != "1") {
            missing.push_back(table);
        }
    }
    return missing;
}

// The screensaver's settings, kept in the table configuration.
Settings SaverSettings(int32_t playTime)
{
    Settings settings;
    settings.programKind = kScreensaverProgramKind;
    settings.PlayTime = playTime;
    return settings;
}

// What sqlite-utils' enable-counts makes: a table of row counts, kept by a trigger on
// every insert into and delete from each table.
const char* CountsTriggersSql()
{
    static const std::string sql = [] {
        std::string text = "CREATE TABLE IF NOT EXISTS [_counts](\n   [table] TEXT PRIMARY KEY,\n   count INTEGER "
                           "DEFAULT 0\n);\n";
        for (const std::string& table : kTables) {
            for (const auto& [event, change] : {std::pair{"insert", "+ 1"}, std::pair{"delete", "- 1"}}) {
                text += "CREATE TRIGGER [" + table + "_counts_" + event + "] AFTER " + event + " ON [" + table +
                        "]\nBEGIN\n    INSERT OR REPLACE INTO [_counts]\n    VALUES (\n        '" + table +
                        "',\n        COALESCE(\n            (SELECT count FROM [_counts] WHERE [table] = '" + table +
                        "'),\n        0\n        ) " + change + "\n    );\nEND;\n";
            }
        }
        return text + "INSERT OR REPLACE INTO _counts SELECT 'configuration', count(*) FROM configuration;";
    }();
    return sql.c_str();
}

// GeneratedChainSql, kept for the run of the tests.
const char* GeneratedChain(int depth)
{
    static std::map<int, std::string> made;
    std::string& sql = made[depth];
    if (sql.empty()) sql = GeneratedChainSql(depth);
    return sql.c_str();
}

class ForeignFileTest : public DatabaseFileTest, public ::testing::WithParamInterface<ForeignFileCase> {
protected:
    // A file of the program's with a setting and a few log lines, then `test` applied.
    void MakeFile(const ForeignFileCase& test)
    {
        if (test.newFile) return;
        if (!test.bytes.empty()) {
            std::ofstream(m_path, std::ios::binary) << test.bytes;
            return;
        }
        OpenFile();
        Settings settings = SaverSettings(33);
        ConfigStore(settings, &m_database.GetConnection()).SaveAll();
        m_database.Close();
        {
            FileInspector file(m_path);
            ASSERT_EQ((*file).Exec(test.sql), SQLITE_OK) << sqlite3_errmsg((*file).Handle());
        }
        if (test.keepBytes != 0) std::filesystem::resize_file(m_path, test.keepBytes);
    }

    // Another process holds the file with an exclusive lock, in write-ahead mode too.
    void LockFile()
    {
        m_locker.emplace(m_path);
        ASSERT_EQ((**m_locker).Exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                                    "INSERT INTO log(log_text) VALUES('lock');"),
                  SQLITE_OK);
    }

    void SetOwner(const ForeignFileCase& test)
    {
        if (test.boundPassed) m_database.SetCheckClock(ClockPastTheBound());
        if (test.stopWaitingFrom != 0) {
            m_database.SetStopWaiting([this, from = test.stopWaitingFrom] { return ++m_stopAsked >= from; });
        }
    }

    // The next run: no lock, a clock that keeps time, an owner that waits.
    void OpenAgainAsTheNextRun()
    {
        m_database.Close();
        m_locker.reset();
        m_database.SetCheckClock(&CallingThreadCpuTime);
        m_database.SetStopWaiting(nullptr);
        OpenFile();
    }

    int LoadedPlayTime()
    {
        Settings loaded = SaverSettings(0);
        ConfigStore store(loaded, &m_database.GetConnection());
        EXPECT_TRUE(store.LoadAll());
        EXPECT_FALSE(store.ReadFailed());
        return loaded.PlayTime;
    }

    // What the user changes in the run reaches the file and comes back in the next.
    void ExpectChangesKept()
    {
        Settings changed = SaverSettings(77);
        ASSERT_TRUE(ConfigStore(changed, &m_database.GetConnection()).SaveAll());
        OpenAgainAsTheNextRun();
        EXPECT_EQ(LoadedPlayTime(), 77);
    }

    std::optional<FileInspector> m_locker;
    int m_stopAsked = 0;
};

TEST_P(ForeignFileTest, IsUsedMovedAsideOrLeftInPlace)
{
    const ForeignFileCase& test = GetParam();
    MakeFile(test);
    const std::string before = FileBytes(m_path);
    const std::filesystem::path aside = m_path.string() + "_corrupted_1.sqlite";
    if (test.blockAside) std::filesystem::create_directories(aside);
    if (test.locked) LockFile();
    lumo::test::LogCapture log;
    m_database.SetRetrySleep([](int) {});
    SetOwner(test);
    OpenFile();

    const std::string said = "[QRB3] The database \"" + m_path.string() + "\" ";
    if (test.outcome == Outcome::Used) {
        std::vector<std::string> lines;
        if (*test.reason != '\0') lines.push_back(said + test.reason);
        EXPECT_EQ(log.Texts(), lines);
        EXPECT_FALSE(std::filesystem::exists(aside));
        ASSERT_TRUE(m_database.IsOpen());
        EXPECT_EQ(MissingTables(m_database.GetConnection()), std::vector<std::string>{});
        if (!test.newFile) {
            EXPECT_EQ(LoadedPlayTime(), 33);
        }
        if (test.countAfterALogLine != nullptr) {
            LumyLogEmitterDB emitter(&m_database.GetConnection());
            emitter.Emit(0, "2024-05-06 07:08:09", "a line");
            EXPECT_EQ(emitter.StopCode(), 0);
            EXPECT_EQ(QueryText(m_database.GetConnection(), test.countAfterALogLine), "1");
        }
        ExpectChangesKept();
        return;
    }
    ASSERT_EQ(log.Texts().size(), 1u);
    const std::string line = log.Texts()[0];
    EXPECT_EQ(line.rfind(said + test.reason, 0), 0u) << line;
    if (test.outcome == Outcome::LeftInPlace || test.blockAside) {
        const char* why = test.blockAside ? "; it could not be moved aside and stays as it was, unused in this run"
                                          : "; it stays in place as it was, unused in this run";
        EXPECT_NE(line.find(why), std::string::npos) << line;
        EXPECT_FALSE(m_database.IsOpen());
        EXPECT_EQ(FileBytes(m_path), before);
        EXPECT_FALSE(std::filesystem::is_regular_file(aside));
        EXPECT_GE(m_stopAsked, test.stopWaitingFrom);
        if (test.blockAside) return;
        OpenAgainAsTheNextRun();
        EXPECT_EQ(LoadedPlayTime(), 33);
        return;
    }
    EXPECT_NE(line.find("moved aside to \"" + aside.string() + "\""), std::string::npos) << line;
    EXPECT_EQ(FileBytes(aside), before);
    ASSERT_TRUE(m_database.IsOpen());
    EXPECT_EQ(TableNames(m_database.GetConnection()), kTables);
    ExpectChangesKept();
    EXPECT_EQ(FileBytes(aside), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ForeignFileTest,
    ::testing::Values(
        ForeignFileCase{.name = "Analyzed", .sql = "ANALYZE;"},
        ForeignFileCase{.name = "OtherTablesWithTheirIndexesViewsAndTriggers",
                        .sql = "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT UNIQUE "
                               "CHECK (length(text) < 99)); "
                               "CREATE INDEX notes_by_case ON notes(lower(text)); "
                               "CREATE VIEW long_notes AS SELECT * FROM notes WHERE length(text) > 50; "
                               "CREATE TRIGGER notes_logged AFTER INSERT ON notes BEGIN "
                               "INSERT INTO log(log_text) VALUES (new.text); END; "
                               "CREATE INDEX by_name ON archive(arc_name COLLATE NOCASE, arc_set DESC); "
                               "CREATE INDEX by_order ON recent(rec_type, rec_order); ANALYZE;"},
        // Its CHECK takes seconds for the table; a start never reads the rows of a table.
        ForeignFileCase{.name = "SlowCheckOfAnotherTable",
                        .sql = "CREATE TABLE slow(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                               "WHERE i < 1000) INSERT INTO slow SELECT i FROM n; PRAGMA writable_schema=ON; "
                               "UPDATE sqlite_master SET sql = 'CREATE TABLE slow(x CHECK (length(replace(hex("
                               "zeroblob(100000 + x)), ''0'', ''ab'')) > 0))' WHERE name = 'slow'; "
                               "PRAGMA schema_version=99;"},
        ForeignFileCase{.name = "NewerVersionWithAnExtraColumn",
                        .sql = "ALTER TABLE configuration ADD COLUMN cfg_note TEXT; PRAGMA user_version=2;"},
        ForeignFileCase{.name = "ExtraColumnsOfEveryHarmlessKind",
                        .sql = "ALTER TABLE log ADD COLUMN log_source TEXT NOT NULL DEFAULT 'saver'; "
                               "ALTER TABLE recent ADD COLUMN rec_pinned INTEGER DEFAULT -1; "
                               "ALTER TABLE scripts ADD COLUMN scr_title VARCHAR(40) COLLATE NOCASE; "
                               "ALTER TABLE archive ADD COLUMN arc_size INTEGER NULL DEFAULT 0x10; "
                               "ALTER TABLE snippet ADD COLUMN snp_data BLOB DEFAULT x'00';"},
        ForeignFileCase{.name = "TableMadeAgainByAnotherTool",
                        .sql = "ALTER TABLE configuration RENAME TO old_configuration; "
                               "CREATE TABLE \"Configuration\" (\"cfg_key\" TEXT, cfg_origin TEXT DEFAULT 'tool', "
                               "[CFG_VALUE] text /* kept */, CONSTRAINT one_key UNIQUE(cfg_key)); "
                               "INSERT INTO configuration(cfg_key, cfg_value) SELECT * FROM old_configuration; "
                               "DROP TABLE old_configuration;"},
        ForeignFileCase{.name = "NewFileWhileTheBoundHasPassed", .newFile = true, .boundPassed = true},
        // The reshapes of sqlite-utils, as it writes them.
        ForeignFileCase{.name = "SqliteUtilsTransformNotNull",
                        .sql = "CREATE TABLE [configuration_new_ac29037621b6] (\n   [cfg_key] TEXT,\n   [cfg_value] "
                               "TEXT NOT NULL\n);\nINSERT INTO [configuration_new_ac29037621b6] ([cfg_key], "
                               "[cfg_value])\n   SELECT [cfg_key], [cfg_value] FROM [configuration];\nDROP TABLE "
                               "[configuration];\nALTER TABLE [configuration_new_ac29037621b6] RENAME TO "
                               "[configuration];",
                        .reason = "lacked the unique index over (cfg_key) of the table \"configuration\"; this run "
                                  "made it again"},
        ForeignFileCase{.name = "SqliteUtilsTransformPk",
                        .sql = "CREATE TABLE [configuration_new_6a717110e732] (\n   [cfg_key] TEXT PRIMARY KEY,\n   "
                               "[cfg_value] TEXT\n);\nINSERT INTO [configuration_new_6a717110e732] ([cfg_key], "
                               "[cfg_value])\n   SELECT [cfg_key], [cfg_value] FROM [configuration];\nDROP TABLE "
                               "[configuration];\nALTER TABLE [configuration_new_6a717110e732] RENAME TO "
                               "[configuration];"},
        // add-column --fk adds the column, then writes the constraint into the definition.
        ForeignFileCase{.name = "SqliteUtilsAddColumnFk",
                        .sql = "ALTER TABLE [configuration] ADD COLUMN [cfg_win] INTEGER; PRAGMA writable_schema=ON; "
                               "UPDATE sqlite_master SET sql = 'CREATE TABLE configuration(cfg_key TEXT, cfg_value "
                               "TEXT, [cfg_win] INTEGER, UNIQUE (cfg_key),\n   FOREIGN KEY([cfg_win]) REFERENCES "
                               "[windows]([win_id])\n)' WHERE name = 'configuration'; PRAGMA schema_version=99;"},
        ForeignFileCase{.name = "SqliteUtilsCreateIndexUnique",
                        .sql = "CREATE UNIQUE INDEX [idx_configuration_cfg_key]\n    ON [configuration] ([cfg_key]);"},
        ForeignFileCase{.name = "SqliteUtilsEnableCounts", .sql = CountsTriggersSql()},
        // Indexes whose expressions and WHERE cost no more than their row, which SQLite
        // keeps up to date with the program's writes.
        ForeignFileCase{.name = "IndexesOfTheLogWithAWhere",
                        .sql = "CREATE INDEX log_warnings ON log(log_date) WHERE log_severity > 0; "
                               "CREATE INDEX log_lines ON log(log_date) WHERE log_text IS NOT NULL;",
                        .countAfterALogLine = "SELECT count(*) FROM log INDEXED BY log_lines WHERE log_text IS NOT "
                                              "NULL AND log_date = '2024-05-06 07:08:09';"},
        ForeignFileCase{.name = "IndexOfTheDaysOfTheLog",
                        .sql = "CREATE INDEX log_days ON log(substr(log_date, 1, 10));",
                        .countAfterALogLine = "SELECT count(*) FROM log INDEXED BY log_days WHERE substr(log_date, 1, "
                                              "10) = '2024-05-06';"},
        ForeignFileCase{.name = "GeneratedColumnOfTheDaysOfTheLogWithItsIndex",
                        .sql = "ALTER TABLE log ADD COLUMN log_day TEXT AS (substr(log_date, 1, 10)); "
                               "CREATE INDEX log_days ON log(log_day);",
                        .countAfterALogLine = "SELECT count(*) FROM log INDEXED BY log_days WHERE log_day = "
                                              "'2024-05-06';"},
        ForeignFileCase{.name = "TableOfTheUsersOwnWithItsChecksAndGeneratedColumnsThenVacuumed",
                        .sql = "CREATE TABLE notes(x TEXT CHECK (length(x) < 99), y AS (hex(x)) STORED CHECK (y <> "
                               "''), z AS (replace(x, 'a', 'b'))); CREATE INDEX notes_z ON notes(z); VACUUM;"},
        ForeignFileCase{.name = "IndexOfTheRecentFilesWithAWhere",
                        .sql = "CREATE INDEX some_recent ON recent(rec_filename) WHERE rec_type = 1;"},
        ForeignFileCase{.name = "SqliteUtilsTransformBreakpoints",
                        .sql = "CREATE TABLE [breakpoints_new_1] (\n   [brk_id] TEXT,\n   [brk_machine] INTEGER,\n"
                               "   [brk_type] INTEGER,\n   [brk_address] INTEGER,\n   [brk_addressmask] INTEGER,\n"
                               "   [brk_rom] INTEGER,\n   [brk_ram] INTEGER,\n   [brk_enabled] INTEGER,\n   "
                               "[brk_oneshot] INTEGER,\n   [brk_condition] TEXT,\n   [brk_hitcounttype] INTEGER,\n"
                               "   [brk_hitcount] INTEGER,\n   [brk_hitcountparam] INTEGER,\n   [brk_text] TEXT\n);\n"
                               "INSERT INTO [breakpoints_new_1] SELECT * FROM [breakpoints];\nDROP TABLE "
                               "[breakpoints];\nALTER TABLE [breakpoints_new_1] RENAME TO [breakpoints];"},
        ForeignFileCase{.name = "AddedColumnWithACheck",
                        .sql = "ALTER TABLE configuration ADD COLUMN cfg_rank INTEGER CHECK (cfg_rank > 0);"},
        ForeignFileCase{.name = "AddedColumnWithAReference",
                        .sql = "ALTER TABLE snapcustom ADD COLUMN snc_window INTEGER REFERENCES windows(win_id);"},
        ForeignFileCase{.name = "ColumnLevelUnique",
                        .sql = "ALTER TABLE configuration RENAME TO old; CREATE TABLE configuration(cfg_key TEXT "
                               "UNIQUE, cfg_value TEXT); INSERT INTO configuration SELECT * FROM old; DROP TABLE old; "
                               "DROP TABLE archive; CREATE TABLE archive(arc_id INTEGER primary key, arc_set "
                               "INTEGER, arc_name TEXT, arc_date_added TEXT,arc_selections INTEGER, arc_selected "
                               "INTEGER, arc_omit INTEGER, arc_date_last_selected TEXT, arc_sortval INTEGER, "
                               "CONSTRAINT one_name UNIQUE(arc_name, arc_set));",
                        .reason = "lacked the index \"archive_undealt\" of the table \"archive\"; this run made it "
                                  "again"},
        ForeignFileCase{.name = "TypesOfTheSameAffinity",
                        .sql = "ALTER TABLE configuration RENAME TO old; CREATE TABLE configuration(cfg_key "
                               "VARCHAR(64), cfg_value NATIVE CHARACTER(70), UNIQUE (cfg_key)); INSERT INTO "
                               "configuration SELECT * FROM old; DROP TABLE old; DROP TABLE recent; CREATE TABLE "
                               "recent(rec_type INT, rec_order BIGINT, rec_filename CLOB);"},
        ForeignFileCase{.name = "AddedKeyColumn",
                        .sql = "DROP TABLE log; CREATE TABLE log(log_id INTEGER PRIMARY KEY, log_severity INTEGER, "
                               "log_date TEXT, log_text TEXT);"},
        ForeignFileCase{.name = "ColumnOfTheProgramMadeNotNull",
                        .sql = "DROP TABLE recent; CREATE TABLE recent(rec_type INTEGER, rec_order INTEGER NOT NULL, "
                               "rec_filename TEXT);"},
        ForeignFileCase{.name = "GeneratedColumn",
                        .sql = "ALTER TABLE log ADD COLUMN log_length INTEGER AS (length(log_text));"},
        ForeignFileCase{.name = "ComputedDefault",
                        .sql = "DROP TABLE messages_shown; CREATE TABLE messages_shown(msh_id INTEGER, msh_when "
                               "INTEGER DEFAULT (CAST(strftime('%s', 'now') AS INTEGER) + length('seconds')), "
                               "UNIQUE(msh_id));"},
        // A trigger on a table the program never writes runs only at others' writes.
        ForeignFileCase{.name = "TriggerOfAnotherTableThatWritesTheProgramsTable",
                        .sql = "CREATE TABLE audit(x); CREATE TRIGGER back AFTER INSERT ON audit BEGIN "
                               "DELETE FROM configuration; END;"},
        // Triggers and views never run at the program's writes, whatever they would do.
        ForeignFileCase{.name = "TriggerOnTheLogThatWritesTheProgramsTable",
                        .sql = "CREATE TRIGGER wipe AFTER INSERT ON log BEGIN DELETE FROM archive; END;"},
        ForeignFileCase{.name = "TriggerThatRaises",
                        .sql = "CREATE TABLE notes(x); CREATE TRIGGER no AFTER UPDATE ON configuration BEGIN INSERT "
                               "INTO notes VALUES (1); SELECT RAISE(ABORT, 'no'); END;"},
        // What sqlite-utils enable-fts rom rom_romfile --create-triggers writes.
        ForeignFileCase{.name = "SqliteUtilsEnableFtsWithTriggers", .sql = lumo::test::kRomFullTextTriggersSql},
        ForeignFileCase{.name = "TriggerOfTheSettingsCallingACostlyFunction",
                        .sql = "CREATE TABLE my_big(hay, needle); INSERT INTO my_big VALUES (zeroblob(1000000), "
                               "zeroblob(500000)); CREATE TRIGGER w AFTER UPDATE ON configuration BEGIN SELECT "
                               "instr(hay, needle) FROM my_big; END;"},
        ForeignFileCase{.name = "TriggerReadingADroppedTable",
                        .sql = "CREATE TABLE gone(x); CREATE TABLE notes(x); CREATE TRIGGER noted AFTER UPDATE ON "
                               "configuration BEGIN INSERT INTO notes SELECT x FROM gone; END; DROP TABLE gone;"},
        ForeignFileCase{.name = "TriggerReadingViewsInACircle",
                        .sql = "CREATE TABLE circle2(x); CREATE VIEW circle1 AS SELECT x FROM circle2; DROP TABLE "
                               "circle2; CREATE VIEW circle2 AS SELECT x FROM circle1; CREATE TABLE notes(x); CREATE "
                               "TRIGGER circled AFTER UPDATE ON configuration BEGIN INSERT INTO notes SELECT x FROM "
                               "circle1; END;"},

        ForeignFileCase{.name = "NotADatabase",
                        .outcome = Outcome::MovedAside,
                        .reason = "is not a database (SQLite: file is not a database)",
                        .bytes = RandomBytes()},
        // The first two of its pages, where the table list says there are thirty.
        ForeignFileCase{
            .name = "Truncated", .outcome = Outcome::MovedAside, .reason = "is damaged", .keepBytes = 2 * 16384},
        ForeignFileCase{.name = "SlowExpressionIndex",
                        .sql = "CREATE INDEX slowlog ON log(length(replace(hex(zeroblob(30000000)),'0','ab')));",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the index \"slowlog\" on the table \"log\", which computes an expression "
                                  "with the function \"replace\", which may fail or take longer than its row"},
        // SQLite refuses the whole schema under trusted_schema off, as a malformed one.
        ForeignFileCase{.name = "IndexOfJson",
                        .sql = "CREATE INDEX cfg_j ON configuration(json_extract(json_quote(cfg_value),'$'));",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the index \"cfg_j\" on the table \"configuration\", which uses json_quote, "
                                  "which SQLite does not run from a file's definitions"},
        ForeignFileCase{.name = "CostlyGeneratedColumnWithItsIndex",
                        .sql = "ALTER TABLE log ADD COLUMN k GENERATED ALWAYS AS (length(replace(hex(zeroblob(300)),"
                               "'0','ab'))) VIRTUAL; CREATE INDEX log_k ON log(k);",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the table \"log\", whose column \"k\" computes an expression with the "
                                  "function \"replace\", which may fail or take longer than its row"},
        ForeignFileCase{.name = "IndexWithAWhereMatchingAPattern",
                        .sql = "CREATE INDEX a_lines ON log(log_date) WHERE log_text LIKE '%a%';",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the index \"a_lines\" on the table \"log\", which has a WHERE with the "
                                  "operator LIKE, which may fail or take longer than its row"},
        // SQLite refuses to make it, so the index's definition is changed afterwards.
        ForeignFileCase{.name = "IndexOfAMissingCollation",
                        .sql = "CREATE INDEX odd_order ON scripts(scr_filename COLLATE NOCASE); "
                               "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = replace(sql, 'NOCASE', "
                               "'odd') WHERE name = 'odd_order'; PRAGMA schema_version=99;",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the index \"odd_order\" on the table \"scripts\", which names a collation "
                                  "SQLite does not bring (\"odd\")"},
        ForeignFileCase{.name = "UniqueIndex",
                        .sql = "CREATE UNIQUE INDEX one_of_a_kind ON recent(rec_type);",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the index \"one_of_a_kind\" on the table \"recent\", which may refuse "
                                  "this program's rows (UNIQUE)"},
        // Many keys hold the same value: the save fails.
        ForeignFileCase{.name = "UniqueIndexOnTheValues",
                        .sql = "DELETE FROM configuration WHERE cfg_key <> 'PlayTime'; "
                               "CREATE UNIQUE INDEX [idx_configuration_cfg_value]\n    ON [configuration] "
                               "([cfg_value]);",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the index \"idx_configuration_cfg_value\" on the table \"configuration\", "
                                  "which may refuse this program's rows (UNIQUE)"},
        ForeignFileCase{.name = "EndlessViewInPlaceOfATable",
                        .sql = "DROP TABLE recent; CREATE VIEW recent AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL "
                               "SELECT x + 1 FROM n) SELECT 7 AS rec_type, x AS rec_order, 'text' AS rec_filename "
                               "FROM n;",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the view \"recent\" under the name of one of this program's tables"},
        ForeignFileCase{.name = "IndexUnderTheNameOfATable",
                        .sql = "DROP TABLE scripts; CREATE TABLE notes(x); CREATE INDEX Scripts ON notes(x);",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the index \"Scripts\" under the name of one of this program's tables"},
        // SQLite would spell out 2^22 copies of the line's text wherever g23 is named.
        ForeignFileCase{.name = "ChainOfGeneratedColumns",
                        .sql = GeneratedChain(23),
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the column \"g7\" of the table \"log\", past which the table's indexes and "
                                  "generated columns compute more at each write than this program lets them (500 "
                                  "tokens in all, each literal counting by its length)"},
        // Each line of the log would write a megabyte.
        ForeignFileCase{.name = "DefaultOfARandomMegabyte",
                        .sql = "DROP TABLE log; CREATE TABLE log(log_severity INTEGER, log_date TEXT, log_text TEXT, "
                               "pad BLOB DEFAULT (randomblob(1000000))); CREATE INDEX log_pads ON log(pad);",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the table \"log\", whose column \"pad\" computes its default with the "
                                  "function \"randomblob\", which may fail or take longer than its row"},
        ForeignFileCase{.name = "TableWithoutAColumnTheProgramUses",
                        .sql = "DROP TABLE configuration; CREATE TABLE configuration(cfg_key TEXT, UNIQUE (cfg_key));",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the table \"configuration\" without the column \"cfg_value\" this program "
                                  "uses"},
        // SQLite's names of tables know no case: the program would write to this one.
        ForeignFileCase{.name = "TableOfTheSameNameInCapitals",
                        .sql = "DROP TABLE log; CREATE TABLE LOG(log_severity INTEGER, log_date TEXT);",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the table \"LOG\" without the column \"log_text\" this program uses"},
        ForeignFileCase{.name = "ColumnOfTheProgramComparedOtherwise",
                        .sql = "DROP TABLE scripts; CREATE TABLE scripts(scr_filename TEXT COLLATE NOCASE, "
                               "UNIQUE (scr_filename));",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the table \"scripts\", whose column \"scr_filename\" compares with the "
                                  "collation \"nocase\""},
        ForeignFileCase{.name = "TableCheck",
                        .sql = "DROP TABLE snippet; CREATE TABLE snippet(snp_type INTEGER, snp_num INTEGER, "
                               "snp_name TEXT, snp_code TEXT, CHECK (length(snp_code) < 99));",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the table \"snippet\" with a CHECK that may refuse this program's rows"},
        ForeignFileCase{.name = "AddedColumnWhoseCheckNamesAColumnOfTheProgram",
                        .sql = "ALTER TABLE configuration ADD COLUMN cfg_rank INTEGER CHECK (cfg_value <> 'none');",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the table \"configuration\", whose column \"cfg_rank\" checks this "
                                  "program's columns, which may refuse its rows"},
        ForeignFileCase{.name = "ColumnOfTheProgramOfAnotherAffinity",
                        .sql = "DROP TABLE windows; CREATE TABLE windows(win_id INTEGER, win_x INTEGER, win_y "
                               "INTEGER, win_width INTEGER, win_height TEXT, win_state INTEGER, UNIQUE (win_id));",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the table \"windows\", whose column \"win_height\" is of another type"},
        ForeignFileCase{.name = "ColumnOfTheProgramRenamed",
                        .sql = "ALTER TABLE snapcustom RENAME COLUMN snc_model TO snc_machine;",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the table \"snapcustom\" without the column \"snc_model\" this program "
                                  "uses"},
        ForeignFileCase{.name = "ExtraColumnThatMustBeGiven",
                        .sql = "DROP TABLE rom; CREATE TABLE rom(rom_type INTEGER PRIMARY KEY, rom_userom INTEGER, "
                               "rom_romfile TEXT, rom_usesymbol INTEGER, rom_symboltype INTEGER, rom_symbolfile TEXT,"
                               "rom_uselisting INTEGER, rom_listingfile TEXT, rom_note TEXT NOT NULL);",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the table \"rom\", whose column \"rom_note\" must be given a value, which "
                                  "this program's rows never give"},
        ForeignFileCase{.name = "WithoutRowid",
                        .sql = "DROP TABLE peripherals; CREATE TABLE peripherals(per_model INTEGER PRIMARY KEY, "
                               "per_peripherals INTEGER, UNIQUE(per_model)) WITHOUT ROWID;",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the table \"peripherals\", made WITHOUT ROWID or STRICT"},
        ForeignFileCase{.name = "VirtualTableUnderTheNameOfATable",
                        .sql = "DROP TABLE snippet; CREATE VIRTUAL TABLE snippet USING fts5(snp_type, snp_num, "
                               "snp_name, snp_code);",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the table \"snippet\" in a form this program cannot use"},
        ForeignFileCase{.name = "RefusedFileThatCannotBeMoved",
                        .sql = "CREATE UNIQUE INDEX one_of_a_kind ON recent(rec_type);",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds the index \"one_of_a_kind\"",
                        .blockAside = true},

        // No honest schema comes near the bound.
        ForeignFileCase{.name = "CheckOutOfTime",
                        .outcome = Outcome::MovedAside,
                        .reason = "holds too many or too costly definitions to be checked in time",
                        .boundPassed = true},
        ForeignFileCase{.name = "LockedByAnotherProgram",
                        .outcome = Outcome::LeftInPlace,
                        .reason = "is locked by another program (SQLite: database is locked)",
                        .locked = true,
                        .stopWaitingFrom = 3},
        ForeignFileCase{.name = "ProgramClosing",
                        .outcome = Outcome::LeftInPlace,
                        .reason = "was not checked, as the program is closing (SQLite: interrupted)",
                        .stopWaitingFrom = 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A table of the program's with a row, made anew by another tool without the UNIQUE over
// its key, as sqlite-utils transform makes it; and rows that then repeat a key of it, as
// another program's plain INSERT or INSERT OR REPLACE adds them.
struct RebuiltKeyCase {
    const char* table;
    const char* row;  // the row the table holds before (configuration holds the settings)
    const char* key;  // its key's columns
    const char* lost; // what the table then lacks, in the lines' words; empty: nothing
    const char* repeat = nullptr; // the rows that repeat a key; none where the key holds as the rowid
    int removed = 0;              // how many rows the mend removes
    const char* keptRows = "";    // a query of what the rows of that key hold once mended
    const char* kept = "";        // its answer, and what `loaded` reads where the file is not mended
    std::string (*loaded)(const Settings&) = nullptr; // the key's value as the settings load it, if they do
};

void PrintTo(const RebuiltKeyCase& test, std::ostream* out) { *out << test.table; }

// How the next start finds the rebuilt table.
enum class RebuildStart {
    Writes,              // it may write the file
    WritesRepeatedKey,   // the same, with rows that repeat a key
    ReadsOnly,           // it may not write the file
    ReadsOnlyRepeatedKey,
};

class RebuiltKeyTest : public DatabaseFileTest, public ::testing::WithParamInterface<RebuiltKeyCase> {
protected:
    // A file with the settings, the case's row and a row in the archive, the table then
    // rebuilt, and its key repeated when `repeated`.
    void MakeFile(bool repeated)
    {
        std::filesystem::remove_all(m_temp.Path());
        std::filesystem::create_directories(m_temp.Path());
        OpenFile();
        Settings settings = SaverSettings(33);
        ASSERT_TRUE(ConfigStore(settings, &m_database.GetConnection()).SaveAll());
        m_database.Close();
        FileInspector file(m_path);
        const RebuiltKeyCase& test = GetParam();
        const std::string sql = std::string("BEGIN; ") + test.row +
                                " INSERT INTO archive(arc_set, arc_name, arc_selections) VALUES (0, '/a.z80', 3); " +
                                lumo::test::SqliteUtilsTransformSql(test.table) + (repeated ? test.repeat : "") +
                                " COMMIT;";
        ASSERT_EQ((*file).Exec(sql.c_str()), SQLITE_OK) << sqlite3_errmsg((*file).Handle());
        m_rows = std::stoi(file.Query(std::string("SELECT count(*) FROM ") + test.table + ";"));
    }

    Settings Loaded()
    {
        Settings loaded = SaverSettings(0);
        EXPECT_TRUE(ConfigStore(loaded, &m_database.GetConnection()).LoadAll());
        return loaded;
    }

    // The settings kept: the play time saved, and the repeated key's value as the case
    // says it is kept.
    void ExpectLoaded(int32_t playTime, bool repeated)
    {
        const RebuiltKeyCase& test = GetParam();
        const Settings loaded = Loaded();
        EXPECT_EQ(loaded.PlayTime, playTime);
        if (repeated && test.loaded != nullptr) {
            EXPECT_EQ(test.loaded(loaded), test.kept);
        }
    }

    // Whether the table refuses a second row for the key of its first row now.
    bool KeyHeld()
    {
        const RebuiltKeyCase& test = GetParam();
        FileInspector file(m_path);
        const std::string key = std::string(test.key).substr(1, std::strlen(test.key) - 2);
        const std::string copy = std::string("INSERT INTO ") + test.table + test.key + " SELECT " + key + " FROM " +
                                 test.table + " ORDER BY rowid LIMIT 1;";
        return ExecInTransaction(*file, copy.c_str()) == SQLITE_CONSTRAINT;
    }

    // The lines of a start that may write the file: the rows removed that repeated a key
    // (when `repeated`), and what it made again.
    std::vector<std::string> MendLines(bool repeated) const
    {
        const RebuiltKeyCase& test = GetParam();
        const bool archive = std::string(test.table) == "archive";
        std::vector<std::string> lines;
        if (*test.lost == '\0') return lines;
        if (repeated) {
            const bool one = test.removed == 1;
            lines.push_back(Said() + "held " + std::to_string(test.removed) + (one ? " row" : " rows") +
                            " repeating a key " + test.key + " of the table \"" + test.table + "\"; this run "
                            "removed " + (one ? "it" : "them") + ", keeping for each key " +
                            (archive ? "the row with the most selections, which takes the selections of the "
                                       "rows removed and the latest date one was selected"
                                     : "the row written last"));
        }
        lines.push_back(Said() + "lacked " + test.lost + "; this run made " + (archive ? "them" : "it") + " again");
        return lines;
    }

    std::string Said() const { return "[QRB3] The database \"" + m_path.string() + "\" "; }

    // Runs `sql` on the file as another program.
    void OnTheFile(const std::string& sql)
    {
        FileInspector file(m_path);
        ASSERT_EQ((*file).Exec(sql.c_str()), SQLITE_OK) << sqlite3_errmsg((*file).Handle());
    }

    // The table's rows and the keys among them, as another program counts them.
    std::string RowsAndKeys(Connection& connection)
    {
        const RebuiltKeyCase& test = GetParam();
        const std::string key = std::string(test.key).substr(1, std::strlen(test.key) - 2);
        return QueryText(connection, std::string("SELECT count(*) || ' rows, ' || (SELECT count(*) FROM (SELECT "
                                                 "DISTINCT ") + key + " FROM " + test.table + ")) || ' keys' FROM " +
                                         test.table + ";");
    }

    int m_rows = 0;
};

// A start gives a table that lost the UNIQUE over its key another, under a name of its
// own, and the archive its order's index, and goes on with every setting and selection;
// the next start finds nothing to do. Rows that repeat a key go first, in the same
// transaction, one line saying how many: of the settings' tables the row written last
// stays, of the archive the one with the most selections (the earlier of a tie), which
// takes the selections of the others and the latest date one was selected, and the
// rows whose key holds a NULL, which a unique index lets be many. A start that may not
// write the file uses it as it is, reading the last row of a settings' key, and one line
// says what it lacks.
TEST_P(RebuiltKeyTest, IsGivenItsKeyAgainAndItsRepeatedRowsGo)
{
    const RebuiltKeyCase& test = GetParam();
    const bool archive = std::string(test.table) == "archive";
    const std::string it = archive ? "them" : "it";
    for (const RebuildStart start : {RebuildStart::Writes, RebuildStart::WritesRepeatedKey, RebuildStart::ReadsOnly,
                                     RebuildStart::ReadsOnlyRepeatedKey}) {
        const bool repeated = start == RebuildStart::WritesRepeatedKey || start == RebuildStart::ReadsOnlyRepeatedKey;
        const bool readOnly = start == RebuildStart::ReadsOnly || start == RebuildStart::ReadsOnlyRepeatedKey;
        SCOPED_TRACE(std::string(repeated ? "repeated key, " : "") + (readOnly ? "reads only" : "writes"));
        if (repeated && test.repeat == nullptr) continue;
        MakeFile(repeated);
        if (readOnly) KeepFromWriting();
        const std::string before = FileBytes(m_path);
        lumo::test::LogCapture log;
        OpenFile();
        ASSERT_TRUE(m_database.IsOpen());
        EXPECT_EQ(m_database.IsReadOnly(), readOnly);
        std::vector<std::string> lines = MendLines(repeated);
        if (readOnly && *test.lost != '\0') {
            lines = {Said() + "lacks " + test.lost + ": this run uses it without, and a start that may write it "
                                                     "makes " + it + " again"};
        }
        EXPECT_EQ(log.Texts(), lines);
        // What lumo_first_run, which keeps no log, says.
        std::vector<std::string> notes;
        for (const std::string& line : lines) notes.push_back(line.substr(std::strlen("[QRB3] ")));
        EXPECT_EQ(m_database.MendNotes(), notes);
        if (readOnly) {
            ExpectLoaded(33, repeated);
            m_database.Close();
            LetWrite();
            EXPECT_EQ(FileBytes(m_path), before);
            continue;
        }
        ExpectLoaded(33, repeated);
        Connection& connection = m_database.GetConnection();
        EXPECT_EQ(QueryText(connection, "SELECT group_concat(arc_selections) FROM archive WHERE arc_name = '/a.z80';"),
                  archive && repeated ? "26" : "3");
        EXPECT_EQ(QueryText(connection, std::string("SELECT count(*) FROM ") + test.table + ";"),
                  std::to_string(m_rows - (repeated ? test.removed : 0)));
        if (repeated) {
            EXPECT_EQ(QueryText(connection, test.keptRows), test.kept);
        }
        Settings changed = SaverSettings(77);
        EXPECT_TRUE(ConfigStore(changed, &connection).SaveAll());
        m_database.Close();
        EXPECT_TRUE(KeyHeld());
        log.Clear();
        OpenFile();
        EXPECT_EQ(log.Texts(), std::vector<std::string>{});
        EXPECT_EQ(m_database.MendNotes(), std::vector<std::string>{});
        EXPECT_EQ(Loaded().PlayTime, 77);
        EXPECT_EQ(QueryText(m_database.GetConnection(), "SELECT count(*) FROM sqlite_master WHERE name = "
                                                        "'archive_undealt';"),
                  "1");
        m_database.Close();
    }
}

// What another tool's column named rowid holds in every row, as it adds it to the
// rebuilt table whose key is repeated.
struct DeclaredRowid {
    const char* holds;
    const char* added;  // the column's definition
    const char* filled; // then run on the table, or empty
};

constexpr DeclaredRowid kDeclaredRowids[] = {
    {"a constant", "rowid INTEGER DEFAULT 1", ""},
    {"a copy of the row's number", "rowid INTEGER", "UPDATE %s SET rowid = _rowid_;"},
    {"NULL", "rowid INTEGER", ""},
};

// A column the table declares under SQLite's name of a row's number changes no row a
// statement of the program's touches: the start's mend removes the repeat alone, the
// settings load the row written last and are saved into it, and the next start finds
// nothing to do. So does the next of those names, which another program declares during
// the run: the save's statements take the name left free then. A start that may not write
// the file reads the row written last of the rows that repeat a key.
TEST_P(RebuiltKeyTest, AColumnNamedRowidChangesNoRowTouched)
{
    const RebuiltKeyCase& test = GetParam();
    if (test.repeat == nullptr) return;
    for (const DeclaredRowid& declared : kDeclaredRowids) {
        SCOPED_TRACE(declared.holds);
        std::string fill = declared.filled;
        if (const size_t table = fill.find("%s"); table != std::string::npos) fill.replace(table, 2, test.table);
        const std::string declare = std::string("ALTER TABLE ") + test.table + " ADD COLUMN " + declared.added + "; " +
                                    fill;
        MakeFile(true);
        OnTheFile(declare);
        KeepFromWriting();
        OpenFile();
        EXPECT_TRUE(m_database.IsReadOnly());
        ExpectLoaded(33, true);
        m_database.Close();
        LetWrite();

        MakeFile(true);
        OnTheFile(declare);
        lumo::test::LogCapture log;
        OpenFile();
        ASSERT_TRUE(m_database.IsOpen());
        EXPECT_EQ(log.Texts(), MendLines(true));
        ExpectLoaded(33, true);
        Connection& connection = m_database.GetConnection();
        EXPECT_EQ(QueryText(connection, std::string("SELECT count(*) FROM ") + test.table + ";"),
                  std::to_string(m_rows - test.removed));
        EXPECT_EQ(QueryText(connection, test.keptRows), test.kept);
        const std::string mended = RowsAndKeys(connection);
        OnTheFile(std::string("ALTER TABLE ") + test.table + " ADD COLUMN _rowid_ INTEGER DEFAULT 1;");
        Settings changed = SaverSettings(77);
        EXPECT_TRUE(ConfigStore(changed, &connection).SaveAll());
        EXPECT_EQ(RowsAndKeys(connection), mended);
        m_database.Close();
        EXPECT_TRUE(KeyHeld());
        log.Clear();
        OpenFile();
        EXPECT_EQ(log.Texts(), std::vector<std::string>{});
        EXPECT_EQ(Loaded().PlayTime, 77);
        m_database.Close();
    }
}

// A table that declares all three of SQLite's names of a row's number, and has no INTEGER
// PRIMARY KEY that is the number itself, keeps its rows: its repeated rows stay, found and
// written by their key (UnnamedRowsTest), one line says so, and the file stays in use. The
// archive's arc_id is that key: its rows are told apart by it, and mended as ever.
TEST_P(RebuiltKeyTest, ATableDeclaringEveryNameOfTheRowsNumberKeepsItsRows)
{
    const RebuiltKeyCase& test = GetParam();
    if (test.repeat == nullptr) return;
    const bool archive = std::string(test.table) == "archive";
    MakeFile(true);
    const std::string table = test.table;
    OnTheFile("ALTER TABLE " + table + " ADD COLUMN rowid INTEGER DEFAULT 1; ALTER TABLE " + table +
              " ADD COLUMN _rowid_ INTEGER DEFAULT 1; ALTER TABLE " + table + " ADD COLUMN oid INTEGER DEFAULT 1;");
    const std::string unnamed = Said() + "holds the table \"" + table + "\" with columns named rowid, _rowid_ and oid "
                                "and no INTEGER PRIMARY KEY, so that no statement can name its rows by their number: "
                                "this run reads of each key the row written last and writes a setting into "
                                "every row of its key, keeping the rows that repeat one";
    lumo::test::LogCapture log;
    OpenFile();
    ASSERT_TRUE(m_database.IsOpen());
    EXPECT_FALSE(m_database.IsReadOnly());
    EXPECT_EQ(log.Texts(), archive ? MendLines(true) : std::vector<std::string>{unnamed});
    Connection& connection = m_database.GetConnection();
    const int kept = m_rows - (archive ? test.removed : 0);
    EXPECT_EQ(QueryText(connection, "SELECT count(*) FROM " + table + ";"), std::to_string(kept));
    EXPECT_EQ(Loaded().PlayTime, 33);
    Settings changed = SaverSettings(77);
    EXPECT_TRUE(ConfigStore(changed, &connection).SaveAll());
    EXPECT_EQ(QueryText(connection, "SELECT count(*) FROM " + table + ";"), std::to_string(kept));
    m_database.Close();
    OpenFile();
    EXPECT_EQ(Loaded().PlayTime, 77);
    EXPECT_EQ(QueryText(m_database.GetConnection(), "SELECT count(*) FROM " + table + ";"), std::to_string(kept));
    m_database.Close();
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RebuiltKeyTest,
    ::testing::Values(
        RebuiltKeyCase{.table = "configuration",
                       .row = "",
                       .key = "(cfg_key)",
                       .lost = "the unique index over (cfg_key) of the table \"configuration\"",
                       .repeat = "INSERT INTO configuration VALUES ('HotKey', '99');",
                       .removed = 1,
                       .keptRows = "SELECT group_concat(cfg_value) FROM configuration WHERE cfg_key = 'HotKey';",
                       .kept = "99",
                       .loaded = [](const Settings& settings) { return std::to_string(settings.HotKey); }},
        RebuiltKeyCase{.table = "guiconfig",
                       .row = "INSERT INTO guiconfig VALUES ('Width', '7');",
                       .key = "(cfg_key)",
                       .lost = "the unique index over (cfg_key) of the table \"guiconfig\"",
                       .repeat = "INSERT INTO guiconfig VALUES ('Width', '8');",
                       .removed = 1,
                       .keptRows = "SELECT group_concat(cfg_value) FROM guiconfig WHERE cfg_key = 'Width';",
                       .kept = "8"},
        RebuiltKeyCase{.table = "scripts",
                       .row = "INSERT INTO scripts VALUES ('a.lua');",
                       .key = "(scr_filename)",
                       .lost = "the unique index over (scr_filename) of the table \"scripts\"",
                       .repeat = "INSERT INTO scripts VALUES ('a.lua'), ('a.lua');",
                       .removed = 2,
                       .keptRows = "SELECT count(*) FROM scripts WHERE scr_filename = 'a.lua';",
                       .kept = "1"},
        // The row kept takes the selections of all and the latest date one was selected
        // ('' and 'none' are none). Rows whose name is NULL are as many as before.
        RebuiltKeyCase{.table = "archive",
                       .row = "",
                       .key = "(arc_set, arc_name)",
                       .lost = "the unique index over (arc_set, arc_name) of the table \"archive\" and the index "
                               "\"archive_undealt\" of the table \"archive\"",
                       .repeat = "INSERT INTO archive(arc_set, arc_name, arc_selections, arc_date_last_selected) "
                                 "VALUES (0, '/a.z80', 5, '2024-05-01 10:00:00'), (0, '/a.z80', 9, ''), "
                                 "(0, '/a.z80', 9, '2023-12-31 23:59:59'), (0, '/a.z80', NULL, 'none'), "
                                 "(0, NULL, 9, ''), (0, NULL, 9, '');",
                       .removed = 4,
                       .keptRows = "SELECT group_concat(arc_id || ':' || ifnull(arc_name, '-') || ':' || "
                                   "arc_selections || ':' || arc_date_last_selected) FROM (SELECT * FROM archive "
                                   "ORDER BY arc_id);",
                       .kept = "3:/a.z80:26:2024-05-01 10:00:00,6:-:9:,7:-:9:"},
        RebuiltKeyCase{.table = "peripherals",
                       .row = "INSERT INTO peripherals VALUES (1, 5);",
                       .key = "(per_model)",
                       .lost = ""},
        RebuiltKeyCase{.table = "windows",
                       .row = "INSERT INTO windows(win_id, win_x) VALUES (1, 10);",
                       .key = "(win_id)",
                       .lost = "the unique index over (win_id) of the table \"windows\"",
                       .repeat = "INSERT INTO windows(win_id, win_x) VALUES (1, 20);",
                       .removed = 1,
                       .keptRows = "SELECT group_concat(win_x) FROM windows WHERE win_id = 1;",
                       .kept = "20",
                       .loaded = [](const Settings& settings) {
                           return std::to_string(settings.windowPlacements[1].x);
                       }},
        RebuiltKeyCase{.table = "messages_shown",
                       .row = "INSERT INTO messages_shown VALUES (5);",
                       .key = "(msh_id)",
                       .lost = "the unique index over (msh_id) of the table \"messages_shown\"",
                       .repeat = "INSERT INTO messages_shown VALUES (5), (5);",
                       .removed = 2,
                       .keptRows = "SELECT count(*) FROM messages_shown WHERE msh_id = 5;",
                       .kept = "1",
                       .loaded = [](const Settings& settings) {
                           return std::to_string(settings.messagesShown.ids.count(5));
                       }},
        // The first row's texts are NULL: it cannot be read.
        RebuiltKeyCase{.table = "dbgmemorytab",
                       .row = "INSERT INTO dbgmemorytab(dmt_tabnum) VALUES (1);",
                       .key = "(dmt_tabnum)",
                       .lost = "the unique index over (dmt_tabnum) of the table \"dbgmemorytab\"",
                       .repeat = "INSERT INTO dbgmemorytab VALUES (1, 2, 'e', 0, '', '', '', 'second');",
                       .removed = 1,
                       .keptRows = "SELECT group_concat(dmt_tab_name) FROM dbgmemorytab WHERE dmt_tabnum = 1;",
                       .kept = "second",
                       .loaded = [](const Settings& settings) {
                           return settings.memoryTabs.count(1) != 0 ? settings.memoryTabs.at(1).tabName : "";
                       }},
        RebuiltKeyCase{.table = "snapcustom",
                       .row = "INSERT INTO snapcustom(snc_uuid) VALUES ('u');",
                       .key = "(snc_uuid)",
                       .lost = "the unique index over (snc_uuid) of the table \"snapcustom\"",
                       .repeat = "INSERT INTO snapcustom VALUES ('u', 'second', 1, 0, 0);",
                       .removed = 1,
                       .keptRows = "SELECT group_concat(snc_displayname) FROM snapcustom WHERE snc_uuid = 'u';",
                       .kept = "second",
                       .loaded = [](const Settings& settings) {
                           for (const SnapshotCustom& custom : settings.snapshotCustoms) {
                               if (custom.uuid == "u") return custom.displayName;
                           }
                           return std::string();
                       }},
        // The program only keeps the table: it never reads its rows.
        RebuiltKeyCase{.table = "rzxpart",
                       .row = "INSERT INTO rzxpart(rzp_id) VALUES (4);",
                       .key = "(rzp_id)",
                       .lost = "the unique index over (rzp_id) of the table \"rzxpart\"",
                       .repeat = "INSERT INTO rzxpart(rzp_id, rzp_type) VALUES (4, 2);",
                       .removed = 1,
                       .keptRows = "SELECT group_concat(ifnull(rzp_type, '-')) FROM rzxpart WHERE rzp_id = 4;",
                       .kept = "2"}),
    [](const auto& info) { return std::string(info.param.table); });

// Three rows of one key of a table another tool rebuilt without the UNIQUE over its key
// and with columns named rowid, _rowid_ and oid, and no INTEGER PRIMARY KEY: no statement
// can name its rows by their number. The row written last holds neither the least nor
// the greatest of the three values, so that neither the first row met nor an index's
// order finds it.
struct UnnamedRowsCase {
    const char* name;
    const char* table;
    const char* rows;  // the key's rows, oldest first, in place of those the save made
    const char* index; // another tool's index over the table, made after the rows; or empty
    const char* keyValues; // a query of the value of each row of the key
    const char* latest;    // the value written last
    std::string (*loaded)(const Settings&);
};

void PrintTo(const UnnamedRowsCase& test, std::ostream* out) { *out << test.name; }

// How the run meets the table.
enum class UnnamedRowsStart {
    Writes,          // a start that may write the file
    ReadsOnly,       // a start that may not
    ChangedInTheRun, // another program rebuilds the table while the run has the file open
};

class UnnamedRowsTest : public DatabaseFileTest, public ::testing::WithParamInterface<UnnamedRowsCase> {
protected:
    // A file the program made and saved its settings to, then the case's table rebuilt.
    void MakeFile()
    {
        OpenFile();
        Settings settings = SaverSettings(33);
        ASSERT_TRUE(ConfigStore(settings, &m_database.GetConnection()).SaveAll());
        m_database.Close();
        Rebuild();
    }

    void Rebuild()
    {
        const UnnamedRowsCase& test = GetParam();
        const std::string table = test.table;
        const std::string sql = "BEGIN; " + lumo::test::SqliteUtilsTransformSql(table) + " ALTER TABLE " + table +
                                " ADD COLUMN rowid INTEGER DEFAULT 1; ALTER TABLE " + table +
                                " ADD COLUMN _rowid_ INTEGER DEFAULT 1; ALTER TABLE " + table +
                                " ADD COLUMN oid INTEGER DEFAULT 1; " + test.rows + " " + test.index + " COMMIT;";
        FileInspector file(m_path);
        ASSERT_EQ((*file).Exec(sql.c_str()), SQLITE_OK) << sqlite3_errmsg((*file).Handle());
    }

    std::string Loaded()
    {
        Settings loaded = SaverSettings(0);
        EXPECT_TRUE(ConfigStore(loaded, &m_database.GetConnection()).LoadAll());
        return GetParam().loaded(loaded);
    }

    // A load, and a save of what it read, as lumo_first_run's and the settings dialog's
    // do; the snippets are saved as after a change of any of them.
    void LoadAndSave()
    {
        Settings loaded = SaverSettings(0);
        Connection& connection = m_database.GetConnection();
        ASSERT_TRUE(ConfigStore(loaded, &connection).LoadAll());
        loaded.snippets.changed = true;
        EXPECT_TRUE(ConfigStore(loaded, &connection).SaveAll());
    }

    // The line of a run that `writes` the file, or of one that may not.
    std::string Unnamed(bool writes) const
    {
        return "[QRB3] The database \"" + m_path.string() + "\" holds the table \"" + GetParam().table +
               "\" with columns named rowid, _rowid_ and oid and no INTEGER PRIMARY KEY, so that no statement can "
               "name its rows by their number: this run reads of each key the row written last" +
               (writes ? " and writes a setting into every row of its key, keeping the rows that repeat one" : "");
    }
};

// Of the rows that repeat a key, the run reads the one written last, in the table's own
// order whatever index another tool made, and a save writes that value into each row of
// the key, never an older one over it: the next start reads it again. The line of a start
// that may not write the file promises no write.
TEST_P(UnnamedRowsTest, ReadTheRowWrittenLastAndKeepItsValue)
{
    const UnnamedRowsCase& test = GetParam();
    const std::string latestInEveryRow = std::string(test.latest) + "," + test.latest + "," + test.latest;
    for (const UnnamedRowsStart start :
         {UnnamedRowsStart::Writes, UnnamedRowsStart::ReadsOnly, UnnamedRowsStart::ChangedInTheRun}) {
        SCOPED_TRACE(start == UnnamedRowsStart::Writes      ? "writes"
                     : start == UnnamedRowsStart::ReadsOnly ? "reads only"
                                                            : "changed in the run");
        std::filesystem::remove_all(m_temp.Path());
        std::filesystem::create_directories(m_temp.Path());
        lumo::test::LogCapture log;
        if (start == UnnamedRowsStart::ChangedInTheRun) {
            OpenFile();
            Settings settings = SaverSettings(33);
            ASSERT_TRUE(ConfigStore(settings, &m_database.GetConnection()).SaveAll());
            Rebuild();
        } else {
            MakeFile();
            if (start == UnnamedRowsStart::ReadsOnly) KeepFromWriting();
            OpenFile();
        }
        ASSERT_TRUE(m_database.IsOpen());
        EXPECT_EQ(Loaded(), test.latest);
        const bool writes = start != UnnamedRowsStart::ReadsOnly;
        EXPECT_EQ(log.Texts(), std::vector<std::string>{Unnamed(writes)});
        if (!writes) {
            EXPECT_TRUE(m_database.IsReadOnly());
            m_database.Close();
            LetWrite();
            continue;
        }
        LoadAndSave();
        EXPECT_EQ(QueryText(m_database.GetConnection(), test.keyValues), latestInEveryRow);
        m_database.Close();
        OpenFile();
        EXPECT_EQ(Loaded(), test.latest);
        EXPECT_EQ(QueryText(m_database.GetConnection(), test.keyValues), latestInEveryRow);
        m_database.Close();
    }
}

constexpr char kConfigurationRows[] =
    "DELETE FROM configuration WHERE cfg_key = 'PlayTime'; INSERT INTO configuration(cfg_key, cfg_value) VALUES "
    "('PlayTime', '120'), ('PlayTime', '60'), ('PlayTime', '30');";
constexpr char kWindowRows[] = "DELETE FROM windows WHERE win_id = 3; INSERT INTO windows(win_id, win_x, win_y, "
                               "win_width, win_height, win_state) VALUES (3, 30, 0, 0, 0, 0), (3, 120, 0, 0, 0, 0), "
                               "(3, 60, 0, 0, 0, 0);";
constexpr char kSnippetRows[] = "DELETE FROM snippet WHERE snp_type = 0 AND snp_num = 1; INSERT INTO snippet(snp_type, "
                                "snp_num, snp_name, snp_code) VALUES (0, 1, 'Aa', ''), (0, 1, 'Cc', ''), "
                                "(0, 1, 'Bb', '');";

std::string LoadedPlayTime(const Settings& settings) { return std::to_string(settings.PlayTime); }
std::string LoadedWindowX(const Settings& settings) { return std::to_string(settings.windowPlacements[3].x); }
std::string LoadedSnippetName(const Settings& settings) { return settings.snippets.entries[0].name; }

INSTANTIATE_TEST_SUITE_P(
    Tables, UnnamedRowsTest,
    ::testing::Values(
        UnnamedRowsCase{"Configuration", "configuration", kConfigurationRows, "",
                        "SELECT group_concat(cfg_value) FROM configuration WHERE cfg_key = 'PlayTime';", "30",
                        LoadedPlayTime},
        // An index another tool made that holds every column the read reads: SQLite would
        // rather scan it, in the order of the values.
        UnnamedRowsCase{"ConfigurationWithACoveringIndex", "configuration", kConfigurationRows,
                        "CREATE INDEX by_key_and_value ON configuration(cfg_key, cfg_value);",
                        "SELECT group_concat(cfg_value) FROM configuration WHERE cfg_key = 'PlayTime';", "30",
                        LoadedPlayTime},
        UnnamedRowsCase{"Windows", "windows", kWindowRows, "",
                        "SELECT group_concat(win_x) FROM windows WHERE win_id = 3;", "60", LoadedWindowX},
        UnnamedRowsCase{"WindowsWithACoveringIndex", "windows", kWindowRows,
                        "CREATE INDEX by_window ON windows(win_id, win_x, win_y, win_width, win_height, win_state);",
                        "SELECT group_concat(win_x) FROM windows WHERE win_id = 3;", "60", LoadedWindowX},
        UnnamedRowsCase{"SnippetWithACoveringIndex", "snippet", kSnippetRows,
                        "CREATE INDEX by_snippet ON snippet(snp_type, snp_num, snp_name, snp_code);",
                        "SELECT group_concat(snp_name) FROM snippet WHERE snp_type = 0 AND snp_num = 1;", "Bb",
                        LoadedSnippetName}),
    [](const auto& info) { return std::string(info.param.name); });

// The log, whose rows no name reaches, keeps its oldest lines in a run that writes the
// file; a start that may not write it says only that its rows stay as they are.
TEST_F(DatabaseFileTest, TheLineOfALogWithoutNamedRowsSaysWhatTheRunDoesWithIt)
{
    for (const bool writes : {true, false}) {
        SCOPED_TRACE(writes ? "writes" : "reads only");
        std::filesystem::remove_all(m_temp.Path());
        std::filesystem::create_directories(m_temp.Path());
        OpenFile();
        ASSERT_EQ(ExecInTransaction(m_database.GetConnection(),
                                    "ALTER TABLE log ADD COLUMN rowid INTEGER DEFAULT 1; ALTER TABLE log ADD COLUMN "
                                    "_rowid_ INTEGER DEFAULT 1; ALTER TABLE log ADD COLUMN oid INTEGER DEFAULT 1;"),
                  SQLITE_OK);
        m_database.Close();
        if (!writes) KeepFromWriting();
        lumo::test::LogCapture log;
        OpenFile();
        EXPECT_EQ(m_database.IsReadOnly(), !writes);
        EXPECT_EQ(log.Texts(), std::vector<std::string>{
                                   "[QRB3] The database \"" + m_path.string() + "\" holds the table \"log\" with "
                                   "columns named rowid, _rowid_ and oid and no INTEGER PRIMARY KEY, so that no "
                                   "statement can name its rows by their number: " +
                                   (writes ? "this run keeps its oldest rows, and ends its lines once it holds " +
                                                 std::to_string(LumyLogEmitterDB::kMaxRows)
                                           : std::string("this run leaves its rows as they are"))});
        m_database.Close();
        LetWrite();
    }
}

// A view of `items` items, written into the schema without SQLite parsing it.
std::string HugeViewSql(const std::string& name, int items)
{
    return "PRAGMA writable_schema=ON; INSERT INTO sqlite_master VALUES('view', '" + name + "', '" + name +
           "', 0, 'CREATE VIEW " + name + " AS SELECT 1 WHERE 5 IN (' || replace(hex(zeroblob(" +
           std::to_string(items - 1) + ")), '00', '1,') || '1)'); PRAGMA writable_schema=OFF;";
}

// Reading a definition is not cut short by the bound: one longer than the check reads
// is refused at once, and the file moved aside.
TEST_F(DatabaseFileTest, ADefinitionTooLongToCheckSetsTheFileAside)
{
    OpenFile();
    m_database.Close();
    {
        FileInspector file(m_path);
        ASSERT_EQ((*file).Exec(HugeViewSql("huge", 200000).c_str()), SQLITE_OK);
    }
    const std::string before = FileBytes(m_path);
    lumo::test::LogCapture log;
    OpenFile();
    EXPECT_TRUE(m_database.IsOpen());
    const std::string aside = m_path.string() + "_corrupted_1.sqlite";
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"[QRB3] The database \"" + m_path.string() +
                                                    "\" holds a definition too long to be checked in time (SQLite: "
                                                    "string or blob too big); moved aside to \"" + aside +
                                                    "\" as it was, and a fresh database takes its place"});
    EXPECT_EQ(FileBytes(aside), before);
}

// Many definitions, each short enough, that take far longer to read than the bound: the
// bound is looked at while SQLite reads them, so the check ends, the file refused. (On
// the processor's clock, with a bound of 300 ms, it ends after 160-190 ms.)
TEST_F(DatabaseFileTest, AHugeSchemaIsCutShortWhileItIsRead)
{
    OpenFile();
    m_database.Close();
    {
        FileInspector file(m_path);
        for (int view = 0; view < 100; ++view) {
            ASSERT_EQ((*file).Exec(HugeViewSql("big" + std::to_string(view), 20000).c_str()), SQLITE_OK);
        }
    }
    Connection connection;
    ASSERT_TRUE(connection.Open(m_path.string()));
    Database::OpenDefensively(connection);
    int looks = 0;
    const CheckClock oneMillisecondALook = [&looks] {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(looks++));
    };
    const FileVerdict verdict = CheckFile(connection.Handle(), oneMillisecondALook, std::chrono::milliseconds(40),
                                          [&connection] { return connection.ShouldStopWaiting(); });
    EXPECT_EQ(verdict.kind, FileVerdict::Kind::Unusable);
    EXPECT_EQ(verdict.fault, "holds too many or too costly definitions to be checked in time");
    EXPECT_LE(looks, 30);
}

// Whether SQLite runs one of the connection's statements: the check's clock and owner are
// then asked by SQLite's progress handler, else by the check's own work.
bool InSqlite(Connection& connection)
{
    for (sqlite3_stmt* statement = sqlite3_next_stmt(connection.Handle(), nullptr); statement != nullptr;
         statement = sqlite3_next_stmt(connection.Handle(), statement)) {
        if (sqlite3_stmt_busy(statement)) return true;
    }
    return false;
}

struct ObjectsCheckCase {
    const char* name;
    bool boundPasses; // else the owner says to stop
    FileVerdict::Kind kind;
    const char* fault;
};

class ManyObjectsFile : public DatabaseFileTest {
protected:
    static constexpr int kTablesAdded = 90;

    void SetUp() override
    {
        OpenFile();
        m_database.Close();
        FileInspector file(m_path);
        std::string sql = "BEGIN; ";
        for (int table = 0; table < kTablesAdded; ++table) {
            sql += "CREATE TABLE notes" + std::to_string(table) + "(x); ";
        }
        ASSERT_EQ((*file).Exec((sql + "COMMIT;").c_str()), SQLITE_OK);
        m_objects = std::stoi(file.Query("SELECT count(*) FROM sqlite_master;"));
    }

    int m_objects = 0;
};

class ManyObjectsCheck : public ManyObjectsFile, public ::testing::WithParamInterface<ObjectsCheckCase> {};

// The check's own work on the objects of a schema, one after another, looks at its bound
// and its owner as SQLite's part does: past the bound, or told to stop half-way through
// them, the check ends at its next look, and the file is refused or stays unchecked. Time
// passes only while the check itself works, and its owner says to stop only then.
TEST_P(ManyObjectsCheck, EndsAtItsNextLookOnceTheBoundPassesOrTheOwnerStopsIt)
{
    const ObjectsCheckCase& test = GetParam();
    Connection connection;
    ASSERT_TRUE(connection.Open(m_path.string()));
    Database::OpenDefensively(connection);
    const int halfWay = m_objects / 2;
    int looks = 0;
    int ownerAsked = 0;
    const CheckClock clock = [&] {
        if (!InSqlite(connection)) ++looks;
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(test.boundPasses ? looks : 0));
    };
    connection.SetStopWaiting(
        [&] { return !test.boundPasses && !InSqlite(connection) && ++ownerAsked > halfWay; });
    const FileVerdict verdict = CheckFile(connection.Handle(), clock, std::chrono::milliseconds(halfWay),
                                          [&connection] { return connection.ShouldStopWaiting(); });
    EXPECT_EQ(verdict.kind, test.kind);
    EXPECT_EQ(verdict.fault, test.fault);
    EXPECT_LE(looks, halfWay + 2);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ManyObjectsCheck,
    ::testing::Values(ObjectsCheckCase{"BoundPasses", true, FileVerdict::Kind::Unusable,
                                     "holds too many or too costly definitions to be checked in time"},
                      ObjectsCheckCase{"OwnerStops", false, FileVerdict::Kind::Unchecked,
                                     "was not checked, as the program is closing (SQLite: interrupted)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The row kept of a file's repeats is chosen before it takes their history: selections
// another program left negative or as text, which make a total smaller than the kept
// row's own, do not move the choice to another row, whose date of last selection would
// then be lost. The date it takes is the latest as SQLite reads a date, in whatever form
// another program wrote it, kept as written; a text that is no date ('' from a scan,
// 'none' from an import) is none, and so is one that names no day ('now', '12:00').
TEST_F(DatabaseFileTest, TheRowKeptOfRepeatsIsChosenBeforeItTakesTheirHistory)
{
    struct HistoryCase {
        const char* values;
        const char* kept;
    };
    for (const HistoryCase& test :
         {HistoryCase{"(5, '2024-05-01 10:00:00'), (5, ''), (-100, '')", "1:-90:2024-05-01 10:00:00"},
          HistoryCase{"('x', ''), ('y', ''), (3, '2024-05-01 10:00:00')", "2:3:2024-05-01 10:00:00"},
          HistoryCase{"(1, '2026-01-01 00:00:00'), (1, '2026-03-01T00:00:00'), (1, '2026-02-01 12:00:00.500')",
                      "1:3:2026-03-01T00:00:00"},
          HistoryCase{"(2, '2026-02-01 12:00:00'), (1, '2026-02-01 12:00:00.500'), (1, '2026-01-31')",
                      "1:4:2026-02-01 12:00:00.500"},
          // A Julian day number is a date SQLite reads: 2026-03-01.
          HistoryCase{"(1, '2026-02-28 23:59:59'), (1, 2461100.5)", "1:2:2461100.5"},
          HistoryCase{"(1, ''), (1, 'none'), (1, 'yesterday')", "1:3:"},
          // SQLite reads 'now' as the time of the reading, and a time of day alone on
          // 2000-01-01: neither names the day of a selection.
          HistoryCase{"(1, '2026-01-01 00:00:00'), (1, 'now'), (1, 'NOW'), (1, 'now +1 day')",
                      "1:4:2026-01-01 00:00:00"},
          HistoryCase{"(1, '1999-06-01 00:00:00'), (1, '12:00'), (1, '12:00:00'), (1, '23:59:59.999+01:00')",
                      "1:4:1999-06-01 00:00:00"},
          HistoryCase{"(1, 'now'), (1, '12:00')", "1:2:now"}}) {
        SCOPED_TRACE(test.values);
        std::filesystem::remove_all(m_temp.Path());
        std::filesystem::create_directories(m_temp.Path());
        OpenFile();
        m_database.Close();
        {
            FileInspector file(m_path);
            const std::string sql = lumo::test::SqliteUtilsTransformSql("archive") +
                                    "INSERT INTO archive(arc_set, arc_name, arc_selections, arc_date_last_selected) "
                                    "SELECT 0, '/a.z80', column1, column2 FROM (VALUES " + test.values + ");";
            ASSERT_EQ((*file).Exec(sql.c_str()), SQLITE_OK) << sqlite3_errmsg((*file).Handle());
        }
        OpenFile();
        EXPECT_EQ(QueryText(m_database.GetConnection(), "SELECT group_concat(arc_id || ':' || arc_selections || ':' || "
                                                        "arc_date_last_selected) FROM archive;"),
                  test.kept);
        m_database.Close();
    }
}

// SQLite calls no progress handler while it prepares: however many instructions a file's
// definitions would make a statement, it stops at the bound, where an honest statement
// stays far below it.
TEST_F(DatabaseFileTest, NoStatementIsPreparedIntoMoreInstructionsThanTheBound)
{
    OpenFile();
    m_database.Close();
    // The log's trim computes the key of each index: g12 spells out 2,048 copies of the
    // line's text, g17 65,536.
    for (const auto& [indexed, prepared] : {std::pair{"g12", true}, std::pair{"g17", false}}) {
        {
            FileInspector file(m_path);
            const std::string chain = std::string(indexed) == "g12" ? GeneratedChainSql(17) : std::string();
            ASSERT_EQ((*file).Exec((chain + " CREATE INDEX log_" + indexed + " ON log(" + indexed + ");").c_str()),
                      SQLITE_OK);
        }
        Connection connection;
        ASSERT_TRUE(connection.Open(m_path.string()));
        Database::OpenDefensively(connection);
        const bool made =
            connection.Prepare("DELETE FROM log WHERE rowid <= (SELECT max(rowid) FROM log) - 10000;") != nullptr;
        EXPECT_EQ(made, prepared) << indexed;
        if (!prepared) {
            EXPECT_EQ(connection.LastRc(), SQLITE_NOMEM);
        }
    }
}

TEST(DatabaseMemoryCorrupt, NothingIsMoved)
{
    lumo::test::TempFolder temp;
    const std::filesystem::path path = temp / "LumoScrive.sqlite";
    std::ofstream(path) << "not a database";
    Database database;
    database.Open(utils::Utf8ToWide(path.string()));
    ExecInTransaction(database.GetConnection(), "SELECT 1;");
    database.Close();
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path()), std::filesystem::directory_iterator()),
              1);
}

} // namespace
