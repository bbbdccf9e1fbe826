#!/usr/bin/env bash
# Builds arcvane and its tests with a sanitizer in a build folder of its own and runs the tests
# there. Usage: tools/sanitize.sh [address|thread]
#   address (the default): AddressSanitizer and UndefinedBehaviorSanitizer over the whole suite: any
#     invalid access, undefined behaviour or leak fails the test that caused it.
#   thread: ThreadSanitizer over the GoogleTest programs and the Python script tests (the shell tests
#     drive tmux on timing or valgrind, neither of which suits a program this much slower): a data
#     race between the program and any of its workers fails the test that caused it; among them,
#     tests/run/every_worker_test.py makes ten whole runs with every kind of worker busy at once.
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$source_dir/tools/deps.sh"

kind="${1:-address}"
ctest_options=()
case "$kind" in
  address)
    build_dir="$(arcvane_build_root)/build-sanitize"
    option=-DARCVANE_SANITIZE=ON
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ;;
  thread)
    build_dir="$(arcvane_build_root)/build-tsan"
    option=-DARCVANE_TSAN=ON
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
    ctest_options=(--label-exclude shell)
    ;;
  *)
    echo "usage: $0 [address|thread]" >&2
    exit 2
    ;;
esac
jobs="$(arcvane_jobs)"
# shellcheck disable=SC2046
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$option" \
  $(arcvane_test_options) >/dev/null
cmake --build "$build_dir" -j"$jobs"
ctest --test-dir "$build_dir" -j"$jobs" --output-on-failure "${ctest_options[@]}" </dev/null
