// Arbitrary text as a path that may name an archive member: the split into archive and
// member, the names derived from it, and the search for that member in a small archive
// whose entries use nested folders, both separators and differing letter case.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <minizip/zip.h>

#include "ScratchFolder.h"
#include "foundation/DataSource.h"
#include "foundation/TextEncoding.h"
#include "foundation/Zip.h"
#include "foundation/FsPath.h"

namespace {

std::string g_archivePath;

void WriteArchive()
{
    static const char* const kEntries[] = {"a.sna", "dir/sub/game.tzx", "Dir\\Case.tap", "dir//x.z80",
                                           "caf\xC3\xA9/\xF0\x9F\x98\x80.p", "end/"};
    zipFile zip = zipOpen64(g_archivePath.c_str(), APPEND_STATUS_CREATE);
    for (const char* name : kEntries) {
        zip_fileinfo info{};
        zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION);
        zipWriteInFileInZip(zip, name, static_cast<unsigned>(std::string(name).size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

void Check(bool condition)
{
    if (!condition) std::abort();
}

// Every split must give back the text it came from.
void CheckNames(const std::wstring& text)
{
    DataSource source;
    source.SetPath(text);
    const int64_t memberStart = DataSource::FindArchiveSeparator(text);
    Check(source.fullName == text);
    if (memberStart < 0) {
        Check(source.kind == DATASOURCE_FILE && source.path == text && source.member.empty());
    } else {
        Check(source.kind == DATASOURCE_ARCHIVE_MEMBER && !source.member.empty() && !source.path.empty());
        Check(source.path + L":" + source.member == text);
        Check(source.GetFileName() == source.member);
    }
    source.GetFullNameUtf8();
    IsZipPath(source.path);
    source.ReplaceFileName(text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_archivePath = (fuzz::ScratchFolder() / "archive.zip").string();
    WriteArchive();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string utf8(reinterpret_cast<const char*>(data), size);
    CheckNames(utils::Utf8ToWide(utf8));

    // The same bytes as UTF-16 units, lone surrogates included.
    std::wstring units;
    for (size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<wchar_t>(data[i] | data[i + 1] << 8));
    CheckNames(units);

    DataSource member(g_archivePath + ":" + utf8);
    std::vector<uint8_t> bytes;
    if (member.kind == DATASOURCE_ARCHIVE_MEMBER && member.Load(bytes, 64)) {
        Check(member.status == LS_OK && bytes.size() <= 64);
    }
    return 0;
}
