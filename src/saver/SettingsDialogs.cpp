/*
 * Carries values between the dialogs' controls, their models and the application. The settings
 * dialog works on a copy: its OK reads the controls into the model, applies the model to the
 * global settings and then saves them, in that order. The other two dialogs run nested inside its
 * command handler and act on the application's own objects, so the outer Cancel does not take back
 * a script selection that was already confirmed. Control positions are turned into items through
 * the same model lists that filled the controls, which is why a list is filled again after its
 * model changes.
 */
#include "saver/SettingsDialogs.h"

#include <algorithm>
#include <string>

#include "database/ConfigStore.h"
#include "foundation/Folders.h"
#include "foundation/FsPath.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "saver/LumoScrive.h"
#include "saver/SqliteErrorLog.h"

namespace {

// Counts from the list as it stands at the call, so the result must be taken again after a
// selection is applied.
size_t SelectedScriptCount(const std::vector<ScriptEntry>& entries)
{
    return static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [](const ScriptEntry& entry) {
        return entry.selected;
    }));
}

// Saves every setting. A first try that SQLite refused, as it holds a side file
// read-only whose refusal ended only after the look before it, is tried again once the
// file is opened anew; the log tells that first try's failure only when the save fails.
bool SaveEverySetting(Database& database, ConfigStore& store)
{
    // A database known to be read-only is given up before any write is tried.
    if (database.IsReadOnly()) return false;
    // Stands before the first try so that it spans both of them.
    SqliteMessagesOfATriedWrite messages;
    if (store.SaveAll()) return true;
    messages.FirstTryFailed();
    // The order matters: the file is opened anew only if it is not read-only by now, and the
    // second save runs only once that has worked. Each way out with false skips LaterTrySucceeded,
    // which is reached only after a good second save.
    if (database.IsReadOnly() || !database.WriteAgainOnceTheRefusalEnds(true) || !store.SaveAll()) return false;
    messages.LaterTrySucceeded();
    return true;
}

} // namespace

// The program ends after the dialog; the script list it showed goes with the script.
void CLumoScrive::ShowSettingsDialog()
{
    // Without a dialog system nothing is shown, but the package manager is still reset.
    if (platform::DialogSystem* dialogs = GetPlatform().Dialogs()) {
        // The constructor counts the scripts, so the package manager's list must be filled before
        // this line.
        SettingsDialog dialog(*this, *dialogs);
        dialogs->RunDialog(kSettingsDialogResource, GetParentWindow(), dialog);
    }
    // Comes after the block above, whose end destroys the dialog: its handlers read the script
    // list while it runs.
    m_packageManager->Reset();
}

// Runs every step whether or not the configuration could be saved, and only then looks at the
// outcome. The result speaks for the configuration alone, not for the screen values.
bool SaveAllSettings(CLumoScrive& application)
{
    Database& database = application.GetDatabase();
    ConfigStore store(GetSettings(), &database.GetConnection());
    // A side file the system refused as the dialog opened the file may have been freed
    // since, or refused after the look at the start: SQLite holds it read-only either way.
    database.WriteAgainOnceTheRefusalEnds(true);
    // The result is kept rather than returned at once, since the screen settings and the waiting
    // SQLite messages are due after a failure too.
    const bool saved = SaveEverySetting(database, store);
    application.SaveScreenSettings();
    // The dialog runs no frame, which would log them.
    LogKeptSqliteMessages(true);
    if (saved) return true;
    const std::string ended = database.WhyUseEnded();
    std::string reason = database.UseNotice();
    // The reasons are taken in order: the database's own notice first, then why its use ended, and
    // only when both are empty the words on a refused side file followed by the store's failure.
    if (reason.empty()) {
        reason = ended.empty() ? database.RefusedSideFileWords() + store.SaveFailure().words
                               : "the settings file is no longer used, as " + ended;
    }
    std::string text = "The settings could not be saved (" + reason + ").";
    // The dialog's end, as the program ends after it: the write-ahead log a file that left
    // its path could not take is moved aside, or named.
    if (const std::string left = database.LeaveWalLeftBehind(); !left.empty()) text += " " + left;
    // The log takes the text as UTF-8, the message box needs it widened.
    GetLogger()->Write(0, "[CDLG] " + text);
    application.ShowErrorMessage(utils::Utf8ToWide(text), L"LumoScrive");
    return false;
}

// ---- Settings (106) --------------------------------------------------------------------

SettingsDialog::SettingsDialog(CLumoScrive& application, platform::DialogSystem& dialogs)
    : m_application(application),
      m_dialogs(dialogs),
      m_model(GetSettings(), application.GetPackageManager().GetScriptList().size(),
              SelectedScriptCount(application.GetPackageManager().GetScriptList()))
{
}

// Fills the controls from the model alone; the settings record was read when the dialog object was
// made. The selection radio and its button are left to ShowSelection, which SelectScripts uses as
// well.
void SettingsDialog::OnInit(platform::DialogControls& controls)
{
    using namespace settings_dialog;
    controls.SetBitmap(kPicture, kPictureBitmap);
    controls.SetText(kAbout, SettingsAboutText(__DATE__, __TIME__));
    controls.SetText(kPlayAll, m_model.PlayAllCaption());
    controls.SetChecked(kIncludeDefaultArchive, m_model.includeDefaultArchive);
    controls.SetChecked(kEmulateBeeper, m_model.emulateBeeper);
    controls.SetChecked(kEmulateAY, m_model.emulateAY);
    controls.SetChecked(kLog, m_model.log);
    controls.SetChecked(kVerticalSync, m_model.verticalSync);
    controls.SetChecked(kRandom, m_model.playRandom);
    // Both radios of the pair are set from one value, so exactly one of them is checked.
    controls.SetChecked(kSequential, !m_model.playRandom);
    controls.LimitText(kPlayTime, kPlayTimeDigits);
    controls.SetText(kPlayTime, m_model.playTime);
    controls.SetText(kArchiveFolder, m_model.archiveFolder);
    ShowSelection(controls);
    controls.SetHotKey(kHotKey, m_model.hotKey);
}

// Touches only the controls that depend on the script selection, so edits the user has made
// elsewhere in the dialog survive a visit to the selection dialog. With 5 scripts and none
// selected, "play all" is checked, the selection radio is disabled and Select is enabled; with no
// scripts Select is disabled too.
void SettingsDialog::ShowSelection(platform::DialogControls& controls)
{
    using namespace settings_dialog;
    controls.SetText(kPlaySelection, m_model.PlaySelectionCaption());
    controls.SetChecked(kPlaySelection, m_model.playSelection);
    controls.SetChecked(kPlayAll, !m_model.playSelection);
    controls.Enable(kPlaySelection, m_model.PlaySelectionEnabled());
    controls.Enable(kSelect, m_model.SelectEnabled());
}

// Called on OK only: until then the user's edits live in the controls, and the model still holds
// the values from the opening, apart from the selection.
void SettingsDialog::ReadControls(platform::DialogControls& controls)
{
    using namespace settings_dialog;
    m_model.includeDefaultArchive = controls.IsChecked(kIncludeDefaultArchive);
    m_model.emulateBeeper = controls.IsChecked(kEmulateBeeper);
    m_model.emulateAY = controls.IsChecked(kEmulateAY);
    m_model.log = controls.IsChecked(kLog);
    m_model.verticalSync = controls.IsChecked(kVerticalSync);
    // With neither radio of a pair checked the value stays as it was.
    if (controls.IsChecked(kPlayAll)) m_model.playSelection = false;
    if (controls.IsChecked(kPlaySelection)) m_model.playSelection = true;
    if (controls.IsChecked(kSequential)) m_model.playRandom = false;
    if (controls.IsChecked(kRandom)) m_model.playRandom = true;
    m_model.hotKey = controls.HotKey(kHotKey);
    m_model.playTime = controls.Text(kPlayTime);
    m_model.archiveFolder = controls.Text(kArchiveFolder);
}

// Runs the selection dialog over this one and takes up its result.
void SettingsDialog::SelectScripts(platform::DialogControls& controls)
{
    ScriptSelectionDialog selection(m_application);
    // Any end but OK leaves the counts and the chosen radio as they are.
    if (m_dialogs.RunDialog(kScriptSelectionDialogResource, controls.Window(), selection) != settings_dialog::kOkButton) {
        return;
    }
    // The nested dialog's OK has already applied its choice to the package manager, so the counts
    // come from there. With 3 of 10 scripts selected the selection radio becomes checked and its
    // caption ends in "(3 scripts)".
    const std::vector<ScriptEntry>& entries = m_application.GetPackageManager().GetScriptList();
    m_model.SelectionChanged(entries.size(), SelectedScriptCount(entries));
    ShowSelection(controls);
}

void SettingsDialog::OnCommand(platform::DialogControls& controls, int control, int)
{
    using namespace settings_dialog;
    switch (control) {
    case kOkButton:
        // Each step feeds the next: the controls fill the model, the model fills the global
        // settings, and the save writes those.
        ReadControls(controls);
        m_model.ApplyTo(GetSettings());
        SaveAllSettings(m_application);
        // The dialog closes even when the save failed; SaveAllSettings has told the user by then.
        controls.End(kOkButton);
        break;
    // Nothing was applied to the settings record yet, so closing is enough.
    case kCancelButton: controls.End(kCancelButton); break;
    case kDisplaySettings: {
        DisplaySettingsDialog display(m_application, m_dialogs);
        // The result is not needed: the nested dialog handles its own OK and Cancel.
        m_dialogs.RunDialog(kDisplaySettingsDialogResource, controls.Window(), display);
        break;
    }
    case kBrowse: {
        // The folder comes from the control, not the model, which does not know an edit made since
        // the dialog opened.
        const std::optional<std::wstring> folder = m_dialogs.BrowseForFolder(
            controls.Window(), L"Select your snapshot archive location", controls.Text(kArchiveFolder));
        // No folder means that none was chosen, and the edit keeps its text.
        if (folder) controls.SetText(kArchiveFolder, *folder);
        break;
    }
    case kViewLog:
        m_dialogs.OpenDocument(GetFolders().GetConfigurationFolder() + platform::kPathSeparator + kLogFileName);
        break;
    case kSelect: SelectScripts(controls); break;
    default: break;
    }
}

// ---- Script selection (108) --------------------------------------------------------------

ScriptSelectionDialog::ScriptSelectionDialog(CLumoScrive& application)
    : m_application(application), m_model(application.GetPackageManager().GetScriptList())
{
}

void ScriptSelectionDialog::OnInit(platform::DialogControls& controls) { ShowLists(controls); }

// Fills both lists together, since a move takes an item from one and gives it to the other.
void ScriptSelectionDialog::ShowLists(platform::DialogControls& controls)
{
    controls.SetListItems(script_selection_dialog::kAvailable, m_model.Available());
    controls.SetListItems(script_selection_dialog::kSelected, m_model.Selected());
}

// Shows the texts of the item at the caret of `list`, which is either of the two list controls.
void ScriptSelectionDialog::ShowDetails(platform::DialogControls& controls, int list)
{
    using namespace script_selection_dialog;
    // The vector that filled the control, so the caret's position is also the item's index in it.
    const std::vector<std::wstring>& items = list == kAvailable ? m_model.Available() : m_model.Selected();
    const std::optional<size_t> caret = controls.ListCaret(list);
    // Without a caret, or with one past the end, the details shown before stay; so they do when
    // the package has none.
    if (!caret || *caret >= items.size()) return;
    const std::optional<ScriptDetailsTexts> details =
        m_model.Details(m_application.GetPackageManager().GetScriptList(), items[*caret]);
    if (!details) return;
    controls.SetText(kDetailsGroup, details->group);
    controls.SetText(kName, details->name);
    controls.SetText(kDescription, details->description);
    controls.SetText(kEmail, details->email);
    controls.SetText(kWeb, details->web);
}

void ScriptSelectionDialog::OnCommand(platform::DialogControls& controls, int control, int notification)
{
    using namespace script_selection_dialog;
    switch (control) {
    case kAdd:
        // The positions are read before the lists are filled again, while they still match the
        // model.
        m_model.Add(controls.ListSelection(kAvailable));
        ShowLists(controls);
        break;
    case kRemove:
        m_model.Remove(controls.ListSelection(kSelected));
        ShowLists(controls);
        break;
    case kAvailable:
    case kSelected:
        // The two lists' ids arrive as the command's control, which therefore also tells
        // ShowDetails which list to read.
        if (notification == platform::kSelectionChangedNotification) ShowDetails(controls, control);
        break;
    case settings_dialog::kOkButton: {
        PackageManager& packages = m_application.GetPackageManager();
        // The choice must reach the package manager first, as the save is asked of it and not of
        // the model. Cancel skips both and drops the model's edits with the dialog.
        m_model.ApplyTo(packages);
        packages.SaveSelection(m_application.GetDatabase().GetConnection());
        controls.End(settings_dialog::kOkButton);
        break;
    }
    case settings_dialog::kCancelButton: controls.End(settings_dialog::kCancelButton); break;
    default: break;
    }
}

// ---- Display settings (200) --------------------------------------------------------------

DisplaySettingsDialog::DisplaySettingsDialog(CLumoScrive& application, platform::DialogSystem& dialogs)
    : m_application(application), m_dialogs(dialogs)
{
}

void DisplaySettingsDialog::OnInit(platform::DialogControls& controls)
{
    m_model.emplace(m_application.GetMonitors(), m_application.GetAdapters(), m_application.AllScreensSame());
    FillMonitorPage(controls);
}

// Fills the whole page from the model, at the opening and again after the hardware switch changes,
// because the rendering text and the mode controls come from the model as well.
void DisplaySettingsDialog::FillMonitorPage(platform::DialogControls& controls)
{
    using namespace display_dialog;
    const DisplaySettingsModel& model = *m_model;
    controls.SetText(kAdapterName, model.MonitorName());
    controls.SetText(kRendering, m_dialogs.ResourceString(model.RenderingTextId()));
    controls.Enable(kDisableHardware, model.HardwareSwitchEnabled());
    controls.SetChecked(kDisableHardware, model.HardwareSwitchChecked());
    for (const int modeControl : {kModeGroup, kModeLabel, kModeList, kModeNote}) {
        controls.Enable(modeControl, model.ModesEnabled());
    }
    std::vector<std::wstring> texts;
    // The texts keep the order of ModeItems, so that a position in the combo box can be turned
    // back into an item.
    for (const DisplayModeItem& item : model.ModeItems()) texts.push_back(item.text);
    controls.SetComboItems(kModeList, texts, model.SelectedModeItem());
}

void DisplaySettingsDialog::OnCommand(platform::DialogControls& controls, int control, int notification)
{
    using namespace display_dialog;
    // The model exists only from OnInit on; a command that comes earlier is ignored.
    if (!m_model) return;
    DisplaySettingsModel& model = *m_model;
    switch (control) {
    // The edits went into the model as they were made, so OK has only to close the dialog.
    case settings_dialog::kOkButton: controls.End(settings_dialog::kOkButton); break;
    case settings_dialog::kCancelButton:
        // The model must take its edits back before the dialog ends.
        model.Cancel();
        controls.End(settings_dialog::kCancelButton);
        break;
    case kDisableHardware:
        model.SetDisableHardware(controls.IsChecked(kDisableHardware));
        FillMonitorPage(controls);
        break;
    case kModeList: {
        if (notification != platform::kSelectionChangedNotification) break;
        const std::optional<size_t> chosen = controls.ComboSelection(kModeList);
        const std::vector<DisplayModeItem> items = model.ModeItems();
        // The position is checked against the list as it is now, and the mode is chosen by the
        // item's data rather than by its position.
        if (chosen && *chosen < items.size()) model.ChooseMode(items[*chosen].data);
        break;
    }
    case kHelp:
        m_application.GetPlatform().Windows().ShowMessageBox(controls.Window(),
                                                             m_dialogs.ResourceString(model.HelpTextId()),
                                                             model.MonitorName(), platform::MessageIcon::Information);
        break;
    default: break;
    }
}
