/*
 * Reads symbol files and listings of several assemblers into two maps keyed by packed address, and
 * finds addresses by name. A load reads the file, works out its format from the first line if
 * asked to, and hands it to one parser, which skips lines that don't fit. Parsers store through
 * AddSymbol and AddListingLine, where the first entry for an address wins. Lookup builds a name
 * index when it is empty, and a newly added symbol empties it again.
 */
#include "devtools/SymbolReader.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

#include "foundation/AsciiCase.h"
#include "foundation/DataSource.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/NameTables.h"
#include "foundation/PagedAddress.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"

namespace {

constexpr uint8_t kNoPage = PagedAddress::kNoPage;
// TASM files name no page, so their entries take the ROM catalogue's placeholder slot,
// the one that stands for the user's own symbol file.
constexpr PagedAddress kTasmPages{0, kNoPage, ROM_SNAPSHOT_PLACEHOLDER};
// Symbol files and listings larger than this are refused.
constexpr size_t kMaxFileSize = 32 * 1024 * 1024;

// Indexed by the value of AssemblerImportType, so the order must follow that enumeration.
constexpr const char* kImportTypeNames[] = {
    "automatic", "SjAsmPlus", "Pasmo", "Tasm", "Tasm (taking symbols from listing)",
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool IsHexDigit(char c) { return utils::HexDigitValue(c) >= 0; }

// Exactly `count` hex digits at `position`; false when the line is too short or one
// of them is not a hex digit.
bool ReadHex(std::string_view line, size_t position, size_t count, uint32_t& value)
{
    // The position is checked first so that the subtraction can't wrap below zero.
    if (position > line.size() || line.size() - position < count) return false;
    value = 0;
    for (size_t i = position; i < position + count; ++i) {
        const int digit = utils::HexDigitValue(line[i]);
        if (digit < 0) return false;
        // Each digit shifts the earlier ones up by four bits: "8F" gives 8, then 0x8F. On a bad
        // digit, value is left with a partial number, so callers must check the result.
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return true;
}

// The result points into the caller's text and must not outlive it.
std::string_view TrimEnd(std::string_view text)
{
    while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Fields separated by runs of blanks and tabs.
std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t position = 0;
    while (position < line.size()) {
        while (position < line.size() && IsBlank(line[position])) ++position;
        const size_t start = position;
        while (position < line.size() && !IsBlank(line[position])) ++position;
        // Blanks at either end add no field, so no field is empty. HasPasmoShape and
        // ParsePasmoSymbols rely on this when they index into one.
        if (position > start) fields.push_back(line.substr(start, position - start));
    }
    return fields;
}

// Files without page information: the page a 128K machine has at that address in its
// standard mapping.
PagedAddress PagedByRange(uint16_t address) { return {address, UsualRamBankAt(address), kNoPage}; }

// Returning false stops after one line. The view points into source.bytes, and an empty file gives
// an empty view.
std::string_view FirstLine(const DataSource& source)
{
    std::string_view first;
    utils::ForEachLine(ByteSpan(source.bytes), [&first](std::string_view line, size_t) {
        first = line;
        return false;
    });
    return first;
}

void ForEachLine(const DataSource& source, const std::function<void(std::string_view line)>& onLine)
{
    utils::ForEachLine(ByteSpan(source.bytes), [&onLine](std::string_view line, size_t) {
        onLine(line);
        return true;
    });
}

// "name: equ 0x0000C000"
bool IsSjasmEquLine(std::string_view line)
{
    // The last 16 characters are the 8 of ": equ 0x" and 8 digits. "start: equ 0x0000C000" has 21
    // characters, so the comparison begins at column 5, just after the name.
    return line.size() > 16 && utils::EqualIgnoringAsciiCase(line.substr(line.size() - 16, 8), ": equ 0x");
}

// ":AAAA name" or "PP:AAAA name"
bool IsSjasmLabelListLine(std::string_view line)
{
    // Column 7 is read below, so eight characters are needed.
    if (line.size() < 8) return false;
    // ":8000 main" fits the first form and "05:0000 main" the second.
    return (line[0] == ':' && line[5] == ' ') || (line[2] == ':' && line[7] == ' ');
}

// Pasmo writes "name EQU 0C000H": a leading 0, four hex digits and H.
bool HasPasmoShape(const std::vector<std::string_view>& fields)
{
    if (fields.size() < 3 || fields[1] != "EQU") return false;
    // Skips the leading 0, so "0C000H" gives "C000".
    const std::string_view value = fields[2].substr(1, 4);
    return std::all_of(value.begin(), value.end(), IsHexDigit);
}

// The text of a listing line from `start`; a label ending in ":" before any comment
// moves the start past it. Empty when nothing is left.
std::string_view ListingText(std::string_view line, size_t start)
{
    // The search covers the whole line. In "loop: nop" the text starts after the colon, while in
    // "nop ; note: x" the semicolon comes first and the start stays put.
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        const size_t semicolon = line.find(';');
        if (semicolon == std::string_view::npos || semicolon > colon) start = colon + 1;
    }
    if (start >= line.size()) return {};
    return line.substr(start);
}

// SjAsmPlus puts the address at column 6 or 7 depending on the width of its line
// numbers, followed by the first code byte.
bool SjasmAddressAt(std::string_view line, size_t column)
{
    uint32_t ignored = 0;
    // This length check also covers the columns read in the next statement. With column 6, the
    // address is at 6 to 9, the code byte at 11 and 12, and the blank at 13.
    if (line.size() <= column + 7 || line[column + 7] != ' ') return false;
    return ReadHex(line, column, 4, ignored) && IsHexDigit(line[column + 5]) && IsHexDigit(line[column + 6]);
}

} // namespace

const char* AssemblerImportTypeName(uint32_t type)
{
    if (type < std::size(kImportTypeNames)) return kImportTypeNames[type];
    return "<Unknown AssemblerImportType>";
}

// The address takes bits 0 to 15, the RAM page 16 to 23 and the ROM id 24 to 31: address 0xC000
// with RAM page 5 and ROM 2 packs to 0x0205C000. Both maps use this number as their key, so the
// same address in different pages has separate entries.
uint32_t PackPagedAddress(const PagedAddress& address)
{
    return uint32_t{address.address} | uint32_t{address.ramPage} << 16 | uint32_t{address.romId} << 24;
}

// The inverse of PackPagedAddress: the casts cut off the higher fields, so 0x0205C000 gives back
// 0xC000, 5 and 2.
PagedAddress UnpackPagedAddress(uint32_t packed)
{
    return {static_cast<uint16_t>(packed), static_cast<uint8_t>(packed >> 16), static_cast<uint8_t>(packed >> 24)};
}

SymbolReader::SymbolReader() = default;

void SymbolReader::Clear()
{
    // The index is built from m_symbols, so the two must be emptied together.
    m_nameIndex.clear();
    m_symbols.clear();
    m_listing.clear();
    m_symbolFileType = IMPORT_AUTOMATIC;
}

bool SymbolReader::AddSymbol(const PagedAddress& address, std::string name)
{
    if (name.empty()) return false;
    // An address that already has a symbol keeps its old name, and the result is then false.
    const bool added = m_symbols.try_emplace(PackPagedAddress(address), std::move(name)).second;
    // The index is rebuilt at the next look-up, so symbols of later loads are found too.
    if (added) m_nameIndex.clear();
    return added;
}

// As with symbols, the first line stored for an address stays and later ones are dropped.
void SymbolReader::AddListingLine(const PagedAddress& address, std::string_view text)
{
    std::string line(utils::TrimWhiteSpace(text));
    std::replace(line.begin(), line.end(), '\t', ' ');
    m_listing.try_emplace(PackPagedAddress(address), std::move(line));
}

bool SymbolReader::Lookup(const std::string& name, PagedAddress& address)
{
    if (m_symbols.empty()) return false;
    // An empty index means it has to be built, which is why the case without symbols is dealt with
    // above.
    if (m_nameIndex.empty()) {
        m_nameIndex.reserve(m_symbols.size());
        // When several addresses carry the same name, the one visited last is the one found.
        for (const auto& [packed, symbol] : m_symbols) m_nameIndex.insert_or_assign(symbol, UnpackPagedAddress(packed));
    }
    const auto found = m_nameIndex.find(name);
    if (found == m_nameIndex.end()) return false;
    // Written on success alone, so SymbolCollection can pass the same variable on to the next
    // reader after a miss.
    address = found->second;
    return true;
}

// Symbols are added to those already held. To replace them, call Clear first.
bool SymbolReader::LoadSymbols(const std::wstring& path, AssemblerImportType type)
{
    DataSource source;
    source.SetPath(path);
    if (!source.Load(source.bytes, kMaxFileSize)) return false;

    std::string quotedPath = "\"";
    quotedPath += utils::WideToUtf8(path);
    quotedPath += '"';
    if (type == IMPORT_AUTOMATIC) {
        // If the format isn't recognised, type stays automatic and the switch below refuses the
        // file.
        type = DetectSymbolFileType(source);
        if (type == IMPORT_AUTOMATIC) {
            GetLogger()->Write(0, "[SYMR] Unable to determine the assembler that produced " + quotedPath);
        } else if (GetSettings().VerboseInformation) {
            GetLogger()->Write(0, "[SYMR] Detected " + quotedPath + " as " + AssemblerImportTypeName(type));
        }
    }

    switch (type) {
    case IMPORT_SJASMPLUS:
        ParseSjasmSymbols(source);
        break;
    case IMPORT_PASMO:
        ParsePasmoSymbols(source);
        break;
    case IMPORT_TASM:
        ParseTASMSymbols(source, kTasmPages);
        break;
    case IMPORT_TASM_LISTING_SYMBOLS:
        ParseTASMDoubleSCSymbols(source);
        break;
    default:
        return false;
    }
    // Holds the format actually parsed, so a detected type replaces the automatic one.
    m_symbolFileType = type;
    return true;
}

bool SymbolReader::LoadListing(const std::wstring& path, AssemblerImportType type)
{
    DataSource source;
    source.SetPath(path);
    if (!source.Load(source.bytes, kMaxFileSize)) return false;

    if (type == IMPORT_AUTOMATIC) {
        type = DetectListingFileType(source);
        // Unlike symbol files, a listing that isn't recognised is tried as SjAsmPlus. True then
        // means that a parser ran, not that it stored a line.
        if (type == IMPORT_AUTOMATIC) type = IMPORT_SJASMPLUS;
    }
    switch (type) {
    case IMPORT_SJASMPLUS:
        ParseSjasmListing(source);
        return true;
    case IMPORT_TASM:
    // Both Tasm types share one listing format; they differ in where symbols come from.
    case IMPORT_TASM_LISTING_SYMBOLS:
        ParseTASMListing(source, kTasmPages);
        return true;
    default:
        return false;
    }
}

// The specific shapes are tested first. The Tasm test looks at the length alone and would also
// claim a long SjAsmPlus or Pasmo line.
AssemblerImportType SymbolReader::DetectSymbolFileType(const DataSource& source)
{
    // Trailing white space must go first, because the equ form is measured from the end of the
    // line.
    const std::string_view line = TrimEnd(FirstLine(source));
    if (IsSjasmEquLine(line) || IsSjasmLabelListLine(line)) return IMPORT_SJASMPLUS;
    if (HasPasmoShape(SplitFields(line))) return IMPORT_PASMO;
    // TASM pads names to 18 columns before the four-digit value.
    if (line.size() >= 22) return IMPORT_TASM;
    return IMPORT_AUTOMATIC;
}

AssemblerImportType SymbolReader::DetectListingFileType(const DataSource& source)
{
    const std::string_view line = FirstLine(source);
    // On a line shorter than 14 characters substr gives what there is, so the comparison just
    // fails.
    if (utils::EqualIgnoringAsciiCase(line.substr(0, 14), "# file opened:")) return IMPORT_SJASMPLUS;
    if (line.starts_with("0001   0000")) return IMPORT_TASM;
    return IMPORT_AUTOMATIC;
}

void SymbolReader::ParseSjasmSymbols(const DataSource& source)
{
    // The first line decides between the two SjAsmPlus forms for the whole file.
    if (IsSjasmLabelListLine(TrimEnd(FirstLine(source)))) {
        ForEachLine(source, [this](std::string_view line) {
            // With seven characters, the ":AAAA name" form has at least one for the name.
            if (line.size() < 7) return;
            uint32_t page = kNoPage;
            size_t digits = 0;
            if (line[0] == ':' && line[5] == ' ') {
                digits = 1;
            } else if (line.size() > 7 && line[2] == ':' && line[7] == ' ') {
                if (!ReadHex(line, 0, 2, page)) return;
                digits = 3;
            } else {
                return;
            }
            uint32_t address = 0;
            // In "05:1234 name" the offset 0x1234 is combined with the base of bank 5, 0x4000, to
            // give 0x5234. Without a page the four digits are the full address.
            if (!ReadHex(line, digits, 4, address)) return;
            // The file gives the offset in a 16K bank: banks 5 and 2 go back where a 128K
            // machine always shows them, any other bank at 0xC000, the one place it can
            // be paged in.
            if (page != kNoPage) address |= UsualRamBankBase(page);
            // The name starts after four digits and a blank: column 6 in the short form, column 8
            // in the one with a page.
            AddSymbol({static_cast<uint16_t>(address), static_cast<uint8_t>(page), kNoPage},
                      std::string(line.substr(digits + 5)));
        });
        return;
    }
    ForEachLine(source, [this](std::string_view line) {
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        // Only the low 16 bits of the eight-digit value matter.
        uint32_t address = 0;
        // Reads from the end of the line, so the length of the name doesn't matter: "start: equ
        // 0x0000C000" gives 0xC000.
        if (line.size() < 4 || !ReadHex(line, line.size() - 4, 4, address)) return;
        AddSymbol(PagedByRange(static_cast<uint16_t>(address)), std::string(line.substr(0, colon)));
    });
}

void SymbolReader::ParsePasmoSymbols(const DataSource& source)
{
    ForEachLine(source, [this](std::string_view line) {
        const std::vector<std::string_view> fields = SplitFields(line);
        if (!HasPasmoShape(fields)) return;
        const std::string_view digits = fields[2].substr(1, 4);
        uint32_t address = 0;
        // The result needs no check, since HasPasmoShape has already found these characters to be
        // hex digits.
        ReadHex(digits, 0, digits.size(), address);
        // Pasmo names the local labels of PROC blocks with digits only.
        std::string name(fields[0]);
        // A name such as "12" becomes ".local12".
        if (name[0] >= '0' && name[0] <= '9') name.insert(0, ".local");
        AddSymbol(PagedByRange(static_cast<uint16_t>(address)), std::move(name));
    });
}

void SymbolReader::ParseTASMSymbols(const DataSource& source, const PagedAddress& pages)
{
    ForEachLine(source, [this, &pages](std::string_view line) {
        // The value takes columns 18 to 21, so 22 characters are needed.
        if (line.size() <= 21) return;
        uint32_t address = 0;
        if (!ReadHex(line, 18, 4, address)) return;
        // Columns 0 to 17 hold the name, and the padding after it is cut off.
        AddSymbol({static_cast<uint16_t>(address), pages.ramPage, pages.romId}, std::string(TrimEnd(line.substr(0, 18))));
    });
}

void SymbolReader::ParseTASMDoubleSCSymbols(const DataSource& source)
{
    // ";; name" names the label of the next line, "Lxxxx:".
    std::optional<std::string> pendingName;
    ForEachLine(source, [this, &pendingName](std::string_view line) {
        if (line.size() > 3 && line.starts_with(";; ")) {
            const std::string_view rest = line.substr(3);
            // The name ends at the next semicolon, or at the end of the line if there is none: ";;
            // main ; entry" gives "main".
            pendingName = std::string(utils::TrimWhiteSpace(rest.substr(0, rest.find(';'))));
            return;
        }
        if (!pendingName) return;
        uint32_t address = 0;
        // "L0010:" puts the waiting name at address 0x0010.
        if (line.size() > 5 && line[0] == 'L' && line[5] == ':' && ReadHex(line, 1, 4, address)) {
            AddSymbol({static_cast<uint16_t>(address), 0, 0}, *pendingName);
        }
        // The name is dropped even when this line was no label, so it can't attach to a label
        // further down.
        pendingName.reset();
    });
}

void SymbolReader::ParseSjasmListing(const DataSource& source)
{
    // The first line that fits settles the column for the rest of the file.
    std::optional<size_t> column;
    ForEachLine(source, [this, &column](std::string_view line) {
        if (line.size() <= 23) return;
        if (!column) {
            if (SjasmAddressAt(line, 6)) {
                column = 6;
            } else if (SjasmAddressAt(line, 7)) {
                column = 7;
            } else {
                return;
            }
        }
        const size_t c = *column;
        uint32_t address = 0;
        // Later lines are tested at the settled column too, which passes over those without an
        // address and code byte there.
        if (!SjasmAddressAt(line, c) || !ReadHex(line, c, 4, address)) return;
        // Some lines carry a ">" mark in front of their text.
        const bool marked = line.size() > c + 17 && line[c + 17] == '>';
        // With column 6 the text starts at 23, or at 24 after a mark. If the line ends before
        // that, ListingText returns an empty view.
        const std::string_view text = ListingText(line, marked ? c + 18 : c + 17);
        if (text.empty()) return;
        AddListingLine(PagedByRange(static_cast<uint16_t>(address)), text);
        // Set when a line is stored, so a file without a usable line leaves the type as it was.
        m_listingFileType = IMPORT_SJASMPLUS;
    });
}

void SymbolReader::ParseTASMListing(const DataSource& source, const PagedAddress& pages)
{
    ForEachLine(source, [this, &pages](std::string_view line) {
        // A line with a blank in column 12 is skipped. Stored, it would take the address and shut
        // out a later line for it, as the first entry wins.
        if (line.size() <= 12 || line[12] == ' ') return;
        uint32_t address = 0;
        // The address is at columns 7 to 10, after the line number and its gap, and the text
        // starts at column 24.
        if (!ReadHex(line, 7, 4, address)) return;
        const std::string_view text = ListingText(line, 24);
        if (text.empty()) return;
        AddListingLine({static_cast<uint16_t>(address), pages.ramPage, pages.romId}, text);
        m_listingFileType = IMPORT_TASM;
    });
}
