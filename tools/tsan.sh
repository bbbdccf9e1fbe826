#!/usr/bin/env bash
# Builds arcvane and its tests with ThreadSanitizer in a build folder of its own and runs the
# GoogleTest programs and the Python script tests there (the shell tests drive tmux on timing or
# valgrind, neither of which suits a program this much slower): a data race between the program
# and its writer thread fails the test that caused it.
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$source_dir/tools/deps.sh"

build_dir="$(arcvane_build_root)/build-tsan"
jobs="$(arcvane_jobs)"
# shellcheck disable=SC2046
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DARCVANE_TSAN=ON \
  $(arcvane_test_options) >/dev/null
cmake --build "$build_dir" -j"$jobs"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
ctest --test-dir "$build_dir" -j"$jobs" --output-on-failure --label-exclude shell </dev/null
