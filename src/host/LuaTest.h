#pragma once
// The holder behind the Lua library `ltest`, through which machine scripts keep test
// sets: ltest.begin(name), ltest.add(name, expected, actual), ltest.ende() and
// ltest.level(). The sets themselves are the host's TestSetList, made by the first
// begin.
struct lua_State;
class LuaInterface;

class LuaTest {
public:
    explicit LuaTest(LuaInterface* owner) : m_owner(owner) {}

    // The opener given to luaL_requiref: the library table.
    static int Open(lua_State* state);

    LuaInterface* Owner() const { return m_owner; }

private:
    LuaInterface* m_owner;
};
