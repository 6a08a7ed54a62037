#!/usr/bin/python3
# reader_dump.py PID: prints the accessible tree of the program with that
# process id as a screen reader gets it over AT-SPI, one node a line: its depth
# as indentation, its role, a tab, its name. Says nothing and fails when the
# program is not on the accessibility bus.
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def dump(node, depth):
    print("  " * depth + node.get_role_name() + "\t" + (node.get_name() or ""))
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            dump(child, depth + 1)


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is not None and application.get_process_id() == pid:
            dump(application, 0)
            return 0
    return 1


sys.exit(main())
