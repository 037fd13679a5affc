// The archive after another program made its table anew without its key, as sqlite-utils
// transform does, at 100,000 and 1,000,000 entries, each measured on the calling thread's
// processor clock: a pick while the archive waits for its indexes (the run's own order by
// the rows' numbers, which the script is charged for; "per_step" is how many fit the
// saver's step, LuaState::kSandboxWatchdogNanoseconds), the last of the round the rebuild
// came in, and the making of the key and the order's index again at the next call, the
// build's work under its bound (ArchiveScanWatch::kTimeLimit).
#include <unistd.h>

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

    // Another program rebuilds the archive, and a pick meets it.
    void Rebuild()
    {
        m_other.Exec(("BEGIN; " + lumo::test::SqliteUtilsTransformSql("archive") + " COMMIT;").c_str());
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
        archive.Rebuild();
        state.ResumeTiming();
        const int64_t before = clock.CallingThreadCpuNanoseconds();
        archive.Run().RestoreArchiveIndexes();
        cpu += clock.CallingThreadCpuNanoseconds() - before;
    }
    state.counters["cpu_s"] = static_cast<double>(cpu) / static_cast<double>(state.iterations()) / 1e9;
}

constexpr int kSmaller = 100'000;
constexpr int kLarger = 1'000'000;

BENCHMARK(BM_PickWhileTheIndexesWait)->Unit(benchmark::kMicrosecond)->Arg(kSmaller)->Arg(kLarger)->Iterations(2000);
BENCHMARK(BM_LastPickOfARoundWhileTheIndexesWait)->Unit(benchmark::kMillisecond)->Arg(kSmaller)->Iterations(1);
BENCHMARK(BM_IndexesMadeAgain)->Unit(benchmark::kMillisecond)->Arg(kSmaller)->Arg(kLarger)->Iterations(3);

} // namespace
