#!/usr/bin/env bash
# The warm re-check (or, with --cold, the cold verification) of two builds, round by round in one run over the
# very same files: each round runs both builds' verify_bench, alternating which goes first, and the per-round
# ratios (new rate / old rate; above 1 means the new build is faster) end as min/median/max.
#
#   bench/warm_pair.sh [--cold] OLD_BUILD NEW_BUILD [ROUNDS]    (build folders holding bench/verify_bench; 8 rounds)
#
# Warm: the re-check with progress and the silent one; VY_BENCH_WARM_FILES (100000) sets the size of the set.
# Cold: each side's five cold rounds (every file hashed after the page cache was dropped, beside the read
# limit and `openssl dgst`); the rate compared is the engine's, and each side's ratios to the read limit and
# to `openssl dgst` are given too. VY_BENCH_COLD_FILES, VY_BENCH_COLD_MIB and VY_BENCH_MIXED set the set (500
# mixed files of 1 MiB on average, 495 MiB, unless set). The set is written once under the system's temporary
# folder and removed at the end.
set -euo pipefail

mode=warm
if [[ ${1:-} == --cold ]]; then
    mode=cold
    shift
fi
old_build=${1:?old build folder}
new_build=${2:?new build folder}
rounds=${3:-8}
for build in "$old_build" "$new_build"; do
    [[ -x $build/bench/verify_bench ]] || { echo "no $build/bench/verify_bench" >&2; exit 1; }
done

data=$(mktemp -d "${TMPDIR:-/tmp}/vy_${mode}_pair.XXXXXX")
trap 'rm -rf "$data"' EXIT
if [[ $mode == warm ]]; then
    export VY_BENCH_WARM_DIR=$data
else
    export VY_BENCH_COLD_DIR=$data VY_BENCH_COLD_FILES=${VY_BENCH_COLD_FILES:-500}
    export VY_BENCH_COLD_MIB=${VY_BENCH_COLD_MIB:-1} VY_BENCH_MIXED=${VY_BENCH_MIXED:-1}
fi

commit_of() {
    local source
    source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt")
    local hash
    hash=$(git -C "$source" rev-parse --short HEAD)
    git -C "$source" diff --quiet HEAD -- . && echo "$hash" || echo "$hash with changes"
}

# One side's figures: warm "progress silent" in files per second; cold "rate read openssl", the engine's
# rounds per second (1 / its mean time) and the medians of its ratios to the read limit and to `openssl dgst`.
rates_of() {
    if [[ $mode == warm ]]; then
        "$1/bench/verify_bench" --benchmark_filter='^BM_WarmRecheck' 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g' |
            awk '/^BM_WarmRecheck: /{p=$2} /^BM_WarmRecheckSilent: /{s=$2} END{print p, s}'
    else
        "$1/bench/verify_bench" --benchmark_filter='^BM_ColdPaired' 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g' |
            awk 'function median() { for (i = 1; i < NF; ++i) if ($i == "median") return $(i + 1) }
                 /^BM_ColdPaired/ && $3 == "ms" {t=$2}
                 /^cold verification \/ parallel read/{r = median()} /^cold verification \/ openssl/{o = median()}
                 END{printf "%.4f %s %s\n", 1000 / t, r, o}'
    fi
}

echo "mode: $mode"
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
    if [[ $mode == warm ]]; then
        echo "round $((round + 1)): old $old, new $new (files/s: progress silent)"
    else
        echo "round $((round + 1)): old $old, new $new (engine rounds/s, medians / read limit, / openssl dgst)"
    fi
    results+=("$old $new")
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

printf '%s\n' "${results[@]}" | MODE=$mode python3 -c '
import os, statistics, sys
rows = [list(map(float, line.split())) for line in sys.stdin if line.strip()]
def spread(values):
    values = sorted(values)
    return f"min {values[0]:.2f} median {statistics.median(values):.2f} max {values[-1]:.2f}"
if os.environ["MODE"] == "warm":
    for name, o, n in (("with progress", 0, 2), ("silent", 1, 3)):
        ratios = [r[n] / r[o] for r in rows if r[o] > 0]
        old, new = statistics.median(r[o] for r in rows), statistics.median(r[n] for r in rows)
        print(f"warm re-check {name}: new / old {spread(ratios)}; medians old {old:,.0f}, new {new:,.0f} files/s")
else:
    print(f"cold verification: new / old {spread([r[3] / r[0] for r in rows if r[0] > 0])}")
    for name, column in (("read limit", 1), ("openssl dgst on all cores", 2)):
        print(f"cold verification / {name}, per-round medians: old {spread([r[column] for r in rows])}, "
              f"new {spread([r[column + 3] for r in rows])}")
'
