"""The SPSS export measured before it is written, on a small disk (a tmpfs of 16 MB, mounted as root)
that a filler file leaves with 2 MB free, less than the export asks for with its margin:

  - the error box RUN/1002 opens before any byte of the export's temp.txt (temp.txt still holds the
    capture of lcs.net) and mtrx.txt does not exist; the size line stood on the screen before it;
  - Retry after the filler is removed writes the export, every file as in a run on a free disk;
  - Default gives the export up: the run ends with status 0 and every file as in a run whose export
    was declined (tables complete, cr1 numbered as before, lcs.net written).

The free space must come from the file system itself, so without mount rights the test is skipped.
Arguments: the arcvane binary and the source folder.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

BINARY = sys.argv[1]
EXAMPLE = os.path.join(sys.argv[2], "examples", "data.txt")
DISK = 16 << 20
LEFT_FREE = 2 << 20
BOX = b"Error RUN/1002  Not enough disk space for the export: mtrx.txt"

failures = []


def check(label, condition, detail=""):
    if not condition:
        failures.append(f"{label}: {detail}"[:800])


def files_below(folder):
    """The names of every file in folder and its subfolders (maps/...), relative to it."""
    names = []
    for top, dirs, files in os.walk(folder):
        names += [os.path.relpath(os.path.join(top, n), folder).replace(os.sep, "/") for n in files]
    return sorted(names)


def contents(folder):
    """Every file but the filler; table headers without their date bytes 1 to 3."""
    files = {}
    for name in files_below(folder):
        if name == "filler":
            continue
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        files[name] = data[:1] + data[4:] if name.endswith(".dbf") else data
    return files


def differences(got, want):
    names = sorted(set(got) | set(want))
    return [n for n in names if got.get(n) != want.get(n)]


def fresh(folder):
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    shutil.copy(EXAMPLE, os.path.join(folder, "data.txt"))


def plain_run(folder, keys):
    fresh(folder)
    done = subprocess.run([BINARY], input=keys, cwd=folder, capture_output=True, timeout=120)
    check(f"reference run {keys!r}: status 0", done.returncode == 0, done.stderr[-300:])
    return contents(folder)


class Run:
    """The program with a pipe on standard input, so that keys can follow what it shows."""

    def __init__(self, folder):
        self.proc = subprocess.Popen([BINARY], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.out = b""
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for chunk in iter(lambda: self.proc.stdout.read1(4096), b""):
            self.out += chunk

    def keys(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def wait_for(self, text, seconds=60):
        end = time.time() + seconds
        while time.time() < end and text not in self.out and self.proc.poll() is None:
            time.sleep(0.05)
        return text in self.out

    def finish(self):
        self.proc.stdin.close()
        err = self.proc.stderr.read()
        status = self.proc.wait(timeout=120)
        self.reader.join(timeout=10)
        return status, err


def fill(folder):
    st = os.statvfs(folder)
    free = st.f_bavail * st.f_frsize
    with open(os.path.join(folder, "filler"), "wb") as f:
        f.write(b"\0" * max(free - LEFT_FREE, 0))


def boxed_run(folder, declined, answer):
    """Up to the box on a filled disk; then the answer (after freeing the disk for Retry)."""
    fresh(folder)
    fill(folder)
    run = Run(folder)
    run.keys(b"nxy\r")
    shown = run.wait_for(BOX)
    check(f"{answer!r}: the box for the full disk", shown, run.out[-600:])
    if shown:
        before = run.out[: run.out.index(BOX)]
        check(f"{answer!r}: the size line before the box", b"mtrx.txt: 8 columns x 5 rows = 48 bytes" in before,
              before[-400:])
        check(f"{answer!r}: no mtrx.txt at the box", not os.path.exists(os.path.join(folder, "mtrx.txt")))
        with open(os.path.join(folder, "temp.txt"), "rb") as f:
            check(f"{answer!r}: temp.txt untouched by the export at the box", f.read() == declined["temp.txt"])
    if answer == b"r":
        os.remove(os.path.join(folder, "filler"))
    run.keys(answer)
    return run.finish()


def main():
    if os.geteuid() != 0:
        print("not root: a tmpfs cannot be mounted")
        sys.exit(77)
    with tempfile.TemporaryDirectory(prefix="arcvane-space-") as base:
        folder = os.path.join(base, "disk")
        os.mkdir(folder)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={DISK}", "tmpfs", folder],
                          capture_output=True).returncode != 0:
            print("tmpfs cannot be mounted here")
            sys.exit(77)
        try:
            declined = plain_run(folder, b"nxn")
            exported = plain_run(folder, b"nxy\r")

            status, err = boxed_run(folder, declined, b"r")
            check("Retry: status 0", status == 0, err[-300:])
            got = contents(folder)
            check("Retry: every file as on a free disk", not differences(got, exported), differences(got, exported))

            status, err = boxed_run(folder, declined, b"d")
            check("Default: status 0", status == 0, err[-300:])
            got = contents(folder)
            check("Default: every file as in a declined export", not differences(got, declined),
                  differences(got, declined))
        finally:
            subprocess.run(["umount", folder], check=True)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("the export stops before it writes on a full disk; Retry and Default behave")


main()
