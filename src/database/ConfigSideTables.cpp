// The record collections kept in tables of their own: window placements, shown
// messages, ROM settings, debugger memory tabs, peripheral masks and snapshot
// customisations. Integers are read as 32-bit numbers, flags as non-zero, and a NULL
// text skips its row.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "database/ConfigStore.h"
#include "database/Connection.h"
#include "database/KeyedRows.h"

namespace {

// Every statement names its columns, and rows are written in place (KeyedRows.h): a
// later release or another tool may have added columns of its own to these tables.
constexpr char kSelectWindowsSql[] =
    "SELECT win_id, win_x, win_y, win_width, win_height, win_state FROM windows;";
constexpr char kSelectRomsSql[] =
    "SELECT rom_type, rom_userom, rom_romfile, rom_usesymbol, rom_symboltype, rom_symbolfile, "
    "rom_uselisting, rom_listingfile FROM rom;";
constexpr char kSelectMemoryTabsSql[] =
    "SELECT dmt_tabnum, dmt_address, dmt_expression, dmt_follow, dmt_finddata, dmt_replacedata, "
    "dmt_count, dmt_tab_name FROM dbgmemorytab;";
constexpr char kSelectSnapshotCustomsSql[] =
    "SELECT snc_uuid, snc_displayname, snc_model, snc_peripherals, "
    "snc_ambiguousmodel FROM snapcustom;";

} // namespace

void ConfigStore::LoadWindows()
{
    const std::unique_ptr<Statement> select = PrepareRead(kSelectWindowsSql);
    if (!select) return;
    ForEachRow(*select, [&] {
        int id = 0;
        SettingsSlot slot;
        select->GetColumns(0, id, slot.x, slot.y, slot.width, slot.height, slot.state);
        if (static_cast<uint32_t>(id) >= kWindowPlacementCount) return;
        slot.changed = true; // the placement is known
        m_settings->windowPlacements[static_cast<size_t>(id)] = slot;
    });
}

// Placements are only ever added or replaced: a window once placed keeps its row.
void ConfigStore::SaveWindows()
{
    KeyedRows rows(*m_connection, "windows", {"win_id", "win_x", "win_y", "win_width", "win_height", "win_state"}, 1);
    if (!rows.Ready()) return;
    for (size_t id = 0; id < kWindowPlacementCount; ++id) {
        const SettingsSlot& slot = m_settings->windowPlacements[id];
        if (slot.changed) rows.Write(static_cast<int>(id), slot.x, slot.y, slot.width, slot.height, slot.state);
    }
}

void ConfigStore::LoadMessagesShown()
{
    ShownMessages& shown = m_settings->messagesShown;
    shown.ids.clear();
    if (const std::unique_ptr<Statement> select = PrepareRead("SELECT msh_id FROM messages_shown;")) {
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
    shown.changed = false;
    KeyedRows rows(*m_connection, "messages_shown", {"msh_id"}, 1);
    if (!rows.Ready()) return;
    for (const int32_t id : shown.ids) rows.Write(id);
    rows.DeleteOthers("1");
}

void ConfigStore::LoadRomSettings()
{
    const std::unique_ptr<Statement> select = PrepareRead(kSelectRomsSql);
    if (!select) return;
    ForEachRow(*select, [&] {
        const auto id = static_cast<uint8_t>(sqlite3_column_int64(select->Handle(), 0));
        RomSetting rom;
        if (!select->GetColumns(1, rom.useRom, rom.romFile, rom.useSymbol, rom.symbolType, rom.symbolFile,
                                rom.useListing, rom.listingFile)) {
            return;
        }
        if (id >= kRomSettingCount) return;
        m_settings->romSettings[id] = rom;
    });
}

void ConfigStore::SaveRomSettings()
{
    std::unique_ptr<KeyedRows> rows;
    for (size_t id = 0; id < kRomSettingCount; ++id) {
        RomSetting& rom = m_settings->romSettings[id];
        if (!rom.changed) continue;
        // A failed prepare leaves this record marked; the next marked one tries again.
        if (!rows || !rows->Ready()) {
            rows = std::make_unique<KeyedRows>(*m_connection, "rom",
                                               std::initializer_list{"rom_type", "rom_userom", "rom_romfile",
                                                                     "rom_usesymbol", "rom_symboltype",
                                                                     "rom_symbolfile", "rom_uselisting",
                                                                     "rom_listingfile"},
                                               1);
        }
        if (!rows->Ready()) continue;
        rows->Write(static_cast<int>(id), rom.useRom, rom.romFile, rom.useSymbol, rom.symbolType, rom.symbolFile,
                    rom.useListing, rom.listingFile);
        rom.changed = false;
    }
}

void ConfigStore::LoadDebuggerMemoryTabs()
{
    const std::unique_ptr<Statement> select = PrepareRead(kSelectMemoryTabsSql);
    if (!select) return;
    ForEachRow(*select, [&] {
        int number = 0;
        int address = 0;
        DebuggerMemoryTab tab;
        if (!select->GetColumns(0, number, address, tab.expression, tab.follow, tab.findData, tab.replaceData,
                                tab.count, tab.tabName)) {
            return;
        }
        if (number < 1) return;
        tab.address = static_cast<uint16_t>(address);
        m_settings->memoryTabs[number] = tab;
    });
}

void ConfigStore::SaveDebuggerMemoryTabs()
{
    auto& tabs = m_settings->memoryTabs;
    bool anyChanged = false;
    for (const auto& [number, tab] : tabs) anyChanged = anyChanged || tab.changed;
    if (!anyChanged) return;
    KeyedRows rows(*m_connection, "dbgmemorytab",
                   {"dmt_tabnum", "dmt_address", "dmt_expression", "dmt_follow", "dmt_finddata", "dmt_replacedata",
                    "dmt_count", "dmt_tab_name"},
                   1);
    if (!rows.Ready()) return;
    for (auto& [number, tab] : tabs) {
        if (rows.Write(number, tab.address, tab.expression, tab.follow, tab.findData, tab.replaceData, tab.count,
                       tab.tabName)) {
            tab.changed = false;
        }
    }
    rows.DeleteOthers("1");
}

void ConfigStore::LoadPeripheralMasks()
{
    const std::unique_ptr<Statement> select = PrepareRead("SELECT per_model, per_peripherals FROM peripherals;");
    if (!select) return;
    ForEachRow(*select, [&] {
        int model = 0;
        int mask = 0;
        select->GetColumns(0, model, mask);
        m_settings->peripheralMasks[static_cast<MachineType>(model)] = mask;
    });
}

// Rewritten at every save; a model whose mask became 0 loses its row.
void ConfigStore::SavePeripheralMasks()
{
    KeyedRows rows(*m_connection, "peripherals", {"per_model", "per_peripherals"}, 1);
    if (!rows.Ready()) return;
    for (const auto& [model, mask] : m_settings->peripheralMasks) {
        if (mask != 0) rows.Write(static_cast<int32_t>(model), mask);
    }
    rows.DeleteOthers("1");
}

void ConfigStore::LoadSnapshotCustoms()
{
    const std::unique_ptr<Statement> select = PrepareRead(kSelectSnapshotCustomsSql);
    if (!select) return;
    m_settings->snapshotCustoms.clear();
    ForEachRow(*select, [&] {
        SnapshotCustom custom;
        int model = 0;
        if (!select->GetColumns(0, custom.uuid, custom.displayName, model, custom.peripherals,
                                custom.ambiguousModel)) {
            return;
        }
        custom.model = static_cast<MachineType>(model);
        m_settings->SetSnapshotCustom(std::move(custom));
    });
}

// Rewritten at every save.
void ConfigStore::SaveSnapshotCustoms()
{
    KeyedRows rows(*m_connection, "snapcustom",
                   {"snc_uuid", "snc_displayname", "snc_model", "snc_peripherals", "snc_ambiguousmodel"}, 1);
    if (!rows.Ready()) return;
    for (const SnapshotCustom& custom : m_settings->snapshotCustoms) {
        rows.Write(custom.uuid, custom.displayName, static_cast<int32_t>(custom.model), custom.peripherals,
                   custom.ambiguousModel);
    }
    rows.DeleteOthers("1");
}
