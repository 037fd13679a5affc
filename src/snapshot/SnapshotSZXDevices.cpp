// The SZX blocks of the AY sound chips, Interface 1, the Interface 2 cartridge and the
// Multiface: each attaches its device to the machine and restores the device's state.
#include <algorithm>
#include <vector>

#include "emulation/Speccy.h"
#include "foundation/LittleEndian.h"
#include "foundation/ZlibBuffer.h"
#include "peripherals/Interface1.h"
#include "peripherals/Multiface.h"
#include "peripherals/RomCartridges.h"
#include "peripherals/SoundBoards.h"
#include "snapshot/SnapshotSZX.h"

using namespace szx;

namespace {

void RestoreAY(AY8912& chip, const uint8_t* data)
{
    // Byte 0 of the block holds the flags, byte 1 the selected register and the register values
    // start at byte 2, so register 7 is read from byte 9.
    chip.SelectRegister(data[1]);
    for (uint8_t reg = 0; reg < AY8912::kRegisterCount; ++reg) chip.WriteRegisterNow(reg, data[2 + reg]);
}

AY8912* BoardChip(Machine& machine, PeripheralType type)
{
    // The cast of a null pointer is null as well, so a missing peripheral and one that is not an
    // AY board both give nullptr, which the callers test for.
    auto* board = dynamic_cast<AYSoundBoard*>(machine.GetPeripheral(type));
    return board != nullptr ? &board->Chip() : nullptr;
}

// The Multiface a machine takes for the model byte of its block; none when the machine
// has no Multiface of that kind.
std::optional<int> MultifaceModelFor(MachineType machine, uint8_t modelByte)
{
    switch (machine) {
    case MACHINE_ZXSPECTRUM16:
    case MACHINE_ZXSPECTRUM48:
        // The model byte matters on the 16K and 48K alone, where either kind can be fitted. The
        // cases below ignore it, because the machine itself decides the kind.
        if (modelByte == 0) return Multiface::kModel1;
        if (modelByte == 1) return Multiface::kModel128;
        return std::nullopt;
    case MACHINE_ZXSPECTRUM128:
    case MACHINE_ZXSPECTRUMPLUS2: return Multiface::kModel128;
    case MACHINE_ZXSPECTRUMPLUS2A:
    case MACHINE_ZXSPECTRUMPLUS3: return Multiface::kModel3;
    default: return std::nullopt;
    }
}

} // namespace

void SnapshotSZX::ReadAY(const SZXBlock& block, LSError& status)
{
    if (!CheckBlockSize(block, kAYSize, 0, status)) return;
    Machine& machine = *GetMachine();
    const uint8_t flags = block.data[0];
    // The Fuller Box and the 128 flag can both be set; each chip then receives the same register
    // values from this one block.
    if ((flags & kAYFullerBox) != 0) {
        AttachPeripheral(PERIPHERAL_FULLER_BOX);
        if (AY8912* chip = BoardChip(machine, PERIPHERAL_FULLER_BOX)) RestoreAY(*chip, block.data);
    }
    // No flags at all still means the 128-style chip. Flags of kAYFullerBox alone stop here, while
    // both flags together go on.
    if (flags != 0 && (flags & kAY128) == 0) return;
    // A 128-style chip: a Didaktik Melodik on the machines that take one, otherwise the
    // machine's own.
    if (machine.SupportsPeripheral(PERIPHERAL_DIDAKTIK_MELODIK)) {
        AttachPeripheral(PERIPHERAL_DIDAKTIK_MELODIK);
        if (AY8912* chip = BoardChip(machine, PERIPHERAL_DIDAKTIK_MELODIK)) RestoreAY(*chip, block.data);
    } else if (AY8912* chip = GetSpeccy()->GetAY()) {
        // A machine with neither a Melodik nor a chip of its own gets nothing, and the load goes
        // on.
        RestoreAY(*chip, block.data);
    }
}

void SnapshotSZX::ReadInterface1(const SZXBlock& block, LSError& status)
{
    if (!CheckBlockSize(block, kIF1FixedSize, 0, status)) return;
    const uint16_t flags = utils::ReadLE16(block.data);
    // A block without the enabled flag is valid: it attaches nothing and the rest of it is not
    // looked at.
    if ((flags & kIF1Enabled) == 0) return;
    const uint8_t driveCount = block.data[2];
    AttachPeripheral(PERIPHERAL_INTERFACE1, driveCount);
    // This is null when the interface is not there after the attach. The ROM length is still
    // checked below, so an oversized value refuses the file in that case too.
    auto* device = dynamic_cast<Interface1*>(GetMachine()->GetPeripheral(PERIPHERAL_INTERFACE1));
    if (device != nullptr && (flags & kIF1PagedIn) != 0) device->SetPagedIn(true);

    const uint16_t romLength = utils::ReadLE16(block.data + kIF1RomLengthOffset);
    if (romLength > kIF1MaxRomSize) {
        Report("The embedded custom Interface 1 ROM size is " + std::to_string(romLength) +
               ", which is larger than the maximum allowed of " + std::to_string(kIF1MaxRomSize));
        status = LS_BAD_SNAPSHOT;
        return;
    }
    // A length of zero means that the block carries no ROM, so the interface keeps the one it has.
    if (romLength != 0 && device != nullptr) ReadInterface1ROM(block, *device, flags, status);
    Report(std::to_string(driveCount) + " Microdrives are attached to the IF1");
}

void SnapshotSZX::ReadInterface1ROM(const SZXBlock& block, Interface1& device, uint16_t flags, LSError& status)
{
    const uint16_t romLength = utils::ReadLE16(block.data + kIF1RomLengthOffset);
    const uint8_t* rom = block.data + kIF1FixedSize;
    if ((flags & kIF1Compressed) != 0) {
        Report("A compressed custom IF1 ROM is present");
        std::vector<uint8_t> image;
        // For a compressed ROM the length field is the size after expansion and serves as the
        // limit. The size of the input is what the block holds after its fixed part.
        if (utils::Inflate(rom, block.size - kIF1FixedSize, image, romLength) != LS_OK) {
            Report("Unable to expand the embedded IF1 ROM image");
            status = LS_BAD_SNAPSHOT;
            return;
        }
        device.SetCustomRom(image.data(), image.size());
        return;
    }
    Report("A custom IF1 ROM is present");
    // Stored plainly, the ROM must be in the block at its full length, which the first size check
    // did not cover.
    if (CheckBlockSize(block, kIF1FixedSize, romLength, status)) device.SetCustomRom(rom, romLength);
}

void SnapshotSZX::ReadInterface2ROM(const SZXBlock& block, LSError& status)
{
    if (!CheckBlockSize(block, kIF2FixedSize, 0, status)) return;
    const uint32_t length = utils::ReadLE32(block.data);
    // The first check makes the length field readable; this one proves that the data it announces
    // is there. Here the field counts compressed bytes, unlike the Interface 1 length, which is
    // the expanded size.
    if (!CheckBlockSize(block, kIF2FixedSize, length, status)) return;
    std::vector<uint8_t> image;
    // The status is not set, so a cartridge that cannot be inflated is left out and the following
    // blocks still load.
    if (utils::Inflate(block.data + kIF2FixedSize, length, image, Interface2::kCartridgeSize) != LS_OK) {
        Report("Unable to inflate the IF2 ROM image");
        return;
    }
    const bool whole = image.size() == Interface2::kCartridgeSize;
    if (!whole) {
        Report("The embedded ZX Interface 2 ROM Present has expanded to " + std::to_string(image.size()) +
               " not the expected " + std::to_string(Interface2::kCartridgeSize) + " bytes");
    }
    AttachPeripheral(PERIPHERAL_INTERFACE2);
    auto* device = dynamic_cast<Interface2*>(GetMachine()->GetPeripheral(PERIPHERAL_INTERFACE2));
    if (device == nullptr) return;
    // An image of the wrong size is not inserted, though the interface stays attached. The memory
    // maps are applied last, once the ROM and the paged-in state are both in place.
    if (whole) {
        device->SetCartridgeRom(image);
        device->SetPagedIn(true);
        GetMachine()->ApplyMemoryMaps();
    }
    Report("ZX Interface 2 ROM Present");
}

void SnapshotSZX::ReadMultiface(const SZXBlock& block, LSError& status)
{
    if (!CheckBlockSize(block, kMultifaceFixedSize, 0, status)) return;
    const uint8_t flags = block.data[1];
    // Tested before anything is attached, so the machine stays as it was. The status is untouched
    // here and for an unknown model below, so the load continues.
    if ((flags & kMultiface16KRam) != 0) {
        Report("16K RAM version of Multiface not supported");
        return;
    }
    const std::optional<int> model = MultifaceModelFor(GetMachine()->GetMachineType(), block.data[0]);
    if (!model) {
        Report("Unable to determine which Multiface model to attach");
        return;
    }

    std::vector<uint8_t> ram;
    if ((flags & kMultifaceCompressed) != 0) {
        // The result goes straight into the status, so unlike a bad Interface 2 cartridge, RAM
        // that fails to expand ends the load.
        status = utils::Inflate(block.data + kMultifaceFixedSize, block.size - kMultifaceFixedSize, ram,
                                Multiface::kRamSize);
        if (status != LS_OK) {
            Report("Unable to expand the Multiface RAM");
            return;
        }
        if (ram.size() != Multiface::kRamSize) {
            Report("Expected to find Multiface RAM length of " + std::to_string(Multiface::kRamSize) +
                   " bytes, but found " + std::to_string(ram.size()));
        }
    } else if (CheckBlockSize(block, kMultifaceFixedSize, Multiface::kRamSize, status)) {
        ram.assign(block.data + kMultifaceFixedSize, block.data + kMultifaceFixedSize + Multiface::kRamSize);
    }

    AttachPeripheral(PERIPHERAL_MULTIFACE, static_cast<uint32_t>(*model));
    auto* device = dynamic_cast<Multiface*>(GetMachine()->GetPeripheral(PERIPHERAL_MULTIFACE));
    if (device == nullptr) {
        Report("Unexpected mfDevice == nullptr");
        return;
    }
    // Paging in shows a Multiface 128 or 3 to programs, so visibility is set after it.
    device->SetPagedIn((flags & kMultifacePagedIn) != 0);
    device->SetRedButtonDisabled((flags & kMultifaceRedButtonDisabled) != 0);
    // The bit that hides the device depends on the model actually fitted: a Multiface 1 uses the
    // disabled bit, the others the software lockout bit. Either one set means not enabled.
    const uint8_t hiddenBit = device->GetModel() == Multiface::kModel1 ? kMultifaceDisabled : kMultifaceSoftwareLockout;
    device->SetEnabled((flags & hiddenBit) == 0);
    // Only a complete image is copied, so the copy matches the size of the device's RAM. After a
    // short one the device keeps the RAM contents it already had.
    if (ram.size() == Multiface::kRamSize) std::copy(ram.begin(), ram.end(), device->GetRam().begin());
}
