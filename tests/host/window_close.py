#!/usr/bin/python3
# Asks the window named argv[1] to close, as a window manager does when the user clicks
# its close button: a WM_DELETE_WINDOW message (Xvfb has no window manager to send it).
import ctypes
import re
import subprocess
import sys

# The largest window of that name: GDK's leader window and the drag's hidden window
# carry it too.
tree = subprocess.run(['xwininfo', '-root', '-tree', '-int'], capture_output=True, text=True, check=True).stdout
named = [line.split() for line in tree.splitlines() if f'"{sys.argv[1]}": (' in line]


def area(words):
    size = next(w for w in words if re.match(r'^\d+x\d+[+-]', w))
    width, height = re.match(r'^(\d+)x(\d+)', size).groups()
    return int(width) * int(height)


window = int(max(named, key=area)[0])


class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [('message', ClientMessage), ('pad', ctypes.c_long * 24)]


x = ctypes.CDLL('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x.XOpenDisplay(None)
if not display:
    sys.exit('no display')
event = Event()
event.message.type = 33  # ClientMessage
event.message.window = window
event.message.message_type = x.XInternAtom(display, b'WM_PROTOCOLS', 0)
event.message.format = 32
event.message.data[0] = x.XInternAtom(display, b'WM_DELETE_WINDOW', 0)
event.message.data[1] = 0  # CurrentTime
x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x.XFlush(display)
x.XCloseDisplay(display)
