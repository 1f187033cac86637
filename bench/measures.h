#pragma once

// One measurement, in a process of its own: `tavelin-bench --child MODE [ARG]`. Prints one
// line of `name=value` pairs on its standard output (times in ms, memory in MiB).
//
// Modes:
//   stall-floor              window stall on an idle Qt event loop with a bare window
//   stall-wait K             window stall while the configurator waits, K silent candidates
//   stall-list               window stall while a 1,000-network list arrives and is shown
//   stall-verdict            window stall while the configurator waits for a verdict
//   stall-a11y-floor         window stall and AT-SPI round trips, accessibility on, bare window
//   stall-a11y-wait K        the same while the configurator waits, K silent candidates
//   stall-a11y-verdict       the same while the configurator waits for a verdict
//   cpu-floor                processor share of an idle Qt event loop with a bare window
//   cpu-wait K               processor share while the configurator waits, K silent candidates
//   cpu-wait-com             the same with the 256 names tried on Windows (failing at once)
//   cli-all K                tavelin-wifi configure --all against K sensors answering after 1 s
//   pty-rtt                  pseudo-terminal round trip (floor of byte to screen)
//   screen-presence          the sensor's 09 until the revealed controls are painted
//   screen-verdict           the sensor's 06 until the success text is painted
//   probe-floor              opening and probing one silent candidate by hand
//   notice-floor             the system's notice of a bare link made and removed
//   plug K                   the sensor linked in while the configurator waits, K silent
//                            candidates, at a random moment of its passes: until its first 08,
//                            and until "Appareil trouvé!" is painted
//   unplug                   the found sensor's link removed, its line still up: until the
//                            waiting text is painted
//   pass K                   one detection pass over K silent candidates
//   memory-passes [N]        resident memory after the first and the last of N (1,000) passes
//                            with one silent candidate, run back to back
//   startup-app SPAWN_NS     start-up to first paint and memory, the configurator's window
//   startup-bare SPAWN_NS    the same for a bare window of the same size
// SPAWN_NS: the steady clock, in ns, when the parent started the process.

#include <QByteArray>

namespace bench {

// argv[1] is "--child", argv[2] the mode.
int run_child(int argc, char* argv[]);

// The network names sent in the list phase: `count` names of realistic lengths (at most 32
// bytes, a few not ASCII), each ended by LF. Always the same list.
QByteArray network_names(int count);

}  // namespace bench
