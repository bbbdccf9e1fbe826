"""Starts a second arcvane in a folder while a first one works there (the example export repeated
800 times, so that the first run is in its networks for a while). The first run's last key, which
declines the SPSS export, is sent only after the second runs ended, so the first one is still
running then however fast it is.

The second run must stop before it touches a file, with the error box and, scripted, Quit: exit
status 1 and "Folder in use by another arcvane" with the folder on standard error, whether it was
asked to import or only to write the networks. The first run must end with status 0 and leave every
file byte for byte as a run alone in an identical folder does.
Arguments: the arcvane binary and the source folder.
"""
import os
import subprocess
import sys
import tempfile
import time

BINARY = sys.argv[1]
EXAMPLE = os.path.join(sys.argv[2], "examples", "data.txt")
REFUSED = b"\r\nError RUN/1001  Folder in use by another arcvane: "

failures = []


def check(label, condition, detail=""):
    if not condition:
        failures.append(f"{label}: {detail}"[:600])


def files_below(folder):
    """The names of every file in folder and its subfolders (maps/...), relative to it."""
    names = []
    for top, dirs, files in os.walk(folder):
        names += [os.path.relpath(os.path.join(top, n), folder).replace(os.sep, "/") for n in files]
    return sorted(names)


def contents(folder):
    files = {}
    for name in files_below(folder):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        if name.endswith(".dbf") and len(data) >= 4:
            data = data[:1] + data[4:]  # the date of the last update
        files[name] = data
    return files


def prepare(folder):
    os.mkdir(folder)
    with open(EXAMPLE, "rb") as f:
        example = f.read()
    with open(os.path.join(folder, "data.txt"), "wb") as f:
        # Copies whose accession numbers differ, so that none is left out as a repeat.
        f.write(b"".join(example.replace(b"\nUT WOS:", b"\nUT WOS:%d-" % k) for k in range(800)))


with tempfile.TemporaryDirectory(prefix="arcvane-second-") as base:
    alone = os.path.join(base, "alone", "run")
    os.mkdir(os.path.dirname(alone))
    prepare(alone)
    done = subprocess.run([BINARY], input=b"nxn", cwd=alone, capture_output=True, timeout=600)
    check("run alone: exit status 0", done.returncode == 0, done.stderr)

    shared = os.path.join(base, "shared", "run")
    os.mkdir(os.path.dirname(shared))
    prepare(shared)
    first = subprocess.Popen([BINARY], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, cwd=shared)
    first.stdin.write(b"nx")
    first.stdin.flush()
    # Wait until the first run has reached the networks (cr1 is their first table).
    deadline = time.time() + 120
    while not os.path.exists(os.path.join(shared, "cr1.dbf")) and first.poll() is None and time.time() < deadline:
        time.sleep(0.02)
    check("the first run is still working", first.poll() is None)
    for keys in [b"nxn", b"yn"]:
        second = subprocess.run([BINARY], input=keys, cwd=shared, capture_output=True, timeout=120)
        check(f"second run {keys!r}: exit status 1", second.returncode == 1, second.stderr)
        check(f"second run {keys!r}: says why", second.stderr.startswith(REFUSED + shared.encode()),
              repr(second.stderr[:300]))
        check(f"second run {keys!r}: the error box", b"Folder in use by another arcvane" in second.stdout,
              repr(second.stdout[-300:]))
    check("the second runs ended while the first one works", first.poll() is None)
    first.stdin.write(b"n")
    first.stdin.close()
    err = first.stderr.read()
    check("first run: exit status 0", first.wait(timeout=600) == 0, err)

    want, got = contents(alone), contents(shared)
    check("the same files", sorted(want) == sorted(got), f"{sorted(set(want) ^ set(got))}")
    for name in sorted(set(want) & set(got)):
        check(f"{name} as in the run alone", want[name] == got[name], f"{len(got[name])} bytes, want {len(want[name])}")

if failures:
    print("\n".join(failures[:30]))
    sys.exit(1)
print("the second run stopped and the first one's files are as alone")
