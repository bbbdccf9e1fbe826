"""Imports every Web of Science sample through the real program and checks the address and
cited-reference tables against what the input lines give, read with a dBASE reader (dbfread).

cr:   one row per cited-reference line of the input (cut lines are whole in the input), its text
      without the DOI part and cut to 90 bytes; rows without a reference are gone.
cs:   one row per C1 address line with text, numbered within the record.
csau: exactly the links that the record's own af / au rows give for the bracketed names.

Arguments: the arcvane binary and the source directory. Exit 77 (skipped) when a peer or the samples are missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile

try:
    from dbfread import DBF
except ImportError:
    print("python3-dbfread is not installed")
    sys.exit(77)

BINARY = sys.argv[1]
sys.path.insert(0, os.path.join(sys.argv[2], "tools"))
from samples import SKIP, sample_exports, samples_dir  # noqa: E402


def input_lines(path):
    # The conversion drops every UTF-8 byte-order mark and a UTF-16 one at the start of the file.
    data = open(path, "rb").read().replace(b"\xef\xbb\xbf", b"")
    if data[:2] in (b"\xff\xfe", b"\xfe\xff"):
        data = data[2:]
    data = data.replace(b"\r\n", b"\n").replace(b"\r", b"\n")
    return data.split(b"\n")


def ltrim(b):
    return b.lstrip(b" \t\r\n")


def records(lines):
    """The lines of each record: from a PT line to the line before the next one."""
    recs = []
    for line in lines:
        if line[:3] == b"PT ":
            recs.append([])
        elif recs:
            recs[-1].append(line)
    return recs


def field(rec, tag):
    """The lines of a field: the tag line and the continuation lines after it."""
    out = []
    for i, line in enumerate(rec):
        if line[:3] == tag:
            out.append(line[3:])
            for nxt in rec[i + 1:]:
                if nxt[:3] != b"   ":
                    break
                out.append(nxt[3:])
    return out


def expected_cr(recs):
    rows = []
    for k, rec in enumerate(recs, 1):
        refs = field(rec, b"CR ")
        i = 0
        while i < len(refs):
            t = refs[i].rstrip(b" ")
            if t.endswith(b", DOI") and i + 1 < len(refs):
                i += 1
                t += b" " + ltrim(refs[i].rstrip(b" "))
            at = t.find(b", DOI")
            if at >= 0:
                t = t[:at]
            t = t[:90].rstrip(b" ")
            if t and t[0] >= 32:
                rows.append((b"n%d" % k, t))
            i += 1
    return rows


def expected_cs(recs):
    rows = []
    for k, rec in enumerate(recs, 1):
        for n, line in enumerate(field(rec, b"C1 "), 1):
            t = line.rstrip(b" ")
            if b"[" in t:
                close = t.find(b"]")
                t = t[close + 1:] if close >= 0 else t
                t = ltrim(t).rstrip(b" ")
            t = ltrim(t)
            if t.rstrip(b" ").endswith(b"."):
                t = t.rstrip(b" ")[:-1]
            if t.rstrip(b" ") and t[0] >= 32:
                rows.append((b"n%d" % k, n, t))
    return rows


def table(name):
    return [dict(r) for r in DBF(name + ".dbf", encoding="latin1", char_decode_errors="strict")]


def enc(s):
    return (s or "").encode("latin1")


def expected_links(recs):
    af = [(enc(r["NR"]).rstrip(b" "), enc(r["AU"]).rstrip(b" "), int(r["AUNR"])) for r in table("af")]
    au = [(enc(r["NR"]).rstrip(b" "), enc(r["AU"]).rstrip(b" "), int(r["AUNR"])) for r in table("au")]
    af_keys = sorted(a.ljust(80, b" ") for _, a, _ in af)
    links = []
    for k, rec in enumerate(recs, 1):
        nr = b"n%d" % k
        for n, line in enumerate(field(rec, b"C1 "), 1):
            t = line.rstrip(b" ")
            if b"[" not in t:
                continue
            close = t.find(b"]")
            bracket = t[:close] if close >= 0 else b""
            for name in (bracket[1:] + b";").split(b";")[:-1]:
                name = ltrim(name)
                prefix = name[:80]
                first = next((key for key in af_keys if key.startswith(prefix)), None)
                if first is not None:
                    if first.rstrip(b" ") == name.rstrip(b" "):
                        links += [(nr, p, n) for r, a, p in af if r == nr and a == name.rstrip(b" ")]
                else:
                    key = name.rstrip(b" ").upper()
                    key = key[:key.find(b", ") + 3] if b", " in key else key[:3]
                    links += [(nr, p, n) for r, a, p in au if r == nr and a == key]
    return links


def check(sample, work):
    shutil.copy(os.path.join(samples_dir(), sample), os.path.join(work, "data.txt"))
    run = subprocess.run([BINARY], cwd=work, input=b"n x n\n", stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, timeout=900)
    problems = []
    if run.returncode != 0:
        problems.append("exit status %d: %s" % (run.returncode, run.stderr.decode("latin1")[-300:]))
    cwd = os.getcwd()
    os.chdir(work)
    try:
        recs = records(input_lines("data.txt"))
        cr = [(enc(r["NR"]).rstrip(b" "), enc(r["CR"]).rstrip(b" ")) for r in table("cr")]
        want = expected_cr(recs)
        if cr != want:
            bad = next(i for i in range(min(len(cr), len(want)) + 1) if i >= min(len(cr), len(want)) or cr[i] != want[i])
            problems.append("cr: %d rows, %d expected; first difference at row %d: %r / %r" % (
                len(cr), len(want), bad + 1, cr[bad] if bad < len(cr) else None, want[bad] if bad < len(want) else None))
        cs = [(enc(r["NR"]).rstrip(b" "), int(r["CSNR"]), enc(r["CS"])) for r in table("cs")]
        want = expected_cs(recs)
        if cs != want:
            diff = [(a, b) for a, b in zip(cs, want) if a != b][:1]
            problems.append("cs: %d rows, %d expected; %r" % (len(cs), len(want), diff))
        csau = [(enc(r["NR"]).rstrip(b" "), int(r["AFNR"]), int(r["CSNR"])) for r in table("csau")]
        want = expected_links(recs)
        if csau != want:
            problems.append("csau: %d rows, %d expected" % (len(csau), len(want)))
        for r in table("cr"):
            if r["COUNT"] != 1 or r["NNR"] != int(r["NR"][1:]):
                problems.append("cr row with count %r, nnr %r for %r" % (r["COUNT"], r["NNR"], r["NR"]))
                break
    finally:
        os.chdir(cwd)
    return problems


def main():
    exports = sample_exports()
    if not exports:
        print("skipped: no sample exports in " + samples_dir())
        return SKIP
    failed = False
    for path in exports:
        sample = os.path.basename(path)
        work = tempfile.mkdtemp(prefix="av_refs_")
        try:
            problems = check(sample, work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        print("%s: %s" % (sample, "; ".join(problems) if problems else "ok"))
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
