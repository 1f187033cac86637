#!/usr/bin/env bash
# tavelin-wifi.exe, from the Windows zip unpacked into a scratch folder, under Wine, against
# simulated sensors (tavelin-sim) reached through COM ports mapped onto their pseudo-terminals.
#
#   wine_tool_test.sh FOLDER SIMULATOR
#
# FOLDER: the unpacked zip (tavelin-wifi.exe beside its DLLs). Exits 0 when every case passed,
# 77 (skipped) when Wine is not installed, 1 otherwise. Ends with "N passed, N failed".
#
#   COM5  sensor, accepts        COM6  sensor, refuses       COM7  sensor, never answers a frame
#   COM8  sensor, unplugged (SIGUSR1) once its frame has come    COM9  silent (no probe answer)
#   COM10 mapped to a path that does not exist
#   COM11 a port whose opening hangs: preloaded into the tool (hung_port.c), every ioctl on its
#         pseudo-terminal blocks for ever
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 2 ] || { echo "usage: $0 FOLDER SIMULATOR" >&2; exit 2; }
app=$(realpath "$1")
simulator=$(realpath "$2")
source "$here/wine_prefix.sh"
missing=$(wine_missing)
[ -z "$missing" ] || { echo "wine tool test: SKIPPED: $missing" >&2; exit 77; }
[ -f "$app/tavelin-wifi.exe" ] || { echo "no tavelin-wifi.exe in $app" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavelin-wine-tool.XXXXXX")
sim_pids=()
cleanup() {
    local status=$?
    local pid
    for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${sim_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    wine_stop
    rm -rf "$WORK"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok: $1"; }
fail() {
    failed=$((failed + 1))
    echo "FAILED: $1" >&2
    shift
    local detail
    for detail in "$@"; do echo "  $detail" >&2; done
}

wait_for() {  # wait_for SECONDS COMMAND...: true once COMMAND succeeds, false after SECONDS
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

mkdir -p "$WORK/dev"
declare -A sim_log sim_pid
start_sim() {  # start_sim NAME ARGS...: a sensor linked at $WORK/dev/tty.NAME
    local name=$1
    shift
    sim_log[$name]=$WORK/sim-$name.log
    "$simulator" --dir "$WORK/dev" --name "$name" --show-password --scan-delay-ms 200 \
        --verdict-delay-ms 300 "$@" >"${sim_log[$name]}" 2>&1 &
    sim_pid[$name]=$!
    sim_pids+=("$!")
}
sim_ready() { grep -q "^ready: " "${sim_log[$1]}"; }

networks=(--network "Livebox-2C4D" --network-hex 436166e9 --network "Bureau")
start_sim accept "${networks[@]}" --verdict accept
start_sim refuse "${networks[@]}" --verdict refuse
start_sim mute "${networks[@]}" --verdict silent
start_sim unplug "${networks[@]}" --verdict silent
start_sim silent --no-probe-answer
start_sim hung --no-probe-answer
for name in accept refuse mute unplug silent hung; do
    wait_for 10 sim_ready "$name" || { echo "simulator $name did not start" >&2; cat "${sim_log[$name]}" >&2; exit 1; }
done

echo "wine tool test: a prefix of its own"
wine_map_port COM5 "$WORK/dev/tty.accept"
wine_map_port COM6 "$WORK/dev/tty.refuse"
wine_map_port COM7 "$WORK/dev/tty.mute"
wine_map_port COM8 "$WORK/dev/tty.unplug"
wine_map_port COM9 "$WORK/dev/tty.silent"
wine_map_port COM10 "$WORK/dev/absent"
wine_map_port COM11 "$WORK/dev/tty.hung"
wine_prefix_create
wine_start
echo "wine tool test: COM ports: $(wine_port_links | tr '\n' ' ')"

tool() { (cd "$app" && wine_run ./tavelin-wifi.exe "$@"); }

# --- ports: every name tried, each what it is; no other COM name opens.
out=$WORK/ports.out
code=0
tool ports --json >"$out" 2>"$WORK/ports.err" || code=$?
state_of() { sed -n "s/^{\"port\": \"$1\", \"state\": \"\([a-z]*\)\".*/\1/p" "$out"; }
expect_state() {
    local port=$1 want=$2 got
    got=$(state_of "$port")
    [ "$got" = "$want" ] && pass "ports: $port is $want" ||
        fail "ports: $port is ${got:-missing}, not $want" "$(grep "\"$port\"" "$out" || true)"
}
[ "$code" -eq 0 ] && pass "ports: exit 0 (a sensor found)" || fail "ports: exit $code, not 0"
[ "$(wc -l <"$out")" -eq 256 ] && pass "ports: COM1 to COM256, one line each" ||
    fail "ports: $(wc -l <"$out") lines, not 256"
for port in COM5 COM6 COM7 COM8; do expect_state "$port" sensor; done
expect_state COM9 silent
expect_state COM10 error
expect_state COM11 silent
others=$(grep -vE '"COM(5|6|7|8|9|10|11)"' "$out" | grep -v '"state": "error"' || true)
[ -z "$others" ] && pass "ports: no other COM name opens (the machine's own ports untouched)" ||
    fail "ports: other names opened" "$others"
grep -q "^host: \|probe" "${sim_log[silent]}" && pass "ports: the silent port was probed" ||
    fail "ports: the silent port got no probe" "$(cat "${sim_log[silent]}")"

# --- A port whose opening hangs: given up after its 0.5 s, the pass goes on over the others,
# and the tool ends within its own limits.
cc -shared -fPIC -O2 -o "$WORK/hung_port.so" "$here/hung_port.c" -ldl
hung_pty=$(sed -n 's/^ready: .* -> //p' "${sim_log[hung]}")
hung() { HUNG_PORT=$hung_pty LD_PRELOAD=$WORK/hung_port.so tool "$@"; }
code=0
hung ports --json >"$out" 2>"$WORK/ports.err" || code=$?
[ "$code" -eq 0 ] && pass "ports, COM11 hanging: the tool ends, exit 0" || fail "ports, COM11 hanging: exit $code"
hung_detail=$(grep '"COM11"' "$out" || true)
grep -q '"state": "error", "detail": "ouverture bloquée"' <<<"$hung_detail" &&
    pass "ports: COM11 is an opening that hangs" || fail "ports: COM11 hanging" "$hung_detail"
for port in COM5 COM6 COM7 COM8; do expect_state "$port" sensor; done
expect_state COM9 silent
code=0
hung scan --port COM11 --wait 3 >/dev/null 2>"$WORK/scan.err" || code=$?
[ "$code" -eq 3 ] && grep -q "répondu en 3 s" "$WORK/scan.err" &&
    pass "scan --port COM11 --wait 3, COM11 hanging: no sensor, the tool ends" ||
    fail "scan, COM11 hanging: exit $code" "$(cat "$WORK/scan.err")"

# --- scan --json: the list, the Latin-1 name as its bytes.
code=0
scan=$(tool scan --port COM5 --json --wait 10 2>"$WORK/scan.err") || code=$?
want='{"port": "COM5", "networks": [{"name": "Livebox-2C4D", "hex": "4c697665626f782d32433444"}, {"name": "Café", "hex": "436166e9"}, {"name": "Bureau", "hex": "427572656175"}]}'
[ "$code" -eq 0 ] && [ "$scan" = "$want" ] && pass "scan --json: the list, Latin-1 name included" ||
    fail "scan --json: exit $code" "got:  $scan" "want: $want" "$(cat "$WORK/scan.err")"
# Without --port: found by the search, on the first sensor's port.
code=0
plain=$(tool scan --wait 10 2>"$WORK/scan.err") || code=$?
[ "$code" -eq 0 ] && [ "$plain" = $'Livebox-2C4D\nCafé  (pas en UTF-8 : --network-hex 436166e9)\nBureau' ] &&
    pass "scan: found by the search, the names one a line" ||
    fail "scan without --port: exit $code" "$plain" "$(cat "$WORK/scan.err")" "$(cat "${sim_log[accept]}")"

# --- configure: each verdict, its exit code, the frame byte for byte, the password nowhere.
hex() { od -An -tx1 -v | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
frame_hex() {  # frame_hex NETWORK_HEX PASSWORD PERIOD
    { printf '\x01'; printf "$(sed 's/../\\x&/g' <<<"$1")"; printf '\x04%s\x04%s\x03' "$2" "$3"; } | hex
}
password='s3cr3t-Wine é/42'
printf '%s\n' "$password" >"$WORK/password.txt"
frames_at() { grep -c "^frame hex:" "${sim_log[$1]}" || true; }

# NAME | PORT | SIMULATOR | PASSWORD FROM | PERIOD | EXIT | RESULT
cases=(
    "accepted, password from stdin|COM5|accept|stdin|15 min|0|accepted"
    "accepted, password from a file|COM5|accept|file|1 min|0|accepted"
    "refused|COM6|refuse|stdin|1 min|1|refused"
    "no verdict within --timeout|COM7|mute|stdin|1 min|5|timeout"
    "unplugged while waiting for the verdict|COM8|unplug|stdin|1 min|4|lost"
)
for c in "${cases[@]}"; do
    IFS='|' read -r what port sim from period want_code want_result <<<"$c"
    before=$(frames_at "$sim")
    args=(configure --port "$port" --network-hex 436166e9 --period "$period" --json --timeout 3
          --wait 10)
    out=$WORK/configure.out
    code=0
    if [ "$sim" = unplug ]; then
        # Unplugged once its frame has come: the port hangs up under the waiting tool.
        frame_came() { [ "$(frames_at unplug)" -gt "$before" ]; }
        (wait_for 20 frame_came && kill -USR1 "${sim_pid[unplug]}") &
        unplugger=$!
    fi
    if [ "$from" = stdin ]; then
        printf '%s\n' "$password" | tool "${args[@]}" --password-stdin >"$out" 2>&1 || code=$?
    else
        tool "${args[@]}" --password-file "$(wine_path "$WORK/password.txt")" >"$out" 2>&1 || code=$?
    fi
    [ "$sim" = unplug ] && { wait "$unplugger" || true; }
    result=$(sed -n 's/.*"result": "\([a-z_]*\)".*/\1/p' "$out")
    [ "$code" -eq "$want_code" ] && [ "$result" = "$want_result" ] &&
        pass "configure, $what: exit $code, $result" ||
        fail "configure, $what: exit $code ($want_code wanted), result '${result}' ($want_result wanted)" "$(cat "$out")"
    want_frame=$(frame_hex 436166e9 "$password" "$period")
    got_frame=$(grep "^frame hex:" "${sim_log[$sim]}" | tail -n 1 | sed 's/^frame hex: //')
    [ "$(frames_at "$sim")" -eq $((before + 1)) ] && [ "$got_frame" = "$want_frame" ] &&
        pass "configure, $what: the frame whole at the sensor" ||
        fail "configure, $what: the frame at the sensor" "got:  $got_frame" "want: $want_frame"
    grep -qF "s3cr3t" "$out" && fail "configure, $what: the password in the tool's output" "$(cat "$out")" ||
        pass "configure, $what: the password in no output"
done

# --- The console: given characters, not bytes, it shows the French as French whatever its code
# page. Wine's console on a pseudo-terminal (script(1)) shows what a console shows; bytes written
# there come out in its code page ("branchÃ©s"). A pipe still gets the UTF-8 bytes.
at_console() {  # at_console ARGS...: what a console showed of the tool's run, escapes removed
    wine_ports_safe || return 125
    local command
    command="stty cols 200; $(printf '%q ' wine ./tavelin-wifi.exe "$@")"
    (cd "$app" && timeout -k 5 120 script -qec "$command" /dev/null </dev/null) |
        sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1b][^\x07]*\x07//g' | tr -d '\r' || true
}
console_shows() {  # console_shows WHAT TEXT ARGS...
    local what=$1 text=$2 shown
    shift 2
    shown=$(at_console "$@")
    grep -qF "$text" <<<"$shown" && ! grep -q "Ã" <<<"$shown" && pass "console: $what" ||
        fail "console: $what: no \"$text\" on the console" "$shown"
}
if command -v script >/dev/null; then
    console_shows "standard output's French" "capteurs Tavelin branchés sur un port série" help
    console_shows "standard error's French" "répondu en 2 s" scan --port COM9 --wait 2
else
    fail "console: script(1) is not installed (util-linux)"
fi
piped=$(tool help 2>&1 || true)
grep -qF "branchés sur un port série" <<<"$piped" && pass "pipe: the French as UTF-8 bytes" ||
    fail "pipe: no UTF-8 French in the tool's piped output" "$(head -n 3 <<<"$piped")"

echo "wine tool test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
