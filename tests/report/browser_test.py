"""report.html of real sample exports: its figures against the tables (read with dbfread) and
lcsdoi.net, and the page rendered in headless Chromium to a screenshot that is not blank, with no
message on the page's console (a blocked script or load would log one) and the page's text in the
rendered document.

Usage: browser_test.py <arcvane binary> <source dir>. Exit 77 (skipped) without the samples or
dbfread; the numbers are checked without Chromium, and the test then ends as skipped.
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

SAMPLES = ["wok-bom-crlf-192.txt", "wok-bom-lf-301-rid-lines.txt", "clarivate-bom-lf-63-multidb-cjk.txt"]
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
    shot = os.path.join(folder, "report.png")
    done = chromium(["--window-size=1280,4000", f"--screenshot={shot}", url], os.path.join(folder, "profile1"))
    console = [line for line in done.stderr.decode(errors="replace").splitlines() if ":CONSOLE" in line]
    check(not console, f"{name}: the page logged {console[:3]}")
    check(os.path.exists(shot), f"{name}: no screenshot: {done.stderr[-300:]!r}")
    if os.path.exists(shot):
        pixels, width, height = png_pixels(shot)
        check((width, height) == (1280, 4000), f"{name}: screenshot of {width} x {height}")
        inked = sum(1 for byte in pixels if byte not in (0, 255))
        check(inked > len(pixels) // 200, f"{name}: the screenshot is blank ({inked} of {len(pixels)} bytes)")
    dom = chromium(["--dump-dom", url], os.path.join(folder, "profile2")).stdout.decode(errors="replace")
    check("The set at a glance" in dom and "Historiograph" in dom, f"{name}: the rendered document lacks the page")
    check(dom.count('class="arc"') == len(page.arcs), f"{name}: the rendered drawing lost arcs")


def main():
    binary = os.path.abspath(sys.argv[1])
    samples = [os.path.join(samples_dir(), n) for n in SAMPLES if os.path.exists(os.path.join(samples_dir(), n))]
    if not samples:
        print(f"skipped: no sample exports in {samples_dir()}")
        sys.exit(SKIP)
    have_browser = os.access(CHROMIUM, os.X_OK)
    root = tempfile.mkdtemp(prefix="arcvane-browser-")
    try:
        for sample in samples:
            name = os.path.basename(sample)
            folder = os.path.join(root, name[:-4])
            os.makedirs(folder)
            shutil.copyfile(sample, os.path.join(folder, "data.txt"))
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
