/*
 * Feeds the saver's message handler from three sources: the queue of posted messages and timers,
 * SDL's events, and the areas of windows that need painting. PumpMessage and WaitForMessage take
 * at most one piece of work per call, in the order posted, SDL events, quit, paint, timers, and
 * pass it on through Dispatch. A window's record in m_windows decides whether its id is still
 * live, so ids are looked up again where a handler may have run. Painting goes into a pixel buffer
 * kept per window, which reaches the screen only while no render device shows there.
 */
#include "platform/sdl/SdlWindows.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <utility>

#include "foundation/TextEncoding.h"
#include "platform/WindowPixels.h"
#include "platform/sdl/SdlKeyMap.h"
#include "platform/sdl/SdlText.h"

namespace platform::sdl {
namespace {

// The painted text's letters: about the height of the Windows dialog font.
constexpr uint32_t kPaintTextPixels = 15;
// Windows reports a hand's move of the mouse as the cursor positions along its way; SDL
// reports only where the pointer is when it looks (X merges the pointer's motion). So a
// motion is reported as up to this many positions on its way, a pixel apart: a move of a
// few pixels ends the full-screen saver as on Windows (its sixth new position does), a
// report that moved nothing counts once.
constexpr int32_t kSdlMousePathPoints = 8;
// WaitForMessage looks at the queue at least this often.
constexpr int kSdlWaitMilliseconds = 50;

// SDL gives a corner and a size, Rect holds edges: x 10 and w 100 become left 10 and right 110.
Rect FromSdlRect(const SDL_Rect& rect) { return {rect.x, rect.y, rect.x + rect.w, rect.y + rect.h}; }

// Each KMOD mask covers the left and the right key, so either one sets the modifier.
uint32_t SdlModifiers(Uint16 held)
{
    uint32_t modifiers = 0;
    if ((held & KMOD_SHIFT) != 0) modifiers |= modifier::kShift;
    if ((held & KMOD_CTRL) != 0) modifiers |= modifier::kControl;
    if ((held & KMOD_ALT) != 0) modifiers |= modifier::kAlt;
    return modifiers;
}

} // namespace

// Draws into a window's pixels, clipped to its client area and to what was invalid when
// the repaint began.
class SdlWindows::Painter final : public platform::Painter {
public:
    // `pixels` must outlive the painter and hold width * height values. `glyphs` may be null: text
    // then measures 0 high and draws nothing, while fills and frames still work.
    Painter(std::vector<uint32_t>& pixels, int32_t width, int32_t height, std::vector<Rect> clip,
            GlyphRasteriser* glyphs)
        : m_pixels(pixels, width, height, std::move(clip)), m_glyphs(glyphs)
    {
    }

    void FillRect(const Rect& rect, PaintBrush brush) override
    {
        m_pixels.Fill(rect, brush == PaintBrush::Window ? kPaintWindowColour : kPaintBlackColour);
    }

    void FrameRect(const Rect& rect) override { m_pixels.Frame(rect, kPaintBlackColour); }

    int32_t MeasureText(const std::wstring& text, const Rect& rect) override
    {
        if (m_glyphs == nullptr) return 0;
        // The rectangle's width is where lines break; its height plays no part. DrawText breaks
        // with the same call, so the height measured here is the height drawn there: three lines
        // of 17 pixels give 51.
        return static_cast<int32_t>(BreakSdlText(*m_glyphs, text, rect.Width()).size()) * LineHeight();
    }

    // Black letters over what is there, each line centred.
    void DrawText(const std::wstring& text, const Rect& rect) override
    {
        if (m_glyphs == nullptr) return;
        int32_t top = rect.top;
        for (const std::wstring& line : BreakSdlText(*m_glyphs, text, rect.Width())) {
            // A line that cannot be measured counts as empty: it is not drawn, but still takes its
            // height below.
            const TextExtent extent = m_glyphs->MeasureText(line).value_or(TextExtent{});
            // The canvas is made anew in the size of each line, and the coverage read afterwards
            // is that of this line alone.
            if (extent.width > 0 && m_glyphs->CreateCanvas(static_cast<uint32_t>(extent.width),
                                                           static_cast<uint32_t>(extent.height)) &&
                m_glyphs->DrawText(0, 0, line)) {
                DrawCoverage(rect.left + (rect.Width() - extent.width) / 2, top, extent);
            }
            top += LineHeight();
        }
    }

private:
    // Needs m_glyphs; both callers return first when it is null.
    int32_t LineHeight() const { return m_glyphs->MeasureText(L" ").value_or(TextExtent{}).height; }

    // Expects the canvas to be exactly `extent` in size, since the row length used to index the
    // coverage is the extent's width.
    void DrawCoverage(int32_t left, int32_t top, const TextExtent& extent)
    {
        const std::vector<uint8_t>& coverage = m_glyphs->Coverage();
        for (int32_t y = 0; y < extent.height; ++y) {
            for (int32_t x = 0; x < extent.width; ++x) {
                const uint32_t ink = coverage[static_cast<size_t>(y) * extent.width + x];
                // Inside has to be asked before At: the line may reach beyond the window or the
                // clip.
                if (ink == 0 || !m_pixels.Inside(left + x, top + y)) continue;
                uint32_t& pixel = m_pixels.At(left + x, top + y);
                uint32_t blended = kPaintBlackColour;
                // Black ink adds no colour, it only dims what is there: a channel of 200 under ink
                // 51 becomes 200 * 204 / 255 = 160, under ink 255 it becomes 0. The top byte is
                // not blended and stays that of kPaintBlackColour.
                for (const int shift : {16, 8, 0}) {
                    blended |= (((pixel >> shift) & 0xFF) * (255 - ink) / 255) << shift;
                }
                pixel = blended;
            }
        }
    }

    WindowPixels m_pixels;
    GlyphRasteriser* m_glyphs;
};

SdlWindows::SdlWindows(SdlRendererKind renderer) : m_rendererKind(renderer), m_glyphs(CreateGlyphRasteriser())
{
    // Without the font the rasteriser is dropped, so a non-null m_glyphs also means that a font is
    // selected; the Painter tests nothing else.
    if (m_glyphs && !m_glyphs->SelectFont({L"Arial", kPaintTextPixels, false, false})) m_glyphs.reset();
}

// Closes what is left without dispatching Destroy messages. The order matters: a texture belongs
// to its renderer and a renderer to its window, so each goes before its owner, and the record goes
// last because `window` refers into it.
SdlWindows::~SdlWindows()
{
    while (!m_windows.empty()) {
        Window& window = *m_windows.front();
        if (window.paintTexture != nullptr) SDL_DestroyTexture(window.paintTexture);
        if (window.renderer != nullptr) SDL_DestroyRenderer(window.renderer);
        SDL_DestroyWindow(window.window);
        m_windows.pop_front();
    }
}

// Null for 0, for a window already destroyed and for one not made here. The pointer survives
// additions to and removals from the deque, which holds the records by pointer, but not the
// destruction of its own window.
SdlWindows::Window* SdlWindows::LiveWindow(WindowId id)
{
    for (const std::unique_ptr<Window>& window : m_windows) {
        if (window->id == id) return window.get();
    }
    return nullptr;
}

void SdlWindows::SetDeviceShowing(WindowId id, bool showing)
{
    // A count instead of a flag: when a second device starts before the first one stops, it goes
    // 1, 2, 1 and painting stays hidden. Starts and stops must therefore balance.
    if (Window* window = LiveWindow(id)) window->devices += showing ? 1 : -1;
}

bool SdlWindows::TakeUncovered(WindowId id)
{
    Window* window = LiveWindow(id);
    if (window == nullptr) return false;
    // Reading clears the flag, so several exposures between two calls are reported as one.
    return std::exchange(window->uncovered, false);
}

SDL_Renderer* SdlWindows::RendererOf(WindowId id)
{
    Window* window = LiveWindow(id);
    if (window == nullptr) return nullptr;
    if (window->renderer == nullptr) {
        // The index -1 lets SDL take the first driver that fits the flags. A failure leaves the
        // pointer null, so the next call tries again. The window's record owns the renderer;
        // callers only borrow it.
        const Uint32 flags =
            m_rendererKind == SdlRendererKind::Software ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED;
        window->renderer = SDL_CreateRenderer(window->window, -1, flags);
    }
    return window->renderer;
}

WindowId SdlWindows::CreateSaverWindow(WindowKind kind, WindowId, const Rect& rect, const std::wstring& caption)
{
    // A refusal here returns 0 without setting m_windowFailed, so asking for a preview does not
    // make the pump quit.
    if (kind == WindowKind::Preview || rect.Width() <= 0 || rect.Height() <= 0) return 0;
    Uint32 flags = SDL_WINDOW_SHOWN;
    if (kind == WindowKind::FullScreen) flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* handle = SDL_CreateWindow(utils::WideToUtf8(caption).c_str(), rect.left, rect.top, rect.Width(), rect.Height(), flags);
    if (handle == nullptr) {
        std::fprintf(stderr, "lumoscrive: cannot open a window: %s\n", SDL_GetError());
        // Remembered for the pump, which quits on it only while no window is open: if one of two
        // windows fails, the other keeps the saver running.
        m_windowFailed = true;
        return 0;
    }
    auto window = std::make_unique<Window>();
    window->id = SDL_GetWindowID(handle);
    window->window = handle;
    // The whole window starts invalid, which brings its first paint. ClientRect asks SDL by id, so
    // it works before the record is in m_windows; Invalidate would not find the window yet.
    window->invalid.push_back(ClientRect(window->id));
    m_windows.push_back(std::move(window));
    return m_windows.back()->id;
}

// Relative to the window itself, so left and top are 0. An id SDL does not know gives an empty
// rectangle.
Rect SdlWindows::ClientRect(WindowId id)
{
    SDL_Window* window = SDL_GetWindowFromID(static_cast<Uint32>(id));
    if (window == nullptr) return {};
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    return {0, 0, width, height};
}

Rect SdlWindows::ScreenToClient(WindowId id, const Rect& rect)
{
    int x = 0;
    int y = 0;
    // For a window at 100,50 a left edge of 150 becomes 50. An unknown id leaves the offset at 0
    // and the rectangle as it was.
    if (SDL_Window* window = SDL_GetWindowFromID(static_cast<Uint32>(id))) SDL_GetWindowPosition(window, &x, &y);
    return {rect.left - x, rect.top - y, rect.right - x, rect.bottom - y};
}

void SdlWindows::MoveTopMost(WindowId id, const Rect& rect)
{
    Window* window = LiveWindow(id);
    if (window == nullptr || rect.IsEmpty()) return;
    SDL_SetWindowPosition(window->window, rect.left, rect.top);
    SDL_SetWindowSize(window->window, rect.Width(), rect.Height());
    // Takes the size SDL now reports, not `rect`, since the window system may have granted another
    // one.
    Invalidate(id, ClientRect(id));
}

// An empty result leaves the message to default processing, which HandleWindowEvent supplies for
// Close and Paint for EraseBackground. Without a handler the same defaults apply.
std::optional<intptr_t> SdlWindows::Dispatch(const WindowMessage& message)
{
    if (m_handler == nullptr) return std::nullopt;
    return m_handler->HandleWindowMessage(message);
}

void SdlWindows::DestroyWindow(WindowId id)
{
    const auto found = std::find_if(m_windows.begin(), m_windows.end(),
                                    [id](const std::unique_ptr<Window>& window) { return window->id == id; });
    if (found == m_windows.end()) return;
    // The record leaves the list before the handler hears of it, so during Destroy the id is no
    // longer live and calls that look it up do nothing. This local pointer keeps the SDL objects
    // reachable until they are freed below.
    std::unique_ptr<Window> window = std::move(*found);
    m_windows.erase(found);
    // TakeTimer dispatches without checking for a live window, so no timer may outlast its window.
    m_queue.KillTimers(id);
    // The saver gives up the window's device (and its textures) here, while the renderer
    // they belong to still exists.
    WindowMessage message;
    message.kind = WindowMessageKind::Destroy;
    message.window = id;
    Dispatch(message);
    if (window->paintTexture != nullptr) SDL_DestroyTexture(window->paintTexture);
    if (window->renderer != nullptr) SDL_DestroyRenderer(window->renderer);
    SDL_DestroyWindow(window->window);
}

// True means that a message went to the handler, which ends the caller's pump step; false lets it
// go on to the next event.
bool SdlWindows::HandleWindowEvent(const SDL_WindowEvent& event)
{
    WindowMessage message;
    message.window = event.windowID;
    // Events of a window may still be queued after it was destroyed.
    if (LiveWindow(message.window) == nullptr) return false;
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        message.kind = WindowMessageKind::SystemCommand;
        message.command = SystemCommand::Close;
        // A handler that returns any value, even 0, has dealt with the command and keeps the
        // window open.
        if (!Dispatch(message)) DestroyWindow(message.window);
        return true;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // Both ways of drawing are told: the flag is for a render device, the invalid area for the
        // painted pixels. Painting waits until the events are drained, so a burst of exposures
        // costs one paint.
        LiveWindow(message.window)->uncovered = true;
        Invalidate(message.window, ClientRect(message.window));
        return false;
    case SDL_WINDOWEVENT_ENTER:
        message.kind = WindowMessageKind::SetCursor;
        Dispatch(message);
        return true;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        m_focusLeft = false;
        return false;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // Only noted here: a switch between two of the saver's windows also sends this event, and
        // TakeFocusLoss tells the cases apart.
        m_focusLeft = true;
        return false;
    default:
        return false;
    }
}

bool SdlWindows::HandleEvent(const SDL_Event& event)
{
    WindowMessage message;
    switch (event.type) {
    case SDL_QUIT:
        // The session ends, or SIGINT, SIGTERM or SIGHUP came: the saver ends as it does
        // when the system suspends, through its final clean-up, and quits in any case.
        if (!m_windows.empty()) {
            message.kind = WindowMessageKind::Suspend;
            message.window = m_windows.front()->id;
            Dispatch(message);
        }
        PostQuit(0);
        // False although a message may have gone out, so that the pump keeps draining events and
        // then finds the quit flag.
        return false;
    case SDL_WINDOWEVENT:
        return HandleWindowEvent(event.window);
    case SDL_MOUSEMOTION:
        message.window = event.motion.windowID;
        if (LiveWindow(message.window) == nullptr) return false;
        message.kind = WindowMessageKind::SetCursor;
        Dispatch(message);
        DispatchMousePath(message.window, event.motion);
        return true;
    case SDL_MOUSEBUTTONDOWN:
        message.window = event.button.windowID;
        message.kind = WindowMessageKind::MouseButtonDown;
        break;
    case SDL_KEYDOWN:
        message.window = event.key.windowID;
        message.kind = WindowMessageKind::KeyDown;
        message.key = MapSdlScancode(event.key.keysym.scancode).virtualKey;
        message.modifiers = SdlModifiers(event.key.keysym.mod);
        // A key without a virtual-key code is dropped and does not count as a message.
        if (message.key == 0) return false;
        break;
    default:
        return false;
    }
    // Mouse buttons and keys share this check; it also drops input that belongs to none of the
    // saver's windows, such as window id 0.
    if (LiveWindow(message.window) == nullptr) return false;
    Dispatch(message);
    return true;
}

void SdlWindows::DispatchMousePath(WindowId window, const SDL_MouseMotionEvent& motion)
{
    const int32_t distance = std::max(std::abs(motion.xrel), std::abs(motion.yrel));
    // At least 1, so that a motion of no distance still sends one position and the divisions below
    // have no zero divisor.
    const int32_t points = std::clamp(distance, 1, kSdlMousePathPoints);
    WindowMessage message;
    message.kind = WindowMessageKind::MouseMove;
    message.window = window;
    // Counts down to 0 so that the last position is exactly where the pointer is. Ending at x 100,
    // an xrel of 3 gives 98, 99, 100; an xrel of 80 gives eight positions, 30, 40 and so on to
    // 100. The starting point is left out, as the motion before it ended there.
    for (int32_t point = points - 1; point >= 0; --point) {
        message.x = motion.x - motion.xrel * point / points;
        message.y = motion.y - motion.yrel * point / points;
        Dispatch(message);
    }
}

bool SdlWindows::TakePosted(WindowId only)
{
    const std::optional<WindowMessage> message = m_queue.TakePosted(only);
    if (!message) return false;
    // A message whose window has gone is swallowed, yet the result is true: the queue did shrink,
    // and the caller simply pumps again.
    if (LiveWindow(message->window) != nullptr) Dispatch(*message);
    return true;
}

// To be called once SDL's queue is empty. The flag says that focus left some window; SDL's present
// focus says whether another of the saver's windows has it now.
bool SdlWindows::TakeFocusLoss()
{
    if (!m_focusLeft) return false;
    m_focusLeft = false;
    SDL_Window* focus = SDL_GetKeyboardFocus();
    if (focus != nullptr && LiveWindow(SDL_GetWindowID(focus)) != nullptr) return false;
    if (m_windows.empty()) return false;
    WindowMessage message;
    message.kind = WindowMessageKind::ActivateApp;
    // The message concerns the whole program, so one window receives it for all, the oldest one
    // left.
    message.window = m_windows.front()->id;
    message.active = false;
    Dispatch(message);
    return true;
}

// With `only` 0 any window will do, and the oldest invalid one goes first.
bool SdlWindows::TakePaint(WindowId only)
{
    for (const std::unique_ptr<Window>& window : m_windows) {
        if (window->invalid.empty() || (only != 0 && window->id != only)) continue;
        Paint(*window);
        // The loop must end after a paint: the handler ran inside it and may have changed
        // m_windows.
        return true;
    }
    return false;
}

bool SdlWindows::TakeTimer(WindowId only)
{
    // Due times are compared with the clock SetTimer used, SDL's milliseconds; another clock in
    // either place would fire timers at the wrong time.
    const std::optional<WindowMessage> message = m_queue.TakeTimer(only, static_cast<int64_t>(SDL_GetTicks64()));
    if (!message) return false;
    Dispatch(*message);
    return true;
}

void SdlWindows::Paint(Window& window)
{
    const Rect client = ClientRect(window.id);
    const size_t pixels = static_cast<size_t>(client.Area());
    // The count alone does not show each change of shape: 100 x 50 and 50 x 100 both have 5000
    // pixels, but rows of different length.
    if (window.pixels.size() != pixels || window.paintWidth != client.Width()) {
        window.pixels.assign(pixels, kPaintBlackColour);
        window.paintWidth = client.Width();
        window.paintHeight = client.Height();
        window.eraseBackground = true;
    }
    Painter painter(window.pixels, client.Width(), client.Height(), std::move(window.invalid), m_glyphs.get());
    // A moved-from vector may hold anything, so it is cleared explicitly, and before the handler
    // runs: what the handler invalidates while painting then stays for the next paint.
    window.invalid.clear();
    WindowMessage message;
    message.window = window.id;
    if (window.eraseBackground) {
        // Once per buffer: later paints draw over the pixels that are kept. The handler gets no
        // painter with this message, so the black fill is what clears the window when it declines.
        window.eraseBackground = false;
        message.kind = WindowMessageKind::EraseBackground;
        if (!Dispatch(message)) painter.FillRect(client, PaintBrush::Black);
    }
    message.kind = WindowMessageKind::Paint;
    message.painter = &painter;
    Dispatch(message);
    // What a device shows is not painted over.
    if (window.devices == 0) ShowPainted(window);
}

void SdlWindows::ShowPainted(Window& window)
{
    SDL_Renderer* renderer = RendererOf(window.id);
    // An empty buffer, from a window without area, has nothing to make a texture of.
    if (renderer == nullptr || window.pixels.empty()) return;
    if (window.paintTexture != nullptr) {
        int width = 0;
        int height = 0;
        SDL_QueryTexture(window.paintTexture, nullptr, nullptr, &width, &height);
        // A texture cannot change its size, so after a resize it is replaced.
        if (width != window.paintWidth || height != window.paintHeight) {
            SDL_DestroyTexture(window.paintTexture);
            window.paintTexture = nullptr;
        }
    }
    if (window.paintTexture == nullptr) {
        // The format matches the buffer, one 32-bit ARGB value per pixel. Static access suits a
        // texture that is filled by whole uploads.
        window.paintTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                                window.paintWidth, window.paintHeight);
        if (window.paintTexture == nullptr) return;
    }
    // The last argument is a row's length in bytes: 640 pixels make 2560.
    SDL_UpdateTexture(window.paintTexture, nullptr, window.pixels.data(), window.paintWidth * 4);
    // Lets SDL scale the picture where the renderer's output has another size in pixels than the
    // window. The setting stays on the renderer, which the window's render device uses too.
    SDL_RenderSetLogicalSize(renderer, window.paintWidth, window.paintHeight);
    SDL_RenderCopy(renderer, window.paintTexture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

PumpResult SdlWindows::PumpMessage()
{
    if (TakePosted(0)) return PumpResult::Dispatched;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        // Events that mean nothing to the saver are passed over within the same call, so that they
        // do not count as work done.
        if (HandleEvent(event)) return PumpResult::Dispatched;
    }
    // Asked only now, with the queue drained, when the gain that may follow a loss has been seen.
    if (TakeFocusLoss()) return PumpResult::Dispatched;
    if (m_quitPosted || (m_windowFailed && m_windows.empty())) {
        // A posted quit is reported once. A failed window with none left is not reset and gives
        // Quit on each call.
        m_quitPosted = false;
        return PumpResult::Quit;
    }
    // Last, when nothing else waits, so that invalid areas gather into one paint and a fast timer
    // cannot hold up input.
    if (TakePaint(0) || TakeTimer(0)) return PumpResult::Dispatched;
    return PumpResult::Idle;
}

// `window` narrows posted messages, paints and timers; SDL's events are handled for all windows,
// and one of any window can end the wait. False means quit, and nothing else does.
bool SdlWindows::WaitForMessage(WindowId window)
{
    for (;;) {
        if (TakePosted(window)) return true;
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            if (HandleEvent(event)) return true;
        }
        if (m_quitPosted || (m_windowFailed && m_windows.empty())) {
            m_quitPosted = false;
            return false;
        }
        if (TakePaint(window) || TakeTimer(window)) return true;
        // SDL's wait does not end for a message put into m_queue, so this limit is also the
        // longest such a message goes unnoticed.
        int wait = kSdlWaitMilliseconds;
        if (const std::optional<int64_t> due = m_queue.NextTimerDue(window)) {
            const auto now = static_cast<int64_t>(SDL_GetTicks64());
            // A timer due in 20 ms gives a wait of 20, one due in 400 gives 50. An overdue one
            // gives 0, since SDL would take -1 as a wait without end.
            wait = *due <= now ? 0 : static_cast<int>(std::min<int64_t>(*due - now, kSdlWaitMilliseconds));
        }
        // SDL has already removed this event from its queue, so it must be handled here or it
        // would be lost. On a timeout the loop looks at all the sources again.
        if (SDL_WaitEventTimeout(&event, wait) != 0 && HandleEvent(event)) return true;
    }
}

// Just a flag, without the exit code: the pump acts on it after the posted messages and events
// already waiting.
void SdlWindows::PostQuit(int) { m_quitPosted = true; }

void SdlWindows::PostUserMessage(WindowId window)
{
    WindowMessage message;
    message.kind = WindowMessageKind::User;
    message.window = window;
    // Queued without asking whether the window lives; TakePosted checks when it takes the message
    // out.
    m_queue.Post(message);
}

void SdlWindows::SetTimer(WindowId window, uint32_t timerId, uint32_t milliseconds)
{
    // Setting a timer again replaces it, so a window has one timer per id, and a window that is
    // gone ends up with none.
    m_queue.KillTimer(window, timerId);
    if (LiveWindow(window) != nullptr) {
        m_queue.SetTimer(window, timerId, milliseconds, static_cast<int64_t>(SDL_GetTicks64()));
    }
}

void SdlWindows::KillTimer(WindowId window, uint32_t timerId) { m_queue.KillTimer(window, timerId); }

void SdlWindows::Invalidate(WindowId id, const Rect& rect)
{
    Window* window = LiveWindow(id);
    // Areas pile up here until Paint takes them together as its clip. Empty ones are kept out,
    // because a non-empty list is what tells TakePaint and Update to paint.
    if (window != nullptr && !rect.IsEmpty()) window->invalid.push_back(rect);
}

// Paints at once, within the caller's own call, instead of in the pump's turn; without an invalid
// area it does nothing.
void SdlWindows::Update(WindowId id)
{
    Window* window = LiveWindow(id);
    if (window != nullptr && !window->invalid.empty()) Paint(*window);
}

void SdlWindows::RestoreAndMaximize(WindowId id)
{
    if (Window* window = LiveWindow(id)) {
        // First out of the minimised state, then to full size.
        SDL_RestoreWindow(window->window);
        SDL_MaximizeWindow(window->window);
    }
}

// SDL keeps one cursor state for the whole program, so this hides it over all windows.
void SdlWindows::HideCursor() { SDL_ShowCursor(SDL_DISABLE); }

void SdlWindows::ShowMessageBox(WindowId owner, const std::wstring& text, const std::wstring& caption,
                                MessageIcon icon)
{
    const std::string utf8Text = utils::WideToUtf8(text);
    const std::string utf8Caption = utils::WideToUtf8(caption);
    // Also where a box cannot be seen (no display, a terminal start).
    std::fprintf(stderr, "%s: %s\n", utf8Caption.c_str(), utf8Text.c_str());
    // An owner that is not live gives a box without a parent.
    Window* window = LiveWindow(owner);
    const Uint32 flags = icon == MessageIcon::Error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, utf8Caption.c_str(), utf8Text.c_str(), window ? window->window : nullptr);
}

std::vector<DisplayDevice> SdlWindows::ListDisplayDevices()
{
    std::vector<DisplayDevice> displays;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect bounds{};
        // A display that cannot be read is left out, but the others keep their numbers: if the
        // first fails, the list begins with "SDL Display 2".
        if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
        DisplayDevice display;
        const char* name = SDL_GetDisplayName(i);
        display.description = L"SDL Display " + std::to_wstring(i + 1);
        for (const char* c = name; c != nullptr && *c != '\0'; ++c) {
            display.monitorDescription += static_cast<wchar_t>(static_cast<unsigned char>(*c));
        }
        display.attachedToDesktop = true;
        display.primary = i == 0;
        display.x = bounds.x;
        display.y = bounds.y;
        display.width = bounds.w;
        display.height = bounds.h;
        displays.push_back(display);
    }
    return displays;
}

// Picks the display with the largest share of the rectangle, or 0 if it touches none; on a tie the
// lower number stays. With two displays 1920 wide side by side, a rectangle from 1800 to 2200 has
// 120 columns on the first and 280 on the second, so the result is 2.
MonitorId SdlWindows::MonitorFromRect(const Rect& rect)
{
    MonitorId best = 0;
    int64_t bestArea = 0;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        const int64_t area = rect.Intersect(MonitorRect(static_cast<MonitorId>(i + 1))).Area();
        if (area > bestArea) {
            best = static_cast<MonitorId>(i + 1);
            bestArea = area;
        }
    }
    return best;
}

MonitorId SdlWindows::MonitorFromWindow(WindowId id)
{
    Window* window = LiveWindow(id);
    const int index = window != nullptr ? SDL_GetWindowDisplayIndex(window->window) : 0;
    // Unlike MonitorFromRect this does not return 0: an unknown window, or SDL's negative error
    // index, gives monitor 1.
    return static_cast<MonitorId>(std::max(index, 0) + 1);
}

Rect SdlWindows::MonitorRect(MonitorId monitor)
{
    SDL_Rect bounds{};
    // Ids are SDL's display indices plus one, which leaves 0 free for no monitor. That and an
    // index SDL rejects give an empty rectangle.
    if (monitor == 0 || SDL_GetDisplayBounds(static_cast<int>(monitor - 1), &bounds) != 0) return {};
    return FromSdlRect(bounds);
}

} // namespace platform::sdl
