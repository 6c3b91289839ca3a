#!/usr/bin/env bash
# The whole show captured on virtual time: wall time, processor time and speed (show time divided
# by wall time) for
#   log      the frame log alone: `--capture none` runs the show on virtual time and makes no video
#   mkv      the lossless video as made by default (Ut Video + FLAC, the screen's own pixels)
#   mkv x4   the same at --capture-scale 4 (1280x960 for 320x240): the encoder's share at 16 times
#            the pixels
# The show time is the span of the video: from the first to the last presented frame of the log.
# Processor time counts vorex and its ffmpeg together; on a shared machine it is the steadier figure.
#
# usage: tools/bench-capture.sh [BUILD_DIR]    (default: build-bench; run by `make bench`)
# The show's data files must be in BUILD_DIR/data (built with VOREX_CONTENT on).
set -euo pipefail

build=${1:-build-bench}
vorex=$(cd "$build" 2>/dev/null && pwd)/vorex
if [ ! -x "$vorex" ]; then
    echo "bench-capture: $build/vorex is not built" >&2
    exit 1
fi
for file in vorex.flb vxpart1.xm vxpart2.xm; do
    if [ ! -f "$build/data/$file" ]; then
        echo "bench-capture: $build/data/$file is missing (build with VOREX_CONTENT=ON); skipped"
        exit 0
    fi
done
if ! command -v ffmpeg >/dev/null; then
    echo "bench-capture: ffmpeg is not installed; skipped"
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vorex-bench-capture.XXXXXX")
trap 'rm -rf "$work"' EXIT

# show seconds from a frame log: last ms - first ms
show_seconds() {
    awk -F, 'NR == 2 { first = $2 } NR > 1 { last = $2 } END { printf "%.1f", (last - first) / 1000 }' "$1"
}

# run NAME ARGS...: one whole show in the work folder; prints one line of figures.
run() {
    local name=$1
    shift
    local timing
    TIMEFORMAT='%R %U %S'
    if ! timing=$( { time (cd "$work" && "$vorex" "$@" --frame-log "$work/$name.csv" \
            </dev/null >/dev/null 2>"$work/$name.err"); } 2>&1 ); then
        echo "$name: the capture failed:"
        cat "$work/$name.err"
        return 1
    fi
    local show wall cpu
    show=$(show_seconds "$work/$name.csv")
    read -r wall user sys <<<"$timing"
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.1f", u + s }')
    awk -v n="$name" -v show="$show" -v wall="$wall" -v cpu="$cpu" 'BEGIN {
        printf "%-8s %6.1f s show  %7.1f s wall  %7.1f s cpu  %6.1fx real time  (%.1fx per cpu second)\n",
               n, show, wall, cpu, show / wall, show / cpu }'
}

echo "== capture of the whole show ($vorex, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
run log --capture none
run mkv --capture "$work/show.mkv"
ffprobe -v error -select_streams v:0 -show_entries stream=width,height,codec_name -of csv=p=0 "$work/show.mkv" |
    awk -F, '{ printf "         %s %sx%s, ", $1, $2, $3 }'
du -m "$work/show.mkv" | awk '{ print $1 " MB" }'
rm -f "$work/show.mkv"
run "mkv x4" --capture "$work/show4.mkv" --capture-scale 4
ffprobe -v error -select_streams v:0 -show_entries stream=width,height,codec_name -of csv=p=0 "$work/show4.mkv" |
    awk -F, '{ printf "         %s %sx%s, ", $1, $2, $3 }'
du -m "$work/show4.mkv" | awk '{ print $1 " MB" }'
