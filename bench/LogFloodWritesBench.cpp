// A package that loads refused paths in a loop, so that the program writes its own lines
// at their budget's 200 a second, into a log table already at its 10,000 lines, for 60 s
// of pretend time, a frame every 60th of a second: the bytes the settings file and its
// -wal took, as the system counts a program's writes (WrittenBytes.h), checkpoints
// included, against what the one write bucket promises: kMostBytes at once and
// kBytesPerSecond after it. "written_MB" is the 60 s, "MB_per_s" their rate, "file_MB" and
// "wal_MB" what went to the file (its checkpoints) and to the -wal, "other_MB" to
// SQLite's temporary files (its statements' journals), "over_bound_MB" the
// most any stretch of the run wrote past the bound (0: it held), "charged_MB" what the
// emitter handed its owner's bucket, and "unwritten" the lines not in the table at the
// end.
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "FakePlatform.h"
#include "OpenedSettingsFile.h"
#include "database/LumyLogEmitterDB.h"
#include "database/SqliteProcessSettings.h"
#include "foundation/Logger.h"
#include "support/WriteBoundExcess.h"
#include "support/WrittenBytes.h"

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kRunNanoseconds = 60 * kSecond;
constexpr int64_t kFrameNanoseconds = kSecond / 60;
constexpr int64_t kLineNanoseconds = kSecond / 200;
constexpr double kMegabyte = 1e6;

// The lines an earlier run left, as many as the table keeps, so that each line prunes one.
constexpr char kFullTable[] =
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT 10000) "
    "INSERT INTO log(log_severity, log_date, log_text) "
    "SELECT 0, '2026-12-17T12:00:00', '[LuaI] LoadSnapshot refused the path of an earlier run' FROM n;";

void BM_LogFloodWrites(benchmark::State& state)
{
    // As the program does, before the layer below makes SQLite start.
    sqliteprocess::Configure();
    lumo::test::FakeClock clock;
    platform::SetClock(&clock);
    lumo::test::WrittenBytes& disk = lumo::test::WrittenBytes::Fresh();
    const lumo::test::WrittenBytes::ScopedDefault counted(disk);
    for (auto _ : state) {
        OpenedSettingsFile file("lumo-log-flood-bench");
        Connection& connection = file.Get().GetConnection();
        connection.Exec("BEGIN;");
        connection.Exec(kFullTable);
        connection.Exec("COMMIT;");
        auto* emitter = new LumyLogEmitterDB(&connection);
        // Charged as the saver charges it: to the settings file's one write gate.
        WriteGate& gate = file.Get().Gate();
        int64_t charged = 0;
        emitter->SetWriteCharge([&gate, &charged](int64_t pages) {
            gate.LogWrote(pages);
            charged += pages * gate.PageWriteBytes();
        });
        GetLogger()->AddEmitter(emitter);

        const int64_t start = clock.SteadyNanoseconds();
        const int64_t fileBefore = disk.Database();
        const int64_t walBefore = disk.Log();
        const int64_t otherBefore = disk.Of(lumo::test::WrittenBytes::Kind::Other);
        const int64_t before = disk.DatabaseAndLog();
        lumo::test::WriteBoundExcess excess;
        int64_t nextLine = start;
        int lines = 0;
        for (int64_t now = start; now - start < kRunNanoseconds; now += kFrameNanoseconds) {
            for (; nextLine <= now; nextLine += kLineNanoseconds) {
                clock.SetSteadyNanoseconds(nextLine);
                GetLogger()->Write(0, "[LuaI] LoadSnapshot refused the path \"../../etc/refused-" +
                                          std::to_string(++lines) + ".z80\": it leaves the folders a package may read");
                excess.Note(nextLine - start, disk.DatabaseAndLog() - before);
            }
            clock.SetSteadyNanoseconds(now);
            GetLogger()->WriteQueuedLines();
            excess.Note(now - start, disk.DatabaseAndLog() - before);
        }
        const int64_t written = disk.DatabaseAndLog() - before;
        state.counters["written_MB"] = static_cast<double>(written) / kMegabyte;
        state.counters["MB_per_s"] = static_cast<double>(written) / kMegabyte * kSecond / kRunNanoseconds;
        state.counters["file_MB"] = static_cast<double>(disk.Database() - fileBefore) / kMegabyte;
        state.counters["wal_MB"] = static_cast<double>(disk.Log() - walBefore) / kMegabyte;
        state.counters["other_MB"] = static_cast<double>(disk.Of(lumo::test::WrittenBytes::Kind::Other) - otherBefore) / kMegabyte;
        state.counters["over_bound_MB"] = static_cast<double>(excess.Most()) / kMegabyte;
        state.counters["charged_MB"] = static_cast<double>(charged) / kMegabyte;
        state.counters["lines"] = lines;
        state.counters["unwritten"] = static_cast<double>(emitter->UnwrittenLines());
        DestroyLogger();
    }
    platform::SetClock(nullptr);
}

BENCHMARK(BM_LogFloodWrites)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
