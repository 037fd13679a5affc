// The ROM images and the reference data in ../shared each come with a SHA1SUMS list
// (as `sha1sum` writes it). Checking every file against it once tells a changed data
// file apart from a changed program: when a reference test fails and this passes, the
// program changed.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "foundation/FsPath.h"
#include "foundation/Sha1.h"
#include "support/SharedData.h"

namespace {

struct ChecksumList {
    const char* name;
    const char* folder;
};

const ChecksumList kLists[] = {
    {"Roms", "roms"},
    {"Testdata", "testdata"},
};

constexpr size_t kDigestLength = 40;
constexpr char kListName[] = "SHA1SUMS";

// A line is the digest, a space, a space or '*' (binary mode), then the path relative
// to the list's folder, written "./z80/zexall.com" or "48.rom".
bool ParseLine(const std::string& line, std::string& digest, std::string& path)
{
    if (line.size() < kDigestLength + 3 || line[kDigestLength] != ' ') return false;
    digest = line.substr(0, kDigestLength);
    path = line.substr(kDigestLength + 2);
    if (path.starts_with("./")) path.erase(0, 2);
    return true;
}

class SharedDataChecksums : public ::testing::TestWithParam<ChecksumList> {};

TEST_P(SharedDataChecksums, EveryFileMatchesTheList)
{
    LUMO_REQUIRE_SHARED(list, std::string(GetParam().folder) + "/" + kListName);
    const std::filesystem::path folder = list.parent_path();

    std::set<std::string> listed;
    std::ifstream file(list);
    for (std::string line; std::getline(file, line);) {
        std::string digest;
        std::string path;
        if (!ParseLine(line, digest, path)) {
            ADD_FAILURE() << "not a checksum line in " << list << ": " << line;
            continue;
        }
        listed.insert(path);
        std::string actual;
        if (!utils::FileSHA1(platform::FromFsPath(folder / path), actual)) {
            ADD_FAILURE() << "listed but missing or unreadable: " << path;
        } else if (actual != digest) {
            ADD_FAILURE() << path << " changed: SHA-1 " << actual << ", listed " << digest;
        }
    }
    EXPECT_FALSE(listed.empty()) << list << " lists no files";

    // A file the list does not name could change unnoticed.
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        if (!entry->is_regular_file(error)) continue;
        const std::string path = entry->path().lexically_relative(folder).generic_string();
        if (path != kListName && !listed.contains(path)) ADD_FAILURE() << "not in " << list << ": " << path;
    }
    EXPECT_FALSE(error) << folder << ": " << error.message();
}

INSTANTIATE_TEST_SUITE_P(Lists, SharedDataChecksums, ::testing::ValuesIn(kLists),
                         [](const ::testing::TestParamInfo<ChecksumList>& info) { return std::string(info.param.name); });

} // namespace
