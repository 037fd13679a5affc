/*
 * Runs Lua patterns for the script functions find, match, gmatch and gsub, and charges the work to
 * a watchdog while it goes. A call builds a PatternMatcher over the subject and the pattern, tries
 * start positions from left to right with Match, and reads the captures back before the next Match
 * resets them. DoMatch walks the pattern; its capture and repetition helpers call it again for the
 * rest of the pattern and undo their capture changes when that rest fails. A find whose pattern
 * has no special character goes through FindPlain instead. Malformed patterns leave through
 * luaL_error, which does not return.
 */
#include "host/SandboxPatterns.h"

#include <cctype>
#include <cstring>

#include <lauxlib.h>
#include <lua.h>

#include "host/LuaState.h"

namespace {

// Lua's limits: captures per pattern and the nesting of the matcher's own calls.
constexpr int kPatternMaxCaptures = 32;
// Counts nested DoMatch calls, not characters: plain items are handled in its loop, while captures
// and tried repetitions nest. This bounds the use of the C stack.
constexpr int kPatternMaxDepth = 200;
// Steps between two charges to the watchdog; a step counts as one instruction.
constexpr int kPatternStepsPerCharge = 10'000;
// A plain search compares at most this many bytes per counted step.
constexpr size_t kPatternBytesPerStep = 64;

constexpr char kPatternEscape = '%';
// A pattern with none of these characters matches only itself, so find can search for it as plain
// text.
constexpr const char* kPatternSpecials = "^$*+?.([%-";

// Both markers are negative so that they cannot be mistaken for a real length, which is zero or
// more.
constexpr ptrdiff_t kCaptureUnfinished = -1;
constexpr ptrdiff_t kCapturePosition = -2;

// The length is either a byte count or one of the two markers above, so test for the markers
// before using it as a size.
struct PatternCapture {
    const char* start = nullptr;
    ptrdiff_t length = 0;
};

class PatternMatcher {
public:
    // Keeps bare pointers into the two Lua strings and copies nothing. The caller must keep both
    // strings on the stack or in upvalues for as long as the matcher is used.
    PatternMatcher(lua_State* state, const char* subject, size_t subjectLength, const char* pattern,
                   size_t patternLength)
        : m_state(state), m_subjectBegin(subject), m_subjectEnd(subject + subjectLength), m_patternEnd(pattern + patternLength)
    {
    }

    // Where the match of the pattern at `pattern` starting at `subject` ends, or null.
    const char* Match(const char* subject, const char* pattern)
    {
        // A successful match leaves its captures in place for the caller, and a raised error skips
        // the depth count's decrement, so both start afresh on each attempt.
        m_level = 0;
        m_depth = 0;
        return DoMatch(subject, pattern);
    }

    // One step of work; every so many of them are charged to the watchdog.
    void Step(int steps = 1)
    {
        m_steps += steps;
        if (m_steps < kPatternStepsPerCharge) return;
        LuaState::ChargeWork(m_state, m_steps);
        m_steps = 0;
    }

    // Pushes capture `index` (the whole match from `start` to `end` when the pattern has none).
    void PushCapture(int index, const char* start, const char* end)
    {
        // Capture 0 of a pattern without captures is the whole match, which is why %1 in a gsub
        // replacement works there. A higher index raises an error, numbered from 1 as the script
        // wrote it.
        if (index >= m_level) {
            if (index != 0) luaL_error(m_state, "invalid capture index %%%d", index + 1);
            lua_pushlstring(m_state, start, static_cast<size_t>(end - start));
            return;
        }
        const PatternCapture& capture = m_captures[index];
        if (capture.length == kCaptureUnfinished) luaL_error(m_state, "unfinished capture");
        if (capture.length == kCapturePosition) {
            // A position capture gives a 1-based integer: a start 2 bytes into the subject is
            // pushed as 3.
            lua_pushinteger(m_state, capture.start - m_subjectBegin + 1);
        } else {
            lua_pushlstring(m_state, capture.start, static_cast<size_t>(capture.length));
        }
    }

    // Pushes every capture, or the whole match when there is none and `start` is given.
    int PushCaptures(const char* start, const char* end)
    {
        // With a null start and no captures the count is 0. Find relies on this to return just its
        // two positions.
        const int count = (m_level == 0 && start != nullptr) ? 1 : m_level;
        // Up to 32 captures can be pushed, more than the 20 free slots Lua guarantees a C
        // function.
        luaL_checkstack(m_state, count, "too many captures");
        for (int index = 0; index < count; ++index) PushCapture(index, start, end);
        return count;
    }

    lua_State* State() const { return m_state; }
    const char* SubjectBegin() const { return m_subjectBegin; }
    const char* SubjectEnd() const { return m_subjectEnd; }

private:
    const char* DoMatch(const char* subject, const char* pattern);
    const char* ClassEnd(const char* pattern);
    bool SingleMatch(const char* subject, const char* pattern, const char* classEnd);
    const char* MaxExpand(const char* subject, const char* pattern, const char* classEnd);
    const char* MinExpand(const char* subject, const char* pattern, const char* classEnd);
    const char* StartCapture(const char* subject, const char* pattern, ptrdiff_t what);
    const char* EndCapture(const char* subject, const char* pattern);
    const char* MatchBalance(const char* subject, const char* pattern);
    const char* MatchBackReference(const char* subject, char digit);
    const char* MatchFrontier(const char* subject, const char* pattern, const char** next);
    // Reads as a zero byte at the end of the pattern, so looking ahead for a quantifier or a ']'
    // needs no bounds check of its own.
    char PatternAt(const char* pattern) const { return pattern < m_patternEnd ? *pattern : '\0'; }

    lua_State* m_state;
    const char* m_subjectBegin;
    const char* m_subjectEnd;
    const char* m_patternEnd;
    int m_level = 0;
    int m_depth = 0;
    int m_steps = 0;
    PatternCapture m_captures[kPatternMaxCaptures];
};

// Tests one byte against the letter after a '%'. The letter is lowered to pick the class, and its
// own case then decides on the complement: %d accepts '7', %D accepts everything but digits.
bool MatchesClass(unsigned char c, unsigned char classLetter)
{
    bool matches = false;
    switch (std::tolower(classLetter)) {
    case 'a': matches = std::isalpha(c) != 0; break;
    case 'c': matches = std::iscntrl(c) != 0; break;
    case 'd': matches = std::isdigit(c) != 0; break;
    case 'g': matches = std::isgraph(c) != 0; break;
    case 'l': matches = std::islower(c) != 0; break;
    case 'p': matches = std::ispunct(c) != 0; break;
    case 's': matches = std::isspace(c) != 0; break;
    case 'u': matches = std::isupper(c) != 0; break;
    case 'w': matches = std::isalnum(c) != 0; break;
    case 'x': matches = std::isxdigit(c) != 0; break;
    // Lua keeps it for old scripts: since 5.2 "\0" in a pattern says the same.
    case 'z': matches = c == '\0'; break;
    // Returns at once so that the complement below is not applied: %. matches only a dot, and %E,
    // which is no class, matches only 'E'.
    default: return classLetter == c;
    }
    // An upper-case class letter is the complement.
    return std::isupper(classLetter) ? !matches : matches;
}

// `set` points at the '[' of a set whose ']' is at `last`.
bool MatchesSet(unsigned char c, const char* set, const char* last)
{
    // The value to return when an element matches. A leading '^' turns it round, and falling off
    // the end of the set returns the opposite.
    bool inSet = true;
    if (set[1] == '^') {
        inSet = false;
        ++set;
    }
    while (++set < last) {
        if (*set == kPatternEscape) {
            ++set;
            if (MatchesClass(c, static_cast<unsigned char>(*set))) return inSet;
        } else if (set[1] == '-' && set + 2 < last) {
            // A '-' makes a range only with a character on both sides. In [a-z] set moves from 'a'
            // to 'z' and the bounds are set[-2] and *set; in [a-] the '-' is the last element and
            // stands for itself.
            set += 2;
            if (static_cast<unsigned char>(set[-2]) <= c && c <= static_cast<unsigned char>(*set)) return inSet;
        } else if (static_cast<unsigned char>(*set) == c) {
            return inSet;
        }
    }
    return !inSet;
}

// Returns the position just after one pattern item, where its quantifier would be: one character
// on for 'a', two for %d, and past the ']' for a set. It also raises the errors for an unfinished
// escape or set, so SingleMatch can read the item without checking it again.
const char* PatternMatcher::ClassEnd(const char* pattern)
{
    const char first = *pattern++;
    if (first == kPatternEscape) {
        if (pattern >= m_patternEnd) luaL_error(m_state, "malformed pattern (ends with '%%')");
        return pattern + 1;
    }
    if (first == '[') {
        if (PatternAt(pattern) == '^') ++pattern;
        // The first character of a set is taken as it is, even a ']'.
        do {
            if (pattern >= m_patternEnd) luaL_error(m_state, "malformed pattern (missing ']')");
            const char c = *pattern++;
            // Steps over the escaped character, so that the ']' of %] does not close the set.
            if (c == kPatternEscape && pattern < m_patternEnd) ++pattern;
        } while (PatternAt(pattern) != ']');
        return pattern + 1;
    }
    return pattern;
}

// Tests one subject byte against one item and ignores any quantifier. At the end of the subject
// nothing matches, not even '.', which is what stops the repetition loops.
bool PatternMatcher::SingleMatch(const char* subject, const char* pattern, const char* classEnd)
{
    Step();
    if (subject >= m_subjectEnd) return false;
    // The ctype functions are undefined for negative values, so bytes above 127 must be made
    // unsigned first.
    const auto c = static_cast<unsigned char>(*subject);
    switch (*pattern) {
    case '.': return true;
    case kPatternEscape: return MatchesClass(c, static_cast<unsigned char>(pattern[1]));
    // ClassEnd points after the ']', while MatchesSet wants the ']' itself.
    case '[': return MatchesSet(c, pattern, classEnd - 1);
    default: return static_cast<unsigned char>(*pattern) == c;
    }
}

// Greedy repetition: takes as many bytes as the item accepts, then gives them back one at a time
// until the rest of the pattern matches. With a*a on "aaa" the count reaches 3, the final 'a'
// fails at the end of the subject, and count 2 succeeds.
const char* PatternMatcher::MaxExpand(const char* subject, const char* pattern, const char* classEnd)
{
    ptrdiff_t count = 0;
    while (SingleMatch(subject + count, pattern, classEnd)) ++count;
    for (; count >= 0; --count) {
        // The quantifier is at classEnd, so the rest of the pattern begins one character later.
        if (const char* end = DoMatch(subject + count, classEnd + 1)) return end;
    }
    return nullptr;
}

// Lazy repetition: tries the rest of the pattern first and takes one more byte only when that
// fails. So <.-> on "<a><b>" stops at the first '>' and matches "<a>".
const char* PatternMatcher::MinExpand(const char* subject, const char* pattern, const char* classEnd)
{
    for (;;) {
        if (const char* end = DoMatch(subject, classEnd + 1)) return end;
        if (!SingleMatch(subject, pattern, classEnd)) return nullptr;
        ++subject;
    }
}

// Opens a capture and matches the rest of the pattern within this call, so a failure can drop the
// capture again before an earlier choice is retried. A position capture is complete from the
// start, since its marker is not the unfinished one.
const char* PatternMatcher::StartCapture(const char* subject, const char* pattern, ptrdiff_t what)
{
    if (m_level >= kPatternMaxCaptures) luaL_error(m_state, "too many captures");
    m_captures[m_level] = {subject, what};
    ++m_level;
    const char* end = DoMatch(subject, pattern);
    if (end == nullptr) --m_level;
    return end;
}

const char* PatternMatcher::EndCapture(const char* subject, const char* pattern)
{
    // The innermost open capture is the last one still marked unfinished. In ((a)b) the first ')'
    // closes capture 1 and the second closes capture 0, both counted from zero.
    int open = m_level - 1;
    while (open >= 0 && m_captures[open].length != kCaptureUnfinished) --open;
    if (open < 0) luaL_error(m_state, "invalid pattern capture");
    m_captures[open].length = subject - m_captures[open].start;
    const char* end = DoMatch(subject, pattern);
    // Reopens the capture, because another way through the pattern may reach this ')' at a
    // different place in the subject.
    if (end == nullptr) m_captures[open].length = kCaptureUnfinished;
    return end;
}

// %bxy: `pattern` points at x.
const char* PatternMatcher::MatchBalance(const char* subject, const char* pattern)
{
    // Both x and y must lie inside the pattern.
    if (pattern + 1 >= m_patternEnd) luaL_error(m_state, "malformed pattern (missing arguments to '%%b')");
    if (subject >= m_subjectEnd || *subject != *pattern) return nullptr;
    const char open = pattern[0];
    const char close = pattern[1];
    int depth = 1;
    while (++subject < m_subjectEnd) {
        Step();
        // The closing character is tested before the opening one, so when both are the same, as in
        // %b'', the next occurrence ends the match. On "(a(b)c)" %b() runs through depths 1, 2, 1,
        // 0 and takes the whole text.
        if (*subject == close) {
            if (--depth == 0) return subject + 1;
        } else if (*subject == open) {
            ++depth;
        }
    }
    return nullptr;
}

// Matches the text of an earlier capture again. The digit counts from 1, so %0 gives index -1 and
// is refused, as is a reference to a capture that is still open.
const char* PatternMatcher::MatchBackReference(const char* subject, char digit)
{
    const int index = digit - '1';
    if (index < 0 || index >= m_level || m_captures[index].length == kCaptureUnfinished) {
        luaL_error(m_state, "invalid capture index %%%d", index + 1);
    }
    const ptrdiff_t length = m_captures[index].length;
    // A position capture has no text to repeat.
    if (length < 0 || m_subjectEnd - subject < length) return nullptr;
    // One comparison can cover a long text, so it is charged by length: 200 bytes count as 1 + 200
    // / 64 = 4 steps.
    Step(1 + static_cast<int>(static_cast<size_t>(length) / kPatternBytesPerStep));
    return std::memcmp(m_captures[index].start, subject, static_cast<size_t>(length)) == 0 ? subject + length
                                                                                           : nullptr;
}

// %f[set]: `pattern` points after the 'f'; `next` receives the pattern after the set.
const char* PatternMatcher::MatchFrontier(const char* subject, const char* pattern, const char** next)
{
    if (PatternAt(pattern) != '[') luaL_error(m_state, "missing '[' after '%%f' in pattern");
    *next = ClassEnd(pattern);
    // Both ends of the subject read as a zero byte, so a frontier can lie at either of them.
    // %f[%w] matches before the first letter of "THE", and %f[%W] after its last one. No byte is
    // consumed.
    const auto previous = static_cast<unsigned char>(subject == m_subjectBegin ? '\0' : subject[-1]);
    const auto current = static_cast<unsigned char>(subject < m_subjectEnd ? *subject : '\0');
    const bool frontier = !MatchesSet(previous, pattern, *next - 1) && MatchesSet(current, pattern, *next - 1);
    return frontier ? subject : nullptr;
}

// Matches the pattern from here to its end and returns where the match ends, or null. Items that
// leave no choice to come back to advance the two pointers and loop, while captures and
// repetitions hand the rest of the pattern to a nested call. Breaking out with result still null
// means failure.
const char* PatternMatcher::DoMatch(const char* subject, const char* pattern)
{
    if (m_depth++ >= kPatternMaxDepth) luaL_error(m_state, "pattern too complex");
    const char* result = nullptr;
    for (;;) {
        Step();
        if (pattern == m_patternEnd) {
            result = subject;
            break;
        }
        const char c = *pattern;
        if (c == '(') {
            result = PatternAt(pattern + 1) == ')' ? StartCapture(subject, pattern + 2, kCapturePosition)
                                                   : StartCapture(subject, pattern + 1, kCaptureUnfinished);
            break;
        }
        if (c == ')') {
            result = EndCapture(subject, pattern + 1);
            break;
        }
        // Only a '$' at the very end of the pattern is an anchor; elsewhere it falls through and
        // is matched as an ordinary character.
        if (c == '$' && pattern + 1 == m_patternEnd) {
            result = subject == m_subjectEnd ? subject : nullptr;
            break;
        }
        if (c == kPatternEscape) {
            const char kind = PatternAt(pattern + 1);
            if (kind == 'b') {
                subject = MatchBalance(subject, pattern + 2);
                if (subject == nullptr) break;
                // Skips the '%', the 'b' and the two delimiters.
                pattern += 4;
                continue;
            }
            if (kind == 'f') {
                const char* next = nullptr;
                if (MatchFrontier(subject, pattern + 2, &next) == nullptr) break;
                pattern = next;
                continue;
            }
            // Other escapes, such as %d or %., fall through to the single-item code below.
            if (std::isdigit(static_cast<unsigned char>(kind))) {
                subject = MatchBackReference(subject, kind);
                if (subject == nullptr) break;
                pattern += 2;
                continue;
            }
        }
        const char* classEnd = ClassEnd(pattern);
        const char quantifier = PatternAt(classEnd);
        if (!SingleMatch(subject, pattern, classEnd)) {
            // The item may match nothing: go on after it.
            if (quantifier == '*' || quantifier == '?' || quantifier == '-') {
                pattern = classEnd + 1;
                continue;
            }
            break;
        }
        if (quantifier == '?') {
            // Tries with the item first. If the rest then fails, the loop goes on as if the item
            // had not been there, without another nested call.
            result = DoMatch(subject + 1, classEnd + 1);
            if (result != nullptr) break;
            pattern = classEnd + 1;
            continue;
        }
        if (quantifier == '+') {
            // SingleMatch has already accepted the first byte, so the one repetition that '+'
            // demands is met and the remaining ones may be none.
            result = MaxExpand(subject + 1, pattern, classEnd);
            break;
        }
        if (quantifier == '*') {
            result = MaxExpand(subject, pattern, classEnd);
            break;
        }
        if (quantifier == '-') {
            result = MinExpand(subject, pattern, classEnd);
            break;
        }
        ++subject;
        pattern = classEnd;
    }
    --m_depth;
    return result;
}

// Lua's reading of a start position: negative counts from the end; 0-based result.
size_t StartOffset(lua_Integer position, size_t length)
{
    if (position > 0) return static_cast<size_t>(position) - 1;
    if (position == 0 || position < -static_cast<lua_Integer>(length)) return 0;
    return length - static_cast<size_t>(-position);
}

bool HasNoSpecials(const char* pattern, size_t length)
{
    for (size_t index = 0; index < length; ++index) {
        // strchr also finds the terminating zero of the list, so without the first test a zero
        // byte in the pattern would count as special.
        if (pattern[index] != '\0' && std::strchr(kPatternSpecials, pattern[index]) != nullptr) return false;
    }
    return true;
}

// The first place of `needle` in `haystack`, or null; counted as steps of the matcher.
const char* FindPlain(PatternMatcher& matcher, const char* haystack, size_t haystackLength, const char* needle,
                      size_t needleLength)
{
    if (needleLength == 0) return haystack;
    if (needleLength > haystackLength) return nullptr;
    // The last place where the needle still fits: a needle of 3 bytes in a haystack of 10 can
    // start at offsets 0 to 7.
    const char* last = haystack + (haystackLength - needleLength);
    const int stepsPerTry = 1 + static_cast<int>(needleLength / kPatternBytesPerStep);
    for (const char* at = haystack; at <= last; ++at) {
        // Jumps to the next place where the first byte agrees; only the remaining bytes are then
        // compared.
        at = static_cast<const char*>(std::memchr(at, needle[0], static_cast<size_t>(last - at) + 1));
        if (at == nullptr) return nullptr;
        matcher.Step(stepsPerTry);
        if (std::memcmp(at + 1, needle + 1, needleLength - 1) == 0) return at;
    }
    return nullptr;
}

// Shared body of find and match. Find returns the 1-based first and last position, followed by any
// captures; match returns the captures, or the whole match when there are none. Both return nil
// when nothing matches.
int FindOrMatch(lua_State* state, bool find)
{
    size_t subjectLength = 0;
    size_t patternLength = 0;
    const char* subject = luaL_checklstring(state, 1, &subjectLength);
    const char* pattern = luaL_checklstring(state, 2, &patternLength);
    const size_t start = StartOffset(luaL_optinteger(state, 3, 1), subjectLength);
    // A start equal to the length is allowed, since an empty match is possible there: searching
    // "abc" for "" from position 4 gives 4 and 3.
    if (start > subjectLength) {
        lua_pushnil(state);
        return 1;
    }
    PatternMatcher matcher(state, subject, subjectLength, pattern, patternLength);
    if (find && (lua_toboolean(state, 4) != 0 || HasNoSpecials(pattern, patternLength))) {
        const char* found = FindPlain(matcher, subject + start, subjectLength - start, pattern, patternLength);
        if (found == nullptr) {
            lua_pushnil(state);
            return 1;
        }
        lua_pushinteger(state, found - subject + 1);
        // The 0-based offset after the match equals the 1-based position of its last byte: "ll" in
        // "hello" is found at offset 2 and gives 3 and 4.
        lua_pushinteger(state, static_cast<lua_Integer>(found - subject + patternLength));
        return 2;
    }
    // The '^' is removed here and not in DoMatch, which would take it as an ordinary character.
    const bool anchored = patternLength > 0 && *pattern == '^';
    const char* body = anchored ? pattern + 1 : pattern;
    const char* at = subject + start;
    // The body runs once more with at on the subject's end, so that an empty match there is found.
    // An anchored pattern gets one attempt only.
    do {
        if (const char* end = matcher.Match(at, body)) {
            if (!find) return matcher.PushCaptures(at, end);
            lua_pushinteger(state, at - subject + 1);
            lua_pushinteger(state, end - subject);
            return matcher.PushCaptures(nullptr, nullptr) + 2;
        }
    } while (at++ < matcher.SubjectEnd() && !anchored);
    lua_pushnil(state);
    return 1;
}

int SandboxFind(lua_State* state) { return FindOrMatch(state, true); }
int SandboxMatch(lua_State* state) { return FindOrMatch(state, false); }

// The state of one gmatch iteration, a userdata kept as upvalue 3.
struct GmatchPosition {
    // Offsets are kept instead of pointers, as each step fetches the subject again from its
    // upvalue.
    size_t next;      // offset where the next search starts
    ptrdiff_t last;   // offset where the last match ended; -1 before the first
};

// Upvalues: the subject, the pattern, the GmatchPosition.
int GmatchStep(lua_State* state)
{
    size_t subjectLength = 0;
    size_t patternLength = 0;
    const char* subject = lua_tolstring(state, lua_upvalueindex(1), &subjectLength);
    const char* pattern = lua_tolstring(state, lua_upvalueindex(2), &patternLength);
    auto& position = *static_cast<GmatchPosition*>(lua_touserdata(state, lua_upvalueindex(3)));
    PatternMatcher matcher(state, subject, subjectLength, pattern, patternLength);
    for (size_t offset = position.next; offset <= subjectLength; ++offset) {
        const char* end = matcher.Match(subject + offset, pattern);
        // Refuses an empty match right where the previous one ended. With %a* on "abc" the first
        // step takes offsets 0 to 3; the second finds only the empty match at 3 and ends the
        // iteration.
        if (end != nullptr && end - subject != position.last) {
            position.next = static_cast<size_t>(end - subject);
            position.last = end - subject;
            return matcher.PushCaptures(subject + offset, end);
        }
    }
    // Puts the start beyond the end, so that further calls return nothing without matching again.
    position.next = subjectLength + 1;
    return 0;
}

int SandboxGmatch(lua_State* state)
{
    size_t subjectLength = 0;
    // Called also for its conversion: a number argument is turned into a string in place, so that
    // the upvalues hold strings.
    luaL_checklstring(state, 1, &subjectLength);
    luaL_checkstring(state, 2);
    size_t start = StartOffset(luaL_optinteger(state, 3, 1), subjectLength);
    if (start > subjectLength) start = subjectLength + 1;
    // Drops the optional start argument, so that the userdata lands in slot 3 and the closure
    // takes exactly the subject, the pattern and the position, in that order.
    lua_settop(state, 2);
    auto* position = static_cast<GmatchPosition*>(lua_newuserdatauv(state, sizeof(GmatchPosition), 0));
    *position = {start, -1};
    lua_pushcclosure(state, &GmatchStep, 3);
    return 1;
}

constexpr int kGsubReplacement = 3;

// Appends the replacement string for the match from `start` to `end`.
void AppendReplacementText(PatternMatcher& matcher, luaL_Buffer& buffer, const char* start, const char* end)
{
    lua_State* state = matcher.State();
    size_t length = 0;
    const char* text = lua_tolstring(state, kGsubReplacement, &length);
    const char* textEnd = text + length;
    for (const char* escape; (escape = static_cast<const char*>(std::memchr(text, kPatternEscape, length))) != nullptr;) {
        luaL_addlstring(&buffer, text, static_cast<size_t>(escape - text));
        // A '%' at the very end reads as a zero byte and ends in the error below, so the step of
        // two characters after it cannot pass textEnd.
        const char code = escape + 1 < textEnd ? escape[1] : '\0';
        if (code == kPatternEscape) {
            luaL_addchar(&buffer, kPatternEscape);
        } else if (code == '0') {
            luaL_addlstring(&buffer, start, static_cast<size_t>(end - start));
        } else if (std::isdigit(static_cast<unsigned char>(code))) {
            matcher.PushCapture(code - '1', start, end);
            // The capture may be an integer position, so it is turned into text; the original is
            // removed to leave that text alone on top for luaL_addvalue.
            luaL_tolstring(state, -1, nullptr);
            lua_remove(state, -2);
            luaL_addvalue(&buffer);
        } else {
            luaL_error(state, "invalid use of '%c' in replacement string", kPatternEscape);
        }
        text = escape + 2;
        length = static_cast<size_t>(textEnd - text);
        matcher.Step();
    }
    luaL_addlstring(&buffer, text, length);
}

// Appends the replacement of one match; false when the match stays as it was.
bool AppendReplacement(PatternMatcher& matcher, luaL_Buffer& buffer, const char* start, const char* end, int type)
{
    lua_State* state = matcher.State();
    if (type == LUA_TNUMBER || type == LUA_TSTRING) {
        AppendReplacementText(matcher, buffer, start, end);
        return true;
    }
    if (type == LUA_TFUNCTION) {
        lua_pushvalue(state, kGsubReplacement);
        // The function receives all captures as arguments, or the whole match when there are none.
        // A table, below, is looked up by the first capture only.
        const int count = matcher.PushCaptures(start, end);
        lua_call(state, count, 1);
    } else {
        matcher.PushCapture(0, start, end);
        lua_gettable(state, kGsubReplacement);
    }
    if (lua_toboolean(state, -1) == 0) {
        // Must come before the buffer is written to, because a luaL_Buffer may keep its own
        // storage on the stack and expects the top as it left it.
        lua_pop(state, 1);
        luaL_addlstring(&buffer, start, static_cast<size_t>(end - start));
        return false;
    }
    // Numbers pass this test too and are added as text.
    if (lua_isstring(state, -1) == 0) {
        return luaL_error(state, "invalid replacement value (a %s)", luaL_typename(state, -1)) != 0;
    }
    luaL_addvalue(&buffer);
    return true;
}

int SandboxGsub(lua_State* state)
{
    size_t subjectLength = 0;
    size_t patternLength = 0;
    const char* subject = luaL_checklstring(state, 1, &subjectLength);
    const char* pattern = luaL_checklstring(state, 2, &patternLength);
    const int type = lua_type(state, kGsubReplacement);
    // The default is the largest possible number of matches: an empty pattern matches "abc" at 4
    // places. A limit of zero or less replaces nothing.
    const lua_Integer maxReplacements = luaL_optinteger(state, 4, static_cast<lua_Integer>(subjectLength) + 1);
    luaL_argexpected(state,
                     type == LUA_TNUMBER || type == LUA_TSTRING || type == LUA_TFUNCTION || type == LUA_TTABLE,
                     kGsubReplacement, "string/function/table");
    const bool anchored = patternLength > 0 && *pattern == '^';
    const char* body = anchored ? pattern + 1 : pattern;
    PatternMatcher matcher(state, subject, subjectLength, pattern, patternLength);
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    const char* at = subject;
    const char* lastMatch = nullptr;
    lua_Integer replacements = 0;
    bool changed = false;
    while (replacements < maxReplacements) {
        const char* end = matcher.Match(at, body);
        // An empty match where the last one ended is skipped and one byte is copied instead, which
        // keeps the loop moving. Replacing "" by "-" in "abc" gives "-a-b-c-" and 4 replacements.
        if (end != nullptr && end != lastMatch) {
            // Counts the match even when a function or table leaves its text as it was.
            ++replacements;
            changed = AppendReplacement(matcher, buffer, at, end, type) || changed;
            at = lastMatch = end;
        } else if (at < matcher.SubjectEnd()) {
            luaL_addchar(&buffer, *at++);
        } else {
            break;
        }
        if (anchored) break;
    }
    if (!changed) {
        // Nothing was replaced, so the subject itself is returned and the copied bytes are
        // dropped.
        lua_pushvalue(state, 1);
    } else {
        // The loop can stop early, at the limit or after an anchored attempt, so the rest of the
        // subject still has to be copied.
        luaL_addlstring(&buffer, at, static_cast<size_t>(matcher.SubjectEnd() - at));
        luaL_pushresult(&buffer);
    }
    lua_pushinteger(state, replacements);
    return 2;
}

constexpr luaL_Reg kSandboxPatternFunctions[] = {
    {"find", &SandboxFind},
    {"match", &SandboxMatch},
    {"gmatch", &SandboxGmatch},
    {"gsub", &SandboxGsub},
    {nullptr, nullptr},
};

} // namespace

// Expects the table to be filled on top of the stack and leaves it there; entries with the same
// names are overwritten.
void InstallSandboxPatterns(lua_State* state) { luaL_setfuncs(state, kSandboxPatternFunctions, 0); }
