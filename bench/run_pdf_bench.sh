#!/bin/sh
# Times the PDF outputs against their peers on the same files. Not part of CI.
#   bench/run_pdf_bench.sh [data folder]   (default: /tmp/folvane-pdf-bench)
# Installs its peer programs (img2pdf, qpdf) when they are missing.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-pdf-bench}
build="$here/build-bench"
export QT_QPA_PLATFORM=offscreen

command -v img2pdf >/dev/null || apt-get install -y img2pdf >/dev/null
command -v qpdf >/dev/null || apt-get install -y qpdf >/dev/null

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_BENCH=ON \
    -DFOLVANE_BUILD_TESTS=OFF >/dev/null
# The loader reads pages in the page helper, and qf writes the outputs; both
# lie beside the program.
cmake --build "$build" -j3 --target pdf_bench pagehelper qf >/dev/null
export FOLVANE_BUNDLE_DIR="$build/Folvane.app"
bench="$build/bench/pdf_bench"

if [ ! -d "$data/jpegs" ]; then
    echo "== generating 120 scanned JPEGs and 50 PDFs in $data (kept between runs)"
    "$bench" --generate "$data"
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

. "$here/bench/timing.sh"

echo "== 120 JPEGs ($(du -sh "$data/jpegs" | cut -f1)) to one merged PDF, best of 3"
for i in 1 2 3; do
    cat "$data"/jpegs/*.jpg >/dev/null # warm the page cache alike for everyone
    echo "folvane: $("$bench" --merge-jpegs "$data/jpegs" "$out/merged.pdf") ms"
    echo "img2pdf: $(millis img2pdf -o "$out/img2pdf.pdf" "$data"/jpegs/*.jpg) ms"
    echo "cat:     $(millis sh -c 'cat "$@" > "'"$out"'/cat.bin"' sh "$data"/jpegs/*.jpg) ms"
done

echo "== 50 PDFs of 20 pages merged, best of 3"
for i in 1 2 3; do
    echo "folvane: $("$bench" --merge-pdfs "$data/pdfs" "$out/merged.pdf") ms"
    echo "qpdf:    $(millis sh -c 'qpdf --empty --pages "$@" -- "'"$out"'/qpdf.pdf"' sh "$data"/pdfs/*.pdf) ms"
done

echo "== the same 50 PDFs, one output each, then one output a page (1,000 files), best of 3"
for i in 1 2 3; do
    rm -rf "$out/each" "$out/pages" && mkdir -p "$out/each" "$out/pages"
    echo "folvane one file each: $("$bench" --one-file-pdfs "$data/pdfs" "$out/each") ms"
    echo "folvane single pages:  $("$bench" --single-page-pdfs "$data/pdfs" "$out/pages") ms"
    echo "qpdf --split-pages:    $(millis sh -c 'for f in "$@"; do qpdf --split-pages "$f" "'"$out"'/pages/$(basename "$f" .pdf)-%d.pdf"; done' sh "$data"/pdfs/*.pdf) ms"
done
