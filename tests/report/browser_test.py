"""report.html of real sample exports and joins of them: its figures against the tables (read with
dbfread) and lcsdoi.net, and the page rendered in headless Chromium as a reader sees it, 1,280 and
390 pixels wide and zoomed to 80% and 200%, to screenshots that are not blank, with no message on
the page's console (a blocked script or load would log one) and the page's text in the rendered
document.

Usage: browser_test.py <arcvane binary> <source dir>. Exit 77 (skipped) without the samples or
dbfread; the numbers are checked without Chromium, and the test then ends as skipped. With the
environment variable ARCVANE_REPORT_SHOTS naming a folder, the screenshots are kept there to be
looked at.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_check  # noqa: E402

SOURCE = sys.argv[2] if len(sys.argv) > 2 else os.path.dirname(os.path.dirname(os.path.dirname(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
from samples import SKIP, samples_dir  # noqa: E402

try:
    from dbfread import DBF
except ImportError as e:
    print(f"skipped: dbfread is missing ({e})")
    sys.exit(SKIP)

# Each export is one sample or several joined (as a user joins downloads of 500 records into one file).
SAMPLES = [["wok-bom-crlf-192.txt"], ["wok-bom-lf-301-rid-lines.txt"], ["clarivate-bom-lf-63-multidb-cjk.txt"],
           ["thomson-nobom-crlf-2rec.txt"], ["wok-bom-crlf-192.txt", "wok-bom-lf-301-rid-lines.txt"],
           ["clarivate-nobom-lf-95-longlines.txt", "clarivate-joined-2fn-1949-nocr.txt"]]
# A reader's views: window width and height in CSS pixels, and the zoom (the device scale factor).
VIEWS = [("1280", 1280, 4000, 1), ("390", 390, 3000, 1), ("zoom80", 1600, 3000, 0.8), ("zoom200", 640, 1500, 2)]
CHROMIUM = "/usr/bin/chromium"
KEYS = b"nxy\r"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def table(folder, name):
    return list(DBF(os.path.join(folder, name + ".dbf"), encoding="utf-8", char_decode_errors="replace"))


def doi_arcs(folder):
    """The arcs of lcsdoi.net as (citing, cited) record numbers."""
    with open(os.path.join(folder, "lcsdoi.net"), "rb") as f:
        lines = f.read().split(b"\r\n")
    start = lines.index(b"*Arcs")
    return [tuple(line.split()[:2]) for line in lines[start + 1:] if line.strip()]


def check_figures(name, folder, page, screen=b""):
    scores = table(folder, "lcs")
    o = page_check.overview(page)
    check(page_check.number(o["Records (core.dbf)"]) == len(table(folder, "core")), f"{name}: record count")
    check(page_check.number(o["Cited references (rows of cr.dbf)"]) == len(table(folder, "cr")), f"{name}: cr rows")
    check(page_check.number(o["Distinct cited references (rows of cr1.dbf)"]) == len(table(folder, "cr1")),
          f"{name}: cr1 rows")
    check(page_check.number(o["Author names (rows of au.dbf)"]) == len(table(folder, "au")), f"{name}: au rows")
    arcs = doi_arcs(folder)
    check(page_check.number(o["Arcs of lcsdoi.net (by key or DOI)"]) == len(arcs), f"{name}: lcsdoi.net arcs")
    k, d, b = (page_check.number(o[f"Within-set citations {w}"]) for w in
               ("by key (arcs of lcs.net)", "by DOI", "by both"))
    check(k + d - b == len(arcs), f"{name}: K + D - B is not the arcs of lcsdoi.net")
    row = re.search(rb"Within-set citations: (\d+) by key, (\d+) by DOI, (\d+) by both;\s+lcsdoi\.net holds (\d+) arcs",
                    screen)
    check(row is not None and tuple(int(x) for x in row.groups()) == (k, d, b, len(arcs)),
          f"{name}: the overview's citations {(k, d, b, len(arcs))} are not those of the screen row")

    # The 30 most cited within the set, ties in record order; the table shows the first 20.
    ranked = sorted((r for r in scores if r["LCSDOI"] > 0), key=lambda r: -r["LCSDOI"])[:30]
    top = page_check.table(page, "most-cited")[1:]
    check(len(top) == min(20, len(ranked)), f"{name}: {len(top)} rows in the top table")
    if ranked and top:
        check(page_check.number(top[0][1]) == ranked[0]["LCSDOI"] and top[0][5] == ranked[0]["AU"].strip(),
              f"{name}: first row {top[0][:6]} is not the record with the highest LCSDOI {ranked[0]}")
    check(page.nodes == {i + 1: r["NR"].strip() for i, r in enumerate(ranked)}, f"{name}: historiograph nodes")
    number_of = {r["NR"].strip()[1:].encode(): i + 1 for i, r in enumerate(ranked)}
    expected = sorted({(number_of[a], number_of[c]) for a, c in arcs if a in number_of and c in number_of})
    check(sorted(page.arcs) == expected, f"{name}: historiograph arcs {sorted(page.arcs)[:8]} ..., "
          f"lcsdoi.net among its nodes {expected[:8]} ...")
    check(len(page.text.encode()) < 2_000_000, f"{name}: page of {len(page.text)} bytes")
    check_summary(name, folder, page)
    check_maps(name, folder, page)


def check_maps(name, folder, page):
    """A section per map that the run wrote into maps/, each drawing at most 100 of its items."""
    written = sorted(f[:-5] for f in os.listdir(os.path.join(folder, "maps")) if f.endswith(".json")) \
        if os.path.isdir(os.path.join(folder, "maps")) else []
    shown = sorted(s[4:] for s in page.sections if s and s.startswith("map-"))
    check(shown == written, f"{name}: map sections {shown}, maps/ holds {written}")
    for section in shown:
        drawn = page.map_items.get("map-" + section, 0)
        check(drawn <= 100, f"{name}: the map {section} draws {drawn} items")


def raw_column(folder, name, field):
    """The field's bytes in every row, blanks trimmed at both ends (as the program compares them)."""
    return [r[field].strip(b" ") for r in DBF(os.path.join(folder, name + ".dbf"), raw=True)]


def check_summary(name, folder, page):
    """The overview's summary of the set against a count of the tables."""
    o = page_check.overview(page)
    core = table(folder, "core")
    authors = [r for r in table(folder, "au") if r["AU"].strip(" ") not in ("", "[Anonymous]")]
    firsts = sum(1 for r in authors if r["AUNR"] == 1)
    seconds = sum(1 for r in authors if r["AUNR"] == 2)
    expected = {
        "Sources (SO)": len(set(raw_column(folder, "core", "SO")) - {b""}),
        "Distinct authors (AU)": len(set(raw_column(folder, "au", "AU")) - {b"", b"[Anonymous]"}),
        "Single-authored records": firsts - seconds,
        "Distinct author keywords (DE)": len(set(raw_column(folder, "de", "AU")) - {b""}),
        "Distinct Keywords Plus (ID)": len(set(raw_column(folder, "id", "AU")) - {b""}),
    }
    for label, value in expected.items():
        check(page_check.number(o[label]) == value, f"{name}: {label} {o[label]}, the tables say {value}")
    cited = sum(r["TC"] or 0 for r in core)
    check(o["Citations per record (TC)"].endswith(f"({cited:,} in all)"), f"{name}: times cited {o}")
    types = re.findall(r"([^;]+?)\xa0([\d,]+)", o.get("Document types (DT)", ""))
    check(sum(page_check.number(n) for _, n in types) == len(core), f"{name}: document types {types}")
    top = page_check.table(page, "authors")[1:]
    check(all(row[1] != "[Anonymous]" for row in top), f"{name}: [Anonymous] among the authors")


def png_pixels(path):
    """The decompressed scanlines of a PNG (filter bytes included) and its size."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is no PNG")
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    return zlib.decompress(idat), width, height


def chromium(args, profile):
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}", "--enable-logging=stderr",
             "--v=0"]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")
    return subprocess.run([CHROMIUM] + flags + args, capture_output=True, timeout=120)


def render(name, folder, page):
    url = "file://" + os.path.join(folder, "report.html")
    keep = os.environ.get("ARCVANE_REPORT_SHOTS")
    for view, width, height, zoom in VIEWS:
        shot = os.path.join(folder, f"report-{view}.png")
        done = chromium([f"--window-size={width},{height}", f"--force-device-scale-factor={zoom}",
                         f"--screenshot={shot}", url], os.path.join(folder, f"profile-{view}"))
        console = [line for line in done.stderr.decode(errors="replace").splitlines() if ":CONSOLE" in line]
        check(not console, f"{name} at {view}: the page logged {console[:3]}")
        check(os.path.exists(shot), f"{name} at {view}: no screenshot: {done.stderr[-300:]!r}")
        if not os.path.exists(shot):
            continue
        pixels, w, h = png_pixels(shot)
        check((w, h) == (round(width * zoom), round(height * zoom)), f"{name} at {view}: screenshot of {w} x {h}")
        inked = sum(1 for byte in pixels if byte not in (0, 255))
        check(inked > len(pixels) // 200, f"{name} at {view}: the screenshot is blank ({inked} of {len(pixels)} bytes)")
        if keep:
            os.makedirs(keep, exist_ok=True)
            shutil.copyfile(shot, os.path.join(keep, f"{name}-{view}.png"))
    dom = chromium(["--dump-dom", url], os.path.join(folder, "profile-dom")).stdout.decode(errors="replace")
    check("The set at a glance" in dom and "Historiograph" in dom, f"{name}: the rendered document lacks the page")
    check(dom.count('class="arc"') == len(page.arcs), f"{name}: the rendered drawing lost arcs")


def join(parts, path):
    """The exports one after the other, as one file (a byte order mark only at the start)."""
    with open(path, "wb") as out:
        for i, part in enumerate(parts):
            with open(part, "rb") as f:
                data = f.read()
            if i > 0 and data.startswith(b"\xef\xbb\xbf"):
                data = data[3:]
            if i > 0 and not data.endswith(b"\n"):
                data += b"\n"
            out.write(data)


def main():
    binary = os.path.abspath(sys.argv[1])
    samples = [[os.path.join(samples_dir(), n) for n in parts] for parts in SAMPLES]
    samples = [parts for parts in samples if all(os.path.exists(p) for p in parts)]
    if not samples:
        print(f"skipped: no sample exports in {samples_dir()}")
        sys.exit(SKIP)
    have_browser = os.access(CHROMIUM, os.X_OK)
    root = tempfile.mkdtemp(prefix="arcvane-browser-")
    try:
        for parts in samples:
            name = "+".join(os.path.basename(p)[:-4] for p in parts)
            folder = os.path.join(root, name)
            os.makedirs(folder)
            join(parts, os.path.join(folder, "data.txt"))
            done = subprocess.run([binary], input=KEYS, cwd=folder, capture_output=True, timeout=600)
            check(done.returncode == 0, f"{name}: exit status {done.returncode}")
            try:
                page = page_check.read_page(os.path.join(folder, "report.html"))
            except (OSError, page_check.Problem) as e:
                failures.append(f"{name}: {e}")
                continue
            check_figures(name, folder, page, done.stdout)
            if have_browser:
                render(name, folder, page)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    if not have_browser:
        print(f"skipped: the figures agree with the tables, but {CHROMIUM} is missing to render the page")
        sys.exit(SKIP)
    print(f"report.html of {len(samples)} sample exports agrees with the tables and renders in Chromium")


if __name__ == "__main__":
    main()
