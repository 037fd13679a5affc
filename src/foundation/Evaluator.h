#pragma once
// Integer expression evaluator with C-like operators and signed 64-bit values. It knows
// no names of its own: a subclass resolves every name (LookupIdentifier) and computes
// the word operators it registers (ApplyUserOperator), such as HIGH, LOW and WORD.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace utils {

struct EvaluatorOperator {
    std::string token;
    // Precedence-table index; also selects the computation.
    int32_t id = 0;
    // May stand where an operand is expected.
    bool unary = false;
    // Matched byte for byte and ends names; word operators (false) ignore ASCII case.
    bool symbolic = true;
};

class Evaluator {
public:
    // Thrown inside an evaluation (by this class and by subclasses) and caught by Evaluate.
    enum class Result : int32_t {
        Ok = 0,
        StackEmpty = 1,
        MismatchedBrackets = 2,
        SyntaxError = 3,
        UnknownSymbol = 4,
        Overflow = 5,
        DivisionByZero = 6,
        ModuloByZero = 7,
        UnhandledUserOperator = 8,
        NoNumber = 9,
    };

    Evaluator();
    virtual ~Evaluator() = default;
    Evaluator(const Evaluator&) = delete;
    Evaluator& operator=(const Evaluator&) = delete;

    // True with the value; false with the code kept for GetLastResult and the value unchanged.
    bool Evaluate(std::string_view expression, int64_t& value);
    Result GetLastResult() const { return m_lastResult; }
    // Byte offset at which the last evaluation stopped: after a failure, where the fault is.
    size_t GetPosition() const { return m_position; }
    static std::string ResultToString(Result result);

    // Registers a word operator (1 to 8 bytes, no digit, blank or control byte, not "$"
    // or "#", not yet defined in any letter case) and writes its new id into `op`.
    bool AddUserOperator(EvaluatorOperator& op);

protected:
    virtual bool LookupIdentifier(std::string_view name, int64_t& value);
    // Replaces the top of the value stack by the operator's result; false for an id the
    // subclass does not handle. The stack is never empty when this is called.
    virtual bool ApplyUserOperator(int32_t operatorId);

    // Throw Result::StackEmpty when nothing is there.
    int64_t PopValue();
    void PushValue(int64_t value) { m_valueStack.push_back(value); }

    // Optional number notations, all off here; subclasses switch them on.
    bool m_binarySuffix = false;  // 101b
    bool m_hexSuffix = false;     // 0FFh
    bool m_hashPrefix = false;    // #FF
    bool m_percentPrefix = false; // %101

private:
    void AddOperator(const EvaluatorOperator& op, uint8_t precedence);
    void RebuildIndex();
    bool IsDefined(std::string_view token) const;

    int64_t Run();
    char At(size_t index) const { return index < m_text.size() ? m_text[index] : '\0'; }
    bool TryNumber();
    void ReadDigits(size_t start);
    void ReadCharacterConstant();
    bool TryOperator();
    void ReadName();
    void PushOperand(int64_t value, size_t next);
    void PushOperator(int32_t id);
    void Reduce();
    void Apply(int32_t id);
    void ApplyBinary(int32_t id);

    std::bitset<256> m_delimiters;
    std::unordered_map<uint8_t, std::vector<EvaluatorOperator>> m_operators;
    std::vector<uint8_t> m_precedence;
    Result m_lastResult = Result::Ok;
    std::string_view m_text;
    std::vector<int32_t> m_operatorStack;
    std::vector<int64_t> m_valueStack;
    size_t m_position = 0;
    int32_t m_bracketDepth = 0;
    bool m_operatorPending = false;
    bool m_operandSeen = false;
    bool m_operatorsChanged = true;
};

} // namespace utils
