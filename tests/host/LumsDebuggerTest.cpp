// The lums functions of the debugger: breakpoints from tables of named parameters,
// expressions, system variables and hex text.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LumsFixture.h"
#include "emulation/Breakpoint.h"
#include "emulation/Machine.h"
#include "foundation/Settings.h"
#include "host/MachineHost.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

class LumsDebuggerTest : public lumo::test::LumsFixture {
protected:
    void SetUp() override
    {
        LumsFixture::SetUp();
        // A skip in the base SetUp returns from that function only, so without this check the
        // machine would still be created for a skipped test.
        if (IsSkipped()) return;
        ASSERT_EQ(Eval("lums.create_machine(2)"), "true"); // a 128
    }

    // Dereferences without a check, so it must not be called once a test has removed the machine.
    Machine& TheMachine() { return *host->GetMachine(); }
    // New breakpoints go to the back of the list, so this is the one added last. The list must not
    // be empty; tests that delete breakpoints check GetBreakpoints() instead.
    const Breakpoint& Last() { return TheMachine().GetBreakpoints().back(); }
};

TEST_F(LumsDebuggerTest, AddBreakpointReadsItsNamedParameters)
{
    // The number before the colon is the page and the one after it the address, here 49152 or
    // 0xC000. The result is the id of the new breakpoint, counted from 1.
    EXPECT_EQ(Eval("lums.add_breakpoint({type = 'mem_write', address = '5:49152'})"), "1");
    EXPECT_EQ(Last().type, BreakpointType::kMemWrite);
    EXPECT_EQ(Last().address.address, 0xC000);
    EXPECT_EQ(Last().address.ramPage, 5);
    // Naming a RAM page leaves the ROM side unset, so the breakpoint is tied to one kind of page.
    EXPECT_EQ(Last().address.romId, PagedAddress::kNoPage);
    EXPECT_EQ(Eval("lums.add_breakpoint({type = 'port_read', address = 0xFE, address_mask = '0:0xFF', "
                   "condition = 'a==1', one_shot = true})"),
              "2");
    EXPECT_EQ(Last().type, BreakpointType::kPortRead);
    EXPECT_EQ(Last().address.address, 0xFE);
    EXPECT_EQ(Last().addressMask, 0xFF);
    EXPECT_EQ(Last().condition, "a==1");
    EXPECT_TRUE(Last().oneShot);
    // The table names neither a hit count nor an enabled state, so these are the defaults: one
    // hit, and enabled.
    EXPECT_EQ(Last().hitCountParam, 1u);
    EXPECT_TRUE(Last().enabled);

    struct Case {
        const char* table;
        uint16_t address;
        uint8_t ramPage;
        bool oneShot;
    };
    // Memory types without a page take the pages mapped at the address: ROM 0 at 0x0000
    // and RAM page 2 at 0x8000 on a 128.
    const Case cases[] = {
        {"{address = '300:32768'}", 0x8000, 2, false},
        {"{address = 'x:32768', one_shot = 'true'}", 0x8000, 2, true},
        {"{address = '7:0xC000', one_shot = 1}", 0xC000, 7, false},
        {"{[1] = 'ignored', address = '$8000', [2] = 5, one_shot = 'yes'}", 0x8000, 2, false},
    };
    // A page that is no number or does not fit a byte, such as 300, is treated as not given, while
    // 7 is kept even if another page is mapped. For one_shot, true and the text 'true' count, but
    // 1 and 'yes' do not. Keys that are numbers are skipped, and a missing type means op_read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // A failed call adds nothing, so Last() would then show the breakpoint of the row before;
        // the ASSERT stops the test first.
        ASSERT_THAT(Eval(std::string("lums.add_breakpoint(") + c.table + ")"), Not(HasSubstr("error")));
        EXPECT_EQ(Last().type, BreakpointType::kOpRead);
        EXPECT_EQ(Last().address.address, c.address);
        EXPECT_EQ(Last().address.ramPage, c.ramPage);
        EXPECT_EQ(Last().oneShot, c.oneShot);
    }
    // Two breakpoints and the four cases came before, so this is id 7. Address 1 lies in the ROM,
    // so the ROM id is filled in and the RAM page stays unset.
    EXPECT_EQ(Eval("lums.add_breakpoint({address = 1})"), "7");
    EXPECT_EQ(Last().address.romId, TheMachine().GetPageRomId(0));
    EXPECT_EQ(Last().address.ramPage, PagedAddress::kNoPage);
}

TEST_F(LumsDebuggerTest, BadBreakpointParametersRaiseErrorsNamingTheirPosition)
{
    struct Case {
        const char* expression;
        const char* error;
    };
    // Type names are matched with their case, and addresses and masks must fit 16 bits, so 65536
    // is the first one refused. The position is 1 throughout because the table is the first
    // argument, whichever of its fields is wrong. An id of 0 raises an error, while an unused one
    // such as 9 just gives false in the amend test.
    const Case cases[] = {
        {"lums.add_breakpoint({type = 'op_write'})", "Invalid breakpoint type (parameter 1) : op_write"},
        {"lums.add_breakpoint({type = 'OP_READ'})", "Invalid breakpoint type (parameter 1) : OP_READ"},
        {"lums.add_breakpoint({address = '65536'})", "Invalid breakpoint address (parameter 1) : 65536"},
        {"lums.add_breakpoint({address = '-1'})", "Invalid breakpoint address (parameter 1) : -1"},
        {"lums.add_breakpoint({address = ''})", "Invalid breakpoint address (parameter 1) : "},
        {"lums.add_breakpoint({address = '5:'})", "Invalid breakpoint address (parameter 1) : 5:"},
        {"lums.add_breakpoint({address = 'nowhere'})", "Invalid breakpoint address (parameter 1) : nowhere"},
        {"lums.add_breakpoint({address_mask = '0x1FFFF'})", "Invalid breakpoint address mask (parameter 1) : 0x1FFFF"},
        {"lums.add_breakpoint({condition = {}})", "Invalid breakpoint parameter value (parameter 1) : condition"},
        {"lums.add_breakpoint('op_read')", "Expected a table"},
        {"lums.amend_breakpoint({id = 0})", "Invalid breakpoint id (parameter 1) : 0"},
    };
    for (const Case& c : cases) EXPECT_THAT(Eval(c.expression), EndsWith(c.error)) << c.expression;
    // A refused table leaves no half-filled breakpoint behind.
    EXPECT_TRUE(TheMachine().GetBreakpoints().empty());
}

TEST_F(LumsDebuggerTest, BreakpointsAreEnabledAmendedAndDeletedById)
{
    Eval("lums.add_breakpoint({address = 0x8000})");
    Eval("lums.add_breakpoint({type = 'mem_read', address = 0x9000})");
    // Adding breakpoints may have sent events too; clearing them makes the count below cover the
    // two disable calls alone.
    events.list.clear();
    EXPECT_EQ(Eval("lums.disable_breakpoint(2)"), "true");
    EXPECT_FALSE(Last().enabled);
    EXPECT_EQ(Eval("lums.disable_breakpoint(2)"), "true");
    EXPECT_EQ(events.ValuesOf(kEventBreakpointsChanged).size(), 1u); // no change, no event
    EXPECT_EQ(Eval("lums.enable_breakpoint(2)"), "true");
    EXPECT_TRUE(Last().enabled);
    EXPECT_EQ(Eval("lums.enable_breakpoint(3), lums.disable_breakpoint(3)"), "false,false");

    // The id picks the breakpoint and the other fields replace its values. It keeps its place in
    // the list, so Last() still finds it.
    EXPECT_EQ(Eval("lums.amend_breakpoint({id = 2, type = 'mem_write', address = 0x9001})"), "true");
    EXPECT_EQ(Last().type, BreakpointType::kMemWrite);
    EXPECT_EQ(Last().address.address, 0x9001);
    EXPECT_EQ(Eval("lums.amend_breakpoint({address = 0x9001})"), "false"); // names no breakpoint
    EXPECT_EQ(Eval("lums.amend_breakpoint({id = 9})"), "false");

    EXPECT_EQ(Eval("lums.is_breakpoint(1), lums.is_breakpoint(3)"), "true,false");
    EXPECT_EQ(Eval("lums.delete_breakpoint(1)"), "true");
    // Ids do not move up after a deletion: breakpoint 2 still exists, yet id 1 stays unknown.
    EXPECT_EQ(Eval("lums.delete_breakpoint(1), lums.is_breakpoint(1)"), "false,false");
    EXPECT_EQ(Eval("lums.delete_all_breakpoints()"), "");
    EXPECT_TRUE(TheMachine().GetBreakpoints().empty());
    // Deleting from an empty list is no error, and like the first call it returns no value at all,
    // which reads as empty text.
    EXPECT_EQ(Eval("lums.delete_all_breakpoints()"), "");
    EXPECT_THAT(Eval("lums.delete_breakpoint('x')"), EndsWith("number expected, got string)"));
}

TEST_F(LumsDebuggerTest, EvalGivesIntegersOrHexText)
{
    Eval("lums.set_z80_register('hl', 0x1234)");
    GetSettings().DebuggerResolveInHex = false;
    // 0x1234 is 4660, so the sum is 4661, given as an integer because the setting is off. A base
    // of 16 or 10 as second argument overrides the setting in either direction.
    EXPECT_EQ(Eval("lums.eval('hl + 1')"), "4661");
    EXPECT_EQ(Eval("lums.eval('hl', 16)"), "$1234");
    // An expression that cannot be parsed gives nil and raises no error, so scripts have to test
    // for it.
    EXPECT_EQ(Eval("lums.eval('2 +')"), "nil");
    GetSettings().DebuggerResolveInHex = true;
    // The number of digits follows the size of the value: two for the byte in l, and eight for hl
    // * 16, since 0x12340 no longer fits 16 bits.
    EXPECT_EQ(Eval("lums.eval('l')"), "$34");
    EXPECT_EQ(Eval("lums.eval('l', 10)"), "52");
    EXPECT_EQ(Eval("lums.eval('l', 12)"), "$34"); // another base keeps the setting
    EXPECT_EQ(Eval("lums.eval('hl * 16')"), "$00012340");

    EXPECT_EQ(Eval("lums.dbg_set_last_access(0x4000, 0x7F)"), "");
    // The values set just before are put in as decimal text even with hex display on: 0x4000
    // becomes 16384 and 0x7F becomes 127. The quoted "@addr" is left alone.
    EXPECT_EQ(Eval("lums.dbg_expand('x = @addr + @rw -- \"@addr\"')"), "x = 16384 + 127 -- \"@addr\"");
    EXPECT_THAT(Eval("lums.dbg_set_last_access(0x10000, 0)"), EndsWith("Address out of range"));
    EXPECT_THAT(Eval("lums.dbg_set_last_access(0, 256)"), EndsWith("RW value out of range"));
}

TEST_F(LumsDebuggerTest, HexTextOfEightSixteenOrThirtyTwoBits)
{
    // Without a size the value picks the width: 255 takes two digits, 256 four and 65536 eight,
    // while -1 takes two. A size of 8 or 16 cuts the value to fit, so 0x1234 becomes $34. Other
    // numbers, such as 7 or 0, give eight digits, and a size that is no number counts as absent.
    const std::pair<const char*, const char*> cases[] = {
        {"255", "$FF"},           {"256", "$0100"},         {"65536", "$00010000"}, {"-1", "$FF"},
        {"-1, 16", "$FFFF"},      {"0x1234, 8", "$34"},     {"10, 32", "$0000000A"}, {"10, 7", "$0000000A"},
        {"0xABCDEF, 0", "$00ABCDEF"}, {"10, 'x'", "$0A"},
    };
    for (const auto& [arguments, text] : cases) {
        EXPECT_EQ(Eval(std::string("lums.hex(") + arguments + ")"), text) << arguments;
    }
    EXPECT_THAT(Eval("lums.hex()"), EndsWith("number expected, got no value)"));
}

TEST_F(LumsDebuggerTest, SystemVariablesAndTheirSymbols)
{
    EXPECT_EQ(Eval("lums.sysvar('ERR_SP')"), "23613");
    EXPECT_EQ(Eval("lums.sysvar('BANK_M')"), "23388"); // the 128's own table
    // Names are matched with their case, and an unknown one gives nil rather than an error.
    EXPECT_EQ(Eval("lums.sysvar('err_sp'), lums.sysvar('NOTHING')"), "nil,nil");

    GetSettings().DebuggerExposeSysVars = true;
    // The result is the setting as it was before the call, so a script can restore it later.
    // Without an argument the symbols are switched on.
    EXPECT_EQ(Eval("lums.enable_sysvar_symbols(false)"), "true");
    EXPECT_FALSE(GetSettings().DebuggerExposeSysVars);
    EXPECT_EQ(Eval("lums.enable_sysvar_symbols()"), "false");
    EXPECT_TRUE(GetSettings().DebuggerExposeSysVars);
}

TEST_F(LumsDebuggerTest, HexDisplaySwitchTellsTheListenersWhenItChanges)
{
    // Starting from a known state keeps the event count independent of the default and of earlier
    // tests.
    Eval("lums.display_hex_numbers(false)");
    events.list.clear();
    for (const char* argument : {"true", "1", "false", "nil", "'x'"}) {
        Eval(std::string("lums.display_hex_numbers(") + argument + ")");
    }
    EXPECT_TRUE(GetSettings().DebuggerResolveInHex);
    EXPECT_TRUE(host->GetHexDisplay());
    // Five calls but three changes: a call that leaves the switch where it stands sends no event.
    EXPECT_EQ(events.ValuesOf(kEventHexDisplayChanged).size(), 3u); // on, off, on
}

TEST_F(LumsDebuggerTest, WithoutAMachineTheStatusIsNoMachine)
{
    host->ReplaceMachine(nullptr);
    for (const char* expression :
         {"lums.add_breakpoint({address = 1})", "lums.amend_breakpoint({id = 1})", "lums.delete_all_breakpoints()",
          "lums.delete_breakpoint(1)", "lums.disable_breakpoint(1)", "lums.enable_breakpoint(1)",
          "lums.is_breakpoint(1)", "lums.sysvar('ERR_SP')", "lums.dbg_set_last_access(0, 0)"}) {
        // The arguments are valid, so the status 21 comes from the missing machine alone. It is a
        // number where these functions otherwise give an id, a boolean or nothing, and in Lua it
        // counts as true.
        EXPECT_EQ(Eval(expression), "21") << expression;
    }
    // Plain arithmetic needs no machine, so eval still answers. The base is given to keep the
    // result apart from the hex setting.
    EXPECT_EQ(Eval("lums.eval('2 + 3', 10)"), "5");
}

} // namespace
