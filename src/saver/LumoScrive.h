#pragma once
// The one application object, alive for the whole run on the stack of the program's
// entry. It adds the emulator to the screensaver framework: the script package manager,
// the emulator host with the input block its machines read, the database, and for the
// saver loop the keyboard, the sound output, the font, the screen display and the
// timed texts.
//
// Construction creates no window, device, database connection or Lua state. Settings
// loading opens the database and the log; the scene initialisation makes the keyboard,
// sound, font and display; every displayed frame runs the scripts, the host and the
// sound mix, and every target draws the emulated screen, the statistics line and the
// texts. Each frame, and each turn of the error state, writes what the run holds for the
// database at its pace. The final clean-up gives back sound, font and keyboard. The
// destructor tears down in a fixed order: the texts, the package manager, the host, the
// logger with its emitters (so no line can reach the database once it closes), the
// database, which renames a file it found corrupt, then whatever the saver loop left.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "database/Database.h"
#include "emulation/MachineInput.h"
#include "foundation/Logger.h"
#include "foundation/RunByteBound.h"
#include "saver/D3DScreensaver.h"
#include "saver/PackageManager.h"
#include "saver/SaverScriptServices.h"

class BitmapFont;
class ConfigStore;
class KeyboardInput;
class LumyLogEmitterDB;
class MachineHost;
class ScreenQuad;
class SoundOutput;
class SoundStream;
class SpectrumDisplay;
class TextOverlay;

class CLumoScrive final : public CD3DScreensaver, private SaverScriptServices {
public:
    // `randomSeed` seeds the emulator host's random generator (see MachineHost).
    CLumoScrive(platform::SaverPlatform& platform, uint32_t randomSeed);
    ~CLumoScrive() override;

    MachineHost& GetHost() { return *m_host; }
    Database& GetDatabase() { return m_database; }
    const MachineInput& GetInputBlock() const { return m_inputBlock; }
    TextOverlay& GetTextOverlay() { return *m_textOverlay; }
    PackageManager& GetPackageManager() { return *m_packageManager; }
    // The colour every frame starts from (ARGB).
    void SetBackgroundColour(uint32_t colour) { m_backgroundColour = colour; }
    uint32_t GetBackgroundColour() const { return m_backgroundColour; }
    bool IsShowingStatistics() const { return m_showStatistics; }
    const SoundStream* GetSoundStream() const { return m_soundStream.get(); }
    const KeyboardInput* GetKeyboard() const { return m_keyboard.get(); }
    const BitmapFont* GetFont() const { return m_font.get(); }
    // Ends the run's work before its closing line, so that the end's lines (what the
    // database could not save) come before it. Without an abandoned script's thread that
    // still runs, the scripts, the machine and the texts go and the database's writes
    // finish. With one, those stay: a call of it that may still use the world is given
    // the end's short time to end; then the database's writes finish, or, when the call
    // still runs, the database is left to it and the log file says what it did not get.
    // Returns whether it left such a thread: the process must then end through
    // ExitLeavingScripts. Does nothing more when the run has ended.
    bool EndRun();
    // After an EndRun that left an abandoned script's thread: closes the log and the
    // database, unless the thread's call kept it, and ends the process at once with
    // `code`, running no destructor and no other thread's code; it does not return.
    void ExitLeavingScripts(int code);
    // Writes to the debugging output (the terminal on Linux), at most as much in a run as
    // the log file takes; from any thread.
    void WriteTerminalText(const std::wstring& text);

protected:
    void ShowSettingsDialog() override;
    void LoadSettings() override;
    HResult OnSceneInit() override;
    HResult OnDeviceCreated() override;
    HResult OnDeviceRestored() override;
    HResult OnDeviceLost() override;
    HResult OnDeviceDestroyed() override;
    HResult OnFrameMove() override;
    void OnErrorStateTurn() override;
    HResult OnFrameRender() override;
    HResult OnFinalCleanup() override;

private:
    // How far the end went: not begun; every script thread closed; an abandoned script's
    // thread left running, with the database's writes finished, or with the database
    // left to its call.
    enum class RunEnd { NotYet, Whole, ScriptsLeft, DatabaseLeft };

    // An abandoned script's thread still runs, and the program's clock is the real one
    // (a test's run goes on: its abandoned threads touch nothing of it).
    bool ScriptStillRunning() const;
    // The end with no script thread left: the scripts, the machine and the texts go, then
    // the database's writes finish.
    void EndWhole();
    // The end that leaves an abandoned script's thread running.
    void EndLeavingScripts();

    // ---- What the scripts need (LumoScriveScripts.cpp) ----------------------------------
    bool ScriptsPaused() const override;
    float ScriptTime() const override;
    int ScriptRandom() override;
    void EnterScriptErrorState(const std::wstring& text) override;
    void ResetBackgroundColour() override;
    void ShowTimedText(float x, float y, const std::string& text, float seconds, uint32_t colour) override;
    void ClearScriptTexts() override;
    bool AnswerWhileScriptRuns() override { return AnswerWhileBusy(); }
    bool AnswerWhileScanning() override { return AnswerWhileBusy(); }
    bool SaverEnding() const override { return IsEnding(); }

    // ---- The database while the saver runs (LumoScriveDatabase.cpp) --------------------
    void StartDatabaseUse();
    // Saves the settings of a first run: only the keys and rows the file still lacks
    // when the save runs. A save that meets another program's lock is tried again each
    // frame and at the end.
    void SaveSettingsOrDefer(ConfigStore& store);
    void SaveSettingsOrDefer();
    // Says on the terminal and in the log when the file is unused or read-only, and when
    // it was moved aside in this run or the last.
    void TellDatabaseUse();
    // Says there, while the log is open, that the close moves a damaged file aside.
    void TellMoveAtClose();
    void TellUser(const std::string& notice, LogLineKind kind = LogLineKind::Repeatable);
    void RegisterDatabaseLog();
    // Each frame, and each turn of the error state: what waited for another program's
    // lock, and the held selections at the writes' pace.
    void WriteDeferredToDatabase();
    // At the end: what still waits gets a short time, then the log says what is lost.
    void FinishDatabaseWrites();
    // Why the database's log did not take some of the run's lines, in words for the end's count.
    std::string WhyLinesAreUnwritten();
    // One line when selections of the run were not written to the file: those still held
    // for what first kept them from it (a failed write, the end of the file's use), or
    // when nothing did, for `why` when given.
    void TellUnsavedSelections(const std::string& why);
    // When the end's time is up, on the steady clock: kEndWriteTime after the end began
    // (it begins now when it has not yet).
    int64_t EndDeadline();
    // While a step or an abandoned script's call may use the connection, the database's
    // log keeps its lines back.
    void KeepDatabaseLogBack(bool keep);
    // The end leaves the database to an abandoned script's call: the log file says what
    // the database did not get. Touches neither the connection nor the terminal, which
    // the call may hold.
    void TellWhatTheDatabaseLacks();

    // Clears the host's audio frame, lets the heard devices of the machine mix into it
    // and writes it to the stream.
    void MixSound();
    // The emulated screen: converted when the machine finished a picture (unless the
    // machine is a script's now), then drawn.
    void DrawScreen(bool worldFree);
    void DrawStatistics(platform::RenderDevice& device);

    std::unique_ptr<SoundOutput> m_soundOutput;
    std::unique_ptr<SoundStream> m_soundStream;
    bool m_showStatistics = false;
    bool m_statisticsKeyDown = false; // F11 was down at the last poll
    MachineInput m_inputBlock;
    uint32_t m_backgroundColour = 0;
    // The background of the last picture drawn while the world was free.
    uint32_t m_shownBackgroundColour = 0;
    std::unique_ptr<PackageManager> m_packageManager;
    std::unique_ptr<KeyboardInput> m_keyboard;
    std::unique_ptr<TextOverlay> m_textOverlay;
    std::unique_ptr<ScreenQuad> m_screenQuad;
    std::unique_ptr<BitmapFont> m_font;
    std::unique_ptr<MachineHost> m_host;
    std::unique_ptr<SpectrumDisplay> m_display;
    Database m_database;
    // Owned by the logger; known here to ask, at the end, what it could not write.
    LumyLogEmitterDB* m_databaseLog = nullptr;
    bool m_settingsSavePending = false;
    // When the final clean-up began, on the steady clock.
    std::optional<int64_t> m_endStartedNanoseconds;
    RunEnd m_runEnd = RunEnd::NotYet;
    std::mutex m_terminalMutex;
    RunByteBound m_terminalBound;
    // The screen display, the quad and its fitting are ready on the current device. The
    // scene initialisation and a device loss clear it; the next frame render rebuilds them.
    bool m_screenReady = false;
};

// The application while it exists; null before and after.
CLumoScrive* GetApplication();

// Logs `text` and shows it in an error message box titled with `code`.
void ReportDisplayError(const std::string& text, HResult code);
// Logs and shows that the emulated screen's texture came in a format it cannot be drawn in.
void ReportUnknownTextureFormat();
