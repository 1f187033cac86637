#!/usr/bin/env bash
# Runs inside the guest, in the host's root: the tool and the window of the host's build against
# the kernel's own USB-serial drivers, ftdi_sio (QEMU's emulated FTDI adapter, whose host end
# plays the sensor) and cdc_acm (a USB gadget in this guest, whose ttyGS0 side plays it).
#
#   guest_tests.sh BUILD SHARED [ADAPTER.CASE,...]
#
# SHARED is a folder the host sees too: each player's log and mode (sensor_player.py). Lines to
# the console starting with "@@" are for the host: "@@unplug ftdi", "@@plug ftdi" (it answers
# through QMP), "@@plan N", and each result, "@@pass NAME" or "@@fail NAME: WHY".
set -uo pipefail
build=$1
shared=$2
only=${3:-}
work=$(mktemp -d) # the tools' output, one case at a time
here=$(dirname "$0")
tool=$build/tavelin-wifi
window=$build/DER-avedu-zer-ED
export QT_QPA_PLATFORM=offscreen

cases=(ports scan configure unplug_mid_scan unplug_mid_configure replug_same_name
    replug_next_name window_unplug_replug)
adapters=(ftdi acm)
# The results and the host's requests go to the console even from the cases' subshells.
exec 9>&1
chosen() { [ -z "$only" ] || [[ ",$only," == *",$1,"* ]]; }
planned=0
for a in "${adapters[@]}"; do for c in "${cases[@]}"; do chosen "$a.$c" && planned=$((planned + 1)); done; done
echo "@@plan $planned"

# --- waiting on events, each with a bound -------------------------------------------------
# until SECONDS COMMAND...: true once COMMAND succeeds, false if it has not within SECONDS.
until_true() {
    local end=$((SECONDS + $1))
    shift
    while ! "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.02
    done
}
nodes() { ls -d "$1"* 2>/dev/null; }
has_node() { [ -n "$(nodes "$1")" ]; }
no_node() { [ -z "$(nodes "$1")" ]; }
count() { # ADAPTER EVENT: how many times the player has logged EVENT
    local n
    n=$(grep -c "^$2" "$shared/$1.log" 2>/dev/null)
    echo "${n:-0}"
}
more_than() { [ "$(count "$1" "$2")" -gt "$3" ]; }

# --- the two adapters ----------------------------------------------------------------------
gadget=/sys/kernel/config/usb_gadget/tavelin
node_prefix() { case $1 in ftdi) echo /dev/ttyUSB ;; acm) echo /dev/ttyACM ;; esac; }
set_mode() { echo "$2" >"$shared/$1.mode"; }

unplug() {
    if [ "$1" = ftdi ]; then echo "@@unplug ftdi" >&9; else echo "" >"$gadget/UDC"; fi
    until_true 20 no_node "$(node_prefix "$1")"
}
# plug ADAPTER [NODE]: in, and its node (NODE if given) there.
plug() {
    if [ "$1" = ftdi ]; then echo "@@plug ftdi" >&9; else ls /sys/class/udc >"$gadget/UDC"; fi
    until_true 20 test -e "${2:-$(node_prefix "$1")0}"
}

make_gadget() {
    mkdir -p "$gadget/strings/0x409" "$gadget/configs/c.1" "$gadget/functions/acm.usb0" || return 1
    echo 0x1d6b >"$gadget/idVendor"
    echo 0x0104 >"$gadget/idProduct"
    echo 0001 >"$gadget/strings/0x409/serialnumber"
    echo Tavelin >"$gadget/strings/0x409/manufacturer"
    echo capteur >"$gadget/strings/0x409/product"
    ln -s "$gadget/functions/acm.usb0" "$gadget/configs/c.1/"
    until_true 10 test -e /dev/ttyGS0 || return 1
    python3 "$here/sensor_player.py" --tty /dev/ttyGS0 --dir "$shared" --name acm &
    until_true 30 more_than acm open 0
}

# --- results -------------------------------------------------------------------------------
failures=0
result() { # NAME WHY...: passes when WHY is empty
    local name=$1
    shift
    if [ -z "$*" ]; then echo "@@pass $name"; else echo "@@fail $name: $*"; failures=$((failures + 1)); fi
}
# run_tool OUT COMMAND...: the tool's exit code, its output (both streams) in OUT.
run_tool() {
    local out=$1
    shift
    timeout 90 "$tool" "$@" >"$out" 2>&1
}

expected_frame=$(printf '\001Livebox-2C4D\004secret\00415 min\003' | od -An -tx1 | tr -d ' \n')

# --- the cases, each against one adapter, plugged in at its start and at its end ----------
case_ports() {
    local a=$1 out="$work/out" code node
    node=$(nodes "$(node_prefix "$a")")
    run_tool $out ports
    code=$?
    if [ $code -ne 0 ] || ! grep -q "^$node.* : capteur Tavelin" $out; then
        echo "exit $code, $(tr '\n' '|' <$out)"
    fi
}

case_scan() {
    local out="$work/out" code
    run_tool $out scan --wait 20
    code=$?
    if [ $code -ne 0 ] || ! grep -qx "Livebox-2C4D" $out || ! grep -qx "Café du Port" $out; then
        echo "exit $code, $(tr '\n' '|' <$out)"
    fi
}

configure() { # OUT: configures the sensor, password on standard input
    printf 'secret\n' | timeout 90 "$tool" configure --network Livebox-2C4D --period "15 min" \
        --password-stdin --wait 20 --timeout 30 >"$1" 2>&1
}
last_frame() { sed -n 's/^frame //p' "$shared/$1.log" | tail -n 1; }

case_configure() {
    local a=$1 out="$work/out" code
    configure $out
    code=$?
    [ $code -eq 0 ] || { echo "exit $code, $(tr '\n' '|' <$out)"; return; }
    [ "$(last_frame "$a")" = "$expected_frame" ] || echo "frame $(last_frame "$a"), not $expected_frame"
}

# With the player in MODE, starts COMMAND in the background, unplugs once the player has logged
# EVENT, and gives the tool's exit code.
unplug_during() {
    local a=$1 mode=$2 event=$3 out=$4 before pid
    shift 4
    set_mode "$a" "$mode"
    before=$(count "$a" "$event")
    "$@" "$out" &
    pid=$!
    if ! until_true 60 more_than "$a" "$event" "$before"; then
        kill $pid 2>/dev/null
        wait $pid
        set_mode "$a" accept
        echo "no $event reached the sensor"
        return 1
    fi
    unplug "$a" || echo "the node did not go"
    wait $pid
    local code=$?
    set_mode "$a" accept
    plug "$a" || echo "the node did not come back"
    return $code
}
scan_tool() { run_tool "$1" scan --wait 20; }

case_unplug_mid_scan() {
    local a=$1 out="$work/out" code
    unplug_during "$a" stall-list list $out scan_tool
    code=$?
    [ $code -eq 4 ] || echo "exit $code (not 4), $(tr '\n' '|' <$out)"
}

case_unplug_mid_configure() {
    local a=$1 out="$work/out" code
    unplug_during "$a" hold-verdict frame $out configure
    code=$?
    [ $code -eq 4 ] || echo "exit $code (not 4), $(tr '\n' '|' <$out)"
    [ "$(last_frame "$a")" = "$expected_frame" ] || echo "frame $(last_frame "$a"), not $expected_frame"
}

case_replug_same_name() {
    local a=$1 out="$work/out" code node
    node=$(node_prefix "$a")0
    unplug "$a" || { echo "the node did not go"; return; }
    plug "$a" "$node" || { echo "no $node after the re-plug: $(nodes "$(node_prefix "$a")")"; return; }
    run_tool $out ports
    code=$?
    [ $code -eq 0 ] && grep -q "^$node.* : capteur Tavelin" $out || echo "exit $code, $(tr '\n' '|' <$out)"
}

case_replug_next_name() {
    local a=$1 out="$work/out" code old next
    old=$(node_prefix "$a")0
    next=$(node_prefix "$a")1
    exec 3<>"$old" || { echo "cannot hold $old"; return; }
    unplug "$a" || echo "the node did not go"
    plug "$a" "$next"
    local plugged=$?
    exec 3<&-
    if [ $plugged -ne 0 ]; then
        echo "no $next after the re-plug: $(nodes "$(node_prefix "$a")")"
    else
        run_tool $out ports
        code=$?
        [ $code -eq 0 ] && grep -q "^$next.* : capteur Tavelin" $out || echo "exit $code, $(tr '\n' '|' <$out)"
    fi
    # Back under the first name for what follows.
    unplug "$a" && plug "$a" "$old" || echo "no $old again"
}

holds() { # PID NODE: whether the process has NODE open
    local fd
    for fd in /proc/"$1"/fd/*; do
        # A node unplugged under an open descriptor still shows there, marked deleted.
        case $(readlink "$fd" 2>/dev/null) in "$2" | "$2 (deleted)") return 0 ;; esac
    done
    return 1
}
releases() { ! holds "$@"; }
# The window has found the sensor: it holds its node open, and probes no more (a window still
# waiting would probe again within one pass and its 500 ms pause).
found_by_window() {
    local a=$1 pid=$2 node=$3 probes
    until_true 60 holds "$pid" "$node" || return 1
    probes=$(count "$a" probe)
    sleep 1.5
    [ "$(count "$a" probe)" -eq "$probes" ] && holds "$pid" "$node"
}

case_window_unplug_replug() {
    local a=$1 node pid before
    node=$(node_prefix "$a")0
    "$window" >"$shared/window-$a.log" 2>&1 &
    pid=$!
    if ! found_by_window "$a" $pid "$node"; then
        echo "the window did not find the sensor at $node"
    else
        unplug "$a" || echo "the node did not go"
        # Back to waiting: the lost port is closed, and the next plug is probed.
        until_true 20 releases $pid "$node" || echo "the window kept the unplugged port open"
        before=$(count "$a" probe)
        plug "$a" "$node" || echo "no $node after the re-plug"
        until_true 60 more_than "$a" probe "$before" ||
            echo "the window did not probe the re-plugged sensor (nodes: $(nodes "$(node_prefix "$a")");" \
                "the window holds: $(ls -l /proc/$pid/fd | sed -n 's/.*-> //p' | grep /dev/tty | tr '\n' ' ');" \
                "ports now: $(run_tool "$work/out" ports; tr '\n' ' ' <"$work/out"))"
        found_by_window "$a" $pid "$node" || echo "the window did not find the sensor again"
    fi
    kill -0 $pid 2>/dev/null || echo "the window ended: $(tr '\n' '|' <"$shared/window-$a.log")"
    kill -TERM $pid 2>/dev/null
    wait $pid
}

for a in "${adapters[@]}"; do
    if [ "$a" = acm ]; then
        # The FTDI sensor out of the way: the window would find it once the gadget is unplugged.
        unplug ftdi || echo "@@fatal the FTDI adapter did not go"
        make_gadget || {
            echo "@@fatal the USB gadget could not be made"
            exit 1
        }
        plug acm
    fi
    if ! until_true 30 has_node "$(node_prefix "$a")"; then
        for c in "${cases[@]}"; do chosen "$a.$c" && result "$a.$c" "no $(node_prefix "$a")* node"; done
        continue
    fi
    for c in "${cases[@]}"; do
        chosen "$a.$c" || continue
        why=$("case_$c" "$a" 2>&1)
        result "$a.$c" "$(echo "$why" | tr '\n' ' ' | sed 's/ *$//')"
    done
done
exit $((failures > 0))
