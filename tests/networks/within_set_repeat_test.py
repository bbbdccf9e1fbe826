"""The within-set network's files after a run that made the SPSS export (the network made a second
time after cr1 was numbered again) against those of the same run with the export declined (made
once): every table, index, network and the capture byte for byte, on a generated export and on the
sample exports. On the generated one, the work tables must also have been left as the first call
wrote them (older than the export's syntax file), while lcs.net was written again.

Usage: within_set_repeat_test.py <arcvane binary> <source dir>.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(sys.argv[2], "tools"))
import gen_export  # noqa: E402
from samples import sample_exports  # noqa: E402

EXPORTED = b"nxy\r"  # import, the wait key, continue, threshold 1
DECLINED = b"nxn\r"  # import, the wait key, no export
FILES = ["lcs.net", "lcsdoi.net", "lcs.dbf", "core_lcs.dbf", "core_lcs.dbt", "cr1_lcs.dbf", "cr_lcs.dbf",
         "cr_lcs2.dbf", "cr3.ntx", "nr1.ntx", "cr1.ntx", "cr2.ntx", "temp.txt", "cr1.dbf"]


def run(binary, folder, data, keys):
    os.makedirs(folder)
    shutil.copyfile(data, os.path.join(folder, "data.txt"))
    proc = subprocess.run([binary], cwd=folder, input=keys, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        sys.exit(f"{data}: status {proc.returncode}: {proc.stderr[-400:]!r}")


def content(folder, name):
    """The file's bytes, the date bytes 1-3 of a table header zeroed."""
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        return None
    data = bytearray(open(path, "rb").read())
    if name.endswith(".dbf") and len(data) >= 4:
        data[1:4] = b"\0\0\0"
    return bytes(data)


def compare(binary, scratch, label, data, check_kept):
    once, twice = os.path.join(scratch, label + "-once"), os.path.join(scratch, label + "-twice")
    run(binary, once, data, DECLINED)
    run(binary, twice, data, EXPORTED)
    failures = []
    if not os.path.exists(os.path.join(twice, "mtrx.sps")):
        failures.append(f"{label}: the export wrote no mtrx.sps")
    for name in FILES:
        a, b = content(once, name), content(twice, name)
        if a is None or a != b:
            failures.append(f"{label}: {name} " + ("missing" if a is None or b is None else "differs"))
    if check_kept:
        def mtime(name):
            return os.stat(os.path.join(twice, name)).st_mtime_ns
        if not mtime("core_lcs.dbf") < mtime("mtrx.sps") < mtime("lcs.net"):
            failures.append(f"{label}: the second network wrote its work tables again, or not lcs.net")
    shutil.rmtree(once)
    shutil.rmtree(twice)
    return failures


def main():
    binary = os.path.abspath(sys.argv[1])
    scratch = tempfile.mkdtemp(prefix="arcvane-within-set-repeat-")
    try:
        generated = os.path.join(scratch, "generated.txt")
        with open(generated, "wb") as out:
            gen_export.write_export(1500, 7, out)
        failures = compare(binary, scratch, "generated-1500", generated, True)
        samples = sample_exports()
        for sample in samples:
            failures += compare(binary, scratch, os.path.basename(sample)[:-4], sample, False)
        if not samples:
            print("no sample exports: the generated export only")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
