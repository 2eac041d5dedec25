#!/usr/bin/env bash
# The checked build: every test under AddressSanitizer and
# UndefinedBehaviorSanitizer, then each libFuzzer target of tests/fuzz for a
# while over its seed corpus. Everything goes into build-sanitize/ (or
# $FOLVANE_SANITIZE_DIR); the ordinary build/ is not touched.
#
#   scripts/sanitize.sh            both parts
#   scripts/sanitize.sh tests      the test suite only
#   scripts/sanitize.sh fuzz       the fuzz targets only
#
# FOLVANE_JOBS (default 3) bounds the build and the tests run at once;
# FOLVANE_FUZZ_SECONDS (default 60) is each fuzz target's time;
# FOLVANE_HELPER_BUILD names an ordinary build folder whose page helper and
# "qf" are taken as they are (default: built here).
#
# The page helper and the filter runner "qf" set an address-space limit on
# themselves, which ASan's shadow memory cannot live under: they are built
# normally and put into the checked build's bundle, where the tests find them.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
out="${FOLVANE_SANITIZE_DIR:-$root/build-sanitize}"
jobs="${FOLVANE_JOBS:-3}"
seconds="${FOLVANE_FUZZ_SECONDS:-60}"
what="${1:-all}"
export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-$(command -v ccache || true)}"

./scripts/install-deps.sh
# libFuzzer comes with clang's runtime; only this check needs them.
fuzz_packages=(clang libclang-rt-14-dev)
for p in "${fuzz_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${fuzz_packages[@]}"
    break
  fi
done

failed=0

# Each part's time, to weigh the check against CI's limit.
timed() {
  local start=$SECONDS
  "$@"
  echo "== $1: $((SECONDS - start)) s"
}

run_tests() {
  local asan="$out/asan" helpers="${FOLVANE_HELPER_BUILD:-$out/helpers}"
  if [ -z "${FOLVANE_HELPER_BUILD:-}" ]; then
    cmake -S . -B "$helpers" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLVANE_BUILD_TESTS=OFF >/dev/null
    cmake --build "$helpers" --parallel "$jobs" --target pagehelper qf
  fi
  cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLVANE_BUILD_TESTS=ON \
    -DFOLVANE_SANITIZE=ON >/dev/null
  cmake --build "$asan" --parallel "$jobs"
  install -m 0755 "$helpers/Folvane.app/Contents/MacOS/pagehelper" "$asan/Folvane.app/Contents/MacOS/pagehelper"
  install -m 0755 "$helpers/Folvane.app/Contents/Resources/qf" "$asan/Folvane.app/Contents/Resources/qf"
  # Qt, fontconfig and the keyring keep caches for the life of the process;
  # leaks are not what this run looks for. A small quarantine keeps freed
  # memory from counting against the tests that measure this process's peak.
  # Some tests preload a library of theirs (a stand-in share, a call watch)
  # into a checked program: the runtime then comes second, which is fine.
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:quarantine_size_mb=32:detect_stack_use_after_return=1:verify_asan_link_order=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  QT_QPA_PLATFORM=offscreen \
    ctest --test-dir "$asan" --output-on-failure --parallel "$jobs" --timeout 900 || failed=1
}

run_fuzzers() {
  local fuzz="$out/fuzz"
  CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLVANE_FUZZ=ON >/dev/null
  local targets=()
  for src in tests/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$src" .cpp)")
  done
  cmake --build "$fuzz" --parallel "$jobs" --target "${targets[@]}"
  for t in "${targets[@]}"; do
    # New inputs go into a corpus of the build; the seeds in the tree stay as they are.
    local corpus="$fuzz/corpus/$t"
    mkdir -p "$corpus" "$fuzz/crashes/$t"
    echo "== $t ($seconds s)"
    if ! ASAN_OPTIONS="detect_leaks=0" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      "$fuzz/tests/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 \
      -timeout=10 -print_final_stats=1 -artifact_prefix="$fuzz/crashes/$t/" \
      "$corpus" "tests/fuzz/corpus/$t" 2>"$fuzz/$t.log"; then
      failed=1
      echo "$t found a fault: $(ls "$fuzz/crashes/$t" | head -1) (log: $fuzz/$t.log)"
      grep -m 5 -E "ERROR|SUMMARY|runtime error" "$fuzz/$t.log" || true
    else
      grep -E "stat::number_of_executed_units" "$fuzz/$t.log" || true
    fi
  done
}

case "$what" in
  all) timed run_tests; timed run_fuzzers ;;
  tests) timed run_tests ;;
  fuzz) timed run_fuzzers ;;
  *) echo "usage: $0 [all|tests|fuzz]" >&2; exit 2 ;;
esac
exit "$failed"
