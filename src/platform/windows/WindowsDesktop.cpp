/*
 * Wraps the Win32 calls for windows, the message loop, timers and monitors behind plain ids and
 * rectangles. CreateSaverWindow registers the window class when first needed and passes `this` to
 * CreateWindowExW, so that WindowProcedure can find the object again for later messages.
 * PumpMessage and WaitForMessage take messages off the queue; DispatchMessageW then comes back in
 * through WindowProcedure, HandleMessage and Dispatch to the one handler in m_handler. Some
 * messages arrive before CreateSaverWindow has returned, so a handler that should see them must be
 * set first. The windows keep a raw pointer to this object, which therefore has to outlive them.
 */
#include "platform/windows/WindowsDesktop.h"

#include <windowsx.h>

namespace platform::windows {
namespace {

constexpr wchar_t kSaverWindowClass[] = L"D3DSaverWndClass";
constexpr WORD kSaverIconResource = 101;

constexpr DWORD kPreviewStyle = WS_CHILD | WS_VISIBLE;
constexpr DWORD kFullScreenStyle = WS_POPUP | WS_VISIBLE;
constexpr DWORD kTestStyle = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// An id is the handle's own bits, so id 0 and a null handle turn into each other and 0 can stand
// for "no window".
HWND AsWindow(WindowId window) { return reinterpret_cast<HWND>(window); }
WindowId AsId(HWND window) { return reinterpret_cast<WindowId>(window); }
RECT AsRECT(const Rect& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }
Rect AsRect(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

SystemCommand AsSystemCommand(WPARAM command)
{
    // Windows uses the low four bits of this value internally, so they are masked off before
    // comparing: 0xF063 becomes 0xF060 and still matches SC_CLOSE.
    switch (command & 0xFFF0) {
    case SC_NEXTWINDOW: return SystemCommand::NextWindow;
    case SC_PREVWINDOW: return SystemCommand::PreviousWindow;
    case SC_CLOSE: return SystemCommand::Close;
    case SC_SCREENSAVE: return SystemCommand::ScreenSave;
    default: return SystemCommand::Other;
    }
}

uint32_t HeldModifiers()
{
    // GetKeyState sets the top bit of its 16-bit result while a key is down, which makes the value
    // negative; the toggle bit at the bottom doesn't affect the test. The state is that of the
    // message being handled, so it fits the key press even if the key has been let go since.
    uint32_t held = 0;
    if (GetKeyState(VK_SHIFT) < 0) held |= modifier::kShift;
    if (GetKeyState(VK_CONTROL) < 0) held |= modifier::kControl;
    if (GetKeyState(VK_MENU) < 0) held |= modifier::kAlt;
    return held;
}

// Draws with the device context of one BeginPaint.
class GdiPainter final : public Painter {
public:
    explicit GdiPainter(HDC dc) : m_dc(dc) {}

    void FillRect(const Rect& rect, PaintBrush brush) override
    {
        const RECT area = AsRECT(rect);
        // System colour brushes and stock objects belong to Windows, so neither brush is deleted
        // here.
        const HBRUSH fill = brush == PaintBrush::Window ? GetSysColorBrush(COLOR_WINDOW)
                                                        : static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        ::FillRect(m_dc, &area, fill);
    }

    void FrameRect(const Rect& rect) override
    {
        const RECT area = AsRECT(rect);
        ::FrameRect(m_dc, &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }

    // Returns the height of the text wrapped to the width of `rect`, without drawing it.
    // DT_CALCRECT changes the rectangle it is given, which is why a copy is passed. The wrapping
    // flags have to stay the same as in DrawText, or the measured height won't fit what is drawn.
    int32_t MeasureText(const std::wstring& text, const Rect& rect) override
    {
        RECT area = AsRECT(rect);
        return DrawTextW(m_dc, text.c_str(), static_cast<int>(text.size()), &area,
                         DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
    }

    void DrawText(const std::wstring& text, const Rect& rect) override
    {
        RECT area = AsRECT(rect);
        DrawTextW(m_dc, text.c_str(), static_cast<int>(text.size()), &area, DT_WORDBREAK | DT_CENTER);
    }

private:
    HDC m_dc;
};

} // namespace

WindowsDesktop::WindowsDesktop(HINSTANCE instance) : m_instance(instance) {}

bool WindowsDesktop::RegisterWindowClass()
{
    // Registering the same class name twice fails, so success is remembered. A failed attempt
    // leaves the flag false, and the next window tries again.
    if (m_classRegistered) return true;
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &WindowsDesktop::WindowProcedure;
    windowClass.hInstance = m_instance;
    windowClass.hIcon = LoadIconW(m_instance, MAKEINTRESOURCEW(kSaverIconResource));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kSaverWindowClass;
    m_classRegistered = RegisterClassW(&windowClass) != 0;
    return m_classRegistered;
}

// Returns 0 when the class can't be registered, the preview's parent is not a window, or Windows
// refuses to create the window. For the preview and test kinds `rect` is the wanted client area;
// for full screen it is the whole window.
WindowId WindowsDesktop::CreateSaverWindow(WindowKind kind, WindowId parent, const Rect& rect,
                                           const std::wstring& caption)
{
    if (!RegisterWindowClass()) return 0;
    DWORD style = kTestStyle;
    DWORD extendedStyle = 0;
    RECT area = AsRECT(rect);
    switch (kind) {
    case WindowKind::Preview:
        // A window handle from the command line may name no window at all.
        if (!IsWindow(AsWindow(parent))) return 0;
        style = kPreviewStyle;
        // This style has no frame, so the rectangle stays as it was asked for.
        AdjustWindowRect(&area, style, FALSE);
        break;
    case WindowKind::FullScreen:
        style = kFullScreenStyle;
        extendedStyle = WS_EX_TOPMOST;
        break;
    case WindowKind::Test:
        // Grows the rectangle by the caption and borders so that the client area gets the
        // requested size. A client area asked for at (0, 0) gives a window with a negative left
        // and top.
        AdjustWindowRect(&area, style, FALSE);
        break;
    }
    // The last argument comes back as lpCreateParams in WM_NCCREATE, where WindowProcedure relies
    // on it.
    const HWND window = CreateWindowExW(extendedStyle, kSaverWindowClass, caption.c_str(), style, area.left, area.top,
                                        area.right - area.left, area.bottom - area.top, AsWindow(parent), nullptr,
                                        m_instance, this);
    return AsId(window);
}

LRESULT CALLBACK WindowsDesktop::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The object's pointer is stored as soon as it arrives. A top-level window gets
    // WM_GETMINMAXINFO even earlier, when the slot is still null, so the check below leaves such
    // messages to the default procedure.
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* desktop = reinterpret_cast<WindowsDesktop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (desktop == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return desktop->HandleMessage(window, message, wParam, lParam);
}

std::optional<intptr_t> WindowsDesktop::Dispatch(const WindowMessage& message)
{
    // With no handler set, each message counts as left alone and gets the default treatment.
    if (m_handler == nullptr) return std::nullopt;
    return m_handler->HandleWindowMessage(message);
}

LRESULT WindowsDesktop::Paint(HWND window)
{
    // BeginPaint and EndPaint run whether or not a handler draws anything, because BeginPaint
    // clears the update region; without it Windows would go on generating WM_PAINT. The painter
    // lives on this stack frame, so a handler must not keep the pointer after it returns. Its
    // answer is ignored.
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(window, &paint);
    GdiPainter painter(dc);
    WindowMessage message;
    message.kind = WindowMessageKind::Paint;
    message.window = AsId(window);
    message.painter = &painter;
    Dispatch(message);
    EndPaint(window, &paint);
    return 0;
}

LRESULT WindowsDesktop::HandleMessage(HWND window, UINT kind, WPARAM wParam, LPARAM lParam)
{
    WindowMessage message;
    message.window = AsId(window);
    switch (kind) {
    case WM_PAINT: return Paint(window);
    case WM_DESTROY: message.kind = WindowMessageKind::Destroy; break;
    case WM_ERASEBKGND: message.kind = WindowMessageKind::EraseBackground; break;
    case WM_ACTIVATEAPP:
        message.kind = WindowMessageKind::ActivateApp;
        message.active = wParam != 0;
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: message.kind = WindowMessageKind::MouseButtonDown; break;
    case WM_SETCURSOR: message.kind = WindowMessageKind::SetCursor; break;
    case WM_KEYDOWN:
        message.kind = WindowMessageKind::KeyDown;
        message.key = static_cast<uint32_t>(wParam);
        message.modifiers = HeldModifiers();
        break;
    case WM_SYSCOMMAND:
        message.kind = WindowMessageKind::SystemCommand;
        message.command = AsSystemCommand(wParam);
        break;
    case WM_TIMER:
        message.kind = WindowMessageKind::Timer;
        message.timerId = static_cast<uint32_t>(wParam);
        break;
    case WM_MOUSEMOVE:
        message.kind = WindowMessageKind::MouseMove;
        // These macros keep the sign, which matters for positions left of or above the client
        // area: -5 stays -5, where LOWORD would give 65535 - 4 = 65531.
        message.x = GET_X_LPARAM(lParam);
        message.y = GET_Y_LPARAM(lParam);
        break;
    case WM_POWERBROADCAST:
        // Of the power messages only the suspend notice reaches the handler; the others, such as
        // those for resuming, take the default path.
        if (wParam != PBT_APMSUSPEND) return DefWindowProcW(window, kind, wParam, lParam);
        message.kind = WindowMessageKind::Suspend;
        break;
    case WM_USER: message.kind = WindowMessageKind::User; break;
    default: return DefWindowProcW(window, kind, wParam, lParam);
    }
    // An answer of 0 is still an answer and ends the handling here; only an empty optional goes on
    // to the default procedure.
    if (const std::optional<intptr_t> result = Dispatch(message)) return *result;
    return DefWindowProcW(window, kind, wParam, lParam);
}

Rect WindowsDesktop::ClientRect(WindowId window)
{
    RECT client{};
    // A window that has gone gives an empty rectangle instead of an error, so callers should
    // expect a zero size.
    if (!IsWindow(AsWindow(window)) || !GetClientRect(AsWindow(window), &client)) return {};
    return AsRect(client);
}

Rect WindowsDesktop::ScreenToClient(WindowId window, const Rect& rect)
{
    POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    // Shifts both corners from screen to client coordinates. If the client area starts at (1920,
    // 0), the screen rectangle (1920, 0, 3840, 1080) becomes (0, 0, 1920, 1080).
    MapWindowPoints(HWND_DESKTOP, AsWindow(window), corners, 2);
    return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

void WindowsDesktop::MoveTopMost(WindowId window, const Rect& rect)
{
    // SWP_NOACTIVATE keeps the move from activating the window.
    SetWindowPos(AsWindow(window), HWND_TOPMOST, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOACTIVATE);
}

// Handles at most one message and never waits for one, so the caller can do its own work when the
// queue is idle. The null window filter covers all windows of the calling thread.
PumpResult WindowsDesktop::PumpMessage()
{
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return PumpResult::Idle;
    if (message.message == WM_QUIT) return PumpResult::Quit;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return PumpResult::Dispatched;
}

// Blocks until a message comes, unlike PumpMessage, and takes only messages for this window and
// its children.
bool WindowsDesktop::WaitForMessage(WindowId window)
{
    MSG message;
    // 0 is the quit message; -1 a window that no longer exists, which no message will
    // ever come for.
    if (GetMessageW(&message, AsWindow(window), 0, 0) <= 0) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return true;
}

void WindowsDesktop::PostQuit(int exitCode) { PostQuitMessage(exitCode); }

void WindowsDesktop::PostUserMessage(WindowId window) { PostMessageW(AsWindow(window), WM_USER, 0, 0); }

// With no callback the timer reports through WM_TIMER and so reaches the handler. Setting an id
// that is already running on the window replaces that timer.
void WindowsDesktop::SetTimer(WindowId window, uint32_t timerId, uint32_t milliseconds)
{
    ::SetTimer(AsWindow(window), timerId, milliseconds, nullptr);
}

// A WM_TIMER already in the queue is not removed, so one more tick may still arrive after this.
void WindowsDesktop::KillTimer(WindowId window, uint32_t timerId) { ::KillTimer(AsWindow(window), timerId); }

void WindowsDesktop::Invalidate(WindowId window, const Rect& rect)
{
    const RECT area = AsRECT(rect);
    // FALSE asks for no background erase before the repaint. Areas add up until the next WM_PAINT.
    InvalidateRect(AsWindow(window), &area, FALSE);
}

// Sends WM_PAINT straight to the window procedure if anything is invalid, so the handler has
// painted by the time this returns.
void WindowsDesktop::Update(WindowId window) { UpdateWindow(AsWindow(window)); }

void WindowsDesktop::RestoreAndMaximize(WindowId window)
{
    // A window that is already maximised goes back to its normal size first, so the second call
    // maximises it afresh.
    ShowWindow(AsWindow(window), SW_RESTORE);
    ShowWindow(AsWindow(window), SW_MAXIMIZE);
}

// Lasts only until the cursor is next set: a WM_SETCURSOR that the handler leaves alone lets
// DefWindowProcW bring back the class's arrow.
void WindowsDesktop::HideCursor() { SetCursor(nullptr); }

void WindowsDesktop::ShowMessageBox(WindowId owner, const std::wstring& text, const std::wstring& caption,
                                    MessageIcon icon)
{
    // The box runs its own message loop, so the handler can be called again before this returns.
    MessageBoxW(AsWindow(owner), text.c_str(), caption.c_str(),
                icon == MessageIcon::Error ? MB_ICONERROR : MB_ICONINFORMATION);
}

std::vector<DisplayDevice> WindowsDesktop::ListDisplayDevices()
{
    std::vector<DisplayDevice> devices;
    DISPLAY_DEVICEW device{};
    device.cb = sizeof(device);
    for (DWORD index = 0; EnumDisplayDevicesW(nullptr, index, &device, 0); ++index) {
        DisplayDevice entry;
        entry.description = device.DeviceString;
        entry.attachedToDesktop = (device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0;
        entry.primary = (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0;
        entry.mirroring = (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) != 0;
        DISPLAY_DEVICEW monitor{};
        monitor.cb = sizeof(monitor);
        // Asking with the adapter's name lists its monitors instead; only the first one's
        // description is taken, and with no monitor the field keeps its default.
        if (EnumDisplayDevicesW(device.DeviceName, 0, &monitor, 0)) entry.monitorDescription = monitor.DeviceString;
        DEVMODEW mode{};
        mode.dmSize = sizeof(mode);
        // Only an adapter on the desktop has a current mode to read here. For the others, and when
        // the query fails, position and size keep the defaults of DisplayDevice.
        if (entry.attachedToDesktop && EnumDisplaySettingsW(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode)) {
            entry.x = mode.dmPosition.x;
            entry.y = mode.dmPosition.y;
            entry.width = static_cast<int32_t>(mode.dmPelsWidth);
            entry.height = static_cast<int32_t>(mode.dmPelsHeight);
        }
        devices.push_back(entry);
        // The structure is cleared and its size set again, so nothing from one adapter carries
        // over into the next and the call still finds a valid cb.
        device = DISPLAY_DEVICEW{};
        device.cb = sizeof(device);
    }
    return devices;
}

MonitorId WindowsDesktop::MonitorFromRect(const Rect& rect)
{
    const RECT area = AsRECT(rect);
    // Gives 0 when the rectangle touches no monitor, and the one with the largest overlap when it
    // touches several.
    return reinterpret_cast<MonitorId>(::MonitorFromRect(&area, MONITOR_DEFAULTTONULL));
}

MonitorId WindowsDesktop::MonitorFromWindow(WindowId window)
{
    // Falls back to the nearest monitor, so a window moved off every screen still gets one.
    return reinterpret_cast<MonitorId>(::MonitorFromWindow(AsWindow(window), MONITOR_DEFAULTTONEAREST));
}

Rect WindowsDesktop::MonitorRect(MonitorId monitor)
{
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (monitor == 0 || !GetMonitorInfoW(reinterpret_cast<HMONITOR>(monitor), &info)) return {};
    // The whole monitor, taskbar included, in virtual screen coordinates; a monitor left of the
    // primary one has a negative left edge.
    return AsRect(info.rcMonitor);
}

} // namespace platform::windows
