# Installs the Debian packages that are not installed yet; sourced by example.sh and test.sh.
# Usage: arcvane_install_missing PACKAGE...
arcvane_install_missing() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Missing packages: ${missing[*]}. Run this script as root or install sudo." >&2
      return 1
    fi
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Build directories live outside the source tree, one set per source folder (a CMake cache belongs to
# the folder it was configured from, so two clones must not share one).
arcvane_build_root() {
  local source_dir tag
  source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  tag="$(printf '%s' "$source_dir" | cksum | cut -d' ' -f1)"
  echo "${ARCVANE_BUILD_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/arcvane}/$tag"
}

# Parallel jobs for the build and the tests: ARCVANE_JOBS, or one per processor.
arcvane_jobs() {
  if [ -n "${ARCVANE_JOBS:-}" ]; then echo "$ARCVANE_JOBS"; else nproc 2>/dev/null || echo 2; fi
}

# CMake options of the test builds: warnings as errors when ARCVANE_WERROR is ON (tools/test.sh,
# and so CI, sets it), and the Python of Debian's python3-* packages, which the script tests import.
arcvane_test_options() {
  echo "-DARCVANE_WERROR=${ARCVANE_WERROR:-OFF} -DPython3_EXECUTABLE=/usr/bin/python3"
}
