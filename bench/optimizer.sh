# What the optimizer benchmarks share: sourced after `here` (and optionally
# peer_packages) is set. Builds the optimizer run as a process of its own
# (optimizer_bench, over the bundled qf that peers.sh builds and points the
# run at), and gives the qpdf program the options the optimizer's level gives
# it, the checks of an output before any figure is printed, and the sums of
# a series of timed runs.

. "$here/bench/peers.sh"
cmake --build "$build" -j3 --target optimizer_bench >/dev/null
optimizer="$build/bench/optimizer_bench"

# The version the optimizer asks for at "As Is": the source's own, 1.7 as
# 1.7 at extension level 8.
as_is_version() {
    v=$(pdfinfo "$1" | awk '/^PDF version:/ {print $3}')
    [ "$v" = 1.7 ] && v=1.7.8
    echo "$v"
}

# The qpdf program's options as the optimizer's level asks for them, after
# the source. $1 source, $2 level.
qpdf_options() {
    echo "--force-version=$(as_is_version "$1") --recompress-flate --compress-streams=y" \
        "--compression-level=$2 --object-streams=generate --optimize-images --linearize" \
        "--newline-before-endstream"
}

# The heap policy the optimizer's processes take (freed memory kept in the
# heap, large blocks not mapped one by one), for `env` before qpdf: on a
# machine where a page fault is dear, most of qpdf's time on a small file is
# spent growing and shrinking its heap.
heap_policy=GLIBC_TUNABLES=glibc.malloc.trim_threshold=268435456:glibc.malloc.mmap_threshold=33554432

pages() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ {print $2}'; }

# Whether our output $2 is what the optimizer should have written for the
# source $1: qpdf --check is clean, the pages and their text are the source's.
# Prints the first fault and fails.
check_output() {
    [ -s "$2" ] || { echo "FAULT: no output for $(basename "$1")"; return 1; }
    qpdf --check "$2" >/dev/null 2>&1 || { echo "FAULT: qpdf --check fails on $2"; return 1; }
    [ "$(pages "$1")" = "$(pages "$2")" ] ||
        { echo "FAULT: $2 has $(pages "$2") pages, its source $(pages "$1")"; return 1; }
    pdftotext "$1" "$2.source.txt" && pdftotext "$2" "$2.ours.txt"
    cmp -s "$2.source.txt" "$2.ours.txt" || { echo "FAULT: the text of $2 is not its source's"; return 1; }
    rm -f "$2.source.txt" "$2.ours.txt"
}

# A series of runs of one side: series_add <name> after each measure, then
# series_row <name> prints min and median of wall and CPU time and the
# largest PSS, and sets s_wall (median wall) and s_cpu (median CPU).
series_reset() { rm -f "$series_dir"/*.wall "$series_dir"/*.cpu "$series_dir"/*.pss; }
series_add() {
    echo "$wall_ms" >>"$series_dir/$1.wall"
    echo "$cpu_ms" >>"$series_dir/$1.cpu"
    echo "$pss_mb" >>"$series_dir/$1.pss"
}
series_row() {
    s_wall=$(median <"$series_dir/$1.wall")
    s_cpu=$(median <"$series_dir/$1.cpu")
    printf '%-40s %7s %7s %7s %7s %7s\n' "$2" "$(sort -n "$series_dir/$1.wall" | head -1)" "$s_wall" \
        "$(sort -n "$series_dir/$1.cpu" | head -1)" "$s_cpu" "$(sort -n "$series_dir/$1.pss" | tail -1)"
}
series_head() {
    printf '%-40s %7s %7s %7s %7s %7s\n' "" "wall" "wall" "CPU" "CPU" "PSS"
    printf '%-40s %7s %7s %7s %7s %7s\n' "(ms; PSS MB, largest)" "min" "median" "min" "median" ""
}
