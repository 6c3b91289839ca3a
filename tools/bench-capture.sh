#!/usr/bin/env bash
# The whole show captured on virtual time: wall time, processor time and speed (show time divided
# by wall time) for
#   log      the frame log alone: `--capture none` runs the show on virtual time and makes no video
#   mkv      the lossless video as made by default (MagicYUV + FLAC, 640x480)
#   mp4      the sharing video (H.264 + AAC, 1280x960)
#   webm     the other sharing video (VP9 + Opus, 1280x960)
# The show time is the video's length (the whole show, from the report to the closing lines); for
# the frame log alone, the time of its last presented frame.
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

# show seconds: the video's length, or without one the frame log's last presented frame
show_seconds() {
    if [ -n "${2:-}" ] && [ -f "$2" ]; then
        ffprobe -v error -show_entries format=duration -of csv=p=0 "$2" | awk '{ printf "%.1f", $1 }'
    else
        awk -F, 'NR > 1 { last = $2 } END { printf "%.1f", last / 1000 }' "$1"
    fi
}

# run NAME VIDEO ARGS...: one whole show in the work folder (VIDEO: the file it makes, or "");
# prints one line of figures.
run() {
    local name=$1 video=$2
    shift 2
    local timing
    TIMEFORMAT='%R %U %S'
    if ! timing=$( { time (cd "$work" && "$vorex" "$@" --frame-log "$work/$name.csv" \
            </dev/null >/dev/null 2>"$work/$name.err"); } 2>&1 ); then
        echo "$name: the capture failed:"
        cat "$work/$name.err"
        return 1
    fi
    local show wall cpu
    show=$(show_seconds "$work/$name.csv" "$video")
    read -r wall user sys <<<"$timing"
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.1f", u + s }')
    awk -v n="$name" -v show="$show" -v wall="$wall" -v cpu="$cpu" 'BEGIN {
        printf "%-8s %6.1f s show  %7.1f s wall  %7.1f s cpu  %6.1fx real time  (%.1fx per cpu second)\n",
               n, show, wall, cpu, show / wall, show / cpu }'
}

echo "== capture of the whole show ($vorex, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
run log "" --capture none
for kind in mkv mp4 webm; do
    run "$kind" "$work/show.$kind" --capture "$work/show.$kind"
    ffprobe -v error -select_streams v:0 -show_entries stream=width,height,codec_name -of csv=p=0 "$work/show.$kind" |
        awk -F, '{ printf "         %s %sx%s, ", $1, $2, $3 }'
    du -m "$work/show.$kind" | awk '{ print $1 " MB" }'
    rm -f "$work/show.$kind"
done
