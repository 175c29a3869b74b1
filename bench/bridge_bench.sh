#!/usr/bin/env bash
# The page bridge in the real window under a private X server: round trips of a sync and an async command,
# start-up to the rendered page, the back end's anonymous resident memory at idle and the whole window's
# proportional memory (the launcher and its web processes). Starts the real launcher: run it under
#   flock /tmp/vy-launcher.lock bench/bridge_bench.sh [build dir]
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(cd "$(dirname "$0")" && pwd)
binary="$build/tests/vy-launcher-front-end-test"
[ -x "$binary" ] || { echo "build $binary first (and the front end: frontend/dist)" >&2; exit 1; }

work=$(mktemp -d /tmp/vy_bridge_bench.XXXXXX)
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/local/Vy Cindrel" "$work/home" "$work/roaming" "$work/run" "$work/out"
chmod 700 "$work/run"
cp "$binary" "$work/local/Vy Cindrel/Vy Cindrel"   # the installed place: no self-installation at start

display=:$((200 + RANDOM % 500))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1

# Proportional and anonymous memory of a process, in KiB, from smaps_rollup.
field() { awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }

start_ms=$(date +%s%3N)
# Nothing answers on loopback port 9: the page's start-up check fails at once instead of waiting on the network.
env -i PATH="$PATH" DISPLAY="$display" HOME="$work/home" LOCALAPPDATA="$work/local" APPDATA="$work/roaming" \
  http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 \
  XDG_RUNTIME_DIR="$work/run" VY_SHELL_TEST_SCRIPT="$here/drive_bridge_bench.js" VY_SHELL_TEST_OUTPUT="$work/out" \
  NO_AT_BRIDGE=1 "$work/local/Vy Cindrel/Vy Cindrel" >"$work/stdout" 2>"$work/stderr" &
launcher=$!
for _ in $(seq 1 1800); do
  grep -q '^VY-TEST: idle=' "$work/stdout" 2>/dev/null && break
  kill -0 "$launcher" 2>/dev/null || break
  sleep 0.1
done
sleep 2
anon=$(field "$launcher" Anonymous)
descendants() { for child in $(pgrep -P "$1" || true); do echo "$child"; descendants "$child"; done; }
pss=0
for pid in "$launcher" $(descendants "$launcher"); do pss=$((pss + $(field "$pid" Pss))); done
status=0
wait "$launcher" || status=$?
grep -q '^VY-TEST: done=' "$work/stdout" || {
  echo "the launcher ended before the drive did (exit status $status; another launcher starting ends this one)"
  tail -5 "$work/stderr"
  exit 1
}

rendered=$(sed -n 's/^VY-TEST: rendered_at_epoch_ms=//p' "$work/stdout")
[ -n "$rendered" ] || { echo "the page did not render"; cat "$work/stderr"; exit 1; }
echo "start-up to the rendered page: $(awk -v a="$rendered" -v b="$start_ms" 'BEGIN { printf "%.0f", a - b }') ms"
report() { sed -n "s/^VY-TEST: $1=//p" "$work/stdout"; }
[ "$(report settled)" = true ] || echo "the page's start-up did not settle within 60 s: the calls ran beside it"
echo "ambient scene at the first measurement: $(report scene)"
for scene in running paused; do
  echo "scene $scene: sync round trip (ms):  $(report scene_${scene}_sync_ms), mean back to back $(report scene_${scene}_sync_mean_ms)"
  echo "scene $scene: async round trip (ms): $(report scene_${scene}_async_ms), mean back to back $(report scene_${scene}_async_mean_ms)"
done
echo "(goal for the async round trip: median under 0.3 ms, p99 under 2 ms)"
echo "back end's anonymous RSS at idle: $((anon / 1024)) MiB (goal: under 40)"
echo "whole window's PSS (launcher + web processes): $((pss / 1024)) MiB"
