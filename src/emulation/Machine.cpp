#include "emulation/Machine.h"

#include <algorithm>

#include "foundation/ByteSpan.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "foundation/Sha1.h"
#include "emulation/Peripheral.h"

namespace {

// Every unmapped page reads this block, and every read-only or unmapped page writes
// into the sink, so a memory access never needs a test. Shared by all machines.
struct SharedPages {
    std::array<uint8_t, kPageSize> unmapped;
    std::array<uint8_t, kPageSize> sink;
};

SharedPages& Shared()
{
    static SharedPages* pages = [] {
        auto* created = new SharedPages;
        created->unmapped.fill(0xFF);
        created->sink.fill(0);
        return created;
    }();
    return *pages;
}

bool Covers(const MemoryMapEntry& entry, uint16_t address)
{
    return entry.start <= address && address < uint32_t{entry.start} + entry.size;
}

} // namespace

Machine::Machine(MachineType type, MachineHostServices* host)
    : m_host(host), m_machineType(type), m_tapeBeeper(AudioRole::Tape)
{
    m_randomSeed = m_host != nullptr ? static_cast<uint32_t>(m_host->Random()) : 0;
    Shared();
    RebuildAttachedList();
    m_scheduler.SetOwner(this);
    m_audioDevices.push_back(&m_tapeBeeper);
}

// The members go in reverse order of declaration: the scheduler, then the peripherals
// from slot 19 down to slot 0 (a peripheral may still take its audio device out of
// m_audioDevices), then the beeper, the device list, RAM, ROMs and the page lists.
Machine::~Machine() = default;

// ---- Defaults of the virtual operations ------------------------------------------

LSError Machine::PowerOn() { return LS_OK; }
uint8_t Machine::GetPagedRAMPage() { return 0; }
void Machine::GetRAMPageIds(std::vector<uint8_t>& ids) { ids.push_back(0); }
bool Machine::IsPageable() { return false; }
bool Machine::LoadCustomROMs(const std::vector<uint8_t>&, uint32_t) { return false; }
bool Machine::GetCustomROMs(std::vector<uint8_t>&) { return false; }
std::span<uint8_t> Machine::GetRAMPage(uint8_t) { return m_ram; }
LSError Machine::ApplyAssembledMemory(const std::map<uint8_t, AssembledMemory>&) { return LS_NOT_SUPPORTED; }
LSError Machine::GenerateTapeImage(const Z80Assembler&) { return LS_NOT_SUPPORTED; }
bool Machine::HasPagedRAM() { return false; }
uint8_t Machine::GetCurrentRAMPage() { return 0; }
bool Machine::SetRAMSize(uint32_t) { return false; }
bool Machine::HasFlash() { return false; }
bool Machine::IsSpectrumFamily() { return false; }
bool Machine::IsSpectrumFamily2() { return false; }
void Machine::UpdateFlash() {}
void Machine::AppendStateDump(std::vector<std::string>&) {}
void Machine::RefreshDisplay() {}
bool Machine::ReadPagedHook(PagedAddress&, uint8_t&) { return false; }
bool Machine::WritePagedHook(PagedAddress&, uint8_t) { return false; }
bool Machine::PagesDiffer(const PagedAddress&, const PagedAddress&) { return false; }
LSError Machine::TokeniseBASIC(const std::string&, std::vector<uint8_t>&) { return LS_NOT_SUPPORTED; }
LSError Machine::ExpandBASIC(const std::vector<uint8_t>&, std::string&) { return LS_NOT_SUPPORTED; }
int Machine::GetKeyboardAssistStyle() { return 0; }
LSError Machine::TextToKeys(const std::string&, KeyboardCommand&) { return LS_NOT_SUPPORTED; }
bool Machine::IsReadyForKey() { return false; }
int Machine::GetKeyHoldFrames() { return 0; }
std::optional<std::string> Machine::GetTapeLoadCommand(const CassettePlayer&) { return std::nullopt; }
void Machine::EjectDisks() {}
void Machine::OnSnapshotLoaded() {}
void Machine::RestoreFrameEvents() {}
void Machine::ResyncFrameEvents() {}
void Machine::SetINTLineLow() {}
void Machine::SetINTLineHigh() {}
void Machine::OnFrameStart() {}
void Machine::OnFrameEnd() {}
LSError Machine::DumpUserVariables(std::vector<std::string>&) { return LS_NOT_SUPPORTED; }
LSError Machine::DumpBASIC(std::vector<std::string>&) { return LS_NOT_SUPPORTED; }
LSError Machine::DumpBASICFromTape(CassettePlayer&, std::vector<std::string>&) { return LS_NOT_SUPPORTED; }

void Machine::GetSystemVariableTables(const SystemVariable* tables[3])
{
    tables[0] = tables[1] = tables[2] = nullptr;
    const bool interface1 = GetPeripheral(PERIPHERAL_INTERFACE1) != nullptr;
    switch (m_machineType) {
    case MACHINE_ZXSPECTRUM16:
    case MACHINE_ZXSPECTRUM48:
        tables[0] = kSpectrumSystemVariables;
        if (interface1) tables[1] = kInterface1SystemVariables;
        break;
    case MACHINE_ZXSPECTRUM128:
    case MACHINE_ZXSPECTRUMPLUS2:
    case MACHINE_ZXSPECTRUMPLUS2A:
    case MACHINE_ZXSPECTRUMPLUS3:
        tables[0] = kSpectrumSystemVariables;
        if (interface1) {
            tables[1] = kInterface1SystemVariables;
            tables[2] = kSpectrum128SystemVariables;
        } else {
            tables[1] = kSpectrum128SystemVariables;
        }
        break;
    case MACHINE_ZX80: tables[0] = kZX80SystemVariables; break;
    case MACHINE_ZX81: tables[0] = kZX81SystemVariables; break;
    case MACHINE_JUPITERACE: tables[0] = kJupiterSystemVariables; break;
    default: break;
    }
}

// ---- Memory ------------------------------------------------------------------------

void Machine::ApplyMemoryMaps()
{
    if (GetSettings().HardwareLogLevel != 0) GetLogger()->Write(0, "[MACH] Applying memory maps");

    SharedPages& shared = Shared();
    m_readPages.fill(shared.unmapped.data());
    m_writePages.fill(shared.sink.data());
    m_pageRomIds.fill(kNoPageId);
    m_pageRamPages.fill(kNoPageId);
    m_currentRomId = kNoPageId;

    ApplyMemoryMapList(m_memoryMap);
    for (uint32_t id : m_attachedIds) {
        if (id >= kPeripheralTypeCount) break;
        const Peripheral& device = *m_peripherals[id];
        if (device.IsPagedIn() && !device.GetMemoryMap().empty()) ApplyMemoryMapList(device.GetMemoryMap());
    }
}

void Machine::ApplyMemoryMapList(const std::vector<MemoryMapEntry>& entries)
{
    SharedPages& shared = Shared();
    for (const MemoryMapEntry& entry : entries) {
        const uint32_t firstPage = entry.start / kPageSize;
        for (uint32_t i = 0; i < entry.size / kPageSize; ++i) {
            const uint32_t page = (firstPage + i) % kPageCount;
            m_readPages[page] = entry.readData != nullptr ? entry.readData + i * kPageSize
                                                          : shared.unmapped.data();
            m_writePages[page] = entry.writeData != nullptr ? entry.writeData + i * kPageSize
                                                            : shared.sink.data();
            m_pageRomIds[page] = entry.romId;
            m_pageRamPages[page] = entry.ramPage;
            if (entry.romId != kNoPageId) m_currentRomId = entry.romId;
        }
    }
}

bool Machine::IsPageReadable(uint32_t page) const
{
    return m_readPages[page % kPageCount] != Shared().unmapped.data();
}

bool Machine::IsPageWritable(uint32_t page) const
{
    return m_writePages[page % kPageCount] != Shared().sink.data();
}

uint16_t Machine::ReadWord(uint16_t address) const
{
    return static_cast<uint16_t>(ReadByte(address) | (ReadByte(static_cast<uint16_t>(address + 1)) << 8));
}

const MemoryMapEntry* Machine::FindAddOnPage(const PagedAddress& pa) const
{
    for (uint32_t id : m_attachedIds) {
        if (id >= kPeripheralTypeCount) break;
        for (const MemoryMapEntry& entry : m_peripherals[id]->GetMemoryMap()) {
            // A page byte of 0xFF names no page, so it never matches an entry's "no
            // page": a byte meant for a RAM page must not land in an add-on's region
            // that merely has no ROM id.
            const bool samePage = (pa.romId != kNoPageId && pa.romId == entry.romId) ||
                                  (pa.ramPage != kNoPageId && pa.ramPage == entry.ramPage);
            if (samePage && Covers(entry, pa.address)) return &entry;
        }
    }
    return nullptr;
}

uint8_t Machine::ReadPagedByte(PagedAddress& pa)
{
    const bool pageGiven = pa.ramPage != kNoPageId || pa.romId != kNoPageId;
    if (pageGiven) {
        uint8_t value = 0;
        if (ReadPagedHook(pa, value)) return value;

        if (const MemoryMapEntry* entry = FindAddOnPage(pa)) {
            pa.romId = entry->romId;
            pa.ramPage = entry->ramPage;
            return entry->readData != nullptr ? entry->readData[pa.address - entry->start] : 0xFF;
        }
    }
    const uint32_t page = pa.address / kPageSize;
    pa.romId = m_pageRomIds[page];
    pa.ramPage = m_pageRamPages[page];
    return ReadByte(pa.address);
}

void Machine::WritePagedByte(PagedAddress& pa, uint8_t value)
{
    if (pa.ramPage != kNoPageId && WritePagedHook(pa, value)) return;

    const bool pageGiven = pa.ramPage != kNoPageId || pa.romId != kNoPageId;
    if (pageGiven) {
        if (const MemoryMapEntry* entry = FindAddOnPage(pa)) {
            pa.romId = entry->romId;
            pa.ramPage = entry->ramPage;
            if (entry->writeData != nullptr) entry->writeData[pa.address - entry->start] = value;
            return;
        }
    }
    const uint32_t page = pa.address / kPageSize;
    pa.romId = m_pageRomIds[page];
    pa.ramPage = m_pageRamPages[page];
    WriteByte(pa.address, value);
}

void Machine::UpdatePageLists()
{
    if (m_pageListsGeneration == m_peripheralGeneration) return;
    m_pageListsGeneration = m_peripheralGeneration;

    m_ramPagesInUse.clear();
    GetRAMPageIds(m_ramPagesInUse);
    m_romIdsInUse.clear();
    for (const RomImage& rom : m_roms) m_romIdsInUse.push_back(rom.romId);

    auto addOnce = [](std::vector<uint8_t>& list, uint8_t id) {
        if (id != kNoPageId && std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
    };
    for (uint32_t id : m_attachedIds) {
        if (id >= kPeripheralTypeCount) break;
        for (const MemoryMapEntry& entry : m_peripherals[id]->GetMemoryMap()) {
            addOnce(m_romIdsInUse, entry.romId);
            addOnce(m_ramPagesInUse, entry.ramPage);
        }
    }
    std::sort(m_romIdsInUse.begin(), m_romIdsInUse.end());
    std::sort(m_ramPagesInUse.begin(), m_ramPagesInUse.end());
}

void Machine::GetROMPages(std::vector<std::pair<uint8_t, std::string>>& pages)
{
    UpdatePageLists();
    for (uint8_t id : m_romIdsInUse) {
        auto rom = std::find_if(m_roms.begin(), m_roms.end(), [id](const RomImage& r) { return r.romId == id; });
        if (rom != m_roms.end()) pages.emplace_back(id, utils::SHA1Hex(ByteSpan(rom->bytes)));
    }
    for (uint32_t id : m_attachedIds) {
        if (id >= kPeripheralTypeCount) break;
        for (const MemoryMapEntry& entry : m_peripherals[id]->GetMemoryMap()) {
            if (entry.romId == kNoPageId || entry.readData == nullptr) continue;
            pages.emplace_back(entry.romId, utils::SHA1Hex(ByteSpan(entry.readData, entry.readLength)));
        }
    }
}

void Machine::GetRAMPages(std::vector<std::pair<uint8_t, std::string>>& pages)
{
    UpdatePageLists();
    for (uint8_t id : m_ramPagesInUse) {
        std::span<uint8_t> bytes = GetRAMPage(id);
        if (bytes.data() != nullptr) pages.emplace_back(id, utils::SHA1Hex(ByteSpan(bytes.data(), bytes.size())));
    }
    for (uint32_t id : m_attachedIds) {
        if (id >= kPeripheralTypeCount) break;
        for (const MemoryMapEntry& entry : m_peripherals[id]->GetMemoryMap()) {
            if (entry.ramPage == kNoPageId || entry.readData == nullptr) continue;
            pages.emplace_back(entry.ramPage, utils::SHA1Hex(ByteSpan(entry.readData, entry.readLength)));
        }
    }
}

void Machine::FillRamFromSeed()
{
    for (size_t i = 0; i < m_ram.size(); i += 2) {
        m_randomSeed = m_randomSeed * 214013u + 2531011u;
        const uint16_t word = static_cast<uint16_t>(m_randomSeed >> 16);
        m_ram[i] = static_cast<uint8_t>(word);
        if (i + 1 < m_ram.size()) m_ram[i + 1] = static_cast<uint8_t>(word >> 8);
    }
}

// ---- Peripherals -------------------------------------------------------------------

Peripheral* Machine::GetPeripheral(PeripheralType type) const
{
    return static_cast<uint32_t>(type) < kPeripheralTypeCount ? m_peripherals[type].get() : nullptr;
}

bool Machine::AddPeripheral(PeripheralType type, std::optional<uint32_t> option)
{
    if (static_cast<uint32_t>(type) >= kPeripheralTypeCount || !SupportsPeripheral(type)) return false;
    if (m_peripherals[type] != nullptr) return true;
    if (m_host == nullptr) return false;

    std::unique_ptr<Peripheral> device = m_host->CreatePeripheral(type, *this, option);
    // Nothing was attached, so the caller must not be told it was.
    if (device == nullptr) return false;
    m_peripherals[type] = std::move(device);

    ++m_peripheralGeneration;
    RebuildAttachedList();
    m_host->NotifyListeners(kListenerPeripheralAttached, type);
    return true;
}

void Machine::RebuildAttachedList()
{
    m_attachedIds.fill(PERIPHERAL_NONE);
    m_attachedMask = 0;
    size_t count = 0;
    for (uint32_t id = 0; id < kPeripheralTypeCount; ++id) {
        if (m_peripherals[id] == nullptr) continue;
        m_attachedIds[count++] = id;
        m_attachedMask |= 1u << (id & 31);
    }
}
