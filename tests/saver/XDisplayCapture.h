#pragma once
// A rectangle of an X display's screen, read through Xlib, and the display's pointer
// moved, for the tests of the Linux program's window.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PngImage.h"

namespace lumo::test {

// The pixels of `width` x `height` at (`left`, `top`) of the display's root window as
// ARGB; nothing when the display cannot be opened or read.
std::optional<PngImage> CaptureXDisplay(const std::string& display, int left, int top, int width, int height);

// Moves the display's pointer to each of `points` (screen positions) in turn, as a
// hand on the mouse would; false when the display cannot be opened.
bool MoveXPointer(const std::string& display, const std::vector<std::pair<int, int>>& points);

} // namespace lumo::test
