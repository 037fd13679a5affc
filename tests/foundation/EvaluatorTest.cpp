/*
 * Pins down an integer expression evaluator through a small subclass that supplies names and word
 * operators. Tables of expressions go through two helpers, one expecting a value and the other an
 * error with its position, and a flag chooses whether the optional number notations are on. Each
 * helper reuses one evaluator for its whole table, so state left by one expression would upset the
 * next. The remaining tests cover result texts, operator registration and recovery after a failed
 * evaluation.
 */
#include "foundation/Evaluator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>

namespace {

using utils::Evaluator;
using Result = Evaluator::Result;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Resolves a few names and computes HIGH, LOW and WORD the way the debugger and the
// assembler do. NOP is registered but deliberately left unhandled.
class TestEvaluator : public Evaluator {
public:
    // The flag switches the four optional notations together. With it off, text such as "#1F" or
    // "FFh" is not read as a number and can reach the name lookup.
    explicit TestEvaluator(bool notations)
    {
        m_binarySuffix = notations;
        m_hexSuffix = notations;
        m_hashPrefix = notations;
        m_percentPrefix = notations;
        m_high = Register("HIGH");
        m_low = Register("LOW");
        m_word = Register("WORD");
        Register("NOP");
    }

    // AddUserOperator writes the assigned id back into op, and ApplyUserOperator later receives
    // that id to tell the operators apart.
    int32_t Register(const std::string& token)
    {
        utils::EvaluatorOperator op{token, 0, true, false};
        EXPECT_TRUE(AddUserOperator(op)) << token;
        return op.id;
    }

protected:
    bool LookupIdentifier(std::string_view name, int64_t& value) override
    {
        // Throwing a Result lets a lookup report an error of its own; returning false would end as
        // UnknownSymbol instead.
        if (name == "boom") throw Result::Overflow;
        // Several names are chosen to collide with other readings: "FFh" would be 255 as hex but
        // is 99 here, "HIGHER" starts with an operator, and "#1F" is 5 instead of 31. The
        // transparent comparator lets find take the string_view directly.
        static const std::map<std::string, int64_t, std::less<>> kNames = {
            {"x", 0x1234}, {"$", 0x8000}, {"Fh", 15}, {"FFh", 99}, {"HIGHER", 7}, {"#1F", 5},
        };
        const auto found = kNames.find(name);
        if (found == kNames.end()) return false;
        value = found->second;
        return true;
    }

    // Each operator pops one operand and pushes one result, so HIGH 0x1234 leaves 0x12. Returning
    // false makes the evaluation fail with UnhandledUserOperator, which is how NOP ends.
    bool ApplyUserOperator(int32_t id) override
    {
        if (id == m_high) PushValue((PopValue() >> 8) & 0xFF);
        else if (id == m_low) PushValue(PopValue() & 0xFF);
        else if (id == m_word) PushValue(PopValue() & 0xFFFF);
        else return false;
        return true;
    }

private:
    int32_t m_high = -1;
    int32_t m_low = -1;
    int32_t m_word = -1;
};

struct ValueCase {
    std::string_view expression;
    int64_t value;
};

void ExpectValues(bool notations, std::initializer_list<ValueCase> cases)
{
    TestEvaluator evaluator(notations);
    for (const ValueCase& c : cases) {
        // The odd start value shows up in the comparison if a successful evaluation fails to store
        // its result.
        int64_t value = -12345;
        EXPECT_TRUE(evaluator.Evaluate(c.expression, value))
            << c.expression << ": " << Evaluator::ResultToString(evaluator.GetLastResult());
        EXPECT_EQ(value, c.value) << c.expression;
        EXPECT_EQ(evaluator.GetLastResult(), Result::Ok) << c.expression;
    }
}

// The power operator shares the level of * and groups from the left, so 2*3**2 is (2*3)**2 = 36.
// Shift counts are taken modulo 64 and a negative count shifts the other way: 1>>-3 is 1<<3 = 8.
// Sums and products wrap, but a power out of range gives kMin: 10**100 would wrap to 0. Division
// truncates toward zero, so 7/-2 is -3.
TEST(Evaluator, AppliesEveryOperatorWithCPrecedence)
{
    ExpectValues(false, {
        {"1+2*3", 7}, {"(1+2)*3", 9}, {"10-2-3", 5}, {"100/10/5", 2}, {"7%4*2", 6},
        {"7/-2", -3}, {"7%-2", 1}, {"-7%2", -1}, {"-7/2", -3},
        {"1<<2+1", 8}, {"1+2<<1", 6}, {"-7>>1", -4}, {"1<<-1", 0}, {"1>>-3", 8}, {"-16>>-2", -64},
        {"1<<64", 1}, {"1<<63", kMin},
        {"(1<<63)>>63", -1}, {"1<<(1<<63)", 1}, {"1>>(1<<63)", 1},
        {"2**10", 1024}, {"2*3**2", 36}, {"2**3**2", 64}, {"-2**2", 4}, {"3**0", 1},
        {"2**-1", 0}, {"1**-5", 1}, {"(-1)**-1", -1}, {"2**62", int64_t{1} << 62}, {"2**63", kMin},
        {"(-2)**63", kMin}, {"10**100", kMin},
        {"2>=2", 1}, {"1>=2", 0}, {"2<=1", 0}, {"1<=1", 1}, {"2>1", 1}, {"-1>1", 0}, {"-1<1", 1},
        {"1<1", 0}, {"3==3", 1}, {"3==4", 0}, {"1!=2", 1}, {"2!=2", 0},
        {"1<2==1", 1}, {"1&3==3", 1}, {"2==2&1", 1},
        {"6&3", 2}, {"6|3", 7}, {"6^3", 5}, {"1^3&2", 3}, {"1^1|1", 1}, {"1|2^3", 1},
        {"2&&3", 1}, {"2&&0", 0}, {"0||0", 0}, {"0||5", 1}, {"1||0&&0", 1}, {"0&&1|2", 0},
        {"~0", -1}, {"~5", -6}, {"-(3)", -3}, {"+3", 3},
        {"9223372036854775807+1", kMin}, {"-9223372036854775807-2", kMax},
        {"4611686018427387904*2", kMin}, {"-(9223372036854775807+1)", kMin},
        {"(9223372036854775807+1)/1", kMin}, {"(9223372036854775807+1)%2", 0},
        {" \t( 1 +\t2 ) ", 3},
    });
}

// Prefix operators apply to whatever follows them, another prefix operator included.
TEST(Evaluator, ChainsPrefixOperators)
{
    // The operator nearest the number applies first: HIGH LOW 0x1234 takes 0x34 and then its high
    // byte, 0. There is no decrement operator, so 1--1 is 1-(-1) = 2.
    ExpectValues(false, {
        {"~~1", 1}, {"-~1", 2}, {"~-1", 0}, {"--1", 1}, {"- - 3", 3}, {"+-+1", -1},
        {"-HIGH 0x1234", -18}, {"~HIGH 0x1234", -19}, {"HIGH LOW 0x1234", 0}, {"LOW HIGH 0x1234", 0x12},
        {"~~1+1", 2}, {"2*-~1", 4}, {"1--1", 2},
    });
}

TEST(Evaluator, ResolvesWordOperatorsAndNames)
{
    // Word operators bind tighter than +, so HIGH 0x1234+1 is 18+1 = 19, while brackets make it
    // HIGH 0x1334 = 0x13. They match in any case but only as whole words, which keeps HIGHER a
    // name.
    ExpectValues(false, {
        {"HIGH 0x1234", 18}, {"LOW(0x1234)", 52}, {"high 0x1234", 18}, {"Low\t0x1234", 52},
        {"WORD 0x12345", 0x2345}, {"HIGH 0x1234+1", 19}, {"HIGH(0x1234+0x100)", 0x13},
        {"LOW x", 0x34}, {"HIGHER", 7}, {"x", 0x1234}, {"x*2", 0x2468},
        {"$", 0x8000}, {"$+1", 0x8001}, {"#1F", 5},
    });
}

TEST(Evaluator, ReadsTheAlwaysOnNumberNotations)
{
    // Quoted text packs its bytes with the first one highest, so "AB" is 65*256+66 = 16706. Bytes
    // count as signed: 'A\xFF' is 65*256-1 = 16639. A leading zero means octal, and a zero byte
    // ends the expression even when more text follows.
    ExpectValues(false, {
        {"0", 0}, {"42", 42}, {"$1F", 31}, {"$ff", 255}, {"0x1F", 31}, {"0X1f", 31}, {"0777", 511},
        {"9223372036854775807", kMax}, {"0x7FFFFFFFFFFFFFFF", kMax}, {"000000000000000000000000001", 1},
        {"'A'", 65}, {"\"AB\"", 16706}, {"''", 0}, {"'\xFF'", -1}, {"'A\xFF'", 16639},
        {"'ABCDEFGH'", 0x4142434445464748}, {"'a\"b'", 0x612262}, {"\"'\"", 39}, {"'A'+1", 66},
        {"'(' ", 40},
        {std::string_view("1\0+", 3), 1},
    });
}

TEST(Evaluator, ReadsTheOptionalNumberNotations)
{
    // A percent sign is modulo after an operand and a binary prefix elsewhere, so 7%%11 is 7
    // modulo 3 = 1. A suffixed hex number has to start with a digit: 0FFh is 255 but FFh goes to
    // the name lookup. In 1B0h the B is a hex digit and not the binary suffix.
    ExpectValues(true, {
        {"$1F", 31}, {"#1F", 31}, {"0x1F", 31}, {"0X1f", 31}, {"1Fh", 31}, {"0FFh", 255}, {"1B0h", 432},
        {"%101", 5}, {"101b", 5}, {"0101B", 5}, {"0777", 511}, {"10 % %11", 1}, {"7%%11", 1}, {"7%3", 1},
        {"FFh", 99}, {"$", 0x8000}, {"-%1", -1}, {"%1+1h", 2},
    });
}

struct ErrorCase {
    std::string_view expression;
    Result result;
    size_t position;
};

void ExpectErrors(bool notations, std::initializer_list<ErrorCase> cases)
{
    TestEvaluator evaluator(notations);
    for (const ErrorCase& c : cases) {
        int64_t value = -12345;
        EXPECT_FALSE(evaluator.Evaluate(c.expression, value)) << c.expression;
        // Callers can rely on their variable keeping its old value after a failure.
        EXPECT_EQ(value, -12345) << c.expression << ": the value is left alone";
        EXPECT_EQ(Evaluator::ResultToString(evaluator.GetLastResult()), Evaluator::ResultToString(c.result))
            << c.expression;
        EXPECT_EQ(evaluator.GetPosition(), c.position) << c.expression;
    }
}

TEST(Evaluator, ReportsErrorsWhereTheyArise)
{
    // Bad literals and unknown names are reported at their start, but arithmetic errors only once
    // the operands are read, so 1/0 gives 3. Both sides of || are evaluated, hence the error in
    // 1||1/0. With suffixes off, 1Fh is the number 1 followed by the known name Fh, a syntax
    // error, while in 101b the name b is unknown. Dividing kMin by -1 is an overflow and does not
    // wrap.
    ExpectErrors(false, {
        {"", Result::NoNumber, 0},
        {"()", Result::NoNumber, 2},
        {"   ", Result::NoNumber, 3},
        {"1 2", Result::SyntaxError, 2},
        {"(1)(2)", Result::SyntaxError, 6},
        {"1+", Result::SyntaxError, 2},
        {"(1+)", Result::SyntaxError, 3},
        {"*2", Result::SyntaxError, 0},
        {"1+*2", Result::SyntaxError, 2},
        {"1 x", Result::SyntaxError, 2},
        {"1 'A'", Result::SyntaxError, 5},
        {"1 HIGH 2", Result::SyntaxError, 8},
        {")", Result::MismatchedBrackets, 0},
        {"1)", Result::MismatchedBrackets, 1},
        {"(1", Result::MismatchedBrackets, 2},
        {"((1)", Result::MismatchedBrackets, 4},
        {"=", Result::UnknownSymbol, 0},
        {"!1", Result::UnknownSymbol, 0},
        {"1+foo", Result::UnknownSymbol, 2},
                {"LOWER", Result::UnknownSymbol, 0},
        {"$G", Result::UnknownSymbol, 0},
        {"boom", Result::Overflow, 0},
        {"1+()", Result::StackEmpty, 4},
        {"HIGH()", Result::StackEmpty, 6},
        {"NOP 1", Result::UnhandledUserOperator, 5},
        {"1/0", Result::DivisionByZero, 3},
        {"1%0", Result::ModuloByZero, 3},
        {"1||1/0", Result::DivisionByZero, 6},
        {"(9223372036854775807+1)/-1", Result::Overflow, 26},
        {"(9223372036854775807+1)%-1", Result::Overflow, 26},
        {"9223372036854775808", Result::Overflow, 0},
        {"1+0x8000000000000000", Result::Overflow, 2},
        {"'ABCDEFGHI'", Result::Overflow, 0},
        {"'AB", Result::SyntaxError, 0},
        {"\"AB'", Result::SyntaxError, 0},
        {"08", Result::SyntaxError, 1},
        {"0x", Result::SyntaxError, 0},
        {"0xG", Result::SyntaxError, 0},
        {"1Fh", Result::SyntaxError, 1},
        {"1Gh", Result::UnknownSymbol, 1},
        {"101b", Result::UnknownSymbol, 3},
        {"%101", Result::SyntaxError, 0},
        {"0FFh", Result::SyntaxError, 1},
    });
}

TEST(Evaluator, ReportsNotationErrors)
{
    // With the binary suffix on, 0b is a complete zero, so in 0b101 the error is the second number
    // at position 2. FFFh begins with a letter and is looked up as a name.
    ExpectErrors(true, {
        {"0b101", Result::SyntaxError, 2},
        {"%", Result::SyntaxError, 0},
        {"%2", Result::SyntaxError, 0},
        {"1 %", Result::SyntaxError, 3},
        {"#", Result::UnknownSymbol, 0},
        {"FFFh", Result::UnknownSymbol, 0},
        {"8000000000000000h", Result::Overflow, 0},
        {"08", Result::SyntaxError, 1},
    });
}

TEST(Evaluator, StartsEveryEvaluationAfresh)
{
    TestEvaluator evaluator(false);
    int64_t value = 0;
    // This fails with a bracket and a plus still pending; if they were kept, the next expression
    // would not come out as 6.
    EXPECT_FALSE(evaluator.Evaluate("(1+", value));
    EXPECT_TRUE(evaluator.Evaluate("2*3", value));
    EXPECT_EQ(value, 6);
    EXPECT_EQ(evaluator.GetLastResult(), Result::Ok);
    EXPECT_EQ(evaluator.GetPosition(), 3u);
}

TEST(Evaluator, NamesEveryResult)
{
    const std::pair<Result, const char*> cases[] = {
        {Result::Ok, "OK"},
        {Result::StackEmpty, "Stack empty"},
        {Result::MismatchedBrackets, "Mismatched brackets"},
        {Result::SyntaxError, "Syntax error"},
        {Result::UnknownSymbol, "Unknown symbol"},
        {Result::Overflow, "Overflow"},
        {Result::DivisionByZero, "Division by zero"},
        {Result::ModuloByZero, "Modulo by zero"},
        {Result::UnhandledUserOperator, "Unhandled user operator"},
        {Result::NoNumber, "No number"},
        {static_cast<Result>(10), "Unknown Evaluator::Result"},
        {static_cast<Result>(-1), "Unknown Evaluator::Result"},
    };
    for (const auto& [result, text] : cases) {
        EXPECT_EQ(Evaluator::ResultToString(result), text) << static_cast<int>(result);
    }
}

TEST(Evaluator, RegistersOnlyValidNewWordOperators)
{
    struct Case {
        std::string token;
        bool accepted;
    };
    // Tokens may have up to 8 bytes, and digits, blanks, built-in symbols and names already taken
    // in any case are refused. The order matters: "sqr" fails only because "SQR" was accepted
    // before it.
    const Case cases[] = {
        {"HIGH", false}, {"high", false}, {"Word", false}, {"X1", false}, {"A B", false}, {"\tA", false},
        {"$", false}, {"#", false}, {"ABCDEFGHI", false}, {"", false}, {"==", false}, {"~", false},
        {"ABCDEFGH", true}, {"SQR", true}, {"@@", true}, {"\xC3\xA9t\xC3\xA9", true},
        {"sqr", false}, {"ABCDEFGH", false},
    };
    TestEvaluator evaluator(false);
    int32_t nextId = 26; // 22 built-in ids, then HIGH, LOW, WORD and NOP
    for (const Case& c : cases) {
        utils::EvaluatorOperator op{c.token, -1, true, false};
        EXPECT_EQ(evaluator.AddUserOperator(op), c.accepted) << c.token;
        if (c.accepted) {
            // Refused tokens use up no id, so the accepted ones stay consecutive.
            EXPECT_EQ(op.id, nextId++) << c.token;
        }
    }
}

// A registered operator is found after the next evaluation rebuilt the index; a token
// that starts with a symbol byte also ends names.
TEST(Evaluator, UsesOperatorsRegisteredBetweenEvaluations)
{
    TestEvaluator evaluator(false);
    int64_t value = 0;
    EXPECT_FALSE(evaluator.Evaluate("@x", value));
    EXPECT_EQ(evaluator.GetLastResult(), Result::UnknownSymbol);
    evaluator.Register("@");
    EXPECT_FALSE(evaluator.Evaluate("@x", value));
    // The error has changed from UnknownSymbol, which shows that the operator is now found; only
    // its handling is absent, since ApplyUserOperator does not know the id.
    EXPECT_EQ(evaluator.GetLastResult(), Result::UnhandledUserOperator);
    EXPECT_FALSE(evaluator.Evaluate("x@", value));
    // The name stops before the @, leaving x followed by a prefix operator. Were @ still part of
    // the name, the lookup would fail with UnknownSymbol.
    EXPECT_EQ(evaluator.GetLastResult(), Result::SyntaxError);
}

} // namespace
