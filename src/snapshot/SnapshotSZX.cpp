// The SZX reader's container: the file header, the machine, the block loop and the
// dispatch of each block to its handler.
#include "snapshot/SnapshotSZX.h"

#include <algorithm>
#include <utility>

#include "emulation/Speccy.h"
#include "foundation/HexText.h"
#include "foundation/LittleEndian.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "snapshot/SnapshotHostServices.h"

namespace {

constexpr uint8_t kPentagon128 = 7;
constexpr int kWarningMessage = 1;

} // namespace

// ReadBlock indexes this table with the block type, so the order here must match the enumerators
// of szx::SZXBlockType. SZX_UNKNOWN is the table's length and has no entry, so it must be filtered
// out before the lookup.
const SnapshotSZX::Handler SnapshotSZX::kHandlers[szx::SZX_UNKNOWN] = {
    &SnapshotSZX::ReadCreator,      &SnapshotSZX::ReadCPURegisters, &SnapshotSZX::ReadSpecRegisters,
    &SnapshotSZX::ReadROM,          &SnapshotSZX::ReadRAMPage,      &SnapshotSZX::ReadAY,
    &SnapshotSZX::ReadMultiface,    &SnapshotSZX::ReadInterface1,   &SnapshotSZX::ReadMicrodrive,
    &SnapshotSZX::ReadInterface2ROM, &SnapshotSZX::ReadPrinter,     &SnapshotSZX::ReadPrinterPaper,
    &SnapshotSZX::ReadKeyboard,     &SnapshotSZX::ReadJoystick,     &SnapshotSZX::ReadSpeech,
    &SnapshotSZX::ReadPlus3Drives,  &SnapshotSZX::ReadDiskFile,     &SnapshotSZX::ReadTape,
    &SnapshotSZX::ReadMouse,        &SnapshotSZX::ReadFullerOrator, &SnapshotSZX::ReadSpecDrum,
};

SnapshotSZX::SnapshotSZX(SnapshotHostServices* host, std::shared_ptr<DataSource> data)
    : SnapshotReader(host, FILETYPE_SZX, std::move(data))
{
}

void SnapshotSZX::Log(const std::string& text) const { GetLogger()->Write(0, std::string(kTag) + text); }

LSError SnapshotSZX::Decode()
{
    const uint8_t* file = Data();
    if (DataSize() < szx::kFileHeaderSize) {
        Report("The .szx file is only " + std::to_string(DataSize()) + " bytes long");
        return LS_BAD_SNAPSHOT;
    }
    if (!std::equal(std::begin(szx::kMagic), std::end(szx::kMagic), file)) {
        Report("Missing header of 'ZXST'");
        return LS_BAD_SNAPSHOT;
    }
    const uint8_t major = file[4];
    const uint8_t minor = file[5];
    const uint8_t machineId = file[6];
    // Packed into one number so that versions compare with a plain >=: 1.4 becomes 0x0104.
    // ReadCPURegisters uses it to decide how long its block must be.
    m_version = static_cast<uint16_t>(major << 8 | minor);
    Report("SZX version " + std::to_string(major) + "." + std::to_string(minor) + ". Machine id " +
           std::to_string(machineId));

    const std::optional<MachineType> model = ChooseModel(machineId);
    if (!model) return LS_UNSUPPORTED_HARDWARE;
    // The machine has to exist before the first block is read, since the handlers write into it as
    // they go.
    if (!PowerOnNewMachine(*model)) return LS_ERROR_CREATING_MACHINE;
    if (Speccy* speccy = GetSpeccy(); speccy != nullptr && speccy->SupportsLateTimings()) {
        speccy->SetLateTimingMark((file[7] & szx::kFlagLateTimings) != 0);
    }

    // Each pass of the loop handles one block and moves m_position past it. The loop ends at the
    // first failure or when less than a block header is left.
    m_position = szx::kFileHeaderSize;
    LSError status = LS_OK;
    while (status == LS_OK && RemainingBytes() >= szx::kBlockHeaderSize) status = ReadBlock();
    // Leftover bytes are reported but do not change the status, so a file with a stray tail still
    // loads. After a failed block this count can include whole blocks that were not read.
    if (RemainingBytes() != 0) {
        Report("Unexpected bytes remaining after parsing all SZX blocks: " + std::to_string(RemainingBytes()));
    }
    return status;
}

std::optional<MachineType> SnapshotSZX::ChooseModel(uint8_t machineId)
{
    // The substitution needs the user's setting. Without it a Pentagon id goes through the same
    // lookup as the others, and an empty result makes Decode refuse the file.
    if (machineId == kPentagon128 && GetSettings().SubstitutePentagon128K) {
        Report("Substituting a Spectrum 128 for a Pentagon 128K");
        GetHost()->QueueMessage(
            "Using a Spectrum 128 in place of a Pentagon 128K. The file may not run as expected.", kWarningMessage);
        return MACHINE_ZXSPECTRUM128;
    }
    return szx::ModelOfMachineId(machineId);
}

LSError SnapshotSZX::ReadBlock()
{
    // This also guarantees that the unsigned subtraction in the file length check below cannot
    // wrap.
    if (RemainingBytes() < szx::kBlockHeaderSize) {
        Report("Not enough bytes remaining to complete a ZXSTBLOCK");
        return LS_BAD_SNAPSHOT;
    }
    const uint8_t* header = Data() + m_position;
    const uint32_t size = utils::ReadLE32(header + 4);
    if (size > szx::kMaxBlockSize) {
        Report("The SZX snapshot reports a block larger than " + std::to_string(szx::kMaxBlockSize) +
               " bytes: " + std::to_string(size));
        return LS_BAD_SNAPSHOT;
    }
    // The declared size is compared with what is left after the header, so a handler can rely on
    // block.size bytes being present in the file.
    if (size > RemainingBytes() - szx::kBlockHeaderSize) {
        Report("The SZX snapshot contains a block larger than the remaining file length");
        return LS_BAD_SNAPSHOT;
    }
    m_blockId.clear();
    for (size_t i = 0; i < 4; ++i) {
        // Read as signed, bytes from 0x80 up are negative and fail the same test as control
        // characters. NUL bytes are padding and are left out, so 'A', 'Y', 0, 0 becomes "AY".
        const auto character = static_cast<signed char>(header[i]);
        if (character == 0) continue;
        if (character < 0x20) {
            Report("Encountered a block header with invalid characters");
            return LS_BAD_SNAPSHOT;
        }
        m_blockId += static_cast<char>(character);
    }

    // The block points into the file's own bytes; nothing is copied here.
    const SZXBlock block{header + szx::kBlockHeaderSize, size, szx::FindBlockType(header)};
    if (GetSettings().VerboseInformation) {
        Log("Processing block " + m_blockId + " (" + std::to_string(size) + " bytes)");
    }
    LSError status = LS_OK;
    if (block.type == szx::SZX_UNKNOWN) {
        std::string hex;
        for (size_t i = 0; i < 4; ++i) hex += utils::LowerHex(header[i]);
        std::string name;
        // This name stops at the first NUL, whereas m_blockId skips NULs and goes on. The hex form
        // above shows all four bytes either way.
        for (size_t i = 0; i < 4 && header[i] != 0; ++i) name += static_cast<char>(header[i]);
        Log("Skipping unhandled block type of 0x" + hex + " (" + name + ")");
    } else if (GetSpeccy() == nullptr) {
        // Every block describes part of the Spectrum the header made; should that machine
        // be gone, no handler may reach for it.
        Report("There is no Spectrum to apply block " + m_blockId + " to");
        status = LS_REQUIRES_OTHER_MACHINE;
    } else {
        (this->*kHandlers[block.type])(block, status);
    }
    // The step uses the declared size, not what the handler read, so extra bytes at the end of a
    // block are passed over. It is taken after a failed handler too.
    m_position += szx::kBlockHeaderSize + size;
    return status;
}

bool SnapshotSZX::CheckBlockSize(const SZXBlock& block, size_t fixedPart, size_t payloadLength, LSError& status)
{
    // Two comparisons instead of one sum: the subtraction runs only when it cannot wrap, and a
    // huge payload length from the file cannot overflow an addition. With a fixed part of 4 and a
    // payload of 6, a block of 10 bytes passes and one of 9 fails; a longer block also passes.
    if (block.size >= fixedPart && block.size - fixedPart >= payloadLength) return true;
    Report("Insufficient data in block " + m_blockId + ". Expected " + std::to_string(fixedPart + payloadLength) +
           " bytes, but only have " + std::to_string(block.size));
    status = LS_BAD_SNAPSHOT;
    return false;
}
