#!/bin/sh
# Builds and runs the Filename Changer benchmarks and sets the folder renaming
# beside a plain perl rename loop over the same 10,000 files, on ext4 and on
# tmpfs, in the same run. Not part of CI.
#   bench/run_rename_bench.sh [ext4 folder] [tmpfs folder]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
ext4=${1:-/tmp/folvane-rename-bench}
tmpfs=${2:-/dev/shm/folvane-rename-bench}
build="$here/build-bench"
export QT_QPA_PLATFORM=offscreen

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_BENCH=ON \
    -DFOLVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target rename_bench >/dev/null
bench="$build/bench/rename_bench"

. "$here/bench/timing.sh"

perl_loop() { # 10,000 fresh files, then the perl rename loop's time
    rm -rf "$1/perl" && mkdir -p "$1/perl"
    (cd "$1/perl" && i=0 && while [ $i -lt 10000 ]; do : > "f$i.txt"; i=$((i + 1)); done)
    (cd "$1/perl" && millis perl -e 'opendir D,"."; rename $_,"new_$_" for grep !/^\./, readdir D')
}

for place in "$ext4" "$tmpfs"; do
    mkdir -p "$place"
    echo "== $(df -T "$place" | awk 'NR==2 {print $2}') at $place"
    "$bench" --data="$place" --benchmark_filter='BM_RenameFolder|BM_Rotation'
    echo "perl rename loop over 10,000 files: $(perl_loop "$place") ms"
done

echo "== expansion, preview and CSV import"
"$bench" --data="$ext4" --benchmark_filter='BM_Expand|BM_Preview|BM_CsvImport'
