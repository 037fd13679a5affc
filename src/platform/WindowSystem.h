#pragma once
// The screensaver's windows and the message queue of its one thread. The saver opens
// one window kind per mode, learns what happens to them as WindowMessages, and paints
// them through a Painter while it has no render device. A backend turns its own events
// into these messages (a Windows window procedure, an SDL event loop, a test script)
// and performs the default processing for every message the handler leaves alone.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/WindowTypes.h"

namespace platform {

enum class WindowKind {
    Preview,    // a child filling the rectangle of the window that asked for a preview
    FullScreen, // a top-most borderless window covering one monitor
    Test,       // an ordinary captioned top-level window
};

enum class PaintBrush { Window, Black };

// Draws into one window while it repaints, in its client coordinates, clipped to the
// part of the window that needs repainting.
class Painter {
public:
    virtual void FillRect(const Rect& rect, PaintBrush brush) = 0;
    // A black frame one pixel wide just inside the rectangle.
    virtual void FrameRect(const Rect& rect) = 0;
    // The height `text` takes when broken into centred lines at blanks to fit the
    // width of `rect`.
    virtual int32_t MeasureText(const std::wstring& text, const Rect& rect) = 0;
    // Draws `text` broken and centred as MeasureText measures it, from the top of `rect`.
    virtual void DrawText(const std::wstring& text, const Rect& rect) = 0;

protected:
    ~Painter() = default;
};

enum class WindowMessageKind {
    Destroy,         // the window is being destroyed
    EraseBackground, // before a repaint: unless answered, the invalid part is filled black
    Paint,           // part of the window needs repainting; `painter` draws it
    ActivateApp,     // the program became active or inactive (`active`)
    MouseButtonDown, // any mouse button
    SetCursor,       // the mouse cursor is over the window
    KeyDown,         // `key` went down
    SystemCommand,   // the system menu or a system shortcut asks for `command`
    Timer,           // timer `timerId` of the window ran out
    MouseMove,       // the mouse is at (`x`, `y`) in client coordinates
    Suspend,         // the system is about to suspend
    User,            // the message PostUserMessage posted
};

enum class SystemCommand { NextWindow, PreviousWindow, Close, ScreenSave, Other };

// The modifier keys held at a key press, in the bits a Windows hot key keeps them in.
namespace modifier {
inline constexpr uint32_t kShift = 0x01;
inline constexpr uint32_t kControl = 0x02;
inline constexpr uint32_t kAlt = 0x04;
} // namespace modifier

struct WindowMessage {
    WindowMessageKind kind = WindowMessageKind::User;
    WindowId window = 0;
    bool active = false;
    uint32_t key = 0;       // a Windows virtual-key code on every backend
    uint32_t modifiers = 0; // modifier:: bits held when `key` went down
    SystemCommand command = SystemCommand::Other;
    uint32_t timerId = 0;
    int32_t x = 0;
    int32_t y = 0;
    Painter* painter = nullptr;
};

class WindowMessageHandler {
public:
    // The message's result; nothing lets the backend's default processing follow (for
    // a Close command, destroying the window).
    virtual std::optional<intptr_t> HandleWindowMessage(const WindowMessage& message) = 0;

protected:
    ~WindowMessageHandler() = default;
};

enum class PumpResult {
    Idle,       // no message was waiting
    Dispatched, // one message went to its window
    Quit,       // the quit message arrived
};

enum class MessageIcon { Error, Information };

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Every message of the windows created afterwards goes to `handler`.
    virtual void SetMessageHandler(WindowMessageHandler* handler) = 0;
    // Creates a visible window of `kind` with the caption `caption`, 0 when that fails.
    // `rect` is its client area, in the client coordinates of `parent` for a preview and
    // in screen coordinates otherwise. `parent` is the window a preview lives in; a
    // full-screen window is owned by `parent` when that is not 0.
    virtual WindowId CreateSaverWindow(WindowKind kind, WindowId parent, const Rect& rect,
                                       const std::wstring& caption) = 0;
    // The client area of any window, the program's or another's, from (0, 0); empty for
    // a window that does not exist.
    virtual Rect ClientRect(WindowId window) = 0;
    virtual Rect ScreenToClient(WindowId window, const Rect& rect) = 0;
    // Moves a window to `rect` (screen coordinates) and above all windows that are not
    // top-most, without activating it.
    virtual void MoveTopMost(WindowId window, const Rect& rect) = 0;

    // Takes the next waiting message of any window and dispatches it, without waiting.
    virtual PumpResult PumpMessage() = 0;
    // Waits for the next message of `window` (or the quit message) and dispatches it;
    // false when it was the quit message, which is thereby taken off the queue.
    virtual bool WaitForMessage(WindowId window) = 0;
    virtual void PostQuit(int exitCode) = 0;
    virtual void PostUserMessage(WindowId window) = 0;
    // A repeating timer; setting an id again restarts it.
    virtual void SetTimer(WindowId window, uint32_t timerId, uint32_t milliseconds) = 0;
    virtual void KillTimer(WindowId window, uint32_t timerId) = 0;
    // Adds `rect` to the part of the window to repaint, leaving the background as it is.
    virtual void Invalidate(WindowId window, const Rect& rect) = 0;
    // Repaints the invalid part of the window now, if any.
    virtual void Update(WindowId window) = 0;
    // Shows the window restored, then maximised.
    virtual void RestoreAndMaximize(WindowId window) = 0;
    virtual void HideCursor() = 0;
    // A modal message box; returns when the user has closed it.
    virtual void ShowMessageBox(WindowId owner, const std::wstring& text, const std::wstring& caption,
                                MessageIcon icon) = 0;
};

} // namespace platform
