// How a machine runs its CPU, keeps emulated time and handles its five own events.
#include "emulation/Machine.h"

#include "emulation/MachineTapeDeck.h"

using zude80::Z80ExecutionState;

uint32_t Machine::RunCpu(uint32_t duration)
{
    zude80::Z80& cpu = *GetZ80();
    m_frameTstates = cpu.m_tstates;
    cpu.Run(duration);
    const uint32_t used = cpu.m_tstates - cpu.m_startTstates;
    m_totalTstates += used;
    m_frameTstates = cpu.m_tstates;
    return used;
}

void Machine::Step()
{
    RunCpu(1);
}

uint32_t Machine::ExecuteFor(uint32_t tstates)
{
    return RunCpu(tstates);
}

bool Machine::HasEventDue() const
{
    const ScheduledEvent* next = m_scheduler.NextEntry();
    if (next == nullptr) return false;
    // Entries due at or past the frame length belong to later frames, except the
    // repeating "Frame end" exactly at the frame length.
    const uint32_t frameLength = m_timings.tstatesPerFrame;
    return next->due < frameLength || (next->repeating && next->due == frameLength);
}

bool Machine::RunToNextEvent()
{
    if (!HasEventDue()) return false;
    zude80::Z80& cpu = *GetZ80();
    const uint32_t due = m_scheduler.NextEntry()->due;
    if (cpu.m_tstates < due) {
        RunCpu(due - cpu.m_tstates);
    } else {
        cpu.m_exitReason = Z80ExecutionState::Exhausted;
    }
    return m_scheduler.RunDue(cpu.m_tstates);
}

bool Machine::RunFrame()
{
    zude80::Z80& cpu = *GetZ80();
    while (HasEventDue()) {
        if (RunToNextEvent()) return true;
        const Z80ExecutionState reason = cpu.m_exitReason;
        // An event scheduled during the run stops it with token 0: aim anew.
        const bool rescheduled = reason == Z80ExecutionState::ExitRequested && cpu.m_exitToken == 0;
        if (reason != Z80ExecutionState::Exhausted && !rescheduled) return false;
    }
    return false;
}

void Machine::SetFrameTState(uint32_t t)
{
    const uint32_t frameLength = m_timings.tstatesPerFrame;
    if (frameLength != 0 && t >= frameLength) t %= frameLength;
    m_frameTstates = t;
    GetZ80()->m_tstates = t;
}

uint64_t Machine::GetAbsoluteTstate()
{
    return m_totalTstates + static_cast<uint32_t>(GetFrameTState() - m_frameTstates);
}

void Machine::ScheduleStartTape(float seconds)
{
    const auto due = static_cast<uint32_t>(static_cast<float>(m_timings.clockHz) * seconds);
    m_scheduler.Schedule(m_eventStartTape, due, false);
}

// ---- The machine's own events -----------------------------------------------------

void Machine::RegisterEvents()
{
    m_eventIntHigh = m_scheduler.Register(kEventIntHigh, [this] { SetINTLineHigh(); });
    m_eventFrameStart = m_scheduler.Register(kEventFrameStart, [this] { OnFrameStartEvent(); });
    m_eventFrameEnd = m_scheduler.Register(kEventFrameEnd, [this] { OnFrameEndEvent(); });
    m_eventTapeEdge = m_scheduler.Register(kEventTapeEdge, [this] { OnTapeEdgeEvent(); });
    m_eventStartTape = m_scheduler.Register(kEventStartTape, [this] { OnStartTapeEvent(); });
}

void Machine::OnFrameStartEvent()
{
    m_tapeBeeper.SetTStatesPerFrame(m_timings.tstatesPerFrame);
    for (EmulatedAudioDevice* device : m_audioDevices) device->StartFrame();
    OnFrameStart();
}

void Machine::OnFrameEndEvent()
{
    if (m_host == nullptr || !m_host->IsAudioMuted()) {
        for (EmulatedAudioDevice* device : m_audioDevices) device->FinishFrame();
    }
    OnFrameEnd();
    if (m_host != nullptr) m_host->EndSnapshotFrame();
    m_scheduler.SetFrameComplete();

    // The CPU may have run past the end of the frame; the excess starts the next one.
    // The absolute time is unchanged, as both counters move together.
    zude80::Z80& cpu = *GetZ80();
    uint32_t t = cpu.m_tstates;
    const uint32_t frameLength = m_timings.tstatesPerFrame;
    if (frameLength != 0 && t >= frameLength) t %= frameLength;
    m_frameTstates = t;
    cpu.m_tstates = t;

    if (m_host != nullptr) m_host->RecordFrameTime();
}

void Machine::OnTapeEdgeEvent()
{
    MachineTapeDeck* deck = m_host != nullptr ? m_host->GetTapeDeck() : nullptr;
    if (deck == nullptr) return;
    bool earHigh = false;
    if (!deck->OnMachineTapeEdge(GetAbsoluteTstate(), earHigh)) return;
    m_tapeBeeper.SetLevel(GetZ80()->m_tstates, earHigh ? m_tapeBeeper.Amplitude() : int16_t{0});
}

void Machine::OnStartTapeEvent()
{
    MachineTapeDeck* deck = m_host != nullptr ? m_host->GetTapeDeck() : nullptr;
    if (deck != nullptr) deck->OnMachineStartTape(GetAbsoluteTstate());
}
