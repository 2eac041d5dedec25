#!/bin/sh
# The optimizer at levels 1 to 9 on a folder of scanned PDFs (letter pages at
# 300 dpi, colour and grey, JPEG and Flate), a drawing (two large pages whose
# content unpacks to 30 MB from 1.8 MB, text in 100 fonts) and a real
# document with pictures (Debian's LittleCMS tutorial, 59 pages, 16
# pictures), beside the qpdf
# program with the options each level gives it and, at levels 6 to 9 (which
# re-encode pictures as JPEG), ghostscript's pdfwrite at /ebook with the
# pictures' size kept. Whole processes on both sides, alternating: the
# optimizer run as a process with its qf, one file a core; the peers through
# xargs -P <cores>. Our outputs are checked first (qpdf --check, the sources'
# pages and text); then min and median over the runs and the bytes per file.
# Not part of CI.
#   bench/run_optimizer_bench.sh [runs] [data folder]   (defaults: 3, /tmp/folvane-optimizer-bench)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
data=${2:-/tmp/folvane-optimizer-bench}
peer_packages="qpdf poppler-utils ghostscript liblcms2-dev"
. "$here/bench/optimizer.sh"

src="$data/sources"
"$bench" --make-scans "$src"
[ -s "$src/drawing.pdf" ] || "$bench" --make-drawing "$src/drawing.pdf" 30
[ -s "$src/lcms-tutorial.pdf" ] || zcat "/usr/share/doc/liblcms2-dev/LittleCMS2.14 tutorial.pdf.gz" >"$src/lcms-tutorial.pdf"
series_dir="$data/series"
mkdir -p "$series_dir"
cores=$(nproc)
size() { stat -c %s "$1"; }
# One line a source for the peers: source, its As Is version, output name.
for f in "$src"/*.pdf; do echo "$f $(as_is_version "$f") $(basename "$f")"; done >"$data/list"
qpdf_all='xargs -P "$1" -n 3 sh -c "qpdf \"\$0\" --force-version=\$1 --recompress-flate --compress-streams=y \
    --compression-level=$3 --object-streams=generate --optimize-images --linearize --newline-before-endstream \
    \"$2/\$2\"; [ \$? -ne 2 ]" <"$4"'
gs_all='xargs -P "$1" -n 3 sh -c "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook \
    -dDownsampleColorImages=false -dDownsampleGrayImages=false -dDownsampleMonoImages=false \
    -dPassThroughJPEGImages=false -sOutputFile=\"$2/\$2\" \"\$0\"" <"$3"'

for level in 1 2 3 4 5 6 7 8 9; do
    rm -rf "$data/ours" "$data/qpdf" "$data/gs"
    mkdir -p "$data/qpdf" "$data/gs"
    measure "$data/ours.log" "$optimizer" --level "$level" "$src" "$data/ours"
    [ "$rc" = 0 ] || { echo "the optimizer failed at level $level:"; tail -5 "$data/ours.log"; exit 1; }
    for f in "$src"/*.pdf; do
        # Pictures change at every level; the pages and their text stay.
        check_output "$f" "$data/ours/$(basename "$f")" || exit 1
    done

    series_reset
    for i in $(seq "$runs"); do
        rm -rf "$data/ours" "$data/qpdf"/* "$data/gs"/*
        measure "$data/ours.log" "$optimizer" --level "$level" "$src" "$data/ours"
        [ "$rc" = 0 ] || { echo "the optimizer failed at level $level in run $i"; exit 1; }
        series_add ours
        measure "$data/qpdf.log" sh -c "$qpdf_all" sh "$cores" "$data/qpdf" "$level" "$data/list"
        [ "$rc" = 0 ] || { echo "qpdf failed at level $level:"; tail -5 "$data/qpdf.log"; exit 1; }
        series_add qpdf
        if [ "$level" -ge 6 ]; then
            measure "$data/gs.log" sh -c "$gs_all" sh "$cores" "$data/gs" "$data/list"
            series_add gs
        fi
    done

    echo "== level $level: $(ls "$src" | wc -l) PDFs ($(du -sh "$src" | cut -f1)), $runs runs, $cores at once"
    load_line
    series_head
    series_row ours "folvane optimizer + qf"
    ours_ms=$s_wall
    series_row qpdf "xargs: qpdf, the level's options"
    echo "median wall ours / qpdf: $(ratio "$ours_ms" "$s_wall")"
    if [ "$level" -ge 6 ]; then
        series_row gs "xargs: gs /ebook, size kept"
        echo "median wall ours / gs: $(ratio "$ours_ms" "$s_wall")"
    fi
    for f in "$src"/*.pdf; do
        b=$(basename "$f")
        q=$(size "$data/qpdf/$b")
        echo "   $b: source $(size "$f"), ours $(size "$data/ours/$b"), qpdf $q" \
            "(never larger than qpdf's: $(verdict "$(size "$data/ours/$b")" "$q"))" \
            "$([ "$level" -ge 6 ] && echo ", gs $(size "$data/gs/$b")")"
    done
done
