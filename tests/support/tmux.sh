# Helpers of the script tests that drive the program in a tmux pane of their own server. Source it
# after setting $socket (the server's name) and $work (a scratch folder that cleanup removes).
tmx() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() { tmx kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
screen() { tmx capture-pane -p -t "$1"; }
# Waits until the pane shows the text, up to $3 seconds (60); false when it never does.
wait_for() {
  local tenths=$(( ${3:-60} * 10 ))
  for _ in $(seq "$tenths"); do
    screen "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  return 1
}
# Waits up to 30 s until the file exists and is not empty.
wait_for_file() {
  for _ in $(seq 300); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
# Waits up to 60 s until the progress row (row 24) of the pane shows something: a step is under way.
wait_for_progress() {
  for _ in $(seq 600); do
    tmx capture-pane -p -t "$1" -S 24 -E 24 | grep -q '[^ ]' && return 0
    sleep 0.1
  done
  return 1
}
# Waits up to 300 s until the file exists.
wait_for_path() {
  for _ in $(seq 3000); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
