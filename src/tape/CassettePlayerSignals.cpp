// The deck's phases that play recorded or format-specific signals rather than the
// Spectrum ROM's pattern: PZX pulse runs, data and pauses, CSW recordings, TZX direct
// recordings and generalised data, WAV samples and the ZX80/ZX81 signal. Each rule gives
// the length of the next pulse from cursors into the current block's record, or 0 when
// the phase is over; nothing is decoded ahead, so every edge costs the same.
//
// A record that cannot play (no pulses, no samples, no bits, a symbol missing from its
// table) ends its phase with a log line instead of dividing by zero or reading past it.
#include <algorithm>

#include "foundation/Logger.h"
#include "tape/CassettePlayer.h"

namespace {

using Block = CassetteBlock;

constexpr char kSignalsTag[] = "[CASS] ";

// The ZX80 and ZX81 write a bit as bursts of 150 us half pulses (nine pulses for a 1,
// four for a 0), each burst followed by 1300 us without a change.
constexpr uint64_t kZX8xHalfPulseMicros = 150;
constexpr uint64_t kZX8xBitGapMicros = 1300;
constexpr int32_t kZX8xOneEdges = 18;
constexpr int32_t kZX8xZeroEdges = 8;
constexpr uint64_t kMicrosPerSecond = 1000000;

// The level the samples of a WAV recording stand for.
constexpr uint8_t kWAVHighFrom = 0x80;

} // namespace

uint64_t CassettePlayer::NextSignalPulseLength()
{
    switch (m_phase) {
    case TapePhase::PZXPulseRuns: return NextPZXPulseRunPulse();
    case TapePhase::PZXDataBits: return NextPZXDataPulse();
    case TapePhase::PZXPauseLevel: return NextPZXPausePulse();
    case TapePhase::CSWPulses: return NextCSWPulse();
    case TapePhase::DirectSamples: return NextDirectSamplePulse();
    case TapePhase::GeneralisedPilotStream: return NextGeneralisedPilotPulse();
    case TapePhase::GeneralisedDataStream: return NextGeneralisedDataPulse();
    case TapePhase::WAVSampleLevels: return NextWAVSamplePulse();
    case TapePhase::ZX8xBits: return NextZX8xPulse();
    default: return 0; // waiting, stopped and recording make no pulses
    }
}

uint64_t CassettePlayer::EndUnplayablePhase(const char* why)
{
    GetLogger()->Write(0, kSignalsTag + ("Tape block #" + std::to_string(m_currentBlock) + " cannot play: " + why));
    return 0;
}

// ---- PZX ------------------------------------------------------------------------------

uint64_t CassettePlayer::NextPZXPulseRunPulse()
{
    const std::vector<Block::PZXPulseRun>& runs = CurrentRecord<Block::PZXPULSBlock>().pulses;
    if (runs.empty()) return EndUnplayablePhase("its PZX pulse list has no entries");
    if (m_edgeCount < 0) m_earLevel = false;
    if (m_edgeCount == 0) ++m_pulsEntry;
    uint64_t length = 0;
    while (m_pulsEntry < runs.size()) {
        const Block::PZXPulseRun& run = runs[m_pulsEntry];
        length = run.duration;
        if (m_edgeCount <= 0) m_edgeCount = run.repeatCount;
        if (length != 0) break;
        // A pulse of no length is a level change without an edge.
        m_edgeCount = 0;
        ++m_pulsEntry;
        m_earLevel = !m_earLevel;
    }
    if (m_pulsEntry >= runs.size()) length = 0;
    m_progress = static_cast<uint32_t>(m_pulsEntry * 100 / runs.size());
    return length;
}

uint16_t CassettePlayer::NextPZXDataPulse()
{
    const auto& block = CurrentRecord<Block::PZXDATABlock>();
    const uint64_t bits = block.bitCount;
    if (bits == 0) return static_cast<uint16_t>(EndUnplayablePhase("its PZX data has no bits"));
    if ((bits + 7) / 8 > block.data.size()) {
        return static_cast<uint16_t>(EndUnplayablePhase("its PZX data has fewer bytes than bits"));
    }
    if (m_position >= bits) {
        m_progress = static_cast<uint32_t>(m_position * 100 / bits);
        return 0;
    }
    // The pulses of bit `position`, most significant bit of each byte first.
    const auto patternOf = [&](uint64_t position) -> const std::vector<uint16_t>& {
        const bool one = ((block.data[position / 8] >> (7 - position % 8)) & 1) != 0;
        return one ? block.oneBitPulses : block.zeroBitPulses;
    };
    if (m_edgeCount < 0) {
        m_edgeCount = 0;
        m_earLevel = block.initialLevelHigh;
        if (patternOf(0).empty()) return static_cast<uint16_t>(EndUnplayablePhase("a PZX data bit has no pulses"));
    }

    uint16_t length = 0;
    const std::vector<uint16_t>& pattern = patternOf(m_position);
    if (m_bitPulse < pattern.size()) {
        length = pattern[m_bitPulse++];
    } else {
        ++m_position;
        m_bitPulse = 1;
        if (m_position >= bits) {
            length = block.tailPulse;
            if (length == 0) return 0;
        } else {
            const std::vector<uint16_t>& next = patternOf(m_position);
            if (next.empty()) return static_cast<uint16_t>(EndUnplayablePhase("a PZX data bit has no pulses"));
            length = next.front();
        }
    }
    m_edgeCount = 1;
    m_progress = static_cast<uint32_t>(m_position * 100 / bits);
    return length;
}

uint64_t CassettePlayer::NextPZXPausePulse()
{
    // One pulse at the record's level, without an edge of its own at the start.
    if (m_edgeCount >= 0) return 0;
    const auto& pause = CurrentRecord<Block::PZXPAUSBlock>();
    m_edgeCount = 1;
    m_earLevel = pause.initialLevelHigh;
    return pause.duration;
}

// ---- Recordings ---------------------------------------------------------------------------

uint64_t CassettePlayer::NextCSWPulse()
{
    const auto& csw = CurrentRecord<Block::CSWBlock>();
    if (csw.pulses.empty()) return EndUnplayablePhase("its CSW recording has no pulses");
    if (csw.sampleRate == 0) return EndUnplayablePhase("its CSW sample rate is 0");
    if (m_edgeCount < 0) m_earLevel = csw.initialLevelHigh;
    uint64_t length = 0;
    if (m_position < csw.pulses.size()) {
        // Whole T-states per sample, as the deck has always timed CSW; the product is
        // wide enough for the longest pulse a CSW can hold.
        length = uint64_t{ClockHz() / csw.sampleRate} * csw.pulses[m_position++];
        m_edgeCount = 1;
    }
    m_progress = static_cast<uint32_t>(m_position * 100 / csw.pulses.size());
    return length;
}

uint64_t CassettePlayer::NextDirectSamplePulse()
{
    const auto& direct = CurrentRecord<Block::TZXDirectRecordingBlock>();
    if (direct.samples.empty()) return EndUnplayablePhase("its direct recording has no samples");
    if (m_edgeCount < 0) {
        const uint64_t usedBits = std::min<uint8_t>(direct.usedBitsInLastByte, 8);
        m_totalBits = 8 * (direct.samples.size() - 1) + usedBits;
    }
    if (m_position >= m_totalBits) return 0;
    // Every sample is one pulse at the level of its bit, whether or not the level changes.
    m_earLevel = ((direct.samples[m_position / 8] >> (7 - m_position % 8)) & 1) != 0;
    ++m_position;
    m_edgeCount = 1;
    m_progress = static_cast<uint32_t>(m_position * 100 / m_totalBits);
    return direct.tStatesPerSample;
}

uint64_t CassettePlayer::NextWAVSamplePulse()
{
    const auto& wav = CurrentRecord<Block::WAVBlock>();
    if (wav.samples.empty()) return EndUnplayablePhase("its WAV recording has no samples");
    uint64_t length = 0;
    if (m_samplePos < wav.samples.size()) {
        m_earLevel = wav.samples[m_samplePos++] >= kWAVHighFrom;
        length = wav.tStatesPerSample;
        m_edgeCount = 1;
    }
    m_progress = static_cast<uint32_t>(m_samplePos * 100 / wav.samples.size());
    return length;
}

// ---- TZX generalised data -----------------------------------------------------------------

void CassettePlayer::ApplySymbolFlags(uint8_t flags)
{
    // The edge that ended the last pulse has toggled the level already.
    switch (flags & 3) {
    case 1: m_earLevel = !m_earLevel; break; // no edge: the previous level goes on
    case 2: m_earLevel = false; break;
    case 3: m_earLevel = true; break;
    default: break; // an edge starts the symbol
    }
}

uint16_t CassettePlayer::StartGeneralisedSymbol(const std::vector<Block::GeneralisedSymbol>& table, uint64_t symbol)
{
    if (symbol >= table.size()) {
        return static_cast<uint16_t>(EndUnplayablePhase("a generalised data symbol is not in its table"));
    }
    const Block::GeneralisedSymbol& definition = table[symbol];
    ApplySymbolFlags(definition.flags);
    m_genPulse = 1;
    m_edgeCount = 1;
    return definition.pulses.empty() ? 0 : definition.pulses.front();
}

bool CassettePlayer::NextGeneralisedPilotRun(const Block::TZXGeneralisedDataBlock& block)
{
    // An entry of no repetitions plays nothing.
    const std::vector<Block::GeneralisedPilotRun>& stream = block.pilotStream;
    while (m_genStream < stream.size() && stream[m_genStream].repeatCount == 0) ++m_genStream;
    if (m_genStream >= stream.size()) return false;
    m_genSymbol = stream[m_genStream].symbol;
    m_genRepeats = stream[m_genStream].repeatCount;
    return true;
}

uint16_t CassettePlayer::NextGeneralisedPilotPulse()
{
    const auto& block = CurrentRecord<Block::TZXGeneralisedDataBlock>();
    if (m_edgeCount < 0 && !NextGeneralisedPilotRun(block)) return 0;
    if (m_genSymbol >= block.pilotSymbols.size()) {
        return static_cast<uint16_t>(EndUnplayablePhase("a generalised data symbol is not in its table"));
    }
    const Block::GeneralisedSymbol& symbol = block.pilotSymbols[m_genSymbol];
    if (m_genPulse < symbol.pulses.size() && symbol.pulses[m_genPulse] != 0) {
        if (m_genPulse == 0) ApplySymbolFlags(symbol.flags);
        m_edgeCount = 1;
        return symbol.pulses[m_genPulse++];
    }
    // The symbol is over: again, or the next entry of the stream.
    m_genPulse = 0;
    if (--m_genRepeats == 0) {
        ++m_genStream;
        if (!NextGeneralisedPilotRun(block)) return 0;
    }
    return StartGeneralisedSymbol(block.pilotSymbols, m_genSymbol);
}

uint32_t CassettePlayer::ReadGeneralisedDataSymbol(uint8_t bits)
{
    // Symbols are packed most significant bit first; bits past the data are 0.
    if (m_genDataPos == m_genDataEnd) return 0;
    if (bits == 8 && m_genBitsLeft == 8) return *m_genDataPos++;
    uint32_t value = 0;
    for (uint8_t i = 0; i < bits; ++i) {
        uint32_t bit = 0;
        if (m_genDataPos != m_genDataEnd) {
            --m_genBitsLeft;
            bit = (*m_genDataPos >> m_genBitsLeft) & 1;
            if (m_genBitsLeft == 0) {
                ++m_genDataPos;
                m_genBitsLeft = 8;
            }
        }
        value = value << 1 | bit;
    }
    return value;
}

uint16_t CassettePlayer::NextGeneralisedDataPulse()
{
    const auto& block = CurrentRecord<Block::TZXGeneralisedDataBlock>();
    const uint64_t symbols = block.dataSymbolCount;
    if (symbols == 0) return 0;
    if (m_edgeCount < 0) {
        m_genDataPos = block.data.data();
        m_genDataEnd = m_genDataPos + block.data.size();
        m_genBitsLeft = 8;
        m_genSymbol = ReadGeneralisedDataSymbol(block.bitsPerDataSymbol);
    }
    if (m_genSymbol >= block.dataSymbols.size()) {
        return static_cast<uint16_t>(EndUnplayablePhase("a generalised data symbol is not in its table"));
    }
    const Block::GeneralisedSymbol* symbol = &block.dataSymbols[m_genSymbol];
    if (m_genPulse >= symbol->pulses.size() || symbol->pulses[m_genPulse] == 0) {
        ++m_genDataSymbol;
        m_genPulse = 0;
        if (m_genDataSymbol >= symbols) return 0;
        m_genSymbol = ReadGeneralisedDataSymbol(block.bitsPerDataSymbol);
        if (m_genSymbol >= block.dataSymbols.size()) {
            return static_cast<uint16_t>(EndUnplayablePhase("a generalised data symbol is not in its table"));
        }
        symbol = &block.dataSymbols[m_genSymbol];
    }
    const uint16_t length = m_genPulse < symbol->pulses.size() ? symbol->pulses[m_genPulse] : 0;
    if (m_genPulse == 0) ApplySymbolFlags(symbol->flags);
    m_edgeCount = 1;
    ++m_genPulse;
    m_progress = static_cast<uint32_t>(m_genDataSymbol * 100 / symbols);
    return length;
}

// ---- ZX80 and ZX81 ------------------------------------------------------------------------

uint64_t CassettePlayer::NextZX8xPulse()
{
    const uint64_t clock = ClockHz();
    const uint64_t halfPulse = clock * kZX8xHalfPulseMicros / kMicrosPerSecond;
    if (m_leadMicros != 0) {
        const uint64_t silence = m_leadMicros * clock / kMicrosPerSecond;
        m_position = 8;
        m_leadMicros = 0;
        return silence;
    }
    if (m_edgeCount > 0) {
        m_earLevel = !m_earLevel;
        return halfPulse;
    }
    if (m_edgeCount == 0) return clock * kZX8xBitGapMicros / kMicrosPerSecond;
    // A new bit, most significant first.
    if (++m_position >= 8) {
        if (m_bytesLeft == 0) {
            m_earLevel = !m_earLevel;
            return 0;
        }
        --m_bytesLeft;
        m_currentByte = NextDataByte();
        m_position = 0;
    }
    const bool one = ((m_currentByte >> (7 - m_position)) & 1) != 0;
    m_edgeCount = one ? kZX8xOneEdges : kZX8xZeroEdges;
    m_earLevel = !m_earLevel;
    return halfPulse;
}
