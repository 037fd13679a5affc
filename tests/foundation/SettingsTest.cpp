// The settings record's side collections: how it is built, what a reset restores and
// what it keeps, and the snapshot customisations.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Settings.h"
#include "support/SettingsFixture.h"

namespace {

// This and the next constant are the customisations a new record starts with, in this order. A
// reset must bring back exactly these two.
const SnapshotCustom kJungleFever{"3230c7bcb3b93a4564457ade419928150b8027b3", "Junglefever.rzx",
                                  MACHINE_ZXSPECTRUM48, 8, false};
const SnapshotCustom kChuckie{"160651476ae451adc1671b8e024a80c097971a97", "Chuckie.rzx", MACHINE_ZXSPECTRUM48, 8,
                              false};

// The fifth value is 1, so a slot filled with zeros does not count as built.
const SettingsSlot kBuiltSlot{0, 0, 0, 0, 1, false};

TEST(SettingsTest, BuiltRecordHasEmptySideCollections)
{
    const Settings settings;
    EXPECT_EQ(settings.programKind, 0);
    EXPECT_EQ(settings.database, nullptr);
    for (const RecentList& list : settings.recentLists) {
        EXPECT_TRUE(list.Entries().empty());
        EXPECT_FALSE(list.IsChanged());
    }
    for (size_t i = 0; i < settings.histories.size(); ++i) {
        // Capacity is checked, not size: the first history reserves room for 100 entries and the
        // others for 20, while all of them start empty. Code that replaces a history's vector
        // would lose that reservation.
        EXPECT_EQ(settings.histories[i].entries.capacity(), i == 0 ? 100u : 20u) << "history " << i;
        EXPECT_TRUE(settings.histories[i].entries.empty());
        EXPECT_FALSE(settings.histories[i].changed);
    }
    EXPECT_TRUE(settings.peripheralMasks.empty());
    for (const SettingsSlot& slot : settings.windowPlacements) {
        EXPECT_EQ(slot, kBuiltSlot);
    }
    EXPECT_TRUE(settings.messagesShown.ids.empty());
    EXPECT_FALSE(settings.messagesShown.changed);
    EXPECT_TRUE(settings.memoryTabs.empty());
    for (const RomSetting& rom : settings.romSettings) {
        EXPECT_EQ(rom, RomSetting{});
    }
    EXPECT_EQ(settings.snapshotCustoms, (std::vector<SnapshotCustom>{kJungleFever, kChuckie}));
    // Built snippets are marked so that a configuration saved straight away holds them.
    EXPECT_EQ(settings.snippets.entries[0].name, "Select A Random Game From Archive");
    EXPECT_TRUE(settings.snippets.changed);
}

// The names, the RecentListId values and the recentLists array share one index. Reordering one of
// them alone would attach lists to the wrong names.
TEST(SettingsTest, RecentListsAreNamedInRecordOrder)
{
    const std::vector<std::string_view> expected = {"snapshot", "tape", "script", "mdrv", "poke",
                                                    "roll",     "disk", "source", "archive"};
    EXPECT_EQ(std::vector<std::string_view>(kRecentListNames.begin(), kRecentListNames.end()), expected);
    Settings settings;
    settings.Recent(RecentListId::Archive).Add(L"D:\\games");
    // Added through the enumerator but read by number: "archive" is the ninth name, so its list is
    // at index 8.
    EXPECT_EQ(settings.recentLists[8].Entries().size(), 1u);
}

// A record whose every side collection holds something other than its built state.
class SettingsResetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s.programKind = 2;
        // Any non-null address serves, since the tests only compare this pointer and never follow
        // it.
        s.database = reinterpret_cast<Database*>(&s);
        for (size_t i = 0; i < s.recentLists.size(); ++i) {
            // The index becomes part of the path, so each list holds a distinct entry; the one at
            // index 1 gets C:\files\1.
            s.recentLists[i].Add(L"C:\\files\\" + std::to_wstring(i));
        }
        s.histories[0].entries.push_back("print(1)");
        s.histories[0].changed = true;
        s.peripheralMasks[MACHINE_ZXSPECTRUM128] = 0x24;
        s.windowPlacements[14] = {10, 20, 300, 200, 3, true};
        // Only the ids are filled and the changed flag is left alone, so a flag found set after
        // the reset was set by the reset.
        s.messagesShown.ids = {4, 9};
        // The collection starts empty, so this index creates the entry.
        s.memoryTabs[1].expression = "hl";
        s.romSettings[ROM_INTERFACE1] = {L"C:\\if1.rom", L"if1.sym", L"if1.lst", 2, true, true, true, true};
        s.snapshotCustoms.push_back({"0123456789abcdef0123456789abcdef01234567", "game.z80", MACHINE_ZX81, 1, true});
        // Index 0 is a built entry. Together with the one appended above, it makes the reset both
        // undo an edit and drop an addition.
        s.snapshotCustoms[0].displayName = "renamed";
        s.snippets.entries[4] = {"mine", "print(2)"};
        // Cleared so that the true expected after the reset cannot be left over from construction.
        s.snippets.changed = false;
    }

    Settings s;
};

TEST_F(SettingsResetTest, ResetRestoresTheSideCollections)
{
    s.ResetToDefaults();
    EXPECT_TRUE(s.peripheralMasks.empty());
    EXPECT_EQ(s.windowPlacements[14], kBuiltSlot);
    EXPECT_TRUE(s.memoryTabs.empty());
    EXPECT_EQ(s.romSettings[ROM_INTERFACE1], RomSetting{});
    EXPECT_EQ(s.snapshotCustoms, (std::vector<SnapshotCustom>{kJungleFever, kChuckie}));
    EXPECT_EQ(s.snippets.entries[4].name, "<Empty>");
    EXPECT_TRUE(s.snippets.changed);
    EXPECT_TRUE(s.messagesShown.ids.empty());
    // Ids were actually removed, so the reset has to mark the collection for saving. When there
    // was nothing to remove, the flag stays clear.
    EXPECT_TRUE(s.messagesShown.changed);
}

// The tape list is the exception: a reset neither empties nor marks it.
TEST_F(SettingsResetTest, ResetEmptiesEveryRecentListButTape)
{
    // Clears the mark before the reset, so a mark seen afterwards could only come from the reset
    // touching this list.
    s.Recent(RecentListId::Tape).ClearChanged();
    s.ResetToDefaults();
    for (size_t i = 0; i < s.recentLists.size(); ++i) {
        SCOPED_TRACE(std::string(kRecentListNames[i]));
        const RecentList& list = s.recentLists[i];
        if (static_cast<RecentListId>(i) == RecentListId::Tape) {
            EXPECT_EQ(list.Entries(), std::deque<std::wstring>{L"C:\\files\\1"});
            EXPECT_FALSE(list.IsChanged());
        } else {
            EXPECT_TRUE(list.Entries().empty());
            EXPECT_TRUE(list.IsChanged());
        }
    }
}

// These members survive ResetToDefaults; RestoreBuiltSettings is what returns them to their built
// state.
TEST_F(SettingsResetTest, ResetKeepsProgramKindDatabaseAndHistories)
{
    s.ResetToDefaults();
    EXPECT_EQ(s.programKind, 2);
    EXPECT_EQ(s.database, reinterpret_cast<Database*>(&s));
    EXPECT_EQ(s.histories[0].entries.size(), 1u);
    EXPECT_TRUE(s.histories[0].changed);
}

// Emptying an already empty collection is not a change: nothing needs saving.
TEST(SettingsTest, ResetLeavesEmptyCollectionsUnmarked)
{
    Settings settings;
    settings.ResetToDefaults();
    for (const RecentList& list : settings.recentLists) {
        EXPECT_FALSE(list.IsChanged());
    }
    EXPECT_FALSE(settings.messagesShown.changed);
}

TEST(SettingsTest, SetSnapshotCustomReplacesByExactUuidOrAppends)
{
    // Shares only the uuid with the built entry and differs in the other fields, so a partial
    // overwrite would show.
    const SnapshotCustom replacement{kChuckie.uuid, "Chuckie Egg", MACHINE_ZXSPECTRUMPLUS3, 0x10, true};
    // The digits are those of kJungleFever in upper case. The comparison is case-sensitive, so
    // this counts as a new entry and the list grows to three.
    const SnapshotCustom upperCaseUuid{"3230C7BCB3B93A4564457ADE419928150B8027B3", "upper", MACHINE_ZX80, 0, false};
    const SnapshotCustom fresh{"ffffffffffffffffffffffffffffffffffffffff", "new.szx", MACHINE_NONE, 0, false};
    struct Case {
        const char* what;
        SnapshotCustom custom;
        std::vector<SnapshotCustom> expected;
    };
    const Case cases[] = {
        {"same uuid: replaced in place", replacement, {kJungleFever, replacement}},
        {"uuid differing in case: appended", upperCaseUuid, {kJungleFever, kChuckie, upperCaseUuid}},
        {"unknown uuid: appended", fresh, {kJungleFever, kChuckie, fresh}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new record for each case keeps an entry appended by one from showing up in the next.
        Settings settings;
        settings.SetSnapshotCustom(c.custom);
        EXPECT_EQ(settings.snapshotCustoms, c.expected);
    }
}

using SettingsFixtureTest = lumo::test::SettingsFixture;

// Compares addresses, not contents: two equal copies would fail, because changes made through one
// call must be seen through another.
TEST_F(SettingsFixtureTest, GetSettingsIsOneRecord)
{
    EXPECT_EQ(&GetSettings(), &GetSettings());
}

TEST_F(SettingsFixtureTest, RestoreUndoesWhatAResetWouldKeep)
{
    // The reference is taken once and reused after the restore, which therefore has to refill the
    // same object instead of swapping in another.
    Settings& settings = GetSettings();
    settings.programKind = 2;
    settings.database = reinterpret_cast<Database*>(&settings);
    settings.histories[1].entries.push_back("x");
    settings.Recent(RecentListId::Tape).Add(L"tape.tzx");
    settings.BeeperVolume = 3;

    RestoreBuiltSettings();

    EXPECT_EQ(settings.programKind, 0);
    EXPECT_EQ(settings.database, nullptr);
    EXPECT_TRUE(settings.histories[1].entries.empty());
    // The restore must bring back the reserved room as well as empty the history.
    EXPECT_EQ(settings.histories[1].entries.capacity(), 20u);
    EXPECT_TRUE(settings.Recent(RecentListId::Tape).Entries().empty());
    EXPECT_EQ(settings.BeeperVolume, 100);
}

} // namespace
