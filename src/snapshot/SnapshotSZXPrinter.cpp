// The SZX blocks of the ZX Printer with its paper roll and of the small add-ons (the
// Currah uSpeech, the Kempston mouse, the Fuller Orator, the SpecDrum), which mostly
// only attach their device.
#include <algorithm>
#include <vector>

#include "emulation/Machine.h"
#include "foundation/LittleEndian.h"
#include "foundation/ZlibBuffer.h"
#include "peripherals/ZXPrinter.h"
#include "snapshot/SZXPrinterRoll.h"
#include "snapshot/SnapshotSZX.h"

using namespace szx;

// A clear enable flag attaches nothing, and it does not remove a printer the machine already has.
void SnapshotSZX::ReadPrinter(const SZXBlock& block, LSError& status)
{
    if (!CheckBlockSize(block, kPrinterSize, 0, status)) return;
    if ((utils::ReadLE16(block.data) & kPrinterEnabled) != 0) AttachPeripheral(PERIPHERAL_ZX_PRINTER);
}

void SnapshotSZX::ReadPrinterPaper(const SZXBlock& block, LSError& status)
{
    if (!CheckBlockSize(block, kPaperFixedSize, 0, status)) return;
    Report("ZX Printer roll is present containing " + std::to_string(utils::ReadLE16(block.data + 2)) +
           " lines of print-out");
    // This also writes LS_OK on success, so the caller's status is always replaced by the parser's
    // result.
    status = ParsePrinterPaper(block);
    if (status != LS_OK) Report("Unable to restore the ZX Printer paper roll");
}

// The printer must already be attached when this runs. The line count at offset 2 is only
// reported; the size of the data decides how many lines are restored.
LSError SnapshotSZX::ParsePrinterPaper(const SZXBlock& block)
{
    auto* printer = dynamic_cast<ZXPrinter*>(GetMachine()->GetPeripheral(PERIPHERAL_ZX_PRINTER));
    if (printer == nullptr) return LS_HARDWARE_NOT_PRESENT;
    // Refusing a block with no data after the fixed part also keeps the subtraction below from
    // wrapping.
    if (block.size <= kPaperFixedSize) return LS_BAD_SNAPSHOT;
    const uint32_t length = utils::ReadLE32(block.data + 4);
    const uint8_t* data = block.data + kPaperFixedSize;
    const size_t available = block.size - kPaperFixedSize;
    std::vector<uint8_t> lines;
    if ((utils::ReadLE16(block.data) & kDataCompressed) != 0) {
        // The declared length caps the expansion, and a huge one is cut to kMaxBlockSize.
        const size_t limit = std::min<size_t>(length, kMaxBlockSize);
        if (const LSError inflated = utils::Inflate(data, available, lines, limit); inflated != LS_OK) return inflated;
        if (lines.size() % kPrinterLineSize != 0) return LS_BAD_SNAPSHOT;
    } else {
        // Stored data may be followed by spare bytes, which are ignored, but it must hold whole
        // lines.
        if (length > available || length % kPrinterLineSize != 0) return LS_BAD_SNAPSHOT;
        lines.assign(data, data + length);
    }
    // The roll is replaced only after every check has passed, so a rejected block leaves the
    // present paper alone.
    printer->ReplaceRoll(RollFromBytes(lines));
    return LS_OK;
}

void SnapshotSZX::ReadSpeech(const SZXBlock& block, LSError& status)
{
    if (!CheckBlockSize(block, kSmallDeviceSize, 0, status)) return;
    AttachPeripheral(PERIPHERAL_CURRAH_SPEECH);
    if (Peripheral* speech = GetMachine()->GetPeripheral(PERIPHERAL_CURRAH_SPEECH)) {
        speech->SetPagedIn(block.data[0] != 0);
    }
}

void SnapshotSZX::ReadMouse(const SZXBlock& block, LSError& status)
{
    if (!CheckBlockSize(block, kSmallDeviceSize, 0, status)) return;
    const uint8_t type = block.data[0];
    Report("Mouse type " + std::to_string(type) + " present");
    // Any other mouse type is reported but attaches nothing.
    if (type == kKempstonMouseType) AttachPeripheral(PERIPHERAL_KEMPSTON_MOUSE);
}

// Nothing is read from the block, so its size is not checked.
void SnapshotSZX::ReadFullerOrator(const SZXBlock& /*block*/, LSError& /*status*/)
{
    AttachPeripheral(PERIPHERAL_FULLER_ORATOR);
}

void SnapshotSZX::ReadSpecDrum(const SZXBlock& block, LSError& status)
{
    if (!CheckBlockSize(block, kSmallDeviceSize, 0, status)) return;
    AttachPeripheral(PERIPHERAL_CHEETAH_SPECDRUM);
    // The byte is signed: 0xFF is reported as -1. It is only reported, not applied.
    Report("SpecDrum volume " + std::to_string(static_cast<int8_t>(block.data[0])));
}
