#include "snapshot/SnapshotROM.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "emulation/Machine.h"
#include "peripherals/RomCartridges.h"

SnapshotROM::SnapshotROM(SnapshotHostServices* host, std::shared_ptr<DataSource> data)
    : SnapshotReader(host, FILETYPE_ROM, std::move(data))
{
}

LSError SnapshotROM::Decode()
{
    // Nothing to put in the cartridge: a file that was cut short or never written.
    if (DataSize() == 0) {
        Report(kTag, "The cartridge file is empty");
        return LS_SNAPSHOT_BAD_SIZE;
    }
    if (!PowerOnNewMachine(MACHINE_ZXSPECTRUM48)) return LS_UNSUPPORTED_HARDWARE;
    AttachPeripheral(PERIPHERAL_INTERFACE2, 0);

    std::vector<uint8_t> image(Interface2::kCartridgeSize, 0xFF);
    std::copy_n(Data(), std::min(DataSize(), image.size()), image.begin());
    // Without an interface the machine runs its own ROM; the load still succeeds.
    auto* cartridge = dynamic_cast<Interface2*>(GetMachine()->GetPeripheral(PERIPHERAL_INTERFACE2));
    if (cartridge == nullptr) return LS_OK;
    cartridge->SetCartridgeRom(image);
    cartridge->SetPagedIn(true);
    return LS_OK;
}
