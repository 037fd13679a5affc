#pragma once
// What every ZX Spectrum shares: the frame timings and the ULA's per-T-state contention
// table, the ULA port (keyboard half-rows, EAR input, border, speaker), the ports of a
// built-in AY chip, the floating bus, the fixed order in which add-ons see port
// accesses, the frame events (screen capture, FLASH, border summary, the INT pulse) and
// the reset of the CPU. The models add their memory and paging.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "basictext/CharacterSets.h"
#include "emulation/FastLoader.h"
#include "emulation/KeyMatrix.h"
#include "emulation/Machine.h"
#include "emulation/MachineInputRecorder.h"
#include "emulation/SpecZ80.h"
#include "emulation/SpeccyDisplayFrame.h"
#include "chips/AY8912.h"
#include "chips/Beeper.h"

class Speccy : public Machine {
public:
    // The ULA's contention delay by position within the contended part of a line.
    static constexpr std::array<uint8_t, 8> kUlaContentionPattern = {6, 5, 4, 3, 2, 1, 0, 0};
    static constexpr uint8_t kPortFEAfterReset = 0x18;

    ~Speccy() override;

    // ---- Machine operations ---------------------------------------------------------
    uint32_t GetFrameTState() override { return m_cpu.m_tstates; }
    void GetRAMPageIds(std::vector<uint8_t>& ids) override;
    bool LoadCustomROMs(const std::vector<uint8_t>& data, uint32_t firstSlot) override;
    bool GetCustomROMs(std::vector<uint8_t>& out) override;
    std::span<uint8_t> GetRAMPage(uint8_t page) override;
    SpeccyDisplayFrame* GetDisplay() override { return &m_display; }
    LSError ApplyAssembledMemory(const std::map<uint8_t, AssembledMemory>& blocks, bool writtenOnly) override;
    LSError GenerateTapeImage(const std::map<uint8_t, AssembledMemory>& blocks, const AssembledTapeOptions& options,
                              MachineTapeImageWriter& writer) override;
    void GetMemoryLayout(MemoryLayout& layout) override;
    void UpdateFlash() override;
    void Reset() override;
    void AppendStateDump(std::vector<std::string>& lines) override;
    void RefreshDisplay() override { CaptureScreen(); }
    const zude80::Z80* GetZ80Const() const override { return &m_cpu; }
    zude80::Z80* GetZ80() override { return &m_cpu; }
    bool PagesDiffer(const PagedAddress& first, const PagedAddress& second) override;
    LSError TokeniseBASIC(const std::string& text, std::vector<uint8_t>& out) override;
    LSError ExpandBASIC(const std::vector<uint8_t>& text, std::string& out) override;
    LSError TextToKeys(const std::string& text, KeyboardCommand& command) override;
    bool IsReadyForKey() override;
    int GetKeyHoldFrames() override;
    std::optional<std::string> GetTapeLoadCommand(const MachineTapeDeck& deck) override;
    void RestoreFrameEvents() override;
    void ResyncFrameEvents() override { RestoreFrameEvents(); }
    void SetINTLineLow() override;
    void SetINTLineHigh() override;
    void OnFrameStart() override;
    // Opens a frame of an input recording at the frame interrupt, which it accepts at
    // once; right after an EI it waits one T-state (and again after another EI).
    void StartRZXFrame();
    void OnFrameEnd() override;
    void KeepWatchedAccesses() override { m_cpu.KeepWatchedPages(); }
    LSError DumpUserVariables(std::vector<BasicVariable>& entries) override;
    LSError DumpBASIC(std::vector<ListingLine>& lines) override;
    LSError DumpBASICFromTape(const MachineTapeDeck& deck, std::vector<ListingLine>& lines) override;

    // ---- Spectrum operations, overridden by the models ------------------------------
    // Writes the model's clock, frame, line and contention values into m_timings.
    virtual void SetTimings() { m_timings = GetTraits().timings; }
    // A RAM image from 0x4000 on, through the CPU's write page table.
    virtual void LoadRAMImage(std::span<const uint8_t> image);
    // The machine type as the state formats see it.
    virtual int GetModelId() { return m_machineType; }
    // Extra T-states for an access at `position` within the contended part of a line.
    virtual uint8_t GetContentionDelay(uint32_t position) { return kUlaContentionPattern[position & 7]; }
    virtual bool SupportsLateTimings() { return true; }
    virtual bool Has7FFDPaging() { return false; }
    // Whether 48 BASIC runs (always on the 16K and 48K): typing and the tape's load
    // command then go the 48K way.
    virtual bool Runs48Basic() { return true; }
    virtual bool Has1FFDPaging() { return false; }
    virtual void Write7FFD(uint8_t /*value*/) {}
    virtual void Write1FFD(uint8_t /*value*/) {}
    virtual uint8_t GetLast7FFD() { return 0xFF; }
    virtual uint8_t GetLast1FFD() { return 0xFF; }
    // A 16 KB RAM page, or null when the model has none of that number.
    virtual uint8_t* GetRAMPagePointer(uint8_t page) = 0;
    // The 6,912 bytes of the screen being displayed; the screen loaders write into it.
    virtual uint8_t* GetScreenMemory() = 0;
    // An OUT reaching the machine: the add-ons in their fixed order, the built-in AY,
    // then the ULA on even ports.
    virtual void WritePort(uint16_t port, uint8_t value);
    // An IN reaching the machine: the add-ons, the built-in AY, then the floating bus on
    // odd ports or the ULA (EAR and keyboard) on even ones.
    virtual uint8_t ReadPort(uint16_t port);
    // What an odd port that nobody answers reads: the byte the ULA is fetching.
    virtual uint8_t ReadFloatingBus(uint16_t port);
    // A CPU write to 0x4000-0x5AFF, before memory changes.
    virtual void OnScreenWrite(uint16_t address, uint8_t value) = 0;
    // Copies the displayed screen into the display frame's line buffer.
    virtual void CaptureScreen() = 0;

    // ---- Shared services ----------------------------------------------------------
    // The keywords of the model's BASIC: the 48K set on the 16K and 48K, else the 128K's.
    const CharMap& GetCharacterMap() const;
    // The middle T-states of an I/O cycle; the bus adapter charges the first and last.
    void ApplyIOContention(uint16_t port);
    // Takes an interrupt now, whatever the frame's INT pulse says.
    bool ForceInterrupt();
    // The running program's ED FB: loads level `level` of the current multi-level
    // snapshot at `address`, and queues an error message when that fails. Nothing
    // happens while no such snapshot is loaded.
    void OnSLTLevelTrap(uint16_t address, uint8_t level);
    // Marks the machine as driven by an input recording's instruction counts; the
    // frame events' resynchronisation removes the mark.
    void AddRCountdownBreakpoint();
    // Frame interrupts an input recording forced after a frame of at most four fetches.
    void CountRetriggeredInterrupt() { ++m_retriggeredInterrupts; }
    uint32_t RetriggeredInterrupts() const { return m_retriggeredInterrupts; }
    // The colour that covers most of the displayed screen.
    uint8_t GetDominantScreenColour() { return DominantScreenColour(GetScreenMemory()); }

    // The delay of a memory cycle starting at frame T-state t over a contended bank.
    uint8_t ContentionDelay(uint32_t t) const { return m_cpu.m_bus.DelayAt(t); }
    bool IsContended(uint16_t address) const { return m_contendedBanks[address >> 13]; }

    uint8_t GetLastPortFE() const { return m_lastPortFE; }
    // The last ULA output as a snapshot restores it, without the effects of an OUT.
    void SetLastPortFE(uint8_t value) { m_lastPortFE = value; }
    // The issue 2 keyboard's EAR behaviour (16K and 48K).
    bool IsIssue2() const { return m_issue2; }
    void SetIssue2(bool issue2) { m_issue2 = issue2; }
    // Whether the machine counts as running late timings for the state files: the
    // LateTimings setting when it was made, or what a loaded state file said. The
    // emulated timings follow the setting.
    bool GetLateTimingMark() const { return m_lateTimingMark; }
    void SetLateTimingMark(bool late) { m_lateTimingMark = late; }
    // The border bits (0-2) of the last ULA output, as a snapshot restores them; the
    // other bits stay.
    void SetBorderColour(uint8_t colour) { m_lastPortFE = static_cast<uint8_t>((m_lastPortFE & ~7) | (colour & 7)); }
    // The last byte a CPU cycle moved over a contended page (the +2A/+3 floating bus).
    uint8_t GetLastContendedByte() const { return m_cpu.m_bus.contendedByte; }
    uint8_t GetPageC000() const { return m_pageC000; }
    uint16_t GetRamTop() const { return m_ramTop; }
    uint32_t GetFlashCounter() const { return m_flashCounter; }
    AY8912* GetAY() { return m_ay.get(); }
    Beeper* GetSpeaker() { return m_speaker.get(); }
    SpecZ80& Cpu() { return m_cpu; }
    const FastLoader& GetFastLoader() const { return m_fastLoader; }

protected:
    Speccy(MachineType type, MachineHostServices* host, const MachineConfig& config);

    // Geometry, the model's values, late timings and the contention table.
    void SetupTimings();
    // A new speaker, the CPU's frame counters, an empty display frame, the frame events.
    void ResetFrameState();

    // Where the beam is at frame T-state t: the display line (negative above the
    // screen) and the character column being fetched.
    struct BeamPosition {
        int32_t line;
        int32_t column;
    };
    BeamPosition BeamAt(uint32_t t) const;

    std::unique_ptr<AY8912> m_ay;
    std::unique_ptr<Beeper> m_speaker;
    KeyboardPort m_keyboard;
    uint8_t m_lastPortFE = kPortFEAfterReset;
    uint8_t m_pageC000 = 0xFF;
    SpecZ80 m_cpu;
    uint16_t m_ramTop = 0;
    uint32_t m_flashCounter = 0;
    bool m_issue2 = false;
    bool m_lateTimingMark = false;
    std::vector<uint8_t> m_contention;    // delay by frame T-state, read through the CPU's fast bus
    std::array<bool, 8> m_contendedBanks{}; // by 8 KB bank of the address space
    SpeccyDisplayFrame m_display;
    bool m_intAcceptedInPulse = false;
    uint32_t m_retriggeredInterrupts = 0;
    // The mark of AddRCountdownBreakpoint beside its marker breakpoint; RestoreFrameEvents
    // clears both.
    bool m_drivenByRecording = false;
    // The host's input recorder (it outlives the machine); null without a host.
    MachineInputRecorder* m_recorder = nullptr;
    int32_t m_deferredRzxEvent = 0;
    FastLoader m_fastLoader{*this};

    // Whether a playing input recording answers this machine's INs. Every IN asks, so
    // a machine no recording marked answers from its own field without asking the host.
    bool RecordingAnswersPorts() const { return m_drivenByRecording && PlayingInputRecording(); }

private:
    friend class SpecZ80;

    bool PlayingInputRecording() const;
    // The ULA's answer on an even port: the fast loader's, or EAR and the keys held down.
    uint8_t ReadUla(uint16_t port);
    // The EAR bit: the level of `tape` (the host's deck, given only while it holds a
    // tape), else what was written.
    uint8_t EarBit(const MachineTapeDeck* tape) const;
    // The ROM's SAVE routine caught at its OUT to the ULA: while the deck records, the
    // block it is saving goes to the deck whole and the routine returns at once.
    void TrapSave(uint8_t value);
    uint8_t ApplyKeyboard(uint16_t port, uint8_t value);
};
