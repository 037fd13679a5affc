// The statement side of the encoder: splitting a statement into tokens, turning the
// operand tokens into Operand records with their values, and the error texts. The
// handlers that consume the operands are in Z80InstructionEncoding.cpp.
#include "devtools/Z80Instruction.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "foundation/AsciiCase.h"
#include "foundation/Evaluator.h"

namespace zude80 {

namespace {

// A bracket count, either way, that no statement can bring back to zero.
constexpr int64_t kUnclosableNesting = int64_t{1} << 40;

using enum Z80Instruction::RegisterId;

constexpr std::array<const char*, 26> kErrorTexts = {
    "OK",
    "Unknown instruction",
    "Expected register 'A'",
    "Expected a comma",
    "Expected 8-BitRegister or indirect address",
    "Expected closing bracket",
    "Syntax error",
    "Invalid index",
    "Index out of range",
    "Undefined symbol",
    "Constant out of range",
    "Expected register A, HL, IX or IY",
    "Expected 8-bit value",
    "Expected constant",
    "No IX IY version",
    "Invalid mix of HL, IX, or IY",
    "Bit index out of range",
    "Unexpected parameter",
    "Displacement out of range",
    "Insufficient operands",
    "Expected register",
    "Invalid register",
    "Invalid condition",
    "No push",
    "Missing quote",
    "Missing instruction",
};

struct NamedId {
    const char* name;
    int id;
};

constexpr NamedId kRegisterNames[] = {
    {"A", kRegA},     {"F", kRegF},     {"B", kRegB},       {"C", kRegC},   {"D", kRegD},   {"E", kRegE},
    {"H", kRegH},     {"L", kRegL},     {"IXL", kRegIXL},   {"IXH", kRegIXH}, {"IYL", kRegIYL},
    {"IYH", kRegIYH}, {"AF", kRegAF},   {"AF'", kRegAFAlt}, {"BC", kRegBC}, {"DE", kRegDE}, {"HL", kRegHL},
    {"IX", kRegIX},   {"IY", kRegIY},   {"SP", kRegSP},     {"I", kRegI},   {"R", kRegR},
};

// The condition field of the Z80 opcodes.
constexpr NamedId kConditionNames[] = {
    {"NZ", 0}, {"Z", 1}, {"NC", 2}, {"C", 3}, {"PO", 4}, {"PE", 5}, {"P", 6}, {"M", 7},
};

// What a register turns into inside brackets: (C), (BC), (DE), (HL), (IX+d), (IY+d), (SP).
constexpr std::pair<int, int> kBracketedRegisters[] = {
    {kRegC, kRegCIndirect},
    {kRegBC, kRegBCIndirect},
    {kRegDE, kRegDEIndirect},
    {kRegHL, kRegHLIndirect},
    {kRegIX, kRegIXIndexed},
    {kRegIY, kRegIYIndexed},
    {kRegSP, kRegSPIndirect},
};

bool IsInstructionBlank(char c) { return c == ' ' || c == '\t'; }

bool IsQuote(char c) { return c == '"' || c == '\''; }

bool IsAlphanumeric(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string_view TrimInstructionEnd(std::string_view text)
{
    while (!text.empty() && IsInstructionBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The first word of `text` from `start` on, after blanks: "+", "," or "-" alone, or
// the characters up to the next blank, "+", "," or "-". Empty when nothing is left.
std::string_view WordAt(std::string_view text, size_t start)
{
    while (start < text.size() && IsInstructionBlank(text[start])) ++start;
    if (start == text.size()) return {};
    const auto separates = [](char c) { return IsInstructionBlank(c) || c == '+' || c == ',' || c == '-'; };
    if (separates(text[start])) return text.substr(start, 1);
    size_t end = start;
    while (end < text.size() && !separates(text[end])) ++end;
    return text.substr(start, end - start);
}

} // namespace

Z80Instruction::Z80Instruction(utils::Evaluator& evaluator)
    : m_evaluator(evaluator)
{
    Reset();
}

std::string Z80Instruction::ErrorMessage(int code)
{
    if (code < 0 || static_cast<size_t>(code) >= kErrorTexts.size()) return "Unknown error code";
    return kErrorTexts[static_cast<size_t>(code)];
}

void Z80Instruction::Reset()
{
    m_errorCode = kOk;
    m_errorText.clear();
    m_mnemonic = {};
    m_operands.clear();
    m_nextOperand = 0;
    m_bytes.clear();
    m_undocumented = false;
    m_unresolved = false;
    m_isInstruction = true;
}

int Z80Instruction::Assemble(std::string_view statement)
{
    m_cursor = 0;
    m_statement = statement;
    if (!m_tablesBuilt) {
        InitRegisters();
        InitMnemonics();
        m_tablesBuilt = true;
    }
    Reset();
    m_errorPosition = 0;

    std::string_view mnemonic;
    if (!NextToken(mnemonic)) {
        m_errorCode = kMissingInstruction;
        return m_errorCode;
    }
    m_mnemonic = mnemonic;
    const auto mnemonicPosition = static_cast<size_t>(mnemonic.data() - m_statement.data());
    m_errorPosition = mnemonicPosition;
    const auto found = m_mnemonics.find(UpperKey(mnemonic));
    if (found == m_mnemonics.end()) {
        m_errorText = "Unknown instruction: " + std::string(mnemonic);
        m_errorCode = kUnknownInstruction;
        return m_errorCode;
    }

    try {
        ParseOperands();
        m_errorPosition = mnemonicPosition;
        (this->*found->second)();
        if (m_nextOperand < m_operands.size()) {
            m_errorPosition = m_operands[m_nextOperand].position;
            Fail(kUnexpectedParameter);
        }
    } catch (const asm_exception& failure) {
        Reset();
        m_errorText = failure.what();
        m_errorCode = failure.m_code;
    }
    return m_errorCode;
}

void Z80Instruction::InitRegisters()
{
    for (const NamedId& entry : kRegisterNames) m_registers[entry.name] = entry.id;
    for (const NamedId& entry : kConditionNames) m_conditions[entry.name] = entry.id;
}

void Z80Instruction::AddMnemonic(std::string name, Handler handler) { m_mnemonics[std::move(name)] = handler; }

const std::string& Z80Instruction::UpperKey(std::string_view token)
{
    m_key.assign(token);
    for (char& c : m_key) c = utils::AsciiUpper(c);
    return m_key;
}

// A comma is a token of its own; blanks end a token only outside brackets and before
// any quoted string has closed, so "(IX + 1)" and "'a' + 1" stay whole; an apostrophe
// after a letter or digit is part of a name (AF').
bool Z80Instruction::NextToken(std::string_view& token)
{
    while (m_cursor < m_statement.size() && IsInstructionBlank(m_statement[m_cursor])) ++m_cursor;
    const size_t start = m_cursor;
    char quote = 0;
    // 64 bits: a statement can never count past them one character at a time.
    int64_t nesting = 0;
    size_t end = start;
    for (; end < m_statement.size(); ++end) {
        const char c = m_statement[end];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
                // Past a depth no statement could close again the count stops growing,
                // rather than overflow after some sixty strings.
                if (std::abs(nesting) < kUnclosableNesting) nesting = 2 * nesting + 1;
            }
            continue;
        }
        if (IsQuote(c)) {
            if (!(c == '\'' && end > start && IsAlphanumeric(m_statement[end - 1]))) quote = c;
            continue;
        }
        if (c == ',') {
            if (end == start) ++end;
            break;
        }
        if (c == '(') {
            ++nesting;
        } else if (c == ')') {
            if (--nesting == 0) {
                ++end;
                break;
            }
        } else if (IsInstructionBlank(c) && nesting == 0) {
            break;
        }
    }
    m_cursor = end;
    token = TrimInstructionEnd(m_statement.substr(start, end - start));
    return !token.empty();
}

void Z80Instruction::ParseOperands()
{
    bool bracketTaken = false;
    while (true) {
        const size_t tokenSearchStart = m_cursor;
        std::string_view token;
        if (!NextToken(token)) break;
        Operand operand;
        operand.position = static_cast<size_t>(token.data() - m_statement.data());
        m_errorPosition = operand.position;
        const char first = token.front();
        if (first == ',') {
            operand.kind = OperandKind::Comma;
            bracketTaken = false;
        } else if (first == '(' && !bracketTaken) {
            ParseIndirect(token, operand);
            bracketTaken = true;
        } else if (IsQuote(first)) {
            ParseString(token, operand);
        } else {
            ParseName(token, tokenSearchStart, operand);
        }
        m_operands.push_back(operand);
    }
}

// The whole token decides: B is the register, B+1 an expression, and a symbol spelled
// like a register or condition cannot stand alone.
void Z80Instruction::ParseName(std::string_view token, size_t expressionStart, Operand& operand)
{
    const std::string& key = UpperKey(token);
    if (const auto reg = m_registers.find(key); reg != m_registers.end()) {
        operand.kind = OperandKind::Register;
        operand.value = static_cast<uint16_t>(reg->second);
        if (reg->second >= kRegIXL && reg->second <= kRegIYH) m_undocumented = true;
    } else if (const auto condition = m_conditions.find(key); condition != m_conditions.end()) {
        operand.kind = OperandKind::Condition;
        operand.value = static_cast<uint16_t>(condition->second);
    } else {
        ParseExpression(expressionStart, operand);
    }
}

// A token that is one quoted string is a String; a string followed by more text is
// an expression taken whole, with no forward references.
void Z80Instruction::ParseString(std::string_view token, Operand& operand)
{
    if (token.size() < 3) Fail(kMissingQuote);
    const size_t close = token.find(token.front(), 1);
    if (close == std::string_view::npos) Fail(kMissingQuote);
    if (close == token.size() - 1) {
        operand.kind = OperandKind::String;
        operand.text = token.substr(1, token.size() - 2);
        return;
    }
    int64_t value = 0;
    if (!m_evaluator.Evaluate(token, value)) Fail(kSyntaxError);
    if (value < 0 || value > 0xFFFF) Fail(kConstantOutOfRange);
    operand.kind = OperandKind::Immediate;
    operand.value = static_cast<uint16_t>(value);
}

// The expression runs from `start` to the first comma outside brackets, to a ")" that
// closes no "(" of its own, or to the end, so it may hold blanks and several tokens.
void Z80Instruction::ParseExpression(size_t start, Operand& operand)
{
    size_t end = start;
    int depth = 0;
    for (; end < m_statement.size(); ++end) {
        const char c = m_statement[end];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0) break;
            --depth;
        } else if (c == ',' && depth == 0) {
            break;
        }
    }
    m_cursor = end;
    if (end == start) Fail(kSyntaxError);
    const int64_t value = EvaluateOperand(m_statement.substr(start, end - start), kExpectedConstant);
    if (value < -32768 || value > 0xFFFF) Fail(kConstantOutOfRange);
    operand.kind = OperandKind::Immediate;
    operand.value = static_cast<uint16_t>(value);
}

void Z80Instruction::ParseIndirect(std::string_view token, Operand& operand)
{
    if (token.size() <= 2) Fail(kSyntaxError);
    if (token.back() != ')') Fail(kExpectedClosingBracket);
    const std::string_view inner = token.substr(1, token.size() - 2);
    const std::string_view word = WordAt(inner, 0);
    if (word.empty()) return;

    const auto reg = m_registers.find(UpperKey(word));
    if (reg == m_registers.end()) {
        const int64_t value = EvaluateOperand(inner, kExpectedConstant);
        if (value < -32767 || value > 0xFFFF) Fail(kConstantOutOfRange);
        operand.kind = OperandKind::Address;
        operand.value = static_cast<uint16_t>(value);
        return;
    }

    const auto bracketed = std::find_if(std::begin(kBracketedRegisters), std::end(kBracketedRegisters),
                                        [&](const auto& entry) { return entry.first == reg->second; });
    if (bracketed == std::end(kBracketedRegisters)) Fail(kInvalidRegister);
    operand.kind = OperandKind::Register;
    operand.value = static_cast<uint16_t>(bracketed->second);

    const size_t afterRegister = static_cast<size_t>(word.data() - inner.data()) + word.size();
    const std::string_view sign = WordAt(inner, afterRegister);
    if (sign.empty()) return;
    if (sign != "+" && sign != "-") Fail(kSyntaxError);
    if (operand.value != kRegIXIndexed && operand.value != kRegIYIndexed) Fail(kInvalidRegister);
    ParseDisplacement(inner.substr(afterRegister), operand);
}

// The displacement text keeps its sign: (IX - 2) hands " - 2" to the evaluator.
void Z80Instruction::ParseDisplacement(std::string_view text, Operand& operand)
{
    int64_t value = 0;
    if (m_evaluator.Evaluate(text, value)) {
        if (value < -128 || value > 127) Fail(kIndexOutOfRange);
    } else if (m_evaluator.GetLastResult() != utils::Evaluator::Result::UnknownSymbol) {
        Fail(kInvalidIndex);
    } else if (m_allowForwardReferences) {
        m_unresolved = true;
        value = 0;
    } else {
        Fail(kUndefinedSymbol);
    }
    operand.displacement = static_cast<int8_t>(value);
    operand.hasDisplacement = true;
}

// A symbol not defined yet becomes 0 while forward references are allowed: the
// placeholder takes the bytes of a real value, so the statement keeps its length when
// the fix-up pass encodes it again.
int64_t Z80Instruction::EvaluateOperand(std::string_view text, int failureCode)
{
    int64_t value = 0;
    if (m_evaluator.Evaluate(text, value)) return value;
    if (m_evaluator.GetLastResult() != utils::Evaluator::Result::UnknownSymbol) Fail(failureCode);
    if (!m_allowForwardReferences) Fail(kUndefinedSymbol);
    m_unresolved = true;
    return 0;
}

} // namespace zude80
