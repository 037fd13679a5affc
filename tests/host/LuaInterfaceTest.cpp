/*
 * Runs small Lua scripts through the host and checks the `lums` module's contents, the sleep and
 * resume cycle, the watchdog, error reporting and the limits on starting scripts. Run executes a
 * script up to its first sleep, and Frame, given a steady time, carries a sleeping script on once
 * that time has reached its wake time. Eval returns the text of an expression, or of its error,
 * from outside the script's coroutine, while Global reads back what a script stored. A failure
 * after the first sleep therefore shows in the user messages and the log, not in Run's result. The
 * clock has to be set before Run wherever a test checks the wake time.
 */
#include "host/LuaInterface.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HostTestFiles.h"
#include "LumsFixture.h"
#include "host/HostMessages.h"
#include "host/MachineHost.h"

namespace {

using lumo::test::kMillisecond;
using lumo::test::kSecond;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;

using LuaInterfaceTest = lumo::test::LumsFixture;

// Every name of the module, in registration order.
const std::vector<std::string> kFunctionNames = {
    "dofile", "load", "load_as", "read_as", "save", "get_snapshots_folder", "get_base_folder", "get_file_class",
    "to_file_class_string", "is_supported_filename", "is_supported_filename_or_archive", "get_recent",
    "get_recent_count", "get_release_version", "get_release_manifest", "is_debug_build", "stop_script",
    "load_from_archive", "path_from_archive", "files_in_archive", "find_in_archive", "info_message",
    "add_message_for_user", "flush_user_messages", "delete_user_messages", "enable_sysvar_symbols", "eval", "hex",
    "status_str", "relative_to_script", "display_hex_numbers", "log", "create_machine", "reset_machine",
    "dump_user_variables", "dump_basic", "dump_basic_from_tape", "get_rom_pages", "get_ram_pages",
    "sha1_from_address_range", "get_machine_state", "sysvar", "add_breakpoint", "amend_breakpoint",
    "delete_all_breakpoints", "delete_breakpoint", "disable_breakpoint", "enable_breakpoint", "is_breakpoint",
    "file_sha1", "file_size", "pause", "peek", "poke", "clear_ram", "get_z80_register", "set_z80_register",
    "execute_for", "get_execution_state", "get_execution_exit_token", "is_playing_recording",
    "tape_play_from_block", "tokenise_into_basic", "expand_basic_command", "keyboard_assist",
    "is_keyboard_assist_active", "start_recording_gif", "stop_recording_gif", "is_recording_gif", "dbg_expand",
    "dbg_set_last_access", "assemble", "assemble_file", "get_assembler_stats", "assembler_eval", "disassemble",
    "sleep", "dreamysleepynightiesnoozysnooze", "still_here",
};

TEST_F(LuaInterfaceTest, ModuleHoldsEveryFunctionAndTheSixConstantTables)
{
    // Asserted before the loop because the name list and the module's own count must grow
    // together: a function added to the module alone fails here.
    ASSERT_EQ(kFunctionNames.size(), static_cast<size_t>(LuaInterface::kFunctionCount));
    for (const std::string& name : kFunctionNames) {
        EXPECT_EQ(Eval("type(lums." + name + ")"), "function") << name;
    }
    // The module holds nothing else: 79 functions and 6 tables.
    EXPECT_EQ(Eval("(function() local n = 0 for _ in pairs(lums) do n = n + 1 end return n end)()"), "85");
    // Lua compares functions by identity, so this requires two names for one function, not two
    // functions that behave alike.
    EXPECT_EQ(Eval("lums.sleep == lums.dreamysleepynightiesnoozysnooze"), "true");
    EXPECT_EQ(Eval("lums.info_message == lums.add_message_for_user"), "true");
    // Eval joins several results with commas, which lets one expectation cover three values.
    EXPECT_EQ(Eval("require('lums') == lums, require('ltest') == ltest, type(dir)"), "true,true,function");
    EXPECT_EQ(Eval("type(ltest.begin), type(ltest.add), type(ltest.ende), type(ltest.level)"),
              "function,function,function,function");
}

TEST_F(LuaInterfaceTest, ConstantTablesHoldTheirValues)
{
    struct Case {
        const char* expression;
        const char* value;
    };
    // Values are compared as text. The math.type row makes sure the constants reach Lua as
    // integers rather than floats.
    const Case cases[] = {
        {"lums.status.ok", "0"},
        {"lums.status.not_found", "25"},
        {"lums.status.prohibited", "37"},
        {"math.type(lums.status.prohibited)", "integer"},
        {"lums.peripheral.kempston_joystick", "0"},
        {"lums.peripheral.chroma_81", "19"},
        {"lums.peripheral.none", "20"},
        {"lums.z80_state.running", "0"},
        {"lums.z80_state.r_countdown_zero", "4"},
        {"lums.ram.page_0", "0"},
        {"lums.ram.page_mf", "8"},
        {"lums.ram.page_chroma", "9"},
        {"lums.rom.zx_48k", "0"},
        {"lums.rom.ace", "13"},
        {"lums.rom.snapshot", "19"},
        {"lums.file_class.unknown", "0"},
        {"lums.file_class.assembly", "7"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.value) << c.expression;

    // Every size is one more than the highest value checked above, as numbering from 0 without
    // gaps gives: prohibited is 37, so status has 38 entries. A new constant changes both places.
    const std::pair<const char*, const char*> sizes[] = {
        {"status", "38"}, {"rom", "20"}, {"ram", "10"}, {"peripheral", "21"}, {"file_class", "8"}, {"z80_state", "5"},
    };
    for (const auto& [table, size] : sizes) {
        // The keys are names, which Lua's # operator does not count, so the table is walked. The
        // function called on the spot turns the loop into an expression Eval can take.
        EXPECT_EQ(Eval("(function() local n = 0 for _ in pairs(lums." + std::string(table) +
                       ") do n = n + 1 end return n end)()"),
                  size)
            << table;
    }
}

TEST_F(LuaInterfaceTest, ScriptThatFailsToLoadIsAScriptErrorWithOneLogLine)
{
    EXPECT_EQ(Run("this is not lua"), LS_SCRIPT_ERROR);
    int loadErrors = 0;
    for (const std::string& line : log.Texts()) {
        // Only the prefix is matched, since Lua's own error text follows it. The count shows that
        // the failure is logged once, not once per layer it passes through.
        if (line.starts_with("[LUAI] error while loading script: ")) ++loadErrors;
    }
    EXPECT_EQ(loadErrors, 1);
    EXPECT_TRUE(host->GetUserMessages().empty());
}

TEST_F(LuaInterfaceTest, SleepingScriptResumesAtTheFirstFrameAtOrAfterItsTime)
{
    // The wake time is derived from this clock: 10 s plus the 0.5 s sleep gives 10.5 s.
    clock.SetSteadyNanoseconds(10 * kSecond);
    ASSERT_EQ(Run("stage = 1 lums.sleep(0.5) stage = 2 lums.sleep(0) stage = 3"), LS_OK);
    EXPECT_EQ(Global("stage"), "1");
    EXPECT_EQ(host->GetLuaInterface().ResumeAt(), 10 * kSecond + 500 * kMillisecond);

    // One nanosecond early must leave the script asleep; the next Frame, at exactly 10.5 s, must
    // wake it.
    Frame(10 * kSecond + 500 * kMillisecond - 1);
    EXPECT_EQ(Global("stage"), "1");
    Frame(10 * kSecond + 500 * kMillisecond);
    EXPECT_EQ(Global("stage"), "2");
    // Same time as the frame before: sleep(0) is due at once but still ends the script's turn, so
    // stage 3 needs another Frame.
    Frame(10 * kSecond + 500 * kMillisecond);
    EXPECT_EQ(Global("stage"), "3");
    EXPECT_FALSE(host->GetLuaInterface().Lua()->IsRunning());
}

TEST_F(LuaInterfaceTest, SleepTimesAreWholeMillisecondsAndClamped)
{
    struct Case {
        const char* seconds;
        int64_t milliseconds;
    };
    // Fractions of a millisecond are dropped, so 0.0015 s gives 1 ms and 0.0004 s gives 0. Numeric
    // strings count as numbers; negative, NaN and non-numeric arguments give 0. The upper bound of
    // 86,400,000 ms is 24 hours.
    const Case cases[] = {
        {"0.0004", 0},    {"1.5", 1500}, {"'2'", 2000},     {"-1", 0},           {"0/0", 0},
        {"'soon'", 0},    {"{}", 0},     {"nil", 0},        {"1e30", 86'400'000}, {"math.huge", 86'400'000},
        {"0.0015", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        // Set anew in each round so that the wake time is measured from 1 s: the 1.5 row expects
        // 2.5 s.
        clock.SetSteadyNanoseconds(kSecond);
        ASSERT_EQ(Run(std::string("lums.sleep(") + c.seconds + ")"), LS_OK);
        EXPECT_EQ(host->GetLuaInterface().ResumeAt(), kSecond + c.milliseconds * kMillisecond);
    }
}

TEST_F(LuaInterfaceTest, SleepOutsideTheScriptCoroutineIsAnError)
{
    // Sleeping works by yielding, and Eval runs its expression where there is nothing to yield to.
    EXPECT_THAT(Eval("lums.sleep(1)"), HasSubstr("attempt to yield from outside a coroutine"));
}

TEST_F(LuaInterfaceTest, WatchdogStopsALoopingScriptAndTheHostRunsOn)
{
    ASSERT_EQ(host->LoadFile(WriteFile("game.sna", lumo::test::Sna48K(0x8000)), false), LS_OK);
    // The leading sleep(0) lets Run return LS_OK and moves the endless loop into the next Frame,
    // where the watchdog has to end it.
    ASSERT_EQ(Run("lums.sleep(0) while true do end"), LS_OK);
    Frame(kSecond);
    EXPECT_FALSE(host->GetLuaInterface().Lua()->IsRunning());
    const std::vector<UserMessage> messages = host->GetUserMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, UserMessageKind::Error);
    EXPECT_THAT(messages[0].text, EndsWith("Script not responding"));
    EXPECT_THAT(log.Texts(), testing::Contains(testing::StartsWith("[LUAI] Error resuming the running script: ")));

    int ran = 0;
    // Five further frames, 20 ms apart from 1.02 s to 1.10 s, must each report that they ran
    // despite the stopped script.
    for (int frame = 1; frame <= 5; ++frame) ran += Frame(kSecond + frame * 20 * kMillisecond) ? 1 : 0;
    EXPECT_EQ(ran, 5);
}

TEST_F(LuaInterfaceTest, StillHereKeepsALongComputationAlive)
{
    // Three times the watchdog's allowance, with a re-arm every 100,000 rounds.
    ASSERT_EQ(Run("lums.sleep(0) for i = 1, 5000000 do if i % 100000 == 0 then lums.still_here() end end done = true"),
              LS_OK);
    // A single Frame carries the whole loop, because still_here re-arms the watchdog without
    // yielding: 5,000,000 / 100,000 = 50 times.
    Frame(kSecond);
    EXPECT_EQ(Global("done"), "true");
    EXPECT_TRUE(host->GetUserMessages().empty());
}

TEST_F(LuaInterfaceTest, ErrorsAreReportedWithFileAndLine)
{
    ASSERT_EQ(Run("lums.sleep(0)\nerror('boom')"), LS_OK);
    Frame(kSecond);
    const std::vector<UserMessage> messages = host->GetUserMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_THAT(messages[0].text, EndsWith("script.lua:2: boom"));
}

TEST_F(LuaInterfaceTest, StopScriptQueuesItsMessageThenTheError)
{
    ASSERT_EQ(Run("lums.sleep(0) lums.stop_script('done here', 'success') reached = true"), LS_OK);
    Frame(kSecond);
    // stop_script ends the script by raising an error, so the assignment after it is never
    // reached.
    EXPECT_EQ(Global("reached"), "nil");
    const std::vector<UserMessage> messages = host->GetUserMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], (UserMessage{"done here", UserMessageKind::Success}));
    EXPECT_EQ(messages[1].kind, UserMessageKind::Error);
    EXPECT_THAT(messages[1].text, EndsWith("script.lua:1: Stopping script due to lums.stop_script being called."));
    EXPECT_THAT(log.Texts(), testing::Contains("[LUAI] lums.stop_script user message: done here"));

    // A number is no message; the script still stops.
    host->DeleteUserMessages();
    // The queue was emptied just before, so the single message expected below is the error alone.
    ASSERT_EQ(Run("lums.sleep(0) lums.stop_script(5)"), LS_OK);
    Frame(2 * kSecond);
    ASSERT_EQ(host->GetUserMessages().size(), 1u);
    EXPECT_EQ(host->GetUserMessages()[0].kind, UserMessageKind::Error);
}

TEST_F(LuaInterfaceTest, DofileRunsAFileOfTheScriptsFolderAcrossASleep)
{
    const std::string child = "lums.sleep(0.1) return 'x', 'y'";
    WriteFile("child.lua", std::vector<uint8_t>(child.begin(), child.end()));
    // The child sleeps inside dofile, so the yield must pass through the calling script and both
    // return values must still arrive after the resume.
    ASSERT_EQ(Run("local a, b = lums.dofile('child.lua') result = a .. b"), LS_OK);
    // Still unset because the caller waits inside dofile until the child has finished.
    EXPECT_EQ(Global("result"), "nil");
    Frame(kSecond);
    EXPECT_EQ(Global("result"), "xy");

    EXPECT_THAT(Eval("lums.dofile('" + LuaPath("missing.lua") + "')"), HasSubstr("cannot open"));
    EXPECT_THAT(Eval("lums.dofile({})"), HasSubstr("bad argument #1 to 'dofile'"));
}

TEST_F(LuaInterfaceTest, AScriptCannotStartAnotherWhileItRuns)
{
    WriteFile("other.lua", {'x', '=', '1'});
    // The refusal is a returned status, not a Lua error, so the calling script goes on and sets
    // `still`. That x stays nil shows the other file never ran.
    ASSERT_EQ(Run("status = lums.load('" + LuaPath("other.lua") + "') still = true"), LS_OK);
    EXPECT_EQ(Global("status"), std::to_string(LS_PROHIBITED));
    EXPECT_EQ(Global("still"), "true");
    EXPECT_EQ(Global("x"), "nil");
}

TEST_F(LuaInterfaceTest, ScriptsRunOnlyFromFilesOfTheirOwn)
{
    // Text handed over under a Lua file name is refused with a status, and its assignment to x
    // must not take effect.
    EXPECT_EQ(Eval("lums.read_as('x = 1', 'code.lua')"), std::to_string(LS_NOT_SUPPORTED));
    EXPECT_EQ(Global("x"), "nil");
}

} // namespace
