/*
 * Resolves a path text to a plain file, a zip member or a memory block, then loads and hashes its
 * contents. The setters keep path, member, fullName and kind in step, and Load chooses its way by
 * kind. Loading a zip with acceptedExtensions set can turn a file source into a member source for
 * good. The SHA-1 text is cached beside the bytes, so a change to one must reset the other.
 */
#include "foundation/DataSource.h"

#include <string_view>

#include "foundation/AsciiCase.h"
#include "foundation/FileUtils.h"
#include "foundation/Sha1.h"
#include "foundation/TextEncoding.h"
#include "platform/FileSystem.h"
#include "foundation/FsPath.h"

namespace {

constexpr std::wstring_view kArchiveSeparator = L".zip:";

bool IsArchiveSeparatorAt(const std::wstring& text, size_t index)
{
    return utils::EqualIgnoringAsciiCase(std::wstring_view(text).substr(index, kArchiveSeparator.size()),
                                         kArchiveSeparator);
}

} // namespace

DataSource::DataSource(const char* pathUtf8) { SetPathUtf8(pathUtf8); }

DataSource::DataSource(const std::string& pathUtf8) { SetPathUtf8(pathUtf8); }

void DataSource::SetPathUtf8(const std::string& pathUtf8) { SetPath(utils::Utf8ToWide(pathUtf8)); }

int64_t DataSource::FindArchiveSeparator(const std::wstring& text)
{
    // At least one character before the separator and one after it.
    if (text.size() < kArchiveSeparator.size() + 2) return -1;
    // Searches backwards so that the last separator wins. The size check above keeps the unsigned
    // start from wrapping, and stopping at 1 leaves a character for the archive name. For
    // "a.zip:b" the search starts at 1, matches there and returns 6, the index of "b".
    for (size_t index = text.size() - kArchiveSeparator.size() - 1; index >= 1; --index) {
        if (IsArchiveSeparatorAt(text, index)) return static_cast<int64_t>(index + kArchiveSeparator.size());
    }
    return -1;
}

void DataSource::SetPath(const std::wstring& text)
{
    const int64_t memberIndex = FindArchiveSeparator(text);
    if (memberIndex < 0) {
        path = text;
        member.clear();
        fullName = text;
        kind = DATASOURCE_FILE;
        return;
    }
    const size_t memberStart = static_cast<size_t>(memberIndex);
    // Drops the colon but keeps ".zip", so "a.zip:b" gives the path "a.zip".
    path = text.substr(0, memberStart - 1);
    SetArchiveMember(text.substr(memberStart));
    kind = DATASOURCE_ARCHIVE_MEMBER;
}

void DataSource::SetArchiveMember(const std::wstring& name)
{
    member = name;
    fullName = name.empty() ? path : path + L":" + name;
}

void DataSource::SetName(const std::wstring& name)
{
    path = name;
    kind = DATASOURCE_MEMORY;
    status = LS_OK;
    member.clear();
    fullName = name;
}

// The span must not point into this source's own bytes, because assign replaces them while reading
// it. The cached hash goes too, so the next GetSHA1 describes the new data.
void DataSource::SetMemory(ByteSpan data, const std::wstring& name)
{
    SetName(name);
    bytes.assign(data.data, data.data + data.size);
    sha1Text.clear();
}

void DataSource::ReplaceFileName(const std::wstring& otherPath)
{
    const std::wstring fileName = utils::LastPathComponent(otherPath);
    if (kind == DATASOURCE_FILE) {
        // Cuts the old file name off by its length and keeps the folder: "games/one.tap" with
        // "other/two.tap" becomes "games/two.tap".
        path = path.substr(0, path.size() - utils::LastPathComponent(path).size()) + fileName;
        member.clear();
        fullName = path;
    } else if (kind == DATASOURCE_ARCHIVE_MEMBER) {
        SetArchiveMember(fileName);
    }
}

bool DataSource::Load(std::vector<uint8_t>& out, size_t maxSize)
{
    // Set in advance, so that any failure below without a more exact reason reports this one.
    status = LS_ERROR_OPENING_FILE;
    sha1Text.clear();
    // A memory source keeps its bytes, as they are its only copy.
    if (kind != DATASOURCE_MEMORY) bytes.clear();

    // The plain file or the archive: nothing else is opened, and the answer says why.
    if (kind != DATASOURCE_MEMORY && utils::CheckFileToRead(path) == utils::FileKind::Other) {
        status = LS_NOT_A_FILE;
        return false;
    }
    std::unique_ptr<CZip> zip;
    bool loaded = false;
    if (kind == DATASOURCE_FILE) {
        // A successful pick changes kind, hence the second test of it on the next line: the load
        // then goes on to the member branch with the archive already open. When no member
        // qualifies, the zip itself is read as an ordinary file.
        if (!acceptedExtensions.empty() && IsZipPath(path)) PickArchiveMember(zip, maxSize);
        if (kind == DATASOURCE_FILE) loaded = utils::ReadFileBytes(path, out, maxSize);
    }
    if (kind == DATASOURCE_ARCHIVE_MEMBER) {
        loaded = LoadArchiveMember(zip, out, maxSize);
    } else if (kind == DATASOURCE_MEMORY) {
        // An empty block counts as a failure, just like one over the limit.
        loaded = !bytes.empty() && bytes.size() <= maxSize;
        if (!loaded) status = LS_SNAPSHOT_BAD_SIZE;
    }

    if (loaded) {
        status = LS_OK;
    } else if (kind != DATASOURCE_MEMORY) {
        bytes.clear();
        sha1Text.clear();
    }
    return loaded;
}

// Turns a plain ".zip" file into its first member that has an accepted extension and
// fits the limit; `zip` keeps the opened archive for the load.
void DataSource::PickArchiveMember(std::unique_ptr<CZip>& zip, size_t maxSize)
{
    zip = OpenArchive();
    for (bool more = zip->GoToFirstEntry(); more; more = zip->GoToNextEntry()) {
        // Unreadable or oversized entries are passed over, so a later one that fits can still be
        // chosen. Archive order decides, not the order of acceptedExtensions.
        if (zip->ReadCurrentEntryInfo() != UNZ_OK || zip->GetEntryInfo().uncompressed_size > maxSize) continue;
        const std::wstring extension = utils::PathExtension(zip->GetEntryName());
        if (extension.empty()) continue;
        const std::string extensionUtf8 = utils::WideToUtf8(extension);
        for (const std::string& accepted : acceptedExtensions) {
            if (utils::EqualIgnoringAsciiCase(extensionUtf8, accepted)) {
                SetArchiveMember(zip->GetEntryName());
                kind = DATASOURCE_ARCHIVE_MEMBER;
                return;
            }
        }
    }
}

bool DataSource::LoadArchiveMember(std::unique_ptr<CZip>& zip, std::vector<uint8_t>& out, size_t maxSize)
{
    // Reuses the archive PickArchiveMember opened, if there is one.
    if (!zip) zip = OpenArchive();
    for (bool more = zip->GoToFirstEntry(); more; more = zip->GoToNextEntry()) {
        // The first entry with a matching name settles the result, even if reading it fails.
        // Without a match, status keeps the value Load gave it.
        if (zip->ReadCurrentEntryInfo() != UNZ_OK || !utils::SamePathText(zip->GetEntryName(), member)) continue;
        status = zip->ReadCurrentEntry(out, maxSize);
        return status == LS_OK;
    }
    return false;
}

// Code that alters bytes directly must clear sha1Text, or the old hash is returned.
const std::string& DataSource::GetSHA1()
{
    if (sha1Text.empty()) sha1Text = utils::SHA1Hex(bytes);
    return sha1Text;
}

// For a member the question is put to the archive file, since path holds the archive's path.
bool DataSource::IsReadOnly() const
{
    if (kind != DATASOURCE_FILE && kind != DATASOURCE_ARCHIVE_MEMBER) return false;
    return platform::GetFileSystem().IsReadOnly(platform::ToFsPath(path));
}

std::string DataSource::GetFullNameUtf8() const { return utils::WideToUtf8(fullName); }

std::wstring DataSource::GetFileName() const
{
    if (!member.empty()) return member;
    // "C:game.sna" names game.sna on drive C.
    return utils::LastPathComponent(utils::HasDrivePrefix(path) ? path.substr(2) : path);
}

std::unique_ptr<CZip> DataSource::OpenArchive() const
{
    auto zip = std::make_unique<CZip>();
    zip->Open(path);
    return zip;
}
