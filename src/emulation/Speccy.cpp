/*
 * Runs what the Spectrum models share, organised around one frame of T-states. SetupTimings fills
 * m_timings and the contention table, which the CPU reads through its fast bus; ResetFrameState
 * copies those timings into the speaker, the display and the scheduler, so it has to come second.
 * Scheduled events then drive the INT line, the screen capture, FLASH and the border summary. The
 * CPU's port cycles arrive in WritePort and ReadPort, placed in the frame by m_cpu.m_tstates, and
 * add-ons and the AY are asked before the ULA. An active recorder is told of the frame borders,
 * while a playing recording takes over the INT line and the port answers.
 */
#include "emulation/Speccy.h"

#include <algorithm>

#include "emulation/KeyMatrix.h"
#include "emulation/MachineTapeDeck.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "emulation/Peripheral.h"

namespace {

// The order in which the add-ons see the ports. Readers: the ZX Printer, Interface 1,
// the Multiface, the Fuller devices, the Kempstons, the Melodik and the DK'Tronics
// speech unit; the Currah units come after the built-in AY.
constexpr std::array<PeripheralType, 9> kReadOrder = {
    PERIPHERAL_ZX_PRINTER,     PERIPHERAL_INTERFACE1,      PERIPHERAL_MULTIFACE,
    PERIPHERAL_FULLER_BOX,     PERIPHERAL_FULLER_ORATOR,   PERIPHERAL_KEMPSTON_JOYSTICK,
    PERIPHERAL_KEMPSTON_MOUSE, PERIPHERAL_DIDAKTIK_MELODIK, PERIPHERAL_DK_SPEECH_SYNTH,
};
// The Currah speech unit is written early, here among the add-ons, although ReadPort asks it only
// after the AY.
constexpr std::array<PeripheralType, 10> kWriteOrder = {
    PERIPHERAL_FULLER_ORATOR,     PERIPHERAL_CURRAH_SPEECH,     PERIPHERAL_ZX_PRINTER,
    PERIPHERAL_INTERFACE1,        PERIPHERAL_MULTIFACE,         PERIPHERAL_FULLER_BOX,
    PERIPHERAL_DIDAKTIK_MELODIK,  PERIPHERAL_CHEETAH_SPECDRUM,  PERIPHERAL_DK_SPEECH_SYNTH,
    PERIPHERAL_DK_3CHANNEL_SOUND,
};

// The first number is the half-row and the second its data bit. Half-row n is selected by a low
// bit n in the port's high byte, so {7, 1} is bit 1 at port 0x7FFE.
constexpr MatrixKey kCapsShift{0, 0};
constexpr MatrixKey kSymbolShift{7, 1};

// PC keys with no key of their own on the Spectrum, typed as the combination that
// gives the same character: Backspace is CAPS+0 (DELETE), the others symbol-shifted.
constexpr std::array<ExtraKey, 9> kExtraKeys = {{
    {0x0040, {kCapsShift, MatrixKey{4, 0}}},   // 0: DELETE
    {0x0080, {kSymbolShift, MatrixKey{5, 1}}}, // O: ;
    {0x0100, {kSymbolShift, MatrixKey{7, 2}}}, // M: .
    {0x0200, {kSymbolShift, MatrixKey{7, 3}}}, // N: ,
    {0x0400, {kSymbolShift, MatrixKey{6, 3}}}, // J: -
    {0x0800, {kSymbolShift, MatrixKey{6, 1}}}, // L: =
    {0x1000, {kSymbolShift, MatrixKey{3, 2}}}, // 3: #
    {0x2000, {kSymbolShift, MatrixKey{0, 4}}}, // V: /
    {0x4000, {kSymbolShift, MatrixKey{4, 3}}}, // 7: '
}};

// The emulated joystick's left, right, up, down and fire on the keyboard, for the
// EmulatedJoystick settings 1 to 4.
constexpr MatrixKey kKey0{4, 0}, kKey1{3, 0}, kKey2{3, 1}, kKey3{3, 2}, kKey4{3, 3}, kKey5{3, 4};
constexpr MatrixKey kKey6{4, 4}, kKey7{4, 3}, kKey8{4, 2}, kKey9{4, 1};
// The entry for setting n is at index n - 1. The first entry holds two keys for each direction,
// since the cursor keys are CAPS SHIFT with 5 to 8; the others press a single key and fill the
// second place with kNoKey.
constexpr std::array<JoystickKeys, 4> kJoystickKeys = {{
    {{{kCapsShift, kKey5}, {kCapsShift, kKey8}, {kCapsShift, kKey7}, {kCapsShift, kKey6},
      {kCapsShift, kSymbolShift}}},                                                     // cursor keys
    {{{kKey5, kNoKey}, {kKey8, kNoKey}, {kKey7, kNoKey}, {kKey6, kNoKey}, {kKey0, kNoKey}}}, // Cursor/AGF/Protek
    {{{kKey6, kNoKey}, {kKey7, kNoKey}, {kKey9, kNoKey}, {kKey8, kNoKey}, {kKey0, kNoKey}}}, // Interface 2 port 1
    {{{kKey1, kNoKey}, {kKey2, kNoKey}, {kKey4, kNoKey}, {kKey3, kNoKey}, {kKey5, kNoKey}}}, // Interface 2 port 2
}};

constexpr HostKeyLayout kHostKeys{kExtraKeys, kJoystickKeys};

} // namespace

// The CPU only stores the reference to the machine here, so it can be built before the machine is
// complete. The timings are left to a later SetupTimings: it calls virtual methods, and during
// this constructor those would not reach a model's overrides.
Speccy::Speccy(MachineType type, MachineHostServices* host, const MachineConfig& config)
    : Machine(type, host, config), m_keyboard(kHostKeys, kSpectrumKeyCodes), m_cpu(*this)
{
    m_issue2 = m_config.Issue2;
    m_lateTimingMark = m_config.LateTimings;
    m_displayChanged = true;
    RegisterEvents();
    m_deferredRzxEvent = m_scheduler.Register(kEventDeferredRZXFrameStart, [this] { StartRZXFrame(); });
    if (m_host != nullptr) m_recorder = m_host->GetInputRecorder();
}

// The sound devices are registered with the base class by reference, and the base is destroyed
// after these members. They are removed first so that no reference to a freed device stays behind.
Speccy::~Speccy()
{
    if (m_speaker != nullptr) RemoveAudioDevice(*m_speaker);
    if (m_ay != nullptr) RemoveAudioDevice(*m_ay);
}

// ---- Timing and frame state --------------------------------------------------------

void Speccy::SetupTimings()
{
    // SetTimings has to write fresh values on each call, because the late-timing step adds one to
    // what it finds and would otherwise shift further every time.
    SetTimings();
    if (SupportsLateTimings() && m_config.LateTimings) {
        ++m_timings.firstContendedTstate;
        ++m_timings.firstFloatingBusTstate;
    }

    // Contention reaches from the first contended T-state to the end of the last
    // display line; the table runs from the frame's start to the end of that line.
    const uint32_t perLine = m_timings.tstatesPerLine;
    m_contention.assign((m_timings.firstScreenLine + 192) * perLine, 0);
    for (uint32_t t = m_timings.firstContendedTstate; t < m_contention.size(); ++t) {
        const uint32_t d = t - m_timings.firstContendedTstate;
        if (d / perLine > 191 || d % perLine > 127) continue;
        m_contention[t] = GetContentionDelay(d % perLine);
    }
    // The fast bus holds a bare pointer into the vector, so pointer and length must be set again
    // whenever the table is reassigned.
    m_cpu.m_bus.contention = m_contention.data();
    m_cpu.m_bus.contentionLength = static_cast<uint32_t>(m_contention.size());
}

void Speccy::ResetFrameState()
{
    // The old speaker is taken off the device list before the assignment below destroys it.
    if (m_speaker != nullptr) RemoveAudioDevice(*m_speaker);
    m_speaker = std::make_unique<Beeper>(AudioRole::Speaker);
    m_speaker->SetTStatesPerFrame(m_timings.tstatesPerFrame);
    AddAudioDevice(*m_speaker);

    m_cpu.m_rCountdown = 0;
    m_cpu.m_rCountdownEnabled = 0;
    DeleteBreakpointsOfType();
    m_cpu.m_wz = 0;
    m_frameTstates = 0;
    m_cpu.m_tstates = 0;

    m_display.lastUniformBorder = SpeccyDisplayFrame::kNoUniformBorder;
    m_display.borderChanged = 0;
    m_display.converterColour = 0;
    m_display.borderChanges.clear();
    m_display.timings = m_timings;

    RestoreFrameEvents();
}

// Rebuilds the schedule from nothing, which also drops a recording's frame start still waiting in
// m_deferredRzxEvent. An intLength of zero gets no event to raise INT. The recording mark is
// cleared here as well, so a caller that wants it must set it again afterwards.
void Speccy::RestoreFrameEvents()
{
    m_scheduler.Clear();
    m_scheduler.Schedule(m_eventFrameStart, 0, true);
    if (m_timings.intLength != 0) m_scheduler.Schedule(m_eventIntHigh, m_timings.intLength, true);
    m_scheduler.Schedule(m_eventFrameEnd, m_timings.tstatesPerFrame, true);
    m_cpu.m_rCountdown = 0;
    m_cpu.m_rCountdownEnabled = 0;
    DeleteBreakpointsOfType();
    m_drivenByRecording = false;
}

// A playing input recording decides itself when interrupts happen.
void Speccy::SetINTLineLow()
{
    // The flag is cleared even when a recording keeps the line itself unchanged.
    // SpecZ80::AfterInterrupt sets it, and finding it already set tells it that this pulse has
    // interrupted before.
    m_intAcceptedInPulse = false;
    if (!PlayingInputRecording()) m_cpu.m_intLine = 0;
}

void Speccy::SetINTLineHigh()
{
    if (!PlayingInputRecording()) m_cpu.m_intLine = 1;
}

bool Speccy::PlayingInputRecording() const
{
    return m_host != nullptr && m_host->IsPlayingInputRecording();
}

void Speccy::OnSLTLevelTrap(uint16_t address, uint8_t level)
{
    if (m_host == nullptr) return;
    const std::optional<LSError> status = m_host->LoadSnapshotLevel(address, level);
    if (status && *status != LS_OK) m_host->QueueMessage("Unable to load SLT level #" + std::to_string(level), 2);
}

// INT is active low, so the line is pulled to 0 just for the attempt. It is left high afterwards,
// whatever it was before, and the result tells whether the CPU took the interrupt.
bool Speccy::ForceInterrupt()
{
    m_cpu.m_intLine = 0;
    const bool accepted = m_cpu.AcceptInterrupt();
    m_cpu.m_intLine = 1;
    return accepted;
}

void Speccy::AddRCountdownBreakpoint()
{
    Breakpoint marker;
    marker.type = BreakpointType::kRCountdown;
    marker.address.address = 0;
    marker.addressMask = 0xFFFF;
    marker.internal = true;
    AddBreakpoint(marker);
    m_drivenByRecording = true;
}

// The border restarts in the colour of the last ULA output. The screen is captured before
// StartRZXFrame, because an interrupt accepted there moves the CPU on and pushes its PC into
// memory.
void Speccy::OnFrameStart()
{
    m_display.RestartBorder(m_cpu.m_tstates, m_lastPortFE & 7);
    CaptureScreen();
    StartRZXFrame();
}

void Speccy::StartRZXFrame()
{
    if (m_recorder == nullptr || !m_recorder->IsActive()) return;
    const bool deferred = m_cpu.m_eiPending != 0;
    if (LogLevelAtLeast(&Settings::EventLogLevel, 4)) {
        GetLogger()->Write(0, std::string("[SPEC] RZX Start frame is being ") + (deferred ? "deferred" : "called") +
                                  " at time " + std::to_string(m_cpu.m_tstates) + ". PC = " +
                                  utils::DollarHex4(m_cpu.m_pc));
    }
    // No interrupt can be taken right after an EI: the frame starts after the next
    // instruction.
    if (deferred) {
        // The event is due one T-state later, which no instruction can finish within, so it falls
        // after the next one. It runs this method again, and the EI test is then repeated.
        m_scheduler.Schedule(m_deferredRzxEvent, m_cpu.m_tstates + 1, false);
        return;
    }
    // The order matters: the recorder hears of the boundary before the interrupt is accepted and
    // of the new frame after it.
    m_recorder->OnFrameBoundary();
    m_cpu.AcceptInterrupt();
    m_recorder->OnFrameStart();
}

void Speccy::OnFrameEnd()
{
    UpdateFlash();
    m_displayChanged = true;
    m_display.SummariseBorder();
    if (m_recorder != nullptr && m_recorder->IsActive()) m_recorder->CloseFrame();
    // INT falls at the end of a frame, so it is already low when the next frame's start event runs
    // StartRZXFrame. The event at intLength raises it again.
    SetINTLineLow();
}

void Speccy::UpdateFlash()
{
    // The phase comes from the count before it is advanced: 0 to 15 show normal colours and 16 to
    // 31 swapped ones, then the count returns to 0. Each phase thus lasts 16 calls.
    const uint32_t count = m_flashCounter;
    const bool phase = count > 15;
    m_flashCounter = count + 1 > 31 ? 0 : count + 1;
    if (phase != m_display.flashPhase) m_displayChanged = true;
    m_display.flashPhase = phase;
}

Speccy::BeamPosition Speccy::BeamAt(uint32_t t) const
{
    const uint32_t perLine = m_timings.tstatesPerLine;
    return {static_cast<int32_t>(t / perLine) - static_cast<int32_t>(m_timings.firstScreenLine),
            static_cast<int32_t>((t % perLine) / 4)};
}

// ---- Reset ------------------------------------------------------------------------

void Speccy::Reset()
{
    zude80::Z80& cpu = m_cpu;
    // This resets registers and latches but not m_cpu.m_tstates or the scheduled events, which
    // belong to ResetFrameState.
    for (uint16_t* pair : {&cpu.m_af, &cpu.m_bc, &cpu.m_de, &cpu.m_hl, &cpu.m_ix, &cpu.m_iy, &cpu.m_afAlt,
                           &cpu.m_bcAlt, &cpu.m_deAlt, &cpu.m_hlAlt, &cpu.m_sp, &cpu.m_wz}) {
        *pair = 0xFFFF;
    }
    cpu.m_pc = 0;
    cpu.m_iff1 = cpu.m_iff2 = 0;
    cpu.m_i = cpu.m_r = cpu.m_r7 = 0;
    cpu.m_indexPrefix = zude80::Z80::kPrefixNone;
    cpu.m_intLine = 1;
    cpu.m_notM1 = 1;
    cpu.m_notMreq = 1;
    cpu.m_im = 0;
    cpu.m_halted = cpu.m_eiPending = cpu.m_nmiPending = cpu.m_lastSetFlags = 0;
    cpu.m_instructionPc = 0;

    m_totalTstates = 0;
    m_flashCounter = 0;
    m_display.flashPhase = false;
    m_lastPortFE = kPortFEAfterReset;
    // Border 0 agrees with the low three bits of kPortFEAfterReset, 0x18.
    m_display.RestartBorder(0, 0);

    ResetPeripherals();
    if (m_ay != nullptr) m_ay->Reset();
    // The map is built last, once the add-ons, some of which page ROMs in, are back in their reset
    // state.
    BuildMemoryMap();
}

// ---- Memory services ----------------------------------------------------------------

void Speccy::LoadRAMImage(std::span<const uint8_t> image)
{
    // The 16-bit address has room for 0xC000 bytes from here before it wraps to 0.
    uint16_t address = 0x4000;
    for (uint8_t byte : image) WriteByte(address++, byte);
}

void Speccy::GetRAMPageIds(std::vector<uint8_t>& ids)
{
    // A RAM top of 0x7FFF marks the 16K machine, whose only page is 5, at 0x4000. The ids are
    // appended, so what the list already holds stays.
    if (m_ramTop == 0x7FFF) {
        ids.push_back(5);
    } else {
        ids.insert(ids.end(), {0, 2, 5});
    }
}

std::span<uint8_t> Speccy::GetRAMPage(uint8_t page)
{
    uint8_t* bytes = GetRAMPagePointer(page);
    if (bytes == nullptr) return {};
    return {bytes, 0x4000};
}

bool Speccy::LoadCustomROMs(const std::vector<uint8_t>& data, uint32_t firstSlot)
{
    constexpr size_t kRomSize = 0x4000;
    if (firstSlot >= m_roms.size()) return false;
    bool changed = false;
    size_t offset = 0;
    // Only whole 16 KB images are taken. With two filled slots, 0x9000 bytes from slot 0 load
    // both, and the last 0x1000 bytes are ignored.
    for (size_t slot = firstSlot; slot < m_roms.size() && data.size() - offset >= kRomSize; ++slot) {
        RomImage& rom = m_roms[slot];
        if (!rom.bytes.empty()) {
            rom.bytes.assign(data.begin() + static_cast<ptrdiff_t>(offset),
                             data.begin() + static_cast<ptrdiff_t>(offset + kRomSize));
            rom.custom = true;
            changed = true;
        }
        // The offset also moves past a slot without a ROM, which keeps the position in the data
        // tied to the slot number.
        offset += kRomSize;
    }
    if (changed) m_memoryMap.clear();
    return changed;
}

bool Speccy::GetCustomROMs(std::vector<uint8_t>& out)
{
    // One custom ROM is enough for the images of all slots to be returned, built-in ones included.
    // Without one, `out` is left untouched.
    if (std::none_of(m_roms.begin(), m_roms.end(), [](const RomImage& rom) { return rom.custom; })) return false;
    out.clear();
    for (const RomImage& rom : m_roms) out.insert(out.end(), rom.bytes.begin(), rom.bytes.end());
    return true;
}

void Speccy::GetMemoryLayout(MemoryLayout& layout)
{
    layout = MemoryLayout{};
    layout.ramTop = m_ramTop;
}

bool Speccy::PagesDiffer(const PagedAddress& first, const PagedAddress& second)
{
    // With one address below 0x4000 and the other above, the pages are not compared, as the
    // addresses themselves already differ.
    if ((first.address < 0x4000) != (second.address < 0x4000)) return false;
    return first.ramPage != second.ramPage || first.romId != second.romId;
}

void Speccy::AppendStateDump(std::vector<std::string>& lines)
{
    lines.push_back("  Last port $FE value: " + utils::DollarHex2(m_lastPortFE));
}

// ---- Ports ------------------------------------------------------------------------

void Speccy::ApplyIOContention(uint16_t port)
{
    // A reference, so that each delay below is looked up at the T-state the previous step reached.
    uint32_t& t = m_cpu.m_tstates;
    if (!m_cpu.ContendsEveryCycle()) {
        t += 2;
        return;
    }
    if ((port & 1) == 0) {
        t += 2 + ContentionDelay(t);
    } else if (IsContended(port)) {
        // The third delay adds no T-state of its own, since the bus adapter charges the last one.
        // Starting at position 0 of the default pattern, the steps are 6 + 1, 0 + 1 and 6, so t
        // advances by 14; an even port there takes 2 + 6 = 8.
        t += ContentionDelay(t) + 1;
        t += ContentionDelay(t) + 1;
        t += ContentionDelay(t);
    } else {
        t += 2;
    }
}

void Speccy::WritePort(uint16_t port, uint8_t value)
{
    bool handled = false;
    // The loop does not stop at the first device that answers, so each attached one sees the
    // write.
    for (PeripheralType type : kWriteOrder) {
        Peripheral* device = m_rack.Get(type);
        if (device != nullptr && device->WritePort(port, value)) handled = true;
    }

    if (m_ay != nullptr) {
        // The AY decodes only bits 15, 14 and 1: 0xFFFD selects a register and 0xBFFD writes its
        // data. The return keeps an even port that matches, such as 0xFFFC, from reaching the ULA
        // too.
        if ((port & 0xC002) == 0xC000) {
            m_ay->SelectRegister(value);
            return;
        }
        if ((port & 0xC002) == 0x8000) {
            m_ay->WriteData(value, m_cpu.m_tstates);
            return;
        }
    }
    if (handled || (port & 1) != 0) return;

    const uint32_t t = m_cpu.m_tstates;
    m_lastPortFE = value;
    // Bit 4 drives the speaker and bits 0 to 2 the border, both stamped with the current T-state.
    // The speaker exists only after ResetFrameState, which must therefore have run before any OUT
    // gets here.
    m_speaker->SetLevel(t, (value & 0x10) != 0 ? m_speaker->Amplitude() : int16_t{0});
    m_display.AddBorderChange(t, value & 7);
    // Any even port reaches the ULA, but the save trap asks for a low byte of exactly 0xFE.
    if ((port & 0xFF) == 0xFE) TrapSave(value);
}

uint8_t Speccy::ReadPort(uint16_t port)
{
    // A playing recording replaces the whole chain, so no device is asked and none changes state
    // through the read.
    if (RecordingAnswersPorts()) return m_host->ReadRecordedPort(port);
    uint8_t value = 0xFF;
    bool handled = false;
    for (PeripheralType type : kReadOrder) {
        Peripheral* device = m_rack.Get(type);
        // The devices share `value`, so a later one can overwrite what an earlier one answered.
        if (device != nullptr && device->ReadPort(port, &value)) handled = true;
    }

    if (m_ay != nullptr && (port & 0xC002) == 0xC000) {
        value = m_ay->ReadData();
        handled = true;
    }

    if (Peripheral* speech = m_rack.Get(PERIPHERAL_CURRAH_SPEECH)) {
        if (speech->ReadPort(port, &value)) handled = true;
    }
    if (Peripheral* source = m_rack.Get(PERIPHERAL_CURRAH_SOURCE)) {
        if (source->ReadPort(port, &value)) return value;
    }
    if (handled) return value;

    if ((port & 1) != 0) return ReadFloatingBus(port);
    return ReadUla(port);
}

uint8_t Speccy::ReadFloatingBus(uint16_t /*port*/)
{
    const uint32_t t = m_cpu.m_tstates;
    if (t < m_timings.firstFloatingBusTstate) return 0xFF;
    const uint32_t d = t - m_timings.firstFloatingBusTstate;
    const uint32_t line = d / m_timings.tstatesPerLine;
    const uint32_t position = d % m_timings.tstatesPerLine;
    if (line >= 192 || position > 127 || (position & 4) != 0) return 0xFF;

    // The ULA fetches pixel, attribute, pixel, attribute for two columns in each
    // eight T-states, then rests for four.
    const uint32_t column = (position / 8) * 2 + ((position & 2) != 0 ? 1 : 0);
    const uint32_t address = (position & 1) != 0 ? 0x5800 + (line / 8) * 32 + column
                                                 : 0x4000 + ScreenLineOffset(line) + column;
    return ReadByte(static_cast<uint16_t>(address));
}

uint8_t Speccy::ReadUla(uint16_t port)
{
    MachineTapeDeck* deck = m_host != nullptr ? m_host->GetTapeDeck() : nullptr;
    MachineTapeDeck* tape = deck != nullptr && deck->IsTapeLoaded() ? deck : nullptr;
    uint8_t loaded = 0;
    // When the fast loader answers, its byte is the complete result and the keyboard is not read.
    if (tape != nullptr && m_fastLoader.OnEarRead(*tape, loaded)) return loaded;
    // OR with 0xBF sets every bit except 6, so only the EAR level gets through before the keys are
    // applied.
    return ApplyKeyboard(port, static_cast<uint8_t>(EarBit(tape) | 0xBF));
}

bool Speccy::IsReadyForKey()
{
    // The ROM waits in its editor for a key when IY points at the system variables and
    // both key slots of KSTATE are free.
    if (m_cpu.m_iy != 0x5C3A && m_cpu.m_iy != 0x5C80) return false;
    if (ReadByte(0x5C00) != 0xFF || ReadByte(0x5C04) != 0xFF) return false;
    // Without 0x7FFD paging there is no 128 editor to ask, and the two tests above decide alone.
    if (!Has7FFDPaging()) return true;
    // The 128 editor keeps its own ready flag in RAM page 7, whatever is paged in.
    PagedAddress editorFlags{0xEC0D, 7, kNoPageId};
    return (ReadPagedByte(editorFlags) & 0x80) != 0;
}

int Speccy::GetKeyHoldFrames()
{
    // With a MicroSpeech attached every typed key is held twice as long.
    const int holdReads = Machine::GetKeyHoldFrames();
    return GetPeripheral(PERIPHERAL_CURRAH_SPEECH) != nullptr ? 2 * holdReads : holdReads;
}

uint8_t Speccy::ApplyKeyboard(uint16_t port, uint8_t value)
{
    // A typed command holds its keys down through the keyboard queue, and hides the
    // host's keys while it is being typed.
    const uint16_t typed = GetKeyboardAssistKey();
    const bool typing = GetKeyboardQueueState() != KeyboardQueueState::Idle;
    // The port's high byte selects the half-rows by its zero bits: 0xFE reads half-row 0 alone.
    // Passing null for the input is what hides the host's keys.
    return m_keyboard.Read(static_cast<uint8_t>(port >> 8), value, typed, typing ? nullptr : m_input,
                           m_config.EmulatedJoystick);
}
