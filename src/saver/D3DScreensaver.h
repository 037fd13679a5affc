#pragma once
// The screensaver framework. It decides from the command line what the system asked for
// (settings, preview, full screen, test window, password change), opens the saver
// windows, lists the monitors and graphics adapters, runs the chosen mode, ends the
// saver on user activity and, after a failure, shows the failure instead of running: in
// a message box in Settings mode, as a box bouncing around each monitor in the saver
// windows. The application derives from it and fills the callbacks.
//
// Every rule lives here; the system is reached only through the platform seam, so the
// same rules run on Windows, in an SDL window and headless. Everything runs on the one
// thread of the program's entry; window messages reach the framework only while it
// pumps them (the saver loop, the preview's start).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/SaverPlatform.h"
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

    // Enters the error state (never left again) with a code whose text is shown, or
    // with a text of the application's own, shown as it is.
    void EnterErrorState(HResult code);
    void EnterErrorState(const std::wstring& text);

    // Ends the saver when the mode lets user activity end it (Test, or Full while no
    // password check runs); on Windows 9x with a screensaver password the user must
    // give it first.
    void StopOnUserActivity();

    // An error message box owned by the main window.
    void ShowErrorMessage(const std::wstring& text, const std::wstring& caption);

    SaverMode GetMode() const { return m_mode; }
    platform::WindowId GetParentWindow() const { return m_parentWindow; }
    platform::WindowId GetMainWindow() const { return m_mainWindow; }
    bool IsErrorPending() const { return m_errorPending; }
    HResult GetErrorCode() const { return m_errorCode; }
    const std::wstring& GetErrorText() const { return m_errorText; }
    const std::wstring& GetWindowCaption() const { return m_windowCaption; }
    bool IsPlayMode() const { return m_playMode; }
    // Seconds since the saver loop started, as of the current frame.
    float GetApplicationTime() const { return m_applicationTime; }
    size_t GetMonitorCount() const { return m_monitorCount; }
    const MonitorRecord& GetMonitor(size_t index) const { return m_monitors.at(index); }
    const std::vector<AdapterRecord>& GetAdapters() const { return m_adapters; }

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
    // Once at the start of the saver loop, unless an error is pending.
    virtual HResult OnSceneInit() { return kOk; }
    // Once per displayed frame.
    virtual HResult OnFrameMove() { return kOk; }
    // When the saver ends.
    virtual HResult OnFinalCleanup() { return kOk; }

    // The title of every saver window and message box.
    std::wstring m_windowCaption = L"LumoScrive";
    // The program's key under the current user, for the per-screen display settings.
    std::wstring m_registryKeyPath;
    bool m_useDepthBuffer = false;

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
    void ReleaseScreenTargets();

    // ---- Messages and the end of the saver (SaverMessages.cpp) ------------------------
    std::optional<intptr_t> HandleWindowMessage(const platform::WindowMessage& message) override;
    void OnMouseMove(int32_t x, int32_t y);
    void LoadPasswordCheck();
    void FreePasswordCheck();

    // ---- Saver loop (SaverLoop.cpp) ---------------------------------------------------
    HResult RunSaverLoop();
    void RenderAllScreens();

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
    bool m_errorPending = false;
    HResult m_errorCode = kOk;
    std::wstring m_errorText;
    std::array<MonitorRecord, kMaxMonitors> m_monitors;
    size_t m_monitorCount = 0;
    std::vector<AdapterRecord> m_adapters;
    std::unique_ptr<platform::GraphicsSystem> m_graphics;
    platform::Rect m_clientRect;
    SaverTimer m_timer;
    float m_applicationTime = 0;
    bool m_playMode = false;
    // The clock's reading in milliseconds at the previous error box step.
    std::optional<int64_t> m_lastErrorBoxMilliseconds;
};
