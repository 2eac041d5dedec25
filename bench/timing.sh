# Timing helpers the benchmark scripts source: whole processes, as the
# figures compare them.

# Runs the command and prints its wall time in milliseconds.
millis() {
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo $(( (end - start) / 1000000 ))
}

# The least of the numbers on standard input.
best() { sort -n | head -1; }

# Runs the command as a whole process under bench/proctree.py (wall time,
# CPU time of it and its descendants, peak PSS of it and all its descendants,
# sampled every 50 ms) and sets wall_ms, cpu_ms, pss_mb, procs, rc and
# pss_split (the peak by process name) for the caller. $1: the file that takes
# the command's output. Needs $here; measure_interval, when set, samples every
# that many ms instead (for processes that end within a few samples).
measure() {
    measure_log=$1
    shift
    # shellcheck disable=SC2046
    set -- $(/usr/bin/python3 "$here/bench/proctree.py" --interval "${measure_interval:-50}" --log "$measure_log" -- "$@")
    wall_ms=$2 cpu_ms=$4 pss_mb=$6 procs=$8 rc=${10} pss_split=${12:-}
}

# a / b with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.2f\n", a / b }'; }

# "met" when the first number is at most the second, else "MISSED".
verdict() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b ? "met" : "MISSED") }'; }

# The median of the numbers on standard input: of an even count, the mean of
# the middle two (of two samples, not the smaller one).
median() {
    sort -n | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); printf "%.0f\n", NR % 2 ? v[m] : (v[m] + v[m + 1]) / 2 }'
}

# One line per page of the TIFF: width x height, compression, bits per
# sample, samples per pixel, photometric interpretation (from tiffinfo).
tiffshape() {
    tiffinfo "$1" 2>/dev/null | awk '
        function flush() { if (w != "") print w "x" h, c, "bps=" b, "spp=" s, p; w = ""; b = 1; s = 1 }
        /^TIFF Directory/ { flush() }
        /Image Width:/ { w = $3; h = $6 }
        /Compression Scheme:/ { sub(/.*Compression Scheme: */, ""); gsub(/ /, "_"); c = $0 }
        /Bits\/Sample:/ { b = $2 }
        /Samples\/Pixel:/ { s = $2 }
        /Photometric Interpretation:/ { sub(/.*Interpretation: */, ""); gsub(/ /, "_"); p = $0 }
        END { flush() }'
}

# A summary of tiffshape's lines: pages, then each distinct shape with its count.
tiffsummary() {
    tiffshape "$1" | awk '{ n++; k[$0]++ } END { printf "%d pages;", n; for (s in k) printf " %dx %s;", k[s], s; print "" }'
}
