#include "host/SandboxPatterns.h"

#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include "host/LuaState.h"
#include "platform/FakePlatform.h"

namespace {

using ::testing::EndsWith;

// The process clock stands still: only the step count can stop a sandboxed chunk here.
class SandboxPatternsTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetClock(&m_clock); }
    void TearDown() override { platform::SetClock(nullptr); }

    static int Run(LuaState& lua, const std::string& chunk) { return lua.RunBuffer(chunk.data(), chunk.size()); }

    static std::string Global(LuaState& lua, const char* name)
    {
        lua_getglobal(lua.State(), name);
        std::string text = LuaState::ValueText(lua.State(), -1);
        lua_pop(lua.State(), 1);
        return text;
    }

    lumo::test::FakeClock m_clock;
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Every item of a table of items (valid and malformed) followed by every other, with a
// third item or none, each pair against a subject from a table that the pairs go round
// (so every item meets every subject); every call's results or error text, through find,
// match, gmatch and gsub with each kind of replacement. The seed picks the third item,
// the start and the replacement count. The subjects include one with a NUL among the
// members of each class.
constexpr const char* kPatternCrossCheck = R"(
local seed = ...
-- The high bits: the low bits of this generator repeat with a short period.
local function pick(list) seed = (seed * 1103515245 + 12345) % 2147483648 return list[(seed >> 16) % #list + 1] end
local items = {'a', 'b', '.', '%a', '%d', '%s', '%w', '%p', '%x', '%u', '%l', '%c', '%g', '%z', '%A', '%D', '%S',
  '%W', '%P', '%X', '%U', '%L', '%C', '%G', '%Z', '%%', '%.', '[ab]', '[^a]', '[a-c]', '[%d_]', '[]]', '[^]a]',
  '[%z]', '[^%z]', '[%Za]', '[\0-a]', 'a*', 'b+', 'a-', '.-', '.*', 'a?', '%z+', '%Z*', '%z-', '(a)', '()', '(a*)',
  '(%z)', '%1', '%2', '%0', '%b()', '%f[%w]', '%f[%W]', '%f[%z]', '%f[%Z]', '%f[^%z]', '$', '^', '%', '[', '(',
  ')', '[a', '%b(', '%f', 'x', '1', '_', '(%a+)', '%w+', '%s*', '[%a-]', '[a-]', '\0'}
local subjects = {'', 'a', 'ab', 'aab', 'banana', 'a1 b2_c3', '(x(y)z)', 'AbC dEf', '  spaced  ', 'a.b%c',
  'x]y', 'aaaa', 'hello world', '\0a\0', '12ab34', '-a-',
  'ab\0cd', '\t\0\n', '12\0 34', '!x\0~', 'ab\0Cd', '.,\0;', ' \0\t', 'AB\0cD', 'a1\0_b2', 'fF\0g9', '\0\0a\0'}
assert(#items >= #subjects, 'every item meets every subject')
local inits = {1, 2, 0, -1, -3, 5, 40}
local function show(...)
  local shown = {}
  for i = 1, select('#', ...) do
    local value = (select(i, ...))
    shown[i] = type(value) == 'string' and string.format('%q', value) or tostring(value)
  end
  return table.concat(shown, ',')
end
local function gmatched(s, p, init)
  local found = {}
  for a, b in string.gmatch(s, p, init) do found[#found + 1] = tostring(a) .. '/' .. tostring(b) end
  return table.concat(found, ';')
end
local out = {}
local function check(p, s, init)
  local case = string.format('%q %q %d: ', p, s, init)
  out[#out + 1] = case .. show(pcall(string.find, s, p, init))
  out[#out + 1] = case .. show(pcall(string.find, s, p, init, true))
  out[#out + 1] = case .. show(pcall(string.match, s, p, init))
  out[#out + 1] = case .. show(pcall(gmatched, s, p, init))
  out[#out + 1] = case .. show(pcall(string.gsub, s, p, '<%0>', pick({1, 2, nil})))
  out[#out + 1] = case .. show(pcall(string.gsub, s, p, '%1%%'))
  out[#out + 1] = case .. show(pcall(string.gsub, s, p, 'x%'))
  out[#out + 1] = case .. show(pcall(string.gsub, s, p, function(c) return c and c .. '!' end))
  out[#out + 1] = case .. show(pcall(string.gsub, s, p, {a = 'A', b = false, [''] = 7}))
end
for i, first in ipairs(items) do
  for j, second in ipairs(items) do
    check(first .. second .. pick({'', pick(items)}), subjects[(i + j) % #subjects + 1], pick(inits))
  end
end
result = table.concat(out, '\n')
)";

std::string CrossCheckResults(LuaState& lua, int seed)
{
    const std::string chunk = "return (function(...) " + std::string(kPatternCrossCheck) + " end)(" +
                              std::to_string(seed) + ")";
    EXPECT_EQ(lua.RunBuffer(chunk.data(), chunk.size()), LUA_OK) << lua.LastError();
    lua_getglobal(lua.State(), "result");
    std::string text = LuaState::ValueText(lua.State(), -1);
    lua_pop(lua.State(), 1);
    return text;
}

TEST_F(SandboxPatternsTest, AnswersAsLuasOwnStringFunctions)
{
    for (const int seed : {1, 2, 3, 4}) {
        SCOPED_TRACE(seed);
        LuaState sandboxed(true);
        LuaState lua(false);
        const std::vector<std::string> expected = Lines(CrossCheckResults(lua, seed));
        const std::vector<std::string> actual = Lines(CrossCheckResults(sandboxed, seed));
        ASSERT_EQ(actual.size(), expected.size());
        ASSERT_GT(expected.size(), 5000u);
        for (size_t line = 0; line < expected.size(); ++line) ASSERT_EQ(actual[line], expected[line]);
    }
}

// Each of these holds Lua's own functions for hours inside one C call; the sandbox's
// stop with the watchdog's error at its allowance, whatever catches it.
TEST_F(SandboxPatternsTest, BacktrackingBombsStopAtTheAllowance)
{
    const char* bombs[] = {
        "string.find(string.rep('a', 200), string.rep('a*', 20) .. 'b')",
        "while true do pcall(string.match, string.rep('a', 200), string.rep('a*', 20) .. 'b') end",
        "string.gsub(string.rep('a', 200), string.rep('a-', 20) .. 'b', '')",
        "for x in string.gmatch(string.rep('a', 200), string.rep('.-', 20) .. '$b') do end",
        "string.find(string.rep('a', 1 << 22), 'a*b')",
        "string.find(string.rep('a', 1 << 23), string.rep('a', 1 << 22) .. 'b', 1, true)",
        "string.find(string.rep('(', 1 << 22), '%b()')",
    };
    for (const char* bomb : bombs) {
        SCOPED_TRACE(bomb);
        LuaState lua(true);
        EXPECT_EQ(Run(lua, bomb), LUA_ERRRUN);
        EXPECT_THAT(lua.LastError(), EndsWith("Script not responding"));
    }
}

// The step count reads the clock too: a slow search is stopped by the processor time
// its thread spent.
TEST_F(SandboxPatternsTest, StepsReadTheClock)
{
    LuaState lua(true);
    lua_register(lua.State(), "spendAllowance", [](lua_State*) {
        platform::headless::PretendThreadCpu::Spend(LuaState::kSandboxWatchdogNanoseconds);
        return 0;
    });
    EXPECT_EQ(Run(lua, "local s = string.rep('a', 100000) spendAllowance() string.find(s, 'a*b')"), LUA_ERRRUN);
    EXPECT_THAT(lua.LastError(), EndsWith("Script not responding"));
}

} // namespace
