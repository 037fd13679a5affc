#pragma once
// Helpers for the disk image and floppy controller tests: DSK and Extended DSK images
// built from a few lines of description, a stand-in machine with a clock the test moves
// by hand, and a controller driven byte by byte through its two ports as the +3
// firmware drives it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/DataSource.h"
#include "chips/FloppyController.h"
#include "support/MemorySource.h"

namespace lumo::test {

inline constexpr uint32_t kPlus3ClockHz = 3546900;

struct SectorSpec {
    uint8_t c = 0;
    uint8_t h = 0;
    uint8_t r = 1;
    uint8_t n = 2;
    uint8_t st1 = 0;
    uint8_t st2 = 0;
    // The stored bytes; an Extended DSK entry records their count as the data length.
    std::vector<uint8_t> data;
};

struct TrackSpec {
    uint8_t cylinder = 0;
    uint8_t side = 0;
    uint8_t sizeCode = 2;
    uint8_t filler = 0xE5;
    std::vector<SectorSpec> sectors;
    bool unformatted = false;
};

// `count` bytes counting up from `seed`, so every sector's contents can be told apart.
inline std::vector<uint8_t> Pattern(size_t count, uint8_t seed)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// The track information block of one track, followed by its sectors' stored bytes.
inline std::vector<uint8_t> TrackBlock(const TrackSpec& track, bool extended)
{
    std::vector<uint8_t> block(256, 0);
    const std::string signature = "Track-Info\r\n";
    std::copy(signature.begin(), signature.end(), block.begin());
    block[16] = track.cylinder;
    block[17] = track.side;
    block[20] = track.sizeCode;
    block[21] = static_cast<uint8_t>(track.sectors.size());
    block[22] = 0x52;
    block[23] = track.filler;
    for (size_t s = 0; s < track.sectors.size() && 24 + s * 8 + 8 <= block.size(); ++s) {
        const SectorSpec& sector = track.sectors[s];
        uint8_t* entry = &block[24 + s * 8];
        entry[0] = sector.c;
        entry[1] = sector.h;
        entry[2] = sector.r;
        entry[3] = sector.n;
        entry[4] = sector.st1;
        entry[5] = sector.st2;
        if (extended) {
            entry[6] = static_cast<uint8_t>(sector.data.size());
            entry[7] = static_cast<uint8_t>(sector.data.size() >> 8);
        }
    }
    for (const SectorSpec& sector : track.sectors) block.insert(block.end(), sector.data.begin(), sector.data.end());
    return block;
}

inline std::vector<uint8_t> DiskInfoBlock(const char* signature, uint8_t trackCount, uint8_t sides)
{
    std::vector<uint8_t> info(256, 0);
    const std::string text = signature;
    std::copy(text.begin(), text.end(), info.begin());
    const std::string creator = "TestMaker";
    std::copy(creator.begin(), creator.end(), info.begin() + 34);
    info[48] = trackCount;
    info[49] = sides;
    return info;
}

// An Extended DSK with the tracks in file order; each track's size-table entry is its
// block rounded up to 256 bytes (0 for an unformatted track).
inline std::vector<uint8_t> MakeExtendedDsk(const std::vector<TrackSpec>& tracks, uint8_t trackCount, uint8_t sides)
{
    std::vector<uint8_t> file = DiskInfoBlock("EXTENDED CPC DSK File\r\nDisk-Info\r\n", trackCount, sides);
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].unformatted) continue;
        std::vector<uint8_t> block = TrackBlock(tracks[i], true);
        block.resize((block.size() + 255) / 256 * 256, 0);
        if (52 + i < 256) file[52 + i] = static_cast<uint8_t>(block.size() / 256);
        file.insert(file.end(), block.begin(), block.end());
    }
    return file;
}

// A plain DSK: every track takes `trackSize` bytes, its block included.
inline std::vector<uint8_t> MakePlainDsk(const std::vector<TrackSpec>& tracks, uint8_t trackCount, uint8_t sides,
                                         uint16_t trackSize)
{
    std::vector<uint8_t> file = DiskInfoBlock("MV - CPCEMU Disk-File\r\nDisk-Info\r\n", trackCount, sides);
    file[50] = static_cast<uint8_t>(trackSize);
    file[51] = static_cast<uint8_t>(trackSize >> 8);
    for (const TrackSpec& track : tracks) {
        std::vector<uint8_t> block = TrackBlock(track, false);
        block.resize(trackSize, 0);
        file.insert(file.end(), block.begin(), block.end());
    }
    return file;
}

// Nine 512-byte sectors R = first..first+8 on one cylinder and side, each with its own
// pattern.
inline TrackSpec NineSectorTrack(uint8_t cylinder, uint8_t side, uint8_t firstR = 1)
{
    TrackSpec track{cylinder, side, 2, 0xE5, {}, false};
    for (uint8_t i = 0; i < 9; ++i) {
        const uint8_t r = static_cast<uint8_t>(firstR + i);
        track.sectors.push_back({cylinder, side, r, 2, 0, 0, Pattern(512, static_cast<uint8_t>(r + cylinder * 16 + side * 128))});
    }
    return track;
}

// A disk image in memory, called "test.dsk".
inline std::shared_ptr<DataSource> DiskSource(const std::vector<uint8_t>& bytes) { return MemorySource(bytes, L"test.dsk"); }

// The machine around the controller: a clock moved by hand and a record of the
// listener notifications.
class FakeFloppyMachine final : public FloppyControllerLink {
public:
    uint64_t GetAbsoluteTstate() override { return now; }
    uint32_t GetClockHz() const override { return kPlus3ClockHz; }
    uint16_t GetProgramCounter() const override { return 0x1234; }
    void NotifyListeners(ListenerEvent event, int value) override { notifications.emplace_back(event, value); }

    uint64_t now = 1000;
    std::vector<std::pair<int, int>> notifications;
};

// A +3 controller (two units) with unit 0 connected, driven through its ports.
class FdcDriver {
public:
    FdcDriver() : fdc(machine, 1) { fdc.ConnectUnit(0); }

    void Write(const std::vector<uint8_t>& bytes)
    {
        for (uint8_t b : bytes) fdc.WriteData(b);
    }

    // Reads bytes while the controller offers them (RQM and DIO both set).
    std::vector<uint8_t> ReadAvailable()
    {
        std::vector<uint8_t> bytes;
        while ((fdc.ReadMainStatus() & 0xC0) == 0xC0) bytes.push_back(fdc.ReadData());
        return bytes;
    }

    // The result bytes of a command that has no execution-phase data.
    std::vector<uint8_t> Result()
    {
        EXPECT_EQ(fdc.GetPhase(), FdcPhase::Result);
        return ReadAvailable();
    }

    // Everything the execution phase hands over, then the result bytes.
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> Transfer()
    {
        std::vector<uint8_t> data;
        while (fdc.GetPhase() == FdcPhase::Execution && (fdc.ReadMainStatus() & 0xC0) == 0xC0) {
            data.push_back(fdc.ReadData());
        }
        return {data, Result()};
    }

    // SENSE INTERRUPT STATUS.
    std::vector<uint8_t> SenseInterrupt()
    {
        Write({0x08});
        return Result();
    }

    // Motor on, then the ready-change interrupts acknowledged.
    void MotorOn()
    {
        fdc.SetMotor(true);
        while (SenseInterrupt() != std::vector<uint8_t>{0x80}) {
        }
    }

    // Inserts `bytes` into `unit` with the motor off, then runs the motor.
    void InsertAndRun(const std::vector<uint8_t>& bytes, uint8_t unit = 0)
    {
        ASSERT_EQ(fdc.InsertDisk(unit, DiskSource(bytes)), LS_OK);
        MotorOn();
    }

    // SEEK and enough time for it to finish, then its SENSE INTERRUPT STATUS.
    std::vector<uint8_t> SeekTo(uint8_t cylinder, uint8_t unit = 0)
    {
        Write({0x0F, unit, cylinder});
        machine.now += fdc.GetStepTStates() * 300;
        fdc.Update(machine.now);
        return SenseInterrupt();
    }

    FakeFloppyMachine machine;
    FloppyController fdc;
};

} // namespace lumo::test
