"""Tab-delimited exports and repeated records, through the real program.

- The real pair of the same 325 records in both formats: every file of the two runs equal, but for
  what the tab form cannot hold (the export header's lines and an abstract's paragraph breaks: the
  line table from the first abstract with paragraphs on, and the trailing blanks of the abstracts'
  memos, whose pieces end elsewhere once the lines before them are shorter).
- The real tab-delimited exports: every record and cited reference read, without a warning.
- The Plain Text samples written in the tab-delimited form by Web of Science's rules (UTF-8 and
  UTF-16, CR LF, LF and CR, rows with one TAB more), and that form written back as Plain Text by the
  same rules: the two runs give the same files; values holding TABs and quotes survive the round trip.
- Exports joined with overlapping records, in both formats: the run equals the run on the file without
  the repeats; duplicates.txt lists them, and the run says how many there were.
Arguments: the arcvane binary and the source folder. Skipped parts say so; without any sample folder the
test ends as skipped (exit 77) after the parts that need none.
"""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.join(sys.argv[2], "tests", "support"))
sys.path.insert(0, os.path.join(sys.argv[2], "tools"))
import runs  # noqa: E402
import tab_export  # noqa: E402
from samples import SKIP, sample_exports, tab_samples_dir  # noqa: E402

if runs.dbfread is None:
    print("python3-dbfread is missing (configure with -DPython3_EXECUTABLE=/usr/bin/python3)")
    sys.exit(SKIP)

BINARY = sys.argv[1]
KEYS = b"nxy\r"  # import, the wait key, the export at threshold 1
failures = []
skipped = []


def check(label, condition, detail=""):
    if not condition:
        failures.append(f"{label}: {detail}"[:1500])


def run_on(data, base, name):
    """Runs the program on the bytes as data.txt in base/name; returns (folder, stderr)."""
    folder = os.path.join(base, name)
    os.makedirs(folder)
    with open(os.path.join(folder, "data.txt"), "wb") as f:
        f.write(data)
    status, out, err = runs.run(BINARY, folder, KEYS)
    check(f"{name}: exit status", status == 0, err[-500:])
    return folder, err


def outputs(folder):
    """Every file the run left, those of maps/ too, but its input, data2.txt and steps.txt (which
    holds the input's fingerprint): bytes, the dates of table headers blanked and the folder's path
    taken out of mtrx.sps."""
    files = {}
    for root, _, names in os.walk(folder):
        for base in sorted(names):
            name = os.path.relpath(os.path.join(root, base), folder)
            if name in ("data.txt", "data2.txt", "steps.txt"):
                continue
            with open(os.path.join(folder, name), "rb") as f:
                files[name] = f.read()
    for name, data in files.items():
        if name == "report.html":  # the run's warnings aside, which repeats add to
            data = re.sub(rb'<section id="warnings">.*?</section>\n', b"", data, flags=re.S)
        if name.endswith(".dbf") and len(data) >= 4:
            data = data[:1] + b"\0\0\0" + data[4:]
        files[name] = data.replace(os.fsencode(folder), b"FOLDER")
    return files


def same_outputs(label, a, b, skip=()):
    fa, fb = outputs(a), outputs(b)
    check(f"{label}: the same files", sorted(set(fa) - set(skip)) == sorted(set(fb) - set(skip)),
          f"{sorted(set(fa) ^ set(fb))}")
    differ = [name for name in fa if name in fb and name not in skip and fa[name] != fb[name]]
    check(f"{label}: equal files", not differ, f"differ: {differ}")


def records(plain):
    """The head, the records and the tail of Plain Text bytes of one export: each record from its PT
    line up to the next PT line or the export's EF line."""
    starts = [k for k in range(len(plain)) if plain.startswith(b"PT ", k) and (k == 0 or plain[k - 1] in b"\r\n")]
    ef = plain.rfind(b"EF")
    ends = starts[1:] + [ef if ef > starts[-1] else len(plain)]
    return plain[:starts[0]], [plain[a:b] for a, b in zip(starts, ends)], plain[ends[-1]:]


def ut_of(record):
    for line in record.replace(b"\r", b"\n").split(b"\n"):
        if line.startswith(b"UT "):
            return line[3:].strip()
    return None


def tab_samples():
    folder = tab_samples_dir()
    if not os.path.isdir(folder):
        return {}
    return {name: os.path.join(folder, name) for name in os.listdir(folder) if name.endswith(".txt")}


def check_pair(base, samples):
    plain_path = samples.get("clarivate-plain-bom-lf-325-pair.txt")
    tab_path = samples.get("clarivate-tab-bom-lf-325-pair.txt")
    if not plain_path or not tab_path:
        skipped.append("the pair of the same 325 records is not in " + tab_samples_dir())
        return
    with open(plain_path, "rb") as f:
        plain = f.read()
    with open(tab_path, "rb") as f:
        tab = f.read()
    a, _ = run_on(plain, base, "pair-plain")
    b, err = run_on(tab, base, "pair-tab")
    check("pair: no warning about the tab file", b"data.txt, line" not in err, err[-500:])
    lossy = {"data.dbf", "core.dbf", "core.dbt", "core_lcs.dbf", "core_lcs.dbt"}
    same_outputs("pair", a, b, skip=lossy)
    for table in ("core", "core_lcs"):
        # Read with their memos: their block numbers differ where a memo before them is longer.
        ra, rb = (list(runs.dbfread.DBF(os.path.join(f, table + ".dbf"), encoding="latin-1")) for f in (a, b))
        check(f"pair: {table} rows", len(ra) == len(rb) == 325, f"{len(ra)}, {len(rb)}")
        for k, (x, y) in enumerate(zip(ra, rb)):
            x = {f: (v.rstrip(" ") if f == "AB" and v else v) for f, v in x.items()}
            y = {f: (v.rstrip(" ") if f == "AB" and v else v) for f, v in y.items()}
            check(f"pair: {table} row {k + 1}", x == y, str([f for f in x if x[f] != y.get(f)]))
    # The line table: FN and VR lines are written as in the Plain Text file; an abstract of several
    # paragraphs is one line in the tab form, so the rows agree up to the first of them.
    la, lb = runs.rows(a, "data"), runs.rows(b, "data")
    first = next((k for k, (x, y) in enumerate(zip(la, lb)) if x != y), len(la))
    tags = [row["FIELDN"] for row in la[max(0, first - 5):first]]
    check("pair: the line table agrees up to the first abstract with paragraphs",
          1000 < first < len(la) and b"AB " in tags, f"row {first}: {tags}")


# The records of each real tab-delimited export and the cited references they hold (the folder's README).
REAL = {
    "clarivate-tab-utf16-crlf-3-withcr.txt": (3, 125),
    "clarivate-tab-bom-crlf-54-69cols.txt": (54, 1809),
    "clarivate-tab-bom-lf-325-pair.txt": (325, 10576),
    "clarivate-tab-bom-cr-10-mac.txt": (10, 826),
    "clarivate-tab-bom-crlf-71-2026.txt": (71, 0),
}


def check_real_tab(base, samples):
    for name, (count, refs) in REAL.items():
        if name not in samples:
            skipped.append(f"{name} is not in {tab_samples_dir()}")
            continue
        with open(samples[name], "rb") as f:
            folder, err = run_on(f.read(), base, "real-" + name)
        check(f"{name}: no warning about the file", b"data.txt, line" not in err, err[-500:])
        check(f"{name}: records", len(runs.rows(folder, "core")) == count, str(len(runs.rows(folder, "core"))))
        check(f"{name}: cited references", len(runs.rows(folder, "cr")) == refs, str(len(runs.rows(folder, "cr"))))
        for problem in runs.consistency_problems(folder):
            check(name, False, problem)


def is_utf8(data):
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def check_round_trip(base, plain_paths):
    """Each sample in the tab form, and that form back in Plain Text by the same rules: same files."""
    variants = [{}, {"utf16": True}, {"line_end": b"\r"}, {"extra_tab": True, "line_end": b"\r\n"}]
    for k, path in enumerate(plain_paths):
        name = os.path.basename(path)
        with open(path, "rb") as f:
            plain = f.read()
        for v, options in enumerate([{}] + [variants[1 + k % 3]]):
            if options.get("utf16") and not is_utf8(plain):
                options = {"line_end": b"\r"}
            tab = tab_export.tab_form(plain, **options)
            label = f"{name} {sorted(options) or 'as it is'}"
            a, _ = run_on(tab_export.plain_form(tab), base, f"rt{k}-{v}-plain")
            b, err = run_on(tab, base, f"rt{k}-{v}-tab")
            check(f"{label}: no warning about the tab file", b"data.txt, line" not in err, err[-500:])
            same_outputs(label, a, b)
    # A recent export in the rules' own layout is the same file after the round trip, so both runs
    # equal the run on the sample itself.
    for path in plain_paths:
        if os.path.basename(path) == "clarivate-bom-lf-1rec.txt":
            with open(path, "rb") as f:
                plain = f.read()
            tab = tab_export.tab_form(plain)
            check("1rec: the round trip gives the file back", tab_export.plain_form(tab) == plain)
            same_outputs("1rec: sample and tab form", run_on(plain, base, "one-plain")[0], run_on(tab, base, "one-tab")[0])


HAND = (b"\xef\xbb\xbfFN Clarivate Analytics Web of Science\nVR 1.0\n"
        b"PT J\nAU Smith, J\n   Doe, A\nAF Smith, John\n   Doe, Anne\nTI A title\twith a TAB and \"quotes\"\n"
        b"SO JOURNAL OF TESTS\nLA English\nDT Article\nAB He said \"yes\";\tthen left.\n"
        b"C1 [Smith, John; Doe, Anne] Univ X, Dept Y, Paris, France.\n   Univ Z, Rome, Italy.\n"
        b"CR Smith J, 2001, J TESTS, V1, P1\n   Doe A, 1999, J OTHER, V2, P3\nNR 2\nPY 2001\nUT WOS:000000000000001\n"
        b"ER\n\nPT J\nAU Doe, A\nTI \"A title in quotes\"\nSO JOURNAL OF TESTS\nCR Smith J, 2001, J TESTS, V1, P1\n"
        b"PY 2002\nUT WOS:000000000000002\nER\n\nEF")


def check_tabs_and_quotes(base):
    for k, options in enumerate(({}, {"utf16": True}, {"line_end": b"\r"})):
        tab = tab_export.tab_form(HAND, **options)
        label = f"TABs and quotes {sorted(options)}"
        if not options:
            check(f"{label}: quoted in the tab form", b'"A title\twith a TAB and ""quotes"""' in tab, repr(tab[:300]))
        back = tab_export.plain_form(tab)
        want = HAND if not options.get("line_end") else HAND.replace(b"\n", options["line_end"])
        check(f"{label}: back to the same Plain Text", back == want, repr(back[:300]))
        same_outputs(label, run_on(want, base, f"hand-plain-{k}")[0], run_on(tab, base, f"hand-tab-{k}")[0])


def check_joined(base, plain_paths):
    """Two overlapping pieces of a sample joined: the run equals the run without the repeats."""
    path = next((p for p in plain_paths if os.path.basename(p) == "wok-bom-crlf-192.txt"), None)
    if path is None:
        skipped.append("wok-bom-crlf-192.txt is not among the Plain Text samples")
        return
    with open(path, "rb") as f:
        head, parts, tail = records(f.read())
    first, second = parts[:120], parts[80:]
    repeats = [ut_of(p) for p in second if ut_of(p) in {ut_of(q) for q in first}]
    end = tail if tail.endswith(b"\n") else tail + b"\r\n"
    joined = head + b"".join(first) + end + head + b"".join(second) + tail
    without = head + b"".join(first) + end + head + b"".join(p for p in second if ut_of(p) not in repeats) + tail
    a, err = run_on(joined, base, "joined-plain")
    b, err_b = run_on(without, base, "without-plain")
    same_outputs("joined Plain Text exports", a, b, skip={"duplicates.txt"})
    with open(os.path.join(a, "duplicates.txt"), "rb") as f:
        listed = f.read()
    check("joined: duplicates.txt lists the repeats", listed == b"".join(ut + b"\r\n" for ut in repeats),
          repr(listed[:200]))
    check("joined: 40 repeats", len(repeats) == 40, str(len(repeats)))
    warning = (b"data.txt: 40 records left out, each a repeat of an earlier record (the same UT, or the same DOI "
               b"where there is no UT); their UTs are listed in duplicates.txt.")
    check("joined: the warning", warning in err, err[-600:])
    with open(os.path.join(a, "report.html"), "rb") as f:
        check("joined: the report repeats the warning", b"40 records left out" in f.read())
    check("without repeats: no duplicates.txt", not os.path.exists(os.path.join(b, "duplicates.txt")))
    check("without repeats: no warning", b"left out" not in err_b, err_b[-300:])

    # The same pieces as two tab-delimited exports joined, the second with its header and mark.
    piece = lambda ps: tab_export.tab_form(head + b"".join(ps) + tail)  # noqa: E731
    tab_joined = piece(first) + piece(second)
    tab_without = piece(first) + piece([p for p in second if ut_of(p) not in repeats])
    c, err_c = run_on(tab_joined, base, "joined-tab")
    d, _ = run_on(tab_without, base, "without-tab")
    same_outputs("joined tab-delimited exports", c, d, skip={"duplicates.txt"})
    with open(os.path.join(c, "duplicates.txt"), "rb") as f:
        check("joined tab: duplicates.txt", f.read() == listed)
    line = 1 + 120 + 1
    mark = b"data.txt, line %d: a byte-order mark inside the file (where two exports were joined) was removed." % line
    check("joined tab: the mark's warning", mark in err_c, err_c[-600:])


with tempfile.TemporaryDirectory(prefix="arcvane-tab-") as base:
    check_tabs_and_quotes(base)
    plain_paths = sample_exports()
    samples = tab_samples()
    if not samples:
        skipped.append("no tab-delimited samples in " + tab_samples_dir())
    check_pair(base, samples)
    check_real_tab(base, samples)
    if plain_paths:
        check_round_trip(base, plain_paths)
        check_joined(base, plain_paths)
    else:
        skipped.append("no Plain Text samples")

for line in failures:
    print("FAIL", line)
for line in skipped:
    print("skipped:", line)
if failures:
    sys.exit(1)
sys.exit(SKIP if not plain_paths and not samples else 0)
