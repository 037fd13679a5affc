// Frame pacing against the owner's steady clock, and the frame loop that runs the CPU
// from one machine event to the next.
#include "host/MachineHost.h"

#include <algorithm>

#include "emulation/Machine.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "host/GifRecorder.h"
#include "host/LuaInterface.h"

using zude80::Z80ExecutionState;

namespace {

// With an input recording playing, its instruction counts end the frame, not the clock.
constexpr uint32_t kUnboundedFrameEnd = 0x7FFFFFFF;
constexpr uint32_t kMicrosecondsPerFrameAtOnePercent = 2000000;

} // namespace

bool MachineHost::Update(const int64_t& now)
{
    // The script goes first: it may replace the machine or stop it.
    m_lua->Tick(now);
    if (!m_machine) return false;
    const bool advanced = AdvanceFrame(now);
    if (advanced) FeedGifRecorder();
    return advanced;
}

bool MachineHost::AdvanceFrame(const int64_t& now)
{
    Machine& machine = *m_machine;
    if (m_runState == kPaused) {
        // FLASH goes on blinking at the emulated frame rate while nothing else runs.
        if (!machine.HasFlash() || !IsFrameDue(now)) return false;
        machine.UpdateFlash();
        return true;
    }
    const uint32_t tstate = machine.GetZ80()->m_tstates;
    if (tstate >= machine.GetTimings().tstatesPerFrame) machine.SetFrameTState(tstate);
    if (!IsFrameDue(now)) return false;
    RunFrame(now);
    return true;
}

void MachineHost::FeedGifRecorder()
{
    if (!m_gif || !m_gif->IsRecording()) return;
    uint32_t& counter = m_gif->FrameCounter();
    if (++counter < m_gif->EveryNth()) return;
    counter = 0;
    m_gif->AddFrame(m_machine.get());
}

bool MachineHost::IsFrameDue(const int64_t& now)
{
    if (!m_nextFrameDue) m_nextFrameDue = now;
    if (now < *m_nextFrameDue) {
        if (m_runState == kPaused) return false;
        // While a tape loads a frame runs on every call, when the user asks for it.
        const bool unthrottled =
            m_cassette->IsPlaying() && !m_cassette->IsPaused() && GetSettings().TapeUnthrottledLoad;
        if (!unthrottled) return false;
    }
    // Every whole period the due time lags behind `now` is a dropped frame; skipped in one
    // step, as a long pause at a high speed would otherwise loop for billions of periods.
    if (*m_nextFrameDue <= now) {
        const int64_t period = FramePeriodNanoseconds();
        const auto behind = static_cast<uint64_t>(now) - static_cast<uint64_t>(*m_nextFrameDue);
        *m_nextFrameDue += static_cast<int64_t>((behind / static_cast<uint64_t>(period) + 1) * static_cast<uint64_t>(period));
    }
    return true;
}

int64_t MachineHost::FramePeriodNanoseconds()
{
    const int32_t stored = GetSettings().EmulationSpeedPercent;
    const int32_t requested = stored == 0 ? 100 : stored;
    // A speed past the range would give a period of 0, and the due time would never
    // move past the clock.
    const int32_t speed = std::clamp(requested, kMinSpeedPercent, kMaxSpeedPercent);
    if (speed != requested && m_loggedSpeed != requested) {
        GetLogger()->Write(0, "[HOST] Emulation speed of " + std::to_string(requested) + "% is out of range; using " +
                                  std::to_string(speed) + "%");
        m_loggedSpeed = requested;
    }
    return static_cast<int64_t>(kMicrosecondsPerFrameAtOnePercent / static_cast<uint32_t>(speed)) * 1000;
}

void MachineHost::RunFrame(const int64_t& /*now*/)
{
    // A frame a breakpoint interrupted resumes without a new recorded frame. Reading the
    // next frame may load a recording's next snapshot, which replaces the machine.
    const bool recordedFrame =
        m_machine->GetScheduler().Cursor() == 0 && IsPlayingRZX() && m_playbackReader->NextFrame();
    if (!m_machine) return;
    Machine& machine = *m_machine;
    zude80::Z80& cpu = *machine.GetZ80();
    EventScheduler& scheduler = machine.GetScheduler();
    if (recordedFrame) {
        machine.SetFrameTState(0);
        const int32_t fetches = m_playbackReader->FrameFetchCount();
        cpu.m_rCountdown = fetches;
        cpu.m_rCountdownEnabled = fetches >= 0 ? 1 : 0;
    }
    const uint32_t frameLength = machine.GetTimings().tstatesPerFrame;
    while (machine.HasEventDue()) {
        const ScheduledEvent& next = *scheduler.NextEntry();
        const bool frameEnd = next.repeating && next.due == frameLength;
        const uint32_t target = frameEnd && IsPlayingRZX() ? kUnboundedFrameEnd : next.due;
        if (cpu.m_tstates >= target) {
            if (scheduler.RunDue(cpu.m_tstates)) return;
            continue;
        }
        machine.ExecuteFor(target - cpu.m_tstates);
        switch (cpu.m_exitReason) {
        case Z80ExecutionState::ExitRequested:
            // Token 0: an event was scheduled inside the run; aim at it.
            if (cpu.m_exitToken == 0) continue;
            // A breakpoint: the frame stays unfinished until the host is resumed.
            SetPaused(true);
            NotifyListeners(kEventBreakpointHit, machine.GetLastStopId());
            return;
        case Z80ExecutionState::RCountdownZero:
            scheduler.RunDue(frameLength);
            return;
        case Z80ExecutionState::DdfdLoop:
            // The frame is finished; no further frame runs until the host is resumed.
            SetPaused(true);
            QueueMessage("Emulation has been paused due to running 64K's worth of DD/FD prefixes!",
                         UserMessageKind::Information);
            [[fallthrough]];
        default:
            if (scheduler.RunDue(cpu.m_tstates)) return;
        }
    }
}

bool MachineHost::SetPaused(bool paused)
{
    const bool wasPaused = m_runState == kPaused;
    if (paused == wasPaused) return wasPaused;
    m_runState = paused ? kPaused : kRunning;
    NotifyListeners(kEventPauseChanged, paused ? 1 : 0);
    return wasPaused;
}
