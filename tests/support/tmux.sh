# Helpers of the script tests that drive the program in a tmux pane of their own server. Source it
# after setting $socket (the server's name) and $work (a scratch folder that cleanup removes).
tmx() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() { tmx kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# Starts $binary in a pane of its own in the folder $work/$1 (made when missing), recording the
# terminal settings before and after (files before, after), its standard error (err) and its exit
# status (rc).
start_run() {
  local dir="$work/$1"
  mkdir -p "$dir"
  tmx new-session -d -s "$1" -x 80 -y 25 \
    "cd '$dir' && stty -g > before && '$binary' 2> err; echo \$? > rc; stty -g > after; sleep 120"
}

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
# Waits until row $2 of the pane shows something, up to $3 seconds (60).
wait_for_row() {
  local tenths=$(( ${3:-60} * 10 ))
  for _ in $(seq "$tenths"); do
    tmx capture-pane -p -t "$1" -S "$2" -E "$2" | grep -q '[^ ]' && return 0
    sleep 0.1
  done
  return 1
}
# Waits until the path exists, up to $2 seconds (30).
wait_for_path() {
  local tenths=$(( ${2:-30} * 10 ))
  for _ in $(seq "$tenths"); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
