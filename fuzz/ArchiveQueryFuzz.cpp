// Arbitrary text as a search of the snapshot archive, as scripts and the archive browser
// pass it: split into extensions and a name pattern, then searched in an archive of a
// few files whose names hold what a LIKE pattern treats specially. A search finds exactly
// the files that a plain filter over the stored names keeps: those with one of the
// extensions asked for, whose name matches the pattern as SQL's LIKE reads it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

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
// The files' names as the archive stores them.
std::vector<std::string> g_names;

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

// The characters of `text` up to its first NUL, as SQLite's LIKE reads them: a byte from
// 0xC0 up takes every continuation byte after it, and what that makes below 0x80, a
// surrogate or U+FFFE/U+FFFF reads as U+FFFD.
std::vector<uint32_t> LikeCharacters(const std::string& text)
{
    std::vector<uint32_t> characters;
    size_t index = 0;
    while (index < text.size() && text[index] != '\0') {
        const auto lead = static_cast<unsigned char>(text[index++]);
        if (lead < 0xC0) {
            characters.push_back(lead);
            continue;
        }
        const unsigned bits = lead < 0xE0 ? 0x1F : lead < 0xF0 ? 0x0F : lead < 0xF8 ? 0x07 : lead < 0xFC ? 0x03 : 0x01;
        uint32_t character = lead < 0xFE ? lead & bits : 0;
        while (index < text.size() && (static_cast<unsigned char>(text[index]) & 0xC0) == 0x80) {
            character = (character << 6) + (static_cast<unsigned char>(text[index++]) & 0x3F);
        }
        if (character < 0x80 || (character & 0xFFFFF800) == 0xD800 || (character & 0xFFFFFFFE) == 0xFFFE) {
            character = 0xFFFD;
        }
        characters.push_back(character);
    }
    return characters;
}

uint32_t AsciiLower(uint32_t character)
{
    return character >= 'A' && character <= 'Z' ? character - 'A' + 'a' : character;
}

// Whether `name` matches `pattern` as LIKE without an escape: "%" any run of characters,
// "_" any one, ASCII letters in either case.
bool Like(const std::string& pattern, const std::string& name)
{
    const std::vector<uint32_t> wanted = LikeCharacters(pattern);
    const std::vector<uint32_t> text = LikeCharacters(name);
    // matched[j]: the pattern read so far matches the first j characters of the name.
    std::vector<bool> matched(text.size() + 1, false);
    matched[0] = true;
    for (const uint32_t character : wanted) {
        std::vector<bool> next(text.size() + 1, false);
        for (size_t end = 0; end <= text.size(); ++end) {
            if (character == '%') {
                next[end] = matched[end] || (end > 0 && next[end - 1]);
            } else if (end > 0 && matched[end - 1]) {
                next[end] = character == '_' || AsciiLower(character) == AsciiLower(text[end - 1]);
            }
        }
        matched = std::move(next);
    }
    return matched[text.size()];
}

// The stored names a search for `extensions` and `pattern` should find.
std::set<std::string> Expected(const std::vector<std::string>& extensions, const std::string& pattern)
{
    std::set<std::string> expected;
    for (const std::string& name : g_names) {
        if (!extensions.empty() && !Contains(extensions, NameExtension(name))) continue;
        if (!pattern.empty() && !Like("%" + pattern + "%", name)) continue;
        expected.insert(name);
    }
    return expected;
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
    std::vector<ArchiveEntry> stored;
    database.ListFiles(stored, 0);
    for (const ArchiveEntry& entry : stored) g_names.push_back(entry.name);
    if (g_names.size() != kFileCount) std::abort();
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
    Check(g_database->FindFiles(found, query, 0) == found.size());
    std::set<std::string> foundNames;
    for (const ArchiveEntry& entry : found) foundNames.insert(entry.name);
    Check(foundNames.size() == found.size());
    // SQLite refuses a pattern past its bound, and the search then finds nothing.
    const int longestPattern =
        sqlite3_limit(g_database->GetConnection().Handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    if (pattern.size() + 2 <= static_cast<size_t>(longestPattern)) {
        Check(foundNames == Expected(extensions, pattern));
    } else {
        Check(found.empty());
    }
    std::vector<ArchiveEntry> firstTwo;
    Check(g_database->FindFiles(firstTwo, query, 2) <= 2);
    return 0;
}
