#pragma once
// One loadable file and, once loaded, its bytes: a plain file, a member of a zip
// archive named "archive.zip:member", or a block of bytes already in memory. Readers of
// every format take their input from here and read the bytes, names and SHA-1 text.
// Sources are shared as std::shared_ptr and copied whole where a consumer keeps its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ByteSpan.h"
#include "foundation/LSError.h"
#include "foundation/NameTables.h"
#include "foundation/Zip.h"

enum DataSourceKind : int32_t {
    DATASOURCE_NONE = 0,
    DATASOURCE_FILE = 1,
    DATASOURCE_ARCHIVE_MEMBER = 2,
    DATASOURCE_MEMORY = 3
};

class DataSource {
public:
    DataSource() = default;
    // From a UTF-8 path, which may name an archive member.
    explicit DataSource(const char* pathUtf8);
    explicit DataSource(const std::string& pathUtf8);

    void SetPathUtf8(const std::string& pathUtf8);
    // A plain file, or an archive member when the text contains ".zip:" (any case) with
    // something before and after it; the last such separator splits.
    void SetPath(const std::wstring& text);
    void SetArchiveMember(const std::wstring& name);
    // Makes this a memory source called `name`; the bytes are kept.
    void SetName(const std::wstring& name);
    void SetMemory(ByteSpan data, const std::wstring& name);
    // Points at a sibling: the file name of `otherPath` in the same folder, or as the
    // member of the same archive.
    void ReplaceFileName(const std::wstring& otherPath);
    // The index where the member name begins, or -1 when `text` names no archive member.
    static int64_t FindArchiveSeparator(const std::wstring& text);

    // Loads the contents into `out` (usually `bytes`), refusing more than `maxSize`
    // bytes: callers pass the limit of their kind of file, such as 32 MiB for snapshots.
    // Sets `status`: LS_ERROR_OPENING_FILE, LS_INCOMPLETE_FILE or LS_SNAPSHOT_BAD_SIZE on
    // failure, LS_NOT_A_FILE for a path that is no regular file (never opened). A memory
    // source only checks its own bytes.
    bool Load(std::vector<uint8_t>& out, size_t maxSize);

    // The SHA-1 of `bytes` as 40 lower-case hex digits, computed when first asked.
    const std::string& GetSHA1();
    // A plain file or archive that exists and must not be written to.
    bool IsReadOnly() const;
    std::string GetFullNameUtf8() const;
    // The member's name with its folders, else the file name of the path.
    std::wstring GetFileName() const;
    // An archive reader opened on `path`; without a handle when the archive did not open.
    std::unique_ptr<CZip> OpenArchive() const;

    // For a plain file: its path; for a member: the archive's path; for memory: its name.
    std::wstring path;
    std::wstring member;
    // Shown and logged: `path`, or `path` + ":" + `member`.
    std::wstring fullName;
    DataSourceKind kind = DATASOURCE_NONE;
    FileType fileType = FILETYPE_NONE;
    LSError status = LS_OK;
    std::vector<uint8_t> bytes;
    std::string sha1Text;
    // When set (".mdr"), loading a ".zip" file loads its first member with one of these
    // extensions instead.
    std::vector<std::string> acceptedExtensions;

private:
    void PickArchiveMember(std::unique_ptr<CZip>& zip, size_t maxSize);
    bool LoadArchiveMember(std::unique_ptr<CZip>& zip, std::vector<uint8_t>& out, size_t maxSize);
};
