/*
 * Simulates a desktop on one thread: windows held as pixel arrays, a message queue and a set of
 * monitors, all driven by the clock it is given. PumpMessage and WaitForMessage draw messages from
 * the Take... methods in a fixed order, and Dispatch hands them to the handler, which may call
 * back into the desktop while it runs. Windows are marked as destroyed and stay in the list, so
 * ids, script indexes and references remain valid. Drawing goes through a Painter that lives for
 * one repaint, while frames from a device are copied straight into a window's pixels.
 */
#include "platform/headless/HeadlessDesktop.h"

#include <algorithm>
#include <string>

namespace platform::headless {
namespace {

// Where the display lies on the screen; the primary display is where the screen has its
// origin, whatever its settings say.
Rect DisplayRect(const DisplayDevice& display)
{
    const int32_t left = display.primary ? 0 : display.x;
    const int32_t top = display.primary ? 0 : display.y;
    return {left, top, left + display.width, top + display.height};
}

const char* KindName(WindowKind kind)
{
    switch (kind) {
    case WindowKind::Preview: return "Preview";
    case WindowKind::FullScreen: return "FullScreen";
    case WindowKind::Test: return "Test";
    }
    // Reached only by a value outside the three kinds.
    return "?";
}

// Greedy line breaking at blanks in fixed-pitch cells; a word wider than the line
// gets a line of its own.
int32_t CountLines(const std::wstring& text, int32_t width)
{
    // The minimum of 1 keeps a narrow or negative width from becoming zero or, converted to
    // size_t, a huge line. A width of 100 gives 12 cells.
    const size_t perLine = std::max<int32_t>(width / HeadlessDesktop::kCharacterWidth, 1);
    int32_t lines = 0;
    size_t lineLength = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L' ', start);
        if (end == std::wstring::npos) end = text.size();
        const size_t word = end - start;
        // The first word opens a line whatever its length, so empty text alone counts 0 lines.
        // With 6 cells, "aaa bb cccc" fits 3 + 1 + 2 = 6 on the first line, and "cccc" would make
        // 11, so the result is 2.
        if (lines == 0 || lineLength + 1 + word > perLine) {
            ++lines;
            lineLength = word;
        } else {
            lineLength += 1 + word;
        }
        // Steps over the blank; after the last word this passes the end of the text and ends the
        // loop.
        start = end + 1;
    }
    return lines;
}

} // namespace

// Draws into one window's pixels, clipped to its client area and to what was invalid
// when the repaint began; records every call.
class HeadlessDesktop::Painter final : public platform::Painter {
public:
    Painter(HeadlessDesktop& desktop, HeadlessWindow& window, std::vector<Rect> clip)
        : m_desktop(desktop),
          m_window(window),
          m_pixels(window.pixels, window.screenRect.Width(), window.screenRect.Height(), std::move(clip))
    {
    }

    void FillRect(const Rect& rect, PaintBrush brush) override
    {
        Record(PaintRecord::Operation::Fill, rect, brush, {});
        m_pixels.Fill(rect, brush == PaintBrush::Window ? kWindowColour : kBlackColour);
    }

    void FrameRect(const Rect& rect) override
    {
        Record(PaintRecord::Operation::Frame, rect, PaintBrush::Black, {});
        m_pixels.Frame(rect, kBlackColour);
    }

    int32_t MeasureText(const std::wstring& text, const Rect& rect) override
    {
        // Measuring leaves no record and touches no pixels. Only the width of the rectangle
        // matters.
        return CountLines(text, rect.Width()) * kLineHeight;
    }

    void DrawText(const std::wstring& text, const Rect& rect) override
    {
        // Text exists only as a record; the window's pixels stay as they were, so a test has to
        // look for it in the paint records.
        Record(PaintRecord::Operation::Text, rect, PaintBrush::Black, text);
    }

    // Fills the whole area being repainted with the window class's black.
    void Erase()
    {
        const Rect client{0, 0, m_window.screenRect.Width(), m_window.screenRect.Height()};
        Record(PaintRecord::Operation::Erase, client, PaintBrush::Black, {});
        m_pixels.Fill(client, kBlackColour);
    }

private:
    void Record(PaintRecord::Operation operation, const Rect& rect, PaintBrush brush, const std::wstring& text)
    {
        // The rectangle is recorded as the caller gave it, before any clipping.
        m_desktop.m_paints.push_back({m_desktop.m_clock.Milliseconds(), m_window.id, operation, rect, brush, text});
    }

    HeadlessDesktop& m_desktop;
    HeadlessWindow& m_window;
    WindowPixels m_pixels;
};

HeadlessDesktop::HeadlessDesktop(const HeadlessConfig& config, HeadlessClock& clock, std::vector<std::string>& journal)
    : m_config(config), m_clock(clock), m_journal(journal)
{
}

void HeadlessDesktop::Schedule(int64_t milliseconds, WindowMessage message, size_t windowIndex)
{
    // Inserting before the first strictly later entry keeps the script sorted and leaves messages
    // of equal time in the order they were scheduled. TakeScripted relies on the sorting to stop
    // early.
    const auto later = [milliseconds](const ScriptedMessage& m) { return m.milliseconds > milliseconds; };
    m_scripted.insert(std::find_if(m_scripted.begin(), m_scripted.end(), later),
                      {milliseconds, message, windowIndex, false});
}

void HeadlessDesktop::ScheduleQuit(int64_t milliseconds)
{
    const auto later = [milliseconds](const ScriptedMessage& m) { return m.milliseconds > milliseconds; };
    // The empty message and index 0 are placeholders: TakeScripted looks at the quit flag before
    // either of them.
    m_scripted.insert(std::find_if(m_scripted.begin(), m_scripted.end(), later), {milliseconds, {}, 0, true});
}

const HeadlessWindow* HeadlessDesktop::FindWindow(WindowId id) const
{
    // Destroyed windows are found too, so their last pixels and state can still be read after the
    // run. Code that acts on a window uses LiveWindow instead.
    for (const HeadlessWindow& window : m_windows) {
        if (window.id == id) return &window;
    }
    return nullptr;
}

uint32_t HeadlessDesktop::Pixel(WindowId id, int32_t x, int32_t y) const
{
    const HeadlessWindow* window = FindWindow(id);
    if (window == nullptr || x < 0 || y < 0 || x >= window->screenRect.Width() || y >= window->screenRect.Height()) {
        return 0;
    }
    return window->pixels[static_cast<size_t>(y) * window->screenRect.Width() + x];
}

HeadlessWindow* HeadlessDesktop::LiveWindow(WindowId id)
{
    for (HeadlessWindow& window : m_windows) {
        if (window.id == id && !window.destroyed) return &window;
    }
    return nullptr;
}

std::optional<Rect> HeadlessDesktop::ScreenRectOf(WindowId id) const
{
    const HeadlessWindow* window = FindWindow(id);
    // A destroyed window no longer has a rectangle here; its id is then looked up among the
    // configured foreign windows like an unknown one.
    if (window != nullptr && !window->destroyed) return window->screenRect;
    const auto foreign = m_config.foreignWindows.find(id);
    if (foreign != m_config.foreignWindows.end()) return foreign->second;
    return std::nullopt;
}

WindowId HeadlessDesktop::CreateSaverWindow(WindowKind kind, WindowId parent, const Rect& rect,
                                            const std::wstring& caption)
{
    Rect screenRect = rect;
    // A preview's rectangle is relative to its parent, so it is moved by the parent's origin: left
    // 5 in a parent at 300 becomes 305. The other kinds pass screen coordinates. A preview without
    // a known parent fails with 0.
    if (kind == WindowKind::Preview) {
        const std::optional<Rect> parentRect = ScreenRectOf(parent);
        if (!parentRect) return 0;
        screenRect = {parentRect->left + rect.left, parentRect->top + rect.top, parentRect->left + rect.right,
                      parentRect->top + rect.bottom};
    }
    // Destroyed windows stay in the list and so still count towards the limit.
    if (m_windows.size() >= m_config.windowLimit || screenRect.Width() < 0 || screenRect.Height() < 0) return 0;

    HeadlessWindow& window = m_windows.emplace_back();
    // Computed after the window was added, so the first id is 0x1010 and the second 0x1020. Since
    // the list never shrinks, no id is used twice, and none is 0, which stands for failure or for
    // any window.
    window.id = 0x1000 + 0x10 * m_windows.size();
    window.kind = kind;
    window.parent = parent;
    window.screenRect = screenRect;
    window.caption = caption;
    window.pixels.assign(static_cast<size_t>(screenRect.Area()), kBlackColour);
    // The whole client area starts out invalid, so the first repaint needs no call to Invalidate.
    window.invalid.push_back({0, 0, screenRect.Width(), screenRect.Height()});
    window.eraseBackground = true;
    m_journal.push_back(std::string("CreateSaverWindow ") + KindName(kind));
    return window.id;
}

Rect HeadlessDesktop::ClientRect(WindowId id)
{
    const std::optional<Rect> rect = ScreenRectOf(id);
    if (!rect) return {};
    return {0, 0, rect->Width(), rect->Height()};
}

Rect HeadlessDesktop::ScreenToClient(WindowId id, const Rect& rect)
{
    // For an unknown window the origin is taken as 0, 0, and the rectangle comes back unchanged.
    const Rect origin = ScreenRectOf(id).value_or(Rect{});
    return {rect.left - origin.left, rect.top - origin.top, rect.right - origin.left, rect.bottom - origin.top};
}

bool HeadlessDesktop::Dispatch(const WindowMessage& message)
{
    // Without a handler the default processing is skipped as well, so a Close then destroys
    // nothing.
    if (m_handler == nullptr) return false;
    const std::optional<intptr_t> result = m_handler->HandleWindowMessage(message);
    // Any result counts as an answer, even 0; its value is not passed on.
    if (result) return true;
    if (message.kind == WindowMessageKind::SystemCommand && message.command == SystemCommand::Close) {
        // The window is looked up only now because the handler may have pumped messages that
        // destroyed it. The return value stays false even when the window is destroyed here.
        if (HeadlessWindow* window = LiveWindow(message.window)) DestroyWindow(*window);
    }
    return false;
}

void HeadlessDesktop::DestroyWindow(HeadlessWindow& window)
{
    // Marked before the Destroy message goes out, so that a handler calling SetTimer, Invalidate
    // or Update for this window no longer finds it alive.
    window.destroyed = true;
    window.invalid.clear();
    m_queue.KillTimers(window.id);
    WindowMessage message;
    message.kind = WindowMessageKind::Destroy;
    message.window = window.id;
    Dispatch(message);
}

bool HeadlessDesktop::TakePosted(WindowId only)
{
    const std::optional<WindowMessage> message = m_queue.TakePosted(only);
    if (!message) return false;
    // A message to a window destroyed since it was posted is dropped, but still counts as taken,
    // so the caller goes round again.
    if (LiveWindow(message->window) != nullptr) Dispatch(*message);
    return true;
}

bool HeadlessDesktop::TakeScripted(WindowId only)
{
    const int64_t now = m_clock.Milliseconds();
    for (auto it = m_scripted.begin(); it != m_scripted.end() && it->milliseconds <= now; ++it) {
        // Quit applies whatever window is being waited for. It also overtakes earlier messages
        // that were skipped because they belong to other windows.
        if (it->quit) {
            // Not dispatched: the caller finds the quit message next.
            m_scripted.erase(it);
            m_quitPosted = true;
            m_journal.push_back("ScheduledQuit");
            return false;
        }
        HeadlessWindow* window = it->windowIndex < m_windows.size() ? &m_windows[it->windowIndex] : nullptr;
        // Messages for other windows stay in the script until a call that accepts them.
        if (only != 0 && (window == nullptr || window->id != only)) continue;
        // Copied before the erase, which invalidates the iterator. The script is also up to date
        // before the handler runs, as the handler may pump and come back here.
        WindowMessage message = it->message;
        m_scripted.erase(it);
        if (window == nullptr || window->destroyed) return true;
        // DestroyWindow sends the Destroy message itself; dispatching the scripted one as well
        // would deliver it twice.
        if (message.kind == WindowMessageKind::Destroy) {
            DestroyWindow(*window);
        } else {
            message.window = window->id;
            Dispatch(message);
        }
        return true;
    }
    return false;
}

bool HeadlessDesktop::TakePaint(WindowId only)
{
    for (HeadlessWindow& window : m_windows) {
        if (window.destroyed || window.invalid.empty() || (only != 0 && window.id != only)) continue;
        // One repaint per call, and the loop ends there: a handler that creates a window
        // invalidates the deque's iterators, though not the reference Paint works with.
        Paint(window);
        return true;
    }
    return false;
}

bool HeadlessDesktop::TakeTimer(WindowId only)
{
    const std::optional<WindowMessage> message = m_queue.TakeTimer(only, m_clock.Milliseconds());
    if (!message) return false;
    Dispatch(*message);
    return true;
}

void HeadlessDesktop::Paint(HeadlessWindow& window)
{
    // The invalid area is taken before any handler runs, so whatever the handler invalidates while
    // painting waits for the next repaint instead of being lost.
    Painter painter(*this, window, std::move(window.invalid));
    window.invalid.clear();
    WindowMessage message;
    // Set by creation and by MoveTopMost, but not by Invalidate, so an ordinary repaint draws over
    // the old pixels.
    if (window.eraseBackground) {
        window.eraseBackground = false;
        message.kind = WindowMessageKind::EraseBackground;
        message.window = window.id;
        if (!Dispatch(message)) painter.Erase();
    }
    message.kind = WindowMessageKind::Paint;
    message.window = window.id;
    // Points to a local object, so the handler must not keep it beyond this message.
    message.painter = &painter;
    Dispatch(message);
}

std::optional<int64_t> HeadlessDesktop::NextDue(WindowId only) const
{
    std::optional<int64_t> next;
    const auto consider = [&next](int64_t due) { next = next ? std::min(*next, due) : due; };
    for (const ScriptedMessage& scripted : m_scripted) {
        // A scripted quit ends a wait for any window, so it counts below whatever `only` is.
        // Entries for other windows do not, since TakeScripted would skip them and the wait could
        // not move on.
        const bool forWindow = !scripted.quit && scripted.windowIndex < m_windows.size() &&
                               m_windows[scripted.windowIndex].id == only;
        if (only == 0 || scripted.quit || forWindow) consider(scripted.milliseconds);
    }
    if (const std::optional<int64_t> due = m_queue.NextTimerDue(only)) consider(*due);
    return next;
}

void HeadlessDesktop::MoveTopMost(WindowId id, const Rect& rect)
{
    HeadlessWindow* window = LiveWindow(id);
    // Moving to the same place keeps the pixels and causes no repaint.
    if (window == nullptr || rect == window->screenRect || rect.Width() < 0 || rect.Height() < 0) return;
    window->screenRect = rect;
    window->pixels.assign(static_cast<size_t>(rect.Area()), kBlackColour);
    // Replaces the older invalid parts, which were measured in the former client area.
    window->invalid.assign(1, {0, 0, rect.Width(), rect.Height()});
    window->eraseBackground = true;
}

void HeadlessDesktop::ShowFrame(WindowId id, const std::vector<uint32_t>& frame, uint32_t width, uint32_t height)
{
    HeadlessWindow* window = LiveWindow(id);
    if (window == nullptr) return;
    // Recorded even if the overlap of frame and window turns out empty.
    m_presents.push_back({m_clock.Milliseconds(), id});
    const uint32_t windowWidth = static_cast<uint32_t>(window->screenRect.Width());
    const uint32_t columns = std::min(width, windowWidth);
    const uint32_t rows = std::min(height, static_cast<uint32_t>(window->screenRect.Height()));
    for (uint32_t y = 0; y < rows; ++y) {
        // The two row lengths differ: with a frame 4 wide and a window 3 wide, row 1 starts at 4
        // in the frame and at 3 in the window. Pixels beyond the frame keep their old value.
        std::copy_n(frame.begin() + int64_t{y} * width, columns, window->pixels.begin() + int64_t{y} * windowWidth);
    }
}

PumpResult HeadlessDesktop::PumpMessage()
{
    // The order of these calls is the queue's priority. TakeScripted may return false having just
    // set m_quitPosted, which is why the flag is tested after it.
    if (TakePosted(0) || TakeScripted(0)) return PumpResult::Dispatched;
    if (m_quitPosted) {
        m_quitPosted = false;
        return PumpResult::Quit;
    }
    if (TakePaint(0) || TakeTimer(0)) return PumpResult::Dispatched;

    // Only a moved clock restarts the count; messages dispatched between idle calls do not. The
    // millionth idle call at one moment still returns Idle, the next one reports a stall as Quit.
    if (m_clock.SteadyNanoseconds() != m_lastIdleNanoseconds) {
        m_lastIdleNanoseconds = m_clock.SteadyNanoseconds();
        m_idlePumps = 0;
    }
    if (++m_idlePumps > kStallLimit) {
        m_stalled = true;
        m_journal.push_back("Stalled");
        return PumpResult::Quit;
    }
    return PumpResult::Idle;
}

bool HeadlessDesktop::WaitForMessage(WindowId window)
{
    for (;;) {
        if (TakePosted(window) || TakeScripted(window)) return true;
        if (m_quitPosted) {
            // Taking the quit message clears it, so one quit ends one wait or one pump loop.
            m_quitPosted = false;
            return false;
        }
        if (TakePaint(window) || TakeTimer(window)) return true;
        const std::optional<int64_t> next = NextDue(window);
        // Nothing is scheduled that could end the wait, so it gives up instead of looping forever.
        if (!next) {
            m_stalled = true;
            m_journal.push_back("Stalled");
            return false;
        }
        // With a timer due at 700 and a scripted message at 650, the clock goes to 650 and the
        // next round takes the scripted message.
        m_clock.AdvanceTo(*next);
    }
}

void HeadlessDesktop::PostQuit(int exitCode)
{
    // A flag, not a counter: several quits posted before the next pump arrive as one. The exit
    // code goes only to the journal.
    m_quitPosted = true;
    m_journal.push_back("PostQuit " + std::to_string(exitCode));
}

void HeadlessDesktop::PostUserMessage(WindowId window)
{
    WindowMessage message;
    message.kind = WindowMessageKind::User;
    message.window = window;
    m_queue.Post(message);
}

void HeadlessDesktop::SetTimer(WindowId window, uint32_t timerId, uint32_t milliseconds)
{
    // Setting a timer again restarts it under the same id. For a window that is gone, only the
    // removal takes place.
    m_queue.KillTimer(window, timerId);
    if (LiveWindow(window) != nullptr) m_queue.SetTimer(window, timerId, milliseconds, m_clock.Milliseconds());
}

void HeadlessDesktop::KillTimer(WindowId window, uint32_t timerId) { m_queue.KillTimer(window, timerId); }

void HeadlessDesktop::Invalidate(WindowId id, const Rect& rect)
{
    HeadlessWindow* window = LiveWindow(id);
    // Empty rectangles are left out because a single entry in the list is enough to trigger a
    // repaint.
    if (window != nullptr && !rect.IsEmpty()) window->invalid.push_back(rect);
}

void HeadlessDesktop::Update(WindowId id)
{
    HeadlessWindow* window = LiveWindow(id);
    // Paints within this call, ahead of everything waiting in the queue.
    if (window != nullptr && !window->invalid.empty()) Paint(*window);
}

void HeadlessDesktop::RestoreAndMaximize(WindowId) { m_journal.push_back("RestoreAndMaximize"); }

void HeadlessDesktop::HideCursor() { m_journal.push_back("HideCursor"); }

void HeadlessDesktop::ShowMessageBox(WindowId owner, const std::wstring& text, const std::wstring& caption,
                                     MessageIcon icon)
{
    // Returns at once; no message loop runs as it would for a real modal box.
    m_messageBoxes.push_back({owner, text, caption, icon});
    m_journal.push_back("ShowMessageBox");
}

MonitorId HeadlessDesktop::MonitorFromRect(const Rect& rect)
{
    MonitorId best = 0;
    int64_t bestArea = 0;
    for (size_t i = 0; i < m_config.displays.size(); ++i) {
        const DisplayDevice& display = m_config.displays[i];
        if (!display.attachedToDesktop || display.mirroring) continue;
        const int64_t area = rect.Intersect(DisplayRect(display)).Area();
        // Strictly greater, so of two displays covering equal areas the earlier one wins, and a
        // window of no area gets monitor 0.
        if (area > bestArea) {
            best = MonitorOfDisplay(i);
            bestArea = area;
        }
    }
    return best;
}

Rect HeadlessDesktop::MonitorRect(MonitorId monitor)
{
    // Monitor ids are the display index plus 1, which leaves 0 for none.
    if (monitor == 0 || monitor > m_config.displays.size()) return {};
    const DisplayDevice& display = m_config.displays[monitor - 1];
    if (!display.attachedToDesktop || display.mirroring) return {};
    return DisplayRect(display);
}

MonitorId HeadlessDesktop::MonitorFromWindow(WindowId window)
{
    const Rect rect = ScreenRectOf(window).value_or(Rect{});
    if (const MonitorId monitor = MonitorFromRect(rect)) return monitor;
    // Off every monitor: the one whose centre is nearest the window's.
    MonitorId nearest = 0;
    int64_t nearestDistance = 0;
    for (size_t i = 0; i < m_config.displays.size(); ++i) {
        const DisplayDevice& display = m_config.displays[i];
        if (!display.attachedToDesktop || display.mirroring) continue;
        const Rect displayRect = DisplayRect(display);
        // Compares the sums of opposite edges, twice the centres, to avoid halving. A display from
        // 0 to 1920 and a window from 2000 to 2100 give 1920 - 4100 = -2180, twice the real 1090.
        // The 64-bit sums cannot overflow.
        const int64_t dx = int64_t{displayRect.left} + displayRect.right - rect.left - rect.right;
        const int64_t dy = int64_t{displayRect.top} + displayRect.bottom - rect.top - rect.bottom;
        const int64_t distance = dx * dx + dy * dy;
        // The first usable display is taken unseen, and ties keep the earlier one. The result is 0
        // only if no display is usable.
        if (nearest == 0 || distance < nearestDistance) {
            nearest = MonitorOfDisplay(i);
            nearestDistance = distance;
        }
    }
    return nearest;
}

} // namespace platform::headless
