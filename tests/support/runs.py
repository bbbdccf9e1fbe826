"""Helpers of the script tests that run the real program in a folder and read its tables back.

Tables are read with dbfread (Debian's python3-dbfread, for the Python that tools/test.sh hands to
CMake) in raw mode: field values are the bytes of the file.
"""
import os
import subprocess

try:
    import dbfread
except ImportError:  # the caller decides whether that skips the test
    dbfread = None

# The tables whose rows point to a record of core through nr.
RECORD_TABLES = ["au", "af", "em", "cs", "csau", "cr", "rp", "de", "id", "wc"]


def run(binary, folder, keys, timeout=600, **kwargs):
    """Runs arcvane in folder with the keys on standard input; returns (status, stdout, stderr)."""
    done = subprocess.run([binary], input=keys, cwd=folder, capture_output=True, timeout=timeout, **kwargs)
    return done.returncode, done.stdout, done.stderr


def rows(folder, table):
    """The rows of table.dbf as dicts of raw bytes (live and deleted rows alike)."""
    path = os.path.join(folder, table + ".dbf")
    return list(dbfread.DBF(path, raw=True, ignore_missing_memofile=True, char_decode_errors="ignore"))


def expected_core_rows(line_table):
    """How many core rows the first pass writes for the line table's tags: the first record starts
    at the first tag holding the letters PT, each later one at a tag that is exactly "PT ", and a
    record start that is the last row gets no row."""
    tags = [row["FIELDN"].ljust(3, b" ")[:3] for row in line_table]
    starts = []
    for k, tag in enumerate(tags):
        if not starts and b"PT" in tag:
            starts.append(k)
        elif starts and tag == b"PT ":
            starts.append(k)
    return sum(1 for k in starts if k + 1 < len(tags))


def consistency_problems(folder):
    """Problems with the tables of an import: core holds one row per record start of the line
    table, numbered n1, n2, ... in order, and every row of a record table names an existing record."""
    problems = []
    core = rows(folder, "core")
    want = expected_core_rows(rows(folder, "data"))
    if len(core) != want:
        problems.append(f"core has {len(core)} rows, the line table starts {want} records")
    nrs = [row["NR"].rstrip(b" ") for row in core]
    if nrs != [b"n%d" % k for k in range(1, len(nrs) + 1)]:
        problems.append(f"core nr not n1..n{len(nrs)}: {nrs[:5]}")
    known = set(nrs)
    for table in RECORD_TABLES:
        if not os.path.exists(os.path.join(folder, table + ".dbf")):
            problems.append(f"{table}.dbf missing")
            continue
        strays = [row["NR"] for row in rows(folder, table) if row["NR"].rstrip(b" ") not in known]
        if strays:
            problems.append(f"{table}: {len(strays)} rows name no record, e.g. {strays[0]!r}")
    return problems
