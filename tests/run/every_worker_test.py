"""Whole runs with every kind of worker busy at once, many times over, on one generated export.

The export is large enough that the index sorts go parallel (more than 262,144 cited references),
large index files are written behind, the cited-reference pass runs beside the addresses (where the
memory budget allows), the maps place their items on workers and the SPSS export's lines are made by
helpers. Every run must end with status 0, say nothing on standard error (under ThreadSanitizer: no
report of a race) and give the same bytes as the first. In a ThreadSanitizer build the runs are
repeated ten times, two at a time, so that a fault seen once in ten runs shows.
Arguments: the arcvane binary and the source folder.
"""
import concurrent.futures
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile

BINARY = sys.argv[1]
SOURCE = sys.argv[2]
RECORDS = 8000
KEYS = b"nxy5\r"  # import, the wait key, the export at threshold 5 (a matrix of some 40 MB)
PARALLEL_SORT_ENTRIES = 1 << 18


def under_tsan():
    with open(BINARY, "rb") as f:
        return b"__tsan_init" in f.read()


def table_rows(path):
    with open(path, "rb") as f:
        return struct.unpack("<I", f.read(8)[4:8])[0]


def digests(folder):
    """Every output's SHA-256 by its name under the folder, the table headers' dates and the folder's
    own path (in mtrx.sps) left out."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                data = bytearray(f.read())
            if name.lower().endswith(".dbf") and len(data) >= 4:
                data[1:4] = b"\0\0\0"
            data = data.replace(os.fsencode(folder), b"FOLDER")
            found[os.path.relpath(path, folder)] = hashlib.sha256(data).hexdigest()
    return found


def whole_run(data, folder, keep):
    """Status, standard error and the outputs' digests of a run in folder, removed unless kept."""
    os.makedirs(folder)
    shutil.copyfile(data, os.path.join(folder, "data.txt"))
    done = subprocess.run([BINARY], input=KEYS, cwd=folder, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=3000)
    found = digests(folder)
    if not keep:
        shutil.rmtree(folder, ignore_errors=True)
    return done.returncode, done.stderr, found


def main():
    tsan = under_tsan()
    runs, side_by_side = (10, 2) if tsan else (4, 2)  # a run's folder takes some 1.5 GB
    failures = []
    with tempfile.TemporaryDirectory(prefix="arcvane-workers-") as scratch:
        data = os.path.join(scratch, "data.txt")
        subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "gen_export.py"), str(RECORDS),
                        "--seed", "5", "--out", data], check=True)
        folders = [os.path.join(scratch, f"run{k}") for k in range(runs)]
        with concurrent.futures.ThreadPoolExecutor(side_by_side) as pool:
            outcomes = list(pool.map(lambda k: whole_run(data, folders[k], k == 0), range(runs)))
        for k, (status, err, _) in enumerate(outcomes):
            if status != 0 or err:
                failures.append(f"run {k}: status {status}, stderr {err[-3000:].decode('latin-1')}")

        first = folders[0]
        references = table_rows(os.path.join(first, "cr.dbf"))
        if references <= PARALLEL_SORT_ENTRIES:
            failures.append(f"cr.dbf has {references} rows: too few for the sorts to go parallel")
        for name in ["mtrx.txt", "mtrx.sps", os.path.join("maps", "cocitation.net")]:
            if not os.path.isfile(os.path.join(first, name)):
                failures.append(f"run 0 wrote no {name}")
        want = outcomes[0][2]
        for k in range(1, runs):
            got = outcomes[k][2]
            differ = sorted(name for name in set(want) | set(got) if want.get(name) != got.get(name))
            if differ:
                failures.append(f"run {k} differs from run 0 in {', '.join(differ[:10])}")

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print(f"{runs} whole runs of {RECORDS} records ({references} cited references), {side_by_side} at a time: "
          f"status 0, nothing on standard error, the same bytes{' under ThreadSanitizer' if tsan else ''}")


main()
