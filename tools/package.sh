#!/usr/bin/env bash
# Builds arcvane for release, installs it on a scratch prefix with `cmake --install`, makes the
# Debian package with CPack and checks it: the package is unpacked with `dpkg-deb -x` into a
# scratch folder and the example export it holds is run, end to end, with the program it holds;
# lintian checks it, its warnings are shown and an error fails the script.
# Prints the package's path; the package stays in the build folder.
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$source_dir/tools/deps.sh"
arcvane_install_missing cmake g++ make dpkg-dev file python3 lintian

build_dir="$(arcvane_build_root)/build-package"
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DARCVANE_WERROR="${ARCVANE_WERROR:-OFF}" >/dev/null
cmake --build "$build_dir" -j"$(arcvane_jobs)" --target arcvane

scratch="$(mktemp -d "${TMPDIR:-/tmp}/arcvane-package.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
for file in bin/arcvane share/doc/arcvane/README.md share/doc/arcvane/examples/data.txt \
  share/doc/arcvane/copyright share/doc/arcvane/changelog.gz; do
  [ -f "$scratch/prefix/$file" ] || { echo "cmake --install left no $file" >&2; exit 1; }
done

rm -f "$build_dir"/arcvane_*.deb
(cd "$build_dir" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; exit 1; }
package="$(ls "$build_dir"/arcvane_*.deb)"
dpkg-deb -x "$package" "$scratch/unpacked"
file -b "$scratch/unpacked/usr/bin/arcvane" | grep -q ', stripped' ||
  { echo "the packaged program is not stripped" >&2; exit 1; }
/usr/bin/python3 "$source_dir/tests/run/example_run_test.py" \
  "$scratch/unpacked/usr/bin/arcvane" "$scratch/unpacked/usr/share/doc/arcvane"
# lintian's tags: E errors, W warnings, I notes. Its exit status is not 0 on an error tag and when
# lintian itself fails; as root it wants --allow-root.
lintian_options=()
[ "$(id -u)" -ne 0 ] || lintian_options+=(--allow-root)
lintian_status=0
lintian "${lintian_options[@]}" "$package" >"$scratch/lintian.log" 2>&1 || lintian_status=$?
grep '^[EW]: ' "$scratch/lintian.log" || true
if [ "$lintian_status" -ne 0 ] || grep -q '^E: ' "$scratch/lintian.log"; then
  echo "lintian rejects $package (exit status $lintian_status):" >&2
  cat "$scratch/lintian.log" >&2
  exit 1
fi
dpkg-deb --field "$package" Package Version Architecture Depends
echo "Debian package: $package"
