/*
 * Builds a random but repeatable Z80 source text by filling statement templates with drawn
 * operands. GenerateZ80Source counts the groups, then writes for each an ORG where a region
 * begins, a label and its statements; Statement picks a form and Expand replaces the capital
 * letters in it. One Random is passed by reference through them, so the draws form a single
 * sequence: adding, dropping or reordering one changes the text after it.
 */
#include "Z80SourceGenerator.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace lumo::bench {

namespace {

constexpr size_t kStatementsPerGroup = 7;
constexpr size_t kGroupsPerRegion = 250;
constexpr uint32_t kFirstRegion = 0x6000;
// Seven statements of at most 4 bytes in 250 groups come to 7,000 bytes, which fits this step of
// 8,192. A longer form or a raised count must keep the product within the step, or a region runs
// into the next.
constexpr uint32_t kRegionStep = 0x2000;
constexpr uint32_t kRegions = 5;

// The statement forms, one byte count of at most four each. Placeholders: R an 8-bit
// register, P a register pair, S a pair for PUSH and POP, X an index register, D a
// signed displacement, N a byte, W a word, B a bit number, C a condition, J a condition of JR,
// L any label, T the label of this group or of the next one, Q a short text.
constexpr std::array<std::string_view, 94> kForms = {
    "ld R,R",       "ld R,N",       "ld P,W",       "ld a,(W)",     "ld (W),a",     "ld hl,(W)",
    "ld (W),hl",    "ld P,(W)",     "ld (W),P",     "ld R,(XD)",   "ld (XD),R",   "ld (XD),N",
    "ld X,W",       "ld sp,hl",     "ld a,(bc)",    "ld (de),a",    "ld (hl),N",    "ld a,i",
    "add a,R",      "adc a,N",      "sub R",        "sbc a,(hl)",   "and N",        "xor (XD)",
    "or R",         "cp N",         "cp (XD)",     "add a,(XD)",  "inc R",        "dec R",
    "inc P",        "dec P",        "inc (XD)",    "dec (hl)",     "inc X",        "add hl,P",
    "adc hl,P",     "sbc hl,P",     "add X,bc",     "add X,sp",     "rlc R",        "rr (hl)",
    "sla (XD)",    "srl R",        "sra R",        "rl (XD)",     "bit B,R",      "set B,(hl)",
    "res B,(XD)",  "bit B,(XD)",  "push S",       "pop S",        "ex de,hl",     "ex af,af'",
    "exx",          "ex (sp),hl",   "ex (sp),X",    "nop",          "rlca",         "rra",
    "daa",          "cpl",          "scf",          "ccf",          "di",           "ei",
    "neg",          "ldir",         "lddr",         "cpi",          "outi",         "rld",
    "reti",         "retn",         "in a,(N)",     "out (N),a",    "in R,(c)",     "out (c),R",
    "im 1",         "jp L",         "jp C,L",       "call L",       "call C,L",     "ret",
    "ret C",        "rst 38h",      "jp (hl)",      "jp (X)",       "jr T",         "jr J,T",
    "djnz T",       "ld hl,L",      "ld de,L+N",    "db N,N,N",
};
// These keep to four bytes too: Q gives one to four characters.
constexpr std::array<std::string_view, 4> kDataForms = {"db 'Q'", "dw W", "dw L", "ds 3,N"};
constexpr std::array<std::string_view, 7> kRegisters = {"b", "c", "d", "e", "h", "l", "a"};
constexpr std::array<std::string_view, 4> kPairs = {"bc", "de", "hl", "sp"};
constexpr std::array<std::string_view, 6> kStackPairs = {"af", "bc", "de", "hl", "ix", "iy"};
// The order matters: J draws from the first four only, the conditions JR can take.
constexpr std::array<std::string_view, 8> kConditions = {"nz", "z", "nc", "c", "po", "pe", "p", "m"};
// Without a quote character, since one would end the DB text early.
constexpr std::string_view kTextCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ";

// A linear congruential generator, so that the text is the same everywhere.
class Random {
public:
    explicit Random(uint32_t seed) : m_state(seed) {}
    // Scales the top 24 bits of the state to 0 to limit - 1: with 0x800000 there and a limit of 5,
    // the result is 2. The product needs 64 bits; the state wraps at 32.
    uint32_t Below(uint32_t limit)
    {
        m_state = m_state * 1664525U + 1013904223U;
        return static_cast<uint32_t>((uint64_t{m_state >> 8} * limit) >> 24);
    }
    template <class Table>
    auto Pick(const Table& table)
    {
        // The table must not be empty: Below(0) gives 0, which would index past its end.
        return table[Below(static_cast<uint32_t>(table.size()))];
    }

private:
    uint32_t m_state;
};

std::string Label(size_t group)
{
    char text[32];
    std::snprintf(text, sizeof text, "l%05zu", group);
    return text;
}

// A number in one of the notations both assemblers read.
std::string Number(Random& random, uint32_t value, bool word)
{
    char text[24];
    switch (random.Below(5)) {
    // The leading 0 keeps a value such as 0FFh from starting with a letter and reading as a name.
    case 0: std::snprintf(text, sizeof text, word ? "0%04Xh" : "0%02Xh", value); break;
    case 1: std::snprintf(text, sizeof text, word ? "$%04X" : "$%02x", value); break;
    case 2: std::snprintf(text, sizeof text, "#%X", value); break;
    case 3:
        // Binary is for bytes only, 5 becoming %00000101; a word falls through to decimal.
        if (!word) {
            text[0] = '%';
            for (int bit = 0; bit < 8; ++bit) text[1 + bit] = ((value >> (7 - bit)) & 1) != 0 ? '1' : '0';
            text[9] = '\0';
            break;
        }
        [[fallthrough]];
    default: std::snprintf(text, sizeof text, "%u", value); break;
    }
    return text;
}

struct Context {
    size_t group;
    size_t groups;    // groups in the whole source
    bool nextInRange; // the next group follows in the same region
};

// A capital from the placeholder list is replaced wherever it stands, so the fixed text of a form
// has to be lower case.
std::string Expand(Random& random, std::string_view form, const Context& context)
{
    std::string out;
    for (const char c : form) {
        switch (c) {
        case 'R': out += random.Pick(kRegisters); break;
        case 'P': out += random.Pick(kPairs); break;
        case 'S': out += random.Pick(kStackPairs); break;
        case 'X': out += random.Below(2) == 0 ? "ix" : "iy"; break;
        case 'D': {
            const int displacement = static_cast<int>(random.Below(256)) - 128;
            // A negative number brings its own minus, so only the plus is added, as in ix+5 and
            // ix-5.
            if (displacement >= 0) out += '+';
            out += std::to_string(displacement);
            break;
        }
        case 'N': out += Number(random, random.Below(256), false); break;
        case 'W': out += Number(random, random.Below(65536), true); break;
        case 'B': out += std::to_string(random.Below(8)); break;
        case 'C': out += random.Pick(kConditions); break;
        case 'J': out += kConditions[random.Below(4)]; break;
        case 'L': out += Label(random.Below(static_cast<uint32_t>(context.groups))); break;
        // A group is at most 28 bytes long, so both labels are within reach of a relative jump.
        case 'T': out += Label(context.nextInRange && random.Below(2) == 0 ? context.group + 1 : context.group); break;
        case 'Q':
            for (uint32_t i = 0, length = 1 + random.Below(4); i < length; ++i) out += random.Pick(kTextCharacters);
            break;
        default: out += c; break;
        }
    }
    return out;
}

// Of 100 kinds, 0 to 3 give a comment holding an unexpanded form, 4 and 5 a blank line, 6 to 13
// data and the other 86 an instruction.
std::string Statement(Random& random, const Context& context)
{
    const uint32_t kind = random.Below(100);
    if (kind < 4) return "; " + std::string(random.Pick(kForms));
    if (kind < 6) return "";
    const std::string_view form = kind < 14 ? random.Pick(kDataForms) : random.Pick(kForms);
    std::string text = Expand(random, form, context);
    if (random.Below(8) == 0) {
        // The mnemonic in capitals: neither assembler minds.
        for (size_t i = 0; i < text.size() && text[i] != ' '; ++i) text[i] = static_cast<char>(text[i] - 'a' + 'A');
    }
    std::string line = "\t" + text;
    if (random.Below(10) == 0) line += "\t; " + std::string(form);
    return line;
}

} // namespace

std::string GenerateZ80Source(size_t lines, uint32_t seed)
{
    // The groups whose label line falls within the length; only they may be named.
    size_t groups = 0;
    for (size_t line = 0; line < lines; ++groups) {
        if (groups % kGroupsPerRegion == 0) ++line;
        if (line < lines) ++line;
        line += kStatementsPerGroup;
    }

    Random random(seed);
    std::string text;
    size_t written = 0;
    const auto emit = [&](const std::string& line) {
        // Stops the text at the requested length, even in the middle of a group; blank lines count
        // too.
        if (written == lines) return;
        text += line;
        text += '\n';
        ++written;
    };
    for (size_t group = 0; group < groups; ++group) {
        if (group % kGroupsPerRegion == 0) {
            // Group 250 starts region 1 at 0x8000; group 1250 is back in region 0 at 0x6000.
            const uint32_t region = static_cast<uint32_t>(group / kGroupsPerRegion) % kRegions;
            emit("\torg " + std::to_string(kFirstRegion + region * kRegionStep));
        }
        emit(Label(group) + ":");
        // After group 249, for one, an ORG moves the next label too far away for JR and DJNZ.
        const bool lastOfRegion = (group + 1) % kGroupsPerRegion == 0;
        const Context context{group, groups, group + 1 < groups && !lastOfRegion};
        for (size_t i = 0; i < kStatementsPerGroup; ++i) emit(Statement(random, context));
    }
    return text;
}

} // namespace lumo::bench
