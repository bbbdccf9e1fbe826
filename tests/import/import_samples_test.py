"""The import on real Web of Science exports and on a small hand-written one, through the real
program: core has one row per record, and the single-line fields, the long fields and the person
tables equal the text of the input, read back with a dBASE reader (dbfread). Without sample
exports only the hand-written one is checked, and the test ends as skipped (exit 77) when it passes."""
import os
import re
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

SINGLE = {  # tag: (field, width or None for numbers)
    "LA": ("LA", 10), "DT": ("DT", 50), "SN": ("SN", 15), "PU": ("PU", 50), "TC": ("TC", None),
    "BP": ("BP", 10), "EP": ("EP", 10), "PG": ("PG", 3), "J9": ("J9", 40), "PY": ("PY", 10),
    "PD": ("PD", 10), "VL": ("VL", 10), "IS": ("IS", 5), "UT": ("UT", 30), "PM": ("PMID", 10),
    "RP": ("RP", 254), "NR": ("NREF", None), "GA": ("GA", 10), "Z9": ("Z9", None),
    "U1": ("U1", None), "U2": ("U2", None), "DI": ("DOI", 90),
}
LONG = {"TI": ("TI", 254), "SO": ("SO", 154), "SE": ("SE", 154), "SC": ("SC", 254), "WC": ("WC", 254),
        "DE": ("DE", 254), "ID": ("ID", 254), "FU": ("FU", 254), "FX": ("FX", 254)}
PERSONS = ("AU", "AF", "EM")

HAND_WRITTEN = (
    "FN Clarivate Analytics Web of Science\nVR 1.0\n"
    "PT J\nAU Smith, J\n   Doe, A\nAF Smith, John\n   Doe, Anne\n"
    "TI A title that wraps onto a second line of the export and runs on for "
    + "quite some way, " * 12 + "\n   and ends here\n"
    "SO JOURNAL OF\n   TESTS\nLA English\nDT Article\n"
    "DE  alpha; beta\n   gamma\nAB " + "An abstract sentence that goes on. " * 60 + "\n"
    "FU Fund " + "x" * 300 + "\n   more funding\nEM a@b.org; " + "c" * 240 + "@d.org\n"
    "PY  2010\nPG 1234\nTC 7\nRP Smith, J (corresponding author), " + "Street " * 40 + "\nER\n\n"
    "PT J\nPT B\nAU Solo, X\nTI Short\nER\nEF\n"
).encode("latin-1")


def strip(text):
    return text.rstrip(b" ")


def logical_lines(raw):
    raw = raw.replace(b"\xef\xbb\xbf", b"")
    if raw[:2] in (b"\xff\xfe", b"\xfe\xff"):
        raw = raw[2:]
    return re.split(rb"\r\n|\n|\r", raw)


def val(text):
    m = re.match(rb"\s*(-?\d+)", text)
    return int(m.group(1)) if m else 0


def expected_records(raw):
    """Per record: single-line values, long-field texts, person lines, from the input's lines."""
    lines = logical_lines(raw)
    start = next((i for i, l in enumerate(lines) if b"PT" in l[:3]), len(lines))
    records = []
    i = start + 1
    current = None

    def new_record():
        return {"single": {}, "long": {}, "persons": {t: [] for t in PERSONS}, "ab": None, "fu_long": None,
                "fx_long": None}

    current = new_record()
    records.append(current)
    while i < len(lines):
        line = lines[i]
        tag = line[:3].decode("latin-1")
        text = line[3:]
        if tag == "PT ":
            current = new_record()
            records.append(current)
            i += 1
            continue
        t = tag[:2]
        if tag[2:] == " " and t in SINGLE:
            current["single"][t] = text
        if tag[2:] == " " and (t in LONG or t == "AB"):
            acc = text
            conts = 0
            i += 1
            while i < len(lines) and lines[i][:3] == b"   ":
                acc = strip(acc) + b" " + lines[i][3:]
                conts += 1
                if t == "TI":
                    acc = acc.replace(b"||| ", b"")
                i += 1
            if t in ("DE", "ID") and conts:
                acc = acc[:254].lstrip(b" \t\r\n")
            current["long"][t] = acc
            if t == "AB":
                current["ab"] = strip(acc)
            if t in ("FU", "FX") and conts:
                current[t.lower() + "_long"] = strip(acc)
            continue
        if tag[2:] == " " and t in PERSONS:
            current["persons"][t].append(strip(text)[:80])
            i += 1
            while i < len(lines) and lines[i][:3] == b"   ":
                current["persons"][t].append(strip(lines[i][3:])[:80])
                i += 1
            continue
        i += 1
    # A PT line that is the very last line gets no row.
    if lines and lines[-1][:3] == b"PT " or (len(lines) > 1 and lines[-1] == b"" and lines[-2][:3] == b"PT "):
        records.pop()
    return records, start < len(lines)


def table(folder, name):
    return list(dbfread.DBF(os.path.join(folder, name + ".dbf"), encoding="latin-1", raw=True,
                            char_decode_errors="strict"))


def check(name, raw, binary):
    failures = []
    folder = tempfile.mkdtemp(prefix="av_samples_")
    try:
        with open(os.path.join(folder, "data.txt"), "wb") as f:
            f.write(raw)
        run = subprocess.run([binary], cwd=folder, input=b"n x" + b"\x1b" * 12, capture_output=True, timeout=600)
        for t in ("core", "au", "af", "em"):
            if not os.path.exists(os.path.join(folder, t + ".dbf")):
                return [f"{name}: {t}.dbf missing (exit {run.returncode}): {run.stderr[-500:]!r}"]
        records, any_record = expected_records(raw)
        if not any_record:
            records = []
        core = table(folder, "core")
        memo = [{f: (r[f] or "").encode("latin-1") for f in ("AB", "FU_LONG", "FX_LONG")}
                for r in dbfread.DBF(os.path.join(folder, "core.dbf"), encoding="latin-1")]
        if len(core) != len(records):
            return [f"{name}: core has {len(core)} rows, the input {len(records)} records"]
        for k, (row, rec) in enumerate(zip(core, records), start=1):
            def expect(field, got, want):
                if got != want:
                    at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want))) \
                        if isinstance(got, bytes) else 0
                    failures.append(f"{name} n{k} {field} at {at}: {got[at - 20:at + 60]!r} != {want[at - 20:at + 60]!r}")
            expect("NR", strip(row["NR"]), b"n%d" % k)
            for tag, (field, width) in SINGLE.items():
                text = rec["single"].get(tag, b" ")
                if width is None:
                    expect(field, val(row[field]), val(text))
                else:
                    if tag == "RP":
                        text = text.replace(b"|||", b"")
                    expect(field, strip(row[field]), strip(text[:width]))
            for tag, (field, width) in LONG.items():
                text = rec["long"].get(tag, rec["single"].get("DE", b" ") if tag == "DE" else b" ")
                expect(field, strip(row[field]), strip(text[:width]))
            expect("AB", strip(memo[k - 1]["AB"]), rec["ab"] or b"")
            expect("FU_LONG", memo[k - 1]["FU_LONG"], rec["fu_long"] or b"")
            expect("FX_LONG", memo[k - 1]["FX_LONG"], rec["fx_long"] or b"")
        for tag in PERSONS:
            got = [(strip(r["NR"]), strip(r["AU"]), int(r["AUNR"])) for r in table(folder, tag.lower())]
            want = [(b"n%d" % k, text, n) for k, rec in enumerate(records, start=1)
                    for n, text in enumerate(rec["persons"][tag], start=1)]
            if got != want:
                diff = next(((g, w) for g, w in zip(got, want) if g != w), (len(got), len(want)))
                failures.append(f"{name} {tag.lower()}: {len(got)} rows, {len(want)} expected; first difference {diff!r}")
        return failures
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    binary = sys.argv[1]
    inputs = [("hand-written", HAND_WRITTEN)]
    exports = sample_exports()
    for path in exports:
        with open(path, "rb") as fh:
            inputs.append((os.path.basename(path), fh.read()))
    if not exports:
        print("no sample exports in", samples_dir(), "- checking the hand-written export only")
    failures = []
    for name, raw in inputs:
        found = check(name, raw, binary)
        print(f"{name}: {'ok' if not found else str(len(found)) + ' differences'}")
        failures += found
    for f in failures[:40]:
        print(f)
    if failures:
        return 1
    return 0 if exports else SKIP


if __name__ == "__main__":
    sys.exit(main())
