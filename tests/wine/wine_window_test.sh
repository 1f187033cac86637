#!/usr/bin/env bash
# The window program, DER-avedu-zer-ED.exe from the Windows zip unpacked into a scratch folder,
# under Wine on a virtual X display, driven with real X input (xdotool) against a simulated
# sensor on a mapped COM port: it finds the sensor, Scan lists the networks, and a configuration
# reaches the sensor whole. Checked from the sensor's side (what it received, byte for byte) and
# from screenshots (the status line's blue, the list's names, the success text). Wine's windows
# are not on the accessibility bus, so the screen is all there is to read.
#
#   wine_window_test.sh FOLDER SIMULATOR
#
# Exits 0 when every step passed, 77 (skipped) when Wine, Xvfb, xdotool, xwininfo or ImageMagick
# is missing, 1 otherwise (the screen and both logs kept and named). Ends with
# "N passed, N failed".
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 2 ] || { echo "usage: $0 FOLDER SIMULATOR" >&2; exit 2; }
app=$(realpath "$1")
simulator=$(realpath "$2")
source "$here/wine_prefix.sh"
skip() { echo "wine window test: SKIPPED: $*" >&2; exit 77; }
missing=$(wine_missing)
[ -z "$missing" ] || skip "$missing"
for tool in Xvfb xdotool xwininfo; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
done
# ImageMagick's own (a stand-in named convert may come first on the PATH).
[ -x /usr/bin/import ] && [ -x /usr/bin/convert ] || skip "ImageMagick is not installed"
[ -f "$app/DER-avedu-zer-ED.exe" ] || { echo "no DER-avedu-zer-ED.exe in $app" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavelin-wine-window.XXXXXX")
xvfb_pid='' sim_pid='' app_pid=''
passed=0
failed=0
cleanup() {
    local status=$?
    local pid
    if [ "$failed" -gt 0 ] || { [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; }; then
        keep=$(mktemp -d "${TMPDIR:-/tmp}/tavelin-wine-window-failed.XXXXXX")
        [ -n "${DISPLAY:-}" ] && /usr/bin/import -display "$DISPLAY" -window root "$keep/screen.png" 2>/dev/null || true
        cp "$WORK"/*.log "$WORK"/*.png "$keep/" 2>/dev/null || true
        echo "wine window test: the screen, the screenshots and the logs are in $keep" >&2
        echo "--- simulator" >&2
        cat "$WORK/sim.log" >&2 2>/dev/null || true
    fi
    for pid in "$app_pid" "$sim_pid"; do
        [ -n "$pid" ] || continue
        { kill "$pid" && wait "$pid"; } 2>/dev/null || true
    done
    wine_stop
    [ -z "$xvfb_pid" ] || { kill "$xvfb_pid" && wait "$xvfb_pid"; } 2>/dev/null || true
    rm -rf "$WORK"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

pass() { passed=$((passed + 1)); echo "ok: $1"; }
fail() {
    failed=$((failed + 1))
    echo "FAILED: $1" >&2
}
stop() {  # a step the rest depends on failed
    fail "$1"
    echo "wine window test: $passed passed, $failed failed"
    exit 1
}
wait_for() {  # wait_for SECONDS COMMAND...
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# --- A display, the sensor, the prefix with COM5 on the sensor, the program.
unset DISPLAY
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for 20 test -s "$WORK/display" || stop "no virtual display"
export DISPLAY=:$(head -n 1 "$WORK/display")

mkdir -p "$WORK/dev"
"$simulator" --dir "$WORK/dev" --name window --show-password --scan-delay-ms 200 \
    --verdict accept --verdict-delay-ms 300 \
    --network "Livebox-2C4D" --network-hex 436166e9 --network "Bureau" >"$WORK/sim.log" 2>&1 &
sim_pid=$!
sim_has() { [ "$(grep -c -- "$1" "$WORK/sim.log" || true)" -ge "$2" ]; }
wait_for 10 sim_has "^ready: " 1 || stop "the simulator did not start"

wine_map_port COM5 "$WORK/dev/tty.window"
wine_prefix_create
wine_start
(cd "$app" && wine_ports_safe && exec wine ./DER-avedu-zer-ED.exe) >"$WORK/app.log" 2>&1 &
app_pid=$!

visible() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
is_visible() { [ -n "$(visible "$1")" ]; }
origin() {  # origin WINDOW: "x y" of its top left corner on the screen
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
                             END { print x, y }'
}
click() {  # click X Y: a left click at (X, Y) of the screen
    xdotool mousemove "$1" "$2" click 1
}
shot() { /usr/bin/import -window root "$WORK/$1.png"; }
# count_dark SHOT X Y W H / count_blue SHOT X Y W H: pixels of that rectangle of the screen that
# are dark (text), or the status line's blue (#0096cf).
count_dark() {
    /usr/bin/convert "$WORK/$1.png" -crop "$4x$5+$2+$3" +repage -colorspace Gray -threshold 50% \
        -format '%[fx:round((1-mean)*w*h)]' info:
}
count_blue() {
    /usr/bin/convert "$WORK/$1.png" -crop "$4x$5+$2+$3" +repage -fuzz 15% -fill black \
        -opaque '#0096cf' -fill white +opaque black -format '%[fx:round((1-mean)*w*h)]' info:
}

main_title="Tavelin configurateur wifi"
wait_for 60 is_visible "$main_title" || stop "no main window"
main=$(visible "$main_title")
read -r mx my < <(origin "$main")
pass "the main window opens"

# --- Found: the probe answered on COM5, the status line in blue.
wait_for 30 sim_has "^probe: answered 09" 1 && pass "the sensor on COM5 answered the probe" ||
    stop "the program never probed the sensor on COM5"
sleep 1.5 # drawn
shot found
list_before=$(count_dark found $((mx + 12)) $((my + 152)) 276 186)
blue=$(count_blue found "$mx" "$my" 300 40)
[ "$blue" -gt 40 ] && pass "screenshot: the status line in blue ($blue px)" ||
    fail "screenshot: no blue status line ($blue px of #0096cf)"

# --- Scan, at (345, 160) of the window, until the sensor has been asked for its list.
asked=false
for _ in 1 2 3 4 5; do
    click $((mx + 345)) $((my + 160))
    wait_for 3 sim_has "^list request:" 1 && { asked=true; break; }
done
$asked && pass "Scan: the sensor was asked for its networks" || stop "Scan: no list request at the sensor"
sleep 2 # the list arrives and is drawn
shot listed
list_after=$(count_dark listed $((mx + 12)) $((my + 152)) 276 186)
[ "$list_before" -lt 20 ] && [ "$list_after" -gt 150 ] &&
    pass "screenshot: Scan filled the list ($list_before then $list_after dark px)" ||
    fail "screenshot: the list after Scan ($list_before then $list_after dark px)"

# --- The second row (the Latin-1 "Café"), Connect, the password, OK.
password="mot de passe 42!"
for _ in 1 2 3; do
    click $((mx + 60)) $((my + 180))
    click $((mx + 345)) $((my + 200))
    wait_for 5 is_visible "Veuillez saisir votre mot de passe WIFI" && break
done
popup=$(visible "Veuillez saisir votre mot de passe WIFI")
[ -n "$popup" ] && pass "Connect: the password window" || stop "Connect: no password window"
read -r px py < <(origin "$popup")
click $((px + 100)) $((py + 50)) # the field
sleep 0.5
xdotool type --delay 40 "$password"
sleep 0.5
click $((px + 40)) $((py + 100)) # OK

expected=$(printf '\x01Caf\xe9\x04%s\x041 min\x03' "$password" | od -An -tx1 -v | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
if wait_for 15 sim_has "^frame hex:" 1; then
    got=$(grep -m1 "^frame hex:" "$WORK/sim.log" | sed 's/^frame hex: //')
    [ "$got" = "$expected" ] && pass "the frame whole at the sensor" ||
        fail "the frame at the sensor: $got, not $expected"
else
    fail "no frame at the sensor"
fi
wait_for 10 sim_has "^verdict: sent 06" 1 || fail "the sensor sent no verdict"

# --- The verdict: the success text, three lines, in the INFO window.
wait_for 15 is_visible INFO && pass "the INFO window" || stop "no INFO window"
info=$(visible INFO)
read -r ix iy < <(origin "$info")
text=0
for _ in 1 2 3 4 5 6 7 8 9 10; do
    sleep 1
    shot verdict
    text=$(count_dark verdict "$ix" "$iy" 370 80)
    [ "$text" -gt 800 ] && break
done
[ "$text" -gt 800 ] && pass "screenshot: the success text ($text dark px)" ||
    fail "screenshot: no success text in the INFO window ($text dark px)"
grep -qF "$password" "$WORK/app.log" && fail "the password in the program's output" ||
    pass "the password in no output of the program"

echo "wine window test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
