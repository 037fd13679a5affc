#pragma once
// One microdrive unit of Interface 1 and the cartridge in it. The cartridge is held
// whole in memory as its list of sectors; an endless tape loop is modelled by a head
// that sits on one byte of one sector. The Interface 1 ROM finds its way along the tape
// by polling the status port: a gap of 15 polls without the sync signal, then 16 with
// it, then the head moves to the start of the next block. Bytes written at the head
// change the sector in memory, and a changed cartridge goes back to its file when it
// leaves the drive.
//
// Only a cartridge file the user put into the drive is ever written back. A cartridge
// that came from inside a snapshot, from a zip archive or from memory, or that code the
// user did not write put in, changes in memory only, whatever name it carries: a
// downloaded snapshot or script package must not be able to overwrite a file on the
// user's disk.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "chips/ListenerEvent.h"
#include "foundation/DataSource.h"
#include "foundation/LSError.h"
#include "peripherals/MicrodriveCartridge.h"

class MachineHostServices;

// Where a cartridge came from, which decides whether its changes may be saved.
enum class CartridgeOrigin {
    UserFile, // a file the user inserted: written back to that file when changed
    Embedded, // carried inside a snapshot: never written back
    Untrusted, // loaded for code the user did not write (a screensaver package): never written back
};

class Microdrive {
public:
    // Status polls without, then with, the sync signal before the head moves on.
    static constexpr int kGapPolls = 15;
    // T-states between two head updates after which the head has left its block.
    static constexpr uint64_t kBlockPassTstates = 60'000;
    static constexpr size_t kPreambleSize = 12;
    // The largest .mdr file taken in (the cartridge check refuses far less).
    static constexpr size_t kLoadLimit = 33'554'432;

    // `host` receives the messages and listener events; it may be null.
    Microdrive(MachineHostServices* host, int unit);
    ~Microdrive();
    Microdrive(const Microdrive&) = delete;
    Microdrive& operator=(const Microdrive&) = delete;

    // Ejects the current cartridge (saving it when allowed) and loads `source`. A failed
    // load leaves the drive empty.
    LSError InsertCartridge(std::shared_ptr<DataSource> source, bool writeProtected,
                            CartridgeOrigin origin = CartridgeOrigin::Embedded);
    // Loads `source` into the drive, replacing what it held without saving it. Errors:
    // the source's load status, or LS_BAD_SNAPSHOT for a length that is no cartridge.
    LSError LoadMdrCartridge(std::shared_ptr<DataSource> source, bool writeProtected,
                             CartridgeOrigin origin = CartridgeOrigin::Embedded);
    // Takes the cartridge out; a changed cartridge the user inserted is written back
    // first, and a failed write-back is logged and put to the user.
    void Eject();
    // Saves the cartridge to the file it came from. LS_NOT_SUPPORTED for a cartridge
    // that may not be written back, LS_BAD_PARAM without a path, LS_ERROR_SAVING_FILE
    // when the file could not be written.
    LSError WriteBack();
    // Writes the cartridge as an .mdr file at `path`, beside it first and renamed over it
    // once complete. LS_NOT_SUPPORTED when the drive holds no sectors.
    LSError SaveMdrCartridge(const std::wstring& path);
    // Empty drive: no cartridge, no sectors, no flags.
    void Clear();

    // Switches the motor; a starting motor begins a fresh gap at the head.
    void SetMotor(bool on);
    // One status poll of a running drive with a cartridge: clears bit 0 of `status` for
    // a write-protected cartridge, bits 1 and 2 while the sync signal is seen.
    void PollStatus(uint8_t& status);
    // Moves the head to the start of a block; `now` is the machine's T-state count.
    void UpdateHead(uint64_t now);
    // The byte under the head; the head moves on except at the last byte of a block.
    uint8_t ReadByte();
    // A byte from the interface: the preamble, then the block at the head.
    void WriteByte(uint8_t value);

    int GetUnit() const { return m_unit; }
    bool IsMotorOn() const { return m_motorOn; }
    bool HasCartridge() const { return !m_cartridge->path.empty(); }
    // Set by the caller or the source, or marked so by the file's own flag byte.
    bool IsWriteProtected() const { return m_writeProtected || (m_sectors.HasFlag() && m_sectors.GetFlagValue()); }
    bool IsModified() const { return m_modified; }
    bool MayWriteBack() const;
    const DataSource& GetCartridge() const { return *m_cartridge; }
    const MdrCartridge& GetSectors() const { return m_sectors; }
    int GetSectorIndex() const { return m_sector; }
    int GetByteIndex() const { return m_index; }
    // Bytes of the current block that passed the head, its preamble first.
    int GetBlockBytesTransferred() const { return m_blockBytesTransferred; }

private:
    void NextSector();
    void Notify(ListenerEvent event, int value) const;
    void QueueMessage(const std::string& text, int kind) const;

    MachineHostServices* m_host;
    int m_unit;
    bool m_motorOn = false;
    std::shared_ptr<DataSource> m_cartridge;
    CartridgeOrigin m_origin = CartridgeOrigin::Embedded;
    bool m_writeProtected = false;
    bool m_modified = false;
    std::array<uint8_t, kPreambleSize> m_preamble{};
    MdrCartridge m_sectors;
    int m_sector = 0;
    int m_index = 0;
    int m_blockBytesTransferred = 0;
    int m_blockLength = static_cast<int>(MdrCartridge::kHeaderSize);
    int m_gapCountdown = kGapPolls;
    int m_syncCountdown = kGapPolls;
    uint64_t m_lastHeadUpdate = 0;
};
