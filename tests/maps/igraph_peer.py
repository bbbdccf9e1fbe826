"""The maps' clusters and layout on generated and real networks, through tests/support/cluster_tool:
the modularity of our partition within 2% of the best of ten runs of python3-igraph's Leiden, our
modularity figure equal to igraph's for the same partition, clusters numbered by size, and a layout
that keeps linked items nearer each other than items at random, with the unlinked on a ring around.

Usage: igraph_peer.py CLUSTER_TOOL SOURCE_DIR [SCALAR_TOOL [ARCVANE]]
       igraph_peer.py --compare LINUX_TOOL WINDOWS_TOOL WINE SOURCE_DIR
With ARCVANE, the program is run on every sample export and the networks it writes to maps/ are
checked as well.
The second form writes the same networks, runs both tools (the Windows one under wine) and compares
their output byte for byte; it needs no igraph. SCALAR_TOOL, the tool built without the layout's
vector code, must print the same bytes as CLUSTER_TOOL.
"""
import math
import os
import random
import subprocess
import sys
import tempfile

SKIP = 77
TOLERANCE = 0.02


def pajek(n, edges):
    """The text of a Pajek network with a weight on every edge line."""
    lines = ["*Vertices %d" % n] + ['%d "v%d"' % (v + 1, v + 1) for v in range(n)] + ["*Edges"]
    lines += ["%d %d %d" % (a + 1, b + 1, w) for (a, b), w in sorted(edges.items())]
    return "\r\n".join(lines) + "\r\n"


def add(edges, a, b, w):
    if a != b:
        key = (min(a, b), max(a, b))
        edges[key] = edges.get(key, 0) + w


def planted(sizes, p_in, p_out, seed):
    r = random.Random(seed)
    group = [g for g, size in enumerate(sizes) for _ in range(size)]
    edges = {}
    for a in range(len(group)):
        for b in range(a + 1, len(group)):
            same = group[a] == group[b]
            if r.random() < (p_in if same else p_out):
                add(edges, a, b, r.randint(1, 5) if same else 1)
    return len(group), edges


def power_law(r, exponent, low, high):
    """A whole number from low to high with probability falling as the power of its size."""
    u = r.random()
    a, b = low ** (1 - exponent), high ** (1 - exponent)
    return int((a + u * (b - a)) ** (1 / (1 - exponent)))


def lfr_like(n, mixing, seed, isolates=0):
    """Communities and degrees of power-law sizes; a share `mixing` of each vertex's links leaves its
    community; links are paired at random, repeats summed as weights. `isolates` vertices are added
    without links."""
    r = random.Random(seed)
    community, members = [], []
    while len(community) < n:
        size = min(power_law(r, 1.5, 15, 120), n - len(community))
        members.append(list(range(len(community), len(community) + size)))
        community += [len(members) - 1] * size
    edges = {}
    outside = []
    for group in members:
        inside = []
        for v in group:
            degree = power_law(r, 2.5, 6, 60)
            leaving = int(round(mixing * degree))
            inside += [v] * min(degree - leaving, len(group) - 1)
            outside += [v] * leaving
        r.shuffle(inside)
        for k in range(0, len(inside) - 1, 2):
            add(edges, inside[k], inside[k + 1], r.randint(1, 3))
    r.shuffle(outside)
    for k in range(0, len(outside) - 1, 2):
        add(edges, outside[k], outside[k + 1], 1)
    return n + isolates, edges


def fields(path):
    """The records of a Plain Text export as dicts: tag -> list of lines (continuations joined)."""
    records, record, tag = [], None, None
    with open(path, "rb") as f:
        for raw in f:
            line = raw.rstrip(b"\r\n").decode("utf-8", "replace").lstrip("\ufeff")
            if line.startswith("   ") and record is not None and tag:
                record[tag].append(line.strip())
                continue
            tag = line[:2]
            if tag == "PT":
                record = {}
            if record is None:
                continue
            if tag == "ER":
                records.append(record)
                record, tag = None, None
                continue
            record.setdefault(tag, []).append(line[3:].strip())
    return records


def cooccurrence(item_sets, minimum):
    """The network of the items held by at least `minimum` sets, linked by the sets holding both."""
    count = {}
    for items in item_sets:
        for item in items:
            count[item] = count.get(item, 0) + 1
    kept = sorted(item for item in count if count[item] >= minimum)[:1000]
    index = {item: k for k, item in enumerate(kept)}
    edges = {}
    for items in item_sets:
        held = sorted(index[item] for item in items if item in index)
        for x in range(len(held)):
            for y in range(x + 1, len(held)):
                add(edges, held[x], held[y], 1)
    return len(kept), edges


def sample_networks(source_dir):
    """Co-citation, coupling, keyword and co-authorship networks of the real samples, read plainly."""
    sys.path.insert(0, os.path.join(source_dir, "tools"))
    import samples
    networks = []
    for path in samples.sample_exports():
        name = os.path.basename(path)[:-4]
        records = fields(path)
        refs = [set(r.get("CR", [])) for r in records]
        keywords = [set(k.strip().lower() for tag in ("DE", "ID") for k in " ".join(r.get(tag, [])).split(";")
                        if k.strip()) for r in records]
        # Records of more than 25 authors are left out of co-authorship, as VOSviewer does.
        authors = [set(a.lower() for a in r.get("AU", [])) for r in records if len(r.get("AU", [])) <= 25]
        if sum(len(s) for s in refs) > 0:
            networks.append((name + "-cocitation", cooccurrence(refs, 2)))
            # Coupling: records as items, linked by each reference that they share.
            citing = {}
            for k, s in enumerate(refs):
                for ref in s:
                    citing.setdefault(ref, set()).add(k)
            networks.append((name + "-coupling", cooccurrence(list(citing.values()), 1)))
        if sum(len(s) for s in keywords) > 0:
            networks.append((name + "-keywords", cooccurrence(keywords, 2)))
        if sum(len(s) for s in authors) > 100:
            networks.append((name + "-coauthors", cooccurrence(authors, 2)))
    return [(name, net) for name, net in networks if len(net[1]) >= 3]


def read_pajek(path):
    """The vertex count and the weighted edges of a Pajek network."""
    n, edges, in_edges = 0, {}, False
    with open(path, "rb") as f:
        for raw in f:
            line = raw.strip()
            if line.lower().startswith(b"*vertices"):
                n = int(line.split()[1])
            elif line.lower().startswith(b"*edges"):
                in_edges = True
            elif in_edges and line:
                a, b, w = line.split()
                add(edges, int(a) - 1, int(b) - 1, int(w))
    return n, edges


def run_maps(arcvane, folder):
    """The networks that a whole run of the program writes to maps/ for every sample export."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
    import samples
    networks = []
    for export in samples.sample_exports():
        name = os.path.basename(export)[:-4]
        run_dir = os.path.join(folder, "run-" + name)
        os.mkdir(run_dir)
        with open(export, "rb") as source, open(os.path.join(run_dir, "data.txt"), "wb") as target:
            target.write(source.read())
        # Import, the wait key, continue, and no export.
        subprocess.run([arcvane], input=b"n yn", cwd=run_dir, capture_output=True, timeout=600)
        maps_dir = os.path.join(run_dir, "maps")
        for net in sorted(os.listdir(maps_dir)) if os.path.isdir(maps_dir) else []:
            if net.endswith(".net"):
                n, edges = read_pajek(os.path.join(maps_dir, net))
                if len(edges) >= 3:
                    networks.append((name + "-run-" + net[:-4], (n, edges)))
    return networks


def generated_networks():
    return [
        ("planted-4", planted([40, 25, 60, 25], 0.5, 0.01, 7)),
        ("planted-hard", planted([50] * 8, 0.15, 0.04, 8)),
        ("planted-dense", planted([100] * 10, 0.9, 0.6, 9)),
        ("lfr-0.2", lfr_like(600, 0.2, 10)),
        ("lfr-0.4", lfr_like(1000, 0.4, 11, isolates=25)),
        ("lfr-0.6", lfr_like(800, 0.6, 12)),
    ]


def run_tool(tool, path, wine=None):
    command = ([wine] if wine else []) + [tool, path]
    return subprocess.run(command, capture_output=True, check=True, timeout=600).stdout


def parse(output):
    lines = output.decode("ascii").splitlines()
    q = float(lines[0].split()[1])
    clusters, points = [], []
    for line in lines[1:]:
        _, c, x, y = line.split()
        clusters.append(int(c))
        points.append((float(x), float(y)))
    return q, clusters, points


def numbering_problems(clusters):
    sizes, first = {}, {}
    for v, c in enumerate(clusters):
        sizes[c] = sizes.get(c, 0) + 1
        first.setdefault(c, v)
    numbers = sorted(sizes)
    if numbers != list(range(1, len(numbers) + 1)):
        return ["cluster numbers are not 1..%d" % len(numbers)]
    order = sorted(numbers, key=lambda c: (-sizes[c], first[c]))
    return [] if order == numbers else ["clusters not numbered by size, then smallest vertex"]


def layout_problems(n, edges, points, structured):
    """Problems of a layout; whether linked items lie nearer each other than items at random is
    asked only of a network whose clusters show structure (`structured`)."""
    problems = []
    if any(not (math.isfinite(x) and math.isfinite(y)) for x, y in points):
        return ["a coordinate is not a finite number"]
    extent = max(max(abs(x), abs(y)) for x, y in points)
    if abs(extent - 1) > 1e-12:
        problems.append("the layout spans %r, not -1 .. 1" % extent)
    linked = sorted({v for pair in edges for v in pair})
    alone = [v for v in range(n) if v not in set(linked)]
    dist = lambda a, b: math.hypot(points[a][0] - points[b][0], points[a][1] - points[b][1])
    along = sum(w * dist(a, b) for (a, b), w in edges.items()) / sum(edges.values())
    r = random.Random(1)
    pairs = [(r.choice(linked), r.choice(linked)) for _ in range(20000)]
    at_random = sum(dist(a, b) for a, b in pairs) / len(pairs)
    if structured and along > 0.8 * at_random:
        problems.append("linked items lie %.3f apart, items at random %.3f" % (along, at_random))
    if alone:
        inner = max(math.hypot(*points[v]) for v in linked)
        if min(math.hypot(*points[v]) for v in alone) <= inner:
            problems.append("an unlinked item lies inside the linked ones")
    return problems


def compare_platforms(linux_tool, windows_tool, wine, source_dir):
    failed = 0
    with tempfile.TemporaryDirectory() as folder:
        for name, (n, edges) in generated_networks() + sample_networks(source_dir):
            path = os.path.join(folder, name + ".net")
            with open(path, "w", newline="") as f:
                f.write(pajek(n, edges))
            same = run_tool(linux_tool, path) == run_tool(windows_tool, path, wine)
            print("%-50s %s" % (name, "same bytes" if same else "DIFFERENT"))
            failed |= not same
    return 1 if failed else 0


def main():
    if sys.argv[1] == "--compare":
        return compare_platforms(*sys.argv[2:6])
    tool, source_dir = sys.argv[1:3]
    scalar_tool = sys.argv[3] if len(sys.argv) > 3 else None
    arcvane = sys.argv[4] if len(sys.argv) > 4 else None
    try:
        import igraph
    except ImportError:
        print("python3-igraph is not installed: skipped")
        return SKIP
    failed = []
    with tempfile.TemporaryDirectory() as folder:
        networks = generated_networks() + sample_networks(source_dir)
        if arcvane:
            networks += run_maps(arcvane, folder)
        for name, (n, edges) in networks:
            path = os.path.join(folder, name + ".net")
            with open(path, "w", newline="") as f:
                f.write(pajek(n, edges))
            output = run_tool(tool, path)
            ours, clusters, points = parse(output)
            g = igraph.Graph.Read_Pajek(path)
            weights = g.es["weight"]
            best = -1.0
            for seed in range(10):
                random.seed(seed)  # igraph draws from Python's generator
                part = g.community_leiden(objective_function="modularity", weights=weights, n_iterations=-1)
                best = max(best, g.modularity(part.membership, weights=weights))
            theirs = g.modularity([c - 1 for c in clusters], weights=weights)
            problems = numbering_problems(clusters) + layout_problems(n, edges, points, ours >= 0.1)
            if scalar_tool and run_tool(scalar_tool, path) != output:
                problems.append("the layout's plain loops print other bytes than its vector code")
            if abs(theirs - ours) > 1e-9:
                problems.append("our modularity %r, igraph's of our partition %r" % (ours, theirs))
            if ours < best - TOLERANCE * abs(best):
                problems.append("modularity %.5f, igraph's best %.5f" % (ours, best))
            print("%-50s %5d vertices %7d edges %4d clusters  Q %.5f  igraph %.5f  %s" % (
                name, n, len(edges), max(clusters), ours, best, "; ".join(problems) or "ok"))
            if problems:
                failed.append(name)
    if failed:
        print("FAILED:", ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
