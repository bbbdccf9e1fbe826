#!/bin/bash
# The warnings of a run in a real terminal (a tmux pane of 80 x 25): each one stays on the free rows
# 17-23 (lines 18-24 of the capture), wrapped, through every later screen up to the last one, and is
# on standard error once when it is given and once more at the end of the run; where standard error
# is the terminal itself, the end adds nothing, so each warning stands once on the last screen,
# and the shell's prompt follows on a line of its own. The exports: a
# tab-delimited one without UT and with a short and a long row, an empty one, a PDF, one without cited
# references (threshold 0) and one whose
# references are all cited at most three times (threshold 99). Last, the hint under the error box
# when the tables are missing.
# Arguments: the arcvane binary and the source folder. Exit 77 (skipped) without tmux.
set -u
binary=$(realpath "$1")
example="$2/examples/data.txt"
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

socket="arcvane-warnings-$$"
work=$(mktemp -d /tmp/arcvane-warnings.XXXXXX)
. "$2/tests/support/tmux.sh"
# The free rows 17-23 as one line, rows joined by a blank (a wrapped text reads as written).
free_rows() { screen "$1" | sed -n 18,24p | sed 's/ *$//' | paste -sd' ' | sed 's/^ *//; s/ *$//; s/  */ /g'; }
NO_RECORDS='data.txt holds no records in the Plain Text format (no line begins with "PT ").'
NO_UT='data.txt, line 1: the tab-delimited header has no UT column; repeated records were found by their DOI only.'
SHORT_ROW='data.txt, line 2: the row has 2 fields where the header has 4; the missing fields were taken as empty.'
LONG_ROW="data.txt, line 3: the row has 5 fields where the header has 4; the fields past the header's last column were left out."
NO_REFERENCES='data.txt holds no cited references: mtrx.txt has no columns and mtrx.sps cannot be run; export the records with the content "Full Record and Cited References".'
NO_TEXT='data.txt is no text file and holds no records: save the records from the Web of Science as "Plain Text" and name that file data.txt.'
ABOVE_ALL='No cited reference occurs more than 99 times (the most cited one occurs 3 times): mtrx.txt has no columns and mtrx.sps cannot be run; choose a threshold below 3.'

# Runs one export: $2 the keys of the export form ("n" declines), then the warnings expected.
run_case() {
  local session=$1 form=$2
  shift 2
  local dir="$work/$session"
  start_run "$session"
  wait_for "$session" "(Y/N)" || { fail "$session: no question: $(screen "$session")"; return; }
  tmx send-keys -t "$session" n
  wait_for "$session" "Any key >" || { fail "$session: no import: $(screen "$session")"; return; }
  tmx send-keys -t "$session" x
  wait_for "$session" "Do you wish to continue?" || { fail "$session: no export question: $(screen "$session")"; return; }
  tmx send-keys -t "$session" -l "$form"
  wait_for_file "$dir/rc" || { fail "$session: the run did not end"; return; }
  [ "$(cat "$dir/rc")" = 0 ] || fail "$session: exit status $(cat "$dir/rc")"
  screen "$session" | sed -n 16p | grep -qF "Do you wish to continue?" ||
    fail "$session: the last screen is not the export's: $(screen "$session")"
  local shown n=$# i=0
  shown=$(free_rows "$session")
  for warning in "$@"; do
    i=$((i + 1))
    case "$shown" in
      *"$warning"*) ;;
      *) fail "$session: not on the free rows at the end: '$warning' (rows: '$shown')" ;;
    esac
    [ "$(grep -cxF -- "$warning" "$dir/err")" = 2 ] || fail "$session: not twice on standard error: '$warning': $(cat "$dir/err")"
    # The end of standard error repeats the warnings in their order.
    [ "$(tail -n $((n - i + 1)) "$dir/err" | head -1)" = "$warning" ] ||
      fail "$session: standard error does not end with the warnings: $(cat "$dir/err")"
  done
  # Those warnings and no other: one that fits, and no advice that does not.
  [ "$(sort -u "$dir/err" | grep -c .)" = "$n" ] || fail "$session: other warnings too: $(cat "$dir/err")"
}

mkdir -p "$work/tabbed" "$work/empty" "$work/notext" "$work/uncited" "$work/above"
# A PDF saved as data.txt: binary bytes, and the letters PT where a tag would stand.
printf '%%PDF-1.4\n%%\342\343\317\323\nSPT<< /Type /Catalog >>\nstream\nx\000\001\002\nendstream\n' > "$work/notext/data.txt"
printf 'PT\tAU\tTI\tSO\r\nJ\tSmith, J\r\nJ\tJones, K\tA title\tJ X\tmore\r\n' > "$work/tabbed/data.txt"
: > "$work/empty/data.txt"
# The example without its CR lines and their continuation lines: a "Full Record" export.
awk '/^CR / { skip = 1; next } skip && /^   / { next } { skip = 0; print }' "$example" > "$work/uncited/data.txt"
cp "$example" "$work/above/data.txt"

run_case tabbed $'n\r' "$NO_UT" "$SHORT_ROW" "$LONG_ROW"
run_case empty $'y0\r' "$NO_RECORDS"
run_case notext $'y0\r' "$NO_TEXT"
run_case uncited $'y0\r' "$NO_REFERENCES"
run_case above y99 "$ABOVE_ALL"
grep -q '^CR ' "$work/uncited/data.txt" && fail "uncited: the export still has CR lines"

# Standard error on the terminal: after the run each warning stands once on the screen.
session=onscreen
mkdir -p "$work/$session"
cp "$work/tabbed/data.txt" "$work/$session/"
start_run "$session" " "
wait_for "$session" "(Y/N)" || fail "onscreen: no question"
tmx send-keys -t "$session" n
wait_for "$session" "Any key >" || fail "onscreen: no import: $(screen "$session")"
tmx send-keys -t "$session" x
wait_for "$session" "Do you wish to continue?" || fail "onscreen: no export question"
tmx send-keys -t "$session" -l $'n\r'
wait_for_file "$work/$session/rc" || fail "onscreen: the run did not end"
# Warnings wider than the screen stand wrapped on the free rows, so the rows are read joined.
for warning in "$NO_UT" "$SHORT_ROW" "$LONG_ROW"; do
  [ "$(free_rows "$session" | grep -oF -- "$warning" | wc -l)" = 1 ] ||
    fail "onscreen: not once on the last screen: '$warning': $(screen "$session")"
done

# The hint under the box: "y" in a folder without tables.
session=hint
mkdir -p "$work/$session"
start_run "$session"
wait_for "$session" "(Y/N)" || fail "hint: no question"
tmx send-keys -t "$session" y
wait_for "$session" "Open error: core.dbf" || fail "hint: no error box: $(screen "$session")"
hint=$(free_rows "$session")
[ "$hint" = "The tables are made by answering N at the first question (with data.txt in this folder)." ] ||
  fail "hint: the free rows under the box hold '$hint'"
tmx send-keys -t "$session" q
wait_for_file "$work/$session/rc" || fail "hint: Quit did not end the run"
[ "$(cat "$work/$session/rc")" = 1 ] || fail "hint: exit status $(cat "$work/$session/rc")"

[ "$failures" -eq 0 ] || exit 1
echo "warnings stayed, the hint showed"
