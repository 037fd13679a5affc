/*
 * Lets Spectrum programs speak by passing port and memory accesses to a speech chip. The units
 * share the status and allophone handling in SpeechUnit and add their own address decoding and
 * status bytes. The chip takes its time from the unit, which reads the machine's clock, and is
 * brought up to date before its queue is read or changed. Initialise must succeed before a unit is
 * heard, because only then does the chip join the machine's audio devices. The Currah unit also
 * pages a ROM, and its chip answers only while that ROM is paged in.
 */
#include "peripherals/SpeechUnits.h"

#include <algorithm>

#include "emulation/Machine.h"
#include "emulation/MemoryMap.h"
#include "foundation/NameTables.h"
#include "chips/AllophonePack.h"

namespace {

// A chip counts as busy while this many allophones wait behind the one playing.
constexpr size_t kBusyQueueLength = 2;

constexpr uint16_t kCurrahChipMask = 0xF000;
constexpr uint16_t kCurrahChipBase = 0x1000;
// Keeps the top four bits and bit 0, so the latch repeats over 0x3000-0x3FFF: even addresses
// choose normal speed, odd ones fast.
constexpr uint16_t kCurrahSpeedMask = 0xF001;
constexpr uint16_t kCurrahNormalSpeed = 0x3000;
constexpr uint16_t kCurrahFastSpeed = 0x3001;

bool LowByteIs(uint16_t address, uint8_t low) { return (address & 0x00FF) == low; }

} // namespace

// ---- SpeechUnit ---------------------------------------------------------------------

SpeechUnit::SpeechUnit(Machine* machine, PeripheralType type, uint8_t busyStatus, uint8_t readyStatus)
    : Peripheral(machine, type), m_busyStatus(busyStatus), m_readyStatus(readyStatus), m_chip(*this)
{
    m_chip.SetLogSpeech(machine->GetConfig().LogSpeech);
}

SpeechUnit::~SpeechUnit()
{
    // Initialise adds the chip only when the pack is loaded, so a unit that failed there has
    // nothing to remove.
    if (m_initialised) m_machine->RemoveAudioDevice(m_chip);
}

void SpeechUnit::ApplyConfig(const MachineConfig& config)
{
    m_chip.SetLogSpeech(config.LogSpeech);
}

bool SpeechUnit::Initialise()
{
    EnsureAllophonePack();
    // The chip was built before the pack's sample rate may have been known.
    m_chip.SetSpeed(SP0256AL2::kNormalSpeed);
    // A unit that was never initialised reports false here, before any memory is laid out or the
    // chip is added.
    if (!SharedAllophonePack().IsLoaded()) return m_initialised;

    InitialiseMemory();
    m_machine->AddAudioDevice(m_chip);
    m_initialised = true;
    return true;
}

uint8_t SpeechUnit::ReadStatus()
{
    // Without this, allophones that have finished since the last access would still count as
    // waiting.
    m_chip.CatchUp();
    // With one allophone waiting the Orator reads 0x80 and with two 0x00; the DK synthesiser gives
    // 0x00 and 0x80.
    return m_chip.QueuedAllophones() >= kBusyQueueLength ? m_busyStatus : m_readyStatus;
}

void SpeechUnit::WriteAllophone(uint8_t value)
{
    // The sound up to now is settled with the old queue before the new allophone joins it.
    m_chip.CatchUp();
    m_chip.WriteAllophone(value);
}

uint32_t SpeechUnit::FrameTState() const { return m_machine->GetFrameTState(); }

uint32_t SpeechUnit::TStatesPerFrame() const { return m_machine->GetTimings().tstatesPerFrame; }

uint64_t SpeechUnit::AbsoluteTState() const { return m_machine->GetAbsoluteTstate(); }

// ---- FullerOrator -------------------------------------------------------------------

FullerOrator::FullerOrator(Machine* machine) : SpeechUnit(machine, PERIPHERAL_FULLER_ORATOR, 0x00, 0x80) {}

bool FullerOrator::ReadPort(uint16_t address, uint8_t* value)
{
    if (!LowByteIs(address, kStatusPortLow)) return false;
    *value = ReadStatus();
    return true;
}

bool FullerOrator::WritePort(uint16_t address, uint8_t value)
{
    if (!LowByteIs(address, kAllophonePortLow)) return false;
    WriteAllophone(value);
    return true;
}

// ---- DKSpeechSynth ------------------------------------------------------------------

DKSpeechSynth::DKSpeechSynth(Machine* machine) : SpeechUnit(machine, PERIPHERAL_DK_SPEECH_SYNTH, 0x80, 0x00) {}

bool DKSpeechSynth::ReadPort(uint16_t address, uint8_t* value)
{
    if (address != kPort) return false;
    *value = ReadStatus();
    return true;
}

bool DKSpeechSynth::WritePort(uint16_t address, uint8_t value)
{
    if (address != kPort) return false;
    WriteAllophone(value);
    return true;
}

// ---- CurrahSpeech -------------------------------------------------------------------

CurrahSpeech::CurrahSpeech(Machine* machine) : SpeechUnit(machine, PERIPHERAL_CURRAH_SPEECH, 0x01, 0x00) {}

void CurrahSpeech::InitialiseMemory()
{
    m_machine->FetchRom(ROM_CURRAH_USPEECH, m_rom);
    // The regions read this many bytes, whatever the cache handed out.
    m_rom.bytes.resize(kRomSize, 0xFF);
    // Taken after the resize, which may move the bytes. The regions keep this pointer, so the
    // ROM's size must not change afterwards.
    const uint8_t* rom = m_rom.bytes.data();
    // Above the ROM the chip's addresses read as an empty bus; the bus hands the
    // accesses to the unit for the chip and the speed latch.
    m_memoryMap = {
        MemoryMapEntry{0x0000, kRomSize, kRomSize, 0, rom, nullptr, m_rom.romId, kNoPageId},
        MemoryMapEntry{0x0800, kRomSize, kRomSize, 0, rom, nullptr, m_rom.romId, kNoPageId},
        MemoryMapEntry{0x1000, 0x3000, 0, 0, nullptr, nullptr, m_rom.romId, kNoPageId},
    };
}

void CurrahSpeech::TogglePaging()
{
    m_pagedIn = !m_pagedIn;
    // The flag must be flipped first, since the maps are rebuilt from the current paging state.
    m_machine->ApplyMemoryMaps();
}

bool CurrahSpeech::ReadPort(uint16_t address, uint8_t* value)
{
    // Tested before the paging check: a unit that is paged out must still see this address, or it
    // could never page in. The read is claimed but *value stays as the caller set it.
    if (address == kToggleAddress) {
        TogglePaging();
        return true;
    }
    if (!m_pagedIn || (address & kCurrahChipMask) != kCurrahChipBase) return false;
    *value = ReadStatus();
    return true;
}

bool CurrahSpeech::WritePort(uint16_t address, uint8_t value)
{
    if (address == kToggleAddress) {
        TogglePaging();
        return true;
    }
    if (!m_pagedIn) return false;
    // Only the top four bits are compared, so a write anywhere in 0x1000-0x1FFF hands its byte to
    // the chip.
    if ((address & kCurrahChipMask) == kCurrahChipBase) {
        WriteAllophone(value);
        return true;
    }
    // The address alone sets the speed and the byte written is ignored: 0x3ABD & 0xF001 = 0x3001
    // is fast, 0x3002 gives 0x3000 and is normal. An address such as 0x2001 matches neither and is
    // not claimed.
    const uint16_t speedLatch = address & kCurrahSpeedMask;
    if (speedLatch != kCurrahNormalSpeed && speedLatch != kCurrahFastSpeed) return false;
    Chip().SetSpeed(speedLatch == kCurrahFastSpeed ? kFastSpeed : SP0256AL2::kNormalSpeed);
    return true;
}
