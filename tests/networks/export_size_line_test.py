"""The size line of the SPSS export on a generated export of 20,000 records (tools/gen_export.py):
"mtrx.txt: k columns x 20000 rows = X; Y free" stands in the scripted log
(wrapped at 80 columns), k
is the number of distinct references cited more often than the threshold (from the generator's
summary), and mtrx.txt has exactly the size the line names: rows x (k + line break), less the last.

The run leaves about 4 GB of tables; with less than 10 GB free in the temporary folder the test is
skipped. Arguments: the arcvane binary and the source folder.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

BINARY = sys.argv[1]
GENERATOR = os.path.join(sys.argv[2], "tools", "gen_export.py")
RECORDS = 20000
THRESHOLD = 30


def size_text(n):
    """The program's sizes: decimal units, one decimal."""
    units = ["bytes", "KB", "MB", "GB", "TB"]
    unit, value = 0, float(n)
    while unit < len(units) - 1 and value >= 999.95:
        value /= 1000
        unit += 1
    return f"{n} bytes" if unit == 0 else f"{value:.1f} {units[unit]}"


def main():
    base = tempfile.mkdtemp(prefix="arcvane-size-line-")
    try:
        st = os.statvfs(base)
        if st.f_bavail * st.f_frsize < 10 * 10**9:
            print("less than 10 GB free in the temporary folder")
            sys.exit(77)
        data = os.path.join(base, "data.txt")
        meta = os.path.join(base, "meta.json")
        subprocess.run(["/usr/bin/python3", GENERATOR, str(RECORDS), "--seed", "1", "--out", data, "--meta", meta],
                       check=True)
        with open(meta) as f:
            histogram = json.load(f)["frequency_histogram"]
        columns = sum(n for freq, n in histogram.items() if int(freq) > THRESHOLD)
        done = subprocess.run([BINARY], input=b"nxy%d" % THRESHOLD, cwd=base, capture_output=True, timeout=900)
        problems = []
        if done.returncode != 0:
            problems.append(f"status {done.returncode}: {done.stderr[-300:]!r}")
        matrix = RECORDS * (columns + 2) - 2
        line = f"mtrx.txt: {columns} columns x {RECORDS} rows = {size_text(matrix)}; "
        # The line is wrapped at the screen's width: its rows are joined by a blank again.
        log = done.stdout.replace(b"\n", b" ")
        found = re.search(re.escape(line.encode()) + rb"[0-9.]+ [KMGT]?B free", log)
        if not found:
            problems.append(f"no line {line!r} in the log: {done.stdout[-800:]!r}")
        got = os.path.getsize(os.path.join(base, "mtrx.txt")) if os.path.exists(os.path.join(base, "mtrx.txt")) else -1
        if got != matrix:
            problems.append(f"mtrx.txt has {got} bytes, the line names {matrix}")
        if problems:
            print("\n".join(problems))
            sys.exit(1)
        print(found.group(0).decode())
    finally:
        shutil.rmtree(base, ignore_errors=True)


main()
