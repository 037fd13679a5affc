#pragma once
// A .tzx image: the "ZXTape!" header and its version, then blocks, each an id byte and a
// body whose layout the id gives. Every block becomes one deck block whose kind is the
// TZX id and whose payload holds the block's fields; CSW recordings go through the
// deck's CSW decoder. An id this reader does not know refuses the whole image (a block
// of unknown layout cannot be stepped over safely), and so does any block that runs
// past the end of the image or breaks its own rules; the blocks before it stay in the
// deck's list. Messages go to the load messages and to the log behind "[TZXC] ".
#include <any>
#include <cstdint>
#include <string>

#include "tape/CassetteBlock.h"
#include "tape/CassetteTape.h"

class CassetteTapeTZX final : public CassetteTape {
public:
    using CassetteTape::CassetteTape;

    // LS_OK when every block was added; otherwise the status of the first failure
    // (LS_BAD_SNAPSHOT for a malformed image).
    LSError Parse() override;

private:
    // Each parser takes the body after the id and the bytes left from there to the end
    // of the image, sets `consumed` to the body length it takes, checks the block and
    // adds it.
    using BlockParser = LSError (CassetteTapeTZX::*)(uint64_t& consumed, const uint8_t* body, uint64_t remaining);
    struct BlockParserEntry {
        uint8_t id;
        BlockParser parse;
    };
    static const BlockParserEntry kBlockParsers[];

    LSError ParseBlock(uint8_t id, const uint8_t* body, uint64_t remaining);
    LSError AddBodilessBlock(uint8_t id);
    // Adds the block being parsed, `length` body bytes long.
    LSError AddBlock(CassetteBlockKind kind, uint64_t length, std::any&& payload);
    LSError Refuse(const std::string& text);
    // Takes a symbol table of generalised data from the budget: `count` definitions of
    // `pulsesPerSymbol` pulses.
    LSError TakeSymbols(uint16_t count, uint8_t pulsesPerSymbol);
    void Report(const std::string& text);
    // The index the block being parsed will get.
    uint64_t NextBlockIndex() const;

    // Blocks that carry a signal.
    LSError ParseTZXStandardSpeedData(uint64_t& consumed, const uint8_t* body, uint64_t remaining);
    LSError ParseTZXTurboSpeedData(uint64_t& consumed, const uint8_t* body, uint64_t remaining);
    LSError ParseTZXPureTone(uint64_t& consumed, const uint8_t* body, uint64_t remaining);
    LSError ParseTZXPulseSequence(uint64_t& consumed, const uint8_t* body, uint64_t remaining);
    LSError ParseTZXPureData(uint64_t& consumed, const uint8_t* body, uint64_t remaining);
    LSError ParseTZXDirectRecording(uint64_t& consumed, const uint8_t* body, uint64_t remaining);
    LSError ParseTZXCSWRecording(uint64_t& consumed, const uint8_t* body, uint64_t remaining);
    LSError ParseTZXGeneralisedData(uint64_t& consumed, const uint8_t* body, uint64_t remaining);

    // Control and information blocks.
    LSError ParseTZXPause(uint64_t& consumed, const uint8_t* body, uint64_t remaining);
    LSError ParseTZXGroupStart(uint64_t& consumed, const uint8_t* body, uint64_t remaining);
    LSError ParseTZXJumpTo(uint64_t& consumed, const uint8_t* body, uint64_t remaining);
    LSError ParseTZXLoopStart(uint64_t& consumed, const uint8_t* body, uint64_t remaining);
    LSError ParseTZXCallSequence(uint64_t& consumed, const uint8_t* body, uint64_t remaining);
    LSError ParseTZXSelect(uint64_t& consumed, const uint8_t* body, uint64_t remaining);
    LSError ParseTZXStopTapeIf48K(uint64_t& consumed, const uint8_t* body, uint64_t remaining);
    LSError ParseTZXTextDescription(uint64_t& consumed, const uint8_t* body, uint64_t remaining);
    LSError ParseTZXMessage(uint64_t& consumed, const uint8_t* body, uint64_t remaining);
    LSError ParseTZXArchiveInfo(uint64_t& consumed, const uint8_t* body, uint64_t remaining);
    LSError ParseTZXHardwareType(uint64_t& consumed, const uint8_t* body, uint64_t remaining);
    LSError ParseTZXCustomInfo(uint64_t& consumed, const uint8_t* body, uint64_t remaining);
    LSError ParseTZXGlue(uint64_t& consumed, const uint8_t* body, uint64_t remaining);

    uint64_t m_readPosition = 0; // the next block's id byte
    uint64_t m_blockOffset = 0;  // the body of the block being parsed
};
