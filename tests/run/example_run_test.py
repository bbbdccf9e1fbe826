"""The whole run on the project's example export, without a terminal, as tools/example.sh runs it.

First run: import ("n"), a key for the wait prompt, the export continued ("y") with the threshold 1.
It must end by itself with exit status 0, write every output, and log plain text. A second run in the
same folder that skips the import ("y") must give the same networks.
Arguments: the arcvane binary and the source folder.
"""
import os
import shutil
import subprocess
import sys
import tempfile

BINARY, SOURCE = sys.argv[1], sys.argv[2]
OUTPUTS = ["core.dbf", "cr.dbf", "cr1.dbf", "mtrx.net", "lcs.net", "wc10.vec", "batch.txt",
           "abstract.txt", "mtrx.txt", "mtrx.sps"]

failures = []


def check(label, condition, detail=b""):
    if not condition:
        failures.append(f"{label}: {detail[-800:]!r}")


def run(folder, keys):
    done = subprocess.run([BINARY], input=keys, cwd=folder, capture_output=True, timeout=300)
    return done.returncode, done.stdout, done.stderr


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


with tempfile.TemporaryDirectory(prefix="arcvane-example-") as folder:
    shutil.copy(os.path.join(SOURCE, "examples", "data.txt"), folder)

    status, out, err = run(folder, b"nxy\r")
    check("first run: exit status 0", status == 0, err)
    check("first run: plain-text log", b"\x1b" not in out, out)
    for name in OUTPUTS:
        path = os.path.join(folder, name)
        check(f"first run: {name} written", os.path.isfile(path) and os.path.getsize(path) > 0)
    if not failures:
        networks = {name: read(folder, name) for name in ("mtrx.net", "lcs.net", "mtrx.txt")}
        check("lcs.net: five records", networks["lcs.net"].startswith(b"*Vertices 5\r\n"),
              networks["lcs.net"])
        check("mtrx.txt: one line per record", networks["mtrx.txt"].count(b"\r\n") == 4,
              networks["mtrx.txt"])

        status, out, err = run(folder, b"yy\r")
        check("second run: exit status 0", status == 0, err)
        for name, first in networks.items():
            check(f"second run: {name} unchanged", read(folder, name) == first, read(folder, name))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("the example runs end to end")
