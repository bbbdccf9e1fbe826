"""Runs the commands of README.md as they are written there, on the real sample exports:

  - the scripted whole run (`printf 'nxy\\r' | arcvane > screens.log`) with `arcvane` on the PATH, on
    every sample: status 0, every output written, every file it left named in the table "Files a
    run leaves", and for the samples without CR lines the warning that data.txt holds no cited
    references, on standard error and in the log;
  - the Python recipes (dbfread, igraph) in the folder of every run; the dbfread one reads every row
    of core.dbf, also on the CJK sample whose fields end in cut characters;
  - `pspp mtrx.sps` in a folder whose export has columns;
  - the LibreOffice conversion, when LibreOffice with its dBASE driver is installed (it is not one
    of the test's packages): core.csv holds the abstracts of the memo field AB;
  - the error example: the program's trace in a folder without tables has the README's lines, the
    numbers in brackets aside;
  - the Quick start's command that puts the program on the PATH, installing into a scratch folder
    instead of /usr/local/bin, and the last lines of tools/example.sh: the run's folder and the
    program's path.

Without sample exports the runs on them are left out, and the test ends as skipped (exit 77) when
the rest passes.
Arguments: the arcvane binary and the source folder.
"""
import csv
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

BINARY, SOURCE = os.path.abspath(sys.argv[1]), sys.argv[2]
sys.path.insert(0, os.path.join(SOURCE, "tools"))
from samples import SKIP, sample_exports, samples_dir  # noqa: E402
NO_REFERENCES = b"data.txt holds no cited references"
OUTPUTS = ["core.dbf", "cr1.dbf", "mtrx.net", "lcs.net", "wc10.vec", "batch.txt", "mtrx.txt", "mtrx.sps",
           "report.html"]

with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
    README = f.read()

failures = []


def check(label, condition, detail=""):
    if not condition:
        failures.append(f"{label}: {detail}"[:800])


def fenced_blocks():
    """(language, text) of every fenced block, its lines dedented by the fence's indent."""
    blocks, current = [], None
    for line in README.splitlines():
        fence = re.match(r"^( *)```(\w*)\s*$", line)
        if fence and current is None:
            current = (len(fence.group(1)), fence.group(2), [])
        elif fence:
            blocks.append((current[1], "".join(l[current[0]:] + "\n" for l in current[2])))
            current = None
        elif current is not None:
            current[2].append(line)
    return blocks


def block(language, containing):
    """The first fenced block of the language whose text holds `containing`."""
    for lang, text in fenced_blocks():
        if lang == language and containing in text:
            return text
    sys.exit(f"README has no {language} block with {containing!r}")


def inline(start):
    """The first inline code of the README that begins with `start`."""
    match = re.search(r"`(" + re.escape(start) + r"[^`]*)`", README)
    if not match:
        sys.exit(f"README has no command beginning with {start!r}")
    return match.group(1)


def sh(command, folder, env, timeout=600):
    return subprocess.run(["bash", "-c", command], cwd=folder, env=env, capture_output=True, timeout=timeout)


def files_table():
    """The file names of README's table "Files a run leaves"."""
    section = README.split("\n## Files a run leaves\n", 1)[1].split("\n## ", 1)[0]
    rows = [line.split("|")[1] for line in section.splitlines() if line.startswith("| `")]
    return {name for row in rows for name in re.findall(r"`([^`]+)`", row)}


def has_cited_references(sample):
    with open(sample, "rb") as f:
        return any(line.startswith(b"CR ") for line in f)


def run_sample(sample, folder, env, scripted, dbfread_recipe, igraph_recipe):
    """The README's run and recipes on one sample; true when its matrix has columns."""
    name = os.path.basename(sample)
    shutil.copy(sample, os.path.join(folder, "data.txt"))
    done = sh(scripted, folder, env)
    check(f"{name}: the scripted run ends with 0", done.returncode == 0, done.stderr[-300:])
    unnamed = sorted(set(os.listdir(folder)) - {"data.txt", "screens.log"} - files_table())
    check(f"{name}: every file the run left is in README's table", not unnamed, str(unnamed))
    for output in OUTPUTS:
        check(f"{name}: {output} written", os.path.exists(os.path.join(folder, output)))
    with open(os.path.join(folder, "screens.log"), "rb") as f:
        log = f.read().replace(b"\n", b" ")
    cited = has_cited_references(sample)
    check(f"{name}: the no-references warning exactly when there are none", (NO_REFERENCES in done.stderr) != cited,
          done.stderr[-300:])
    check(f"{name}: the warning in the log", cited or NO_REFERENCES in log, log[-400:])
    for label, recipe in [("dbfread", dbfread_recipe), ("igraph", igraph_recipe)]:
        done = subprocess.run(["/usr/bin/python3", "-c", recipe], cwd=folder, capture_output=True, timeout=120)
        check(f"{name}: the {label} recipe runs", done.returncode == 0, done.stderr[-400:])
    with open(os.path.join(folder, "mtrx.txt"), "rb") as f:
        return len(f.readline().strip()) > 0


def check_pspp(folder, env):
    command = inline("pspp mtrx.sps")
    done = sh(command, folder, env)
    check("pspp mtrx.sps runs", done.returncode == 0 and b"error" not in done.stdout.lower(), done.stdout[-400:])
    check("pspp saved mtrx.sav", os.path.exists(os.path.join(folder, "mtrx.sav")))


def check_libreoffice(folder, env):
    if not shutil.which("libreoffice") or not glob.glob("/usr/lib/libreoffice/program/libdbaselo.so"):
        print("LibreOffice with the dBASE driver is not installed: its command is not run")
        return
    # A profile of its own (LibreOffice keeps it under HOME), so that two test runs at once do not
    # meet in one LibreOffice instance.
    profile = dict(env, HOME=os.path.join(folder, "lo-home"))
    done = sh(inline("libreoffice --headless"), folder, profile)
    path = os.path.join(folder, "core.csv")
    check("LibreOffice wrote core.csv", done.returncode == 0 and os.path.exists(path), done.stderr[-300:])
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            rows = list(csv.reader(f))
        ab = [i for i, h in enumerate(rows[0]) if h.startswith("AB,")]
        check("core.csv has the memo field AB", bool(ab), rows[0][:10])
        if ab:
            check("core.csv holds the abstracts", sum(1 for r in rows[1:] if r[ab[0]].strip()) > 0)


def check_trace(env):
    shown = block("", "Called from MAIN")
    with tempfile.TemporaryDirectory(prefix="arcvane-readme-trace-") as folder:
        done = subprocess.run(["arcvane"], input=b"yq", cwd=folder, env=env, capture_output=True, timeout=60)
    got = [line.rstrip() for line in done.stderr.decode().split("\r\n") if line.strip()]
    want = [line.rstrip() for line in shown.splitlines() if line.strip()]
    numbers = re.compile(r"\(\d+\)")
    check("the trace of the README", [numbers.sub("(N)", l) for l in got] == [numbers.sub("(N)", l) for l in want],
          f"{got} / {want}")


def check_path_command(base, env):
    command = block("sh", "/usr/local/bin/arcvane").strip()
    target = os.path.join(base, "bin", "arcvane")
    os.makedirs(os.path.dirname(target))
    command = command.replace("/usr/local/bin/arcvane", target)
    if os.geteuid() == 0 or not shutil.which("sudo"):
        command = command.replace("sudo ", "", 1)
    done = sh(command, SOURCE, dict(env, TMPDIR=base), timeout=1200)
    check("the PATH command installs the program", done.returncode == 0 and os.access(target, os.X_OK),
          done.stderr[-400:])
    # tools/example.sh ends with the folder of the run and the program's path, no file listing.
    done = sh("bash tools/example.sh </dev/null", SOURCE, dict(env, TMPDIR=base), timeout=1200)
    last = done.stdout.decode(errors="replace").splitlines()[-2:]
    check("example.sh ends with the folder and the program",
          done.returncode == 0 and len(last) == 2 and re.fullmatch(r"Its files are in: /\S+", last[0]) is not None
          and re.fullmatch(r"The program itself is: /\S+/arcvane", last[1]) is not None, done.stdout[-400:])


def main():
    with tempfile.TemporaryDirectory(prefix="arcvane-readme-") as base:
        bindir = os.path.join(base, "path")
        os.mkdir(bindir)
        os.symlink(BINARY, os.path.join(bindir, "arcvane"))
        env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""))
        scripted = block("sh", "| arcvane > screens.log").strip()
        dbfread_recipe = block("python", "from dbfread import DBF")
        igraph_recipe = block("python", "import igraph")
        with_columns = None
        samples = sample_exports()
        for sample in samples:
            folder = os.path.join(base, os.path.basename(sample)[:-4])
            os.mkdir(folder)
            if run_sample(sample, folder, env, scripted, dbfread_recipe, igraph_recipe) and with_columns is None:
                with_columns = folder
        if with_columns:
            check_pspp(with_columns, env)
            check_libreoffice(with_columns, env)
        check_trace(env)
        check_path_command(base, env)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    if not samples:
        print("the README's commands run as written, but not on samples: none in " + samples_dir())
        sys.exit(SKIP)
    print("the README's commands run as written")


main()
