#!/usr/bin/python3
"""What the smoke test asks of the X display the program runs on.

  xwindow.py close TITLE-PART [SECONDS]
      Waits up to SECONDS (default 30) for a top-level window whose title contains
      TITLE-PART and closes it as a window manager's close button would: with a
      WM_DELETE_WINDOW message, which Wine turns into the window's SC_CLOSE command.
      Then waits, within the same SECONDS, for the window to go, asking again every
      few seconds as a user would click again: now and then (about one run in fifteen
      on two cores) the first message sent to a window that has just drawn its first
      frames never reaches Wine's event handling, and the program never hears of it.
      Exits 1 when no such window appeared or it did not go.
  xwindow.py pixels RED GREEN BLUE
      Prints how many pixels of the screen have that colour, give or take 16 in
      each channel.
"""
import sys
import time

from Xlib import X, display, protocol


def find_window(root, title_part):
    for child in root.query_tree().children:
        try:
            name = child.get_wm_name()
        except Exception:  # the window went away while we looked
            continue
        if isinstance(name, bytes):
            name = name.decode("latin-1")
        if name and title_part in name:
            return child
    return None


def send_delete(screen, window):
    protocols = screen.intern_atom("WM_PROTOCOLS")
    delete = screen.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event)
    screen.flush()


def is_shown(root, window):
    return any(child.id == window.id for child in root.query_tree().children)


RESEND_SECONDS = 5.0


def close(screen, title_part, seconds):
    root = screen.screen().root
    deadline = time.monotonic() + seconds
    window = None
    while window is None:
        window = find_window(root, title_part)
        if window is None:
            if time.monotonic() >= deadline:
                print(f"xwindow.py: no window titled '{title_part}' appeared", file=sys.stderr)
                return 1
            time.sleep(0.2)
    next_send = time.monotonic()
    while is_shown(root, window):
        now = time.monotonic()
        if now >= deadline:
            print(f"xwindow.py: the window titled '{title_part}' did not close", file=sys.stderr)
            return 1
        if now >= next_send:
            send_delete(screen, window)
            next_send = now + RESEND_SECONDS
        time.sleep(0.2)
    return 0


def count_pixels(screen, colour):
    root = screen.screen().root
    geometry = root.get_geometry()
    image = root.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    count = 0
    # 32 bits a pixel on a 24-bit screen: blue, green, red, unused.
    for offset in range(0, len(data) - 3, 4):
        pixel = (data[offset + 2], data[offset + 1], data[offset])
        if all(abs(have - want) <= 16 for have, want in zip(pixel, colour)):
            count += 1
    print(count)
    return 0


def main():
    screen = display.Display()
    if len(sys.argv) >= 3 and sys.argv[1] == "close":
        return close(screen, sys.argv[2], float(sys.argv[3]) if len(sys.argv) > 3 else 30.0)
    if len(sys.argv) == 5 and sys.argv[1] == "pixels":
        return count_pixels(screen, [int(channel) for channel in sys.argv[2:5]])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
