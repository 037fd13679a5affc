#include "peripherals/Multiface.h"

#include "emulation/Machine.h"

namespace {

constexpr uint16_t kPagingBit = 0x80;
// The 128's paging port, whose last value tells which screen it shows.
constexpr uint16_t kMultiface128PagingPort = 0x7FFD;

bool Is128Family(MachineType type) { return type == MACHINE_ZXSPECTRUM128 || type == MACHINE_ZXSPECTRUMPLUS2; }
bool IsPlus3Family(MachineType type) { return type == MACHINE_ZXSPECTRUMPLUS2A || type == MACHINE_ZXSPECTRUMPLUS3; }

} // namespace

int Multiface::DefaultModel(MachineType type, bool multiface128For48k)
{
    switch (type) {
    case MACHINE_ZXSPECTRUM16:
    case MACHINE_ZXSPECTRUM48: return multiface128For48k ? kModel128 : kModel1;
    case MACHINE_ZXSPECTRUM128:
    case MACHINE_ZXSPECTRUMPLUS2: return kModel128;
    case MACHINE_ZXSPECTRUMPLUS2A:
    case MACHINE_ZXSPECTRUMPLUS3: return kModel3;
    default: return kModel1;
    }
}

Multiface::Multiface(Machine* machine, int model)
    : Peripheral(machine, PERIPHERAL_MULTIFACE),
      m_model(model),
      m_enabled(model == kModel1 && machine->GetConfig().Multiface1Visible)
{
}

std::string Multiface::GetName()
{
    const char* suffix = "?";
    switch (m_model) {
    case kModel1: suffix = "1"; break;
    case kModel128: suffix = "128"; break;
    case kModel3: suffix = "3"; break;
    default: break;
    }
    return std::string("Romantic Robot Multiface ") + suffix;
}

bool Multiface::Initialise()
{
    m_pagedIn = false;
    m_redButtonDisabled = false;
    m_ram.resize(kRamSize, 0);
    m_machine->FetchRom(static_cast<RomId>(ROM_MULTIFACE1 + m_model), m_rom);
    // The cache hands out the catalogue length; the region below reads that much.
    m_rom.bytes.resize(kRomSize, 0xFF);
    m_memoryMap = {
        MemoryMapEntry{0x0000, kRomSize, kRomSize, 0, m_rom.bytes.data(), nullptr, m_rom.romId, kNoPageId},
        MemoryMapEntry{0x2000, kRamSize, kRamSize, kRamSize, m_ram.data(), m_ram.data(), kNoPageId,
                       kRamPageMultiface},
    };
    m_initialised = true;
    return true;
}

void Multiface::Reset()
{
    m_pagedIn = false;
    m_redButtonDisabled = false;
}

bool Multiface::IsGated() const
{
    if (!m_machine->GetConfig().BestRZXPlaybackCompatibility) return false;
    MachineHostServices* host = m_machine->GetHost();
    return host != nullptr && host->IsPlayingInputRecording();
}

void Multiface::SetPagedIn(bool pagedIn)
{
    if (IsGated()) return;
    if (pagedIn && m_model != kModel1) m_enabled = true;
    PageTo(pagedIn);
}

void Multiface::PageTo(bool pagedIn)
{
    if (pagedIn == m_pagedIn) return;
    m_pagedIn = pagedIn;
    m_machine->ApplyMemoryMaps();
}

bool Multiface::ClaimsPort(uint16_t address) const
{
    switch (m_model) {
    case kModel1: return (address & 0x72) == 0x12;
    case kModel128: return (address & 0x72) == 0x32;
    case kModel3: return (address & 0x74) == 0x34;
    default: return false;
    }
}

bool Multiface::ReadPort(uint16_t address, uint8_t* value)
{
    if (!ClaimsPort(address)) return false;
    switch (m_model) {
    case kModel1: return ReadMultiface1(address, value);
    case kModel128: return ReadMultiface128(address, value);
    default: return ReadMultiface3(address, value);
    }
}

bool Multiface::WritePort(uint16_t address, uint8_t /*value*/)
{
    if (!ClaimsPort(address)) return false;
    // Only the Multiface 128's own software can hide it again, and only while it runs.
    if (m_model == kModel128 && m_pagedIn) m_enabled = (address & kPagingBit) != 0;
    m_redButtonDisabled = false;
    return true;
}

void Multiface::Dump(std::vector<std::string>& lines)
{
    lines.push_back(std::string("  Enabled: ") + (m_enabled ? "true" : "false"));
}

// 0x9F pages in, 0x1F pages out; a hidden Multiface 1 does not answer at all.
bool Multiface::ReadMultiface1(uint16_t address, uint8_t* value)
{
    if (!m_enabled) return false;
    if (!IsGated()) PageTo((address & kPagingBit) != 0);
    *value = 0xFF;
    return true;
}

// 0x3F pages out; 0xBF pages in while enabled and tells which screen the 128 shows.
bool Multiface::ReadMultiface128(uint16_t address, uint8_t* value)
{
    *value = 0xFF;
    const bool gated = IsGated();
    if ((address & kPagingBit) == 0) {
        if (!gated) PageTo(false);
        return true;
    }
    if (!m_enabled) return true;
    if (!gated) PageTo(true);
    if (Is128Family(m_machine->GetMachineType())) {
        *value = static_cast<uint8_t>((m_machine->GetLastPortWrite(kMultiface128PagingPort) << 4) | 0x7F);
    }
    return true;
}

// 0x3F pages in (and enables), 0xBF pages out; on the +2A/+3 the read also gives back
// the last values written to the paging and disk ports, which those machines cannot.
bool Multiface::ReadMultiface3(uint16_t address, uint8_t* value)
{
    *value = 0xFF;
    if (!IsGated()) {
        const bool pageIn = (address & kPagingBit) == 0;
        if (pageIn) m_enabled = true;
        PageTo(pageIn);
    }
    if (!IsPlus3Family(m_machine->GetMachineType())) return true;
    // The high byte names the port: 0x1F3F reads back 0x1FFD, and so on.
    const uint8_t high = static_cast<uint8_t>(address >> 8);
    if (high == 0x1F || high == 0x3F || high == 0x7F) {
        *value = m_machine->GetLastPortWrite(static_cast<uint16_t>((high << 8) | 0xFD));
    }
    return true;
}
