"""Whole runs of the real program on small exports made here: report.html is written on every way a
run ends normally (export declined, export written, first answer Y), its markup is strict and holds
nothing that runs, text from the export shows as text, and sets without years, references, DOIs or
keywords say so where the picture would be.

Usage: report_run_test.py <arcvane binary> <source dir>.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_check  # noqa: E402

DECLINE = b"n n"    # import, the wait key, export declined
EXPORT = b"nxy\r"   # import, the wait key, export at threshold 1
TABLES_THERE = b"yn"  # no import, export declined

HEADER = "FN Clarivate Analytics Web of Science\nVR 1.0\n"


def record(**tags):
    lines = ["PT J"]
    for tag, value in tags.items():
        values = value if isinstance(value, list) else [value]
        lines.append(f"{tag} {values[0]}")
        lines += [f"   {v}" for v in values[1:]]
    return "\n".join(lines + ["ER", ""]) + "\n"


# n1 is cited by n2 through its key and by n3 through its DOI only; n1's title holds markup.
CITED_SET = HEADER + record(
    AU="Smith, J", TI="<script>alert(1)</script> & more", SO="JOURNAL OF TESTS & TRIALS", J9="J TESTS",
    DT="Article", TC="10", PY="1999", VL="400", BP="123", DI="10.1/abc", DE="Alpha; Beta", ID="GAMMA; DELTA",
    WC="Information Science & Library Science", CR="Other A, 1990, X, V1, P1",
) + record(
    AU=["Jones, K", "Smith, J"], TI="Second", SO="JOURNAL OF TESTS & TRIALS", J9="J TESTS", DT="Review", TC="5",
    PY="2001",
    VL="2", BP="5", DE="alpha", CR=["Smith J, 1999, J TESTS, V400, P123", "Other A, 1990, X, V1, P1"],
) + record(
    AU="Brown, L", TI="Third \"quoted\"", SO="OTHER JOURNAL", DT="Article", J9="OTHER J", PY="2003", VL="7", BP="9",
    CR="Somebody X, 1999, ELSEWHERE, V1, P1, DOI 10.1/ABC",
) + "EF"

# Records with a title and a source only; [Anonymous] is no author, however often it comes.
BARE_SET = HEADER + record(AU="Solo, A", TI="Alone", SO="LONE JOURNAL") + record(TI="No author", SO="LONE JOURNAL") + \
    record(AU="[Anonymous]", TI="Unsigned", SO="LONE JOURNAL") + \
    record(AU="[Anonymous]", TI="Unsigned too", SO="LONE JOURNAL") + "EF"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(binary, folder, keys):
    done = subprocess.run([binary], input=keys, cwd=folder, capture_output=True, timeout=300)
    check(done.returncode == 0, f"{folder}: exit status {done.returncode}: {done.stderr[-300:]!r}")


def page_of(folder):
    path = os.path.join(folder, "report.html")
    if not os.path.exists(path):
        failures.append(f"{folder}: no report.html")
        return None
    try:
        return page_check.read_page(path)
    except page_check.Problem as e:
        failures.append(f"{folder}: {e}")
        return None


def cited_set(binary, folder):
    with open(os.path.join(folder, "data.txt"), "w") as f:
        f.write(CITED_SET)
    run(binary, folder, DECLINE)
    page = page_of(folder)
    if page is None:
        return
    o = page_check.overview(page)
    expected = {
        "Records (core.dbf)": "3", "Cited references (rows of cr.dbf)": "4",
        "Distinct cited references (rows of cr1.dbf)": "3", "Within-set citations by key (arcs of lcs.net)": "1",
        "Within-set citations by DOI": "1", "Within-set citations by both": "0",
        "Arcs of lcsdoi.net (by key or DOI)": "2", "SPSS export": "not written in this run",
        "Records": "3", "Annual growth rate": "0.00% a year (1 record in 1999, 1 in 2003)",
        "Document types (DT)": "Article\u00a02; Review\u00a01", "Sources (SO)": "2",
        "Citations per record (TC)": "5.00 (15 in all)", "Cited references per record": "1.33",
        "Distinct authors (AU)": "3", "Authors per record": "1.33", "Single-authored records": "2",
        "Distinct author keywords (DE)": "2", "Distinct Keywords Plus (ID)": "2",
        "Author keywords (rows of de.dbf)": "3", "Keywords Plus (rows of id.dbf)": "2",
    }
    for label, value in expected.items():
        check(o.get(label) == value, f"overview {label}: {o.get(label)!r}, expected {value!r}")
    top = page_check.table(page, "most-cited")
    check(len(top) == 2 and top[1][:2] == ["1", "2"], f"top records: {top}")
    check(top[1][6] == "<script>alert(1)</script> & more", f"the title shows as text: {top[1][6]!r}")
    check("<script>" not in page.text and "&lt;script&gt;alert(1)&lt;/script&gt; &amp; more" in page.text,
          "the title is escaped")
    check(page.arcs == [], f"one cited record, no arcs among the drawn ones: {page.arcs}")
    check("JOURNAL OF TESTS &amp; TRIALS" in page.text, "the source is escaped")

    # The same tables again without the import, and then with the export written.
    os.remove(os.path.join(folder, "report.html"))
    run(binary, folder, TABLES_THERE)
    check(page_of(folder) is not None, "report.html after the answer Y")
    run(binary, folder, EXPORT)
    page = page_of(folder)
    if page is not None:
        o = page_check.overview(page)
        check(o.get("SPSS export: threshold") == "references cited more than 1 time", f"threshold: {o}")
        check(o.get("SPSS export: matrix (mtrx.txt)") == "1 column × 3 rows, 7 bytes", f"matrix: {o}")
        check(os.path.getsize(os.path.join(folder, "mtrx.txt")) == 7, "mtrx.txt has the bytes the report names")


def lacking_sets(binary, root):
    cases = {
        "empty": ("", ["No record has a year", "No record of the set is cited", "There are no records, and so no cited",
                       "No record has a named author."]),
        "bare": (BARE_SET, ["No record has a year", "The records cite no references",
                            "No record has author keywords", "No record has Keywords Plus",
                            "No record has a subject category"]),
    }
    for name, (export, phrases) in cases.items():
        folder = os.path.join(root, name)
        os.makedirs(folder)
        with open(os.path.join(folder, "data.txt"), "w") as f:
            f.write(export)
        run(binary, folder, DECLINE)
        page = page_of(folder)
        if page is None:
            continue
        for phrase in phrases:
            check(phrase in page.text, f"{name}: the page does not say {phrase!r}")
        if name == "bare":
            o = page_check.overview(page)
            authors = page_check.table(page, "authors")[1:]
            check([row[1] for row in authors] == ["Solo, A"], f"bare: [Anonymous] ranks as an author: {authors}")
            check((o.get("Distinct authors (AU)"), o.get("Single-authored records"), o.get("Authors per record")) ==
                  ("1", "1", "0.25"), f"bare: author figures {o}")
            check(o.get("Author names (rows of au.dbf)") == "3", f"bare: au.dbf keeps the [Anonymous] rows: {o}")


def main():
    binary = os.path.abspath(sys.argv[1])
    root = tempfile.mkdtemp(prefix="arcvane-report-")
    try:
        folder = os.path.join(root, "cited")
        os.makedirs(folder)
        cited_set(binary, folder)
        lacking_sets(binary, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print("report.html checked on every way a run ends and on sets that lack data")


if __name__ == "__main__":
    main()
