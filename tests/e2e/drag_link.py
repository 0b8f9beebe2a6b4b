# Another X client on the program's screen: a small window whose label drags
# a link (as text/uri-list and as text), as a browser's link does. Once it is
# shown, XTest rests the pointer on the given screen point (the user's pointer
# was last there), then presses the mouse on the label, moves back onto the
# point and lets go: the user's drag of a link onto the program's window.
# Usage: python3 drag_link.py URL X Y   (prints one JSON line with the outcome)
import ctypes
import json
import sys
import threading
import time

import gi
gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk, GLib, Gtk

url = sys.argv[1]
drop_x, drop_y = int(sys.argv[2]), int(sys.argv[3])
SOURCE_X, SOURCE_Y = 1300, 20
GRIP_X, GRIP_Y = SOURCE_X + 60, SOURCE_Y + 50
MOVES = 40
outcome = {'began': False, 'ended': False}

window = Gtk.Window(title='drag source')
window.move(SOURCE_X, SOURCE_Y)
window.set_default_size(280, 120)
box = Gtk.EventBox()
box.add(Gtk.Label(label='LINK ' + url))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY | Gdk.DragAction.LINK)
box.drag_source_add_uri_targets()
box.drag_source_add_text_targets()


def give_data(_widget, _context, data, _info, _time):
    if data.get_target().name() == 'text/uri-list':
        data.set_uris([url])
    else:
        data.set_text(url, -1)


def finish(key):
    outcome[key] = True
    if key == 'ended':
        GLib.timeout_add(300, Gtk.main_quit)


box.connect('drag-data-get', give_data)
box.connect('drag-begin', lambda *_: finish('began'))
box.connect('drag-end', lambda *_: finish('ended'))

x11 = ctypes.CDLL('libX11.so.6')
xtest = ctypes.CDLL('libXtst.so.6')
x11.XOpenDisplay.restype = ctypes.c_void_p


def drive():
    display = ctypes.c_void_p(x11.XOpenDisplay(None))

    def move(x, y):
        xtest.XTestFakeMotionEvent(display, -1, x, y, 0)
        x11.XFlush(display)
        time.sleep(0.03)

    def button(down):
        xtest.XTestFakeButtonEvent(display, 1, down, 0)
        x11.XFlush(display)

    move(drop_x, drop_y)
    move(drop_x + 3, drop_y + 3)
    time.sleep(0.3)
    move(GRIP_X, GRIP_Y)
    button(True)
    time.sleep(0.1)
    for i in range(1, MOVES + 1):
        move(GRIP_X + (drop_x - GRIP_X) * i // MOVES, GRIP_Y + (drop_y - GRIP_Y) * i // MOVES)
    # A pause and a last small move let the target answer the position first.
    time.sleep(0.3)
    move(drop_x + 2, drop_y + 2)
    time.sleep(0.3)
    button(False)


# The drag starts once the window is on the screen and drawn.
window.connect('map-event', lambda *_: GLib.timeout_add(500, lambda: threading.Thread(target=drive, daemon=True).start()))
GLib.timeout_add(15000, Gtk.main_quit)
window.show_all()
Gtk.main()
print(json.dumps(outcome), flush=True)
