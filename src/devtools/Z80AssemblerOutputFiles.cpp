// The files a successful assembly writes: the symbol file, the listing (a second run
// over the source), the raw binary and the Intel HEX file of the first page. Each is
// saved beside its target and renamed over it once complete, so a failed save leaves
// what was there.
#include "devtools/Z80Assembler.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "foundation/DataSource.h"
#include "foundation/FileUtils.h"
#include "foundation/FsPath.h"
#include "foundation/HexText.h"
#include "foundation/IntelHex.h"
#include "foundation/PagedAddress.h"
#include "foundation/TextEncoding.h"

namespace zude80 {

namespace {

constexpr size_t kListingBytesWidth = 13;
constexpr size_t kListingBytesPerRow = 4;
constexpr uint64_t kListingMostBytesInFull = 16;
constexpr uint16_t kBankOffsetMask = 0x3FFF;

// "PP:AAAA name": the bank and the offset in it. A flat-page label below 0x4000 sits
// in no bank (the ROM's place), so it is written as ":AAAA name", the form that reads
// back without a page; "00:" would read back in bank 0 at 0xC000.
std::string SymbolLine(const PagedAddress& address, std::string_view name)
{
    // A flat-page label takes the bank the usual 128K mapping shows at its address.
    const uint8_t bank =
        address.ramPage == AssembledMemory::kFlatPage ? UsualRamBankAt(address.address) : address.ramPage;
    std::string line = bank == PagedAddress::kNoPage
                           ? ":" + utils::Hex4(address.address)
                           : utils::Hex2(bank) + ":" + utils::Hex4(address.address & kBankOffsetMask);
    return line.append(" ").append(name).append("\r\n");
}

std::string PageName(uint8_t page)
{
    return page == AssembledMemory::kFlatPage ? "the flat page" : "bank " + std::to_string(page);
}

// The listing's bytes column, one entry per row: up to four bytes a row, or for more
// than sixteen the first three and "...".
std::vector<std::string> ListingByteRows(const AssembledMemory& page, uint16_t start, uint64_t count)
{
    std::vector<std::string> rows;
    const uint64_t offset = static_cast<uint64_t>(start) - static_cast<uint64_t>(page.baseAddress);
    const uint64_t available = offset < page.bytes.size() ? page.bytes.size() - offset : 0;
    const bool shortened = count > kListingMostBytesInFull;
    const uint64_t shown = std::min<uint64_t>(shortened ? 3 : count, available);
    for (uint64_t i = 0; i < shown; ++i) {
        if (i % kListingBytesPerRow == 0) rows.emplace_back();
        rows.back().append(utils::Hex2(page.bytes[offset + i])).append(" ");
    }
    if (shortened) {
        if (rows.empty()) rows.emplace_back();
        rows.back().append("...");
    }
    return rows;
}

} // namespace

// Every output the options or the directives asked for, in a fixed order. Their
// failures belong to no source line.
void Z80Assembler::GenerateOutputFiles()
{
    if (m_options.readOnly) return;
    if (m_currentFile < m_sourceFiles.size()) m_sourceFiles[m_currentFile].line = 0;
    if (m_options.writeSymbols) GenerateSymbolFile();
    if (m_options.writeListing) GenerateListingFile();
    if (m_options.writeBinary) GenerateBinaryFile();
    if (m_options.writeHex) GenerateHexFile();
}

// An output asked for without a path takes the main source's name with its own
// extension. No output is written over a source file of the assembly: a source named
// game.sym would otherwise be replaced by its own symbol file.
bool Z80Assembler::PrepareOutputPath(std::wstring& path, const wchar_t* extension, const char* disabledMessage)
{
    if (path.empty()) path = PathBesideSource(0, extension);
    const std::filesystem::path output = platform::ToFsPath(path);
    for (const SourceFile& file : m_sourceFiles) {
        if (file.source->kind == DATASOURCE_MEMORY) continue;
        const std::filesystem::path input = platform::ToFsPath(file.source->path);
        std::error_code error;
        if (output == input || std::filesystem::equivalent(output, input, error)) {
            m_log(std::string(disabledMessage) + "\"" + utils::WideToUtf8(file.source->path) + "\"");
            return false;
        }
    }
    return true;
}

void Z80Assembler::GenerateSymbolFile()
{
    if (!PrepareOutputPath(m_options.symbolFile, L".sym",
                        "Symbol file generation has been disabled as the default symbol file path is same as "
                        "source file: ")) {
        return;
    }
    std::string text;
    for (const auto& [name, identifier] : SortedByName(m_identifiers)) {
        if (identifier->isText) continue;
        text.append(":").append(utils::Hex4(static_cast<uint16_t>(identifier->value))).append(" ");
        text.append(name).append("\r\n");
    }
    for (const auto& [name, label] : SortedByName(m_labels)) {
        text += SymbolLine(label->address, name);
        for (const LocalLabel& local : label->locals) {
            text += SymbolLine(local.address, std::string(name).append(".").append(local.name));
        }
    }
    if (!utils::WriteFileBytes(m_options.symbolFile, ByteSpan(text))) {
        Fail("Unable to create symbol file: " + utils::WideToUtf8(m_options.symbolFile), 0);
    }
    m_result.m_generatedFiles.push_back(m_options.symbolFile);
}

void Z80Assembler::GenerateListingFile()
{
    if (!PrepareOutputPath(m_options.listingFile, L".lst",
                        "Listing file generation has been disabled as the default listing file path is same as "
                        "source file: ")) {
        return;
    }
    const std::wstring& path = m_options.listingFile;
    if (!m_listing.Open(path)) Fail("Unable to create listing file: " + utils::WideToUtf8(path), 0);

    StartPass(AssemblerPass::Listing);
    WriteListingRow({}, std::string("; Listing produced by LumoScrive ") + kReleaseVersion + " " + kReleaseManifest);
    WriteListingRow({}, ";");
    Include(m_options.source);
    ReportUnreferenced([this](const std::string& line) { WriteListingRow({}, "; " + line); });

    if (!m_listing.Commit()) Fail("Unable to create listing file: " + utils::WideToUtf8(path), 0);
    m_result.m_generatedFiles.push_back(path);
}

// Called by the statement processor in the listing pass, after the statement's
// directive ran: `state` is the block state it left.
void Z80Assembler::WriteListingLine(ParseState state, AssemblerDirective kind)
{
    const bool closing =
        kind == AssemblerDirective::EndS || kind == AssemblerDirective::EndM || kind == AssemblerDirective::EndR;
    const bool defining = state == ParseState::Struct || state == ParseState::Macro || state == ParseState::Rept;
    if (defining && !closing) {
        WriteListingRow("~", m_lineText);
        return;
    }
    const std::vector<std::string> rows = ListingByteRows(*m_currentPage, m_statementAddress, m_statementByteCount);
    WriteListingRow(rows.empty() ? std::string_view() : rows.front(), m_lineText);
    for (size_t i = 1; i < rows.size(); ++i) {
        WriteListingRow(rows[i], {}, static_cast<uint16_t>(m_statementAddress + i * kListingBytesPerRow));
    }
}

void Z80Assembler::WriteListingRow(std::string_view bytes, std::string_view text)
{
    WriteListingRow(bytes, text, m_statementAddress);
}

// "   12+ 8000 3E 05         ld a,5": line number, "+" in an included file, address,
// the bytes column of 13 characters, the source text.
void Z80Assembler::WriteListingRow(std::string_view bytes, std::string_view text, uint16_t address)
{
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "%5" PRIu64 "%c %04x ", GetCurrentLine(),
                  m_includeStack.size() > 1 ? '+' : ' ', address);
    std::string row(prefix);
    row.append(bytes.substr(0, kListingBytesWidth));
    row.append(kListingBytesWidth - std::min(bytes.size(), kListingBytesWidth), ' ');
    row.append(text).append("\r\n");
    m_listing.Write(row); // a failed write fails the commit
}

// The first page in page order: the lowest bank when banks were used, else the flat
// page. Pages holding bytes that are left out are named in the log.
ByteSpan Z80Assembler::FirstPageData(const char* output, const std::wstring& path)
{
    const auto& [firstPage, memory] = *m_pages.begin();
    const ByteSpan data = memory.GetWrittenBytes();
    std::string leftOut;
    for (auto page = std::next(m_pages.begin()); page != m_pages.end(); ++page) {
        if (page->second.lowestWritten == AssembledMemory::kNothingWritten) continue;
        leftOut.append(leftOut.empty() ? "" : ", ").append(PageName(page->first));
    }
    if (!leftOut.empty()) {
        const std::string file = std::string(output) + " file " + utils::WideToUtf8(path);
        m_log(data.size == 0 ? file + " not written: " + PageName(firstPage) + " holds no bytes; left out: " + leftOut
                             : file + " holds " + PageName(firstPage) + " only; left out: " + leftOut);
    }
    return data;
}

void Z80Assembler::GenerateBinaryFile()
{
    if (!PrepareOutputPath(m_options.binaryFile, L".bin",
                        "Raw binary file generation has been disabled as the default bin file path is same as "
                        "source file: ")) {
        return;
    }
    const ByteSpan data = FirstPageData("Raw binary", m_options.binaryFile);
    if (data.size == 0) return;
    if (utils::WriteFileBytes(m_options.binaryFile, data)) m_result.m_generatedFiles.push_back(m_options.binaryFile);
}

void Z80Assembler::GenerateHexFile()
{
    if (!PrepareOutputPath(m_options.hexFile, L".hex",
                        "Intel hex file generation has been disabled as the default hex file path is same as "
                        "source file: ")) {
        return;
    }
    const ByteSpan data = FirstPageData("Intel hex", m_options.hexFile);
    if (data.size == 0) return;
    const auto start = static_cast<uint16_t>(m_pages.begin()->second.lowestWritten);
    if (utils::WriteIntelHex(m_options.hexFile, data, start)) m_result.m_generatedFiles.push_back(m_options.hexFile);
}

} // namespace zude80
