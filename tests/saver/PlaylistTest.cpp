#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScriptTestSupport.h"
#include "database/Database.h"
#include "foundation/Settings.h"
#include "saver/PackageManager.h"
#include "saver/ScriptThread.h"
#include "support/TestNames.h"

namespace lumo::test {
namespace {

// Scripts A, B and C that sleep for ever, listed in that order, and a package manager
// over them that the test drives frame by frame.
class PlaylistTest : public ScriptsFolderTest {
protected:
    void SetUp() override
    {
        ScriptsFolderTest::SetUp();
        GetSettings().PlayMode = 0;
        GetSettings().PlayTime = 10;
        for (const char* name : {"A", "B", "C"}) WriteScript(std::string(name) + ".lua", Sleeper(name));
    }

    // Builds the list, with its selection in `database`, opened in memory.
    Connection& BuildWithSelectionIn(Database& database)
    {
        Build();
        database.SetMode(Database::kModeMemory);
        database.Open(L"");
        return database.GetConnection();
    }

    static std::string Sleeper(const std::string& name)
    {
        return PackageScript("name = '" + name + "'", "while true do lums.Sleep(1) end");
    }

    void Build()
    {
        m_packages = std::make_unique<PackageManager>(m_services);
        m_packages->BuildScriptList();
        ASSERT_EQ(m_packages->GetScriptList().size(), 3u);
    }

    ScriptEntry& Entry(const std::string& name)
    {
        for (ScriptEntry& entry : m_packages->GetScriptList()) {
            if (entry.name == utils::Utf8ToWide(name)) return entry;
        }
        throw std::out_of_range(name);
    }

    // One displayed frame at `seconds`: the package manager, then the runtime.
    void Frame(float seconds)
    {
        m_services.now = seconds;
        m_packages->Update();
        m_packages->GetRuntime().Resume();
    }

    // The scripts started since the last call, by the file names the log gives.
    std::vector<std::string> Started()
    {
        std::vector<std::string> started;
        const std::string line = "[PKGS] Loading script \"";
        const std::vector<std::string> texts = m_log.Texts();
        for (size_t i = m_logSeen; i < texts.size(); ++i) {
            if (texts[i].rfind(line, 0) == 0) started.push_back(texts[i].substr(line.size(), 1));
        }
        m_logSeen = texts.size();
        return started;
    }

    std::string CurrentName() const { return utils::WideToUtf8(GetCurrentScriptPath()); }

    // The packages whose details were read, in the log's order, by their file names.
    std::vector<std::string> RescanTries() const
    {
        std::vector<std::string> tried;
        const std::string line = "[PKGS] Extracting details from script \"";
        for (const std::string& text : LogFrom("[PKGS] Building list of scripts again")) {
            if (text.rfind(line, 0) == 0) tried.push_back(text.substr(line.size(), 1));
        }
        return tried;
    }

    std::unique_ptr<PackageManager> m_packages;
    size_t m_logSeen = 0;
};

using StartedNames = std::vector<std::string>;

TEST_F(PlaylistTest, SequentialOrderChangesEveryPlayTimeAndWraps)
{
    Build();
    m_packages->BuildPlaylist();
    EXPECT_EQ(m_packages->GetPlaylist(), (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(m_packages->GetCurrentPosition(), PackageManager::kNoScript);

    Frame(0);
    EXPECT_EQ(Started(), StartedNames{"A"});
    EXPECT_EQ(CurrentName(), "A.lua");
    Frame(9.9f);
    EXPECT_EQ(Started(), StartedNames{});
    for (const float seconds : {10.0f, 20.0f, 30.0f}) Frame(seconds);
    EXPECT_EQ(Started(), (StartedNames{"B", "C", "A"}));
    // Each start; reading a package's details leaves the playing script's background.
    EXPECT_EQ(m_services.backgroundResets, 4);
    // Each start closes the script before it, with its texts.
    EXPECT_EQ(m_services.scriptTextClears, 4);
    EXPECT_TRUE(m_services.errorTexts.empty());
}

TEST_F(PlaylistTest, FailedEntriesArePassedOver)
{
    Build();
    m_packages->BuildPlaylist();
    Entry("B").failed = true;
    for (const float seconds : {0.0f, 10.0f, 20.0f, 30.0f}) Frame(seconds);
    EXPECT_EQ(Started(), (StartedNames{"A", "C", "A", "C"}));
}

// A script that fails at its start is marked failed; the next frame starts the next one,
// and its error is shown in red and logged.
TEST_F(PlaylistTest, ScriptThatFailsAtItsStartIsMarkedFailed)
{
    Build();
    WriteScript("A.lua", PackageScript("name = 'A'", "error('no\\nway')"));
    m_packages->BuildPlaylist();
    Frame(0);
    EXPECT_TRUE(Entry("A").failed);
    EXPECT_EQ(m_packages->GetCurrentPosition(), PackageManager::kNoScript);
    ASSERT_EQ(m_services.texts.size(), 1u);
    EXPECT_EQ(m_services.texts[0].text, "[string \"(buffer)\"]:3: no\nway");
    EXPECT_EQ(m_services.texts[0].colour, 0xFFFF0000u);
    // The script's line break cannot start a line of its own in the log.
    EXPECT_THAT(m_log.Texts(), ::testing::Contains("[PKGS] Lua error starting script: [string \"(buffer)\"]:3: no?way"));
    Frame(0.1f);
    EXPECT_EQ(Started(), (StartedNames{"A", "B"}));
}

// The watchdog guards the top level at the start too: a package that loops there now
// is stopped and marked failed.
TEST_F(PlaylistTest, TopLevelThatNeverEndsAtTheStartIsMarkedFailed)
{
    Build();
    WriteScript("A.lua", "while true do end");
    m_packages->BuildPlaylist();
    Frame(0);
    EXPECT_TRUE(Entry("A").failed);
    Frame(0.1f);
    EXPECT_EQ(Started(), (StartedNames{"A", "B"}));
}

// Threads of abandoned scripts that stay in their steps until released.
class AbandonedScriptThreads {
public:
    explicit AbandonedScriptThreads(int count)
    {
        for (int i = 0; i < count; ++i) {
            ScriptThread thread;
            thread.Begin([this] {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_released.wait(lock, [this] { return m_release; });
            });
            thread.Abandon(nullptr);
        }
    }
    ~AbandonedScriptThreads() { ReleaseAndWait(); }
    AbandonedScriptThreads(const AbandonedScriptThreads&) = delete;
    AbandonedScriptThreads& operator=(const AbandonedScriptThreads&) = delete;

    // Lets the steps end and waits until their threads are gone.
    void ReleaseAndWait()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_release = true;
        }
        m_released.notify_all();
        while (ScriptThread::AbandonedCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
};

// However often scripts are abandoned, only a few of their threads live at once: past
// that nothing starts, and the log and the screen say why, until one has ended.
TEST_F(PlaylistTest, NoScriptStartsWhileTooManyAbandonedScriptsRun)
{
    Build();
    m_packages->BuildPlaylist();
    AbandonedScriptThreads stuck(PackageManager::kMaxAbandonedScripts);
    for (const float seconds : {0.0f, 20.0f, 40.0f}) Frame(seconds);
    EXPECT_THAT(Started(), ::testing::IsEmpty());
    EXPECT_EQ(CurrentName(), "");
    const std::string why = "No script starts while 4 abandoned scripts still run";
    EXPECT_THAT(m_log.Texts(), ::testing::Contains("[PKGS] " + why).Times(1));
    ASSERT_FALSE(m_services.texts.empty());
    EXPECT_EQ(m_services.texts.back().text, why);

    stuck.ReleaseAndWait();
    Frame(60);
    EXPECT_THAT(Started(), ::testing::ElementsAre("A"));
    EXPECT_THAT(m_log.Texts(), ::testing::Contains("[PKGS] An abandoned script ended: scripts start again"));
}

// The start-up scan leaves out what it cannot try while as many run.
TEST_F(ScriptsFolderTest, ScanLeavesPackagesOutWhileTooManyAbandonedScriptsRun)
{
    WriteScript("A.lua", PackageScript("name = 'A'"));
    AbandonedScriptThreads stuck(PackageManager::kMaxAbandonedScripts);
    PackageManager packages(m_services);
    packages.BuildScriptList();
    EXPECT_THAT(packages.GetScriptList(), ::testing::IsEmpty());
    EXPECT_THAT(m_log.Texts(),
                ::testing::Contains("[PKGS] Package left out while 4 abandoned scripts still run: \"A.lua\""));
}

// Four packages that keep Lua's compiler busy, named to come first, are abandoned by the
// start-up scan and go on compiling, for seconds each at the script size limit; the
// threads here stand in for them. The packages after them are left out meanwhile:
// nothing starts and the saver does not give up for want of a script. From the first
// frame after one compile ended they are tried, one a frame, and join the list and the
// playlist, with the selection the database holds, and at the next frame the selected
// package plays.
TEST_F(PlaylistTest, PackagesLeftOutWhileCompilesOfAbandonedPackagesRunPlayOnceOneEnds)
{
    GetSettings().PlaySelection = 1;
    Database database;
    database.SetMode(Database::kModeMemory);
    database.Open(L"");
    ASSERT_TRUE(database.IsOpen());
    ASSERT_EQ(database.GetConnection().Exec("insert into scripts values ('B.lua');"), 0);
    AbandonedScriptThreads compiles(PackageManager::kMaxAbandonedScripts);
    m_packages = std::make_unique<PackageManager>(m_services);
    m_packages->BuildScriptList();
    EXPECT_TRUE(m_packages->LoadSelection(database.GetConnection()));
    m_packages->BuildPlaylist();
    EXPECT_THAT(m_packages->GetScriptList(), ::testing::IsEmpty());
    EXPECT_TRUE(m_packages->HasLeftOutPackages());
    constexpr int kCompileSeconds = 30;
    for (int seconds = 0; seconds < kCompileSeconds; ++seconds) Frame(static_cast<float>(seconds));
    EXPECT_THAT(Started(), ::testing::IsEmpty());
    EXPECT_THAT(m_services.errorTexts, ::testing::IsEmpty());

    compiles.ReleaseAndWait();
    for (int seconds = kCompileSeconds; seconds <= kCompileSeconds + 2; ++seconds) {
        EXPECT_TRUE(m_packages->GetPlaylist().empty());
        Frame(static_cast<float>(seconds));
    }
    EXPECT_EQ(RescanTries(), (StartedNames{"A", "B", "C"}));
    EXPECT_THAT(LogFrom("[PKGS] Building list of scripts again"),
                ::testing::IsSupersetOf({"[PKGS] Building list of scripts again, with the packages left out while "
                                         "abandoned scripts ran: 3",
                                         "[PKGS] Added package to list: \"C.lua\" (\"C (no version) by Anonymous!\")",
                                         "[PKGS] Added to the playlist:", "[PKGS]   \"B.lua\" : "}));
    EXPECT_FALSE(m_packages->HasLeftOutPackages());
    EXPECT_EQ(m_packages->GetScriptList().size(), 3u);
    EXPECT_EQ(m_packages->GetPlaylist(), std::vector<size_t>{1});
    Frame(kCompileSeconds + 3);
    EXPECT_THAT(Started(), ::testing::ElementsAre("B"));
    EXPECT_THAT(m_log.Texts(), ::testing::Contains("[PKGS] An abandoned script ended: scripts start again"));
    EXPECT_THAT(m_services.errorTexts, ::testing::IsEmpty());
}

// Runs an action once, on the thread that writes the line, when the log gets a line that
// begins with a given text.
class ActionAtLogLine final : public LumyLogEmitter {
public:
    ActionAtLogLine(std::string prefix, std::function<void()> action)
        : LumyLogEmitter(0), m_prefix(std::move(prefix)), m_action(std::move(action))
    {
    }
    void Emit(int, const std::string&, const std::string& text) override
    {
        if (m_action && text.rfind(m_prefix, 0) == 0) std::exchange(m_action, nullptr)();
    }

private:
    std::string m_prefix;
    std::function<void()> m_action;
};

// B and C are left out of the list: four scripts are abandoned (the threads here stand in
// for them) just after A was listed, and A is the playlist.
class LeftOutWhileAPlaysTest : public PlaylistTest {
protected:
    void BuildWithBAndCLeftOut(Connection* selection = nullptr)
    {
        GetLogger()->AddEmitter(new ActionAtLogLine("[PKGS] Added package to list: \"A.lua\"",
                                                    [this] { m_stuck.emplace(PackageManager::kMaxAbandonedScripts); }));
        m_packages = std::make_unique<PackageManager>(m_services);
        m_packages->BuildScriptList();
        if (selection != nullptr) {
            ASSERT_TRUE(m_packages->LoadSelection(*selection));
        }
        m_packages->BuildPlaylist();
        ASSERT_EQ(m_packages->GetScriptList().size(), 1u);
        ASSERT_TRUE(m_packages->HasLeftOutPackages());
    }

    std::optional<AbandonedScriptThreads> m_stuck;
};

// A starts at the first frame after the abandoned scripts ended: a start comes before a
// rescan. Four run again (a rescan would abandon the first blockers it tries), and the
// left-out packages are tried from the first frame after one of them ended, while A
// plays, not once A's time is up. A goes on in its state and at its place, the packages
// found join the end of the playlist, and A's change comes as much later as the tries
// took (each from its frame to the next): a rescan does not eat the play time.
TEST_F(LeftOutWhileAPlaysTest, ARescanKeepsThePlayingScriptAndItsPlayTime)
{
    BuildWithBAndCLeftOut();
    m_stuck->ReleaseAndWait();
    Frame(0);
    EXPECT_EQ(Started(), StartedNames{"A"});
    EXPECT_TRUE(m_packages->HasLeftOutPackages());
    const LuaState* playing = m_packages->GetRuntime().GetState();
    m_stuck.emplace(PackageManager::kMaxAbandonedScripts);
    Frame(4);
    EXPECT_TRUE(m_packages->HasLeftOutPackages());

    m_stuck->ReleaseAndWait();
    for (const float seconds : {5.0f, 6.0f, 7.0f}) Frame(seconds);
    EXPECT_EQ(RescanTries(), (StartedNames{"B", "C"}));
    EXPECT_FALSE(m_packages->HasLeftOutPackages());
    EXPECT_EQ(m_packages->GetScriptList().size(), 3u);
    EXPECT_EQ(m_packages->GetPlaylist(), (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(m_packages->GetCurrentPosition(), 0u);
    EXPECT_EQ(m_packages->GetRuntime().GetState(), playing);
    EXPECT_TRUE(m_packages->GetRuntime().IsResumePending());

    for (const float seconds : {8.0f, 11.9f}) Frame(seconds);
    EXPECT_EQ(Started(), StartedNames{});
    EXPECT_EQ(m_packages->GetRuntime().GetState(), playing);
    for (const float seconds : {12.0f, 22.0f}) Frame(seconds);
    EXPECT_EQ(Started(), (StartedNames{"B", "C"}));
}

// A package tried may take a step's whole allowance: the rescan tries one a frame, and
// none before the playing script has had as long as the last try took, so A's steps go
// on between any two tries.
TEST_F(LeftOutWhileAPlaysTest, ThePlayingScriptStepsBetweenTwoTries)
{
    WriteScript("A.lua", PackageScript("name = 'A'", "while true do lums.Log('A steps') lums.Sleep(1) end"));
    WriteScript("D.lua", Sleeper("D"));
    BuildWithBAndCLeftOut();
    m_stuck->ReleaseAndWait();
    for (int seconds = 0; seconds <= 7; ++seconds) Frame(static_cast<float>(seconds));

    std::vector<std::string> steps;
    for (const std::string& text : LogFrom("[PKGS] Loading script \"A.lua\"")) {
        if (text == "[LuaI]A steps") steps.push_back("A");
        if (text.rfind("[PKGS] Extracting details from script", 0) == 0) steps.push_back("try");
    }
    EXPECT_EQ(steps, (StartedNames{"A", "try", "A", "A", "try", "A", "A", "try", "A", "A", "A"}));
    EXPECT_EQ(RescanTries(), (StartedNames{"B", "C", "D"}));
    EXPECT_EQ(m_packages->GetPlaylist(), (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_EQ(CurrentName(), "A.lua");
}

// The packages found join the playlist as they would have at its building: in random
// order among themselves, and only the selected ones while anything is selected.
struct AppendCase {
    const char* name;
    int32_t playMode;
    int32_t playSelection;
    const char* selection; // rows of the table `scripts`
    std::deque<int> randomNumbers;
    std::vector<size_t> playlist;
};

void PrintTo(const AppendCase& c, std::ostream* out) { *out << c.name; }

const AppendCase kAppendCases[] = {
    {"SequentialInListOrder", 0, 0, "", {}, {0, 1, 2}},
    // The building swaps A with itself; then C, the last found, with the first found.
    {"RandomAmongThemselves", 1, 0, "", {0, 2}, {0, 2, 1}},
    {"SelectedOnly", 0, 1, "('A.lua'), ('C.lua')", {}, {0, 2}},
    // A played because nothing in the list was selected; it keeps its place.
    {"SelectedOnlyOnceOneIsFound", 0, 1, "('C.lua')", {}, {0, 2}},
    {"EverythingWhileNothingIsSelected", 0, 1, "('gone.lua')", {}, {0, 1, 2}},
};

class LeftOutAppendTest : public LeftOutWhileAPlaysTest, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(LeftOutAppendTest, FoundPackagesJoinTheEndOfThePlaylist)
{
    const AppendCase& c = GetParam();
    GetSettings().PlayMode = c.playMode;
    GetSettings().PlaySelection = c.playSelection;
    m_services.randomNumbers = c.randomNumbers;
    Database database;
    database.SetMode(Database::kModeMemory);
    database.Open(L"");
    ASSERT_TRUE(database.IsOpen());
    if (*c.selection != '\0') {
        const std::string insert = std::string("insert into scripts values ") + c.selection + ";";
        ASSERT_EQ(database.GetConnection().Exec(insert.c_str()), 0);
    }
    BuildWithBAndCLeftOut(&database.GetConnection());
    EXPECT_EQ(m_packages->GetPlaylist(), std::vector<size_t>{0});
    m_stuck->ReleaseAndWait();
    // A starts; B is tried; A has its turn; C is tried, and the rescan ends.
    for (const float seconds : {0.0f, 1.0f, 2.0f}) {
        Frame(seconds);
        EXPECT_EQ(m_packages->GetPlaylist(), std::vector<size_t>{0});
    }
    Frame(3);
    EXPECT_EQ(m_packages->GetPlaylist(), c.playlist);
    EXPECT_THAT(m_services.randomNumbers, ::testing::IsEmpty());
    EXPECT_EQ(CurrentName(), "A.lua");
}

INSTANTIATE_TEST_SUITE_P(Table, LeftOutAppendTest, ::testing::ValuesIn(kAppendCases),
                         [](const ::testing::TestParamInfo<AppendCase>& info) { return std::string(info.param.name); });

// A saver that is ending tries no more packages.
TEST_F(ScriptsFolderTest, ScanStopsWhenTheSaverEnds)
{
    WriteScript("A.lua", PackageScript("name = 'A'"));
    m_services.ending = true;
    PackageManager packages(m_services);
    packages.BuildScriptList();
    EXPECT_THAT(packages.GetScriptList(), ::testing::IsEmpty());
}

// The start-up scan comes before the saver loop reads a message. It answers before each
// file that may be a package (A.txt cannot be one) and every 1,024 entries of a zip's
// walk; an end request seen there stops it before the next package, or in the walk.
struct ScanAnswerCase {
    const char* name;
    int endAtAnswer; // 0: no end request
    int answers;
    std::vector<std::string> listed;
};

void PrintTo(const ScanAnswerCase& c, std::ostream* out) { *out << c.name; }

const ScanAnswerCase kScanAnswerCases[] = {
    // Before A.zip, twice in its walk of 2,500 entries, before B.lua.
    {"NoEndRequest", 0, 4, {"A.zip", "B.lua"}},
    {"EndRequestBeforeTheNextPackage", 4, 4, {"A.zip"}},
    // The walk stops, and the scan at its next answer.
    {"EndRequestInTheWalkOfAZip", 2, 3, {}},
};

class ScanAnswerTest : public ScriptsFolderTest, public ::testing::WithParamInterface<ScanAnswerCase> {};

TEST_P(ScanAnswerTest, TheScanAnswersAndStopsAtAnEndRequest)
{
    const ScanAnswerCase& c = GetParam();
    std::vector<ZipEntry> members;
    for (int i = 0; i < 2499; ++i) members.push_back({.name = "data/" + std::to_string(i), .data = ""});
    members.push_back({.name = "run.lua", .data = PackageScript("name = 'A'")});
    WritePackage("A.zip", members);
    WriteScript("A.txt", "not a package");
    WriteScript("B.lua", PackageScript("name = 'B'"));
    m_services.endAtAnswerWhileScanning = c.endAtAnswer;
    PackageManager packages(m_services);
    packages.BuildScriptList();
    EXPECT_EQ(m_services.answersWhileScanning, c.answers);
    std::vector<std::string> listed;
    for (const ScriptEntry& entry : packages.GetScriptList()) listed.push_back(utils::WideToUtf8(entry.path));
    EXPECT_EQ(listed, c.listed);
    if (c.listed.size() < 2) {
        EXPECT_THAT(m_log.Texts(), ::testing::Not(::testing::Contains(::testing::HasSubstr("B.lua"))));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ScanAnswerTest, ::testing::ValuesIn(kScanAnswerCases),
                         [](const ::testing::TestParamInfo<ScanAnswerCase>& info) { return std::string(info.param.name); });

TEST_F(PlaylistTest, NothingPlayableEntersTheErrorState)
{
    Build();
    m_packages->BuildPlaylist();
    for (ScriptEntry& entry : m_packages->GetScriptList()) entry.failed = true;
    Frame(0);
    EXPECT_EQ(Started(), StartedNames{});
    EXPECT_EQ(m_services.errorTexts, std::vector<std::wstring>{L"No valid scripts available"});
    EXPECT_THAT(m_log.Texts(), ::testing::Contains("[PKGS] No valid scripts available. Playlist size: 3. Num "
                                                   "packages tested: 3. Num omitted: 3"));
}

TEST_F(ScriptsFolderTest, EmptyScriptsFolderEntersTheErrorStateAtTheFirstFrame)
{
    PackageManager packages(m_services);
    packages.BuildScriptList();
    packages.BuildPlaylist();
    EXPECT_TRUE(packages.GetPlaylist().empty());
    packages.Update();
    EXPECT_EQ(m_services.errorTexts, std::vector<std::wstring>{L"No valid scripts available"});
    EXPECT_EQ(m_log.Texts().back(),
              "[PKGS] No valid scripts available. Playlist size: 0. Num packages tested: 0. Num omitted: 0");
}

TEST_F(PlaylistTest, PlayTimeZeroNeverReplacesAScriptOnTime)
{
    GetSettings().PlayTime = 0;
    Build();
    m_packages->BuildPlaylist();
    for (const float seconds : {0.0f, 100.0f, 1000.0f}) Frame(seconds);
    EXPECT_EQ(Started(), StartedNames{"A"});
}

TEST_F(PlaylistTest, SingleEntryIsNeverReplacedOnTime)
{
    GetSettings().PlaySelection = 1;
    Build();
    Entry("B").selected = true;
    m_packages->BuildPlaylist();
    EXPECT_EQ(m_packages->GetPlaylist(), std::vector<size_t>{1});
    for (const float seconds : {0.0f, 10.0f, 20.0f}) Frame(seconds);
    EXPECT_EQ(Started(), StartedNames{"B"});
}

// The log says why: a selected package that failed to load is not in the list.
TEST_F(PlaylistTest, SelectionWithNothingSelectedPlaysEverything)
{
    GetSettings().PlaySelection = 1;
    Build();
    m_packages->BuildPlaylist();
    EXPECT_EQ(m_packages->GetPlaylist(), (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(LogFrom("[PKGS] Building playlist"),
              (StartedNames{"[PKGS] Building playlist (sequential)", "[PKGS] Script playlist:",
                            "[PKGS] No selected script is in the list of scripts (a package that failed to load is "
                            "left out): every script plays",
                            "[PKGS] Playlist built"}));
}

// A script that returns from Script_Start at once stays current until its time is up.
TEST_F(PlaylistTest, ScriptThatReturnsAtOnceStaysCurrent)
{
    WriteScript("A.lua", PackageScript("name = 'A'"));
    Build();
    m_packages->BuildPlaylist();
    Frame(0);
    Frame(5);
    EXPECT_EQ(CurrentName(), "A.lua");
    EXPECT_EQ(Started(), StartedNames{"A"});
    Frame(10);
    EXPECT_EQ(Started(), StartedNames{"B"});
}

// NextScript ends the current script; the next frame searches from the playlist's start.
TEST_F(PlaylistTest, NextScriptRestartsTheSearchFromTheFirstEntry)
{
    WriteScript("B.lua", PackageScript("name = 'B'", "lums.Sleep(1) lums.NextScript()"));
    WriteScript("A.lua", PackageScript("name = 'A'", "lums.Sleep(1) lums.NextScript(true)"));
    Build();
    m_packages->BuildPlaylist();
    Frame(0);   // A
    Frame(0.5f);
    m_packages->EndCurrentScript(false);
    Frame(0.6f); // A again, from the start
    EXPECT_EQ(Started(), (StartedNames{"A", "A"}));

    Frame(1.6f); // A ends itself as failed; the next frame starts B
    EXPECT_TRUE(Entry("A").failed);
    Frame(1.7f);
    Frame(2.7f); // B ends itself, not failed
    EXPECT_FALSE(Entry("B").failed);
    EXPECT_EQ(m_packages->GetCurrentPosition(), PackageManager::kNoScript);
    Frame(2.8f);
    EXPECT_EQ(Started(), (StartedNames{"B", "B"}));
}

TEST_F(PlaylistTest, PlayModeHoldsChangesAndSleepsUntilItEnds)
{
    Build();
    m_packages->BuildPlaylist();
    m_services.paused = true;
    Frame(0);
    EXPECT_EQ(Started(), StartedNames{});
    m_services.paused = false;
    Frame(1);
    EXPECT_EQ(Started(), StartedNames{"A"});
    EXPECT_EQ(m_packages->GetRuntime().GetResumeTime(), 2.0f);

    m_services.paused = true;
    Frame(12);
    EXPECT_TRUE(m_packages->GetRuntime().IsResumePending());
    EXPECT_EQ(Started(), StartedNames{});
    m_services.paused = false;
    Frame(12.5f); // the change that fell due meanwhile
    EXPECT_EQ(Started(), StartedNames{"B"});
}

// The random order swaps every second position, counting down from the last, with a
// position taken from the host's next random number.
struct ShuffleCase {
    std::string name;
    size_t scripts;
    std::deque<int> randomNumbers;
    std::vector<size_t> playlist;
    size_t numbersLeft;
};

const std::vector<ShuffleCase> kShuffleCases = {
    {"OneEntrySwapsWithItself", 1, {7, 9}, {0}, 1},
    {"TwoEntriesSwapOnlyTheLast", 2, {0, 9}, {1, 0}, 1},
    {"ThreeEntriesSwapTheLastAndTheFirst", 3, {1, 2}, {1, 2, 0}, 0},
    {"FourEntriesSwapTheLastAndTheSecond", 4, {0, 2147483647}, {3, 0, 2, 1}, 0},
    {"NumbersAreTakenModuloTheCount", 5, {12, 5, 8}, {3, 1, 0, 4, 2}, 0},
};

class ShuffleTest : public ScriptsFolderTest, public ::testing::WithParamInterface<ShuffleCase> {};

TEST_P(ShuffleTest, ShufflesWithTheSwapRule)
{
    const ShuffleCase& c = GetParam();
    GetSettings().PlayMode = 1;
    for (size_t i = 0; i < c.scripts; ++i) WriteScript(std::to_string(i) + ".lua", PackageScript(""));
    PackageManager packages(m_services);
    packages.BuildScriptList();
    ASSERT_EQ(packages.GetScriptList().size(), c.scripts);
    m_services.randomNumbers = c.randomNumbers;
    packages.BuildPlaylist();
    EXPECT_EQ(packages.GetPlaylist(), c.playlist);
    EXPECT_EQ(m_services.randomNumbers.size(), c.numbersLeft);

    StartedNames expected = {"[PKGS] Building playlist (random)", "[PKGS] Script playlist:"};
    for (const size_t index : c.playlist) expected.push_back("[PKGS]   \"" + std::to_string(index) + ".lua\" : ");
    expected.push_back("[PKGS] Playlist built");
    EXPECT_EQ(LogFrom("[PKGS] Building playlist"), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ShuffleTest, ::testing::ValuesIn(kShuffleCases),
                         [](const ::testing::TestParamInfo<ShuffleCase>& info) { return info.param.name; });

// The selection lives in the table `scripts` by path. A path without a package in this
// run (a package too big, failing to load, or left out) plays no part, and keeps its
// row through a save; of the listed packages the table holds those selected.
TEST_F(PlaylistTest, SelectionIsLoadedAndSavedByPath)
{
    Build();
    Database database;
    database.SetMode(Database::kModeMemory);
    database.Open(L"");
    ASSERT_TRUE(database.IsOpen());
    Connection& db = database.GetConnection();
    ASSERT_EQ(db.Exec("insert into scripts values ('C.lua'), ('gone.lua'), ('A.lua');"), 0);

    EXPECT_TRUE(m_packages->LoadSelection(db));
    EXPECT_TRUE(Entry("A").selected);
    EXPECT_FALSE(Entry("B").selected);
    EXPECT_TRUE(Entry("C").selected);

    Entry("A").selected = false;
    Entry("B").selected = true;
    EXPECT_TRUE(m_packages->SaveSelection(db));
    for (ScriptEntry& entry : m_packages->GetScriptList()) entry.selected = false;
    EXPECT_TRUE(m_packages->LoadSelection(db));
    EXPECT_FALSE(Entry("A").selected);
    EXPECT_TRUE(Entry("B").selected);
    EXPECT_TRUE(Entry("C").selected);
    const auto rows = [&db] {
        std::string names;
        const std::unique_ptr<Statement> query = db.Prepare("select scr_filename from scripts order by scr_filename;");
        std::string name;
        while (query->Step() == SQLITE_ROW && query->GetColumns(0, name)) names += name + " ";
        return names;
    };
    EXPECT_EQ(rows(), "B.lua C.lua gone.lua ");

    // Nothing selected is a selection too: only the unlisted path stays.
    for (ScriptEntry& entry : m_packages->GetScriptList()) entry.selected = false;
    EXPECT_TRUE(m_packages->SaveSelection(db));
    EXPECT_EQ(rows(), "gone.lua ");
}

// A path of the selection longer than the program reads is passed over alone, with one
// line naming its row: the other paths are read, and a save keeps its row.
TEST_F(PlaylistTest, APathTooLongToReadIsPassedOverAndKeptThroughASave)
{
    Database database;
    Connection& db = BuildWithSelectionIn(database);
    const std::string twoMebibytes = std::to_string(2 << 20);
    ASSERT_EQ(db.Exec(("insert into scripts values ('A.lua'), (printf('%.*c', " + twoMebibytes +
                       ", 'x')), ('C.lua');")
                          .c_str()),
              0);
    m_log.Clear();

    EXPECT_TRUE(m_packages->LoadSelection(db));
    EXPECT_TRUE(Entry("A").selected);
    EXPECT_FALSE(Entry("B").selected);
    EXPECT_TRUE(Entry("C").selected);
    EXPECT_EQ(m_log.Texts(), std::vector<std::string>{
                                 "[PKGS] The table scripts holds in its row 2 a value of " + twoMebibytes +
                                 " bytes (scr_filename), more than the " + std::to_string(Database::kLongestValue) +
                                 " this program reads: the row is passed over, what it holds takes its empty or "
                                 "built-in value, and the stored row stays as it is until that is changed"});

    Entry("A").selected = false;
    Entry("B").selected = true;
    EXPECT_TRUE(m_packages->SaveSelection(db));
    int rows = 0;
    ASSERT_TRUE(db.QueryInt("select count(*) from scripts where rowid <> 2 and scr_filename not in ('B.lua', 'C.lua') "
                            "or (select count(*) from scripts) <> 3;",
                            rows));
    EXPECT_EQ(rows, 0);
}

TEST_F(PlaylistTest, FailedSelectionSaveKeepsTheStoredSelection)
{
    Database database;
    Connection& db = BuildWithSelectionIn(database);
    // A CHECK refuses one of the rows the save writes.
    ASSERT_EQ(db.Exec("drop table scripts; create table scripts(scr_filename TEXT, UNIQUE (scr_filename), "
                      "CHECK (scr_filename <> 'C.lua'));"),
              0);
    ASSERT_EQ(db.Exec("insert into scripts values ('A.lua');"), 0);
    Entry("B").selected = true;
    Entry("C").selected = true;
    EXPECT_FALSE(m_packages->SaveSelection(db));
    int rows = 0;
    ASSERT_TRUE(db.QueryInt("select count(*) from scripts where scr_filename = 'A.lua';", rows));
    EXPECT_EQ(rows, 1);
    ASSERT_TRUE(db.QueryInt("select count(*) from scripts;", rows));
    EXPECT_EQ(rows, 1);
}

TEST_F(PlaylistTest, FindEntryByPathSelectsTheMatchingEntry)
{
    Build();
    m_packages->FindEntryByPath(L"B.lua");
    m_packages->FindEntryByPath(L"b.lua");
    m_packages->FindEntryByPath(L"missing.lua");
    EXPECT_FALSE(Entry("A").selected);
    EXPECT_TRUE(Entry("B").selected);
    EXPECT_FALSE(Entry("C").selected);
}

TEST_F(PlaylistTest, ResetClosesTheScriptAndEmptiesTheLists)
{
    Build();
    m_packages->BuildPlaylist();
    Frame(0);
    ASSERT_NE(m_packages->GetRuntime().GetState(), nullptr);
    m_packages->Reset();
    EXPECT_EQ(m_packages->GetRuntime().GetState(), nullptr);
    EXPECT_TRUE(m_packages->GetScriptList().empty());
    EXPECT_TRUE(m_packages->GetPlaylist().empty());
    EXPECT_EQ(GetCurrentScriptPath(), L"");
}

} // namespace
} // namespace lumo::test
