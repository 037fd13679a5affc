/*
 * Builds the process-wide settings record and puts it back to its defaults. Keyed options are
 * filled from the key table, while the collections beside it are reset one by one. The constructor
 * runs the same reset, so a new record and a reset one get their defaults the same way.
 */
#include "foundation/Settings.h"

#include <algorithm>
#include <utility>

#include "foundation/DefaultSnippets.h"
#include "foundation/SettingsKeys.h"

Settings::Settings()
{
    ResetToDefaults();
}

void Settings::ResetToDefaults()
{
    // The plain number and flag options have no initialisers in the class, so this loop also gives
    // them their first values.
    for (const SettingKey& key : SettingKeys()) {
        ApplyDefault(key, *this);
    }
    peripheralMasks.clear();
    AddBuiltInSnapshotCustoms();
    // Every recent list is emptied except the tape list, which keeps its entries.
    for (size_t i = 0; i < recentLists.size(); ++i) {
        if (static_cast<RecentListId>(i) != RecentListId::Tape) {
            recentLists[i].Clear();
        }
    }
    memoryTabs.clear();
    romSettings.fill(RomSetting{});
    windowPlacements.fill(SettingsSlot{});
    DefaultSnippets(snippets);
    // Marked changed only when ids were really removed, so resetting an empty set leaves its flag
    // alone.
    if (!messagesShown.ids.empty()) {
        messagesShown.ids.clear();
        messagesShown.changed = true;
    }
}

void Settings::AddBuiltInSnapshotCustoms()
{
    constexpr int32_t kFullerOrator = 1 << 3;
    // Clearing first keeps a repeated reset from adding the two entries twice.
    snapshotCustoms.clear();
    snapshotCustoms.push_back(
        {"3230c7bcb3b93a4564457ade419928150b8027b3", "Junglefever.rzx", MACHINE_ZXSPECTRUM48, kFullerOrator, false});
    snapshotCustoms.push_back(
        {"160651476ae451adc1671b8e024a80c097971a97", "Chuckie.rzx", MACHINE_ZXSPECTRUM48, kFullerOrator, false});
}

void Settings::SetSnapshotCustom(SnapshotCustom custom)
{
    auto existing = std::find_if(snapshotCustoms.begin(), snapshotCustoms.end(),
                                 [&custom](const SnapshotCustom& entry) { return entry.uuid == custom.uuid; });
    if (existing == snapshotCustoms.end()) {
        snapshotCustoms.push_back(std::move(custom));
        return;
    }
    // The uuid already matches and the entry keeps its position.
    existing->displayName = std::move(custom.displayName);
    existing->model = custom.model;
    existing->peripherals = custom.peripherals;
    existing->ambiguousModel = custom.ambiguousModel;
}

Settings& GetSettings()
{
    static Settings settings;
    return settings;
}
