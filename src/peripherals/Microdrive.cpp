/*
 * Keeps one cartridge as sectors in memory and lets a polling, reading and writing machine move a
 * head over them. Loading parses a source into sectors, rewinds the head and tells the host;
 * ejecting saves permitted changes before everything is cleared. Status polls count down gap and
 * sync, while head updates choose the block that the following byte reads or writes work on. Reads
 * and writes share the sector and byte index, but only writes count the bytes of the block, so a
 * head update has to come before each new block written.
 */
#include "peripherals/Microdrive.h"

#include <algorithm>
#include <utility>

#include "emulation/MachineHostServices.h"
#include "foundation/FileUtils.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"

namespace {

constexpr int kMicrodriveWarning = 1;
constexpr int kMessageError = 2;
// The index of the last byte of the header block and of the data block: a read leaves
// the head there until it is positioned again.
constexpr int kLastHeaderByte = static_cast<int>(MdrCartridge::kHeaderSize) - 1;
constexpr int kLastSectorByte = static_cast<int>(MdrCartridge::kSectorSize) - 1;
constexpr int kDataStart = static_cast<int>(MdrCartridge::kHeaderSize);

void LogMicrodrive(const std::string& text) { GetLogger()->Write(0, "[MDRV] " + text); }

// Ten zero bytes and two 0xFF bytes: what the ROM writes before every block.
bool IsValidPreamble(const std::array<uint8_t, Microdrive::kPreambleSize>& preamble)
{
    // All twelve positions must match; one wrong byte makes the whole preamble invalid.
    return std::all_of(preamble.begin(), preamble.begin() + 10, [](uint8_t b) { return b == 0x00; }) &&
           preamble[10] == 0xFF && preamble[11] == 0xFF;
}

} // namespace

// Starts with an empty source instead of null, because HasCartridge and GetCartridge dereference
// the pointer unchecked.
Microdrive::Microdrive(MachineHostServices* host, int unit)
    : m_host(host), m_unit(unit), m_cartridge(std::make_shared<DataSource>())
{
}

// Ejecting can save the cartridge and call the host, so a non-null host must outlive the drive.
Microdrive::~Microdrive() { Eject(); }

LSError Microdrive::InsertCartridge(std::shared_ptr<DataSource> source, bool writeProtected, CartridgeOrigin origin)
{
    // Goes first so that changes reach the old file before the new source is read, which matters
    // when both are the same file.
    Eject();
    return LoadMdrCartridge(std::move(source), writeProtected, origin);
}

LSError Microdrive::LoadMdrCartridge(std::shared_ptr<DataSource> source, bool writeProtected, CartridgeOrigin origin)
{
    // Emptied before any check, so every early return below leaves no cartridge behind.
    Clear();
    if (source == nullptr) return LS_BAD_PARAM;

    source->acceptedExtensions = {".mdr"};
    if (!source->Load(source->bytes, kLoadLimit)) {
        LogMicrodrive("The .mdr cartridge " + source->GetFullNameUtf8() + " could not be loaded: " +
            StatusToString(source->status));
        return source->status;
    }
    // Taken now because the source is moved from below, while the later messages still need its
    // name.
    const std::string name = source->GetFullNameUtf8();
    if (m_sectors.Parse(source->bytes) != LS_OK) {
        LogMicrodrive("The .mdr cartridge " + name + " has a length of " + std::to_string(source->bytes.size()) +
            " bytes, which no cartridge has");
        return LS_BAD_SNAPSHOT;
    }

    m_cartridge = std::move(source);
    m_origin = origin;
    // An archive cannot be written back; neither can a file the user marked read-only.
    m_writeProtected = writeProtected || m_cartridge->kind == DATASOURCE_ARCHIVE_MEMBER;

    // One trailing byte is the flag and passes silently. A file of 1089 bytes holds two sectors
    // (1086) and leaves 3, so it loads with a warning.
    const size_t trailing = m_sectors.GetTrailingBytes();
    if (trailing > 1) {
        QueueMessage("The file length of the Microdrive cartridge image " + name + " has " +
                         std::to_string(trailing) + " unexpected bytes on the end.\n\n" +
                         "The cartridge may not work as expected.",
                     kMicrodriveWarning);
    }
    LogMicrodrive("The .mdr cartridge " + name + " contains " + std::to_string(m_sectors.SectorCount()) + " sectors");
    if (m_sectors.HasFlag()) {
        LogMicrodrive("  It also contains a trailing read-only flag byte, with value " +
            utils::DollarHex2(m_sectors.GetFlagByte()) + ": " +
            (m_sectors.GetFlagValue() ? "read-only" : "read/write"));
    }
    if (!IsWriteProtected() && m_cartridge->IsReadOnly()) m_writeProtected = true;

    m_gapCountdown = kGapPolls;
    m_syncCountdown = kGapPolls;
    m_sector = 0;
    m_index = 0;
    Notify(kEventMicrodriveCartridge, m_unit);
    return LS_OK;
}

void Microdrive::Eject()
{
    if (!HasCartridge()) {
        Clear();
        return;
    }
    // Must run before Clear, which discards the path, the origin and the sectors that saving
    // needs.
    if (!IsWriteProtected() && m_modified && MayWriteBack()) {
        const LSError status = WriteBack();
        if (status != LS_OK) {
            const std::string name = m_cartridge->GetFullNameUtf8();
            LogMicrodrive("Writing the changed cartridge " + name + " back failed: " + StatusToString(status));
            QueueMessage("The changes to the Microdrive cartridge " + name +
                             " could not be written back to its file, so they are lost (" +
                             StatusToString(status) + ").",
                         kMessageError);
        }
    }
    Clear();
    Notify(kEventMicrodriveCartridge, m_unit);
}

bool Microdrive::MayWriteBack() const
{
    return m_origin == CartridgeOrigin::UserFile && m_cartridge->kind == DATASOURCE_FILE;
}

LSError Microdrive::WriteBack()
{
    // Checked here as well as in Eject, since this method is public and can be called directly.
    if (!MayWriteBack()) return LS_NOT_SUPPORTED;
    if (m_cartridge->path.empty()) return LS_BAD_PARAM;
    const LSError status = SaveMdrCartridge(m_cartridge->path);
    if (status == LS_OK) Notify(kEventMicrodriveCartridge, m_unit);
    return status;
}

LSError Microdrive::SaveMdrCartridge(const std::wstring& path)
{
    if (m_sectors.IsEmpty()) return LS_NOT_SUPPORTED;
    if (!utils::WriteFileBytes(path, m_sectors.Serialise())) return LS_ERROR_SAVING_FILE;
    // Reached only after a successful write; a failed one keeps the mark, so a later eject tries
    // again.
    m_modified = false;
    return LS_OK;
}

// Leaves the motor and the head position alone. A stale sector index does no harm to ReadByte and
// WriteByte, which test for an empty cartridge before using it.
void Microdrive::Clear()
{
    m_cartridge = std::make_shared<DataSource>();
    m_origin = CartridgeOrigin::Embedded;
    m_sectors.Clear();
    m_writeProtected = false;
    m_modified = false;
}

void Microdrive::SetMotor(bool on)
{
    // Only the change from off to on restarts the gap; switching on a running motor leaves its
    // countdowns and head undisturbed.
    const bool starting = on && !m_motorOn;
    m_motorOn = on;
    if (!starting) return;
    m_gapCountdown = kGapPolls;
    m_syncCountdown = kGapPolls;
    // Matches the 0 passed next, so the elapsed time is 0 and the start itself does not skip a
    // block.
    m_lastHeadUpdate = 0;
    UpdateHead(0);
}

void Microdrive::PollStatus(uint8_t& status)
{
    if (IsWriteProtected()) status &= static_cast<uint8_t>(~0x01);
    // The signals are active low: bits 1 and 2 stay set for 15 polls, then are cleared for 16, the
    // last of which reloads both counters. One cycle is thus 31 polls.
    if (m_gapCountdown > 0) {
        --m_gapCountdown;
        return;
    }
    status &= static_cast<uint8_t>(~0x06);
    if (m_syncCountdown > 0) {
        --m_syncCountdown;
    } else {
        m_gapCountdown = kGapPolls;
        m_syncCountdown = kGapPolls;
    }
}

void Microdrive::UpdateHead(uint64_t now)
{
    // The head only ever rests at the start of the header block or of the data block.
    if (m_index > 0 && m_index < kDataStart) {
        // A header read to its end rests at 14 and moves to 15; a data block read to its end rests
        // at 542 and moves to the next sector. Positions 0 and 15 are block starts already and
        // stay.
        m_index = kDataStart;
    } else if (m_index > kDataStart) {
        NextSector();
    }
    m_blockLength = static_cast<int>(m_index < kDataStart ? MdrCartridge::kHeaderSize : MdrCartridge::kDataBlockSize);
    m_blockBytesTransferred = 0;

    // A count lower than the last one gives 0; the unsigned subtraction would otherwise wrap to a
    // huge delta and skip a block.
    const uint64_t delta = now >= m_lastHeadUpdate ? now - m_lastHeadUpdate : 0;
    if (LogLevelAtLeast(&Settings::ZXInterface1LogLevel, 3)) LogMicrodrive("Reset GAP and Sync. Delta " + std::to_string(delta));
    // Polled so rarely that the tape has run on past this block.
    if (delta > kBlockPassTstates) NextSector();
    m_lastHeadUpdate = now;
}

uint8_t Microdrive::ReadByte()
{
    if (m_sectors.IsEmpty()) return 0xFF;
    const uint8_t value = m_sectors.GetSector(static_cast<size_t>(m_sector))[static_cast<size_t>(m_index)];
    // At 14 and 542 the index holds, so further reads repeat that byte until UpdateHead moves on.
    if (m_index != kLastHeaderByte && m_index != kLastSectorByte) ++m_index;
    return value;
}

void Microdrive::WriteByte(uint8_t value)
{
    if (IsWriteProtected() || m_sectors.IsEmpty()) return;
    const int preambleSize = static_cast<int>(kPreambleSize);
    if (m_blockBytesTransferred < preambleSize) {
        if (LogLevelAtLeast(&Settings::ZXInterface1LogLevel, 3)) {
            LogMicrodrive("Writing preamble byte of " + utils::DollarHex2(value) + " for preamble #" +
                std::to_string(m_blockBytesTransferred) + ", written for sector #" + std::to_string(m_sector) +
                ", cursor: " + std::to_string(m_index));
        }
        m_preamble[static_cast<size_t>(m_blockBytesTransferred)] = value;
        if (m_blockBytesTransferred == preambleSize - 1) {
            if (LogLevelAtLeast(&Settings::ZXInterface1LogLevel, 3)) {
                LogMicrodrive("Preamble written for sector #" + std::to_string(m_sector) + ", cursor: " + std::to_string(m_index));
            }
            if (IsValidPreamble(m_preamble)) {
                MdrCartridge::Sector& sector = m_sectors.GetSector(static_cast<size_t>(m_sector));
                // The mark depends on where the head stands. An invalid preamble neither clears an
                // earlier mark nor stops the block bytes from being stored.
                if (m_index == 0) sector[MdrCartridge::kHeaderPreambleSeen] = 1;
                if (m_index == kDataStart) sector[MdrCartridge::kDataPreambleSeen] = 1;
            }
        }
    } else if (m_blockBytesTransferred < m_blockLength + preambleSize) {
        // The count includes the 12 preamble bytes: a header is stored at counts 12 to 26, a data
        // block at 12 to 539. Later bytes are counted but dropped.
        if (LogLevelAtLeast(&Settings::ZXInterface1LogLevel, 4)) {
            LogMicrodrive("Writing byte of " + utils::DollarHex2(value) + " at sector #" + std::to_string(m_sector) +
                ", cursor: " + std::to_string(m_index) +
                " (m_blockBytesTransferred = " + std::to_string(m_blockBytesTransferred) + ")");
        }
        m_sectors.GetSector(static_cast<size_t>(m_sector))[static_cast<size_t>(m_index)] = value;
        m_modified = true;
        // A full header write ends at 15, already the data block's start; a full data write passes
        // 542 and wraps to the next sector.
        if (++m_index > kLastSectorByte) NextSector();
    }
    ++m_blockBytesTransferred;
}

void Microdrive::NextSector()
{
    const int count = static_cast<int>(m_sectors.SectorCount());
    // The tape is a loop, so the last sector leads back to 0; the zero test avoids a modulo by
    // zero.
    m_sector = count == 0 ? 0 : (m_sector + 1) % count;
    m_index = 0;
}

void Microdrive::Notify(ListenerEvent event, int value) const
{
    if (m_host != nullptr) m_host->NotifyListeners(event, value);
}

void Microdrive::QueueMessage(const std::string& text, int kind) const
{
    if (m_host != nullptr) m_host->QueueMessage(text, kind);
}
