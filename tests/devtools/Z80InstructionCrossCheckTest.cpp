// Every documented instruction form (all registers, conditions and bit numbers, index
// registers with displacements at their limits, immediates at their edges) is
// generated here, encoded by our encoder and assembled by two independent assemblers
// from Debian, pasmo and z80asm; all three must give the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Z80EncoderHarness.h"
#include "support/SharedData.h"

namespace {

using zude80::test::HexText;
using zude80::test::Z80EncoderHarness;

// Builds one long assembly program as a list of statement strings and compares the bytes from two
// sources. DocumentedForms calls the Add functions in a fixed order, each appending to the same
// vector. EncodeAll passes the strings to the encoder one by one and notes the offset where each
// begins, while AssembleWith writes them to a file and runs a command-line assembler on it. Both
// sides start at the address below, so that "$" means the same place in each. ExpectSameBytes
// turns the first differing offset back into a statement through the recorded starts.
constexpr uint16_t kOrigin = 0x8000;

// "(hl)" stands among the registers because the Z80 encodes it as code 6 of the same 3-bit
// register field.
const std::vector<std::string> kRegisters8 = {"b", "c", "d", "e", "h", "l", "(hl)", "a"};
// The same list without "(hl)", for forms that have no memory variant of this operand: loads to
// and from index memory, and IN and OUT through (c).
const std::vector<std::string> kPlainRegisters = {"b", "c", "d", "e", "h", "l", "a"};
const std::vector<std::string> kIndexRegisters = {"ix", "iy"};
// JP, CALL and RET take these eight; JR takes just the first four, so its loop has a list of its
// own.
const std::vector<std::string> kConditions = {"nz", "z", "nc", "c", "po", "pe", "p", "m"};
const std::vector<std::string> kFixed = {
    "nop",  "rlca", "rrca", "rla",  "rra",  "daa",  "cpl",  "scf",  "ccf",  "halt", "exx", "di",
    "ei",   "neg",  "retn", "reti", "rrd",  "rld",  "ldi",  "cpi",  "ini",  "outi", "ldd", "cpd",
    "ind",  "outd", "ldir", "cpir", "inir", "otir", "lddr", "cpdr", "indr", "otdr",
};
// The trailing blank or comma belongs to the entry, so an operand can be appended directly. ADD,
// ADC and SBC name the accumulator, the others imply it.
const std::vector<std::string> kAluOperations = {"add a,", "adc a,", "sub ", "sbc a,", "and ", "xor ", "or ", "cp "};
// SLL is left out on purpose of the table: it is undocumented, and EncodeAll fails on a form that
// the encoder flags as such.
const std::vector<std::string> kShifts = {"rlc", "rrc", "rl", "rr", "sla", "sra", "srl"};
const std::vector<int> kDisplacements = {-128, -1, 0, 1, 127};
// Covers both readings of a byte: 255 and -1 both stand for FF, 128 and -128 both for 80.
const std::vector<int> kBytes = {0, 1, 127, 128, 255, -1, -128};
// The same idea for 16 bits: 65535 and -1 are both FFFF, 32768 and -32768 are both 8000.
const std::vector<int> kWords = {0, 1, 255, 256, 32767, 32768, 65535, -1, -32768};
// Addresses stay unsigned, unlike the immediates in kWords.
const std::vector<int> kAddresses = {0, 1, 255, 256, 32767, 32768, 65535};
const std::vector<int> kPorts = {0, 1, 127, 128, 255};
// From the statement's own address: the farthest jumps back and forward, and to itself.
const std::vector<std::string> kRelativeTargets = {"$-126", "$", "$+2", "$+129"};

// to_string brings its own minus sign, so a plus is added just for zero and above: -1 gives
// "(ix-1)", 0 gives "(ix+0)".
std::string Indexed(const std::string& index, int displacement)
{
    return "(" + index + (displacement < 0 ? "" : "+") + std::to_string(displacement) + ")";
}

// The 8-bit operands of the arithmetic, increment, rotate and bit forms.
std::vector<std::string> Operands8()
{
    // Eight plain operands plus two index registers with five displacements each make 18.
    std::vector<std::string> operands = kRegisters8;
    for (const std::string& index : kIndexRegisters) {
        for (int displacement : kDisplacements) operands.push_back(Indexed(index, displacement));
    }
    return operands;
}

void AddLoads(std::vector<std::string>& forms)
{
    for (const std::string& destination : kRegisters8) {
        for (const std::string& source : kRegisters8) {
            // The opcode that "ld (hl),(hl)" would have, 76, is HALT, so this one pair of the 64
            // has to be skipped.
            if (destination != "(hl)" || source != "(hl)") forms.push_back("ld " + destination + "," + source);
        }
        for (int value : kBytes) forms.push_back("ld " + destination + "," + std::to_string(value));
    }
    for (const std::string& index : kIndexRegisters) {
        for (int displacement : kDisplacements) {
            const std::string memory = Indexed(index, displacement);
            // With an index operand, h and l still mean the real H and L, not halves of the index
            // register.
            for (const std::string& reg : kPlainRegisters) {
                forms.push_back("ld " + reg + "," + memory);
                forms.push_back("ld " + memory + "," + reg);
            }
            for (int value : kBytes) forms.push_back("ld " + memory + "," + std::to_string(value));
        }
    }
    for (const char* form : {"ld a,(bc)", "ld a,(de)", "ld (bc),a", "ld (de),a", "ld a,i", "ld a,r", "ld i,a",
                             "ld r,a", "ld sp,hl", "ld sp,ix", "ld sp,iy"}) {
        forms.emplace_back(form);
    }
    for (const char* pair : {"bc", "de", "hl", "sp", "ix", "iy"}) {
        for (int value : kWords) forms.push_back(std::string("ld ") + pair + "," + std::to_string(value));
        for (int address : kAddresses) {
            // For hl the CPU has two encodings of the same load, 2A and the longer ED 6B. The byte
            // comparison therefore also checks which of them is picked.
            forms.push_back(std::string("ld ") + pair + ",(" + std::to_string(address) + ")");
            forms.push_back("ld (" + std::to_string(address) + ")," + pair);
        }
    }
    for (int address : kAddresses) {
        forms.push_back("ld a,(" + std::to_string(address) + ")");
        forms.push_back("ld (" + std::to_string(address) + "),a");
    }
}

void AddArithmetic(std::vector<std::string>& forms)
{
    for (const std::string& operation : kAluOperations) {
        // Eight operations with 18 operands and seven immediates give 200 statements.
        for (const std::string& operand : Operands8()) forms.push_back(operation + operand);
        for (int value : kBytes) forms.push_back(operation + std::to_string(value));
    }
    for (const std::string& operand : Operands8()) {
        forms.push_back("inc " + operand);
        forms.push_back("dec " + operand);
    }
    for (const char* pair : {"bc", "de", "hl", "sp", "ix", "iy"}) {
        forms.push_back(std::string("inc ") + pair);
        forms.push_back(std::string("dec ") + pair);
    }
    // ADC and SBC on 16 bits exist for HL alone; the index registers have just ADD, which follows
    // below.
    for (const char* pair : {"bc", "de", "hl", "sp"}) {
        forms.push_back(std::string("add hl,") + pair);
        forms.push_back(std::string("adc hl,") + pair);
        forms.push_back(std::string("sbc hl,") + pair);
    }
    for (const std::string& index : kIndexRegisters) {
        // The index register takes the place of HL as a source too: "add ix,ix" exists, "add
        // ix,hl" does not, because the prefix changes both operands. The entries are std::string
        // since an initializer list needs a single element type.
        for (const std::string& pair : {std::string("bc"), std::string("de"), index, std::string("sp")}) {
            forms.push_back("add " + index + "," + pair);
        }
    }
}

void AddBitsAndShifts(std::vector<std::string>& forms)
{
    for (const std::string& operand : Operands8()) {
        for (const std::string& shift : kShifts) forms.push_back(shift + " " + operand);
        // Seven shifts and three times eight bit forms for 18 operands give 558 statements.
        for (int bit = 0; bit < 8; ++bit) {
            for (const char* operation : {"bit ", "res ", "set "}) {
                forms.push_back(operation + std::to_string(bit) + "," + operand);
            }
        }
    }
}

void AddJumpsAndStack(std::vector<std::string>& forms)
{
    for (int target : {0, 1, 32768, 65535, -1}) {
        forms.push_back("jp " + std::to_string(target));
        forms.push_back("call " + std::to_string(target));
    }
    for (const std::string& condition : kConditions) {
        // 4660 is 1234 in hex, so its two bytes differ and a swapped byte order would show; 65535
        // could not reveal that.
        forms.push_back("jp " + condition + ",4660");
        forms.push_back("call " + condition + ",65535");
        forms.push_back("ret " + condition);
    }
    for (const char* form : {"jp (hl)", "jp (ix)", "jp (iy)", "ret"}) forms.emplace_back(form);
    for (const std::string& target : kRelativeTargets) {
        // The displacement counts from the end of the two-byte statement: "$-126" gives -128, "$"
        // gives -2 and "$+129" gives 127.
        forms.push_back("jr " + target);
        forms.push_back("djnz " + target);
        for (const char* condition : {"nz", "z", "nc", "c"}) forms.push_back(std::string("jr ") + condition + "," + target);
    }
    // The operand is the restart address, a multiple of 8, which goes into bits 3 to 5 of the
    // opcode: 56 turns C7 into FF.
    for (int restart = 0; restart <= 56; restart += 8) forms.push_back("rst " + std::to_string(restart));
    // AF takes the place that SP has in the other pair lists, as the stack instructions encode it.
    for (const char* pair : {"bc", "de", "hl", "af", "ix", "iy"}) {
        forms.push_back(std::string("push ") + pair);
        forms.push_back(std::string("pop ") + pair);
    }
    for (const char* form : {"ex de,hl", "ex af,af'", "ex (sp),hl", "ex (sp),ix", "ex (sp),iy"}) forms.emplace_back(form);
}

void AddControlAndPorts(std::vector<std::string>& forms)
{
    forms.insert(forms.end(), kFixed.begin(), kFixed.end());
    for (const char* form : {"im 0", "im 1", "im 2"}) forms.emplace_back(form);
    for (int port : kPorts) {
        forms.push_back("in a,(" + std::to_string(port) + ")");
        forms.push_back("out (" + std::to_string(port) + "),a");
    }
    // The flag-only input and "out (c),0" are missing here because the encoder reports them as
    // undocumented.
    for (const std::string& reg : kPlainRegisters) {
        forms.push_back("in " + reg + ",(c)");
        forms.push_back("out (c)," + reg);
    }
}

std::vector<std::string> DocumentedForms()
{
    std::vector<std::string> forms;
    AddLoads(forms);
    AddArithmetic(forms);
    AddBitsAndShifts(forms);
    AddJumpsAndStack(forms);
    AddControlAndPorts(forms);
    return forms;
}

// The encoder's bytes for the whole table from kOrigin on, and where each statement starts.
struct Encoding {
    std::vector<uint8_t> bytes;
    // Runs parallel to the list of forms, in ascending order. A statement that failed adds no
    // bytes and so has the same start as its successor.
    std::vector<size_t> starts;
};

Encoding EncodeAll(const std::vector<std::string>& forms)
{
    Z80EncoderHarness z80;
    Encoding encoding;
    for (const std::string& form : forms) {
        encoding.starts.push_back(encoding.bytes.size());
        // The running address must match the one the other assemblers reach from their org line,
        // since "$" is resolved against it.
        const int code = z80.Encode(form, static_cast<uint16_t>(kOrigin + encoding.bytes.size()));
        // A non-fatal check, so that one run reports each failing form; a fatal one would not
        // compile in a function that returns a value.
        EXPECT_EQ(code, 0) << form << ": " << zude80::Z80Instruction::ErrorMessage(code);
        EXPECT_FALSE(z80.m_encoder.IsUndocumented()) << form;
        const std::vector<uint8_t>& bytes = z80.m_encoder.GetBytes();
        encoding.bytes.insert(encoding.bytes.end(), bytes.begin(), bytes.end());
    }
    return encoding;
}

std::vector<uint8_t> ReadCrossCheckBytes(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as empty, so a tool that reports success but writes
    // nothing ends up as a byte mismatch.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Assembles the table with `tool`; `arguments` names the source as {source} and the
// output as {output}. Fails the test with the tool's messages when it does not succeed.
std::vector<uint8_t> AssembleWith(const std::string& tool, const std::string& arguments,
                                  const std::vector<std::string>& forms)
{
    lumo::test::TempFolder folder;
    const std::filesystem::path source = folder / "forms.asm";
    const std::filesystem::path output = folder / "forms.bin";
    const std::filesystem::path messages = folder / "messages.txt";
    {
        // The inner scope closes the stream, which flushes the source to disk before the tool
        // starts.
        std::ofstream text(source);
        text << "\torg " << kOrigin << "\n";
        // The leading tab keeps the mnemonic out of the first column, where assemblers commonly
        // expect a label.
        for (const std::string& form : forms) text << "\t" << form << "\n";
    }
    std::string command = tool + " " + arguments;
    // 8 is the length of both "{source}" and "{output}". Each placeholder must occur in the
    // arguments, as replace throws when find returns npos. The quotes keep a path with blanks in
    // one piece for the shell.
    command.replace(command.find("{source}"), 8, "'" + source.string() + "'");
    command.replace(command.find("{output}"), 8, "'" + output.string() + "'");
    // The order matters: stdout goes to the file first, then stderr joins it. Reversed, the error
    // messages would miss the file.
    command += " >'" + messages.string() + "' 2>&1";
    if (std::system(command.c_str()) != 0) {
        const std::vector<uint8_t> log = ReadCrossCheckBytes(messages);
        ADD_FAILURE() << command << " failed:\n" << std::string(log.begin(), log.end());
        // The empty result also differs from our bytes, so the caller adds a second failure naming
        // the first statement.
        return {};
    }
    return ReadCrossCheckBytes(output);
}

// Names the first statement whose bytes differ.
void ExpectSameBytes(const std::string& tool, const std::vector<std::string>& forms, const Encoding& ours,
                     const std::vector<uint8_t>& theirs)
{
    if (ours.bytes == theirs) return;
    size_t mismatch = 0;
    // When one output is a prefix of the other, the loop stops at the shorter length and that
    // offset counts as the mismatch.
    while (mismatch < ours.bytes.size() && mismatch < theirs.size() && ours.bytes[mismatch] == theirs[mismatch]) {
        ++mismatch;
    }
    // Finds the last statement that starts at or before the mismatch. With starts 0, 1, 3 and a
    // mismatch at 2 this is statement 1; a mismatch past our last byte gives the last statement.
    size_t statement = 0;
    while (statement + 1 < ours.starts.size() && ours.starts[statement + 1] <= mismatch) ++statement;
    const size_t start = ours.starts[statement];
    const size_t end = statement + 1 < ours.starts.size() ? ours.starts[statement + 1] : ours.bytes.size();
    // Both outputs are cut at our own offsets. Clamping to the size gives an empty text where the
    // other output is too short.
    const auto slice = [&](const std::vector<uint8_t>& bytes) {
        return HexText({bytes.begin() + static_cast<std::ptrdiff_t>(std::min(start, bytes.size())),
                        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(end, bytes.size()))});
    };
    ADD_FAILURE() << tool << " disagrees from \"" << forms[statement] << "\" on: ours " << slice(ours.bytes) << ", "
                  << tool << " " << slice(theirs) << " (" << ours.bytes.size() << " and " << theirs.size()
                  << " bytes in all)";
}

TEST(Z80InstructionCrossCheckTest, EveryDocumentedFormEncodes)
{
    // The result is dropped because the checks sit inside EncodeAll; this part needs no external
    // tool.
    EncodeAll(DocumentedForms());
}

TEST(Z80InstructionCrossCheckTest, PasmoAssemblesTheSameBytes)
{
    LUMO_REQUIRE_TOOL("pasmo");
    const std::vector<std::string> forms = DocumentedForms();
    // Pasmo takes the output as its second positional argument, z80asm after -o, hence the
    // placeholders.
    ExpectSameBytes("pasmo", forms, EncodeAll(forms), AssembleWith("pasmo", "--bin {source} {output}", forms));
}

TEST(Z80InstructionCrossCheckTest, Z80asmAssemblesTheSameBytes)
{
    LUMO_REQUIRE_TOOL("z80asm");
    const std::vector<std::string> forms = DocumentedForms();
    ExpectSameBytes("z80asm", forms, EncodeAll(forms), AssembleWith("z80asm", "-o {output} {source}", forms));
}

} // namespace
