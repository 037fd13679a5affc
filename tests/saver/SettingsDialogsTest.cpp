/*
 * Runs the saver's settings mode on a headless platform and plays the user in its dialogs, then
 * checks what was shown, logged and stored. A test registers one script per dialog resource and
 * calls RunSettings; the application opens its dialogs through the fake dialog system, which hands
 * the script the handler and the controls. Scripts run inside RunSettings, so they must be in
 * place before it, and whatever a test wants to check of the controls has to be copied out, as
 * they go when the dialog returns. Results are read back from the database file through
 * connections of the test's own, not from the application's memory. The later tests make saving
 * fail by a lock, a dropped table or a refused write-ahead log.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "SaverTestSupport.h"
#include "ScriptTestSupport.h"
#include "database/ConfigStore.h"
#include "database/Database.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "saver/LumoScrive.h"
#include "saver/SettingsDialogs.h"
#include "saver/SqliteErrorLog.h"
#include "support/CrLfText.h"
#include "support/FailingWrites.h"
#include "support/ForwardingFileSystem.h"
#include "support/RomsFolder.h"
#include "support/TestSeed.h"

namespace lumo::test {
namespace {

// The controls of one dialog as plain values; a test reads what the handler showed and
// sets what the user would have done before sending a command.
class FakeDialogControls final : public platform::DialogControls {
public:
    platform::WindowId Window() override { return 0x5000; }
    void SetText(int control, const std::wstring& text) override { texts[control] = text; }
    // The getters index their maps, so a control that nobody set reads as empty text, unchecked,
    // zero or no selection, and gains an entry by being read.
    std::wstring Text(int control) override { return texts[control]; }
    void SetChecked(int control, bool checked) override { this->checked[control] = checked; }
    bool IsChecked(int control) override { return checked[control]; }
    void Enable(int control, bool enabled) override { this->enabled[control] = enabled; }
    void LimitText(int control, size_t characters) override { limits[control] = characters; }
    void SetHotKey(int control, uint32_t hotKey) override { hotKeys[control] = hotKey; }
    uint32_t HotKey(int control) override { return hotKeys[control]; }
    void SetListItems(int control, const std::vector<std::wstring>& items) override { lists[control] = items; }
    std::vector<size_t> ListSelection(int control) override { return listSelections[control]; }
    std::optional<size_t> ListCaret(int control) override { return carets[control]; }
    // Shares `lists` with the list boxes, so a test reads a combo's items there and the chosen
    // index in `combos`.
    void SetComboItems(int control, const std::vector<std::wstring>& items, size_t selected) override
    {
        lists[control] = items;
        combos[control] = selected;
    }
    std::optional<size_t> ComboSelection(int control) override { return combos[control]; }
    void SetBitmap(int control, int resource) override { bitmaps[control] = resource; }
    // Only records the result. The script goes on after it, and RunDialog returns the value once
    // the script is through.
    void End(int result) override { ended = result; }

    std::map<int, std::wstring> texts;
    std::map<int, bool> checked;
    std::map<int, bool> enabled;
    std::map<int, size_t> limits;
    std::map<int, uint32_t> hotKeys;
    std::map<int, std::vector<std::wstring>> lists;
    std::map<int, std::vector<size_t>> listSelections;
    std::map<int, std::optional<size_t>> carets;
    std::map<int, std::optional<size_t>> combos;
    std::map<int, int> bitmaps;
    std::optional<int> ended;
};

// Runs each dialog by its resource: the handler opens it, then the test's script for
// that resource acts as the user until the dialog ends.
class FakeDialogSystem final : public platform::DialogSystem {
public:
    using Script = std::function<void(platform::DialogHandler&, FakeDialogControls&)>;

    // Works synchronously, which is what lets dialogs nest: a Press that opens a second dialog
    // returns only after that dialog's script has run. The controls live for this one call. A
    // resource without a script is opened and left at once, and a dialog that nobody ended returns
    // -1.
    int RunDialog(int resource, platform::WindowId, platform::DialogHandler& handler) override
    {
        shown.push_back(resource);
        FakeDialogControls controls;
        handler.OnInit(controls);
        if (scripts.count(resource) != 0) scripts[resource](handler, controls);
        return controls.ended.value_or(-1);
    }
    // Makes the id visible in the text, so a test can tell which resource was used: id 2210 reads
    // as "text 2210".
    std::wstring ResourceString(int id) override { return L"text " + std::to_wstring(id); }
    // Returns `pickedFolder`, where an empty optional means that no folder was chosen, and keeps
    // the folder the dialog was asked to start from.
    std::optional<std::wstring> BrowseForFolder(platform::WindowId, const std::wstring&,
                                                const std::wstring& initial) override
    {
        browsedFrom = initial;
        return pickedFolder;
    }
    void OpenDocument(const std::wstring& path) override { opened.push_back(path); }

    std::map<int, Script> scripts;
    std::vector<int> shown;
    std::optional<std::wstring> pickedFolder;
    std::optional<std::wstring> browsedFrom;
    std::vector<std::wstring> opened;
};

// Sends what the dialog would get from a control. A notification of 0 is a button's click; lists
// and combos need their own code.
void Press(platform::DialogHandler& handler, FakeDialogControls& controls, int control, int notification = 0)
{
    handler.OnCommand(controls, control, notification);
}

class SettingsDialogsTest : public SaverTest {
protected:
    // The three scripts must exist before the application starts, as the tests count on A, B and C
    // being listed. Each one's description names it, so the details shown can be matched to the
    // script.
    void SetUp() override
    {
        SaverTest::SetUp();
        m_roms = std::make_unique<RomsFolder>();
        std::filesystem::create_directories(m_roms->Base() / "Scripts");
        for (const char* name : {"A", "B", "C"}) {
            std::ofstream(m_roms->Base() / "Scripts" / (std::string(name) + ".lua"), std::ios::binary)
                << PackageScript(std::string("name = '") + name + "', description = 'About " + name + "'");
        }
    }
    void TearDown() override
    {
        m_roms.reset();
        SaverTest::TearDown();
    }

    // The settings mode with the dialogs of `m_dialogs`.
    void RunSettings()
    {
        // The fake dialogs return by themselves, so RunMode comes back when the outermost script
        // is done. A new platform replaces the old one before the application is replaced, so a
        // test that calls this twice must reset m_application in between.
        headless::HeadlessConfig config = OneMonitor(L"/c");
        config.dialogs = &m_dialogs;
        m_platform = std::make_unique<headless::HeadlessPlatform>(config);
        m_application = std::make_unique<CLumoScrive>(*m_platform, lumo::test::TestSeed());
        m_application->StartUp();
        m_application->RunMode();
    }

    // The settings as the database holds them now.
    Settings StoredSettings() const
    {
        // Opens the file anew, so the result shows what was really written and not what the
        // application holds in memory. The program kind is set before LoadAll, which works on
        // these same settings.
        Settings settings;
        settings.programKind = kScreensaverProgramKind;
        Database database;
        database.SetMode(Database::kModeFile);
        database.Open(platform::FromFsPath(m_roms->Base() / "LumoScrive.sqlite"));
        EXPECT_TRUE(database.IsOpen());
        ConfigStore(settings, &database.GetConnection()).LoadAll();
        return settings;
    }

    // Reads the table with plain SQLite calls. The rows come sorted by file name, so the order in
    // which scripts were selected doesn't show. A failed open or query gives an empty list.
    std::vector<std::string> StoredSelection() const
    {
        std::vector<std::string> paths;
        sqlite3* db = nullptr;
        const std::string file = (m_roms->Base() / "LumoScrive.sqlite").string();
        if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT scr_filename FROM scripts ORDER BY scr_filename", -1, &statement,
                                   nullptr) == SQLITE_OK) {
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    paths.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
                }
            }
            sqlite3_finalize(statement);
        }
        // SQLite hands out a handle even when opening fails, so the close stands outside the
        // check.
        sqlite3_close(db);
        return paths;
    }

    // Members are destroyed from the last to the first: the application goes before the platform
    // it was given, and the platform before the dialogs its configuration points to. Keep this
    // order.
    std::unique_ptr<RomsFolder> m_roms;
    FakeDialogSystem m_dialogs;
    std::unique_ptr<headless::HeadlessPlatform> m_platform;
    std::unique_ptr<CLumoScrive> m_application;
};

TEST_F(SettingsDialogsTest, OpensWithTheSettingsAndCancelStoresNothing)
{
    using namespace settings_dialog;
    FakeDialogControls seen;
    m_dialogs.scripts[kSettingsDialogResource] = [&](platform::DialogHandler& handler, FakeDialogControls& controls) {
        // Copied before the script changes anything, so `seen` is the dialog as OnInit left it.
        seen = controls;
        controls.texts[kPlayTime] = L"99";
        Press(handler, controls, kCancelButton);
    };
    RunSettings();
    ASSERT_EQ(m_dialogs.shown, std::vector<int>{kSettingsDialogResource});
    EXPECT_EQ(seen.bitmaps[kPicture], 107);
    EXPECT_EQ(seen.texts[kPlayAll], L"Play &all 3 scripts");
    EXPECT_EQ(seen.texts[kPlaySelection], L"Play s&election");
    EXPECT_FALSE(seen.enabled[kPlaySelection]);
    EXPECT_TRUE(seen.enabled[kSelect]);
    EXPECT_TRUE(seen.checked[kPlayAll]);
    EXPECT_TRUE(seen.checked[kRandom]);
    EXPECT_FALSE(seen.checked[kSequential]);
    EXPECT_EQ(seen.texts[kPlayTime], L"120");
    EXPECT_EQ(seen.limits[kPlayTime], 4u);
    // 112 is 0x70, the virtual key of F1, with no modifier bits above it.
    EXPECT_EQ(seen.hotKeys[kHotKey], 112u);
    EXPECT_TRUE(seen.checked[kEmulateBeeper]);
    // A search with rfind from position 0 can match only at the start, so this tests the beginning
    // of the text and leaves the rest open.
    EXPECT_EQ(seen.texts[kAbout].rfind(L"LumoScrive 2.0.3 [4230143c85] (64-bit)\n", 0), 0u);
    EXPECT_EQ(StoredSettings().PlayTime, 120);
}

// Changes controls of each kind, presses OK and compares the database. The values differ from what
// the dialog opens with, so that a control that is not stored shows up.
TEST_F(SettingsDialogsTest, OkStoresEveryControlInTheDatabase)
{
    using namespace settings_dialog;
    m_dialogs.pickedFolder = L"/snapshots/mine";
    m_dialogs.scripts[kSettingsDialogResource] = [&](platform::DialogHandler& handler, FakeDialogControls& controls) {
        Press(handler, controls, kBrowse);
        // The letter after the digits is dropped, and 45 is stored.
        controls.texts[kPlayTime] = L"45s";
        // The fake controls don't group radio buttons, so the script has to clear one and set the
        // other as a real dialog would.
        controls.checked[kRandom] = false;
        controls.checked[kSequential] = true;
        controls.checked[kEmulateAY] = false;
        // The value needs more than one byte: a store that kept only the low byte would read back
        // 0x71.
        controls.hotKeys[kHotKey] = 0x0271;
        Press(handler, controls, kViewLog);
        Press(handler, controls, kOkButton);
        EXPECT_EQ(controls.ended, kOkButton);
    };
    RunSettings();
    EXPECT_EQ(m_dialogs.browsedFrom, L"");
    ASSERT_EQ(m_dialogs.opened.size(), 1u);
    EXPECT_NE(m_dialogs.opened[0].find(L"LumoScrive 2.0.3 Log.txt"), std::wstring::npos);
    const Settings stored = StoredSettings();
    EXPECT_EQ(stored.PlayTime, 45);
    EXPECT_EQ(stored.PlayMode, 0);
    EXPECT_FALSE(stored.EmulateAY);
    EXPECT_EQ(stored.HotKey, 0x0271);
    EXPECT_EQ(stored.ArchiveFolder, L"/snapshots/mine");
}

// A save that fails is shown to the user and logged with SQLite's messages; the stored
// settings stay as they were. Another program changes the file while the dialog is open.
struct SaveFailureCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    const char* change; // the other program's statements
    // The exact text of the message box, which the log repeats behind its tag.
    const wchar_t* text;
};

// The first case leaves its transaction open, so the write lock stays held while the dialog saves;
// the update itself changes no value. The second runs outside a transaction and takes effect at
// once.
const SaveFailureCase kSaveFailures[] = {
    // It holds the file, and the wait for it is cut short.
    {"Locked", "BEGIN IMMEDIATE; UPDATE configuration SET cfg_value = cfg_value;",
     L"The settings could not be saved (SQLite: database is locked)."},
    {"TableDropped", "DROP TABLE snapcustom;", L"The settings could not be saved (SQLite: no such table: snapcustom)."},
};

class SettingsSaveFailure : public SettingsDialogsTest, public ::testing::WithParamInterface<SaveFailureCase> {};

TEST_P(SettingsSaveFailure, IsShownAndLogged)
{
    using namespace settings_dialog;
    // Declared outside the script because the lock must last until RunSettings is over; closing
    // this handle would release it.
    sqlite3* other = nullptr;
    m_dialogs.scripts[kSettingsDialogResource] = [&](platform::DialogHandler& handler, FakeDialogControls& controls) {
        const std::string file = (m_roms->Base() / "LumoScrive.sqlite").string();
        ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, GetParam().change, nullptr, nullptr, nullptr), SQLITE_OK);
        // Without a wait the lock is reported at once, and the test doesn't sit through the usual
        // busy time.
        m_application->GetDatabase().GetConnection().SetBusyWaitLimit(std::chrono::milliseconds(0));
        controls.texts[kPlayTime] = L"45";
        Press(handler, controls, kOkButton);
        // The dialog ends with OK even though the save failed; the message box is what tells the
        // user.
        EXPECT_EQ(controls.ended, kOkButton);
    };
    RunSettings();
    // Autocommit is off only while a transaction is open, so this rolls back the lock case and
    // skips the dropped table, where ROLLBACK would be an error.
    if (sqlite3_get_autocommit(other) == 0) sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    const std::wstring text = GetParam().text;
    const auto& boxes = m_platform->Desktop().MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text);
    const std::vector<std::string> lines = m_log.Texts();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[CDLG] " + utils::WideToUtf8(text)), lines.end());
    // The dialog asked for 45, so 120 shows that the failed save left no play time behind, even if
    // it got that far before the error.
    EXPECT_EQ(StoredSettings().PlayTime, 120);
}

INSTANTIATE_TEST_SUITE_P(Causes, SettingsSaveFailure, ::testing::ValuesIn(kSaveFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The system's file system, but for one file whose writes it refuses while told, or
// until it was asked a given number of times.
class RefusesAFile final : public ForwardingFileSystem {
public:
    explicit RefusesAFile(platform::FileSystem& system) : ForwardingFileSystem(system) {}
    // Takes effect with the next question. An empty path ends the refusal.
    void Refuse(std::filesystem::path file) { m_refused = std::move(file); }
    // The refusal ends as the system answers the `asked`th question whether the file may be
    // written from now on, and `ended` runs then.
    void EndAfter(int asked, std::function<void()> ended)
    {
        m_askedUntilTheEnd = asked;
        m_ended = std::move(ended);
    }
    // Only questions about the refused file count down. With EndAfter(1, f) the first such
    // question takes the count from 1 to 0, clears the path, runs f and still answers false; the
    // second is passed on to the real system. The path is cleared before the callback, so the
    // callback may call Refuse itself.
    bool MayWrite(const std::filesystem::path& path) override
    {
        if (path == m_refused && m_askedUntilTheEnd > 0 && --m_askedUntilTheEnd == 0) {
            m_refused.clear();
            m_ended();
            return false;
        }
        return path != m_refused && ForwardingFileSystem::MayWrite(path);
    }

private:
    std::filesystem::path m_refused;
    // 0 means that no count is running and the refusal lasts until Refuse is called again.
    int m_askedUntilTheEnd = 0;
    std::function<void()> m_ended;
};

// A write-ahead log left by a writer that was killed, which the system refuses to let
// this user write as the dialog opens the file: SQLite opens it for reading only, and
// keeps it so for the handle's life. Freed before OK, the settings are saved, the file
// opened anew; still refused, the message names the file the system refuses. Freed just
// after the save looked, the save's first try meets SQLite's hold, and the save tries
// again once the file is opened anew: the log tells no failure of a save that succeeded,
// and SQLite's words for the cause of one that failed. Freed after a backup was renamed
// over the file, the backup is neither opened nor written: the message says why nothing
// was saved, and the log of the file that left goes aside, so that the backup is read as
// it was placed.
TEST_F(SettingsDialogsTest, OkSavesOnceTheRefusalOfASideFileEnds)
{
    using namespace settings_dialog;
    // When the write-ahead log becomes writable again, seen from the save that OK starts.
    enum class Freed { BeforeOk, AfterTheSavesLook, Never };
    struct RefusalCase {
        const char* name;
        Freed freed;
        bool backupPlacedBeforeOk;
        // The play time in the file at the path afterwards: 45 if the save went through, 120 if it
        // did not.
        int32_t stored;
        long saveFailuresLogged; // SQLite's, beyond those of the run's writes before OK
    };
    const std::filesystem::path file = m_roms->Base() / "LumoScrive.sqlite";
    const std::filesystem::path backup = m_roms->Base() / "backup.sqlite";
    const std::string wal = file.string() + "-wal";
    // Matches the whole line. Code 8 is SQLITE_READONLY, so each match is one write transaction
    // that could not begin.
    const auto isBeginRefused = [](const std::string& line) {
        return line == "[CDLG] SQLite error code 8: statement aborts at 1: [BEGIN IMMEDIATE;] attempt to write a "
                       "readonly database";
    };
    // The writes before OK meet the refusal alike in each case; the first case counts them.
    std::optional<long> refusedBeforeOk;
    // Takes the file system in use now, before the loop installs this object in its place; taken
    // later, it would forward to itself.
    RefusesAFile system(platform::GetFileSystem());
    // The first case must be one that expects no failure of the save, because its count becomes
    // the baseline for all of them.
    for (const RefusalCase& test :
         {RefusalCase{"freed before OK", Freed::BeforeOk, false, 45, 0},
          RefusalCase{"freed after the save's look", Freed::AfterTheSavesLook, false, 45, 0},
          RefusalCase{"lasting", Freed::Never, false, 120, 1},
          RefusalCase{"freed, a backup placed", Freed::BeforeOk, true, 120, 0}}) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove(file);
        {
            // The block closes the database before it is copied, so the copy needs no side file to
            // be complete.
            Database made;
            made.SetMode(Database::kModeFile);
            made.Open(platform::FromFsPath(file));
        }
        std::filesystem::copy_file(file, backup, std::filesystem::copy_options::overwrite_existing);
        const std::string placed = lumo::test::ReadWholeFile(backup);
        {
            // Leaves a write-ahead log with one row in it beside the file. An ordinary last close
            // would move the row into the database and delete the log, and there would be nothing
            // to refuse.
            Connection killed;
            ASSERT_TRUE(killed.Open(file.string()));
            ASSERT_EQ(killed.Exec("INSERT INTO log VALUES(0, 'then', 'killed');"), SQLITE_OK);
            killed.CloseAsFound();
        }
        // SQLite takes its error-log callback only before its first use in the process, which
        // the layer's makes.
        ASSERT_EQ(sqlite3_shutdown(), SQLITE_OK);
        // SQLite accepts this setting only while it is shut down, and a shutdown needs every
        // connection closed. That is why the handles above live in blocks and each pass ends its
        // application.
        ASSERT_EQ(sqlite3_config(SQLITE_CONFIG_LOG, LogSqliteError, nullptr), SQLITE_OK);
        FailingWrites& disk = FailingWrites::Fresh();
        const FailingWrites::ScopedDefault everyFile(disk);
        // Two refusals work together: this one makes SQLite's own opening of the log read-only,
        // and the next makes the file system answer the application's question in the same way.
        // Lifting only one would leave the two at odds.
        disk.OpenReadOnly(wal);
        system.Refuse(wal);
        platform::SetFileSystem(&system);
        m_dialogs.scripts[kSettingsDialogResource] = [&](platform::DialogHandler& handler,
                                                         FakeDialogControls& controls) {
            // The application still has the old file open, while the path now names the backup,
            // with the old file's log beside it.
            if (test.backupPlacedBeforeOk) std::filesystem::rename(backup, file);
            const auto free = [&disk, &system] {
                disk.OpenReadOnly({});
                system.Refuse({});
            };
            if (test.freed == Freed::BeforeOk) free();
            // The count starts here, so questions asked while the dialog opened don't use it up.
            // The save's first look is told no, and both refusals are gone right after it.
            if (test.freed == Freed::AfterTheSavesLook) system.EndAfter(1, free);
            controls.texts[kPlayTime] = L"45";
            Press(handler, controls, kOkButton);
        };
        // Lines of the pass before would otherwise be counted in this one.
        m_log.Clear();
        RunSettings();
        // Closes the application's database before the file is read below and before the next pass
        // shuts SQLite down. The platform stays, as its message boxes are still needed.
        m_application.reset();
        // The application's end destroyed the logger.
        m_log.FollowNewLogger();
        platform::SetFileSystem(nullptr);
        // The lasting case never lifted the refusal itself, and StoredSettings has to open the
        // file normally.
        disk.OpenReadOnly({});
        const auto& boxes = m_platform->Desktop().MessageBoxes();
        if (test.backupPlacedBeforeOk) {
            // Byte for byte the backup: neither a save nor rows of the old log reached it.
            // EXPECT_TRUE keeps a mismatch from printing two whole databases.
            EXPECT_TRUE(lumo::test::ReadWholeFile(file) == placed);
            // The log is moved to this name plus "-wal". SQLite finds a log by its database's
            // name, so the old file moved to this name would meet its log again.
            const std::string movedAside = file.string() + "_left_1.sqlite";
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(utils::WideToUtf8(boxes[0].text),
                      "The settings could not be saved (the settings file is no longer used, as another file took its "
                      "place, or it was moved or removed, during the run). The settings file \"" + file.string() +
                          "\" left its path during the run, and the write-ahead log \"" + wal + "\" beside the path "
                          "held writes of the file that left, which this run could not move into it (SQLite: attempt "
                          "to write a readonly database): it was moved aside to \"" + movedAside + "-wal\", so that "
                          "the file at the path is used as it was placed. To keep those writes, move the file that "
                          "left to \"" + movedAside + "\" while no program has it open.");
            std::filesystem::remove(movedAside + "-wal");
        } else if (test.freed == Freed::Never) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(utils::WideToUtf8(boxes[0].text),
                      "The settings could not be saved (the system refuses writes to the file \"" + wal +
                          "\" beside it; SQLite: attempt to write a readonly database).");
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_EQ(StoredSettings().PlayTime, test.stored);
        const std::vector<std::string> lines = m_log.Texts();
        const long refused = std::count_if(lines.begin(), lines.end(), isBeginRefused);
        if (!refusedBeforeOk) refusedBeforeOk = refused;
        // If the first case logged n refused transactions, the lasting one must log n + 1 and the
        // others n.
        EXPECT_EQ(refused - *refusedBeforeOk, test.saveFailuresLogged);
    }
}

TEST_F(SettingsDialogsTest, ScriptSelectionMovesShowsDetailsAndSavesOnOk)
{
    using namespace script_selection_dialog;
    FakeDialogControls selection;
    m_dialogs.scripts[kScriptSelectionDialogResource] = [&](platform::DialogHandler& handler,
                                                            FakeDialogControls& controls) {
        // Picks A and C from the list A, B, C. They arrive in the other list as C, A, so index 1,
        // where the caret goes next, is A.
        controls.listSelections[kAvailable] = {0, 2};
        Press(handler, controls, kAdd);
        controls.carets[kSelected] = 1;
        Press(handler, controls, kSelected, platform::kSelectionChangedNotification);
        // The state before OK, while the lists and the details are still on show.
        selection = controls;
        Press(handler, controls, settings_dialog::kOkButton);
    };
    FakeDialogControls afterSelect;
    m_dialogs.scripts[kSettingsDialogResource] = [&](platform::DialogHandler& handler, FakeDialogControls& controls) {
        // The selection dialog runs to its end inside this call, so the copy on the next line
        // already has the new count and the button that was switched over.
        Press(handler, controls, settings_dialog::kSelect);
        afterSelect = controls;
        Press(handler, controls, settings_dialog::kCancelButton);
    };
    RunSettings();
    EXPECT_EQ(selection.lists[kAvailable], std::vector<std::wstring>{L"B.lua"});
    EXPECT_EQ(selection.lists[kSelected], (std::vector<std::wstring>{L"C.lua", L"A.lua"}));
    EXPECT_EQ(selection.texts[kDetailsGroup], L"Details of A.lua");
    EXPECT_EQ(selection.texts[kDescription], L"About A");
    EXPECT_EQ(afterSelect.texts[settings_dialog::kPlaySelection], L"Play s&election (2 scripts)");
    EXPECT_TRUE(afterSelect.checked[settings_dialog::kPlaySelection]);
    EXPECT_TRUE(afterSelect.enabled[settings_dialog::kPlaySelection]);
    // The selection is saved by its own OK, though the settings were cancelled.
    EXPECT_EQ(StoredSelection(), (std::vector<std::string>{"A.lua", "C.lua"}));
}

TEST_F(SettingsDialogsTest, DisplaySettingsShowTheAdapterAndCancelRestoresTheMode)
{
    using namespace display_dialog;
    FakeDialogControls page;
    // Both widths start at the value that would fail the checks, 0 here and 1 below, so a script
    // that never ran can't pass.
    uint32_t chosenWidth = 0;
    uint32_t widthAfterCancel = 1;
    m_dialogs.scripts[kDisplaySettingsDialogResource] = [&](platform::DialogHandler& handler,
                                                            FakeDialogControls& controls) {
        page = controls;
        // Entry 0 is "Automatic", so 1 is the first real mode. The fake only stores the index, and
        // the notification makes the handler act on it.
        controls.combos[kModeList] = 1;
        Press(handler, controls, kModeList, platform::kSelectionChangedNotification);
        // The choice reaches the adapter at once, without OK, which is why Cancel has something to
        // undo: the width is 0 again afterwards, the value for the automatic mode.
        chosenWidth = m_application->GetAdapters()[0].preferredWidth;
        Press(handler, controls, kHelp);
        Press(handler, controls, settings_dialog::kCancelButton);
        widthAfterCancel = m_application->GetAdapters()[0].preferredWidth;
    };
    m_dialogs.scripts[kSettingsDialogResource] = [&](platform::DialogHandler& handler, FakeDialogControls& controls) {
        Press(handler, controls, settings_dialog::kDisplaySettings);
        Press(handler, controls, settings_dialog::kCancelButton);
    };
    RunSettings();
    EXPECT_EQ(page.texts[kAdapterName], L"Headless Monitor");
    EXPECT_EQ(page.texts[kRendering], L"text 2210");
    EXPECT_TRUE(page.enabled[kDisableHardware]);
    EXPECT_TRUE(page.enabled[kModeList]);
    // Stops the test if there is no mode besides the automatic one, as the script's choice of
    // entry 1 would then mean nothing.
    ASSERT_GT(page.lists[kModeList].size(), 1u);
    EXPECT_EQ(page.lists[kModeList][0], L"Automatic");
    EXPECT_EQ(page.combos[kModeList], 0u);
    EXPECT_NE(chosenWidth, 0u);
    EXPECT_EQ(widthAfterCancel, 0u);
    const auto& boxes = m_platform->Desktop().MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"text 2200");
    EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Information);
}

} // namespace
} // namespace lumo::test
