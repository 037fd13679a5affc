#pragma once
// The part of a window system's message queue that is the program's own: the messages
// it posted to its windows and its windows' timers. A backend takes from it between its
// other sources (input, repaints) in the order Windows keeps, and dispatches what it
// takes; times are the backend's milliseconds.
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/WindowSystem.h"

namespace platform {

class WindowMessageQueue {
public:
    // As on Windows, a timer never runs out more often than this.
    static constexpr uint32_t kMinTimerMilliseconds = 10;

    void Post(const WindowMessage& message) { m_posted.push_back(message); }
    // The oldest posted message for `only` (any window when 0).
    std::optional<WindowMessage> TakePosted(WindowId only);

    // A repeating timer from `now`; setting an id again restarts it.
    void SetTimer(WindowId window, uint32_t timerId, uint32_t milliseconds, int64_t now);
    void KillTimer(WindowId window, uint32_t timerId);
    // Forgets every timer of a window that is gone.
    void KillTimers(WindowId window);
    // The timer message of the earliest timer of `only` (any window when 0) that ran out
    // by `now`; that timer starts again from `now`.
    std::optional<WindowMessage> TakeTimer(WindowId only, int64_t now);
    // When the next timer of `only` (any window when 0) runs out.
    std::optional<int64_t> NextTimerDue(WindowId only) const;

private:
    struct Timer {
        WindowId window;
        uint32_t id;
        uint32_t interval;
        int64_t due;
    };

    std::deque<WindowMessage> m_posted;
    std::vector<Timer> m_timers;
};

} // namespace platform
