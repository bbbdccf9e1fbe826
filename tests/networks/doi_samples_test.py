"""Within-set citations by DOI on every sample export, counted again here from data.txt itself: the
DOIs of the records (DI lines) and of their cited references (CR lines), the references that the
key matched taken from lcs.net (its vertex labels are the lower-cased keys). lcsdoi.net must hold
lcs.net's arcs followed by exactly the arcs by DOI worked out here; igraph and networkx must read it;
lcs.dbf (read with dbfread) must hold the in-degrees of both networks; the counts row of the screen
must give the same figures.

Usage: doi_samples_test.py <arcvane binary> <source dir>. Exit 77 when a reader or the samples are missing.
"""
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
try:
    import igraph
    import networkx
    from dbfread import DBF
except ImportError as e:
    print(f"skipped: a reader is missing ({e})")
    sys.exit(SKIP)

KEYS = b"n" + b" " + b"n"  # import, the wait key, export declined
STORED_DOI_BYTES = 90      # the import keeps the first 90 bytes of a reference's DOI text
BOM = b"\xef\xbb\xbf"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def lower(b):
    return bytes(c + 32 if 65 <= c <= 90 else c for c in b)


def parse_export(data):
    """(record DOIs, references): one DOI text per record in input order, and per cited reference
    (citing record number, text, stored DOI text), the references as the CR lines give them."""
    dois, refs = [], []
    lines = [line.rstrip(b"\r").replace(BOM, b"") for line in data.split(b"\n")]
    tag = None
    for i, line in enumerate(lines):
        if line[:3].strip():
            tag = line[:3]
        if line[:3] == b"PT ":
            dois.append(b"")
        elif dois and line[:3] == b"DI ":
            dois[-1] = line[3:]
        elif dois and tag == b"CR ":
            text = line[3:].rstrip(b" ")
            if text.endswith(b", DOI") and i + 1 < len(lines):
                text += b" " + lines[i + 1][3:].strip(b" ")
            cut = text.find(b", DOI")
            doi = text[cut + 2:] if cut >= 0 else b""
            text = text[:cut] if cut >= 0 else text
            if text.strip(b" ") and text[:1] >= b" ":  # the import drops references without a text
                refs.append((len(dois), text[:90], doi[:STORED_DOI_BYTES]))
    return dois, refs


def closing_bracket(body):
    """(position of the "]" that closes a list, its items split at the commas outside brackets) with
    brackets inside a DOI nested; where they do not pair up, the first "]" and no split of its own."""
    depth, start, items = 0, 0, []
    for i, c in enumerate(body):
        if c == ord("["):
            depth += 1
        elif c == ord("]") and depth == 0:
            return i, items + [body[start:i]]
        elif c == ord("]"):
            depth -= 1
        elif c == ord(",") and depth == 0:
            items.append(body[start:i])
            start = i + 1
    first = body.find(b"]")
    return (first, None) if first >= 0 else (None, None)


def reference_dois(stored):
    """The DOIs of a reference's stored DOI text: "DOI x" or "DOI [x, DOI y]", lower case; the one
    that runs to the end of a text filling all stored bytes may be cut and does not count."""
    text = stored.rstrip(b" ")
    body = re.sub(rb"^\s*DOI\s+", b"", text, flags=re.I)
    end, parts = closing_bracket(body[1:]) if body.startswith(b"[") else (None, None)
    closed = end is not None
    items = body[1:1 + end] if closed else body.lstrip(b"[")
    parts = parts if closed and parts is not None else items.split(b",")
    found = [lower(re.sub(rb"^\s*DOI\s+", b"", item, flags=re.I).strip()) for item in parts]
    if not closed and len(text) >= STORED_DOI_BYTES:
        found = found[:-1]
    return [d for d in found if d]


def pajek(path):
    """(vertex labels, arcs) of a Pajek file as this program writes it."""
    lines = open(path, "rb").read().split(b"\r\n")
    at = lines.index(b"*Arcs")
    labels = [line.split(b"   ", 1)[1][1:-1] for line in lines[1:at]]
    arcs = [tuple(int(x) for x in line.split()[:2]) for line in lines[at + 1:]]
    return labels, arcs


def expected(record_dois, refs, key_labels):
    """The references the key matched, the arcs by DOI only, and the counts D and B."""
    by_doi = {}
    for k, doi in enumerate(record_dois, 1):
        doi = lower(doi[:90].strip(b" \t"))
        if doi:
            by_doi.setdefault(doi, k)
    keys = set(key_labels)
    by_key = 0
    doi_arcs = collections.Counter()
    d = b = 0
    for citing, text, stored in refs:
        key_match = lower(text).rstrip(b" ").replace(b'"', b"'") in keys
        by_key += key_match
        cited = next((by_doi[x] for x in reference_dois(stored) if x in by_doi), None)
        if cited is None:
            continue
        d += 1
        if key_match:
            b += 1
        else:
            doi_arcs[(citing, cited)] += 1
    return by_key, doi_arcs, d, b


def check_sample(binary, sample, scratch):
    folder = os.path.join(scratch, os.path.basename(sample))
    os.mkdir(folder)
    shutil.copy(sample, os.path.join(folder, "data.txt"))
    p = subprocess.run([binary], cwd=folder, input=KEYS, capture_output=True, timeout=600)
    check(p.returncode == 0, f"exit status {p.returncode}: {p.stderr[-300:]!r}")
    record_dois, refs = parse_export(open(sample, "rb").read())

    labels, key_arcs = pajek(os.path.join(folder, "lcs.net"))
    doi_labels, all_arcs = pajek(os.path.join(folder, "lcsdoi.net"))
    check(len(labels) == len(record_dois), f"lcs.net: {len(labels)} vertices for {len(record_dois)} records")
    check(doi_labels == labels, "lcsdoi.net: the vertices differ from lcs.net's")
    by_key, doi_arcs, d, b = expected(record_dois, refs, labels)
    check(by_key == len(key_arcs), f"lcs.net has {len(key_arcs)} arcs, {by_key} references match a key")
    check(all_arcs[:len(key_arcs)] == key_arcs, "lcsdoi.net does not begin with lcs.net's arcs")
    got = collections.Counter(all_arcs[len(key_arcs):])
    check(got == doi_arcs, f"arcs by DOI: {sorted((got - doi_arcs).items())[:3]} more, "
                           f"{sorted((doi_arcs - got).items())[:3]} missing")
    A = len(all_arcs)
    line = f"Within-set citations: {by_key} by key, {d} by DOI, {b} by both; lcsdoi.net holds {A} arcs"
    screen = re.sub(rb";\s*\n\s*", b"; ", p.stdout).decode("utf-8", "replace")
    check(line in screen, f"the counts row is not {line!r}")

    g = igraph.Graph.Read_Pajek(os.path.join(folder, "lcsdoi.net"))
    check((g.vcount(), g.ecount()) == (len(labels), A), f"igraph: {g.vcount()} vertices, {g.ecount()} arcs")
    nx = networkx.read_pajek(os.path.join(folder, "lcsdoi.net"))
    check(nx.number_of_edges() == A, f"networkx: {nx.number_of_edges()} arcs")
    lcs = igraph.Graph.Read_Pajek(os.path.join(folder, "lcs.net"))

    scores = list(DBF(os.path.join(folder, "lcs.dbf"), encoding="utf-8", char_decode_errors="replace"))
    core = list(DBF(os.path.join(folder, "core.dbf"), encoding="utf-8", char_decode_errors="replace",
                    ignore_missing_memofile=True))
    check(len(scores) == len(core), f"lcs.dbf: {len(scores)} rows for {len(core)} records")
    check([r["LCS"] for r in scores] == lcs.indegree(), "lcs.dbf: LCS is not the in-degree in lcs.net")
    check([r["LCSDOI"] for r in scores] == g.indegree(), "lcs.dbf: LCSDOI is not the in-degree in lcsdoi.net")
    for s, c in zip(scores, core):
        check((s["NR"], s["CR"], s["TC"]) == (c["NR"], c["CR"], c["TC"]), f"lcs.dbf row {s['NR']}")
    return len(record_dois), len(key_arcs), A


def main():
    binary, source = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.join(source, "tools"))
    from samples import sample_exports, samples_dir
    exports = sample_exports()
    if not exports:
        print(f"skipped: no sample exports in {samples_dir()}")
        return SKIP
    failures = 0
    with tempfile.TemporaryDirectory(prefix="arcvane-doi-") as scratch:
        for path in exports:
            name = os.path.basename(path)
            try:
                records, k, a = check_sample(binary, path, scratch)
                print(f"ok   {name}: {records} records, {k} arcs by key, {a} in lcsdoi.net")
            except Failure as e:
                failures += 1
                print(f"FAIL {name}: {e}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
