"""Files that an earlier run left and this run does not write, run scripted on the example export:
answered Y, tables that steps.txt says an unfinished import made, or a data.txt whose size or bytes
differ from those the import read (whatever its date, as after cp -p), get a lasting warning (on
the last screen, on standard error and in report.html), and the run goes on with the tables as they
are; without steps.txt (tables of an earlier version), a data.txt newer than core.dbf does. A
declined export names mtrx.txt and mtrx.sps when they are older than this run's mtrx.net, and keeps
them, and names a cut matrix that an earlier export left. Exit status 0 throughout.

Usage: stale_files_test.py <arcvane binary> <source dir>.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

BINARY, SOURCE = sys.argv[1], sys.argv[2]
TABLES = "data.txt is newer than the tables (core.dbf)"
CHANGED = "data.txt is not the file that the tables were made from"
UNFINISHED = "The tables are from an import that did not finish"
CUT = "mtrx.txt.tmp is a cut matrix left by an earlier export that ended early (2 of 5 rows)"
LEFT = " left from an earlier run: older than this run's mtrx.net"
OUTPUTS = ["mtrx.net", "lcs.net", "lcsdoi.net", "cr1.dbf", "core.dbf"]

failures = []


def check(label, condition, detail=""):
    if not condition:
        failures.append(f"{label}: {detail}"[:1500])


def run(folder, keys):
    done = subprocess.run([BINARY], input=keys, cwd=folder, capture_output=True, timeout=300)
    return done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1")


def flat(text):
    return re.sub(r"\s+", " ", text)


def last_screen(log):
    """The log from the last export question on, its rows joined: the run's last screen."""
    return flat(log[log.rfind("Do you wish to continue?"):])


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def shift_time(folder, name, than, seconds):
    """Gives the file the time of `than` moved by seconds."""
    at = os.stat(os.path.join(folder, than)).st_mtime + seconds
    os.utime(os.path.join(folder, name), (at, at))


with tempfile.TemporaryDirectory(prefix="arcvane-stale-") as scratch:
    first = os.path.join(scratch, "first")
    os.mkdir(first)
    shutil.copy(os.path.join(SOURCE, "examples", "data.txt"), first)
    status, _, err = run(first, b"nxy\r")  # import, wait key, export at threshold 1
    check("first run", status == 0 and not err, err)
    outputs = {name: read(first, name) for name in OUTPUTS}
    matrix = {name: read(first, name) for name in ["mtrx.txt", "mtrx.sps"]}

    # (label, data.txt's time against core.dbf's, files removed, matrix files from the future,
    # keys, the tables warned of, the matrix files named). Without steps.txt, as tables of an
    # earlier version of the program.
    cases = [
        ("newer data.txt, export declined", +100, ["steps.txt"], False, b"\rn\r", True, ["mtrx.txt", "mtrx.sps"]),
        ("older data.txt, export declined", -100, ["steps.txt"], False, b"\rn\r", False, ["mtrx.txt", "mtrx.sps"]),
        ("only mtrx.sps left", -100, ["mtrx.txt", "steps.txt"], False, b"\rn\r", False, ["mtrx.sps"]),
        ("matrix files newer than mtrx.net", -100, ["steps.txt"], True, b"\rn\r", False, []),
        ("newer data.txt, export made", +100, ["steps.txt"], False, b"\ry\r", True, []),
        ("no data.txt", None, ["data.txt", "steps.txt"], False, b"\rn\r", False, ["mtrx.txt", "mtrx.sps"]),
        ("same bytes, newer data.txt, steps.txt kept", +100, [], False, b"\rn\r", False, ["mtrx.txt", "mtrx.sps"]),
    ]
    for label, data_shift, removed, future, keys, tables_warned, named in cases:
        folder = os.path.join(scratch, re.sub(r"\W+", "-", label))
        shutil.copytree(first, folder)
        for name in removed:
            os.remove(os.path.join(folder, name))
        if data_shift is not None:
            shift_time(folder, "data.txt", "core.dbf", data_shift)
        if future:  # later than the mtrx.net that this run is about to write
            for name in ["mtrx.txt", "mtrx.sps"]:
                os.utime(os.path.join(folder, name), (time.time() + 3600, time.time() + 3600))
        status, log, err = run(folder, keys)
        check(f"{label}: exit status 0", status == 0, err)
        screen, errors = last_screen(log), flat(err)
        check(f"{label}: the tables' warning", (TABLES in screen, TABLES in errors) == (tables_warned,) * 2,
              f"screen: {screen!r} stderr: {err!r}")
        if tables_warned:
            check(f"{label}: how to import", "answer N at the first question" in screen, screen)
        if named:
            words = " and ".join(named) + (" are" if len(named) == 2 else " is") + LEFT
            check(f"{label}: the matrix files named", words in screen and words in errors,
                  f"screen: {screen!r} stderr: {err!r}")
        else:
            check(f"{label}: no matrix files named", LEFT not in screen and LEFT not in errors, err)
        for name in ["mtrx.txt", "mtrx.sps"]:
            if name not in removed and keys.endswith(b"n\r"):
                check(f"{label}: {name} kept", read(folder, name) == matrix[name])
        for name, content in outputs.items():
            check(f"{label}: {name} as the tables give it", read(folder, name) == content)

    # With steps.txt: (label, what is done to the folder, the warning expected or None).
    def flip_byte(folder):
        data = bytearray(read(folder, "data.txt"))
        data[len(data) // 2] ^= 1
        with open(os.path.join(folder, "data.txt"), "wb") as f:
            f.write(data)
        shift_time(folder, "data.txt", "core.dbf", -100)  # as cp -p leaves it: older than the tables

    def longer(folder):
        with open(os.path.join(folder, "data.txt"), "ab") as f:
            f.write(b"\n")
        shift_time(folder, "data.txt", "core.dbf", -100)

    def unfinished(folder):
        with open(os.path.join(folder, "steps.txt"), "wb") as f:
            f.write(b"import started size=1 hash=0000000000000000\r\n")

    def cut_matrix(folder):
        with open(os.path.join(folder, "mtrx.txt.tmp"), "wb") as f:
            f.write(b"11\r\n10")
        with open(os.path.join(folder, "steps.txt"), "ab") as f:
            f.write(b"export cut threshold=1 columns=2 rows=2 of=5\r\n")

    record_cases = [
        ("a byte of data.txt changed, older date", flip_byte, CHANGED),
        ("data.txt longer, older date", longer, CHANGED),
        ("an import that did not finish", unfinished, UNFINISHED),
        ("a cut matrix of an earlier export", cut_matrix, CUT),
    ]
    for label, change, warning in record_cases:
        folder = os.path.join(scratch, re.sub(r"\W+", "-", label))
        shutil.copytree(first, folder)
        change(folder)
        status, log, err = run(folder, b"\rn\r")
        check(f"{label}: exit status 0", status == 0, err)
        screen, errors = last_screen(log), flat(err)
        report = flat(read(folder, "report.html").decode("latin-1"))
        for where, text in [("screen", screen), ("stderr", errors), ("report.html", report)]:
            check(f"{label}: the warning on {where}", warning in text, text[-1500:])
        if warning != CUT:
            check(f"{label}: how to import", "answer N at the first question" in screen, screen)
        check(f"{label}: no date warning", TABLES not in errors, errors)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("stale tables and matrix files named, the runs went on")
