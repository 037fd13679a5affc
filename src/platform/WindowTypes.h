#pragma once
// The handles and rectangles the screensaver's seam speaks in. A handle is the
// operating system's own value (a window or monitor handle on Windows, a backend's
// number elsewhere); 0 always means none.
#include <algorithm>
#include <cstdint>

namespace platform {

using WindowId = uintptr_t;
using MonitorId = uintptr_t;

// A rectangle as Windows keeps one: left and top inside, right and bottom just outside.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    // Pixels covered; an empty rectangle covers none.
    int64_t Area() const { return IsEmpty() ? 0 : int64_t{Width()} * Height(); }
    // The part this shares with the other; empty when they do not meet.
    Rect Intersect(const Rect& other) const
    {
        return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                std::min(bottom, other.bottom)};
    }
    bool operator==(const Rect&) const = default;
};

} // namespace platform
