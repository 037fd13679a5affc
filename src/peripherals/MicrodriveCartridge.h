#pragma once
// The sectors of one microdrive cartridge, as an .mdr file stores them: whole sectors of
// 543 bytes each (a 15-byte header block and a 528-byte data block), optionally followed
// by one byte that marks the cartridge write-protected when it is not zero. In memory
// each sector carries two more bytes that say whether a valid preamble was seen before
// its header and before its data block, and one spare byte.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/ByteSpan.h"
#include "foundation/LSError.h"

class MdrCartridge {
public:
    static constexpr size_t kSectorSize = 543;
    static constexpr size_t kHeaderSize = 15;
    static constexpr size_t kDataBlockSize = kSectorSize - kHeaderSize;
    // Offsets of the two preamble marks within a sector record.
    static constexpr size_t kHeaderPreambleSeen = 543;
    static constexpr size_t kDataPreambleSeen = 544;
    static constexpr size_t kRecordSize = 546;
    // The accepted file lengths: one sector up to 257 sectors and a flag byte (less one).
    static constexpr size_t kMinFileSize = kSectorSize;
    static constexpr size_t kMaxFileSize = 139'550;

    using Sector = std::array<uint8_t, kRecordSize>;

    // Replaces the contents with the sectors of an .mdr file. A length outside the
    // accepted range gives LS_BAD_SNAPSHOT and leaves the cartridge empty. Bytes after
    // the last whole sector are accepted: the first of them is the write-protect flag.
    LSError Parse(ByteSpan file);
    // The file form: every sector's 543 bytes in order, then the flag byte (0 or 1) when
    // the loaded file had one.
    std::vector<uint8_t> Serialise() const;
    void Clear();

    bool IsEmpty() const { return m_sectors.empty(); }
    size_t SectorCount() const { return m_sectors.size(); }
    Sector& GetSector(size_t index) { return m_sectors[index]; }
    const Sector& GetSector(size_t index) const { return m_sectors[index]; }
    // Bytes after the last whole sector in the parsed file (0 when none).
    size_t GetTrailingBytes() const { return m_trailingBytes; }
    bool HasFlag() const { return m_hasFlag; }
    // The file's flag byte was not zero.
    bool GetFlagValue() const { return m_flagValue; }
    uint8_t GetFlagByte() const { return m_flagByte; }

private:
    std::vector<Sector> m_sectors;
    size_t m_trailingBytes = 0;
    bool m_hasFlag = false;
    bool m_flagValue = false;
    uint8_t m_flagByte = 0;
};
