/*
 * Evaluates an integer expression in one pass from left to right with two stacks, one for values
 * and one for operators. Run looks at the byte at m_position and lets TryNumber, TryOperator or
 * ReadName consume the token there. Operands go straight to the value stack, while an operator
 * waits until one that binds no tighter, a closing bracket or the end of the text makes Apply
 * compute it. m_operandSeen tells the readers whether the next token stands in prefix or infix
 * position. Errors are thrown as Result codes from any depth and caught in Evaluate, which resets
 * the stacks and flags on each call.
 */
#include "foundation/Evaluator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/AsciiCase.h"

namespace utils {

namespace {

using Result = Evaluator::Result;

// Operator ids: indexes into the precedence table and selectors of the computation.
enum OperatorId : int32_t {
    // Its level, 16, is larger than that of every other operator, which is what stops the loop in
    // PushOperator before the stack runs empty.
    kBracket = 0, // bottom of the operator stack and mark of an open bracket
    kNegate = 1,  // "-" in prefix position
    // Shares level 5 with multiplication and groups to the left: 2*3**2 is (2*3)**2 = 36, and
    // 2**3**2 is 64.
    kPower = 2,
    kShiftLeft = 3,
    kShiftRight = 4,
    kLogicalAnd = 5,
    kLogicalOr = 6,
    kAdd = 7,
    kSubtract = 8,
    kMultiply = 9,
    kDivide = 10,
    kModulo = 11,
    kGreaterEqual = 12,
    kLessEqual = 13,
    kNotEqual = 14,
    kGreater = 15,
    kLess = 16,
    kEqual = 17,
    kBitAnd = 18,
    kBitOr = 19,
    kBitXor = 20,
    // The last built-in id. Registered operators are numbered from 22, the size of kPrecedence,
    // and Apply tells them apart by that size, so a new built-in id needs its own entry in the
    // table.
    kComplement = 21,
};

// A smaller level binds tighter; indexed by id. Registered word operators get level 3.
constexpr uint8_t kPrecedence[] = {16, 3, 5, 7, 7, 13, 14, 6, 6, 5, 5, 5, 8, 8, 9, 8, 8, 9, 10, 12, 11, 3};
// The level of the prefix operators "-" and "~", tighter than any built-in binary one: with a
// unary LOW, LOW x + 1 is (LOW x) + 1.
constexpr uint8_t kUserOperatorLevel = 3;
constexpr size_t kMaxUserTokenLength = 8;
constexpr size_t kMaxCharacterConstantLength = 8;

struct BuiltInOperator {
    const char* token;
    int32_t id;
    bool unary;
};

// The order of the entries is free, since RebuildIndex sorts them. "-" and "+" have one entry each
// for both of their positions; PushOperator decides which one is meant.
constexpr BuiltInOperator kBuiltInOperators[] = {
    {"||", kLogicalOr, false},   {">>", kShiftRight, false}, {">=", kGreaterEqual, false},
    {"<=", kLessEqual, false},   {"<<", kShiftLeft, false},  {"**", kPower, false},
    {"&&", kLogicalAnd, false},  {"!=", kNotEqual, false},   {"~", kComplement, true},
    {"|", kBitOr, false},        {"^", kBitXor, false},      {">", kGreater, false},
    {"==", kEqual, false},       {"<", kLess, false},        {"/", kDivide, false},
    {"-", kSubtract, true},      {"+", kAdd, true},          {"*", kMultiply, false},
    {"%", kModulo, false},       {"&", kBitAnd, false},
};

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDecimalDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool IsBinaryDigit(char c) { return c == '0' || c == '1'; }

// Expects a digit that IsDigitOfBase has accepted; letters of either case count from 10, so 'F'
// gives 15.
int DigitValue(char c)
{
    if (IsDecimalDigit(c)) return c - '0';
    return AsciiLower(c) - 'a' + 10;
}

bool IsDigitOfBase(char c, int base)
{
    switch (base) {
    case 2: return IsBinaryDigit(c);
    case 8: return c >= '0' && c <= '7';
    case 10: return IsDecimalDigit(c);
    default: return IsHexDigit(c);
    }
}

// The digits are known to be valid in the base.
int64_t ConvertDigits(std::string_view digits, int base)
{
    // Reached when a prefix has no digits after it, as in "0x" alone.
    if (digits.empty()) throw Result::SyntaxError;
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t value = 0;
    for (char c : digits) {
        const uint64_t digit = static_cast<uint64_t>(DigitValue(c));
        // Tests before multiplying, so the product itself cannot overflow. The limit is 2^63 - 1,
        // and the sign is a separate operator: -9223372036854775808 fails here, before the "-" is
        // applied.
        if (value > (kMax - digit) / static_cast<uint64_t>(base)) throw Result::Overflow;
        value = value * static_cast<uint64_t>(base) + digit;
    }
    return static_cast<int64_t>(value);
}

// Operands wrap around modulo 2^64, so the arithmetic is done unsigned.
int64_t Wrap(uint64_t value) { return static_cast<int64_t>(value); }

// Shifts by the count modulo 64: left for a count of 0 or more, otherwise right by the
// negated count; right shifts propagate the sign.
int64_t ShiftLeft(int64_t value, int64_t count)
{
    if (count >= 0) return Wrap(static_cast<uint64_t>(value) << (count % 64));
    // The count is negated unsigned because the most negative value has no positive counterpart;
    // it becomes 2^63, which is 0 modulo 64. Example: 16 << -2 is 16 >> 2 = 4.
    return value >> ((0 - static_cast<uint64_t>(count)) % 64);
}

int64_t ShiftRight(int64_t value, int64_t count)
{
    if (count >= 0) return value >> (count % 64);
    return Wrap(static_cast<uint64_t>(value) << ((0 - static_cast<uint64_t>(count)) % 64));
}

// Computed in double precision and truncated; anything not representable gives the
// most negative value.
int64_t Power(int64_t base, int64_t exponent)
{
    // A double holds 53 significant bits, so larger results may be rounded. Truncation goes toward
    // zero: 2**-1 is 0.5 and gives 0.
    const double result = std::trunc(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    // Must come before the cast, which is undefined for a double out of range. The bounds differ
    // because -2^63 fits and 2^63 does not: (-2)**63 passes, 2**63 does not.
    if (!std::isfinite(result) || result >= kLimit || result < -kLimit) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(result);
}

} // namespace

Evaluator::Evaluator()
    : m_precedence(std::begin(kPrecedence), std::end(kPrecedence))
{
    // Level 0 tells AddOperator to leave the precedence table alone, as it already holds the
    // levels of the built-in ids.
    for (const BuiltInOperator& builtIn : kBuiltInOperators) {
        AddOperator({builtIn.token, builtIn.id, builtIn.unary, true}, 0);
    }
}

std::string Evaluator::ResultToString(Result result)
{
    switch (result) {
    case Result::Ok: return "OK";
    case Result::StackEmpty: return "Stack empty";
    case Result::MismatchedBrackets: return "Mismatched brackets";
    case Result::SyntaxError: return "Syntax error";
    case Result::UnknownSymbol: return "Unknown symbol";
    case Result::Overflow: return "Overflow";
    case Result::DivisionByZero: return "Division by zero";
    case Result::ModuloByZero: return "Modulo by zero";
    case Result::UnhandledUserOperator: return "Unhandled user operator";
    case Result::NoNumber: return "No number";
    }
    return "Unknown Evaluator::Result";
}

// Without an override no name resolves, and ReadName turns the false into UnknownSymbol.
bool Evaluator::LookupIdentifier(std::string_view, int64_t&) { return false; }

bool Evaluator::ApplyUserOperator(int32_t) { return false; }

int64_t Evaluator::PopValue()
{
    if (m_valueStack.empty()) throw Result::StackEmpty;
    const int64_t value = m_valueStack.back();
    m_valueStack.pop_back();
    return value;
}

// On a refusal neither `op` nor the tables change. The new operator takes effect at the next
// Evaluate, which rebuilds the index first.
bool Evaluator::AddUserOperator(EvaluatorOperator& op)
{
    const std::string& token = op.token;
    if (token.empty() || token.size() > kMaxUserTokenLength || token == "$" || token == "#") return false;
    // The cast keeps bytes from 0x80 up out of the control range where char is signed. Digits are
    // refused because TryNumber sees them before TryOperator does.
    const bool hasBadByte = std::any_of(token.begin(), token.end(), [](char c) {
        return IsDecimalDigit(c) || static_cast<uint8_t>(c) <= 0x20;
    });
    if (hasBadByte || IsDefined(token)) return false;
    // Has to be taken before AddOperator appends the level, so that the id is the index of that
    // new entry.
    op.id = static_cast<int32_t>(m_precedence.size());
    AddOperator(op, kUserOperatorLevel);
    m_operatorsChanged = true;
    return true;
}

// Ignores case for symbolic tokens too, and searches all lists because a token may be filed under
// another case of its first letter.
bool Evaluator::IsDefined(std::string_view token) const
{
    for (const auto& [firstByte, list] : m_operators) {
        for (const EvaluatorOperator& existing : list) {
            if (EqualIgnoringAsciiCase(existing.token, token)) return true;
        }
    }
    return false;
}

void Evaluator::AddOperator(const EvaluatorOperator& op, uint8_t precedence)
{
    const char first = op.token.front();
    if (op.symbolic || !IsLetter(first)) {
        m_operators[static_cast<uint8_t>(first)].push_back(op);
    } else {
        // A word operator is found under either case of its first letter.
        m_operators[static_cast<uint8_t>(AsciiLower(first))].push_back(op);
        m_operators[static_cast<uint8_t>(AsciiUpper(first))].push_back(op);
    }
    if (precedence != 0) m_precedence.push_back(precedence);
}

// Derives the delimiters, the bytes that end a name, and the match order from m_operators. The
// first byte of each token that does not start with a letter is a delimiter, so "a<b" splits at
// "<", and "=" ends a name because of "==".
void Evaluator::RebuildIndex()
{
    m_delimiters.reset();
    for (auto& [firstByte, list] : m_operators) {
        for (const EvaluatorOperator& op : list) {
            if (!IsLetter(op.token.front())) m_delimiters.set(static_cast<uint8_t>(op.token.front()));
        }
        // Longest first, so that "<<" wins over "<".
        std::sort(list.begin(), list.end(), [](const EvaluatorOperator& a, const EvaluatorOperator& b) {
            if (a.token.size() != b.token.size()) return a.token.size() > b.token.size();
            return a.token > b.token;
        });
    }
    for (char c : {'\t', ' ', '(', ')'}) m_delimiters.set(static_cast<uint8_t>(c));
}

bool Evaluator::Evaluate(std::string_view expression, int64_t& value)
{
    // The flag starts out true, so the first evaluation also indexes the built-in operators.
    if (m_operatorsChanged) {
        RebuildIndex();
        m_operatorsChanged = false;
    }
    // A NUL byte ends the expression like the end of the text.
    m_text = expression.substr(0, expression.find('\0'));
    m_lastResult = Result::Ok;
    m_position = 0;
    m_bracketDepth = 0;
    m_operatorStack.clear();
    m_valueStack.clear();
    m_operatorPending = false;
    m_operandSeen = false;
    // The bottom marker lets the end of the text be reduced like a closing bracket.
    m_operatorStack.push_back(kBracket);
    try {
        // Assigned only after Run returns, so a throw leaves the caller's value as it was.
        value = Run();
        return true;
    } catch (Result result) {
        m_lastResult = result;
        return false;
    }
}

// Every round consumes at least one byte, returns or throws. At gives NUL past the end, so running
// out of text arrives as the '\0' case.
int64_t Evaluator::Run()
{
    while (true) {
        switch (At(m_position)) {
        case ' ':
        case '\t':
            ++m_position;
            break;
        case '(':
            ++m_position;
            ++m_bracketDepth;
            // An opening bracket satisfies the operator before it, and its contents start in
            // prefix position, so "(-3)" negates.
            m_operatorPending = false;
            m_operandSeen = false;
            m_operatorStack.push_back(kBracket);
            break;
        case ')':
            // Without this check a stray ")" would pop the bottom marker and leave PushOperator
            // with an empty stack.
            if (m_bracketDepth == 0) throw Result::MismatchedBrackets;
            if (m_operatorPending) throw Result::SyntaxError;
            ++m_position;
            --m_bracketDepth;
            m_operandSeen = false;
            Reduce();
            // The bracket now counts as an operand, so a following "-" subtracts.
            m_operandSeen = true;
            break;
        case '\0':
            if (m_bracketDepth != 0) throw Result::MismatchedBrackets;
            if (m_operatorPending) throw Result::SyntaxError;
            Reduce();
            // Happens for empty or blank text and for "()".
            if (m_valueStack.empty()) throw Result::NoNumber;
            // Values that no operator joined are left over, as in "(1)(2)" or "5 ~3".
            if (m_valueStack.size() > 1) throw Result::SyntaxError;
            return m_valueStack.back();
        default:
            // The order matters: a "%" or "$" that starts a number must be tried before operators
            // and names, and a word operator before a name.
            if (!TryNumber() && !TryOperator()) ReadName();
            break;
        }
    }
}

// Returns false without consuming anything when no number starts here. A "$" or "#" without a
// hexadecimal digit after it is thus left to the operators and names.
bool Evaluator::TryNumber()
{
    const char first = At(m_position);
    const char second = At(m_position + 1);
    int base = 0;
    size_t digitsStart = m_position + 1;
    if (first == '$' && IsHexDigit(second)) {
        base = 16;
    } else if (first == '#' && m_hashPrefix && IsHexDigit(second)) {
        base = 16;
    } else if (first == '0' && (second == 'x' || second == 'X')) {
        base = 16;
        digitsStart = m_position + 2;
    } else if (first == '%' && m_percentPrefix && !m_operandSeen) {
        // After an operand "%" is the remainder operator.
        base = 2;
    }
    if (base != 0) {
        size_t end = digitsStart;
        while (IsDigitOfBase(At(end), base)) ++end;
        PushOperand(ConvertDigits(m_text.substr(digitsStart, end - digitsStart), base), end);
        return true;
    }
    if (first == '\'' || first == '"') {
        ReadCharacterConstant();
        return true;
    }
    if (!IsDecimalDigit(first)) return false;
    ReadDigits(m_position);
    return true;
}

// A number that starts with a decimal digit: hexadecimal with a trailing H, binary with
// a trailing B, octal with a leading 0, otherwise decimal.
void Evaluator::ReadDigits(size_t start)
{
    size_t end = start + 1;
    // Hexadecimal goes first because "b" is also a hexadecimal digit: with both suffixes on,
    // "101bh" is 0x101B, while "101b" finds no H and falls through to binary 5.
    if (m_hexSuffix) {
        while (IsHexDigit(At(end))) ++end;
        if (AsciiLower(At(end)) == 'h') {
            PushOperand(ConvertDigits(m_text.substr(start, end - start), 16), end + 1);
            return;
        }
    }
    if (m_binarySuffix && IsBinaryDigit(At(start))) {
        end = start + 1;
        while (IsBinaryDigit(At(end))) ++end;
        if (AsciiLower(At(end)) == 'b') {
            PushOperand(ConvertDigits(m_text.substr(start, end - start), 2), end + 1);
            return;
        }
    }
    // "017" is 15. In "019" the octal digits stop at "9", which is then read as a second operand
    // and fails in PushOperand.
    const int base = At(start) == '0' ? 8 : 10;
    end = start;
    while (IsDigitOfBase(At(end), base)) ++end;
    PushOperand(ConvertDigits(m_text.substr(start, end - start), base), end);
}

// Up to eight bytes between two equal quotes, each taken as a signed byte.
void Evaluator::ReadCharacterConstant()
{
    const char quote = At(m_position);
    // There are no escapes; the other kind of quote, blanks and operator characters are plain
    // content.
    const size_t close = m_text.find(quote, m_position + 1);
    if (close == std::string_view::npos) throw Result::SyntaxError;
    const std::string_view bytes = m_text.substr(m_position + 1, close - m_position - 1);
    if (bytes.size() > kMaxCharacterConstantLength) throw Result::Overflow;
    uint64_t value = 0;
    for (char c : bytes) {
        // The first byte ends up highest: 'AB' is 65 * 256 + 66 = 16706. A byte from 0x80 up is
        // negative and lowers the sum, so 0xFF after 'A' gives 16640 - 1 = 16639.
        value = value * 256 + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(c)));
    }
    m_valueStack.push_back(Wrap(value));
    m_position = close + 1;
    m_operatorPending = false;
    m_operandSeen = true;
}

bool Evaluator::TryOperator()
{
    const auto found = m_operators.find(static_cast<uint8_t>(At(m_position)));
    if (found == m_operators.end()) return false;
    const std::string_view rest = m_text.substr(m_position);
    for (const EvaluatorOperator& op : found->second) {
        // Near the end of the text the candidate is shorter than the token and cannot match.
        const std::string_view candidate = rest.substr(0, op.token.size());
        const bool matches = op.symbolic ? candidate == op.token : EqualIgnoringAsciiCase(candidate, op.token);
        if (!matches) continue;
        // A token ending in a letter is only an operator when the name ends with it:
        // LOWER is a name, LOW(x) and LOW x use the operator.
        const size_t after = m_position + op.token.size();
        if (IsLetter(op.token.back()) && after < m_text.size() && !m_delimiters[static_cast<uint8_t>(m_text[after])]) {
            continue;
        }
        // A purely binary operator needs a left operand: "*5" and "2+*3" stop here.
        if (!op.unary && !m_operandSeen) throw Result::SyntaxError;
        m_operatorPending = true;
        // May compute waiting operators while m_position is still at this token, so the division
        // by zero in "1/0+2" is reported at offset 3, the "+".
        PushOperator(op.id);
        m_position = after;
        return true;
    }
    return false;
}

void Evaluator::ReadName()
{
    size_t end = m_position;
    while (end < m_text.size() && !m_delimiters[static_cast<uint8_t>(m_text[end])]) ++end;
    // A delimiter that begins no matching operator, such as a lone "=", would give an empty name.
    if (end == m_position) throw Result::UnknownSymbol;
    int64_t value = 0;
    // The override runs in the middle of an evaluation, so it must not call Evaluate on this same
    // object, which would clear the stacks. The name is a view into the caller's expression.
    if (!LookupIdentifier(m_text.substr(m_position, end - m_position), value)) throw Result::UnknownSymbol;
    PushOperand(value, end);
}

void Evaluator::PushOperand(int64_t value, size_t next)
{
    // Two operands in a row, as in "5 5". It throws before m_position moves, so the reported
    // position is the start of the second one.
    if (m_operandSeen) throw Result::SyntaxError;
    m_valueStack.push_back(value);
    m_position = next;
    m_operatorPending = false;
    m_operandSeen = true;
}

void Evaluator::PushOperator(int32_t id)
{
    if (!m_operandSeen) {
        // Prefix position: "+" is dropped, "-" negates, and every prefix operator waits
        // for the operand (or the prefix operator) that follows it.
        if (id == kAdd) return;
        // Nothing is applied yet, since the operand is still to come. In "2*-3" the negation lies
        // above the multiplication and is therefore computed first.
        m_operatorStack.push_back(id == kSubtract ? kNegate : id);
        return;
    }
    // An infix operator first applies those waiting that bind at least as tightly. "10-4-3"
    // computes 6 when the second "-" arrives, whereas in "2+3*4" the "*" (5) goes on top of the
    // "+" (6) and is applied first.
    m_operandSeen = false;
    // Equal levels are applied left to right; the bracket marker is never reached.
    while (m_precedence[static_cast<size_t>(id)] >= m_precedence[static_cast<size_t>(m_operatorStack.back())]) {
        const int32_t top = m_operatorStack.back();
        m_operatorStack.pop_back();
        Apply(top);
    }
    m_operatorStack.push_back(id);
}

// Applies the operators down to and including the innermost bracket marker.
void Evaluator::Reduce()
{
    while (!m_operatorStack.empty()) {
        const int32_t top = m_operatorStack.back();
        m_operatorStack.pop_back();
        if (top == kBracket) return;
        Apply(top);
    }
}

// Prefix and registered operators work in place on the top value; the rest take two. A registered
// operator that needs more operands gets them through PopValue.
void Evaluator::Apply(int32_t id)
{
    if (id == kNegate || id == kComplement || id >= static_cast<int32_t>(std::size(kPrecedence))) {
        if (m_valueStack.empty()) throw Result::StackEmpty;
        int64_t& top = m_valueStack.back();
        if (id == kNegate) {
            // Unsigned, so negating the most negative value wraps to itself rather than
            // overflowing.
            top = Wrap(0 - static_cast<uint64_t>(top));
        } else if (id == kComplement) {
            top = ~top;
        } else if (!ApplyUserOperator(id)) {
            throw Result::UnhandledUserOperator;
        }
        return;
    }
    ApplyBinary(id);
}

void Evaluator::ApplyBinary(int32_t id)
{
    // Brackets with nothing in them lead here: "5+()" leaves the "+" with one value.
    if (m_valueStack.size() < 2) throw Result::StackEmpty;
    const int64_t right = m_valueStack.back();
    m_valueStack.pop_back();
    const int64_t left = m_valueStack.back();
    const uint64_t l = static_cast<uint64_t>(left);
    const uint64_t r = static_cast<uint64_t>(right);
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t result = 0;
    switch (id) {
    case kPower: result = Power(left, right); break;
    case kShiftLeft: result = ShiftLeft(left, right); break;
    case kShiftRight: result = ShiftRight(left, right); break;
    // Both sides are already computed, so there is no short circuit: "0 && 1/0" fails with
    // DivisionByZero.
    case kLogicalAnd: result = (left != 0 && right != 0) ? 1 : 0; break;
    case kLogicalOr: result = (left != 0 || right != 0) ? 1 : 0; break;
    case kAdd: result = Wrap(l + r); break;
    case kSubtract: result = Wrap(l - r); break;
    case kMultiply: result = Wrap(l * r); break;
    case kDivide:
        if (right == 0) throw Result::DivisionByZero;
        // The one quotient that does not fit in 64 bits.
        if (left == kMin && right == -1) throw Result::Overflow;
        // Rounds toward zero, and the remainder takes the sign of the left operand: -7/2 is -3 and
        // -7%2 is -1.
        result = left / right;
        break;
    case kModulo:
        if (right == 0) throw Result::ModuloByZero;
        // The remainder would be 0, but C++ leaves it undefined when the matching quotient does
        // not fit.
        if (left == kMin && right == -1) throw Result::Overflow;
        result = left % right;
        break;
    case kGreaterEqual: result = left >= right; break;
    case kLessEqual: result = left <= right; break;
    case kNotEqual: result = left != right; break;
    case kGreater: result = left > right; break;
    case kLess: result = left < right; break;
    case kEqual: result = left == right; break;
    case kBitAnd: result = left & right; break;
    case kBitOr: result = left | right; break;
    case kBitXor: result = left ^ right; break;
    default: throw Result::UnhandledUserOperator;
    }
    // The left operand was left on the stack, and its slot takes the result.
    m_valueStack.back() = result;
}

} // namespace utils
