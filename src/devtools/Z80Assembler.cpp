// The assembler object and one assembly from start to end: the reset that every
// assembly begins with, the passes in order, and the report of a failure.
#include "devtools/Z80Assembler.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "devtools/Z80AsmExpressionEvaluator.h"
#include "devtools/Z80Instruction.h"
#include "foundation/AsciiCase.h"
#include "foundation/DataSource.h"
#include "platform/Clock.h"

namespace zude80 {

namespace {

// Each tab becomes exactly one blank, so the text keeps its length and a column counted in the
// source line still points at the same character.
std::string TabsToBlanks(std::string_view text)
{
    std::string result(text);
    std::replace(result.begin(), result.end(), '\t', ' ');
    return result;
}

} // namespace

const std::vector<std::string> Z80Assembler::kExecuteModes = {"AUTO", "IMMEDIATE", "TAPE"};
const std::vector<std::string> Z80Assembler::kImportTypes = {"SYSVARS"};
const std::vector<std::string> Z80Assembler::kNoMachine = {"NONE"};

const char* ParseStateName(ParseState state)
{
    switch (state) {
    case ParseState::Code: return "Code";
    case ParseState::Struct: return "Struct";
    case ParseState::Macro: return "Macro";
    case ParseState::Rept: return "Rept";
    case ParseState::WaitingForEndif: return "Waiting For Endif";
    case ParseState::Proc: return "Proc";
    default: return "Unknown ParseState";
    }
}

std::string Identifier::ToString() const { return isText ? std::string(text) : std::to_string(value); }

// Only text gets quotes: the text abc gives "abc" with them, the number 1 plain 1.
std::string Identifier::ToQuotedString() const
{
    return isText ? std::string("\"").append(text).append("\"") : std::to_string(value);
}

// Members are built in the order of their declaration, so m_evaluator must stay declared ahead of
// m_instruction, which is handed a reference to it.
Z80Assembler::Z80Assembler(LogCallback log)
    : m_evaluator(std::make_unique<Z80AsmExpressionEvaluator>(*this))
    , m_instruction(std::make_unique<Z80Instruction>(*m_evaluator))
    , m_log(std::move(log))
{
}

// Defined here, where the evaluator and instruction classes are complete types, as their
// unique_ptr members need.
Z80Assembler::~Z80Assembler() = default;

void Z80Assembler::Fail(const std::string& message, uint64_t column) { throw AssemblerError(message, column); }

LSError Z80Assembler::Assemble(const Options& options)
{
    m_options = options;
    Reset();
    m_startTime = platform::GetClock().SteadyNanoseconds();
    // The bottom entry of the block stack, which Reset has just emptied; TopState reads back() and
    // needs at least one entry.
    m_parseStates.push_back(ParseStateEntry{});
    try {
        if (!m_options.source) Fail("Include: no source given", 0);
        Include(m_options.source);
        CheckBlocksClosed();
        m_result.m_lineCount = m_linesRead;
        ResolveForwardReferences();
        // Follows the fix-up pass because a lookup made there counts as a reference too.
        ReportUnreferenced(m_log);
        ReportStatistics();
        GenerateOutputFiles();
    } catch (const AssemblerError& error) {
        m_listing.Discard();
        ReportError(error.what(), error.column);
        return LS_ASSEMBLER_ERROR;
    } catch (const std::exception& error) {
        // Not the assembler's own (memory, file system): reported all the same.
        m_listing.Discard();
        ReportError(error.what(), 0);
        return LS_ASSEMBLER_ERROR;
    }
    return LS_OK;
}

void Z80Assembler::Reset()
{
    if (m_directives.empty()) DefineDirectives();

    m_pages.clear();
    // Pointed into m_pages, whose elements are gone now.
    m_currentPage = nullptr;
    m_reportUnreferenced = false;
    m_pass = AssemblerPass::Main;
    m_replayMode = ReplayMode::None;
    m_replayedRept = nullptr;
    SelectPage(AssembledMemory::kFlatPage);

    m_statementByteCount = 0;
    m_statementAddress = 0;
    m_macroDepth = 0;
    m_linesRead = 0;
    m_passLines = 0;
    m_passBytes = 0;
    m_passExpandedLines = 0;
    m_continue = true;
    m_currentLabel = {};
    ClearBlockNames();
    m_pendingStructType = {};
    m_reptNameUses.clear();
    m_instruction->SetAllowForwardReferences(true);
    m_instruction->ClearPushList();

    m_parseStates.clear();
    m_lineText = {};
    m_labelText = {};
    m_mnemonicText = {};
    m_tokens.clear();
    m_mnemonicColumn = 0;
    m_statementEnd = 0;
    m_scanPosition = 0;

    m_identifiers.clear();
    m_labels.clear();
    m_structs.clear();
    m_macros.clear();
    m_repts.clear();
    m_forwardReferences.clear();
    // Emptied after the tables, since names are stored in them through views of these strings.
    m_keptStrings.clear();
    m_errorMessage.clear();
    m_includeStack.clear();
    m_currentFile = 0;
    m_target = MACHINE_ZXSPECTRUM48;
    m_targetHasBanks = false;

    m_result = AssemblyResult{};
    m_sourceFiles.clear();

    // Has to come after the clearing above, which would wipe these entries and their kept names.
    DefinePredefinedSymbol("_LUMOSCRIVE", Identifier{{}, false, 1, 0, false});
    DefinePredefinedSymbol("_VERSION", Identifier{kReleaseVersion, true, 0, 0, false});
    DefinePredefinedSymbol("_MANIFEST", Identifier{kReleaseManifest, true, 0, 0, false});
}

void Z80Assembler::DefinePredefinedSymbol(const char* name, const Identifier& value)
{
    Identifier& identifier = m_identifiers[KeepString(name)];
    identifier = value;
    // Counted as used from the start, so a source that never names it does not make it
    // unreferenced.
    identifier.references = 1;
    identifier.isMutable = false;
}

// Set elements never move, so the view holds until Reset clears the set. A text that is already
// kept yields a view of the existing copy.
std::string_view Z80Assembler::KeepString(std::string text) { return *m_keptStrings.insert(std::move(text)).first; }

void Z80Assembler::ReportError(const std::string& text, uint64_t column)
{
    const bool haveFile = m_currentFile < m_sourceFiles.size();
    const uint64_t line = haveFile ? m_sourceFiles[m_currentFile].line : 0;
    m_result.m_errorLine = line;
    m_result.m_errorFile = haveFile ? m_sourceFiles[m_currentFile].source->fullName : std::wstring();
    m_result.m_errorColumn = column;

    const std::string message = text.empty() ? std::string("Unknown exception") : text;
    if (line == 0) {
        m_errorMessage = message;
        m_log(m_errorMessage);
        return;
    }
    m_errorMessage = TabsToBlanks(SourceFileName(m_currentFile) + "(" + std::to_string(line) + ") : " + message);
    m_log(m_errorMessage);
    m_log(TabsToBlanks(m_lineText));
    // The column counts from 0: column 4 puts four blanks before the caret, under the fifth
    // character. A column past the end is cut to the line's length, so 200 in a line of 10
    // characters gives 10 blanks.
    m_log(std::string(std::min<uint64_t>(column, m_lineText.size()), ' ') + "^");
}

// Whole words only, and nullopt when none fits: "tape" in kExecuteModes gives 2.
std::optional<size_t> Z80Assembler::FindKeyword(const std::vector<std::string>& keywords, std::string_view word)
{
    for (size_t i = 0; i < keywords.size(); ++i) {
        if (utils::EqualIgnoringAsciiCase(keywords[i], word)) return i;
    }
    return std::nullopt;
}

// The index is not checked; ReportError gets here only with a nonzero line, which implies a valid
// m_currentFile.
std::string Z80Assembler::SourceFileName(uint64_t index) const
{
    return m_sourceFiles[index].source->GetFullNameUtf8();
}

// For callers whose index may be stale or unset: index 7 with three files loaded gives
// "bad_filenum_7".
std::string Z80Assembler::SafeSourceFileName(uint64_t index) const
{
    if (index >= m_sourceFiles.size()) return "bad_filenum_" + std::to_string(index);
    return SourceFileName(index);
}

} // namespace zude80
