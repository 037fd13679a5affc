#pragma once
// The Sinclair ZX Printer. The emulated program drives it through one port: a write
// starts or stops the motor and puts the stylus on or off the paper, a read tells where
// the stylus is. The device times the stylus in machine T-states: a wait at the start
// of each line, a left margin, 256 dot positions and a right margin. Status bit 7 goes
// up once when a line starts and bit 0 at each dot; a write clears both, so the program
// sees each event once. Each finished line joins the printed roll and the host's
// listeners hear of it.
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "emulation/Peripheral.h"

class Machine;

class ZXPrinter final : public Peripheral {
public:
    static constexpr uint32_t kDotsPerLine = 256;
    using Line = std::bitset<kDotsPerLine>; // bit n = dot n

    enum Motor : int32_t { kMotorStopped = 0, kMotorSlow = 1, kMotorFast = 2 };
    enum Phase : int32_t { kLineStartWait = 0, kLeftMargin = 1, kDots = 2, kRightMargin = 3 };

    explicit ZXPrinter(Machine* machine);

    bool MapsMemory() override { return false; }
    // Both claim every port with address bit 2 clear.
    bool ReadPort(uint16_t address, uint8_t* value) override;
    bool WritePort(uint16_t address, uint8_t value) override;
    void Dump(std::vector<std::string>& lines) override;

    // Runs the stylus on to machine T-state `now` (T-states since the machine was built).
    void Advance(uint64_t now);

    uint8_t Status() const { return m_status; }
    Motor GetMotor() const { return m_motor; }
    Phase GetPhase() const { return m_phase; }
    uint32_t DotCounter() const { return m_x; }
    uint64_t Countdown() const { return m_countdown; }
    int32_t RollId() const { return m_rollId; }
    const Line& CurrentLine() const { return m_line; }
    // The finished lines, in printing order.
    const std::vector<Line>& Roll() const { return m_roll; }
    // A roll restored from a state file: it takes the place of the printed one under a
    // new roll id, and the host's listeners hear of it as of a printed line.
    void ReplaceRoll(std::vector<Line> lines);

private:
    void StepPhase();
    // Adds the current line to the roll, starts a new one and tells the listeners.
    void FinishLine();
    void StartNewLine();
    // The length of a step in T-states at the current motor speed.
    uint64_t StepLength(uint64_t fast, uint64_t slow) const { return m_motor == kMotorSlow ? slow : fast; }

    Motor m_motor = kMotorStopped;
    uint8_t m_status = 0xBF;
    uint32_t m_x = 0;
    Phase m_phase = kLineStartWait;
    uint64_t m_lastUpdate = 0;
    uint64_t m_countdown;
    int32_t m_rollId;
    Line m_line;
    std::vector<Line> m_roll;
};
