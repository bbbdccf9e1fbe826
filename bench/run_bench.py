#!/usr/bin/python3
"""Whole-run benchmark: generates synthetic exports, runs arcvane on each one scripted (import, both
networks, SPSS export) in a scratch folder and reports its figures as ratios measured in the same run.

    /usr/bin/python3 bench/run_bench.py --binary BUILD/arcvane [--sizes 10000,100000]
        [--thresholds 1,auto] [--seed 1] [--dir /tmp/arcvane-run-bench] [--keep] [--exports DIR]
        [--settle 30] [--repeat 1] [--cpus 0,1] [--budgets 0,256]
        [--checksums FILE] [--compare FILE] [--real FILES] [--tab-form]

Figures: wall time / time of `dd bs=1M` writing the same total bytes in the same folder after the
outputs are removed (target at most 2 at a numeric threshold, 3 at auto; both start after --settle
seconds), the rate of that dd and the fastest dd of the session, time per record at the largest size
/ at the smallest (at most 1.3), peak resident memory at the largest size (at most 2 GB) and, sampled,
its private part (what no file backs), and the time of every phase. A wall/dd is judged only where
its dd was fast: at least --fast-dd-mbps and --dd-share of the session's fastest dd; otherwise the
figures say that dd was slow, since the ratio then measures the disk. With --repeat K every size runs K times, the sizes taking turns,
and the figures are the medians of the runs (the largest RSS). The program logs no phases; they are
derived by polling the folder: a phase starts when the first file that only it writes appears or grows.
At every poll the benchmark also samples the program's counters in /proc (CPU time of all its
threads, read and write calls and bytes, thread count), so that every phase shows its wall time, the
CPU it used (user + system), its read and write calls and bytes (and read calls per 64 KB read) and
the most threads seen. --cpus runs the program (and dd) under `taskset -c`,
e.g. --cpus 0,1 for the figures of a two-core machine.

A threshold "auto" is the smallest one (1 to 99) that keeps mtrx.txt within --matrix-gb, computed from
the reference counts that the generator reports. Before each run the free space is checked against the
bytes expected (measured per record on an earlier size, else an estimate); a run that does not fit is
skipped with a message. --checksums writes the sha256 of every file the run leaves (the date bytes 1-3
of .dbf headers zeroed, the folder path in mtrx.sps replaced), so outputs can be compared byte for byte
before and after speed work; --compare checks them against such a list.

--tab-form runs every size a second time on the tab-delimited form of the same export (tools/tab_export.py),
the two taking turns, and reports the import's time of each and their ratio (target at most 1.05).

--real runs on real exports instead (files, or folders of .txt files, joined as `cat` joins them), once
per repeat, at the numeric --thresholds; the size is the count of their records.

--budgets runs every size once per memory budget in MB: 0 is the given binary, any other budget the
program built from this source tree as arcvane_tuned (bench/tuned_run.cpp, in the scratch folder; the
program reads no setting) and run with --memory-budget-mb. It then reports each budget's peak RSS and
wall time against budget 0's, and checks that the outputs of every budget are byte-identical to those
of budget 0. --ntx-limit-mb runs every binary so with a lower limit of the index file size, to run the
case of an index past the format's 4 GB on a smaller set (the indexes past it are not written, and the
run says so on standard error).
"""
import argparse
import glob
import hashlib
import json
import math
import os
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import gen_export  # noqa: E402
import tab_export  # noqa: E402

TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None
BYTES_PER_RECORD_GUESS = 200_000  # without mtrx.txt; the generated 10,000-record set leaves ~150 KB/record

# (phase, marker): a phase starts at the first event of its marker later than the previous start.
# Markers: ("seen", names) the first of the files appears; ("grown", names) one first grows beyond the
# size it had when it appeared; ("changed", name) any change of it.
PHASES = [
    ("conversion -> data2.txt", None),
    ("GENERATE + line table -> data.dbf", ("seen", ["data.dbf"])),
    ("records -> core.dbf", ("grown", ["core.dbf"])),
    ("long fields, persons -> au/af/em", ("grown", ["au.dbf", "af.dbf", "core.dbt"])),
    ("addresses -> cs/rp/csau", ("seen", ["au8.ntx"])),
    ("cited references -> cr.dbf", ("grown", ["cr.dbf"])),
    ("terms, keys, abstracts -> de/id/wc, abstract.txt", ("seen", ["de.dbf"])),
    ("SC09 -> wc10.vec, batch.txt", ("seen", ["wc10.dbf"])),
    ("two-mode network -> cr1, mtrx.net", ("changed_after", "nr.ntx", "batch.txt")),
    ("within-set network -> lcs.net", ("seen", ["core_lcs.dbf", "cr1_lcs.dbf", "cr_lcs.dbf", "cr_lcs2.dbf"])),
    ("science maps -> maps/", ("seen", ["maps"])),
    ("SPSS export -> mtrx.txt, mtrx.sps", ("seen", ["maps/keywords.json"])),
    ("cr1 renumbering + within-set again", ("seen", ["mtrx.sps"])),
    ("report -> report.html", ("seen", ["report.html"])),
]
IMPORT_PHASES = 8  # the first eight phases are the import


class FolderWatch(threading.Thread):
    """Polls a folder and keeps, per file, the times at which its size or modification time changed."""

    def __init__(self, folder, interval):
        super().__init__(daemon=True)
        self.folder, self.interval = folder, interval
        self.events = {}  # name -> [(time, size)], the first entry when it was first seen
        self.state = {}
        self.start_time = time.monotonic()
        self.stopping = threading.Event()
        self.parent = None  # pid started by the benchmark (GNU time or the program itself)
        self.rss = []  # (time, resident bytes) of the program, sampled at every poll
        self.private = []  # (time, resident bytes no file backs: heap, stacks) at the same polls
        self.counters = []  # (time, Counters) of the program, sampled at every poll
        self.program = None

    def program_pid(self):
        """The program's pid: below GNU time and taskset, which exec or fork it."""
        if self.program is not None or self.parent is None:
            return self.program
        pid = self.parent
        for _ in range(3):
            try:
                comm = open(f"/proc/{pid}/comm").read().strip()
            except OSError:
                return None
            if comm not in ("time", "taskset"):
                self.program = pid
                return pid
            try:
                with open(f"/proc/{pid}/task/{pid}/children") as f:
                    children = f.read().split()
            except OSError:
                return None
            if not children:
                return None
            pid = int(children[0])
        return None

    def sample_program(self, now):
        pid = self.program_pid()
        if pid is None:
            return
        counters = read_counters(pid)
        if counters is None:
            return
        self.rss.append((now, counters.pop("rss")))
        self.private.append((now, counters.pop("private")))
        self.counters.append((now, counters))

    def poll(self):
        now = time.monotonic() - self.start_time
        self.poll_folder(self.folder, "", now)
        self.poll_folder(os.path.join(self.folder, "maps"), "maps/", now)  # the science maps' files
        self.sample_program(now)

    def poll_folder(self, folder, prefix, now):
        try:
            entries = list(os.scandir(folder))
        except FileNotFoundError:
            return
        for entry in entries:
            try:
                st = entry.stat()
            except FileNotFoundError:
                continue
            name = prefix + entry.name
            key = (st.st_size, st.st_mtime_ns)
            if self.state.get(name) != key:
                self.state[name] = key
                self.events.setdefault(name, []).append((now, st.st_size))

    def run(self):
        while not self.stopping.is_set():
            self.poll()
            self.stopping.wait(self.interval)
        self.poll()


CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
COUNTER_KEYS = ("cpu", "syscr", "syscw", "rchar", "wchar")


def read_counters(pid):
    """The counters of a running process (all its threads): CPU seconds (user + system), read and write
    calls and bytes (/proc/PID/io: calls of read, pread, copy_file_range ... and the bytes they moved,
    page cache included), resident bytes (all, and those no file backs) and threads; None once it has
    gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        with open(f"/proc/{pid}/io") as f:
            io = {k: int(v) for k, v in (line.split(":") for line in f if ":" in line)}
        with open(f"/proc/{pid}/status") as f:
            status = {k: v.split() for k, v in (line.split(":", 1) for line in f if ":" in line)}
    except (OSError, ValueError, IndexError):
        return None
    # Fields after the command: state is [0], utime [11], stime [12].
    return dict(cpu=(int(fields[11]) + int(fields[12])) / CLOCK_TICKS,
                syscr=io.get("syscr", 0), syscw=io.get("syscw", 0),
                rchar=io.get("rchar", 0), wchar=io.get("wchar", 0),
                threads=int(status.get("Threads", ["1"])[0]),
                rss=int(status.get("VmRSS", ["0"])[0]) * 1024,
                private=int(status.get("RssAnon", ["0"])[0]) * 1024)


def counters_between(samples, start, end):
    """The growth of every counter from the last sample at or before `start` to the last one at or
    before `end` (zeros before the first sample), and the most threads seen in between."""
    zero = dict.fromkeys(COUNTER_KEYS, 0)
    at = lambda t: next((c for u, c in reversed(samples) if u <= t), zero)
    first, last = at(start), at(end)
    delta = {k: last[k] - first[k] for k in COUNTER_KEYS}
    delta["threads"] = max((c["threads"] for u, c in samples if start <= u <= end), default=0)
    return delta


def calls_per_64k(calls, nbytes):
    return calls / (nbytes / 65536) if nbytes else 0.0


def mb(nbytes):
    return nbytes / 1e6


def marker_time(events, marker, after):
    kind = marker[0]
    if kind == "seen":
        times = [events[n][0][0] for n in marker[1] if n in events and events[n][0][0] > after]
        return min(times) if times else None
    if kind == "grown":
        times = []
        for name in marker[1]:
            ev = events.get(name, [])
            times += [t for t, size in ev[1:] if size > ev[0][1] and t > after][:1]
        return min(times) if times else None
    if kind == "changed_after":
        name, other = marker[1], marker[2]
        if other not in events:
            return None
        floor = max(after, events[other][0][0])
        for t, _ in events.get(name, []):
            if t > floor:
                return t
        return events[other][-1][0]  # the index change fell within the same poll: the batch list's end
    raise ValueError(kind)


def phase_times(events, wall):
    starts, previous = [], 0.0
    for name, marker in PHASES:
        t = 0.0 if marker is None else marker_time(events, marker, previous)
        starts.append((name, t))
        if t is not None:
            previous = t
    result = []
    for i, (name, t) in enumerate(starts):
        if t is None:
            result.append((name, None, None))
            continue
        end = next((u for _, u in starts[i + 1:] if u is not None), wall)
        result.append((name, t, end - t))
    return result


def keys_for(threshold):
    # n: import; x: the wait prompt; y: continue the export; the threshold field is cleared by its
    # first digit, Enter alone keeps 1.
    return b"nxy" + (b"\r" if threshold == 1 else str(threshold).encode() + b"\r")


def matrix_bytes(records, columns):
    return records * columns + 2 * max(records - 1, 0)


def real_exports(given):
    """The files that --real names: a comma-separated list of files and folders (a folder gives its
    .txt files), in the order given and sorted within a folder."""
    files = []
    for item in given.split(","):
        if os.path.isdir(item):
            files += sorted(glob.glob(os.path.join(item, "*.txt")))
        elif item:
            files.append(item)
    missing = [f for f in files if not os.path.isfile(f)]
    if missing or not files:
        sys.exit(f"--real: no such export: {', '.join(missing) or given}")
    return files


def join_exports(files, path):
    with open(path, "wb") as out:
        for name in files:
            with open(name, "rb") as f:
                shutil.copyfileobj(f, out, 1 << 20)


def count_records(path):
    """Records of an export: its lines that start with the PT tag (after a byte-order mark)."""
    count = 0
    with open(path, "rb") as f:
        for line in f:
            count += line.lstrip(b"\xef\xbb\xbf").startswith(b"PT ")
    return count


def choose_threshold(choice, histogram, records, limit):
    if choice != "auto":
        return int(choice)
    for t in range(1, 100):
        if matrix_bytes(records, gen_export.references_above(histogram, t)) <= limit:
            return t
    return 99


def checksum_lines(folder, label):
    lines = []
    curdir = os.path.realpath(folder)
    names = []
    for top, dirs, files in os.walk(folder):
        dirs.sort()
        names += [os.path.relpath(os.path.join(top, n), folder).replace(os.sep, "/") for n in files]
    for name in sorted(names):
        path = os.path.join(folder, name)
        digest = hashlib.sha256()
        size = os.path.getsize(path)
        with open(path, "rb") as f:
            if name.endswith(".sps"):
                data = f.read()
                data = data.replace(curdir.encode(), b"RUNDIR").replace(curdir.lstrip("/").encode(), b"RUNDIR")
                digest.update(data)
                size = len(data)  # without the folder's own path, like the digest
            else:
                head = f.read(4)
                if name.endswith(".dbf") and len(head) == 4:
                    head = head[:1] + b"\0\0\0"
                digest.update(head)
                for block in iter(lambda: f.read(1 << 22), b""):
                    digest.update(block)
        lines.append(f"{digest.hexdigest()}  {size:>12}  {label}/{name}")
    return lines


def folder_bytes(folder, exclude=("data.txt",)):
    total = 0
    for top, _, files in os.walk(folder):
        total += sum(os.path.getsize(os.path.join(top, n)) for n in files if top != folder or n not in exclude)
    return total


def settle(seconds):
    # Writes back what is dirty and waits, so that the run and dd start from the same state of memory:
    # on some virtual machines pages freed a moment ago are many times faster to fill than pages that
    # have been free for a while (seen here: dd of 2.5 GB in 0.7 s right after removing as much, and
    # in 17 s into memory free for some seconds), and a run started right after a removal would be
    # measured on the freed pages.
    os.sync()
    time.sleep(seconds)


def taskset(args):
    return ["taskset", "-c", args.cpus] if args.cpus else []


def dd_seconds(args, folder, nbytes):
    os.sync()
    target = os.path.join(folder, "dd.bench")
    count = max(1, math.ceil(nbytes / (1 << 20)))
    start = time.monotonic()
    subprocess.run(taskset(args) + ["dd", "if=/dev/zero", f"of={target}", "bs=1M", f"count={count}"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.monotonic() - start
    os.remove(target)
    DD_RATES.append(nbytes / seconds)
    return seconds


# The write rate of every dd of the session, in bytes per second: a ratio to a dd that was slow
# measures the disk's slow spell, not the program, so the verdicts compare each run's dd with the
# fastest of the session.
DD_RATES = []


def dd_verdict(args, ratio, target, dd_rate):
    """'good' or 'over' when the run's dd was fast (at least --fast-dd-mbps and --dd-share of the
    session's fastest dd); else why the ratio is not judged."""
    fastest = max(DD_RATES, default=dd_rate)
    if dd_rate < args.fast_dd_mbps * 1e6 or dd_rate < args.dd_share * fastest:
        return (f"not judged: dd slow ({dd_rate / 1e6:.0f} MB/s; fastest this session {fastest / 1e6:.0f} MB/s, "
                f"fast from {max(args.fast_dd_mbps, args.dd_share * fastest / 1e6):.0f} MB/s)")
    return "good" if ratio <= target else "over"


def default_budget_mb():
    """The memory budget a binary built without a budget of its own holds: a quarter of physical
    memory, at most 1 GB."""
    pages, page = os.sysconf("SC_PHYS_PAGES"), os.sysconf("SC_PAGE_SIZE")
    return min(1024, max(64, pages * page / 4 / 2**20))


def find_binary(given):
    if given:
        return os.path.abspath(given)
    candidates = glob.glob(os.path.expanduser("~/.cache/arcvane/build*/arcvane")) + \
        glob.glob(os.path.join(SOURCE, "..", "build*", "arcvane"))
    candidates = [c for c in candidates if os.access(c, os.X_OK)]
    if not candidates:
        sys.exit("no arcvane binary found: give --binary")
    return os.path.abspath(max(candidates, key=os.path.getmtime))


def budget_binary(args, budget):
    """The command of a run whose store holds at most `budget` MB (0: as the program runs), the program
    built from this source tree as arcvane_tuned in the scratch folder; with --ntx-limit-mb its index
    files are limited to that size."""
    build = os.path.join(args.dir, "build-tuned")
    subprocess.run(["cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DBUILD_TESTING=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "arcvane_tuned", "-j", str(args.jobs)],
                   check=True, stdout=subprocess.DEVNULL)
    return [os.path.join(build, "arcvane_tuned"), "--memory-budget-mb", str(budget),
            "--ntx-limit-mb", str(args.ntx_limit_mb)]


# Notices the program writes to standard error on a run that goes on (an index file too large for its
# format); any other text there fails the run.
NOTICE_MARKS = (b" was not written: the index needs ",)


def notices_only(stderr_text):
    lines = [line for line in stderr_text.splitlines() if line.strip()]
    return all(any(mark in line for mark in NOTICE_MARKS) for line in lines)


def run_once(args, binary, records, threshold_spec, per_record_hint, checksums, budget=0, form="plain"):
    scratch = args.dir
    folder = os.path.join(scratch, f"n{records}")
    logs = os.path.join(scratch, f"n{records}-b{budget}" + ("-tab" if form == "tab" else "") + "-logs")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    os.makedirs(logs, exist_ok=True)

    start = time.monotonic()
    meta_path = os.path.join(logs, "meta.json")
    data_path = os.path.join(folder, "data.txt")
    cached = os.path.join(args.exports, f"gen-{records}-seed{args.seed}") if args.exports and not args.real else None
    if args.real:
        join_exports(args.real, data_path)
        histogram = {}
        made = f"joined from {len(args.real)} real exports,"
    elif cached and os.path.exists(cached + ".json") and os.path.exists(cached + ".txt"):
        shutil.copyfile(cached + ".txt", data_path)
        histogram = {int(f): c for f, c in json.load(open(cached + ".json"))["frequency_histogram"].items()}
        made = "copied from " + cached + ".txt"
    else:
        with open(data_path, "wb", buffering=1 << 20) as out:
            gen = gen_export.write_export(records, args.seed, out)
        histogram = {}
        for freq in gen.freq.values():
            histogram[freq] = histogram.get(freq, 0) + 1
        del gen
        made = "generated"
    summary = {"records": records, "seed": args.seed,
               "frequency_histogram": {str(f): c for f, c in sorted(histogram.items())}}
    with open(meta_path, "w") as meta:
        json.dump(summary, meta)
    if cached and made == "generated":
        os.makedirs(args.exports, exist_ok=True)
        shutil.copyfile(data_path, cached + ".txt")
        with open(cached + ".json", "w") as meta:
            json.dump(summary, meta)
    if form == "tab":
        # The same records in the tab-delimited form, which the program turns back into Plain Text lines.
        made += f" {os.path.getsize(data_path) / 1e6:.0f} MB Plain Text, written as tab-delimited:"
        tab_export.write_tab_form(data_path, data_path + ".tab")
        os.replace(data_path + ".tab", data_path)
    input_bytes = os.path.getsize(data_path)
    print(f"\n== {records} records" + (f", budget {budget} MB" if budget else "") +
          f": {made} {input_bytes / 1e6:.0f} MB in {time.monotonic() - start:.0f} s")

    threshold = choose_threshold(threshold_spec, histogram, records, args.matrix_gb * 1e9)
    columns = gen_export.references_above(histogram, threshold) if histogram else 0
    matrix = matrix_bytes(records, columns)
    expected = records * per_record_hint + matrix
    needed = expected * (args.disk_margin + (1 if args.keep else 0))  # with --keep, dd writes the same bytes again
    free = shutil.disk_usage(folder).free
    print(f"threshold {threshold}: about {columns} columns, mtrx.txt about {matrix / 1e9:.2f} GB; "
          f"expected output {expected / 1e9:.1f} GB, free {free / 1e9:.1f} GB")
    if free < needed:
        print(f"SKIPPED: {needed / 1e9:.1f} GB needed in {scratch}, only {free / 1e9:.1f} GB free")
        shutil.rmtree(folder, ignore_errors=True)
        return None

    settle(args.settle)
    watch = FolderWatch(folder, args.poll)
    with open(os.path.join(logs, "screens.log"), "wb") as out, open(os.path.join(logs, "stderr.log"), "wb") as err:
        t0 = time.monotonic()
        watch.start_time = t0
        watch.start()
        # GNU time measures the peak resident memory: a child forked from this Python process would
        # report the Python image in its maximum RSS (Linux keeps the pre-exec high-water mark).
        rss_file = os.path.join(logs, "time.txt")
        command = [TIME, "-f", "%M", "-o", rss_file] if TIME else []
        command += taskset(args) + (binary if isinstance(binary, list) else [binary])
        proc = subprocess.Popen(command, cwd=folder, stdin=subprocess.PIPE, stdout=out, stderr=err)
        watch.parent = proc.pid
        proc.stdin.write(keys_for(threshold))
        proc.stdin.close()
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - t0
        proc.returncode = os.waitstatus_to_exitcode(status)
        peak_rss = usage.ru_maxrss * 1024
        if TIME:
            peak_rss = int(open(rss_file).read().split()[-1]) * 1024
        watch.stopping.set()
        watch.join()
    stderr_text = open(os.path.join(logs, "stderr.log"), "rb").read()
    if stderr_text and notices_only(stderr_text):
        print("notices on standard error:\n  " + stderr_text.decode(errors="replace").strip().replace("\n", "\n  "))
    elif proc.returncode != 0 or stderr_text or not os.path.exists(os.path.join(folder, "mtrx.sps")):
        print(f"RUN FAILED: exit status {proc.returncode}; stderr: {stderr_text[-400:]!r}; folder kept: {folder}")
        return None

    total = folder_bytes(folder)
    real_matrix = os.path.getsize(os.path.join(folder, "mtrx.txt"))
    if checksums is not None:
        checksums.extend(checksum_lines(folder, f"n{records}"))
    if not args.keep:
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isdir(path):
                shutil.rmtree(path)
            elif name != "data.txt":
                os.remove(path)
    # dd starts from the state the run started from: the freed memory settled as well.
    settle(args.settle)
    dd = dd_seconds(args, folder, total)
    if not args.keep:
        shutil.rmtree(folder, ignore_errors=True)

    phases = phase_times(watch.events, wall)
    with open(os.path.join(logs, "events.json"), "w") as f:
        json.dump(watch.events, f)
    import_seconds = sum(d for _, _, d in phases[:IMPORT_PHASES] if d is not None)
    dd_rate = total / dd
    peak_private = max((b for _, b in watch.private), default=0)
    print(f"wall {wall:.2f} s (user {usage.ru_utime:.1f} s, system {usage.ru_stime:.1f} s), "
          f"peak RSS {peak_rss / 2**20:.0f} MB (private {peak_private / 2**20:.0f} MB, sampled), "
          f"output {total / 1e9:.2f} GB (mtrx.txt {real_matrix / 1e9:.2f} GB), dd of the same bytes {dd:.2f} s "
          f"({dd_rate / 1e6:.0f} MB/s), wall/dd {wall / dd:.2f}")
    print(f"phases (folder polled every {args.poll * 1000:.0f} ms; a phase starts when the first file it "
          f"writes appears or grows; grown files are seen after their first 2 MB block; CPU is user + "
          f"system of all threads, reads and writes are calls and MB from /proc/PID/io):")
    print(f"  {'phase':<50} {'start':>8}   {'wall':>8}  {'share':>5}  {'CPU s':>7} {'threads':>7}"
          f" {'reads':>9} {'read MB':>8} {'/64KB':>6} {'writes':>8} {'write MB':>8}   RSS (private)")
    phase_counters = []
    for name, t, d in phases:
        if t is None:
            print(f"  {name:<50} n/a (marker not seen)")
            phase_counters.append(None)
            continue
        rss = max((b for u, b in watch.rss if t <= u <= t + d), default=0)
        private = max((b for u, b in watch.private if t <= u <= t + d), default=0)
        c = counters_between(watch.counters, t, t + d)
        phase_counters.append(c)
        print(f"  {name:<50} {t:8.2f} s +{d:8.2f} s {100 * d / wall:5.1f}%  {c['cpu']:7.2f} {c['threads']:7d}"
              f" {c['syscr']:9d} {mb(c['rchar']):8.0f} {calls_per_64k(c['syscr'], c['rchar']):6.2f}"
              f" {c['syscw']:8d} {mb(c['wchar']):8.0f}   {rss / 2**20:4.0f} ({private / 2**20:.0f}) MB")
    whole = counters_between(watch.counters, 0, wall)
    print(f"  {'whole run (to the last sample)':<50} {'':8}   {wall:8.2f} s {100.0:5.1f}%  {whole['cpu']:7.2f}"
          f" {whole['threads']:7d} {whole['syscr']:9d} {mb(whole['rchar']):8.0f}"
          f" {calls_per_64k(whole['syscr'], whole['rchar']):6.2f} {whole['syscw']:8d} {mb(whole['wchar']):8.0f}")
    return dict(records=records, threshold=threshold, wall=wall, dd=dd, rss=peak_rss, budget=budget,
                private=peak_private, dd_rate=dd_rate, target=3.0 if threshold_spec == "auto" else 2.0,
                user=usage.ru_utime, system=usage.ru_stime,
                total=total, matrix=real_matrix, import_seconds=import_seconds,
                per_record_bytes=(total - real_matrix) / records, phases=phases,
                phase_counters=phase_counters, counters=whole)


def summary_of(runs):
    """The figures of one size over its runs: medians of the times and of wall/dd, the largest RSS."""
    def mid(values):
        values = sorted(values)
        n = len(values)
        return values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2
    for r in runs:
        r["ratio"] = r["wall"] / r["dd"]
    phases = []
    for i, (name, _, _) in enumerate(runs[0]["phases"]):
        walls = [r["phases"][i][2] for r in runs if r["phases"][i][2] is not None]
        counted = [r["phase_counters"][i] for r in runs if r["phase_counters"][i] is not None]
        if not walls:
            phases.append((name, None, None))
            continue
        c = {k: mid([x[k] for x in counted]) for k in COUNTER_KEYS + ("threads",)}
        phases.append((name, mid(walls), c))
    whole = {k: mid([r["counters"][k] for r in runs]) for k in COUNTER_KEYS + ("threads",)}
    return dict(phases=phases, counters=whole,
                records=runs[0]["records"], threshold=runs[0]["threshold"], runs=runs,
                wall=mid([r["wall"] for r in runs]), dd=mid([r["dd"] for r in runs]),
                ratio=mid([r["ratio"] for r in runs]), rss=max(r["rss"] for r in runs),
                private=max(r["private"] for r in runs), dd_rate=mid([r["dd_rate"] for r in runs]),
                target=runs[0]["target"], budget=runs[0]["budget"],
                user=mid([r["user"] for r in runs]), system=mid([r["system"] for r in runs]),
                total=runs[0]["total"],
                import_seconds=mid([r["import_seconds"] for r in runs]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary")
    parser.add_argument("--sizes", default="10000,100000")
    parser.add_argument("--thresholds", default="1,auto",
                        help="one per size (the last repeats); a number 0-99 or auto")
    parser.add_argument("--matrix-gb", type=float, default=2.0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--dir", default="/tmp/arcvane-run-bench", help="scratch folder (outside the source tree)")
    parser.add_argument("--settle", type=float, default=30,
                        help="seconds to wait after writing back, before the run and before dd")
    parser.add_argument("--repeat", type=int, default=1,
                        help="runs of every size (taking turns); the figures are then their medians")
    parser.add_argument("--poll", type=float, default=0.02, help="seconds between polls of the folder")
    parser.add_argument("--fast-dd-mbps", type=float, default=700,
                        help="the dd rate (MB/s) below which a disk counts as slow and wall/dd is not judged")
    parser.add_argument("--dd-share", type=float, default=0.67,
                        help="a run's dd counts as slow below this share of the session's fastest dd")
    parser.add_argument("--cpus", help="run the program and dd on these CPUs only (taskset -c), e.g. 0,1")
    parser.add_argument("--keep", action="store_true", help="keep the outputs of every run")
    parser.add_argument("--exports", help="folder that keeps each generated export for later runs "
                        "(outside the source tree), so that repeated runs skip the generator")
    parser.add_argument("--budgets", default="0",
                        help="memory budgets in MB, each size run once per budget (0: the given binary)")
    parser.add_argument("--jobs", type=int, default=6, help="build jobs for the budget binaries")
    parser.add_argument("--disk-margin", type=float, default=1.2,
                        help="free space needed before a run, as a multiple of the bytes it is expected to leave")
    parser.add_argument("--ntx-limit-mb", type=int, default=0,
                        help="build every binary with index files limited to this many MB, so that a run "
                        "reaches the limit of the index format (4096 MB) with a smaller set")
    parser.add_argument("--real", help="run on these real exports joined as cat joins them (files or folders "
                        "of .txt files, comma-separated) in place of generated ones; --thresholds must be numbers")
    parser.add_argument("--checksums", help="write the checksum list of the outputs here")
    parser.add_argument("--compare", help="compare the outputs with this checksum list")
    parser.add_argument("--tab-form", action="store_true",
                        help="run every size also on the tab-delimited form of the same export and compare the imports")
    args = parser.parse_args()

    binary = find_binary(args.binary)
    args.dir = os.path.abspath(args.dir)
    if os.path.commonpath([args.dir, SOURCE]) == SOURCE:
        sys.exit("the scratch folder must be outside the source tree")
    os.makedirs(args.dir, exist_ok=True)
    sizes = [int(s) for s in args.sizes.split(",")]
    threshold_choices = args.thresholds.split(",")
    if args.real:
        args.real = real_exports(args.real)
        if "auto" in threshold_choices:
            sys.exit("--real takes numeric thresholds only (the reference counts of a real set are not known ahead)")
        joined = os.path.join(args.dir, "real-joined.txt")
        join_exports(args.real, joined)
        sizes = [count_records(joined)]
        os.remove(joined)
        print(f"real exports: {len(args.real)} files, {sizes[0]} records")
    want_sums = args.checksums or args.compare
    print(f"binary {binary}\nscratch {args.dir}")

    budgets = [int(b) for b in args.budgets.split(",")]
    binaries = {b: binary if b == 0 and not args.ntx_limit_mb else budget_binary(args, b) for b in budgets}
    sums = {b: ([] if want_sums or len(budgets) > 1 else None) for b in budgets}
    checksums = sums[budgets[0]]

    # With --repeat the sizes take turns, so a drift of the machine's speed touches every size alike.
    runs, hint = {(records, b): [] for records in sizes for b in budgets}, BYTES_PER_RECORD_GUESS
    tab_runs = {records: [] for records in sizes}
    for rep in range(args.repeat):
        for i, records in enumerate(sizes):
            choice = threshold_choices[min(i, len(threshold_choices) - 1)]
            for b in budgets:
                if args.repeat > 1:
                    print(f"\n== run {rep + 1} of {args.repeat}")
                r = run_once(args, binaries[b], records, choice, hint, sums[b] if rep == 0 else None, b)
                if r:
                    runs[(records, b)].append(r)
                    hint = int(r["per_record_bytes"] * 1.1)
            if args.tab_form and not args.real:
                r = run_once(args, binaries[budgets[0]], records, choice, hint, None, budgets[0], form="tab")
                if r:
                    tab_runs[records].append(r)
    results = [summary_of(runs[(records, budgets[0])]) for records in sizes if runs[(records, budgets[0])]]

    median = f"medians of {args.repeat} runs, each run's own in parentheses; " if args.repeat > 1 else ""
    print(f"\n== figures ({median}targets in brackets)")
    for r in results:
        each = lambda key: "" if len(r["runs"]) < 2 else "  (" + ", ".join(f"{x[key]:.2f}" for x in r["runs"]) + ")"
        fastest = max(DD_RATES)
        print(f"  {r['records']:>7} records, threshold {r['threshold']:>2}: wall/dd {r['ratio']:5.2f}"
              f" [<= {r['target']:g}]{each('ratio')}: {dd_verdict(args, r['ratio'], r['target'], r['dd_rate'])}")
        print(f"{'':10}dd {r['dd_rate'] / 1e6:.0f} MB/s (each run's: " +
              ", ".join(f"{x['dd_rate'] / 1e6:.0f}" for x in r["runs"]) +
              f"), fastest this session {fastest / 1e6:.0f} MB/s; wall / that dd's time for the same bytes"
              f" {r['wall'] / (r['total'] / fastest):.2f}")
        print(f"{'':10}wall {r['wall']:7.1f} s{each('wall')}   dd {r['dd']:7.1f} s{each('dd')}"
              f"   {1e3 * r['wall'] / r['records']:.2f} ms/record   peak RSS {r['rss'] / 2**20:6.0f} MB"
              f" (private {r['private'] / 2**20:.0f} MB, sampled; budget "
              + (f"{r['budget']} MB)" if r["budget"] else f"{default_budget_mb():.0f} MB unless the binary was built with one)"))
        print(f"{'':10}CPU {r['counters']['cpu']:.1f} s (user {r['user']:.1f}, system {r['system']:.1f}),"
              f" up to {r['counters']['threads']:.0f} threads; read calls per 64 KB read"
              f" {calls_per_64k(r['counters']['syscr'], r['counters']['rchar']):.2f}"
              + (f"; on CPUs {args.cpus}" if args.cpus else ""))
        print(f"{'':10}{'phase (medians)':<50} {'wall s':>8} {'CPU s':>7} {'threads':>7} {'reads':>9}"
              f" {'read MB':>8} {'/64KB':>6} {'writes':>8} {'write MB':>8}")
        for name, wall, c in r["phases"]:
            if wall is None:
                continue
            print(f"{'':10}{name:<50} {wall:8.2f} {c['cpu']:7.2f} {c['threads']:7.0f} {c['syscr']:9.0f}"
                  f" {mb(c['rchar']):8.0f} {calls_per_64k(c['syscr'], c['rchar']):6.2f} {c['syscw']:8.0f}"
                  f" {mb(c['wchar']):8.0f}")
    if len(results) >= 2:
        small, large = results[0], results[-1]
        ratio = (large["wall"] / large["records"]) / (small["wall"] / small["records"])
        import_ratio = (large["import_seconds"] / large["records"]) / (small["import_seconds"] / small["records"])
        print(f"  time per record {large['records']} / {small['records']}: {ratio:.2f} [<= 1.3]"
              f"   (import phases only: {import_ratio:.2f})")
        # What grows with the machine rather than with the program: the kernel's share of the run
        # (page cache, write-back) and dd's own time per byte.
        per = lambda r, key: r[key] / r["records"]
        print(f"    for comparison, {large['records']} / {small['records']} per record: user CPU {per(large, 'user') / per(small, 'user'):.2f},"
              f" system CPU {per(large, 'system') / per(small, 'system'):.2f};"
              f" dd time per record {per(large, 'dd') / per(small, 'dd'):.2f},"
              f" per byte {(large['dd'] / large['total']) / (small['dd'] / small['total']):.2f}")
    if results:
        big = results[-1]
        print(f"  peak RSS at {big['records']} records: {big['rss'] / 2**30:.2f} GB [<= 2]")
    for r in results:
        if not tab_runs.get(r["records"]):
            continue
        t = summary_of(tab_runs[r["records"]])
        each = lambda runs_: "" if len(runs_) < 2 else " (" + ", ".join(f"{x['import_seconds']:.1f}" for x in runs_) + ")"
        print(f"  tab-delimited form at {r['records']} records: import {t['import_seconds']:.1f} s{each(t['runs'])}"
              f" / Plain Text {r['import_seconds']:.1f} s{each(r['runs'])} = "
              f"{t['import_seconds'] / r['import_seconds']:.3f} [<= 1.05]; line preparation "
              f"{t['phases'][0][1]:.1f} s / {r['phases'][0][1]:.1f} s; peak RSS {t['rss'] / 2**20:.0f} MB"
              f" / {r['rss'] / 2**20:.0f} MB")
    if len(results) >= 2:
        small, large = results[0], results[-1]
        cpu = lambda r: (r["user"] + r["system"]) / r["records"]
        print(f"  user + system CPU per record {large['records']} / {small['records']}: {cpu(large) / cpu(small):.2f} [<= 1.3]")
    for b in budgets[1:]:
        for records in sizes:
            base, limited = runs[(records, budgets[0])], runs[(records, b)]
            if not base or not limited:
                print(f"  budget {b} MB at {records} records: no pair of runs to compare")
                continue
            base, limited = summary_of(base), summary_of(limited)
            label = f"n{records}/"
            same = [l for l in sums[budgets[0]] if label in l] == [l for l in sums[b] if label in l]
            print(f"  budget {b} MB at {records} records: peak RSS {limited['rss'] / 2**20:.0f} MB "
                  f"[<= {b + 64}], wall {limited['wall']:.1f} s / {base['wall']:.1f} s = "
                  f"{limited['wall'] / base['wall']:.2f} [<= 1.5], outputs "
                  f"{'byte-identical' if same else 'DIFFER'} to budget {budgets[0]}")

    if args.checksums:
        with open(args.checksums, "w") as f:
            f.write("\n".join(checksums) + "\n")
        print(f"checksums of {len(checksums)} files written to {args.checksums}")
    if args.compare:
        with open(args.compare) as f:
            before = {line.split()[2]: (line.split()[0], line.split()[1]) for line in f if line.strip()}
        now = {line.split()[2]: (line.split()[0], line.split()[1]) for line in checksums}
        diffs = [n for n in sorted(set(before) | set(now)) if before.get(n) != now.get(n)]
        print(f"compared with {args.compare}: " + ("all outputs equal" if not diffs else
              f"{len(diffs)} differ: " + ", ".join(diffs[:20])))
        if diffs:
            sys.exit(1)


if __name__ == "__main__":
    main()
