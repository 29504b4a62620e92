#!/usr/bin/env bash
# Kest's one entry for developers and CI.
#   ./dev.sh play   install what is missing, build, start the game
#   ./dev.sh test   install what is missing, build (plain, ASan+UBSan, TSan), run every test
#   ./dev.sh build  build only (build/release)
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)
configure() {  # folder, extra cmake args...
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  fi
}

build_release() {
  configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build/release -j "$jobs"
}

build_sanitized() {
  # The sanitized build skips benchmarks: they measure nothing useful under ASan.
  configure build/asan -DCMAKE_BUILD_TYPE=Debug -DKEST_SANITIZE=ON -DKEST_BENCH=OFF
  cmake --build build/asan -j "$jobs"
}

run_tests() {  # folder, seconds a test may take
  ( cd "$1" && ctest --output-on-failure -j "$jobs" -LE fuzz --timeout "$2" )
}

# The folders whose code runs on more than one thread (logging, child processes, audio decoding,
# the stage's audio, the import, the screens' loading and import tasks) run their tests again
# under ThreadSanitizer.
threaded_folders=(core audio stage import modules)

build_threaded() {
  configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEST_TSAN=ON -DKEST_BENCH=OFF
  cmake --build build/tsan -j "$jobs" --target "${threaded_folders[@]/#/test_}"
}

run_threaded_tests() {
  local labels; labels=$(IFS='|'; echo "^(${threaded_folders[*]})\$")
  export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
  # TSan's shadow memory needs the fixed layout that address-space randomisation can break on
  # newer kernels; setarch -R turns it off for this run only.
  setarch "$(uname -m)" -R bash -c "cd build/tsan && ctest --output-on-failure -j $jobs --timeout 600 -L '$labels'"
}

case "${1:-}" in
  play)
    ./scripts/setup.sh
    build_release
    shift
    exec build/release/bin/kest "$@"
    ;;
  test)
    ./scripts/setup.sh
    build_release
    run_tests build/release 300
    build_sanitized
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
    # The screen tests draw every frame on llvmpipe; unoptimised and sanitized they run several
    # times slower than in the plain build.
    run_tests build/asan 900
    build_threaded
    run_threaded_tests
    ;;
  build)
    build_release
    ;;
  *)
    echo "usage: $0 play|test|build" >&2
    exit 2
    ;;
esac
