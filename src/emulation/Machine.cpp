/*
 * Holds what the emulated models share: defaults for the virtual operations, memory maps, add-ons,
 * joystick and audio settings, breakpoints and typed commands. ApplyMemoryMaps puts the model's
 * map and then the paged-in add-ons into the pager, and UpdateFastBus derives the CPU's page
 * tables from the result. Those tables also depend on the breakpoints and the attached add-ons, so
 * a change to either has to run UpdateFastBus again. ReadPagedByte and WritePagedByte take a page
 * along with the address and can reach add-on memory that is not paged in.
 */
#include "emulation/Machine.h"

#include <algorithm>
#include <utility>

#include "emulation/Peripheral.h"
#include "foundation/ByteSpan.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "foundation/Sha1.h"

Machine::Machine(MachineType type, MachineHostServices* host, const MachineConfig& config)
    : m_host(host), m_config(config), m_machineType(type), m_tapeBeeper(AudioRole::Tape)
{
    // Without a host the seed is 0, so FillRamFromSeed then produces the same contents on each
    // run.
    m_randomSeed = m_host != nullptr ? static_cast<uint32_t>(m_host->Random()) : 0;
    m_scheduler.SetOwner(this);
    AddAudioDevice(m_tapeBeeper);
    // UpdateFastBus calls the virtual GetZ80, which reaches the model's override only after this
    // constructor has finished.
    m_breakpoints.SetChangeHandler([this] { UpdateFastBus(); });
    m_breakpoints.SetReportHits(m_config.DebuggerShowBreakpointHitMsg);
}

// The members go in reverse order of declaration: the scheduler, then the peripherals
// from slot 19 down to slot 0 (a peripheral may still take its audio device out of
// m_audioDevices), then the other parts, the beeper, the device list, RAM and ROMs.
Machine::~Machine() = default;

// ---- Defaults of the virtual operations ------------------------------------------

LSError Machine::PowerOn() { return LS_OK; }
uint8_t Machine::GetPagedRAMPage() { return 0; }
// Matches the defaults around it: one page with id 0, and GetRAMPage returns the whole of RAM for
// whatever id it is given.
void Machine::GetRAMPageIds(std::vector<uint8_t>& ids) { ids.push_back(0); }
bool Machine::IsPageable() { return false; }
bool Machine::LoadCustomROMs(const std::vector<uint8_t>&, uint32_t) { return false; }
bool Machine::GetCustomROMs(std::vector<uint8_t>&) { return false; }
std::span<uint8_t> Machine::GetRAMPage(uint8_t) { return m_ram; }
LSError Machine::ApplyAssembledMemory(const std::map<uint8_t, AssembledMemory>&, bool) { return LS_NOT_SUPPORTED; }
LSError Machine::GenerateTapeImage(const std::map<uint8_t, AssembledMemory>&, const AssembledTapeOptions&,
                                   MachineTapeImageWriter&)
{
    return LS_NOT_SUPPORTED;
}
bool Machine::HasPagedRAM() { return false; }
uint8_t Machine::GetCurrentRAMPage() { return 0; }
bool Machine::SetRAMSize(uint32_t) { return false; }
bool Machine::HasFlash() { return GetTraits().spectrumFamily; }
bool Machine::IsSpectrumFamily() { return GetTraits().spectrumFamily; }
bool Machine::IsSpectrumFamily2() { return GetTraits().spectrumFamily; }
void Machine::UpdateFlash() {}
void Machine::AppendStateDump(std::vector<std::string>&) {}
void Machine::RefreshDisplay() {}
bool Machine::ReadPagedHook(PagedAddress&, uint8_t&) { return false; }
bool Machine::WritePagedHook(PagedAddress&, uint8_t) { return false; }
bool Machine::PagesDiffer(const PagedAddress&, const PagedAddress&) { return false; }
LSError Machine::TokeniseBASIC(const std::string&, std::vector<uint8_t>&) { return LS_NOT_SUPPORTED; }
LSError Machine::ExpandBASIC(const std::vector<uint8_t>&, std::string&) { return LS_NOT_SUPPORTED; }
int Machine::GetKeyboardAssistStyle() { return GetTraits().keyboardAssist; }
LSError Machine::TextToKeys(const std::string&, KeyboardCommand&) { return LS_NOT_SUPPORTED; }
bool Machine::IsReadyForKey() { return false; }
int Machine::GetKeyHoldFrames() { return GetTraits().keyHoldReads; }
int Machine::GetNativeSnapshotType() { return GetTraits().nativeSnapshotType; }

bool Machine::CanSaveAs(FileType type)
{
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined. Type
    // 3, for example, tests mask 0x08 of saveTypes.
    return type >= 0 && type < 32 && (GetTraits().saveTypes & (1u << type)) != 0;
}

bool Machine::SupportsPeripheral(PeripheralType type)
{
    return ModelSupportsPeripheral(m_machineType, type);
}
std::optional<std::string> Machine::GetTapeLoadCommand(const MachineTapeDeck&) { return std::nullopt; }
void Machine::EjectDisks() {}
void Machine::OnSnapshotLoaded() {}
void Machine::RestoreFrameEvents() {}
void Machine::ResyncFrameEvents() {}
void Machine::SetINTLineLow() {}
void Machine::SetINTLineHigh() {}
void Machine::OnFrameStart() {}
void Machine::OnFrameEnd() {}
LSError Machine::DumpUserVariables(std::vector<BasicVariable>&) { return LS_NOT_SUPPORTED; }
LSError Machine::DumpBASIC(std::vector<ListingLine>&) { return LS_NOT_SUPPORTED; }
LSError Machine::DumpBASICFromTape(const MachineTapeDeck&, std::vector<ListingLine>&) { return LS_NOT_SUPPORTED; }

void Machine::KeepWatchedAccesses() {}
uint8_t Machine::GetLastPortWrite(uint16_t) { return 0xFF; }

void Machine::GetSystemVariableTables(const SystemVariable* tables[3])
{
    // Unused slots stay null, so a caller has to test each one.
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
            // The 128 table moves from slot 1 to slot 2 when an Interface 1 is attached, so its
            // slot number does not identify it.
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

    // The pager is rebuilt from nothing, so a device that has paged itself out leaves no mapping
    // behind. The model's own map goes in before the add-ons, and the fast bus comes last because
    // its entries are taken from the finished pager.
    m_pager.Clear();
    m_pager.Apply(m_memoryMap);
    for (const Peripheral* device : m_rack.Attached()) {
        if (device->IsPagedIn() && !device->GetMemoryMap().empty()) m_pager.Apply(device->GetMemoryMap());
    }
    UpdateFastBus();
}

static_assert(kPageCount == zude80::Z80FastBus::kPageCount && kPageSize == zude80::Z80FastBus::kPageSize,
              "the fast bus pages are the pager's pages");

void Machine::UpdateFastBus()
{
    zude80::Z80FastBus& bus = GetZ80()->m_bus;
    // A CPU that does not set chargesCycles keeps its bus tables untouched here; JupiterZ80 sets
    // it in its constructor.
    if (!bus.chargesCycles) return;
    // A read breakpoint sees opcode fetches too on the models without a video chip.
    const bool watchReads = m_breakpoints.Watching(BreakpointType::kMemRead);
    const bool watchWrites = m_breakpoints.Watching(BreakpointType::kMemWrite);
    using zude80::Z80FastBus;
    for (uint32_t page = 0; page < kPageCount; ++page) {
        // A zero entry takes the page off the fast path, so the access goes through the CPU's
        // virtual memory methods, where breakpoints are checked. One memory breakpoint therefore
        // slows down all pages for its direction, not just its own page.
        const uintptr_t reads = watchReads ? 0 : Z80FastBus::Entry(m_pager.ReadPage(page), page);
        bus.fetch[page] = reads;
        bus.read[page] = reads;
        bus.write[page] = watchWrites ? 0 : Z80FastBus::Entry(m_pager.WritePage(page), page);
    }
    bus.beforeFetch = m_breakpoints.Watching(BreakpointType::kOpRead | BreakpointType::kCondition);
    // This has to follow the loop, which rewrites every write entry and would undo the zeroes a
    // model puts in. On the Jupiter it is what keeps the ETI board informed of character screen
    // writes.
    KeepWatchedAccesses();
}

uint16_t Machine::ReadWord(uint16_t address) const
{
    // Low byte first: 0x34 followed by 0x12 gives 0x1234. The cast wraps the second address, so a
    // word at 0xFFFF takes its high byte from 0x0000.
    return static_cast<uint16_t>(ReadByte(address) | (ReadByte(static_cast<uint16_t>(address + 1)) << 8));
}

std::vector<uint8_t> Machine::ReadBytes(uint16_t from, uint16_t to) const
{
    std::vector<uint8_t> bytes;
    // `to` is exclusive: 0x4000 to 0x4003 gives three bytes. An empty or reversed range gives
    // none, and the byte at 0xFFFF cannot be included because `to` stops there.
    if (to <= from) return bytes;
    bytes.reserve(static_cast<size_t>(to - from));
    for (uint32_t address = from; address < to; ++address) bytes.push_back(ReadByte(static_cast<uint16_t>(address)));
    return bytes;
}

// Looks for the byte in three places, in order: the model's hook, an add-on region matching the
// given page, and finally whatever the CPU sees at the address. `pa` is also an output, since it
// receives the ids of the add-on region that answered.
uint8_t Machine::ReadPagedByte(PagedAddress& pa)
{
    const bool pageGiven = pa.ramPage != kNoPageId || pa.romId != kNoPageId;
    if (pageGiven) {
        uint8_t value = 0;
        if (ReadPagedHook(pa, value)) return value;

        if (const MemoryMapEntry* entry = MemoryPager::FindAddOnRegion(m_rack.Attached(), pa)) {
            pa.romId = entry->romId;
            pa.ramPage = entry->ramPage;
            // The offset is counted from the region's start, so address 0x2010 in a region
            // starting at 0x2000 reads byte 0x10. A region with no read data gives 0xFF and does
            // not fall back to the mapped memory.
            return entry->readData != nullptr ? entry->readData[pa.address - entry->start] : 0xFF;
        }
    }
    m_pager.NameMappedPage(pa);
    return ReadByte(pa.address);
}

void Machine::WritePagedByte(PagedAddress& pa, uint8_t value)
{
    // The hook is offered writes only when a RAM page is named, whereas the read side also offers
    // it ROM ids.
    if (pa.ramPage != kNoPageId && WritePagedHook(pa, value)) return;

    const bool pageGiven = pa.ramPage != kNoPageId || pa.romId != kNoPageId;
    if (pageGiven) {
        if (const MemoryMapEntry* entry = MemoryPager::FindAddOnRegion(m_rack.Attached(), pa)) {
            pa.romId = entry->romId;
            pa.ramPage = entry->ramPage;
            // A region without write data swallows the write. Returning here keeps it from landing
            // in the memory mapped at the same address.
            if (entry->writeData != nullptr) entry->writeData[pa.address - entry->start] = value;
            return;
        }
    }
    m_pager.NameMappedPage(pa);
    WriteByte(pa.address, value);
}

void Machine::UpdatePageLists()
{
    // The rack's generation is the key to the lists: they are rebuilt when it no longer matches
    // the one they were built for.
    if (m_pager.PageListsCurrent(m_rack.Generation())) return;
    std::vector<uint8_t> romIds;
    for (const RomImage& rom : m_roms) romIds.push_back(rom.romId);
    std::vector<uint8_t> ramPages;
    GetRAMPageIds(ramPages);
    m_pager.RebuildPageLists(m_rack.Generation(), std::move(romIds), std::move(ramPages), m_rack.Attached());
}

void Machine::GetROMPages(std::vector<std::pair<uint8_t, std::string>>& pages)
{
    // The lists must be current before RomIdsInUse is read. Results are appended, so entries
    // already in `pages` stay.
    UpdatePageLists();
    for (uint8_t id : m_pager.RomIdsInUse()) {
        auto rom = std::find_if(m_roms.begin(), m_roms.end(), [id](const RomImage& r) { return r.romId == id; });
        if (rom != m_roms.end()) pages.emplace_back(id, utils::SHA1Hex(ByteSpan(rom->bytes)));
    }
    for (const Peripheral* device : m_rack.Attached()) {
        for (const MemoryMapEntry& entry : device->GetMemoryMap()) {
            // Add-on regions are listed whether or not the device is paged in, one pair per
            // region, so an id can appear more than once.
            if (entry.romId == kNoPageId || entry.readData == nullptr) continue;
            pages.emplace_back(entry.romId, utils::SHA1Hex(ByteSpan(entry.readData, entry.readLength)));
        }
    }
}

void Machine::GetRAMPages(std::vector<std::pair<uint8_t, std::string>>& pages)
{
    UpdatePageLists();
    for (uint8_t id : m_pager.RamPagesInUse()) {
        std::span<uint8_t> bytes = GetRAMPage(id);
        // A page id for which the model returns a null span is left out instead of being hashed as
        // empty.
        if (bytes.data() != nullptr) pages.emplace_back(id, utils::SHA1Hex(ByteSpan(bytes.data(), bytes.size())));
    }
    for (const Peripheral* device : m_rack.Attached()) {
        for (const MemoryMapEntry& entry : device->GetMemoryMap()) {
            if (entry.ramPage == kNoPageId || entry.readData == nullptr) continue;
            pages.emplace_back(entry.ramPage, utils::SHA1Hex(ByteSpan(entry.readData, entry.readLength)));
        }
    }
}

// Fills RAM with a repeatable pseudo-random pattern, two bytes per step, from the upper half of a
// 32-bit generator that wraps on overflow. From seed 0 the first step gives 0x00269EC3, so the
// word is 0x0026 and the first bytes are 0x26 and 0x00. The seed is left advanced, so a second
// call continues the sequence.
void Machine::FillRamFromSeed()
{
    for (size_t i = 0; i < m_ram.size(); i += 2) {
        m_randomSeed = m_randomSeed * 214013u + 2531011u;
        const uint16_t word = static_cast<uint16_t>(m_randomSeed >> 16);
        m_ram[i] = static_cast<uint8_t>(word);
        // With an odd RAM size the last word has only its low byte stored.
        if (i + 1 < m_ram.size()) m_ram[i + 1] = static_cast<uint8_t>(word >> 8);
    }
}

// ---- Peripherals -------------------------------------------------------------------

bool Machine::AddPeripheral(PeripheralType type, std::optional<uint32_t> option)
{
    if (static_cast<uint32_t>(type) >= kPeripheralTypeCount || !SupportsPeripheral(type)) return false;
    // A device that is already attached counts as success; `option` is then ignored and listeners
    // are not notified again.
    if (m_rack.Get(type) != nullptr) return true;
    if (m_host == nullptr) return false;

    std::unique_ptr<Peripheral> device = m_host->CreatePeripheral(type, *this, option);
    // Nothing was attached, so the caller must not be told it was.
    if (device == nullptr) return false;
    m_rack.Insert(type, std::move(device));
    // Needed after the insert because KeepWatchedAccesses looks devices up in the rack. Without
    // it, an ETI board added to a running Jupiter would miss writes that still take the fast path.
    UpdateFastBus();
    m_host->NotifyListeners(kEventPeripheralAttached, type);
    return true;
}

void Machine::ResetPeripherals()
{
    for (Peripheral* device : m_rack.Attached()) device->Reset();
}

// Merges all sources assigned to this joystick type with OR, so two sticks set to the same type
// act as one. Keyboard bits 0x01 and a first stick at 0x10 give 0x11. With no input block nothing
// is pressed.
uint8_t Machine::GetJoystickState(int joystickType) const
{
    if (m_input == nullptr) return 0;
    uint8_t state = 0;
    // The keyboard word carries PC keys from bit 6 up, Backspace among them: only its
    // joystick bits may reach a joystick port.
    constexpr uint16_t kJoystickBits =
        MachineInput::kLeft | MachineInput::kRight | MachineInput::kUp | MachineInput::kDown | MachineInput::kFire;
    if (m_config.EmulatedJoystick == joystickType) {
        state |= static_cast<uint8_t>(m_input->keyboardJoystick & kJoystickBits);
    }
    const JoystickAssignment joysticks = GetJoystickAssignment();
    if (joysticks.joystick1 == joystickType) state |= m_input->joystick1;
    if (joysticks.joystick2 == joystickType) state |= m_input->joystick2;
    return state;
}

JoystickAssignment Machine::GetJoystickAssignment() const
{
    // An override replaces both configured sticks at once, not one of them.
    if (m_joystickOverride) return *m_joystickOverride;
    return {m_config.Joystick1EmuType, m_config.Joystick2EmuType};
}

// ---- Configuration --------------------------------------------------------------------

void Machine::ApplyConfig(const MachineConfig& config)
{
    // Stored before anything else, because the calls below hand out m_config and not the argument.
    m_config = config;
    for (EmulatedAudioDevice* device : m_audioDevices) device->ApplyVolumes(m_config.volumes);
    m_breakpoints.SetReportHits(m_config.DebuggerShowBreakpointHitMsg);
    for (Peripheral* device : m_rack.Attached()) device->ApplyConfig(m_config);
}

void Machine::AddAudioDevice(EmulatedAudioDevice& device)
{
    // Adding a device again keeps a single entry but still refreshes its volumes. The list holds
    // plain pointers, so a device has to be taken out before it is destroyed if the list is still
    // in use.
    if (std::find(m_audioDevices.begin(), m_audioDevices.end(), &device) == m_audioDevices.end()) {
        m_audioDevices.push_back(&device);
    }
    device.ApplyVolumes(m_config.volumes);
}

// ---- Breakpoints ----------------------------------------------------------------------

void Machine::CheckBreakpoints(uint32_t typeBits, uint16_t address, uint8_t value)
{
    m_breakpoints.Check(*GetZ80(), typeBits, address, value);
}

void Machine::ScanExecuteBreakpoints(uint16_t pc)
{
    m_breakpoints.CheckExecute(*GetZ80(), pc);
}

// ---- Keyboard command queue -----------------------------------------------------------

LSError Machine::QueueKeyboardCommand(const std::string& text, bool appendEnter)
{
    if (GetKeyboardAssistStyle() == KEYBOARD_ASSIST_NONE) return LS_NOT_SUPPORTED;

    // appendEnter travels inside the command because the model's TextToKeys adds the ENTER key in
    // its own code.
    KeyboardCommand command{std::string(), {}, appendEnter ? 1 : 0};
    const LSError result = TextToKeys(text, command);
    if (result != LS_OK) return result;
    // A command without keys is typed the moment it is queued; queuing it would leave
    // the queue pointing at a key that does not exist.
    if (command.keys.empty()) return LS_OK;
    // The command is moved away here, so its keys must be tested before this call.
    m_typist.Queue(std::move(command), GetTypingPolicy());
    return LS_OK;
}

uint16_t Machine::GetKeyboardAssistKey()
{
    // Testing for idle first spares ordinary keyboard reads the model's ROM check.
    if (m_typist.IsIdle()) return kNoKeys;
    const bool ready = IsReadyForKey();
    // Each call moves the typist on by one step, so it must be made once per keyboard read; an
    // extra call would shorten the hold or the wait.
    return m_typist.NextKey(GetTypingPolicy(), ready);
}
