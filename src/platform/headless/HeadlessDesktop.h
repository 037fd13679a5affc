#pragma once
// The windows, monitors and message queue of a headless run. Each window keeps its
// client area as pixels that the Painter fills exactly, clipped to the area being
// repainted as Windows clips it. Messages come from the saver itself (posted messages,
// timers, repaints) and from a script of timed messages a test sets up; whenever the
// queue has to wait, the run's clock jumps to the next timer or scripted message, so a
// run of minutes takes no time at all.
//
// Queue order follows Windows: posted messages, then scripted (input) messages that are
// due, then the quit message, then repaints, then timers. A Close command left to the
// default processing destroys its window.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/DisplayDevices.h"
#include "platform/WindowMessageQueue.h"
#include "platform/WindowPixels.h"
#include "platform/WindowSystem.h"
#include "platform/headless/HeadlessClock.h"
#include "platform/headless/HeadlessConfig.h"

namespace platform::headless {

inline constexpr uint32_t kWindowColour = kPaintWindowColour;
inline constexpr uint32_t kBlackColour = kPaintBlackColour;

struct HeadlessWindow {
    WindowId id = 0;
    WindowKind kind = WindowKind::Test;
    WindowId parent = 0;
    Rect screenRect; // the client area on the screen
    std::wstring caption;
    bool destroyed = false;
    std::vector<uint32_t> pixels; // the client area, row by row
    std::vector<Rect> invalid;    // the parts waiting to be repainted
    bool eraseBackground = false; // the next repaint starts by erasing
};

// One drawing call of a Painter, or the erasing before a repaint.
struct PaintRecord {
    enum class Operation { Erase, Fill, Frame, Text };

    int64_t milliseconds = 0;
    WindowId window = 0;
    Operation operation = Operation::Fill;
    Rect rect;
    PaintBrush brush = PaintBrush::Black; // Fill only
    std::wstring text;                    // Text only
};

// A frame a device showed in a window.
struct PresentRecord {
    int64_t milliseconds = 0;
    WindowId window = 0;
};

struct MessageBoxRecord {
    WindowId owner = 0;
    std::wstring text;
    std::wstring caption;
    MessageIcon icon = MessageIcon::Error;
};

class HeadlessDesktop final : public WindowSystem, public DisplayDevices {
public:
    // Text is measured in a fixed-pitch font of these cells.
    static constexpr int32_t kCharacterWidth = 8;
    static constexpr int32_t kLineHeight = 16;
    // PumpMessage calls in a row that find nothing while the clock stands still before
    // the run counts as stalled: the saver spins without anything able to end it.
    static constexpr uint32_t kStallLimit = 1'000'000;

    HeadlessDesktop(const HeadlessConfig& config, HeadlessClock& clock, std::vector<std::string>& journal);

    // ---- The test's script ----------------------------------------------------------
    // Delivers `message` at `milliseconds` to the saver window created `windowIndex`-th
    // (from 0); dropped when there is no such window by then. A Destroy message
    // destroys the window.
    void Schedule(int64_t milliseconds, WindowMessage message, size_t windowIndex = 0);
    // Posts the quit message at `milliseconds`, as a system ending the session would
    // (journalled as "ScheduledQuit", where the saver's own is "PostQuit 0").
    void ScheduleQuit(int64_t milliseconds);

    // ---- What the run did -----------------------------------------------------------
    // In creation order.
    const std::deque<HeadlessWindow>& Windows() const { return m_windows; }
    const HeadlessWindow* FindWindow(WindowId id) const;
    uint32_t Pixel(WindowId window, int32_t x, int32_t y) const;
    const std::vector<PaintRecord>& Paints() const { return m_paints; }
    const std::vector<PresentRecord>& Presents() const { return m_presents; }
    const std::vector<MessageBoxRecord>& MessageBoxes() const { return m_messageBoxes; }
    bool Stalled() const { return m_stalled; }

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
    void ShowMessageBox(WindowId owner, const std::wstring& text, const std::wstring& caption, MessageIcon icon) override;

    // ---- DisplayDevices -----------------------------------------------------------------
    std::vector<DisplayDevice> ListDisplayDevices() override { return m_config.displays; }
    MonitorId MonitorFromRect(const Rect& rect) override;
    MonitorId MonitorFromWindow(WindowId window) override;
    Rect MonitorRect(MonitorId monitor) override;

    // ---- For the devices ------------------------------------------------------------------
    // Shows a device's frame of `width` x `height` pixels in the window, from its top left.
    void ShowFrame(WindowId window, const std::vector<uint32_t>& frame, uint32_t width, uint32_t height);

    // The monitor of display device `index`.
    static MonitorId MonitorOfDisplay(size_t index) { return index + 1; }

private:
    struct ScriptedMessage {
        int64_t milliseconds;
        WindowMessage message;
        size_t windowIndex;
        bool quit; // the quit message instead
    };
    class Painter;

    HeadlessWindow* LiveWindow(WindowId id);
    // Screen rectangle of a window of the run or of another program; nothing for none.
    std::optional<Rect> ScreenRectOf(WindowId id) const;
    // Whether the handler answered the message.
    bool Dispatch(const WindowMessage& message);
    void DestroyWindow(HeadlessWindow& window);
    // Each Take... finds one waiting message of its kind (of `only` when not 0),
    // dispatches it and returns true.
    bool TakePosted(WindowId only);
    bool TakeScripted(WindowId only);
    bool TakePaint(WindowId only);
    bool TakeTimer(WindowId only);
    void Paint(HeadlessWindow& window);
    // When the next scripted message or timer for `only` (any window when 0) is due.
    std::optional<int64_t> NextDue(WindowId only) const;

    const HeadlessConfig& m_config;
    HeadlessClock& m_clock;
    std::vector<std::string>& m_journal;
    WindowMessageHandler* m_handler = nullptr;
    std::deque<HeadlessWindow> m_windows; // a deque: a window stays put while others are added
    WindowMessageQueue m_queue; // posted messages and timers
    std::vector<ScriptedMessage> m_scripted; // in time order
    bool m_quitPosted = false;
    std::vector<PaintRecord> m_paints;
    std::vector<PresentRecord> m_presents;
    std::vector<MessageBoxRecord> m_messageBoxes;
    uint32_t m_idlePumps = 0;
    int64_t m_lastIdleNanoseconds = -1;
    bool m_stalled = false;
};

} // namespace platform::headless
