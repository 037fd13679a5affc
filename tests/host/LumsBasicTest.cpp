// The lums functions of BASIC, the keyboard and the tape: listings, tokens, typed
// commands and starting the inserted tape at a block.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LumsFixture.h"
#include "emulation/TestMachine.h" // the emulation tests' minimal model
#include "foundation/DataSource.h"
#include "host/MachineHost.h"
#include "tape/CassettePlayer.h"

namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;

// A TAP block: its length, the flag and data, and the XOR checksum.
void AppendTapBlock(Bytes& tap, uint8_t flag, const Bytes& data)
{
    // The length word counts the flag and the checksum as well as the data, hence the 2: the 17
    // header bytes give 19 and the 13 program bytes give 15.
    const auto length = static_cast<uint16_t>(data.size() + 2);
    // Starting from the flag makes the checksum cover it too, so flag, data and checksum XOR to
    // zero; flag 0xFF with data 0x42 gives 0xBD.
    uint8_t checksum = flag;
    for (uint8_t byte : data) checksum ^= byte;
    tap.insert(tap.end(), {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), flag});
    tap.insert(tap.end(), data.begin(), data.end());
    tap.push_back(checksum);
}

// The program 10 PRINT 1, saved with its header.
Bytes BasicProgramTap()
{
    // The line number is stored high byte first (0x00, 0x0A is 10), the line length low byte
    // first. Its 9 counts what follows: PRINT (0xF5), the digit, the marker 0x0E with its
    // five-byte number, and the closing 0x0D.
    const Bytes program = {0x00, 0x0A, 0x09, 0x00, 0xF5, '1', 0x0E, 0, 0, 1, 0, 0, 0x0D};
    // Type 0 is a program, and the name is padded to ten characters. Both 13s must match the size
    // of the program: the first is its length, the second the offset of the variables, which at
    // the very end means none. 0x8000 as start line means no autostart.
    Bytes header = {0, 'h', 'e', 'l', 'l', 'o', ' ', ' ', ' ', ' ', ' ', 13, 0, 0x00, 0x80, 13, 0};
    Bytes tap;
    AppendTapBlock(tap, 0x00, header);
    AppendTapBlock(tap, 0xFF, program);
    return tap;
}

// A TZX whose first block asks which of the two data blocks after it to load.
Bytes SelectTzx()
{
    Bytes tzx = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    // The 13 counts the bytes after the length word: one for the number of choices and twice 2 + 1
    // + 3 for offset, text length and text. The offsets 1 and 2 are relative to this block, so a
    // new block in between would shift them.
    const Bytes select = {0x28, 13, 0, 2, 1, 0, 3, 'O', 'n', 'e', 2, 0, 3, 'T', 'w', 'o'};
    tzx.insert(tzx.end(), select.begin(), select.end());
    // Both are standard speed blocks with a pause of 0x03E8, or 1000 ms, and three bytes of data:
    // flag, 0x42 and checksum.
    for (int block = 0; block < 2; ++block) tzx.insert(tzx.end(), {0x10, 0xE8, 0x03, 3, 0, 0xFF, 0x42, 0xBD});
    return tzx;
}

class LumsBasicTest : public lumo::test::LumsFixture {
protected:
    void Insert(const Bytes& bytes, const wchar_t* name)
    {
        auto source = std::make_shared<DataSource>();
        // The span handed to the source points into the member, not into the argument, which may
        // be a temporary that ends with the calling statement. A second Insert would overwrite the
        // bytes of the first.
        m_image = bytes;
        source->SetMemory(ByteSpan(m_image), name);
        ASSERT_EQ(host->GetCassette().LoadTape(source, false), LS_OK);
    }

    // Runs the script, with a frame every 20 ms until it ends.
    void RunToEnd(const std::string& script)
    {
        ASSERT_EQ(Run(script), LS_OK);
        // 400 frames of 20 ms allow the script 8 seconds of machine time. A failed ASSERT leaves
        // just this helper, so the calling test still goes on to its own checks.
        ASSERT_TRUE(FramesUntilScriptEnds(400));
    }

    Bytes m_image;
};

TEST_F(LumsBasicTest, TokensAndTextWithTheModelsKeywords)
{
    // With no machine there are no keywords to work with: both functions give status 21, one with
    // empty tokens and the other with the text as it came in.
    EXPECT_EQ(Eval("lums.tokenise_into_basic('PRINT 1')"), "21,");
    EXPECT_EQ(Eval("lums.expand_basic_command('print 1')"), "21,print 1");
    Eval("lums.create_machine(1)");
    // Tokens are not printable text, so their byte values are compared: 245 is 0xF5 for PRINT and
    // 49 is '1', which shows that the space between them is dropped.
    EXPECT_EQ(Eval("(function() local status, tokens = lums.tokenise_into_basic('PRINT 1') "
                   "return status, tokens:byte(1, 2) end)()"),
              "0,245,49");
    EXPECT_EQ(Eval("lums.expand_basic_command('print 1')"), "0,PRINT 1");
}

TEST_F(LumsBasicTest, TypedCommandsAndTheListingsTheyLeave)
{
    EXPECT_EQ(Eval("lums.keyboard_assist('PRINT 1')"), "21");
    EXPECT_EQ(Eval("lums.is_keyboard_assist_active()"), "false");
    EXPECT_EQ(Eval("#lums.dump_basic(), #lums.dump_user_variables(), next(lums.dump_basic_from_tape())"), "0,0,nil");

    // Both commands are queued before either has been typed. The loop waits for the typing to end,
    // and the further 0.2 s, about ten frames, let BASIC carry out the last command before the
    // dumps read its memory. Results go into globals so that the test can read them after the
    // script has ended.
    RunToEnd("lums.create_machine(1)\n"
             "typed = lums.keyboard_assist('10 PRINT 1') .. lums.keyboard_assist('LET a=5')\n"
             "active = lums.is_keyboard_assist_active()\n"
             "while lums.is_keyboard_assist_active() do lums.sleep(0.02) end\n"
             "lums.sleep(0.2)\n"
             "program = lums.dump_basic()\n"
             "variables = lums.dump_user_variables()\n");
    EXPECT_EQ(Global("typed"), "00");
    EXPECT_EQ(Global("active"), "true");
    // LET has no line number, so it runs at once and leaves a variable; the program keeps a single
    // line.
    EXPECT_EQ(Eval("#program .. ':' .. program[1]"), "1:  10 PRINT 1");
    EXPECT_EQ(Eval("#variables .. ':' .. variables[1]"), "1:a=5");

}

TEST_F(LumsBasicTest, AModelThatCannotTypeTheTextLogsTheRefusal)
{
    // The minimal model has no keyboard of its own.
    ASSERT_TRUE(host->ReplaceMachine(std::make_unique<lumo::test::TestMachine>(host.get())));
    // The log is compared as a whole below, so lines from replacing the machine must be gone
    // first.
    log.Clear();
    EXPECT_EQ(Eval("lums.keyboard_assist('RUN')"), "9");
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"[LUAI] Unable to queue keyboard command: \"RUN\". Result: 9"});
    EXPECT_EQ(Eval("lums.is_keyboard_assist_active()"), "false");
}

TEST_F(LumsBasicTest, ProgramsOnTheTapeAreListedByLineNumber)
{
    Eval("lums.create_machine(1)");
    Insert(BasicProgramTap(), L"hello.tap");
    // Keys that are line numbers leave gaps, where Lua's # is not dependable, and pairs has no
    // fixed order; so the keys are collected and sorted before joining.
    EXPECT_EQ(Eval("(function() local lines = lums.dump_basic_from_tape() local keys = {} "
                   "for number in pairs(lines) do keys[#keys + 1] = number end table.sort(keys) "
                   "return table.concat(keys, ' ') end)()"),
              "0 10 20");
    EXPECT_EQ(Eval("lums.dump_basic_from_tape()[10]"), "  10 PRINT 1");
}

TEST_F(LumsBasicTest, TapePlaysFromTheBlockTheScriptPicks)
{
    EXPECT_EQ(Eval("lums.tape_play_from_block(1)"), "false"); // no tape
    WriteFile("select.tzx", SelectTzx());
    ASSERT_EQ(Eval("lums.load('" + LuaPath("select.tzx") + "')"), "0");
    ASSERT_NE(host->GetMachine(), nullptr);
    CassettePlayer& deck = host->GetCassette();
    // Scripts count blocks from 1 and the deck from 0. The tape has three blocks, the select block
    // and two data blocks, so 0 and 4 lie just outside the range.
    for (const char* block : {"0", "-1", "4"}) {
        EXPECT_EQ(Eval(std::string("lums.tape_play_from_block(") + block + ")"), "false") << block;
    }

    // The select block asks, and the script answers with the second data block.
    events.list.clear();
    // The call succeeds although nothing plays yet: the deck stops at the select block and waits
    // for a choice.
    EXPECT_EQ(Eval("lums.tape_play_from_block(1)"), "true");
    EXPECT_EQ(deck.GetCurrentBlock(), 0u);
    EXPECT_EQ(deck.GetPhase(), TapePhase::Waiting);
    EXPECT_EQ(events.ValuesOf(kEventTapeSelectBlock), std::vector<int>{0});
    EXPECT_EQ(deck.GetSelectChoices(), (std::vector<std::string>{"One", "Two"}));
    // Picking a block while the deck waits serves as the answer: script block 3 is deck block 2,
    // and playing starts without a further call.
    EXPECT_EQ(Eval("lums.tape_play_from_block(3)"), "true");
    EXPECT_EQ(deck.GetCurrentBlock(), 2u);
    EXPECT_TRUE(deck.IsPlaying());

    // A paused deck moves and goes on; a stopped one starts.
    deck.Pause();
    ASSERT_TRUE(deck.IsPaused());
    EXPECT_EQ(Eval("lums.tape_play_from_block(2)"), "true");
    EXPECT_EQ(deck.GetCurrentBlock(), 1u);
    EXPECT_FALSE(deck.IsPaused());
    EXPECT_TRUE(deck.IsPlaying());
    deck.Stop();
    EXPECT_EQ(Eval("lums.tape_play_from_block(3)"), "true");
    EXPECT_EQ(deck.GetCurrentBlock(), 2u);
    EXPECT_TRUE(deck.IsPlaying());
    EXPECT_THAT(Eval("lums.tape_play_from_block()"), HasSubstr("number expected, got no value"));
}

} // namespace
