// The SZX blocks of storage media: microdrive cartridges, the +3's drives and disks,
// and the tape in the host's deck. Cartridges and disks are named by file; a tape is
// named by file or carried whole in the block.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "emulation/SpeccyPlus3.h"
#include "foundation/FsPath.h"
#include "foundation/HexText.h"
#include "foundation/LittleEndian.h"
#include "foundation/LSError.h"
#include "foundation/TextEncoding.h"
#include "foundation/ZlibBuffer.h"
#include "peripherals/Interface1.h"
#include "snapshot/SnapshotHostServices.h"
#include "snapshot/SnapshotSZX.h"
#include "tape/CassettePlayer.h"

using namespace szx;

namespace {

// The +3's drives.
constexpr uint8_t kDriveA = 0;
constexpr uint8_t kDriveB = 1;


std::string TextOf(const uint8_t* bytes, size_t length)
{
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

// A linked tape's path as a file may store it: NUL padding at the end, blanks around.
std::string TrimmedPath(std::string text)
{
    while (!text.empty() && text.back() == '\0') text.pop_back();
    const auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
    return first < last ? std::string(first, last) : std::string();
}

bool IsRegularFile(const std::wstring& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(platform::ToFsPath(path), error);
}

// The +3's disk controller; null on every other model (the +2A has none).
FloppyController* FloppyOf(Machine& machine)
{
    auto* plus3 = dynamic_cast<SpeccyPlus3*>(&machine);
    return plus3 != nullptr ? plus3->GetFloppy() : nullptr;
}

} // namespace

void SnapshotSZX::ReadMicrodrive(const SZXBlock& block, LSError& status)
{
    Peripheral* slot = GetMachine()->GetPeripheral(PERIPHERAL_INTERFACE1);
    if (slot == nullptr) {
        Report("A Microdrive cartridge block was encountered before an IF1 block");
        status = LS_BAD_SNAPSHOT;
        return;
    }
    auto* interface1 = dynamic_cast<Interface1*>(slot);
    if (interface1 == nullptr) {
        Report("Unexpected error: if1 == nullptr");
        return;
    }
    if (!CheckBlockSize(block, kMicrodriveFixedSize, 0, status)) return;
    if ((utils::ReadLE16(block.data) & kMicrodriveEmbedded) != 0) {
        Report("Unsupported embedded Microdrive cartridge image");
        return;
    }
    const uint8_t unit = block.data[2];
    // A drive this Interface 1 does not have is as out of range as one no Interface 1
    // can have; the message names the range that applies.
    const bool possible = unit >= 1 && unit <= Interface1::kMaxMicrodrives;
    Microdrive* drive = possible ? interface1->GetMicrodrive(unit) : nullptr;
    if (drive == nullptr) {
        const int highest = possible ? interface1->GetMicrodriveCount() : Interface1::kMaxMicrodrives;
        Report("Warning: ignoring Microdrive cartridge as its drive number is out of range (1-" +
               std::to_string(highest) + ") : " + std::to_string(unit));
        return;
    }
    const uint32_t nameLength = utils::ReadLE32(block.data + 8);
    if (!CheckBlockSize(block, kMicrodriveFixedSize, nameLength, status)) return;
    const std::string name = utils::StringFromFixedField(block.data + kMicrodriveFixedSize, nameLength);
    Report("Cartridge for unit #" + std::to_string(unit) + ": " + name);
    auto cartridge = std::make_shared<DataSource>(name);
    if (!GetHost()->MayOpenLinkedFile(*cartridge)) return;
    // Embedded origin: whatever the snapshot names is never written back to.
    const LSError loaded = drive->InsertCartridge(std::move(cartridge), false, CartridgeOrigin::Embedded);
    if (loaded != LS_OK) Report("Unable to load cartridge: Error code #" + std::to_string(loaded));
}

void SnapshotSZX::ReadPlus3Drives(const SZXBlock& block, LSError& status)
{
    if (!CheckBlockSize(block, kPlus3DrivesSize, 0, status)) return;
    FloppyController* floppy = FloppyOf(*GetMachine());
    if (floppy == nullptr) {
        Report("Ignoring block " + m_blockId + " as the machine has no floppy disk controller");
        return;
    }
    const uint8_t driveCount = block.data[0];
    const bool motorOn = block.data[1] != 0;
    Report(std::to_string(driveCount) + " floppy drives are present, with power " + (motorOn ? "on" : "off"));
    floppy->SetMotor(motorOn);
    floppy->ConnectUnit(kDriveA);
    if (driveCount >= 2) {
        floppy->ConnectUnit(kDriveB);
    } else {
        floppy->DisconnectUnit(kDriveB);
    }
}

void SnapshotSZX::ReadDiskFile(const SZXBlock& block, LSError& status)
{
    if (!CheckBlockSize(block, kDiskFileFixedSize, 0, status)) return;
    const uint8_t drive = block.data[2];
    if (drive >= 2) {
        Report("Invalid drive number in ZXSTDSKFILE: " + std::to_string(drive) + " . Ignoring this block.");
        return;
    }
    const uint32_t nameLength = utils::ReadLE32(block.data + 3);
    if (!CheckBlockSize(block, kDiskFileFixedSize, nameLength, status)) return;
    FloppyController* floppy = FloppyOf(*GetMachine());
    if (floppy == nullptr) {
        Report("Ignoring block " + m_blockId + " as the machine has no floppy disk controller");
        return;
    }
    const std::string name = TextOf(block.data + kDiskFileFixedSize, nameLength);
    Report("Drive " + std::string(1, static_cast<char>('A' + drive)) + ": disk file: " + name);
    auto disk = std::make_shared<DataSource>(name);
    if (!GetHost()->MayOpenLinkedFile(*disk)) return;
    // The controller refuses a disk while its motor runs, as a user's swap would be;
    // a snapshot restores the disk that was in the drive, running motor or not.
    const bool motorOn = floppy->IsMotorOn();
    if (motorOn) floppy->SetMotor(false);
    const LSError inserted = floppy->InsertDisk(drive, disk);
    if (motorOn) floppy->SetMotor(true);
    if (inserted != LS_OK) {
        Report("  Unable to insert disk image: " + name);
        Report("  Error #: " + std::to_string(inserted));
    }
}

void SnapshotSZX::ReadTape(const SZXBlock& block, LSError& status)
{
    if (!CheckBlockSize(block, kTapeFixedSize, 0, status)) return;
    const uint16_t currentBlock = utils::ReadLE16(block.data);
    const uint16_t flags = utils::ReadLE16(block.data + 2);
    const uint32_t expectedLength = utils::ReadLE32(block.data + 4);
    const uint32_t dataLength = utils::ReadLE32(block.data + 8);
    if (!CheckBlockSize(block, kTapeFixedSize, dataLength, status)) return;
    const uint8_t* data = block.data + kTapeFixedSize;

    auto source = std::make_shared<DataSource>();
    if ((flags & kTapeEmbedded) == 0) {
        source->SetPath(utils::Utf8ToWide(TrimmedPath(TextOf(data, dataLength))));
        if (!GetHost()->MayOpenLinkedFile(*source)) return;
        const std::wstring& path = source->fullName;
        if (!IsRegularFile(path)) {
            Report("The linked tape is not available: " + utils::WideToUtf8(path));
            return;
        }
        Report("Linked tape present: " + utils::WideToUtf8(path));
    } else {
        const std::string extension =
            utils::StringFromFixedField(block.data + kTapeExtensionOffset, kTapeExtensionSize);
        Report("Embedded tape image present: " + extension);
        if ((flags & kTapeCompressed) == 0) {
            source->bytes.assign(data, data + dataLength);
        } else {
            // The declared length bounds the expansion, and no tape the deck takes is
            // larger than a block may be.
            const size_t limit = std::min<size_t>(expectedLength, szx::kMaxBlockSize);
            const LSError inflated = utils::Inflate(data, dataLength, source->bytes, limit);
            if (inflated != LS_OK) {
                Report("Unable to inflate the embedded tape image");
                status = inflated;
                return;
            }
            if (source->bytes.size() != expectedLength) {
                Report("Uncompressed embedded tape size (" + std::to_string(source->bytes.size()) +
                       ") is not the expected size of " + std::to_string(expectedLength));
            }
        }
        source->SetName(L"embedded." + utils::Utf8ToWide(extension));
    }

    if (m_recordingPart) {
        Report("Ignoring tape image within the .RZX file: " + source->GetFullNameUtf8());
        return;
    }
    CassettePlayer* deck = GetHost()->GetCassettePlayer();
    if (deck == nullptr) {
        Report("Ignoring the tape image: there is no cassette deck");
        return;
    }
    // The tape goes into the machine this file names, which the deck must never replace
    // while the blocks are still being applied to it.
    const LSError inserted = deck->LoadTapeIntoRunningMachine(source);
    if (inserted != LS_OK) {
        Report("Unable to insert tape into player: " + std::to_string(inserted));
        // A tape the saved Spectrum cannot read (a ZX80's, a ZX81's, a Jupiter ACE's) is
        // refused before the deck changes: the snapshot loads without it.
        if (inserted != LS_UNSUPPORTED_HARDWARE) status = inserted;
        return;
    }
    deck->PlayFromBlock(currentBlock);
}
