// The symbol tables seen from outside: lookups with their reference counts, the value
// of a name in an expression, the fix-up pass that encodes again the statements that
// named symbols defined further down, and the two reports that close an assembly.
#include "devtools/Z80Assembler.h"

#include <algorithm>
#include <sstream>

#include "devtools/Z80Instruction.h"
#include "foundation/HexText.h"
#include "platform/Clock.h"

namespace zude80 {

namespace {

// Looks symbols up by name and counts each hit, which is how the closing report knows what was
// never used. ResolveSymbol goes through the same counted lookups, so evaluating an expression
// marks its symbols as used. The fix-up pass resets the per-pass state and replays each recorded
// statement from its saved position and scope. It has to run before the unreferenced report, or
// uses that resolve only then would be missed, and before the statistics, which need the end time
// it sets.
template <class Record>
Record* FindCounted(SymbolTable<Record>& table, std::string_view name)
{
    const auto found = table.find(name);
    if (found == table.end()) return nullptr;
    ++found->second.references;
    return &found->second;
}

// Sends "Total <count> <kind>. " and the verdict, then the unreferenced lines and an
// empty line.
void SendSection(const Z80Assembler::LineSink& sink, size_t total, const char* kind,
                 const std::vector<std::string>& unreferenced)
{
    // An empty table also gets the first verdict: "Total 0 labels. All were referenced."
    sink("Total " + std::to_string(total) + " " + kind + ". " +
         (unreferenced.empty() ? "All were referenced." : "Of those, the following were unreferenced:"));
    for (const std::string& line : unreferenced) sink(line);
    sink("");
}

} // namespace

// A hit counts as a use even if the caller only wants to know whether the name exists; a miss
// gives null and counts nothing.
Identifier* Z80Assembler::FindIdentifier(std::string_view name) { return FindCounted(m_identifiers, name); }

Label* Z80Assembler::FindLabel(std::string_view name) { return FindCounted(m_labels, name); }

StructDefinition* Z80Assembler::FindStruct(std::string_view name) { return FindCounted(m_structs, name); }

MacroDefinition* Z80Assembler::FindMacro(std::string_view name) { return FindCounted(m_macros, name); }

// Searches the table directly, so fetching the macro being worked on adds no reference. Fail must
// not return here, since the iterator is dereferenced next.
MacroDefinition& Z80Assembler::GetCurrentMacro()
{
    const auto found = m_macros.find(m_currentMacro);
    if (found == m_macros.end()) Fail("Internal error. Couldn't find current MACRO " + std::string(m_currentMacro), 0);
    return found->second;
}

// As with the current macro, the lookup is not counted and a missing name ends in Fail.
ReptBlock& Z80Assembler::GetRept(std::string_view name)
{
    const auto found = m_repts.find(name);
    if (found == m_repts.end()) Fail("Internal error. Couldn't find REPT " + std::string(name), 0);
    return found->second;
}

// Labels hide identifiers of the same name, and a STRUCT name alone gives its size. A
// name that finds a plain label but not the local label asked for fails without trying
// the STRUCTs and identifiers.
bool Z80Assembler::ResolveSymbol(std::string_view name, uint64_t& value)
{
    std::string_view first = name;
    std::string_view second;
    // Kept apart from the text of second, because "a." asks for a member with an empty name, which
    // is not the same as asking for "a".
    bool hasSecond = false;
    // A leading dot means a local of the current label: under "main", ".loop" splits into "main"
    // and "loop".
    if (!name.empty() && name.front() == '.') {
        first = m_currentLabel;
        second = name.substr(1);
        hasSecond = true;
    } else if (name.size() >= 3 && (name[0] == '_' || name[1] == '_')) {
        // _x.y and a_b.c are names of their own.
    } else if (const size_t dot = name.find('.'); dot != std::string_view::npos) {
        // Only the first dot splits, so "a.b.c" becomes "a" and "b.c".
        first = name.substr(0, dot);
        second = name.substr(dot + 1);
        hasSecond = true;
    }

    // Without a label, "Point.y" yields the bare offset of the member. With a label of that struct
    // type at $8000 and a member at offset 2, the result is $8002.
    std::string_view structName = first;
    uint64_t instanceAddress = 0;
    // The label is counted here, even if the local or member asked for then turns out to be
    // missing.
    if (const Label* label = first.empty() ? nullptr : FindLabel(first); label != nullptr) {
        if (!hasSecond) {
            // Only the address part is returned; the RAM page is not part of the value.
            value = label->address.address;
            return true;
        }
        if (label->structType.empty()) {
            const LocalLabel* local = label->FindLocal(second);
            if (local == nullptr) return false;
            value = local->address.address;
            return true;
        }
        structName = label->structType;
        instanceAddress = label->address.address;
    }

    // A member reached through a label counts a use of the STRUCT as well as of the label.
    if (const StructDefinition* structure = FindStruct(structName); structure != nullptr) {
        if (!hasSecond) {
            value = structure->size;
            return true;
        }
        const auto member = std::find_if(structure->members.begin(), structure->members.end(),
                                         [&](const StructMember& entry) { return entry.name == second; });
        if (member == structure->members.end()) return false;
        value = member->offset + instanceAddress;
        return true;
    }

    // Searches for the whole name, dots included, not the part before the dot. A text identifier
    // has no number to give, so it fails, though the lookup has counted it.
    const Identifier* identifier = FindIdentifier(name);
    if (identifier == nullptr || identifier->isText) return false;
    value = static_cast<uint64_t>(identifier->value);
    return true;
}

// Resets what belongs to a single pass. The symbol tables and the recorded forward references are
// not touched, since the fix-up pass needs both.
void Z80Assembler::StartPass(AssemblerPass pass)
{
    m_pass = pass;
    m_parseStates.resize(1);
    SelectPage(AssembledMemory::kFlatPage);
    m_statementByteCount = 0;
    m_statementAddress = 0;
    m_continue = true;
    m_macroDepth = 0;
    m_replayMode = ReplayMode::None;
    m_replayedRept = nullptr;
    m_currentLabel = {};
    ClearBlockNames();
    m_pendingStructType = {};
    m_reptNameUses.clear();
    m_linesRead = 0;
    m_passLines = 0;
    m_passBytes = 0;
    m_passExpandedLines = 0;
    // With this off, the encoder reports an unknown symbol as undefined instead of putting 0 in
    // its place. A pass that wants placeholders has to switch it on after this call.
    m_instruction->SetAllowForwardReferences(false);
}

void Z80Assembler::ResolveForwardReferences()
{
    StartPass(AssemblerPass::FixUp);
    if (m_options.trace) {
        m_log("Fixing up " + std::to_string(m_forwardReferences.size()) + " forward references...");
    }
    // One entry is pushed for the loop to overwrite; back() needs a stack that is not empty.
    m_includeStack.push_back(0);
    for (const ForwardReference& reference : m_forwardReferences) {
        // Errors name the file and line the statement came from.
        m_includeStack.back() = reference.fileIndex;
        m_currentFile = reference.fileIndex;
        // Restores the label the statement stood under, so that ".loop" finds the same local as it
        // would have there.
        m_currentLabel = reference.scope;
        // Page and address return to where the statement was first encoded, so the real values
        // land on the placeholder bytes.
        SelectPage(reference.address.ramPage);
        m_currentAddress.address = reference.address.address;
        m_lineText = reference.lineText;
        m_labelText = {};
        m_mnemonicText = reference.mnemonicText;
        m_tokens = reference.tokens;
        m_mnemonicColumn = reference.mnemonicColumn;
        m_statementEnd = reference.statementEnd;
        m_scanPosition = reference.scanPosition;
        m_sourceFiles[m_currentFile].line = reference.line;
        ProcessStatement();
    }
    // Read after the last replay, so the reported time includes the fix-ups.
    m_endTime = platform::GetClock().SteadyNanoseconds();
    m_includeStack.clear();
    if (m_options.trace) m_log("Fix-ups completed.");
}

void Z80Assembler::ReportUnreferenced(LineSink sink)
{
    if (!m_reportUnreferenced) return;
    m_statementByteCount = 0;
    if (m_currentFile < m_sourceFiles.size()) m_sourceFiles[m_currentFile].line = 0;

    std::vector<std::string> lines;
    for (const auto& [name, label] : m_labels) {
        // Imported labels are never listed as unreferenced, but they still count in the total.
        if (label.references == 0 && !label.imported) {
            lines.push_back("\t\t" + std::string(name) + " (" + utils::DollarHex4(label.address.address) + ")");
        }
    }
    SendSection(sink, m_labels.size(), "labels", lines);

    // The one vector serves all four sections and must be emptied between them.
    lines.clear();
    for (const auto& [name, identifier] : m_identifiers) {
        if (identifier.references == 0) {
            lines.push_back("\t\t" + std::string(name) + " (" + identifier.ToString() + ")");
        }
    }
    SendSection(sink, m_identifiers.size(), "identifiers", lines);

    lines.clear();
    for (const auto& [name, structure] : m_structs) {
        if (structure.references == 0) {
            lines.push_back(DefinedAt(name, structure.fileIndex, structure.line));
        }
    }
    SendSection(sink, m_structs.size(), "structs", lines);

    lines.clear();
    for (const auto& [name, macro] : m_macros) {
        if (macro.references == 0) {
            lines.push_back(DefinedAt(name, macro.fileIndex, macro.line));
        }
    }
    SendSection(sink, m_macros.size(), "macros", lines);
}

std::string Z80Assembler::DefinedAt(std::string_view name, uint64_t fileIndex, uint64_t line) const
{
    return "\t\t" + std::string(name) + " defined at " + SafeSourceFileName(fileIndex) + "(" + std::to_string(line) +
           ")";
}

void Z80Assembler::ReportStatistics()
{
    // The nanoseconds are divided as a double and narrowed afterwards: 1,500,000,000 gives 1.5.
    const float seconds = static_cast<float>(static_cast<double>(m_endTime - m_startTime) / 1'000'000'000.0);
    // Stored before the trace test, so the result carries the time even when nothing is logged.
    m_result.m_seconds = seconds;
    if (!m_options.trace) return;
    // A zero duration gives a rate of 0 instead of a division by zero; 3000 lines in 1.5 seconds
    // give 2000.
    const float rate = seconds == 0 ? 0.0F : static_cast<float>(m_result.m_lineCount) / seconds;
    std::ostringstream line;
    line << "Assembled " << m_result.m_lineCount << " lines in " << seconds << " seconds (" << rate << " lines/sec)";
    m_log(line.str());
    m_log("Forward references resolved: " + std::to_string(m_result.m_forwardReferenceCount));
    m_log("Undocumented instructions used: " + std::to_string(m_result.m_undocumentedCount));
}

} // namespace zude80
