// The reading half of the assembler: source files and the include stack, lines cut
// into label, mnemonic, operands and comment, and the statement processor that hands
// each statement to a directive, a STRUCT instance, a MACRO call or the encoder.
#include "devtools/Z80Assembler.h"

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <system_error>

#include "devtools/Z80Instruction.h"
#include "foundation/AsciiCase.h"
#include "foundation/ByteSpan.h"
#include "foundation/DataSource.h"
#include "foundation/FsPath.h"
#include "foundation/HexText.h"
#include "foundation/Suggestions.h"

namespace zude80 {

namespace {

constexpr size_t kMaxSourceSize = 33'554'432;
constexpr size_t kMaxIncludeDepth = 30;
// What one pass may read, counting every reading of an included file and every line of
// a MACRO expansion or REPT replay, so that a source that multiplies itself ends.
constexpr uint64_t kMaxLinesPerPass = 16'777'216;
constexpr uint64_t kMaxBytesPerPass = 268'435'456;
// What MACRO expansions and REPT replays may make in one pass: eight times the largest
// REPT of one line (its ENDR is replayed too), more than any real program needs, yet a
// source that doubles itself through nested MACROs stops within a fraction of a second.
constexpr uint64_t kMaxExpandedLinesPerPass = 1'048'576;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsAsciiAlphanumeric(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string_view TrimEnd(std::string_view text)
{
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool DirectiveRuns(AssemblerDirective kind, ParseState state)
{
    switch (state) {
    // A conditional block inside a skipped block is skipped whole, so it must be seen
    // to open and close.
    case ParseState::WaitingForEndif:
        return kind == AssemblerDirective::EndIf || kind == AssemblerDirective::Else ||
               kind == AssemblerDirective::If || kind == AssemblerDirective::IfDef ||
               kind == AssemblerDirective::IfNDef;
    case ParseState::Macro:
    case ParseState::Rept: return kind == AssemblerDirective::EndM || kind == AssemblerDirective::EndR;
    default: return true;
    }
}

bool DefinesLabels(ParseState state)
{
    return state == ParseState::Code || state == ParseState::IfTrue || state == ParseState::Proc;
}

bool IsRecording(ParseState state) { return state == ParseState::Macro || state == ParseState::Rept; }

bool OpensRecording(AssemblerDirective kind)
{
    return kind == AssemblerDirective::Macro || kind == AssemblerDirective::Rept;
}

} // namespace

LSError Z80Assembler::Include(const std::shared_ptr<DataSource>& source)
{
    if (source->kind == DATASOURCE_FILE || source->kind == DATASOURCE_ARCHIVE_MEMBER) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(platform::ToFsPath(source->path), error);
        if (error) Fail("Include: Unable to make path absolute: " + source->GetFullNameUtf8(), 0);
        source->path = platform::FromFsPath(absolute);
        source->SetArchiveMember(source->member);
    }

    // A file met again is read again from the bytes loaded the first time. Names are
    // compared whole, so two members of one archive stay two files.
    const auto known = std::find_if(m_sourceFiles.begin(), m_sourceFiles.end(), [&](const SourceFile& file) {
        return utils::EqualIgnoringAsciiCase(file.source->fullName, source->fullName);
    });
    const uint64_t index = known != m_sourceFiles.end() ? known->index : AddSourceFile(source).index;

    if (m_includeStack.size() >= kMaxIncludeDepth) {
        Fail("Include: reached maximum nesting level of " + std::to_string(kMaxIncludeDepth) + " files",
             m_mnemonicColumn);
    }
    m_includeStack.push_back(index);
    m_currentFile = index;

    const std::vector<uint8_t>& bytes = m_sourceFiles[index].source->bytes;
    utils::ForEachLine(ByteSpan(bytes), [this](std::string_view line, size_t lineIndex) {
        ++m_linesRead;
        return ProcessLine(line, lineIndex);
    });

    m_includeStack.pop_back();
    if (!m_includeStack.empty()) m_currentFile = m_includeStack.back();
    return LS_OK;
}

SourceFile& Z80Assembler::AddSourceFile(const std::shared_ptr<DataSource>& source)
{
    // Text given in memory is already there; an empty text is a source without lines.
    bool loaded = false;
    if (source->kind == DATASOURCE_MEMORY) {
        loaded = source->bytes.size() <= kMaxSourceSize;
    } else {
        source->acceptedExtensions.clear();
        loaded = source->Load(source->bytes, kMaxSourceSize);
    }
    if (!loaded) Fail("Include: Unable to load: " + source->GetFullNameUtf8(), 0);
    return m_sourceFiles.emplace_back(SourceFile{source, 0, m_sourceFiles.size()});
}

bool Z80Assembler::ProcessLine(std::string_view line, uint64_t lineIndex)
{
    m_sourceFiles[m_currentFile].line = lineIndex + 1;
    m_passBytes += line.size();
    if (++m_passLines > kMaxLinesPerPass || m_passBytes > kMaxBytesPerPass) {
        Fail("Source too large: more than " + std::to_string(kMaxLinesPerPass) + " lines or " +
                 std::to_string(kMaxBytesPerPass) + " bytes in one pass, MACRO and REPT expansions included",
             0);
    }
    if (m_replayMode != ReplayMode::None && ++m_passExpandedLines > kMaxExpandedLinesPerPass) {
        Fail("MACRO and REPT expansions too large: more than " + std::to_string(kMaxExpandedLinesPerPass) +
                 " lines made in one pass",
             0);
    }
    if (m_options.trace) {
        std::ostringstream trace;
        trace << utils::FormatPagedAddress(m_currentAddress) << std::setw(6) << lineIndex + 1 << ": " << line;
        m_log(trace.str());
    }

    m_lineText = line;
    m_labelText = {};
    m_mnemonicText = {};
    m_tokens.clear();
    m_mnemonicColumn = 0;
    m_statementEnd = line.size();
    m_scanPosition = 0;
    uint64_t start = 0;
    for (std::string_view token = NextToken(line, m_scanPosition, start); !token.empty();
         token = NextToken(line, m_scanPosition, start)) {
        if (token.front() == ';') {
            m_statementEnd = start;
            break;
        }
        if (start == 0) {
            m_labelText = token;
        } else if (m_mnemonicText.empty()) {
            m_mnemonicText = token;
            m_mnemonicColumn = start;
        } else {
            m_tokens.push_back(StatementToken{token, start});
        }
    }
    ProcessStatement();
    return m_continue;
}

// Blanks, tabs, commas and colons separate tokens; quoted text stays whole, except an
// apostrophe after a letter or digit (AF'); ";" starts the comment, which is a token
// of its own running to the end of the line.
std::string_view Z80Assembler::NextToken(std::string_view line, uint64_t& cursor, uint64_t& tokenStart)
{
    while (true) {
        while (cursor < line.size() && (IsBlank(line[cursor]) || line[cursor] == ',')) ++cursor;
        if (cursor >= line.size()) return {};
        tokenStart = cursor;
        char quote = 0;
        uint64_t end = cursor;
        bool separatorConsumed = false;
        for (; end < line.size(); ++end) {
            const char c = line[end];
            if (quote != 0) {
                if (c == quote) quote = 0;
                continue;
            }
            if (c == '"' || c == '\'') {
                if (!(c == '\'' && end >= tokenStart + 2 && IsAsciiAlphanumeric(line[end - 1]))) quote = c;
                continue;
            }
            if (c == ';') {
                if (end == tokenStart) end = line.size();
                break;
            }
            if (IsBlank(c) || c == ',' || c == ':') {
                separatorConsumed = true;
                break;
            }
        }
        cursor = separatorConsumed ? end + 1 : end;
        // A colon standing alone ("label : nop") separates like a blank.
        if (end > tokenStart) return line.substr(tokenStart, end - tokenStart);
    }
}

const std::vector<std::string>& Z80Assembler::GetDirectiveNames() { return m_directiveNames; }

const Z80Assembler::DirectiveEntry* Z80Assembler::FindDirective(std::string_view mnemonic)
{
    m_directiveKey.assign(mnemonic);
    for (char& c : m_directiveKey) c = utils::AsciiUpper(c);
    const auto found = m_directives.find(m_directiveKey);
    return found == m_directives.end() ? nullptr : &found->second;
}

void Z80Assembler::ProcessStatement()
{
    m_pendingStructType = {};
    m_statementByteCount = 0;
    m_statementAddress = m_currentAddress.address;
    const std::string_view reptName = m_currentRept;
    ParseState state = TopState();

    Label* label = nullptr;
    if (!m_labelText.empty() && state != ParseState::WaitingForEndif) {
        const size_t bad = m_pass == AssemblerPass::Listing ? std::string_view::npos : BadNameCharacter(m_labelText);
        if (bad != std::string_view::npos) Fail("Invalid label format: " + std::string(m_labelText), bad);
        if (DefinesLabels(state)) {
            label = DefineLabel();
        } else if (state == ParseState::Macro) {
            NoteMacroLocalLabel();
        } else if (state == ParseState::Rept) {
            NoteReptLocalLabel();
        }
    }

    // The closing ENDM or ENDR is recorded too: its directive runs only below.
    if (m_pass != AssemblerPass::Listing) {
        if (state == ParseState::Macro) {
            GetCurrentMacro().body.push_back(m_lineText);
        } else if (state == ParseState::Rept) {
            GetRept(m_currentRept).body.push_back(ReptLine{GetCurrentLine(), m_lineText});
        }
    }

    const DirectiveEntry* directive = m_mnemonicText.empty() ? nullptr : FindDirective(m_mnemonicText);
    // Recorded, such a block would open only on replay, where the body's own closing line
    // is ignored and no longer closes it: it is refused as soon as it is read.
    if (directive != nullptr && IsRecording(state) && OpensRecording(directive->kind)) CheckNesting(state);
    bool directiveRan = false;
    if (directive != nullptr) {
        if (DirectiveRuns(directive->kind, state)) {
            (this->*directive->handler)();
            directiveRan = true;
        }
        state = TopState();
    }

    MacroDefinition* macro = nullptr;
    if (state != ParseState::WaitingForEndif && !m_mnemonicText.empty()) {
        StructDefinition* structure = m_structs.empty() ? nullptr : FindStruct(m_mnemonicText);
        if (structure != nullptr) {
            m_pendingStructType = m_mnemonicText;
            if (!IsRecording(state)) InstantiateStruct(m_mnemonicText, *structure, label);
        } else if (directive == nullptr) {
            macro = m_macros.empty() ? nullptr : FindMacro(m_mnemonicText);
            if (macro != nullptr) {
                if (m_tokens.size() != macro->parameters.size()) {
                    Fail("MACRO " + std::string(m_mnemonicText) + " : Expected " +
                             std::to_string(macro->parameters.size()) + " parameters, but got " +
                             std::to_string(m_tokens.size()),
                         0);
                }
            } else if (!IsRecording(state)) {
                EncodeStatement(state);
            }
        }
    }

    if (m_pass == AssemblerPass::Listing) {
        WriteListingLine(state, directive != nullptr ? directive->kind : AssemblerDirective::None);
    }
    if (macro != nullptr && !IsRecording(state)) ExpandMacro(m_mnemonicText, *macro);
    if (directiveRan && directive->kind == AssemblerDirective::EndR && m_replayMode != ReplayMode::Rept) {
        ReplayRept(reptName);
    }
}

void Z80Assembler::InstantiateStruct(std::string_view name, const StructDefinition& definition, Label* label)
{
    for (const StructMember& member : definition.members) EmitBytes(member.bytes);
    if (m_pass != AssemblerPass::Listing && label != nullptr) label->structType = name;
}

void Z80Assembler::EncodeStatement(ParseState state)
{
    const uint64_t end = std::min<uint64_t>(m_statementEnd, m_lineText.size());
    const std::string_view text = TrimEnd(m_lineText.substr(m_mnemonicColumn, end - m_mnemonicColumn));
    m_instruction->SetAddress(m_currentAddress.address);
    const int code = m_instruction->Assemble(text);
    if (code == Z80Instruction::kUnknownInstruction) {
        std::string message = "Unrecognised directive or mnemonic '" + std::string(m_mnemonicText) + "'";
        utils::SuggestSimilar(GetDirectiveNames(), std::string(m_mnemonicText), message);
        Fail(message, m_mnemonicColumn);
    }
    if (code != Z80Instruction::kOk) {
        // Only the first pass may leave a name for later.
        const bool unresolved = code == Z80Instruction::kUndefinedSymbol && m_pass != AssemblerPass::Main;
        Fail(std::string(unresolved ? "Failed to resolve \"" : "Assembler error \"") + std::string(text) + "\": #" +
                 std::to_string(code) + " " + Z80Instruction::ErrorMessage(code),
             m_instruction->GetErrorPosition() + m_mnemonicColumn);
    }
    if (m_pass == AssemblerPass::Main) {
        ++m_result.m_instructionCount;
        if (m_instruction->IsUndocumented()) ++m_result.m_undocumentedCount;
    }
    if (state == ParseState::Struct) {
        AddStructMember();
        return;
    }
    if (m_instruction->IsUnresolved()) RecordForwardReference();
    EmitBytes(m_instruction->GetBytes());
}

void Z80Assembler::RecordForwardReference()
{
    m_forwardReferences.push_back(ForwardReference{m_lineText, m_labelText, m_mnemonicText, m_tokens,
                                                   m_mnemonicColumn, m_statementEnd, m_scanPosition, m_currentLabel,
                                                   m_currentAddress, GetCurrentLine(), m_currentFile});
    ++m_result.m_forwardReferenceCount;
}

} // namespace zude80
