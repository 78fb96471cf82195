#!/usr/bin/python3
# Prints, as JSON, the texts of the labels and buttons that the window "Tarnwick"
# shows outside its page, read from the accessibility tree.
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
    if depth > 12 or node.get_role() in (Atspi.Role.DOCUMENT_WEB, Atspi.Role.SCROLL_PANE):
        return
    role = ROLES.get(node.get_role())
    if role and shown(node):
        out.append({'role': role, 'text': node.get_name()})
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
    print(json.dumps(out, ensure_ascii=False))


main()
