#pragma once
// The input recorder as a Spectrum sees it. The recorder sits above the machines (it
// writes snapshots of them through the snapshot library), so a machine reaches it only
// through this interface, which the host's recorder implements. While the recorder is
// idle the machine passes it by without a call: IsActive is a plain field read, as the
// port-read hook runs on every IN instruction.
#include <cstdint>

class MachineInputRecorder {
public:
    // A recording is requested or runs.
    bool IsActive() const { return m_active; }
    // A frame boundary, before its interrupt is taken: where rollback snapshots are
    // taken, so that the input after one begins with the interrupt, as a replay has it.
    virtual void OnFrameBoundary() = 0;
    // A recorded frame starts: at the frame interrupt, or at a second interrupt within
    // one INT pulse.
    virtual void OnFrameStart() = 0;
    // An IN instruction returned `value`.
    virtual void AddPortRead(uint8_t value) = 0;
    // The emulated frame ends.
    virtual void CloseFrame() = 0;

protected:
    ~MachineInputRecorder() = default;
    bool m_active = false;
};
