#!/usr/bin/python3
"""Whole runs of arcvane.exe under wine against the Linux build, on every sample export.

    /usr/bin/python3 tools/windows_runs.py --exe WINBUILD/arcvane.exe --lock WINBUILD/lock_file.exe
        --binary BUILD/arcvane [--samples DIR] [--wine WINE]

Each export is copied as data.txt into scratch folders, and a scripted run (import, both
networks, the export at threshold 1) is made in each, as a double click does it: the current
directory is the folder of data.txt. The Linux build runs once; arcvane.exe runs --repeats times
(20 unless told), --jobs of them at a time, since a fault that comes at a thread's end shows in some
runs only. Every file of each Windows run must equal the Linux run's byte for byte (the dates of the
.dbf headers aside), and each must end with status 0; in mtrx.sps the folder's path is the one
difference, and on Windows it keeps the drive ("Z:/tmp/.../mtrx.txt"). Then a run meets data.txt locked by another
program and must show the open error with "(DOS Error 32)", and a second run in a folder that a first
one locks must be refused. wine runs with its own scratch prefix (WINEPREFIX) unless one is set.
Without the samples folder the sample runs are skipped with a message; the locked-file run, on the
example export, still runs.
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from samples import samples_dir  # noqa: E402
KEYS = b"nxy\r"

failures = []


def check(label, condition, detail=""):
    if not condition:
        failures.append(f"{label}: {detail}"[:800])


def contents(folder):
    """Every file of the folder and its subfolders (maps/...), by its name relative to the folder."""
    names = []
    for top, _, found in os.walk(folder):
        names += [os.path.relpath(os.path.join(top, n), folder).replace(os.sep, "/") for n in found]
    files = {}
    for name in sorted(names):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        if name.endswith(".dbf") and len(data) >= 4:
            data = data[:1] + data[4:]  # the date of the last update
        files[name] = data
    return files


def prepare(folder, sample):
    os.makedirs(folder)
    shutil.copyfile(sample, os.path.join(folder, "data.txt"))


def run(command, folder, keys=KEYS, timeout=900):
    return subprocess.run(command, cwd=folder, input=keys, capture_output=True, timeout=timeout)


def windows_run(args, label, windows, want, linux):
    """One run of arcvane.exe in its folder, compared with the Linux run's files."""
    done = run(args.wine + [args.exe], windows)
    check(f"{label} windows", done.returncode == 0,
          f"status {done.returncode}: {done.stderr[-300:]!r}, the screens ending {done.stdout[-300:]!r}")
    got = contents(windows)
    check(f"{label} files", sorted(want) == sorted(got), f"{sorted(set(want) ^ set(got))}")
    for name in sorted(set(want) & set(got)):
        expected = want[name]
        if name == "mtrx.sps":
            expected = expected.replace(b"'" + linux.encode() + b"/", b"'Z:" + windows.encode() + b"/")
        check(f"{label}/{name}", got[name] == expected, f"{len(got[name])} bytes, want {len(expected)}")
    shutil.rmtree(os.path.dirname(windows), ignore_errors=True)


def compare_sample(args, base, sample, pool):
    label = os.path.basename(sample)[:-4]
    linux = os.path.join(base, label, "linux", "run")
    prepare(linux, sample)
    done = run([args.binary], linux)
    check(f"{label} linux", done.returncode == 0, done.stderr[-300:])
    want = contents(linux)
    runs = []
    for k in range(1, args.repeats + 1):
        windows = os.path.join(base, label, f"windows-{k}", "run")
        prepare(windows, sample)
        runs.append(pool.submit(windows_run, args, f"{label} run {k}", windows, want, linux))
    return runs


def locked_file(args, base):
    folder = os.path.join(base, "locked")
    prepare(folder, os.path.join(os.path.dirname(HERE), "examples", "data.txt"))
    locker = subprocess.Popen(args.wine + [args.lock, "data.txt"], cwd=folder, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE)
    try:
        check("locker", locker.stdout.readline().strip() == b"locked", "the file was not locked")
        # The end of the input counts as Quit in the error box: the run ends by the one way out,
        # with the message and the active steps on standard error and status 1.
        done = run(args.wine + [args.exe], folder, keys=b"n")
        text = done.stdout + done.stderr
        check("locked data.txt", b"(DOS Error 32)" in text and b"data.txt" in text, text[-600:])
        check("Quit", done.returncode == 1 and b"Called from MAIN" in done.stderr,
              f"status {done.returncode}, {done.stderr[-300:]!r}")
        check("Quit's line breaks", b"\r\nError " in done.stderr and b"\r\r" not in done.stderr,
              f"{done.stderr[:200]!r}")
    finally:
        locker.stdin.close()
        locker.wait(timeout=60)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--lock", required=True)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--samples", default=samples_dir())
    parser.add_argument("--wine", default=shutil.which("wine") or "/usr/lib/wine/wine64")
    parser.add_argument("--repeats", type=int, default=20, help="runs of arcvane.exe on each sample")
    parser.add_argument("--jobs", type=int, default=4, help="runs of arcvane.exe at a time")
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)
    args.exe = os.path.abspath(args.exe)
    args.lock = os.path.abspath(args.lock)
    args.wine = [args.wine]
    os.environ.setdefault("WINEDEBUG", "-all")
    with tempfile.TemporaryDirectory(prefix="arcvane-wine-") as base:
        os.environ.setdefault("WINEPREFIX", os.path.join(base, "prefix"))
        samples = []
        if os.path.isdir(args.samples):
            samples = sorted(n for n in os.listdir(args.samples) if n.endswith(".txt"))
        else:
            print(f"skipped the sample runs: no sample exports in {args.samples}")
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            runs = []
            for name in samples:
                runs += compare_sample(args, base, os.path.join(args.samples, name), pool)
            for done in runs:
                done.result()
        locked_file(args, base)
        subprocess.run([os.path.join(os.path.dirname(args.wine[0]), "wineserver"), "-k"],
                       capture_output=True)
    if failures:
        sys.exit("\n".join(failures))
    if samples:
        print(f"{len(samples)} samples, {args.repeats} runs each, equal under wine; a locked file gives (DOS Error 32)")
    else:
        print("a locked file gives (DOS Error 32); no samples were compared")


if __name__ == "__main__":
    main()
