// Spectrum BASIC as text: the program and the variables in memory, the programs on the
// inserted tape, and text tokenized or expanded with the model's keywords. The program
// and tape listings read every model's lines with the 48K keywords (a tape does not say
// which BASIC saved it), so a 128's PLAY lists as the graphic it replaces; the variables
// take the model's own keywords.
#include <cstdint>
#include <string>
#include <vector>

#include "basictext/BasicListing.h"
#include "basictext/BasicTokenizer.h"
#include "emulation/MachineTapeDeck.h"
#include "emulation/Speccy.h"

namespace {

// System variables: the start of the program, of the variables and of the line being edited.
constexpr uint16_t kProg = 0x5C53;
constexpr uint16_t kVars = 0x5C4B;
constexpr uint16_t kELine = 0x5C59;
// Nothing of BASIC lies below the end of the system variables.
constexpr uint16_t kLowestBasicArea = 0x5B00;
constexpr uint8_t kEndOfVariables = 0x80;
constexpr uint8_t kNumberMarker = 0x0E;

// A program header on tape: flag, type 0, name, lengths; bytes 16 and 17 hold the
// length of the program without its variables.
constexpr size_t kHeaderBlockSize = 19;
constexpr uint8_t kHeaderFlag = 0x00;
constexpr uint8_t kProgramType = 0x00;
constexpr uint8_t kDataFlag = 0xFF;
constexpr size_t kProgramLengthOffset = 16;

bool IsProgramHeader(const std::vector<uint8_t>& block)
{
    return block.size() == kHeaderBlockSize && block[0] == kHeaderFlag && block[1] == kProgramType;
}

} // namespace

const CharMap& Speccy::GetCharacterMap() const
{
    const bool basic48 = m_machineType == MACHINE_ZXSPECTRUM16 || m_machineType == MACHINE_ZXSPECTRUM48;
    return basic48 ? SpectrumCharMap48() : SpectrumCharMap128();
}

LSError Speccy::TokeniseBASIC(const std::string& text, std::vector<uint8_t>& out)
{
    return TokenizeBasicText(GetCharacterMap(), text, out, m_machineType);
}

LSError Speccy::ExpandBASIC(const std::vector<uint8_t>& text, std::string& out)
{
    return NormalizeBasicText(GetCharacterMap(), std::string(text.begin(), text.end()), out, m_machineType);
}

LSError Speccy::DumpBASIC(std::vector<ListingLine>& lines)
{
    const uint16_t prog = ReadWord(kProg);
    const uint16_t vars = ReadWord(kVars);
    if (prog < kLowestBasicArea || vars < prog) return LS_BAD_PARAM;
    ListBasicProgram(ByteSpan(ReadBytes(prog, vars)), SpectrumCharMap48(), kNumberMarker, lines);
    return LS_OK;
}

LSError Speccy::DumpUserVariables(std::vector<BasicVariable>& entries)
{
    const uint16_t vars = ReadWord(kVars);
    const uint16_t eLine = ReadWord(kELine);
    if (vars < kLowestBasicArea || eLine <= vars || ReadByte(static_cast<uint16_t>(eLine - 1)) != kEndOfVariables) {
        return LS_BAD_PARAM;
    }
    ListBasicVariables(ByteSpan(ReadBytes(vars, eLine)), entries, GetCharacterMap(),
                       static_cast<MachineType>(GetModelId()));
    return LS_OK;
}

LSError Speccy::DumpBASICFromTape(const MachineTapeDeck& deck, std::vector<ListingLine>& lines)
{
    // A header's data is the next block that carries bytes: on a PZX tape the pulses of
    // its pilot lie between the two, and a TZX tape may put a pause or a text there.
    const size_t blockCount = deck.GetBlockCount();
    for (size_t i = 0; i < blockCount; ++i) {
        const std::vector<uint8_t>* header = deck.GetBlockBytes(i);
        if (header == nullptr || !IsProgramHeader(*header)) continue;
        size_t next = i + 1;
        while (next < blockCount && deck.GetBlockBytes(next) == nullptr) ++next;
        if (next == blockCount) break;
        const std::vector<uint8_t>& data = *deck.GetBlockBytes(next);
        const size_t programLength = (*header)[kProgramLengthOffset] | (*header)[kProgramLengthOffset + 1] << 8;
        if (data.empty() || data.front() != kDataFlag || data.size() < programLength) continue;
        AddListingLine("--- TAPE BLOCK " + std::to_string(i + 1) + " ---", lines);
        ListBasicProgram(ByteSpan(data.data() + 1, data.size() - 1), SpectrumCharMap48(), kNumberMarker, lines);
        i = next;
    }
    AddListingLine("--- END OF TAPE ---", lines);
    return LS_OK;
}
