// The connection used from two threads, as the saver's thread and a script's archive call
// use it: SQLite's transaction belongs to the connection, so each thread's work holds it
// from its begin to its end. A script's call waits for the saver's short transaction and
// is never made part of it (nor undone with it); the saver's thread waits for no script:
// its log lines and its settings wait as for another program's lock, and follow once the
// script's work is done. The schema guard admits only the statements of the thread whose
// transaction it admitted.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <semaphore>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ArchiveTestSupport.h"
#include "DatabaseTestSupport.h"
#include "database/ConfigStore.h"
#include "database/Connection.h"
#include "database/Database.h"
#include "database/LumyLogEmitterDB.h"
#include "database/Transaction.h"
#include "foundation/Logger.h"
#include "support/OtherProgramsWrite.h"
#include "support/SqliteUtilsTransform.h"

namespace lumo::test {
namespace {

// A script's thread, which runs `work` and tells when it is done.
class ScriptThread {
public:
    explicit ScriptThread(std::function<void()> work)
        : m_thread([this, work = std::move(work)] {
              work();
              m_done = true;
          })
    {
    }
    ~ScriptThread() { m_thread.join(); }
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;

    // Until the thread waits to hold `connection`: false when it ended without waiting.
    bool WaitsFor(const Connection& connection) const
    {
        while (connection.HoldWaiters() == 0) {
            if (m_done) return false;
            std::this_thread::yield();
        }
        return true;
    }

private:
    std::atomic<bool> m_done = false;
    std::thread m_thread;
};

class OneThreadAtATime : public ArchiveTest {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        const std::filesystem::path snapshots = UseBaseFolder();
        MakeFile(snapshots / "a.sna");
        MakeFile(snapshots / "b.sna");
        OpenDatabase(m_database);
        ASSERT_TRUE(m_database.IsOpen());
    }

    Database m_database;
};

// The saver's thread writes its log lines (or its settings) in a transaction; a script's
// pick that comes meanwhile waits for its end, and is not undone when it is rolled back:
// its mark is written after.
TEST_F(OneThreadAtATime, AScriptsPickWaitsForTheSaversTransactionAndOutlivesItsRollback)
{
    m_database.EnsureArchiveReady();
    Connection& connection = m_database.GetConnection();
    ArchiveEntry picked;
    std::atomic<bool> found = false;
    {
        Transaction saver(connection);
        ASSERT_TRUE(saver.IsOpen());
        const ScriptThread script([&] { found = m_database.SelectNextFile(picked, true); });
        ASSERT_TRUE(script.WaitsFor(connection));
        saver.RollBack();
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(picked.selections, 1);
    EXPECT_TRUE(m_database.SaveHeldMarks());
    EXPECT_EQ(QueryText(connection, "SELECT sum(arc_selections) FROM archive;"), "1");
}

// The end's line tells why a selection was not saved while a call of an abandoned script
// still tries to give the archive back the indexes another program's rebuild took, and
// fails at that program's lock: it reads the reason whole, before the first failure or
// after, never as the call writes it.
TEST_F(OneThreadAtATime, TheEndsLineReadsWhyTheArchivesMendFailedWhileAScriptsCallTriesIt)
{
    m_database.EnsureArchiveReady();
    Connection& connection = m_database.GetConnection();
    {
        Connection other;
        ASSERT_TRUE(other.Open((m_temp / "LumoScrive.sqlite").string()));
        ASSERT_EQ(ExecInTransaction(other, SqliteUtilsTransformSql("archive").c_str()), SQLITE_OK);
    }
    ArchiveEntry picked;
    ASSERT_TRUE(m_database.SelectNextFile(picked, true));
    ASSERT_TRUE(m_database.ArchiveMendDue());
    const OtherProgramsWrite lock(m_temp / "LumoScrive.sqlite", "SELECT 1;");
    ASSERT_TRUE(lock.Held());
    connection.SetBusyWaitLimit(std::chrono::milliseconds(0));
    const std::string unsaved = "[QRB3] 1 selection of this run was not saved (another program took the archive's "
                                "key, and ";
    std::atomic<bool> ended = false;
    std::atomic<int> tries = 0;
    {
        const ScriptThread script([&] {
            while (!ended) {
                m_database.RestoreArchiveIndexes();
                ++tries;
            }
        });
        for (int read = 0; read < 200 || tries < 20; ++read) {
            const std::string line = m_database.UnsavedSelectionsLine({});
            EXPECT_TRUE(line == unsaved + "the run ended before it was made again)" ||
                        line == unsaved + "it could not be made again (SQLite: database is locked))")
                << line;
        }
        ended = true;
    }
    EXPECT_TRUE(m_database.ArchiveMendDue());
}

// The archive's first build attaches its scratch schema, which SQLite refuses inside a
// transaction: it waits for the saver's to end, and builds the whole archive.
TEST_F(OneThreadAtATime, TheArchivesBuildWaitsForTheSaversTransaction)
{
    Connection& connection = m_database.GetConnection();
    {
        Transaction saver(connection);
        ASSERT_TRUE(saver.IsOpen());
        const ScriptThread script([this] { m_database.EnsureArchiveReady(); });
        ASSERT_TRUE(script.WaitsFor(connection));
        EXPECT_EQ(saver.Commit(), SQLITE_OK);
    }
    EXPECT_EQ(m_database.AvailableFiles(), 2);
    EXPECT_EQ(RowNames(m_database).size(), 2u);
    for (const std::string& line : m_log.Texts()) EXPECT_EQ(line.find("Unable"), std::string::npos) << line;
}

// What a script's call holds the connection for: a transaction, or the archive's scratch
// schema, which lives outside one.
struct ScriptsWork {
    const char* name;
    std::function<std::function<void()>(Connection&)> begin; // returns how the work ends
};

void PrintTo(const ScriptsWork& work, std::ostream* out) { *out << work.name; }

const ScriptsWork kScriptsWork[] = {
    {"AnArchiveTransaction",
     [](Connection& connection) -> std::function<void()> {
         auto transaction = std::make_shared<Transaction>(connection);
         EXPECT_TRUE(transaction->IsOpen());
         EXPECT_EQ(connection.Exec("UPDATE archive SET arc_selections = arc_selections + 1;"), SQLITE_OK);
         return [transaction] { transaction->RollBack(); };
     }},
    {"TheScratchSchemaOutsideATransaction",
     [](Connection& connection) -> std::function<void()> {
         auto hold = std::make_shared<ConnectionHold>(connection);
         EXPECT_EQ(connection.Exec("ATTACH ':memory:' AS live; CREATE TABLE live.file(x);"), SQLITE_OK);
         return [hold, &connection] { EXPECT_EQ(connection.Exec("DETACH live;"), SQLITE_OK); };
     }},
};

class SaversThreadMeetingAScript : public OneThreadAtATime, public ::testing::WithParamInterface<ScriptsWork> {
protected:
    // Runs `meanwhile` on the saver's thread while a script's thread holds `connection`
    // with the case's work, which ends once `meanwhile` returns.
    void WhileTheScriptWorks(Connection& connection, const std::function<void()>& meanwhile)
    {
        std::binary_semaphore begun(0);
        std::binary_semaphore end(0);
        const ScriptThread script([&] {
            const std::function<void()> finish = GetParam().begin(connection);
            begun.release();
            end.acquire();
            finish();
        });
        begun.acquire();
        meanwhile();
        end.release();
    }
};

// While a script's call holds the connection, the saver's thread neither waits for it nor
// works inside it: its log line waits in the queue, its settings save fails as at a lock
// (and is tried again later), and the guard refuses its statements on the main schema.
// Once the script's work has ended (rolled back), the line and the save follow.
TEST_P(SaversThreadMeetingAScript, WaitsForNothingAndFollowsOnceItEnds)
{
    m_database.EnsureArchiveReady();
    Connection& connection = m_database.GetConnection();
    auto* emitter = new LumyLogEmitterDB(&connection);
    GetLogger()->AddEmitter(emitter);
    Settings& settings = GetSettings();
    settings.PlayTime = 55;
    ConfigStore store(settings, &connection);
    WhileTheScriptWorks(connection, [&] {
        GetLogger()->Write(0, "[TEST] while the script works");
        EXPECT_EQ(emitter->UnwrittenLines(), 1u);
        EXPECT_EQ(emitter->StopCode(), 0);
        EXPECT_FALSE(store.SaveAll());
        EXPECT_TRUE(IsLockCode(store.SaveFailure().code)) << store.SaveFailure().words;
        EXPECT_EQ(connection.Prepare("SELECT count(*) FROM log;"), nullptr);
        EXPECT_EQ(connection.LastRc(), SQLITE_AUTH);
    });
    GetLogger()->WriteQueuedLines();
    EXPECT_EQ(emitter->UnwrittenLines(), 0u);
    EXPECT_EQ(QueryText(connection, "SELECT group_concat(log_text) FROM log;"), "[TEST] while the script works");
    EXPECT_EQ(QueryText(connection, "SELECT sum(arc_selections) FROM archive;"), "0");
    EXPECT_TRUE(store.SaveAll());
    EXPECT_EQ(QueryText(connection, "SELECT cfg_value FROM configuration WHERE cfg_key = 'PlayTime';"), "55");
    // The emitter goes before the connection it writes to.
    DestroyLogger();
}

// A script's call that holds the connection long (the archive's first build of a large
// collection) while the saver's thread logs past its queue: the lines dropped are this
// program's own wait, and the line that counts them says so, apart from those dropped
// while another program held the file.
TEST_P(SaversThreadMeetingAScript, LinesDroppedMeanwhileAreCountedAsTheScriptsHold)
{
    m_database.EnsureArchiveReady();
    Connection& connection = m_database.GetConnection();
    connection.SetBusyWaitLimit(std::chrono::milliseconds(0));
    auto* emitter = new LumyLogEmitterDB(&connection);
    GetLogger()->AddEmitter(emitter);
    {
        OtherProgramsWrite other(m_temp / "LumoScrive.sqlite", "UPDATE log SET log_severity = 0;");
        ASSERT_TRUE(other.Held());
        for (size_t line = 0; line < LumyLogEmitterDB::kMaxQueuedLines + 2; ++line) {
            GetLogger()->Write(0, "[TEST] while another program holds it");
        }
    }
    GetLogger()->WriteQueuedLines();
    WhileTheScriptWorks(connection, [] {
        for (size_t line = 0; line < LumyLogEmitterDB::kMaxQueuedLines + 3; ++line) {
            GetLogger()->Write(0, "[TEST] while the script works");
        }
    });
    GetLogger()->WriteQueuedLines();
    EXPECT_EQ(emitter->UnwrittenLines(), 0u);
    EXPECT_EQ(QueryText(connection, "SELECT group_concat(log_text, '|') FROM (SELECT log_text FROM log WHERE "
                                    "log_text LIKE '[LOGR]%' ORDER BY rowid);"),
              "[LOGR] 2 log lines were dropped while another program held the database|"
              "[LOGR] 3 log lines were dropped while a script of this program held the database");
    DestroyLogger();
}

INSTANTIATE_TEST_SUITE_P(Works, SaversThreadMeetingAScript, ::testing::ValuesIn(kScriptsWork),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumo::test
