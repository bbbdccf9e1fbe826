"""Runs the whole program (import, networks, export) on a disk that fills up part-way, and in a
read-only folder.

The disk is a small tmpfs mounted for each run (as root); where mounting is not allowed, a file-size
limit (RLIMIT_FSIZE, SIGXFSZ ignored by the program) makes the writes fail instead. The limit is
swept from a few kilobytes to more than the run needs, so that the failure lands in every file the
run writes in turn. Each run must either end with exit status 1 after the error dialogue, the
message on standard error naming the file, or end with status 0 with every output byte for byte as
in a run without a limit. A read-only folder must stop the run at its first create, in one box
that says the folder cannot be written and offers no Default.
POSIX only (tmpfs or RLIMIT_FSIZE); elsewhere it exits 77 (skipped).
Arguments: the arcvane binary and the source folder.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

if os.name != "posix":
    print("needs a POSIX system")
    sys.exit(77)
import resource  # noqa: E402

BINARY = sys.argv[1]
EXAMPLE = os.path.join(sys.argv[2], "examples", "data.txt")
KEYS = b"nxy\r"  # import, the wait key, continue the export, accept the threshold
# A disk too small for the export stops it before it writes (RUN/1002, naming mtrx.txt).
ERROR = re.compile(rb"^\r\nError [A-Z]+/\d+  (Write error|Create error|Not enough disk space for the export): ([^ \r]+)")
# Files whose bytes depend on the day (table headers) are compared without bytes 1 to 3.
DATED = (".dbf",)

failures = []


def check(label, condition, detail=""):
    if not condition:
        failures.append(f"{label}: {detail}"[:600])


def run(folder, preexec=None, keys=KEYS):
    done = subprocess.run([BINARY], input=keys, cwd=folder, capture_output=True, timeout=300,
                          preexec_fn=preexec)
    return done.returncode, done.stdout, done.stderr


def files_below(folder):
    """The names of every file in folder and its subfolders (maps/...), relative to it."""
    names = []
    for top, dirs, files in os.walk(folder):
        names += [os.path.relpath(os.path.join(top, n), folder).replace(os.sep, "/") for n in files]
    return sorted(names)


def contents(folder):
    files = {}
    for name in files_below(folder):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        if name.endswith(DATED) and len(data) >= 4:
            data = data[:1] + data[4:]
        files[name] = data
    return files


def can_mount(folder):
    if os.geteuid() != 0:
        return False
    ok = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", folder],
                        capture_output=True).returncode == 0
    if ok:
        subprocess.run(["umount", folder], check=True)
    return ok


def limited_run(base, limit, use_mount):
    """A run with `limit` bytes of disk (tmpfs) or of file size; returns status, out, err, files."""
    folder = os.path.join(base, "disk")
    os.mkdir(folder)
    preexec = None
    if use_mount:
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={limit}", "tmpfs", folder], check=True)
    else:
        def preexec():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    try:
        try:
            shutil.copy(EXAMPLE, os.path.join(folder, "data.txt"))
        except OSError:
            return None
        status, out, err = run(folder, preexec)
        return status, out, err, contents(folder)
    finally:
        if use_mount:
            subprocess.run(["umount", folder], check=True)
        shutil.rmtree(folder)


with tempfile.TemporaryDirectory(prefix="arcvane-writes-") as base:
    # The same folder name as the limited runs: mtrx.sps names the folder.
    reference_dir = os.path.join(base, "disk")
    os.mkdir(reference_dir)
    shutil.copy(EXAMPLE, os.path.join(reference_dir, "data.txt"))
    status, _, err = run(reference_dir)
    check("reference run: exit status 0", status == 0, err)
    reference = contents(reference_dir)
    shutil.rmtree(reference_dir)

    use_mount = can_mount(base)
    if use_mount:
        # tmpfs counts whole pages per file.
        page = 4096
        total = sum((len(d) + page - 1) // page * page for d in reference.values())
        limits = range(page, total + 4 * page, page)
    else:
        biggest = max(len(d) for d in reference.values())
        limits = sorted({max(1, biggest * k // 40) for k in range(1, 41)} | {biggest + 1})
    named = set()
    for limit in limits:
        result = limited_run(base, limit, use_mount)
        if result is None:
            continue  # data.txt itself does not fit
        status, out, err, files = result
        label = f"limit {limit}"
        if status == 0:
            for name, data in reference.items():
                check(f"{label}: status 0 with {name} as in the full run", files.get(name) == data,
                      f"{len(files.get(name, b''))} bytes, want {len(data)}")
            continue
        check(f"{label}: exit status 1", status == 1, f"status {status}: {err[-300:]!r}")
        match = ERROR.match(err)
        check(f"{label}: the message names the file", match is not None, repr(err[:300]))
        if match:
            named.add(match.group(2).decode())
            check(f"{label}: the error box was shown", match.group(1) in out, repr(out[-300:]))
    # The disk sweep must have made writes fail in the line preparation, the table store, the
    # capture files, finishCopy and the abstracts; a size limit stops only at the biggest files.
    for must in ["data2.txt", "abstract.txt", "mtrx.net", "temp.txt"] if use_mount else ["data2.txt"]:
        check(f"a write failed in {must}", must in named, sorted(named))
    check("a write failed in a table file", not use_mount or any(n.endswith((".dbf", ".dbt", ".ntx")) for n in named), sorted(named))

    # A read-only folder: a read-only bind mount (root) or a folder without write permission run
    # by an unprivileged user. The first create fails with the access error.
    folder = os.path.join(base, "readonly")
    os.mkdir(folder)
    shutil.copy(EXAMPLE, os.path.join(folder, "data.txt"))
    readonly = None
    if os.geteuid() == 0:
        if subprocess.run(["mount", "--bind", folder, folder], capture_output=True).returncode == 0:
            if subprocess.run(["mount", "-o", "remount,ro,bind", folder], capture_output=True).returncode == 0:
                readonly = "mount"
            else:
                subprocess.run(["umount", folder])
    else:
        os.chmod(folder, 0o555)
        readonly = "chmod"
    if readonly:
        try:
            # Default is asked for again and again: the box does not offer it, and the end of
            # the keys quits.
            status, out, err = run(folder, keys=b"nx" + b"d" * 8)
            check("read-only folder: exit status 1", status == 1, err)
            check("read-only folder: one box", out.count(b"Create error") == 1, out.decode("latin-1")[-2000:])
            check("read-only folder: Quit and Retry only", b"Quit    Retry" in out and b"Default" not in out,
                  out.decode("latin-1")[-2000:])
            hint = b" ".join(out.split()).find(b"This folder cannot be written: make it writable and choose Retry")
            check("read-only folder: the hint under the box", hint >= 0, out.decode("latin-1")[-2000:])
            check("read-only folder: create error for data2.txt",
                  err.startswith(b"\r\nError FILE/1004  Create error: data2.txt (DOS Error 5)"), repr(err[:200]))
            check("read-only folder: nothing written", sorted(os.listdir(folder)) == ["data.txt"],
                  sorted(os.listdir(folder)))
        finally:
            if readonly == "mount":
                subprocess.run(["umount", folder], check=True)
            else:
                os.chmod(folder, 0o755)
    print(f"{'tmpfs' if use_mount else 'file-size limit'}: {len(list(limits))} limits, failing files: {sorted(named)}")

if failures:
    print("\n".join(failures[:40]))
    sys.exit(1)
