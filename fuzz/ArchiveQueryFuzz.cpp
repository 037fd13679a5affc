// Arbitrary text as a search of the snapshot archive, as scripts and the archive browser
// pass it: split into extensions and a name pattern, then searched in an archive of a
// few files whose names hold what a LIKE pattern treats specially. Every file found must
// have one of the extensions asked for, and no search finds more than the archive holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "database/ArchiveEntry.h"
#include "database/ArchiveQuery.h"
#include "database/Database.h"
#include "foundation/FsPath.h"
#include "foundation/Settings.h"

namespace {

constexpr const char* kFiles[] = {"Manic Miner.z80", "jet_set_willy.TZX", "100%.sna", "a.b.c.tap",
                                  "na\xC3\xAFve.dsk",  "ext,tap.mdr",       "[x].szx"};
constexpr size_t kFileCount = std::size(kFiles);

Database* g_database = nullptr;

void Check(bool condition)
{
    if (!condition) std::abort();
}

bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    for (const std::string& entry : list) {
        if (entry == item) return true;
    }
    return false;
}

// The text from the last "." of `name`, its ASCII letters lowered; empty without one.
std::string NameExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string extension = name.substr(dot);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

void CheckParse(const std::string& query, const std::vector<std::string>& extensions, const std::string& pattern)
{
    for (const std::string& extension : extensions) {
        Check(extension.size() > 1 && extension[0] == '.' && extension.find_first_of(" ,") == std::string::npos);
    }
    Check(pattern.size() <= query.size());
    Check(pattern.empty() || (pattern.front() != ' ' && pattern.back() != ' '));
    Check(pattern.find("  ") == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::filesystem::path folder = fuzz::ScratchFolder() / "archive";
    std::filesystem::create_directories(folder);
    for (const char* name : kFiles) std::ofstream(folder / name) << name;

    Settings& settings = GetSettings();
    settings.IncludeDefaultArchive = false;
    settings.Recent(RecentListId::Archive).Append(platform::FromFsPath(folder));
    static Database database;
    database.Open(L"");
    database.EnsureArchiveReady();
    if (database.AvailableFiles() != static_cast<int>(kFileCount)) std::abort();
    g_database = &database;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string query(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> extensions;
    std::string pattern;
    ParseArchiveQuery(query, extensions, pattern);
    CheckParse(query, extensions, pattern);

    std::vector<ArchiveEntry> found;
    Check(g_database->FindFiles(found, query, 0) == found.size() && found.size() <= kFileCount);
    for (const ArchiveEntry& entry : found) {
        Check(extensions.empty() || Contains(extensions, NameExtension(entry.name)));
    }
    std::vector<ArchiveEntry> firstTwo;
    Check(g_database->FindFiles(firstTwo, query, 2) <= 2);
    return 0;
}
