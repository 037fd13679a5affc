#pragma once
// The saver's windows as SDL windows, and SDL's event queue as the saver's message
// queue. A test window is an ordinary window of a fixed size, a full-screen window a
// borderless window that covers its display without changing the display's mode; a
// preview cannot live inside another program's window here, so it is never created.
//
// Each window has one SDL renderer, which its render device draws with; while no device
// draws, the window shows what the saver painted into its own pixels through the
// Painter (the error box), drawn in Liberation Sans as the saver's other texts are.
//
// SDL's events become the framework's messages: mouse motion (a cursor message, then the
// positions on its way), mouse buttons, key presses (the key's virtual-key code and the modifiers
// held), closing a window (the Close command, whose default processing destroys the
// window), exposure (a repaint) and focus: the program counts as deactivated only when
// focus left all its windows, not when it moved from one of them to another. SDL's quit
// event (the session ending, SIGINT, SIGTERM or SIGHUP) is the system suspending, which
// ends the saver through its usual shut-down, and then the quit message.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

#include "platform/DisplayDevices.h"
#include "platform/GlyphRasteriser.h"
#include "platform/WindowMessageQueue.h"
#include "platform/WindowSystem.h"
#include "platform/sdl/SdlRendererChoice.h"

namespace platform::sdl {

class SdlWindows final : public WindowSystem, public DisplayDevices {
public:
    explicit SdlWindows(SdlRendererKind renderer);
    ~SdlWindows() override;
    SdlWindows(const SdlWindows&) = delete;
    SdlWindows& operator=(const SdlWindows&) = delete;

    // The renderer of a live window of this program, made on first use; null for any
    // other window or when SDL cannot make one.
    SDL_Renderer* RendererOf(WindowId window);
    // A render device starts or stops showing its frames in the window; painting shows
    // only in a window no device shows.
    void SetDeviceShowing(WindowId window, bool showing);
    // A saver window could not be made; once no window is left, the message queue
    // quits, since nothing could ever end the saver.
    bool WindowFailed() const { return m_windowFailed; }
    // Whether the window was uncovered or resized since the last call, so that what a
    // device showed there must be drawn again.
    bool TakeUncovered(WindowId window);

    // ---- WindowSystem -----------------------------------------------------------------
    void SetMessageHandler(WindowMessageHandler* handler) override { m_handler = handler; }
    WindowId CreateSaverWindow(WindowKind kind, WindowId parent, const Rect& rect, const std::wstring& caption) override;
    Rect ClientRect(WindowId window) override;
    Rect ScreenToClient(WindowId window, const Rect& rect) override;
    void MoveTopMost(WindowId window, const Rect& rect) override;
    PumpResult PumpMessage() override;
    bool WaitForMessage(WindowId window) override;
    void PostQuit(int exitCode) override;
    void PostUserMessage(WindowId window) override;
    void SetTimer(WindowId window, uint32_t timerId, uint32_t milliseconds) override;
    void KillTimer(WindowId window, uint32_t timerId) override;
    void Invalidate(WindowId window, const Rect& rect) override;
    void Update(WindowId window) override;
    void RestoreAndMaximize(WindowId window) override;
    void HideCursor() override;
    void ShowMessageBox(WindowId owner, const std::wstring& text, const std::wstring& caption,
                        MessageIcon icon) override;

    // ---- DisplayDevices -----------------------------------------------------------------
    std::vector<DisplayDevice> ListDisplayDevices() override;
    MonitorId MonitorFromRect(const Rect& rect) override;
    MonitorId MonitorFromWindow(WindowId window) override;
    Rect MonitorRect(MonitorId monitor) override;

private:
    struct Window {
        WindowId id = 0;
        SDL_Window* window = nullptr;
        SDL_Renderer* renderer = nullptr;
        SDL_Texture* paintTexture = nullptr;
        int32_t paintWidth = 0;
        int32_t paintHeight = 0;
        std::vector<uint32_t> pixels; // what the Painter drew, ARGB, row by row
        std::vector<Rect> invalid;
        bool eraseBackground = true;
        int32_t devices = 0; // render devices showing their frames here
        bool uncovered = false;
    };
    class Painter;

    Window* LiveWindow(WindowId id);
    std::optional<intptr_t> Dispatch(const WindowMessage& message);
    void DestroyWindow(WindowId id);
    // Turns one SDL event into a message and dispatches it; false when the event means
    // nothing to the saver.
    bool HandleEvent(const SDL_Event& event);
    bool HandleWindowEvent(const SDL_WindowEvent& event);
    // The positions a mouse motion went through, as MouseMove messages.
    void DispatchMousePath(WindowId window, const SDL_MouseMotionEvent& motion);
    bool TakePosted(WindowId only);
    bool TakeFocusLoss();
    bool TakePaint(WindowId only);
    bool TakeTimer(WindowId only);
    void Paint(Window& window);
    // Shows the window's painted pixels.
    void ShowPainted(Window& window);

    SdlRendererKind m_rendererKind;
    WindowMessageHandler* m_handler = nullptr;
    std::deque<std::unique_ptr<Window>> m_windows;
    WindowMessageQueue m_queue; // posted messages and timers
    bool m_quitPosted = false;
    bool m_windowFailed = false;
    // Focus left one of the windows; whether it went to another of them is known once
    // the events queued with it are in.
    bool m_focusLeft = false;
    std::unique_ptr<GlyphRasteriser> m_glyphs;
};

} // namespace platform::sdl
