// The state dump: every source file, page and table of the last assembly, written to
// the log for a developer who wants to see what the assembler made of a source.
#include "devtools/Z80Assembler.h"

#include <algorithm>
#include <utility>

#include "foundation/DataSource.h"
#include "foundation/HexText.h"

namespace zude80 {

namespace {

// Writes the assembler's tables as text through m_log, one headed section per table, with nested
// lines for the parts a record owns. Each heading takes its count from the table it introduces,
// and stored file indexes become names through SafeSourceFileName. The code here reads the tables
// directly and calls none of the Find lookups, which count a reference on each hit, so the
// reference counts it prints are those the assembly left behind.
std::string Quoted(const std::string& text) { return std::string("\"").append(text).append("\""); }

// The cast keeps the bit pattern of a negative value, so -1 is handed on as 0xFFFFFFFF.
std::string Hex8Of(int32_t value) { return std::string("$").append(utils::Hex8(static_cast<uint32_t>(value))); }

} // namespace

// The underline has one sign per byte of the title, so "3 Labels" gets eight of them.
void Z80Assembler::LogHeading(const std::string& title)
{
    m_log("");
    m_log(title);
    m_log(std::string(title.size(), '='));
    m_log("");
}

// The flag governs the last section alone; the others are written either way, with a heading even
// when their table is empty.
void Z80Assembler::DumpState(bool withForwardReferences)
{
    LogHeading("Assembler State Start");

    LogHeading(std::to_string(m_sourceFiles.size()) + " Source Files");
    for (const SourceFile& file : m_sourceFiles) {
        // The stored index starts at 0 and is shown from 1. The source pointer is followed without
        // a test, so each listed file must still hold its source.
        m_log("  #" + std::to_string(file.index + 1) + " Path: " + Quoted(file.source->GetFullNameUtf8()) +
              ". Size: " + std::to_string(file.source->bytes.size()));
    }

    LogHeading(std::to_string(m_pages.size()) + " Assembled RAM Pages");
    for (const auto& [page, memory] : m_pages) {
        m_log("  Page " + utils::DollarHex2(page) + ". Start: " + Hex8Of(memory.baseAddress) +
              ", Extent start: " + Hex8Of(memory.lowestWritten) + ", Extent end: " + Hex8Of(memory.highestWritten));
    }

    LogHeading(std::to_string(m_identifiers.size()) + " Identifiers");
    for (const auto& [name, identifier] : SortedByName(m_identifiers)) {
        m_log("  " + std::string(name) + " = " + identifier->ToQuotedString() + ". Mutable: " +
              utils::TrueFalse(identifier->isMutable) + ". Ref. count: " + std::to_string(identifier->references));
    }

    LogHeading(std::to_string(m_labels.size()) + " Labels");
    for (const auto& [name, label] : SortedByName(m_labels)) {
        // The line is built up first because the struct type is optional and the log takes a whole
        // line per call.
        std::string line = "  Name " + std::string(name) + "=" + utils::FormatPagedAddress(label->address) +
                           ". Ref. count: " + std::to_string(label->references) +
                           ". Local Variables: " + std::to_string(label->locals.size());
        if (!label->structType.empty()) line += ". Struct type: " + std::string(label->structType);
        m_log(line);
        for (const LocalLabel& local : label->locals) {
            m_log("    ." + std::string(local.name) + "=" + utils::FormatPagedAddress(local.address));
        }
    }

    LogHeading(std::to_string(m_structs.size()) + " STRUCTs");
    for (const auto& [name, structure] : SortedByName(m_structs)) {
        m_log("  STRUCT " + std::string(name) + ". Declared in " + Quoted(SafeSourceFileName(structure->fileIndex)) +
              "(" + std::to_string(structure->line) + "). Size " + std::to_string(structure->size) +
              " bytes. Ref. count " + std::to_string(structure->references) + ". Members " +
              std::to_string(structure->members.size()));
        // A member's size is the length of the bytes it holds, while its offset is stored
        // separately.
        for (const StructMember& member : structure->members) {
            m_log("    Member " + std::string(member.name) + ". Offset +" + std::to_string(member.offset) + ". Size " +
                  std::to_string(member.bytes.size()) + " bytes. Is instruction? " +
                  utils::TrueFalse(member.isInstruction));
        }
    }

    // Shared by the MACRO and REPT sections. The set is ordered, so the names come out sorted, and
    // an empty set writes nothing, not even a count.
    const auto logLocalLabels = [this](const std::set<std::string_view>& locals) {
        if (locals.empty()) return;
        m_log("    " + std::to_string(locals.size()) + " Local Labels");
        for (const std::string_view local : locals) m_log("    " + std::string(local));
    };

    LogHeading(std::to_string(m_macros.size()) + " MACROs");
    for (const auto& [name, macro] : SortedByName(m_macros)) {
        m_log("  MACRO " + std::string(name) + ". Declared in " + Quoted(SafeSourceFileName(macro->fileIndex)) + "(" +
              std::to_string(macro->line) + "). Number of parameters " + std::to_string(macro->parameters.size()) +
              ". Ref. count " + std::to_string(macro->references));
        if (!macro->parameters.empty()) {
            std::string parameters;
            for (const std::string_view parameter : macro->parameters) {
                // The text is empty only before the first name, so the separator goes between
                // names: a, b and c give "a, b, c".
                if (!parameters.empty()) parameters += ", ";
                parameters += parameter;
            }
            m_log("    Parameters: " + parameters);
        }
        m_log("    Definition (" + std::to_string(macro->body.size()) + " lines)");
        for (const std::string_view line : macro->body) m_log("      " + std::string(line));
        logLocalLabels(macro->localLabels);
    }

    LogHeading(std::to_string(m_repts.size()) + " REPTs");
    for (const auto& [name, block] : SortedByName(m_repts)) {
        m_log("  Reference Name " + std::string(name) + ". Declared in " +
              Quoted(SafeSourceFileName(block->fileIndex)) + "(" + std::to_string(block->line) + ")");
        m_log("    Repeated Block (" + std::to_string(block->body.size()) + " lines)");
        // Unlike a MACRO body, each repeated line carries a line number of its own, which is shown
        // after its text.
        for (const ReptLine& line : block->body) {
            m_log("    " + std::string(line.text) + " (line " + std::to_string(line.line) + ")");
        }
        logLocalLabels(block->localLabels);
    }

    if (withForwardReferences) {
        LogHeading(std::to_string(m_forwardReferences.size()) + " Forward References");
        // Counts by index because the position is printed, from 1. The order is the one in which
        // the fix-up pass replays the statements.
        for (size_t i = 0; i < m_forwardReferences.size(); ++i) {
            const ForwardReference& reference = m_forwardReferences[i];
            m_log("  #" + std::to_string(i + 1) + " Path " + Quoted(SafeSourceFileName(reference.fileIndex)) + "(" +
                  std::to_string(reference.line) + "). Scope: " + std::string(reference.scope) +
                  ". Address = " + utils::FormatPagedAddress(reference.address) +
                  ". Line: " + std::string(reference.lineText));
        }
    }

    LogHeading("Assembler State End");
}

} // namespace zude80
