"""Runs the real program without a terminal, its keys on standard input, in folders without tables.

Checks the first question's answers (n/N import, everything else skips it), the Quit path of the
error dialogue (message, "Called from" lines, exit status 1), that arguments change nothing, and that
the log on standard output is plain text, and that each question is on standard output before its
key is read.
Arguments: the arcvane binary and the source folder.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

BINARY = sys.argv[1]
INTRO = b"The program arcvane.exe writes a citation network in the Pajek format"
QUESTION = b"Do you have the data already organized"
IMPORT_INTRO = b"The data are from ISI's Web-of-Science in the format \"Plain text\"."
NO_DATA = b"There is no file data.txt"
CORE_ERROR = b"\r\nError DBFNTX/1001  Open error: core.dbf (DOS Error 2)"
# The trace ends with a line end, so that the shell's prompt starts a line of its own.
TRACE = re.compile(rb"(\r\nCalled from [A-Za-z_][A-Za-z0-9_]*\([0-9]+\)  )+\r\n$")

failures = []


def run(keys, args=()):
    with tempfile.TemporaryDirectory(prefix="arcvane-scripted-") as folder:
        done = subprocess.run([BINARY, *args], input=keys, cwd=folder, capture_output=True, timeout=120)
    return done.returncode, done.stdout, done.stderr


def check(label, condition, detail=b""):
    if not condition:
        failures.append(f"{label}: {detail[-600:]!r}")


def check_quit_on_core(label, status, out, err):
    check(f"{label}: exit status 1", status == 1, err)
    check(f"{label}: stderr starts with the open error", err.startswith(CORE_ERROR), err)
    check(f"{label}: Called from lines up to MAIN", TRACE.search(err) and b"Called from MAIN(" in err, err)
    check(f"{label}: no escape sequences in the log", b"\x1b" not in out and b"\x1b" not in err, out)
    check(f"{label}: introduction and question in the log", INTRO in out and QUESTION in out, out)


# Answers that skip the import: the run goes straight to the outputs, whose first table is missing.
for keys in [b"y", b"Y", b"q", b" ", b"\r", b"\n", b"\x1b", b""]:
    label = f"answer {keys!r}"
    status, out, err = run(keys)
    check_quit_on_core(label, status, out, err)
    check(f"{label}: no import", IMPORT_INTRO not in out and NO_DATA not in out, out)

# n or N starts the import; without data.txt it asks to retry, "n" declines, the run goes on.
# Input that ends at the retry question declines too, so a scripted run never waits for ever.
for keys in [b"nxn", b"Nxn", b"nx", b"nxyy"]:
    label = f"answer {keys[:1]!r}"
    status, out, err = run(keys)
    check_quit_on_core(label, status, out, err)
    check(f"{label}: import introduction and retry question", IMPORT_INTRO in out and NO_DATA in out, out)

# A script that answers each question only once it has read it: every question, the wait prompt
# included, is on standard output before the program reads its key.
def converse(folder, turns):
    proc = subprocess.Popen([BINARY], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    shown = bytearray()
    reader = threading.Thread(target=lambda: [shown.extend(b) for b in iter(lambda: os.read(proc.stdout.fileno(), 4096), b"")])
    reader.start()
    try:
        for prompt, key in turns:
            deadline = time.monotonic() + 30
            while prompt not in shown and time.monotonic() < deadline and proc.poll() is None:
                time.sleep(0.02)
            check(f"conversation: {prompt!r} shown before its key", prompt in shown, bytes(shown))
            if prompt not in shown:
                break
            del shown[:]
            proc.stdin.write(key)
            proc.stdin.flush()
        proc.stdin.close()
        return proc.wait(timeout=120)
    finally:
        if proc.poll() is None:
            proc.kill()
        reader.join()


with tempfile.TemporaryDirectory(prefix="arcvane-scripted-") as folder:
    shutil.copy(os.path.join(sys.argv[2], "examples", "data.txt"), folder)
    status = converse(folder, [(b"(Y/N)", b"n"), (b"Any key >", b"x"), (b"Do you wish to continue?", b"n\r")])
    check("conversation: exit status 0", status == 0)

# Arguments are ignored.
plain = run(b"y")
with_args = run(b"y", ["--help", "-n", "data.txt"])
check("arguments change nothing", plain[0] == with_args[0] and plain[2] == with_args[2], with_args[2])

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("all scripted runs behaved")
