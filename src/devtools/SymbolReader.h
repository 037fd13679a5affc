#pragma once
// Symbol files and listings written by other Z80 assemblers, read so that the debugger
// can name a program's addresses and show its source lines. One reader holds the
// symbols and listing of one program; loads add to what is there until Clear.
//
// Understood: SjAsmPlus (its label list, which is also this program's own symbol file,
// its "equ" symbol file and its listing), Pasmo symbol files, TASM symbol files and
// listings, and sources that name labels in ";; name" comments above TASM label lines.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/PagedAddress.h"

class DataSource;

enum AssemblerImportType : uint32_t {
    IMPORT_AUTOMATIC = 0,
    IMPORT_SJASMPLUS = 1,
    IMPORT_PASMO = 2,
    IMPORT_TASM = 3,
    IMPORT_TASM_LISTING_SYMBOLS = 4,
};

// "automatic", "SjAsmPlus", ...; "<Unknown AssemblerImportType>" for other values.
const char* AssemblerImportTypeName(uint32_t type);

// A PagedAddress as one hashable value: address, RAM page in bits 16-23, ROM id in 24-31.
uint32_t PackPagedAddress(const PagedAddress& address);
PagedAddress UnpackPagedAddress(uint32_t packed);

class SymbolReader {
public:
    using SymbolMap = std::unordered_map<uint32_t, std::string>;
    using ListingMap = std::unordered_map<uint32_t, std::string>;

    SymbolReader();

    void Clear();

    // Reads a symbol file (the path may name a zip member). With IMPORT_AUTOMATIC the
    // first line decides the format. False when the file cannot be read or its format
    // is not known.
    bool LoadSymbols(const std::wstring& path, AssemblerImportType type);
    // Reads a listing; an undetected one is read as SjAsmPlus. Pasmo has none.
    bool LoadListing(const std::wstring& path, AssemblerImportType type);

    // The address of a symbol, by its exact (case-sensitive) name.
    bool Lookup(const std::string& name, PagedAddress& address);
    // Adds a name unless the address already has one; true when it was added.
    bool AddSymbol(const PagedAddress& address, std::string name);

    // The format its first line shows, or IMPORT_AUTOMATIC when none.
    static AssemblerImportType DetectSymbolFileType(const DataSource& source);
    static AssemblerImportType DetectListingFileType(const DataSource& source);

    // By packed address (PackPagedAddress): the name, and the listing line's text.
    const SymbolMap& Symbols() const { return m_symbols; }
    const ListingMap& Listing() const { return m_listing; }
    AssemblerImportType SymbolFileType() const { return m_symbolFileType; }
    AssemblerImportType ListingFileType() const { return m_listingFileType; }

private:
    void ParseSjasmSymbols(const DataSource& source);
    void ParsePasmoSymbols(const DataSource& source);
    void ParseTASMSymbols(const DataSource& source, const PagedAddress& pages);
    void ParseTASMDoubleSCSymbols(const DataSource& source);
    void ParseSjasmListing(const DataSource& source);
    void ParseTASMListing(const DataSource& source, const PagedAddress& pages);
    void AddListingLine(const PagedAddress& address, std::string_view text);

    SymbolMap m_symbols;
    // Views of the names held by m_symbols; rebuilt by Lookup after any change.
    std::unordered_map<std::string_view, PagedAddress> m_nameIndex;
    ListingMap m_listing;
    AssemblerImportType m_symbolFileType = IMPORT_AUTOMATIC;
    AssemblerImportType m_listingFileType = IMPORT_AUTOMATIC;
};
