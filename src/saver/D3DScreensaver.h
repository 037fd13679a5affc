#pragma once
// The screensaver framework. It decides from the command line what the system asked for
// (settings, preview, full screen, test window, password change), opens the saver
// windows, lists the monitors and graphics adapters, creates a device for the screen it
// draws on (falling back to smaller display modes), runs the chosen mode, draws and
// presents every frame, brings lost devices back, ends the saver on user activity and,
// after a failure, shows the failure instead of running: in a message box in Settings
// mode, as a box bouncing around each monitor in the saver windows. The application
// derives from it and fills the callbacks; before each device callback the framework
// makes that target's device the current one.
//
// Every rule lives here; the system is reached only through the platform seam, so the
// same rules run on Windows, in an SDL window and headless. Everything runs on the one
// thread of the program's entry, the saver's thread; window messages reach the framework
// only while it pumps them (the saver loop, the preview's start). Only the error state
// is entered from other threads too: a script's thread hands its text over, and the
// saver's thread takes it when it next looks at the error state.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/SaverPlatform.h"
#include "saver/HandedText.h"
#include "saver/SaverDisplayRecords.h"
#include "saver/SaverError.h"
#include "saver/SaverMode.h"
#include "saver/SaverTimer.h"

class CD3DScreensaver : private platform::WindowMessageHandler {
public:
    explicit CD3DScreensaver(platform::SaverPlatform& platform);
    virtual ~CD3DScreensaver() = default;
    CD3DScreensaver(const CD3DScreensaver&) = delete;
    CD3DScreensaver& operator=(const CD3DScreensaver&) = delete;

    // Reads the mode, lists the monitors, opens the saver windows, creates the graphics
    // system and lists its adapters; with a usable adapter, lets the application load
    // its settings. Every failure becomes the pending error; always returns 0.
    HResult StartUp();
    // Runs the mode StartUp chose, then drops the adapters and the graphics system.
    // Returns 0.
    HResult RunMode();

    // Enters the error state (never left again) with a code whose text is shown, on the
    // saver's thread; or, from any thread, with a text of the application's own, shown as
    // it is from the saver's thread's next look at the error state.
    void EnterErrorState(HResult code);
    void EnterErrorState(std::wstring text);

    // Ends the saver when the mode lets user activity end it (Test, or Full while no
    // password check runs); on Windows 9x with a screensaver password the user must
    // give it first.
    void StopOnUserActivity();

    // An error message box owned by the main window.
    void ShowErrorMessage(const std::wstring& text, const std::wstring& caption);

    // Reads the per-screen display settings stored under the program's key into the
    // adapter records: whether to show anything on a monitor, whether to avoid its
    // hardware device, and its full-screen mode, the last two only while the adapter is
    // the one they were chosen for. Missing values leave the records as they are.
    void LoadScreenSettings();
    // Stores the per-screen display settings of every monitor with an adapter; nothing
    // when the program's key cannot be written.
    void SaveScreenSettings();

    SaverMode GetMode() const { return m_mode; }
    platform::WindowId GetParentWindow() const { return m_parentWindow; }
    platform::WindowId GetMainWindow() const { return m_mainWindow; }
    // The error state as the saver's thread sees it, a text handed over taken first; on
    // the saver's thread only.
    bool IsErrorPending();
    HResult GetErrorCode() const { return m_errorCode; }
    const std::wstring& GetErrorText();
    const std::wstring& GetWindowCaption() const { return m_windowCaption; }
    bool IsPlayMode() const { return m_playMode; }
    // Seconds since the saver loop started, as of the current frame.
    float GetApplicationTime() const { return m_applicationTime; }
    size_t GetMonitorCount() const { return m_monitorCount; }
    const MonitorRecord& GetMonitor(size_t index) const { return m_monitors.at(index); }
    const std::vector<AdapterRecord>& GetAdapters() const { return m_adapters; }
    std::vector<AdapterRecord>& GetAdapters() { return m_adapters; }
    const std::vector<ScreenTarget>& GetScreenTargets() const { return m_targets; }
    uint32_t GetAllScreensSame() const { return m_allScreensSame; }
    // For the display settings dialog, which edits the flag and the adapter records.
    uint32_t& AllScreensSame() { return m_allScreensSame; }
    std::span<const MonitorRecord> GetMonitors() const { return {m_monitors.data(), m_monitorCount}; }
    // The device of the target the framework made current; null before the first.
    platform::RenderDevice* GetCurrentDevice() const { return m_currentDevice; }
    // The first target's frame statistics, which the application shows on every target.
    const std::wstring& GetFrameStatistics() const;
    platform::SaverPlatform& GetPlatform() { return m_platform; }
    // While work of the program's holds the saver's thread (a script's step on its own
    // thread): answers the messages that wait and presents the last picture on every
    // screen. True once the saver is ending: it ended, or a quit was read (and posted
    // again for the saver loop). Where the clock stands still while the program waits
    // (a test's run) nothing is answered, so the run does not depend on how long the
    // work takes.
    bool AnswerWhileBusy();
    bool IsEnding() const { return m_ended || m_quitRead; }

protected:
    // ---- Callbacks the application fills --------------------------------------------
    virtual void ShowSettingsDialog() {}
    // Called by StartUp once a usable adapter is known.
    virtual void LoadSettings() {}
    virtual HResult OnDirect3DCreated() { return kOk; }
    // Whether a device of these capabilities and creation flags can show `format`.
    virtual HResult ValidateDevice(const platform::DeviceCaps&, uint32_t /*behaviourFlags*/, uint32_t /*format*/)
    {
        return kOk;
    }
    // Tells the application which target the current device belongs to.
    virtual void SelectScreenTarget(size_t /*index*/) {}
    // Whether a newly created full-screen device will do; a failure releases it.
    virtual HResult OnDeviceCreatedCheck(platform::RenderDevice& /*device*/) { return kOk; }
    // Once at the start of the saver loop, unless an error is pending.
    virtual HResult OnSceneInit() { return kOk; }
    // The application's objects for the current device: created once with it, restored
    // after it was created or reset, lost before a reset, destroyed with the device.
    virtual HResult OnDeviceCreated() { return kOk; }
    virtual HResult OnDeviceRestored() { return kOk; }
    virtual HResult OnDeviceLost() { return kOk; }
    virtual HResult OnDeviceDestroyed() { return kOk; }
    // Once per displayed frame.
    virtual HResult OnFrameMove() { return kOk; }
    // Once per turn of the error state, which moves and draws nothing of the application's:
    // its work that goes on whatever is shown.
    virtual void OnErrorStateTurn() {}
    // Once per frame and target, on the current device.
    virtual HResult OnFrameRender() { return kOk; }
    // When the saver ends.
    virtual HResult OnFinalCleanup() { return kOk; }

    // The title of every saver window and message box.
    std::wstring m_windowCaption = L"LumoScrive";
    // The program's key under the current user, for the per-screen display settings.
    std::wstring m_registryKeyPath;
    bool m_useDepthBuffer = false;
    // Draw on one monitor only (the first whose adapter has a hardware device, else the
    // last with a software device); the others stay black.
    bool m_oneScreenOnly = true;

private:
    // ---- Start-up (D3DScreensaver.cpp) ------------------------------------------------
    HResult OpenSaverWindows();
    // Holds the preview back until its window has been open for half a second.
    void WaitForPreviewStart();

    // ---- Command line (SaverCommandLine.cpp) ------------------------------------------
    // The mode the command line asks for; sets the parent window.
    SaverMode ReadSaverMode(const std::wstring& commandLine);

    // ---- Monitors and adapters (SaverMonitors.cpp, SaverAdapters.cpp) -----------------
    void EnumerateMonitors();
    HResult BuildAdapterList();
    void BuildDeviceRecords(uint32_t adapterIndex, AdapterRecord& adapter,
                            const std::vector<platform::DisplayMode>& modes, const std::vector<uint32_t>& formats);
    std::optional<uint32_t> ChooseBehaviourFlags(const platform::DeviceCaps& caps, uint32_t format);
    bool PickDepthFormat(uint32_t adapterIndex, uint32_t deviceType, uint32_t format, uint32_t& depthFormat) const;
    bool HasUsableDevice() const;

    // ---- Render targets (SaverTargets.cpp) --------------------------------------------
    // Creates the devices of the monitors the saver draws on; failures become the
    // pending error.
    void CreateScreenTargets();
    // Full screen: a device on the drawing monitor's adapter, the others left black.
    void CreateFullScreenTargets(std::optional<size_t> drawing);
    // Preview and Test: a device for the one window.
    void CreateWindowedTarget(std::optional<size_t> drawing);
    void FollowMonitors();
    // The monitor whose adapter draws: the first with a usable hardware device, else the
    // last with a usable software device.
    std::optional<size_t> DrawingMonitor() const;
    // The adapter's device record to use: its hardware device unless that is disabled,
    // else its last software device.
    std::optional<uint32_t> ChooseDeviceRecord(const AdapterRecord& adapter, bool windowed) const;
    HResult CreateFullScreenDevice(ScreenTarget& target);
    HResult CreateWindowedDevice(ScreenTarget& target);
    // Whether the adapter's current device record can draw in a window of the desktop's
    // format with a back buffer of `format`, with which creation flags and depth format.
    HResult ChooseVertexProcessing(uint32_t adapterIndex, uint32_t format, uint32_t& behaviourFlags,
                                   uint32_t& depthFormat);
    // The mode to try after mode `failed` could not be had; nothing when there is none.
    static std::optional<uint32_t> FallbackMode(const std::vector<DisplayModeRecord>& modes, uint32_t failed);
    platform::PresentParameters PresentParametersFor(const AdapterRecord& adapter, uint32_t width, uint32_t height,
                                                     uint32_t format, uint32_t depthFormat, bool windowed) const;
    void MakeCurrent(size_t index);
    // Lets the application create and restore its objects for the current target's
    // device; false when either failed.
    bool CreateDeviceObjects(ScreenTarget& target);
    // Lets the application give up its objects for the current target's device.
    void DestroyDeviceObjects(ScreenTarget& target);
    // Ends every target's device, keeping the targets; RecreateDevices makes them anew.
    void ReleaseDevices();
    void RecreateDevices();
    // Ends every target and releases the graphics system.
    void ReleaseScreenTargets();
    void DescribeDevices();

    // ---- Per-screen display settings (SaverScreenSettings.cpp) ------------------------
    // Remembers the full-screen mode a fallback found for the adapter, for the next start.
    void StoreFallbackMode(AdapterRecord& adapter, const platform::PresentParameters& parameters);

    // ---- Messages and the end of the saver (SaverMessages.cpp) ------------------------
    std::optional<intptr_t> HandleWindowMessage(const platform::WindowMessage& message) override;
    void OnMouseMove(int32_t x, int32_t y);
    // Releases the screens, runs the final clean-up and posts the quit.
    void EndSaver();
    void LoadPasswordCheck();
    void FreePasswordCheck();

    // ---- Saver loop (SaverLoop.cpp) ---------------------------------------------------
    HResult RunSaverLoop();
    void RenderAllScreens();
    // The frame's pictures: each target drawn, then all presented.
    void DrawAndPresentScreens();
    // Resets a device that needs it, one try per frame at the tries' times; true when the
    // target is to be drawn in this frame.
    bool RecoverDevice(ScreenTarget& target);
    void UpdateFrameStatistics();

    // ---- Error state (D3DScreensaver.cpp) ---------------------------------------------
    // Enters the error state with the text another thread handed over, if any.
    void TakeHandedErrorText();

    // ---- Error box (SaverErrorBox.cpp) ------------------------------------------------
    // One step of the error box animation on every monitor with a window.
    void DrawErrorBox();
    void PaintWindow(platform::WindowId window, platform::Painter& painter);

    platform::SaverPlatform& m_platform;
    // What the device choice allows: no reference rasteriser, no multithreaded devices,
    // and a depth buffer of at least 16 bits without stencil.
    bool m_referenceDeviceAllowed = false;
    bool m_multithreadedDevices = false;
    uint32_t m_minDepthBits = 16;
    uint32_t m_minStencilBits = 0;

    SaverMode m_mode = SaverMode::Settings;
    uint32_t m_allScreensSame = 0;
    platform::WindowId m_mainWindow = 0;
    platform::WindowId m_parentWindow = 0;
    bool m_waitingForPreviewStart = false;
    uint32_t m_mouseMoveCount = 0;
    // The last cursor position seen; the first report always differs.
    int32_t m_lastMouseX = -1;
    int32_t m_lastMouseY = -1;
    bool m_windows9x = false;
    bool m_hasPasswordCheck = false;
    bool m_checkingPassword = false;
    bool m_ended = false; // the final clean-up ran
    bool m_quitRead = false; // while the program's work held the thread
    bool m_windowed = false; // the devices draw in windows (Preview, Test)
    // The error state, read and written by the saver's thread alone.
    bool m_errorPending = false;
    HResult m_errorCode = kOk;
    std::wstring m_errorText;
    // An error text another thread entered, until the saver's thread takes it.
    HandedText m_handedErrorText;
    std::array<MonitorRecord, kMaxMonitors> m_monitors;
    size_t m_monitorCount = 0;
    std::vector<AdapterRecord> m_adapters;
    std::vector<ScreenTarget> m_targets;
    std::unique_ptr<platform::GraphicsSystem> m_graphics;
    platform::RenderDevice* m_currentDevice = nullptr;
    platform::Rect m_clientRect;
    SaverTimer m_timer;
    float m_applicationTime = 0;
    // Frames counted since the statistics were last made, and when that was (seconds
    // of the steady clock).
    uint32_t m_statisticsFrames = 0;
    double m_statisticsTime = 0;
    bool m_playMode = false;
    // The clock's reading in milliseconds at the previous error box step.
    std::optional<int64_t> m_lastErrorBoxMilliseconds;
};
