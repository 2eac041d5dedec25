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
