#!/bin/sh
# Hostile files through every run: each one between two good PDFs, one run
# per process (bombsweep_bench), so every case has its own peak. For each case:
# the process's peak memory (VmHWM, goal under 1.5 GB), the run's time (goal
# under 30 s for the three files), a line in the user's words for the hostile
# file, both good files written, no input changed (SHA-256 before and after)
# and nothing of ours left behind (no .folvane-* in the folders, no
# folvane-pages-* in the temporary folder). Prints a table and ends non-zero
# when a goal is missed. Not part of CI.
#   bench/run_bomb_sweep.sh [data folder]   (default: /tmp/folvane-bomb-sweep)
# Environment: RUNS and BOMBS (space-separated) choose a part of the sweep;
# BUILD names a build folder made with -DFOLVANE_BUILD_BENCH=ON (default: one
# of its own), NO_BUILD=1 takes its programs as they are; CASE_TIMEOUT (s, default 300) ends a case that hangs;
# FOLVANE_SWEEP_CAP_MB (default 3072) ends a case whose memory passes it.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-bomb-sweep}
build=${BUILD:-"$here/build-bench"}
timeout_s=${CASE_TIMEOUT:-300}
export QT_QPA_PLATFORM=offscreen

if [ -z "${BUILD:-}" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_BENCH=ON \
        -DFOLVANE_BUILD_TESTS=OFF >/dev/null
fi
# The runs read pages in the page helper and rewrite PDFs with qf, both of
# which lie beside the program.
[ -n "${NO_BUILD:-}" ] || cmake --build "$build" -j3 --target bombsweep_bench pagehelper qf >/dev/null
export FOLVANE_BUNDLE_DIR="$build/Folvane.app"
bench="$build/bench/bombsweep_bench"

fixtures="$data/fixtures"
"$bench" --generate "$fixtures" 2>/dev/null

all_runs="tiff-merged tiff-single jpeg text pdf-merged opt1 opt5 opt9 bates hotfolder"
pdf_bombs="flatebomb.pdf objstmbomb.pdf hugemediabox.pdf looptree.pdf"
picture_bombs="g4huge.tif truncated65000.jpg progressive45000.jpg png65000.png sharedstrips.tif"
runs=${RUNS:-$all_runs}
bombs=${BOMBS:-"$pdf_bombs $picture_bombs"}

# The SHA-256 of every file below the folders, sorted: the same multiset
# before and after means no input changed, wherever a run moved it.
hashes() { find "$@" -type f -exec sha256sum {} + 2>/dev/null | awk '{print $1}' | sort; }
value() { awk -v k="$1" '$1 == k {print $2; exit}' "$2"; }

table="$data/table.txt"
: >"$table"
missed=0
printf '%-12s %-21s %8s %7s  %-7s %s\n' run bomb peak_mb time_s file verdict | tee -a "$table"
for run in $runs; do
    for bomb in $bombs; do
        case "$run:$bomb" in
        opt*:*.pdf | bates:*.pdf | hotfolder:*.pdf) ;;
        opt*:* | bates:* | hotfolder:*) continue ;; # these runs take PDFs only
        esac
        work="$data/cases/$run-$bomb"
        rm -rf "$work"
        mkdir -p "$work/in" "$work/out" "$work/tmp" "$work/moved"
        cp "$fixtures/good-a.pdf" "$fixtures/$bomb" "$fixtures/good-z.pdf" "$work/in/"
        before=$(hashes "$work/in")
        status=0
        TMPDIR="$work/tmp" timeout -k 10 "$timeout_s" "$bench" --run "$run" --work "$work" \
            "$work/in/good-a.pdf" "$work/in/$bomb" "$work/in/good-z.pdf" >"$work/result.txt" \
            2>"$work/stderr.txt" || status=$?
        after=$(hashes "$work/in" "$work/moved")
        leftovers=$(find "$work" \( -name '.folvane-*' -o -name '..folvane-*' -o -name 'folvane-pages-*' \) | wc -l)

        peak=$(value peak_mb "$work/result.txt")
        ms=$(value run_ms "$work/result.txt")
        why=""
        [ "$status" -eq 0 ] || why="$why exit=$status"
        case "$peak" in '' | '>'*) why="$why peak" ;; *) [ "$peak" -lt 1536 ] || why="$why peak" ;; esac
        if [ -z "$ms" ]; then why="$why time"; elif [ "$ms" -ge 30000 ]; then why="$why time"; fi
        [ "$(value bad_line "$work/result.txt")" = 1 ] || why="$why no-line"
        [ "$(value words_ok "$work/result.txt")" = 1 ] || why="$why words"
        [ "$(value goods_ok "$work/result.txt")" = 1 ] || why="$why goods"
        [ "$before" = "$after" ] || why="$why input-changed"
        [ "$leftovers" -eq 0 ] || why="$why leftovers=$leftovers"
        verdict=pass
        if [ -n "$why" ]; then
            verdict="FAIL:$why"
            missed=$((missed + 1))
        fi
        time_s=$(awk -v m="${ms:-0}" 'BEGIN { printf "%.1f", m / 1000 }')
        [ -n "$ms" ] || time_s=">$timeout_s"
        # What became of the hostile file: made into output, or refused.
        made=refused
        [ "$(value bad_made "$work/result.txt")" = 1 ] && made=made
        [ -n "$ms" ] || made="-"
        printf '%-12s %-21s %8s %7s  %-7s %s\n' "$run" "$bomb" "${peak:-?}" "$time_s" "$made" "$verdict" | tee -a "$table"
    done
done
echo "cases missed: $missed (lines of each case: $data/cases/<run>-<bomb>/result.txt)" | tee -a "$table"
[ "$missed" -eq 0 ]
