#pragma once
// The Z80 assembler's instruction encoder: turns one statement (a mnemonic and its
// operands, the label and comment already removed) into the bytes of one instruction
// or data item (DEFB, DEFW, DS).
//
// The assembler owns one encoder for its whole life and hands it every statement that
// is not a directive, in each of its passes. Before a statement it sets the address
// the bytes will go to; in the first pass it also allows forward references, so that
// a symbol not defined yet is encoded as 0 (and IsUnresolved says so) instead of
// failing. After Assemble it reads the bytes and the flags, or the error code.
//
// Names of mnemonics, registers and conditions ignore letter case; expressions keep
// theirs and go to the evaluator the encoder was given. The statement text must stay
// alive and unchanged until the results have been read: the mnemonic and string
// operands are views into it.
//
// Failures never leave the encoder as exceptions: Assemble returns one of the codes of
// ErrorCode, and after a failure the bytes are empty and both flags are false.
// The PUSH register list is the only state kept from one statement to the next: a
// POPAUTO pops it in reverse order. ClearPushList forgets it; the assembler calls it
// at the start of every assembly, so that no list outlives its source.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace utils {
class Evaluator;
}

namespace zude80 {

class Z80Instruction {
public:
    enum ErrorCode : int {
        kOk = 0,
        kUnknownInstruction = 1,
        kExpectedRegisterA = 2, // kept for its text; no form raises it
        kExpectedComma = 3,
        kExpected8BitRegisterOrIndirect = 4,
        kExpectedClosingBracket = 5,
        kSyntaxError = 6,
        kInvalidIndex = 7,
        kIndexOutOfRange = 8,
        kUndefinedSymbol = 9,
        kConstantOutOfRange = 10,
        kExpectedAccumulatorOrPair = 11,
        kExpected8BitValue = 12,
        kExpectedConstant = 13,
        kNoIndexVersion = 14,
        kInvalidIndexMix = 15,
        kBitIndexOutOfRange = 16,
        kUnexpectedParameter = 17,
        kDisplacementOutOfRange = 18,
        kInsufficientOperands = 19,
        kExpectedRegister = 20,
        kInvalidRegister = 21,
        kInvalidCondition = 22,
        kNoPush = 23,
        kMissingQuote = 24,
        kMissingInstruction = 25,
    };

    enum class OperandKind : int32_t {
        None = 0,      // brackets holding nothing but blanks
        Register = 1,  // `value` is a RegisterId
        Condition = 2, // `value` is the condition code 0-7 (NZ Z NC C PO PE P M)
        Comma = 3,
        Immediate = 4, // an expression; `value` holds its low 16 bits
        Address = 5,   // a bracketed expression (nn)
        String = 6,    // exactly one quoted string; `text` holds its characters
    };

    // The `value` of Register operands. 7-12 and 28 only arise from bracketed operands.
    enum RegisterId : uint16_t {
        kRegF = 0,
        kRegB = 1,
        kRegC = 2,
        kRegD = 3,
        kRegE = 4,
        kRegH = 5,
        kRegL = 6,
        kRegBCIndirect = 7,
        kRegDEIndirect = 8,
        kRegHLIndirect = 9,
        kRegIXIndexed = 10, // (IX) and (IX+d)
        kRegIYIndexed = 11, // (IY) and (IY+d)
        kRegSPIndirect = 12,
        kRegA = 13,
        kRegIXL = 14,
        kRegIXH = 15,
        kRegIYL = 16,
        kRegIYH = 17,
        kRegAF = 18,
        kRegAFAlt = 19,
        kRegBC = 20,
        kRegDE = 21,
        kRegHL = 22,
        kRegIX = 23,
        kRegIY = 24,
        kRegSP = 25,
        kRegI = 26,
        kRegR = 27,
        kRegCIndirect = 28,
    };

    // One operand token of the statement, in statement order (commas included).
    struct Operand {
        int8_t displacement = 0;
        bool hasDisplacement = false; // a "+" or "-" term followed the index register
        std::string_view text;        // String operands: the characters between the quotes
        OperandKind kind = OperandKind::None;
        uint16_t value = 0;
        size_t position = 0;          // where the token starts in the statement
    };

    explicit Z80Instruction(utils::Evaluator& evaluator);
    Z80Instruction(const Z80Instruction&) = delete;
    Z80Instruction& operator=(const Z80Instruction&) = delete;

    // Encodes one statement; returns the error code, kOk on success.
    int Assemble(std::string_view statement);
    // The text of an error code.
    static std::string ErrorMessage(int code);
    // Forgets the last statement's results; the PUSH list, the address and the
    // forward-reference switch stay.
    void Reset();
    void ClearPushList() { m_pushed.clear(); }

    // Set by the assembler before each statement.
    void SetAddress(uint16_t address) { m_address = address; }
    uint16_t GetAddress() const { return m_address; }
    void SetAllowForwardReferences(bool allow) { m_allowForwardReferences = allow; }
    bool GetAllowForwardReferences() const { return m_allowForwardReferences; }

    // Results of the last statement.
    const std::vector<uint8_t>& GetBytes() const { return m_bytes; }
    int GetErrorCode() const { return m_errorCode; }
    // "Unknown instruction: " and the mnemonic for kUnknownInstruction, else empty.
    const std::string& GetErrorText() const { return m_errorText; }
    // Offset in the statement of the token at which encoding failed.
    size_t GetErrorPosition() const { return m_errorPosition; }
    // An undocumented form or an index-register half was used.
    bool IsUndocumented() const { return m_undocumented; }
    // An operand named a symbol not defined yet and was encoded as 0.
    bool IsUnresolved() const { return m_unresolved; }
    // False after a data statement (DEFB, DEFW and their other names, DS).
    bool IsInstruction() const { return m_isInstruction; }
    std::string_view GetMnemonic() const { return m_mnemonic; }
    const std::vector<Operand>& GetOperands() const { return m_operands; }

private:
    using Handler = void (Z80Instruction::*)();

    // Every failure inside the encoder; caught by Assemble. The message stays empty.
    class asm_exception : public std::runtime_error {
    public:
        explicit asm_exception(int code)
            : std::runtime_error("")
            , m_code(code)
        {
        }
        int m_code;
    };

    [[noreturn]] static void Fail(int code) { throw asm_exception(code); }

    // ---- Statement and operands (Z80Instruction.cpp) --------------------------------
    void InitRegisters();
    void InitMnemonics();
    void AddMnemonic(std::string name, Handler handler);
    const std::string& UpperKey(std::string_view token);
    bool NextToken(std::string_view& token);
    void ParseOperands();
    void ParseName(std::string_view token, size_t expressionStart, Operand& operand);
    void ParseString(std::string_view token, Operand& operand);
    void ParseExpression(size_t start, Operand& operand);
    void ParseIndirect(std::string_view token, Operand& operand);
    void ParseDisplacement(std::string_view text, Operand& operand);
    int64_t EvaluateOperand(std::string_view text, int failureCode);

    // ---- Handlers and the encoders they share (Z80InstructionEncoding.cpp) ----------
    // Operand access: NeedOperand and PeekOperand fail with kInsufficientOperands when
    // none is left, NeedComma with kExpectedComma; each leaves the error position on
    // the operand it looked at.
    const Operand* Peek() const;
    bool PeekIsComma() const;
    const Operand& PeekOperand();
    const Operand& NeedOperand();
    void NeedComma();

    void Emit(uint8_t byte) { m_bytes.push_back(byte); }
    void EmitPrefix(const Operand& operand);
    void EmitDisplacement(const Operand& operand);
    uint16_t OperandValue(const Operand& operand);
    void EmitByte(const Operand& operand);
    void EmitWord(const Operand& operand);
    void EmitAddressForm(uint8_t prefix, uint8_t opcode, uint16_t address);

    void EncodeAlu(uint8_t registerOpcode, uint8_t valueOpcode, bool explicitA);
    void EncodeAdd16(uint8_t opcode, bool ed);
    void EncodeIncDec(uint8_t opcode8, uint8_t opcode16);
    void EncodeJumpCall(uint8_t opcode, uint8_t conditionalOpcode);
    void EncodeRelative(uint8_t opcode);
    void EncodeBitOp(uint8_t opcode, bool copyForm);
    void EncodeShift(uint8_t opcode);
    void EncodeCB(const Operand& target, uint8_t opcode, bool copyAllowed);
    int CopyRegisterCode();
    void EncodePushPop(uint8_t opcode);

    // Handlers: each takes the operands from m_nextOperand on.
    template <uint8_t Opcode>
    void Fixed();
    template <uint8_t Opcode>
    void FixedED();
    template <uint8_t RegisterOpcode, uint8_t ValueOpcode>
    void Alu();
    template <uint8_t RegisterOpcode, uint8_t ValueOpcode, uint8_t Opcode16, bool Ed>
    void Arithmetic();
    template <uint8_t Opcode8, uint8_t Opcode16>
    void IncDec();
    template <uint8_t Opcode, bool CopyForm>
    void BitOp();
    template <uint8_t Opcode>
    void Shift();
    void Ex();
    void Im();
    void In();
    void Out();
    void Jp();
    void Call();
    void Jr();
    void Djnz();
    void Ret();
    void Rst();
    void Ld();
    void LdRegister(const Operand& destination, const Operand& source);
    void LdRegisterToRegister(const Operand& destination, const Operand& source);
    void LdValue(const Operand& destination, const Operand& source);
    void Push();
    void Pop();
    void PopAuto();
    template <int Width>
    void DefineData();
    void DefineSpace();

    utils::Evaluator& m_evaluator;
    size_t m_cursor = 0;
    std::vector<uint8_t> m_bytes;
    int m_errorCode = kOk;
    std::string m_errorText;
    size_t m_errorPosition = 0;
    std::unordered_map<std::string, Handler> m_mnemonics;
    std::unordered_map<std::string, int> m_registers;
    std::unordered_map<std::string, int> m_conditions;
    std::string m_key; // reused upper-case lookup key
    std::string_view m_statement;
    std::string_view m_mnemonic;
    std::vector<Operand> m_operands;
    std::vector<Operand> m_pushed;
    size_t m_nextOperand = 0;
    uint16_t m_address = 0;
    bool m_allowForwardReferences = false;
    bool m_undocumented = false;
    bool m_unresolved = false;
    bool m_tablesBuilt = false;
    bool m_isInstruction = true;
};

} // namespace zude80
