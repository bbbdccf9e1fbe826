#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each one for a bounded time:
# first on the kept crash inputs of fuzz/regressions/<target>/, then fuzzing from a corpus seeded
# with the malformed-input fixtures and the example export (the store model check starts from its
# kept inputs alone, at full length at once: its inputs are operation sequences, not exports).
# Usage: bash tools/fuzz.sh [seconds per target, default 60]
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$source_dir/tools/deps.sh"
arcvane_install_missing clang libclang-rt-dev cmake make

seconds="${1:-${ARCVANE_FUZZ_SECONDS:-60}}"
build_dir="$(arcvane_build_root)/build-fuzz"
work_dir="$(arcvane_build_root)/fuzz-work"
CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DARCVANE_FUZZ=ON -DBUILD_TESTING=OFF -DARCVANE_WERROR="${ARCVANE_WERROR:-OFF}" >/dev/null
cmake --build "$build_dir" -j"$(arcvane_jobs)" --target line_preparation_fuzz import_fuzz store_model_fuzz

scratch="$(mktemp -d "${TMPDIR:-/tmp}/arcvane-fuzz-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
for target in line_preparation import store_model; do
  binary="$build_dir/fuzz/${target}_fuzz"
  corpus="$work_dir/$target-corpus"
  artifacts="$work_dir/$target-crashes"
  mkdir -p "$corpus" "$artifacts"
  if [ "$target" = store_model ]; then
    cp "$source_dir"/fuzz/regressions/store_model/* "$corpus/" 2>/dev/null || true
    len=(-max_len=2048 -len_control=0)
  else
    cp "$source_dir"/tests/import/malformed/*.txt "$source_dir/examples/data.txt" "$corpus/" 2>/dev/null || true
    len=(-max_len=8192)
  fi
  regressions=("$source_dir/fuzz/regressions/$target"/*)
  if [ -e "${regressions[0]}" ]; then
    echo "== $target: replaying ${#regressions[@]} kept inputs"
    ARCVANE_FUZZ_DIR="$scratch" "$binary" -timeout=60 "${regressions[@]}"
  fi
  echo "== $target: fuzzing for $seconds s (crash inputs go to $artifacts)"
  log="$scratch/$target.log"
  if ! ARCVANE_FUZZ_DIR="$scratch" "$binary" -max_total_time="$seconds" "${len[@]}" -timeout=30 \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1; then
    grep -v -e '^#[0-9]' -e 'holds no records' "$log" | tail -60
    echo "$target: the fuzzer found a failure; keep its input in fuzz/regressions/$target/" >&2
    exit 1
  fi
  grep '^stat::' "$log"
done
