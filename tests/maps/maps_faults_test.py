"""The maps phase's files go through the error dialogue like every other output: a file named "maps"
where the folder is to be made shows the create error; Quit ends the run with exit status 1 after
the within-set network's files were written, and Default gives up the folder and each of the 15
files in turn, after which the run goes on to the export question and the report.

Usage: maps_faults_test.py <arcvane binary> <source dir>.
"""
import os
import shutil
import subprocess
import sys
import tempfile

BINARY, SOURCE = sys.argv[1], sys.argv[2]
EXAMPLE = os.path.join(SOURCE, "examples", "data.txt")
failures = []


def check(label, condition, detail=""):
    if not condition:
        failures.append(f"{label}: {detail}"[:600])


def run(keys):
    folder = tempfile.mkdtemp(prefix="av-maps-faults-")
    shutil.copy(EXAMPLE, os.path.join(folder, "data.txt"))
    with open(os.path.join(folder, "maps"), "wb") as f:
        f.write(b"in the way")
    done = subprocess.run([BINARY], input=keys, cwd=folder, capture_output=True, timeout=300)
    return folder, done


def main():
    folder, done = run(b"n" + b" " + b"q")
    check("quit: exit status 1", done.returncode == 1, done.stderr[-300:])
    check("quit: the create error of the folder",
          done.stderr.startswith(b"\r\nError FILE/1004  Create error: maps (DOS Error 80)"), repr(done.stderr[:200]))
    check("quit: lcs.net written before", os.path.isfile(os.path.join(folder, "lcs.net")))
    check("quit: the file in the way kept", open(os.path.join(folder, "maps"), "rb").read() == b"in the way")
    shutil.rmtree(folder, ignore_errors=True)

    folder, done = run(b"n" + b" " + b"d" * 16 + b"n")
    check("default: exit status 0", done.returncode == 0, done.stderr[-300:])
    check("default: the report written", os.path.isfile(os.path.join(folder, "report.html")))
    check("default: the file in the way kept", open(os.path.join(folder, "maps"), "rb").read() == b"in the way")
    shutil.rmtree(folder, ignore_errors=True)

    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
