#!/bin/bash
# arcvane.exe in wine's console in a real terminal (tmux panes), side by side with the Linux build:
# the same keys go to both, and at the same moments (the same text on the screen) the two panes must
# show the same cells, characters and colours. The runs: the introduction and the question, the
# error dialogue without tables (Esc, Retry, Default, Quit), a console of 100 x 30 that grows during
# the run, a whole run on a sample export (the wait prompt, the progress row, the export question
# declined), the export form, lasting warnings, Ctrl+C and Alt+C during the import and the
# networks, and a terminal that held text before the run. At its end arcvane.exe, whose console is its own under wine, shows one more line,
# "Press any key to close this window.", under the last screen and waits for a key; started from
# wine's Command Prompt, which shares the console, it ends without that wait.
# Usage: wine_console.sh LINUX_ARCVANE ARCVANE_EXE SOURCE_DIR. Exit 77 (skipped) without wine or tmux.
set -u
linux=$(realpath "$1")
exe=$(realpath "$2")
source_dir=$3
wine=$(command -v wine || echo /usr/lib/wine/wine64)
[ -x "$wine" ] || { echo "wine is not installed: the console of arcvane.exe is not tested"; exit 77; }
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

socket="arcvane-wine-$$"
work=$(mktemp -d "${TMPDIR:-/tmp}"/arcvane-wine-console.XXXXXX)
. "$source_dir/tests/support/tmux.sh"
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX="$work/prefix"
  trap 'tmx kill-server 2>/dev/null; "$(dirname "$wine")/wineserver" -k 2>/dev/null; rm -rf "$work"' EXIT
fi
export WINEDEBUG=-all
samples=$(/usr/bin/env python3 -c "import sys; sys.path.insert(0, '$source_dir/tools'); import samples; print(samples.samples_dir())")
CLOSE="Press any key to close this window."

# The first start of wine makes its prefix, which takes a while: once here, without a terminal.
mkdir -p "$work/warm" && (cd "$work/warm" && "$wine" "$exe" < /dev/null > /dev/null 2>&1)

# start NAME [COLS ROWS]: the Linux build in pane NAME-l and arcvane.exe in pane NAME-w, each in
# its folder $work/NAME-l or -w (the caller fills $work/NAME, copied to both). With via_cmd=1
# arcvane.exe is started by wine's Command Prompt (cmd /c), as a script starts it; $before runs
# first in both panes.
start() {
  local name=$1 cols=${2:-80} rows=${3:-25} side run="'$wine' '$exe'"
  mkdir -p "$work/$name"
  for side in l w; do cp -r "$work/$name" "$work/$name-$side"; done
  [ "${via_cmd:-0}" = 1 ] && run="cp '$exe' arcvane.exe && '$wine' cmd /c arcvane.exe"
  tmx new-session -d -s "$name-l" -x "$cols" -y "$rows" "cd '$work/$name-l' && ${before:-} '$linux' 2> err; echo \$? > rc; sleep 900"
  tmx new-session -d -s "$name-w" -x "$cols" -y "$rows" "cd '$work/$name-w' && ${before:-} $run 2> err; echo \$? > rc; sleep 900"
}
# The free space of the disk, which the notes show, changes from one moment to the next.
norm() { sed -E 's/ *$//; s/[0-9][0-9.]* [KMGT]?B free/(space) free/g'; }
keys() { tmx send-keys -t "$1-l" "${@:2}"; tmx send-keys -t "$1-w" "${@:2}"; }
# A pane's cells: each row's characters, then " | " and a letter per cell for its colours up to the
# last cell that is not white on black (F black on white, R white on red, B white on blue, ? other),
# read from the colours of tmux's cells, whoever drew them. The terminal's default colours count as
# white on black, as wine's console gives that colour; bright white counts as white.
cells() {
  tmx capture-pane -e -p -t "$1" | /usr/bin/env python3 -c '
import re, sys
fg, bg = 7, 0
for line in sys.stdin.read().split("\n"):
    text, marks = "", ""
    for part in re.split(r"(\x1b\[[0-9;]*m)", line):
        if part.startswith("\x1b["):
            for p in (part[2:-1] or "0").split(";"):
                n = int(p or 0)
                if n == 0: fg, bg = 7, 0
                elif 30 <= n <= 37: fg = n - 30
                elif 90 <= n <= 97: fg = n - 90
                elif n == 39: fg = 7
                elif 40 <= n <= 47: bg = n - 40
                elif n == 49: bg = 0
            continue
        text += part
        marks += {(7, 0): ".", (0, 7): "F", (7, 1): "R", (7, 4): "B"}.get((fg, bg), "?") * len(part)
    print(text.rstrip() + " | " + marks.rstrip("."))
'
}
# same NAME TEXT [SECONDS]: waits until both panes show TEXT, then until their cells are equal; the
# two programs reach a moment each at its own pace. False (and a failure with both screens) if not.
same() {
  local name=$1 text=$2 seconds=${3:-120} capture=cells
  wait_for "$name-l" "$text" "$seconds" || { fail "$name: Linux never showed '$text': $(screen "$name-l")"; return 1; }
  wait_for "$name-w" "$text" "$seconds" || { fail "$name: wine never showed '$text': $(screen "$name-w")"; return 1; }
  for _ in $(seq 100); do
    [ "$($capture "$name-l" | norm)" = "$($capture "$name-w" | norm)" ] && return 0
    sleep 0.1
  done
  fail "$name: the screens differ at '$text':
$(diff <($capture "$name-l" | cat -v) <($capture "$name-w" | cat -v))"
  return 1
}
# last NAME STATUS: both runs end with STATUS; arcvane.exe's last screen is Linux's with the close
# line on the row under it, and a key closes it. With progress=1 the lowest row of text (the
# progress row, whose counts depend on the moment) is left out of the comparison.
last() {
  local name=$1 status=$2
  wait_for_file "$work/$name-l/rc" || fail "$name: the Linux run did not end"
  [ "$(cat "$work/$name-l/rc" 2>/dev/null)" = "$status" ] || fail "$name: Linux status $(cat "$work/$name-l/rc")"
  wait_for "$name-w" "$CLOSE" 60 || { fail "$name: no close line: $(screen "$name-w")"; return; }
  [ -e "$work/$name-w/rc" ] && fail "$name: arcvane.exe ended without waiting for a key"
  local want got body
  want=$(screen "$name-l" | norm)
  got=$(screen "$name-w" | norm)
  body=${got%$'\n'*}
  [ "${got##*$'\n'}" = "$CLOSE" ] || fail "$name: the close line is not the last line: $got"
  [ "$(echo "$got" | wc -l)" = "$(($(echo "$want" | wc -l) + 1))" ] ||
    fail "$name: the close line is not right under the last screen: $got"
  if [ "${progress:-0}" = 1 ]; then
    want=${want%$'\n'*}
    body=${body%$'\n'*}
  fi
  [ "$want" = "$body" ] || fail "$name: the last screens differ:
$(diff <(echo "$want") <(echo "$body"))"
  tmx send-keys -t "$name-w" Enter
  wait_for_file "$work/$name-w/rc" || { fail "$name: a key did not close the window"; return; }
  [ "$(cat "$work/$name-w/rc")" = "$status" ] || fail "$name: arcvane.exe status $(cat "$work/$name-w/rc")"
}

# 1. No tables: the question, "y", the error box; Esc shows it again, Right moves the highlight,
#    Retry fails again, Quit ends with status 1 and the message on standard error.
start quit
same quit "(Y/N)"
keys quit y
same quit "Open error: core.dbf"
keys quit Escape
same quit "Open error: core.dbf"
keys quit Right
same quit "Open error: core.dbf"
keys quit r
same quit "Open error: core.dbf"
keys quit q
last quit 1
for side in l w; do
  grep -qF "Error DBFNTX/1001  Open error: core.dbf (DOS Error 2)" "$work/quit-$side/err" || fail "quit-$side: $(cat "$work/quit-$side/err")"
  grep -qF "Called from MAIN(" "$work/quit-$side/err" || fail "quit-$side: no trace: $(cat "$work/quit-$side/err")"
done

# A Command Prompt shares its console with the program: the run ends without the close line.
via_cmd=1 start script
same script "(Y/N)"
keys script y
same script "Open error: core.dbf"
keys script q
wait_for_file "$work/script-l/rc" && wait_for_file "$work/script-w/rc" || fail "script: a run did not end"
[ "$(cat "$work/script-w/rc" 2>/dev/null)" = 1 ] || fail "script: arcvane.exe status $(cat "$work/script-w/rc")"
[ "$(screen script-l | norm)" = "$(screen script-w | norm)" ] ||
  fail "script: the last screens differ: $(diff <(screen script-l) <(screen script-w))"

# 2. Esc at the question skips the import, as "y" does. Default gives the open up: the next
#    failure's box, without Retry; then Quit.
start default
same default "(Y/N)"
keys default Escape
same default "Open error: core.dbf"
keys default d
same default "Workarea not in use"
keys default d
same default "Open error: cr.dbf"
keys default q
last default 1

# 3. A larger console, grown during the run.
start large 100 30
same large "(Y/N)"
tmx resize-window -t large-l -x 120 -y 34
tmx resize-window -t large-w -x 120 -y 34
keys large y
same large "Open error: core.dbf"
keys large q
last large 1

# 4. Whole runs on real sample exports: the wait prompt, the progress row, the export declined.
#    Several, on exports with and without cited references: a fault at a thread's end shows in
#    some runs only.
# A sample of a few hundred records can run from the wait prompt to the export question within a
# tenth of a second, so its progress row may come and go between two looks: either shows the run
# under way. The interrupt cases below see the progress row of a long run for certain.
progress_or_question() {
  for _ in $(seq 600); do
    tmx capture-pane -p -t "$1" -S 24 -E 24 | grep -q '[^ ]' && return 0
    tmx capture-pane -p -t "$1" | grep -qF "Do you wish to continue?" && return 0
    sleep 0.1
  done
  return 1
}
whole_run() {
  local name=$1 sample=$2
  mkdir -p "$work/$name" && cp "$sample" "$work/$name/data.txt"
  start "$name"
  same "$name" "(Y/N)"
  keys "$name" n
  same "$name" "Any key >"
  keys "$name" x
  progress_or_question "$name-l" || fail "$name: Linux shows neither progress nor the export question"
  progress_or_question "$name-w" || fail "$name: wine shows neither progress nor the export question"
  same "$name" "Do you wish to continue?" 300
  keys "$name" n Enter
  last "$name" 0
  tmx kill-session -t "$name-l" 2>/dev/null
  tmx kill-session -t "$name-w" 2>/dev/null
}
whole=()
for name in wok-bom-crlf-192 clarivate-nobom-lf-95-longlines clarivate-joined-2fn-1949-nocr; do
  if [ -f "$samples/$name.txt" ]; then whole+=("$samples/$name.txt"); else echo "skipped the whole runs on $name: not in $samples"; fi
done
if [ "${#whole[@]}" -gt 0 ]; then
  for k in $(seq "${ARCVANE_WINE_WHOLE_RUNS:-6}"); do
    whole_run "sample$k" "${whole[$(((k - 1) % ${#whole[@]}))]}"
  done
fi

# 5. The export form on the example: continue, threshold 1 and Enter.
mkdir -p "$work/form" && cp "$source_dir/examples/data.txt" "$work/form/data.txt"
start form
same form "(Y/N)"
keys form n
same form "Any key >"
keys form x
same form "Do you wish to continue?" 300
keys form y
same form "Do you wish to continue?"
keys form 1 Enter
last form 0
cmp -s "$work/form-l/mtrx.txt" "$work/form-w/mtrx.txt" || fail "form: mtrx.txt differs"

# 6. Lasting warnings: a tab-delimited export with a short and a long row.
mkdir -p "$work/tabbed" && printf 'PT\tAU\tTI\tSO\r\nJ\tSmith, J\r\nJ\tJones, K\tA title\tJ X\tmore\r\n' > "$work/tabbed/data.txt"
start tabbed
same tabbed "(Y/N)"
keys tabbed n
same tabbed "Any key >"
keys tabbed x
same tabbed "Do you wish to continue?" 300
keys tabbed n Enter
last tabbed 0

# 7. The interrupt keys, Ctrl+C and Alt+C, during the import and during the within-set network. The
#    progress row, whose counts depend on the moment, is cleared by both.
#    Copies of the example whose accession numbers differ, so that none is left out as a repeat.
mkdir -p "$work/big" && awk -v n=8000 '{ line[NR] = $0 } END { for (k = 1; k <= n; k++) for (i = 1; i <= NR; i++) { l = line[i]; sub(/^UT WOS:/, "UT WOS:" k "-", l); print l } }' "$source_dir/examples/data.txt" > "$work/big/data.txt"
for case in "import C-c ZELM" "import M-c ZELM" "networks C-c withinSetNetwork" "networks M-c withinSetNetwork"; do
  read -r phase key step <<< "$case"
  name="$phase$key"
  cp -r "$work/big" "$work/$name"
  start "$name"
  same "$name" "(Y/N)"
  keys "$name" n
  same "$name" "Any key >"
  keys "$name" x
  # Each program gets the key as soon as it is under way: the two go at their own pace.
  for side in l w; do
    if [ "$phase" = import ]; then
      wait_for_progress "$name-$side" || fail "$name-$side: no progress"
    else
      wait_for_path "$work/$name-$side/core_lcs.dbf" && wait_for_progress "$name-$side" ||
        fail "$name-$side: the within-set network did not start"
    fi
    tmx send-keys -t "$name-$side" "$key"
  done
  last "$name" 0
  for side in l w; do
    grep -qF "Cancelled at: " "$work/$name-$side/err" || fail "$name-$side: $(head -c 300 "$work/$name-$side/err")"
    grep -qF "$step (" "$work/$name-$side/err" || fail "$name-$side: the trace does not name $step"
  done
done

# 8. Text on the terminal before the run (40 lines of a shell, a prompt without its line break): both
#    start on a blank screen, with the first screen of an empty console.
before="for i in \$(seq 40); do echo old line \$i; done; printf 'The partial';" start old
same old "(Y/N)"
screen old-l | grep -q "old line\|The partial" && fail "old: the old text shows through: $(screen old-l)"
keys old y
same old "Open error: core.dbf"
keys old q
last old 1

[ "$failures" -eq 0 ] || exit 1
echo "arcvane.exe under wine showed the screens of the Linux build"
