// The SZX writer's media blocks: the microdrive cartridges and +3 disks by name, and
// the tape in the host's deck, by name or embedded whole.
#include <algorithm>

#include "emulation/SpeccyPlus3.h"
#include "foundation/FileUtils.h"
#include "foundation/LittleEndian.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "peripherals/Interface1.h"
#include "snapshot/SZXBlockWriting.h"
#include "snapshot/SnapshotHostServices.h"
#include "snapshot/SnapshotWriterSZX.h"
#include "tape/CassettePlayer.h"

using namespace szx;

namespace {

// One byte less than the field, so that the zero-filled block keeps a terminating zero after the
// longest extension.
constexpr size_t kMaxExtensionLength = kTapeExtensionSize - 1;

std::vector<uint8_t> BytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The extension of a tape's display name (an archive member's name, else the last part
// of its path), without its dot and cut to what the block holds.
std::string TapeExtension(const DataSource& source)
{
    // For "game.tap" this gives ".tap", and the dot is then erased. The cut below counts UTF-8
    // bytes, not characters.
    std::string extension = utils::WideToUtf8(utils::PathExtension(source.GetFileName()));
    if (!extension.empty()) extension.erase(0, 1);
    if (extension.size() > kMaxExtensionLength) extension.resize(kMaxExtensionLength);
    return extension;
}

} // namespace

void SnapshotWriterSZX::WriteMicrodrives()
{
    const auto* device = dynamic_cast<Interface1*>(GetMachine()->GetPeripheral(PERIPHERAL_INTERFACE1));
    if (device == nullptr) return;
    // Microdrive units count from 1, and the block stores the same number; the +3 drives below
    // count from 0.
    for (int unit = 1; unit <= device->GetMicrodriveCount(); ++unit) {
        const Microdrive& drive = *device->GetMicrodrive(unit);
        const DataSource& cartridge = drive.GetCartridge();
        // Without a path there is nothing to refer to, so such a drive gets no block.
        if (cartridge.path.empty()) continue;
        std::vector<uint8_t> name = BytesOf(cartridge.GetFullNameUtf8());
        // The terminating zero belongs to the stored name and is counted in its length: "a.mdr" is
        // saved with length 6.
        name.push_back(0);
        uint8_t* body = AddBlock(SZX_MICRODRIVE, kMicrodriveFixedSize, name).data() + kBlockHeaderSize;
        body[2] = static_cast<uint8_t>(unit);
        body[3] = drive.IsMotorOn() ? 1 : 0;
        utils::WriteLE16(body + 4, static_cast<uint16_t>(drive.GetSectorIndex()));
        const int passed = drive.GetBlockBytesTransferred();
        const auto preamble = static_cast<int>(Microdrive::kPreambleSize);
        // Stores how many preamble bytes are still to pass, the full preamble when none has. With
        // the motor off or the preamble over, the field keeps its zero.
        if (drive.IsMotorOn() && passed < preamble) {
            utils::WriteLE16(body + 6, static_cast<uint16_t>(preamble - passed));
        }
        PutLE32(body + 8, static_cast<uint32_t>(name.size()));
    }
}

void SnapshotWriterSZX::WritePlus3Drives()
{
    auto* plus3 = dynamic_cast<SpeccyPlus3*>(GetMachine());
    // The class alone does not settle the model, so the machine type is tested as well.
    if (plus3 == nullptr || plus3->GetMachineType() != MACHINE_ZXSPECTRUMPLUS3 || plus3->GetFloppy() == nullptr) return;
    const FloppyController& floppy = *plus3->GetFloppy();
    uint8_t* body = AddBlock(SZX_PLUS3_DRIVES, kPlus3DrivesSize).data() + kBlockHeaderSize;
    uint8_t present = 0;
    for (uint8_t unit = 0; unit < FloppyController::kUnitCount; ++unit) {
        if (floppy.GetUnit(unit).connected) ++present;
    }
    // The count and the motor state must be written before the loop below, because `body` is no
    // longer valid once a disk block is added.
    body[0] = present;
    body[1] = floppy.IsMotorOn() ? 1 : 0;

    for (uint8_t unit : {uint8_t{0}, uint8_t{1}}) {
        const DriveUnit& drive = floppy.GetUnit(unit);
        // Drives without a loaded disk, or whose disk has no source to name, are skipped here but
        // still counted above if connected.
        if (!drive.connected || !drive.disk.loaded || drive.disk.source == nullptr) continue;
        const std::vector<uint8_t> name = BytesOf(drive.disk.source->GetFullNameUtf8());
        if (name.empty()) continue;
        uint8_t* disk = AddBlock(SZX_DISK_FILE, kDiskFileFixedSize, name).data() + kBlockHeaderSize;
        disk[2] = unit;
        // The disk name has no terminating zero, unlike a cartridge's: "a.dsk" is saved with
        // length 5.
        PutLE32(disk + 3, static_cast<uint32_t>(name.size()));
    }
}

void SnapshotWriterSZX::WriteTape()
{
    CassettePlayer* deck = GetHost()->GetCassettePlayer();
    if (deck == nullptr || !deck->IsTapeLoaded() || deck->GetSource() == nullptr) return;
    const DataSource& source = *deck->GetSource();
    if (source.bytes.empty()) return;

    // A link works just for a tape that is a file of its own with a known path. Anything else is
    // embedded even when embedding was not asked for, and the log says so.
    const bool linkable = source.kind == DATASOURCE_FILE && !source.path.empty();
    const bool embedded = EmbedsTapeImages() || !linkable;
    if (embedded && !EmbedsTapeImages()) {
        Log("The tape image will be embedded as cannot link to another embedded image or an image within an archive");
    }
    std::vector<uint8_t> data;
    bool compressed = false;
    if (embedded) {
        compressed =
            CompressIfSmaller(data, source.bytes.data(), source.bytes.size(), GetSettings().CompressSZXSnapshot);
    } else {
        // A linked tape stores its path as UTF-8 without a terminating zero. Its flags, image size
        // and extension all stay zero, and the clear kTapeEmbedded bit tells a reader to take the
        // data as a path.
        data = BytesOf(utils::WideToUtf8(source.path));
    }
    uint8_t* body = AddBlock(SZX_TAPE, kTapeFixedSize, data).data() + kBlockHeaderSize;
    utils::WriteLE16(body, static_cast<uint16_t>(deck->GetCurrentBlock()));
    if (embedded) {
        utils::WriteLE16(body + 2, kTapeEmbedded | (compressed ? kTapeCompressed : 0));
        PutLE32(body + 4, static_cast<uint32_t>(source.bytes.size()));
        const std::string extension = TapeExtension(source);
        std::copy(extension.begin(), extension.end(), body + kTapeExtensionOffset);
    }
    // The length of what is stored, while offset 4 holds the image's full size. A 1,000-byte tape
    // compressed to 400 has 1,000 there and 400 here; for a link this is the length of the path.
    PutLE32(body + 8, static_cast<uint32_t>(data.size()));
}
