/*
 * Builds the recording as a list of parts, in which a snapshot is followed by the input frames
 * that continue from it. OnFrameStart turns a start request into the first snapshot, closes the
 * previous frame and opens the next; AddPortRead fills the open frame and CloseFrame gives it its
 * fetch count. OnFrameBoundary may add a rollback snapshot, after which the next frame start opens
 * a new input part. The open frame is the last frame of the last part, so it must be closed before
 * a snapshot is appended.
 */
#include "snapshot/RZXRecorder.h"

#include "emulation/Machine.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "platform/Clock.h"
#include "snapshot/SnapshotFactory.h"
#include "snapshot/SnapshotHostServices.h"

namespace {

constexpr int32_t kReasonStart = 1;
constexpr int32_t kReasonRollback = 2;
constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

// The time now in UTC, in whole seconds.
std::string CreationTime()
{
    const int64_t now = platform::GetClock().UtcMicroseconds();
    // The second modulo keeps the remainder in 0 to 999999 for negative times too: -1 gives
    // 999999, so the time rounds down to -1000000.
    const int64_t remainder = ((now % 1'000'000) + 1'000'000) % 1'000'000;
    return FormatLogTime(now - remainder);
}

} // namespace

RZXPart::RZXPart(RZXPartKind kind, int32_t id)
    : kind(kind), id(id), data(std::make_shared<DataSource>()), creationTime(CreationTime())
{
    if (kind == RZXPartKind::Snapshot) data->SetName(L"rzxpart-" + std::to_wstring(id) + L".szx");
}

LSError RZXPart::WriteSnapshot(int32_t reason, SnapshotHostServices& host)
{
    std::unique_ptr<SnapshotWriter> writer = CreateSnapshotWriter(FILETYPE_SZX, &host);
    if (!writer) return LS_NOT_SUPPORTED;
    const LSError status = writer->Write();
    if (status != LS_OK) return status;
    std::vector<uint8_t> image;
    for (const std::vector<uint8_t>& chunk : writer->Chunks()) image.insert(image.end(), chunk.begin(), chunk.end());
    if (image.empty()) return LS_ERROR_GENERATING_SNAPSHOT;
    // Replaced only once there is a complete image, so a failed write leaves the part's data and
    // reason as they were.
    data->bytes = std::move(image);
    snapshotReason = reason;
    return LS_OK;
}

RZXRecorder::RZXRecorder(SnapshotHostServices* host) : m_host(host) {}

void RZXRecorder::SetState(RZXRecorderState state)
{
    m_state = state;
    m_active = state != RZXRecorderState::Idle;
}

void RZXRecorder::RestartRollbackTimer()
{
    m_rollbackTimerRunning = GetSettings().RZXAutoRollbacks;
    if (m_rollbackTimerRunning) m_rollbackTimerStart = platform::GetClock().SteadyNanoseconds();
}

void RZXRecorder::CheckRollbackTimer()
{
    if (!m_rollbackTimerRunning) {
        RestartRollbackTimer();
        return;
    }
    const Settings& settings = GetSettings();
    // With automatic rollbacks off the full period stands, so a positive setting never triggers
    // one.
    auto seconds = static_cast<int32_t>(static_cast<uint32_t>(settings.RZXAutoRollbackMinutes) * 60u);
    if (settings.RZXAutoRollbacks) {
        const int64_t left = int64_t{seconds} * kNanosecondsPerSecond + m_rollbackTimerStart -
                             platform::GetClock().SteadyNanoseconds();
        // The division drops the fraction: with 300 s set and 299.5 s gone, 0.5 s gives 0 and the
        // rollback is due.
        seconds = static_cast<int32_t>(left / kNanosecondsPerSecond);
    }
    if (seconds > 0) return;
    // The snapshot becomes the last part, so the open frame must get its fetch count first.
    CloseFrame();
    // A failed snapshot leaves the timer as it was: the next check tries again.
    if (AddSnapshotPart(kReasonRollback) == LS_OK) RestartRollbackTimer();
}

void RZXRecorder::OnFrameBoundary()
{
    if (m_state == RZXRecorderState::Recording && m_frameCount % kRollbackCheckFrames == 0) CheckRollbackTimer();
}

void RZXRecorder::OnFrameStart()
{
    if (m_state == RZXRecorderState::StartRequested) {
        if (AddSnapshotPart(kReasonStart) != LS_OK) {
            SetState(RZXRecorderState::Idle);
            AddSnapshotPart(kReasonRollback);
            return;
        }
        SetState(RZXRecorderState::Recording);
        RestartRollbackTimer();
    }
    if (m_state != RZXRecorderState::Recording) return;

    CloseFrame();
    const zude80::Z80& cpu = *m_host->GetMachine()->GetZ80();
    // True for the first frame after a snapshot; otherwise the frame joins the current input part.
    if (m_parts.empty() || m_parts.back().kind != RZXPartKind::InputFrames) {
        RZXPart& part = m_parts.emplace_back(RZXPartKind::InputFrames, m_nextPartId++);
        part.tstates = cpu.m_tstates;
        m_partsChanged = true;
    }
    // Read after CloseFrame, which resets the countdown when it ends a frame.
    m_frameStartCountdown = cpu.m_rCountdown;
    m_parts.back().frames.emplace_back();
    m_frameOpen = true;
}

void RZXRecorder::AddPortRead(uint8_t value)
{
    if (!m_frameOpen) return;
    std::vector<RZXInputFrame>& frames = m_parts.back().frames;
    if (GetSettings().HardwareLogLevel >= 3) {
        GetLogger()->Write(0, std::string(kTag) + "Adding port read value " + utils::DollarHex2(value) +
                                  " to RZX frame #" + std::to_string(frames.size()));
    }
    frames.back().portValues.push_back(value);
}

void RZXRecorder::CloseFrame()
{
    if (!m_frameOpen) return;
    zude80::Z80& cpu = *m_host->GetMachine()->GetZ80();
    // Unsigned subtraction stays defined across a wrap, and the low 16 bits are kept: a countdown
    // going from 0 to -9000 gives 9000.
    m_parts.back().frames.back().fetchCount =
        static_cast<uint16_t>(static_cast<uint32_t>(m_frameStartCountdown) - static_cast<uint32_t>(cpu.m_rCountdown));
    m_frameOpen = false;
    ++m_frameCount;
    // The countdown only measures while recording; it must never stop the CPU.
    cpu.m_rCountdown = 0;
    cpu.m_rCountdownEnabled = 0;
}

LSError RZXRecorder::AddSnapshotPart(int32_t reason)
{
    // The id is used up even when the write fails, so ids rise but may have gaps.
    RZXPart part(RZXPartKind::Snapshot, m_nextPartId++);
    const LSError status = part.WriteSnapshot(reason, *m_host);
    if (status != LS_OK) return status;
    m_parts.push_back(std::move(part));
    m_partsChanged = true;
    m_host->NotifyListeners(kEventRecordingPartAdded, 0);
    return LS_OK;
}
