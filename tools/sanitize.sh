#!/usr/bin/env bash
# Builds arcvane and its tests with AddressSanitizer and UndefinedBehaviorSanitizer in a build
# folder of their own and runs the whole test suite there: any invalid access, undefined
# behaviour or leak fails the test that caused it.
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$source_dir/tools/deps.sh"

build_dir="$(arcvane_build_root)/build-sanitize"
jobs="$(arcvane_jobs)"
# shellcheck disable=SC2046
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DARCVANE_SANITIZE=ON \
  $(arcvane_test_options) >/dev/null
cmake --build "$build_dir" -j"$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build_dir" -j"$jobs" --output-on-failure </dev/null
