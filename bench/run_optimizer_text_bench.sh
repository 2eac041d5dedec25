#!/bin/sh
# Sets the optimizer on a 36-page text PDF beside the qpdf program's lossless
# rewrite (--recompress-flate --object-streams=generate), both timed as whole
# processes, best of 5, at levels 1, 5 and 9; then checks that our output has
# the source's pages and text. A text PDF of your own may be given instead of
# the generated one. Not part of CI.
#   bench/run_optimizer_text_bench.sh [text PDF]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-bench"
command -v qpdf >/dev/null || apt-get install -y qpdf >/dev/null
command -v pdftotext >/dev/null || apt-get install -y poppler-utils >/dev/null

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_BENCH=ON \
    -DFOLVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target optimizer_bench >/dev/null
bench="$build/bench/optimizer_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sources" "$work/ours"
if [ $# -ge 1 ]; then
    cp "$1" "$work/sources/text.pdf"
else
    "$bench" --generate-text "$work/sources/text.pdf"
fi
source="$work/sources/text.pdf"

. "$here/bench/timing.sh"

cat "$source" >/dev/null
peer=$(for i in 1 2 3 4 5; do millis qpdf --recompress-flate --object-streams=generate "$source" "$work/qpdf.pdf"; done | best)
for level in 1 5 9; do
    ours=$(for i in 1 2 3 4 5; do
        rm -rf "$work/ours"; mkdir "$work/ours"
        millis "$bench" --level "$level" "$work/sources" "$work/ours"
    done | best)
    out="$work/ours/text.pdf"
    pages_in=$(pdfinfo "$source" | awk '/^Pages:/ {print $2}')
    pages_out=$(pdfinfo "$out" | awk '/^Pages:/ {print $2}')
    same_text=no
    pdftotext "$source" "$work/in.txt" && pdftotext "$out" "$work/out.txt" && cmp -s "$work/in.txt" "$work/out.txt" && same_text=yes
    echo "$level $ours $peer $pages_in $pages_out $same_text $(stat -c %s "$source") $(stat -c %s "$out") $(stat -c %s "$work/qpdf.pdf")" |
        awk '{ printf "== level %d: ours %d ms, qpdf %d ms, ratio %.2f; pages %d -> %d, same text: %s; bytes %d -> %d (qpdf %d)\n",
               $1, $2, $3, $2 / $3, $4, $5, $6, $7, $8, $9 }'
done
