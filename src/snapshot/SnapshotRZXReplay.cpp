// The replay of an input recording's frames: the frame records, the recorded IN values,
// the forced frame interrupt and the detection of lost synchronisation.
#include "snapshot/SnapshotRZX.h"

#include "emulation/Speccy.h"
#include "foundation/HexText.h"
#include "foundation/LittleEndian.h"
#include "foundation/Logger.h"
#include "snapshot/SnapshotHostServices.h"

namespace {

constexpr uint32_t kFrameHeaderSize = 4;
// An IN count that reuses the previous frame's values.
constexpr uint16_t kRepeatPreviousInputs = 0xFFFF;
// A frame this short was cut off by an interrupt its program re-enabled at once.
constexpr uint16_t kRetriggerFetchCount = 4;

} // namespace

void SnapshotRZX::StopPlayback()
{
    if (Machine* machine = GetMachine()) machine->ResyncFrameEvents();
    m_playing = false;
    m_frameStream.reset();
    m_portValues.clear();
    m_declaredFrames = 0;
    m_extraFramesReported = false;
}

bool SnapshotRZX::NextFrame()
{
    if (m_stopRequested) {
        m_stopRequested = false;
        StopPlayback();
    }
    // Empty recording blocks are passed in a loop, however many follow each other.
    while (m_playing) {
        ++m_frameNumber;
        m_portReadsDone = 0;
        switch (ReadFrameRecord()) {
        case FrameRead::Ready: return true;
        case FrameRead::Failed: StopPlayback(); return false;
        case FrameRead::BlockEnded: {
            Log("End of frame data.");
            const uint32_t partBefore = m_part;
            if (ProcessBlocks() != LS_OK) return false;
            if (m_part != partBefore && m_playing) RaiseInterruptOfLoadedPart();
            break;
        }
        }
    }
    return false;
}

SnapshotRZX::FrameRead SnapshotRZX::ReadFrameRecord()
{
    const uint16_t previousCount = m_portReadCount;
    uint8_t header[kFrameHeaderSize];
    const uint32_t delivered = m_frameStream ? m_frameStream->Read(header, kFrameHeaderSize) : 0;
    if (delivered == 0) {
        if (m_frameStream && m_frameStream->Failed()) m_endedEarly = true;
        return FrameRead::BlockEnded;
    }
    if (delivered < kFrameHeaderSize) {
        Log("Frame " + std::to_string(m_frameNumber) + " : the frame header is cut short");
        QueueEndedEarly();
        return FrameRead::Failed;
    }
    if (m_framesRead < m_declaredFrames) {
        ++m_framesRead;
    } else if (!m_extraFramesReported) {
        m_extraFramesReported = true;
        GetHost()->QueueMessage("Unexpected RZX frame read (already read " + std::to_string(m_framesRead) + " of " +
                                    std::to_string(m_declaredFrames) + " input frames)",
                                1);
    }
    m_fetchCount = utils::ReadLE16(header);
    m_portReadCount = utils::ReadLE16(header + 2);
    if (m_fetchCount <= kRetriggerFetchCount) m_retriggerSeen = true;

    if (m_portReadCount == kRepeatPreviousInputs) {
        m_portReadCount = previousCount;
        return FrameRead::Ready;
    }
    if (m_portReadCount == 0) {
        m_portValues.clear();
        return FrameRead::Ready;
    }
    m_portValues.resize(m_portReadCount);
    if (m_frameStream->Read(m_portValues.data(), m_portReadCount) != 0) return FrameRead::Ready;
    Log("Frame " + std::to_string(m_frameNumber) + " : failed to stream in the " + std::to_string(m_portReadCount) +
        " ports expected");
    return FrameRead::Failed;
}

void SnapshotRZX::RaiseFrameInterrupt(Speccy& speccy) const
{
    if ((m_compatibilityFlags & kInterruptAfterEI) != 0) speccy.GetZ80()->m_eiPending = 0;
    speccy.ForceInterrupt();
}

void SnapshotRZX::RaiseInterruptOfLoadedPart()
{
    // A snapshot between two recording blocks is taken at the end of a frame, before
    // that frame's interrupt: the interrupt the frame's end raised went to the machine
    // the snapshot replaced, so the next block's first frame begins with it. A snapshot
    // taken after the interrupt was accepted has interrupts off and takes none.
    if (Speccy* speccy = GetSpeccy()) RaiseFrameInterrupt(*speccy);
}

void SnapshotRZX::EndFrame()
{
    if (!m_playing) return;
    Speccy* speccy = GetSpeccy();
    if (m_portReadsDone == m_portReadCount) {
        if (speccy == nullptr) return;
        RaiseFrameInterrupt(*speccy);
        if (m_fetchCount <= kRetriggerFetchCount) speccy->CountRetriggeredInterrupt();
        return;
    }
    m_stopRequested = true;
    const uint32_t unread = m_portReadCount - m_portReadsDone;
    ReportLostSync({"RZX playback lost sync at the end of frame " + std::to_string(m_frameNumber) + " (" +
                        std::to_string(Progress()) + "%)",
                    "There were " + std::to_string(unread) + " unread inputs (only " + std::to_string(m_portReadsDone) +
                        " out of " + std::to_string(m_portReadCount) + " were read)."},
                   std::string("Seen re-triggered interrupt? ") + utils::TrueFalse(m_retriggerSeen));
}

uint8_t SnapshotRZX::NextPortRead(uint16_t port)
{
    if (m_portReadsDone < m_portReadCount) return m_portValues[m_portReadsDone++];
    if (m_stopRequested) return 0xFF;
    m_stopRequested = true;
    Speccy* speccy = GetSpeccy();
    const zude80::Z80* cpu = speccy != nullptr ? speccy->GetZ80() : nullptr;
    ReportLostSync({"RZX playback lost sync during frame " + std::to_string(m_frameNumber) + " (" +
                        std::to_string(Progress()) + "%) at port read #" + std::to_string(m_portReadsDone + 1) +
                        " (only expected " + std::to_string(m_portReadCount) + ")",
                    "Port being read: $" + utils::Hex4(port) + ". T-States: " +
                        std::to_string(cpu != nullptr ? cpu->m_tstates : 0) +
                        ". R-Countdown: " + std::to_string(cpu != nullptr ? cpu->m_rCountdown : 0)},
                   "Num retriggered interrupts: " +
                       std::to_string(speccy != nullptr ? speccy->RetriggeredInterrupts() : 0));
    return 0xFF;
}

void SnapshotRZX::ReportLostSync(const std::vector<std::string>& lines, const std::string& logOnly)
{
    GetHost()->QueueMessageLines(lines);
    for (const std::string& line : lines) Log(line);
    Log(logOnly);
    if (Machine* machine = GetMachine()) machine->LogStateDump();
}

int32_t SnapshotRZX::Progress()
{
    if (!m_playing) return m_finished ? 100 : 0;
    if (!m_frameStream) return 0;
    return static_cast<int32_t>(m_frameStream->Progress());
}
