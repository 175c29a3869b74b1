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
env -i PATH="$PATH" DISPLAY="$display" HOME="$work/home" LOCALAPPDATA="$work/local" APPDATA="$work/roaming" \
  XDG_RUNTIME_DIR="$work/run" VY_SHELL_TEST_SCRIPT="$here/drive_bridge_bench.js" VY_SHELL_TEST_OUTPUT="$work/out" \
  NO_AT_BRIDGE=1 "$work/local/Vy Cindrel/Vy Cindrel" >"$work/stdout" 2>"$work/stderr" &
launcher=$!
for _ in $(seq 1 600); do
  grep -q '^VY-TEST: idle=' "$work/stdout" 2>/dev/null && break
  kill -0 "$launcher" 2>/dev/null || break
  sleep 0.1
done
sleep 2
anon=$(field "$launcher" Anonymous)
descendants() { for child in $(pgrep -P "$1" || true); do echo "$child"; descendants "$child"; done; }
pss=0
for pid in "$launcher" $(descendants "$launcher"); do pss=$((pss + $(field "$pid" Pss))); done
wait "$launcher" || true

rendered=$(sed -n 's/^VY-TEST: rendered_at_epoch_ms=//p' "$work/stdout")
[ -n "$rendered" ] || { echo "the page did not render"; cat "$work/stderr"; exit 1; }
echo "start-up to the rendered page: $(awk -v a="$rendered" -v b="$start_ms" 'BEGIN { printf "%.0f", a - b }') ms"
echo "sync round trip (ms):  $(sed -n 's/^VY-TEST: sync_ms=//p' "$work/stdout")"
echo "async round trip (ms): $(sed -n 's/^VY-TEST: async_ms=//p' "$work/stdout")"
echo "back end's anonymous RSS at idle: $((anon / 1024)) MiB (goal: under 40)"
echo "whole window's PSS (launcher + web processes): $((pss / 1024)) MiB"
