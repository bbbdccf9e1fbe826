#!/bin/bash
# Runs the program in a real terminal (a tmux pane of 80 x 25) in folders without tables or data:
#  1. the introduction and the question stand at rows 15 and 16, column 3, the answer field black on
#     white; "y" is taken by one keystroke, the first table open fails with the white-on-red error box
#     for core.dbf; "q" quits with status 1 and the message on standard error;
#  2. "n" is taken by one keystroke and starts the import; Ctrl+C at the retry question ends the run
#     with "Cancelled at: " and status 0;
#  3. SIGTERM while the question waits ends the run by that signal;
#  4. with text on the terminal before the run, the first screen is that of an empty terminal.
# Every time the terminal settings afterwards are those from before.
# Arguments: the arcvane binary and the source folder. Exit 77 (skipped) without tmux.
# Linux only, like every shell test (tests/CMakeLists.txt registers them on Linux).
set -u
binary=$(realpath "$1")
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

socket="arcvane-test-$$"
work=$(mktemp -d "${TMPDIR:-/tmp}"/arcvane-terminal.XXXXXX)
. "$2/tests/support/tmux.sh"
# 1. The question, "y", the error box, Quit.
start_run quit
dir="$work/quit"
wait_for quit "(Y/N)" || fail "the question never appeared: $(screen quit)"
fresh=$(screen quit)
row15=$(screen quit | sed -n 16p)
row16=$(screen quit | sed -n 17p)
[ "$row15" = "   Do you have the data already organized" ] || fail "row 15 is '$row15'"
[ "$row16" = "   in .dbf files (by ZELM.exe)?      (Y/N)  Y" ] || fail "row 16 is '$row16'"
screen quit | sed -n 3p | grep -qF "The program arcvane.exe writes a citation network in the Pajek format" ||
  fail "no introduction: $(screen quit)"
tmx capture-pane -e -p -t quit | sed -n 17p | grep -qE $'\e\\[[0-9;]*(30;47|47;30|30m\e\\[47)[0-9;]*mY' ||
  fail "the answer field is not black on white: $(tmx capture-pane -e -p -t quit | sed -n 17p | od -c | head -5)"

tmx send-keys -t quit y
wait_for quit "Error DBFNTX/1001  Open error: core.dbf" || fail "no error box for core.dbf: $(screen quit)"
screen quit | grep -qF "(DOS Error 2)" || fail "no DOS error line: $(screen quit)"
screen quit | grep -qE "Quit +Retry +Default" || fail "no choices in the box: $(screen quit)"
tmx capture-pane -e -p -t quit | grep -F "Open error: core.dbf" | grep -qE $'\e\\[[0-9;]*41' ||
  fail "the box is not on red"
[ -e "$dir/rc" ] && fail "the run ended before the dialogue was answered"

tmx send-keys -t quit q
wait_for_file "$dir/rc" || fail "the run did not end after Quit"
wait_for_file "$dir/after" || true
[ "$(cat "$dir/rc" 2>/dev/null)" = 1 ] || fail "exit status after Quit is '$(cat "$dir/rc" 2>/dev/null)'"
grep -qF "Error DBFNTX/1001  Open error: core.dbf (DOS Error 2)" "$dir/err" || fail "stderr: $(cat "$dir/err")"
grep -qF "Called from MAIN(" "$dir/err" || fail "no trace on stderr: $(cat "$dir/err")"
cmp -s "$dir/before" "$dir/after" || fail "terminal settings changed: $(cat "$dir/before") / $(cat "$dir/after")"

# 2. "n" starts the import; Ctrl+C at the retry question cancels the run.
start_run cancel
dir="$work/cancel"
wait_for cancel "(Y/N)" || fail "the question never appeared (second run)"
tmx send-keys -t cancel n
wait_for cancel "Any key >" || fail "\"n\" did not start the import: $(screen cancel)"
tmx send-keys -t cancel x
wait_for cancel "There is no file data.txt" || fail "no retry question: $(screen cancel)"
tmx send-keys -t cancel C-c
wait_for_file "$dir/rc" || fail "Ctrl+C did not end the run"
wait_for_file "$dir/after" || true
[ "$(cat "$dir/rc" 2>/dev/null)" = 0 ] || fail "exit status after Ctrl+C is '$(cat "$dir/rc" 2>/dev/null)'"
grep -qF "Cancelled at: " "$dir/err" || fail "no 'Cancelled at' on stderr: $(cat "$dir/err")"
cmp -s "$dir/before" "$dir/after" || fail "terminal settings changed after Ctrl+C"

# 3. A termination signal: the terminal is put back before the process ends.
start_run term
dir="$work/term"
wait_for term "(Y/N)" || fail "the question never appeared (third run)"
program=$(pgrep -P "$(tmx display-message -p -t term '#{pane_pid}')" -x arcvane | head -1)
if [ -n "$program" ]; then
  kill -TERM "$program"
  wait_for_file "$dir/rc" || fail "SIGTERM did not end the run"
  wait_for_file "$dir/after" || true
  [ "$(cat "$dir/rc" 2>/dev/null)" = 143 ] || fail "exit status after SIGTERM is '$(cat "$dir/rc" 2>/dev/null)'"
  cmp -s "$dir/before" "$dir/after" || fail "terminal settings changed after SIGTERM"
else
  fail "the program's process was not found in the pane"
fi

# 4. Text on the terminal before the run (a build's lines, a prompt without its line break): the
# first screen is the same as on an empty terminal, and the old text is kept in the history.
for lines in 3 40; do
  session="old-$lines"
  mkdir -p "$work/$session"
  tmx new-session -d -s "$session" -x 80 -y 25 "cd '$work/$session' && for i in \$(seq $lines); do echo old line \$i; done;
    printf 'The partial'; '$binary' 2> err; echo \$? > rc; sleep 120"
  wait_for "$session" "(Y/N)" || fail "$session: the question never appeared: $(screen "$session")"
  [ "$(screen "$session")" = "$fresh" ] || fail "$session: the first screen differs: $(screen "$session")"
  tmx capture-pane -p -S -100 -t "$session" | grep -qx "old line $lines" || fail "$session: the old text is gone"
  tmx send-keys -t "$session" C-c
done

[ "$failures" -eq 0 ] || exit 1
echo "terminal runs behaved"
