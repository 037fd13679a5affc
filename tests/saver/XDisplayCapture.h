#pragma once
// A rectangle of an X display's screen, read through Xlib, for the tests of the Linux
// program's window.
#include <optional>
#include <string>

#include "PngImage.h"

namespace lumo::test {

// The pixels of `width` x `height` at (`left`, `top`) of the display's root window as
// ARGB; nothing when the display cannot be opened or read.
std::optional<PngImage> CaptureXDisplay(const std::string& display, int left, int top, int width, int height);

} // namespace lumo::test
