#!/bin/sh
# The optimizer on text PDFs at levels 1, 5 and 9 beside the qpdf program with
# the options the level gives it (--force-version=<the source's>
# --recompress-flate --compress-streams=y --compression-level=<level>
# --object-streams=generate --optimize-images --linearize
# --newline-before-endstream). Whole processes on both sides, started and
# ended, alternating: our side is the optimizer run as a process with the qf
# it starts for the file (optimizer_bench); qpdf is timed as a user runs it
# and with the heap policy our processes take. Before any figure, our output
# is checked: qpdf --check, the source's pages and text. Then min and median
# over the runs, the ratio of the medians and the sizes (goal: at most 2
# times qpdf's time, never larger than qpdf's output). Documents: a generated
# 36-page text PDF and a real one, Debian's libtasn1 manual (36 pages), and
# any given. Not part of CI.
#   bench/run_optimizer_text_bench.sh [runs] [text PDF]...   (default: 7 runs)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-7}
[ $# -gt 0 ] && shift
peer_packages="qpdf poppler-utils libtasn1-doc"
. "$here/bench/optimizer.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
series_dir="$work/series"
mkdir -p "$work/docs" "$series_dir"
"$bench" --make-text "$work/docs/generated-text.pdf" 36
cp /usr/share/doc/libtasn1-doc/libtasn1.pdf "$work/docs/libtasn1.pdf"
for given in "$@"; do cp "$given" "$work/docs/"; done

for doc in "$work/docs"/*.pdf; do
    name=$(basename "$doc")
    rm -rf "$work/src"
    mkdir -p "$work/src"
    cp "$doc" "$work/src/"
    for level in 1 5 9; do
        out="$work/ours/$name"
        # Our side first writes what it should, or no figure is printed.
        rm -rf "$work/ours"
        measure "$work/ours.log" "$optimizer" --level "$level" "$work/src" "$work/ours"
        [ "$rc" = 0 ] || { echo "the optimizer failed on $name:"; tail -5 "$work/ours.log"; exit 1; }
        check_output "$doc" "$out" || exit 1
        # shellcheck disable=SC2046
        qpdf "$doc" $(qpdf_options "$doc" "$level") "$work/qpdf.pdf" || [ $? = 3 ]
        ours_bytes=$(stat -c %s "$out") qpdf_bytes=$(stat -c %s "$work/qpdf.pdf")

        series_reset
        cat "$doc" >/dev/null
        for i in $(seq "$runs"); do
            rm -rf "$work/ours"
            measure "$work/ours.log" "$optimizer" --level "$level" "$work/src" "$work/ours"
            [ "$rc" = 0 ] || { echo "the optimizer failed on $name in run $i"; exit 1; }
            series_add ours
            # shellcheck disable=SC2046
            measure "$work/qpdf.log" qpdf "$doc" $(qpdf_options "$doc" "$level") "$work/qpdf.pdf"
            series_add qpdf
            # shellcheck disable=SC2046
            measure "$work/qpdf.log" env "$heap_policy" qpdf "$doc" $(qpdf_options "$doc" "$level") "$work/qpdf.pdf"
            series_add tuned
        done

        echo "== $name ($(pages "$doc") pages, $(stat -c %s "$doc") bytes), level $level, $runs runs"
        load_line
        series_head
        series_row ours "folvane optimizer + qf"
        ours_ms=$s_wall ours_cpu=$s_cpu
        series_row qpdf "qpdf, the level's options"
        qpdf_ms=$s_wall qpdf_cpu=$s_cpu
        series_row tuned "qpdf, same, our heap policy"
        r=$(ratio "$ours_ms" "$qpdf_ms")
        echo "median wall ours / qpdf: $r (goal <= 2.0: $(verdict "$r" 2.0)); ours / tuned qpdf:" \
            "$(ratio "$ours_ms" "$s_wall"); median CPU ours / qpdf: $(ratio "$ours_cpu" "$qpdf_cpu")," \
            "ours / tuned qpdf: $(ratio "$ours_cpu" "$s_cpu")"
        echo "bytes: source $(stat -c %s "$doc"), ours $ours_bytes, qpdf $qpdf_bytes" \
            "(never larger than qpdf's: $(verdict "$ours_bytes" "$qpdf_bytes"));" \
            "$(if cmp -s "$doc" "$out"; then echo "ours is the source unchanged"; else echo "ours is rewritten"; fi)"
    done
done
