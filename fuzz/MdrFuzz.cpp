// Arbitrary bytes as a microdrive cartridge: the .mdr reader, then the head moving over
// whatever it accepted, reading and writing. The cartridge comes from memory, so nothing
// is ever written back to a file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/DataSource.h"
#include "peripherals/Microdrive.h"
#include "peripherals/MicrodriveCartridge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto source = std::make_shared<DataSource>();
    source->SetMemory(ByteSpan(data, size), L"fuzz.mdr");
    Microdrive drive(nullptr, 1);
    if (drive.InsertCartridge(source, false) != LS_OK) return 0;

    const MdrCartridge& sectors = drive.GetSectors();
    if (sectors.SectorCount() == 0 || sectors.Serialise().size() > size) __builtin_trap();

    drive.SetMotor(true);
    uint64_t now = 0;
    for (size_t step = 0; step < 64; ++step) {
        uint8_t status = 0xFF;
        drive.PollStatus(status);
        now += (step % 7 == 0) ? 70'000 : 100;
        drive.UpdateHead(now);
        for (int i = 0; i < 600; ++i) drive.ReadByte();
        for (int i = 0; i < 560; ++i) drive.WriteByte(static_cast<uint8_t>(i));
    }
    drive.Eject();
    return 0;
}
