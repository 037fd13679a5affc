// The disassembler's instruction decoder: the Zilog Z80 with its undocumented
// instructions, the Z180 additions and the Game Boy CPU's map, in Zilog's lower-case
// names. Besides the text it marks branches, marks jump and call targets in the label
// pass and reports port and address references in the output pass.
//
// Opcodes are taken apart as x = op >> 6, y = (op >> 3) & 7, z = op & 7 and
// p = (op >> 4) & 3, the usual octal reading of the Z80's map.
#include <string>

#include "devtools/DisassemblerContext.h"
#include "devtools/DisassemblerEngine.h"

namespace zude80::disassembler {

namespace {

constexpr const char* kAccumulatorOperations[8] = {"rlca", "rrca", "rla", "rra", "daa", "cpl", "scf", "ccf"};
constexpr const char* kRegisters[8] = {"b", "c", "d", "e", "h", "l", "(hl)", "a"};
// In "in r,(c)" and "out (c),r" register 6 is the flags.
constexpr const char* kPortRegisters[8] = {"b", "c", "d", "e", "h", "l", "f", "a"};
constexpr const char* kRegisterPairs[4] = {"bc", "de", "hl", "sp"};
// The order follows the three operation bits of a CB opcode, so Y(op) indexes it directly. Entry
// 6, sll, is the undocumented Z80 shift; DecodeCB replaces it with swap for the Game Boy.
constexpr const char* kShifts[8] = {"rlc", "rrc", "rl", "rr", "sla", "sra", "sll", "srl"};
constexpr const char* kArithmetic[8] = {"add", "adc", "sub", "sbc", "and", "xor", "or", "cp"};
// Conditional ret, jp and call index all eight entries with Y(op). Relative jumps reach only the
// first four, because DecodeRelativeJump masks the index with 3.
constexpr const char* kConditions[8] = {"nz", "z", "nc", "c", "po", "pe", "p", "m"};
// Indexed by the low two of the y bits. Entry 1 repeats mode 0, because that encoding is an
// undocumented form of im 0.
constexpr const char* kInterruptModes[4] = {"0", "0", "1", "2"};
// Indexed by op >> 6. Entry 0 is only a placeholder, since operations below 40 are shifts and take
// their names from kShifts.
constexpr const char* kBitOperations[4] = {"", "bit", "res", "set"};
// Four rows of four: the low two opcode bits pick the column (load, compare, in, out), and bits 3
// and 4 pick the row (increment, decrement, then their repeating forms). DecodeEDGroup2 computes
// the index on that layout, so the order must not change.
constexpr const char* kBlockInstructions[16] = {
    "ldi", "cpi", "ini", "outi", "ldd", "cpd", "ind", "outd",
    "ldir", "cpir", "inir", "otir", "lddr", "cpdr", "indr", "otdr",
};
constexpr const char* kZ180BlockOutputs[4] = {"otim", "otdm", "otimr", "otdmr"};

constexpr uint16_t kGameBoyHighPage = 0xFF00;
constexpr const char* kEdNopComment = "Undocumented 8 T-State NOP";

unsigned Y(uint8_t op) { return (op >> 3) & 7; }
unsigned Z(uint8_t op) { return op & 7; }
unsigned P(uint8_t op) { return (op >> 4) & 3; }

bool IsGameBoy(const DisassemblerContext& context) { return context.cpuType == DisassemblerCpu::GameBoy; }
bool IsZ180(const DisassemblerContext& context) { return context.cpuType == DisassemblerCpu::Z180; }
bool IsIndexed(const DisassemblerContext& context) { return (context.prefixState & (kPrefixIX | kPrefixIY)) != 0; }
// Answers "ix" even when no prefix was seen, so callers have to ask IsIndexed first.
const char* IndexRegister(const DisassemblerContext& context)
{
    return (context.prefixState & kPrefixIY) != 0 ? "iy" : "ix";
}

// Only ever sets the bit. Nothing in the decoder clears it, so instructionFlags has to be reset
// before the next instruction, or that one would count as a branch too.
void MarkBranch(DisassemblerContext& context) { context.instructionFlags |= kInstructionIsBranch; }

// Writes one character, so the value must be 0 to 9; the callers pass a bit number from 0 to 7.
void Digit(DisassemblerContext& context, unsigned value) { AppendText(context, std::string(1, static_cast<char>('0' + value))); }

// Reads the displacement of an indexed operand at most once per instruction. DecodeCB needs it
// before the operation byte, while AppendRegister asks for it when it reaches the operand; the
// flag makes the second request do nothing instead of swallowing the next byte of the code.
void FetchDisplacement(DisassemblerContext& context)
{
    if ((context.prefixState & kDisplacementFetched) != 0) return;
    context.displacement = static_cast<int8_t>(FetchByte(context));
    context.prefixState |= kDisplacementFetched;
}

uint16_t FetchWord(DisassemblerContext& context)
{
    // The low byte comes first in memory. The two fetches are separate statements because C++ does
    // not fix the order in which the operands of | are evaluated, and a swapped order would swap
    // the bytes: 34 12 has to give 1234 hex.
    const uint8_t low = FetchByte(context);
    const uint8_t high = FetchByte(context);
    context.operandValue = static_cast<uint16_t>(high << 8 | low);
    return context.operandValue;
}

void AppendHL(DisassemblerContext& context) { AppendText(context, IsIndexed(context) ? IndexRegister(context) : "hl"); }

// Pair code 2 is HL, which an index prefix turns into IX or IY wherever it stands. DD 29 therefore
// becomes "add ix,ix", with both operands replaced.
void AppendRegisterPair(DisassemblerContext& context, unsigned code)
{
    if ((code & 3) == 2) {
        AppendHL(context);
    } else {
        AppendText(context, kRegisterPairs[code & 3]);
    }
}

// Register `code`; after DD or FD, h and l become the index halves unless the other
// operand (`otherCode`) is the memory operand, and (hl) becomes the indexed form.
void AppendRegister(DisassemblerContext& context, unsigned code, unsigned otherCode)
{
    // The CPU replaces h and l only when the instruction has no memory operand. DD 66 d loads the
    // real h from (ix+d), so code 4 with otherCode 6 stays "h", whereas DD 65 is "ld ixh,ixl".
    // Instructions with a single register operand pass its own code as otherCode, which lets h and
    // l be replaced.
    const unsigned r = code & 7;
    if (IsIndexed(context) && (otherCode & 7) != 6 && (r == 4 || r == 5)) {
        AppendText(context, std::string(IndexRegister(context)) + (r == 4 ? "h" : "l"));
    } else if (IsIndexed(context) && r == 6) {
        // The displacement has to be read before the indexed form is written, and before any
        // immediate is fetched: in DD 36 d n it stands ahead of n.
        FetchDisplacement(context);
        AppendIndexForm(context);
    } else {
        AppendText(context, kRegisters[r]);
    }
}

uint16_t AppendWordOperand(DisassemblerContext& context, bool comma)
{
    if (comma) AppendText(context, ",");
    const uint16_t value = FetchWord(context);
    AppendAddress(context, value);
    return value;
}

uint16_t AppendRelativeTarget(DisassemblerContext& context, bool comma)
{
    if (comma) AppendText(context, ",");
    const auto displacement = static_cast<int8_t>(FetchByte(context));
    // The displacement counts from the address after the instruction, which is where readAddress
    // stands once the displacement byte is fetched. For 18 FE at 8000 hex, readAddress is 8002 and
    // the displacement -2, so the target is 8000. The cast wraps targets around the 64 KB address
    // space.
    const auto target = static_cast<uint16_t>(context.readAddress + displacement);
    context.operandValue = target;
    AppendAddress(context, target);
    if (HasFlag(context, disassembler_flags::kRelativeComment)) {
        // Negated as an int, because 128 does not fit in an int8_t; it does fit in the uint8_t
        // that is formatted, so a displacement of -128 is shown with magnitude 128.
        const int magnitude = displacement < 0 ? -displacement : displacement;
        AppendComment(context, std::string("(") + (displacement < 0 ? "-" : "+") +
                                   FormatByteNumber(context, static_cast<uint8_t>(magnitude)) + ")");
    }
    return target;
}

void AppendByteImmediate(DisassemblerContext& context) { AppendByteOperand(context, FetchByte(context)); }

// "(n)" with the next byte as the port or address.
uint8_t AppendBytePort(DisassemblerContext& context)
{
    const uint8_t value = FetchByte(context);
    AppendText(context, "(");
    AppendByteOperand(context, value);
    AppendText(context, ")");
    return value;
}

// The Game Boy's signed byte offsets to SP: "-$05" or "$05".
void AppendSignedOffset(DisassemblerContext& context)
{
    const auto offset = static_cast<int8_t>(FetchByte(context));
    if (offset < 0) AppendText(context, "-");
    // The sign is already written, so only the magnitude follows. The negation happens in int,
    // which keeps an offset of -128 correct as 128.
    AppendByteOperand(context, static_cast<uint8_t>(offset < 0 ? -offset : offset));
}

// Handles the undocumented DD CB and FD CB operations whose register field is not 6: the result
// goes to the indexed memory byte and is also copied to that register. The text shows this as a
// load wrapped around the operation, so DD CB d 00 starts "ld b,rlc " and DD CB d C7 starts "ld
// a,set 0,", each followed by the indexed operand. DecodeCB must have fetched the displacement
// already.
void DecodeIndexedCBRegister(DisassemblerContext& context, uint8_t op)
{
    const char* reg = kRegisters[Z(op)];
    if (op < 0x40) {
        AppendMnemonic(context, "ld");
        AppendText(context, std::string(reg) + "," + kShifts[Y(op)] + " ");
    } else if (op < 0x80) {
        // A bit test writes nothing back, so there is no register copy to show. The register field
        // is ignored, and the text equals that of the documented form, with a comment to tell the
        // two apart.
        AppendMnemonic(context, "bit");
        Digit(context, Y(op));
        AppendText(context, ",");
        AppendUndocumentedComment(context);
    } else {
        AppendMnemonic(context, "ld");
        AppendText(context, std::string(reg) + "," + kBitOperations[op >> 6] + " ");
        Digit(context, Y(op));
        AppendText(context, ",");
    }
    AppendIndexForm(context);
}

void DecodeCB(DisassemblerContext& context)
{
    // The indexed forms carry the displacement before the operation: DD CB d op.
    if (IsIndexed(context)) FetchDisplacement(context);
    const uint8_t op = FetchByte(context);
    context.opcode = op;
    // Register field 6 is the documented indexed form and takes the common path below, where
    // AppendRegister writes the indexed operand without fetching the displacement again.
    if (IsIndexed(context) && Z(op) != 6) {
        DecodeIndexedCBRegister(context, op);
        return;
    }
    if (op < 0x40) {
        AppendMnemonic(context, IsGameBoy(context) && Y(op) == 6 ? "swap" : kShifts[Y(op)]);
    } else {
        AppendMnemonic(context, kBitOperations[op >> 6]);
        Digit(context, Y(op));
        AppendText(context, ",");
    }
    AppendRegister(context, Z(op), 0);
}

// ED 00-3F: only the Z180 has instructions here.
bool DecodeEDGroup0(DisassemblerContext& context, uint8_t e)
{
    // Like the other decoders that return a bool, this one returns false before it has fetched a
    // byte or written text, so the caller can still treat the opcode as something else.
    if (!IsZ180(context)) return false;
    const char* reg = kRegisters[Y(e)];
    switch (Z(e)) {
    case 0:
        AppendMnemonic(context, "in0");
        AppendText(context, std::string(reg) + ",");
        AppendBytePort(context);
        break;
    case 1:
        AppendMnemonic(context, "out0");
        AppendBytePort(context);
        AppendText(context, std::string(",") + reg);
        break;
    case 4:
        AppendMnemonic(context, "tst");
        AppendText(context, reg);
        break;
    default: return false;
    }
    AppendZ180Comment(context);
    return true;
}

// Z180 instructions that sit on codes the Z80 decodes differently. DecodeEDGroup1 has to try them
// first, or 4C would come out as an undocumented neg instead of "mlt bc", and 76 as im 1 instead
// of slp.
bool DecodeZ180EDGroup1(DisassemblerContext& context, uint8_t e)
{
    switch (e) {
    case 0x4C: case 0x5C: case 0x6C: case 0x7C:
        AppendMnemonic(context, "mlt");
        AppendText(context, kRegisterPairs[P(e)]);
        break;
    case 0x64:
        AppendMnemonic(context, "tst");
        AppendByteImmediate(context);
        break;
    case 0x74:
        AppendMnemonic(context, "tstio");
        AppendBytePort(context);
        break;
    case 0x76: AppendMnemonic(context, "slp"); break;
    default: return false;
    }
    AppendZ180Comment(context);
    return true;
}

// Single opcodes that do not follow the column pattern of ED 40-7F. They are tried before the
// switch on Z(e), where 45 and 4D would otherwise be listed as undocumented copies of ret.
bool DecodeEDSpecial(DisassemblerContext& context, uint8_t e)
{
    switch (e) {
    case 0x45: AppendMnemonic(context, "retn"); MarkBranch(context); return true;
    case 0x4D: AppendMnemonic(context, "reti"); MarkBranch(context); return true;
    case 0x47: AppendMnemonic(context, "ld"); AppendText(context, "i,a"); return true;
    case 0x4F: AppendMnemonic(context, "ld"); AppendText(context, "r,a"); return true;
    case 0x57: AppendMnemonic(context, "ld"); AppendText(context, "a,i"); return true;
    case 0x5F: AppendMnemonic(context, "ld"); AppendText(context, "a,r"); return true;
    case 0x67: AppendMnemonic(context, "rrd"); return true;
    case 0x6F: AppendMnemonic(context, "rld"); return true;
    default: return false;
    }
}

// ED 40-7F.
bool DecodeEDGroup1(DisassemblerContext& context, uint8_t e)
{
    if (IsZ180(context) && DecodeZ180EDGroup1(context, e)) return true;
    if (DecodeEDSpecial(context, e)) return true;
    switch (Z(e)) {
    case 0:
        AppendMnemonic(context, "in");
        AppendText(context, std::string(kPortRegisters[Y(e)]) + ",(c)");
        return true;
    case 1:
        AppendMnemonic(context, "out");
        // Code 71 has register field 6, for which there is no register to send; it is written as
        // an output of 0 rather than of the flags.
        AppendText(context, e == 0x71 ? "(c),0" : std::string("(c),") + kPortRegisters[Y(e)]);
        return true;
    case 2:
        // Bit 3 picks the operation and P(e) the pair: 42 is "sbc hl,bc" and 4A is "adc hl,bc".
        AppendMnemonic(context, (e & 0x08) != 0 ? "adc" : "sbc");
        AppendHL(context);
        AppendText(context, ",");
        AppendRegisterPair(context, P(e));
        return true;
    case 3: {
        const uint16_t address = FetchWord(context);
        AppendMnemonic(context, "ld");
        // Bit 3 gives the direction: 43 stores bc at the address, 4B loads bc from it. The address
        // was fetched beforehand because it lands on either side of the comma.
        if ((e & 0x08) == 0) {
            AppendText(context, "(");
            AppendWordNumber(context, address);
            AppendText(context, "),");
            AppendRegisterPair(context, P(e));
        } else {
            AppendRegisterPair(context, P(e));
            AppendText(context, ",(");
            AppendWordNumber(context, address);
            AppendText(context, ")");
        }
        AddReference(context, REFERENCE_DIRECT_ADDRESS, address);
        return true;
    }
    case 4:
        AppendMnemonic(context, "neg");
        // Only 44 is the documented neg; the other codes in this column do the same.
        if (e != 0x44) AppendUndocumentedComment(context);
        return true;
    case 5:
        AppendMnemonic(context, "ret");
        AppendUndocumentedComment(context);
        MarkBranch(context);
        return true;
    case 6:
        AppendMnemonic(context, "im");
        AppendText(context, kInterruptModes[Y(e) & 3]);
        // The documented codes are 46, 56 and 5E for modes 0, 1 and 2. The remaining ones repeat
        // those modes: 76, for instance, has y = 6, and 6 & 3 = 2 picks mode 1.
        if (e == 0x4E || e >= 0x60) AppendUndocumentedComment(context);
        return true;
    default: return false;
    }
}

// ED 80-BF: the block instructions.
bool DecodeEDGroup2(DisassemblerContext& context, uint8_t e)
{
    // The mask leaves out bits 3 and 4, so it matches 83, 8B, 93 and 9B. Those two bits then index
    // the table: 93 gives 2, otimr. The test has to precede the range check below, which rejects
    // everything under A0.
    if (IsZ180(context) && (e & 0xE7) == 0x83) {
        AppendMnemonic(context, kZ180BlockOutputs[(e >> 3) & 3]);
        AppendZ180Comment(context);
        return true;
    }
    if (e < 0xA0 || Z(e) > 3) return false;
    // Shifting right by one moves bits 3 and 4 to bits 2 and 3, which selects the row of four; the
    // low two bits select the column. For B8 that is 12 + 0, lddr.
    AppendMnemonic(context, kBlockInstructions[((e >> 1) & 0x0C) + (e & 3)]);
    return true;
}

void DecodeED(DisassemblerContext& context)
{
    const uint8_t e = FetchByte(context);
    context.opcode = e;
    bool decoded = false;
    if (e < 0x40) {
        decoded = DecodeEDGroup0(context, e);
    } else if (e < 0x80) {
        decoded = DecodeEDGroup1(context, e);
    } else if (e < 0xC0) {
        decoded = DecodeEDGroup2(context, e);
    }
    // Codes from C0 up match no group, so they arrive here together with the gaps inside the
    // groups. Nothing has been written for them yet.
    if (!decoded) AppendUnknownOpcode(context, kEdNopComment);
}

// Codes of 00-3F where the Game Boy departs from the Z80. They must be tried before the common
// decoder, which would read 08 as "ex af,af'", 10 as djnz and 22 as a load through a 16-bit
// address. A false result means the common meaning applies.
bool DecodeGameBoyGroup0(DisassemblerContext& context, uint8_t op)
{
    switch (op) {
    case 0x08: {
        AppendMnemonic(context, "ld");
        AppendText(context, "(");
        const uint16_t address = AppendWordOperand(context, false);
        AppendText(context, "),sp");
        AddReference(context, REFERENCE_INDIRECT_ADDRESS, address);
        return true;
    }
    case 0x10: AppendMnemonic(context, "stop"); return true;
    case 0x22: AppendMnemonic(context, "ld"); AppendText(context, "(hli),a"); return true;
    case 0x2A: AppendMnemonic(context, "ld"); AppendText(context, "a,(hli)"); return true;
    case 0x32: AppendMnemonic(context, "ld"); AppendText(context, "(hld),a"); return true;
    case 0x3A: AppendMnemonic(context, "ld"); AppendText(context, "a,(hld)"); return true;
    default: return false;
    }
}

void DecodeRelativeJump(DisassemblerContext& context, uint8_t op)
{
    if (op == 0x10) {
        AppendMnemonic(context, "djnz");
    } else {
        AppendMnemonic(context, "jr");
        // The conditional forms 20, 28, 30 and 38 have y from 4 to 7, and masking with 3 maps them
        // to nz, z, nc and c. The same test on op decides below whether a comma precedes the
        // target.
        if (op >= 0x20) AppendText(context, kConditions[Y(op) & 3]);
    }
    MarkTarget(context, AppendRelativeTarget(context, op >= 0x20));
    MarkBranch(context);
}

// The loads between memory and HL or A: 02, 0A, 12, 1A, 22, 2A, 32, 3A.
void DecodeIndirectLoad(DisassemblerContext& context, uint8_t op)
{
    // Bit 3 clear stores to memory, bit 3 set loads from it. Below 20 the address is in bc or de;
    // from there on it is a 16-bit operand, with HL as the other side for 22 and 2A and the
    // accumulator for 32 and 3A.
    const bool toMemory = (op & 0x08) == 0;
    AppendMnemonic(context, "ld");
    if (op < 0x20) {
        AppendText(context, toMemory ? (op == 0x02 ? "(bc),a" : "(de),a") : (op == 0x0A ? "a,(bc)" : "a,(de)"));
        return;
    }
    const bool viaHL = op < 0x30;
    if (!toMemory) {
        if (viaHL) {
            AppendHL(context);
        } else {
            AppendText(context, "a");
        }
        AppendText(context, ",");
    }
    AppendText(context, "(");
    const uint16_t address = AppendWordOperand(context, false);
    AppendText(context, ")");
    if (toMemory) {
        AppendText(context, ",");
        if (viaHL) {
            AppendHL(context);
        } else {
            AppendText(context, "a");
        }
    }
    AddReference(context, REFERENCE_INDIRECT_ADDRESS, address);
}

// 00-3F.
void DecodeGroup0(DisassemblerContext& context, uint8_t op)
{
    if (IsGameBoy(context) && DecodeGameBoyGroup0(context, op)) return;
    // Within this quarter the low four bits identify the kind of instruction, and the sixteen
    // values are all covered. Y(op) then selects an 8-bit register and P(op) a register pair.
    switch (op & 0x0F) {
    case 0x0: case 0x8:
        if (op == 0x00) {
            AppendMnemonic(context, "nop");
        } else if (op == 0x08) {
            AppendMnemonic(context, "ex");
            AppendText(context, "af,af'");
        } else {
            DecodeRelativeJump(context, op);
        }
        break;
    case 0x1: {
        AppendMnemonic(context, "ld");
        AppendRegisterPair(context, P(op));
        AddReference(context, REFERENCE_DIRECT_ADDRESS, AppendWordOperand(context, true));
        break;
    }
    case 0x2: case 0xA: DecodeIndirectLoad(context, op); break;
    case 0x3: case 0xB:
        AppendMnemonic(context, (op & 0x08) != 0 ? "dec" : "inc");
        AppendRegisterPair(context, P(op));
        break;
    case 0x4: case 0xC: case 0x5: case 0xD:
        AppendMnemonic(context, (op & 1) != 0 ? "dec" : "inc");
        AppendRegister(context, Y(op), Y(op));
        break;
    case 0x6: case 0xE:
        AppendMnemonic(context, "ld");
        // The register operand comes before the immediate in the code as well as in the text: for
        // DD 36 this call reads the displacement, and only then is the next byte the value to
        // load.
        AppendRegister(context, Y(op), Y(op));
        AppendText(context, ",");
        AppendByteImmediate(context);
        break;
    case 0x7: case 0xF: AppendMnemonic(context, kAccumulatorOperations[Y(op)]); break;
    case 0x9:
        AppendMnemonic(context, "add");
        AppendHL(context);
        AppendText(context, ",");
        AppendRegisterPair(context, P(op));
        break;
    }
}

// 40-7F.
void DecodeLoad(DisassemblerContext& context, uint8_t op)
{
    // By the pattern 76 would be "ld (hl),(hl)", which does not exist; the CPU uses the code for
    // halt.
    if (op == 0x76) {
        AppendMnemonic(context, "halt");
        return;
    }
    AppendMnemonic(context, "ld");
    // Each operand is told the code of the other, so that h and l stay plain beside an indexed
    // memory operand. DD 74 d thus stores h, not ixh.
    AppendRegister(context, Y(op), Z(op));
    AppendText(context, ",");
    AppendRegister(context, Z(op), Y(op));
}

void AppendArithmeticMnemonic(DisassemblerContext& context, unsigned operation)
{
    AppendMnemonic(context, kArithmetic[operation]);
    // Zilog's names spell out the accumulator only for add, adc and sbc, hence "sbc a,b" but "sub
    // b".
    if (operation == 0 || operation == 1 || operation == 3) AppendText(context, "a,");
}

// 80-BF.
void DecodeArithmetic(DisassemblerContext& context, uint8_t op)
{
    AppendArithmeticMnemonic(context, Y(op));
    AppendRegister(context, Z(op), Z(op));
}

// "(%s+%s)"-style operands of the Game Boy's loads through the high page.
void AppendHighPageOperand(DisassemblerContext& context, bool toMemory, const std::string& inner)
{
    AppendText(context, toMemory ? "(" : "a,(");
    AppendWordNumber(context, kGameBoyHighPage);
    AppendText(context, "+" + inner + ")");
    if (toMemory) AppendText(context, ",a");
}

// Codes of C0-FF that differ on the Game Boy. This takes away the conditional returns, jumps and
// calls from E0 up, so the common decoder sees only the conditions nz, z, nc and c for this CPU,
// and D9 becomes reti instead of exx.
bool DecodeGameBoyGroup3(DisassemblerContext& context, uint8_t op)
{
    switch (op) {
    case 0xD3: case 0xDB: case 0xE3: case 0xE4: case 0xEB: case 0xEC: case 0xF4: case 0xFC:
        AppendUndocumentedNop(context);
        return true;
    case 0xD9:
        AppendMnemonic(context, "reti");
        MarkBranch(context);
        return true;
    case 0xE0: case 0xF0: {
        const uint8_t offset = FetchByte(context);
        AppendMnemonic(context, "ld");
        AppendHighPageOperand(context, op == 0xE0, FormatByteNumber(context, offset));
        // The text keeps page and offset apart, but the reference records the full address: offset
        // 44 hex is filed under FF44.
        AddReference(context, REFERENCE_INDIRECT_ADDRESS, static_cast<uint16_t>(kGameBoyHighPage + offset));
        return true;
    }
    // F2 mirrors E2, as in the published Game Boy map.
    case 0xE2: case 0xF2:
        AppendMnemonic(context, "ld");
        AppendHighPageOperand(context, op == 0xE2, "c");
        return true;
    case 0xE8: case 0xF8:
        AppendMnemonic(context, op == 0xE8 ? "add" : "ldhl");
        AppendText(context, "sp,");
        AppendSignedOffset(context);
        return true;
    case 0xEA: case 0xFA: {
        const uint16_t address = FetchWord(context);
        AppendMnemonic(context, "ld");
        AppendText(context, op == 0xEA ? "(" : "a,(");
        AppendWordNumber(context, address);
        AppendText(context, op == 0xEA ? "),a" : ")");
        AddReference(context, REFERENCE_INDIRECT_ADDRESS, address);
        return true;
    }
    default: return false;
    }
}

void AppendStackPair(DisassemblerContext& context, uint8_t op)
{
    // Pair code 3 means af for push and pop, where it means sp in the other pair instructions. F5
    // is therefore "push af".
    if (P(op) == 3) {
        AppendText(context, "af");
    } else {
        AppendRegisterPair(context, P(op));
    }
}

// C0-FF apart from the prefixes.
void DecodeGroup3(DisassemblerContext& context, uint8_t op)
{
    if (IsGameBoy(context) && DecodeGameBoyGroup3(context, op)) return;
    switch (op & 0x0F) {
    case 0x0: case 0x8:
        AppendMnemonic(context, "ret");
        AppendText(context, kConditions[Y(op)]);
        MarkBranch(context);
        break;
    case 0x1: case 0x5:
        AppendMnemonic(context, (op & 0x04) != 0 ? "push" : "pop");
        AppendStackPair(context, op);
        break;
    case 0x2: case 0xA:
        AppendMnemonic(context, "jp");
        AppendText(context, kConditions[Y(op)]);
        MarkTarget(context, AppendWordOperand(context, true));
        MarkBranch(context);
        break;
    case 0x4: case 0xC:
        // A call marks its target but is not marked as a branch, unlike the jumps and returns
        // around it, since execution normally comes back to the next instruction.
        AppendMnemonic(context, "call");
        AppendText(context, kConditions[Y(op)]);
        MarkTarget(context, AppendWordOperand(context, true));
        break;
    case 0x6: case 0xE:
        AppendArithmeticMnemonic(context, Y(op));
        AppendByteImmediate(context);
        break;
    case 0x7: case 0xF:
        AppendMnemonic(context, "rst");
        // The y bits, left in place, are the restart address itself: EF & 38 gives 28 hex.
        AppendByteOperand(context, op & 0x38);
        break;
    default:
        // The columns left are 3, 9, B and D. CB, DD, ED and FD are missing from the cases because
        // DecodeInstruction has already taken them as prefixes.
        switch (op) {
        case 0xC3:
            AppendMnemonic(context, "jp");
            MarkTarget(context, AppendWordOperand(context, false));
            MarkBranch(context);
            break;
        case 0xD3:
            AppendMnemonic(context, "out");
            AddReference(context, REFERENCE_OUTPUT_PORT, AppendBytePort(context));
            AppendText(context, ",a");
            break;
        case 0xE3: AppendMnemonic(context, "ex"); AppendText(context, "(sp),"); AppendHL(context); break;
        case 0xF3: AppendMnemonic(context, "di"); break;
        case 0xC9: AppendMnemonic(context, "ret"); MarkBranch(context); break;
        case 0xD9: AppendMnemonic(context, "exx"); break;
        case 0xE9:
            AppendMnemonic(context, "jp");
            // Despite the brackets this jumps to the address held in the register and reads no
            // memory, so the prefixed form has no displacement. AppendHL is used because
            // AppendRegister would fetch one.
            AppendText(context, "(");
            AppendHL(context);
            AppendText(context, ")");
            MarkBranch(context);
            break;
        case 0xF9: AppendMnemonic(context, "ld"); AppendText(context, "sp,"); AppendHL(context); break;
        case 0xDB:
            AppendMnemonic(context, "in");
            AppendText(context, "a,");
            AddReference(context, REFERENCE_INPUT_PORT, AppendBytePort(context));
            break;
        // An index prefix has no effect on this exchange, so hl is written out instead of going
        // through AppendHL.
        case 0xEB: AppendMnemonic(context, "ex"); AppendText(context, "de,hl"); break;
        case 0xFB: AppendMnemonic(context, "ei"); break;
        case 0xCD:
            AppendMnemonic(context, "call");
            MarkTarget(context, AppendWordOperand(context, false));
            break;
        }
        break;
    }
}

void DecodeOpcode(DisassemblerContext& context, uint8_t op)
{
    context.opcode = op;
    switch (op >> 6) {
    case 0: DecodeGroup0(context, op); break;
    case 1: DecodeLoad(context, op); break;
    case 2: DecodeArithmetic(context, op); break;
    default: DecodeGroup3(context, op); break;
    }
}

} // namespace

// Reads prefixes until an opcode settles the instruction, then hands over to the decoder of its
// page. prefixCount, prefixState and instructionFlags must be cleared before each call: they are
// only added to here, and a leftover displacement flag would make an indexed operand reuse the
// previous instruction's displacement.
void DecodeInstruction(DisassemblerContext& context)
{
    // A run of more than three prefixes is cut off as bytes of its own.
    while (++context.prefixCount <= 3) {
        // Each pass takes one byte, so at most two index prefixes can stand before an opcode. DD
        // FD 21 is still decoded, as a load of iy, while DD DD DD uses up the three passes and
        // ends as an unknown opcode.
        const uint8_t byte = FetchByte(context);
        switch (byte) {
        case 0xCB: DecodeCB(context); return;
        case 0xDD: case 0xFD:
            if (IsGameBoy(context)) {
                // The Game Boy has no index registers and no ED page, so the byte stands alone and
                // the one after it starts a new instruction.
                AppendUndocumentedNop(context);
                return;
            }
            // The last index prefix wins.
            context.prefixState = (context.prefixState & ~(kPrefixIX | kPrefixIY)) | (byte == 0xDD ? kPrefixIX : kPrefixIY);
            break;
        case 0xED:
            if (IsGameBoy(context)) {
                AppendUndocumentedNop(context);
                return;
            }
            // The CPU ignores an index prefix before ED: the ED page always uses HL.
            context.prefixState &= ~(kPrefixIX | kPrefixIY);
            DecodeED(context);
            return;
        default: DecodeOpcode(context, byte); return;
        }
    }
    AppendUnknownOpcode(context, nullptr);
}

} // namespace zude80::disassembler
