#pragma once
// The SZX snapshot reader. It checks the file header, asks the host for a machine of
// the model the header names, then hands each block to the handler of its id, which
// writes straight into that machine. Blocks may come in any order and repeat (a later
// one is applied over the earlier); an id the program does not know is skipped. The
// first failing block ends the load with the blocks before it applied. Every block
// applies to the Spectrum the header made: one that finds no Spectrum there is refused,
// and a tape the block names goes into the deck only when that Spectrum reads it, for
// nothing in the load may replace the machine.
//
// Every block is checked against its size before a field is read: a block shorter than
// its fixed fields is refused with "Insufficient data in block", and compressed data is
// never inflated past the size its block declares or the device can hold.
//
// Media a snapshot names (microdrive cartridges, disks, a linked tape) are loaded from
// their files but never written back to them: a snapshot's cartridge is not a file the
// user inserted.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "snapshot/SZXFormat.h"
#include "snapshot/SnapshotReader.h"

class Interface1;

// One block of the file: its id, its size and a pointer to its data, which the handler
// reads in place.
struct SZXBlock {
    const uint8_t* data;
    uint32_t size;
    szx::SZXBlockType type;
};

class SnapshotSZX final : public SnapshotReader {
public:
    static constexpr std::string_view kTag = "[SZXR] ";

    SnapshotSZX(SnapshotHostServices* host, std::shared_ptr<DataSource> data);

private:
    using Handler = void (SnapshotSZX::*)(const SZXBlock&, LSError&);
    static const Handler kHandlers[szx::SZX_UNKNOWN];

    LSError Decode() override;
    LSError ReadBlock();
    size_t RemainingBytes() const { return DataSize() - m_position; }
    // Passes when the block holds `fixedPart` + `payloadLength` bytes; otherwise reports
    // the shortfall and sets `status` to LS_BAD_SNAPSHOT.
    bool CheckBlockSize(const SZXBlock& block, size_t fixedPart, size_t payloadLength, LSError& status);
    void Report(const std::string& text) const { SnapshotReader::Report(kTag, text); }
    void Log(const std::string& text) const;
    // The machine id's model; none (after any report) when the file cannot be loaded.
    std::optional<MachineType> ChooseModel(uint8_t machineId);

    // ---- Core blocks (SnapshotSZXCore.cpp) -------------------------------------------
    void ReadCreator(const SZXBlock& block, LSError& status);
    void ReadCPURegisters(const SZXBlock& block, LSError& status);
    void ReadSpecRegisters(const SZXBlock& block, LSError& status);
    void ReadRAMPage(const SZXBlock& block, LSError& status);
    LSError InflateRAMPage(uint8_t* page, const SZXBlock& block);
    void ReadROM(const SZXBlock& block, LSError& status);
    void ReadKeyboard(const SZXBlock& block, LSError& status);
    void ReadJoystick(const SZXBlock& block, LSError& status);
    void ApplyJoystickType(int player, uint8_t szxType);
    // Hands the joystick settings this file changed to the running machine.
    void ApplySettingsToMachine();

    // ---- Sound chip, interfaces and Multiface (SnapshotSZXDevices.cpp) ---------------
    void ReadAY(const SZXBlock& block, LSError& status);
    void ReadInterface1(const SZXBlock& block, LSError& status);
    void ReadInterface1ROM(const SZXBlock& block, Interface1& device, uint16_t flags, LSError& status);
    void ReadInterface2ROM(const SZXBlock& block, LSError& status);
    void ReadMultiface(const SZXBlock& block, LSError& status);

    // ---- Storage media (SnapshotSZXMedia.cpp) ----------------------------------------
    void ReadMicrodrive(const SZXBlock& block, LSError& status);
    void ReadPlus3Drives(const SZXBlock& block, LSError& status);
    void ReadDiskFile(const SZXBlock& block, LSError& status);
    void ReadTape(const SZXBlock& block, LSError& status);

    // ---- Printer and small devices (SnapshotSZXPrinter.cpp) --------------------------
    void ReadPrinter(const SZXBlock& block, LSError& status);
    void ReadPrinterPaper(const SZXBlock& block, LSError& status);
    LSError ParsePrinterPaper(const SZXBlock& block);
    void ReadSpeech(const SZXBlock& block, LSError& status);
    void ReadMouse(const SZXBlock& block, LSError& status);
    void ReadFullerOrator(const SZXBlock& block, LSError& status);
    void ReadSpecDrum(const SZXBlock& block, LSError& status);

    // The current block's id without its NUL bytes, for messages.
    std::string m_blockId;
    // Where the next block header starts.
    size_t m_position = 0;
    // Major x 256 + minor.
    uint16_t m_version = 0;
};
