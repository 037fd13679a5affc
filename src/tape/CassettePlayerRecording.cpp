// The deck's SAVE recorder: blocks built from emulated memory the way a SAVE would have
// written them to tape. The deck records only in the Recording phase, which nothing in
// the program enters yet; the machines' SAVE traps ask and go on saving when refused.
#include "tape/CassettePlayer.h"

#include <utility>

#include "emulation/Machine.h"
#include "emulation/ZX81SystemVariables.h"

namespace {


} // namespace

bool CassettePlayer::ReadMemory(uint16_t address, uint16_t length, std::vector<uint8_t>& out) const
{
    const Machine* machine = m_host.GetMachine();
    if (machine == nullptr) return false;
    out.reserve(out.size() + length);
    for (uint32_t i = 0; i < length; ++i) out.push_back(machine->ReadByte(static_cast<uint16_t>(address + i)));
    return true;
}

bool CassettePlayer::AddRecordedBlock(CassetteBlockKind kind, size_t length, std::any&& payload)
{
    AddBlock(kind, 0, length, std::move(payload));
    m_host.NotifyListeners(kEventTapeBlocksChanged, static_cast<int>(m_tapeId));
    return true;
}

bool CassettePlayer::SaveTAPBlock(uint16_t address, uint16_t length, bool dataBlock)
{
    if (m_phase != TapePhase::Recording || length == 0) return false;
    CassetteBlock::TAPBlock block;
    const uint8_t flag = dataBlock ? 0xFF : 0x00;
    block.data.push_back(flag);
    if (!ReadMemory(address, length, block.data)) return false;
    uint8_t checksum = 0;
    for (uint8_t byte : block.data) checksum ^= byte;
    block.data.push_back(checksum);
    const size_t size = block.data.size();
    return AddRecordedBlock(CassetteBlockKind::TAPData, size, std::move(block));
}

bool CassettePlayer::SaveZX80Block(uint16_t length)
{
    if (m_phase != TapePhase::Recording || length == 0) return false;
    CassetteBlock::ZX80Block block;
    if (!ReadMemory(kZX80ImageStart, length, block.data)) return false;
    return AddRecordedBlock(CassetteBlockKind::ZX80Program, length, std::move(block));
}

bool CassettePlayer::SaveZX81Block(uint16_t length, const std::string& name)
{
    if (m_phase != TapePhase::Recording || length == 0) return false;
    CassetteBlock::ZX81Block block;
    if (!ReadMemory(kZX81ImageStart, length, block.data)) return false;
    block.name = name;
    return AddRecordedBlock(CassetteBlockKind::ZX81Program, length, std::move(block));
}
