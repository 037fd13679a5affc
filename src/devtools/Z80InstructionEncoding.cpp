// The encoder's handlers: one per mnemonic, most of them a shared encoder with the
// opcodes of its family. A handler consumes the operands it needs, appends the bytes
// and fails with an error code when the operands form no instruction it knows.
#include <algorithm>
#include <iterator>
#include <utility>

#include "devtools/Z80Instruction.h"

namespace zude80 {

namespace {

using Operand = Z80Instruction::Operand;
using OperandKind = Z80Instruction::OperandKind;
using RegisterId = Z80Instruction::RegisterId;
using enum Z80Instruction::RegisterId;

constexpr uint8_t kPrefixIX = 0xDD;
constexpr uint8_t kPrefixIY = 0xFD;
constexpr uint8_t kPrefixED = 0xED;
constexpr uint8_t kPrefixCB = 0xCB;
constexpr uint8_t kOpcodeSll = 0x30;

// A register operand with a prefix byte and opcode that moves it to or from (nn).
struct AddressForm {
    RegisterId reg;
    uint8_t prefix; // 0 for none
    uint8_t opcode;
};

constexpr AddressForm kStoreToAddress[] = {
    {kRegA, 0, 0x32},           {kRegHL, 0, 0x22},
    {kRegIX, kPrefixIX, 0x22},  {kRegIY, kPrefixIY, 0x22},
    {kRegBC, kPrefixED, 0x43},  {kRegDE, kPrefixED, 0x53},
    {kRegSP, kPrefixED, 0x73},
};

constexpr AddressForm kLoadFromAddress[] = {
    {kRegA, 0, 0x3A},           {kRegHL, 0, 0x2A},
    {kRegIX, kPrefixIX, 0x2A},  {kRegIY, kPrefixIY, 0x2A},
    {kRegBC, kPrefixED, 0x4B},  {kRegDE, kPrefixED, 0x5B},
    {kRegSP, kPrefixED, 0x7B},
};

template <size_t N>
const AddressForm* FindAddressForm(const AddressForm (&forms)[N], const Operand& operand)
{
    if (operand.kind != OperandKind::Register) return nullptr;
    const auto found = std::find_if(std::begin(forms), std::end(forms),
                                    [&](const AddressForm& form) { return form.reg == operand.value; });
    return found == std::end(forms) ? nullptr : found;
}

bool Is(const Operand& operand, RegisterId id) { return operand.kind == OperandKind::Register && operand.value == id; }

template <class... Ids>
bool IsAnyOf(const Operand& operand, Ids... ids)
{
    return (Is(operand, ids) || ...);
}

// The three-bit register field r; -1 for an operand without one.
int RegisterCode(const Operand& operand)
{
    if (operand.kind != OperandKind::Register) return -1;
    switch (operand.value) {
    case kRegB: return 0;
    case kRegC: return 1;
    case kRegD: return 2;
    case kRegE: return 3;
    case kRegH:
    case kRegIXH:
    case kRegIYH: return 4;
    case kRegL:
    case kRegIXL:
    case kRegIYL: return 5;
    case kRegHLIndirect:
    case kRegIXIndexed:
    case kRegIYIndexed: return 6;
    case kRegA: return 7;
    default: return -1;
    }
}

// B, C, D, E, H, L or A: the registers IN, OUT and the copy forms can name.
int PlainRegisterCode(const Operand& operand)
{
    const bool plain = IsAnyOf(operand, kRegB, kRegC, kRegD,
                               kRegE, kRegH, kRegL,
                               kRegA);
    return plain ? RegisterCode(operand) : -1;
}

// The pair field p: BC 0, DE 1, HL/IX/IY 2, SP 3; -1 for anything else.
int PairCode(const Operand& operand)
{
    if (operand.kind != OperandKind::Register) return -1;
    switch (operand.value) {
    case kRegBC: return 0;
    case kRegDE: return 1;
    case kRegHL:
    case kRegIX:
    case kRegIY: return 2;
    case kRegSP: return 3;
    default: return -1;
    }
}

// PUSH and POP take AF where the other pair forms take SP.
int StackPairCode(const Operand& operand)
{
    if (Is(operand, kRegAF)) return 3;
    if (Is(operand, kRegSP)) return -1;
    return PairCode(operand);
}

bool IsIndexHalf(const Operand& operand)
{
    return IsAnyOf(operand, kRegIXH, kRegIXL, kRegIYH,
                   kRegIYL);
}

bool IsIndexed(const Operand& operand)
{
    return IsAnyOf(operand, kRegIXIndexed, kRegIYIndexed);
}

bool IsMemoryForm(const Operand& operand) { return Is(operand, kRegHLIndirect) || IsIndexed(operand); }

bool IsHlOrIndex(const Operand& operand)
{
    return IsAnyOf(operand, kRegHL, kRegIX, kRegIY);
}

// DD for the IX group (IX, IXH, IXL, (IX+d)), FD for the IY group, 0 for the rest.
uint8_t PrefixOf(const Operand& operand)
{
    if (IsAnyOf(operand, kRegIX, kRegIXH, kRegIXL,
                kRegIXIndexed)) {
        return kPrefixIX;
    }
    if (IsAnyOf(operand, kRegIY, kRegIYH, kRegIYL,
                kRegIYIndexed)) {
        return kPrefixIY;
    }
    return 0;
}

// The condition code cc, with the register C standing for the condition C; -1 otherwise.
int ConditionCode(const Operand& operand)
{
    if (operand.kind == OperandKind::Condition) return operand.value;
    return Is(operand, kRegC) ? 3 : -1;
}

uint8_t Low(uint16_t value) { return static_cast<uint8_t>(value & 0xFF); }

uint8_t High(uint16_t value) { return static_cast<uint8_t>(value >> 8); }

} // namespace

// ---- Operand access ------------------------------------------------------------------

const Operand* Z80Instruction::Peek() const
{
    return m_nextOperand < m_operands.size() ? &m_operands[m_nextOperand] : nullptr;
}

bool Z80Instruction::PeekIsComma() const
{
    const Operand* next = Peek();
    return next != nullptr && next->kind == OperandKind::Comma;
}

const Operand& Z80Instruction::PeekOperand()
{
    const Operand* next = Peek();
    if (next == nullptr) {
        m_errorPosition = m_statement.size();
        Fail(kInsufficientOperands);
    }
    m_errorPosition = next->position;
    return *next;
}

const Operand& Z80Instruction::NeedOperand()
{
    const Operand& operand = PeekOperand();
    ++m_nextOperand;
    return operand;
}

void Z80Instruction::NeedComma()
{
    const Operand* next = Peek();
    m_errorPosition = next != nullptr ? next->position : m_statement.size();
    if (next == nullptr || next->kind != OperandKind::Comma) Fail(kExpectedComma);
    ++m_nextOperand;
}

// ---- Bytes ---------------------------------------------------------------------------

void Z80Instruction::EmitPrefix(const Operand& operand)
{
    if (const uint8_t prefix = PrefixOf(operand); prefix != 0) Emit(prefix);
}

// (IX) is encoded as (IX+0); other operands have no displacement byte.
void Z80Instruction::EmitDisplacement(const Operand& operand)
{
    if (IsIndexed(operand)) Emit(static_cast<uint8_t>(operand.hasDisplacement ? operand.displacement : 0));
}

// The 16-bit value of a byte or word operand: an expression, or a string of one or two
// characters, each taken as a signed byte.
uint16_t Z80Instruction::OperandValue(const Operand& operand)
{
    if (operand.kind == OperandKind::Immediate) return operand.value;
    if (operand.kind != OperandKind::String || operand.text.empty()) Fail(kExpectedConstant);
    if (operand.text.size() > 2) Fail(kConstantOutOfRange);
    int value = 0;
    for (char c : operand.text) value = value * 256 + static_cast<int8_t>(c);
    return static_cast<uint16_t>(value);
}

// Takes -128..255, that is 0000-00FF and FF80-FFFF.
void Z80Instruction::EmitByte(const Operand& operand)
{
    const uint16_t value = OperandValue(operand);
    if (value >= 0x100 && value < 0xFF80) Fail(kExpected8BitValue);
    Emit(Low(value));
}

void Z80Instruction::EmitWord(const Operand& operand)
{
    const uint16_t value = OperandValue(operand);
    Emit(Low(value));
    Emit(High(value));
}

void Z80Instruction::EmitAddressForm(uint8_t prefix, uint8_t opcode, uint16_t address)
{
    if (prefix != 0) Emit(prefix);
    Emit(opcode);
    Emit(Low(address));
    Emit(High(address));
}

// ---- Shared encoders -----------------------------------------------------------------

void Z80Instruction::EncodeAlu(uint8_t registerOpcode, uint8_t valueOpcode, bool explicitA)
{
    if (explicitA) {
        NeedOperand();
        NeedComma();
    }
    const Operand& operand = NeedOperand();
    const int r = RegisterCode(operand);
    if (r < 0) {
        Emit(valueOpcode);
        EmitByte(operand);
        return;
    }
    EmitPrefix(operand);
    Emit(static_cast<uint8_t>(registerOpcode + r));
    EmitDisplacement(operand);
}

void Z80Instruction::EncodeAdd16(uint8_t opcode, bool ed)
{
    const Operand& destination = NeedOperand();
    NeedComma();
    const Operand& source = NeedOperand();
    const int p = PairCode(source);
    if (p < 0) Fail(kInvalidRegister);
    if (IsHlOrIndex(destination) && IsHlOrIndex(source) && destination.value != source.value) {
        Fail(kInvalidIndexMix);
    }
    EmitPrefix(destination);
    if (ed) Emit(kPrefixED);
    Emit(static_cast<uint8_t>(opcode + 16 * p));
}

void Z80Instruction::EncodeIncDec(uint8_t opcode8, uint8_t opcode16)
{
    const Operand& operand = NeedOperand();
    if (const int r = RegisterCode(operand); r >= 0) {
        EmitPrefix(operand);
        Emit(static_cast<uint8_t>(opcode8 + 8 * r));
        EmitDisplacement(operand);
    } else if (const int p = PairCode(operand); p >= 0) {
        EmitPrefix(operand);
        Emit(static_cast<uint8_t>(opcode16 + 16 * p));
    } else {
        Fail(kExpectedAccumulatorOrPair);
    }
}

void Z80Instruction::EncodeJumpCall(uint8_t opcode, uint8_t conditionalOpcode)
{
    const Operand& operand = NeedOperand();
    if (operand.kind == OperandKind::Immediate) {
        Emit(opcode);
        EmitWord(operand);
        return;
    }
    const int cc = ConditionCode(operand);
    if (cc < 0) Fail(kSyntaxError);
    NeedComma();
    const Operand& target = NeedOperand();
    if (target.kind != OperandKind::Immediate) Fail(kExpectedConstant);
    Emit(static_cast<uint8_t>(conditionalOpcode + 8 * cc));
    EmitWord(target);
}

// While a symbol is unresolved the offset is a placeholder 0: the real target is only
// known in the fix-up pass, which encodes the statement again.
void Z80Instruction::EncodeRelative(uint8_t opcode)
{
    const Operand& target = NeedOperand();
    if (target.kind != OperandKind::Immediate) Fail(kExpectedConstant);
    int offset = 0;
    if (!m_unresolved) {
        offset = static_cast<int16_t>(static_cast<uint16_t>(target.value - (m_address + 2)));
        if (offset < -128 || offset > 127) Fail(kDisplacementOutOfRange);
    }
    Emit(opcode);
    Emit(static_cast<uint8_t>(offset));
}

void Z80Instruction::EncodeBitOp(uint8_t opcode, bool copyForm)
{
    const Operand& bit = NeedOperand();
    if (bit.kind != OperandKind::Immediate) Fail(kExpectedConstant);
    if (bit.value > 7) Fail(kBitIndexOutOfRange);
    NeedComma();
    EncodeCB(NeedOperand(), static_cast<uint8_t>(opcode + 8 * bit.value), copyForm);
}

void Z80Instruction::EncodeShift(uint8_t opcode)
{
    EncodeCB(NeedOperand(), opcode, true);
    if (opcode == kOpcodeSll) m_undocumented = true;
}

// The CB forms. With `copyAllowed`, a register after the target is the undocumented
// form that also copies the result of an indexed operation into that register.
void Z80Instruction::EncodeCB(const Operand& target, uint8_t opcode, bool copyAllowed)
{
    int r = 0;
    if (copyAllowed && PeekIsComma()) {
        r = CopyRegisterCode();
        if (!IsIndexed(target)) {
            Fail(target.kind == OperandKind::Register ? kInvalidRegister : kExpected8BitRegisterOrIndirect);
        }
        m_undocumented = true;
    } else {
        if (target.kind != OperandKind::Register) Fail(kExpected8BitRegisterOrIndirect);
        r = RegisterCode(target);
        if (r < 0 || IsIndexHalf(target)) Fail(kInvalidRegister);
    }
    EmitPrefix(target);
    Emit(kPrefixCB);
    EmitDisplacement(target);
    Emit(static_cast<uint8_t>(opcode + r));
}

int Z80Instruction::CopyRegisterCode()
{
    NeedComma();
    const Operand& reg = NeedOperand();
    if (reg.kind != OperandKind::Register) Fail(kSyntaxError);
    if (Is(reg, kRegF)) Fail(kInvalidRegister);
    const int r = PlainRegisterCode(reg);
    if (r < 0) Fail(kSyntaxError);
    return r;
}

// Pairs are separated by blanks (PUSH AF BC HL); a comma is an operand of its own.
void Z80Instruction::EncodePushPop(uint8_t opcode)
{
    while (Peek() != nullptr) {
        const Operand& pair = NeedOperand();
        if (pair.kind != OperandKind::Register) Fail(kExpectedRegister);
        const int p = StackPairCode(pair);
        if (p < 0) Fail(kInvalidRegister);
        EmitPrefix(pair);
        Emit(static_cast<uint8_t>(opcode + 16 * p));
    }
}

// ---- Handlers ------------------------------------------------------------------------

template <uint8_t Opcode>
void Z80Instruction::Fixed()
{
    Emit(Opcode);
}

template <uint8_t Opcode>
void Z80Instruction::FixedED()
{
    Emit(kPrefixED);
    Emit(Opcode);
}

template <uint8_t RegisterOpcode, uint8_t ValueOpcode>
void Z80Instruction::Alu()
{
    EncodeAlu(RegisterOpcode, ValueOpcode, false);
}

// ADD, ADC and SBC: the first operand chooses between the 8-bit and the 16-bit forms;
// only ADD has IX and IY versions (no ED prefix).
template <uint8_t RegisterOpcode, uint8_t ValueOpcode, uint8_t Opcode16, bool Ed>
void Z80Instruction::Arithmetic()
{
    const Operand& first = PeekOperand();
    if (Is(first, kRegA)) {
        EncodeAlu(RegisterOpcode, ValueOpcode, true);
    } else if (Is(first, kRegHL)) {
        EncodeAdd16(Opcode16, Ed);
    } else if (Is(first, kRegIX) || Is(first, kRegIY)) {
        if (Ed) Fail(kNoIndexVersion);
        EncodeAdd16(Opcode16, false);
    } else {
        Fail(kExpectedAccumulatorOrPair);
    }
}

template <uint8_t Opcode8, uint8_t Opcode16>
void Z80Instruction::IncDec()
{
    EncodeIncDec(Opcode8, Opcode16);
}

template <uint8_t Opcode, bool CopyForm>
void Z80Instruction::BitOp()
{
    EncodeBitOp(Opcode, CopyForm);
}

template <uint8_t Opcode>
void Z80Instruction::Shift()
{
    EncodeShift(Opcode);
}

void Z80Instruction::Ex()
{
    const Operand& first = NeedOperand();
    NeedComma();
    const Operand& second = NeedOperand();
    if (first.kind != OperandKind::Register || second.kind != OperandKind::Register) Fail(kExpectedRegister);
    if (Is(first, kRegSPIndirect) && IsHlOrIndex(second)) {
        EmitPrefix(second);
        Emit(0xE3);
    } else if (Is(first, kRegAF) && IsAnyOf(second, kRegAF, kRegAFAlt)) {
        Emit(0x08);
    } else if (Is(first, kRegDE) && Is(second, kRegHL)) {
        Emit(0xEB);
    } else {
        Fail(kExpectedRegister);
    }
}

void Z80Instruction::Im()
{
    constexpr uint8_t kModes[] = {0x46, 0x56, 0x5E};
    const Operand& mode = NeedOperand();
    if (mode.kind != OperandKind::Immediate) Fail(kExpectedConstant);
    if (mode.value > 2) Fail(kConstantOutOfRange);
    Emit(kPrefixED);
    Emit(kModes[mode.value]);
}

void Z80Instruction::Rst()
{
    const Operand& target = NeedOperand();
    if (target.kind != OperandKind::Immediate) Fail(kExpectedConstant);
    if ((target.value & ~0x38) != 0) Fail(kConstantOutOfRange);
    Emit(static_cast<uint8_t>(0xC7 + target.value));
}

void Z80Instruction::Ret()
{
    if (Peek() == nullptr) {
        Emit(0xC9);
        return;
    }
    const int cc = ConditionCode(NeedOperand());
    if (cc < 0) Fail(kSyntaxError);
    Emit(static_cast<uint8_t>(0xC0 + 8 * cc));
}

void Z80Instruction::Jp()
{
    const Operand& target = PeekOperand();
    if (target.kind != OperandKind::Register || Is(target, kRegC)) {
        EncodeJumpCall(0xC3, 0xC2);
        return;
    }
    NeedOperand();
    if (!IsMemoryForm(target)) Fail(kInvalidRegister);
    if (target.hasDisplacement) Fail(kUnexpectedParameter);
    EmitPrefix(target);
    Emit(0xE9);
}

void Z80Instruction::Call() { EncodeJumpCall(0xCD, 0xC4); }

void Z80Instruction::Jr()
{
    const Operand& first = PeekOperand();
    if (first.kind == OperandKind::Immediate) {
        EncodeRelative(0x18);
        return;
    }
    const int cc = ConditionCode(first);
    if (cc < 0) Fail(kSyntaxError);
    NeedOperand();
    NeedComma();
    if (cc > 3) Fail(kInvalidCondition);
    EncodeRelative(static_cast<uint8_t>(0x20 + 8 * cc));
}

void Z80Instruction::Djnz() { EncodeRelative(0x10); }

void Z80Instruction::In()
{
    const Operand& destination = NeedOperand();
    if (Peek() == nullptr) {
        if (destination.kind != OperandKind::Register) Fail(kExpectedRegister);
        if (!Is(destination, kRegCIndirect)) Fail(kExpectedComma);
        Emit(kPrefixED);
        Emit(0x70);
        m_undocumented = true;
        return;
    }
    if (destination.kind != OperandKind::Register) Fail(kExpectedRegister);
    NeedComma();
    const Operand& source = NeedOperand();
    if (Is(destination, kRegA) && source.kind == OperandKind::Address) {
        if (source.value > 0xFF) Fail(kConstantOutOfRange);
        Emit(0xDB);
        Emit(Low(source.value));
        return;
    }
    const bool flagsOnly = Is(destination, kRegF);
    const int r = flagsOnly ? 6 : PlainRegisterCode(destination);
    if (r < 0 || !Is(source, kRegCIndirect)) Fail(kExpectedRegister);
    Emit(kPrefixED);
    Emit(static_cast<uint8_t>(0x40 + 8 * r));
    if (flagsOnly) m_undocumented = true;
}

void Z80Instruction::Out()
{
    const Operand& port = NeedOperand();
    NeedComma();
    const Operand& source = NeedOperand();
    if (port.kind == OperandKind::Address) {
        if (!Is(source, kRegA)) Fail(kSyntaxError);
        if (port.value > 0xFF) Fail(kConstantOutOfRange);
        Emit(0xD3);
        Emit(Low(port.value));
        return;
    }
    if (!Is(port, kRegCIndirect)) Fail(kSyntaxError);
    if (source.kind == OperandKind::Immediate) {
        if (source.value != 0) Fail(kConstantOutOfRange);
        Emit(kPrefixED);
        Emit(0x71);
        m_undocumented = true;
        return;
    }
    if (Is(source, kRegF)) Fail(kInvalidRegister);
    const int r = PlainRegisterCode(source);
    if (r < 0) Fail(kSyntaxError);
    Emit(kPrefixED);
    Emit(static_cast<uint8_t>(0x41 + 8 * r));
}

void Z80Instruction::Ld()
{
    const Operand& destination = NeedOperand();
    if (destination.kind != OperandKind::Register && destination.kind != OperandKind::Address) Fail(kSyntaxError);
    NeedComma();
    const Operand& source = NeedOperand();
    if (destination.kind == OperandKind::Address) {
        const AddressForm* form = FindAddressForm(kStoreToAddress, source);
        if (form == nullptr) Fail(kInvalidRegister);
        EmitAddressForm(form->prefix, form->opcode, destination.value);
    } else if (source.kind == OperandKind::Address) {
        const AddressForm* form = FindAddressForm(kLoadFromAddress, destination);
        if (form == nullptr) Fail(kSyntaxError);
        EmitAddressForm(form->prefix, form->opcode, source.value);
    } else if (source.kind == OperandKind::Register) {
        LdRegister(destination, source);
    } else if (source.kind == OperandKind::Immediate || source.kind == OperandKind::String) {
        LdValue(destination, source);
    } else {
        Fail(kSyntaxError);
    }
}

void Z80Instruction::LdRegister(const Operand& destination, const Operand& source)
{
    if (IsAnyOf(destination, kRegI, kRegR) && Is(source, kRegA)) {
        Emit(kPrefixED);
        Emit(Is(destination, kRegI) ? 0x47 : 0x4F);
    } else if (Is(destination, kRegA) && IsAnyOf(source, kRegI, kRegR)) {
        Emit(kPrefixED);
        Emit(Is(source, kRegI) ? 0x57 : 0x5F);
    } else if (Is(destination, kRegA) && IsAnyOf(source, kRegBCIndirect, kRegDEIndirect)) {
        Emit(Is(source, kRegBCIndirect) ? 0x0A : 0x1A);
    } else if (RegisterCode(destination) >= 0 && RegisterCode(source) >= 0) {
        LdRegisterToRegister(destination, source);
    } else if (IsAnyOf(destination, kRegBCIndirect, kRegDEIndirect) && Is(source, kRegA)) {
        Emit(Is(destination, kRegBCIndirect) ? 0x02 : 0x12);
    } else if (Is(destination, kRegSP) && IsHlOrIndex(source)) {
        EmitPrefix(source);
        Emit(0xF9);
    } else {
        Fail(kSyntaxError);
    }
}

// An index half cannot meet the other index register, a memory operand, H or L: the
// prefix that selects the half also turns H, L and (HL) into their index forms.
void Z80Instruction::LdRegisterToRegister(const Operand& destination, const Operand& source)
{
    const bool destinationHalf = IsIndexHalf(destination);
    const bool sourceHalf = IsIndexHalf(source);
    if (destinationHalf && sourceHalf && PrefixOf(destination) != PrefixOf(source)) Fail(kInvalidIndexMix);
    if ((destinationHalf && IsMemoryForm(source)) || (sourceHalf && IsMemoryForm(destination))) {
        Fail(kInvalidIndexMix);
    }
    if ((destinationHalf && IsAnyOf(source, kRegH, kRegL)) || (sourceHalf && IsAnyOf(destination, kRegH, kRegL))) {
        Fail(kInvalidIndexMix);
    }
    if (IsMemoryForm(destination) && IsMemoryForm(source)) Fail(kSyntaxError);
    const Operand& indexed = PrefixOf(destination) != 0 ? destination : source;
    EmitPrefix(indexed);
    Emit(static_cast<uint8_t>(0x40 + 8 * RegisterCode(destination) + RegisterCode(source)));
    EmitDisplacement(indexed);
}

void Z80Instruction::LdValue(const Operand& destination, const Operand& source)
{
    if (const int r = RegisterCode(destination); r >= 0) {
        EmitPrefix(destination);
        Emit(IsMemoryForm(destination) ? 0x36 : static_cast<uint8_t>(0x06 + 8 * r));
        EmitDisplacement(destination);
        EmitByte(source);
    } else if (const int p = PairCode(destination); p >= 0) {
        EmitPrefix(destination);
        Emit(static_cast<uint8_t>(0x01 + 16 * p));
        EmitWord(source);
    } else {
        Fail(kSyntaxError);
    }
}

void Z80Instruction::Push()
{
    EncodePushPop(0xC5);
    m_pushed = m_operands;
}

void Z80Instruction::Pop() { EncodePushPop(0xC1); }

// Pops the list of the last PUSH in reverse order; operands written after POPAUTO
// are ignored.
void Z80Instruction::PopAuto()
{
    if (m_pushed.empty()) Fail(kNoPush);
    m_operands.swap(m_pushed);
    m_pushed.clear();
    std::reverse(m_operands.begin(), m_operands.end());
    m_nextOperand = 0;
    EncodePushPop(0xC1);
}

// DEFB (Width 1) and DEFW (Width 2). Items are separated by commas only, and an empty
// item costs nothing. DEFW stores a string as one word per character, its high byte FF
// for characters from 80h on.
template <int Width>
void Z80Instruction::DefineData()
{
    m_isInstruction = false;
    if (Peek() == nullptr) {
        m_bytes.insert(m_bytes.end(), Width, 0);
        return;
    }
    while (Peek() != nullptr) {
        const Operand& item = NeedOperand();
        if (item.kind == OperandKind::Comma) continue;
        if (item.kind == OperandKind::Immediate) {
            if constexpr (Width == 1) {
                EmitByte(item);
            } else {
                EmitWord(item);
            }
        } else if (item.kind == OperandKind::String) {
            for (char c : item.text) {
                const auto byte = static_cast<uint8_t>(c);
                Emit(byte);
                if constexpr (Width == 2) Emit(byte < 0x80 ? 0x00 : 0xFF);
            }
        } else {
            Fail(kExpectedConstant);
        }
    }
}

// The size must be known in the first pass already: it decides where everything after
// the statement goes.
void Z80Instruction::DefineSpace()
{
    m_isInstruction = false;
    const Operand& size = NeedOperand();
    if (size.kind != OperandKind::Immediate) Fail(kExpectedConstant);
    if (m_unresolved) Fail(kUndefinedSymbol);
    uint8_t fill = 0;
    if (Peek() != nullptr) {
        NeedComma();
        const Operand& value = NeedOperand();
        if (value.kind != OperandKind::Immediate) Fail(kExpectedConstant);
        if (value.value > 0xFF) Fail(kExpected8BitValue);
        fill = Low(value.value);
    }
    m_bytes.insert(m_bytes.end(), size.value, fill);
}

// ---- The mnemonic table --------------------------------------------------------------

void Z80Instruction::InitMnemonics()
{
    const std::pair<const char*, Handler> mnemonics[] = {
        {"NOP", &Z80Instruction::Fixed<0x00>},
        {"RLCA", &Z80Instruction::Fixed<0x07>},
        {"RRCA", &Z80Instruction::Fixed<0x0F>},
        {"RLA", &Z80Instruction::Fixed<0x17>},
        {"RRA", &Z80Instruction::Fixed<0x1F>},
        {"DAA", &Z80Instruction::Fixed<0x27>},
        {"CPL", &Z80Instruction::Fixed<0x2F>},
        {"SCF", &Z80Instruction::Fixed<0x37>},
        {"CCF", &Z80Instruction::Fixed<0x3F>},
        {"HALT", &Z80Instruction::Fixed<0x76>},
        {"EXX", &Z80Instruction::Fixed<0xD9>},
        {"DI", &Z80Instruction::Fixed<0xF3>},
        {"EI", &Z80Instruction::Fixed<0xFB>},
        {"NEG", &Z80Instruction::FixedED<0x44>},
        {"RETN", &Z80Instruction::FixedED<0x45>},
        {"RETI", &Z80Instruction::FixedED<0x4D>},
        {"RRD", &Z80Instruction::FixedED<0x67>},
        {"RLD", &Z80Instruction::FixedED<0x6F>},
        {"LDI", &Z80Instruction::FixedED<0xA0>},
        {"CPI", &Z80Instruction::FixedED<0xA1>},
        {"INI", &Z80Instruction::FixedED<0xA2>},
        {"OUTI", &Z80Instruction::FixedED<0xA3>},
        {"LDD", &Z80Instruction::FixedED<0xA8>},
        {"CPD", &Z80Instruction::FixedED<0xA9>},
        {"IND", &Z80Instruction::FixedED<0xAA>},
        {"OUTD", &Z80Instruction::FixedED<0xAB>},
        {"LDIR", &Z80Instruction::FixedED<0xB0>},
        {"CPIR", &Z80Instruction::FixedED<0xB1>},
        {"INIR", &Z80Instruction::FixedED<0xB2>},
        {"OTIR", &Z80Instruction::FixedED<0xB3>},
        {"LDDR", &Z80Instruction::FixedED<0xB8>},
        {"CPDR", &Z80Instruction::FixedED<0xB9>},
        {"INDR", &Z80Instruction::FixedED<0xBA>},
        {"OTDR", &Z80Instruction::FixedED<0xBB>},
        {"ADD", &Z80Instruction::Arithmetic<0x80, 0xC6, 0x09, false>},
        {"ADC", &Z80Instruction::Arithmetic<0x88, 0xCE, 0x4A, true>},
        {"SBC", &Z80Instruction::Arithmetic<0x98, 0xDE, 0x42, true>},
        {"SUB", &Z80Instruction::Alu<0x90, 0xD6>},
        {"AND", &Z80Instruction::Alu<0xA0, 0xE6>},
        {"XOR", &Z80Instruction::Alu<0xA8, 0xEE>},
        {"OR", &Z80Instruction::Alu<0xB0, 0xF6>},
        {"CP", &Z80Instruction::Alu<0xB8, 0xFE>},
        {"INC", &Z80Instruction::IncDec<0x04, 0x03>},
        {"DEC", &Z80Instruction::IncDec<0x05, 0x0B>},
        {"BIT", &Z80Instruction::BitOp<0x40, false>},
        {"RES", &Z80Instruction::BitOp<0x80, true>},
        {"SET", &Z80Instruction::BitOp<0xC0, true>},
        {"RLC", &Z80Instruction::Shift<0x00>},
        {"RRC", &Z80Instruction::Shift<0x08>},
        {"RL", &Z80Instruction::Shift<0x10>},
        {"RR", &Z80Instruction::Shift<0x18>},
        {"SLA", &Z80Instruction::Shift<0x20>},
        {"SRA", &Z80Instruction::Shift<0x28>},
        {"SLL", &Z80Instruction::Shift<kOpcodeSll>},
        {"SRL", &Z80Instruction::Shift<0x38>},
        {"EX", &Z80Instruction::Ex},
        {"IM", &Z80Instruction::Im},
        {"IN", &Z80Instruction::In},
        {"OUT", &Z80Instruction::Out},
        {"JP", &Z80Instruction::Jp},
        {"CALL", &Z80Instruction::Call},
        {"JR", &Z80Instruction::Jr},
        {"DJNZ", &Z80Instruction::Djnz},
        {"RET", &Z80Instruction::Ret},
        {"RST", &Z80Instruction::Rst},
        {"LD", &Z80Instruction::Ld},
        {"PUSH", &Z80Instruction::Push},
        {"POP", &Z80Instruction::Pop},
        {"POPAUTO", &Z80Instruction::PopAuto},
        {"DEFB", &Z80Instruction::DefineData<1>},
        {"DB", &Z80Instruction::DefineData<1>},
        {"BYTE", &Z80Instruction::DefineData<1>},
        {"DEFM", &Z80Instruction::DefineData<1>},
        {"DEFW", &Z80Instruction::DefineData<2>},
        {"DW", &Z80Instruction::DefineData<2>},
        {"WORD", &Z80Instruction::DefineData<2>},
        {"DS", &Z80Instruction::DefineSpace},
    };
    for (const auto& [name, handler] : mnemonics) AddMnemonic(name, handler);
}

} // namespace zude80
