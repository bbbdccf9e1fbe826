"""SIGTERM, SIGHUP and kill -9 at random moments of the SPSS export, on a generated export of 2,000
records (tools/gen_export.py) at threshold 0, after an earlier export at threshold 5 in the same
folder: no mtrx.txt is ever left with zero bytes or cut (an mtrx.txt there is the whole matrix of
this run), no mtrx.sps stands beside a matrix it does not read (neither the earlier run's nor a
syntax without its matrix), and pspp reads whatever mtrx.sps remains as the whole matrix. SIGTERM
and SIGHUP end the run as Ctrl+C does: "Cancelled at: " on standard error, exit status 128 + the
signal, the matrix's own file cut to whole lines and named as cut, and steps.txt saying "cut".

Usage: matrix_signals_test.py <arcvane binary> <source dir>.
"""
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BINARY, SOURCE = sys.argv[1], sys.argv[2]
GENERATOR = os.path.join(SOURCE, "tools", "gen_export.py")
RECORDS = 2000
TRIES = {signal.SIGTERM: 5, signal.SIGHUP: 4, signal.SIGKILL: 8}
WORK = "mtrx.txt.tmp"

failures = []


def check(label, condition, detail=""):
    if not condition:
        failures.append(f"{label}: {detail}"[:1500])


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def steps(folder):
    path = os.path.join(folder, "steps.txt")
    if not os.path.exists(path):
        return {}
    lines = read(folder, "steps.txt").decode().split("\r\n")
    return {line.split()[0]: line.split()[1:] for line in lines if line.strip()}


def start(folder, keys):
    proc = subprocess.Popen([BINARY], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    proc.stdin.write(keys)
    proc.stdin.close()
    return proc


def matrix_duration(folder):
    """Seconds from the matrix's own file appearing to mtrx.sps appearing, in a run not signalled."""
    proc = start(folder, b"yy0\r")
    began = ended = None
    while proc.poll() is None:
        now = time.monotonic()
        if began is None and os.path.exists(os.path.join(folder, WORK)):
            began = now
        if began is not None and os.path.exists(os.path.join(folder, "mtrx.sps")):
            ended = now
            break
        time.sleep(0.001)
    proc.wait(timeout=300)
    return (ended or time.monotonic()) - (began or time.monotonic())


def pspp_reads(folder, rows, columns):
    """Runs pspp on mtrx.sps; true when it saved as many cases as the matrix has rows."""
    if shutil.which("pspp") is None or columns == 0 or columns > 2000:  # pspp is slow on wide files
        return True
    syntax = read(folder, "mtrx.sps").decode("latin-1")
    with open(os.path.join(folder, "count.sps"), "w") as f:
        f.write(syntax + "\r\nGET FILE='" + os.path.join(folder, "mtrx.sav") + "'.\r\nCOMPUTE one=1.\r\n"
                "AGGREGATE OUTFILE=* /BREAK=one /n=N.\r\nLIST.\r\n")
    done = subprocess.run(["pspp", "-O", "format=txt", "count.sps"], cwd=folder, capture_output=True, timeout=600)
    found = re.search(r"\|\s*1\.00\s*\|\s*(\d+)\s*\|", done.stdout.decode("latin-1"))
    return done.returncode == 0 and found is not None and int(found.group(1)) == rows


def look(label, folder, sig, proc, err):
    status = proc.returncode
    names = set(os.listdir(folder))
    record = steps(folder).get("export", [])
    whole = len(read(folder, "mtrx.txt")) if "mtrx.txt" in names else None
    if "mtrx.txt" in names:
        data = read(folder, "mtrx.txt")
        lines = data.split(b"\r\n")
        check(f"{label}: mtrx.txt holds no zero bytes", b"\0" not in data, str(data.count(b"\0")) + " zero bytes")
        check(f"{label}: mtrx.txt has a line per record", len(lines) == RECORDS, f"{len(lines)} lines")
        check(f"{label}: mtrx.txt's lines are whole", len(set(map(len, lines))) == 1, whole)
    columns = int(dict(v.split("=") for v in record[1:]).get("columns", "-1")) if record else -1
    if "mtrx.sps" in names:
        # Whole and of this run: its lines as wide as this export's columns (the earlier one's differ).
        width = len(read(folder, "mtrx.txt").split(b"\r\n")[0]) if "mtrx.txt" in names else None
        check(f"{label}: mtrx.sps only beside a whole mtrx.txt of this run", width == columns,
              f"{sorted(names)} {record}")
        check(f"{label}: mtrx.sps is whole", read(folder, "mtrx.sps").endswith(b"sav'."))
        check(f"{label}: pspp reads the whole matrix", pspp_reads(folder, RECORDS, columns))
    if sig == signal.SIGKILL:  # 0: the run ended before the signal came
        check(f"{label}: killed", status in (-signal.SIGKILL, 0), status)
        return
    if status == 0:  # the signal came after the run's end
        return
    check(f"{label}: exit status 128 + signal", status == 128 + sig, status)
    check(f"{label}: ended as Ctrl+C ends a run", b"Cancelled at: " in err, err[-300:])
    if WORK in names and record[:1] == ["cut"]:
        data = read(folder, WORK)
        values = dict(v.split("=") for v in record[1:])
        k = int(values["columns"])
        check(f"{label}: the cut matrix holds whole lines only", b"\0" not in data and
              (len(data) + 2) % (k + 2) == 0 if data else True, len(data))
        check(f"{label}: steps.txt counts the cut rows", int(values["rows"]) == ((len(data) + 2) // (k + 2) if data
                                                                                   else 0), values)
        check(f"{label}: the cut matrix is named on standard error", b"the matrix is cut" in err, err[-400:])


with tempfile.TemporaryDirectory(prefix="arcvane-signals-") as scratch:
    base = os.path.join(scratch, "base")
    os.mkdir(base)
    subprocess.run([sys.executable, GENERATOR, str(RECORDS), "--seed", "7", "--out",
                    os.path.join(base, "data.txt")], check=True)
    done = subprocess.run([BINARY], cwd=base, input=b"nxy5\r", capture_output=True, timeout=600)
    check("the first run", done.returncode == 0, done.stderr[-300:])
    check("pspp reads the first export", pspp_reads(base, RECORDS, int(dict(
        v.split("=") for v in steps(base)["export"][1:])["columns"])))
    probe = os.path.join(scratch, "probe")
    shutil.copytree(base, probe)
    duration = matrix_duration(probe)
    print(f"the matrix took {duration:.3f} s")
    shutil.rmtree(probe)
    rng = random.Random(11)
    for sig, tries in TRIES.items():
        for n in range(tries):
            folder = os.path.join(scratch, f"{sig.name}-{n}")
            shutil.copytree(base, folder)
            delay = rng.uniform(0, duration * 1.2)
            proc = start(folder, b"yy0\r")
            while proc.poll() is None and not os.path.exists(os.path.join(folder, WORK)):
                time.sleep(0.001)
            time.sleep(delay)
            if proc.poll() is None:
                proc.send_signal(sig)
            err = proc.stderr.read()
            proc.wait(timeout=300)
            look(f"{sig.name} after {delay:.3f} s", folder, sig, proc, err)
            shutil.rmtree(folder)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print(f"signals during the export ({duration:.2f} s of matrix) left no matrix that looks whole and is not")
