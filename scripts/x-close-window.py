#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Asks an X window to close as a window manager's close box does: a WM_DELETE_WINDOW client
# message (a bare Xvfb has no window manager to send it). Debian's python3 with python3-xlib.
#   scripts/x-close-window.py WINDOW_ID
import sys

from Xlib import X, display, protocol

d = display.Display()
window = d.create_resource_object("window", int(sys.argv[1], 0))
protocols = d.intern_atom("WM_PROTOCOLS")
delete = d.intern_atom("WM_DELETE_WINDOW")
event = protocol.event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
window.send_event(event, event_mask=X.NoEventMask)
d.flush()
