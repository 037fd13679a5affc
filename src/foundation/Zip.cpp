#include "foundation/Zip.h"

#include <algorithm>

#include <zlib.h>

#include "foundation/AsciiCase.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/TextEncoding.h"
#include "foundation/FileUtils.h"
#include "foundation/FsPath.h"

namespace {

// minizip and zlib take lengths as unsigned int; reads go in pieces no larger than this.
constexpr size_t kReadChunk = 1u << 20;
constexpr size_t kInputChunk = 64 * 1024;
// The end of central directory record without its comment.
constexpr uint64_t kEndRecordBytes = 22;
// The fixed parts of a central and a local header, before their names.
constexpr uint64_t kZipCentralHeaderBytes = 46;
constexpr uint64_t kZipLocalHeaderBytes = 30;
// A deflated entry's output is made readable this much at a time, just before the
// stream fills it, so that what is cleared is what the stream writes next.
constexpr size_t kInflatedPieceBytes = 64 * 1024;
// General-purpose flag bit 0: the entry is encrypted, which this reader does not support.
constexpr uLong kEncryptedFlag = 1;

// Entry names are narrow text in the file system's encoding, which is UTF-8 here.
std::wstring DecodeEntryName(const std::string& name) { return utils::Utf8ToWide(name); }

// `name` is an archive's path or a member path; `why` says what it holds.
void LogZipRefusal(const std::wstring& name, const std::string& why)
{
    GetLogger()->Write(0, "[ZIPR] Refused \"" + utils::ReplaceAsciiControls(utils::WideToUtf8(name)) + "\": " + why);
}

// Lengthens the output of a deflated entry of `declared` bytes, of which `written` are
// filled, by the next piece the stream may fill: within the `reserved` bytes while they
// last, so that it is never moved. Past them (which deflate's bound rules out) the
// vector grows as it would, up to the declared size.
void LengthenInflatedOutput(std::vector<uint8_t>& out, size_t written, size_t declared, size_t reserved)
{
    const size_t last = written < reserved ? reserved : declared;
    out.resize(std::min(last, written + kInflatedPieceBytes));
}

} // namespace

CZip::~CZip() { Close(); }

// Why the archive is not walked, or nothing. The directory's size is taken as what lies
// between its start (known when its first entry was read) and the end record with its
// comment, which holds it and at most the 64-bit end records.
std::string CZip::WalkRefusal(const unz_global_info64& info, uint64_t maxEntries, bool directoryStartKnown) const
{
    if (info.number_entry > maxEntries) {
        return "its central directory lists " + std::to_string(info.number_entry) + " entries, more than " +
               std::to_string(maxEntries);
    }
    if (!directoryStartKnown) return {};
    const uint64_t fileSize = m_fileReads.fileSize;
    const uint64_t beyond = m_directoryStart + kEndRecordBytes + info.size_comment;
    const uint64_t directoryBytes = fileSize < beyond ? 0 : fileSize - beyond;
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
    zlib_filefunc64_def functions = BufferedZipFileFunctions(m_fileReads);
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
    const std::string refusal = WalkRefusal(info, maxEntries, hasFirst);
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
    // The header's lengths first, then its name, once they are known to be in the file.
    int result = unzGetCurrentFileInfo64(m_archive, &m_entryInfo, nullptr, 0, nullptr, 0, nullptr, 0);
    if (result != UNZ_OK) return result;
    // minizip went to the header's start before reading it.
    if (!CentralHeaderFits(m_fileReads.lastSeekFromStart)) return UNZ_BADZIPFILE;
    std::string name(m_entryInfo.size_filename, '\0');
    result = unzGetCurrentFileInfo64(m_archive, &m_entryInfo, name.data(), name.size(), nullptr, 0, nullptr, 0);
    if (result != UNZ_OK) return result;
    // Names are C strings: a NUL byte ends one.
    name.resize(std::min(name.size(), name.find('\0')));
    m_entryName = DecodeEntryName(name);
    return UNZ_OK;
}

// minizip takes a header's lengths as they are and reads nothing for what lies past the
// end of the file, so it walks an extra field declared far past the end to its declared
// length: such a header is refused, with a line, before its name is taken.
bool CZip::CentralHeaderFits(uint64_t headerStart) const
{
    const uint64_t headerEnd = headerStart + kZipCentralHeaderBytes + m_entryInfo.size_filename +
                               m_entryInfo.size_file_extra + m_entryInfo.size_file_comment;
    if (headerEnd <= m_fileReads.fileSize) return true;
    LogZipRefusal(m_archivePath, "the header of its entry " + std::to_string(m_entryIndex + 1) +
                                     " runs past the end of the file (to byte " + std::to_string(headerEnd) + " of " +
                                     std::to_string(m_fileReads.fileSize) + ")");
    return false;
}

LSError CZip::ReadCurrentEntry(std::vector<uint8_t>& out, size_t maxSize)
{
    out.clear();
    if (ReadCurrentEntryInfo() != UNZ_OK) return LS_ERROR_OPENING_FILE;
    if (m_entryInfo.uncompressed_size > maxSize) return LS_SNAPSHOT_BAD_SIZE;
    if ((m_entryInfo.flag & kEncryptedFlag) != 0) return LS_ERROR_OPENING_FILE;
    if (!CompressedSizeFits()) return LS_SNAPSHOT_BAD_SIZE;
    // Read raw so that the data can be checked against the declared size exactly.
    int method = 0;
    const bool opened = unzOpenCurrentFile2(m_archive, &method, nullptr, 1) == UNZ_OK;
    LSError status = DataInFileStatus(opened);
    if (status == LS_OK) {
        status = LS_ERROR_OPENING_FILE;
        if (method == 0) {
            status = ReadStoredEntry(out);
        } else if (method == Z_DEFLATED) {
            status = InflateEntry(out);
        }
    }
    if (opened) unzCloseCurrentFile(m_archive);
    if (status == LS_OK && crc32_z(0, out.data(), out.size()) != m_entryInfo.crc) status = LS_INCOMPLETE_FILE;
    return status;
}

// Whether the entry's local header and data lie within the file, once minizip opened
// the entry (or failed to, when `opened` is false): nothing is read or allocated for an
// entry whose data is not there, and a line says why.
LSError CZip::DataInFileStatus(bool opened) const
{
    const uint64_t fileSize = m_fileReads.fileSize;
    const std::wstring member = m_archivePath + L":" + m_entryName;
    // minizip went to the local header's start before reading it.
    const uint64_t dataStart =
        opened ? unzGetCurrentFileZStreamPos64(m_archive) : m_fileReads.lastSeekFromStart + kZipLocalHeaderBytes;
    if (dataStart > fileSize) {
        LogZipRefusal(member, "its local header runs past the end of the file (to byte " +
                                  std::to_string(dataStart) + " of " + std::to_string(fileSize) + ")");
        return LS_ERROR_OPENING_FILE;
    }
    if (!opened) return LS_ERROR_OPENING_FILE;
    if (m_entryInfo.compressed_size <= fileSize - dataStart) return LS_OK;
    LogZipRefusal(member, "its data runs past the end of the file (to byte " +
                              std::to_string(dataStart + m_entryInfo.compressed_size) + " of " +
                              std::to_string(fileSize) + ")");
    return LS_INCOMPLETE_FILE;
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

// A stored entry holds exactly its declared size, which its data in the file holds.
LSError CZip::ReadStoredEntry(std::vector<uint8_t>& out)
{
    if (m_entryInfo.compressed_size < m_entryInfo.uncompressed_size) return LS_INCOMPLETE_FILE;
    out.resize(static_cast<size_t>(m_entryInfo.uncompressed_size));
    size_t done = 0;
    while (done < out.size()) {
        const unsigned chunk = static_cast<unsigned>(std::min(out.size() - done, kReadChunk));
        const int read = unzReadCurrentFile(m_archive, out.data() + done, chunk);
        if (read <= 0) return LS_INCOMPLETE_FILE;
        done += static_cast<size_t>(read);
    }
    return LS_OK;
}

// Inflates into `out`, reserved once at the most the entry can hold: the declared size is
// only the entry's word (a few bytes may declare 32 MiB), so the compressed size bounds
// it too. An honest entry is never moved, and each piece is cleared just before the
// stream writes it.
// The stream must end exactly at the declared size: one byte more is refused at once,
// as the compressed size checked before bounds the input.
LSError CZip::InflateEntry(std::vector<uint8_t>& out)
{
    // Both no larger than the limit the caller gave, which a size_t holds.
    const size_t declared = static_cast<size_t>(m_entryInfo.uncompressed_size);
    const size_t reserved = static_cast<size_t>(
        std::min<uint64_t>(m_entryInfo.uncompressed_size, MaxInflatedSize(m_entryInfo.compressed_size)));
    if (declared == 0 && m_entryInfo.compressed_size == 0) return LS_OK;
    out.reserve(reserved);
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
        if (written == out.size() && written < declared) LengthenInflatedOutput(out, written, declared, reserved);
        const bool full = written == declared;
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
            status = written == declared ? LS_OK : LS_INCOMPLETE_FILE;
            break;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) break;
    }
    inflateEnd(&stream);
    out.resize(written);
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
