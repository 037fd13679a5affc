/*
 * Builds a fixed header chunk and a second chunk of packed RAM. The header reuses the SNA register
 * layout with PC pushed on the stack, so both the header and the packing depend on the push being
 * in force. Packing splits RAM into fill blocks for longer runs and copy blocks for what lies
 * between.
 */
#include "snapshot/SnapshotWriterSNX.h"

#include <algorithm>
#include <cstring>

#include "emulation/Speccy.h"
#include "snapshot/SnapshotSNA.h"
#include "snapshot/SnapshotSNX.h"
#include "snapshot/SnapshotWriterSNA.h"

namespace {

constexpr char kSignature[] = {'X', 'S', 'N', 'A'};
// The shortest run worth a fill block, and the longest block of the short forms.
constexpr size_t kShortestRun = 4;
constexpr size_t kLongestShortBlock = 16;
constexpr uint8_t kShortCopy = 0xE0;
constexpr uint8_t kShortFill = 0xF0;
constexpr uint8_t kLongCopyMarker = 0x00;
constexpr uint8_t kLongFillMarker = 0xFF;

// The settings bytes after the register header (Interface 1 and the joystick are filled
// in): Interface 1, Flash, Attributes, zy_sw, R Emulated, Int. Freq., RS232, Sound,
// Border Emu., IM2 Vector.
constexpr uint8_t kSettings[] = {0, 1, 1, 0, 1, 0, 0, 1, 1, 0xFF};
constexpr uint8_t kKempstonJoystick = 0x40;
constexpr uint8_t kNoJoystick = 0x43;

void AppendBlockHeader(std::vector<uint8_t>& out, size_t count, bool fill)
{
    if (count <= kLongestShortBlock) {
        // The low four bits hold count - 1: a copy of 5 is 0xE4, a fill of 16 is 0xFF.
        out.push_back(static_cast<uint8_t>((fill ? kShortFill : kShortCopy) + count - 1));
    } else {
        // The count comes high byte first, then the marker: a fill of 300 is 0x01, 0x2C, 0xFF.
        // Counts must fit in 16 bits.
        out.insert(out.end(), {static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count),
                               fill ? kLongFillMarker : kLongCopyMarker});
    }
}

void AppendCopy(std::vector<uint8_t>& out, std::span<const uint8_t> bytes)
{
    // A count of 0 has no short form, since count - 1 would turn 0xE0 into 0xDF.
    if (bytes.empty()) return;
    AppendBlockHeader(out, bytes.size(), false);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

// Bytes from `literal` up to `at` are waiting to be copied, and a long enough run flushes them
// first. For example 1, 2, 7, 7, 7, 7, 7 becomes 0xE1, 1, 2, 0xF4, 7.
std::vector<uint8_t> EncodeSNXRam(std::span<const uint8_t> ram)
{
    std::vector<uint8_t> out;
    out.reserve(ram.size());
    size_t literal = 0;
    size_t at = 0;
    while (at < ram.size()) {
        const auto runEnd = std::find_if(ram.begin() + static_cast<std::ptrdiff_t>(at), ram.end(),
                                         [&](uint8_t b) { return b != ram[at]; });
        const auto run = static_cast<size_t>(runEnd - ram.begin()) - at;
        if (run < kShortestRun) {
            ++at;
            continue;
        }
        AppendCopy(out, ram.subspan(literal, at - literal));
        AppendBlockHeader(out, run, true);
        out.push_back(ram[at]);
        at += run;
        literal = at;
    }
    // Bytes after the last run are still waiting here; if the RAM ended in a run, nothing is
    // added.
    AppendCopy(out, ram.subspan(literal));
    return out;
}

SnapshotWriterSNX::SnapshotWriterSNX(SnapshotHostServices* host, FileType type, bool embedTapeImages)
    : SnapshotWriter(host, type, embedTapeImages)
{
}

LSError SnapshotWriterSNX::Write()
{
    auto* speccy = dynamic_cast<Speccy*>(GetMachine());
    // The size test also protects first() below, which needs at least kRamSize bytes.
    if (speccy == nullptr || speccy->GetMachineType() > MACHINE_ZXSPECTRUM48 ||
        speccy->GetRam().size() < snx::kRamSize) {
        return LS_NOT_SUPPORTED;
    }
    // Kept until Write returns, so the RAM is packed while PC is still on the stack.
    const PushedProgramCounter pushed(*speccy);
    uint8_t* header = AddChunk(snx::kBlocksOffset).data();
    std::memcpy(header, kSignature, snx::kSignatureSize);
    header[snx::kHeaderLengthOffset + 1] = snx::kHeaderLength; // big-endian, high byte 0
    FillSNAHeader(header + snx::kRegistersOffset, *speccy, -2);
    std::copy(std::begin(kSettings), std::end(kSettings), header + snx::kInterface1Offset);
    // This overwrites the 0 just copied from kSettings, so it must come after that copy.
    if (speccy->GetPeripheral(PERIPHERAL_INTERFACE1) != nullptr) header[snx::kInterface1Offset] = 1;
    header[snx::kJoystickOffset] =
        speccy->GetPeripheral(PERIPHERAL_KEMPSTON_JOYSTICK) != nullptr ? kKempstonJoystick : kNoJoystick;

    const std::vector<uint8_t> blocks = EncodeSNXRam(std::span(speccy->GetRam()).first(snx::kRamSize));
    AddChunk(blocks.data(), blocks.size());
    return LS_OK;
}
