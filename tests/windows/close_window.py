#!/usr/bin/python3
"""Closes a top-level X window as a window manager's close button would: a
WM_DELETE_WINDOW message, which Wine turns into the window's SC_CLOSE command.

Usage: close_window.py TITLE-PART [SECONDS]
Waits up to SECONDS (default 30) for a window whose title contains TITLE-PART,
then asks it to close; exits 1 when no such window appeared.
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


def main():
    title_part = sys.argv[1]
    deadline = time.monotonic() + (float(sys.argv[2]) if len(sys.argv) > 2 else 30.0)
    screen = display.Display()
    root = screen.screen().root
    while time.monotonic() < deadline:
        window = find_window(root, title_part)
        if window is not None:
            protocols = screen.intern_atom("WM_PROTOCOLS")
            delete = screen.intern_atom("WM_DELETE_WINDOW")
            event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                                 data=(32, [delete, X.CurrentTime, 0, 0, 0]))
            window.send_event(event)
            screen.flush()
            return 0
        time.sleep(0.2)
    print(f"close_window.py: no window titled '{title_part}' appeared", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
