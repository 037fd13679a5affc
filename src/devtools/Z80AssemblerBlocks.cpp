// Blocks and labels: conditional assembly, STRUCT, MACRO, REPT and PROC blocks with the
// block stack they share, MACRO expansion and REPT replay with their parameter and
// local-label substitution, and the definition of labels.
#include "devtools/Z80Assembler.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "devtools/Z80Instruction.h"
#include "foundation/HexText.h"

namespace zude80 {

namespace {

constexpr int32_t kMaxMacroDepth = 100;
// A body label made unique per expansion: a dot and at least two more characters.
constexpr size_t kMinLocalLabelLength = 3;

bool IsWordCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.';
}

// The first occurrence of `word` from `from` on that has no letter, digit, "_" or "."
// on either side, or npos.
size_t FindWholeWord(std::string_view text, std::string_view word, size_t from)
{
    for (size_t at = text.find(word, from); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const size_t after = at + word.size();
        if ((at == 0 || !IsWordCharacter(text[at - 1])) && (after == text.size() || !IsWordCharacter(text[after]))) {
            return at;
        }
    }
    return std::string_view::npos;
}

// Words of a recorded line and what each becomes, applied in order.
using Replacements = std::vector<std::pair<std::string_view, std::string>>;

// Replaces the whole-word occurrences of each word in turn, the search going on after
// the inserted text. False, with `line` untouched, when no word occurs: the recorded
// line is then used as it is, without a copy.
bool Substitute(std::string_view recorded, const Replacements& replacements, std::string& line)
{
    bool copied = false;
    for (const auto& [word, replacement] : replacements) {
        if (!copied) {
            if (FindWholeWord(recorded, word, 0) == std::string_view::npos) continue;
            line.assign(recorded);
            copied = true;
        }
        for (size_t at = FindWholeWord(line, word, 0); at != std::string_view::npos;
             at = FindWholeWord(line, word, at + replacement.size())) {
            line.replace(at, word.size(), replacement);
        }
    }
    return copied;
}

bool IsBodyLocalLabel(std::string_view label)
{
    return label.size() >= kMinLocalLabelLength && label.front() == '.';
}

bool IsIfBlock(ParseState state) { return state == ParseState::IfTrue || state == ParseState::WaitingForEndif; }

// The directives that open and close each kind of block, for the report of a block that
// the source never closes.
struct BlockWords {
    ParseState state;
    const char* opening;
    const char* closing;
};

constexpr BlockWords kBlockWords[] = {
    {ParseState::Struct, "STRUCT", "ENDS"}, {ParseState::Macro, "MACRO", "ENDM"},
    {ParseState::Rept, "REPT", "ENDR"},     {ParseState::IfTrue, "IF", "ENDIF"},
    {ParseState::WaitingForEndif, "IF", "ENDIF"},
    {ParseState::Proc, "PROC", "ENDP"},
};

} // namespace

// ---- The block stack -------------------------------------------------------------------

void Z80Assembler::CheckNesting(ParseState state)
{
    for (const ParseStateEntry& entry : m_parseStates) {
        if (entry.state == state) FailNested(state, entry.fileIndex, entry.line);
    }
}

void Z80Assembler::FailNested(ParseState state, uint64_t fileIndex, uint64_t line)
{
    Fail(std::string("Nested ") + ParseStateName(state) + " not allowed - previous one at " +
             SafeSourceFileName(fileIndex) + "(" + std::to_string(line) + ")",
         m_mnemonicColumn);
}

void Z80Assembler::PushBlock(ParseState state)
{
    m_parseStates.push_back(ParseStateEntry{state, m_currentFile, GetCurrentLine(), false});
}

// The base entry is Code, which no closing directive names, so it is never removed.
void Z80Assembler::PopBlock(ParseState state, const char* message)
{
    if (TopState() != state) Fail(message, m_mnemonicColumn);
    m_parseStates.pop_back();
}

// A block still open when the source ends has taken the rest of the source into itself:
// the innermost one, the first whose closing line is missing, is reported.
void Z80Assembler::CheckBlocksClosed()
{
    const ParseStateEntry& open = m_parseStates.back();
    if (open.state == ParseState::Code) return;
    const auto words = std::find_if(std::begin(kBlockWords), std::end(kBlockWords),
                                    [&](const BlockWords& entry) { return entry.state == open.state; });
    Fail(std::string(words->opening) + " without " + words->closing + " - opened at " +
             SafeSourceFileName(open.fileIndex) + "(" + std::to_string(open.line) + ")",
         m_lineText.size());
}

void Z80Assembler::ClearBlockNames()
{
    m_currentStruct = {};
    m_currentMacro = {};
    m_currentRept = {};
}

// ---- Conditional blocks ------------------------------------------------------------------

// Inside a skipped block an IF opens a skipped block of its own, without looking at its
// condition, so that its ENDIF closes it and not the block around it.
bool Z80Assembler::SkipNestedIf()
{
    if (TopState() != ParseState::WaitingForEndif) return false;
    PushBlock(ParseState::WaitingForEndif);
    return true;
}

void Z80Assembler::DirectiveIf()
{
    if (SkipNestedIf()) return;
    if (m_tokens.empty()) Fail("Missing argument", m_statementEnd);
    int64_t value = 0;
    Evaluate(GetArgumentsText(), value, GetFirstArgumentColumn(), false);
    PushIfBlock(value != 0);
}

// Only identifiers count: labels, EQU values, STRUCTs and MACROs do not.
void Z80Assembler::DirectiveIfDef()
{
    if (SkipNestedIf()) return;
    ExpectArguments(1);
    PushIfBlock(FindIdentifier(m_tokens.front().text) != nullptr);
}

void Z80Assembler::DirectiveIfNDef()
{
    if (SkipNestedIf()) return;
    ExpectArguments(1);
    PushIfBlock(FindIdentifier(m_tokens.front().text) == nullptr);
}

void Z80Assembler::PushIfBlock(bool condition)
{
    PushBlock(condition ? ParseState::IfTrue : ParseState::WaitingForEndif);
}

// The ELSE of a block inside a skipped block changes nothing: the whole block is skipped.
void Z80Assembler::DirectiveElse()
{
    if (m_parseStates.size() >= 2 && m_parseStates[m_parseStates.size() - 2].state == ParseState::WaitingForEndif) {
        return;
    }
    ParseStateEntry& top = m_parseStates.back();
    if (top.elseSeen) Fail("Multiple ELSEs", m_mnemonicColumn);
    if (!IsIfBlock(top.state)) Fail("ELSE outside of an IF", m_mnemonicColumn);
    top.state = top.state == ParseState::IfTrue ? ParseState::WaitingForEndif : ParseState::IfTrue;
    top.elseSeen = true;
}

// An ENDIF closes only an IF block: one that would close a STRUCT or PROC, or meets no
// open block at all, is refused.
void Z80Assembler::DirectiveEndIf()
{
    ExpectArguments(0);
    if (!IsIfBlock(TopState())) Fail("ENDIF outside of an IF", m_mnemonicColumn);
    m_parseStates.pop_back();
}

// ---- STRUCT ------------------------------------------------------------------------------

size_t Z80Assembler::BadNameCharacter(std::string_view name)
{
    if (name == ".") return 0;
    const auto bad = std::find_if(name.begin(), name.end(), [](char c) { return !IsWordCharacter(c); });
    return bad == name.end() ? std::string_view::npos : static_cast<size_t>(bad - name.begin());
}

void Z80Assembler::DirectiveStruct()
{
    ExpectSomeArgument();
    const StatementToken& name = m_tokens.front();
    m_currentStruct = name.text;
    if (m_pass != AssemblerPass::Listing) {
        CheckNesting(ParseState::Struct);
        if (const size_t bad = BadNameCharacter(name.text); bad != std::string_view::npos) {
            Fail("Bad STRUCT name: " + std::string(name.text), name.column + bad);
        }
        if (const StructDefinition* existing = FindStruct(name.text); existing != nullptr) {
            Fail("STRUCT " + std::string(name.text) + " already defined in " + SafeSourceFileName(existing->fileIndex) +
                     "(" + std::to_string(existing->line) + ")",
                 name.column);
        }
        int64_t size = 0;
        if (m_tokens.size() >= 2) Evaluate(TextFromArgument(1), size, m_tokens[1].column, true);
        m_structs[name.text] = StructDefinition{m_currentFile, GetCurrentLine(), static_cast<uint16_t>(size), {}, 0};
    }
    PushBlock(ParseState::Struct);
}

void Z80Assembler::DirectiveEndS()
{
    ExpectArguments(0);
    PopBlock(ParseState::Struct, "ENDS outside of STRUCT");
    m_currentStruct = {};
}

// An instruction or data statement inside a STRUCT block becomes a member named by the
// statement's label, at the STRUCT's size so far.
void Z80Assembler::AddStructMember()
{
    if (m_labelText.empty()) Fail("Expected lable within STRUCT block " + std::string(m_lineText), 0);
    if (m_pass == AssemblerPass::Listing) return;
    const auto found = m_structs.find(m_currentStruct);
    if (found == m_structs.end()) {
        Fail("Internal error. Couldn't find current STRUCT " + std::string(m_currentStruct), 0);
    }
    StructDefinition& structure = found->second;
    const bool duplicate = std::any_of(structure.members.begin(), structure.members.end(),
                                       [&](const StructMember& member) { return member.name == m_labelText; });
    if (duplicate) {
        Fail("Duplicate member " + std::string(m_labelText) + " in STRUCT " + std::string(m_currentStruct), 0);
    }
    const std::vector<uint8_t>& bytes = m_instruction->GetBytes();
    structure.members.push_back(StructMember{m_labelText, bytes, structure.size, m_instruction->IsInstruction()});
    structure.size = static_cast<uint16_t>(structure.size + bytes.size());
}

// ---- MACRO -------------------------------------------------------------------------------

void Z80Assembler::DirectiveMacro()
{
    ExpectSomeArgument();
    const StatementToken& name = m_tokens.front();
    m_currentMacro = name.text;
    if (m_pass != AssemblerPass::Listing) {
        CheckNesting(ParseState::Macro);
        if (const size_t bad = BadNameCharacter(name.text); bad != std::string_view::npos) {
            Fail("Bad MACRO name: " + std::string(name.text), name.column + bad);
        }
        if (const MacroDefinition* existing = FindMacro(name.text); existing != nullptr) {
            Fail("MACRO " + std::string(name.text) + " already defined in " + SafeSourceFileName(existing->fileIndex) +
                     "(" + std::to_string(existing->line) + ")",
                 name.column);
        }
        MacroDefinition macro;
        for (size_t i = 1; i < m_tokens.size(); ++i) {
            const StatementToken& parameter = m_tokens[i];
            if (BadNameCharacter(parameter.text) != std::string_view::npos) {
                Fail("Bad MACRO parameter name \"" + std::string(parameter.text) + "\"", parameter.column);
            }
            if (std::find(macro.parameters.begin(), macro.parameters.end(), parameter.text) != macro.parameters.end()) {
                Fail("Duplicate MACRO parameter name \"" + std::string(parameter.text) + "\" in MACRO " +
                         std::string(name.text),
                     parameter.column);
            }
            macro.parameters.push_back(parameter.text);
        }
        macro.fileIndex = m_currentFile;
        macro.line = GetCurrentLine();
        m_macros[name.text] = std::move(macro);
    }
    PushBlock(ParseState::Macro);
}

void Z80Assembler::NoteMacroLocalLabel()
{
    if (m_pass != AssemblerPass::Main || !IsBodyLocalLabel(m_labelText)) return;
    if (!GetCurrentMacro().localLabels.insert(m_labelText).second) {
        Fail("Duplicate label " + std::string(m_labelText) + " in MACRO " + std::string(m_currentMacro), 0);
    }
}

void Z80Assembler::DirectiveEndM()
{
    if (m_replayMode == ReplayMode::Macro) return;
    PopBlock(ParseState::Macro, "ENDM outside of MACRO");
    // Only its own name: a STRUCT around the MACRO still takes members after it.
    m_currentMacro = {};
}

// Each body line, with the call's arguments put in for the parameters and each local
// label made unique by the MACRO's name and the address of the call, is processed as
// the line of the definition it came from.
void Z80Assembler::ExpandMacro(std::string_view name, MacroDefinition& macro)
{
    if (++m_macroDepth > kMaxMacroDepth) Fail("Maximum macro recursion depth reached", m_mnemonicColumn);
    Replacements replacements;
    for (size_t p = 0; p < macro.parameters.size(); ++p) {
        if (m_tokens[p].text != macro.parameters[p]) replacements.emplace_back(macro.parameters[p], m_tokens[p].text);
    }
    const std::string localSuffix =
        std::string("_").append(name).append("_").append(utils::Hex4(m_currentAddress.address));
    for (const std::string_view local : macro.localLabels) {
        replacements.emplace_back(local, std::string(local).append(localSuffix));
    }
    uint64_t lineIndex = macro.line;
    std::string line;
    for (size_t i = 0; i < macro.body.size() && m_continue; ++i) {
        m_replayMode = ReplayMode::Macro;
        const std::string_view recorded = macro.body[i];
        ProcessLine(Substitute(recorded, replacements, line) ? KeepString(line) : recorded, lineIndex++);
    }
    --m_macroDepth;
    m_replayMode = ReplayMode::None;
}

// ---- REPT --------------------------------------------------------------------------------

// The block is named by the current main label and the program counter. A second block
// of the same name in one pass gets "_2" and so on, so that it keeps its own lines while
// a later pass still meets the blocks in the same order.
std::string_view Z80Assembler::NextReptName()
{
    std::string name = std::string(m_currentLabel) + "_" + utils::Hex4(m_currentAddress.address);
    const uint32_t uses = ++m_reptNameUses[name];
    if (uses > 1) name.append("_").append(std::to_string(uses));
    return KeepString(std::move(name));
}

void Z80Assembler::DirectiveRept()
{
    CheckNesting(ParseState::Rept);
    // A REPT reached while a body is replayed (an INCLUDE in the body) would take the
    // body's closing ENDR, which a replay ignores, and swallow the rest of the source.
    if (m_replayedRept != nullptr) FailNested(ParseState::Rept, m_replayedRept->fileIndex, m_replayedRept->line);
    m_reptCount = static_cast<uint64_t>(EvaluateArgument(true));
    m_currentRept = NextReptName();
    m_repts.try_emplace(m_currentRept, ReptBlock{{}, {}, m_currentFile, GetCurrentLine()});
    PushBlock(ParseState::Rept);
}

void Z80Assembler::NoteReptLocalLabel()
{
    if (m_pass != AssemblerPass::Main || !IsBodyLocalLabel(m_labelText)) return;
    ReptBlock& block = GetRept(m_currentRept);
    if (!block.localLabels.insert(m_labelText).second) {
        Fail("Duplicate label " + std::string(m_labelText) + " in REPT in file " + SafeSourceFileName(block.fileIndex) +
                 "(" + std::to_string(block.line) + ")",
             0);
    }
}

void Z80Assembler::DirectiveEndR()
{
    if (m_replayMode == ReplayMode::Rept) return;
    PopBlock(ParseState::Rept, "ENDR outside of REPT");
    m_currentRept = {};
}

// The recorded lines, the count of times, each under the line number it was recorded
// at, with each local label made unique by the block's name and the iteration.
void Z80Assembler::ReplayRept(std::string_view name)
{
    ReptBlock& block = GetRept(name);
    const uint64_t count = m_reptCount;
    m_replayedRept = &block;
    std::string line;
    for (uint64_t iteration = 0; iteration < count && m_continue; ++iteration) {
        Replacements replacements;
        const std::string localSuffix = std::string("_").append(name).append("_").append(std::to_string(iteration));
        for (const std::string_view local : block.localLabels) {
            replacements.emplace_back(local, std::string(local).append(localSuffix));
        }
        for (size_t i = 0; i < block.body.size() && m_continue; ++i) {
            m_replayMode = ReplayMode::Rept;
            const ReptLine recorded = block.body[i];
            ProcessLine(Substitute(recorded.text, replacements, line) ? KeepString(line) : recorded.text,
                        recorded.line - 1);
        }
    }
    m_replayMode = ReplayMode::None;
    m_replayedRept = nullptr;
}

// ---- PROC --------------------------------------------------------------------------------

void Z80Assembler::DirectiveProc()
{
    CheckNesting(ParseState::Proc);
    PushBlock(ParseState::Proc);
}

void Z80Assembler::DirectiveEndP() { PopBlock(ParseState::Proc, "ENDP outside of PROC"); }

// ---- Labels ------------------------------------------------------------------------------

// A main label becomes the scope of local labels in every pass and is made in the first;
// a local label (".name") is added to the current main label. Both take the address at
// which the statement begins.
Label* Z80Assembler::DefineLabel()
{
    const std::string_view name = m_labelText;
    if (name.front() != '.') {
        m_currentLabel = name;
        if (m_pass != AssemblerPass::Main) return nullptr;
        if (const Label* existing = FindLabel(name); existing != nullptr) {
            Fail("Label " + std::string(name) + " already defined at address " +
                     utils::FormatPagedAddress(existing->address),
                 0);
        }
        Label& label = m_labels[name];
        label.address = m_currentAddress;
        return &label;
    }
    if (m_pass == AssemblerPass::Listing) return nullptr;
    if (m_currentLabel.empty()) Fail("Use of local label outside of main label", 0);
    Label* main = FindLabel(m_currentLabel);
    if (main == nullptr) Fail("Internal error. Couldn't find current label " + std::string(m_currentLabel), 0);
    const std::string_view local = name.substr(1);
    if (!main->AddLocal(local, m_currentAddress)) Fail("Duplicate local label: ." + std::string(local), 0);
    return nullptr;
}

} // namespace zude80
