// The saver's writes once it runs, each in a transaction of its own: a log line (with
// the table's pruning, as in a run) and a pick from an archive of a
// thousand files that marks the file picked. Each begins with a look at the schema's
// cookie, which is all a run whose schema nobody changes pays for the schema's guard.
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "OpenedSettingsFile.h"
#include "database/ArchiveEntry.h"
#include "database/Database.h"
#include "database/LumyLogEmitterDB.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"

namespace {

namespace fs = std::filesystem;

constexpr int kArchiveFiles = 1000;

// An archive folder of kArchiveFiles files below `root`, which the settings name.
void UseArchiveBelow(const fs::path& root)
{
    const fs::path archive = root / "archive";
    fs::create_directories(archive);
    for (int file = 0; file < kArchiveFiles; ++file) {
        std::ofstream(archive / ("game " + std::to_string(file) + ".z80")) << 'x';
    }
    Settings& settings = GetSettings();
    settings.ArchiveFolder = utils::Utf8ToWide(archive.string());
    settings.IncludeDefaultArchive = false;
}

void BM_LogLine(benchmark::State& state)
{
    OpenedSettingsFile file("lumo-database-write-bench");
    GetLogger()->AddEmitter(new LumyLogEmitterDB(&file.Get().GetConnection()));
    for (auto _ : state) GetLogger()->Write(0, "[BNCH] a line of the run");
    DestroyLogger();
}

void BM_ArchivePick(benchmark::State& state)
{
    OpenedSettingsFile file("lumo-database-write-bench");
    UseArchiveBelow(file.Root());
    file.Get().EnsureArchiveReady();
    ArchiveEntry entry;
    for (auto _ : state) benchmark::DoNotOptimize(file.Get().SelectNextFile(entry, true));
    state.counters["files"] = file.Get().AvailableFiles();
}

BENCHMARK(BM_LogLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArchivePick)->Unit(benchmark::kMicrosecond);

} // namespace
