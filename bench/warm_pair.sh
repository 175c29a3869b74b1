#!/usr/bin/env bash
# The warm re-check of two builds, round by round in one run over the very same files: each round runs both
# builds' verify_bench (the re-check with progress and the silent one), alternating which goes first, and
# the per-round ratios (new rate / old rate; above 1 means the new build is faster) end as min/median/max.
#
#   bench/warm_pair.sh OLD_BUILD NEW_BUILD [ROUNDS]     (build folders holding bench/verify_bench; 8 rounds)
#
# VY_BENCH_WARM_FILES (100000) sets the size of the data set; it is written once under the system's temporary
# folder and removed at the end.
set -euo pipefail

old_build=${1:?old build folder}
new_build=${2:?new build folder}
rounds=${3:-8}
for build in "$old_build" "$new_build"; do
    [[ -x $build/bench/verify_bench ]] || { echo "no $build/bench/verify_bench" >&2; exit 1; }
done

data=$(mktemp -d "${TMPDIR:-/tmp}/vy_warm_pair.XXXXXX")
trap 'rm -rf "$data"' EXIT
export VY_BENCH_WARM_DIR=$data

commit_of() {
    local source
    source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt")
    local hash
    hash=$(git -C "$source" rev-parse --short HEAD)
    git -C "$source" diff --quiet HEAD -- . && echo "$hash" || echo "$hash with changes"
}

# One side's two rates, as "progress silent" in files per second.
rates_of() {
    "$1/bench/verify_bench" --benchmark_filter='^BM_WarmRecheck' 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g' |
        awk '/^BM_WarmRecheck: /{p=$2} /^BM_WarmRecheckSilent: /{s=$2} END{print p, s}'
}

echo "old: $old_build ($(commit_of "$old_build"))"
echo "new: $new_build ($(commit_of "$new_build"))"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
rates_of "$new_build" >/dev/null  # writes the data set, outside the rounds

results=()
for ((round = 0; round < rounds; ++round)); do
    if ((round % 2 == 0)); then
        old=$(rates_of "$old_build")
        new=$(rates_of "$new_build")
    else
        new=$(rates_of "$new_build")
        old=$(rates_of "$old_build")
    fi
    echo "round $((round + 1)): old $old, new $new (files/s: progress silent)"
    results+=("$old $new")
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

printf '%s\n' "${results[@]}" | python3 -c '
import statistics, sys
rows = [list(map(float, line.split())) for line in sys.stdin if line.strip()]
for name, o, n in (("with progress", 0, 2), ("silent", 1, 3)):
    ratios = sorted(r[n] / r[o] for r in rows if r[o] > 0)
    print(f"warm re-check {name}: new / old min {ratios[0]:.2f} median {statistics.median(ratios):.2f} "
          f"max {ratios[-1]:.2f}; medians old {statistics.median(r[o] for r in rows):,.0f}, "
          f"new {statistics.median(r[n] for r in rows):,.0f} files/s")
'
