// A package that picks as fast as it can from an archive of 300,000 entries, 1,000 then
// 2,000 files a step, a frame between, for 30 s on the marks' clock (each pick taking the
// pretend time given in microseconds): the bytes the settings file and its -wal took, as
// the system counts a program's writes (WrittenBytes.h), checkpoints included, against
// what the marks' bucket promises: kMostBytes at once and kBytesPerSecond after it.
// "written_MB" is the 30 s, "first_15s_MB" their first half, "file_MB" and "wal_MB" what
// went to the file (its checkpoints) and to the -wal; "over_bound_MB" is the most any
// stretch of the run wrote past the bound (0: it held), "charged_MB" what the bucket was
// charged, "largest_wal_MB" the -wal's largest size, and "unsaved" the selections still
// held at the end, which the saves' pace sets, and "saved" those written. The second
// argument is the file's page size in KB: 64 as another tool may have rebuilt it.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "LargeArchive.h"
#include "database/ArchiveEntry.h"
#include "database/Database.h"
#include "support/WriteBoundExcess.h"
#include "support/WrittenBytes.h"

namespace {

constexpr int kEntries = 300'000;
constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kRunNanoseconds = 30 * kSecond;
constexpr int kStepPicks[] = {1'000, 2'000};
constexpr double kMegabyte = 1e6;

// What the pages SQLite wrote were charged to the bucket: each as its frame in the log,
// the log's header and its copy back into the file.
int64_t ChargedBytes(Database& database)
{
    int pages = 0;
    int highest = 0;
    sqlite3_db_status(database.GetConnection().Handle(), SQLITE_DBSTATUS_CACHE_WRITE, &pages, &highest, 0);
    int pageBytes = 0;
    database.GetConnection().QueryInt("PRAGMA page_size;", pageBytes);
    return int64_t{pages} * (2 * int64_t{pageBytes} + WriteGate::kWalFrameHeaderBytes + WriteGate::kWalHeaderBytes);
}

std::uintmax_t FileBytes(const std::filesystem::path& path)
{
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    return error ? 0 : bytes;
}

void BM_FastPackagesWrites(benchmark::State& state)
{
    const int64_t pickNanoseconds = state.range(0) * 1'000;
    const LargeArchive archive(kEntries);
    if (state.range(1) != 16) archive.SetPageBytes(static_cast<int>(state.range(1) * 1024));
    lumo::test::WrittenBytes& disk = lumo::test::WrittenBytes::Fresh();
    const lumo::test::WrittenBytes::ScopedDefault counted(disk);
    for (auto _ : state) {
        Database database;
        archive.Open(database);
        int64_t now = 0;
        database.SetMarkClock([&now] { return now; });
        database.EnsureArchiveReady();
        const int64_t fileBefore = disk.Database();
        const int64_t walBefore = disk.Log();
        const int64_t before = disk.DatabaseAndLog();
        const int64_t chargedBefore = ChargedBytes(database);
        lumo::test::WriteBoundExcess excess;
        int64_t firstHalf = 0;
        std::uintmax_t largestWal = 0;
        ArchiveEntry entry;
        int64_t picks = 0;
        for (int step = 0; now < kRunNanoseconds; ++step) {
            for (int pick = 0; pick < kStepPicks[step % 2]; ++pick) {
                now += pickNanoseconds;
                database.SelectNextFile(entry, true);
                ++picks;
                excess.Note(now, disk.DatabaseAndLog() - before);
            }
            database.SaveHeldMarksWhenDue();
            excess.Note(now, disk.DatabaseAndLog() - before);
            if (now <= kRunNanoseconds / 2) firstHalf = disk.DatabaseAndLog() - before;
            largestWal = std::max(largestWal, FileBytes(archive.Path().string() + "-wal"));
        }
        state.counters["written_MB"] = static_cast<double>(disk.DatabaseAndLog() - before) / kMegabyte;
        state.counters["first_15s_MB"] = static_cast<double>(firstHalf) / kMegabyte;
        state.counters["file_MB"] = static_cast<double>(disk.Database() - fileBefore) / kMegabyte;
        state.counters["wal_MB"] = static_cast<double>(disk.Log() - walBefore) / kMegabyte;
        state.counters["charged_MB"] = static_cast<double>(ChargedBytes(database) - chargedBefore) / kMegabyte;
        state.counters["over_bound_MB"] = static_cast<double>(excess.Most()) / kMegabyte;
        state.counters["largest_wal_MB"] = static_cast<double>(largestWal) / kMegabyte;
        state.counters["unsaved"] = static_cast<double>(database.UnsavedSelections());
        state.counters["saved"] = static_cast<double>(picks - database.UnsavedSelections());
    }
}

BENCHMARK(BM_FastPackagesWrites)
    ->ArgNames({"pick_us", "page_kb"})
    ->Args({20, 16})
    ->Args({200, 16})
    ->Args({200, 64})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
