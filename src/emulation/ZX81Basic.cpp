// ZX80 and ZX81 BASIC as text: the program and the variables in memory, the programs
// on the inserted tape, and text tokenized or expanded with the machine's keywords.
// Under the ZX80's rules memory holds the ZX80's own formats; under the ZX81's it holds
// the ZX81's, whichever of the two machines runs the ZX81 ROM.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "basictext/BasicListing.h"
#include "basictext/BasicTokenizer.h"
#include "emulation/MachineTapeDeck.h"
#include "emulation/ZX81.h"
#include "emulation/ZX81SystemVariables.h"
#include "foundation/LittleEndian.h"

namespace {

// The program follows the system variables; the ZX81 puts its display file after it.
constexpr uint16_t kZX80Program = 0x4028;
constexpr uint16_t kZX81Program = 0x407D;
constexpr uint8_t kEndOfVariables = 0x80;
constexpr uint8_t kZX81NumberMarker = 0x7E;

// A ZX80 program image is memory from 0x4000: VARS ends the program lines. The image
// must hold more than the system variables to hold a line.
constexpr size_t kZX80ImageVars = kZX80Vars - kZX8xRamStart;
constexpr size_t kZX80ImageProgram = kZX80Program - kZX8xRamStart;
constexpr size_t kZX80ShortestListedImage = kZX80ImageProgram + 2;
// A ZX81 program image is memory from 0x4009: D_FILE ends the program lines.
constexpr size_t kZX81ImageDFile = 0x400C - kZX81ImageStart;
constexpr size_t kZX81ImageProgram = kZX81Program - kZX81ImageStart;
constexpr size_t kZX81ShortestListedImage = kZX81ImageProgram + 2;

constexpr uint8_t kLastNameCharacter = 0x80;

// `length` bytes of `image` from `offset`, or as many of them as it holds.
ByteSpan ImagePart(const std::vector<uint8_t>& image, size_t offset, size_t length)
{
    return ByteSpan(image.data() + offset, std::min(length, image.size() - offset));
}

void ListZX80TapeProgram(const std::vector<uint8_t>& image, std::vector<ListingLine>& lines)
{
    if (image.size() < kZX80ShortestListedImage) return;
    const uint16_t vars = utils::ReadLE16(image.data() + kZX80ImageVars);
    if (vars <= kZX80Program) return;
    ListZX80BasicProgram(ImagePart(image, kZX80ImageProgram, vars - kZX80Program), lines);
}

// Lists the program inside a ZX81 program image (memory from 0x4009 on) that begins at
// `start` of `data`: the lines from 0x407D up to the image's D_FILE, as far as the
// image holds them. Nothing for an image too short to hold its system variables or one
// whose D_FILE leaves no room for a program.
void ListZX81TapeProgram(const std::vector<uint8_t>& data, size_t start, std::vector<ListingLine>& lines)
{
    if (start > data.size() || data.size() - start < kZX81ShortestListedImage) return;
    const uint16_t dFile = utils::ReadLE16(data.data() + start + kZX81ImageDFile);
    if (dFile <= kZX81Program) return;
    ListBasicProgram(ImagePart(data, start + kZX81ImageProgram, dFile - kZX81Program), ZX81CharMap(),
                     kZX81NumberMarker, lines);
}

// Where the image behind a program name begins: just after the name's last code.
size_t AfterProgramName(const std::vector<uint8_t>& data)
{
    const auto last =
        std::find_if(data.begin(), data.end(), [](uint8_t code) { return (code & kLastNameCharacter) != 0; });
    return last == data.end() ? data.size() : static_cast<size_t>(last - data.begin()) + 1;
}

} // namespace

const CharMap& ZX81::GetCharacterMap() const
{
    return HasZX80Rom() ? ZX80CharMap() : ZX81CharMap();
}

MachineType ZX81::GetBasicModel() const
{
    return HasZX80Rom() ? MACHINE_ZX80 : MACHINE_ZX81;
}

LSError ZX81::TokeniseBASIC(const std::string& text, std::vector<uint8_t>& out)
{
    return TokenizeBasicText(GetCharacterMap(), text, out, GetBasicModel());
}

LSError ZX81::ExpandBASIC(const std::vector<uint8_t>& text, std::string& out)
{
    return NormalizeBasicText(GetCharacterMap(), std::string(text.begin(), text.end()), out, GetBasicModel());
}

LSError ZX81::DumpUserVariables(std::vector<BasicVariable>& entries)
{
    const bool zx80Rules = HasZX80Rom();
    const uint16_t vars = ReadWord(zx80Rules ? kZX80Vars : kZX81Vars);
    const uint16_t eLine = ReadWord(zx80Rules ? kZX80ELine : kZX81ELine);
    if (vars < kZX8xRamStart || vars >= eLine || ReadByte(static_cast<uint16_t>(eLine - 1)) != kEndOfVariables) {
        return LS_BAD_PARAM;
    }
    const std::vector<uint8_t> bytes = ReadBytes(vars, eLine);
    if (zx80Rules) {
        ListZX80BasicVariables(ByteSpan(bytes), entries, ZX80CharMap());
    } else {
        ListBasicVariables(ByteSpan(bytes), entries, ZX81CharMap(), MACHINE_ZX81);
    }
    return LS_OK;
}

LSError ZX81::DumpBASIC(std::vector<ListingLine>& lines)
{
    if (HasZX80Rom()) {
        const uint16_t vars = ReadWord(kZX80Vars);
        if (vars < kZX80Program || vars >= m_ramTop) return LS_BAD_PARAM;
        ListZX80BasicProgram(ByteSpan(ReadBytes(kZX80Program, vars)), lines);
        return LS_OK;
    }
    // The bytes run on through the display file up to VARS; the listing stops at the
    // display file's first NEWLINE, which reads as a line number beyond any program's.
    const uint16_t vars = ReadWord(kZX81Vars);
    if (vars <= kZX81Program || vars >= m_ramTop) return LS_BAD_PARAM;
    ListBasicProgram(ByteSpan(ReadBytes(kZX81Program, vars)), ZX81CharMap(), kZX81NumberMarker, lines);
    return LS_OK;
}

LSError ZX81::DumpBASICFromTape(const MachineTapeDeck& deck, std::vector<ListingLine>& lines)
{
    for (size_t i = 0; i < deck.GetBlockCount(); ++i) {
        const std::vector<uint8_t>* data = deck.GetBlockData(i);
        if (data == nullptr) continue;
        const std::string number = std::to_string(i + 1);
        switch (deck.GetBlockKindId(i)) {
        case MachineTapeDeck::kZX80ProgramKind:
            AddListingLine("--- ZX80 TAPE BLOCK " + number + " ---", lines);
            ListZX80TapeProgram(*data, lines);
            break;
        case MachineTapeDeck::kZX81ProgramKind:
            AddListingLine("--- ZX81 TAPE BLOCK " + number + " ---", lines);
            ListZX81TapeProgram(*data, 0, lines);
            break;
        case MachineTapeDeck::kGeneralisedDataKind:
            AddListingLine("--- ZX81 TAPE BLOCK (TZX) " + number + " ---", lines);
            ListZX81TapeProgram(*data, AfterProgramName(*data), lines);
            break;
        default: break;
        }
    }
    AddListingLine("--- END OF TAPE ---", lines);
    return LS_OK;
}
