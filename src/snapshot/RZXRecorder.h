#pragma once
// Collects an input recording of the running Spectrum in memory: an SZX snapshot of the
// machine when the recording starts, then for every frame the number of opcode fetches
// and the value of every IN instruction in order, and with RZXAutoRollbacks on a further
// snapshot every RZXAutoRollbackMinutes minutes (checked every 50 frames). The first
// snapshot is taken after the frame interrupt it starts at was accepted; a rollback
// snapshot at a frame boundary before that frame's interrupt, as other recorders take
// theirs, so the input part after it begins with the interrupt. These are
// exactly what a replay feeds back: a frame's fetch count is loaded into the same CPU
// R countdown that the recorder measures here.
//
// The machine's hooks call the recorder only while it is not idle. Nothing in the
// program requests a recording yet: a recorder starts idle and stays so until its
// state is set to StartRequested.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulation/MachineInputRecorder.h"
#include "foundation/DataSource.h"
#include "foundation/LSError.h"

class SnapshotHostServices;

enum class RZXRecorderState : int32_t { Idle = 0, StartRequested = 1, Recording = 2 };
enum class RZXPartKind : int32_t { Snapshot = 0, InputFrames = 1 };

struct RZXInputFrame {
    std::vector<uint8_t> portValues;
    uint16_t fetchCount = 0;
};

struct RZXPart {
    // Snapshot parts are named "rzxpart-<id>.szx"; the creation time is UTC in whole
    // seconds ("2026-01-31T12:00:00").
    RZXPart(RZXPartKind kind, int32_t id);
    // Writes the host's machine as SZX into `data`: LS_NOT_SUPPORTED without a writer,
    // LS_ERROR_GENERATING_SNAPSHOT when it produced nothing, else the writer's status.
    LSError WriteSnapshot(int32_t reason, SnapshotHostServices& host);

    RZXPartKind kind;
    int32_t id;
    // Input parts: the frame T-state when the part began.
    uint32_t tstates = 0;
    std::shared_ptr<DataSource> data;
    // 1 for the snapshot that starts a recording, 2 for a rollback; 0 until written.
    int32_t snapshotReason = 0;
    std::vector<RZXInputFrame> frames;
    std::string creationTime;
};

class RZXRecorder final : public MachineInputRecorder {
public:
    static constexpr std::string_view kTag = "[RZXG] ";
    // The rollback timer is checked when the closed frames are a multiple of this.
    static constexpr uint64_t kRollbackCheckFrames = 50;

    explicit RZXRecorder(SnapshotHostServices* host);

    // Every 50 closed frames: a rollback snapshot when the period is over.
    void OnFrameBoundary() override;
    void OnFrameStart() override;
    void AddPortRead(uint8_t value) override;
    void CloseFrame() override;
    LSError AddSnapshotPart(int32_t reason);

    RZXRecorderState GetState() const { return m_state; }
    void SetState(RZXRecorderState state);
    const std::vector<RZXPart>& GetParts() const { return m_parts; }
    bool PartsChanged() const { return m_partsChanged; }

private:
    void RestartRollbackTimer();
    void CheckRollbackTimer();

    SnapshotHostServices* m_host;
    RZXRecorderState m_state = RZXRecorderState::Idle;
    int32_t m_nextPartId = 1;
    std::vector<RZXPart> m_parts;
    int64_t m_rollbackTimerStart = 0;
    uint64_t m_frameCount = 0;
    int32_t m_frameStartCountdown = 0;
    bool m_frameOpen = false;
    bool m_rollbackTimerRunning = false;
    bool m_partsChanged = false;
};
