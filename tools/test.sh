#!/usr/bin/env bash
# Builds arcvane with its tests, warnings counting as errors, and runs every test (unit, script and
# real-reader tests); then builds and checks the Debian package, runs the same suite under ASan and
# UBSan and under ThreadSanitizer, with clang on the portable POSIX path (as on macOS), and built for
# Windows under wine with whole runs compared to this build's, and each fuzz target for about a minute.
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$source_dir/tools/deps.sh"

# clang and libclang-rt-dev are the distribution's default clang and its libFuzzer runtime.
arcvane_install_missing cmake g++ make libgtest-dev tmux dpkg-dev file \
  python3-dbfread python3-igraph python3-networkx pspp clang libclang-rt-dev valgrind
export ARCVANE_WERROR="${ARCVANE_WERROR:-ON}"

build_dir="$(arcvane_build_root)/build-test"
jobs="$(arcvane_jobs)"
# shellcheck disable=SC2046
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo $(arcvane_test_options) >/dev/null
cmake --build "$build_dir" -j"$jobs"
ctest --test-dir "$build_dir" -j"$jobs" --output-on-failure </dev/null
bash "$source_dir/tools/package.sh"
bash "$source_dir/tools/sanitize.sh"
bash "$source_dir/tools/tsan.sh"
bash "$source_dir/tools/portable_test.sh"
bash "$source_dir/tools/windows_test.sh" "$build_dir/arcvane"
bash "$source_dir/tools/fuzz.sh" "${ARCVANE_FUZZ_SECONDS:-60}"
