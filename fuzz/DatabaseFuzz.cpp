// Arbitrary bytes as the program's database file, as start-up finds it: the database
// opens it, creating or upgrading its schema, and the configuration of the program and
// of the screensaver is loaded into settings records. A damaged or crafted file must
// never crash; a configuration that could not be read is never saved over the file;
// closing moves a file found corrupt aside rather than losing it; and a key of the
// settings' tables that one row held before the open is held after it, by whatever name
// the file's columns take.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include <sqlite3.h>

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

// The keys of the settings' tables, each as SQLite quotes it.
using StoredKeys = std::set<std::string>;

// What one read of the keys may cost: SQLite's instructions, counted a step of them at a
// time, and the longest value.
constexpr int kKeyReadStep = 1000;
constexpr int kKeyReadSteps = 10'000;
constexpr int kKeyReadLongestValue = 1 << 20;

int EndKeyRead(void* stepsLeft)
{
    return --*static_cast<int*>(stepsLeft) <= 0 ? 1 : 0;
}

// The keys that one row each holds in the settings' tables of the file at `uri` (the
// rows that repeat a key may go), as SQLite reads it apart from the program, within a
// bound; nothing where it cannot be read so.
std::optional<StoredKeys> SingleRowKeys(const std::string& uri, int flags)
{
    sqlite3* handle = nullptr;
    const int opened = sqlite3_open_v2(uri.c_str(), &handle, flags | SQLITE_OPEN_URI, nullptr);
    std::optional<StoredKeys> keys;
    int stepsLeft = kKeyReadSteps;
    if (opened == SQLITE_OK) {
        sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, kKeyReadLongestValue);
        sqlite3_progress_handler(handle, kKeyReadStep, EndKeyRead, &stepsLeft);
        sqlite3_exec(handle, "PRAGMA trusted_schema=OFF;", nullptr, nullptr, nullptr);
        keys.emplace();
        for (const char* table : {"configuration", "guiconfig"}) {
            const std::string sql = std::string("SELECT '") + table + ":' || quote(cfg_key) FROM " + table +
                                    " WHERE cfg_key IS NOT NULL GROUP BY cfg_key HAVING count(*) = 1;";
            sqlite3_stmt* read = nullptr;
            int code = sqlite3_prepare_v2(handle, sql.c_str(), -1, &read, nullptr) == SQLITE_OK ? SQLITE_ROW : 0;
            while (code == SQLITE_ROW && (code = sqlite3_step(read)) == SQLITE_ROW) {
                const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(read, 0));
                if (key == nullptr) code = SQLITE_NOMEM;
                if (key != nullptr) keys->emplace(key, static_cast<size_t>(sqlite3_column_bytes(read, 0)));
            }
            if (code != SQLITE_DONE) keys.reset();
            sqlite3_finalize(read);
            if (!keys) break;
        }
    }
    sqlite3_close(handle);
    return keys;
}

std::string FileUri(const fs::path& path, const char* query)
{
    std::string uri = "file:";
    for (const char character : path.string()) {
        if (character == '%' || character == '?' || character == '#') {
            constexpr char kHex[] = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(character);
            uri.append(1, '%').append(1, kHex[byte >> 4]).append(1, kHex[byte & 15]);
        } else {
            uri.append(1, character);
        }
    }
    return uri + query;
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

    // The input alone, as it lies: no write-ahead log beside it.
    const std::optional<StoredKeys> before = SingleRowKeys(FileUri(path, "?immutable=1"), SQLITE_OPEN_READONLY);

    Database database;
    database.SetMode(Database::kModeFile);
    database.Open(platform::FromFsPath(path));
    for (const int32_t programKind : kProgramKinds) LoadConfiguration(database, programKind, path);
    database.CountArchiveFiles();
    database.Close();

    fs::path movedAside = path;
    movedAside += "_corrupted_1.sqlite";
    Check(fs::exists(path) || fs::exists(movedAside));
    // A file moved aside is another's; one that cannot be read now was not read either.
    if (before && !fs::exists(movedAside)) {
        const std::optional<StoredKeys> after = SingleRowKeys(FileUri(path, ""), SQLITE_OPEN_READWRITE);
        if (after) {
            for (const std::string& key : *before) Check(after->count(key) != 0);
        }
    }
    return 0;
}
