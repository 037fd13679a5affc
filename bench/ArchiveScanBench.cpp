// Building the snapshot archive from a tree of 10,000 and of 100,000 files (100 folders,
// with files of every kind the walk meets): the walk, the scratch table and the
// synchronisation with the database file, into a new archive and over an unchanged one.
// The counter "cpu_us_per_file" is the build's processor time per file of the tree. The
// target is well under a second for 10,000 files, and a build of several hundred
// thousand within the build's own bound (ArchiveScanWatch::kTimeLimit). Beside a CHECK
// another tool put on the archive that makes each row's write cost milliseconds, on a tree
// of 1,000: a new archive pays it at each file, an unchanged one at none.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "database/Connection.h"
#include "database/Database.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "platform/Clock.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 100;
constexpr const char* kExtensions[] = {".z80", ".tap", ".tzx", ".sna", ".szx", ".dsk", ".txt", ".lua", ".zip", ".p"};

class ScanTree {
public:
    explicit ScanTree(int files)
        : m_root(fs::temp_directory_path() /
                 ("lumo-archive-bench-" + std::to_string(getpid()) + "-" + std::to_string(files)))
    {
        const int filesPerFolder = files / kFolders;
        for (int folder = 0; folder < kFolders; ++folder) {
            const fs::path dir = m_root / "archive" / ("folder " + std::to_string(folder));
            fs::create_directories(dir);
            for (int file = 0; file < filesPerFolder; ++file) {
                std::ofstream(dir / ("game " + std::to_string(file) + kExtensions[file % std::size(kExtensions)]))
                    << 'x';
            }
        }
    }
    ~ScanTree()
    {
        std::error_code error;
        fs::remove_all(m_root, error);
    }
    ScanTree(const ScanTree&) = delete;
    ScanTree& operator=(const ScanTree&) = delete;

    fs::path Archive() const { return m_root / "archive"; }
    fs::path DatabaseFile() const { return m_root / "LumoScrive.sqlite"; }
    void RemoveDatabase() const
    {
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(m_root / (std::string("LumoScrive.sqlite") + suffix));
    }

private:
    fs::path m_root;
};

// One tree of each size for the run, made at its first use: making 100,000 files takes
// longer than building their archive.
const ScanTree& TreeOf(int files)
{
    static std::map<int, std::unique_ptr<ScanTree>> trees;
    std::unique_ptr<ScanTree>& tree = trees[files];
    if (!tree) tree = std::make_unique<ScanTree>(files);
    return *tree;
}

// Another tool's CHECK with a list of 28,600 values on a column it added to the archive,
// which the file check lets be: SQLite builds the list anew at each row it checks.
void AddCostlyCheck(const ScanTree& tree)
{
    {
        Database schema;
        schema.SetMode(Database::kModeFile);
        schema.Open(utils::Utf8ToWide(tree.DatabaseFile().string()));
    }
    std::string list;
    for (int value = 0; value < 28'600; ++value) list += (value == 0 ? "" : ", ") + std::to_string(value % 10);
    Connection other;
    other.Open(tree.DatabaseFile().string());
    other.Exec(("ALTER TABLE archive ADD COLUMN n INTEGER DEFAULT 0 CHECK (n IN (" + list + "));").c_str());
}

// `existing`: the database already holds the rows (a later run), else it is new;
// `costlyCheck`: the archive has AddCostlyCheck's.
void ScanArchive(benchmark::State& state, bool existing, bool costlyCheck = false)
{
    const int files = static_cast<int>(state.range(0));
    const ScanTree& tree = TreeOf(files);
    tree.RemoveDatabase();
    Settings& settings = GetSettings();
    settings.programKind = 2;
    settings.ArchiveFolder = utils::Utf8ToWide(tree.Archive().string());
    settings.IncludeDefaultArchive = false;
    settings.IncludeCompressedFilesInArchive = true;
    platform::Clock& clock = platform::GetClock();
    int available = 0;
    int64_t buildCpu = 0;
    if (costlyCheck) AddCostlyCheck(tree);
    if (existing) {
        Database first;
        first.SetMode(Database::kModeFile);
        first.Open(utils::Utf8ToWide(tree.DatabaseFile().string()));
        first.EnsureArchiveReady();
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (!existing) {
            tree.RemoveDatabase();
            if (costlyCheck) AddCostlyCheck(tree);
        }
        {
            Database database;
            database.SetMode(Database::kModeFile);
            database.Open(utils::Utf8ToWide(tree.DatabaseFile().string()));
            state.ResumeTiming();
            const int64_t before = clock.CallingThreadCpuNanoseconds();
            database.EnsureArchiveReady();
            buildCpu += clock.CallingThreadCpuNanoseconds() - before;
            available = database.AvailableFiles();
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["files"] = available;
    state.counters["cpu_us_per_file"] =
        static_cast<double>(buildCpu) / 1000.0 / static_cast<double>(state.iterations()) / files;
}

void BM_ScanNewArchive(benchmark::State& state) { ScanArchive(state, false); }
void BM_ScanExistingArchive(benchmark::State& state) { ScanArchive(state, true); }
void BM_ScanNewArchiveBesideACostlyCheck(benchmark::State& state) { ScanArchive(state, false, true); }
void BM_ScanExistingArchiveBesideACostlyCheck(benchmark::State& state) { ScanArchive(state, true, true); }

BENCHMARK(BM_ScanNewArchive)->Unit(benchmark::kMillisecond)->Arg(10'000)->Iterations(5);
BENCHMARK(BM_ScanExistingArchive)->Unit(benchmark::kMillisecond)->Arg(10'000)->Iterations(5);
BENCHMARK(BM_ScanNewArchive)->Unit(benchmark::kMillisecond)->Arg(100'000)->Iterations(2);
BENCHMARK(BM_ScanExistingArchive)->Unit(benchmark::kMillisecond)->Arg(100'000)->Iterations(2);
BENCHMARK(BM_ScanNewArchiveBesideACostlyCheck)->Unit(benchmark::kMillisecond)->Arg(1'000)->Iterations(1);
BENCHMARK(BM_ScanExistingArchiveBesideACostlyCheck)->Unit(benchmark::kMillisecond)->Arg(1'000)->Iterations(5);

} // namespace
