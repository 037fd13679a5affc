#pragma once
// A small reader over minizip's unzip API: opens a zip archive, walks its entries in
// archive order and reads one entry whole, never inflating more than the entry
// declares and the caller accepts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <minizip/unzip.h>

#include "foundation/LSError.h"

class CZip {
public:
    CZip() = default;
    ~CZip();
    CZip(const CZip&) = delete;
    CZip& operator=(const CZip&) = delete;

    // Opens the archive at `path` (closing any open one); false when it is no readable zip.
    bool Open(const std::wstring& path);
    bool IsOpen() const { return m_archive != nullptr; }
    // Closes an open entry and the archive; forgets the archive's path.
    void Close();

    // Move to the first or the next entry; false when there is none (or no archive).
    bool GoToFirstEntry();
    bool GoToNextEntry();

    // Reads the current entry's information and name; returns minizip's result code,
    // UNZ_INTERNALERROR when no archive is open. On failure the name is emptied.
    int ReadCurrentEntryInfo();

    // Reads the whole current entry into `out`, checked against its declared size and
    // CRC. LS_SNAPSHOT_BAD_SIZE when it declares more than `maxSize` bytes (refused
    // before anything is inflated) or its data holds more than it declares;
    // LS_INCOMPLETE_FILE when its data ends early, is damaged or fails the CRC;
    // LS_ERROR_OPENING_FILE when it will not open (encrypted, unknown method).
    LSError ReadCurrentEntry(std::vector<uint8_t>& out, size_t maxSize);

    const unz_file_info64& GetEntryInfo() const { return m_entryInfo; }
    const std::wstring& GetEntryName() const { return m_entryName; }
    const std::wstring& GetArchivePath() const { return m_archivePath; }

private:
    LSError ReadStoredEntry(std::vector<uint8_t>& out);
    LSError InflateEntry(std::vector<uint8_t>& out);

    unz_file_info64 m_entryInfo{};
    unzFile m_archive = nullptr;
    std::wstring m_entryName;
    std::wstring m_archivePath;
};

// True for ".zip" in any letter case (the extension is given with its dot).
bool IsZipExtension(const std::wstring& extension);
// True when the path's file name ends in a ".zip" extension.
bool IsZipPath(const std::wstring& path);
