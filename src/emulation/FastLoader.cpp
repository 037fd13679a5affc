/*
 * Handles EAR reads of the emulated CPU in two ways: it either supplies the value itself after
 * taking a whole tape block, or watches the read to judge whether the code doing it is a tape
 * loader. OnEarRead first discards what was learnt if the tape has changed, then tries
 * FlashLoadBlock, then hands the read to DetectEdgeReader, which inspects registers without
 * altering them. The verdict on a read site drives ResumeTape and PauseTape, which share the flag
 * m_resumedByLoader so that the loader pauses only a tape that a confirmed site was using.
 */
#include "emulation/FastLoader.h"

#include <string>

#include "emulation/Machine.h"
#include "emulation/MachineTapeDeck.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"

namespace {

constexpr char kFastLoaderTag[] = "[SFLD] ";

// The 48K ROM's LD-BYTES: its edge sampler's port read, the return address of the
// sampler's first call, and the first instruction after the byte loop.
constexpr uint16_t kSamplerRead = 0x05F1;
constexpr uint16_t kSamplerReturn = 0x056F;
constexpr uint16_t kByteLoopEnd = 0x05DF;

// A loading loop reads again within this many T-states.
constexpr uint64_t kMaxReadInterval = 128;
constexpr uint32_t kPassesToConfirm = 8;

void LogFastLoader(const std::string& text)
{
    GetLogger()->Write(0, kFastLoaderTag + text);
}

bool TapeLogLevel(int32_t level)
{
    return LogLevelAtLeast(&Settings::TapeLogLevel, level);
}

// A paused tape still counts as playing, so OnEarRead goes on examining reads while it is paused
// and a loader can start it again.
bool PausedWhilePlaying(const MachineTapeDeck& deck)
{
    return deck.IsPaused() && deck.IsPlaying();
}

} // namespace

bool FastLoader::OnEarRead(MachineTapeDeck& deck, uint8_t& value)
{
    const uint32_t tapeId = deck.GetTapeId();
    if (m_lastTapeId != tapeId) {
        if (TapeLogLevel(2)) LogFastLoader("Resetting edge-detection due to the tape changing");
        m_lastTapeId = tapeId;
        m_failedCandidates.clear();
        m_confirmedCandidates.clear();
        m_lastDiscardLogged.reset();
        m_resumedByLoader = false;
        ClearCandidate();
    }

    if (!deck.IsPlaying()) return false;
    const MachineConfig& config = m_machine.GetConfig();
    if (deck.GetFlashLoad() && m_machine.GetZ80()->m_instructionPc == kSamplerRead && FlashLoadBlock(deck, value)) {
        if (config.TapeAutoStopStart) DetectEdgeReader(deck);
        return true;
    }
    if (config.TapeEdgeDetection || config.TapeAutoStopStart) DetectEdgeReader(deck);
    return false;
}

bool FastLoader::FlashLoadBlock(MachineTapeDeck& deck, uint8_t& value)
{
    zude80::Z80& cpu = *m_machine.GetZ80();
    size_t length = 0;
    int32_t bytesLeft = 0;
    const uint8_t* data = deck.GetCurrentData(length, bytesLeft);
    const auto expectedFlag = static_cast<uint8_t>(cpu.m_afAlt >> 8);
    // DE counts the data bytes alone; the 2 adds the flag and parity bytes, so a 17-byte header
    // needs 19 bytes left. In 32 bits DE = 0xFFFF gives 65537 rather than wrapping to 1.
    if (m_machine.ReadWord(cpu.m_sp) != kSamplerReturn || data == nullptr || length == 0 ||
        data[0] != expectedFlag || uint32_t{cpu.m_de} + 2 != static_cast<uint32_t>(bytesLeft)) {
        return false;
    }

    // Bit 0 of F' is the carry flag: set for LOAD, clear for VERIFY.
    const bool load = (cpu.m_afAlt & 0x01) != 0;
    // The parity starts with the flag byte and ends with the block's own parity byte, so a good
    // block leaves 0: a block of 0xFF, 0x01, 0x02 and 0xFC gives 0xFF ^ 0x01 ^ 0x02 ^ 0xFC = 0.
    uint8_t parity = deck.NextDataByte();
    uint8_t lastByte = 0;
    uint16_t count = cpu.m_de;
    uint16_t address = cpu.m_ix;
    bool differs = false;
    while (count != 0 && deck.IsPlaying()) {
        const uint8_t byte = deck.NextDataByte();
        lastByte = byte;
        if (load) {
            m_machine.WriteByte(address, byte);
        } else if (m_machine.ReadByte(address) != byte) {
            // Leaving here skips the updates below, so IX still points at the differing byte, DE
            // still counts it, and the parity stays unfinished.
            differs = true;
            break;
        }
        parity ^= byte;
        address = static_cast<uint16_t>(address + 1);
        --count;
    }
    if (!differs && deck.IsPlaying()) parity ^= deck.NextDataByte();

    cpu.m_ix = address;
    cpu.m_de = count;
    cpu.m_hl = static_cast<uint16_t>(parity << 8 | lastByte);
    // Drops the return address checked on entry, since execution goes on at kByteLoopEnd instead
    // of returning to the sampler's caller.
    cpu.m_sp = static_cast<uint16_t>(cpu.m_sp + 2);
    cpu.m_pc = kByteLoopEnd;
    value = parity;

    // The pending edge belongs to the block just consumed. It goes first so that an edge scheduled
    // in starting the next block would survive.
    m_machine.GetScheduler().Unschedule(m_machine.GetEventTapeEdge());
    deck.PlayFromBlock(deck.GetCurrentBlock() + 1);
    return true;
}

void FastLoader::DetectEdgeReader(MachineTapeDeck& deck)
{
    const zude80::Z80& cpu = *m_machine.GetZ80();
    const uint16_t address = cpu.m_instructionPc;
    const uint64_t now = m_machine.GetAbsoluteTstate();
    const auto a = static_cast<uint8_t>(cpu.m_af >> 8);

    if (m_candidate != address) {
        // A read from a new address replaces the candidate, even a confirmed one, but the tape is
        // left running until the new site is judged.
        if (m_failedCandidates.count(address) == 0) {
            if (TapeLogLevel(2)) LogFastLoader("Evaluating new candidate at " + utils::DollarHex4(address));
            ClearCandidate();
            m_candidate = address;
            m_savedA = a;
            m_savedRegisters[0] = cpu.m_bc;
            m_savedRegisters[1] = cpu.m_de;
            m_savedRegisters[2] = cpu.m_hl;
            m_lastReadTState = now;
            m_state = EdgeReaderState::Evaluating;
            return;
        }
        if (TapeLogLevel(3) && m_lastDiscardLogged != address) {
            m_lastDiscardLogged = address;
            LogFastLoader("Discarding failed candidate at " + utils::DollarHex4(address));
        }
        PauseTape(deck);
        m_candidate.reset();
        return;
    }

    // A confirmed site is not tested again while the reads keep coming from it.
    if (m_state == EdgeReaderState::Confirmed) {
        ResumeTape(deck);
        return;
    }

    if (TapeLogLevel(3)) {
        LogFastLoader("Continuing to evaluate read at " + utils::DollarHex4(address) + ". Pass " + std::to_string(m_passes) +
            " (Total TS: " + std::to_string(now) + " / fr " + std::to_string(m_machine.GetFrameTState()) + ")");
        m_machine.LogCPUState();
    }
    if (a != m_savedA) {
        if (TapeLogLevel(2)) LogFastLoader("Read at " + utils::DollarHex4(address) + " failed - The A register has changed since last time");
        RejectCandidate(deck, address, true);
        return;
    }
    const uint64_t delta = now - m_lastReadTState;
    if (delta >= kMaxReadInterval && address != kSamplerRead) {
        if (TapeLogLevel(2)) {
            LogFastLoader("Read at " + utils::DollarHex4(address) + " failed - delta since last EAR read: " + std::to_string(delta) +
                " >= 128");
        }
        // Not remembered: the same loop may pause between blocks and later read in time again.
        RejectCandidate(deck, address, false);
        return;
    }
    m_lastReadTState = now;

    const uint16_t current[3] = {cpu.m_bc, cpu.m_de, cpu.m_hl};
    for (int pair = 0; pair < 3; ++pair) {
        if (current[pair] == m_savedRegisters[pair]) continue;
        // The casts to 8 bits make a counter that wraps count as one step: B going from 0xFF to
        // 0x00 gives -255, which becomes +1.
        const auto high = static_cast<int8_t>((current[pair] >> 8) - (m_savedRegisters[pair] >> 8));
        const auto low = static_cast<int8_t>(current[pair] - m_savedRegisters[pair]);
        int changing = 0;
        int8_t direction = 0;
        if (high == 1 || high == -1) {
            changing = pair * 2;
            direction = high;
        } else if (low == 1 || low == -1) {
            changing = pair * 2 + 1;
            direction = low;
        } else {
            continue;
        }

        ++m_passes;
        m_savedRegisters[0] = current[0];
        m_savedRegisters[1] = current[1];
        m_savedRegisters[2] = current[2];
        if (m_direction == 0) {
            m_direction = direction;
            m_changingRegister = changing;
            return;
        }
        if (direction != m_direction || changing != m_changingRegister || m_passes < kPassesToConfirm) return;
        if (TapeLogLevel(1)) LogFastLoader("Read at " + utils::DollarHex4(address) + " has met all conditions - is a confirmed edge reader");
        m_state = EdgeReaderState::Confirmed;
        m_confirmedCandidates.insert(address);
        ResumeTape(deck);
        return;
    }

    if (TapeLogLevel(2)) LogFastLoader("Read at " + utils::DollarHex4(address) + " failed - no registers incrementing or decrementing");
    RejectCandidate(deck, address, true);
}

void FastLoader::RejectCandidate(MachineTapeDeck& deck, uint16_t address, bool remember)
{
    // A site once confirmed is evaluated afresh at its next read instead.
    if (remember && m_confirmedCandidates.count(address) == 0) m_failedCandidates.insert(address);
    ClearCandidate();
    if (TapeLogLevel(1)) LogFastLoader("Stopping tape on read at " + utils::DollarHex4(address));
    PauseTape(deck);
}

void FastLoader::ClearCandidate()
{
    m_candidate.reset();
    m_state = EdgeReaderState::None;
    m_passes = 0;
    m_lastReadTState = 0;
    m_changingRegister = 0;
    m_savedA = 0;
    m_direction = 0;
}

void FastLoader::PauseTape(MachineTapeDeck& deck)
{
    if (!m_resumedByLoader) return;
    // Cleared even when the tape is not paused below, so the loader does not try again until a
    // confirmed site has read.
    m_resumedByLoader = false;
    if (PausedWhilePlaying(deck) || !m_machine.GetConfig().TapeAutoStopStart) return;
    if (TapeLogLevel(1)) LogFastLoader("Pause tape");
    deck.Pause();
}

void FastLoader::ResumeTape(MachineTapeDeck& deck)
{
    // Set even if the tape is already running, so a tape the user started becomes the loader's to
    // pause once a confirmed site reads it.
    m_resumedByLoader = true;
    if (!PausedWhilePlaying(deck) || !m_machine.GetConfig().TapeAutoStopStart) return;
    if (TapeLogLevel(1)) LogFastLoader("Resume tape");
    deck.Resume(m_machine.GetAbsoluteTstate());
    m_lastDiscardLogged.reset();
}
