// The saver's writes once it runs, each in a transaction of its own: a log line (with
// the table's pruning, as in a run) and a pick from an archive of a
// thousand files that marks the file picked. Each begins with a look at the schema's
// cookie, which is all a run whose schema nobody changes pays for the schema's guard.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "database/ArchiveEntry.h"
#include "database/Database.h"
#include "database/LumyLogEmitterDB.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"

namespace {

namespace fs = std::filesystem;

constexpr int kArchiveFiles = 1000;

// A settings file the program opened, and an archive folder, in a folder of their own
// removed with what they hold.
class SettingsFile {
public:
    SettingsFile() : m_root(fs::temp_directory_path() / ("lumo-database-write-bench-" + std::to_string(getpid())))
    {
        fs::create_directories(Archive());
        for (int file = 0; file < kArchiveFiles; ++file) std::ofstream(Archive() / ("game " + std::to_string(file) + ".z80")) << 'x';
        Settings& settings = GetSettings();
        settings.programKind = kScreensaverProgramKind;
        settings.ArchiveFolder = utils::Utf8ToWide(Archive().string());
        settings.IncludeDefaultArchive = false;
        m_database.SetMode(Database::kModeFile);
        m_database.Open(utils::Utf8ToWide((m_root / "LumoScrive.sqlite").string()));
    }
    ~SettingsFile()
    {
        m_database.Close();
        std::error_code error;
        fs::remove_all(m_root, error);
    }
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    Database& Get() { return m_database; }

private:
    fs::path Archive() const { return m_root / "archive"; }

    fs::path m_root;
    Database m_database;
};

void BM_LogLine(benchmark::State& state)
{
    SettingsFile file;
    GetLogger()->AddEmitter(new LumyLogEmitterDB(&file.Get().GetConnection()));
    for (auto _ : state) GetLogger()->Write(0, "[BNCH] a line of the run");
    DestroyLogger();
}

void BM_ArchivePick(benchmark::State& state)
{
    SettingsFile file;
    file.Get().EnsureArchiveReady();
    ArchiveEntry entry;
    for (auto _ : state) benchmark::DoNotOptimize(file.Get().SelectNextFile(entry, true));
    state.counters["files"] = file.Get().AvailableFiles();
}

BENCHMARK(BM_LogLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArchivePick)->Unit(benchmark::kMicrosecond);

} // namespace
