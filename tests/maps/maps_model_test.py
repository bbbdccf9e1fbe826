"""The five science maps of whole runs against a plain model: every record's item set is read again
here from the tables (the line table, core.dbf, cr.dbf), every item and every pair counted by brute
force, and the minimum found by trying each count. The model's vertices (label and count, in order)
and edges must equal maps/NAME.net; NAME.clu and NAME.json must agree with it, and igraph, networkx
and Python's JSON parser must read the files. Runs on generated exports, a small export of edge
cases, an empty export and the real samples.

Usage: maps_model_test.py <arcvane binary> <source dir>. Exit 77 when dbfread, igraph or networkx is
missing.
"""
import itertools
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(sys.argv[2], "tools"))
from samples import SKIP, sample_exports  # noqa: E402

try:
    import igraph
    import networkx
    from dbfread import DBF
except ImportError as e:
    print(f"skipped: a reader is missing ({e})")
    sys.exit(SKIP)

BINARY, SOURCE = sys.argv[1], sys.argv[2]
KEYS = b"n" + b" " + b"n"  # import, the wait key, export declined
MOST = 1000
US_STATES = set(b"AK AL AR AZ CA CO CT DC DE FL GA HI IA ID IL IN KS KY LA MA MD ME MI MN MO MS MT NC ND NE "
                b"NH NJ NM NV NY OH OK OR PA RI SC SD TN TX UT VA VT WA WI WV WY".split())
BLANKS = b" \t\r\n"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def upper(b):
    return bytes(c - 32 if 97 <= c <= 122 else c for c in b)


def lower(b):
    return bytes(c + 32 if 65 <= c <= 90 else c for c in b)


def table(folder, name):
    return list(DBF(os.path.join(folder, name + ".dbf"), raw=True, lowernames=True, ignore_missing_memofile=True))


def record_fields(folder):
    """Per record (from 1): its AU lines, C1 lines and the DE and ID fields, cut pieces joined."""
    records = []
    started = False
    field = None
    for row in table(folder, "data"):
        tag = row["fieldn"].ljust(3)[:3]
        text = row["data"].rstrip(b" ")
        if not started:
            if b"PT" in tag:
                started = True
                records.append({"AU": [], "C1": [], "KW": []})
            continue
        if tag == b"PT ":
            records.append({"AU": [], "C1": [], "KW": []})
            field = None
            continue
        if tag == b"   ":
            if field is None:
                continue
            lines = current
            if lines and lines[-1].endswith(b"|||"):
                lines[-1] = lines[-1][:-3] + text
            else:
                lines.append(text)
            continue
        field = {b"AU ": "AU", b"C1 ": "C1", b"DE ": "KW", b"ID ": "KW"}.get(tag)
        if field is not None:
            current = [text]
            records[-1][field].append(current)
    return records


def authors_of(fields):
    names = []
    for run in fields["AU"]:
        for line in run:
            name = line.strip(BLANKS)
            if name and upper(name) != b"[ANONYMOUS]":
                names.append((upper(name), name))
    if len({k for k, _ in names}) > 25:
        return []
    return names


def country_of(line):
    a = line.strip(BLANKS)
    if b"[" in a and b"]" in a:
        a = a[a.index(b"]") + 1:].strip(BLANKS)
    if a.endswith(b"."):
        a = a[:-1].strip(BLANKS)
    name = a.rsplit(b",", 1)[-1].strip(BLANKS)
    if not name:
        return None
    words = name.split(b" ")
    usa = (upper(name) == b"USA" or (upper(name).endswith(b"USA") and name[-4:-3] in (b" ",) + tuple(b"%d" % d for d in range(10)))
           or upper(name) in US_STATES
           or (len(words) == 2 and upper(words[0]) in US_STATES and (
               (len(words[1]) == 5 and words[1].isdigit()) or
               (len(words[1]) == 10 and words[1][5:6] == b"-" and words[1][:5].isdigit() and words[1][6:].isdigit()))))
    return (b"USA", b"USA") if usa else (upper(name), name)


def countries_of(fields):
    out = []
    for run in fields["C1"]:
        for line in run:
            c = country_of(line)
            if c:
                out.append(c)
    return out


def keywords_of(fields):
    out = []
    for run in fields["KW"]:
        for piece in b" ".join(run).split(b";"):
            k = lower(piece.strip(BLANKS))
            if k:
                out.append((k, k))
    return out


def minimum(counts, floor):
    m = floor
    while sum(1 for c in counts if c >= m) > MOST:
        m += 1
    return m


def model_map(item_sets, floor):
    """item_sets: per record the (key, label) items in order. Returns (candidates, minimum, vertices
    [(label, count)], edges {(i, j): w})."""
    first, label, count = {}, {}, {}
    for items in item_sets:
        for key, lab in items:
            if key not in first:
                first[key] = len(first)
                label[key] = lab
        for key in {k for k, _ in items}:
            count[key] = count.get(key, 0) + 1
    m = minimum(list(count.values()), floor)
    kept = sorted((k for k in count if count[k] >= m), key=lambda k: (-count[k], first[k]))
    vertex = {k: v for v, k in enumerate(kept)}
    edges = {}
    for items in item_sets:
        vs = sorted({vertex[k] for k, _ in items if k in vertex})
        for a, b in itertools.combinations(vs, 2):
            edges[(a, b)] = edges.get((a, b), 0) + 1
    return len(count), m, [(label[k], count[k]) for k in kept], edges


def model_coupling(core, refs_by_record):
    tc = [int(r["tc"] or b"0") for r in core]
    m = minimum(tc, 0)
    kept = sorted((k for k in range(len(core)) if tc[k] >= m), key=lambda k: (-tc[k], k))
    edges = {}
    for a, b in itertools.combinations(range(len(kept)), 2):
        shared = len(refs_by_record.get(kept[a] + 1, set()) & refs_by_record.get(kept[b] + 1, set()))
        if shared:
            edges[(a, b)] = shared
    return len(core), m, [(lower(core[k]["cr"].rstrip(b" ")), tc[k]) for k in kept], edges


def model(folder):
    fields = record_fields(folder)
    core = table(folder, "core")
    refs = [[]] * 0
    by_record = {}
    for row in table(folder, "cr"):
        k = int(row["nr"].rstrip(b" ")[1:])
        by_record.setdefault(k, []).append(row["cr"].rstrip(b" "))
    ref_sets = [[(t, t) for t in by_record[k]] for k in sorted(by_record)]
    return {
        "cocitation": model_map(ref_sets, 2),
        "coupling": model_coupling(core, {k: set(v) for k, v in by_record.items()}),
        "coauthors": model_map([authors_of(f) for f in fields], 2),
        "countries": model_map([countries_of(f) for f in fields], 1),
        "keywords": model_map([keywords_of(f) for f in fields], 2),
    }


def pajek_label(b):
    return bytes(39 if c == 34 else (32 if c < 32 else c) for c in b)


def read_net(path):
    data = open(path, "rb").read()
    check(data.endswith(b"\r\n"), f"{path}: no line break at the end")
    lines = data[:-2].split(b"\r\n")
    n = int(lines[0].split()[1])
    check(lines[0] == b"*Vertices %d" % n, f"{path}: {lines[0]!r}")
    labels = []
    for i in range(n):
        num, rest = lines[1 + i].split(b" ", 1)
        check(num == b"%d" % (i + 1) and rest[:1] == b'"' and rest[-1:] == b'"', f"{path}: {lines[1 + i]!r}")
        labels.append(rest[1:-1])
    check(lines[1 + n] == b"*Edges", f"{path}: {lines[1 + n]!r}")
    edges = {}
    for line in lines[2 + n:]:
        a, b, w = (int(x) for x in line.split(b" "))
        check(a < b and (a - 1, b - 1) not in edges and w >= 1, f"{path}: {line!r}")
        edges[(a - 1, b - 1)] = w
    return labels, edges


def check_map(folder, name, expected):
    candidates, m, vertices, edges = expected
    base = os.path.join(folder, "maps", name)
    labels, net_edges = read_net(base + ".net")
    check(labels == [pajek_label(l) for l, _ in vertices],
          f"{name}: vertices differ from the model: {labels[:5]} / {[l for l, _ in vertices][:5]}")
    check(net_edges == edges, f"{name}: {len(net_edges)} edges, the model {len(edges)}; first differences "
          f"{sorted(set(net_edges.items()) ^ set(edges.items()))[:5]}")

    doc = json.loads(open(base + ".json", "rb").read().decode("utf-8"))
    items, links = doc["network"]["items"], doc["network"]["links"]
    check(len(items) == len(vertices), f"{name}.json: {len(items)} items")
    for v, (item, (label, count)) in enumerate(zip(items, vertices)):
        check(item["id"] == v + 1 and list(item["weights"].values())[0] == count,
              f"{name}.json item {v + 1}: {item}, the model {label!r} {count}")
        check(isinstance(item["x"], float) and isinstance(item["y"], float), f"{name}.json: x, y {item}")
    check({(l["source_id"] - 1, l["target_id"] - 1): l["strength"] for l in links} == edges,
          f"{name}.json: links differ from the .net")

    clu = open(base + ".clu", "rb").read().split(b"\r\n")
    check(clu[0] == b"*Vertices %d" % len(vertices) and clu[-1] == b"", f"{name}.clu: {clu[:2]}")
    classes = [int(c) for c in clu[1:-1]]
    check(classes == [item["cluster"] for item in items], f"{name}.clu: classes differ from the JSON")
    check(all(1 <= c <= 1000 for c in classes), f"{name}.clu: a class outside 1..1000")

    g = igraph.Graph.Read_Pajek(base + ".net")
    check(g.vcount() == len(vertices) and g.ecount() == len(edges) and not g.is_directed(),
          f"{name}: igraph reads {g.vcount()} vertices, {g.ecount()} edges")
    if g.ecount():
        check(sorted(g.es["weight"]) == sorted(float(w) for w in edges.values()), f"{name}: igraph's weights")
    nx = networkx.read_pajek(base + ".net")
    check(nx.number_of_edges() == len(edges), f"{name}: networkx reads {nx.number_of_edges()} edges")
    return len(vertices), len(edges), m


def run_export(export_bytes, label):
    folder = tempfile.mkdtemp(prefix="av-maps-model-")
    try:
        with open(os.path.join(folder, "data.txt"), "wb") as f:
            f.write(export_bytes)
        done = subprocess.run([BINARY], input=KEYS, cwd=folder, capture_output=True, timeout=900)
        check(done.returncode == 0, f"{label}: exit status {done.returncode}: {done.stderr[-400:]!r}")
        expected = model(folder)
        figures = [f"{name} {check_map(folder, name, expected[name])}" for name in expected]
        print(f"{label}: " + "; ".join(figures))
        return folder, expected
    except Exception:
        print(f"(folder kept: {folder})")
        raise


def edge_case_export():
    """Records without references, keywords, addresses or authors; a record citing one reference
    twice; keywords that differ only in case; a record of 3,000 authors; cut lines; US addresses."""
    rec = []
    rec.append(b"PT J\nAU Smith, J\n   Lee, K\nTI One\nDE Graph Theory; NETWORKS; graph theory\nID Networks\n"
               b"C1 [Smith, J] Univ A, Boston, MA 02115 USA.\n   [Lee, K] Univ B, Seoul, South Korea.\n"
               b"CR Ref A, 2001, J X, V1, P1\n   Ref A, 2001, J X, V1, P1\n   Ref B, 2002, J Y, V2, P2\nTC 5\nER\n")
    rec.append(b"PT J\nAU Lee, K\n   SMITH, J\n   [Anonymous]\nDE graph theory;networks\n"
               b"C1 Univ C, Dept D, Austin, TX.\n   Univ E, Palo Alto, CA 94305-1234.\n   Univ F, Lund, Sweden\n"
               b"CR Ref A, 2001, J X, V1, P1\n   Ref B, 2002, J Y, V2, P2\nTC 5\nER\n")
    rec.append(b"PT J\nTI Nothing but a title\nER\n")
    many = b"AU " + b"\n   ".join(b"Author%04d, X" % i for i in range(3000)) + b"\n"
    rec.append(b"PT J\n" + many + b"DE Networks; Graph Theory\nCR Ref B, 2002, J Y, V2, P2\n   Ref C, 2003, J Z, V3, P3\nTC 1\nER\n")
    long_keyword = b"k" * 180
    rec.append(b"PT J\nAU Smith, J\n   Lee, K\nDE " + long_keyword + b"; " + long_keyword + b"x; networks\n"
               b"C1 [Smith, J] Univ A, Boston, MA 02115 USA.\nCR Ref C, 2003, J Z, V3, P3\nTC 0\nER\n")
    rec.append(b"PT J\nDE " + long_keyword + b"\nC1 Univ G, Kyoto, Japan.\nER\n")
    return b"FN Clarivate Analytics Web of Science\nVR 1.0\n" + b"".join(rec) + b"EF\n"


def main():
    failures = 0
    cases = []
    for n, seed in ((300, 3), (2500, 7)):
        data = subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "gen_export.py"), str(n), "--seed", str(seed)],
                              capture_output=True, check=True).stdout
        cases.append((f"generated {n}", data))
    cases.append(("edge cases", edge_case_export()))
    cases.append(("empty", b"FN Clarivate Analytics Web of Science\nVR 1.0\nEF\n"))
    for path in sample_exports():
        cases.append((os.path.basename(path), open(path, "rb").read()))
    for label, data in cases:
        try:
            folder, expected = run_export(data, label)
            if label == "edge cases":
                edge_case_checks(expected)
            shutil.rmtree(folder, ignore_errors=True)
        except Failure as e:
            failures += 1
            print(f"FAIL {label}: {e}")
    return 1 if failures else 0


def edge_case_checks(expected):
    _, _, authors, author_edges = expected["coauthors"]
    check([a for a, _ in authors] == [b"Smith, J", b"Lee, K"], f"authors {authors}")
    check(author_edges == {(0, 1): 3}, f"author links {author_edges}")
    _, _, countries, _ = expected["countries"]
    check(dict(countries)[b"USA"] == 3, f"countries {countries}")
    _, _, keywords, _ = expected["keywords"]
    check(dict(keywords)[b"graph theory"] == 3 and dict(keywords)[b"networks"] == 4, f"keywords {keywords}")
    check(dict(keywords)[b"k" * 180] == 2, f"a keyword cut into pieces {keywords}")
    _, _, refs, ref_edges = expected["cocitation"]
    check(dict(refs)[b"Ref A, 2001, J X, V1, P1"] == 2, f"references {refs}")


if __name__ == "__main__":
    sys.exit(main())
