#!/usr/bin/env bash
# End-to-end run of the configurator: the real program on a virtual X display, driven with real
# X input (xdotool) as a user would, against tavelin-sim linked into /dev as tty.<unique name>.
#
#   e2e.sh PROGRAM SIMULATOR
#
# Along the way it reads the windows' texts as a screen reader does, over the AT-SPI
# accessibility bus (atspi_texts.py, beside this script).
#
# Exits 0 when the whole configuration went through, 77 (skipped) when it cannot run here
# (not root, Xvfb, xdotool, xwininfo or setxkbmap missing, another live tty.* or cu.* port in /dev,
# no session D-Bus, AT-SPI bus launcher or Python AT-SPI bindings), 1 otherwise, with the logs of
# both programs on stderr.
set -euo pipefail

skip() {
    echo "e2e: SKIPPED: $*" >&2
    exit 77
}
fail() {
    echo "e2e: FAILED: $*" >&2
    exit 1
}
step() { echo "e2e: $(date +%T.%3N) $*"; }

[ $# -eq 2 ] || { echo "usage: $0 PROGRAM SIMULATOR" >&2; exit 2; }
program=$1
simulator=$2
[ -x "$program" ] || fail "program not found: $program"
[ -x "$simulator" ] || fail "simulator not found: $simulator"

[ "$(id -u)" -eq 0 ] || skip "needs root: the program only looks for its sensor in /dev"
for tool in Xvfb xdotool xwininfo setxkbmap; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
done

# The program takes the first port that answers; another live one would compete with ours.
others=()
for entry in /dev/tty.* /dev/cu.*; do
    [ -e "$entry" ] && others+=("$entry")
done
[ ${#others[@]} -eq 0 ] || skip "other ports the program would probe are present: ${others[*]}"

export LC_ALL=C.UTF-8 # the password to type is in UTF-8
name=tavelin-e2e-$$
link=/dev/tty.$name
work=$(mktemp -d)
unset DISPLAY
xvfb_pid='' sim_pid='' app_pid='' bus_pid='' listen_pid=''

stop() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
cleanup() {
    local status=$?
    trap - EXIT INT TERM HUP
    if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
        if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
            import -display "$DISPLAY" -window root "$work/screen.png" 2>/dev/null &&
                echo "e2e: screen at the failure: $work/screen.png" >&2
        fi
        echo "--- simulator output" >&2
        cat "$work/sim.log" >&2 2>/dev/null || true
        echo "--- program output" >&2
        tail -n 50 "$work/app.log" >&2 2>/dev/null || true
        echo "--- accessibility events" >&2
        tail -n 50 "$work/a11y.log" >&2 2>/dev/null || true
    fi
    stop "$app_pid"
    stop "$sim_pid" # removes its link
    stop "$listen_pid"
    stop "$bus_pid" # the accessibility bus launcher goes with it
    stop "$xvfb_pid"
    [ -L "$link" ] && rm -f "$link"
    if [ "$status" -eq 0 ] || [ "$status" -eq 77 ] || ! [ -e "$work/screen.png" ]; then
        rm -rf "$work"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# wait_for WHAT SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds; fails after
# SECONDS, or at once if the program has died.
wait_for() {
    local what=$1 limit=$2
    shift 2
    local deadline=$((SECONDS + limit))
    until "$@"; do
        if [ -n "$app_pid" ] && ! kill -0 "$app_pid" 2>/dev/null; then
            fail "the program ended while waiting for $what"
        fi
        [ "$SECONDS" -lt "$deadline" ] || fail "gave up after ${limit} s waiting for $what"
        sleep 0.05
    done
}

sim_count() { grep -c -- "$1" "$work/sim.log" || true; }
sim_has() { [ "$(sim_count "$1")" -ge "$2" ]; }

# Windows are found by their exact title, among those mapped.
visible() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null; }
visible_count() { visible "$1" | wc -l; }
is_visible() { [ "$(visible_count "$1")" -ge 1 ]; }
is_gone() { [ "$(visible_count "$1")" -eq 0 ]; }

# origin WINDOW: "x y" of the window's content area on the screen.
origin() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
                             END { print x, y }'
}
size() { xwininfo -id "$1" | awk '/  Width:/ { w = $NF } /  Height:/ { h = $NF } END { print w "x" h }'; }

# click WINDOW X Y: a left click at (X, Y) of the window's content area.
click() {
    local ox oy
    read -r ox oy < <(origin "$1")
    xdotool mousemove $((ox + $2)) $((oy + $3)) click 1
}

# Without a window manager the program gives the keyboard to a window when it is clicked; keys
# typed before the X server has moved the focus would go to the window that had it.
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

# --- The accessibility bus: what a screen reader gets. A session D-Bus of our own, on which the
# AT-SPI bus launcher starts when first asked; accessibility switched on there as a screen
# reader does (org.a11y.Status IsEnabled), so that Qt's own switch is what is tested. A
# listener records the names announced and the text edits reported from the start.
a11y_reader=$(dirname "$0")/atspi_texts.py
a11y() { /usr/bin/python3 "$a11y_reader" "$@"; }
a11y_app=tavelin-configurateur # the program's application name, as the bus knows it
a11y_tools() {
    command -v dbus-daemon >/dev/null || skip "dbus-daemon is not installed"
    command -v dbus-send >/dev/null || skip "dbus-send is not installed"
    [ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is not installed"
    /usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
        skip "the Python AT-SPI bindings (python3-gi, gir1.2-atspi-2.0) are not installed"
}
a11y_start() {
    dbus-daemon --session --nofork --nopidfile --print-address=4 4>"$work/bus" >"$work/bus.log" 2>&1 &
    bus_pid=$!
    wait_for "session bus" 10 test -s "$work/bus"
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
    export DBUS_SESSION_BUS_ADDRESS
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
        variant:boolean:true >/dev/null || fail "could not switch accessibility on"
    # Started directly, not through the function: $! is then the listener itself, not a subshell
    # that would leave it running when stopped.
    /usr/bin/python3 "$a11y_reader" listen "$a11y_app" 600 >"$work/a11y.log" 2>&1 &
    listen_pid=$!
    wait_for "accessibility listener" 20 grep -qs '^listening$' "$work/a11y.log"
}
# a11y_shows ROLE TEXT: an object of ROLE is named TEXT on the bus.
a11y_shows() {
    a11y wait "$a11y_app" "$1" "$2" 15 || fail "no $1 reads \"$2\" on the accessibility bus"
}
# a11y_announced TEXT: some object announced TEXT as its new name.
a11y_announced() {
    local line
    line="name	$(printf '%s' "$1" | sed -z 's/\n/\\n/g')"
    wait_for "the announcement of \"$1\"" 10 grep -qsxF -- "$line" "$work/a11y.log"
}
# a11y_notified TEXT: a notification with TEXT appeared, as a screen reader reads it out.
a11y_notified() {
    local line
    line="notification	$(printf '%s' "$1" | sed -z 's/\n/\\n/g')"
    wait_for "the notification \"$1\"" 10 grep -qsxF -- "$line" "$work/a11y.log"
}
# No text of the program's accessible objects holds the password, nor did any reported edit.
a11y_no_password() {
    local texts=$work/a11y-texts.txt
    a11y dump "$a11y_app" >"$texts" || fail "could not read the accessible texts"
    grep -qF "entrez le mot de passe wifi" "$texts" || fail "password field not seen on the bus"
    ! grep -qF -- "$password" "$texts" || fail "the password is readable on the accessibility bus"
}
a11y_no_password_edits() {
    # Each character typed was reported, as the mask character the field shows.
    local edits
    edits=$(grep -c "^text	password text	" "$work/a11y.log" || true)
    [ "$edits" -ge "${#password}" ] || fail "only $edits edits of the password field reported"
    ! grep "^text	password text	" "$work/a11y.log" | cut -f 3 | grep -q '[^●]' ||
        fail "a reported edit of the password field carries its text"
    ! grep -qF -- "$password" "$work/a11y.log" || fail "the password went over the accessibility bus"
}
# key_lines: how many key events the listener has recorded so far.
key_lines() { grep -c "^key	" "$work/a11y.log" || true; }
# keys_since N: the texts of the key events recorded after the first N, one a line.
keys_since() { grep "^key	" "$work/a11y.log" | tail -n +$(($1 + 1)) | cut -f 2; }
a11y_tools

# --- the display, the sensor, the program

Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp -noreset \
    3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
display_ready() {
    [ -s "$work/display" ] && return 0
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    return 1
}
wait_for "virtual display" 20 display_ready
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY
# A French keyboard has the password's "é" on a key of its own. On a layout without it xdotool
# binds it to a spare key for each keystroke and unbinds it right after; a busy program that
# reads the key event after the unbinding sees another letter, or none.
setxkbmap fr || fail "setxkbmap fr failed"
step "display $DISPLAY"
a11y_start # accessibility bus

# Three networks; the one to join is the middle row, its name in Latin-1 ("Café"), not UTF-8.
"$simulator" --name "$name" \
    --network "Maison Dupont" --network-hex 436166e9 --network "Livebox-4G2A" \
    --scan-delay-ms 300 --verdict accept --verdict-delay-ms 500 --show-password \
    >"$work/sim.log" 2>&1 &
sim_pid=$!
wait_for "simulator link" 10 sim_has "^ready: $link -> " 1

mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
start_program() {
    XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work/runtime} QT_QPA_PLATFORM=xcb \
        "$program" >"$work/app.log" 2>&1 &
    app_pid=$!
}
start_program

main_title="Tavelin configurateur wifi"
password_title="Veuillez saisir votre mot de passe WIFI"
info_title="INFO"

wait_for "main window" 30 is_visible "$main_title"
main=$(visible "$main_title")
[ "$(size "$main")" = 700x400 ] || fail "main window is $(size "$main"), not 700x400"
read -r main_x main_y < <(origin "$main")

wait_for "presence probe answered by the simulator" 20 sim_has "^probe: answered 09" 1
step "sensor found"
a11y_shows label "Appareil trouvé!" # accessibility bus: the status line
a11y_announced "Appareil trouvé!"
a11y_notified "Appareil trouvé!"

# --- Scan. The buttons appear once the program has read the probe's answer; a click that comes
# before them lands on the bare window and is simply tried again. The buttons stand at x = 290,
# or just right of the list where a wide substitute for its font needs the room (some 326 with
# DejaVu Sans Mono); at least 80 px wide, they hold x = 345 either way.
# press_scan N: clicks Scan, at y = 150, until the simulator has had N list requests.
press_scan() {
    for _ in 1 2 3 4 5; do
        click "$main" 345 160
        deadline=$((SECONDS + 3))
        until sim_has "^list request:" "$1" || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.05; done
        sim_has "^list request:" "$1" && return 0
    done
    return 1
}
press_scan 1 || fail "Scan: no list request reached the simulator"
step "network list sent"

# --- The update period: typed into the combo box, at (10, 80), over "1 min"; a value of its
# own, not one of the list, so that only the text typed can make up the frame's last field.
click "$main" 30 90
wait_for "keyboard focus on the main window" 10 has_focus "$main"
xdotool key --clearmodifiers ctrl+a
keys_before_period=$(key_lines)
xdotool type --delay 40 "45 min"
# The keys of a field that shows what is typed reach the bus's keystroke listeners with their
# text, as a screen reader's key echo expects: the listener hears them.
period_heard() { keys_since "$keys_before_period" | grep -qx "n"; }
wait_for "the period's keys at the keystroke listener" 10 period_heard

# --- The middle row, then Connect. Row 1 of the list, at (10, 150), spans [h, 2h) below its
# top frame for a row height h; 30 px below the list's top is inside it for h from 15 to 27.
for _ in 1 2 3; do
    click "$main" 60 180
    click "$main" 345 200 # Connect, at y = 190
    deadline=$((SECONDS + 3))
    until is_visible "$password_title" || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.05; done
    is_visible "$password_title" && break
done
is_visible "$password_title" || fail "Connect: no password window"
[ "$(visible_count "$password_title")" -eq 1 ] || fail "Connect opened more than one password window"
popup=$(visible "$password_title")
read -r px py < <(origin "$popup")
[ "$px $py" = "$((main_x + 300)) $((main_y + 100))" ] ||
    fail "password window at ($px, $py), not at the main window's origin + (300, 100)"
[ "$(size "$popup")" = 380x150 ] || fail "password window is $(size "$popup"), not 380x150"
step "password window open"

# --- The password, into the field at (10, 40), then OK at (10, 90).
password="ma clé-été 42"
click "$popup" 60 52
wait_for "keyboard focus on the password window" 10 has_focus "$popup"
keys_before_password=$(key_lines)
xdotool type --delay 40 "$password"
a11y_no_password # accessibility bus: the field's texts, while it holds the password
# None of the keys typed into the masked field reached the keystroke listener with its text.
sleep 0.5
if keys_since "$keys_before_password" | grep -qxF -e space -e m -e a -e c -e l -e é -e - -e t -e 4 -e 2; then
    fail "the password's keys went over the accessibility bus: $(keys_since "$keys_before_password" | tr '\n' ' ')"
fi
click "$popup" 30 100

# SOH, "Café" in Latin-1, EOT, the password in UTF-8, EOT, "45 min", ETX.
expected="01 43 61 66 e9 04 6d 61 20 63 6c c3 a9 2d c3 a9 74 c3 a9 20 34 32 04 34 35 20 6d 69 6e 03"
wait_for "configuration frame at the simulator" 15 sim_has "^frame hex:" 1
got=$(grep -m1 "^frame hex:" "$work/sim.log" | sed 's/^frame hex: //')
[ "$got" = "$expected" ] || fail "frame differs
  expected: $expected
  got:      $got"
step "frame as expected"

wait_for "INFO window" 15 is_visible "$info_title"
info=$(visible "$info_title")
read -r ix iy < <(origin "$info")
[ "$ix $iy" = "$((main_x + 300)) $((main_y + 100))" ] ||
    fail "INFO window at ($ix, $iy), not at the main window's origin + (300, 100)"
wait_for "the password window to close" 10 is_gone "$password_title"
wait_for "verdict sent by the simulator" 15 sim_has "^verdict: sent 06" 1
step "INFO window open, verdict sent"
success=$'Succès! Votre Tavelin est désormais connecté.\nPlacez-le à l\'endroit souhaité pour commencer à\nsurveiller la qualité de l\'air intérieur en temps réel!'
a11y_shows label "$success" # accessibility bus: the verdict
a11y_notified "$success"
a11y_no_password_edits
step "texts read over the accessibility bus"

# --- INFO's OK closes it; the program carries on and still talks to the sensor.
click "$info" 30 100
wait_for "the INFO window to close" 10 is_gone "$info_title"
step "INFO window closed"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended after the INFO window closed"
is_visible "$main_title" || fail "main window no longer shown"
click "$main" 345 160
wait_for "second list request after a new Scan" 15 sim_has "^list request:" 2
step "still responsive"

# --- Unplugged, the program goes back to waiting; plugged in again (a new device node at the
# same name), it finds the sensor again and talks to it without a restart.
announced() { grep -cxF "name	$1" "$work/a11y.log" || true; }
announced_more() { [ "$(announced "$1")" -gt "$2" ]; }
waiting_text="En attente de la connexion de l'appareil Tavelin"
waited=$(announced "$waiting_text")
sleep 0.5
kill -USR1 "$sim_pid"
wait_for "the simulator unplugged" 10 sim_has "^unplugged:" 1
wait_for "the waiting text announced again" 10 announced_more "$waiting_text" "$waited"
a11y_notified "$waiting_text"
step "unplugged: waiting again"
kill -USR1 "$sim_pid"
wait_for "the simulator plugged in again" 10 sim_has "^plugged in again at" 1
wait_for "presence probe answered again" 20 sim_has "^probe: answered 09" 2
wait_for "\"Appareil trouvé!\" announced again" 10 announced_more "Appareil trouvé!" 1
press_scan 3 || fail "Scan after re-plugging: no list request reached the simulator"
step "plugged in again: found and scanning"

# --- Asked to end (as at logout), the program ends as when its window is closed: the sensor's
# port closed, its line settings restored and its lock file removed.
lock=/var/lock/LCK..tty.$name
[ -e "$lock" ] || [ ! -w /var/lock ] || fail "no lock file $lock while the port is open"
kill -TERM "$app_pid"
status=0
wait "$app_pid" || status=$?
app_pid=''
[ "$status" -eq 0 ] || fail "the program ended with status $status on SIGTERM"
[ ! -e "$lock" ] || fail "the program left its lock file $lock behind"
step "ended by SIGTERM, lock file removed"

# --- The X server goes (a logout): Qt ends the program itself, through exit(), with no chance
# to close its ports; their lock files go all the same.
probes=$(sim_count "^probe: answered 09")
start_program
wait_for "presence probe answered again" 20 sim_has "^probe: answered 09" $((probes + 1))
wait_for "the lock file of the open port" 10 test -e "$lock" -o ! -w /var/lock
stop "$xvfb_pid"
xvfb_pid=''
status=0
wait "$app_pid" || status=$?
app_pid=''
[ "$status" -ne 0 ] || fail "the program ended with status 0 when its display went"
[ ! -e "$lock" ] || fail "the program left its lock file $lock behind when its display went"
step "display gone: ended with status $status, lock file removed; passed"
