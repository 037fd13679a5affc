// The directive table, what every directive handler shares (argument counts,
// expressions, file names, the assembled pages and the program counter), and the
// directives that lay out memory and define names.
#include "devtools/Z80Assembler.h"

#include <filesystem>
#include <system_error>

#include "devtools/Z80AsmExpressionEvaluator.h"
#include "foundation/DataSource.h"
#include "foundation/FileUtils.h"
#include "foundation/FsPath.h"
#include "foundation/HexText.h"
#include "foundation/IntelHex.h"
#include "foundation/Suggestions.h"
#include "foundation/TextEncoding.h"

namespace zude80 {

namespace {

// The flat page spans the whole 16-bit address space. A bank holds 0x4000 bytes and is seen at
// 0xC000, so its last byte sits at 0xFFFF. SelectPage sizes and bases new pages with these values,
// and EmitBytes measures writes against them.
constexpr size_t kFlatPageSize = 0x10000;
constexpr size_t kBankSize = 0x4000;
constexpr int32_t kBankBase = 0xC000;
constexpr size_t kMaxIncBinSize = 65'536;
// Larger than the binary limit because Intel HEX spells each data byte as two digits and adds
// framing to every record.
constexpr size_t kMaxIncHexSize = 200'000;

// Decides whether BANK is accepted. A machine not listed here, MACHINE_NONE included, counts as
// having no banks.
bool HasBanks(MachineType type)
{
    return type == MACHINE_ZXSPECTRUM128 || type == MACHINE_ZXSPECTRUMPLUS2 || type == MACHINE_ZXSPECTRUMPLUS2A ||
           type == MACHINE_ZXSPECTRUMPLUS3;
}

} // namespace

// Fills the lookup table from one row per spelling. Aliases such as DEVICE and TARGET, or EQU and
// "=", are separate rows with the same kind and handler, so a handler cannot tell from its row
// which spelling was used.
void Z80Assembler::DefineDirectives()
{
    using D = AssemblerDirective;
    struct Row {
        const char* name;
        AssemblerDirective kind;
        DirectiveHandler handler;
    };
    static const Row kRows[] = {
        {"ALIGN", D::Align, &Z80Assembler::DirectiveAlign},
        {"INCBIN", D::IncBin, &Z80Assembler::DirectiveIncBin},
        {"INCHEX", D::IncHex, &Z80Assembler::DirectiveIncHex},
        {"DEVICE", D::Device, &Z80Assembler::DirectiveDevice},
        {"TARGET", D::Device, &Z80Assembler::DirectiveDevice},
        {"INCLUDE", D::Include, &Z80Assembler::DirectiveInclude},
        {"DISPLAY", D::Display, &Z80Assembler::DirectiveDisplay},
        {"ORG", D::Org, &Z80Assembler::DirectiveOrg},
        {"BANK", D::Bank, &Z80Assembler::DirectiveBank},
        {"DEFINE", D::Define, &Z80Assembler::DirectiveDefine},
        {"DEFL", D::Defl, &Z80Assembler::DirectiveDefl},
        {"EQU", D::Equ, &Z80Assembler::DirectiveEqu},
        {"=", D::Equ, &Z80Assembler::DirectiveEqu},
        {"IFDEF", D::IfDef, &Z80Assembler::DirectiveIfDef},
        {"IFNDEF", D::IfNDef, &Z80Assembler::DirectiveIfNDef},
        {"ENDIF", D::EndIf, &Z80Assembler::DirectiveEndIf},
        {"ELSE", D::Else, &Z80Assembler::DirectiveElse},
        {"STRUCT", D::Struct, &Z80Assembler::DirectiveStruct},
        {"ENDS", D::EndS, &Z80Assembler::DirectiveEndS},
        {"MACRO", D::Macro, &Z80Assembler::DirectiveMacro},
        {"ENDM", D::EndM, &Z80Assembler::DirectiveEndM},
        {"REPT", D::Rept, &Z80Assembler::DirectiveRept},
        {"ENDR", D::EndR, &Z80Assembler::DirectiveEndR},
        {"PROC", D::Proc, &Z80Assembler::DirectiveProc},
        {"ENDP", D::EndP, &Z80Assembler::DirectiveEndP},
        {"IF", D::If, &Z80Assembler::DirectiveIf},
        {"ASSERT", D::Assert, &Z80Assembler::DirectiveAssert},
        {"END", D::End, &Z80Assembler::DirectiveEnd},
        {"SAVESYMBOLS", D::SaveSymbols, &Z80Assembler::DirectiveSaveSymbols},
        {"LABELSLIST", D::SaveSymbols, &Z80Assembler::DirectiveSaveSymbols},
        {"SAVELISTING", D::SaveListing, &Z80Assembler::DirectiveSaveListing},
        {"SAVESNAP", D::SaveSnap, &Z80Assembler::DirectiveSaveSnap},
        {"SAVESNA", D::SaveSnap, &Z80Assembler::DirectiveSaveSnap},
        {"SAVEBIN", D::SaveBin, &Z80Assembler::DirectiveSaveBin},
        {"SAVEHEX", D::SaveHex, &Z80Assembler::DirectiveSaveHex},
        {"SAVETAP", D::SaveTape, &Z80Assembler::DirectiveSaveTape},
        {"SAVETAPE", D::SaveTape, &Z80Assembler::DirectiveSaveTape},
        {"TAPEINFO", D::TapeInfo, &Z80Assembler::DirectiveTapeInfo},
        {"LOCAL", D::Local, &Z80Assembler::DirectiveLocal},
        {"UNREFS", D::Unrefs, &Z80Assembler::DirectiveUnrefs},
        {"EXECUTE", D::Execute, &Z80Assembler::DirectiveExecute},
        {"IMPORT", D::Import, &Z80Assembler::DirectiveImport},
        {"SETREGISTER", D::SetRegister, &Z80Assembler::DirectiveSetRegister},
    };
    for (const Row& row : kRows) AddDirective(row.name, row.kind, row.handler);
}

// Registering a name again replaces its kind and handler. The lookup comes before the assignment,
// which would itself create the entry, so that m_directiveNames lists each name once.
void Z80Assembler::AddDirective(const std::string& name, AssemblerDirective kind, DirectiveHandler handler)
{
    if (m_directives.find(name) == m_directives.end()) m_directiveNames.push_back(name);
    m_directives[name] = DirectiveEntry{kind, handler};
}

// ---- Arguments -----------------------------------------------------------------------

bool Z80Assembler::IsQuoted(std::string_view text)
{
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing quote.
    return text.size() >= 2 && text.front() == '"' && text.back() == '"';
}

// Strips one pair of enclosing quotes: "abc" in quotes gives abc, a bare pair gives an empty view,
// and text with only one quote comes back unchanged. The result is a view into the caller's text
// and lives no longer than that text.
std::string_view Z80Assembler::Unquoted(std::string_view text)
{
    return IsQuoted(text) ? text.substr(1, text.size() - 2) : text;
}

// Handlers read m_tokens by index right after this check or ExpectSomeArgument, so they count on
// Fail not returning.
void Z80Assembler::ExpectArguments(size_t count)
{
    if (m_tokens.size() == count) return;
    // With too many arguments the error points at the first surplus one; with too few there is no
    // token to point at, so it points at the directive itself.
    const uint64_t column = m_tokens.size() > count ? m_tokens[count].column : m_mnemonicColumn;
    Fail("Expected " + std::to_string(count) + " arguments, but got " + std::to_string(m_tokens.size()), column);
}

void Z80Assembler::ExpectSomeArgument()
{
    if (m_tokens.empty()) Fail("Expected at least 1 arguments, but got 0", m_mnemonicColumn);
}

// The statement's text from an argument to its end, commas and blanks included; the
// blanks before a comment are not part of it.
std::string_view Z80Assembler::TextFromArgument(size_t index) const
{
    if (index >= m_tokens.size()) return {};
    // Both ends are clamped to the line, since substr throws when the start lies past the end of
    // the text, and start never exceeds end, so the length cannot wrap below zero.
    const uint64_t end = std::min<uint64_t>(m_statementEnd, m_lineText.size());
    const uint64_t start = std::min(m_tokens[index].column, end);
    std::string_view text = m_lineText.substr(start, end - start);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Evaluates one expression, `column` being where its text starts in the line, so that adding the
// evaluator's position places the error inside the expression. With rangeCheck the value must fit
// 16 bits, which callers rely on before narrowing it to an address.
void Z80Assembler::Evaluate(std::string_view text, int64_t& value, uint64_t column, bool rangeCheck)
{
    if (!m_evaluator->Evaluate(text, value)) {
        Fail("Cannot evaluate: \"" + std::string(text) + "\" : " +
                 utils::Evaluator::ResultToString(m_evaluator->GetLastResult()),
             column + m_evaluator->GetPosition());
    }
    // The cast to unsigned lets one comparison reject negative values as well: -1 becomes 2^64 -
    // 1, far above 0xFFFF.
    if (rangeCheck && static_cast<uint64_t>(value) > 0xFFFF) {
        Fail("Number out of range: " + std::string(text), column + m_evaluator->GetPosition());
    }
}

// Takes the whole argument text as a single expression, so an operator with blanks around it does
// not split the value. A missing argument is reported at the end of the statement, where it was
// expected.
int64_t Z80Assembler::EvaluateArgument(bool rangeCheck)
{
    if (m_tokens.empty()) Fail("Missing argument", m_statementEnd);
    int64_t value = 0;
    Evaluate(GetArgumentsText(), value, GetFirstArgumentColumn(), rangeCheck);
    return value;
}

// A relative name is taken from the folder of the file being read, or for text held in
// memory from the caller's base folder; a name that exists becomes canonical.
std::wstring Z80Assembler::ResolvePath(std::string_view argument) const
{
    return ResolvePathFrom(m_currentFile,
                           platform::ToFsPath(utils::Utf8ToWide(std::string(Unquoted(argument)))));
}

std::wstring Z80Assembler::ResolvePathFrom(uint64_t fileIndex, const std::filesystem::path& relative) const
{
    // An absolute path skips the folder choice. An index outside m_sourceFiles counts like text
    // held in memory and falls back to the base folder.
    std::filesystem::path path = relative;
    if (!path.is_absolute()) {
        const bool fromFile =
            fileIndex < m_sourceFiles.size() && m_sourceFiles[fileIndex].source->kind != DATASOURCE_MEMORY;
        const std::wstring folder =
            fromFile ? utils::ParentFolder(m_sourceFiles[fileIndex].source->path) : m_options.baseFolder;
        path = platform::ToFsPath(folder) / path;
    }
    // canonical fails for a path that does not exist. The error_code form reports that without
    // throwing, and the joined path is then returned as it is, so the failure shows up when the
    // file is loaded, with a name to report.
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(path, error);
    return platform::FromFsPath(error ? path : canonical);
}

// Only names the file; nothing is loaded yet. INCLUDE, INCBIN and INCHEX all get their file
// through here, so the readFiles option is enforced in this one place, before the path is resolved
// against the disk.
std::shared_ptr<DataSource> Z80Assembler::GetFileArgument()
{
    ExpectSomeArgument();
    if (!m_options.readFiles) {
        Fail(std::string(m_mnemonicText) + ": reading files is not allowed here", m_mnemonicColumn);
    }
    auto source = std::make_shared<DataSource>();
    source->SetPath(ResolvePath(m_tokens.front().text));
    return source;
}

// Reads into the source's own `bytes`, so the returned object carries both the contents and the
// name for messages.
std::shared_ptr<DataSource> Z80Assembler::LoadFileArgument(const char* directive, size_t maxSize)
{
    std::shared_ptr<DataSource> source = GetFileArgument();
    if (!source->Load(source->bytes, maxSize)) {
        Fail(std::string(directive) + ": Unable to load: " + source->GetFullNameUtf8(), GetFirstArgumentColumn());
    }
    return source;
}

// Yields 0 when no source file is current. Blocks, STRUCTs, MACROs and REPTs store this value as
// the place they were opened, for later error messages.
uint64_t Z80Assembler::GetCurrentLine() const
{
    return m_currentFile < m_sourceFiles.size() ? m_sourceFiles[m_currentFile].line : 0;
}

// ---- Pages -------------------------------------------------------------------------------

// Page 255 is the flat 64 KB image; any other page is a 16 KB bank at 0xC000. A page
// is made, zero-filled, when first selected, and the program counter goes to its start.
void Z80Assembler::SelectPage(uint8_t page)
{
    m_currentAddress.ramPage = page;
    // try_emplace leaves an existing page alone, so going back to a bank keeps the bytes and the
    // written range it already has; only the program counter starts over.
    const auto [entry, created] = m_pages.try_emplace(page);
    AssembledMemory& memory = entry->second;
    if (created) {
        memory.bytes.assign(page == AssembledMemory::kFlatPage ? kFlatPageSize : kBankSize, 0);
        memory.baseAddress = page == AssembledMemory::kFlatPage ? 0 : kBankBase;
        memory.lowestWritten = AssembledMemory::kNothingWritten;
        memory.highestWritten = 0;
    }
    // This pointer refers to the entry inside m_pages, so the entry must stay in place for as long
    // as the page is selected.
    m_currentPage = &memory;
    m_currentAddress.address = static_cast<uint16_t>(memory.baseAddress);
}

// Writes bytes at the program counter of the selected page, widens the page's written range and
// moves the counter past them. A page must have been selected first, because m_currentPage is
// dereferenced unchecked.
void Z80Assembler::EmitBytes(const std::vector<uint8_t>& bytes)
{
    const uint32_t pc = m_currentAddress.address;
    // One statement may emit in several pieces. Its address is taken while nothing has been
    // counted yet, so it is that of the first piece, even when the handler moved the counter
    // beforehand as INCHEX does.
    if (m_statementByteCount == 0) m_statementAddress = m_currentAddress.address;
    m_statementByteCount += bytes.size();
    if (bytes.empty()) return;

    AssembledMemory& page = *m_currentPage;
    // Computed in 64 bits so that the sum cannot wrap. On the flat page one byte at 0xFFFF gives
    // end 0x10000, which still fits; two bytes give 0x10001 and fail.
    const uint64_t end = uint64_t{pc} + bytes.size();
    // Unsigned, so that a write below a bank's base overflows too.
    if (end - static_cast<uint64_t>(page.baseAddress) > page.bytes.size()) {
        Fail("PC overflow (" + std::to_string(end) + " > " + std::to_string(page.bytes.size()) + ")", 0);
    }
    // kNothingWritten marks an untouched page, so the first write sets the lower bound whatever
    // its address.
    if (page.lowestWritten == AssembledMemory::kNothingWritten || static_cast<int32_t>(pc) < page.lowestWritten) {
        page.lowestWritten = static_cast<int32_t>(pc);
    }
    // The page's base turns an address into an index: in a bank, 0xC010 is byte 0x10.
    std::copy(bytes.begin(), bytes.end(), page.bytes.begin() + (pc - static_cast<uint32_t>(page.baseAddress)));
    // A write that ends exactly at the top of memory leaves end at 0x10000, which narrows to a
    // program counter of 0.
    m_currentAddress.address = static_cast<uint16_t>(end);
    if (end > 0xFFFF) {
        page.highestWritten = 0xFFFF;
    } else if (static_cast<int32_t>(end) - 1 > page.highestWritten) {
        page.highestWritten = static_cast<int32_t>(end) - 1;
    }
}

// ---- Layout ------------------------------------------------------------------------------

void Z80Assembler::DirectiveAlign()
{
    // Only the program counter moves and no bytes are emitted, so the skipped area keeps what the
    // page holds. The remainder method works for any alignment, not just powers of two: from
    // 0x8001, ALIGN 256 has remainder 1 and goes to 0x8100, while 0x8100 stays put.
    const int64_t alignment = EvaluateArgument(true);
    if (alignment == 0) Fail("ALIGN: the alignment must be at least 1", GetFirstArgumentColumn());
    const int64_t pc = m_currentAddress.address;
    const int64_t remainder = pc % alignment;
    if (remainder != 0) m_currentAddress.address = static_cast<uint16_t>(pc - remainder + alignment);
}

// The address is not compared with the selected page here; that happens only when EmitBytes writes
// something.
void Z80Assembler::DirectiveOrg() { m_currentAddress.address = static_cast<uint16_t>(EvaluateArgument(true)); }

void Z80Assembler::DirectiveBank()
{
    // DEVICE changes this flag, so whether BANK is allowed depends on the DEVICE that came before
    // it.
    if (!m_targetHasBanks) {
        Fail("The current target does not support the BANK command: " + MachineTypeName(m_target), m_mnemonicColumn);
    }
    if (m_tokens.empty()) Fail("Missing argument", m_statementEnd);
    int64_t bank = 0;
    // The range check stays off because it would reject -1, which is a valid argument here and
    // selects the flat page.
    Evaluate(GetArgumentsText(), bank, GetFirstArgumentColumn(), false);
    if (bank < -1 || bank > 7) Fail("BANK out of range: " + std::to_string(bank), GetFirstArgumentColumn());
    SelectPage(bank == -1 ? AssembledMemory::kFlatPage : static_cast<uint8_t>(bank));
}

void Z80Assembler::DirectiveIncBin()
{
    const std::shared_ptr<DataSource> file = LoadFileArgument("INCBIN", kMaxIncBinSize);
    // The file is read and emitted in each pass that reaches the statement, but logged in the main
    // pass alone so that the message is not repeated.
    if (m_pass == AssemblerPass::Main && m_options.verbose) {
        m_log("INCBIN " + std::to_string(file->bytes.size()) + " bytes from " + file->GetFullNameUtf8());
    }
    EmitBytes(file->bytes);
}

// The data records are joined in file order, whatever their addresses, and placed at
// the address given as the second argument or else at the first record's address.
void Z80Assembler::DirectiveIncHex()
{
    // The file is not loaded at once: the optional address is evaluated first, so a bad expression
    // is reported before any reading.
    const std::shared_ptr<DataSource> file = GetFileArgument();
    std::optional<uint16_t> address;
    if (m_tokens.size() >= 2) {
        int64_t value = 0;
        Evaluate(TextFromArgument(1), value, m_tokens[1].column, true);
        address = static_cast<uint16_t>(value);
    }
    if (!file->Load(file->bytes, kMaxIncHexSize)) {
        Fail("INCHEX: Unable to load: " + file->GetFullNameUtf8(), GetFirstArgumentColumn());
    }
    std::vector<uint8_t> data;
    // `address` goes in as the caller's choice, or empty to have the first record's address filled
    // in. The check below makes sure it holds a value before it is dereferenced.
    const LSError status = utils::DecodeIntelHex(file->bytes, data, address);
    if (status != LS_OK) {
        Fail("INCHEX: Unable to decode: " + file->GetFullNameUtf8() + " (" + std::to_string(status) + ")",
             GetFirstArgumentColumn());
    }
    if (data.empty() || !address) {
        Fail("INCHEX: No data records in " + file->GetFullNameUtf8(), GetFirstArgumentColumn());
    }
    if (m_pass == AssemblerPass::Main && m_options.verbose) {
        m_log("INCHEX decoded " + std::to_string(data.size()) + " bytes to address " + utils::DollarHex4(*address) +
              ", from file " + file->GetFullNameUtf8());
    }
    // The counter moves for good: the statement after INCHEX continues behind the decoded data,
    // not where INCHEX stood.
    m_currentAddress.address = *address;
    EmitBytes(data);
}

void Z80Assembler::DirectiveDevice()
{
    ExpectArguments(1);
    const std::string name(m_tokens.front().text);
    MachineType type = MACHINE_NONE;
    // A name from kNoMachine is a valid choice that leaves the type at MACHINE_NONE. For other
    // names MACHINE_NONE means the lookup failed, which is why these are tested first. They also
    // join the candidates, so a misspelling of one can be suggested too.
    if (!FindKeyword(kNoMachine, name)) {
        type = MachineTypeFromShortName(name);
        if (type == MACHINE_NONE) {
            std::vector<std::string> candidates = MachineNameList();
            candidates.insert(candidates.end(), kNoMachine.begin(), kNoMachine.end());
            std::string message = "Unknown target '" + name + "'";
            utils::SuggestSimilar(candidates, name, message);
            Fail(message, GetFirstArgumentColumn());
        }
    }
    m_target = type;
    m_targetHasBanks = HasBanks(type);
}

// The included lines replace the statement: nothing of it is left to process.
void Z80Assembler::DirectiveInclude()
{
    ExpectArguments(1);
    Include(GetFileArgument());
    m_statementByteCount = 0;
    m_statementAddress = m_currentAddress.address;
    m_lineText = {};
    m_labelText = {};
    m_mnemonicText = {};
    m_tokens.clear();
}

// ---- Names and checks --------------------------------------------------------------------

void Z80Assembler::DirectiveDisplay()
{
    // Other passes return before looking at the arguments, so the text is logged once per main
    // pass.
    if (m_pass != AssemblerPass::Main) return;
    ExpectSomeArgument();
    std::string line;
    for (const StatementToken& token : m_tokens) {
        // Each token is handled on its own and the results are joined without separators. A text
        // identifier must be caught before evaluation, which yields only numbers; a numeric one
        // goes on to Evaluate. With N equal to 5, the arguments "N=" and N print N=5.
        if (const Identifier* identifier = FindIdentifier(token.text); identifier != nullptr && identifier->isText) {
            line += identifier->text;
        } else if (IsQuoted(token.text)) {
            line += Unquoted(token.text);
        } else {
            int64_t value = 0;
            Evaluate(token.text, value, token.column, false);
            line += std::to_string(value);
        }
    }
    m_log(line);
}

void Z80Assembler::DirectiveDefine()
{
    // The listing pass leaves the identifier from the earlier pass in place; defining it again
    // would be refused as already existing.
    if (m_pass != AssemblerPass::Listing) DefineIdentifier(false);
}

// Runs in every pass, so that a name redefined along the source takes the same sequence of values
// again each time.
void Z80Assembler::DirectiveDefl() { DefineIdentifier(true); }

// DEFINE NAME gives 1, DEFINE NAME "text" a text, DEFINE NAME expression a number. Only
// an identifier made by DEFL may be defined again.
void Z80Assembler::DefineIdentifier(bool isMutable)
{
    ExpectSomeArgument();
    const std::string_view name = m_tokens.front().text;
    const auto existing = m_identifiers.find(name);
    // The existing entry decides, not the new directive: DEFL cannot replace a DEFINE, while
    // DEFINE may replace a DEFL and thereby makes the name fixed from then on.
    if (existing != m_identifiers.end() && !existing->second.isMutable) {
        Fail("Identifier '" + std::string(name) + "' already exists with value: " + existing->second.ToString() +
                 ". Use DEFL if you wish to create an identifier that can be redefined.",
             GetFirstArgumentColumn());
    }
    Identifier identifier;
    identifier.isMutable = isMutable;
    if (m_tokens.size() == 1) {
        identifier.value = 1;
    } else if (IsQuoted(m_tokens[1].text)) {
        identifier.isText = true;
        identifier.text = Unquoted(m_tokens[1].text);
    } else {
        Evaluate(TextFromArgument(1), identifier.value, m_tokens[1].column, false);
    }
    // Stored only after the new value is complete, so the old entry is still there while the
    // expression is evaluated, and a failed evaluation leaves it unchanged.
    m_identifiers[name] = identifier;
}

// The label was defined at the current address before the statement ran; EQU only
// replaces its address, not its page.
void Z80Assembler::DirectiveEqu()
{
    if (m_labelText.empty()) Fail("EQU: expected label", 0);
    const int64_t value = EvaluateArgument(true);
    const auto label = m_labels.find(m_labelText);
    if (label == m_labels.end()) Fail("Internal error. Couldn't find label " + std::string(m_labelText), 0);
    label->second.address.address = static_cast<uint16_t>(value);
}

void Z80Assembler::DirectiveAssert()
{
    if (m_tokens.empty()) Fail("Missing argument", m_statementEnd);
    int64_t value = 0;
    // No range check, so any nonzero result passes, negative ones included.
    Evaluate(GetArgumentsText(), value, GetFirstArgumentColumn(), false);
    if (value == 0) Fail("ASSERT failed: " + std::string(GetArgumentsText()), GetFirstArgumentColumn());
}

void Z80Assembler::DirectiveEnd()
{
    // The start address is optional; without an argument m_startAddress keeps its value.
    if (!m_tokens.empty()) {
        int64_t start = 0;
        Evaluate(GetArgumentsText(), start, GetFirstArgumentColumn(), true);
        m_result.m_startAddress = static_cast<uint16_t>(start);
    }
    // Macro expansion and REPT replay test this flag before each line, so an END inside a body
    // also stops the remaining lines and iterations.
    m_continue = false;
}

} // namespace zude80
