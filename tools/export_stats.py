#!/usr/bin/python3
"""Prints the shape of Web of Science "Plain Text" exports side by side, to compare generated ones
with real ones: records, bytes and lines per record, the line-length distribution, continuation lines,
abstract lengths, authors and cited references per record, and the lines that the import cuts.

    /usr/bin/python3 tools/export_stats.py [FILE ...]   # default: every sample export (tools/samples.py)

Lengths are in bytes without the line break. "cut" counts lines of 100 bytes or more, the ones whose
pieces the import's 100-byte chunks may split.
"""
import os
import sys

from samples import sample_exports


def percentile(sorted_values, fraction):
    if not sorted_values:
        return 0
    return sorted_values[min(len(sorted_values) - 1, int(fraction * len(sorted_values)))]


def stats(path):
    records = lines = continuation = 0
    lengths = []
    abstracts, authors, refs = [], [], []
    tag, count = None, 0
    with open(path, "rb") as f:
        data = f.read()
    for raw in data.replace(b"\r\n", b"\n").split(b"\n"):
        line = raw.replace(b"\xef\xbb\xbf", b"")
        lines += 1
        lengths.append(len(line))
        head = line[:3]
        if head == b"   ":
            continuation += 1
            if tag in (b"AU ", b"CR "):
                count += 1
            continue
        if tag == b"AU ":
            authors.append(count)
        elif tag == b"CR ":
            refs.append(count)
        tag, count = head, 1
        if head == b"PT ":
            records += 1
        elif head == b"AB ":
            abstracts.append(len(line) - 3)
    lengths.sort()
    abstracts.sort()
    n = max(records, 1)

    def mean(values):
        return sum(values) / len(values) if values else 0

    return {
        "records": records,
        "bytes/rec": len(data) / n,
        "lines/rec": lines / n,
        "cont%": 100 * continuation / max(lines, 1),
        "len p50": percentile(lengths, 0.5),
        "len p90": percentile(lengths, 0.9),
        "len p99": percentile(lengths, 0.99),
        "len max": lengths[-1] if lengths else 0,
        ">75%": 100 * sum(1 for v in lengths if v > 75) / max(lines, 1),
        "cut%": 100 * sum(1 for v in lengths if v >= 100) / max(lines, 1),
        ">200%": 100 * sum(1 for v in lengths if v > 200) / max(lines, 1),
        "AB/rec": len(abstracts) / n,
        "AB p50": percentile(abstracts, 0.5),
        "AU/rec": mean(authors),
        "CR/rec": mean(refs),
    }


def main():
    paths = sys.argv[1:] or sample_exports()
    rows = [(os.path.basename(p), stats(p)) for p in paths]
    columns = list(rows[0][1].keys())
    width = max(len(name) for name, _ in rows)
    print(f"{'file':<{width}} " + " ".join(f"{c:>9}" for c in columns))
    for name, row in rows:
        cells = [f"{row[c]:>9.1f}" if isinstance(row[c], float) else f"{row[c]:>9}" for c in columns]
        print(f"{name:<{width}} " + " ".join(cells))


if __name__ == "__main__":
    main()
