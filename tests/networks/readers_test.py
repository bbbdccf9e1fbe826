"""The whole run on every sample export, driven through standard input, with the outputs checked
by other programs' readers: igraph and networkx for the networks, dbfread for the tables, PSPP for
the SPSS files. The first run makes the export, so its lcs.net is the one written after cr1 was
renumbered back; a second run on the tables already there declines the export and must write the
same networks and leave the SPSS files as they were.

Usage: readers_test.py <arcvane binary> <source dir>. Exit 77 when a reader or the samples are missing.
Needs Debian's python3-igraph, python3-networkx, python3-dbfread and pspp.
"""
import collections
import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(sys.argv[2], "tools"))
from samples import SKIP, sample_exports, samples_dir  # noqa: E402

try:
    import igraph
    import networkx
    from dbfread import DBF
except ImportError as e:
    print(f"skipped: a reader is missing ({e})")
    sys.exit(SKIP)

FIRST_RUN_KEYS = b"n" + b" " + b"y" + b"1\r"  # import, the wait key, continue, threshold 1
SECOND_RUN_KEYS = b"y" + b"n"                 # tables already there, export declined
OUTPUTS = ["mtrx.net", "lcs.net", "mtrx.txt", "mtrx.sps"]
TABLES = ["core", "cr", "cr1", "core_lcs", "cr1_lcs", "cr_lcs", "cr_lcs2", "au", "af", "em", "cs",
          "csau", "rp", "de", "id", "wc", "wc10"]


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def rows(folder, table, fields):
    """The raw bytes of the named fields, full width, for every row in record order."""
    t = DBF(os.path.join(folder, table + ".dbf"), raw=True, lowernames=True)
    return [tuple(r[f] for f in fields) for r in t]


def without_cut_character(text):
    """The text without a UTF-8 character that a field width cut at its very end."""
    try:
        text.decode("utf-8")
    except UnicodeDecodeError as e:
        if e.reason == "unexpected end of data":
            return text[:e.start]
    return text


def label(text):
    """A label as the outputs write it: trailing blanks and a cut character dropped."""
    return without_cut_character(text.rstrip(b" "))


def run(binary, folder, keys):
    p = subprocess.run([binary], cwd=folder, input=keys, capture_output=True, timeout=900)
    check(p.returncode == 0, f"exit status {p.returncode}; stderr: {p.stderr[-500:]!r}")
    return p


def read_igraph_labels(g):
    return [v.encode("utf-8") for v in g.vs["id"]]


def check_two_mode(folder, core, refs, distinct):
    C, R = len(core), len(distinct)
    text_order = sorted(set(t for _, t in refs))
    check([t for t, _, _ in distinct] == text_order, "cr1 is not the distinct texts of cr in byte order")
    counts = collections.Counter(t for _, t in refs)
    for i, (text, vrecno, freq) in enumerate(distinct, 1):
        check(int(vrecno) == i, f"cr1 row {i}: vrecno {vrecno!r}")
        check(int(freq) == counts[text], f"cr1 row {i}: freq {freq!r}, cited {counts[text]} times")
    g = igraph.Graph.Read_Pajek(os.path.join(folder, "mtrx.net"))
    check(g.vcount() == C + R and g.ecount() == len(refs), f"mtrx.net: {g.vcount()} vertices, {g.ecount()} arcs")
    check(g.vs["type"] == [False] * C + [True] * R, "mtrx.net: the two-mode split")
    want = [label(k).replace(b'"', b"'") for (k,) in core] + [label(t).replace(b'"', b"'") for t, _, _ in distinct]
    got = read_igraph_labels(g)
    bad = [i for i, (a, b) in enumerate(zip(got, want)) if a != b]
    check(not bad, f"mtrx.net: label of vertex {bad[0] + 1 if bad else 0} is {got[bad[0]] if bad else ''!r}")
    vertex = {t: C + i for i, t in enumerate(text_order)}
    arcs = [(int(nr[1:].strip()) - 1, vertex[t]) for nr, t in refs]
    check(g.get_edgelist() == arcs, "mtrx.net: the arcs are not the rows of cr")


def expected_within_set(core, refs):
    """Arcs of lcs.net worked out from the tables: a reference, lower-cased, equal to a record's
    lower-cased key points to the first record in key order whose key begins with the text."""
    keys = [k.lower() for (k,) in core]
    trimmed = set(k.rstrip(b" ") for k in keys)
    ordered = sorted((k, i) for i, k in enumerate(keys))
    citations = sorted(((t.lower(), n) for n, (nr, t) in enumerate(refs) if t.lower().rstrip(b" ") in trimmed))
    arcs = []
    for text, n in citations:
        wanted = text.rstrip(b" ")
        target = next(i for k, i in ordered if k.startswith(wanted))
        arcs.append((int(refs[n][0][1:].strip()) - 1, target))
    return arcs


def check_within_set(folder, core, refs):
    path = os.path.join(folder, "lcs.net")
    g = igraph.Graph.Read_Pajek(path)
    check(g.vcount() == len(core), f"lcs.net: {g.vcount()} vertices for {len(core)} records")
    got = read_igraph_labels(g)
    want = [label(k.lower()).replace(b'"', b"'") for (k,) in core]
    check(got == want, "lcs.net: the labels are not the lower-cased keys")
    arcs = expected_within_set(core, refs)
    check(g.get_edgelist() == arcs, f"lcs.net: {g.ecount()} arcs, expected {len(arcs)}")
    nx = networkx.read_pajek(path)
    check(nx.number_of_edges() == len(arcs), "networkx: arc count of lcs.net")
    check(nx.number_of_nodes() == len(set(want)), "networkx: vertex count of lcs.net")
    check(len(rows(folder, "cr_lcs2", ["nr"])) == len(arcs), "cr_lcs2: one row per within-set citation")


def check_matrix(folder, core, refs, distinct):
    kept = [t for t, _, freq in distinct if int(freq) > 1]
    column = {t: j for j, t in enumerate(kept)}
    lines = open(os.path.join(folder, "mtrx.txt"), "rb").read().split(b"\r\n")
    check(len(lines) == len(core), f"mtrx.txt: {len(lines)} lines for {len(core)} records")
    cited = collections.defaultdict(set)
    for nr, t in refs:
        if t in column:
            cited[int(nr[1:].strip()) - 1].add(column[t])
    for i, line in enumerate(lines):
        want = b"".join(b"1" if j in cited[i] else b"0" for j in range(len(kept)))
        check(line == want, f"mtrx.txt line {i + 1}")
    syntax = open(os.path.join(folder, "mtrx.sps"), "rb").read().split(b"\r\n")
    d = (os.path.realpath(folder) + "/mtrx.").encode().replace(b"'", b"''")
    k = str(len(kept)).encode()
    check(syntax[0] == b"Data list file= '" + d + b"txt'  / v1 to v" + k + b" 1-" + k + b" .", f"{syntax[0]!r}")
    check(syntax[-2:] == [b".", b"Save outfile =  '" + d + b"sav'."], f"{syntax[-2:]!r}")
    check(len(syntax) == len(kept) + 4, "mtrx.sps: one label line per kept reference")
    if not kept:
        return
    p = subprocess.run(["pspp", "mtrx.sps"], cwd=folder, capture_output=True, timeout=600)
    check(p.returncode == 0, f"pspp mtrx.sps: {p.stdout[-800:]!r}")
    info = os.path.join(folder, "info.sps")
    with open(info, "w") as f:
        f.write("SYSFILE INFO FILE='mtrx.sav'.\nGET FILE='mtrx.sav'.\nDISPLAY DICTIONARY.\n")
    p = subprocess.run(["pspp", "-O", "format=csv", "info.sps"], cwd=folder, capture_output=True, timeout=600)
    check(p.returncode == 0, "pspp could not read mtrx.sav")
    out = p.stdout.decode("utf-8", "replace")
    check(f"Cases,{len(core)}" in out, "mtrx.sav: one case per record")
    check(f"Variables,{len(kept)}" in out, "mtrx.sav: k variables")
    dictionary = out[out.rindex("Table: Variables"):]
    labels = {r[0]: r[2] for r in csv.reader(io.StringIO(dictionary)) if len(r) > 2 and r[0].startswith("v")}
    for j, t in enumerate(kept, 1):
        want = label(t).decode("utf-8", "replace")
        check(labels.get(f"v{j}") == want, f"mtrx.sav: label of v{j} is {labels.get(f'v{j}')!r}, not {want!r}")


def check_sample(binary, sample, scratch):
    folder = os.path.join(scratch, os.path.basename(sample))
    os.mkdir(folder)
    shutil.copy(sample, os.path.join(folder, "data.txt"))
    run(binary, folder, FIRST_RUN_KEYS)
    for name in OUTPUTS + ["wc10.vec", "batch.txt", "abstract.txt", "cr.txt"]:
        check(os.path.isfile(os.path.join(folder, name)), f"{name} is missing")
    for table in TABLES:
        DBF(os.path.join(folder, table + ".dbf"), encoding="utf-8", char_decode_errors="replace").records
    core = rows(folder, "core", ["cr"])
    refs = rows(folder, "cr", ["nr", "cr"])
    distinct = rows(folder, "cr1", ["cr", "vrecno", "freq"])
    check_two_mode(folder, core, refs, distinct)
    check_within_set(folder, core, refs)
    check_matrix(folder, core, refs, distinct)
    first = {name: open(os.path.join(folder, name), "rb").read() for name in OUTPUTS}
    run(binary, folder, SECOND_RUN_KEYS)
    for name in OUTPUTS:
        check(open(os.path.join(folder, name), "rb").read() == first[name], f"second run: {name} differs")
    return len(core), len(refs), len(distinct)


def main():
    binary, source = sys.argv[1], sys.argv[2]
    samples = sample_exports()
    if not samples:
        print(f"skipped: no sample exports in {samples_dir()}")
        return SKIP
    if shutil.which("pspp") is None:
        print("skipped: pspp is not installed")
        return SKIP
    failures = 0
    with tempfile.TemporaryDirectory(prefix="arcvane-readers-") as scratch:
        for sample in samples:
            name = os.path.basename(sample)
            try:
                c, r, d = check_sample(binary, sample, scratch)
                print(f"ok   {name}: {c} records, {r} cited references, {d} distinct")
            except Failure as e:
                failures += 1
                print(f"FAIL {name}: {e}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
