#pragma once
// The records of the Z80 assembler: the states and passes it moves through, the symbol
// tables and what they hold, the statements it keeps for the fix-up pass, and the result
// record that the host and the scripts read after an assembly.
//
// Names are views, not copies: they point into the bytes of the loaded source files, or
// into the assembler's kept strings for text it made itself (REPT names, rewritten lines
// of MACRO and REPT replays). Both live until the next assembly starts, so the tables
// stay readable after Assemble returns, also after a failure.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/LSError.h"
#include "foundation/PagedAddress.h"

class DataSource;

namespace zude80 {

// The kind of the open block on top of the block stack: it decides what a statement
// does. Messages name the states by ParseStateName.
enum class ParseState : int32_t {
    Code = 0,
    Struct = 1,
    Macro = 2,           // recording a MACRO body
    Rept = 3,            // recording a REPT body
    IfTrue = 4,          // inside an IF block whose condition held
    WaitingForEndif = 5, // skipping a false IF block
    Proc = 6,
};

// "Code", "Struct", "Macro", "Rept", "Waiting For Endif", "Proc"; "Unknown ParseState"
// for any other value (IfTrue has no name of its own).
const char* ParseStateName(ParseState state);

enum class AssemblerPass : int32_t {
    Main = 0,    // the assembly
    FixUp = 1,   // the replay of statements that named symbols not yet defined
    Listing = 2, // the second run over the source that writes the listing
};

// Which recorded lines are being processed again.
enum class ReplayMode : int32_t {
    None = 0,
    Macro = 2,
    Rept = 3,
};

// How the host starts the program of an assembled source file.
enum class ExecuteMode : int32_t {
    Auto = 0,
    Immediate = 1,
    Tape = 2,
};

// The directive kinds; the listing lays out some kinds in their own way.
enum class AssemblerDirective : int32_t {
    None = 0,
    Align = 1,
    IncBin = 2,
    IncHex = 3,
    Device = 4,
    Include = 5,
    Display = 6,
    Org = 7,
    Bank = 8,
    Define = 9,
    Defl = 10,
    Equ = 11,
    If = 12,
    IfDef = 13,
    IfNDef = 14,
    EndIf = 15,
    Else = 16,
    Struct = 17,
    EndS = 18,
    Macro = 19,
    EndM = 20,
    Rept = 21,
    EndR = 22,
    Assert = 23,
    End = 24,
    Proc = 25,
    EndP = 26,
    SaveSymbols = 27,
    SaveListing = 28,
    SaveSnap = 29,
    SaveBin = 30,
    SaveHex = 31,
    SaveTape = 32,
    TapeInfo = 33,
    Local = 34,
    Unrefs = 35,
    Execute = 36,
    Import = 37,
    SetRegister = 38,
};

// One operand of a statement and the column at which it starts in its line.
struct StatementToken {
    std::string_view text;
    uint64_t column = 0;
};

// An open block and where it began.
struct ParseStateEntry {
    ParseState state = ParseState::Code;
    uint64_t fileIndex = 0;
    uint64_t line = 0; // 1-based
    bool elseSeen = false;
};

// A file read in this assembly.
struct SourceFile {
    std::shared_ptr<DataSource> source;
    uint64_t line = 0;  // 1-based number of the line being processed; 0 before the first
    uint64_t index = 0; // its own position in the list; the main source is 0
};

// A name made by DEFINE, DEFL or the predefined symbols.
struct Identifier {
    std::string_view text; // the text of a text identifier
    bool isText = false;
    int64_t value = 0;
    uint64_t references = 0;
    bool isMutable = false; // made by DEFL: may be defined again

    // The text, or the value in signed decimal.
    std::string ToString() const;
    // The same, with a text between double quotes.
    std::string ToQuotedString() const;
};

// The 64-bit FNV-1a hash of a name.
struct NameHash {
    size_t operator()(std::string_view name) const noexcept
    {
        uint64_t hash = 0xcbf29ce484222325ULL;
        for (const char c : name) {
            hash ^= static_cast<uint8_t>(c);
            hash *= 0x100000001b3ULL;
        }
        return static_cast<size_t>(hash);
    }
};

// A symbol table: names compared byte for byte, so case-sensitive.
template <class Record>
using SymbolTable = std::unordered_map<std::string_view, Record, NameHash>;

struct LocalLabel {
    std::string_view name; // without its dot
    PagedAddress address;
};

struct Label {
    PagedAddress address;
    std::vector<LocalLabel> locals;     // in definition order
    SymbolTable<size_t> localPositions; // each local's position in `locals`, by name
    std::string_view structType;        // the STRUCT of an instance, else empty
    uint64_t references = 0;
    bool imported = false; // a system variable brought in by IMPORT

    // The local label of that name (without its dot), or null.
    const LocalLabel* FindLocal(std::string_view name) const
    {
        const auto found = localPositions.find(name);
        return found == localPositions.end() ? nullptr : &locals[found->second];
    }
    // Adds a local label; false, with nothing added, when the name is taken.
    bool AddLocal(std::string_view name, PagedAddress at)
    {
        if (!localPositions.try_emplace(name, locals.size()).second) return false;
        locals.push_back(LocalLabel{name, at});
        return true;
    }
};

struct StructMember {
    std::string_view name;
    std::vector<uint8_t> bytes; // the member's default bytes
    uint16_t offset = 0;
    bool isInstruction = false;
};

struct StructDefinition {
    uint64_t fileIndex = 0;
    uint64_t line = 0;
    uint16_t size = 0;
    std::vector<StructMember> members;
    uint64_t references = 0;
};

struct MacroDefinition {
    std::set<std::string_view> localLabels; // body labels made unique per expansion
    std::vector<std::string_view> parameters;
    std::vector<std::string_view> body; // whole lines, the closing ENDM included
    uint64_t fileIndex = 0;
    uint64_t line = 0;
    uint64_t references = 0;
};

struct ReptLine {
    uint64_t line = 0; // 1-based line at which it was recorded
    std::string_view text;
};

struct ReptBlock {
    std::vector<ReptLine> body; // the closing ENDR included
    std::set<std::string_view> localLabels;
    uint64_t fileIndex = 0;
    uint64_t line = 0;
};

// A statement whose instruction named a symbol not yet defined, kept as the statement
// processor saw it so that the fix-up pass can encode it again at the same place.
struct ForwardReference {
    std::string_view lineText;
    std::string_view labelText;
    std::string_view mnemonicText;
    std::vector<StatementToken> tokens;
    uint64_t mnemonicColumn = 0;
    uint64_t statementEnd = 0;
    uint64_t scanPosition = 0;
    std::string_view scope; // the main label of local names
    PagedAddress address;
    uint64_t line = 0;
    uint64_t fileIndex = 0;
};

// The entries of a table in ascending byte order of their names, so that what is
// written from a table is the same from run to run.
template <class Record>
std::vector<std::pair<std::string_view, const Record*>> SortedByName(const SymbolTable<Record>& table)
{
    std::vector<std::pair<std::string_view, const Record*>> entries;
    entries.reserve(table.size());
    for (const auto& [name, record] : table) entries.emplace_back(name, &record);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return entries;
}

// An archive-information entry of a TZX tape image.
struct TapeInfoEntry {
    uint8_t id = 0;
    std::string text;
};

// A register preset by SETREGISTER, named as in the register-name table.
struct RegisterSetting {
    std::string name;
    uint16_t value = 0;
};

// What an assembly left for the host and the scripts.
struct AssemblyResult {
    std::vector<std::wstring> m_snapshotFiles;
    std::wstring m_tapeFile;
    std::wstring m_loadingScreenFile;
    std::wstring m_errorFile; // full name of the file of the last error
    LSError m_tapeStatus = LS_NOT_FOUND;
    std::vector<TapeInfoEntry> m_tapeInfo;
    std::vector<RegisterSetting> m_registerSettings; // in statement order
    std::vector<std::wstring> m_generatedFiles; // in writing order
    std::optional<uint16_t> m_startAddress;     // given by END
    float m_seconds = 0;
    uint64_t m_instructionCount = 0;
    uint64_t m_undocumentedCount = 0;
    uint64_t m_forwardReferenceCount = 0;
    uint64_t m_lineCount = 0;
    uint64_t m_errorLine = 0; // 1-based; 0 for none
    uint64_t m_errorColumn = 0;
    ExecuteMode m_executeMode = ExecuteMode::Auto;
};

} // namespace zude80
