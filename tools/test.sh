#!/usr/bin/env bash
# Builds arcvane with its tests and runs every test (unit, script and real-reader tests), then the
# same suite under ASan and UBSan, with clang on the portable POSIX path (as on macOS), and built for
# Windows under wine with whole runs compared to this build's, and each fuzz target for about a minute.
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$source_dir/tools/deps.sh"

arcvane_install_missing cmake g++ make libgtest-dev libbenchmark-dev tmux \
  python3-dbfread python3-igraph python3-networkx pspp clang libclang-rt-14-dev valgrind

build_dir="$(arcvane_build_root)/build-test"
jobs="$(arcvane_jobs)"
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j"$jobs"
ctest --test-dir "$build_dir" -j"$jobs" --output-on-failure </dev/null
bash "$source_dir/tools/sanitize.sh"
bash "$source_dir/tools/portable_test.sh"
bash "$source_dir/tools/windows_test.sh" "$build_dir/arcvane"
bash "$source_dir/tools/fuzz.sh" "${ARCVANE_FUZZ_SECONDS:-60}"
