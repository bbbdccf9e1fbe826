"""Runs the whole program on real exports (the samples joined, four times over: about 10,000 records)
in small file systems that fill up part-way: tmpfs and a loop-mounted ext4 (where loop devices work)
of a few sizes, the error box answered Quit (the keys run out) or Default wherever it offers Default,
and once with space that comes back before the box is answered Retry.

Whatever the size and the answer, every table left must be read whole by dbfread, its header
counting exactly the rows its length holds and no row of zero bytes, unless the run named it
incomplete; every text output must hold whole lines (or be whole, or end with the capture's end
mark), with no zero bytes; and a run that ends with status 0 having named nothing incomplete must
have written every file as a run with room does.
Needs root (mount) and the sample exports; otherwise it exits 77 (skipped).
Arguments: the arcvane binary and the source folder.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(sys.argv[2], "tools"))
sys.path.insert(0, os.path.join(sys.argv[2], "tests", "support"))
import samples  # noqa: E402
import runs  # noqa: E402

BINARY = sys.argv[1]
KEYS = {"Quit": b"nxy\r", "Default": b"n" + b"d" * 40}
# Sizes at which the disk fills in different steps: the record table, cr.txt, an index, the capture of
# mtrx.net, the within-set tables, the export's space check.
SIZES = [("tmpfs", "160m"), ("tmpfs", "205m"), ("tmpfs", "215m"), ("tmpfs", "225m"), ("tmpfs", "285m"),
         ("tmpfs", "300m"), ("ext4", "150m"), ("ext4", "230m"), ("ext4", "260m")]
INCOMPLETE = re.compile(rb"^(\S+) is incomplete: ", re.M)

failures = []


def check(label, condition, detail=""):
    if not condition:
        failures.append(f"{label}: {detail}"[:600])


def mount(kind, size, folder, image):
    if kind == "tmpfs":
        cmd = ["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", folder]
    else:
        subprocess.run(["truncate", "-s", size, image], check=True)
        if not shutil.which("mkfs.ext4"):
            return False
        subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True, capture_output=True)
        cmd = ["mount", "-o", "loop", image, folder]
    return subprocess.run(cmd, capture_output=True).returncode == 0


def umount(folder):
    subprocess.run(["umount", folder], check=True)


def run_freeing_space(folder, filler):
    """A run whose disk fills while `filler` takes room: once the disk has stayed full for a second
    (the error box waits), the filler is removed and the box answered Retry (a box without Retry
    goes on to Quit). Returns (status, stderr)."""
    proc = subprocess.Popen([BINARY], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    proc.stdin.write(b"nx")
    proc.stdin.flush()
    full_since = None
    deadline = time.monotonic() + 120
    while proc.poll() is None and time.monotonic() < deadline:
        st = os.statvfs(folder)
        if st.f_bavail * st.f_frsize < (1 << 20):
            full_since = full_since or time.monotonic()
            if time.monotonic() - full_since > 1.0:
                break
        else:
            full_since = None
        time.sleep(0.05)
    if os.path.exists(filler):
        os.remove(filler)
    try:
        proc.stdin.write(b"ry\r")
        proc.stdin.close()
    except BrokenPipeError:
        pass
    try:
        err = proc.stderr.read()
        proc.wait(timeout=max(1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return -1, b"timed out"
    return proc.returncode, err


def files_of(folder):
    out = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path) and name != "lost+found":
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


def undated(name, data):
    return data[:1] + data[4:] if name.endswith(".dbf") and len(data) >= 4 else data


def table_problem(folder, name, data):
    """Why the table is not whole, or None."""
    if len(data) < 32:
        return f"{len(data)} bytes, no header"
    count = int.from_bytes(data[4:8], "little")
    header = int.from_bytes(data[8:10], "little")
    record = int.from_bytes(data[10:12], "little")
    if record == 0 or len(data) not in (header + count * record, header + count * record + 1):
        return f"header counts {count} rows of {record} bytes after {header}, the file is {len(data)} bytes"
    for r in range(count):
        rec = data[header + r * record: header + (r + 1) * record]
        if rec.count(0) == record:
            return f"row {r + 1} is zero bytes"
    try:
        read = list(runs.dbfread.DBF(os.path.join(folder, name), raw=True, char_decode_errors="ignore",
                                     ignore_missing_memofile=False))
    except Exception as e:  # noqa: BLE001 - any failure to read is the finding
        return f"dbfread: {e!r}"[:200]
    if len(read) != count:
        return f"dbfread read {len(read)} of {count} rows"
    return None


def text_problem(name, data, reference):
    if data == reference.get(name) or not data:
        return None
    if b"\x00" in data and b"\x00" not in reference.get(name, b""):
        return "holds zero bytes"
    # temp.txt of a capture left open by Quit ends where its last line ends, as it always does.
    if name != "temp.txt" and not data.endswith((b"\n", b"\x1a")):
        return f"ends mid-line ({len(data)} of {len(reference.get(name, b''))} bytes): {data[-40:]!r}"
    return None


def main():
    if os.name != "posix" or os.geteuid() != 0:
        print("needs root to mount small file systems")
        return samples.SKIP
    exports = samples.sample_exports()
    if not exports or runs.dbfread is None:
        print("needs the sample exports and python3-dbfread")
        return samples.SKIP
    joined = b"".join(open(path, "rb").read() for path in exports) * 4
    with tempfile.TemporaryDirectory(prefix="arcvane-full-disk-") as base:
        folder = os.path.join(base, "disk")
        image = os.path.join(base, "disk.img")
        os.mkdir(folder)
        # The runs with room, in the same folder (mtrx.sps names it); the Default keys decline the export.
        references = {}
        for answer, keys in KEYS.items():
            if not mount("tmpfs", "1g", folder, image):
                print("mounting is not allowed here")
                return samples.SKIP
            try:
                with open(os.path.join(folder, "data.txt"), "wb") as f:
                    f.write(joined)
                status, _, err = runs.run(BINARY, folder, keys)
                check(f"run with room, {answer} keys: status 0", status == 0, err[-300:])
                references[answer] = {n: undated(n, d) for n, d in files_of(folder).items()}
            finally:
                umount(folder)
        seen = []
        for kind, size in SIZES:
            for answer, keys in KEYS.items():
                label = f"{kind} {size}, {answer}"
                reference = references[answer]
                if not mount(kind, size, folder, image):
                    seen.append(f"{label}: skipped, {kind} cannot be mounted here")
                    continue
                try:
                    with open(os.path.join(folder, "data.txt"), "wb") as f:
                        f.write(joined)
                    status, _, err = runs.run(BINARY, folder, keys)
                    named = {m.decode() for m in INCOMPLETE.findall(err)}
                    failed = re.search(rb"Error [A-Z]+/\d+  [A-Za-z ]+: (\S+)", err)
                    seen.append(f"{label}: status {status}, failed {failed.group(1).decode() if failed else '-'}, "
                                f"named {sorted(named)}")
                    check(f"{label}: status 0 or 1", status in (0, 1), err[-300:])
                    files = files_of(folder)
                    for name, data in files.items():
                        if name.endswith(".dbf"):
                            problem = table_problem(folder, name, data)
                        elif name.endswith((".dbt", ".ntx", ".img")):
                            problem = None
                        else:
                            problem = text_problem(name, data, reference)
                        check(f"{label}: {name}", problem is None or name in named, problem)
                    if status == 0 and not named:
                        for name, data in reference.items():
                            check(f"{label}: {name} as with room", undated(name, files.get(name, b"")) == data,
                                  f"{len(files.get(name, b''))} bytes, want {len(data)}")
                finally:
                    umount(folder)
                    if os.path.exists(image):
                        os.remove(image)
        # Space that comes back before the box is answered Retry (tmpfs, where the issue showed it).
        kind, size = "tmpfs", "265m"
        label = f"{kind} {size} with 40 MB freed, Retry"
        if mount(kind, size, folder, image):
            try:
                with open(os.path.join(folder, "data.txt"), "wb") as f:
                    f.write(joined)
                filler = os.path.join(folder, "filler.bin")
                with open(filler, "wb") as f:
                    f.write(b"\xff" * (40 << 20))
                status, err = run_freeing_space(folder, filler)
                named = {m.decode() for m in INCOMPLETE.findall(err)}
                failed = re.search(rb"Error [A-Z]+/\d+  [A-Za-z ]+: (\S+)", err)
                seen.append(f"{label}: status {status}, failed {failed.group(1).decode() if failed else '-'}, "
                            f"named {sorted(named)}")
                check(f"{label}: status 0 or 1", status in (0, 1), err[-300:])
                files = files_of(folder)
                for name, data in files.items():
                    if name.endswith(".dbf"):
                        problem = table_problem(folder, name, data)
                    elif name.endswith((".dbt", ".ntx")):
                        problem = None
                    else:
                        problem = text_problem(name, data, references["Quit"])
                    check(f"{label}: {name}", problem is None or name in named, problem)
                # The disk fills first in the capture of mtrx.net, whose retried bytes make it whole.
                check(f"{label}: mtrx.net as with room", files.get("mtrx.net") == references["Quit"].get("mtrx.net"),
                      f"{len(files.get('mtrx.net', b''))} bytes")
            finally:
                umount(folder)
        print("\n".join(seen))
    if failures:
        print("\n".join(failures[:40]))
        return 1
    return 0


sys.exit(main())
