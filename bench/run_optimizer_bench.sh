#!/bin/sh
# Sets the optimizer beside ghostscript (levels 6 to 9, same picture
# resolution, JPEGs re-encoded) and the qpdf program (levels 1 to 5, same
# options) on the same scanned PDFs: sizes per file and wall time per level.
# Both sides work on as many files at once as there are cores. Installs
# ghostscript itself. Not part of CI.
#   bench/run_optimizer_bench.sh [data folder]   (default: /tmp/folvane-optimizer-bench)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-optimizer-bench}
build="$here/build-bench"
command -v gs >/dev/null || apt-get install -y ghostscript >/dev/null

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_BENCH=ON \
    -DFOLVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target optimizer_bench >/dev/null
bench="$build/bench/optimizer_bench"

"$bench" --generate "$data/sources"
. "$here/bench/timing.sh"
size() { stat -c %s "$1"; }

for level in 1 2 3 4 5 6 7 8 9; do
    rm -rf "$data/ours" "$data/peer"
    mkdir -p "$data/ours" "$data/peer"
    ours=$("$bench" --level "$level" "$data/sources" "$data/ours" | awk '/^ms/ {print $2}')
    if [ "$level" -ge 6 ]; then
        peer=$(millis sh -c 'ls "$1"/*.pdf | xargs -P "$(nproc)" -I{} sh -c "
            gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook \
               -dDownsampleColorImages=false -dDownsampleGrayImages=false -dDownsampleMonoImages=false \
               -dPassThroughJPEGImages=false -sOutputFile=$2/\$(basename {}) {}"' sh "$data/sources" "$data/peer")
        name="gs /ebook"
    else
        peer=$(millis sh -c 'ls "$1"/*.pdf | xargs -P "$(nproc)" -I{} sh -c "
            qpdf {} --force-version=1.3 --recompress-flate --compress-streams=y --compression-level=$3 \
                 --object-streams=generate --optimize-images --linearize --newline-before-endstream \
                 $2/\$(basename {})"' sh "$data/sources" "$data/peer" "$level")
        name="qpdf"
    fi
    echo "== level $level: ours ${ours} ms, $name ${peer} ms"
    for f in "$data/sources"/*.pdf; do
        b=$(basename "$f")
        echo "   $b: source $(size "$f"), ours $(size "$data/ours/$b"), $name $(size "$data/peer/$b")"
    done
done
