#pragma once
// The Sinclair ZX80 and ZX81: one class for both, as they share their hardware but for
// the ROM and the ZX81's NMI generator.
//
// There is no video chip to model. The CPU itself runs the display file in the upper
// half of the address space; the bus adapter turns each opcode fetch there into one
// character cell of the picture (the CPU is handed a NOP, unless the byte has bit 6 set,
// like the HALT that ends each line). The ROM's display routines time everything else
// through three signals that are modelled here at the level they need: the INT taken
// from bit 6 of the refresh register (one per display line), the NMI generator (one
// NMI every 207 T-states, counting the blank lines above and below the picture) and
// VSYNC, started by a keyboard read and ended by any OUT. A line counter, cleared by
// VSYNC and stepped by each INT and NMI, picks the pixel row of the character set.
//
// The picture is drawn into the back of two display frames; the interrupt that finds
// the line counter at 192 has just finished a picture and swaps them, so the screen
// always reads a complete one.
//
// Which ROM runs decides most rules: the ZX81 always runs its own; the ZX80 runs the
// ZX80 ROM, or the ZX81 ROM when ZX80UseZX81ROM is set ("ZX81 rules" below means every
// case but the ZX80 with its own ROM). Only the ZX81 has the NMI generator.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "basictext/CharacterSets.h"
#include "emulation/KeyMatrix.h"
#include "emulation/Machine.h"
#include "emulation/SpeccyDisplayFrame.h"
#include "emulation/ZX81Z80.h"

class ZX81 : public Machine {
public:
    static constexpr uint16_t kRamTop1K = 0x43FF;
    static constexpr uint16_t kRamTop16K = 0x7FFF;
    // White paper, black ink: the attribute of every cell drawn without colour.
    static constexpr uint8_t kPlainAttribute = 0x38;


    // ---- Machine operations ---------------------------------------------------------
    void BuildMemoryMap() override;
    uint32_t GetFrameTState() override { return m_cpu.m_tstates; }
    SpeccyDisplayFrame* GetDisplay() override { return &m_frames[m_frontFrame]; }
    void GetMemoryLayout(MemoryLayout& layout) override;
    // 1024 bytes gives 1 KB of RAM, any other size 16 KB.
    bool SetRAMSize(uint32_t size) override;
    void Reset() override;
    const zude80::Z80* GetZ80Const() const override { return &m_cpu; }
    zude80::Z80* GetZ80() override { return &m_cpu; }
    LSError TokeniseBASIC(const std::string& text, std::vector<uint8_t>& out) override;
    LSError ExpandBASIC(const std::vector<uint8_t>& text, std::string& out) override;
    LSError TextToKeys(const std::string& text, KeyboardCommand& command) override;
    bool IsReadyForKey() override;
    LSError DumpUserVariables(std::vector<BasicVariable>& entries) override;
    LSError DumpBASIC(std::vector<ListingLine>& lines) override;
    // Lists the ZX80 and ZX81 programs among the tape's blocks, each under a line that
    // names the block, and ends with a line of its own.
    LSError DumpBASICFromTape(const MachineTapeDeck& deck, std::vector<ListingLine>& lines) override;
    void GetSystemVariableTables(const SystemVariable* tables[3]) override;
    void KeepWatchedAccesses() override { m_cpu.KeepWatchedPages(); }
    // "LOAD" under the ZX80's rules, else LOAD "".
    std::optional<std::string> GetTapeLoadCommand(const MachineTapeDeck& deck) override;

    // ---- The machine's side of the bus ------------------------------------------------
    // An IN: the add-ons, then on even ports VSYNC and the keyboard.
    uint8_t ReadPort(uint16_t port);
    // An OUT: ends VSYNC, reaches the add-ons and, on the ZX81, switches the NMI generator.
    void WritePort(uint16_t port, uint8_t value);
    // An opcode fetch: the byte the CPU executes, drawing a cell when the fetch comes
    // from the display file.
    uint8_t FetchDisplayByte(uint16_t address);
    // Called by the bus adapter once a maskable interrupt or an NMI has been accepted.
    void OnInterruptAccepted();
    void OnNmiAccepted();
    void SetNMIGenerator(bool on);
    // The "Generate NMI" handler.
    void OnGenerateNMI();

    // The registers a reset or power-on sets; the others keep their values. The Jupiter
    // ACE resets its CPU the same way.
    static void ResetCpu(zude80::Z80& cpu);

    // ---- Tape traps (ZX81Tape.cpp) ----------------------------------------------------
    // Both run at every IN from an even port, after the keyboard was read. The SAVE
    // trap hands the program image to a recording deck and returns from the ROM's SAVE
    // routine; the LOAD trap copies the current block into memory and returns from the
    // ROM's LOAD routine, leaving the deck stopped on the next block.
    void TapeSaveTrap(MachineTapeDeck& deck);
    void TapeLoadTrap(MachineTapeDeck& deck);
    // A program name in ZX81 codes from `address` up to the code with bit 7 set.
    std::string ReadProgramName(uint16_t address) const;

    // ---- BASIC as text (ZX81Basic.cpp) --------------------------------------------
    // The character set and model code that text and listings use: the ZX80's under
    // the ZX80's rules, else the ZX81's.
    const CharMap& GetCharacterMap() const;
    MachineType GetBasicModel() const;

    // ---- Accessors ----------------------------------------------------------------
    // Whether the ZX80 ROM runs (and with it the ZX80's rules).
    bool HasZX80Rom() const { return m_romId == ROM_ZX80; }
    uint8_t GetRomId() const { return m_romId; }
    uint16_t GetRamTop() const { return m_ramTop; }
    uint32_t GetLineCounter() const { return m_linecntr; }
    uint32_t GetTopLine() const { return m_topLine; }
    bool IsNMIGeneratorOn() const { return m_nmiGeneratorOn; }
    bool IsVSyncActive() const { return m_vsyncActive; }
    uint32_t GetColourMode() const { return m_colourMode; }
    SpeccyDisplayFrame& BackFrame() { return m_frames[m_frontFrame ^ 1]; }
    int32_t GetEventGenerateNMI() const { return m_eventGenerateNmi; }
    ZX81Z80& Cpu() { return m_cpu; }

protected:
    // Types MACHINE_ZX80 and MACHINE_ZX81. Loads the ROM, sets the timings and the
    // memory map and starts the frame events: PowerOn has nothing left to do.
    ZX81(MachineType type, MachineHostServices* host, const MachineConfig& config);
    friend std::unique_ptr<Machine> ConstructMachine(MachineType type, MachineHostServices* host,
                                                     const MachineConfig& config);

private:
    // NMI generator off, CPU reset, colour mode off, every add-on reset.
    void ResetHardware();
    // The keyboard half-rows selected by the high byte of `port`, pressed keys clear
    // their bits in `value`: the typed command's keys first, then the host's keyboard.
    uint8_t ApplyKeyboard(uint16_t port, uint8_t value);
    // The attribute of a drawn cell under the Chroma 81's colour mode.
    uint8_t CellAttribute(uint16_t address, uint8_t code) const;
    static void ClearFrame(SpeccyDisplayFrame& frame);

    ZX81Z80 m_cpu;
    KeyboardPort m_keyboard;
    std::array<SpeccyDisplayFrame, 2> m_frames;
    uint8_t m_romId = ROM_ZX81;
    uint16_t m_ramTop = kRamTop16K;
    int32_t m_eventGenerateNmi = 0;
    uint64_t m_lastIntTime = 0;   // absolute T-state of the last accepted INT
    uint64_t m_firstIntTime = 0;  // of the first INT since VSYNC began; 0 none yet
    uint32_t m_linecntr = 0;
    uint32_t m_frontFrame = 0;
    uint32_t m_topLine = 0;       // the display line shown at the top of the picture
    bool m_nmiGeneratorOn = false;
    bool m_vsyncActive = false;
    uint32_t m_colourMode = 0;    // the Chroma 81's: 0 off, 1 character code, 2 attribute file
    // The ZX80's frame count when it last was offered a key (IsReadyForKey).
    uint16_t m_keyFrameSample = 0;
    bool m_keyFrameSampleValid = false;
};
