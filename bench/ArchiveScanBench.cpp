// Building the snapshot archive from a tree of 10,000 files (100 folders of 100, with
// files of every kind the walk meets): the walk, the scratch table and the
// synchronisation with the database file. The target is well under a second.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "database/Database.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr const char* kExtensions[] = {".z80", ".tap", ".tzx", ".sna", ".szx", ".dsk", ".txt", ".lua", ".zip", ".p"};

class ScanTree {
public:
    ScanTree() : m_root(fs::temp_directory_path() / ("lumo-archive-bench-" + std::to_string(getpid())))
    {
        for (int folder = 0; folder < kFolders; ++folder) {
            const fs::path dir = m_root / "archive" / ("folder " + std::to_string(folder));
            fs::create_directories(dir);
            for (int file = 0; file < kFilesPerFolder; ++file) {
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
    fs::path Archive() const { return m_root / "archive"; }
    fs::path DatabaseFile() const { return m_root / "LumoScrive.sqlite"; }
    void RemoveDatabase() const
    {
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(m_root / (std::string("LumoScrive.sqlite") + suffix));
    }

private:
    fs::path m_root;
};

// `existing`: the database already holds the rows (a later run), else it is new.
void ScanArchive(benchmark::State& state, bool existing)
{
    const ScanTree tree;
    Settings& settings = GetSettings();
    settings.programKind = 2;
    settings.ArchiveFolder = utils::Utf8ToWide(tree.Archive().string());
    settings.IncludeDefaultArchive = false;
    settings.IncludeCompressedFilesInArchive = true;
    int available = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!existing) tree.RemoveDatabase();
        {
            Database database;
            database.SetMode(Database::kModeFile);
            database.Open(utils::Utf8ToWide(tree.DatabaseFile().string()));
            state.ResumeTiming();
            database.EnsureArchiveReady();
            available = database.AvailableFiles();
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["files"] = available;
}

void BM_ScanNewArchive(benchmark::State& state) { ScanArchive(state, false); }
void BM_ScanExistingArchive(benchmark::State& state) { ScanArchive(state, true); }

BENCHMARK(BM_ScanNewArchive)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScanExistingArchive)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
