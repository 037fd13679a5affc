/*
 * Converts between the bytes of an .mdr file and sector records that are three bytes longer,
 * keeping the optional flag apart from the sectors.
 */
#include "peripherals/MicrodriveCartridge.h"

#include <algorithm>

LSError MdrCartridge::Parse(ByteSpan file)
{
    Clear();
    if (file.size < kMinFileSize || file.size > kMaxFileSize) return LS_BAD_SNAPSHOT;

    // Integer division drops the remainder: 1087 bytes give two sectors and one trailing byte.
    const size_t count = file.size / kSectorSize;
    m_sectors.resize(count);
    for (size_t k = 0; k < count; ++k) {
        Sector& sector = m_sectors[k];
        std::copy_n(file.data + k * kSectorSize, kSectorSize, sector.begin());
        // A loaded sector counts as formatted: both of its blocks had their preamble.
        sector[kHeaderPreambleSeen] = 1;
        sector[kDataPreambleSeen] = 1;
        sector[kRecordSize - 1] = 0;
    }

    m_trailingBytes = file.size % kSectorSize;
    if (m_trailingBytes != 0) {
        m_hasFlag = true;
        m_flagByte = file.data[count * kSectorSize];
        m_flagValue = m_flagByte != 0;
    }
    return LS_OK;
}

std::vector<uint8_t> MdrCartridge::Serialise() const
{
    std::vector<uint8_t> file;
    file.reserve(m_sectors.size() * kSectorSize + 1);
    // Stops at byte 543, so the in-memory preamble marks never reach the file.
    for (const Sector& sector : m_sectors) file.insert(file.end(), sector.begin(), sector.begin() + kSectorSize);
    // Any non-zero flag is written as 1, and further trailing bytes are not kept.
    if (m_hasFlag) file.push_back(m_flagValue ? 1 : 0);
    return file;
}

void MdrCartridge::Clear()
{
    m_sectors.clear();
    m_trailingBytes = 0;
    m_hasFlag = false;
    m_flagValue = false;
    m_flagByte = 0;
}
