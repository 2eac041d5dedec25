#!/bin/sh
# Builds and runs the Bates stamping benchmark and sets it beside its peers on
# the same 1,008-page text PDF: the qpdf program copying the file with its
# streams preserved, and rendering and re-assembling the pages (pdftoppm +
# img2pdf). Installs img2pdf when missing (root). Not part of CI.
#   bench/run_bates_bench.sh [data folder]   (default: /tmp/folvane-bates-bench)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-bates-bench}
build="$here/build-bench"
export QT_QPA_PLATFORM=offscreen

if ! command -v img2pdf >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq img2pdf >/dev/null
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_BENCH=ON \
    -DFOLVANE_BUILD_TESTS=OFF >/dev/null
# The stamping runs in qf, which lies in the application's resources.
cmake --build "$build" -j3 --target bates_bench qf >/dev/null
export FOLVANE_BUNDLE_DIR="$build/Folvane.app"
bench="$build/bench/bates_bench"

mkdir -p "$data/out"
in="$data/text1008.pdf"
[ -f "$in" ] || "$bench" --generate "$in"

# Wall seconds and peak resident kilobytes of one command (its children, qf
# among them, included).
measure() {
    python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wall = time.monotonic() - start
print("%.3f s, %d KB peak" % (wall, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
PY
}

echo "== stamping the 1,008-page text PDF (one core)"
"$bench" --input="$in" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_counters_tabular=true
echo "stamp, one process:           $(measure taskset -c 0 "$bench" --stamp "$in" "$data/out/stamped.pdf")"
echo "the same program idle:         $(measure taskset -c 0 "$bench" --idle)"
echo "qpdf --stream-data=preserve:  $(measure taskset -c 0 qpdf --stream-data=preserve "$in" "$data/out/copy.pdf")"
echo "pdftoppm -r 150 -jpeg + img2pdf:"
rm -rf "$data/out/pages" && mkdir -p "$data/out/pages"
echo "  render:                     $(measure pdftoppm -r 150 -jpeg "$in" "$data/out/pages/p")"
echo "  assemble:                   $(measure sh -c 'img2pdf "$1"/*.jpg -o "$2"' sh "$data/out/pages" "$data/out/raster.pdf")"
echo "== what the copies hold"
echo "source $(stat -c %s "$in") bytes, stamped $(stat -c %s "$data/out/stamped.pdf") bytes"
pdffonts "$data/out/stamped.pdf"
echo "images in the stamped copy: $(pdfimages -list "$data/out/stamped.pdf" | tail -n +3 | wc -l)"
