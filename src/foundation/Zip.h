#pragma once
// A small reader over minizip's unzip API: opens a zip archive, walks its entries in
// archive order and reads one entry whole, never inflating more than the entry
// declares and the caller accepts, nor from more compressed bytes than that can need.
// An archive whose central directory lists more entries than its caller takes, or
// takes more bytes than they can need, is refused when it opens, so no walk over its
// entries is longer than the caller chose. An entry whose header or data runs past the
// end of the file is refused, and minizip's reads past the end cost nothing, so the
// work of a walk follows the file's bytes rather than the lengths its headers declare.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <minizip/unzip.h>

#include "foundation/LSError.h"
#include "foundation/ZipFileBuffer.h"

// Where an entry lies in its archive, to go back to it without walking the entries
// before it: its name, its header's offset from the central directory's first one (which
// holds while only the members' data change) and its number.
struct ZipEntryPlace {
    std::wstring name;
    uint64_t offsetInDirectory = 0;
    uint64_t entryNumber = 0;
};

class CZip {
public:
    // The most entries a caller takes unless it asks for fewer: every entry an archive
    // without the 64-bit extensions can list, far more than any archive of snapshots
    // holds, and still walked in a fraction of a second. A central directory of a few
    // dozen megabytes lists a million entries, which a walk would read one by one for
    // seconds.
    static constexpr uint64_t kMaxEntries = 65535;
    // The most bytes of central directory an archive may hold for each entry its caller
    // takes: a header is 46 bytes, a name and the usual extra fields rarely a few
    // hundred. minizip reads every header's extra field one block of four bytes or more
    // at a time, which a hostile archive can fill with empty padding blocks; the bound
    // keeps a walk's reads in proportion to the entries taken.
    static constexpr uint64_t kMaxDirectoryBytesPerEntry = 512;

    CZip() = default;
    ~CZip();
    CZip(const CZip&) = delete;
    CZip& operator=(const CZip&) = delete;

    // Opens the archive at `path` (closing any open one); false when it is no readable
    // zip, or when its central directory lists more than `maxEntries` entries or takes
    // more than kMaxDirectoryBytesPerEntry bytes for each (refused with a log line,
    // before any entry but the first is read).
    bool Open(const std::wstring& path, uint64_t maxEntries = kMaxEntries);
    bool IsOpen() const { return m_archive != nullptr; }
    // Closes an open entry and the archive; forgets the archive's path.
    void Close();

    // Move to the first or the next entry; false when there is none (or no archive). A
    // walk ends after the most entries Open accepted, whatever the archive declares.
    bool GoToFirstEntry();
    bool GoToNextEntry();
    // The current entry's place, after ReadCurrentEntryInfo; false without one.
    bool GetCurrentEntryPlace(ZipEntryPlace& place) const;
    // Makes the entry at `place` current and reads its information: false unless an
    // entry is there with the name it had (the archive may have changed since).
    bool GoToEntry(const ZipEntryPlace& place);

    // Reads the current entry's information and name; returns minizip's result code,
    // UNZ_INTERNALERROR when no archive is open, UNZ_BADZIPFILE when the entry's header
    // runs past the end of the file (with a log line). On failure the name is emptied.
    int ReadCurrentEntryInfo();

    // The most compressed bytes a deflated entry of `declaredSize` bytes may hold: what
    // zlib can make of any data with any of its settings (at its smallest memory setting
    // it codes incompressible bytes as 9-bit literals, about 13 per cent more), and 64
    // bytes for the empty blocks a writer adds when it flushes. Inflating is then work in
    // proportion to the declared size: deflate can pad a few bytes of data with any
    // number of empty blocks, each of which zlib decodes at some cost. A stored entry
    // holds exactly its declared size.
    static constexpr uint64_t MaxDeflatedSize(uint64_t declaredSize)
    {
        return declaredSize + declaredSize / 8 + declaredSize / 64 + 64;
    }

    // The most bytes a deflate stream of `compressedSize` bytes can inflate to: its
    // shortest code is a 258-byte match in two bits, 1,032 bytes for each byte, and one
    // such match more is allowed for the end. No more than UINT64_MAX.
    static constexpr uint64_t MaxInflatedSize(uint64_t compressedSize)
    {
        constexpr uint64_t kMostPerByte = 1032;
        constexpr uint64_t kEndBytes = 258;
        if (compressedSize > (UINT64_MAX - kEndBytes) / kMostPerByte) return UINT64_MAX;
        return compressedSize * kMostPerByte + kEndBytes;
    }

    // Reads the whole current entry into `out`, checked against its declared size and
    // CRC; a deflated entry's output is reserved once, at its declared size or at the
    // most its compressed bytes can make when that is smaller.
    // LS_SNAPSHOT_BAD_SIZE when it declares more than `maxSize` bytes, or holds more
    // compressed bytes than its declared size can need (both refused before anything is
    // read, the second with a log line), or its data holds more than it declares;
    // LS_INCOMPLETE_FILE when its data runs past the end of the file (refused before it
    // is read, with a log line), ends early, is damaged or fails the CRC;
    // LS_ERROR_OPENING_FILE when it will not open (encrypted, unknown method, a header
    // that runs past the end of the file).
    LSError ReadCurrentEntry(std::vector<uint8_t>& out, size_t maxSize);

    const unz_file_info64& GetEntryInfo() const { return m_entryInfo; }
    const std::wstring& GetEntryName() const { return m_entryName; }
    const std::wstring& GetArchivePath() const { return m_archivePath; }
    // What the file functions did since the archive opened.
    const ZipFileReads& GetFileReads() const { return m_fileReads; }

private:
    std::string WalkRefusal(const unz_global_info64& info, uint64_t maxEntries, bool directoryStartKnown) const;
    bool CentralHeaderFits(uint64_t headerStart) const;
    LSError DataInFileStatus(bool opened) const;
    bool CompressedSizeFits() const;
    LSError ReadStoredEntry(std::vector<uint8_t>& out);
    LSError InflateEntry(std::vector<uint8_t>& out);

    unz_file_info64 m_entryInfo{};
    ZipFileReads m_fileReads;
    unzFile m_archive = nullptr;
    uint64_t m_maxEntries = 0;
    uint64_t m_directoryStart = 0;
    uint64_t m_entryIndex = 0;
    std::wstring m_entryName;
    std::wstring m_archivePath;
};

// True for ".zip" in any letter case (the extension is given with its dot).
bool IsZipExtension(const std::wstring& extension);
// True when the path's file name ends in a ".zip" extension.
bool IsZipPath(const std::wstring& path);
