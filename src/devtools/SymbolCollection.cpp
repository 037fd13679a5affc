/*
 * Keeps one symbol slot per ROM id plus system-variable symbols built on demand, and searches them
 * by name. Loads go to the user slot, whose reader is created when first needed and shared by
 * symbols and listing. Lookup tries the sources in turn and stops at the first match, asking for
 * the current machine on each call rather than keeping it.
 */
#include "devtools/SymbolCollection.h"

#include <optional>

#include "emulation/Machine.h"
#include "foundation/ScopedTimer.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"

namespace {

// Times a load when the user asked for verbose information.
std::optional<ScopedTimer> LoadTimer(const char* what, const std::wstring& path)
{
    // The empty result means no timing. Callers hold the result in a local, so a timer lives until
    // their load returns.
    if (!GetSettings().VerboseInformation) return std::nullopt;
    return std::optional<ScopedTimer>(std::in_place, std::string(what) + utils::WideToUtf8(path));
}

} // namespace

SymbolCollection::SymbolCollection(std::function<Machine*()> currentMachine)
    : m_currentMachine(std::move(currentMachine))
{
}

SymbolCollection::RomSymbolSlot& SymbolCollection::UserSlot()
{
    return m_slots[kUserSlot];
}

SymbolReader& SymbolCollection::UserReader()
{
    RomSymbolSlot& slot = UserSlot();
    if (!slot.reader) slot.reader = std::make_unique<SymbolReader>();
    return *slot.reader;
}

bool SymbolCollection::LoadSymbols(AssemblerImportType type, const std::wstring& path)
{
    const auto timer = LoadTimer("SymbolCollection::LoadSymbols from ", path);
    RomSymbolSlot& slot = UserSlot();
    slot.type = type;
    slot.symbolsPath = path;
    SymbolReader& reader = UserReader();
    slot.loaded = true;
    return reader.LoadSymbols(path, type);
}

bool SymbolCollection::LoadListing(AssemblerImportType type, const std::wstring& path)
{
    const auto timer = LoadTimer("SymbolCollection::LoadListing from ", path);
    RomSymbolSlot& slot = UserSlot();
    slot.type = type;
    slot.listingPath = path;
    return UserReader().LoadListing(path, type);
}

void SymbolCollection::ClearUserSymbols()
{
    // The reader is emptied but kept, as are the slot's paths and type.
    if (UserSlot().reader) UserSlot().reader->Clear();
}

bool SymbolCollection::Lookup(const std::string& name, PagedAddress& address)
{
    if (name.empty()) return false;
    if (UserSlot().reader && UserSlot().reader->Lookup(name, address)) return true;

    // User symbols were tried before this point, so they are found even without a machine.
    Machine* machine = m_currentMachine ? m_currentMachine() : nullptr;
    if (machine == nullptr) return false;
    machine->UpdatePageLists();
    for (uint8_t romId : machine->GetRomIdsInUse()) {
        // An id past the table would index outside m_slots.
        if (romId >= ROM_COUNT) continue;
        SymbolReader* reader = m_slots[romId].reader.get();
        if (reader != nullptr && reader->Lookup(name, address)) return true;
    }

    if (!GetSettings().DebuggerExposeSysVars) return false;
    SymbolReader* systemVariables = GetSystemVariableSymbols();
    return systemVariables != nullptr && systemVariables->Lookup(name, address);
}

SymbolReader* SymbolCollection::GetSystemVariableSymbols()
{
    Machine* machine = m_currentMachine ? m_currentMachine() : nullptr;
    if (machine == nullptr) return nullptr;

    // Starts as all nulls, so entries the machine doesn't fill are skipped below and don't disturb
    // the key.
    SystemVariableTables tables{};
    machine->GetSystemVariableTables(tables.data());
    // The key is the set of table pointers. A new key adds a null entry, and the reference lets
    // the code below fill it in place.
    std::unique_ptr<SymbolReader>& reader = m_sysvarSymbols[tables];
    if (reader) return reader.get();

    reader = std::make_unique<SymbolReader>();
    for (const SystemVariable* table : tables) {
        if (table == nullptr) continue;
        // A table ends at the entry whose name is null.
        for (const SystemVariable* entry = table; entry->name != nullptr; ++entry) {
            reader->AddSymbol(PagedAddress{entry->address}, entry->name);
        }
    }
    return reader.get();
}
