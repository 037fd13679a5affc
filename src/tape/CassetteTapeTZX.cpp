// The TZX container (header, block loop, dispatch by id) and the blocks that carry a
// signal: standard and turbo speed data, pure tone, pulse sequence, pure data, direct
// recording, CSW recording and generalised data.
#include "tape/CassetteTapeTZX.h"

#include <bit>
#include <cstring>
#include <utility>

#include "foundation/HexText.h"
#include "foundation/Settings.h"
#include "tape/CassettePlayer.h"
#include "foundation/LittleEndian.h"

namespace {

using Block = CassetteBlock;
using utils::ReadLE16;
using utils::ReadLE24;
using utils::ReadLE32;

constexpr char kTzxTag[] = "[TZXC] ";
// The signature takes bytes 0 to 7 and the two version bytes follow at 8 and 9, so the first block
// id sits at offset 10.
constexpr size_t kTzxHeaderSize = 10;
constexpr char kSignature[] = "ZXTape!\x1A";
// Eight leaves out the terminating zero of the literal, which is not in the image and must not
// take part in the comparison.
constexpr size_t kSignatureSize = 8;

// A number right-aligned in two characters, as the version and the block trace write it.
std::string Pad2(uint64_t value)
{
    // Only one-digit values gain a space: 1 gives " 1", 20 stays "20", and three digits pass
    // through uncut.
    std::string text = std::to_string(value);
    return text.size() < 2 ? " " + text : text;
}

// Copies the bytes out, so the block does not point into the image. There is no range check here:
// the caller must already have compared `count` with the bytes remaining.
std::vector<uint8_t> Bytes(const uint8_t* from, uint64_t count)
{
    return std::vector<uint8_t>(from, from + count);
}

// The last byte of a data block holds between one and eight bits that count. Zero is refused too,
// not taken to mean eight.
bool UsedBitsValid(uint8_t usedBits)
{
    return usedBits >= 1 && usedBits <= 8;
}

// Reads `count` symbol definitions of `pulsesPerSymbol` lengths each at `at`.
std::vector<Block::GeneralisedSymbol> ReadSymbols(const uint8_t* at, uint32_t count, uint8_t pulsesPerSymbol)
{
    // Each definition is one flags byte and then the pulse words, so this reads count * (1 + 2 *
    // pulsesPerSymbol) bytes without checking them. The caller makes sure that the table fits in
    // the block and takes its memory from the budget first.
    std::vector<Block::GeneralisedSymbol> symbols(count);
    for (Block::GeneralisedSymbol& symbol : symbols) {
        symbol.flags = *at++;
        symbol.pulses.resize(pulsesPerSymbol);
        for (uint16_t& pulse : symbol.pulses) {
            pulse = ReadLE16(at);
            at += 2;
        }
    }
    return symbols;
}

} // namespace

// ParseBlock searches this table from the top for the id. The ids 0x22, 0x25 and 0x27 are missing
// because they have no body and are dealt with before the search. An id that is in neither place
// refuses the image.
const CassetteTapeTZX::BlockParserEntry CassetteTapeTZX::kBlockParsers[] = {
    {0x10, &CassetteTapeTZX::ParseTZXStandardSpeedData},
    {0x11, &CassetteTapeTZX::ParseTZXTurboSpeedData},
    {0x12, &CassetteTapeTZX::ParseTZXPureTone},
    {0x13, &CassetteTapeTZX::ParseTZXPulseSequence},
    {0x14, &CassetteTapeTZX::ParseTZXPureData},
    {0x15, &CassetteTapeTZX::ParseTZXDirectRecording},
    {0x18, &CassetteTapeTZX::ParseTZXCSWRecording},
    {0x19, &CassetteTapeTZX::ParseTZXGeneralisedData},
    {0x20, &CassetteTapeTZX::ParseTZXPause},
    {0x21, &CassetteTapeTZX::ParseTZXGroupStart},
    {0x23, &CassetteTapeTZX::ParseTZXJumpTo},
    {0x24, &CassetteTapeTZX::ParseTZXLoopStart},
    {0x26, &CassetteTapeTZX::ParseTZXCallSequence},
    {0x28, &CassetteTapeTZX::ParseTZXSelect},
    {0x2A, &CassetteTapeTZX::ParseTZXStopTapeIf48K},
    {0x30, &CassetteTapeTZX::ParseTZXTextDescription},
    {0x31, &CassetteTapeTZX::ParseTZXMessage},
    {0x32, &CassetteTapeTZX::ParseTZXArchiveInfo},
    {0x33, &CassetteTapeTZX::ParseTZXHardwareType},
    {0x35, &CassetteTapeTZX::ParseTZXCustomInfo},
    {0x5A, &CassetteTapeTZX::ParseTZXGlue},
};

// ---- The container ----------------------------------------------------------------------

LSError CassetteTapeTZX::Parse()
{
    const std::vector<uint8_t>& bytes = m_source->bytes;
    // This check has to come first: the signature comparison and the version bytes below read the
    // first ten bytes without further tests.
    if (bytes.size() < kTzxHeaderSize) return Refuse("File is not large enough to be a valid .tzx file");
    if (std::memcmp(bytes.data(), kSignature, kSignatureSize) != 0) return Refuse("Incorrect .tzx file signature");
    Report("TZX Version " + std::to_string(bytes[8]) + "." + Pad2(bytes[9]));

    m_readPosition = kTzxHeaderSize;
    // Each round takes at least the id byte, so the loop ends even for blocks without a body. An
    // image that is only a header gives LS_OK and no blocks.
    while (m_readPosition < bytes.size()) {
        const uint8_t id = bytes[m_readPosition++];
        // The offset recorded for a block is that of its body, one past the id. With the first id
        // at 10, a pause block has its body at 11 and is two bytes long, so the next id is read at
        // 13.
        m_blockOffset = m_readPosition;
        const LSError status = ParseBlock(id, bytes.data() + m_readPosition, bytes.size() - m_readPosition);
        if (status != LS_OK) return status;
    }
    return LS_OK;
}

LSError CassetteTapeTZX::ParseBlock(uint8_t id, const uint8_t* body, uint64_t remaining)
{
    // The trace writes the id in decimal, so a 0x10 block shows as 16, while the refusal at the
    // end of this method uses hexadecimal. The offset is moved back by one to point at the id
    // byte.
    if (GetSettings().VerboseInformation) {
        Report("Parsing TZX block #" + Pad2(NextBlockIndex()) + ", type #" + Pad2(id) + " at offset " +
               std::to_string(m_blockOffset - 1));
    }
    // Nothing is added to the read position for these, as Parse has already stepped over the id
    // and there is no more to skip.
    switch (id) {
    case 0x22:
    case 0x25:
    case 0x27: return AddBodilessBlock(id);
    default: break;
    }
    for (const BlockParserEntry& entry : kBlockParsers) {
        if (entry.id != id) continue;
        uint64_t consumed = 0;
        const LSError status = (this->*entry.parse)(consumed, body, remaining);
        // The position moves only on success. A parser may set `consumed` before it refuses a
        // block, and that value is then dropped, because Parse stops at the first failure.
        if (status == LS_OK) m_readPosition += consumed;
        return status;
    }
    return Refuse("Unsupported .tzx block type of 0x" + utils::LowerHex(id));
}

LSError CassetteTapeTZX::AddBodilessBlock(uint8_t id)
{
    // Group and loop ends and returns have no body; the deck checks their nesting.
    const auto kind = static_cast<CassetteBlockKind>(id);
    // The kinds have the numeric values of the TZX ids, which is what makes the cast above work. A
    // return gets a payload type of its own; the group and loop ends share the dummy one.
    if (kind == CassetteBlockKind::ReturnFromSequence) return AddBlock(kind, 0, Block::TZXReturnFromSequence{});
    return AddBlock(kind, 0, Block::DummyBlockData{});
}

LSError CassetteTapeTZX::AddBlock(CassetteBlockKind kind, uint64_t length, std::any&& payload)
{
    // Supplies the offset that Parse noted for the current block, so the parsers pass only a kind,
    // a body length without the id byte, and a payload.
    return CassetteTape::AddBlock(kind, m_blockOffset, length, std::move(payload));
}

LSError CassetteTapeTZX::Refuse(const std::string& text)
{
    // Reporting and returning the status in one call lets a parser leave with a single return
    // statement.
    Report(text);
    return LS_BAD_SNAPSHOT;
}

void CassetteTapeTZX::Report(const std::string& text)
{
    m_player.Report(kTzxTag, text);
}

LSError CassetteTapeTZX::TakeSymbols(uint16_t count, uint8_t pulsesPerSymbol)
{
    // The cost of one definition is the symbol object plus two bytes for each pulse, so three
    // pulses add 6 bytes to the object's size. The count is 16 bits wide because an alphabet may
    // have 256 symbols.
    return m_budget.Take(count, sizeof(Block::GeneralisedSymbol) + pulsesPerSymbol * sizeof(uint16_t));
}

uint64_t CassetteTapeTZX::NextBlockIndex() const
{
    // The current block has not been added yet, so the number of blocks in the list is also the
    // zero-based index it will get.
    return m_player.GetBlockCount();
}

// ---- Blocks that carry a signal -----------------------------------------------------------

LSError CassetteTapeTZX::ParseTZXStandardSpeedData(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    constexpr uint64_t kFixed = 4;
    const char* tooShort = "StandardSpeedData is not large enough to be valid";
    // The parsers with variable data test twice: first that the fixed fields can be read, then,
    // once the length is known, that the data is there too. Here a length of 19 gives a body of 23
    // bytes.
    if (remaining < kFixed) return Refuse(tooShort);
    const uint64_t length = ReadLE16(body + 2);
    consumed = kFixed + length;
    if (remaining < consumed) return Refuse(tooShort);
    return AddBlock(CassetteBlockKind::StandardSpeedData, consumed,
                    Block::TZXStandardSpeedDataBlock{ReadLE16(body), Bytes(body + kFixed, length)});
}

LSError CassetteTapeTZX::ParseTZXTurboSpeedData(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    constexpr uint64_t kFixed = 18;
    const char* tooShort = "TurboSpeedDataBlock block is not large enough for a valid .tzx file";
    if (remaining < kFixed) return Refuse(tooShort);
    // The data length is a three-byte number in the last fixed bytes, 15 to 17, and the data
    // starts right after it at 18.
    const uint64_t length = ReadLE24(body + 15);
    consumed = kFixed + length;
    if (remaining < consumed) return Refuse(tooShort);
    Block::TZXTurboSpeedDataBlock turbo;
    turbo.pilotPulse = ReadLE16(body);
    turbo.sync1Pulse = ReadLE16(body + 2);
    turbo.sync2Pulse = ReadLE16(body + 4);
    turbo.zeroBitPulse = ReadLE16(body + 6);
    turbo.oneBitPulse = ReadLE16(body + 8);
    turbo.pilotPulseCount = ReadLE16(body + 10);
    turbo.usedBitsInLastByte = body[12]; // played as it stands, unlike pure data's
    turbo.pauseMs = ReadLE16(body + 13);
    turbo.data = Bytes(body + kFixed, length);
    return AddBlock(CassetteBlockKind::TurboSpeedData, consumed, std::move(turbo));
}

LSError CassetteTapeTZX::ParseTZXPureTone(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    // Two words make up the whole body, the pulse length and then the number of pulses, so the
    // size is known without reading anything.
    consumed = 4;
    if (remaining < consumed) return Refuse("Pure Tone block is not large enough to be valid");
    return AddBlock(CassetteBlockKind::PureTone, consumed, Block::TZXPureToneBlock{ReadLE16(body), ReadLE16(body + 2)});
}

LSError CassetteTapeTZX::ParseTZXPulseSequence(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    const char* tooShort = "Pulse Sequence block is not large enough to be valid";
    if (remaining < 1) return Refuse(tooShort);
    const uint8_t count = body[0];
    // One count byte and a word for each pulse: three pulses make 7 bytes. A count of zero is
    // accepted and adds an empty sequence.
    consumed = 1 + 2 * uint64_t{count};
    if (remaining < consumed) return Refuse(tooShort);
    Block::TZXPulseSequenceBlock sequence;
    for (uint8_t i = 0; i < count; ++i) sequence.pulseLengths.push_back(ReadLE16(body + 1 + 2 * i));
    return AddBlock(CassetteBlockKind::PulseSequence, consumed, std::move(sequence));
}

LSError CassetteTapeTZX::ParseTZXPureData(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    constexpr uint64_t kFixed = 10;
    const char* tooShort = "PureDataBlock block is not large enough for a valid .tzx file";
    if (remaining < kFixed) return Refuse(tooShort);
    const uint8_t usedBits = body[4];
    // This is tested before the data length, so a block that has a bad bit count and is also cut
    // short is reported for the bit count. Direct recording tests in the opposite order.
    if (!UsedBitsValid(usedBits)) {
        return Refuse("TZX Invalid Pure Data Block 'Used bits in last byte' value of " + std::to_string(usedBits));
    }
    const uint64_t length = ReadLE24(body + 7);
    consumed = kFixed + length;
    if (remaining < consumed) return Refuse(tooShort);
    return AddBlock(CassetteBlockKind::PureData, consumed,
                    Block::TZXPureDataBlock{ReadLE16(body), ReadLE16(body + 2), usedBits, ReadLE16(body + 5),
                                            Bytes(body + kFixed, length)});
}

LSError CassetteTapeTZX::ParseTZXDirectRecording(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    constexpr uint64_t kFixed = 8;
    const char* tooShort = "Insufficient bytes for Direct Recording block";
    if (remaining < kFixed) return Refuse(tooShort);
    // The three-byte length ends the eight fixed bytes. It is checked against the image before the
    // bit count is looked at.
    const uint64_t length = ReadLE24(body + 5);
    consumed = kFixed + length;
    if (remaining < consumed) return Refuse(tooShort);
    const uint8_t usedBits = body[4];
    if (!UsedBitsValid(usedBits)) {
        return Refuse("TZX Invalid Direct Recording 'Used bits in last byte' value of " + std::to_string(usedBits));
    }
    return AddBlock(CassetteBlockKind::DirectRecording, consumed,
                    Block::TZXDirectRecordingBlock{ReadLE16(body), ReadLE16(body + 2), usedBits,
                                                   Bytes(body + kFixed, length)});
}

LSError CassetteTapeTZX::ParseTZXCSWRecording(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    constexpr uint64_t kFixed = 14;
    const char* tooShort = "CSW Recording block is not large enough to be valid";
    if (remaining < kFixed) return Refuse(tooShort);
    // The length field does not count its own four bytes. Widening it to 64 bits before the
    // addition keeps a value near the 32-bit maximum from wrapping to a small one.
    consumed = uint64_t{ReadLE32(body)} + 4;
    // At least one byte of recording must follow the fixed fields: a declared length of 10 gives
    // 14 and is refused, 11 gives 15 and passes. This also keeps the size handed to the decoder
    // above zero.
    if (consumed <= kFixed) return Refuse("Invalid CSW block length of " + std::to_string(consumed));
    // The declared length is the file's word; the decoder never gets bytes past the image.
    if (consumed > remaining) return Refuse(tooShort);
    Block::CSWBlock csw;
    csw.pauseMs = ReadLE16(body + 4);
    csw.sampleRate = ReadLE24(body + 6);
    csw.compression = body[9];
    csw.totalPulses = ReadLE32(body + 10);
    // This parser does not call AddBlock. The decoder gets the block offset and the shared budget,
    // and its status becomes the result of the parser.
    return m_player.DecodeCSW(csw, body + kFixed, consumed - kFixed, m_blockOffset, m_budget);
}

LSError CassetteTapeTZX::ParseTZXGeneralisedData(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    constexpr uint64_t kHeader = 18;
    if (remaining < 4) return Refuse("Insufficient bytes remaining in file for a Generalised Data Block");
    // As with CSW, the four bytes of the length field are added in 64 bits. From here on
    // `consumed` is the end of the block, and the tables and streams below are measured against it
    // and not against the image.
    consumed = uint64_t{ReadLE32(body)} + 4;
    if (remaining < consumed) return Refuse("Insufficient bytes remaining in file for a Generalised Data Block");
    // A block too short for its own header, or whose tables overrun it, is refused
    // without a message of its own.
    if (consumed < kHeader) return LS_BAD_SNAPSHOT;

    Block::TZXGeneralisedDataBlock block;
    block.pauseMs = ReadLE16(body + 4);
    block.pilotSymbolCount = ReadLE32(body + 6);
    block.maxPulsesPerPilotSymbol = body[10];
    // The size field is a single byte and cannot hold 256, so zero stands for it. An alphabet is
    // therefore never empty, which the bit width calculation below relies on.
    block.pilotAlphabetSize = body[11] == 0 ? 256 : body[11];
    block.dataSymbolCount = ReadLE32(body + 12);
    block.maxPulsesPerDataSymbol = body[16];
    block.dataAlphabetSize = body[17] == 0 ? 256 : body[17];

    // The cursor walks through up to four parts in order: pilot table, pilot runs, data table,
    // data bits. A symbol count of zero means that both parts of that half are absent, so without
    // pilot symbols the data table starts at 18.
    uint64_t cursor = kHeader;
    const auto fits = [&](uint64_t size) { return cursor + size <= consumed; };
    if (block.pilotSymbolCount > 0) {
        // Two symbols of two pulses take 2 * (1 + 4) = 10 bytes. The table always has room for the
        // maximum number of pulses in every symbol.
        const uint64_t tableSize = uint64_t{block.pilotAlphabetSize} * (1 + 2 * uint64_t{block.maxPulsesPerPilotSymbol});
        if (!fits(tableSize)) return LS_BAD_SNAPSHOT;
        // The order is fit, budget, allocate. The image must hold the bytes and the budget must
        // grant the memory before anything is reserved for a count that comes from the file.
        LSError taken = TakeSymbols(block.pilotAlphabetSize, block.maxPulsesPerPilotSymbol);
        if (taken != LS_OK) return taken;
        block.pilotSymbols = ReadSymbols(body + cursor, block.pilotAlphabetSize, block.maxPulsesPerPilotSymbol);
        cursor += tableSize;
        // Each run is a symbol byte and a repeat word, three bytes in the file. The budget is
        // charged by the size of the run in memory, which need not be three.
        const uint64_t streamSize = 3 * uint64_t{block.pilotSymbolCount};
        if (!fits(streamSize)) return LS_BAD_SNAPSHOT;
        taken = m_budget.Take(block.pilotSymbolCount, sizeof(Block::GeneralisedPilotRun));
        if (taken != LS_OK) return taken;
        block.pilotStream.resize(block.pilotSymbolCount);
        for (Block::GeneralisedPilotRun& run : block.pilotStream) {
            run.symbol = body[cursor];
            run.repeatCount = ReadLE16(body + cursor + 1);
            cursor += 3;
        }
    }
    if (block.dataSymbolCount > 0) {
        const uint64_t tableSize = uint64_t{block.dataAlphabetSize} * (1 + 2 * uint64_t{block.maxPulsesPerDataSymbol});
        if (!fits(tableSize)) return LS_BAD_SNAPSHOT;
        if (const LSError taken = TakeSymbols(block.dataAlphabetSize, block.maxPulsesPerDataSymbol); taken != LS_OK) {
            return taken;
        }
        block.dataSymbols = ReadSymbols(body + cursor, block.dataAlphabetSize, block.maxPulsesPerDataSymbol);
        cursor += tableSize;
        // ceil(log2(alphabet size)): 0 for one symbol, 8 for 256.
        block.bitsPerDataSymbol = static_cast<uint8_t>(std::bit_width(block.dataAlphabetSize - 1u));
        // The bits are packed without gaps between symbols and rounded up to whole bytes. An
        // alphabet of 5 needs 3 bits, so 10 symbols take 30 bits, or 4 bytes. With a single symbol
        // the width is 0 and no stream bytes are read.
        const uint64_t streamSize = (uint64_t{block.bitsPerDataSymbol} * block.dataSymbolCount + 7) / 8;
        if (!fits(streamSize)) return LS_BAD_SNAPSHOT;
        block.data = Bytes(body + cursor, streamSize);
    }
    // Bytes left between the last part and the declared end are accepted and skipped, since the
    // length passed on is the declared one and not the cursor.
    return AddBlock(CassetteBlockKind::GeneralisedData, consumed, std::move(block));
}
