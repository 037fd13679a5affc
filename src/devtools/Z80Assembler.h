#pragma once
// The Z80 assembler: turns one source (a file, a member of a zip archive or text held in
// memory) and the files it includes into bytes held in its own assembled pages.
//
// The host owns one assembler and calls Assemble for every assembly. Each assembly
// starts from empty tables (only the directive table is kept), reads the source once,
// statement by statement, and then encodes again, in a fix-up pass, the statements that
// named symbols defined further down. Assemble returns LS_OK or LS_ASSEMBLER_ERROR; it
// never throws. After it returns, successful or not, the pages, the symbol tables and
// the result record stay as the assembly left them, for the host to copy into a machine
// and for the scripts to read, until the next assembly.
//
// Every message goes to the log callback given at construction, one line per call. A
// failure is reported there as "<file>(<line>) : <text>", followed by the source line
// and a line with a caret under the column of the fault.
//
// Symbol, STRUCT and MACRO names are case-sensitive; directive, mnemonic, register and
// condition names are not. Labels start in the first column; mnemonics must not.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "devtools/Z80AssemblerRecords.h"
#include "foundation/AssembledMemory.h"
#include "foundation/ByteSpan.h"
#include "foundation/FileUtils.h"
#include "foundation/LSError.h"
#include "foundation/NameTables.h"
#include "foundation/PagedAddress.h"

class DataSource;

namespace zude80 {

class Z80AsmExpressionEvaluator;
class Z80Instruction;

class Z80Assembler {
public:
    using LogCallback = std::function<void(const std::string& line)>;
    using LineSink = std::function<void(std::string line)>;

    // What the caller asks of one assembly. The assembler works on a copy, which its
    // directives may change.
    struct Options {
        std::shared_ptr<DataSource> source;
        std::wstring symbolFile; // empty: beside the source
        std::wstring listingFile;
        std::wstring binaryFile;
        std::wstring hexFile;
        // Folder of the relative file names of a source held in memory.
        std::wstring baseFolder;
        bool useCurrentMachine = false;
        bool readOnly = false; // write no file at all
        bool verbose = false;  // report INCBIN and INCHEX loads
        bool trace = false;    // log every line, the fix-up progress and the statistics
        // INCLUDE, INCBIN and INCHEX may read files; a caller that must not reach the
        // file system (the screensaver) clears it, and each of them then fails.
        bool readFiles = true;
        bool writeListing = false;
        bool writeSymbols = false;
        bool writeBinary = false;
        bool writeHex = false;
    };

    // Every fault found while a source is assembled; Assemble catches it.
    class AssemblerError : public std::runtime_error {
    public:
        AssemblerError(const std::string& message, uint64_t column)
            : std::runtime_error(message)
            , column(column)
        {
        }
        // Position in the source line at which the fault was found.
        uint64_t column;
    };

    // Keyword lists of EXECUTE, IMPORT and TARGET; a keyword's index is its value.
    static const std::vector<std::string> kExecuteModes;
    static const std::vector<std::string> kImportTypes;
    static const std::vector<std::string> kNoMachine;

    explicit Z80Assembler(LogCallback log);
    ~Z80Assembler();
    Z80Assembler(const Z80Assembler&) = delete;
    Z80Assembler& operator=(const Z80Assembler&) = delete;

    // One whole assembly; LS_OK or LS_ASSEMBLER_ERROR.
    LSError Assemble(const Options& options);
    // Logs the sources, pages and tables; the forward references only when asked.
    void DumpState(bool withForwardReferences);

    const AssemblyResult& GetResult() const { return m_result; }
    // The host adds what it makes after an assembly: the tape's status, the files.
    AssemblyResult& GetResult() { return m_result; }
    // The last failure as it was logged (without the source and caret lines).
    const std::string& GetErrorMessage() const { return m_errorMessage; }
    // Page 255 is the flat 64 KB image, pages 0-7 the 16 KB banks at 0xC000.
    const std::map<uint8_t, AssembledMemory>& GetPages() const { return m_pages; }
    MachineType GetTarget() const { return m_target; }
    const Options& GetOptions() const { return m_options; }
    uint16_t GetProgramCounter() const { return m_currentAddress.address; }
    // Evaluates expressions with the symbols of the last assembly.
    Z80AsmExpressionEvaluator& GetEvaluator() { return *m_evaluator; }

    // Lookups by exact name; a hit counts as a reference.
    Identifier* FindIdentifier(std::string_view name);
    Label* FindLabel(std::string_view name);
    StructDefinition* FindStruct(std::string_view name);
    MacroDefinition* FindMacro(std::string_view name);
    // The value of a name in an expression: a label, a local label (".name" in the scope
    // of the current main label, or "main.name"), a STRUCT's size or member offset
    // ("instance.member" adds the instance's address), or a numeric identifier.
    bool ResolveSymbol(std::string_view name, uint64_t& value);

    // The index of the first keyword equal to `word`, ignoring the case of ASCII letters.
    static std::optional<size_t> FindKeyword(const std::vector<std::string>& keywords, std::string_view word);
    // The full name of a source file; the index must be valid.
    std::string SourceFileName(uint64_t index) const;
    // The same, or "bad_filenum_" and the index when it is out of range.
    std::string SafeSourceFileName(uint64_t index) const;

private:
    using DirectiveHandler = void (Z80Assembler::*)();
    struct DirectiveEntry {
        AssemblerDirective kind = AssemblerDirective::None;
        DirectiveHandler handler = nullptr;
    };

    [[noreturn]] static void Fail(const std::string& message, uint64_t column);
    // Labels, STRUCT, MACRO and parameter names: letters, digits, "_" and ".", but not
    // "." alone. The position of the first character that breaks the rule, or npos.
    static size_t BadNameCharacter(std::string_view name);

    // ---- The assembly and its reports (Z80Assembler.cpp, Z80AssemblerState.cpp) ------
    void Reset();
    void DefinePredefinedSymbol(const char* name, const Identifier& value);
    void ReportError(const std::string& text, uint64_t column);
    void LogHeading(const std::string& title);
    std::string_view KeepString(std::string text);

    // ---- Source files, lines and statements (Z80AssemblerSource.cpp) -----------------
    LSError Include(const std::shared_ptr<DataSource>& source);
    SourceFile& AddSourceFile(const std::shared_ptr<DataSource>& source);
    bool ProcessLine(std::string_view line, uint64_t lineIndex);
    void ProcessStatement();
    static std::string_view NextToken(std::string_view line, uint64_t& cursor, uint64_t& tokenStart);
    const std::vector<std::string>& GetDirectiveNames();
    const DirectiveEntry* FindDirective(std::string_view mnemonic);
    void InstantiateStruct(std::string_view name, const StructDefinition& definition, Label* label);
    void EncodeStatement(ParseState state);
    void RecordForwardReference();
    ParseState TopState() const { return m_parseStates.back().state; }

    // ---- Symbols, forward references and reports (Z80AssemblerSymbols.cpp) ----------
    MacroDefinition& GetCurrentMacro();
    ReptBlock& GetRept(std::string_view name);
    void StartPass(AssemblerPass pass);
    void ResolveForwardReferences();
    void ReportUnreferenced(LineSink sink);
    // "\t\tname defined at file(line)", a line of the unreferenced report.
    std::string DefinedAt(std::string_view name, uint64_t fileIndex, uint64_t line) const;
    void ReportStatistics();

    // ---- Directive table, arguments, pages and the layout directives -----------------
    // (Z80AssemblerDirectives.cpp)
    void DefineDirectives();
    void AddDirective(const std::string& name, AssemblerDirective kind, DirectiveHandler handler);
    // A quoted argument is at least two characters long, with a double quote at each end.
    static bool IsQuoted(std::string_view text);
    static std::string_view Unquoted(std::string_view text);
    void ExpectArguments(size_t count);
    void ExpectSomeArgument();
    std::string_view GetArgumentsText() const { return TextFromArgument(0); }
    std::string_view TextFromArgument(size_t index) const;
    void Evaluate(std::string_view text, int64_t& value, uint64_t column, bool rangeCheck);
    int64_t EvaluateArgument(bool rangeCheck);
    std::wstring ResolvePath(std::string_view argument) const;
    // A relative path taken from the folder of a source file (for text held in memory,
    // from the base folder), canonical when it exists.
    std::wstring ResolvePathFrom(uint64_t fileIndex, const std::filesystem::path& path) const;
    // The name of a source file with `extension` (".sym") in place of its own, in the
    // folder relative names of that file are taken from.
    std::wstring PathBesideSource(uint64_t fileIndex, const std::wstring& extension) const;
    std::shared_ptr<DataSource> GetFileArgument();
    std::shared_ptr<DataSource> LoadFileArgument(const char* directive, size_t maxSize);
    void SelectPage(uint8_t page);
    void EmitBytes(const std::vector<uint8_t>& bytes);
    uint64_t GetCurrentLine() const;
    uint64_t GetFirstArgumentColumn() const { return m_tokens.front().column; }

    void DirectiveAlign();
    void DirectiveIncBin();
    void DirectiveIncHex();
    void DirectiveDevice();
    void DirectiveInclude();
    void DirectiveDisplay();
    void DirectiveOrg();
    void DirectiveBank();
    void DirectiveDefine();
    void DirectiveDefl();
    void DefineIdentifier(bool isMutable);
    void DirectiveEqu();
    void DirectiveAssert();
    void DirectiveEnd();
    void DirectiveLocal() {}
    void DirectiveUnrefs() { m_reportUnreferenced = true; }

    // ---- Output and machine directives (Z80AssemblerOutputDirectives.cpp) ------------
    // The path the statement's one argument names, or without one the file being read
    // with `extension` (".sym") in place of its own.
    std::wstring GetOutputPath(const std::wstring& extension);
    void RequestOutputFile(const wchar_t* extension, std::wstring& path, bool& wanted);
    void DirectiveSaveSymbols();
    void DirectiveSaveListing();
    void DirectiveSaveSnap();
    void DirectiveSaveBin();
    void DirectiveSaveHex();
    void DirectiveSaveTape();
    void DirectiveTapeInfo();
    void DirectiveExecute();
    void DirectiveImport();
    void DirectiveSetRegister();
    // The target's system variables as labels (IMPORT SYSVARS).
    void ImportSystemVariables();

    // ---- Output files (Z80AssemblerOutputFiles.cpp) ------------------------------------
    void GenerateOutputFiles();
    bool PrepareOutputPath(std::wstring& path, const wchar_t* extension, const char* disabledMessage);
    void GenerateSymbolFile();
    void GenerateListingFile();
    void GenerateBinaryFile();
    void GenerateHexFile();
    ByteSpan FirstPageData(const char* output, const std::wstring& path);
    void WriteListingLine(ParseState state, AssemblerDirective kind);
    void WriteListingRow(std::string_view bytes, std::string_view text);
    void WriteListingRow(std::string_view bytes, std::string_view text, uint16_t address);

    // ---- Blocks and labels (Z80AssemblerBlocks.cpp) ------------------------------------
    bool SkipNestedIf();
    void DirectiveIf();
    void DirectiveIfDef();
    void DirectiveIfNDef();
    void PushIfBlock(bool condition);
    void DirectiveElse();
    void DirectiveEndIf();
    void DirectiveStruct();
    void DirectiveEndS();
    void DirectiveMacro();
    void DirectiveEndM();
    void DirectiveRept();
    void DirectiveEndR();
    void DirectiveProc();
    void DirectiveEndP();
    void CheckNesting(ParseState state);
    [[noreturn]] void FailNested(ParseState state, uint64_t fileIndex, uint64_t line);
    void PushBlock(ParseState state);
    void PopBlock(ParseState state, const char* message);
    void CheckBlocksClosed();
    void ClearBlockNames();
    Label* DefineLabel();
    void NoteMacroLocalLabel();
    void NoteReptLocalLabel();
    void AddStructMember();
    void ExpandMacro(std::string_view name, MacroDefinition& macro);
    void ReplayRept(std::string_view name);
    std::string_view NextReptName();

    std::unique_ptr<Z80AsmExpressionEvaluator> m_evaluator;
    std::unique_ptr<Z80Instruction> m_instruction;
    LogCallback m_log;
    Options m_options;
    std::vector<ParseStateEntry> m_parseStates;
    std::string_view m_lineText;
    std::string_view m_labelText;
    std::string_view m_mnemonicText;
    std::vector<StatementToken> m_tokens;
    uint64_t m_mnemonicColumn = 0;
    uint64_t m_statementEnd = 0;
    uint64_t m_scanPosition = 0;
    ReplayMode m_replayMode = ReplayMode::None;
    std::unordered_map<std::string, DirectiveEntry> m_directives;
    std::vector<std::string> m_directiveNames;
    SymbolTable<Identifier> m_identifiers;
    SymbolTable<Label> m_labels;
    SymbolTable<StructDefinition> m_structs;
    SymbolTable<MacroDefinition> m_macros;
    SymbolTable<ReptBlock> m_repts;
    std::vector<ForwardReference> m_forwardReferences;
    std::vector<SourceFile> m_sourceFiles;
    std::vector<uint64_t> m_includeStack;
    std::set<std::string> m_keptStrings;
    uint64_t m_reptCount = 0;
    // The block whose body is being replayed, null when none.
    const ReptBlock* m_replayedRept = nullptr;
    std::string_view m_currentLabel;
    std::string_view m_currentStruct;
    std::string_view m_currentMacro;
    std::string_view m_currentRept;
    // How often each REPT name was met in this pass, so that two blocks at one label
    // and address get records of their own, which a later pass finds again in order.
    std::unordered_map<std::string, uint32_t> m_reptNameUses;
    std::string m_errorMessage;
    std::map<uint8_t, AssembledMemory> m_pages;
    PagedAddress m_currentAddress;
    AssembledMemory* m_currentPage = nullptr;
    MachineType m_target = MACHINE_ZXSPECTRUM48;
    bool m_targetHasBanks = false;
    std::string_view m_pendingStructType;
    AssemblerPass m_pass = AssemblerPass::Main;
    AssemblyResult m_result;
    // Open only while the listing pass runs; discarded when the assembly fails.
    utils::ReplacingFileWriter m_listing;
    int64_t m_startTime = 0;
    int64_t m_endTime = 0;
    uint64_t m_currentFile = 0;
    uint64_t m_statementByteCount = 0;
    uint64_t m_linesRead = 0;
    uint64_t m_passLines = 0; // lines and bytes processed in this pass
    uint64_t m_passBytes = 0;
    uint64_t m_passExpandedLines = 0; // lines of this pass made by MACRO and REPT
    uint16_t m_statementAddress = 0;
    int32_t m_macroDepth = 0;
    bool m_continue = true;
    bool m_reportUnreferenced = false;
    std::string m_directiveKey; // reused upper-case lookup key
};

} // namespace zude80
