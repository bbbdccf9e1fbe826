#!/usr/bin/env bash
# The Windows build, tested here: arcvane.exe and the GoogleTest programs cross-built with Debian's
# mingw-w64 (static runtime), the tests run under Debian's wine in a scratch prefix, then arcvane.exe
# in wine's console in tmux, screen for screen against the Linux build (tests/run/wine_console.sh),
# and whole runs of arcvane.exe on every sample compared byte for byte with the Linux build
# (tools/windows_runs.py), and the maps' clusters and layout of cluster_tool.exe on generated and
# real networks compared byte for byte with the Linux build's cluster_tool beside LINUX_ARCVANE.
# Usage: tools/windows_test.sh LINUX_ARCVANE   (the Linux program the runs are compared with)
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$source_dir/tools/deps.sh"
linux_binary="$1"

arcvane_install_missing g++-mingw-w64-x86-64-posix wine64 googletest python3 tmux

build_dir="$(arcvane_build_root)/build-windows"
jobs="$(arcvane_jobs)"
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j"$jobs"

wine=$(command -v wine || echo /usr/lib/wine/wine64)
prefix=$(mktemp -d "${TMPDIR:-/tmp}/arcvane-wineprefix.XXXXXX")
cleanup() { WINEPREFIX="$prefix" "$(dirname "$wine")/wineserver" -k 2>/dev/null || true; rm -rf "$prefix"; }
trap cleanup EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all

# Tests that need what Windows does not have, each covered there in another way:
# - setrlimit for a full disk (CaptureTest.Failing*Write*): write faults come from the test file
#   system (support/write_faults.h) in the other write-error tests;
# - death tests whose patterns are full regular expressions (DriverTest.*), which GoogleTest's
#   Windows death tests do not read (they take simple patterns only): the end of a run by Quit is
#   covered by the locked-file run of windows_runs.py, which ends with the message and status 1;
# - SIGINT raised in process (InputForm.InterruptSignal...): Ctrl+C arrives on Windows through
#   SetConsoleCtrlHandler.
posix_only="CaptureTest.Failing*Write*:DriverTest.*"
posix_only+=":InputForm.InterruptSignalIsNoticedByThePoll"

failed=0
for layer in platform tablestore run import networks maps report; do
  (cd "$build_dir/tests" && "$wine" "./test_$layer.exe" --gtest_brief=1 --gtest_filter="-$posix_only" </dev/null) ||
    { echo "FAILED under wine: test_$layer.exe"; failed=1; }
done
console=0
bash "$source_dir/tests/run/wine_console.sh" "$linux_binary" "$build_dir/arcvane.exe" "$source_dir" || console=$?
[ "$console" = 0 ] || [ "$console" = 77 ] || { echo "FAILED: arcvane.exe in wine's console"; failed=1; }
/usr/bin/env python3 "$source_dir/tools/windows_runs.py" --exe "$build_dir/arcvane.exe" \
  --lock "$build_dir/lock_file.exe" --binary "$linux_binary" || failed=1
linux_cluster_tool="$(dirname "$linux_binary")/tests/cluster_tool"
if [ -x "$linux_cluster_tool" ]; then
  /usr/bin/env python3 "$source_dir/tests/maps/igraph_peer.py" --compare "$linux_cluster_tool" \
    "$build_dir/tests/cluster_tool.exe" "$wine" "$source_dir" || { echo "FAILED: maps differ under wine"; failed=1; }
else
  echo "no $linux_cluster_tool: the maps' bytes under wine are not compared"
fi
(cd "$build_dir" && cpack -G ZIP >/dev/null && python3 -m zipfile -l arcvane-*-windows-x86_64.zip) || failed=1
exit "$failed"
