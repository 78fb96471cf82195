#!/usr/bin/python3
# Drags files onto the screen point (x, y) as a file manager does: a window of its own
# offers them as text/uri-list, and the pointer (XTest) presses on it, moves to the
# point and lets go. Usage: drag_files.py X Y FILE...; exit 0 once the drop is done.
import ctypes
import sys

import gi

gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
from gi.repository import GLib, Gdk, Gtk  # noqa: E402

target_x, target_y = int(sys.argv[1]), int(sys.argv[2])
uris = [GLib.filename_to_uri(f, None) for f in sys.argv[3:]]

x = ctypes.CDLL('libX11.so.6')
xtst = ctypes.CDLL('libXtst.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XFlush.argtypes = [ctypes.c_void_p]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = x.XOpenDisplay(None)

window = Gtk.Window(title='fichiers')
box = Gtk.EventBox()
box.set_size_request(120, 120)
window.add(box)
window.move(0, 0)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new('text/uri-list', 0, 0)], Gdk.DragAction.COPY)
box.connect('drag-data-get', lambda w, ctx, data, info, time: data.set_uris(uris))
outcome = {'done': False}


def ended(*_):
    outcome['done'] = True
    GLib.timeout_add(300, Gtk.main_quit)


box.connect('drag-end', ended)
box.connect('drag-failed', lambda *a: outcome.update(failed=True) or False)


def pointer(steps):
    def step():
        if not steps:
            return False
        kind, a, b = steps.pop(0)
        if kind == 'move':
            xtst.XTestFakeMotionEvent(display, -1, a, b, 0)
        else:
            xtst.XTestFakeButtonEvent(display, 1, a, 0)
        x.XFlush(display)
        return True
    GLib.timeout_add(40, step)


def start():
    path = [('move', 60, 60), ('button', 1, 0)]
    for i in range(1, 31):
        path.append(('move', 60 + (target_x - 60) * i // 30, 60 + (target_y - 60) * i // 30))
    path += [('move', target_x + 1, target_y), ('move', target_x, target_y), ('move', target_x, target_y), ('button', 0, 0)]
    pointer(path)
    return False


window.show_all()
GLib.timeout_add(500, start)
GLib.timeout_add(30000, Gtk.main_quit)
Gtk.main()
sys.exit(0 if outcome['done'] and not outcome.get('failed') else 1)
