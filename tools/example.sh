#!/usr/bin/env bash
# Builds arcvane and runs it on the project's small example export in a fresh scratch folder.
# On a terminal the run is interactive; without one it is answered by script: import the
# data ("n"), a key for the wait prompt, continue the SPSS export ("y") with the threshold 1.
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$source_dir/tools/deps.sh"

arcvane_install_missing cmake g++ make

build_dir="$(arcvane_build_root)/build-example"
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" -j"$(arcvane_jobs)" --target arcvane

work_dir="$(mktemp -d "${TMPDIR:-/tmp}/arcvane-example.XXXXXX")"
cp "$source_dir/examples/data.txt" "$work_dir/data.txt"
cd "$work_dir"
status=0
if [ -t 0 ] && [ -t 1 ]; then
  "$build_dir/arcvane" || status=$?
else
  printf 'nxy\r' | "$build_dir/arcvane" >screen.log || status=$?
fi
echo
echo "arcvane ended with exit status $status. Its files are in: $work_dir"
echo "The program itself is: $build_dir/arcvane"
ls -l "$work_dir"
exit "$status"
