#!/bin/bash
# The interrupt key in a real terminal (a tmux pane) while the program works on a big export (the
# example export repeated 8,000 times: a long import, and a within-set network that lasts over a
# second after it made its first work table): Ctrl+C and Alt+C during the import and Ctrl+C during
# the within-set network each end the run at once with "Cancelled at: " and the steps that were
# running on standard error, exit status 0, the terminal settings as before and the progress row
# cleared; SIGTERM during the
# within-set network does the same with exit status 143. No report.html of an earlier run stays.
# A later run in the same folder then works: answered Y after a cancelled import it warns that the
# import did not finish; the import of the example after a cancelled import, the networks from the
# tables after cancelled networks.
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

# The run ended by the key: status 0 (or $3), "Cancelled at: " naming the step, terminal restored,
# and no earlier report.html.
check_cancelled() {
  local session=$1 step=$2 dir="$work/$1"
  wait_for_file "$dir/rc" || { fail "$session: the key did not end the run"; return; }
  wait_for_file "$dir/after" || true
  [ "$(cat "$dir/rc")" = "${3:-0}" ] || fail "$session: exit status $(cat "$dir/rc")"
  [ -e "$dir/report.html" ] && fail "$session: an earlier report.html is left"
  head -c 16 "$dir/err" | cmp -s - <(printf '\r\nCancelled at: ') || fail "$session: stderr: $(head -c 300 "$dir/err")"
  grep -qF "$step (" "$dir/err" || fail "$session: the trace does not name $step: $(cat "$dir/err")"
  grep -qF "MAIN (" "$dir/err" || fail "$session: the trace does not reach MAIN: $(cat "$dir/err")"
  cmp -s "$dir/before" "$dir/after" || fail "$session: terminal settings changed"
  # The progress row ("Writing records  4096 of 48000") is gone from the last screen.
  screen "$session" | grep -E '^[A-Z][^|]*  [0-9][0-9.]*( of [0-9.]+.*)?$' &&
    fail "$session: the progress row stayed: $(screen "$session")"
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
  mkdir -p "$work/$session"
  echo "an earlier run's report" > "$work/$session/report.html"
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
  (cd "$work/$session" && printf 'yn' | "$binary" > /dev/null 2> unfinished.err)
  grep -qF "The tables are from an import that did not finish" "$work/$session/unfinished.err" ||
    fail "$session: a run answered Y does not warn of the unfinished import: $(head -c 300 "$work/$session/unfinished.err")"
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

# SIGTERM there: the same end, with status 128 + 15. The program is the pane's shell's child.
session=sigterm
mkdir -p "$work/$session"
echo "an earlier run's report" > "$work/$session/report.html"
start "$session" 8000
wait_for "$session" "(Y/N)" || fail "$session: no question"
tmx send-keys -t "$session" n
wait_for "$session" "Any key >" || fail "$session: no import"
tmx send-keys -t "$session" x
wait_for_path "$work/$session/core_lcs.dbf" 300 || fail "$session: the within-set network did not start"
program=$(pgrep -P "$(tmx list-panes -t "$session" -F '#{pane_pid}')")
[ -n "$program" ] && kill -TERM "$program"
check_cancelled "$session" withinSetNetwork 143
check_later_run "$session" 'yn'

[ "$failures" = 0 ] || exit 1
echo "interrupts behaved"
