// The controller's register interface and drive-control commands: phases and main
// status register values, SPECIFY, SEEK, RECALIBRATE, the two SENSE commands, ready
// lines, disk insertion.
#include <functional>

#include <gtest/gtest.h>

#include "chips/FdcTestSupport.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"
#include "foundation/Settings.h"

namespace {

using Bytes = std::vector<uint8_t>;
using lumo::test::DiskSource;
using lumo::test::FdcDriver;
using lumo::test::MakeExtendedDsk;
using lumo::test::MemorySource;
using lumo::test::NineSectorTrack;

// Holds one track only. Seeks in these tests go far beyond it, since the head moves without regard
// to which tracks the image has.
const Bytes kSingleSidedDisk = MakeExtendedDsk({NineSectorTrack(0, 0)}, 1, 1);

// In the main status register 0x80 means ready for a byte, 0x40 that the byte goes to the CPU, and
// 0x10 that a command is in progress. So 0x90 asks for more command bytes and 0xD0 offers a result
// byte.
TEST(FdcControlTest, PhasesShowInTheMainStatusRegister)
{
    FdcDriver d;
    EXPECT_EQ(d.fdc.ReadMainStatus(), 0x80) << "power-on";
    d.Write({0x03});
    EXPECT_EQ(d.fdc.GetPhase(), FdcPhase::Command);
    EXPECT_EQ(d.fdc.ReadMainStatus(), 0x90) << "collecting a command";
    d.Write({0xAF, 0x03});
    EXPECT_EQ(d.fdc.GetPhase(), FdcPhase::Idle);
    EXPECT_EQ(d.fdc.ReadMainStatus(), 0x80) << "after SPECIFY";

    d.Write({0x04, 0x00});
    EXPECT_EQ(d.fdc.ReadMainStatus(), 0xD0) << "result phase";
    EXPECT_EQ(d.fdc.ReadData(), 0x10);
    EXPECT_EQ(d.fdc.ReadMainStatus(), 0x80) << "after the last result byte";
    EXPECT_EQ(d.fdc.ReadData(), 0xFF) << "nothing waiting";
}

TEST(FdcControlTest, SpecifySetsTheStepTime)
{
    struct Case {
        uint8_t stepAndUnload;
        uint64_t stepTStates;
    };
    // 16 - SRT milliseconds at 3,546,900 Hz.
    const Case cases[] = {{0xAF, 21281}, {0x0F, 56750}, {0xF0, 3546}};
    // The high four bits are SRT: 0xA leaves 16 - 10 = 6 ms, and 6 * 3546.9 = 21281.4 is rounded
    // down to 21281. SRT 0 is the slowest rate, 16 ms.
    for (const Case& c : cases) {
        FdcDriver d;
        d.Write({0x03, c.stepAndUnload, 0x03});
        EXPECT_EQ(d.fdc.GetStepTStates(), c.stepTStates) << int(c.stepAndUnload);
    }
}

TEST(FdcControlTest, UnknownCommandBytesGiveTheInvalidResult)
{
    // The low five bits select the command, so 0xE0 is command 0 with its three flag bits set. The
    // result is ready after this one byte, without waiting for parameters.
    for (uint8_t command : {0x00, 0x01, 0x0B, 0x0E, 0x10, 0x1F, 0xE0}) {
        FdcDriver d;
        d.Write({command});
        EXPECT_EQ(d.Result(), Bytes{0x80}) << int(command);
        EXPECT_EQ(d.fdc.GetPhase(), FdcPhase::Idle);
    }
}

TEST(FdcControlTest, SeekStepsAtTheSpecifiedRateThenSenseReportsIt)
{
    for (uint8_t unit : {0, 1}) {
        SCOPED_TRACE(int(unit));
        FdcDriver d;
        d.fdc.ConnectUnit(1);
        d.Write({0x03, 0xAF, 0x03});
        d.InsertAndRun(kSingleSidedDisk, unit);
        // Update takes absolute machine time, so the step periods are counted from the moment the
        // command is written.
        const uint64_t start = d.machine.now;
        d.Write({0x0F, unit, 5});
        const uint8_t busyBit = static_cast<uint8_t>(1 << unit);
        EXPECT_EQ(d.fdc.ReadMainStatus(), 0x80 | busyBit);

        // Five steps, then the period in which the head is found on the target.
        d.fdc.Update(start + 6 * 21281 - 1);
        // One T-state before the sixth period ends, the head is already on cylinder 5 but the seek
        // is not over. A seek of n steps takes n + 1 periods.
        EXPECT_EQ(d.fdc.GetUnit(unit).headPosition, 5);
        EXPECT_EQ(d.fdc.GetUnit(unit).state, DriveUnitState::Seeking);
        d.fdc.Update(start + 6 * 21281);
        EXPECT_EQ(d.fdc.GetUnit(unit).state, DriveUnitState::Idle);
        EXPECT_EQ(d.fdc.ReadMainStatus(), 0x80 | busyBit) << "busy until sensed";

        // ST0 0x20 is the seek-end bit plus the unit number, followed by the cylinder reached.
        // Reading it clears the unit's busy bit and uses the interrupt up, so a second SENSE
        // INTERRUPT is answered as an invalid command.
        EXPECT_EQ(d.SenseInterrupt(), (Bytes{static_cast<uint8_t>(0x20 | unit), 5}));
        EXPECT_EQ(d.fdc.ReadMainStatus(), 0x80);
        EXPECT_EQ(d.SenseInterrupt(), Bytes{0x80});
    }
}

TEST(FdcControlTest, RecalibrateGivesUpAfter78Steps)
{
    struct Case {
        uint8_t from;
        Bytes sense;
        uint8_t headAfter;
    };
    // From 78 the last permitted step just reaches track 0. From 79 the head stops at 79 - 78 = 1,
    // ST0 gains the bits 0x40 and 0x10 for the failure, and the cylinder byte is 0 - 78, which
    // wraps to 178.
    const Case cases[] = {
        {0, {0x20, 0}, 0},
        {40, {0x20, 0}, 0},
        {78, {0x20, 0}, 0},
        {79, {0x70, 178}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.from));
        FdcDriver d;
        d.InsertAndRun(kSingleSidedDisk);
        ASSERT_EQ(d.SeekTo(c.from), (Bytes{0x20, c.from}));
        d.Write({0x07, 0x00});
        // 200 periods are well over the 78 steps a recalibration may take, so it has ended in each
        // case.
        d.machine.now += d.fdc.GetStepTStates() * 200;
        d.fdc.Update(d.machine.now);
        // An abandoned recalibration leaves the PCN where its count down from 0 stopped.
        EXPECT_EQ(d.SenseInterrupt(), c.sense);
        EXPECT_EQ(d.fdc.GetUnit(0).headPosition, c.headAfter);
    }
}

TEST(FdcControlTest, SeekWithoutMotorOrDriveFailsAtOnce)
{
    struct Case {
        const char* name;
        uint8_t unit;
        bool motor;
    };
    const Case cases[] = {{"motor off", 0, false}, {"unit not connected", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FdcDriver d;
        if (c.motor) d.MotorOn();
        // The failure comes without any time passing. ST0 0x68 combines abnormal end, seek end and
        // not ready. It has no unit number in it: the result is the same for unit 1 as for unit 0.
        d.Write({0x0F, c.unit, 5});
        EXPECT_EQ(d.fdc.GetPhase(), FdcPhase::Idle);
        EXPECT_EQ(d.fdc.ReadMainStatus(), 0x90) << "busy bit left up";
        EXPECT_EQ(d.SenseInterrupt(), (Bytes{0x68, 0}));
        EXPECT_EQ(d.fdc.ReadMainStatus(), 0x80);
    }
}

TEST(FdcControlTest, SenseDriveStatusDescribesTheDrive)
{
    const Bytes doubleSided = MakeExtendedDsk({NineSectorTrack(0, 0), NineSectorTrack(0, 1)}, 1, 2);
    const auto zipped = [] {
        auto source = std::make_shared<DataSource>((lumo::test::FixturesDir() / "disk" / "plus3.zip").string());
        return source;
    };
    struct Case {
        const char* name;
        std::function<void(FdcDriver&)> setUp;
        uint8_t unitByte;
        uint8_t st3;
    };
    // ST3 is built from single bits: 0x10 head on track 0, 0x20 ready, 0x08 two-sided disk, 0x40
    // write protected. Ready needs both a disk and a running motor, so a disk with the motor off
    // reads like an empty drive. The zipped image gives 0x40 + 0x20 + 0x10 = 0x70.
    const Case cases[] = {
        {"unconnected unit", [](FdcDriver&) {}, 0x01, 0x00},
        {"empty drive", [](FdcDriver&) {}, 0x00, 0x10},
        {"head bit is not reported", [](FdcDriver&) {}, 0x04, 0x10},
        {"disk, motor off", [](FdcDriver& d) { d.fdc.InsertDisk(0, DiskSource(kSingleSidedDisk)); }, 0x00, 0x10},
        {"disk, motor on", [](FdcDriver& d) { d.InsertAndRun(kSingleSidedDisk); }, 0x00, 0x30},
        {"two sides", [&](FdcDriver& d) { d.InsertAndRun(doubleSided); }, 0x00, 0x38},
        {"write protected", [&](FdcDriver& d) { d.fdc.InsertDisk(0, zipped()); d.MotorOn(); }, 0x00, 0x70},
        {"off track 0",
         [](FdcDriver& d) {
             d.InsertAndRun(kSingleSidedDisk);
             d.SeekTo(3);
         },
         0x00, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FdcDriver d;
        c.setUp(d);
        d.Write({0x04, c.unitByte});
        EXPECT_EQ(d.Result(), Bytes{c.st3});
    }
}

TEST(FdcControlTest, ReadyChangesRaiseInterrupts)
{
    FdcDriver d;
    d.fdc.ConnectUnit(1);
    ASSERT_EQ(d.fdc.InsertDisk(1, DiskSource(kSingleSidedDisk)), LS_OK);
    // Starting the motor makes unit 1 ready, which raises an interrupt with 0xC0 plus the unit
    // number. Unit 0 has no disk, so its state does not change and the next sense finds nothing.
    // Stopping the motor is a change as well and reports the same value.
    d.fdc.SetMotor(true);
    EXPECT_EQ(d.SenseInterrupt(), (Bytes{0xC1, 0}));
    EXPECT_EQ(d.SenseInterrupt(), Bytes{0x80});
    d.fdc.SetMotor(false);
    EXPECT_EQ(d.SenseInterrupt(), (Bytes{0xC1, 0}));
}

TEST(FdcControlTest, InsertDiskRefusals)
{
    const auto source = [](const wchar_t* name) { return MemorySource(kSingleSidedDisk, name); };
    struct Case {
        const char* name;
        std::function<void(FdcDriver&)> setUp;
        uint8_t unit;
        std::shared_ptr<DataSource> file;
        LSError status;
    };
    // A unit number above 3 is a bad parameter, while unit 2 exists but is not connected. A
    // running motor blocks the change even for an empty drive. The two spellings of the Games path
    // differ only in case and must count as one file. 300 zero bytes are long enough for the
    // information block, so they fail on the signature.
    const Case cases[] = {
        {"unit above 3", [](FdcDriver&) {}, 4, source(L"a.dsk"), LS_BAD_PARAM},
        {"command in progress", [](FdcDriver& d) { d.Write({0x03}); }, 0, source(L"a.dsk"), LS_DEVICE_BUSY},
        {"unit not connected", [](FdcDriver&) {}, 2, source(L"a.dsk"), LS_NOT_FOUND},
        {"motor running", [](FdcDriver& d) { d.fdc.SetMotor(true); }, 0, source(L"a.dsk"), LS_DEVICE_BUSY},
        {"same file in the other unit",
         [&](FdcDriver& d) { ASSERT_EQ(d.fdc.InsertDisk(0, source(L"Games\\Disk.DSK")), LS_OK); }, 1,
         source(L"games\\disk.dsk"), LS_IN_USE},
        {"loader failure", [](FdcDriver&) {}, 0, DiskSource(Bytes(300, 0)), LS_NOT_SUPPORTED},
        {"accepted", [](FdcDriver&) {}, 1, source(L"b.dsk"), LS_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FdcDriver d;
        d.fdc.ConnectUnit(1);
        c.setUp(d);
        // The set-up of the same-file case inserts a disk itself and so sends a notification,
        // which must not count against the call under test.
        d.machine.notifications.clear();
        EXPECT_EQ(d.fdc.InsertDisk(c.unit, c.file), c.status);
        if (c.status == LS_OK) {
            EXPECT_TRUE(d.fdc.GetUnit(c.unit).disk.loaded);
            EXPECT_EQ(d.machine.notifications, (std::vector<std::pair<int, int>>{{21, c.unit}}));
        } else {
            EXPECT_TRUE(d.machine.notifications.empty());
        }
    }
}

TEST(FdcControlTest, DisconnectingAUnitEjectsItsDisk)
{
    FdcDriver d;
    d.InsertAndRun(kSingleSidedDisk);
    d.SeekTo(4);
    // Works with the motor running, unlike InsertDisk. It also returns the head from cylinder 4 to
    // 0 and sets indexPending.
    d.fdc.DisconnectUnit(0);
    EXPECT_FALSE(d.fdc.GetUnit(0).connected);
    EXPECT_FALSE(d.fdc.GetUnit(0).disk.loaded);
    EXPECT_EQ(d.fdc.GetUnit(0).headPosition, 0);
    EXPECT_TRUE(d.fdc.GetUnit(0).indexPending);
}

class FdcLogTest : public lumo::test::SettingsFixture {};

TEST_F(FdcLogTest, LinesFollowTheLogLevel)
{
    // Set before the FdcDriver is created. Later in the test the level is changed on the
    // controller itself with SetLogLevel.
    GetSettings().FloppyLogLevel = 2;
    lumo::test::LogCapture log;
    FdcDriver d;
    d.Write({0x03, 0xAF, 0x03});
    d.Write({0x04, 0x00});
    d.Result();
    d.fdc.ReadData();
    // 0x51 is command 17 (0x11) with the 0x40 flag set. It is left waiting for its other eight
    // bytes, so the list below ends with its acceptance.
    d.Write({0x51});
    const std::vector<std::string> expected = {
        "[FDC ] Entered standby",
        "[FDC ] Accepting command #3 (Specify) with expected data size of 3",
        "[FDC ] Specify command bytes: 03AF03",
        "[FDC ] Entered standby",
        "[FDC ] Accepting command #4 (Sense Drive Status) with expected data size of 2",
        "[FDC ] Sense Drive Status command bytes: 0400",
        "[FDC ] Sensing drive status of unit 0",
        "[FDC ] Result bytes: 10. Bytes read from disk: 0 (0x0). Bytes written to disk: 0 (0x0)",
        "[FDC ] Entered standby",
        "[FDC ] Accepting command #17 (Scan Equal) with expected data size of 9",
    };
    EXPECT_EQ(log.Texts(), expected);

    // At level 0 only the end of a write-type command is still logged.
    d.fdc.SetLogLevel(0);
    log.Clear();
    // Completes the nine bytes of the scan begun above. A scan takes its data from the CPU, so it
    // counts as a write-type command in the log.
    d.Write({0, 0, 0, 0, 0, 0, 0, 0});
    d.Result();
    d.fdc.SetMotor(true);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"[FDC ] Ended disk data write op."});
}

} // namespace
