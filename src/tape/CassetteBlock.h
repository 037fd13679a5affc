#pragma once
// One block of a tape, whatever the image format it came from. Every reader turns its
// file into a flat list of these (the cassette deck owns the list); the deck turns them
// into pulses. A block is its kind, where it sat in the file, its place in the list and
// exactly one payload record, the one the kind names (CassetteBlock::TAPBlock for
// TAPData and so on). The payload sits in a std::any: readers and the deck store and
// read the type the kind names, and any other type throws std::bad_any_cast.
//
// The TZX block ids are the kinds 0x10 to 0x5A; 0x80 upwards are this program's own
// for the other formats. Pulse lengths in the records are in T-states of the emulated
// machine unless a field says otherwise.
#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class CassetteBlockKind : uint32_t {
    StandardSpeedData = 0x10,
    TurboSpeedData = 0x11,
    PureTone = 0x12,
    PulseSequence = 0x13,
    PureData = 0x14,
    DirectRecording = 0x15,
    CSWRecording = 0x18,
    GeneralisedData = 0x19,
    Pause = 0x20,
    GroupStart = 0x21,
    GroupEnd = 0x22,
    JumpToBlock = 0x23,
    LoopStart = 0x24,
    LoopEnd = 0x25,
    CallSequence = 0x26,
    ReturnFromSequence = 0x27,
    SelectBlock = 0x28,
    StopTapeIf48K = 0x2A,
    TextDescription = 0x30,
    MessageBlock = 0x31,
    ArchiveInfo = 0x32,
    HardwareType = 0x33,
    CustomInfo = 0x35,
    GlueBlock = 0x5A,
    TAPData = 0x80,
    PZXHeader = 0x81,
    PZXBrowse = 0x82,
    PZXPulses = 0x83,
    PZXData = 0x84,
    PZXPause = 0x85,
    PZXStop = 0x86,
    WAVSamples = 0x87,
    ZX80Program = 0x88,
    ZX81Program = 0x89,
};

class CassetteBlock {
public:
    // ---- Payload records, one per kind ------------------------------------------------
    struct TZXStandardSpeedDataBlock {
        uint16_t pauseMs = 0;
        std::vector<uint8_t> data; // flag byte, contents, checksum byte
    };
    struct TZXTurboSpeedDataBlock {
        uint16_t pilotPulse = 0;
        uint16_t sync1Pulse = 0;
        uint16_t sync2Pulse = 0;
        uint16_t zeroBitPulse = 0;
        uint16_t oneBitPulse = 0;
        uint16_t pilotPulseCount = 0;
        uint8_t usedBitsInLastByte = 8;
        uint16_t pauseMs = 0;
        std::vector<uint8_t> data;
    };
    struct TZXPureToneBlock {
        uint16_t pulseLength = 0;
        uint16_t pulseCount = 0;
    };
    struct TZXPulseSequenceBlock {
        std::vector<uint16_t> pulseLengths;
    };
    struct TZXPureDataBlock {
        uint16_t zeroBitPulse = 0;
        uint16_t oneBitPulse = 0;
        uint8_t usedBitsInLastByte = 8;
        uint16_t pauseMs = 0;
        std::vector<uint8_t> data;
    };
    struct TZXDirectRecordingBlock {
        uint16_t tStatesPerSample = 0;
        uint16_t pauseMs = 0;
        uint8_t usedBitsInLastByte = 8;
        std::vector<uint8_t> samples; // one bit per sample, most significant bit first
    };
    struct CSWBlock {
        std::string encodingApplication;
        std::vector<uint32_t> pulses; // in samples
        std::vector<uint8_t> headerExtension;
        std::optional<uint32_t> totalPulses;
        uint32_t sampleRate = 0;
        uint16_t pauseMs = 0;
        uint8_t majorVersion = 0;
        uint8_t minorVersion = 0;
        uint8_t compression = 1; // 1 run-length, 2 run-length compressed with zlib
        bool initialLevelHigh = false; // bit 0 of a .csw header's flags
    };
    struct GeneralisedPilotRun {
        uint8_t symbol = 0;
        uint16_t repeatCount = 0;
    };
    struct GeneralisedSymbol {
        uint8_t flags = 0;
        std::vector<uint16_t> pulses; // the alphabet's maximum count, trailing zeros included
    };
    struct TZXGeneralisedDataBlock {
        uint16_t pauseMs = 0;
        uint32_t pilotSymbolCount = 0;
        uint8_t maxPulsesPerPilotSymbol = 0;
        uint16_t pilotAlphabetSize = 0;
        uint32_t dataSymbolCount = 0;
        uint8_t maxPulsesPerDataSymbol = 0;
        uint8_t bitsPerDataSymbol = 0;
        uint16_t dataAlphabetSize = 0;
        std::vector<GeneralisedPilotRun> pilotStream;
        std::vector<GeneralisedSymbol> pilotSymbols;
        std::vector<GeneralisedSymbol> dataSymbols;
        std::vector<uint8_t> data; // the packed data symbols
    };
    struct TZXPauseCommandBlock {
        uint16_t pauseMs = 0;
    };
    struct TZXGroupStartBlock {
        std::string name;
    };
    struct TZXJumpToBlock {
        int16_t relativeJump = 0;
    };
    struct TZXLoopStartBlock {
        uint16_t repetitions = 0;
    };
    struct TZXCallSequence {
        std::vector<int16_t> calls; // relative to the block's own index
    };
    struct TZXReturnFromSequence {};
    struct SelectChoice {
        int64_t targetIndex = 0; // absolute
        std::string text;
    };
    struct TZXSelectBlock {
        std::vector<SelectChoice> choices;
    };
    struct TZXDescriptionBlock {
        std::string text;
    };
    struct TZXMessageBlock {
        std::vector<std::string> lines;
        uint8_t displaySeconds = 0;
    };
    struct ArchiveInfoEntry {
        uint8_t id = 0;
        std::string text;
    };
    struct TZXArchiveInfoBlock {
        std::vector<ArchiveInfoEntry> entries;
    };
    struct HardwareEntry {
        uint8_t type = 0;
        uint8_t id = 0;
        uint8_t info = 0;
    };
    struct TZXHardwareTypeBlock {
        std::vector<HardwareEntry> entries;
    };
    struct TZXCustomInfoBlock {
        std::string identification;
        std::vector<uint8_t> data;
    };
    struct TZXGlueBlock {
        uint8_t bytes[9] = {};
    };
    struct DummyBlockData {};
    struct TAPBlock {
        std::vector<uint8_t> data; // flag byte, contents, XOR checksum byte
    };
    struct PZXPZXTBlock {
        uint8_t majorVersion = 0;
        uint8_t minorVersion = 0;
        std::string title;
        std::vector<std::pair<std::string, std::string>> info;
    };
    struct PZXBRWSBlock {
        std::string text;
    };
    struct PZXPulseRun {
        uint16_t repeatCount = 0;
        uint32_t duration = 0;
    };
    struct PZXPULSBlock {
        std::vector<PZXPulseRun> pulses;
    };
    struct PZXDATABlock {
        std::vector<uint16_t> zeroBitPulses;
        std::vector<uint16_t> oneBitPulses;
        std::vector<uint8_t> data;
        uint32_t bitCount = 0;
        uint16_t tailPulse = 0;
        bool initialLevelHigh = false;
    };
    struct PZXPAUSBlock {
        uint32_t duration = 0;
        bool initialLevelHigh = false;
    };
    struct PZXSTOPBlock {
        uint16_t flags = 0; // 1: stop only in 48K mode
    };
    struct WAVBlock {
        std::vector<uint8_t> samples; // unsigned 8-bit mono PCM
        uint32_t sampleRate = 0;
        uint32_t tStatesPerSample = 0;
    };
    struct ZX80Block {
        std::vector<uint8_t> data; // loaded at 0x4000
    };
    struct ZX81Block {
        std::vector<uint8_t> data; // loaded at 0x4009
        std::string name;
    };

    CassetteBlock(CassetteBlockKind kind, uint64_t fileOffset, uint64_t length, int32_t index, std::any payload);

    // The payload as the record its kind names.
    template <typename Record> const Record& Payload() const { return std::any_cast<const Record&>(m_payload); }

    // The one-line description, built on the first call and kept.
    std::string Describe();

    CassetteBlockKind m_kind;
    uint64_t m_fileOffset;
    uint64_t m_length;
    int32_t m_index;
    std::string m_description;
    std::any m_payload;
};

// What the 19 bytes of a Spectrum tape header say.
struct SpectrumTapeHeaderInfo {
    uint32_t type = 0;
    std::string name; // the ten raw name bytes
    std::optional<uint16_t> autostartLine;
    std::optional<uint16_t> startAddress;
};

// The data bytes of a block that carries them (standard, turbo and pure data, generalised
// data, TAP, ZX80 and ZX81 programs); null for any other kind.
const std::vector<uint8_t>* GetBlockDataBytes(const CassetteBlock& block);

// Decodes a block whose data bytes are a Spectrum header: exactly 19 of them, flag 0.
// Otherwise the name becomes "<data>" and the result is false.
bool DecodeSpectrumTapeHeader(const CassetteBlock& block, SpectrumTapeHeaderInfo& info);

// "Program", "Number array", "Character array", "Bytes", "Data" (255), else the number.
std::string TapeHeaderTypeName(uint32_t type);
