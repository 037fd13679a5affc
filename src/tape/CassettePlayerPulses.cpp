// The deck's pulse generator: the transport operations, the search for the next block
// with pulses through the tape's control blocks, and the pulses of the Spectrum ROM's
// signal (pilot, sync, data bits, pauses) and of the TZX blocks built from it.
#include "tape/CassettePlayer.h"

#include <algorithm>
#include <limits>

#include "emulation/Machine.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"

namespace {

// Playback runs on one machine event, the tape edge: each edge works out the next pulse and
// schedules its end, so nothing is generated ahead. Play and the end of a block both enter
// PlayFromBlock, where PrepareBlock loads lengths, data and a queue of phases, and a block that
// queues nothing is passed over. After that, OnMachineTapeEdge updates the level and OnTapeEdge
// asks for another pulse of the phase, else the next queued phase, else the next block. The pulse
// rules share m_edgeCount, set by SetPhase and counted down at every edge, and a length of 0 tells
// their caller that the phase is over.
constexpr char kPulsesTag[] = "[CASS] ";

// Listener events.
constexpr int kInformationMessage = 0;

// A ZX80 or ZX81 program starts after five seconds of silence.
constexpr uint64_t kZX8xLeadMicros = 5000000;

// A search for the next block with pulses visits each block a few times at most, plus
// two steps for each pass through the longest loop a tape can hold. A search that goes
// on beyond that goes round in a circle of jumps, loops or calls without pulses.
constexpr size_t kSearchStepsPerBlock = 4;
constexpr size_t kSearchStepsForLoops = 2 * 65536;

using Block = CassetteBlock;

// The blocks whose start is announced to the listeners: those that play, and select.
bool IsAnnounced(CassetteBlockKind kind)
{
    switch (kind) {
    case CassetteBlockKind::StandardSpeedData:
    case CassetteBlockKind::TurboSpeedData:
    case CassetteBlockKind::PureTone:
    case CassetteBlockKind::PulseSequence:
    case CassetteBlockKind::PureData:
    case CassetteBlockKind::DirectRecording:
    case CassetteBlockKind::CSWRecording:
    case CassetteBlockKind::GeneralisedData:
    case CassetteBlockKind::SelectBlock:
    case CassetteBlockKind::TAPData:
    case CassetteBlockKind::PZXPulses:
    case CassetteBlockKind::PZXData:
    case CassetteBlockKind::PZXPause:
    case CassetteBlockKind::WAVSamples:
    case CassetteBlockKind::ZX80Program:
    case CassetteBlockKind::ZX81Program: return true;
    default: return false;
    }
}

// The ROM plays a longer pilot before a header (flag below 0x80) than before data.
uint16_t PilotCountFor(const std::vector<uint8_t>& data)
{
    // The empty test guards data[0] and gives empty data the count for data. A flag of 0x00 takes
    // the header count, 0xFF the data count.
    return !data.empty() && data[0] < 0x80 ? CassettePlayer::kHeaderPilotCount : CassettePlayer::kDataPilotCount;
}

// Saturates where a plain cast would wrap: 3,000,000,000 T-states become 2,147,483,647 instead of
// a negative number.
int32_t ClampToInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max()));
}

} // namespace

// ---- Transport ----------------------------------------------------------------------------

void CassettePlayer::Play()
{
    // A paused deck still counts as playing, so Play leaves it alone; Resume is what sets it going
    // again.
    if (IsPlaying() || m_blocks.empty()) return;
    m_lateness = 0;
    PlayFromBlock(m_currentBlock);
}

void CassettePlayer::Pause()
{
    // Only the flag changes here. An edge already scheduled still arrives and is counted, but
    // OnMachineTapeEdge then asks for no further pulse, which halts the deck between two pulses.
    if (m_paused && IsPlaying()) return;
    m_paused = true;
    PublishState();
}

void CassettePlayer::Stop()
{
    // A deck waiting for a selection stays waiting.
    if (m_phase == TapePhase::Waiting || m_phase == TapePhase::Stopped) return;
    CancelPendingEdge();
    // SetPhase(Stopped) schedules nothing, because that phase has no pulses, but it would not
    // remove an edge already due. The current block is kept, so a later Play starts it again from
    // its beginning.
    SetPhase(TapePhase::Stopped);
    m_paused = false;
    m_phaseQueue.Clear();
    PublishState();
}

void CassettePlayer::Resume(uint64_t absoluteTstate)
{
    m_paused = false;
    // Moving the edge time to now keeps the length of the pause out of the next lateness. The edge
    // before the pause has already updated the level and the count, so only the next pulse is
    // missing.
    m_edgeTime = absoluteTstate;
    OnTapeEdge();
    PublishState();
}

void CassettePlayer::OnMachineStartTape(uint64_t absoluteTstate)
{
    if (m_paused && IsPlaying()) Resume(absoluteTstate);
}

bool CassettePlayer::OnMachineTapeEdge(uint64_t absoluteTstate, bool& earHigh)
{
    if (!IsPlaying()) return false;
    // Lateness is the time since the last edge minus the delay asked for. With a delay of 1000 and
    // an edge handled after 1006 T-states it is 6, so a next pulse of 1000 is scheduled 994 ahead
    // and the two still add up to 2000.
    if (absoluteTstate == 0) {
        m_lateness = 0;
    } else if (m_edgeTime != 0) {
        m_lateness = ClampToInt32(static_cast<int64_t>(absoluteTstate - m_edgeTime) - m_scheduledDelay);
    }
    m_edgeTime = absoluteTstate;
    // The level and the count belong to the pulse that has just ended, so both change before
    // OnTapeEdge, which may move on to another phase. The level is reported after it, since the
    // rule of the next pulse may force it.
    if (PhaseTogglesLevel(m_phase)) m_earLevel = !m_earLevel;
    --m_edgeCount;
    if (!m_paused) OnTapeEdge();
    earHigh = m_earLevel;
    return true;
}

void CassettePlayer::CancelPendingEdge()
{
    if (Machine* machine = m_host.GetMachine()) machine->GetScheduler().Unschedule(machine->GetEventTapeEdge());
}

uint32_t CassettePlayer::ClockHz() const
{
    // Without a machine the clock is 0, which makes the pauses computed from it empty.
    const Machine* machine = m_host.GetMachine();
    return machine != nullptr ? machine->GetTimings().clockHz : 0;
}

// ---- From block to block ------------------------------------------------------------------

bool CassettePlayer::PlayFromBlock(size_t index)
{
    m_currentBlock = index;
    Machine* machine = m_host.GetMachine();
    // Lateness carries over from phase to phase within a block, but each block starts from the
    // present time with none.
    m_edgeTime = machine != nullptr ? machine->GetAbsoluteTstate() : 0;
    m_lateness = 0;
    m_progress = 0;
    // An empty value differs from every percentage, so the first progress of the new block is
    // announced even if it equals the last one of the block before.
    m_lastProgress.reset();

    // A tape of 10 blocks may take 10 * 4 + 131072 = 131112 steps. The count starts anew with each
    // search, so a circle that contains a playing block may run for ever.
    const size_t stepLimit = m_blocks.size() * kSearchStepsPerBlock + kSearchStepsForLoops;
    for (size_t steps = 0; m_currentBlock < m_blocks.size(); ++steps) {
        if (steps == stepLimit) {
            GetLogger()->Write(0, kPulsesTag + ("Stopping the tape at block #" + std::to_string(m_currentBlock) +
                                          ": its jumps, loops or calls go round in a circle without pulses"));
            break;
        }
        JumpRequest jump;
        bool stop = false;
        if (PrepareBlock(jump, stop)) {
            if (IsAnnounced(m_blocks[m_currentBlock].m_kind)) AnnounceBlock();
            PublishState();
            return true;
        }
        if (stop) break;
        // A jump names the block to visit itself; otherwise the search takes the one after
        // m_currentBlock, which a loop end may just have moved back.
        m_currentBlock = jump.valid ? jump.target : m_currentBlock + 1;
    }

    // When the search runs off the end, the phase is still the last one of the block that
    // finished, so the deck has to be stopped here. Waiting is left alone, as it belongs to a
    // select block.
    if (m_phase != TapePhase::Waiting && m_phase != TapePhase::Stopped) Stop();
    // After the last of 10 blocks the index is 10 and comes back to 9, so it names a real block
    // again. The block where the search ends is announced whatever its kind.
    m_currentBlock = m_blocks.empty() ? 0 : std::min(m_currentBlock, m_blocks.size() - 1);
    AnnounceBlock();
    PublishState();
    return false;
}

void CassettePlayer::AnnounceBlock()
{
    if (m_currentBlock >= m_blocks.size() || m_announcedBlock == m_currentBlock) return;
    if (GetSettings().TapeLogLevel != 0) {
        GetLogger()->Write(0, kPulsesTag + ("Now playing tape block #" + std::to_string(m_currentBlock) + ": " +
                                      m_blocks[m_currentBlock].Describe()));
    }
    m_announcedBlock = m_currentBlock;
    m_host.NotifyListeners(kEventTapeBlockStarted, static_cast<int>(m_currentBlock));
}

bool CassettePlayer::PrepareBlock(JumpRequest& jump, bool& stop)
{
    // Each block sets only what differs from the ROM's signal, so all of it returns to the
    // defaults first; otherwise the lengths of a turbo block would carry over into a TAP block
    // after it. Loop and call state is left out because it must outlast the blocks in between.
    jump = JumpRequest{};
    m_phaseQueue.Clear();
    m_dataPos = 0;
    m_sequenceIndex = 0;
    m_dataLength = 0;
    m_bytesLeft = 0;
    m_data = nullptr;
    m_pulseSequence = {};
    m_pilotLength = kPilotLength;
    m_pilotCount = 0;
    m_sync1Length = kSync1Length;
    m_sync2Length = kSync2Length;
    m_zeroLength = kZeroLength;
    m_oneLength = kOneLength;
    m_pauseMs = kDefaultPauseMs;
    m_usedBits = 8;

    const CassetteBlock& block = m_blocks[m_currentBlock];
    // The bytes are not copied: m_data points into the block's own vector, which must stay in
    // place and unchanged while the block plays.
    const auto setData = [this](const std::vector<uint8_t>& data) {
        m_data = data.data();
        m_dataLength = data.size();
        m_bytesLeft = static_cast<int32_t>(data.size());
    };
    const auto queueRomSignal = [this] {
        m_phaseQueue.Push(TapePhase::Pilot);
        m_phaseQueue.Push(TapePhase::Sync);
        m_phaseQueue.Push(TapePhase::DataBits);
        QueuePausePhases();
    };

    switch (block.m_kind) {
    case CassetteBlockKind::TAPData: {
        // An empty TAP block still plays its pilot, sync and pause, and only its data phase falls
        // away. An empty standard or turbo block queues nothing and is passed over, pause
        // included.
        const std::vector<uint8_t>& data = block.Payload<Block::TAPBlock>().data;
        m_pilotCount = PilotCountFor(data);
        setData(data);
        queueRomSignal();
        break;
    }
    case CassetteBlockKind::StandardSpeedData: {
        const auto& standard = block.Payload<Block::TZXStandardSpeedDataBlock>();
        if (standard.data.empty()) break;
        m_pauseMs = standard.pauseMs;
        m_pilotCount = PilotCountFor(standard.data);
        setData(standard.data);
        queueRomSignal();
        break;
    }
    case CassetteBlockKind::TurboSpeedData: {
        const auto& turbo = block.Payload<Block::TZXTurboSpeedDataBlock>();
        m_pilotLength = turbo.pilotPulse;
        m_sync1Length = turbo.sync1Pulse;
        m_sync2Length = turbo.sync2Pulse;
        m_zeroLength = turbo.zeroBitPulse;
        m_oneLength = turbo.oneBitPulse;
        m_pilotCount = turbo.pilotPulseCount;
        m_usedBits = turbo.usedBitsInLastByte;
        m_pauseMs = turbo.pauseMs;
        setData(turbo.data);
        if (!turbo.data.empty()) queueRomSignal();
        break;
    }
    case CassetteBlockKind::PureTone: {
        const auto& tone = block.Payload<Block::TZXPureToneBlock>();
        m_pilotLength = tone.pulseLength;
        m_pilotCount = tone.pulseCount;
        m_phaseQueue.Push(TapePhase::Pilot);
        break;
    }
    case CassetteBlockKind::PulseSequence:
        m_pulseSequence = block.Payload<Block::TZXPulseSequenceBlock>().pulseLengths;
        m_phaseQueue.Push(TapePhase::SequencePulses);
        break;
    case CassetteBlockKind::PureData: {
        const auto& pure = block.Payload<Block::TZXPureDataBlock>();
        m_zeroLength = pure.zeroBitPulse;
        m_oneLength = pure.oneBitPulse;
        m_usedBits = pure.usedBitsInLastByte;
        m_pauseMs = pure.pauseMs;
        setData(pure.data);
        m_phaseQueue.Push(TapePhase::DataBits);
        QueuePausePhases();
        break;
    }
    case CassetteBlockKind::DirectRecording: m_phaseQueue.Push(TapePhase::DirectSamples); break;
    case CassetteBlockKind::CSWRecording: m_phaseQueue.Push(TapePhase::CSWPulses); break;
    case CassetteBlockKind::GeneralisedData: {
        const auto& generalised = block.Payload<Block::TZXGeneralisedDataBlock>();
        m_pauseMs = generalised.pauseMs;
        setData(generalised.data);
        if (generalised.pilotSymbolCount != 0) m_phaseQueue.Push(TapePhase::GeneralisedPilotStream);
        if (generalised.dataSymbolCount != 0) m_phaseQueue.Push(TapePhase::GeneralisedDataStream);
        QueuePausePhases();
        break;
    }
    case CassetteBlockKind::PZXPulses: m_phaseQueue.Push(TapePhase::PZXPulseRuns); break;
    case CassetteBlockKind::PZXData: m_phaseQueue.Push(TapePhase::PZXDataBits); break;
    case CassetteBlockKind::PZXPause: m_phaseQueue.Push(TapePhase::PZXPauseLevel); break;
    case CassetteBlockKind::WAVSamples: m_phaseQueue.Push(TapePhase::WAVSampleLevels); break;
    case CassetteBlockKind::ZX80Program:
    case CassetteBlockKind::ZX81Program:
        setData(*GetBlockDataBytes(block));
        m_phaseQueue.Push(TapePhase::ZX8xBits);
        break;
    case CassetteBlockKind::Pause:
        m_pauseMs = block.Payload<Block::TZXPauseCommandBlock>().pauseMs;
        // A pause of 0 ms stops the tape rather than lasting no time.
        if (m_pauseMs == 0) {
            Stop();
            stop = true;
        } else {
            QueuePausePhases();
        }
        break;
    default: PrepareControlBlock(block, jump, stop); break;
    }
    // The queue is still empty after a control block or a block without data, so this returns
    // false and PlayFromBlock searches on, unless stop was set.
    return StartNextPhase();
}

void CassettePlayer::PrepareControlBlock(const CassetteBlock& block, JumpRequest& jump, bool& stop)
{
    const Machine* machine = m_host.GetMachine();
    const bool machineIs48K = machine != nullptr && machine->GetMachineType() == MACHINE_ZXSPECTRUM48;
    const auto jumpTo = [&jump](int64_t target) { jump = JumpRequest{static_cast<size_t>(target), true}; };

    switch (block.m_kind) {
    case CassetteBlockKind::JumpToBlock: {
        // The jump counts from this block: -3 in block 7 leads to block 4. A target outside the
        // tape is ignored and the search goes on with the next block.
        const int64_t target = static_cast<int64_t>(m_currentBlock) + block.Payload<Block::TZXJumpToBlock>().relativeJump;
        if (target >= 0 && static_cast<size_t>(target) < m_blocks.size()) jumpTo(target);
        break;
    }
    case CassetteBlockKind::LoopStart:
        m_loopStart = m_currentBlock;
        m_loopCount = block.Payload<Block::TZXLoopStartBlock>().repetitions;
        break;
    case CassetteBlockKind::LoopEnd:
        // A loop end without a start does nothing. With 3 repetitions the count goes 3, 2, 1, 0
        // and the search turns back twice, so the body plays three times.
        if (!m_loopStart) break;
        --m_loopCount;
        if (m_loopCount != 0) {
            // The search goes on after the loop start block.
            m_currentBlock = *m_loopStart;
        } else {
            m_loopStart.reset();
        }
        break;
    case CassetteBlockKind::CallSequence:
    case CassetteBlockKind::ReturnFromSequence: {
        if (block.m_kind == CassetteBlockKind::CallSequence) {
            // Calls do not nest: a call block met while another is active is passed over, as is a
            // return without a call.
            if (m_callOrigin) break;
            m_callOrigin = m_currentBlock;
            m_nextCall = 0;
        }
        if (!m_callOrigin) break;
        const auto origin = static_cast<int64_t>(*m_callOrigin);
        const std::vector<int16_t>& calls = m_blocks[*m_callOrigin].Payload<Block::TZXCallSequence>().calls;
        // Offsets count from the call block, not from the return. Block 10 with calls 5 and 8
        // leads to 15, the first return to 18, and the second to 11, where the call ends.
        if (m_nextCall < calls.size()) {
            jumpTo(origin + calls[m_nextCall++]);
        } else {
            jumpTo(origin + 1);
            m_callOrigin.reset();
        }
        break;
    }
    case CassetteBlockKind::SelectBlock:
        m_selectChoices.clear();
        for (const Block::SelectChoice& choice : block.Payload<Block::TZXSelectBlock>().choices) {
            m_selectChoices.push_back(choice.text);
        }
        // The choices are in place before the listeners hear of them, and stop keeps the deck on
        // this block.
        m_phase = TapePhase::Waiting;
        m_host.NotifyListeners(kEventTapeSelectBlock, 0);
        stop = true;
        break;
    case CassetteBlockKind::StopTapeIf48K:
        if (machineIs48K) {
            Stop();
            stop = true;
        }
        break;
    case CassetteBlockKind::MessageBlock: {
        std::string text;
        for (const std::string& line : block.Payload<Block::TZXMessageBlock>().lines) {
            if (!text.empty()) text += '\n';
            text += line;
        }
        m_host.QueueMessage(text, kInformationMessage);
        break;
    }
    case CassetteBlockKind::PZXStop:
        // Flag 1 stops only a 48K machine, other values stop any. Having no machine counts as not
        // being a 48K.
        if (block.Payload<Block::PZXSTOPBlock>().flags != 1 || machineIs48K) {
            Stop();
            stop = true;
        }
        break;
    default: break;
    }
}

// ---- Phases and pulses ------------------------------------------------------------------

void CassettePlayer::QueuePausePhases()
{
    // A pause is 1 ms that ends in one more edge, then the rest of it at level low.
    if (m_pauseMs == 0) return;
    // A pause of 1000 ms becomes 1 ms and then 999 ms low; one of 1 ms has the first part only.
    m_phaseQueue.Push(TapePhase::PauseLeadIn);
    if (m_pauseMs >= 2) m_phaseQueue.Push(TapePhase::PauseLow);
}

bool CassettePlayer::StartNextPhase()
{
    // A phase with no pulse at all (a pure tone of none, a pilot count of 0) gives way to
    // the next one at once, so that a playing deck always has an edge to wait for.
    while (!m_phaseQueue.Empty()) {
        if (SetPhase(m_phaseQueue.Pop())) return true;
    }
    return false;
}

bool CassettePlayer::SetPhase(TapePhase phase)
{
    m_phase = phase;
    // -1 marks a phase that has had no pulse yet, which the signal rules use to set up their
    // cursors. Phases with a known number of edges replace it below.
    m_edgeCount = -1;
    m_bitIndex = -1;
    m_leadMicros = 0;
    m_totalBits = 0;
    m_bitPulse = 0;
    m_position = 0;
    m_pulsEntry = 0;
    m_samplePos = 0;
    switch (phase) {
    case TapePhase::Pilot: m_edgeCount = m_pilotCount; break;
    case TapePhase::Sync: m_edgeCount = 2; break;
    case TapePhase::PauseLeadIn:
    case TapePhase::PauseLow: m_edgeCount = 1; break;
    case TapePhase::SequencePulses:
        m_edgeCount = ClampToInt32(static_cast<int64_t>(m_pulseSequence.size()));
        break;
    case TapePhase::GeneralisedPilotStream:
    case TapePhase::GeneralisedDataStream:
        m_genSymbol = 0;
        m_genDataSymbol = 0;
        m_genPulse = 0;
        m_genStream = 0;
        break;
    case TapePhase::ZX8xBits: m_leadMicros = kZX8xLeadMicros; break;
    default: break;
    }
    return NextPulse();
}

bool CassettePlayer::NextPulse()
{
    const uint64_t length = NextPulseLength();
    // A stopped or waiting deck also gives 0, but reports true so that the callers do not move on
    // to another phase or block.
    if (length == 0) return m_phase == TapePhase::Waiting || m_phase == TapePhase::Stopped;
    // Reading past a block's data stops the deck from inside the rule.
    if (!IsPlaying()) return true;
    Machine* machine = m_host.GetMachine();
    if (machine == nullptr) return true;
    // A pulse after a late edge is shorter by the lateness; never so short that its edge
    // would fall before now.
    m_scheduledDelay = ClampToInt32(std::max<int64_t>(0, static_cast<int64_t>(length) - m_lateness));
    const uint32_t due = machine->GetFrameTState() + static_cast<uint32_t>(m_scheduledDelay);
    machine->GetScheduler().Schedule(machine->GetEventTapeEdge(), due, false);
    return true;
}

uint64_t CassettePlayer::NextPulseLength()
{
    switch (m_phase) {
    case TapePhase::Pilot: return m_edgeCount > 0 ? m_pilotLength : 0;
    case TapePhase::Sync:
        if (m_edgeCount <= 0) return 0;
        // The count is 2 before the first sync pulse and 1 before the second.
        return m_edgeCount > 1 ? m_sync1Length : m_sync2Length;
    case TapePhase::DataBits: return NextDataBitPulse();
    case TapePhase::PauseLeadIn: return m_edgeCount > 0 ? ClockHz() / 1000 : 0;
    case TapePhase::SequencePulses:
        if (m_edgeCount <= 0 || m_sequenceIndex >= m_pulseSequence.size()) return 0;
        return m_pulseSequence[m_sequenceIndex++];
    case TapePhase::PauseLow:
        if (m_edgeCount <= 0) return 0;
        // The lead-in's edge may have left the level high, so it is forced low here, in time for
        // OnMachineTapeEdge to report it.
        m_earLevel = false;
        // The product needs 64 bits: at 3,500,000 Hz a pause of 2000 ms gives 1999 * 3,500,000 =
        // 6,996,500,000 before the division, and 6,996,500 T-states after it.
        return uint64_t{m_pauseMs - 1u} * ClockHz() / 1000;
    default: return NextSignalPulseLength();
    }
}

uint64_t CassettePlayer::NextDataBitPulse()
{
    // Two pulses of the same length per bit, most significant bit first; the last byte
    // plays only its m_usedBits highest bits.
    if (m_edgeCount <= 0) {
        --m_bitIndex;
        m_edgeCount = 2;
        // m_bytesLeft is 0 while the last byte plays. With 3 used bits, bits 7, 6 and 5 play, and
        // the phase ends when the index reaches 4. The -1 then marks all data as played for
        // PublishProgress.
        if (m_bytesLeft == 0 && m_usedBits < 8 && m_bitIndex <= 7 - m_usedBits) {
            m_bitIndex = -1;
            m_bytesLeft = -1;
            return 0;
        }
        if (m_bitIndex < 0) {
            --m_bytesLeft;
            if (m_bytesLeft < 0) return 0;
            m_currentByte = NextDataByte();
            m_bitIndex = 7;
        }
    }
    return ((m_currentByte >> m_bitIndex) & 1) != 0 ? m_oneLength : m_zeroLength;
}

void CassettePlayer::OnTapeEdge()
{
    if (NextPulse()) {
        // NextPulse also returns true when reading the data has just stopped the deck, and then
        // there is no progress to tell.
        if (IsPlaying()) PublishProgress();
        return;
    }
    if (StartNextPhase()) return;
    PlayFromBlock(m_currentBlock + 1);
}

void CassettePlayer::PublishProgress()
{
    // Blocks of data bytes count the bytes played; once they are all played (in the
    // pause after them) the block stays at 100.
    uint32_t progress = m_progress;
    if (m_dataLength != 0) {
        // With 10 of 19 bytes left this is 100 - 1000 / 19 = 48. The byte being played counts as
        // played already.
        progress = m_bytesLeft >= 0 ? 100 - static_cast<uint32_t>(uint64_t{static_cast<uint32_t>(m_bytesLeft)} * 100 /
                                                                  m_dataLength)
                                    : 100;
    }
    // Edges come far more often than the percentage changes, so listeners hear only of a new
    // value.
    if (m_lastProgress == progress) return;
    m_lastProgress = progress;
    m_host.NotifyListeners(kEventTapeProgress, static_cast<int>(progress));
}

uint8_t CassettePlayer::NextDataByte()
{
    if (m_dataPos < m_dataLength) return m_data[m_dataPos++];
    GetLogger()->Write(0, kPulsesTag + ("Out of tape bytes. Attempted to read byte at offset " + std::to_string(m_dataPos) +
                                  ", but current block length is " + std::to_string(m_dataLength)));
    // The 0 returned is never heard: the deck is no longer playing, so NextPulse schedules no edge
    // for it.
    Stop();
    return 0;
}
