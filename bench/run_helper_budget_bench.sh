#!/bin/sh
# Hostile pages several at once through the runs' page helpers, under the
# one memory budget they share: merged TIFF runs at 72 dpi of good PDFs with
# 3 and with 8 copies of a page that saves the graphics state two million
# times (each would take a helper to gigabytes), at the default budget and
# at 1 GB; a page that never finishes drawing between two good PDFs; and the
# lists' probe of three PDFs whose cross-reference streams claim thirty
# million objects. Whole processes under bench/proctree.py: the peak PSS of
# the process and all its helpers, wall and CPU time; each run's output is
# checked (the merged TIFF holds every good page, each hostile file has its
# line) before its figures count. Min and median over the runs, with the
# machine's load. Not part of CI.
#   bench/run_helper_budget_bench.sh [data folder] [runs]   (defaults: /tmp/folvane-helper-budget, 3)
# Environment: BUILD names a build folder made with -DFOLVANE_BUILD_BENCH=ON
# (default: one of its own), NO_BUILD=1 takes its programs as they are.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-helper-budget}
runs=${2:-3}
build=${BUILD:-"$here/build-bench"}
export QT_QPA_PLATFORM=offscreen
if [ -z "${BUILD:-}" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_BENCH=ON \
        -DFOLVANE_BUILD_TESTS=OFF >/dev/null
fi
[ -n "${NO_BUILD:-}" ] || cmake --build "$build" -j3 --target helperbudget_bench pagehelper >/dev/null
export FOLVANE_BUNDLE_DIR="$build/Folvane.app"
bench="$build/bench/helperbudget_bench"
. "$here/bench/timing.sh"

# The load of the machine, which other builds share.
load_line() { echo "load: $(uptime | sed 's/.*load average/load average/')"; }

files="$data/files"
"$bench" --generate "$files"

# min and median of the numbers on standard input
stats() { sort -n | awk '{ v[NR] = $1 } END { printf "min %s median %s", v[1], v[int((NR + 1) / 2)] }'; }

# $1: name, $2: budget in MB ("" for the default), $3: good pages expected,
# $4: hostile names whose lines must be there, then the files.
case_run() {
    name=$1 budget=$2 goods=$3 hostile=$4
    shift 4
    : >"$data/$name.wall" && : >"$data/$name.pss" && : >"$data/$name.cpu"
    for run in $(seq "$runs"); do
        out="$data/out-$name"
        rm -rf "$out"
        log="$data/$name-$run.log"
        if [ -n "$budget" ]; then
            FOLVANE_MEMORY_BUDGET_MB=$budget measure "$log" "$bench" --run "$out" "$@"
        else
            measure "$log" "$bench" --run "$out" "$@"
        fi
        [ "$rc" = 0 ] || { echo "$name: the run failed"; tail -5 "$log"; exit 1; }
        pages=$(awk '$1 == "pages" {print $2}' "$log")
        [ "$pages" = "$goods" ] || { echo "$name: $pages good pages instead of $goods"; exit 1; }
        for bad in $hostile; do
            grep -Eq "^line Unable to Extract Page 1 of $bad: the page (took too long to draw and was given up|needs more memory than a page may have)$" "$log" ||
                { echo "$name: no line for $bad"; exit 1; }
        done
        echo "$wall_ms" >>"$data/$name.wall"
        echo "$pss_mb" >>"$data/$name.pss"
        echo "$cpu_ms" >>"$data/$name.cpu"
    done
    printf '%-40s wall ms %-26s peak PSS MB %-22s CPU ms %s\n' "$name" "$(stats <"$data/$name.wall")" \
        "$(stats <"$data/$name.pss")" "$(stats <"$data/$name.cpu")"
}

goods3="$files/good-1.pdf $files/good-2.pdf $files/good-3.pdf"
states3="states-1.pdf states-2.pdf states-3.pdf"
states8="states-1.pdf states-2.pdf states-3.pdf states-4.pdf states-5.pdf states-6.pdf states-7.pdf states-8.pdf"
in_files() { for f in "$@"; do printf '%s ' "$files/$f"; done; }

echo "== hostile pages through merged TIFF runs at 72 dpi ($runs runs each)"
load_line
# shellcheck disable=SC2046
case_run "3 state bombs, 3 good, default budget" "" 3 "$states3" \
    $(in_files good-1.pdf states-1.pdf states-2.pdf good-2.pdf states-3.pdf good-3.pdf)
# shellcheck disable=SC2046
case_run "3 state bombs, 3 good, budget 1024 MB" 1024 3 "$states3" \
    $(in_files good-1.pdf states-1.pdf states-2.pdf good-2.pdf states-3.pdf good-3.pdf)
# shellcheck disable=SC2046
case_run "8 state bombs, 3 good, default budget" "" 3 "$states8" $(in_files $states8) $goods3
# shellcheck disable=SC2046
case_run "slow page between 2 good" "" 2 "slow.pdf" $(in_files good-1.pdf slow.pdf good-2.pdf)
load_line

echo "== the lists' probe of 3 PDFs of 30 million objects and 1 good PDF"
: >"$data/probe.wall" && : >"$data/probe.pss"
for run in $(seq "$runs"); do
    log="$data/probe-$run.log"
    measure "$log" "$bench" --probe "$files/objects.pdf" "$files/objects.pdf" "$files/objects.pdf" \
        "$files/good-1.pdf"
    [ "$(awk '$1 == "listed" {print $2}' "$log")" = 1 ] || { echo "probe: not only the good file listed"; exit 1; }
    echo "$wall_ms" >>"$data/probe.wall"
    echo "$pss_mb" >>"$data/probe.pss"
done
printf '%-40s wall ms %-26s peak PSS MB %s\n' "probe, default budget" "$(stats <"$data/probe.wall")" \
    "$(stats <"$data/probe.pss")"
load_line
