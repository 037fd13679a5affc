/*
 * Checks the state behind three dialogs without opening a window, by setting fields or calling
 * model methods as a user's clicks would and comparing the results. The settings model takes its
 * fields from a Settings and hands them back through ApplyTo. The script model splits a script
 * list into two columns, moves entries between them and writes the outcome into a PackageManager.
 * The display model is different: it edits the caller's adapter records in place as choices are
 * made, so its Cancel has to put the old values back. The parameterised suites run one test body
 * over a table of rows.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.h>
#include <sqlite3.h>

#include "ScriptTestSupport.h"
#include "foundation/Settings.h"
#include "saver/DisplaySettingsModel.h"
#include "saver/PackageManager.h"
#include "saver/ScriptSelectionModel.h"
#include "saver/SettingsDialogModel.h"

namespace lumo::test {
namespace {

// --- Settings dialog (106) ---------------------------------------------------------------

TEST(SettingsDialogModelTest, OpensWithTheSettingsValues)
{
    // The stored choice of "selection" survives here only because the model is told that 2 of 5
    // scripts are selected; with 0 selected it would be dropped.
    Settings settings;
    settings.PlaySelection = 1;
    settings.PlayMode = 0;
    settings.PlayTime = 45;
    // The low byte is the virtual key (0x70 is F1) and the high byte holds the modifiers (0x02 is
    // Ctrl).
    settings.HotKey = 0x0270; // Ctrl+F1
    settings.ArchiveFolder = L"C:\\Games";
    settings.EmulateAY = false;
    const SettingsDialogModel model(settings, 5, 2);
    EXPECT_TRUE(model.playSelection);
    EXPECT_FALSE(model.playRandom);
    EXPECT_EQ(model.playTime, L"45");
    EXPECT_EQ(model.hotKey, 0x0270u);
    EXPECT_EQ(model.archiveFolder, L"C:\\Games");
    EXPECT_FALSE(model.emulateAY);
    // Compared with the untouched field rather than a literal, so the test holds whatever default
    // Settings has.
    EXPECT_EQ(model.emulateBeeper, settings.EmulateBeeper);
}

// One row of the table below. The name becomes part of the generated test name, so it must be
// unique and use only letters, digits and underscores.
struct SelectionCase {
    const char* name;
    size_t scripts;
    size_t selected;
    const wchar_t* allCaption;
    const wchar_t* selectionCaption;
    bool selectionEnabled;
    bool selectEnabled;
};

class SettingsDialogSelectionTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SettingsDialogSelectionTest, CaptionsAndStatesFollowTheCounts)
{
    const SelectionCase& c = GetParam();
    Settings settings;
    // Stored as 1 for every row, so the rows with nothing selected show the count overriding the
    // stored choice.
    settings.PlaySelection = 1;
    const SettingsDialogModel model(settings, c.scripts, c.selected);
    EXPECT_EQ(model.PlayAllCaption(), c.allCaption);
    EXPECT_EQ(model.PlaySelectionCaption(), c.selectionCaption);
    EXPECT_EQ(model.PlaySelectionEnabled(), c.selectionEnabled);
    EXPECT_EQ(model.SelectEnabled(), c.selectEnabled);
    // Nothing selected: "All" is chosen whatever was stored.
    EXPECT_EQ(model.playSelection, c.selected != 0);
}

// The selection radio depends on the selected count and the Select button on the script count: 3
// scripts with 0 selected gives false and true. The selection caption leaves out its count at 0,
// says "script" at 1 and "scripts" from 2, while the "all" caption shows its number even at 0. The
// & marks the access key.
INSTANTIATE_TEST_SUITE_P(
    Counts, SettingsDialogSelectionTest,
    ::testing::Values(SelectionCase{"no_scripts", 0, 0, L"Play &all 0 scripts", L"Play s&election", false, false},
                      SelectionCase{"none_selected", 3, 0, L"Play &all 3 scripts", L"Play s&election", false, true},
                      SelectionCase{"one_selected", 3, 1, L"Play &all 3 scripts", L"Play s&election (1 script)", true,
                                    true},
                      SelectionCase{"two_selected", 3, 2, L"Play &all 3 scripts", L"Play s&election (2 scripts)",
                                    true, true}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

TEST(SettingsDialogModelTest, NewSelectionChoosesItsRadio)
{
    // The Settings is a temporary that is gone after this statement, so the later calls must work
    // from what the model took during construction.
    SettingsDialogModel model(Settings(), 3, 0);
    // Takes the new script and selected counts. Going from 0 to 2 selected turns the selection
    // radio on, and going back to 0 turns it off and disables it.
    model.SelectionChanged(3, 2);
    EXPECT_TRUE(model.playSelection);
    EXPECT_EQ(model.PlaySelectionCaption(), L"Play s&election (2 scripts)");
    model.SelectionChanged(3, 0);
    EXPECT_FALSE(model.playSelection);
    EXPECT_FALSE(model.PlaySelectionEnabled());
}

TEST(SettingsDialogModelTest, OkStoresEveryControl)
{
    Settings settings;
    SettingsDialogModel model(settings, 4, 1);
    model.playSelection = true;
    model.playRandom = false;
    model.playTime = L"300";
    model.hotKey = 0x0471; // Alt+F2
    model.archiveFolder = L"D:\\Snapshots";
    model.includeDefaultArchive = false;
    model.emulateBeeper = false;
    model.emulateAY = false;
    model.log = false;
    model.verticalSync = false;
    // Writes the edited fields back, converting on the way: the text "300" becomes the number 300,
    // and playRandom false becomes PlayMode 0.
    model.ApplyTo(settings);
    EXPECT_EQ(settings.PlaySelection, 1);
    EXPECT_EQ(settings.PlayMode, 0);
    EXPECT_EQ(settings.PlayTime, 300);
    EXPECT_EQ(settings.HotKey, 0x0471);
    EXPECT_EQ(settings.ArchiveFolder, L"D:\\Snapshots");
    EXPECT_FALSE(settings.IncludeDefaultArchive);
    EXPECT_FALSE(settings.EmulateBeeper);
    EXPECT_FALSE(settings.EmulateAY);
    EXPECT_FALSE(settings.Log);
    EXPECT_FALSE(settings.VerticalSync);
}

// Reading stops at the first character that is not a digit, so "12ab" gives 12. Text that does not
// start with a digit gives 0, which covers the empty text, "x5" and also "-5", so a negative
// interval is never stored from it.
TEST(SettingsDialogModelTest, ChangeIntervalKeepsItsLeadingDigits)
{
    for (const auto& [text, stored] : std::vector<std::pair<std::wstring, int32_t>>{
             {L"90", 90}, {L"12ab", 12}, {L"", 0}, {L"x5", 0}, {L"-5", 0}}) {
        // A fresh Settings for each text keeps the value stored by one pass from satisfying the
        // next.
        Settings settings;
        SettingsDialogModel model(settings, 0, 0);
        model.playTime = text;
        model.ApplyTo(settings);
        // Copying wide characters into a narrow string one by one is enough for the failure
        // message because these texts are all ASCII.
        EXPECT_EQ(settings.PlayTime, stored) << std::string(text.begin(), text.end());
    }
}

// The libraries named are the Lua built in and the SQLite linked, not those of an
// earlier build.
TEST(SettingsDialogModelTest, AboutTextNamesVersionBuildAndLibraries)
{
    // The Lua version macros are string literals and join with the dots at compile time. The
    // leading std::string is needed because two literals cannot be added with +.
    const std::string libraries = std::string(" Using Lua ") + LUA_VERSION_MAJOR "." LUA_VERSION_MINOR "." +
                                  LUA_VERSION_RELEASE + ", SQLite " + SQLITE_VERSION + " and ZudE80 0.28\n";
    // Date and time are passed in, so the expected text does not change with the day of the build.
    // The two spaces follow the form of __DATE__, which pads a one-digit day.
    EXPECT_EQ(SettingsAboutText("Feb  7 2022", "19:32:32"),
              L"LumoScrive 2.0.3 [4230143c85] (64-bit)\nFeb  7 2022, 19:32:32\n" +
                  std::wstring(libraries.begin(), libraries.end()));
}

// --- Script selection dialog (108) -------------------------------------------------------

std::vector<ScriptEntry> ThreeScripts()
{
    // The tests below refer to these entries by position, so their order matters. Only b.lua
    // starts selected and has details, leaving a, c and d as available items 0, 1 and 2.
    std::vector<ScriptEntry> entries(4);
    entries[0].path = L"a.lua";
    entries[1].path = L"b.lua";
    entries[1].selected = true;
    entries[1].name = L"Bee";
    entries[1].author = L"Ann";
    entries[1].version = L"1.2";
    entries[1].description = L"Buzzes";
    entries[1].email = L"ann@example.org";
    entries[1].webpage = L"example.org/bee";
    entries[2].path = L"c.lua";
    entries[3].path = L"d.lua";
    return entries;
}

TEST(ScriptSelectionModelTest, ListsSplitBySelection)
{
    const ScriptSelectionModel model(ThreeScripts());
    EXPECT_EQ(model.Available(), (std::vector<std::wstring>{L"a.lua", L"c.lua", L"d.lua"}));
    EXPECT_EQ(model.Selected(), std::vector<std::wstring>{L"b.lua"});
}

TEST(ScriptSelectionModelTest, AddAndRemoveMoveTheLastChosenFirst)
{
    ScriptSelectionModel model(ThreeScripts());
    // Indices refer to the list as it stands before the call. From a, c, d, items 0 and 2 are
    // taken from the back, so d is appended to the selected list before a, giving b, d, a. Index 7
    // is ignored.
    model.Add({0, 2, 7}); // 7 lies past the list
    EXPECT_EQ(model.Available(), std::vector<std::wstring>{L"c.lua"});
    EXPECT_EQ(model.Selected(), (std::vector<std::wstring>{L"b.lua", L"d.lua", L"a.lua"}));
    // The same rule in the other direction: from b, d, a, items 0 and 1 go back as d and then b,
    // after the c that was left.
    model.Remove({0, 1});
    EXPECT_EQ(model.Available(), (std::vector<std::wstring>{L"c.lua", L"d.lua", L"b.lua"}));
    EXPECT_EQ(model.Selected(), std::vector<std::wstring>{L"a.lua"});
}

TEST(ScriptSelectionModelTest, DetailsOfAnExactPathOnly)
{
    const std::vector<ScriptEntry> entries = ThreeScripts();
    const ScriptSelectionModel model(entries);
    const std::optional<ScriptDetailsTexts> details = model.Details(entries, L"b.lua");
    // ASSERT rather than EXPECT, because the lines below dereference the optional and must not run
    // when it is empty.
    ASSERT_TRUE(details);
    EXPECT_EQ(details->group, L"Details of b.lua");
    EXPECT_EQ(details->name, entries[1].GetTitle());
    EXPECT_EQ(details->description, L"Buzzes");
    EXPECT_EQ(details->email, L"ann@example.org");
    EXPECT_EQ(details->web, L"example.org/bee");
    // The lookup is case-sensitive, so the same path in capitals finds nothing.
    EXPECT_FALSE(model.Details(entries, L"B.LUA"));
}

TEST(ScriptSelectionModelTest, OkMakesTheRightListTheSelection)
{
    SettingsFixture::RestoreBuiltSettings();
    FakeScriptServices services;
    PackageManager packages(services);
    // GetScriptList gives access to the manager's own list, so this assignment is what the model
    // is built from and what ApplyTo later changes.
    packages.GetScriptList() = ThreeScripts();
    ScriptSelectionModel model(packages.GetScriptList());
    // Available item 2 is d.lua, which makes the selected list b, d. Removing item 0 then takes b
    // out and leaves d alone.
    model.Add({2});
    model.Remove({0});
    model.ApplyTo(packages);
    std::vector<std::wstring> selected;
    // Reads the flags back from the manager's list, which shows that b.lua was cleared as well as
    // d.lua set.
    for (const ScriptEntry& entry : packages.GetScriptList()) {
        if (entry.selected) selected.push_back(entry.path);
    }
    EXPECT_EQ(selected, std::vector<std::wstring>{L"d.lua"});
}

// --- Display settings dialog (200) -------------------------------------------------------

constexpr uint32_t kFormatR8G8B8 = 20;
constexpr uint32_t kFormatA2R10G10B10 = 35;

// Builds an adapter that can use both hardware and software, so a test only has to switch off what
// it wants missing. The positions of the four modes, 0 to 3, are the numbers that ChooseMode takes
// and the mode items carry as data.
AdapterRecord HardwareAdapter()
{
    AdapterRecord adapter;
    adapter.hardwareTypePresent = true;
    adapter.hardwareDeviceUsable = true;
    adapter.softwareTypePresent = true;
    adapter.softwareDeviceUsable = true;
    DeviceRecord device;
    device.modes = {{640, 480, platform::d3d::kFormatX8R8G8B8},
                    {800, 600, platform::d3d::kFormatR5G6B5},
                    {1024, 768, kFormatR8G8B8},
                    {1280, 1024, kFormatA2R10G10B10}};
    adapter.devices.push_back(device);
    return adapter;
}

// Sets up two monitors, each tied to its own fully usable adapter through adapterIndex. Models
// built in the tests work directly on m_adapters and m_allScreensSame, so tests can read a model's
// edits there, and these members must outlive the model.
class DisplaySettingsModelTest : public ::testing::Test {
protected:
    DisplaySettingsModelTest()
    {
        m_monitors[0].monitorDescription = L"First";
        m_monitors[0].monitor = 1;
        m_monitors[0].adapterIndex = 0;
        m_monitors[1].monitorDescription = L"Second";
        m_monitors[1].monitor = 2;
        m_monitors[1].adapterIndex = 1;
        m_adapters = {HardwareAdapter(), HardwareAdapter()};
    }

    // Holds two default-made records, which the constructor then fills by index.
    std::vector<MonitorRecord> m_monitors{2};
    std::vector<AdapterRecord> m_adapters;
    uint32_t m_allScreensSame = 1;
};

TEST_F(DisplaySettingsModelTest, EditsTheFirstMonitorWithUsableHardwareElseTheLastWithSoftware)
{
    // The switches add up from step to step, and a new model is built each time because the
    // monitor is picked at construction. Without hardware on adapter 0, monitor 1 wins. With no
    // hardware at all, both still have software and the last one, 1, is taken. With software only
    // on adapter 0, the pick is 0, and it stays 0 when nothing is usable.
    m_adapters[0].hardwareDeviceUsable = false;
    EXPECT_EQ(DisplaySettingsModel(m_monitors, m_adapters, m_allScreensSame).CurrentMonitor(), 1u);
    m_adapters[1].hardwareDeviceUsable = false;
    EXPECT_EQ(DisplaySettingsModel(m_monitors, m_adapters, m_allScreensSame).CurrentMonitor(), 1u);
    m_adapters[1].softwareDeviceUsable = false;
    EXPECT_EQ(DisplaySettingsModel(m_monitors, m_adapters, m_allScreensSame).CurrentMonitor(), 0u);
    m_adapters[0].softwareDeviceUsable = false;
    EXPECT_EQ(DisplaySettingsModel(m_monitors, m_adapters, m_allScreensSame).CurrentMonitor(), 0u);
}

TEST_F(DisplaySettingsModelTest, ModeListNamesDepthsAndShowsTheChosenMode)
{
    // Width, height and format together match mode 2 of the device.
    m_adapters[0].preferredWidth = 1024;
    m_adapters[0].preferredHeight = 768;
    m_adapters[0].preferredFormat = kFormatR8G8B8;
    const DisplaySettingsModel model(m_monitors, m_adapters, m_allScreensSame);
    std::vector<std::wstring> texts;
    std::vector<int32_t> data;
    for (const DisplayModeItem& item : model.ModeItems()) {
        texts.push_back(item.text);
        data.push_back(item.data);
    }
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Automatic", L"640 by 480, 32 bit color", L"800 by 600, 16 bit color",
                                                L"1024 by 768, 32 bit color", L"1280 by 1024, 16 bit color"}));
    // The automatic entry comes first with data -1, so a mode's place in the list is its index
    // plus one. That is why mode 2 is selected as item 3.
    EXPECT_EQ(data, (std::vector<int32_t>{-1, 0, 1, 2, 3}));
    EXPECT_EQ(model.SelectedModeItem(), 3u);
    EXPECT_EQ(model.MonitorName(), L"First");
}

TEST_F(DisplaySettingsModelTest, ChoosingModesAndCancelRestoresEverything)
{
    m_adapters[0].preferredWidth = 800;
    m_adapters[0].preferredHeight = 600;
    m_adapters[0].preferredFormat = platform::d3d::kFormatR5G6B5;
    DisplaySettingsModel model(m_monitors, m_adapters, m_allScreensSame);
    // Choosing a mode writes its size and format into the adapter record at once, without waiting
    // for an OK.
    model.ChooseMode(0);
    EXPECT_EQ(m_adapters[0].preferredWidth, 640u);
    EXPECT_EQ(m_adapters[0].preferredFormat, platform::d3d::kFormatX8R8G8B8);
    // Automatic is stored as zero in all three preferred fields.
    model.ChooseMode(display_dialog::kAutomaticMode);
    EXPECT_EQ(m_adapters[0].preferredWidth, 0u);
    EXPECT_EQ(m_adapters[0].preferredHeight, 0u);
    EXPECT_EQ(m_adapters[0].preferredFormat, 0u);
    model.SetDisableHardware(true);
    EXPECT_TRUE(m_adapters[0].disableHardware);
    // Changed behind the model's back, to show that Cancel also restores this flag to its value
    // from when the model was built.
    m_allScreensSame = 0;
    model.Cancel();
    EXPECT_EQ(m_adapters[0].preferredWidth, 800u);
    EXPECT_EQ(m_adapters[0].preferredFormat, platform::d3d::kFormatR5G6B5);
    EXPECT_FALSE(m_adapters[0].disableHardware);
    EXPECT_EQ(m_allScreensSame, 1u);
}

TEST_F(DisplaySettingsModelTest, RenderingTextAndHardwareSwitch)
{
    DisplaySettingsModel model(m_monitors, m_adapters, m_allScreensSame);
    EXPECT_EQ(model.RenderingTextId(), display_dialog::kCanUseHardwareText);
    EXPECT_TRUE(model.HardwareSwitchEnabled());
    EXPECT_FALSE(model.HardwareSwitchChecked());
    // The hardware is still usable, but once disabled it no longer counts, so the text falls back
    // to software.
    model.SetDisableHardware(true);
    EXPECT_EQ(model.RenderingTextId(), display_dialog::kCanUseSoftwareText);
    EXPECT_TRUE(model.HardwareSwitchChecked());
    // Changed after the model was built: the text is worked out from the adapter's current state
    // at each call. With hardware disabled and software gone, nothing is left to display with.
    m_adapters[0].softwareDeviceUsable = false;
    EXPECT_EQ(model.RenderingTextId(), display_dialog::kCannotDisplayText);
}

TEST_F(DisplaySettingsModelTest, NoAdapterShowsNothingToChoose)
{
    // Both adapters stay usable in m_adapters; only the link from the monitors is cut. The help
    // text is then the same 2206 as for an adapter with neither hardware nor software.
    m_monitors[0].adapterIndex = kNoIndex;
    m_monitors[1].adapterIndex = kNoIndex;
    DisplaySettingsModel model(m_monitors, m_adapters, m_allScreensSame);
    EXPECT_EQ(model.RenderingTextId(), display_dialog::kCannotDisplayText);
    EXPECT_FALSE(model.HardwareSwitchEnabled());
    EXPECT_FALSE(model.ModesEnabled());
    EXPECT_TRUE(model.ModeItems().empty());
    EXPECT_EQ(model.HelpTextId(), 2206);
}

struct HelpCase {
    const char* name;
    // In order: hardware type present, hardware device usable, hardware disabled, software type
    // present, software device usable. The test body copies them into the adapter.
    bool h, hu, d, s, su;
    int text;
};

// WithParamInterface adds the parameter to a fixture that already derives from Test; TestWithParam
// would bring in a second Test base.
class DisplayHelpTextTest : public DisplaySettingsModelTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(DisplayHelpTextTest, FirstMatchingRowWins)
{
    const HelpCase& c = GetParam();
    // The one monitor with its adapter, whatever its state.
    m_monitors.resize(1);
    // A reference, so the row's values land in the fixture's adapter before the model is built
    // from it.
    AdapterRecord& adapter = m_adapters[0];
    adapter.hardwareTypePresent = c.h;
    adapter.hardwareDeviceUsable = c.hu;
    adapter.disableHardware = c.d;
    adapter.softwareTypePresent = c.s;
    adapter.softwareDeviceUsable = c.su;
    EXPECT_EQ(DisplaySettingsModel(m_monitors, m_adapters, m_allScreensSame).HelpTextId(), c.text);
}

// The disabled switch is checked first: it gives 2207 to 2209 whether the hardware is usable
// (first two rows) or not (third). Usable hardware then gives 2200 even without software. Unusable
// hardware gives 2201 to 2203 and absent hardware 2204 to 2206. Within each group of three, the
// lowest number means software is usable, the middle one present but unusable, and the highest
// absent.
INSTANTIATE_TEST_SUITE_P(Capabilities, DisplayHelpTextTest,
                         ::testing::Values(HelpCase{"disabled_no_software", true, true, true, false, false, 2209},
                                           HelpCase{"disabled_software_unusable", true, true, true, true, false, 2208},
                                           HelpCase{"disabled_software_usable", true, false, true, true, true, 2207},
                                           HelpCase{"hardware_usable", true, true, false, false, false, 2200},
                                           HelpCase{"hardware_unusable_no_software", true, false, false, false, false,
                                                    2203},
                                           HelpCase{"hardware_unusable_software_unusable", true, false, false, true,
                                                    false, 2202},
                                           HelpCase{"hardware_unusable_software_usable", true, false, false, true, true,
                                                    2201},
                                           HelpCase{"no_hardware_no_software", false, false, false, false, false, 2206},
                                           HelpCase{"no_hardware_software_unusable", false, false, false, true, false,
                                                    2205},
                                           HelpCase{"no_hardware_software_usable", false, false, false, true, true,
                                                    2204}),
                         [](const ::testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumo::test
