# Sourced by the Wine tests and the benchmark's Wine row: a Wine prefix of their own, in which
# COM ports reach the simulated sensors and nothing else.
#
# Wine links COM1... to the machine's own serial ports (/dev/ttyS*, /dev/ttyUSB*) each time a
# prefix's services start. A test that probes every COM name would then write to them. So:
#   1. the ports wanted are named in the registry (HKLM\Software\Wine\Ports) as the prefix is
#      made, before the server that wine_start keeps starts: wine_map_port COMn PATH, then
#      wine_prefix_create, then wine_start;
#   2. wine_start keeps one server running for the whole run, and once its services have made
#      their links, removes every COM link that is not one of ours (a removed link stays away
#      while the server runs: opening that name then fails, the device untouched);
#   3. wine_run checks the links again before each program starts, and refuses to start it if a
#      COM name leads anywhere else.
# wine_stop ends that server alone (wineserver -k, for this prefix) and removes the prefix.
#
# Needs: WORK, a scratch folder of the caller's, removed by the caller.

wine_missing() {  # prints what is missing to run Windows programs here, if anything
    local tool
    for tool in wine wineserver wineboot; do
        command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/build-windows installs Wine)"; return; }
    done
}

declare -A wine_ports=()  # COMn -> the path it is mapped to

wine_map_port() {  # wine_map_port COMn PATH: COMn opens PATH (a pseudo-terminal, say)
    wine_ports[$1]=$2
}

wine_prefix_create() {
    export WINEPREFIX=$WORK/wine-prefix
    export WINEDEBUG=-all
    # No Mono or Gecko installer offered at start: nothing here uses .NET or HTML.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    unset WINEPATH
    mkdir -p "$WINEPREFIX"
    local reg=$WORK/ports.reg name
    {
        printf 'Windows Registry Editor Version 5.00\r\n\r\n'
        printf '[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
        for name in "${!wine_ports[@]}"; do
            printf '"%s"="%s"\r\n' "$name" "${wine_ports[$name]}"
        done
    } >"$reg"
    wineboot --init >/dev/null 2>&1
    # Right after, on the server that made the prefix (no start of its own), which saves the
    # registry as it ends.
    wine regedit /S "Z:${reg//\//\\}" >/dev/null 2>&1
    wineserver -w
}

wine_start() {
    # One server for the whole run, so that the links removed below stay removed.
    wineserver -p </dev/null >/dev/null 2>&1
    wine wineboot >/dev/null 2>&1
    wine_drop_foreign_ports
    wine_ports_safe || return 1
}

# The COM links of the prefix: "comN -> target", one a line.
wine_port_links() {
    local link
    for link in "$WINEPREFIX"/dosdevices/com*; do
        [ -L "$link" ] && echo "$(basename "$link") -> $(readlink "$link")"
    done
    return 0
}

wine_is_ours() {  # wine_is_ours comN TARGET
    local name=${1^^}
    [ -n "${wine_ports[$name]+set}" ] && [ "${wine_ports[$name]}" = "$2" ]
}

wine_drop_foreign_ports() {
    local link name target
    for link in "$WINEPREFIX"/dosdevices/com*; do
        [ -L "$link" ] || continue
        name=$(basename "$link")
        target=$(readlink "$link")
        wine_is_ours "$name" "$target" || rm -f "$link"
    done
}

wine_ports_safe() {
    local line name target
    while read -r name _ target; do
        [ -n "$name" ] || continue
        wine_is_ours "$name" "$target" || {
            echo "wine: $name leads to $target, which is not one of the test's ports" >&2
            return 1
        }
    done < <(wine_port_links)
}

# wine_run PROGRAM ARGS...: runs a Windows program in the prefix, once its ports are checked.
# Its text output comes with Windows line ends (CR LF), handed on with LF once it has ended. A
# program still running after two minutes is killed (exit 124): it hangs.
wine_run() {
    wine_ports_safe || return 125
    local out err code=0
    out=$(mktemp -p "$WORK") err=$(mktemp -p "$WORK")
    timeout -k 5 120 wine "$@" >"$out" 2>"$err" || code=$?
    tr -d '\r' <"$err" >&2
    tr -d '\r' <"$out"
    rm -f "$out" "$err"
    return "$code"
}

wine_stop() {
    [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] || return 0
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}

# The Windows form of a path of this machine (Wine's Z: drive is /).
wine_path() {
    local p=$1
    echo "Z:${p//\//\\}"
}
