/*
 * Loads the Z80 snapshot at the front of the file, then indexes the level blocks behind it so that
 * LoadLevel can unpack one on request. Decode lets a temporary SnapshotZ80 fill the machine,
 * carries on from the position where that reader stopped and checks the signature. ReadTable
 * collects the level numbers and lengths, and a second pass gives each entry its block pointer.
 * The levels stay packed in the file data until they are asked for.
 */
#include "snapshot/SnapshotSLT.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>

#include "emulation/Machine.h"
#include "foundation/LittleEndian.h"
#include "snapshot/SnapshotZ80.h"

namespace {

constexpr std::array<uint8_t, 6> kSignature = {0x00, 0x00, 0x00, 'S', 'L', 'T'};
constexpr size_t kEntrySize = 8;
constexpr uint16_t kEndOfTable = 0;
constexpr uint16_t kLevelData = 1;

} // namespace

SnapshotSLT::SnapshotSLT(SnapshotHostServices* host, std::shared_ptr<DataSource> data)
    : SnapshotReader(host, FILETYPE_SLT, std::move(data))
{
}

LSError SnapshotSLT::Decode()
{
    m_levels.clear();
    size_t offset = 0;
    {
        SnapshotZ80 snapshot(GetHost(), GetData());
        const LSError status = snapshot.Decode();
        // Comes before the status check so that a Z80 decode that fails after making a machine
        // still counts as having replaced the host's.
        AdoptMachineOf(snapshot);
        if (status != LS_OK) {
            Report(kTag, "SLT could not decode the initial Z80 snapshot section");
            return status;
        }
        offset = snapshot.m_readPosition;
    }
    const size_t size = DataSize();
    const uint8_t* data = Data();
    // At least one byte must follow the signature.
    if (offset >= size || size - offset <= kSignature.size()) {
        Report(kTag, "Insufficient length for the SLT signature");
        return LS_INCOMPLETE_FILE;
    }
    if (!std::equal(kSignature.begin(), kSignature.end(), data + offset)) {
        Report(kTag, "Missing SLT signature");
        return LS_BAD_SNAPSHOT;
    }
    size_t p = ReadTable(offset + kSignature.size());
    for (SLTLevel& level : m_levels) {
        // The subtraction cannot wrap: ReadTable returns a position inside the data, and p then
        // grows only by lengths that have passed this check.
        if (level.length > size - p) {
            Report(kTag, "  Level #" + std::to_string(level.level) + " - length " + std::to_string(level.length) +
                             " bytes - would go off the end of the file");
            return LS_BAD_SNAPSHOT;
        }
        level.block = data + p;
        p += level.length;
    }
    Report(kTag, "Snapshot includes " + std::to_string(m_levels.size()) + " SLT data blocks");
    return LS_OK;
}

size_t SnapshotSLT::ReadTable(size_t p)
{
    const size_t size = DataSize();
    const uint8_t* data = Data();
    // An entry is read only while a byte follows it.
    while (size - p > kEntrySize) {
        const uint16_t type = utils::ReadLE16(data + p);
        const uint16_t level = utils::ReadLE16(data + p + 2);
        const uint32_t length = utils::ReadLE32(data + p + 4);
        p += kEntrySize;
        // The end entry is consumed too, so p lands on the first block. A table that runs out of
        // data without an end entry is accepted as it stands.
        if (type == kEndOfTable) break;
        if (type == kLevelData) {
            m_levels.push_back({nullptr, length, level});
        } else {
            Report(kTag, "  Ignoring SLT data type " + std::to_string(type));
        }
    }
    return p;
}

LSError SnapshotSLT::LoadLevel(uint16_t address, uint8_t level)
{
    // The first entry wins when a level number occurs twice. Table numbers have 16 bits, so an
    // entry numbered 256 or more matches no request.
    const auto found = std::find_if(m_levels.begin(), m_levels.end(),
                                    [level](const SLTLevel& entry) { return entry.level == level; });
    if (found == m_levels.end() || found->block == nullptr) return LS_NOT_FOUND;
    // The buffer spans the whole 16-bit address space. Unpacking into it first means that a bad
    // block is refused before the machine's memory is touched.
    std::vector<uint8_t> decoded(0x10000, 0);
    const Z80RleResult result = DecodeZ80Rle(std::span<const uint8_t>(found->block, found->length), decoded);
    if (result.status != LS_OK) return LS_BAD_SNAPSHOT;
    Machine& machine = *GetMachine();
    for (size_t i = 0; i < result.produced; ++i) {
        // The cast makes the address wrap: from 0xFFFF, the second byte goes to 0x0000.
        machine.WriteByte(static_cast<uint16_t>(address + i), decoded[i]);
    }
    return LS_OK;
}
