// The record collections kept in tables of their own: window placements, shown
// messages, ROM settings, debugger memory tabs, peripheral masks and snapshot
// customisations. But for the shown messages, which a save rewrites whole, a save keeps
// every row it did not read, so a load takes the row of a key as the writer finds it
// (KeyedRows.h): a row whose key no save writes, such as a text '2x' or 4294967298 for
// window 2, is passed over. Other integers are read as 32-bit numbers, flags as non-zero,
// and a NULL text skips its row.
#include <bitset>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "database/ConfigStore.h"
#include "database/Connection.h"
#include "database/KeyedRows.h"
#include "database/LongValues.h"

namespace {

constexpr int64_t kLeastInt32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMostInt32 = std::numeric_limits<int32_t>::max();

// Every statement names its columns, and rows are written in place (KeyedRows.h): a
// later release or another tool may have added columns of its own to these tables. The
// tables whose rows are never deleted as a whole are read from the row written last back
// (RowNumberNames.h), and of rows that repeat a key (in a file the program may not mend,
// or in a table whose rows' numbers no name reaches) the first read is taken: the one
// written last, which the writer updates.
constexpr char kSelectWindowsSql[] =
    "SELECT win_id, win_x, win_y, win_width, win_height, win_state FROM windows " LUMO_IN_ROW_ORDER
    " WHERE " LUMO_PASSED_OVER " ORDER BY " LUMO_LATEST_FIRST ";";
// A ROM's row is read but for a value too long, which reads as empty: a long symbol file
// leaves the ROM's path, which a first run must not take for a ROM not set.
constexpr char kSelectRomsSql[] =
    "SELECT " LUMO_UNLESS_TOO_LONG("rom_type") ", " LUMO_UNLESS_TOO_LONG("rom_userom") ", " LUMO_UNLESS_TOO_LONG(
        "rom_romfile") ", " LUMO_UNLESS_TOO_LONG("rom_usesymbol") ", " LUMO_UNLESS_TOO_LONG("rom_symboltype") ", "
        LUMO_UNLESS_TOO_LONG("rom_symbolfile") ", " LUMO_UNLESS_TOO_LONG("rom_uselisting") ", " LUMO_UNLESS_TOO_LONG(
            "rom_listingfile") " FROM rom " LUMO_IN_ROW_ORDER " ORDER BY " LUMO_LATEST_FIRST ";";
constexpr char kSelectMemoryTabsSql[] =
    "SELECT dmt_tabnum, dmt_address, dmt_expression, dmt_follow, dmt_finddata, dmt_replacedata, dmt_count, "
    "dmt_tab_name FROM dbgmemorytab " LUMO_IN_ROW_ORDER " WHERE " LUMO_PASSED_OVER " ORDER BY " LUMO_LATEST_FIRST ";";
constexpr char kSelectSnapshotCustomsSql[] =
    "SELECT snc_uuid, snc_displayname, snc_model, snc_peripherals, snc_ambiguousmodel FROM snapcustom "
    LUMO_IN_ROW_ORDER " WHERE " LUMO_PASSED_OVER " ORDER BY " LUMO_LATEST_FIRST ";";
constexpr char kSelectPeripheralsSql[] = "SELECT per_model, per_peripherals FROM peripherals " LUMO_IN_ROW_ORDER
                                         " WHERE " LUMO_PASSED_OVER " ORDER BY " LUMO_LATEST_FIRST ";";
constexpr char kSelectMessagesShownSql[] = "SELECT msh_id FROM messages_shown WHERE " LUMO_PASSED_OVER ";";

} // namespace

void ConfigStore::LoadWindows()
{
    const std::unique_ptr<Statement> select = PrepareRead("windows", kSelectWindowsSql);
    if (!select) return;
    std::bitset<kWindowPlacementCount> read;
    ForEachRow(*select, [&] {
        const std::optional<int64_t> id = ReadIntegerKey(*select, 0, 0, kWindowPlacementCount - 1);
        if (!id || read.test(static_cast<size_t>(*id))) return;
        read.set(static_cast<size_t>(*id));
        SettingsSlot slot;
        select->GetColumns(1, slot.x, slot.y, slot.width, slot.height, slot.state);
        slot.changed = true; // the placement is known
        m_settings->windowPlacements[static_cast<size_t>(*id)] = slot;
    });
}

// Placements are only ever added or replaced: a window once placed keeps its row.
void ConfigStore::SaveWindows()
{
    KeyedRows rows = Rows("windows", {"win_x", "win_y", "win_width", "win_height", "win_state"});
    for (size_t id = 0; id < kWindowPlacementCount; ++id) {
        const SettingsSlot& slot = m_settings->windowPlacements[id];
        if (slot.changed) rows.Write(static_cast<int>(id), slot.x, slot.y, slot.width, slot.height, slot.state);
    }
}

void ConfigStore::LoadMessagesShown()
{
    ShownMessages& shown = m_settings->messagesShown;
    shown.ids.clear();
    if (const std::unique_ptr<Statement> select = PrepareRead("messages_shown", kSelectMessagesShownSql)) {
        ForEachRow(*select, [&] {
            int id = 0;
            select->GetColumns(0, id);
            shown.ids.insert(id);
        });
    }
    shown.changed = false;
}

void ConfigStore::SaveMessagesShown()
{
    ShownMessages& shown = m_settings->messagesShown;
    if (!shown.changed) return;
    KeyedRows rows = Rows("messages_shown", {});
    for (const int32_t id : shown.ids) rows.Write(id);
    rows.DeleteOthers("1");
    AfterCommit([&shown] { shown.changed = false; });
}

void ConfigStore::LoadRomSettings()
{
    const std::unique_ptr<Statement> select = PrepareRead("rom", kSelectRomsSql);
    if (!select) return;
    std::bitset<kRomSettingCount> read;
    ForEachRow(*select, [&] {
        const std::optional<int64_t> id = ReadIntegerKey(*select, 0, 0, kRomSettingCount - 1);
        RomSetting rom;
        if (!id || !select->GetColumns(1, rom.useRom, rom.romFile, rom.useSymbol, rom.symbolType, rom.symbolFile,
                                       rom.useListing, rom.listingFile)) {
            return;
        }
        if (read.test(static_cast<size_t>(*id))) return;
        read.set(static_cast<size_t>(*id));
        m_settings->romSettings[static_cast<size_t>(*id)] = rom;
    });
}

void ConfigStore::SaveRomSettings()
{
    KeyedRows rows = Rows("rom", {"rom_userom", "rom_romfile", "rom_usesymbol", "rom_symboltype", "rom_symbolfile",
                                  "rom_uselisting", "rom_listingfile"});
    for (size_t id = 0; id < kRomSettingCount; ++id) {
        RomSetting& rom = m_settings->romSettings[id];
        if (!rom.changed) continue;
        rows.Write(static_cast<int>(id), rom.useRom, rom.romFile, rom.useSymbol, rom.symbolType, rom.symbolFile,
                   rom.useListing, rom.listingFile);
        AfterCommit([&rom] { rom.changed = false; });
    }
}

// Of rows that repeat a tab number the last is read (even when it cannot be, as the
// save writes there), and the others are left, as are the rows of tab numbers below 1.
void ConfigStore::LoadDebuggerMemoryTabs()
{
    std::set<int32_t>& stored = m_settings->storedMemoryTabs;
    stored.clear();
    const std::unique_ptr<Statement> select = PrepareRead("dbgmemorytab", kSelectMemoryTabsSql);
    if (!select) return;
    std::set<int32_t> seen;
    ForEachRow(*select, [&] {
        const std::optional<int64_t> key = ReadIntegerKey(*select, 0, 1, kMostInt32);
        if (!key) return;
        const auto number = static_cast<int32_t>(*key);
        int address = 0;
        DebuggerMemoryTab tab;
        const bool read = select->GetColumns(1, address, tab.expression, tab.follow, tab.findData, tab.replaceData,
                                             tab.count, tab.tabName);
        if (!seen.insert(number).second || !read) return;
        stored.insert(number);
        tab.address = static_cast<uint16_t>(address);
        m_settings->memoryTabs[number] = tab;
    });
}

// Every tab is written when any changed; only the row of a tab the program read or wrote
// before and that is gone since is deleted.
void ConfigStore::SaveDebuggerMemoryTabs()
{
    auto& tabs = m_settings->memoryTabs;
    bool anyChanged = false;
    for (const auto& [number, tab] : tabs) anyChanged = anyChanged || tab.changed;
    if (!anyChanged) return;
    KeyedRows rows = Rows("dbgmemorytab", {"dmt_address", "dmt_expression", "dmt_follow", "dmt_finddata",
                                           "dmt_replacedata", "dmt_count", "dmt_tab_name"});
    std::set<int32_t> held;
    for (const auto& [number, tab] : tabs) {
        rows.Write(number, tab.address, tab.expression, tab.follow, tab.findData, tab.replaceData, tab.count,
                   tab.tabName);
        held.insert(number);
    }
    rows.DeleteGone(m_settings->storedMemoryTabs, held);
    AfterCommit([settings = m_settings, held = std::move(held)] {
        for (auto& [number, tab] : settings->memoryTabs) tab.changed = false;
        settings->storedMemoryTabs = held;
    });
}

// A row without a mask holds no add-on for its model, as no row does; it is left as it
// is, with whatever a later release keeps beside it. Of rows that repeat a model (a
// later release may key the table wider) the last is read, and the others are left.
void ConfigStore::LoadPeripheralMasks()
{
    std::set<MachineType>& stored = m_settings->storedPeripheralModels;
    stored.clear();
    const std::unique_ptr<Statement> select = PrepareRead("peripherals", kSelectPeripheralsSql);
    if (!select) return;
    std::set<MachineType> seen;
    ForEachRow(*select, [&] {
        const std::optional<int64_t> model = ReadIntegerKey(*select, 0, kLeastInt32, kMostInt32);
        if (!model) return;
        int mask = 0;
        select->GetColumns(1, mask);
        const auto machine = static_cast<MachineType>(*model);
        if (!seen.insert(machine).second || mask == 0) return;
        stored.insert(machine);
        m_settings->peripheralMasks[machine] = mask;
    });
}

// Every mask is written at every save; only the row of a model whose mask the program
// read or wrote before and that became 0 since is deleted.
void ConfigStore::SavePeripheralMasks()
{
    KeyedRows rows = Rows("peripherals", {"per_peripherals"});
    std::set<MachineType> held;
    for (const auto& [model, mask] : m_settings->peripheralMasks) {
        if (mask == 0) continue;
        rows.Write(static_cast<int32_t>(model), mask);
        held.insert(model);
    }
    rows.DeleteGone(m_settings->storedPeripheralModels, held);
    AfterCommit([settings = m_settings, held = std::move(held)] { settings->storedPeripheralModels = held; });
}

void ConfigStore::LoadSnapshotCustoms()
{
    std::set<std::string>& stored = m_settings->storedSnapshotCustoms;
    stored.clear();
    const std::unique_ptr<Statement> select = PrepareRead("snapcustom", kSelectSnapshotCustomsSql);
    if (!select) return;
    m_settings->snapshotCustoms.clear();
    std::set<std::string> seen;
    // Read from the last row back, and listed in the order of their rows.
    std::vector<SnapshotCustom> read;
    ForEachRow(*select, [&] {
        const std::optional<std::string> uuid = ReadTextKey(*select, 0);
        if (!uuid) return;
        SnapshotCustom custom;
        custom.uuid = *uuid;
        int model = 0;
        // The SHA-1 text comes first: a row that repeats it is skipped even when the
        // last row of that text was.
        const bool complete =
            select->GetColumns(1, custom.displayName, model, custom.peripherals, custom.ambiguousModel);
        if (!seen.insert(custom.uuid).second || !complete) return;
        stored.insert(custom.uuid);
        custom.model = static_cast<MachineType>(model);
        read.push_back(std::move(custom));
    });
    for (auto custom = read.rbegin(); custom != read.rend(); ++custom) {
        m_settings->SetSnapshotCustom(std::move(*custom));
    }
}

// Every entry is written at every save; only the row of an entry the program read or
// wrote before and that is gone since is deleted.
void ConfigStore::SaveSnapshotCustoms()
{
    KeyedRows rows = Rows("snapcustom", {"snc_displayname", "snc_model", "snc_peripherals", "snc_ambiguousmodel"});
    std::set<std::string> held;
    for (const SnapshotCustom& custom : m_settings->snapshotCustoms) {
        rows.Write(custom.uuid, custom.displayName, static_cast<int32_t>(custom.model), custom.peripherals,
                   custom.ambiguousModel);
        held.insert(custom.uuid);
    }
    rows.DeleteGone(m_settings->storedSnapshotCustoms, held);
    AfterCommit([settings = m_settings, held = std::move(held)] { settings->storedSnapshotCustoms = held; });
}
