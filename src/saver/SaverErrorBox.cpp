/*
 * Moves and paints the box that carries the error text while the saver is in its error state. The
 * saver loop calls DrawErrorBox between messages; it places or moves the box of each monitor that
 * has a window and invalidates what changed. PaintWindow draws from the same errorBox and
 * m_errorText and changes neither, so all movement belongs in DrawErrorBox, however often a window
 * is painted.
 */
#include <algorithm>
#include <array>

#include "platform/Clock.h"
#include "saver/D3DScreensaver.h"

namespace {

constexpr int32_t kBoxWidth = 300;
constexpr int32_t kBoxHeight = 150;

// The position is kept as a float so that slow movement adds up; only here is it cut to whole
// pixels. With a width of 300, x = 810.7 gives left 810 and right 1110.
platform::Rect BoxRect(const ErrorBox& box)
{
    return {static_cast<int32_t>(box.x), static_cast<int32_t>(box.y), static_cast<int32_t>(box.x + box.width),
            static_cast<int32_t>(box.y + box.height)};
}

// Reverses `speed` when the next step would take the span [position, position + size)
// past `low` or `high`.
void Bounce(float position, float size, float& speed, float dt, int32_t low, int32_t high)
{
    const float next = position + speed * dt;
    // The sign of the speed is tested too, so a box already past an edge but heading back is not
    // turned round again. With high = 1920, size 300, position 1619, speed 192 and dt 0.01, the
    // far edge would reach 1920.92, so the speed becomes -192.
    if ((next + size > static_cast<float>(high) && speed > 0) || (next < static_cast<float>(low) && speed < 0)) {
        speed = -speed;
    }
}

// The four bands of `area` around `hole`; some may be empty.
std::array<platform::Rect, 4> AreaAround(const platform::Rect& area, const platform::Rect& hole)
{
    // Clamping bottom to at least top, and right to at least left, keeps the bands from inverting
    // when the hole lies partly or wholly outside. `area` itself must not be inverted, as
    // std::clamp needs low <= high. An area of 800 x 600 with a hole from (250, 225) to (550, 375)
    // gives full-width bands above 225 and below 375, and side bands 250 wide.
    const int32_t top = std::clamp(hole.top, area.top, area.bottom);
    const int32_t bottom = std::clamp(hole.bottom, top, area.bottom);
    const int32_t left = std::clamp(hole.left, area.left, area.right);
    const int32_t right = std::clamp(hole.right, left, area.right);
    return {{
        {area.left, area.top, area.right, top},
        {area.left, bottom, area.right, area.bottom},
        {area.left, top, left, bottom},
        {right, top, area.right, bottom},
    }};
}

} // namespace

void CD3DScreensaver::DrawErrorBox()
{
    // From now on only the painting of the windows shows anything.
    if (!m_targets.empty()) ReleaseScreenTargets();
    platform::WindowSystem& windows = m_platform.Windows();
    const int64_t now = platform::GetClock().SteadyNanoseconds() / 1'000'000;
    // The first call has no earlier time and gets dt = 0; later ones move the box by the time
    // really passed, whatever the loop's pace.
    const float dt = static_cast<float>(now - m_lastErrorBoxMilliseconds.value_or(now)) / 1000.0f;
    m_lastErrorBoxMilliseconds = now;
    // A text that is already set is kept; the code is looked up only when there is none.
    if (m_errorText.empty()) GetErrorMessage(m_errorCode, m_errorText);

    for (size_t i = 0; i < m_monitorCount; ++i) {
        MonitorRecord& monitor = m_monitors[i];
        if (monitor.window == 0) continue;
        const platform::Rect area =
            m_mode == SaverMode::Full ? windows.ScreenToClient(monitor.window, monitor.rect) : m_clientRect;
        ErrorBox& box = monitor.errorBox;

        // A width of 0 marks a box not placed yet. The first turn only places it; movement starts
        // with the next.
        if (box.width == 0) {
            if (m_mode == SaverMode::Preview) {
                // A preview is too small to bounce in: the box is the whole window.
                box = {0, 0, static_cast<float>(area.Width()), static_cast<float>(area.Height()), 0, 0};
                windows.Invalidate(monitor.window, windows.ClientRect(monitor.window));
                windows.Update(monitor.window);
            } else {
                // Centred, crossing a tenth of the width and a twentieth of the height each
                // second: a 1920 x 1080 area gives position (810, 465) and speeds 192 and 54.
                box = {static_cast<float>((area.left + area.right - kBoxWidth) / 2),
                       static_cast<float>((area.top + area.bottom - kBoxHeight) / 2),
                       static_cast<float>(kBoxWidth),
                       static_cast<float>(kBoxHeight),
                       static_cast<float>(area.Width()) / 10.0f,
                       static_cast<float>(area.Height()) / 20.0f};
            }
            continue;
        }
        if (m_mode == SaverMode::Preview) continue;

        const platform::Rect before = BoxRect(box);
        Bounce(box.x, box.width, box.xSpeed, dt, area.left, area.right);
        Bounce(box.y, box.height, box.ySpeed, dt, area.top, area.bottom);
        box.x += box.xSpeed * dt;
        box.y += box.ySpeed * dt;
        const platform::Rect after = BoxRect(box);
        // Steps of less than a pixel repaint nothing, but the float position has still advanced.
        // The size is constant, so left and top are enough to compare.
        if (after.left == before.left && after.top == before.top) continue;
        windows.Invalidate(monitor.window, before);
        windows.Invalidate(monitor.window, after);
        windows.Update(monitor.window);
    }
}

void CD3DScreensaver::PaintWindow(platform::WindowId window, platform::Painter& painter)
{
    platform::WindowSystem& windows = m_platform.Windows();
    const platform::MonitorId monitorId = m_platform.Displays().MonitorFromWindow(window);
    const MonitorRecord* monitor = nullptr;
    for (size_t i = 0; i < m_monitorCount && monitor == nullptr; ++i) {
        if (m_monitors[i].monitor == monitorId) monitor = &m_monitors[i];
    }
    if (monitor == nullptr) return;

    const platform::Rect box = BoxRect(monitor->errorBox);
    painter.FillRect(box, platform::PaintBrush::Window);
    painter.FrameRect(box);
    platform::Rect textRect = box;
    // Centres the text vertically: in a box from 225 to 375, a measured height of 40 puts the top
    // at 280.
    textRect.top = (box.top + box.bottom - painter.MeasureText(m_errorText, box)) / 2;
    painter.DrawText(m_errorText, textRect);
    for (const platform::Rect& band : AreaAround(windows.ScreenToClient(window, monitor->rect), box)) {
        if (!band.IsEmpty()) painter.FillRect(band, platform::PaintBrush::Black);
    }
}
