#!/usr/bin/env bash
# Terminal playback as a user on a remote link meets it: scene 3 (the tunnel, where every cell
# changes) played in a detached tmux terminal of each size by
#   vorex     `vorex --terminal --scene 3`
#   mpv       `mpv --vo=tct` playing a capture of the same scene (Debian's mpv, audio to null)
#   vorex/pv  vorex again with its output through a rate limit (pv -L RATE) into the terminal
# and for each: the bytes written to the terminal per second, the processor time (user + system)
# as a share of one core, the wall time, and for vorex the --stats lines of the terminal. Each
# program runs under `script`, which records what it wrote; the pane is captured with its colours
# (tmux capture-pane -e) half way through as SIZE-NAME.ans in the output folder.
#
# usage: tools/bench-terminal.sh [BUILD_DIR] [OUT_DIR] [COLUMNSxROWS ...]
#        (defaults: build, a temporary folder, 80x25 200x60; RATE=250k; VOREX=path to another vorex
#        to measure instead, e.g. an older build; NO_MPV=1 leaves mpv out)
# Needs tmux, mpv, pv, script (util-linux) and GNU time; the show's data in BUILD_DIR/data.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
out=${2:-}
shift 2 2>/dev/null || shift $#
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(80x25 200x60)
vorex=${VOREX:-$build/vorex}
rate=${RATE:-250k}
for tool in tmux mpv pv script /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench-terminal: $tool is not installed" >&2; exit 1; }
done
[ -x "$vorex" ] || { echo "bench-terminal: $vorex is not built" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vorex-bench-terminal.XXXXXX")
socket=vorex-bench-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
[ -n "$out" ] || out=$work
mkdir -p "$out"

if [ -z "${NO_MPV:-}" ]; then
    echo "capturing scene 3 for mpv..."
    (cd "$build/data" && "$vorex" --scene 3 --capture "$work/scene3.mkv" >/dev/null 2>&1)
fi

# play COLUMNS ROWS NAME COMMAND: runs COMMAND (in the data folder) in a fresh tmux terminal of
# that size under `script` and GNU time; the pane is captured after HALF seconds.
play() {
    local columns=$1 rows=$2 name=$3 command=$4
    cat >"$work/run.sh" <<EOF
cd "$build/data"
$command
tmux -L $socket wait-for -S done
EOF
    tmux -L "$socket" new-session -d -x "$columns" -y "$rows" -s bench "bash $work/run.sh"
    (sleep 20; tmux -L "$socket" capture-pane -e -p -t bench >"$out/${columns}x$rows-$name.ans" 2>/dev/null || true) &
    tmux -L "$socket" wait-for done
    wait
    tmux -L "$socket" kill-server 2>/dev/null || true
}

# report NAME: one line from the recorded bytes and times
report() {
    local name=$1 bytes seconds
    bytes=$(stat -c %s "$work/typescript")
    read -r user system seconds <"$work/time"
    awk -v n="$name" -v b="$bytes" -v u="$user" -v s="$system" -v e="$seconds" 'BEGIN {
        printf "%-9s %8.2f MB/s  cpu %5.1f %% of a core  wall %5.1f s  (%d bytes)\n", n, b / e / 1e6, (u + s) / e * 100, e, b }'
}

for size in "${sizes[@]}"; do
    columns=${size%x*}
    rows=${size#*x}
    echo "== ${columns}x$rows"
    timed="/usr/bin/time -f '%U %S %e' -o $work/time"
    play "$columns" "$rows" vorex \
        "script -qfec \"$timed $vorex --terminal --scene 3 --stats 2>$work/stats\" $work/typescript"
    report vorex
    sed 's/^/          /' "$work/stats" | grep -E 'scene 3|terminal' || true
    if [ -z "${NO_MPV:-}" ]; then
        play "$columns" "$rows" mpv \
            "script -qfec \"$timed mpv --no-config --vo=tct --ao=null --really-quiet $work/scene3.mkv\" $work/typescript"
        report mpv
    fi
    play "$columns" "$rows" vorex-pv \
        "start=\$(date +%s.%N); script -qfec \"$timed $vorex --terminal --scene 3 --stats 2>$work/stats\" /dev/null | pv -q -L $rate; end=\$(date +%s.%N); echo \"\$start \$end\" >$work/pipe"
    read -r start end <"$work/pipe"
    read -r user system seconds <"$work/time"
    awk -v r="$rate" -v u="$user" -v s="$system" -v e="$seconds" -v a="$start" -v b="$end" 'BEGIN {
        printf "vorex/pv  through %s/s: show %.1f s, last byte on the terminal after %.1f s, cpu %.1f %% of a core\n",
               r, e, b - a, (u + s) / e * 100 }'
    sed 's/^/          /' "$work/stats" | grep -E 'scene 3|terminal' || true
done
echo "pane captures in $out"
