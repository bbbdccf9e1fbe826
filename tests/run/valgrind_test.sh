#!/bin/bash
# One whole run (import, networks, export) of the example export under valgrind's memcheck: no
# invalid access, no use of an undefined value, and no memory left allocated at the end.
# Arguments: the arcvane binary and the source folder. Exit 77 (skipped) without valgrind, or when
# the binary is built with AddressSanitizer or ThreadSanitizer (neither runs under valgrind).
# Linux only, like every shell test (tests/CMakeLists.txt registers them on Linux).
set -u
binary=$(realpath "$1")
command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 77; }
if nm -C "$binary" 2>/dev/null | grep -q -e "__asan_init" -e "__tsan_init"; then echo "sanitizer build: skipped"; exit 77; fi
work=$(mktemp -d "${TMPDIR:-/tmp}"/arcvane-valgrind.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$2/examples/data.txt" "$work/data.txt"
cd "$work" || exit 1
printf 'nxy\r' | valgrind --quiet --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all \
  --error-exitcode=9 "$binary" > log 2> err
rc=$?
if [ "$rc" != 0 ]; then
  echo "valgrind run ended with $rc"
  grep '^==' err | head -60
  exit 1
fi
echo "valgrind: clean"
