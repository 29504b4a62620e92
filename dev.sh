#!/usr/bin/env bash
# Kest's one entry for developers and CI.
#   ./dev.sh play   install what is missing, build, start the game
#   ./dev.sh test   install what is missing, build (plain and sanitized), run every test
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

run_tests() {  # folder
  ( cd "$1" && ctest --output-on-failure -j "$jobs" -LE fuzz --timeout 300 )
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
    run_tests build/release
    build_sanitized
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
    run_tests build/asan
    ;;
  build)
    build_release
    ;;
  *)
    echo "usage: $0 play|test|build" >&2
    exit 2
    ;;
esac
