"""A whole run on a small export whose within-set network marks a row of cr_lcs among neighbours
that are changed too, and then recalls it: after the run cr_lcs and cr_lcs2 hold no marked rows.
The export once left the mark of cr_lcs record 2 on disk (a record changed, written back with its
neighbours and changed back within one open table lost the last change). The run is made with
the export declined and with the export made, where the network is written twice.

Usage: within_set_marks_test.py <arcvane binary> <source dir>.
"""
import os
import subprocess
import sys
import tempfile

BINARY = sys.argv[1]

# LF line ends, no final line break; the u-umlaut is UTF-8.
EXPORT = (
    "PT\n"
    "AU M\u00fcLLER WE\n"
    "CR\n"
    "   M\u00fcLLER WE, 2021, J DOC, V400, P520, DOI\n"
    "J9 J DOC\n"
    "PY 2021\n"
    "VL 400\n"
    "BP 520\n"
    "PT\n"
    "AU Rossi LI\n"
    "CR\n"
    "   Rossi LI, 2010, PHYS REV LETT, V1234567890, P332, DOI0\n"
    "   s\n"
    "   3\n"
    "   1\n"
    "   M\u00fcLLER WE, 2021, J DOC, V400, P520\n"
    "J9 PHYS REV LETT\n"
    "PY 2010\n"
    "VL 1234567890\n"
    "BP 332\n"
    "CR N"
).encode("utf-8")

RUNS = {
    "export declined": b"n" + b" " + b"n",
    "export made": b"n" + b" " + b"y" + b"1\r",
}


def deletion_flags(path):
    """The deletion flag of every record of a dBASE table, read from the file's own lengths."""
    with open(path, "rb") as f:
        data = f.read()
    header = int.from_bytes(data[8:10], "little")
    length = int.from_bytes(data[10:12], "little")
    count = (len(data) - header) // length
    return [data[header + k * length:header + k * length + 1] for k in range(count)]


failures = []
assert len(EXPORT) == 275
for label, keys in RUNS.items():
    with tempfile.TemporaryDirectory(prefix="arcvane-marks-") as folder:
        with open(os.path.join(folder, "data.txt"), "wb") as f:
            f.write(EXPORT)
        done = subprocess.run([BINARY], input=keys, cwd=folder, capture_output=True, timeout=300)
        if done.returncode != 0:
            failures.append(f"{label}: exit status {done.returncode}: {done.stderr[-400:]!r}")
            continue
        flags = deletion_flags(os.path.join(folder, "cr_lcs.dbf"))
        if len(flags) != 7:
            failures.append(f"{label}: cr_lcs holds {len(flags)} rows, not 7")
        marked = [k + 1 for k, flag in enumerate(flags) if flag != b" "]
        if marked:
            failures.append(f"{label}: cr_lcs rows {marked} are still marked")
        flags2 = deletion_flags(os.path.join(folder, "cr_lcs2.dbf"))
        if not flags2 or any(flag != b" " for flag in flags2):
            failures.append(f"{label}: cr_lcs2 flags {flags2}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
