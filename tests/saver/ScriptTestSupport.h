#pragma once
// The screensaver's scripts without a saver loop. FakeScriptServices stands in for the
// application: the test sets the clock, the play mode and the host's random numbers, and
// reads the error state and the timed texts. ScriptsFolderTest gives each test a base
// folder with an empty Scripts folder to fill with packages, a fresh logger and settings,
// and a process clock that stands still (the scripts' time allowance is the test's).
#include <cstdint>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lauxlib.h>
#include <lua.h>

#include "foundation/Folders.h"
#include "foundation/FsPath.h"
#include "foundation/ZipFixture.h"
#include "host/LuaState.h"
#include "platform/FakePlatform.h"
#include "saver/PackageManager.h"
#include "saver/SaverLuaInterface.h"
#include "saver/SaverScriptServices.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"

namespace lumo::test {

struct TimedText {
    float x;
    float y;
    std::string text;
    float seconds;
    uint32_t colour;
};

class FakeScriptServices final : public SaverScriptServices {
public:
    bool ScriptsPaused() const override { return paused; }
    float ScriptTime() const override
    {
        // A memory failure of the C++ library, raised where the saver's functions read
        // the time: after `timeReadsBeforeFailure` more reads.
        if (timeReadsBeforeFailure == 0) {
            timeReadsBeforeFailure = -1;
            throw std::bad_alloc();
        }
        if (timeReadsBeforeFailure > 0) --timeReadsBeforeFailure;
        return now;
    }
    int ScriptRandom() override
    {
        if (randomNumbers.empty()) return 0;
        const int number = randomNumbers.front();
        randomNumbers.pop_front();
        return number;
    }
    void EnterScriptErrorState(const std::wstring& text) override { errorTexts.push_back(text); }
    void ResetBackgroundColour() override { ++backgroundResets; }
    void ClearScriptTexts() override { ++scriptTextClears; }
    void ShowTimedText(float x, float y, const std::string& text, float seconds, uint32_t colour) override
    {
        texts.push_back({x, y, text, seconds, colour});
    }
    bool AnswerWhileScriptRuns() override
    {
        ++answersWhileScriptRuns;
        return ending;
    }
    bool AnswerWhileScanning() override
    {
        // The user's end request is seen at the answer it arrives before.
        if (++answersWhileScanning == endAtAnswerWhileScanning) ending = true;
        return ending;
    }
    bool SaverEnding() const override { return ending.load(); }

    bool paused = false;
    float now = 0;
    mutable int timeReadsBeforeFailure = -1;
    std::deque<int> randomNumbers;
    std::vector<std::wstring> errorTexts;
    std::vector<TimedText> texts;
    int backgroundResets = 0;
    int scriptTextClears = 0;
    // Answered while a step runs; the saver ends when `ending` is set.
    std::atomic<int> answersWhileScriptRuns = 0;
    // Answered while the list of scripts is built; the saver ends at the answer numbered
    // `endAtAnswerWhileScanning` (from 1; never at 0).
    int answersWhileScanning = 0;
    int endAtAnswerWhileScanning = 0;
    std::atomic<bool> ending = false;
};

// A script that defines what a package must: `Script_Details` with `details` (Lua table
// fields) and `Script_Start` with `body`.
inline std::string PackageScript(const std::string& details, const std::string& body = "")
{
    return "Script_Details = {" + details + "}\nfunction Script_Start()\n" + body + "\nend\n";
}

class ScriptsFolderTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        platform::SetClock(&m_clock);
        ResetFolders();
        std::filesystem::create_directories(m_base / "Scripts");
        GetFolders().Initialise(platform::FromFsPath(m_base.Path()), Folders::kBesideExecutable);
    }
    void TearDown() override
    {
        ResetFolders();
        platform::SetClock(nullptr);
        SettingsFixture::TearDown();
    }

    std::filesystem::path Scripts() const { return m_base / "Scripts"; }

    void WriteScript(const std::string& name, const std::string& text) const
    {
        std::ofstream file(Scripts() / name, std::ios::binary);
        file << text;
    }
    void WritePackage(const std::string& name, const std::vector<ZipEntry>& members) const
    {
        ASSERT_TRUE(WriteZip(Scripts() / name, members));
    }

    // The log's texts from the first that begins with `prefix` on.
    std::vector<std::string> LogFrom(const std::string& prefix) const
    {
        std::vector<std::string> texts = m_log.Texts();
        auto first = texts.begin();
        while (first != texts.end() && first->rfind(prefix, 0) != 0) ++first;
        return {first, texts.end()};
    }

    TempFolder m_base;
    LogCapture m_log;
    FakeClock m_clock;
    FakeScriptServices m_services;
};

} // namespace lumo::test
