// Arbitrary bytes as the program's database file, as start-up finds it: the database
// opens it, creating or upgrading its schema, and the configuration of the program and
// of the screensaver is loaded into settings records. A damaged or crafted file must
// never crash; a configuration that could not be read is never saved over the file; and
// closing moves a file found corrupt aside rather than losing it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "ScratchFolder.h"
#include "database/ConfigStore.h"
#include "database/Database.h"
#include "foundation/FsPath.h"
#include "foundation/Settings.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kProgramKinds[] = {0, 2}; // the program, the screensaver

void Check(bool condition)
{
    if (!condition) std::abort();
}

std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file and its write-ahead log, where a write would land first.
std::string StoredBytes(const fs::path& path)
{
    fs::path log = path;
    log += "-wal";
    return FileBytes(path) + '\0' + FileBytes(log);
}

void LoadConfiguration(Database& database, int32_t programKind, const fs::path& path)
{
    Settings settings;
    settings.programKind = programKind;
    ConfigStore store(settings, &database.GetConnection());
    store.LoadAll();
    if (!store.ReadFailed()) return;
    const std::string before = StoredBytes(path);
    Check(!store.SaveAll());
    Check(StoredBytes(path) == before);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path folder = fuzz::ScratchFolder() / "database";
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder);
    const fs::path path = folder / "LumoScrive.sqlite";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    Database database;
    database.SetMode(Database::kModeFile);
    database.Open(platform::FromFsPath(path));
    for (const int32_t programKind : kProgramKinds) LoadConfiguration(database, programKind, path);
    database.CountArchiveFiles();
    database.Close();

    fs::path movedAside = path;
    movedAside += "_corrupted_1.sqlite";
    Check(fs::exists(path) || fs::exists(movedAside));
    return 0;
}
