#pragma once
// The cassette deck of one host: the inserted tape as a list of blocks, the readers
// that build the list from a tape image, the auto-start that types the machine's load
// command, the pulse generator that plays the list into the machine's EAR input, and
// the SAVE recorder that appends blocks made from emulated memory.
//
// Playing: at most one edge is pending, as the machine's one-shot "Tape Edge" event.
// When it fires, the machine hands the deck the time (OnMachineTapeEdge); the deck
// inverts the EAR level where the phase says so, counts the pulse off and computes the
// next one from counters and the block's record, so an edge costs the same whatever
// the block and allocates nothing. A pulse that follows a late edge is shortened by
// the lateness, which keeps the edges on their ideal times on average. Blocks play as
// a queue of phases (pilot, sync, data bits, pause); control blocks (jumps, loops, call
// sequences, stops, select) steer the search for the next block that has pulses.
//
// Paused is a flag beside the phase: a paused deck lets its pending edge arrive, then
// holds until it is resumed. It is also what holds an auto-started tape until it may
// start: the machine's "Start Tape" event resumes it, or, with TapeAutoStopStart, the
// fast loader once the ROM's loader reads the tape.
//
// The deck tells the host's listeners what it does: 9 the block list was built or grew
// (0 after a load, the tape id after a recorded block), 10 a tape was ejected (its id),
// 11 a block was announced (its index), 12 progress of the playing block (0..100), 13
// the deck state changed (the tape id), 24 the deck waits at a select block (0).
#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emulation/MachineTapeDeck.h"
#include "foundation/DataSource.h"
#include "foundation/LSError.h"
#include "foundation/NameTables.h"
#include "tape/CassetteBlock.h"
#include "tape/TapeHostServices.h"
#include "tape/TapePhase.h"

class Machine;
class TapeExpansionBudget;

class CassettePlayer final : public MachineTapeDeck {
public:
    // The ROM's timings, which every Spectrum block plays with unless it says otherwise.
    static constexpr uint16_t kPilotLength = 2168;
    static constexpr uint16_t kHeaderPilotCount = 8064;
    static constexpr uint16_t kDataPilotCount = 3224;
    static constexpr uint16_t kSync1Length = 667;
    static constexpr uint16_t kSync2Length = 735;
    static constexpr uint16_t kZeroLength = 855;
    static constexpr uint16_t kOneLength = 1710;
    static constexpr uint16_t kDefaultPauseMs = 1000;
    // The largest tape image read.
    static constexpr size_t kMaxImageSize = 32 * 1024 * 1024;
    // The "Start Tape" event of an auto-started tape comes this long after the reset.
    static constexpr float kAutoStartDelaySeconds = 4.0f;

    explicit CassettePlayer(TapeHostServices& host);
    ~CassettePlayer();
    CassettePlayer(const CassettePlayer&) = delete;
    CassettePlayer& operator=(const CassettePlayer&) = delete;

    // ---- The tape ---------------------------------------------------------------------
    // Ejects the tape there is (listeners: 10 with its id), reads the image by the file
    // type of its name (a machine of the model the image needs is made when there is
    // none, or another model is needed, or the tape auto-starts) and, with autoStart and
    // the host's auto-load flag, types the machine's load command, resets it and starts
    // the tape paused. An image that no machine here loads (a Jupiter ACE's .tap) is
    // refused with LS_UNSUPPORTED_HARDWARE before anything changes: the deck keeps its
    // tape and the machine stays. Any other failure leaves the deck empty.
    LSError LoadTape(std::shared_ptr<DataSource> source, bool autoStart);
    // LoadTape, without auto-start, into the machine that runs, which is never replaced:
    // an image it cannot read (one that needs another model, or any when there is no
    // machine) is refused with LS_UNSUPPORTED_HARDWARE before anything changes, as one
    // that no machine here loads. A snapshot restores its tape so, into the machine it
    // has just made and is still filling.
    LSError LoadTapeIntoRunningMachine(std::shared_ptr<DataSource> source);
    // Forgets the tape; no listener event of its own.
    void Eject();
    // Appends a block; readers and the SAVE recorder call it. Refuses (LS_BAD_SNAPSHOT,
    // with a load message) group and loop blocks that nest or close nothing open. The
    // new block becomes the current one.
    LSError AddBlock(CassetteBlockKind kind, uint64_t fileOffset, uint64_t length, std::any&& payload);
    // Sends a reader's or the deck's message to the host's load messages and to the log
    // behind `tag`.
    void Report(const char* tag, const std::string& text);
    // Decodes the run-length coded (compression 1) or deflated run-length coded (2)
    // pulses of a .csw file or a TZX CSW recording block into `csw` and adds it as one
    // CSWRecording block, its pulses and the block taken from the reader's `budget`;
    // LS_BAD_SNAPSHOT (or the inflation's status) with a message for data it cannot
    // decode or the budget refuses. A count other than the one `csw` declares only warns.
    LSError DecodeCSW(CassetteBlock::CSWBlock& csw, const uint8_t* data, uint64_t length, uint64_t fileOffset,
                      TapeExpansionBudget& budget);
    // The CPU clock of the current machine in Hz; 0 without one.
    uint32_t ClockHz() const;

    // The bytes that the machines' load commands read: a whole TAP block, a standard
    // speed block's or a PZX data block's data; null for other kinds and past the end.
    const std::vector<uint8_t>* GetBlockBytes(size_t index) const override;
    // GetBlockDataBytes of the block; null past the end.
    const std::vector<uint8_t>* GetBlockData(size_t index) const override;
    size_t GetBlockCount() const override { return m_blocks.size(); }
    bool IsTapeLoaded() const override { return m_loaded; }
    bool GetEarLevel() const override { return m_earLevel; }
    std::vector<CassetteBlock>& GetBlocks() { return m_blocks; }
    size_t GetCurrentBlock() const override { return m_currentBlock; }
    uint32_t GetTapeId() const override { return m_tapeId; }
    uint8_t GetBlockKindId(size_t index) const override;
    const uint8_t* GetCurrentData(size_t& length, int32_t& bytesLeft) const override
    {
        length = m_dataLength;
        bytesLeft = m_bytesLeft;
        return m_data;
    }
    FileType GetFileType() const { return m_fileType; }
    const std::shared_ptr<DataSource>& GetSource() const { return m_source; }
    bool GetFlashLoad() const override { return m_flashLoad; }
    // The texts of the choices of the select block the deck waits at.
    const std::vector<std::string>& GetSelectChoices() const { return m_selectChoices; }

    // ---- Transport ----------------------------------------------------------------------
    TapePhase GetPhase() const { return m_phase; }
    bool IsPaused() const override { return m_paused; }
    // False while waiting at a select block, stopped or recording.
    bool IsPlaying() const override
    {
        return m_phase != TapePhase::Waiting && m_phase != TapePhase::Stopped && m_phase != TapePhase::Recording;
    }
    TapeDeckState GetDeckState() const;
    // Tells the listeners the deck state (13, tape id) when it changed since last time.
    void PublishState();
    // Plays from the current block unless playing already.
    void Play();
    // Holds the deck after its pending edge.
    void Pause() override;
    // Withdraws the pending edge and stops; the current block stays. Nothing happens
    // while waiting at a select block or stopped.
    void Stop() override;
    // Makes `index` the current block, follows the tape's control blocks to the first
    // block with pulses and starts it; false (the deck then stopped on the block where
    // the search ended) when none is left. The deck must hold a tape.
    bool PlayFromBlock(size_t index) override;
    // Continues a paused deck with the next pulse, timed from `absoluteTstate`.
    void Resume(uint64_t absoluteTstate) override;
    // The next byte of the current block's data; past the end it logs, stops the deck
    // and gives 0.
    uint8_t NextDataByte() override;
    // By how many T-states the last edge came after its due time.
    int32_t GetLateness() const { return m_lateness; }

    // ---- The machine's tape events ------------------------------------------------------
    bool OnMachineTapeEdge(uint64_t absoluteTstate, bool& earHigh) override;
    void OnMachineStartTape(uint64_t absoluteTstate) override;

    // ---- SAVE recording -----------------------------------------------------------------
    // Only while recording and for a length above 0: appends a block of the bytes in
    // emulated memory (read through the page tables, the address wrapping at 64 KB) and
    // tells the listeners (9, tape id). False, with nothing changed, otherwise.
    // A TAP block: flag 0x00 for a header, 0xFF for data, the bytes, their XOR checksum.
    bool SaveTAPBlock(uint16_t address, uint16_t length, bool dataBlock) override;
    // A ZX80 program: the bytes from 0x4000.
    bool SaveZX80Block(uint16_t length) override;
    // A ZX81 program: the bytes from 0x4009, and its name.
    bool SaveZX81Block(uint16_t length, const std::string& name) override;

private:
    friend struct CassettePlayerTestAccess;

    // Where PrepareBlock asks the search to go on.
    struct JumpRequest {
        size_t target = 0;
        bool valid = false;
    };

    // A tape image whose bytes are read, before the deck takes it: the file type of its
    // name, the model that needs, and the type whose reader reads it (a TZX image under
    // another name is read as one).
    struct OpenedImage {
        FileType fileType = FILETYPE_NONE;
        MachineType requiredModel = MACHINE_NONE;
        FileType readAs = FILETYPE_NONE;
    };

    // Whether a load may replace the host's machine by the one its image needs.
    enum class MachineChange { Allowed, Refused };

    // What LoadTape and LoadTapeIntoRunningMachine do; with the change refused, an image
    // that needs another machine is turned away as one no machine here loads.
    LSError Load(std::shared_ptr<DataSource> source, bool autoStart, MachineChange change);
    // Reads the image's bytes; changes nothing of the deck.
    LSError OpenImage(const std::shared_ptr<DataSource>& source, OpenedImage& image);
    // Takes the opened image into the emptied deck: the machine it needs, its blocks and,
    // with `autoStart`, the auto-start.
    LSError InsertImage(std::shared_ptr<DataSource> source, const OpenedImage& image, bool autoStart);
    // The model the machine must be replaced by for an image that needs `requiredModel`
    // (MACHINE_NONE: any Spectrum) or for an auto-start; none when the running one serves.
    std::optional<MachineType> MachineToMake(MachineType requiredModel, bool autoRun) const;
    // Makes the machine MachineToMake names; LS_ERROR_CREATING_MACHINE when none could be
    // made.
    LSError ProvideMachine(MachineType requiredModel, bool autoRun);
    void AutoStart(Machine& machine);
    // Appends a recorded block and tells the listeners.
    bool AddRecordedBlock(CassetteBlockKind kind, size_t length, std::any&& payload);
    // The bytes at address + i, wrapping at 64 KB; false without a machine.
    bool ReadMemory(uint16_t address, uint16_t length, std::vector<uint8_t>& out) const;

    // What follows an edge: the phase's next pulse, else the next phase, else the next
    // block with pulses.
    void OnTapeEdge();
    void AnnounceBlock();
    // Sets the deck up for block m_currentBlock and starts its first phase that yields a
    // pulse; false when it has none. Control blocks ask for a jump or a stop instead.
    bool PrepareBlock(JumpRequest& jump, bool& stop);
    void PrepareControlBlock(const CassetteBlock& block, JumpRequest& jump, bool& stop);
    void QueuePausePhases();
    // Starts the queued phases in turn until one yields a pulse; false when none does.
    bool StartNextPhase();
    bool SetPhase(TapePhase phase);
    // Schedules the edge at the end of the phase's next pulse; false when the phase has
    // no more pulses.
    bool NextPulse();
    // The length of the next pulse of the current phase in T-states; 0 ends the phase.
    uint64_t NextPulseLength();
    uint64_t NextDataBitPulse();
    // The phases of recorded and format-specific signals (CassettePlayerSignals.cpp).
    template <typename Record> const Record& CurrentRecord() const
    {
        return m_blocks[m_currentBlock].Payload<Record>();
    }
    uint64_t NextSignalPulseLength();
    uint64_t NextPZXPulseRunPulse();
    uint16_t NextPZXDataPulse();
    uint64_t NextPZXPausePulse();
    uint64_t NextCSWPulse();
    uint64_t NextDirectSamplePulse();
    uint16_t NextGeneralisedPilotPulse();
    uint16_t NextGeneralisedDataPulse();
    uint64_t NextWAVSamplePulse();
    uint64_t NextZX8xPulse();
    // Ends a phase whose record cannot play, with a log line that says why.
    uint64_t EndUnplayablePhase(const char* why);
    // Starts symbol `symbol` of `table` for the generalised data phases: applies its
    // flags to the level and gives its first pulse; 0 (the phase ends) when the table
    // has no such symbol.
    uint16_t StartGeneralisedSymbol(const std::vector<CassetteBlock::GeneralisedSymbol>& table, uint64_t symbol);
    void ApplySymbolFlags(uint8_t flags);
    uint32_t ReadGeneralisedDataSymbol(uint8_t bits);
    // Moves the pilot stream on to its next entry that repeats at least once; false past
    // the end.
    bool NextGeneralisedPilotRun(const CassetteBlock::TZXGeneralisedDataBlock& block);
    void PublishProgress();
    void CancelPendingEdge();

    TapeHostServices& m_host;
    std::vector<CassetteBlock> m_blocks;
    size_t m_currentBlock = 0;
    std::optional<size_t> m_announcedBlock;
    std::shared_ptr<DataSource> m_source;
    // While reading: the open loop and group. While playing: the loop being repeated.
    std::optional<size_t> m_loopStart;
    std::optional<size_t> m_groupStart;
    uint16_t m_loopCount = 0;
    // The call sequence in progress: its block, and the next of its offsets to visit.
    std::optional<size_t> m_callOrigin;
    size_t m_nextCall = 0;
    std::vector<std::string> m_selectChoices;
    TapePhaseQueue m_phaseQueue;

    // The timings of the block being played.
    uint16_t m_pilotLength = kPilotLength;
    uint16_t m_pilotCount = 0;
    uint16_t m_sync1Length = kSync1Length;
    uint16_t m_sync2Length = kSync2Length;
    uint16_t m_zeroLength = kZeroLength;
    uint16_t m_oneLength = kOneLength;
    uint16_t m_pauseMs = kDefaultPauseMs;
    uint8_t m_usedBits = 8;
    std::span<const uint16_t> m_pulseSequence;
    size_t m_sequenceIndex = 0;

    // Cursors of the recorded and format-specific signals, all of the current block.
    uint64_t m_pulsEntry = 0;  // PZX pulse list: the entry being played
    uint64_t m_position = 0;   // CSW: next pulse; direct recording: next sample; PZX data:
                               // current bit; ZX80/ZX81: bit of the current byte
    uint64_t m_bitPulse = 0;   // PZX data: next pulse of the current bit
    uint64_t m_totalBits = 0;  // direct recording: samples in the block
    uint64_t m_samplePos = 0;  // WAV: next sample
    uint64_t m_leadMicros = 0; // ZX80/ZX81: leading silence still to play
    // Generalised data: the symbol being played, the data symbols played, the next pulse
    // of the symbol, the pilot stream entry and its repetitions left, and the data bits.
    uint64_t m_genSymbol = 0;
    uint64_t m_genDataSymbol = 0;
    uint64_t m_genPulse = 0;
    uint64_t m_genStream = 0;
    int32_t m_genRepeats = 0;
    const uint8_t* m_genDataPos = nullptr;
    const uint8_t* m_genDataEnd = nullptr;
    int32_t m_genBitsLeft = 8; // bits of *m_genDataPos not yet taken

    TapePhase m_phase = TapePhase::Stopped;
    uint64_t m_edgeTime = 0;   // absolute T-state of the last edge
    int32_t m_lateness = 0;
    int32_t m_scheduledDelay = 0;
    int32_t m_edgeCount = 0;   // pulses left in the phase; -1: not started
    const uint8_t* m_data = nullptr;
    uint64_t m_dataLength = 0;
    uint64_t m_dataPos = 0;
    int32_t m_bytesLeft = 0;   // data bytes not yet played
    int32_t m_bitIndex = 0;
    uint8_t m_currentByte = 0;
    uint32_t m_progress = 0;   // of blocks without plain data bytes
    std::optional<uint32_t> m_lastProgress;
    uint32_t m_tapeId = 0;
    FileType m_fileType = FILETYPE_NONE;
    bool m_earLevel = false;
    bool m_flashLoad = false;
    bool m_paused = false;
    bool m_loaded = false;
    std::optional<TapeDeckState> m_lastState;
};
