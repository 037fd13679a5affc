// The database's part of a start: opening the file, making sure of its tables and
// loading the settings, once with a file that holds only the program's tables and once
// with a file that also holds a large blob table (archive blobs, 800 MB unless
// LUMO_BENCH_DATABASE_MB says otherwise). A start reads the schema and the settings,
// never every page, so the two stay within a few milliseconds of each other.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "database/ConfigStore.h"
#include "database/Connection.h"
#include "database/Database.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"

namespace {

namespace fs = std::filesystem;

constexpr long kDefaultBlobMegabytes = 800;

long BlobMegabytes()
{
    const char* value = std::getenv("LUMO_BENCH_DATABASE_MB");
    if (value == nullptr) return kDefaultBlobMegabytes;
    const long megabytes = std::strtol(value, nullptr, 10);
    return megabytes > 0 ? megabytes : kDefaultBlobMegabytes;
}

void OpenAsTheProgramDoes(const fs::path& path)
{
    Database database;
    database.SetMode(Database::kModeFile);
    database.Open(utils::Utf8ToWide(path.string()));
}

// Fills the blob table with rows of one MiB of random bytes; written without a journal,
// since the file is only ever read afterwards.
void AddArchiveBlobs(const fs::path& path, long megabytes)
{
    Connection connection;
    connection.Open(path.string());
    connection.Exec("PRAGMA journal_mode=DELETE;");
    connection.Exec("PRAGMA journal_mode=OFF;");
    connection.Exec("PRAGMA synchronous=OFF;");
    const std::string insert =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(megabytes) +
        ") INSERT INTO blob(blb_type, blb_originalsize, blb_compression, blb_timestamp, blb_freetext, blb_data) "
        "SELECT 1, 1048576, 0, datetime('now'), 'archive ' || i, randomblob(1048576) FROM n;";
    connection.Exec(insert.c_str());
}

// The two files, made once for the whole run in a folder of its own and removed with it.
class StartUpFiles {
public:
    StartUpFiles() : m_root(fs::temp_directory_path() / ("lumo-database-open-bench-" + std::to_string(getpid())))
    {
        fs::create_directories(m_root);
        OpenAsTheProgramDoes(Empty());
        OpenAsTheProgramDoes(Large());
        AddArchiveBlobs(Large(), BlobMegabytes());
        // The first open after the fill switches the file back to write-ahead logging.
        OpenAsTheProgramDoes(Large());
    }
    ~StartUpFiles()
    {
        std::error_code error;
        fs::remove_all(m_root, error);
    }
    StartUpFiles(const StartUpFiles&) = delete;
    StartUpFiles& operator=(const StartUpFiles&) = delete;

    fs::path Empty() const { return m_root / "empty.sqlite"; }
    fs::path Large() const { return m_root / "archive-blobs.sqlite"; }

private:
    fs::path m_root;
};

const StartUpFiles& Files()
{
    static const StartUpFiles files;
    return files;
}

void StartUp(benchmark::State& state, const fs::path& path)
{
    Settings& settings = GetSettings();
    settings.programKind = kScreensaverProgramKind;
    const std::wstring widePath = utils::Utf8ToWide(path.string());
    for (auto _ : state) {
        Database database;
        database.SetMode(Database::kModeFile);
        database.Open(widePath);
        ConfigStore(settings, &database.GetConnection()).LoadAll();
        benchmark::DoNotOptimize(database.IsOpen());
    }
    std::error_code error;
    state.counters["MB"] = static_cast<double>(fs::file_size(path, error)) / (1024.0 * 1024.0);
}

void BM_StartUpEmpty(benchmark::State& state) { StartUp(state, Files().Empty()); }
void BM_StartUpArchiveBlobs(benchmark::State& state) { StartUp(state, Files().Large()); }

BENCHMARK(BM_StartUpEmpty)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartUpArchiveBlobs)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
