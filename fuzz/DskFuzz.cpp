// Arbitrary bytes as a DSK or Extended DSK image. A loaded image must hold exactly the
// data its sector IDs promise; it then goes into a floppy controller, which seeks to its
// first tracks and reads IDs, sectors and whole tracks, writes one sector and formats
// one track, so that every shape of track the reader lets through meets the commands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/DataSource.h"
#include "chips/DiskImage.h"
#include "chips/FloppyController.h"

namespace {

constexpr size_t kTracksToVisit = 4;
// A byte budget per command, beyond any sector the reader can produce.
constexpr size_t kMaxBytesPerCommand = size_t{1} << 25;

class Machine final : public FloppyControllerLink {
public:
    uint64_t GetAbsoluteTstate() override { return now; }
    uint32_t GetClockHz() const override { return 3546900; }
    uint16_t GetProgramCounter() const override { return 0; }
    void NotifyListeners(ListenerEvent, int) override {}

    uint64_t now = 0;
};

void CheckImage(const DiskImage& disk)
{
    for (const DiskTrack& track : disk.tracks) {
        for (const DiskSector& sector : track.sectors) {
            if (sector.copyCount == 0 || sector.data.size() != size_t{sector.copyCount} * SectorSizeOfN(sector.id.n)) {
                std::abort();
            }
        }
    }
}

void Send(FloppyController& fdc, const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes) fdc.WriteData(b);
}

// Reads what the controller offers, gives it what it waits for, until it is idle again.
void Finish(FloppyController& fdc, Machine& machine)
{
    for (size_t i = 0; i < kMaxBytesPerCommand && fdc.GetPhase() != FdcPhase::Idle; ++i) {
        machine.now += 30;
        const uint8_t status = fdc.ReadMainStatus();
        if ((status & 0xC0) == 0xC0) {
            fdc.ReadData();
        } else if ((status & 0xC0) == 0x80) {
            fdc.WriteData(static_cast<uint8_t>(i));
        } else {
            // Neither side can move: let a frame pass, which ends a stalled transfer.
            machine.now += 100000;
            fdc.Update(machine.now);
        }
    }
    if (fdc.GetPhase() != FdcPhase::Idle) std::abort();
}

void Exercise(const std::vector<uint8_t>& bytes)
{
    Machine machine;
    FloppyController fdc(machine, 1);
    fdc.ConnectUnit(0);
    auto source = std::make_shared<DataSource>();
    source->SetMemory(ByteSpan(bytes), L"fuzz.dsk");
    if (fdc.InsertDisk(0, source) != LS_OK) return;
    CheckImage(fdc.GetUnit(0).disk);

    fdc.SetMotor(true);
    Send(fdc, {0x03, 0xAF, 0x03});
    const std::vector<DiskTrack> tracks = fdc.GetUnit(0).disk.tracks;
    for (size_t t = 0; t < tracks.size() && t < kTracksToVisit; ++t) {
        const DiskTrack& track = tracks[t];
        const uint8_t head = static_cast<uint8_t>((track.side & 1) << 2);
        Send(fdc, {0x0F, 0x00, track.cylinder});
        machine.now += 100 * 21281;
        fdc.Update(machine.now);
        Send(fdc, {0x08});
        Finish(fdc, machine);
        Send(fdc, {0x4A, head});
        Finish(fdc, machine);
        SectorId first;
        if (!track.sectors.empty()) first = track.sectors[0].id;
        const uint8_t last = track.sectors.empty() ? 1 : track.sectors.back().id.r;
        const uint8_t count = static_cast<uint8_t>(track.sectors.size());
        // READ DATA across both sides, READ DELETED DATA, READ A TRACK, SCAN EQUAL.
        for (const auto& [command, eot] : {std::pair<uint8_t, uint8_t>{0xE6, last}, {0x4C, last}, {0x62, count}, {0x51, last}}) {
            Send(fdc, {command, head, first.c, first.h, first.r, first.n, eot, 0x2A, 0x40});
            Finish(fdc, machine);
        }
    }
    Send(fdc, {0x45, 0x00, 0, 0, 1, 2, 1, 0x2A, 0xFF});
    Finish(fdc, machine);
    Send(fdc, {0x4D, 0x00, 2, 3, 0x52, 0xE5});
    Finish(fdc, machine);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Exercise(std::vector<uint8_t>(data, data + size));
    return 0;
}
