"""Reads a program's texts the way a screen reader does: over the AT-SPI accessibility bus.

    atspi_texts.py wait APP ROLE TEXT [SECONDS]
        waits until APP shows an object of ROLE (an AT-SPI role name such as "label") whose
        accessible name is TEXT; exits 0 once it does, 1 if it does not in time (10 s).
    atspi_texts.py dump APP
        prints, one per line, every name, description and text that the objects of APP offer.
    atspi_texts.py listen APP SECONDS
        for SECONDS, or until stopped, prints what objects of APP announce, one event per line:
        "name<TAB>NEW NAME" for a change of name (object:property-change:accessible-name),
        "text<TAB>ROLE<TAB>TEXT" for text inserted or deleted (object:text-changed) and
        "notification<TAB>NAME" for a notification that appears (object:state-changed:showing
        of an object with the role "notification"), which screen readers read out whatever has
        the focus. APP need not run yet. Prints "listening" first, once events are caught.
        Also registers as a keystroke listener, as a screen reader's key echo does, and prints
        "key<TAB>TEXT" for every key pressed that any application hands to the bus (under
        any modifiers), TEXT as the event carries it.

APP is the application's name on the bus (its program name). Texts are printed with their
line feeds as "\\n". Exit status 2: the bus or APP cannot be reached.
"""

import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def application(name, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == name:
                return app
        time.sleep(0.1)
    print(f"atspi_texts: no application {name!r} on the accessibility bus", file=sys.stderr)
    sys.exit(2)


def objects(root):
    todo = [root]
    while todo:
        obj = todo.pop()
        if obj is None:
            continue
        yield obj
        try:
            todo.extend(obj.get_child_at_index(i) for i in range(obj.get_child_count()))
        except GLib.Error:
            pass  # gone meanwhile


def texts(obj):
    found = []
    try:
        found += [obj.get_name() or "", obj.get_description() or ""]
        if "Text" in obj.get_interfaces():
            found.append(Atspi.Text.get_text(obj, 0, Atspi.Text.get_character_count(obj)))
    except GLib.Error:
        pass
    return [t for t in found if t]


def one_line(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n")


def wait(app_name, role, name, seconds=10.0):
    deadline = time.monotonic() + seconds
    app = application(app_name, seconds)
    while time.monotonic() < deadline:
        for obj in objects(app):
            try:
                if obj.get_role_name() == role and obj.get_name() == name:
                    return 0
            except GLib.Error:
                pass
        time.sleep(0.1)
    return 1


def dump(app_name):
    for obj in objects(application(app_name)):
        for text in texts(obj):
            print(one_line(text))
    return 0


def listen(app_name, seconds):
    def of_app(event):
        app = event.source.get_application()
        return app is not None and app.get_name() == app_name

    def changed(event):
        try:
            if not of_app(event):
                return
            if event.type.startswith("object:property-change:accessible-name"):
                print("name\t" + one_line(event.source.get_name() or ""), flush=True)
            elif event.type.startswith("object:state-changed:showing"):
                if event.detail1 and event.source.get_role() == Atspi.Role.NOTIFICATION:
                    print("notification\t" + one_line(event.source.get_name() or ""), flush=True)
            else:
                text = event.any_data if isinstance(event.any_data, str) else ""
                role = event.source.get_role_name()
                print("text\t" + role + "\t" + one_line(text), flush=True)
        except GLib.Error:
            pass

    kinds = [
        "object:property-change:accessible-name",
        "object:text-changed",
        "object:state-changed:showing",
    ]
    listener = Atspi.EventListener.new(changed)
    for kind in kinds:
        listener.register(kind)

    def pressed(event):
        if event.type == Atspi.EventType.KEY_PRESSED_EVENT:
            print("key\t" + one_line(event.event_string or ""), flush=True)
        return False  # the key goes on to the application

    keys = Atspi.DeviceListener.new(pressed)
    presses = 1 << int(Atspi.EventType.KEY_PRESSED_EVENT)
    # Shift, Caps Lock, Control, Alt and Meta, the modifiers Qt reports, in every combination.
    for mask in range(32):
        Atspi.register_keystroke_listener(
            keys, None, mask, presses, Atspi.KeyListenerSyncType.NOSYNC
        )
    print("listening", flush=True)
    GLib.timeout_add(int(seconds * 1000), Atspi.event_quit)
    Atspi.event_main()
    for kind in kinds:
        listener.deregister(kind)
    return 0


def main(argv):
    if Atspi.init() not in (0, 1):  # 1: already initialised
        print("atspi_texts: cannot reach the accessibility bus", file=sys.stderr)
        return 2
    if len(argv) in (4, 5) and argv[0] == "wait":
        return wait(argv[1], argv[2], argv[3], float(argv[4]) if len(argv) == 5 else 10.0)
    if len(argv) == 2 and argv[0] == "dump":
        return dump(argv[1])
    if len(argv) == 3 and argv[0] == "listen":
        return listen(argv[1], float(argv[2]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
