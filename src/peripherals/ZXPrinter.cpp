#include "peripherals/ZXPrinter.h"

#include <atomic>
#include <utility>

#include "emulation/Machine.h"

namespace {

// Step lengths in T-states at 3.5 MHz: the milliseconds the real printer takes, fast
// and with the slow-motor bit.
constexpr uint64_t kLineStartFast = 35000;
constexpr uint64_t kLineStartSlow = 70000;
constexpr uint64_t kMarginFast = 4480;
constexpr uint64_t kMarginSlow = 8960;
constexpr uint64_t kDotFast = 1148;
constexpr uint64_t kDotSlow = 2296;

// Status bits the timing raises; every write clears them.
constexpr uint8_t kLineStartBit = 0x80;
constexpr uint8_t kDotBit = 0x01;

// Port bits.
constexpr uint16_t kUnselected = 0x04; // address bit 2 set: not the printer
constexpr uint8_t kMotorOff = 0x04;
constexpr uint8_t kSlowMotor = 0x02;
constexpr uint8_t kStylusOn = 0x80;

// Enough lines for a long listing before the roll first has to grow.
constexpr size_t kRollReserve = 1024;

// Every printer made by the process gets the next number; the counter may be read by
// any thread that makes a machine.
std::atomic<int32_t> g_nextRollId{1};

} // namespace

ZXPrinter::ZXPrinter(Machine* machine)
    : Peripheral(machine, PERIPHERAL_ZX_PRINTER), m_countdown(kLineStartFast), m_rollId(g_nextRollId.fetch_add(1))
{
    m_roll.reserve(kRollReserve);
}

void ZXPrinter::ReplaceRoll(std::vector<Line> lines)
{
    m_roll = std::move(lines);
    m_rollId = g_nextRollId.fetch_add(1);
    m_machine->NotifyListeners(kEventPeripheralData, 0);
}

bool ZXPrinter::ReadPort(uint16_t address, uint8_t* value)
{
    if ((address & kUnselected) != 0) return false;
    Advance(m_machine->GetAbsoluteTstate());
    *value = m_status;
    return true;
}

bool ZXPrinter::WritePort(uint16_t address, uint8_t value)
{
    if ((address & kUnselected) != 0) return false;
    Advance(m_machine->GetAbsoluteTstate());
    m_status &= static_cast<uint8_t>(~(kLineStartBit | kDotBit));
    if ((value & kMotorOff) != 0) {
        // Stopping in the middle of a line keeps what was printed of it.
        if (m_phase != kLineStartWait) {
            FinishLine();
        } else {
            StartNewLine();
        }
        m_motor = kMotorStopped;
        return true;
    }
    m_motor = (value & kSlowMotor) != 0 ? kMotorSlow : kMotorFast;
    // The stylus burns the dot it has just reached.
    if ((value & kStylusOn) != 0 && m_phase == kDots) m_line.set(m_x - 1);
    return true;
}

void ZXPrinter::Dump(std::vector<std::string>& lines)
{
    const bool motorOn = m_motor != kMotorStopped;
    lines.push_back(std::string("  Motor on: ") + (motorOn ? "true" : "false"));
    lines.push_back(std::string("  Stylus on paper: ") + (motorOn && m_phase != kLineStartWait ? "true" : "false"));
}

void ZXPrinter::Advance(uint64_t now)
{
    if (m_motor == kMotorStopped || now <= m_lastUpdate) {
        m_lastUpdate = now;
        return;
    }
    uint64_t elapsed = now - m_lastUpdate;
    while (elapsed > 0) {
        if (elapsed < m_countdown) {
            m_countdown -= elapsed;
            break;
        }
        elapsed -= m_countdown;
        m_countdown = 0;
        StepPhase();
    }
    m_lastUpdate = now;
}

void ZXPrinter::StepPhase()
{
    switch (m_phase) {
    case kLineStartWait:
        m_status |= kLineStartBit;
        m_phase = kLeftMargin;
        m_countdown = StepLength(kMarginFast, kMarginSlow);
        break;
    // The left margin ends on the first dot: it steps on as a dot would with x at 0.
    case kLeftMargin:
    case kDots:
        if (m_x < kDotsPerLine) {
            m_phase = kDots;
            m_countdown = StepLength(kDotFast, kDotSlow);
            m_status |= kDotBit;
            ++m_x;
        } else {
            m_phase = kRightMargin;
            m_countdown = StepLength(kMarginFast, kMarginSlow);
        }
        break;
    case kRightMargin: FinishLine(); break;
    }
}

void ZXPrinter::FinishLine()
{
    m_roll.push_back(m_line);
    StartNewLine();
    m_machine->NotifyListeners(kEventPeripheralData, 0);
}

void ZXPrinter::StartNewLine()
{
    m_x = 0;
    m_phase = kLineStartWait;
    m_line.reset();
    m_countdown = StepLength(kLineStartFast, kLineStartSlow);
}
