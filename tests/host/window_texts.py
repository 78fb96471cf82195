#!/usr/bin/python3
# Prints, as JSON, the texts of the labels and buttons that the window "Tarnwick" and its
# dialogs show outside the page, read from the accessibility tree. With a second
# argument, first presses the shown button of that name (exit 3 when there is none).
import json
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi

SHOWN = (Atspi.StateType.SHOWING, Atspi.StateType.VISIBLE)
ROLES = {Atspi.Role.LABEL: 'label', Atspi.Role.PUSH_BUTTON: 'button'}


def shown(node):
    states = node.get_state_set()
    return all(states.contains(s) for s in SHOWN)


def walk(node, out, depth=0):
    try:
        kind = node.get_role()
    except gi.repository.GLib.Error:
        return  # a part of a page whose process is gone
    if depth > 12 or kind in (Atspi.Role.DOCUMENT_WEB, Atspi.Role.SCROLL_PANE):
        return
    role = ROLES.get(kind)
    if role and shown(node):
        out.append({'role': role, 'text': node.get_name(), 'node': node})
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, out, depth + 1)


def main():
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name().lower() == sys.argv[1].lower():
            walk(app, out)
    if len(sys.argv) > 2:
        press = [t['node'] for t in out if t['role'] == 'button' and t['text'] == sys.argv[2]]
        if not press:
            sys.exit(3)
        press[0].get_action_iface().do_action(0)
    print(json.dumps([{'role': t['role'], 'text': t['text']} for t in out], ensure_ascii=False))


main()
