#!/bin/bash
# The interrupt key in a real terminal (a tmux pane) while the program works on a big export (the
# example export repeated 8,000 times: a long import, and a within-set network that lasts over a
# second after it made its first work table): Ctrl+C and Alt+C during the import and Ctrl+C during
# the within-set network each end the run at once with "Cancelled at: " and the steps that were
# running on standard error, exit status 0 and the terminal settings as before. A later run in
# the same folder then works: the import of the example after a cancelled import, the networks
# from the tables after cancelled networks.
# Arguments: the arcvane binary and the source folder. Exit 77 (skipped) without tmux.
# Linux only, like every shell test (tests/CMakeLists.txt registers them on Linux).
set -u
binary=$(realpath "$1")
source_dir=$2
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

socket="arcvane-interrupt-$$"
work=$(mktemp -d "${TMPDIR:-/tmp}"/arcvane-interrupt.XXXXXX)
. "$source_dir/tests/support/tmux.sh"

# Copies of the example whose accession numbers differ, so that none is left out as a repeat.
copies() { awk -v n="$1" '{ line[NR] = $0 } END { for (k = 1; k <= n; k++) for (i = 1; i <= NR; i++) { l = line[i]; sub(/^UT WOS:/, "UT WOS:" k "-", l); print l } }' "$source_dir/examples/data.txt"; }
copies 8000 > "$work/8000.txt"

# A run in a terminal in folder $1: the terminal settings before and after, stderr and exit status.
start() {
  mkdir -p "$work/$1"
  cp "$work/$2.txt" "$work/$1/data.txt"
  start_run "$1"
}

# The run ended by the key: status 0, "Cancelled at: " naming the step, terminal restored.
check_cancelled() {
  local session=$1 step=$2 dir="$work/$1"
  wait_for_file "$dir/rc" || { fail "$session: the key did not end the run"; return; }
  wait_for_file "$dir/after" || true
  [ "$(cat "$dir/rc")" = 0 ] || fail "$session: exit status $(cat "$dir/rc")"
  head -c 16 "$dir/err" | cmp -s - <(printf '\r\nCancelled at: ') || fail "$session: stderr: $(head -c 300 "$dir/err")"
  grep -qF "$step (" "$dir/err" || fail "$session: the trace does not name $step: $(cat "$dir/err")"
  grep -qF "MAIN (" "$dir/err" || fail "$session: the trace does not reach MAIN: $(cat "$dir/err")"
  cmp -s "$dir/before" "$dir/after" || fail "$session: terminal settings changed"
}

# A scripted run in the same folder afterwards; $2 are its keys. Its tables must be whole.
check_later_run() {
  local session=$1 keys=$2 dir="$work/$1"
  (cd "$dir" && printf "$keys" | "$binary" > later.log 2> later.err)
  local rc=$?
  [ "$rc" = 0 ] || fail "$session: the later run ended with $rc: $(head -c 300 "$dir/later.err")"
  head -c 9 "$dir/mtrx.net" | grep -qF "*Vertices" || fail "$session: no mtrx.net after the later run"
  head -c 9 "$dir/lcs.net" | grep -qF "*Vertices" || fail "$session: no lcs.net after the later run"
}

# Ctrl+C and Alt+C a moment into the import.
for key in C-c M-c; do
  session="import-$key"
  start "$session" 8000
  wait_for "$session" "(Y/N)" || fail "$session: no question"
  tmx send-keys -t "$session" n
  wait_for "$session" "Any key >" || fail "$session: no import"
  tmx send-keys -t "$session" x
  wait_for "$session" "Processing. Please wait." || fail "$session: the import did not start"
  wait_for_row "$session" 24 || fail "$session: the import shows no progress"
  [ -e "$work/$session/rc" ] && fail "$session: the import ended before the key"
  tmx send-keys -t "$session" "$key"
  check_cancelled "$session" ZELM
  cp "$source_dir/examples/data.txt" "$work/$session/data.txt"
  check_later_run "$session" 'nxn'
done

# Ctrl+C while the within-set network works: core_lcs.dbf is its first work table.
session=networks
start "$session" 8000
wait_for "$session" "(Y/N)" || fail "$session: no question"
tmx send-keys -t "$session" n
wait_for "$session" "Any key >" || fail "$session: no import"
tmx send-keys -t "$session" x
wait_for_path "$work/$session/core_lcs.dbf" 300 || fail "$session: the within-set network did not start"
[ -e "$work/$session/rc" ] && fail "$session: the run ended before the key"
tmx send-keys -t "$session" C-c
check_cancelled "$session" withinSetNetwork
check_later_run "$session" 'yn'

[ "$failures" = 0 ] || exit 1
echo "interrupts behaved"
