#!/usr/bin/python3
"""Checksums of every file a whole run leaves, for each sample export, so that a change meant only for
speed can be shown to keep every output byte.

    /usr/bin/python3 tools/output_checksums.py --binary BUILD/arcvane [--samples DIR]
        [--dir /tmp/arcvane-checksums] [--write FILE | --compare FILE]

Each export of the samples folder is copied as data.txt into its own scratch folder and run scripted
(import, both networks, the export at threshold 1). The sums are those of bench/run_bench.py: the date
bytes 1-3 of .dbf headers zeroed, the folder path in mtrx.sps replaced.
"""
import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "bench"))
from run_bench import checksum_lines  # noqa: E402
from samples import SKIP, samples_dir  # noqa: E402



def run_sample(binary, sample, folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shutil.copyfile(sample, os.path.join(folder, "data.txt"))
    proc = subprocess.run([binary], cwd=folder, input=b"nxy\r", stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    if proc.returncode != 0:
        sys.exit(f"run failed on {sample}: status {proc.returncode}, {proc.stderr[-400:]!r}")


def parse(lines):
    return {line.split()[2]: line.split()[0:2] for line in lines if line.strip()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--samples", default=samples_dir())
    parser.add_argument("--dir", default="/tmp/arcvane-checksums")
    parser.add_argument("--write")
    parser.add_argument("--compare")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)

    if not os.path.isdir(args.samples):
        print(f"skipped: no sample exports in {args.samples}")
        sys.exit(SKIP)
    lines = []
    for name in sorted(os.listdir(args.samples)):
        if not name.endswith(".txt"):
            continue
        folder = os.path.join(args.dir, name[:-4])
        run_sample(binary, os.path.join(args.samples, name), folder)
        lines += [line for line in checksum_lines(folder, name[:-4]) if not line.endswith("/data.txt")]
        shutil.rmtree(folder, ignore_errors=True)

    if args.write:
        with open(args.write, "w") as f:
            f.write("\n".join(lines) + "\n")
        print(f"{len(lines)} checksums written to {args.write}")
    if args.compare:
        with open(args.compare) as f:
            before = parse(f)
        now = parse(lines)
        # A file that the list does not hold is a new output, named but not a difference.
        diffs = [n for n in sorted(before) if before.get(n) != now.get(n)]
        added = sorted(set(now) - set(before))
        if added:
            print(f"{len(added)} outputs not in {args.compare} (new): " + ", ".join(added[:20]))
        if diffs:
            sys.exit(f"{len(diffs)} outputs differ: " + ", ".join(diffs[:20]))
        print(f"all {len(before)} outputs of {args.compare} equal")


if __name__ == "__main__":
    main()
