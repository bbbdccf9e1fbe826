#!/bin/bash
# The missing-file dialogue of the import in a real terminal (tmux): retries while data.txt is
# missing (saying each time that it looked again), goes on once it exists, and ends the import without tables when the retry is declined.
# Linux only, like every shell test (tests/CMakeLists.txt registers them on Linux).
binary="$1"
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}"/av_missing_XXXXXX)
# A server of its own, so that tests running side by side never share or stop each other's panes;
# an idle session holds it, so it does not exit when one run's session is killed before the next.
socket="arcvane-missing-$$"
session=run
tmx() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tmx kill-server 2>/dev/null; rm -rf "$scratch"' EXIT
tmx new-session -d -s hold "sleep 600"

screen() { tmx capture-pane -p -t "$session"; }
# Waits up to 60 s for a text on the screen.
await() {
  for _ in $(seq 600); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "not on the screen: $1"; screen; exit 1
}
start() {
  tmx kill-session -t "$session" 2>/dev/null
  rm -rf "$scratch"/*
  tmx new-session -d -s "$session" -x 100 -y 30 -c "$scratch" "$binary; echo \$? > rc; sleep 30"
  await "(Y/N)"
  tmx send-keys -t "$session" n
  await "Any key >"
  tmx send-keys -t "$session" x
  await " There is no file data.txt"
  await " Retry? (Y/N)"
}

# Retry: the dialogue comes back while the file is missing, with a count of the times it looked,
# and the import runs once the file is there.
start
tmx send-keys -t "$session" y
await " Retry? (Y/N)  y"  # shown again, the field holding the last answer
await " Looked again (1 time): still no data.txt in this folder."
tmx send-keys -t "$session" Enter  # every retry shows that it looked
await " Looked again (2 times): still no data.txt in this folder."
[ -e "$scratch/core.dbf" ] && { echo "import ran without data.txt"; exit 1; }
printf 'FN x\nVR 1.0\nPT J\nAU Smith, J\nTI A title\nER\nPT J\nAU Doe, A\nER\nEF\n' > "$scratch/data.txt"
tmx send-keys -t "$session" y
await "Do you wish to continue?"  # the import has ended; No ends the run
tmx send-keys -t "$session" n Enter
for _ in $(seq 600); do [ -s "$scratch/rc" ] && break; sleep 0.1; done
[ "$(cat "$scratch/rc" 2>/dev/null)" = 0 ] || { echo "the run did not end well after the retry"; screen; exit 1; }
[ -s "$scratch/au.ntx" ] || { echo "the import did not run after the retry"; screen; exit 1; }
"${ARCVANE_PYTHON:-python3}" - "$scratch" <<'PY' || exit 1
import sys, dbfread
rows = list(dbfread.DBF(sys.argv[1] + "/core.dbf"))
assert [r["NR"] for r in rows] == ["n1", "n2"], rows
PY

# Decline: no table is made; the run goes on to the outputs, which find no core table.
start
tmx send-keys -t "$session" N
await "core.dbf"
for t in data core au; do
  [ -e "$scratch/$t.dbf" ] && { echo "declined import left $t.dbf"; exit 1; }
done
[ -e "$scratch/data2.txt" ] && { echo "declined import wrote data2.txt"; exit 1; }
echo ok
