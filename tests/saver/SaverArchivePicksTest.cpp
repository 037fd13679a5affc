// A package's picks from the archive on the real program: every pick answers a file,
// however many a package makes at once, and their selections reach the settings file
// while the saver runs, so that a kill loses none once they are written.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "SaverWindowFixture.h"

namespace lumo::test {
namespace {

struct PicksCase {
    const char* name;
    int snapshots;
    int tapes;
    // Lua that picks files, counting them in `picked`, and says what it found; it calls
    // pause() after each pick, which sleeps after every 50, as a package whose loop is
    // long must to stay within a step's processor time (a build with sanitizers takes
    // ten times a release build's).
    const char* picks;
    // The line the package writes once it picked, up to the count.
    const char* line;
    // The count it gives; none when it is any up to the number of files.
    int answered;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const PicksCase& c, std::ostream* out) { *out << c.name; }

const PicksCase kPicks[] = {
    {"APlaylistOfFiveHundred", 600, 0,
     "for i = 1, 500 do if lums.SelectFileFromArchive() then picked = picked + 1 end pause() end\n"
     "lums.Log('answered ' .. picked)\n",
     "[LuaI]answered ", 500},
    {"PicksUntilATape", 2002, 1,
     "repeat local name = lums.SelectFileFromArchive() picked = picked + 1 pause()\n"
     "until not name or name:match('%.tap$')\n"
     "lums.Log('tape at ' .. picked)\n",
     "[LuaI]tape at ", 0},
};

class SaverArchivePicks : public SaverWindow, public ::testing::WithParamInterface<PicksCase> {
protected:
    // The archive's files and no other, and the package as the only one.
    void LayOut(const PicksCase& c) const
    {
        const std::filesystem::path snapshots = Base() / "Snapshots";
        std::filesystem::remove_all(snapshots);
        std::filesystem::create_directories(snapshots / "Games");
        for (int file = 0; file < c.snapshots + c.tapes; ++file) {
            const char* extension = file < c.snapshots ? ".z80" : ".tap";
            std::ofstream(snapshots / "Games" / (std::to_string(10000 + file) + extension), std::ios::binary) << 'x';
        }
        const std::filesystem::path scripts = Base() / "Scripts";
        std::filesystem::remove_all(scripts);
        std::filesystem::create_directories(scripts);
        std::ofstream(scripts / "Picks.lua") << "Script_Details = {name = 'Picks'}\n"
                                                "local function pause()\n"
                                                "  if picked % 50 == 0 then lums.Sleep(0.01) end\n"
                                                "end\n"
                                                "function Script_Start()\n"
                                                "  picked = 0\n"
                                             << c.picks
                                             << "  for tick = 1, 100000 do lums.Sleep(0.06) end\n"
                                                "end\n";
    }

    int64_t SavedSelections() const
    {
        const std::string sum = DatabaseQuery(Database(), "SELECT total(arc_selections) FROM archive;");
        return sum.empty() ? -1 : static_cast<int64_t>(std::stod(sum));
    }
};

INSTANTIATE_TEST_SUITE_P(Packages, SaverArchivePicks, ::testing::ValuesIn(kPicks),
                         [](const auto& info) { return std::string(info.param.name); });

// Each pick of the package answers a file; its selections are all in the file while it
// sleeps, so that a kill then loses none, and the end finds none unsaved.
TEST_P(SaverArchivePicks, EveryPickAnswersAndItsSelectionsAreWritten)
{
    const PicksCase& c = GetParam();
    LayOut(c);
    ChildProcess saver({LUMO_PROGRAM, "/s"}, SaverEnvironment());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForLogLine(Database(), c.line, saver)) << LogFile();
    const std::string lines = LogFile();
    const size_t at = lines.find(c.line);
    ASSERT_NE(at, std::string::npos) << lines;
    const int64_t picked = std::stoll(lines.substr(at + std::string(c.line).size()));
    if (c.answered != 0) {
        EXPECT_EQ(picked, c.answered);
    } else {
        EXPECT_LE(picked, c.snapshots + c.tapes);
    }
    // The saves come about once a second; the test does not time them.
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (SavedSelections() != picked && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(SavedSelections(), picked);
    const std::optional<int> status = TerminateRecordingTime(saver);
    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    const std::string end = LogFile();
    ExpectUsualShutDown(end);
    EXPECT_EQ(end.find("selections of this run were not saved"), std::string::npos) << end;
    EXPECT_EQ(SavedSelections(), picked);
}

} // namespace
} // namespace lumo::test
