// The lums functions of user messages, the log and status texts.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LumsFixture.h"
#include "host/HostMessages.h"
#include "host/MachineHost.h"

namespace {

using ::testing::EndsWith;

using LumsMessagesTest = lumo::test::LumsFixture;

TEST_F(LumsMessagesTest, MessagesAreQueuedWithTheKindTheirNameGives)
{
    // The arguments as a script writes them and the kind the queued message must have.
    struct Case {
        const char* arguments;
        UserMessageKind kind;
    };
    // Kind names match in either letter case. The number 2 gives Information, although the host's
    // own integer form of QueueMessage takes 2 as Error.
    const Case cases[] = {
        {"'text'", UserMessageKind::Information},
        {"'text', 'WARNING'", UserMessageKind::Warning},
        {"'text', 'Error'", UserMessageKind::Error},
        {"'text', 'success'", UserMessageKind::Success},
        {"'text', 'information'", UserMessageKind::Information},
        // Only a text names a kind.
        {"'text', 2", UserMessageKind::Information},
        {"'text', true", UserMessageKind::Information},
        {"'text', nil", UserMessageKind::Information},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Empties the queue, so each case can compare the whole of it with its single message.
        host->DeleteUserMessages();
        ASSERT_EQ(Eval(std::string("lums.info_message(") + c.arguments + ")"), "");
        EXPECT_EQ(host->GetUserMessages(), (std::vector<UserMessage>{{"text", c.kind}}));
    }
    // The other function takes the same kind names, and a number as the message becomes its text.
    // The last case's message is still queued, so only the newest one is compared.
    ASSERT_EQ(Eval("lums.add_message_for_user(42, 'warning')"), "");
    EXPECT_EQ(host->GetUserMessages().back(), (UserMessage{"42", UserMessageKind::Warning}));
}

TEST_F(LumsMessagesTest, BadArgumentsRaiseErrors)
{
    struct Case {
        const char* expression;
        const char* error;
    };
    // A kind must be the whole name: neither the shorter 'warn' nor the longer 'warnings' passes
    // for 'warning'. log and stop_script raise the same text as info_message, with its name in it.
    const Case cases[] = {
        {"lums.info_message('x', 'warn')", "Unrecognised info_message type of 'warn'"},
        {"lums.info_message('x', 'warnings')", "Unrecognised info_message type of 'warnings'"},
        {"lums.info_message({})", "bad argument #1 to 'info_message' (string expected, got table)"},
        {"lums.add_message_for_user()", "bad argument #1 to 'add_message_for_user' (string expected, got no value)"},
        {"lums.log('x', 'loud')", "Unrecognised info_message type of 'loud'"},
        {"lums.log(nil)", "bad argument #1 to 'log' (string expected, got nil)"},
        {"lums.status_str('x')", "bad argument #1 to 'status_str' (number expected, got string)"},
        {"lums.status_str(1.5)", "bad argument #1 to 'status_str' (number has no integer representation)"},
        {"lums.stop_script('x', 'bad')", "Unrecognised info_message type of 'bad'"},
    };
    for (const Case& c : cases) EXPECT_THAT(Eval(c.expression), EndsWith(c.error)) << c.expression;
    // A refused call queues nothing, even when its text was fine and only the kind was wrong.
    EXPECT_TRUE(host->GetUserMessages().empty());
}

TEST_F(LumsMessagesTest, DeleteEmptiesTheQueueAndFlushCallsTheOwner)
{
    Eval("lums.info_message('a')");
    Eval("lums.info_message('b')");
    ASSERT_EQ(host->GetUserMessages().size(), 2u);
    EXPECT_EQ(Eval("lums.delete_user_messages()"), "");
    EXPECT_TRUE(host->GetUserMessages().empty());

    EXPECT_EQ(Eval("lums.flush_user_messages()"), ""); // no callback: nothing happens
    int flushes = 0;
    // The callback only counts, so the test sees that a flush calls it exactly once.
    host->SetFlushCallback([&flushes] { ++flushes; });
    Eval("lums.flush_user_messages()");
    EXPECT_EQ(flushes, 1);
}

TEST_F(LumsMessagesTest, LogWritesTheTextAtTheKindsLevelOnOneLine)
{
    // The arguments, the level the log must record and the text it must hold.
    struct Case {
        const char* arguments;
        int level;
        std::string text;
    };
    // Levels run from 0 for information to 3 for success. The doubled backslashes leave the
    // escapes to Lua, which makes a real newline, NUL and carriage return of them; each becomes
    // one '?' in the log. The two UTF-8 bytes of the accented letter pass unchanged.
    const Case cases[] = {
        {"'plain'", 0, "plain"},
        {"'careful', 'warning'", 1, "careful"},
        {"'broken', 'error'", 2, "broken"},
        {"'fine', 'SUCCESS'", 3, "fine"},
        {"12", 0, "12"},
        // A script cannot start a line of its own or hide bytes in the log.
        {"'a\\n[HOST] forged\\0\\rz'", 0, "a?[HOST] forged??z"},
        {"'caf\\u{E9}'", 0, "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Drops the lines of earlier cases, so that exactly one line is expected.
        log.Clear();
        ASSERT_EQ(Eval(std::string("lums.log(") + c.arguments + ")"), "");
        // An assertion, since the checks below index the first line.
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].level, c.level);
        EXPECT_EQ(log.Lines()[0].text, c.text);
    }
}

TEST_F(LumsMessagesTest, StatusTextsAndOutOfRangeCodes)
{
    // Codes from 0 to 37 have a text. Others give a message with the number instead of an error,
    // and math.maxinteger shows that it is not cut to fewer bits. A numeric string and a float
    // with a whole value count as integers.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "Ok"},
        {"25", "Not found"},
        {"37", "Prohibited"},
        {"'21'", "No machine available"},
        {"2.0", "Bad parameter"},
        {"38", "Status out of range (38)"},
        {"-1", "Status out of range (-1)"},
        {"math.maxinteger", "Status out of range (9223372036854775807)"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(Eval(std::string("lums.status_str(") + code + ")"), text) << code;
}

} // namespace
