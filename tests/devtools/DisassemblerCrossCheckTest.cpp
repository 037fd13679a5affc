// Sweeps the opcode maps through the disassembler and through two independent
// disassemblers from Debian, z80dasm and binutils' objdump for the Z80 family, and
// compares every instruction's text and length after bringing the three syntaxes to one
// form. The Z80 is compared with z80dasm and, where z80dasm differs, with objdump; the
// Z180 and the Game Boy CPU with objdump's z180 and gbz80 modes. A difference that
// neither tool removes must be explained in the table of its CPU, and every entry of a
// table must still be needed.
//
// Each instruction sits at the start of a 16-byte slot padded with zeros (NOP on every
// CPU), so a tool that reads an instruction differently is back in step at the next
// slot. Operands take their edge values: 00, 7F, 80 and FF bytes, words 0000, FFFF,
// 807F and 7F80.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "DisassemblerTestSupport.h"
#include "support/SharedData.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zude80::DisassemblerCpu;

constexpr size_t kSlotSize = 16;
constexpr size_t kSlotsPerImage = 0x10000 / kSlotSize;
const char* const kZ80dasm = "z80dasm";
const char* const kObjdump = "z80-unknown-coff-objdump";

// A difference the tools do not remove, for every sweep input that starts with one of
// the `patterns` (separated by "|"; two hex digits or "?" per nibble, bytes separated by
// blanks) and meets the condition.
enum class Condition {
    Always,
    PrefixIgnored, // the bytes after the leading index prefix read the same on their own
    OursIsData,    // the program wrote the bytes as an unknown opcode
};

struct KnownDifference {
    const char* patterns;
    const char* reason;
    Condition condition = Condition::Always;
};

constexpr const char* kIgnoredIndexPrefix =
    "An index prefix before an instruction that does not use HL: the CPU runs the "
    "instruction and ignores the prefix, and the program writes that instruction with "
    "the prefix among its bytes; both tools refuse the sequence and write data bytes.";
constexpr const char* kNegDuplicates =
    "The undocumented copies of NEG: the program writes neg with the comment "
    "Undocumented, the tools write the bytes as data.";
constexpr const char* kRetnDuplicates =
    "The undocumented copies of RETN: the program writes ret with the comment "
    "Undocumented, the tools write the bytes as data.";
constexpr const char* kImDuplicates =
    "The undocumented copies of IM 0, IM 1 and IM 2: the program writes the im with the "
    "comment Undocumented, the tools write the bytes as data.";

// Where the Z80 listing differs from both z80dasm and objdump.
const std::vector<KnownDifference> kZ80Differences = {
    {"DD|FD", kIgnoredIndexPrefix, Condition::PrefixIgnored},
    {"ED 4C|ED 54|ED 5C|ED 64|ED 6C|ED 74|ED 7C", kNegDuplicates},
    {"ED 55|ED 5D|ED 65|ED 6D|ED 75|ED 7D", kRetnDuplicates},
    {"ED 4E|ED 66|ED 6E|ED 76|ED 7E", kImDuplicates},
};

const std::vector<KnownDifference> kZ180Differences = {
    {"DD|FD", kIgnoredIndexPrefix, Condition::PrefixIgnored},
    {"DD ED|FD ED",
     "An index prefix before an ED code the Z180 does not have: the program writes the "
     "prefix with the code as one data statement, objdump the prefix on its own.",
     Condition::OursIsData},
    {"ED 54|ED 5C|ED 6C|ED 7C", kNegDuplicates},
    {"ED 55|ED 5D|ED 65|ED 6D|ED 75|ED 7D", kRetnDuplicates},
    {"ED 4E|ED 66|ED 6E|ED 7E", kImDuplicates},
    {"ED 70|ED 71",
     "The program decodes the Z80's undocumented in f,(c) and out (c),0 for the Z180 as "
     "well; objdump's z180 mode refuses them."},
    {"ED 30|ED 31",
     "in0 and out0 name their register from the 8-bit register table, so register 6 "
     "reads (hl); the Z180 has no such form and objdump refuses the codes."},
    {"ED 74", "The program writes the port of tstio in parentheses, objdump without."},
    {"ED 82|ED 8A|ED 92|ED 9A",
     "objdump's z180 mode also takes the block inputs inim, indm, inimr and indmr; the "
     "program's Z180 has only the block outputs and writes these codes as data."},
};

const std::vector<KnownDifference> kGameBoyDifferences = {
    {"D3|DB|DD|E3|E4|EB|EC|ED|F4|FC|FD",
     "The codes the Game Boy CPU does not use: the program writes nop with the comment "
     "Undocumented, objdump the byte as data."},
};

bool MatchesPattern(std::string_view pattern, const Bytes& bytes)
{
    size_t nibble = 0;
    for (const char c : pattern) {
        if (c == ' ') continue;
        if (nibble / 2 >= bytes.size()) return false;
        const uint8_t byte = bytes[nibble / 2];
        const unsigned value = nibble % 2 == 0 ? byte >> 4 : byte & 0x0F;
        if (c != '?' && std::stoul(std::string(1, c), nullptr, 16) != value) return false;
        ++nibble;
    }
    return true;
}

bool MatchesAny(const char* patterns, const Bytes& bytes)
{
    std::string_view rest = patterns;
    for (size_t bar = rest.find('|'); ; bar = rest.find('|')) {
        if (MatchesPattern(rest.substr(0, bar), bytes)) return true;
        if (bar == std::string_view::npos) return false;
        rest.remove_prefix(bar + 1);
    }
}

std::string HexBytes(const Bytes& bytes)
{
    std::string text;
    for (const uint8_t b : bytes) {
        static const char* digits = "0123456789ABCDEF";
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// ---- Sweep inputs ----------------------------------------------------------------------

const std::vector<Bytes> kOperandEdges = {{0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0x7F, 0x80, 0x7F}, {0x80, 0x7F, 0x80}};
const std::vector<uint8_t> kDisplacementEdges = {0x00, 0x7F, 0x80, 0xFF};

bool IsPrefix(unsigned op) { return op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD; }

void AddWithOperands(std::vector<Bytes>& inputs, const Bytes& head)
{
    for (const Bytes& edge : kOperandEdges) {
        Bytes input = head;
        input.insert(input.end(), edge.begin(), edge.end());
        inputs.push_back(input);
    }
}

// Every Z80 and Z180 opcode: unprefixed, CB, ED, DD and FD with every second byte
// (CB included) and before every ED code, and the indexed CB forms with every
// displacement edge.
std::vector<Bytes> Z80SweepInputs()
{
    std::vector<Bytes> inputs;
    for (unsigned op = 0; op < 256; ++op) {
        if (!IsPrefix(op)) AddWithOperands(inputs, {static_cast<uint8_t>(op)});
        inputs.push_back({0xCB, static_cast<uint8_t>(op)});
        AddWithOperands(inputs, {0xED, static_cast<uint8_t>(op)});
        for (const uint8_t index : {0xDD, 0xFD}) {
            if (op != 0xCB) AddWithOperands(inputs, {index, static_cast<uint8_t>(op)});
            AddWithOperands(inputs, {index, 0xED, static_cast<uint8_t>(op)});
            for (const uint8_t d : kDisplacementEdges) inputs.push_back({index, 0xCB, d, static_cast<uint8_t>(op)});
        }
    }
    return inputs;
}

// Every Game Boy opcode, and the CB page.
std::vector<Bytes> GameBoySweepInputs()
{
    std::vector<Bytes> inputs;
    for (unsigned op = 0; op < 256; ++op) {
        if (op != 0xCB) AddWithOperands(inputs, {static_cast<uint8_t>(op)});
        inputs.push_back({0xCB, static_cast<uint8_t>(op)});
    }
    return inputs;
}

// ---- Normalising the three syntaxes ----------------------------------------------------

std::string Lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '\'' || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }

size_t SpanOf(const std::string& text, size_t from, bool (*accept)(char))
{
    size_t end = from;
    while (end < text.size() && accept(text[end])) ++end;
    return end;
}

// The number starting at `start` as its value and its end, or false when none starts
// there: "$2a" (ours), "0x2a" (objdump), "02ah" (z80dasm), "42", and z80dasm's relative
// "$+20", which counts from `address`.
bool ReadNumber(const std::string& text, size_t start, uint16_t address, long& value, size_t& end)
{
    if (text[start] == '$' && start + 1 < text.size() && (text[start + 1] == '+' || text[start + 1] == '-')) {
        end = SpanOf(text, start + 2, IsDigit);
        if (end == start + 2) return false;
        value = (address + std::stol(text.substr(start + 1, end - start - 1))) & 0xFFFF;
    } else if (text[start] == '$') {
        end = SpanOf(text, start + 1, IsHexDigit);
        if (end == start + 1) return false;
        value = std::stol(text.substr(start + 1, end - start - 1), nullptr, 16);
    } else if (text.compare(start, 2, "0x") == 0) {
        end = SpanOf(text, start + 2, IsHexDigit);
        value = std::stol(text.substr(start + 2, end - start - 2), nullptr, 16);
    } else if (IsDigit(text[start])) {
        end = SpanOf(text, start, IsHexDigit);
        if (end < text.size() && text[end] == 'h') {
            value = std::stol(text.substr(start, end - start), nullptr, 16);
            ++end;
        } else {
            end = SpanOf(text, start, IsDigit);
            value = std::stol(text.substr(start, end - start));
        }
    } else {
        return false;
    }
    return end == text.size() || !IsWordChar(text[end]);
}

// Every number in decimal.
std::string DecimalNumbers(const std::string& operands, uint16_t address)
{
    std::string result;
    for (size_t i = 0; i < operands.size();) {
        long value = 0;
        size_t end = 0;
        if ((i == 0 || !IsWordChar(operands[i - 1])) && ReadNumber(operands, i, address, value, end)) {
            result += std::to_string(value);
            i = end;
        } else {
            result += operands[i++];
        }
    }
    return result;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// One form for all three: lower case, "mnemonic operands" with one blank and no others,
// decimal numbers, one spelling for each of the syntax variants the tools use.
std::string Canonical(std::string text, uint16_t address)
{
    text = Lower(Trim(text.substr(0, text.find(';'))));
    // The undocumented indexed CB forms that also load a register: z80dasm writes
    // "rlc (ix+5) & ld b,(ix+5)", this program "ld b,rlc (ix+5)", objdump "rlc (ix+5),b".
    const size_t also = text.find(" & ld ");
    if (also != std::string::npos) {
        const std::string loaded = text.substr(also + 6);
        text = text.substr(0, also) + "," + loaded.substr(0, loaded.find(','));
    } else if (text.rfind("ld ", 0) == 0 || text.rfind("ld\t", 0) == 0) {
        const std::string operands = Trim(text.substr(2));
        const size_t comma = operands.find(',');
        if (operands.find(' ') != std::string::npos && comma != std::string::npos) {
            text = operands.substr(comma + 1) + "," + operands.substr(0, comma);
        }
    }
    const size_t blank = text.find_first_of(" \t");
    std::string mnemonic = text.substr(0, blank);
    std::string operands;
    if (blank != std::string::npos) {
        for (const char c : text.substr(blank)) {
            if (c != ' ' && c != '\t') operands += c;
        }
    }
    operands = DecimalNumbers(operands, address);
    if (mnemonic == "defb") mnemonic = "db";
    if (mnemonic == "sli") mnemonic = "sll";
    // Game Boy: objdump's "ldh (n),a" and "(hl+)" are this program's "ld ($ff00+n),a" and "(hli)".
    if (mnemonic == "ldh") {
        mnemonic = "ld";
        ReplaceAll(operands, "(", "(65280+");
    }
    ReplaceAll(operands, "(hl+)", "(hli)");
    ReplaceAll(operands, "(hl-)", "(hld)");
    // objdump's Game Boy mode names the accumulator of every arithmetic instruction.
    static const std::set<std::string> implicitAccumulator = {"sub", "and", "xor", "or", "cp"};
    if (implicitAccumulator.count(mnemonic) != 0 && operands.rfind("a,", 0) == 0) operands.erase(0, 2);
    return operands.empty() ? mnemonic : mnemonic + " " + operands;
}

// ---- Running the tools -------------------------------------------------------------------

struct ToolLine {
    std::string text; // canonical
    unsigned length = 0;
};
using ToolListing = std::map<uint16_t, ToolLine>;

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool RunTool(const std::string& command)
{
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    return status == 0;
}

// The tool's lines that `parse` takes apart into address and instruction; lengths come
// from the address of the next line.
using LineParser = std::function<bool(const std::string& line, uint16_t& address, std::string& text)>;

ToolListing ParseListing(const std::filesystem::path& output, const LineParser& parse)
{
    ToolListing listing;
    std::istringstream lines(ReadText(output));
    std::string line;
    std::string text;
    uint16_t address = 0;
    while (std::getline(lines, line)) {
        if (parse(line, address, text)) listing[address].text = Canonical(text, address);
    }
    for (auto it = listing.begin(); it != listing.end(); ++it) {
        const auto next = std::next(it);
        it->second.length = next == listing.end() ? 0 : static_cast<unsigned>(next->first - it->first);
    }
    return listing;
}

bool ParseHexAddress(const std::string& digits, uint16_t& address)
{
    if (digits.empty() || digits.size() > 4 || SpanOf(digits, 0, IsHexDigit) != digits.size()) return false;
    address = static_cast<uint16_t>(std::stoul(digits, nullptr, 16));
    return true;
}

// z80dasm with addresses in comments: "\tld a,02ah\t\t;8000".
ToolListing RunZ80dasm(const std::filesystem::path& image, const std::filesystem::path& output)
{
    if (!RunTool(std::string(kZ80dasm) + " -a -g 0 -o '" + output.string() + "' '" + image.string() + "' 2>/dev/null")) {
        return {};
    }
    return ParseListing(output, [](const std::string& line, uint16_t& address, std::string& text) {
        if (line.size() < 6 || line[0] != '\t' || line[line.size() - 5] != ';') return false;
        text = line.substr(1, line.size() - 6);
        return ParseHexAddress(line.substr(line.size() - 4), address);
    });
}

// objdump over the raw image: "    8000:\t3e 2a       \tld a,0x2a".
ToolListing RunObjdump(const std::filesystem::path& image, const std::filesystem::path& output, const char* machine)
{
    if (!RunTool(std::string(kObjdump) + " -z -D -b binary -m " + machine + " '" + image.string() + "' > '" +
                 output.string() + "' 2>/dev/null")) {
        return {};
    }
    return ParseListing(output, [](const std::string& line, uint16_t& address, std::string& text) {
        const size_t colon = line.find(":\t");
        if (colon == std::string::npos) return false;
        const size_t textTab = line.find('\t', colon + 2);
        if (textTab == std::string::npos) return false;
        text = line.substr(textTab + 1);
        return ParseHexAddress(Trim(line.substr(0, colon)), address);
    });
}

// ---- The sweep -----------------------------------------------------------------------------

struct SweepTools {
    bool z80dasm = false;
    const char* objdumpMachine = nullptr;
};

std::string Describe(const ToolListing& listing, uint16_t address)
{
    const auto it = listing.find(address);
    if (it == listing.end()) return "(none)";
    return "\"" + it->second.text + "\" (" + std::to_string(it->second.length) + " bytes)";
}

bool Agrees(const ToolListing& listing, uint16_t address, const std::string& text, unsigned length)
{
    const auto it = listing.find(address);
    return it != listing.end() && it->second.text == text && it->second.length == length;
}

void Sweep(DisassemblerCpu cpu, const std::vector<Bytes>& inputs, const SweepTools& tools,
           const std::vector<KnownDifference>& differences)
{
    lumo::test::TempFolder folder;
    std::set<const KnownDifference*> used;
    for (size_t first = 0; first < inputs.size(); first += kSlotsPerImage) {
        const size_t count = std::min(kSlotsPerImage, inputs.size() - first);
        Bytes image(count * kSlotSize, 0);
        for (size_t slot = 0; slot < count; ++slot) {
            std::copy(inputs[first + slot].begin(), inputs[first + slot].end(), image.begin() + slot * kSlotSize);
        }
        const std::filesystem::path imagePath = folder / "sweep.bin";
        std::ofstream(imagePath, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
        const ToolListing dasm = tools.z80dasm ? RunZ80dasm(imagePath, folder / "z80dasm.txt") : ToolListing{};
        const ToolListing objdump = RunObjdump(imagePath, folder / "objdump.txt", tools.objdumpMachine);

        Bytes memory(0x10000, 0);
        std::copy(image.begin(), image.end(), memory.begin());
        zude80::DisassemblerContext context;
        lumo::test::SetUpListing(context, memory, cpu);
        for (size_t slot = 0; slot < count; ++slot) {
            const auto address = static_cast<uint16_t>(slot * kSlotSize);
            // Every tool starts a line at every slot, or the comparison means nothing.
            ASSERT_TRUE(!tools.z80dasm || dasm.count(address) != 0) << "z80dasm has no line at " << address;
            ASSERT_TRUE(objdump.count(address) != 0) << "objdump has no line at " << address;
            const lumo::test::DecodedInstruction ours = lumo::test::DecodeAt(context, address);
            const std::string text = Canonical(ours.text, address);
            if (Agrees(dasm, address, text, ours.length) || Agrees(objdump, address, text, ours.length)) continue;
            const Bytes& input = inputs[first + slot];
            const KnownDifference* explained = nullptr;
            for (const KnownDifference& difference : differences) {
                if (!MatchesAny(difference.patterns, input)) continue;
                if (difference.condition == Condition::PrefixIgnored) {
                    const lumo::test::DecodedInstruction rest = lumo::test::DecodeAt(context, address + 1);
                    if (rest.text != ours.text || rest.length + 1 != ours.length) continue;
                }
                if (difference.condition == Condition::OursIsData && ours.text.rfind("db ", 0) != 0) continue;
                explained = &difference;
                break;
            }
            if (explained != nullptr) {
                used.insert(explained);
                continue;
            }
            ADD_FAILURE() << HexBytes(input) << ": ours \"" << text << "\" (" << ours.length << " bytes)"
                          << (tools.z80dasm ? ", z80dasm " + Describe(dasm, address) : std::string())
                          << ", objdump " << Describe(objdump, address);
        }
    }
    for (const KnownDifference& difference : differences) {
        EXPECT_EQ(used.count(&difference), 1u) << "no longer needed: " << difference.patterns << " (" << difference.reason << ")";
    }
}

TEST(DisassemblerCrossCheck, Z80AgreesWithZ80dasmAndObjdump)
{
    LUMO_REQUIRE_TOOL(kZ80dasm);
    LUMO_REQUIRE_TOOL(kObjdump);
    Sweep(DisassemblerCpu::Z80, Z80SweepInputs(), {true, "z80"}, kZ80Differences);
}

TEST(DisassemblerCrossCheck, Z180AgreesWithObjdump)
{
    LUMO_REQUIRE_TOOL(kObjdump);
    Sweep(DisassemblerCpu::Z180, Z80SweepInputs(), {false, "z180"}, kZ180Differences);
}

TEST(DisassemblerCrossCheck, GameBoyAgreesWithObjdump)
{
    LUMO_REQUIRE_TOOL(kObjdump);
    Sweep(DisassemblerCpu::GameBoy, GameBoySweepInputs(), {false, "gbz80"}, kGameBoyDifferences);
}

} // namespace
