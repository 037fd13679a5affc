/*
 * Takes the screensaver from its command line to its end. StartUp reads the mode, opens the
 * windows, creates Direct3D and lists the adapters; RunMode then does what the mode asks and
 * releases the devices. A failure in StartUp is recorded by EnterErrorState and not returned, so
 * RunMode still runs and can show it. An error given as text waits in m_handedErrorText until
 * IsErrorPending or GetErrorText takes it.
 */
#include "saver/D3DScreensaver.h"

#include <optional>
#include <utility>

#include "foundation/Logger.h"
#include "foundation/TextEncoding.h"

namespace {

// The test window's client area on the screen.
constexpr platform::Rect kTestWindowRect{50, 50, 650, 450};

// The modes that open saver windows; settings and the password change do without.
bool IsSaverWindowMode(SaverMode mode)
{
    return mode == SaverMode::Preview || mode == SaverMode::Full || mode == SaverMode::Test;
}

} // namespace

CD3DScreensaver::CD3DScreensaver(platform::SaverPlatform& platform) : m_platform(platform) {}

HResult CD3DScreensaver::StartUp()
{
    platform::SaverSystem& system = m_platform.System();
    system.SetIdlePriority();
    m_mode = ReadSaverMode(system.CommandLine());
    // Comes before the windows are opened, because full-screen mode opens one for each monitor
    // record.
    EnumerateMonitors();

    if (IsSaverWindowMode(m_mode)) {
        const HResult result = OpenSaverWindows();
        // Start-up goes on without returning. A later failure replaces this code, as only the last
        // one is kept.
        if (Failed(result)) EnterErrorState(result);
    }
    // Without its window nothing could ever end the wait.
    if (m_mode == SaverMode::Preview && m_mainWindow != 0) WaitForPreviewStart();

    m_graphics = m_platform.CreateGraphics();
    if (!m_graphics) {
        EnterErrorState(SaverError::NoDirect3D);
        return kOk;
    }
    HResult result = OnDirect3DCreated();
    if (Failed(result)) {
        EnterErrorState(result);
        return kOk;
    }
    result = BuildAdapterList();
    if (Failed(result)) {
        EnterErrorState(result);
        return kOk;
    }
    if (HasUsableDevice()) {
        LoadSettings();
    } else {
        EnterErrorState(SaverError::NoCompatibleDevices);
    }
    return kOk;
}

HResult CD3DScreensaver::OpenSaverWindows()
{
    platform::WindowSystem& windows = m_platform.Windows();
    // Set before the first window exists, so that messages sent during its creation already reach
    // this object.
    windows.SetMessageHandler(this);
    switch (m_mode) {
    case SaverMode::Preview:
        m_mainWindow = windows.CreateSaverWindow(platform::WindowKind::Preview, m_parentWindow,
                                                 windows.ClientRect(m_parentWindow), m_windowCaption);
        break;
    case SaverMode::Full:
        m_mainWindow = 0;
        for (size_t i = 0; i < m_monitorCount; ++i) {
            MonitorRecord& monitor = m_monitors[i];
            // A record without a monitor gets no window. If that is true of all of them,
            // m_mainWindow stays 0 and the result is a failure.
            if (monitor.monitor == 0) continue;
            monitor.window = windows.CreateSaverWindow(platform::WindowKind::FullScreen, m_mainWindow, monitor.rect,
                                                       m_windowCaption);
            // Windows opened before the failure stay open. If there is one, m_mainWindow is set
            // and RunMode still enters the saver loop, with the error pending.
            if (monitor.window == 0) return kErrorFail;
            // The first window opened becomes the main one and is passed as the parent of those
            // that follow.
            if (m_mainWindow == 0) m_mainWindow = monitor.window;
        }
        return m_mainWindow != 0 ? kOk : kErrorFail;
    case SaverMode::Test:
        m_mainWindow = windows.CreateSaverWindow(platform::WindowKind::Test, 0, kTestWindowRect, m_windowCaption);
        break;
    default:
        return kOk;
    }
    if (m_mainWindow == 0) return kErrorFail;
    // With a single window the first monitor record stands for it, whichever monitor it is on.
    m_monitors[0].window = m_mainWindow;
    m_clientRect = windows.ClientRect(m_mainWindow);
    return kOk;
}

void CD3DScreensaver::WaitForPreviewStart()
{
    platform::WindowSystem& windows = m_platform.Windows();
    // Set before the message is posted. Nothing in the loop clears it, so that has to happen while
    // WaitForMessage is handling messages; until then start-up stands still and no Direct3D object
    // is created.
    m_waitingForPreviewStart = true;
    windows.PostUserMessage(m_mainWindow);
    while (m_waitingForPreviewStart) {
        if (!windows.WaitForMessage(m_mainWindow)) {
            // The quit was meant for the saver loop: leave it for that.
            windows.PostQuit(0);
            break;
        }
    }
}

HResult CD3DScreensaver::RunMode()
{
    switch (m_mode) {
    case SaverMode::Settings:
        // A pending error takes the place of the settings dialog. The question also takes in any
        // text handed over since the last one.
        if (IsErrorPending()) {
            std::wstring text;
            GetErrorMessage(m_errorCode, text);
            ShowErrorMessage(text, m_windowCaption);
        } else {
            ShowSettingsDialog();
        }
        break;
    case SaverMode::Preview:
    case SaverMode::Full:
    case SaverMode::Test:
        // Without a window nothing could end the saver (no input, no close).
        if (m_mainWindow != 0) {
            RunSaverLoop();
        } else {
            std::wstring text;
            GetErrorMessage(m_errorCode, text);
            GetLogger()->Write(0, "[SCRN] No saver window could be opened: " + utils::WideToUtf8(text));
        }
        break;
    case SaverMode::ChangePassword:
        m_platform.System().ChangePassword(m_parentWindow);
        break;
    }
    // A saver ended by a quit from elsewhere still has its devices.
    ReleaseScreenTargets();
    m_adapters.clear();
    return kOk;
}

void CD3DScreensaver::EnterErrorState(HResult code)
{
    m_errorPending = true;
    m_errorCode = code;
}

// Only hands the text over; the pending flag and m_errorText change when the text is taken.
void CD3DScreensaver::EnterErrorState(std::wstring text) { m_handedErrorText.Hand(std::move(text)); }

bool CD3DScreensaver::IsErrorPending()
{
    TakeHandedErrorText();
    return m_errorPending;
}

const std::wstring& CD3DScreensaver::GetErrorText()
{
    TakeHandedErrorText();
    return m_errorText;
}

// Each handed text is taken once. With none waiting, the earlier error state stays; with one,
// m_errorCode keeps its value and only the text and the flag change.
void CD3DScreensaver::TakeHandedErrorText()
{
    std::optional<std::wstring> text = m_handedErrorText.Take();
    if (!text) return;
    m_errorPending = true;
    m_errorText = std::move(*text);
}

void CD3DScreensaver::ShowErrorMessage(const std::wstring& text, const std::wstring& caption)
{
    m_platform.Windows().ShowMessageBox(m_mainWindow, text, caption, platform::MessageIcon::Error);
}

const std::wstring& CD3DScreensaver::GetFrameStatistics() const
{
    // The result is a reference, so the empty case needs a string that outlives the call.
    // Otherwise it refers into the first target and must not be kept once the targets are
    // released.
    static const std::wstring kNone;
    return m_targets.empty() ? kNone : m_targets.front().frameStatistics;
}
