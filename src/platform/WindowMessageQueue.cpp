/*
 * Keeps posted messages and timers apart: posted ones leave oldest first, while timers are
 * searched for the earliest due. Nothing here waits or reads a clock, so every time passed in must
 * come from the same one.
 */
#include "platform/WindowMessageQueue.h"

#include <algorithm>

namespace platform {

std::optional<WindowMessage> WindowMessageQueue::TakePosted(WindowId only)
{
    const auto found = std::find_if(m_posted.begin(), m_posted.end(),
                                    [only](const WindowMessage& m) { return only == 0 || m.window == only; });
    if (found == m_posted.end()) return std::nullopt;
    // Copied out first, because erasing invalidates the iterator.
    const WindowMessage message = *found;
    m_posted.erase(found);
    return message;
}

void WindowMessageQueue::SetTimer(WindowId window, uint32_t timerId, uint32_t milliseconds, int64_t now)
{
    // Dropping the old entry first keeps a restarted timer from also running out on its old
    // schedule.
    KillTimer(window, timerId);
    const uint32_t interval = std::max(milliseconds, kMinTimerMilliseconds);
    m_timers.push_back({window, timerId, interval, now + interval});
}

void WindowMessageQueue::KillTimer(WindowId window, uint32_t timerId)
{
    std::erase_if(m_timers, [&](const Timer& timer) { return timer.window == window && timer.id == timerId; });
}

void WindowMessageQueue::KillTimers(WindowId window)
{
    std::erase_if(m_timers, [window](const Timer& timer) { return timer.window == window; });
}

std::optional<WindowMessage> WindowMessageQueue::TakeTimer(WindowId only, int64_t now)
{
    Timer* next = nullptr;
    for (Timer& timer : m_timers) {
        // The strict comparison lets the timer set first win when two are due at the same time.
        if (timer.due <= now && (only == 0 || timer.window == only) && (next == nullptr || timer.due < next->due)) {
            next = &timer;
        }
    }
    if (next == nullptr) return std::nullopt;
    // Counting from `now` drops missed periods: a 10 ms timer due at 100 but taken at 145 is next
    // due at 155.
    next->due = now + next->interval;
    WindowMessage message;
    message.kind = WindowMessageKind::Timer;
    message.window = next->window;
    message.timerId = next->id;
    return message;
}

std::optional<int64_t> WindowMessageQueue::NextTimerDue(WindowId only) const
{
    std::optional<int64_t> next;
    for (const Timer& timer : m_timers) {
        if (only == 0 || timer.window == only) next = next ? std::min(*next, timer.due) : timer.due;
    }
    return next;
}

} // namespace platform
