// The debugger's expressions on a host with a machine: registers, the @-variables,
// HIGH/LOW/WORD, symbols of every kind of symbol file, and the @-expansion of Lua
// command texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "emulation/TestMachine.h" // the emulation tests' minimal model
#include "host/DebuggerEvalExpr.h"
#include "host/MachineHost.h"
#include "foundation/FsPath.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"
#include "support/TestSeed.h"

namespace {

using lumo::test::TestMachine;
using utils::Evaluator;

// LoadSymbols is given a wide string, so the filesystem path is converted here.
std::wstring SymbolFixture(const char* name)
{
    return platform::FromFsPath(lumo::test::FixturesDir() / "symbols" / name);
}

// A test starts with a host that has no machine and calls AddMachine when it needs one, so both
// situations can be tried.
class DebuggerEvalExprTest : public lumo::test::SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        m_host = std::make_unique<MachineHost>(&m_input, lumo::test::TestSeed());
    }

    // A machine with A = 0x12, F = 0x41 (zero and carry), HL = 0x4000, PC = 32768.
    TestMachine& AddMachine()
    {
        // The host takes ownership, so the returned reference is good until the next
        // ReplaceMachine.
        auto machine = std::make_unique<TestMachine>(m_host.get());
        machine->PowerOn();
        machine->Cpu().m_af = 0x1241;
        machine->Cpu().m_hl = 0x4000;
        machine->Cpu().m_pc = 0x8000;
        // Taken before the move, after which the unique_ptr is null.
        TestMachine& result = *machine;
        EXPECT_TRUE(m_host->ReplaceMachine(std::move(machine)));
        return result;
    }

    // Shares its name with the imported class. A name before :: is looked up among types and
    // namespaces, so Evaluator::Result still means the class while Evaluator() calls this method.
    DebuggerEvalExpr& Evaluator() { return m_host->GetEvaluator(); }

    // Takes a copy because ExpandAtExpressions edits its argument in place.
    std::string Expand(std::string text)
    {
        Evaluator().ExpandAtExpressions(text);
        return text;
    }

    // Declared before m_host, which holds its address, so that it is destroyed after the host.
    MachineInput m_input{};
    std::unique_ptr<MachineHost> m_host;
};

struct ValueCase {
    const char* expression;
    int64_t value;
};

TEST_F(DebuggerEvalExprTest, RegistersFlagsAndOperators)
{
    AddMachine();
    // F = 0x41 sets bit 6 (zero) and bit 0 (carry) and leaves the others clear, so @m is 0 and @p
    // is 1. @n is the subtract flag, @nn its negation and @n3 the negation of bit 3. WORD keeps
    // the low 16 bits: 0x12345 gives 0x2345.
    const ValueCase cases[] = {
        {"a == 0x12", 1}, {"f", 0x41},      {"hl+1", 0x4001},     {"h", 0x40},          {"pc", 0x8000},
        {"@z", 1},        {"@nz", 0},       {"@c", 1},            {"@nc", 0},           {"@m", 0},
        {"@p", 1},        {"@h", 0},        {"@nh", 1},           {"@pe", 0},           {"@po", 1},
        {"@5", 0},        {"@n3", 1},       {"@n", 0},            {"@nn", 1},           {"HIGH 0x1234", 0x12},
        {"LOW 0x1234", 0x34}, {"WORD 0x12345", 0x2345}, {"high hl", 0x40}, {"0FFh", 255}, {"#FF", 255},
        {"%101", 5},      {"101b", 5},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.expression);
        // No case expects -1, so a success that leaves the value unwritten is caught.
        int64_t value = -1;
        ASSERT_TRUE(Evaluator().Evaluate(c.expression, value)) << Evaluator::ResultToString(Evaluator().GetLastResult());
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(DebuggerEvalExprTest, FailuresNameTheirCause)
{
    AddMachine();
    // HIGH without an operand is a syntax error and not an unknown symbol, because the word is
    // taken as an operator.
    const struct {
        const char* expression;
        Evaluator::Result result;
    } cases[] = {
        {"HIGH", Evaluator::Result::SyntaxError},
        {"PC", Evaluator::Result::UnknownSymbol}, // register names are lower case
        {"@pc", Evaluator::Result::UnknownSymbol}, // an @ name that is no variable is a symbol
        {"nosuch", Evaluator::Result::UnknownSymbol},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        int64_t value = 0;
        EXPECT_FALSE(Evaluator().Evaluate(c.expression, value));
        EXPECT_EQ(Evaluator().GetLastResult(), c.result);
    }
}

TEST_F(DebuggerEvalExprTest, LastAccessAndFrameTime)
{
    TestMachine& machine = AddMachine();
    // The access is planted directly, so no instruction has to run for @rw and @addr to have
    // values.
    machine.SetLastAccess(0x8123, 0xC9);
    machine.Cpu().m_tstates = 1234;
    const ValueCase cases[] = {{"@rw", 0xC9}, {"@addr", 0x8123}, {"@ts", 1234}, {"@rw == 0xC9 && @addr >= 0x8000", 1}};
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.expression);
        int64_t value = -1;
        ASSERT_TRUE(Evaluator().Evaluate(c.expression, value));
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(DebuggerEvalExprTest, WithoutAMachineRegistersAreZeroAndNothingElseIsKnown)
{
    // With symbols loaded, the failure to find start comes from the lack of a machine and not from
    // an empty table.
    ASSERT_TRUE(m_host->GetSymbols().LoadSymbols(IMPORT_AUTOMATIC, SymbolFixture("tasm.sym")));
    int64_t value = -1;
    ASSERT_TRUE(Evaluator().Evaluate("pc + a", value));
    EXPECT_EQ(value, 0);
    for (const char* unknown : {"start", "@rw", "@z", "ERR_NR"}) {
        SCOPED_TRACE(unknown);
        EXPECT_FALSE(Evaluator().Evaluate(unknown, value));
    }
    // Each name is expanded on its own: the two unknown ones stay as text while @pc still becomes
    // 0.
    EXPECT_EQ(Expand("print(@rw, @start, @pc)"), "print(@rw, @start, 0)");
}

TEST_F(DebuggerEvalExprTest, SymbolFilesOfEveryKindResolve)
{
    // A symbol takes part in arithmetic like a number: counter is 0x012C, so counter + 1 gives
    // 0x012D.
    const struct {
        const char* file;
        AssemblerImportType type;
        const char* expression;
        int64_t value;
    } cases[] = {
        {"own_labels.sym", IMPORT_AUTOMATIC, "counter + 1", 0x012D},
        {"sjasm_equ.sym", IMPORT_AUTOMATIC, "rst38", 0x0038},
        {"pasmo_demo.sym", IMPORT_AUTOMATIC, "HIGH message", 0x80},
        {"tasm.sym", IMPORT_TASM, "print_char", 0x8010},
        {"double_semicolon.asm", IMPORT_TASM_LISTING_SYMBOLS, "main_loop", 0x8000},
    };
    AddMachine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Without this, a symbol from an earlier file could satisfy the lookup and hide a failed
        // import.
        m_host->GetSymbols().ClearUserSymbols();
        ASSERT_TRUE(m_host->GetSymbols().LoadSymbols(c.type, SymbolFixture(c.file)));
        int64_t value = -1;
        ASSERT_TRUE(Evaluator().Evaluate(c.expression, value));
        EXPECT_EQ(value, c.value);
    }
    // The system variables come after the user's symbols.
    int64_t value = -1;
    // The value of a system variable's name is its address, not the byte stored there.
    ASSERT_TRUE(Evaluator().Evaluate("ERR_NR", value));
    EXPECT_EQ(value, 0x5C3A);
}

TEST_F(DebuggerEvalExprTest, ANewMachineEmptiesTheUserSymbols)
{
    AddMachine();
    ASSERT_TRUE(m_host->GetSymbols().LoadSymbols(IMPORT_AUTOMATIC, SymbolFixture("tasm.sym")));
    int64_t value = 0;
    // Proves the symbol was known, so that the failure below can be put down to the second
    // machine.
    ASSERT_TRUE(Evaluator().Evaluate("start", value));
    AddMachine();
    EXPECT_FALSE(Evaluator().Evaluate("start", value));
}

TEST_F(DebuggerEvalExprTest, ExpandingAtExpressions)
{
    AddMachine();
    ASSERT_TRUE(m_host->GetSymbols().LoadSymbols(IMPORT_AUTOMATIC, SymbolFixture("tasm.sym")));
    // Values are written in decimal: A = 0x12 gives 18 and AF = 0x1241 gives 4673. Quoted strings
    // and long brackets are copied untouched, an unclosed string runs to the end of the text, and
    // [==[ is closed only by ]==] with the same number of equals signs. A name that does not
    // resolve keeps its @, and in @@pc the first @ has no name after it, so it stays.
    const struct {
        const char* text;
        const char* expanded;
    } cases[] = {
        {"print(@pc)", "print(32768)"},
        {"print('@pc')", "print('@pc')"},
        {"print(\"it's @pc\")", "print(\"it's @pc\")"},
        {"print([[@pc]])", "print([[@pc]])"},
        {"print([==[@pc]=] @pc]==]) @pc", "print([==[@pc]=] @pc]==]) 32768"},
        {"t[ @pc ] = @a", "t[ 32768 ] = 18"},
        {"x = @", "x = @"},
        {"@@pc", "@32768"},
        {"@nosuch @z @nc", "@nosuch 1 0"},
        {"@start+@print_char", "32768+@print_char"}, // the name ends at the "_"
        {"@af' @pc", "4673' @pc"}, // the apostrophe opens a string
        {"\"a\\\" @pc\"", "\"a\\\" 32768\""}, // no escapes inside strings
        {"print(\"open @pc", "print(\"open @pc"},
        {"@PC", "@PC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Expand(c.text), c.expanded);
    }
}

} // namespace
