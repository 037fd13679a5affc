/*
 * Turns names in debugger expressions into numbers, read at that moment from the host's current
 * machine or its symbol collection. Names come in two ways: singly through the LookupIdentifier
 * override, or from ExpandAtExpressions, which scans a Lua command and passes each "@" outside
 * strings to ResolveAtToken. Both ways try the narrower sources first and symbols last, so a
 * debugger variable or a register hides a symbol of the same name.
 */
#include "host/DebuggerEvalExpr.h"

#include <array>
#include <optional>

#include "devtools/SymbolCollection.h"
#include "emulation/Machine.h"
#include "emulation/z80/Z80Registers.h"
#include "foundation/HexText.h"
#include "host/MachineHost.h"

namespace {

// A debugger variable: what it reads, and whether a flag test is inverted.
struct DebuggerVariable {
    std::string_view name;
    uint8_t kind; // a flag mask of F, or one of the kinds below
    uint8_t invert;
};

// These three share a byte with the flag masks. None of them has exactly one bit set, so the
// switch in LookupDebuggerVariable cannot mistake a flag test for one of them.
constexpr uint8_t kLastAccessValue = 0x00;
constexpr uint8_t kLastAccessAddress = 0xFF;
constexpr uint8_t kFrameTState = 0xFE;

constexpr std::array<DebuggerVariable, 19> kDebuggerVariables{{
    {"@rw", kLastAccessValue, 0},
    {"@addr", kLastAccessAddress, 0},
    {"@ts", kFrameTState, 0},
    {"@m", 0x80, 0},
    {"@p", 0x80, 1},
    {"@z", 0x40, 0},
    {"@nz", 0x40, 1},
    {"@5", 0x20, 0},
    {"@n5", 0x20, 1},
    {"@h", 0x10, 0},
    {"@nh", 0x10, 1},
    {"@3", 0x08, 0},
    {"@n3", 0x08, 1},
    {"@pe", 0x04, 0},
    {"@po", 0x04, 1},
    {"@n", 0x02, 0},
    {"@nn", 0x02, 1},
    {"@c", 0x01, 0},
    {"@nc", 0x01, 1},
}};

bool IsAsciiLetterOrDigit(char c)
{
    return utils::IsAsciiLetter(c) || (c >= '0' && c <= '9');
}

// The level of the Lua long bracket that opens at `position` ("[", n "=", "["), if one does.
std::optional<size_t> LongBracketLevel(const std::string& text, size_t position)
{
    // For "[==[" at position 0, `next` stops at 3 and the level is 3 - 0 - 1 = 2. A "[" that opens
    // no long bracket, as in "t[1]", gives no level.
    size_t next = position + 1;
    while (next < text.size() && text[next] == '=') ++next;
    if (next >= text.size() || text[next] != '[') return std::nullopt;
    return next - position - 1;
}

} // namespace

DebuggerEvalExpr::DebuggerEvalExpr(MachineHost* host) : m_host(host) {}

bool DebuggerEvalExpr::LookupIdentifier(std::string_view name, int64_t& value)
{
    if (name.empty()) return false;
    // An "@" name missing from the table goes on to the symbols with its "@" still in front,
    // whereas ResolveAtToken drops the "@" first.
    if (name.front() == '@' && LookupDebuggerVariable(name, value)) return true;
    if (utils::IsAsciiLetter(name.front()) && LookupRegister(name, value)) return true;
    return LookupSymbol(std::string(name), value);
}

bool DebuggerEvalExpr::LookupDebuggerVariable(std::string_view name, int64_t& value)
{
    Machine* machine = m_host->GetMachine();
    if (machine == nullptr) return false;
    for (const DebuggerVariable& variable : kDebuggerVariables) {
        if (variable.name != name) continue;
        switch (variable.kind) {
        case kLastAccessValue: value = machine->GetLastAccessValue(); break;
        case kLastAccessAddress: value = machine->GetLastAccessAddress(); break;
        case kFrameTState: value = machine->GetFrameTState(); break;
        default: {
            const uint8_t flags = static_cast<uint8_t>(machine->GetZ80()->m_af & 0xFF);
            // F is the low byte of AF. For "@nz" (mask 0x40, invert 1), F = 0x40 gives 1 ^ 1 = 0
            // and F = 0 gives 0 ^ 1 = 1.
            value = ((flags & variable.kind) != 0 ? 1 : 0) ^ variable.invert;
        }
        }
        return true;
    }
    return false;
}

bool DebuggerEvalExpr::LookupRegister(std::string_view name, int64_t& value)
{
    const zude80::Z80RegisterName* entry = zude80::FindZ80RegisterName(name);
    if (entry == nullptr) return false;
    // An entry may name part of a wider register: a mask of 0xFF00 with a shift of 8 takes 0x12
    // out of 0x12AB.
    value = (m_host->GetRegister(entry->id) & entry->mask) >> entry->shift;
    return true;
}

bool DebuggerEvalExpr::LookupSymbol(const std::string& name, int64_t& value)
{
    if (m_host->GetMachine() == nullptr) return false;
    // The member is overwritten by each lookup; only its address is passed on as the value.
    if (!m_host->GetSymbols().Lookup(name, m_symbolValue)) return false;
    value = m_symbolValue.address;
    return true;
}

bool DebuggerEvalExpr::ResolveAtToken(const std::string& text, size_t position, int64_t& value, size_t& length)
{
    size_t end = position + 1;
    while (end < text.size() && IsAsciiLetterOrDigit(text[end])) ++end;
    const std::string_view token = std::string_view(text).substr(position, end - position);
    // A lone "@" names nothing. Leaving here also ensures that `name` below has a first character
    // to test.
    if (token.size() < 2) return false;
    length = token.size();
    if (LookupDebuggerVariable(token, value)) return true;
    const std::string_view name = token.substr(1);
    if (utils::IsAsciiLetter(name.front()) && LookupRegister(name, value)) return true;
    return LookupSymbol(std::string(name), value);
}

void DebuggerEvalExpr::ExpandAtExpressions(std::string& text)
{
    size_t position = 0;
    while (position < text.size()) {
        const char c = text[position];
        if (c == '"' || c == '\'') {
            // No escapes: the next quote of the same kind closes the string.
            const size_t close = text.find(c, position + 1);
            // An unclosed string runs to the end of the text, so nothing after it is expanded.
            if (close == std::string::npos) return;
            position = close + 1;
        } else if (c == '[') {
            const std::optional<size_t> level = LongBracketLevel(text, position);
            if (!level) {
                // Only the "[" is skipped, so an index such as t[@hl] still gets its value.
                ++position;
                continue;
            }
            std::string closing(*level + 2, '='); // "]", the level's "=" signs, "]"
            closing.front() = ']';
            closing.back() = ']';
            const size_t close = text.find(closing, position + *level + 2);
            if (close == std::string::npos) return;
            position = close + closing.size();
        } else if (c == '@') {
            int64_t value = 0;
            size_t length = 0;
            if (!ResolveAtToken(text, position, value, length)) {
                ++position;
                continue;
            }
            const std::string digits = std::to_string(value);
            text.erase(position, length);
            text.insert(position, digits);
            // In "poke(@hl,1)" with HL at 0x4000, three characters give way to "16384" and the
            // scan goes on at the comma, past the inserted digits.
            position += digits.size();
        } else {
            ++position;
        }
    }
}
