#pragma once
// The Jupiter ACE: a Z80 at 3.25 MHz with an 8 KB ROM, 1 KB of video RAM holding
// character codes, 1 KB of write-only character-set RAM, 1 KB of user RAM and an
// optional RAM pack of 16, 32 or 48 KB; a one-bit speaker and a keyboard on the even
// ports. Every 1 KB of the small memories is mirrored below 0x4000.
//
// The video hardware reads the character codes and their shapes on its own, so the
// picture is redrawn from the two memories once per frame rather than per access. The
// interrupt is a fixed pulse at the start of each 65,000 T-state frame.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "emulation/JupiterZ80.h"
#include "emulation/KeyMatrix.h"
#include "emulation/Machine.h"
#include "emulation/SpeccyDisplayFrame.h"
#include "chips/Beeper.h"

class Jupiter : public Machine {
public:
    // Video, character-set and user RAM; a RAM pack adds whole 16 KB units.
    static constexpr uint32_t kBaseRamSize = 3072;
    static constexpr uint32_t kRamPackUnit = 16384;
    static constexpr uint32_t kMaxRamPackUnits = 3;
    // White ink on black paper.
    static constexpr uint8_t kPlainAttribute = 0x07;

    ~Jupiter() override;

    // ---- Machine operations ---------------------------------------------------------
    void BuildMemoryMap() override;
    uint32_t GetFrameTState() override { return m_cpu.m_tstates; }
    SpeccyDisplayFrame* GetDisplay() override { return &m_display; }
    void GetMemoryLayout(MemoryLayout& layout) override;
    // A size other than 3 KB plus 0 to 3 RAM pack units becomes 3 KB.
    bool SetRAMSize(uint32_t size) override;
    void Reset() override;
    const zude80::Z80* GetZ80Const() const override { return &m_cpu; }
    zude80::Z80* GetZ80() override { return &m_cpu; }
    LSError TokeniseBASIC(const std::string& text, std::vector<uint8_t>& out) override;
    // The bytes are text; they come back as the tokenizer understands them.
    LSError ExpandBASIC(const std::vector<uint8_t>& text, std::string& out) override;
    // Plain ASCII only: a control character or a byte above 127 is LS_BAD_PARAM.
    LSError TextToKeys(const std::string& text, KeyboardCommand& out) override;
    // The ROM waits for a key in its input line.
    bool IsReadyForKey() override;
    void SetINTLineLow() override { m_cpu.m_intLine = 0; }
    void SetINTLineHigh() override { m_cpu.m_intLine = 1; }
    void OnFrameStart() override { m_cpu.m_intLine = 0; }
    // Redraws the picture.
    void OnFrameEnd() override;
    void KeepWatchedAccesses() override { m_cpu.KeepWatchedPages(); }

    // ---- The machine's side of the bus ------------------------------------------------
    // An IN: the add-ons on odd ports; on even ports the speaker goes low and the
    // keyboard answers.
    uint8_t ReadPort(uint16_t port);
    // An OUT: an even port drives the speaker high; the EME Sound Box sees every write.
    void WritePort(uint16_t port, uint8_t value);

    // The address space from 0x2000 to RAM top as the CPU reads it, every mirror filled
    // and the write-only character set included; the bytes below 0x2000 are left 0.
    void GetRAMImage(std::vector<uint8_t>& image);

    uint16_t GetRamTop() const { return m_ramTop; }
    Beeper& Speaker() { return m_speaker; }
    JupiterZ80& Cpu() { return m_cpu; }

protected:
    // Loads the ROM, sizes RAM from JupiterRAMSize, sets the timings and the memory map
    // and starts the frame events: PowerOn has nothing left to do.
    Jupiter(MachineHostServices* host, const MachineConfig& config);
    friend std::unique_ptr<Machine> ConstructMachine(MachineType type, MachineHostServices* host,
                                                     const MachineConfig& config);

private:
    // Sizes RAM (new bytes 0), rebuilds the map, resets the CPU and the add-ons.
    void ApplyRamSize(uint32_t size);
    uint8_t ApplyKeyboard(uint16_t port, uint8_t value);
    void DrawPicture();

    JupiterZ80 m_cpu;
    KeyboardPort m_keyboard;
    SpeccyDisplayFrame m_display;
    Beeper m_speaker;
    uint16_t m_ramTop = 0x3FFF;
};
