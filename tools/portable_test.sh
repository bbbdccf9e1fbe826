#!/usr/bin/env bash
# The path macOS takes, exercised on Linux: clang, and the Linux-only fast paths switched off
# (copy_file_range, poll on a terminal, floating from_chars), in a build folder of its own; the
# whole suite runs there.
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$source_dir/tools/deps.sh"

arcvane_install_missing clang

build_dir="$(arcvane_build_root)/build-portable"
jobs="$(arcvane_jobs)"
# DWARF 4: the distribution's valgrind does not read the DWARF 5 that clang writes by default.
# shellcheck disable=SC2046
CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DARCVANE_PORTABLE_POSIX=ON -DCMAKE_CXX_FLAGS=-gdwarf-4 $(arcvane_test_options) >/dev/null
cmake --build "$build_dir" -j"$jobs"
# The interrupt test times a key against a phase of about a second: it runs alone, after the rest,
# so that the suite's other tests do not slow the screen it watches.
ctest --test-dir "$build_dir" -j"$jobs" --output-on-failure -E '^run\.interrupt_test$' </dev/null
ctest --test-dir "$build_dir" --output-on-failure -R '^run\.interrupt_test$' </dev/null
