#include "foundation/Zip.h"

#include <algorithm>
#include <filesystem>

#include <zlib.h>

#include "foundation/AsciiCase.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/TextEncoding.h"
#include "foundation/FileUtils.h"
#include "foundation/FsPath.h"
#include "foundation/ZipFileBuffer.h"

namespace {

// Most names fit; a longer one is read again into a buffer of its own size.
constexpr size_t kShortNameBuffer = 260;
// minizip and zlib take lengths as unsigned int; reads go in pieces no larger than this.
constexpr size_t kReadChunk = 1u << 20;
constexpr size_t kInputChunk = 64 * 1024;
// The end of central directory record without its comment.
constexpr uint64_t kEndRecordBytes = 22;
// General-purpose flag bit 0: the entry is encrypted, which this reader does not support.
constexpr uLong kEncryptedFlag = 1;

// Entry names are narrow text in the file system's encoding, which is UTF-8 here.
std::wstring DecodeEntryName(const std::string& name) { return utils::Utf8ToWide(name); }

// `name` is an archive's path or a member path; `why` says what it holds.
void LogZipRefusal(const std::wstring& name, const std::string& why)
{
    GetLogger()->Write(0, "[ZIPR] Refused \"" + utils::ReplaceAsciiControls(utils::WideToUtf8(name)) + "\": " + why);
}

} // namespace

CZip::~CZip() { Close(); }

// Why the archive is not walked, or nothing. The directory's size is taken as what lies
// between its start (known when its first entry was read) and the end record with its
// comment, which holds it and at most the 64-bit end records.
std::string CZip::WalkRefusal(const std::wstring& path, const unz_global_info64& info, uint64_t maxEntries,
                              bool directoryStartKnown) const
{
    if (info.number_entry > maxEntries) {
        return "its central directory lists " + std::to_string(info.number_entry) + " entries, more than " +
               std::to_string(maxEntries);
    }
    if (!directoryStartKnown) return {};
    std::error_code error;
    const uint64_t fileSize = std::filesystem::file_size(platform::ToFsPath(path), error);
    const uint64_t beyond = m_directoryStart + kEndRecordBytes + info.size_comment;
    const uint64_t directoryBytes = error || fileSize < beyond ? 0 : fileSize - beyond;
    const uint64_t maxDirectoryBytes = maxEntries * kMaxDirectoryBytesPerEntry;
    if (directoryBytes <= maxDirectoryBytes) return {};
    return "its central directory takes " + std::to_string(directoryBytes) + " bytes, more than " +
           std::to_string(maxDirectoryBytes);
}

bool CZip::Open(const std::wstring& path, uint64_t maxEntries)
{
    Close();
    // minizip opens the path with the C library, which would wait on a FIFO for ever.
    if (utils::CheckFileToRead(path) != utils::FileKind::Regular) return false;
    zlib_filefunc64_def functions = BufferedZipFileFunctions();
    m_archive = unzOpen2_64(platform::ToNarrowPath(path).c_str(), &functions);
    if (m_archive == nullptr) return false;
    // minizip opened the archive at its first entry, where the central directory starts.
    unz64_file_pos first{};
    const bool hasFirst = unzGetFilePos64(m_archive, &first) == UNZ_OK;
    m_directoryStart = hasFirst ? first.pos_in_zip_directory : 0;
    // The count comes from the end record and the directory's size from where it
    // starts: no entry but the first is read before a refusal.
    unz_global_info64 info{};
    unzGetGlobalInfo64(m_archive, &info);
    const std::string refusal = WalkRefusal(path, info, maxEntries, hasFirst);
    if (!refusal.empty()) {
        LogZipRefusal(path, refusal);
        unzClose(m_archive);
        m_archive = nullptr;
        return false;
    }
    m_archivePath = path;
    m_maxEntries = maxEntries;
    return true;
}

void CZip::Close()
{
    if (m_archive == nullptr) return;
    unzCloseCurrentFile(m_archive);
    unzClose(m_archive);
    m_archive = nullptr;
    m_archivePath.clear();
}

bool CZip::GoToFirstEntry()
{
    m_entryIndex = 0;
    return m_archive != nullptr && unzGoToFirstFile(m_archive) == UNZ_OK;
}

// An archive that declares 65,535 entries, the most its end record can say without the
// 64-bit extensions, is walked by minizip until a header fails to read: the count of
// this walk is the bound then.
bool CZip::GoToNextEntry()
{
    if (m_archive == nullptr || m_entryIndex + 1 >= m_maxEntries || unzGoToNextFile(m_archive) != UNZ_OK) return false;
    ++m_entryIndex;
    return true;
}

bool CZip::GetCurrentEntryPlace(ZipEntryPlace& place) const
{
    unz64_file_pos position{};
    if (m_archive == nullptr || unzGetFilePos64(m_archive, &position) != UNZ_OK) return false;
    place = {m_entryName, position.pos_in_zip_directory - m_directoryStart, position.num_of_file};
    return true;
}

bool CZip::GoToEntry(const ZipEntryPlace& place)
{
    if (m_archive == nullptr || place.entryNumber >= m_maxEntries) return false;
    const unz64_file_pos position{m_directoryStart + place.offsetInDirectory, place.entryNumber};
    if (unzGoToFilePos64(m_archive, &position) != UNZ_OK) return false;
    m_entryIndex = place.entryNumber;
    return ReadCurrentEntryInfo() == UNZ_OK && m_entryName == place.name;
}

int CZip::ReadCurrentEntryInfo()
{
    m_entryName.clear();
    if (m_archive == nullptr) return UNZ_INTERNALERROR;
    char shortName[kShortNameBuffer];
    int result = unzGetCurrentFileInfo64(m_archive, &m_entryInfo, shortName, sizeof shortName, nullptr, 0, nullptr, 0);
    if (result != UNZ_OK) return result;
    std::string name;
    if (m_entryInfo.size_filename < sizeof shortName) {
        name.assign(shortName, m_entryInfo.size_filename);
    } else {
        name.resize(m_entryInfo.size_filename);
        result = unzGetCurrentFileInfo64(m_archive, &m_entryInfo, name.data(), name.size(), nullptr, 0, nullptr, 0);
        if (result != UNZ_OK) return result;
    }
    // Names are C strings: a NUL byte ends one.
    name.resize(std::min(name.size(), name.find('\0')));
    m_entryName = DecodeEntryName(name);
    return UNZ_OK;
}

LSError CZip::ReadCurrentEntry(std::vector<uint8_t>& out, size_t maxSize)
{
    if (ReadCurrentEntryInfo() != UNZ_OK) return LS_ERROR_OPENING_FILE;
    if (m_entryInfo.uncompressed_size > maxSize) return LS_SNAPSHOT_BAD_SIZE;
    if ((m_entryInfo.flag & kEncryptedFlag) != 0) return LS_ERROR_OPENING_FILE;
    if (!CompressedSizeFits()) return LS_SNAPSHOT_BAD_SIZE;
    // Read raw so that the data can be checked against the declared size exactly.
    int method = 0;
    if (unzOpenCurrentFile2(m_archive, &method, nullptr, 1) != UNZ_OK) return LS_ERROR_OPENING_FILE;
    out.resize(static_cast<size_t>(m_entryInfo.uncompressed_size));
    LSError status = LS_ERROR_OPENING_FILE;
    if (method == 0) {
        status = ReadStoredEntry(out);
    } else if (method == Z_DEFLATED) {
        status = InflateEntry(out);
    }
    unzCloseCurrentFile(m_archive);
    if (status == LS_OK && crc32_z(0, out.data(), out.size()) != m_entryInfo.crc) status = LS_INCOMPLETE_FILE;
    return status;
}

// minizip reads no more of an entry than its compressed size, so that size bounds the
// work of reading it; a longer entry than its declared size can need is refused with a
// line. An entry of another method is left to the open, which refuses it.
bool CZip::CompressedSizeFits() const
{
    const uint64_t declared = m_entryInfo.uncompressed_size;
    uint64_t longest = 0;
    if (m_entryInfo.compression_method == 0) {
        longest = declared;
    } else if (m_entryInfo.compression_method == Z_DEFLATED) {
        longest = MaxDeflatedSize(declared);
    } else {
        return true;
    }
    if (m_entryInfo.compressed_size <= longest) return true;
    LogZipRefusal(m_archivePath + L":" + m_entryName,
                  "it holds " + std::to_string(m_entryInfo.compressed_size) + " compressed bytes for " +
                      std::to_string(declared) + " bytes, more than " + std::to_string(longest));
    return false;
}

LSError CZip::ReadStoredEntry(std::vector<uint8_t>& out)
{
    if (m_entryInfo.compressed_size < m_entryInfo.uncompressed_size) return LS_INCOMPLETE_FILE;
    size_t done = 0;
    while (done < out.size()) {
        const unsigned chunk = static_cast<unsigned>(std::min(out.size() - done, kReadChunk));
        const int read = unzReadCurrentFile(m_archive, out.data() + done, chunk);
        if (read <= 0) return LS_INCOMPLETE_FILE;
        done += static_cast<size_t>(read);
    }
    return LS_OK;
}

// Inflates into `out`, which has the declared size. The stream must end exactly there:
// one byte more is refused at once, so the declared size bounds the output, as the
// compressed size checked before bounds the input.
LSError CZip::InflateEntry(std::vector<uint8_t>& out)
{
    if (out.empty() && m_entryInfo.compressed_size == 0) return LS_OK;
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return LS_ERROR_OPENING_FILE;
    std::vector<uint8_t> input(kInputChunk);
    uint8_t beyondDeclaredSize = 0;
    size_t written = 0;
    LSError status = LS_INCOMPLETE_FILE;
    while (true) {
        if (stream.avail_in == 0) {
            const int read = unzReadCurrentFile(m_archive, input.data(), static_cast<unsigned>(input.size()));
            // An error, or the stored data ends before the stream does.
            if (read <= 0) break;
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(read);
        }
        const bool full = written == out.size();
        stream.next_out = full ? &beyondDeclaredSize : out.data() + written;
        stream.avail_out = full ? 1 : static_cast<uInt>(std::min(out.size() - written, kReadChunk));
        const uInt room = stream.avail_out;
        const int result = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = room - stream.avail_out;
        if (full && produced > 0) {
            status = LS_SNAPSHOT_BAD_SIZE;
            break;
        }
        written += produced;
        if (result == Z_STREAM_END) {
            status = written == out.size() ? LS_OK : LS_INCOMPLETE_FILE;
            break;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) break;
    }
    inflateEnd(&stream);
    return status;
}

bool IsZipExtension(const std::wstring& extension)
{
    return utils::EqualIgnoringAsciiCase(extension, L".zip");
}

bool IsZipPath(const std::wstring& path)
{
    return IsZipExtension(utils::PathExtension(path));
}
