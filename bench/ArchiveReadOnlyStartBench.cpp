// A start's first pick from an archive of 1,000,000 stored entries (ArchiveRescanBeforeUse
// off), on a settings file the run may write and on one it may not (a side file no one
// may write beside it): the wall time from the open to the first marked pick, the time of
// the pick alone (the archive's build and the pick), and the peak memory of the process
// that made it. Each start runs in a process of its own, this program started anew, so
// that its peak is its own.
// The target: the read-only start within the writable one's time, at no more than 100 MB
// more memory, and each read-only start with its own order. And a read-only start with a
// rescan (of a folder that is gone, whose rows stay), whose rows are copied for the run;
// and a read-only start that then picks half the round, whose marks it holds: its slowest
// pick (a pick reads past the files picked after its place, which cluster as the round
// fills) and its peak memory.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "StoredArchiveSettings.h"
#include "database/ArchiveEntry.h"
#include "database/ArchiveRounds.h"
#include "database/Connection.h"
#include "database/Database.h"
#include "database/Transaction.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"

namespace {

namespace fs = std::filesystem;
constexpr int kEntries = 1'000'000;
constexpr int kStarts = 3;
constexpr char kRescanned[] = "read-only, rescan";
constexpr char kManyPicks[] = "read-only, picks";
constexpr int kManyPickCount = kEntries / 2;

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void Open(Database& database, const fs::path& file)
{
    database.SetMode(Database::kModeFile);
    database.Open(utils::Utf8ToWide(file.string()));
}

// The stored rows, their keys in the first round.
void Fill(const fs::path& root, const fs::path& file)
{
    Database database;
    Open(database, file);
    Transaction fill(database.GetConnection());
    database.GetConnection().Exec(
        ("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kEntries - 1) +
         ") INSERT INTO archive(arc_set, arc_name, arc_date_added, arc_selections, arc_selected, arc_omit, "
         "arc_date_last_selected, arc_sortval) SELECT 0, '" + (root / "Offline").string() +
         "/game' || i || '.z80', datetime('now'), 0, 0, 0, '', (" + std::to_string(archiverounds::kFirstRound) +
         " << 32) | (random() & 4294967295) FROM n;")
            .c_str());
    fill.Commit();
}

// One start: prints its times, peak memory and first file.
int Start(const fs::path& root, const fs::path& file, const char* kind)
{
    UseStoredArchive(root);
    GetSettings().ArchiveRescanBeforeUse = std::string(kind) == kRescanned;
    const auto opened = std::chrono::steady_clock::now();
    Database database;
    Open(database, file);
    const auto picking = std::chrono::steady_clock::now();
    ArchiveEntry entry;
    const bool picked = database.SelectNextFile(entry, true);
    const double pick = Seconds(picking);
    const double total = Seconds(opened);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    if (std::string(kind) == kManyPicks) {
        const auto many = std::chrono::steady_clock::now();
        int marked = 0;
        double slowest = 0;
        for (int more = 1; more < kManyPickCount; ++more) {
            const auto one = std::chrono::steady_clock::now();
            marked += database.SelectNextFile(entry, true) ? 1 : 0;
            slowest = std::max(slowest, Seconds(one));
        }
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        std::printf("%-17s %d more picks marked in %.3f s, the slowest %.3f s, peak RSS %.1f MB after them\n", kind,
                    marked, Seconds(many), slowest, static_cast<double>(after.ru_maxrss) / 1024.0);
    }
    std::printf("%-17s read-only=%d picked=%d open+pick %.3f s, pick %.3f s, peak RSS %.1f MB, first %s\n", kind,
                database.IsReadOnly() ? 1 : 0, picked ? 1 : 0, total, pick,
                static_cast<double>(usage.ru_maxrss) / 1024.0, fs::path(entry.name).filename().c_str());
    return 0;
}

// Runs this program anew for one start.
void StartAnew(const fs::path& root, const fs::path& file, const char* kind)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        execl("/proc/self/exe", "bench", root.c_str(), file.c_str(), kind, static_cast<char*>(nullptr));
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4) return Start(argv[1], argv[2], argv[3]);
    const fs::path root = fs::temp_directory_path() / ("lumo-archive-read-only-bench-" + std::to_string(getpid()));
    fs::create_directories(root);
    const fs::path file = root / "LumoScrive.sqlite";
    UseStoredArchive(root);
    Fill(root, file);
    // The side file the read-only starts find unwritable, kept by a connection of its own.
    Connection other;
    other.Open(file.string());
    other.Exec("BEGIN; SELECT count(*) FROM archive; COMMIT;");
    const std::string shared = file.string() + "-shm";
    for (int start = 0; start < kStarts; ++start) StartAnew(root, file, "writable");
    ::chmod(shared.c_str(), 0444);
    for (int start = 0; start < kStarts; ++start) StartAnew(root, file, "read-only");
    StartAnew(root, file, kRescanned);
    StartAnew(root, file, kManyPicks);
    ::chmod(shared.c_str(), 0644);
    other.Close();
    std::error_code error;
    fs::remove_all(root, error);
    return 0;
}
