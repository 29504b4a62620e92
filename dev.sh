#!/usr/bin/env bash
# Kest's one entry for developers and CI.
#   ./dev.sh play   install what playing needs, build the program alone, start the game
#   ./dev.sh test   install what is missing, build the program and its benchmarks, build and
#                   run every test (ASan+UBSan; the threaded folders' tests again under TSan),
#                   then run each fuzz target for a short while from its seeds
#   ./dev.sh build  build only: the program and its benchmarks (build/release)
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)
configure() {  # folder, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DKEST_WERROR=ON "$@" >/dev/null
}

# Prints how long each step of a run took, so a slow CI run shows where its time went.
phase() {  # title, command...
  local title=$1; shift
  local start=$SECONDS
  echo "[dev] $title ..."
  "$@"
  echo "[dev] $title: $((SECONDS - start)) s"
}

# The program and its benchmarks. Tests are built and run in the checked builds below.
build_release() {
  configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEST_TESTS=OFF -DKEST_BENCH=ON
  cmake --build build/release -j "$jobs"
}

# The program alone, in the same folder, for a player: the benchmarks are nearly half of a
# first build, and Google Benchmark is not installed for playing. KEST_BENCH only adds or
# drops the benchmarks' own targets, so switching it between this and build_release
# recompiles nothing the other one built.
build_program() {
  configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEST_TESTS=OFF -DKEST_BENCH=OFF
  cmake --build build/release -j "$jobs" --target kest
}

# Every test runs in the ASan+UBSan build. Benchmarks measure nothing useful under ASan.
build_sanitized() {
  configure build/asan -DCMAKE_BUILD_TYPE=Debug -DKEST_SANITIZE=ON -DKEST_BENCH=OFF
  cmake --build build/asan -j "$jobs"
}

# ctest starts the longest entries first when it knows their times from an earlier run. A fresh
# build folder starts from the times kept in tests/ctest_costs, so the two or three slowest
# suites do not start last and leave the other cores idle at the end.
seed_test_costs() {  # build folder, cost file
  local known=$1/Testing/Temporary/CTestCostData.txt
  [ -f "$known" ] || { mkdir -p "$(dirname "$known")" && cp "$2" "$known"; }
}

run_sanitized_tests() {
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
  seed_test_costs build/asan tests/ctest_costs/asan.txt
  ( cd build/asan && ctest --output-on-failure -j "$jobs" -LE fuzz --timeout 1800 )
}

# The folders whose code runs on more than one thread (logging, child processes, FFmpeg's
# messages from the decoding threads, audio decoding, the stage's audio, the import, the screens'
# loading and import tasks) run their tests again under ThreadSanitizer.
threaded_folders=(core media audio stage import modules)

build_threaded() {
  configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEST_TSAN=ON -DKEST_BENCH=OFF
  cmake --build build/tsan -j "$jobs" --target "${threaded_folders[@]/#/test_}"
}

run_threaded_tests() {
  local labels; labels=$(IFS='|'; echo "^(${threaded_folders[*]})\$")
  seed_test_costs build/tsan tests/ctest_costs/tsan.txt
  export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
  # TSan's shadow memory needs the fixed layout that address-space randomisation can break on
  # newer kernels; setarch -R turns it off for this run only.
  setarch "$(uname -m)" -R bash -c "cd build/tsan && ctest --output-on-failure -j $jobs --timeout 1800 -L '$labels'"
}

# The fuzz targets, with clang's libFuzzer and ASan+UBSan: only the executables and the folder
# libraries they link, not the program's screens.
build_fuzzers() {
  configure build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DKEST_FUZZ=ON -DKEST_TESTS=OFF -DKEST_BENCH=OFF
  cmake --build build/fuzz -j "$jobs" --target fuzzers
}

# Each target runs for a fixed time from its seeds in fuzz/corpus/<target> (fuzz/run_target.sh);
# a crash, a sanitizer report, a leak, a time-out or too much memory fails the run.
run_fuzzers() {
  rm -f build/fuzz/fuzz_findings/*/summary.txt
  local status=0
  ( cd build/fuzz && ctest --output-on-failure -j "$jobs" -L fuzz ) || status=$?
  cat build/fuzz/fuzz_findings/*/summary.txt 2>/dev/null || true
  return "$status"
}

case "${1:-}" in
  play)
    ./scripts/setup.sh play
    build_program
    shift
    exec build/release/bin/kest "$@"
    ;;
  test)
    start=$SECONDS
    phase "set-up" ./scripts/setup.sh test
    phase "release build" build_release
    phase "ASan+UBSan build" build_sanitized
    phase "ASan+UBSan tests" run_sanitized_tests
    phase "ThreadSanitizer build" build_threaded
    phase "ThreadSanitizer tests" run_threaded_tests
    phase "fuzz build" build_fuzzers
    phase "fuzzing" run_fuzzers
    echo "[dev] all: $((SECONDS - start)) s"
    ;;
  build)
    build_release
    ;;
  *)
    echo "usage: $0 play|test|build" >&2
    exit 2
    ;;
esac
