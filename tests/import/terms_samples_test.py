"""The term tables, citation keys, abstracts, category vector and batch list of a whole import of
every real Web of Science sample export, through the real program, checked against the tables it
wrote (read with dbfread): de, id and wc hold the split lists of core, every core key has the form
author, year, source, volume, page, wc10.vec has 224 counts summing to the matched wc rows,
batch.txt has one line per record, abstract.txt one line per record with an abstract."""
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import dbfread
except ImportError:
    print("python3-dbfread is not installed")
    sys.exit(77)

sys.path.insert(0, os.path.join(sys.argv[2], "tools"))
from samples import SKIP, sample_exports, samples_dir  # noqa: E402


def table(folder, name):
    return list(dbfread.DBF(os.path.join(folder, name + ".dbf"), encoding="latin-1", raw=True))


def upper(b):
    return bytes(c - 32 if 97 <= c <= 122 else c for c in b)


def lower(b):
    return bytes(c + 32 if 65 <= c <= 90 else c for c in b)


def greater_than_blank(t):
    """t > " " as the loose comparison decides it: non-empty and first byte above the blank."""
    return len(t) > 0 and t[0] > 32


def split(stored, width):
    if not greater_than_blank(stored.rstrip(b" ")):
        return []
    if b";" not in stored:
        return [stored.rstrip(b" ")[:width]]
    terms, rest = [], stored
    while b";" in rest:
        at = rest.index(b";")
        terms.append(rest[:at][:width])
        rest = rest[at + 2:]
    if greater_than_blank(rest.rstrip(b" ")):
        terms.append(rest[:width])
    return terms


def fixed(b, width):
    return b[:width].ljust(width, b" ")


def check(name, binary):
    failures = []
    folder = tempfile.mkdtemp(prefix="av_terms_")
    try:
        shutil.copy(os.path.join(samples_dir(), name), os.path.join(folder, "data.txt"))
        run = subprocess.run([binary], cwd=folder, input=b"n x" + b"\x1b" * 12, capture_output=True, timeout=900)
        if run.returncode != 0 or not os.path.exists(os.path.join(folder, "batch.txt")):
            return [f"{name}: exit {run.returncode}, stderr {run.stderr[-400:]!r}"]
        core, au = table(folder, "core"), table(folder, "au")
        first = {}
        for r in au:
            if int(r["AUNR"] or b"0") == 1:
                first[r["NR"]] = r["AU"].replace(b",", b"")
        first_row = {}
        for r in au:
            first_row.setdefault(r["NR"], r["AU"])

        for tab, field, width, lowered in (("de", "DE", 80, True), ("id", "ID", 80, False), ("wc", "WC", 60, False)):
            term_field, pos_field = ("WC", "WCNR") if tab == "wc" else ("AU", "AUNR")
            want = [(r["NR"], fixed(lower(t) if lowered else t, width), n)
                    for r in core for n, t in enumerate(split(r[field], width), start=1)]
            got = [(r["NR"], r[term_field], int(r[pos_field])) for r in table(folder, tab)]
            if got != want:
                failures.append(f"{name}: {tab} differs from the split lists ({len(got)} rows, {len(want)} expected)")

        for r in core:
            bp = r["BP"].rstrip(b" ")
            page = r["PG"].rstrip(b" ") if bp == b"" or bp[0] < 32 else bp
            key = b", ".join([first.get(r["NR"], b"").rstrip(b" "), r["PY"].rstrip(b" "), upper(r["J9"]).rstrip(b" "),
                              b"V" + r["VL"].rstrip(b" "), b"P" + page])
            if r["CR"] != fixed(key, 80):
                failures.append(f"{name}: key of {r['NR'].strip()!r} is {r['CR'].rstrip()!r}, expected {key!r}")
                break

        names = [r["SC"].rstrip(b" ") for r in table(folder, "wc10")]
        vec = open(os.path.join(folder, "wc10.vec"), "rb").read()
        lines = vec.split(b"\r\n")
        values = lines[2:-1]
        if lines[:2] != [b"", b"*Vertices 224"] or lines[-1] != b"\x1a" or len(values) != 224 or len(names) != 224:
            failures.append(f"{name}: wc10.vec is not 224 values between its header and end mark")
        else:
            def matched(w):
                k = upper(w.rstrip(b" "))
                return k != b"" and any(n.startswith(k) for n in names)
            want = sum(1 for r in table(folder, "wc") if matched(r["WC"]))
            if sum(int(v) for v in values) != want:
                failures.append(f"{name}: wc10.vec sums to {sum(int(v) for v in values)}, {want} wc rows matched")

        batch = open(os.path.join(folder, "batch.txt"), "rb").read()
        want = b"".join(
            b"\r\n" + b"|".join([lower(r["J9"].rstrip(b" ") if b"&" in r["SO"].rstrip(b" ") else r["SO"].rstrip(b" ")),
                                 r["PY"].rstrip(b" "), r["VL"].rstrip(b" "), r["BP"].rstrip(b" "),
                                 lower(first_row.get(r["NR"], b"").replace(b",", b"").rstrip(b" ")),
                                 r["NR"].rstrip(b" "), b""]) for r in core) + b"\x1a"
        if batch != want:
            failures.append(f"{name}: batch.txt differs from its records")

        memo = [(c["NR"], (r["AB"] or "").encode("latin-1"))
                for c, r in zip(core, dbfread.DBF(os.path.join(folder, "core.dbf"), encoding="latin-1"))]
        want = b"\r\n".join(nr + b"| " + ab.replace(b"||| ", b"").rstrip(b" ")
                            for nr, ab in memo if greater_than_blank(ab.replace(b"||| ", b"").rstrip(b" ")))
        if open(os.path.join(folder, "abstract.txt"), "rb").read() != want:
            failures.append(f"{name}: abstract.txt differs from the abstracts of core")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return failures


def main():
    binary = os.path.abspath(sys.argv[1])
    exports = sample_exports()
    if not exports:
        print("skipped: no sample exports in", samples_dir())
        return SKIP
    failures = []
    for path in exports:
        failures += check(os.path.basename(path), binary)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
