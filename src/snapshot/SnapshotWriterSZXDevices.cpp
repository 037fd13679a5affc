// The SZX writer's device blocks: the AY chip, Interface 1 and 2, the Multiface, the
// ZX Printer with its roll and the small add-ons.
#include <algorithm>
#include <stdexcept>

#include "emulation/Speccy.h"
#include "foundation/LittleEndian.h"
#include "foundation/Settings.h"
#include "foundation/ZlibBuffer.h"
#include "peripherals/Interface1.h"
#include "peripherals/Multiface.h"
#include "peripherals/RomCartridges.h"
#include "peripherals/SoundBoards.h"
#include "peripherals/SpeechUnits.h"
#include "peripherals/ZXPrinter.h"
#include "snapshot/SZXBlockWriting.h"
#include "snapshot/SZXPrinterRoll.h"
#include "snapshot/SnapshotWriterSZX.h"

using namespace szx;

namespace {

// Null when the board is not attached or is of another class, as dynamic_cast passes a null
// pointer through.
AY8912* WriterBoardChip(Machine& machine, PeripheralType type)
{
    auto* board = dynamic_cast<AYSoundBoard*>(machine.GetPeripheral(type));
    return board != nullptr ? &board->Chip() : nullptr;
}

// The same null result covers both an absent device and one of an unexpected class, so callers
// need a single test.
template <typename Device> Device* Attached(Machine& machine, PeripheralType type)
{
    return dynamic_cast<Device*>(machine.GetPeripheral(type));
}

} // namespace

void SnapshotWriterSZX::WriteAY(Speccy& speccy)
{
    // One chip only, the machine's own before an add-on's.
    AY8912* chip = speccy.GetAY();
    // Stays 0 for the machine's own chip. Each test below runs only while no chip is found, and
    // its assignment both stores and checks the result: on a 48K with both boards attached the
    // Melodik is saved, with kAY128, and the Fuller Box is not looked up.
    uint8_t flags = 0;
    if (chip == nullptr && (chip = WriterBoardChip(speccy, PERIPHERAL_DIDAKTIK_MELODIK)) != nullptr) flags = kAY128;
    if (chip == nullptr && (chip = WriterBoardChip(speccy, PERIPHERAL_FULLER_BOX)) != nullptr) flags = kAYFullerBox;
    if (chip == nullptr) return;
    uint8_t* body = AddBlock(SZX_AY, kAYSize).data() + kBlockHeaderSize;
    body[0] = flags;
    body[1] = chip->SelectedRegister();
    std::copy(chip->Registers().begin(), chip->Registers().end(), body + 2);
}

void SnapshotWriterSZX::WriteInterface1()
{
    const auto* device = Attached<Interface1>(*GetMachine(), PERIPHERAL_INTERFACE1);
    if (device == nullptr) return;
    const std::vector<uint8_t>& rom = device->GetRom().bytes;
    const bool custom = device->GetRom().custom;
    std::vector<uint8_t> data;
    // For a stock ROM the `&&` stops before the compression, leaving `data` empty and the flag
    // false, which is what makes the block end after its fixed fields.
    const bool compressed =
        custom && CompressIfSmaller(data, rom.data(), rom.size(), GetSettings().CompressSZXSnapshot);
    // Without a custom ROM the block ends after its fixed fields, as the published
    // format has it: a spare byte there makes other readers (libspectrum, and so Fuse
    // and its tools) take it for the start of the next block.
    uint8_t* body = AddBlock(SZX_INTERFACE1, kIF1FixedSize, data).data() + kBlockHeaderSize;
    const uint16_t flags = static_cast<uint16_t>(kIF1Enabled | (compressed ? kIF1Compressed : 0) |
                                                 (device->IsPagedIn() ? kIF1PagedIn : 0));
    utils::WriteLE16(body, flags);
    const int drives = device->GetMicrodriveCount();
    // An interface without drives is saved as having one, so this byte is never 0 for it.
    body[2] = drives == 0 ? 1 : static_cast<uint8_t>(drives);
    // The ROM's length before compression. A stock ROM is marked by 0 here, as no flag bit set
    // above tells the two apart.
    utils::WriteLE16(body + kIF1RomLengthOffset, custom ? static_cast<uint16_t>(rom.size()) : 0);
}

void SnapshotWriterSZX::WriteInterface2ROM()
{
    const auto* device = Attached<Interface2>(*GetMachine(), PERIPHERAL_INTERFACE2);
    // A cartridge that is attached but paged out is not saved.
    if (device == nullptr || !device->IsPagedIn()) return;
    // The block only holds a compressed image: a cartridge that does not shrink is
    // stored as a stream all the same.
    const std::vector<uint8_t>& rom = device->GetRom().bytes;
    std::vector<uint8_t> stream;
    // DeflateStream is used in place of CompressIfSmaller because this block has no flag to mark
    // plain data. A failure therefore cannot fall back to a copy and has to end the save.
    if (!utils::DeflateStream(stream, rom.data(), rom.size())) {
        throw std::runtime_error("Unable to compress the IF2 ROM image");
    }
    uint8_t* body = AddBlock(SZX_INTERFACE2_ROM, kIF2FixedSize, stream).data() + kBlockHeaderSize;
    // This is the length of the compressed stream, unlike the ROM and Interface 1 blocks, which
    // store the length before compression.
    PutLE32(body, static_cast<uint32_t>(stream.size()));
}

void SnapshotWriterSZX::WriteMultiface()
{
    auto* device = Attached<Multiface>(*GetMachine(), PERIPHERAL_MULTIFACE);
    if (device == nullptr) return;
    const std::vector<uint8_t>& ram = device->GetRam();
    std::vector<uint8_t> data;
    // Always compressed when it pays, whatever the setting says.
    const bool compressed = CompressIfSmaller(data, ram.data(), ram.size(), true);
    uint8_t* body = AddBlock(SZX_MULTIFACE, kMultifaceFixedSize, data).data() + kBlockHeaderSize;
    const MachineType model = GetMachine()->GetMachineType();
    const bool small = model == MACHINE_ZXSPECTRUM16 || model == MACHINE_ZXSPECTRUM48;
    // The model byte is 1 just for a Multiface 128 on a 16K or 48K machine. On the larger models
    // it is 0 whatever the unit, as is a Multiface One on a 48K.
    body[0] = small && device->GetModel() == Multiface::kModel128 ? 1 : 0;
    uint8_t flags = compressed ? kMultifaceCompressed : 0;
    if (device->IsPagedIn()) flags |= kMultifacePagedIn;
    if (device->IsRedButtonDisabled()) flags |= kMultifaceRedButtonDisabled;
    // A hidden Multiface One is disabled; a Multiface 128 or 3 locks itself out.
    if (!device->IsEnabled()) {
        flags |= device->GetModel() == Multiface::kModel1 ? kMultifaceDisabled : kMultifaceSoftwareLockout;
    }
    body[1] = flags;
}

void SnapshotWriterSZX::WritePrinter()
{
    const auto* printer = Attached<ZXPrinter>(*GetMachine(), PERIPHERAL_ZX_PRINTER);
    if (printer == nullptr) return;
    // The printer's own block is written even when the roll is not saved, so the device is
    // recorded either way.
    utils::WriteLE16(AddBlock(SZX_ZX_PRINTER, kPrinterSize).data() + kBlockHeaderSize, kPrinterEnabled);
    const Settings& settings = GetSettings();
    if (settings.ZXPrinterSaveRollInSZX) {
        std::vector<uint8_t> block = BuildPrinterPaperBlock(*printer, settings.CompressSZXSnapshot);
        // The block already carries its header, so it is added as a plain chunk; AddBlock would
        // put a second header before it.
        AddChunk(block.data(), block.size());
    }
}

// Static, and returning a finished block, so it needs no writer or host. That is why it sizes the
// vector and calls SetChunkHeader itself instead of using AddBlock.
std::vector<uint8_t> SnapshotWriterSZX::BuildPrinterPaperBlock(const ZXPrinter& printer, bool compress)
{
    const std::vector<ZXPrinter::Line>& roll = printer.Roll();
    const std::vector<uint8_t> lines = BytesFromRoll(roll);
    std::vector<uint8_t> data;
    // The emptiness test keeps an empty roll from reaching the compressor, so its single filler
    // byte is never flagged as compressed.
    const bool compressed = !lines.empty() && CompressIfSmaller(data, lines.data(), lines.size(), compress);
    // An empty roll still stores one byte of line data.
    if (lines.empty()) data.assign(1, 0);
    std::vector<uint8_t> block(kBlockHeaderSize + kPaperFixedSize + data.size(), 0);
    SetChunkHeader(block, SZX_ZX_PRINTER_PAPER, block.size());
    uint8_t* body = block.data() + kBlockHeaderSize;
    utils::WriteLE16(body, compressed ? kDataCompressed : 0);
    utils::WriteLE16(body + 2, static_cast<uint16_t>(roll.size()));
    // The length of the real line data before compression. For an empty roll it is 0 although one
    // byte follows, so a reader must go by this field and not by the block's size.
    PutLE32(body + 4, static_cast<uint32_t>(lines.size()));
    std::copy(data.begin(), data.end(), body + kPaperFixedSize);
    return block;
}

// Index kBlockHeaderSize is the first data byte, just past the block header. A type not listed
// here adds nothing and raises no error.
void SnapshotWriterSZX::WriteSmallDevice(SZXBlockType type)
{
    Machine& machine = *GetMachine();
    switch (type) {
    case SZX_CURRAH_SPEECH:
        if (const auto* speech = Attached<CurrahSpeech>(machine, PERIPHERAL_CURRAH_SPEECH)) {
            AddBlock(type, kSmallDeviceSize)[kBlockHeaderSize] = speech->IsPagedIn() ? 1 : 0;
        }
        break;
    case SZX_MOUSE:
        // Asking for the base class tests presence alone: the mouse block stores a fixed type and
        // no position.
        if (Attached<Peripheral>(machine, PERIPHERAL_KEMPSTON_MOUSE) != nullptr) {
            AddBlock(type, kMouseSize)[kBlockHeaderSize] = kKempstonMouseType;
        }
        break;
    case SZX_FULLER_ORATOR:
        // Being there is all this block tells; its data stays zero.
        if (Attached<Peripheral>(machine, PERIPHERAL_FULLER_ORATOR) != nullptr) AddBlock(type, kFullerOratorSize);
        break;
    case SZX_SPECDRUM:
        if (const auto* drum = Attached<CheetahSpecDrum>(machine, PERIPHERAL_CHEETAH_SPECDRUM)) {
            AddBlock(type, kSmallDeviceSize)[kBlockHeaderSize] = drum->LastValue();
        }
        break;
    default: break;
    }
}
