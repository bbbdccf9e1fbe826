"""Runs the real program on malformed inputs: the small files of tests/import/malformed and big ones
made here (one 10 MB line, 20,000 author lines, a CR field of 50,000 references, random bytes).

Every run must end: with exit status 0 and consistent tables (one core row per record start of the
line table, every row of a record table naming an existing record) and the expected record count,
or, where a number overflows its field, with the data width error dialogue (Default keeps the
asterisks; Quit ends with status 1 and the message on standard error).
Arguments: the arcvane binary and the source folder.
"""
import os
import random
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(sys.argv[2], "tests", "support"))
import runs  # noqa: E402

if runs.dbfread is None:
    print("python3-dbfread is missing (configure with -DPython3_EXECUTABLE=/usr/bin/python3)")
    sys.exit(77)

BINARY = sys.argv[1]
FIXTURES = os.path.join(sys.argv[2], "tests", "import", "malformed")
NO_RECORDS = b'data.txt holds no records in the Plain Text format (no line begins with "PT ").'
# Import, the wait key, then decline the export.
KEYS = b"nxn"
HEADER = b"FN Clarivate Analytics Web of Science\nVR 1.0\n"
SECOND = b"PT J\nAU Second, R\nPY 2002\nCR Other A, 1990, J X, V1, P1\nER\nEF\n"


def long_line(tag):
    return HEADER + b"PT J\nAU Long, L\n" + tag + b" " + b"x" * (10 * 1024 * 1024) + b"\nER\n" + SECOND


def many_authors():
    return HEADER + b"PT J\nAU A0\n" + b"".join(b"   A%d\n" % k for k in range(1, 20000)) + b"PY 2001\nER\n" + SECOND


def many_references():
    refs = b"\n   ".join(b"Ref%d, %d, J%d, V%d, P%d" % (k, 1900 + k % 100, k % 50, k, k) for k in range(50000))
    return HEADER + b"PT J\nAU Refs, R\nPY 2001\nCR " + refs + b"\nER\n" + SECOND


def random_bytes():
    rng = random.Random(8)
    return bytes(rng.randrange(256) for _ in range(20000))


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


# name, input bytes, records expected in core, words that must stand in the au table,
# whether the "no records" warning is expected.
CASES = [
    ("empty file", lambda: b"", 0, [], True),
    ("random bytes", random_bytes, None, [], None),
    ("no PT line", lambda: fixture("no_pt.txt"), 0, [], True),
    ("lower-case tags", lambda: fixture("lower_tags.txt"), 0, [], True),
    ("UTF-16 file", lambda: fixture("utf16le.txt"), 3, [b"Jones, K"], False),
    ("LF line ends", lambda: fixture("lf_only.txt"), 3, [b"Jones, K"], False),
    ("CR LF line ends", lambda: fixture("crlf.txt"), 3, [b"Jones, K"], False),
    ("CR line ends", lambda: fixture("cr_only.txt"), 3, [b"Jones, K"], False),
    ("LF and CR LF line ends", lambda: fixture("mixed_ends.txt"), 3, [b"Jones, K"], False),
    # A lone CR in a chunk that holds a CR LF pair stays a byte of its line, so lines run together
    # there and records are lost; the tables must still agree with the line table.
    ("CR, LF and CR LF line ends", lambda: fixture("cr_and_crlf.txt"), None, [b"Smith, J"], False),
    ("NUL bytes", lambda: fixture("nul_bytes.txt"), 2, [b"Sm\0ith, J"], False),
    ("record cut off", lambda: fixture("cut_record.txt"), 2, [b"Jones, K"], False),
    ("PT as last line", lambda: fixture("pt_last_line.txt"), 2, [], False),
    ("first tag only holds PT", lambda: fixture("loose_first_tag.txt"), 2, [b"First, A"], False),
    ("Latin-1 text", lambda: fixture("latin1.txt"), 2, ["Müller, J".encode("latin-1")], False),
    ("UTF-8 text", lambda: fixture("utf8.txt"), 2, ["Müller, J".encode()], False),
    ("10 MB abstract line", lambda: long_line(b"AB"), 2, [b"Long, L"], False),
    ("10 MB title line", lambda: long_line(b"TI"), 2, [b"Long, L"], False),
    ("10 MB untagged line", lambda: long_line(b"  "), 2, [b"Long, L"], False),
    ("CR field of 50,000 references", many_references, 2, [b"Refs, R"], False),
]

failures = []


def check(label, condition, detail=""):
    if not condition:
        failures.append(f"{label}: {detail}"[:800])


def import_in(folder, data, keys=KEYS):
    with open(os.path.join(folder, "data.txt"), "wb") as f:
        f.write(data)
    return runs.run(BINARY, folder, keys)


for label, make, records, au_words, warned in CASES:
    with tempfile.TemporaryDirectory(prefix="arcvane-malformed-") as folder:
        status, out, err = import_in(folder, make())
        check(f"{label}: exit status 0", status == 0, err[-400:])
        if status != 0:
            continue
        for problem in runs.consistency_problems(folder):
            check(label, False, problem)
        core = runs.rows(folder, "core")
        if records is not None:
            check(f"{label}: core rows", len(core) == records, f"{len(core)} rows, want {records}")
        au = [row["AU"].rstrip(b" ") for row in runs.rows(folder, "au")]
        for word in au_words:
            check(f"{label}: au holds {word!r}", word in au, repr(au[:6]))
        if warned is not None:
            check(f"{label}: no-records warning", (NO_RECORDS in err) == warned, err[-400:])
        for net in ("mtrx.net", "lcs.net"):
            with open(os.path.join(folder, net), "rb") as f:
                check(f"{label}: {net} starts with its vertices", f.read(9) == b"*Vertices", net)

# The first pass takes cited references line by line: every one of the 50,000 lines is a cr row.
with tempfile.TemporaryDirectory(prefix="arcvane-malformed-") as folder:
    status, out, err = import_in(folder, many_references())
    cr = [row for row in runs.rows(folder, "cr") if row["NR"].rstrip(b" ") == b"n1"]
    check("50,000 references: cr rows of the first record", len(cr) == 50000, f"{len(cr)} rows")

# 20,000 author lines: aunr (N 4) overflows from the 10,000th line on. Each overflow shows the
# data width error; Default keeps the asterisks and the run goes on.
OVERFLOWS = 20000 - 9999
with tempfile.TemporaryDirectory(prefix="arcvane-malformed-") as folder:
    status, out, err = import_in(folder, many_authors(), b"nx" + b"d" * OVERFLOWS + b"n")
    check("20,000 authors, Default: exit status 0", status == 0, err[-400:])
    check("20,000 authors: one dialogue per overflow", out.count(b"Data width error") == OVERFLOWS,
          str(out.count(b"Data width error")))
    if status == 0:
        for problem in runs.consistency_problems(folder):
            check("20,000 authors", False, problem)
        au = [row for row in runs.rows(folder, "au") if row["NR"].rstrip(b" ") == b"n1"]
        check("20,000 authors: one au row per line", len(au) == 20000, str(len(au)))
        numbers = [row["AUNR"] for row in au]
        check("20,000 authors: aunr up to 9999", numbers[9998] == b"9999", repr(numbers[9998]))
        check("20,000 authors: asterisks kept", all(n == b"****" for n in numbers[9999:]),
              repr(sorted(set(numbers[9999:]))[:3]))

# The same input with the keys ending at the first overflow: Quit, status 1, the message on stderr.
with tempfile.TemporaryDirectory(prefix="arcvane-malformed-") as folder:
    status, out, err = import_in(folder, many_authors(), b"nx")
    check("20,000 authors, Quit: exit status 1", status == 1, err[-400:])
    check("20,000 authors, Quit: message", err.startswith(b"\r\nError DBFNTX/1021  Data width error: aunr")
          or err.startswith(b"\r\nError DBFNTX/1021  Data width error: AUNR"), err[:200])

if failures:
    print("\n".join(failures))
    sys.exit(1)
print(f"{len(CASES) + 3} malformed inputs handled")
