/*
 * Reads pixels from an X display's root window and moves its pointer, opening a separate
 * connection for each call and closing it before returning.
 */
#include "XDisplayCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace lumo::test {

std::optional<PngImage> CaptureXDisplay(const std::string& display, int left, int top, int width, int height)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) return std::nullopt;
    // The rectangle must lie within the root window, or the server answers with an error that
    // Xlib's default handler ends the process on.
    XImage* image = XGetImage(connection, DefaultRootWindow(connection), left, top, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    std::optional<PngImage> capture;
    if (image != nullptr) {
        capture = PngImage{static_cast<uint32_t>(width), static_cast<uint32_t>(height), {}};
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Keeps the low 24 bits and forces the top byte to opaque; pixels go in row by
                // row.
                capture->pixels.push_back(0xFF000000 | (XGetPixel(image, x, y) & 0xFFFFFF));
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(connection);
    return capture;
}

bool MoveXPointer(const std::string& display, const std::vector<std::pair<int, int>>& points)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) return false;
    for (const auto& [x, y] : points) {
        XWarpPointer(connection, 0, DefaultRootWindow(connection), 0, 0, 0, 0, x, y);
        // Waits until the server has handled this move, so the points are visited one by one.
        XSync(connection, False);
    }
    XCloseDisplay(connection);
    return true;
}

} // namespace lumo::test
