// The ZX Printer: its port, the stylus timing at both motor speeds, what the stylus
// prints, the roll and the event that tells the host of each finished line.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chips/ListenerEvent.h"
#include "emulation/TestMachine.h" // the emulation tests' minimal model
#include "peripherals/FactoryHost.h"
#include "peripherals/PeripheralFactory.h"
#include "peripherals/ZXPrinter.h"
#include "support/AllocationCounter.h"

namespace {

using lumo::test::FactoryHost;
using lumo::test::TestMachine;

// Put into the value before a read: a port the printer does not claim must leave it there, and it
// differs from a new printer's 0xBF.
constexpr uint8_t kPrinterUntouched = 0xA5;
constexpr uint16_t kPort = 0x00FB;
constexpr uint8_t kMotorFast = 0x00;
constexpr uint8_t kMotorSlow = 0x02;
constexpr uint8_t kMotorOff = 0x04;
constexpr uint8_t kStylusFast = 0x80;
const std::pair<int, int> kLineEvent{kEventPeripheralData, 0};

// The T-states of each step at one motor speed.
struct Speed {
    const char* name;
    uint8_t motorValue;
    uint64_t lineStart;
    uint64_t margin;
    uint64_t dot;
};
// The wait before a new printer's first line, whatever the motor's speed.
constexpr uint64_t kFirstWait = 35000;
// Each slow step lasts twice the fast one. Several tests take the fast entry as kSpeeds[0], so the
// order matters.
constexpr Speed kSpeeds[] = {
    {"fast", kMotorFast, 35000, 4480, 1148},
    {"slow", kMotorSlow, 70000, 8960, 2296},
};

class ZXPrinterTest : public ::testing::Test {
protected:
    // The cast needs a printer that was really attached, hence the ASSERT. Attaching also notifies
    // the host, and that entry would upset the tests that compare the whole list.
    void SetUp() override
    {
        machine.PowerOn();
        ASSERT_TRUE(machine.AddPeripheral(PERIPHERAL_ZX_PRINTER));
        printer = static_cast<ZXPrinter*>(machine.GetPeripheral(PERIPHERAL_ZX_PRINTER));
        host.m_notifications.clear(); // the attach event
    }

    // The machine's clock stands at T-state `t` of its first frame, so its absolute
    // T-state is `t` too.
    void At(uint64_t t) { machine.Cpu().m_tstates = static_cast<uint32_t>(t); }
    // Setting the clock does not move the printer; the port access does. Tests that just want the
    // stylus brought up to a time therefore read here and drop the value.
    uint8_t ReadAt(uint64_t t)
    {
        At(t);
        uint8_t value = kPrinterUntouched;
        EXPECT_TRUE(printer->ReadPort(kPort, &value));
        return value;
    }
    void WriteAt(uint64_t t, uint8_t value)
    {
        At(t);
        EXPECT_TRUE(printer->WritePort(kPort, value));
    }
    // The time at which dot `x` (1-based) of a new printer's first line is reached
    // after a motor start at 0.
    static uint64_t DotTime(const Speed& speed, uint32_t x)
    {
        // x must be at least 1, as x - 1 is unsigned and would wrap. Dot 10 at the fast speed:
        // 35000 + 4480 + 9 * 1148 = 49812. Dot 1 at the slow speed: 35000 + 8960 = 43960.
        return kFirstWait + speed.margin + (x - 1) * speed.dot;
    }

    FactoryHost host;
    TestMachine machine{&host};
    // Not owned. Tests that build their own printer point this at it, so that ReadAt and WriteAt
    // drive that one.
    ZXPrinter* printer = nullptr;
};

TEST_F(ZXPrinterTest, ClaimsEveryPortWithAddressBitTwoClear)
{
    const struct {
        uint16_t port;
        bool claimed;
    } cases[] = {
        {0x00FB, true}, {0xFFFB, true}, {0x0000, true}, {0x7FFB, true}, {0x00F3, true},
        {0x00FF, false}, {0x0004, false}, {0xFFFF, false}, {0x7FEF, false}, {0x00FE, false},
    };
    for (const auto& c : cases) {
        ZXPrinter fresh(&machine);
        uint8_t value = kPrinterUntouched;
        EXPECT_EQ(fresh.ReadPort(c.port, &value), c.claimed) << std::hex << c.port;
        EXPECT_EQ(value, c.claimed ? 0xBF : kPrinterUntouched) << std::hex << c.port;
        EXPECT_EQ(fresh.WritePort(c.port, kMotorFast), c.claimed) << std::hex << c.port;
        EXPECT_EQ(fresh.Status(), c.claimed ? 0x3E : 0xBF) << std::hex << c.port;
        EXPECT_EQ(fresh.GetMotor(), c.claimed ? ZXPrinter::kMotorFast : ZXPrinter::kMotorStopped);
    }
}

TEST_F(ZXPrinterTest, AWriteClearsTheEventBitsAndKeepsTheRest)
{
    EXPECT_EQ(ReadAt(0), 0xBF);
    WriteAt(0, kMotorOff);
    EXPECT_EQ(ReadAt(0), 0x3E);
    EXPECT_EQ(ReadAt(1000000), 0x3E); // a stopped motor raises nothing
}

// Looks one T-state before the early boundaries and again on them, so a step that is off by one
// fails. Bit 7 reports the start of a line (0xBE) and bit 0 a dot (0x3F); the writes in between
// clear them, so the next read shows whether a new event has come.
TEST_F(ZXPrinterTest, TheStylusCrossesALineStepByStep)
{
    for (const Speed& speed : kSpeeds) {
        SCOPED_TRACE(speed.name);
        host.m_notifications.clear();
        ZXPrinter fresh(&machine);
        printer = &fresh;

        // A new printer's first wait was set while the motor stood still: the fast one.
        WriteAt(0, speed.motorValue);
        EXPECT_EQ(ReadAt(kFirstWait - 1), 0x3E);
        EXPECT_EQ(ReadAt(kFirstWait), 0xBE);
        EXPECT_EQ(fresh.GetPhase(), ZXPrinter::kLeftMargin);

        WriteAt(kFirstWait, speed.motorValue);
        EXPECT_EQ(ReadAt(DotTime(speed, 1) - 1), 0x3E);
        EXPECT_EQ(ReadAt(DotTime(speed, 1)), 0x3F);
        EXPECT_EQ(fresh.DotCounter(), 1u);
        EXPECT_EQ(fresh.GetPhase(), ZXPrinter::kDots);

        WriteAt(DotTime(speed, 1), speed.motorValue);
        EXPECT_EQ(ReadAt(DotTime(speed, 2) - 1), 0x3E);
        EXPECT_EQ(ReadAt(DotTime(speed, 2)), 0x3F);
        EXPECT_EQ(fresh.DotCounter(), 2u);

        EXPECT_EQ(ReadAt(DotTime(speed, 256)), 0x3F);
        EXPECT_EQ(fresh.DotCounter(), 256u);
        // Dot 256 keeps its full width before the margin starts. At the fast speed it is reached
        // at 332220, the margin at 333368 and the line's end at 337848.
        const uint64_t rightMargin = DotTime(speed, 256) + speed.dot;
        ReadAt(rightMargin);
        EXPECT_EQ(fresh.GetPhase(), ZXPrinter::kRightMargin);
        const uint64_t lineEnd = rightMargin + speed.margin;
        ReadAt(lineEnd - 1);
        EXPECT_TRUE(fresh.Roll().empty());
        EXPECT_TRUE(host.m_notifications.empty());

        ReadAt(lineEnd);
        ASSERT_EQ(fresh.Roll().size(), 1u);
        EXPECT_TRUE(fresh.Roll()[0].none());
        EXPECT_EQ(host.m_notifications, (std::vector<std::pair<int, int>>{kLineEvent}));
        EXPECT_EQ(fresh.GetPhase(), ZXPrinter::kLineStartWait);
        EXPECT_EQ(fresh.DotCounter(), 0u);

        // The next line waits at the motor's speed.
        WriteAt(lineEnd, speed.motorValue);
        EXPECT_EQ(ReadAt(lineEnd + speed.lineStart - 1), 0x3E);
        EXPECT_EQ(ReadAt(lineEnd + speed.lineStart), 0xBE);
    }
}

// The printer is not touched while three lines pass, so the one read must work through them all. A
// fast line takes 35000 + 2 * 4480 + 256 * 1148 = 337848 T-states; being 10 T-states into the
// fourth line's wait leaves 34990.
TEST_F(ZXPrinterTest, ALongWaitRunsThroughWholeLines)
{
    const Speed& fast = kSpeeds[0];
    const uint64_t line = fast.lineStart + 2 * fast.margin + 256 * fast.dot;
    WriteAt(0, kMotorFast);
    ReadAt(3 * line + 10);
    EXPECT_EQ(printer->Roll().size(), 3u);
    EXPECT_EQ(host.m_notifications.size(), 3u);
    EXPECT_EQ(printer->Countdown(), fast.lineStart - 10);
}

// A write first moves the stylus up to its own time and then prints, so dot 10 sets bit 9. Where
// no dot has been reached, the stylus value prints nothing.
TEST_F(ZXPrinterTest, TheStylusPrintsTheDotJustReached)
{
    const Speed& fast = kSpeeds[0];
    const struct {
        uint64_t time;
        int expectedDot; // -1: nothing printed
    } cases[] = {
        {DotTime(fast, 10), 9},
        {DotTime(fast, 1), 0},
        {DotTime(fast, 256), 255},
        {DotTime(fast, 1) - 1, -1}, // left margin
        {fast.lineStart - 1, -1},   // line-start wait
    };
    for (const auto& c : cases) {
        ZXPrinter fresh(&machine);
        printer = &fresh;
        WriteAt(0, kMotorFast);
        WriteAt(c.time, kStylusFast);
        if (c.expectedDot < 0) {
            EXPECT_TRUE(fresh.CurrentLine().none()) << c.time;
        } else {
            EXPECT_EQ(fresh.CurrentLine().count(), 1u) << c.time;
            EXPECT_TRUE(fresh.CurrentLine().test(static_cast<size_t>(c.expectedDot))) << c.time;
        }
    }
}

TEST_F(ZXPrinterTest, StoppingTheMotorMidLineKeepsThePartialLine)
{
    const Speed& fast = kSpeeds[0];
    WriteAt(0, kMotorFast);
    WriteAt(DotTime(fast, 10), kStylusFast);
    // The same T-state as the print, so just the motor change can end the line. The partial line
    // goes to the roll and the line state starts over.
    WriteAt(DotTime(fast, 10), kMotorOff);
    ASSERT_EQ(printer->Roll().size(), 1u);
    EXPECT_TRUE(printer->Roll()[0].test(9));
    EXPECT_EQ(printer->Roll()[0].count(), 1u);
    EXPECT_EQ(host.m_notifications, (std::vector<std::pair<int, int>>{kLineEvent}));
    EXPECT_EQ(printer->GetMotor(), ZXPrinter::kMotorStopped);
    EXPECT_EQ(printer->GetPhase(), ZXPrinter::kLineStartWait);
    EXPECT_EQ(printer->DotCounter(), 0u);
    EXPECT_TRUE(printer->CurrentLine().none());
}

TEST_F(ZXPrinterTest, StoppingTheMotorBeforeALineOnlyRestartsTheWait)
{
    for (const Speed& speed : kSpeeds) {
        ZXPrinter fresh(&machine);
        printer = &fresh;
        WriteAt(0, speed.motorValue);
        // This is 1000 T-states into the wait. The countdown must be full again, not the 34000
        // that were left; at the slow speed it becomes 70000, twice the first wait.
        WriteAt(1000, kMotorOff);
        EXPECT_TRUE(fresh.Roll().empty()) << speed.name;
        // The wait is measured at the speed the motor ran at.
        EXPECT_EQ(fresh.Countdown(), speed.lineStart) << speed.name;
        EXPECT_EQ(fresh.GetMotor(), ZXPrinter::kMotorStopped) << speed.name;
    }
    EXPECT_TRUE(host.m_notifications.empty());
}

TEST_F(ZXPrinterTest, TheMotorValueSetsTheSpeedOfTheNextStep)
{
    const struct {
        uint8_t value;
        ZXPrinter::Motor motor;
    } cases[] = {
        {0x00, ZXPrinter::kMotorFast}, {0x02, ZXPrinter::kMotorSlow}, {0x82, ZXPrinter::kMotorSlow},
        {0x80, ZXPrinter::kMotorFast}, {0x06, ZXPrinter::kMotorStopped}, {0x04, ZXPrinter::kMotorStopped},
    };
    for (const auto& c : cases) {
        // All writes fall on T-state 0, so the value alone decides. The stylus bit has no say
        // (0x80 is fast, 0x82 slow), and the stop bit wins over the slow bit in 0x06.
        WriteAt(0, c.value);
        EXPECT_EQ(printer->GetMotor(), c.motor) << int{c.value};
    }
}

TEST_F(ZXPrinterTest, DumpsMotorAndStylus)
{
    const Speed& fast = kSpeeds[0];
    auto dump = [this] {
        std::vector<std::string> lines;
        printer->DescribeState(lines);
        return lines;
    };
    // The status already has bit 7 set here (0xBF), yet the stylus is off the paper, so the dump
    // cannot rest on that bit alone. It turns true at 35000, where the left margin begins.
    EXPECT_EQ(dump(), (std::vector<std::string>{"ZX Printer", "  Motor on: false", "  Stylus on paper: false"}));
    WriteAt(0, kMotorFast);
    EXPECT_EQ(dump(), (std::vector<std::string>{"ZX Printer", "  Motor on: true", "  Stylus on paper: false"}));
    ReadAt(fast.lineStart);
    EXPECT_EQ(dump(), (std::vector<std::string>{"ZX Printer", "  Motor on: true", "  Stylus on paper: true"}));
}

TEST_F(ZXPrinterTest, EachPrinterGetsTheNextRollId)
{
    auto first = peripherals::CreatePeripheral(PERIPHERAL_ZX_PRINTER, machine);
    auto second = peripherals::CreatePeripheral(PERIPHERAL_ZX_PRINTER, machine);
    const int32_t firstId = static_cast<ZXPrinter&>(*first).RollId();
    // Printers made earlier in the same process may have taken ids, so just the step from one
    // printer to the next is exact.
    EXPECT_GE(firstId, 1);
    EXPECT_EQ(static_cast<ZXPrinter&>(*second).RollId(), firstId + 1);
}

TEST_F(ZXPrinterTest, PrintingLinesAllocatesNothing)
{
    ASSERT_TRUE(lumo::test::CountingIsLive());
    // Room for the four line events, so that the host's list does not grow inside the count.
    host.m_notifications.reserve(16);
    const Speed& fast = kSpeeds[0];
    WriteAt(0, kMotorFast);
    const int64_t allocations = lumo::test::CountAllocations([&] {
        // Four lines, with a dot printed at every position the program sees.
        for (uint64_t t = 0; t <= 4 * (fast.lineStart + 2 * fast.margin + 256 * fast.dot) + 500; t += 500) {
            // Samples every 500 T-states meet each 1148-wide dot at least twice. The write clears
            // bit 0, so the second look does not print again. The extra 500 in the bound brings
            // the last sample to 1351500, past the fourth line's end at 1351392.
            if ((ReadAt(t) & 0x01) != 0) WriteAt(t, kStylusFast);
        }
    });
    EXPECT_EQ(allocations, 0);
    ASSERT_EQ(printer->Roll().size(), 4u);
    EXPECT_EQ(printer->Roll()[1].count(), 256u);
}

} // namespace
