"""Times round trips to a program over the AT-SPI accessibility bus, as a screen reader makes them.

    atspi_round_trips.py APP SECONDS PAUSE_MS

Finds the application named APP on the bus (within 20 s), takes its window's first label (its
status line; the window itself if it has none), prints "ready", then for SECONDS asks that object
for its extents, one request after another with PAUSE_MS between them. Each request is a D-Bus
call that the program answers on its window's thread, so its round trip holds any time that
thread does not answer. Prints one line: "rtt_worst_ms=W rtt_p99_ms=P rtt_samples=N". Exit status
2 when APP cannot be found.
"""

import math
import pathlib
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# The application is found on the bus as the end-to-end test finds it (tests/e2e/atspi_texts.py).
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from atspi_texts import application  # noqa: E402


def first_label(window):
    todo = [window]
    while todo:
        obj = todo.pop(0)
        if obj is None:
            continue
        if obj.get_role() == Atspi.Role.LABEL:
            return obj
        todo.extend(obj.get_child_at_index(i) for i in range(obj.get_child_count()))
    return None


def main(argv):
    name, seconds, pause = argv[0], float(argv[1]), float(argv[2]) / 1000
    Atspi.init()
    app = application(name, 20)  # exits with status 2 when there is none
    window = app.get_child_at_index(0) if app.get_child_count() else None
    if window is None:
        print(f"atspi_round_trips: no window of {name!r} on the accessibility bus", file=sys.stderr)
        return 2
    target = first_label(window) or window
    print("ready", flush=True)
    trips = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        start = time.monotonic()
        Atspi.Component.get_extents(target, Atspi.CoordType.SCREEN)
        trips.append((time.monotonic() - start) * 1000)
        time.sleep(pause)
    trips.sort()
    p99 = trips[max(0, math.ceil(0.99 * len(trips)) - 1)]
    print(f"rtt_worst_ms={trips[-1]:.3f} rtt_p99_ms={p99:.3f} rtt_samples={len(trips)}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
