// The archive after another program made its table anew without its key, as sqlite-utils
// transform does, at 100,000 and 1,000,000 entries, each measured on the calling thread's
// processor clock: a pick while the archive waits for its indexes (the run's own order by
// the rows' numbers, which the script is charged for; "per_step" is how many fit the
// saver's step, LuaState::kSandboxWatchdogNanoseconds), the last of the round the rebuild
// came in, and the making of the key and the order's index again at the next call, the
// build's work under its bound (ArchiveScanWatch::kTimeLimit), with no file repeated and
// with one file in ten repeated by the rebuilding program; and the tries of that making
// over half an hour of picks, one a second, while the disk stays full: what share of a
// core they cost, and how long the longest kept a call waiting against the first.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "StoredArchiveSettings.h"
#include "database/ArchiveEntry.h"
#include "database/Connection.h"
#include "database/Database.h"
#include "database/Transaction.h"
#include "foundation/TextEncoding.h"
#include "host/LuaState.h"
#include "platform/Clock.h"
#include "support/SqliteUtilsTransform.h"

namespace {

namespace fs = std::filesystem;

// A settings file whose archive holds `entries` rows, used as stored, its archive built.
class RebuiltArchive {
public:
    explicit RebuiltArchive(int entries)
        : m_root(fs::temp_directory_path() /
                 ("lumo-archive-rebuild-bench-" + std::to_string(getpid()) + "-" + std::to_string(entries)))
    {
        fs::create_directories(m_root);
        UseStoredArchive(m_root);
        m_database.SetMode(Database::kModeFile);
        m_database.Open(utils::Utf8ToWide((m_root / "LumoScrive.sqlite").string()));
        {
            Transaction fill(m_database.GetConnection());
            m_database.GetConnection().Exec(
                ("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                 std::to_string(entries - 1) +
                 ") INSERT INTO archive(arc_set, arc_name, arc_date_added, arc_selections, arc_selected, arc_omit, "
                 "arc_date_last_selected, arc_sortval) SELECT 0, '" + (m_root / "Offline").string() +
                 "/game' || i || '.z80', datetime('now'), 0, 0, 0, '', random() FROM n;")
                    .c_str());
            fill.Commit();
        }
        m_database.EnsureArchiveReady();
        m_other.Open((m_root / "LumoScrive.sqlite").string());
    }
    ~RebuiltArchive()
    {
        m_database.Close();
        m_other.Close();
        std::error_code error;
        fs::remove_all(m_root, error);
    }
    RebuiltArchive(const RebuiltArchive&) = delete;
    RebuiltArchive& operator=(const RebuiltArchive&) = delete;

    // Another program rebuilds the archive, adding a copy of one file in ten where
    // `repeats`, and leaving no free page in the file where `compacts`, and a pick
    // meets it.
    void Rebuild(bool repeats = false, bool compacts = false)
    {
        const std::string copies = repeats ? "INSERT INTO archive(arc_set, arc_name, arc_date_added, arc_selections, "
                                             "arc_selected, arc_omit, arc_date_last_selected, arc_sortval) SELECT "
                                             "arc_set, arc_name, arc_date_added, 1, 0, 0, datetime('now'), "
                                             "arc_sortval FROM archive WHERE arc_id % 10 = 0;"
                                           : "";
        m_other.Exec(("BEGIN; " + lumo::test::SqliteUtilsTransformSql("archive") + copies + " COMMIT;").c_str());
        if (compacts) m_other.Exec("VACUUM;");
        ArchiveEntry entry;
        m_database.SelectNextFile(entry, true);
    }

    Database& Run() { return m_database; }

private:
    fs::path m_root;
    Database m_database;
    Connection m_other;
};

void BM_PickWhileTheIndexesWait(benchmark::State& state)
{
    RebuiltArchive archive(static_cast<int>(state.range(0)));
    archive.Rebuild();
    platform::Clock& clock = platform::GetClock();
    ArchiveEntry entry;
    int64_t cpu = 0;
    for (auto _ : state) {
        const int64_t before = clock.CallingThreadCpuNanoseconds();
        archive.Run().SelectNextFile(entry, true);
        cpu += clock.CallingThreadCpuNanoseconds() - before;
    }
    const double perCall = static_cast<double>(cpu) / static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = perCall / 1e6;
    state.counters["per_step"] = static_cast<double>(LuaState::kSandboxWatchdogNanoseconds) / perCall;
}

// The last pick of the round the rebuild came in, which reads on past every file the run
// picked meanwhile, their marks held.
void BM_LastPickOfARoundWhileTheIndexesWait(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    RebuiltArchive archive(entries);
    archive.Rebuild();
    platform::Clock& clock = platform::GetClock();
    ArchiveEntry entry;
    int64_t cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int pick = 2; pick < entries; ++pick) archive.Run().SelectNextFile(entry, true);
        state.ResumeTiming();
        const int64_t before = clock.CallingThreadCpuNanoseconds();
        archive.Run().SelectNextFile(entry, true);
        cpu += clock.CallingThreadCpuNanoseconds() - before;
    }
    state.counters["cpu_ms"] = static_cast<double>(cpu) / static_cast<double>(state.iterations()) / 1e6;
}

void BM_IndexesMadeAgain(benchmark::State& state)
{
    RebuiltArchive archive(static_cast<int>(state.range(0)));
    platform::Clock& clock = platform::GetClock();
    int64_t cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        archive.Rebuild(state.range(1) != 0);
        state.ResumeTiming();
        const int64_t before = clock.CallingThreadCpuNanoseconds();
        archive.Run().RestoreArchiveIndexes();
        cpu += clock.CallingThreadCpuNanoseconds() - before;
    }
    state.counters["cpu_s"] = static_cast<double>(cpu) / static_cast<double>(state.iterations()) / 1e9;
}

// The disk has room for no more than a few pages past the file as the rebuild left it,
// compacted (SQLite's bound on the file's pages stands for it), so that each try sorts
// the names before the index it writes is refused. A pick a second for half an hour, on a clock of
// pretend seconds: the tries' processor time is real.
void BM_MendTriesWhileTheDiskStaysFull(benchmark::State& state)
{
    constexpr int kRunSeconds = 30 * 60;
    constexpr int64_t kSecond = 1'000'000'000;
    RebuiltArchive archive(static_cast<int>(state.range(0)));
    platform::Clock& clock = platform::GetClock();
    Database& run = archive.Run();
    int64_t now = 0;
    run.SetMarkClock([&now] { return now; });
    archive.Rebuild(false, true);
    int pages = 0;
    run.GetConnection().QueryInt("PRAGMA page_count;", pages);
    run.GetConnection().Exec(("PRAGMA max_page_count=" + std::to_string(pages + 8) + ";").c_str());
    ArchiveEntry entry;
    int64_t spent = 0;
    int64_t first = 0;
    int64_t longest = 0;
    int tries = 0;
    for (auto _ : state) {
        for (int second = 0; second < kRunSeconds; ++second) {
            now = second * kSecond;
            const bool due = run.ArchiveMendDue();
            const int64_t before = clock.CallingThreadCpuNanoseconds();
            run.RestoreArchiveIndexes();
            const int64_t cost = clock.CallingThreadCpuNanoseconds() - before;
            spent += cost;
            // A call that looked at the disk only costs microseconds.
            if (due && cost > 1'000'000) {
                if (tries++ == 0) first = cost;
                longest = std::max(longest, cost);
            }
            run.SelectNextFile(entry, true);
        }
    }
    const double seconds = static_cast<double>(kRunSeconds) * static_cast<double>(state.iterations());
    state.counters["tries"] = static_cast<double>(tries);
    state.counters["core_share_pct"] = 100.0 * static_cast<double>(spent) / 1e9 / seconds;
    state.counters["first_try_s"] = static_cast<double>(first) / 1e9;
    state.counters["longest_try_s"] = static_cast<double>(longest) / 1e9;
}

constexpr int kSmaller = 100'000;
constexpr int kLarger = 1'000'000;

BENCHMARK(BM_PickWhileTheIndexesWait)->Unit(benchmark::kMicrosecond)->Arg(kSmaller)->Arg(kLarger)->Iterations(2000);
BENCHMARK(BM_LastPickOfARoundWhileTheIndexesWait)->Unit(benchmark::kMillisecond)->Arg(kSmaller)->Iterations(1);
BENCHMARK(BM_IndexesMadeAgain)
    ->Unit(benchmark::kMillisecond)
    ->ArgNames({"entries", "repeats"})
    ->ArgsProduct({{kSmaller, kLarger}, {0, 1}})
    ->Iterations(3);
BENCHMARK(BM_MendTriesWhileTheDiskStaysFull)->Unit(benchmark::kSecond)->Arg(kSmaller)->Arg(kLarger)->Iterations(1);

} // namespace
