#pragma once
// The symbol tables the debugger's expressions name addresses by: the symbols and
// listing of the program loaded last, a table per ROM for the ROMs a machine pages in,
// and the system variables of the machine's ROM.
//
// Lookups need the current machine (its ROMs in use, its system-variable tables). The
// collection sits below the host that owns the machine, so it asks a function for it;
// with no machine there are no ROM symbols and no system variables.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "devtools/SymbolReader.h"
#include "emulation/SystemVariables.h"
#include "foundation/NameTables.h"
#include "foundation/PagedAddress.h"

class Machine;

class SymbolCollection {
public:
    // Everything loaded through the collection goes to this slot: the user's symbols.
    static constexpr uint8_t kUserSlot = ROM_SNAPSHOT_PLACEHOLDER;

    // What was loaded into one slot, and the reader holding it.
    struct RomSymbolSlot {
        std::wstring symbolsPath;  // symbol file loaded last
        std::wstring listingPath;  // listing loaded last
        AssemblerImportType type = IMPORT_AUTOMATIC; // of the last load request
        std::unique_ptr<SymbolReader> reader;        // null until the first load
        bool loaded = false;                         // a symbol file was loaded
    };

    // `currentMachine` gives the machine lookups are made for, or null when there is none.
    explicit SymbolCollection(std::function<Machine*()> currentMachine);

    // Adds a symbol file or a listing to the user's symbols; false when the reader could
    // not parse it. Symbols and listing of one program share one reader.
    bool LoadSymbols(AssemblerImportType type, const std::wstring& path);
    bool LoadListing(AssemblerImportType type, const std::wstring& path);
    // Empties the user's symbols and listing, before another program or machine.
    void ClearUserSymbols();

    // The address of a symbol by its exact name: the user's symbols first, then those of
    // each ROM the machine has in use, in the machine's order, then, when the setting
    // DebuggerExposeSysVars is on, the machine's system variables.
    bool Lookup(const std::string& name, PagedAddress& address);
    // The system variables of the current machine's ROM as symbols, built on first use
    // and kept; null without a machine.
    SymbolReader* GetSystemVariableSymbols();

    const RomSymbolSlot& GetSlot(uint8_t romId) const { return m_slots[romId % ROM_COUNT]; }

private:
    // The machine's system-variable tables; machines with the same tables share symbols.
    using SystemVariableTables = std::array<const SystemVariable*, 3>;

    RomSymbolSlot& UserSlot();
    SymbolReader& UserReader();

    std::function<Machine*()> m_currentMachine;
    std::array<RomSymbolSlot, ROM_COUNT> m_slots;
    std::map<SystemVariableTables, std::unique_ptr<SymbolReader>> m_sysvarSymbols;
};
