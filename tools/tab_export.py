"""Writes the tab-delimited form of a Plain Text Web of Science export, by the rules Web of Science
follows when it saves the same records as "Tab-delimited": a header row of the field tags, then one row
per record; the lines of a list field (AU, AF, BA, BF, CA, GP, BE, CR) joined with "; ", the address
lines of C1 without their final "." joined with "; ", the lines of every other field joined with one
blank. A value holding a TAB, or one that begins and ends with a double quote, is written in double
quotes with its quotes doubled. FN, VR, ER and EF lines have no column.

Usable as a module (tab_form, plain_form, write_tab_form) and from the command line:
    tab_export.py PLAIN TAB [--utf16] [--line-end crlf|lf|cr] [--extra-tab]
"""
import sys

# The 67-column header of recent exports; tags of the Plain Text file that it lacks follow it.
LAYOUT = ("PT AU BA BE GP AF BF CA TI SO SE BS LA DT CT CY CL SP HO DE ID AB C1 RP EM RI OI FU FX CR NR TC "
          "Z9 U1 U2 PU PI PA SN EI BN J9 JI PD PY VL IS PN SU SI MA BP EP AR DI D2 EA PG WC SC GA UT PM OA "
          "HC HP DA").split()
LISTS = {"AU", "AF", "BA", "BF", "CA", "GP", "BE", "CR"}
NOT_FIELDS = {"FN", "VR", "ER", "EF"}
BOM = b"\xef\xbb\xbf"


def plain_records(data):
    """The records of Plain Text bytes: lists of (tag, [line texts]) in their order, as bytes."""
    records, record, field = [], None, None
    for line in data.replace(b"\r\n", b"\n").replace(b"\r", b"\n").split(b"\n"):
        line = line.replace(BOM, b"")
        if line.startswith(b"PT "):
            record = []
            records.append(record)
        if record is None:
            continue
        if line.startswith(b"ER") and len(line.rstrip()) == 2:
            record, field = None, None
        elif line.startswith(b"   ") and field is not None:
            field[1].append(line[3:])
        elif len(line) >= 2 and line[:2].decode("latin-1").strip():
            field = (line[:2].decode("latin-1"), [line[3:]])
            record.append(field)
    return records


def field_value(tag, lines):
    if tag in LISTS:
        return b"; ".join(lines)
    if tag == "C1":
        return b"; ".join(line[:-1] if line.endswith(b".") else line for line in lines)
    if tag == "EM":
        # Older exports give one address per line, newer ones wrap "a@x; b@y" after a "; ".
        value = lines[0]
        for line in lines[1:]:
            value += (b" " if value.endswith(b";") else b"; ") + line
        return value
    return b" ".join(lines)


def quoted(value):
    if b"\t" in value or (len(value) >= 2 and value.startswith(b'"') and value.endswith(b'"')):
        return b'"' + value.replace(b'"', b'""') + b'"'
    return value


def row_of(record, tags):
    values = {}
    for tag, lines in record:
        # A tag given twice in a record (old exports) keeps its first lines.
        values.setdefault(tag, field_value(tag, lines))
    return b"\t".join(quoted(values.get(tag, b"")) for tag in tags)


def tab_form(plain, utf16=False, line_end=None, extra_tab=False, columns=None):
    """The tab-delimited bytes of the Plain Text bytes. line_end: b"\\r\\n", b"\\n" or b"\\r" (default:
    the Plain Text file's own); utf16: UTF-16LE with its mark (the text must be UTF-8), else UTF-8 with
    the mark where the Plain Text file had one; extra_tab: every row ends with one more TAB."""
    if line_end is None:
        line_end = b"\r\n" if b"\r\n" in plain else (b"\n" if b"\n" in plain else b"\r")
    records = plain_records(plain)
    tags = list(columns or LAYOUT)
    for record in records:
        for tag, _ in record:
            if tag not in tags and tag not in NOT_FIELDS:
                tags.append(tag)
    rows = [b"\t".join(t.encode() for t in tags)]
    rows += [row_of(record, tags) + (b"\t" if extra_tab else b"") for record in records]
    text = line_end.join(rows) + line_end
    if utf16:
        return b"\xff\xfe" + text.decode("utf-8").encode("utf-16-le")
    return (BOM if plain.startswith(BOM) else b"") + text


# The other direction: the Plain Text lines that Web of Science writes for a tab-delimited row.
PLAIN_ORDER = ("PT AU AF BA BF CA GP BE TI SO SE BS LA DT CT CY CL SP HO DE ID AB C1 C3 RP EM RI OI FU FP FX CR "
               "NR TC Z9 U1 U2 PU PI PA SN EI BN J9 JI PD PY VL IS SU SI MA BP EP AR DI DL PN EA EY D2 PG WC "
               "WE SC GA UT PM OA HC HP").split()
WHOLE = {"AB", "RP", "SP"}


def wrapped(text, width=72):
    lines = []
    while len(text) > width:
        k = text.rfind(" ", 0, width + 1)
        if k <= 0:
            lines.append(text[:width])
            text = text[width:]
        else:
            lines.append(text[:k])
            text = text[k + 1:]
    return lines + [text]


def address_lines(text):
    out, depth, start, i = [], 0, 0, 0
    while i < len(text):
        if text[i] == "[":
            depth += 1
        elif text[i] == "]" and depth > 0:
            depth -= 1
        elif depth == 0 and text.startswith("; ", i):
            out.append(text[start:i] + ".")
            start = i + 2
            i += 1
        i += 1
    return out + [text[start:] + "."]


def value_lines(tag, value):
    if tag in LISTS:
        return value.split("; ")
    if tag == "C1":
        return address_lines(value)
    if tag in WHOLE:
        return [value]
    return wrapped(value)


def split_row(line):
    """The fields of a row: a field that begins with a quote and closes with one before a TAB or the
    line end, its inner quotes doubled, is unquoted; any other field stands as it is."""
    fields, start = [], 0
    while True:
        if line.startswith('"', start):
            i, value = start + 1, ""
            while i < len(line):
                if line[i] == '"':
                    if line.startswith('""', i):
                        value += '"'
                        i += 2
                        continue
                    break
                value += line[i]
                i += 1
            if i < len(line) and (i + 1 == len(line) or line[i + 1] == "\t"):
                fields.append(value)
                if i + 1 == len(line):
                    return fields
                start = i + 2
                continue
        end = line.find("\t", start)
        if end < 0:
            return fields + [line[start:]]
        fields.append(line[start:end])
        start = end + 1


def plain_form(tab):
    """The Plain Text bytes of tab-delimited bytes that hold one export: UTF-8 (the mark kept), its
    line ends kept; each record's fields in Web of Science's order, then "EF"."""
    if tab.startswith(b"\xff\xfe"):
        text = BOM.decode("utf-8") + tab[2:].decode("utf-16-le")
    else:
        text = tab.decode("utf-8", "surrogateescape")
    mark = text.startswith("\ufeff")
    text = text.lstrip("\ufeff")
    end = "\r\n" if "\r\n" in text else ("\n" if "\n" in text else "\r")
    lines = [line for line in text.replace("\r\n", "\n").replace("\r", "\n").split("\n") if line]
    tags = lines[0].split("\t")
    order = [t for t in PLAIN_ORDER if t in tags] + [t for t in tags if t and t not in PLAIN_ORDER and t != "DA"]
    order += ["DA"] if "DA" in tags else []
    out = ["FN Clarivate Analytics Web of Science", "VR 1.0"]
    for line in lines[1:]:
        values = dict(zip(tags, split_row(line)))
        for tag in order:
            value = values.get(tag, "").lstrip(" ")
            if value:
                parts = value_lines(tag, value)
                out.append(tag + " " + parts[0])
                out.extend("   " + part for part in parts[1:])
        out += ["ER", ""]
    result = end.join(out) + end + "EF"
    return (BOM if mark else b"") + result.encode("utf-8", "surrogateescape")


def write_tab_form(plain_path, tab_path, line_end=b"\n", columns=LAYOUT + ["C3"]):
    """tab_form of a Plain Text file of any size, one record at a time, in UTF-8, with the given
    columns only (those of a generated export): for the benchmark's large exports."""
    with open(plain_path, "rb") as f:
        first = f.read(3)
    with open(plain_path, "rb", buffering=1 << 20) as src, open(tab_path, "wb", buffering=1 << 20) as out:
        out.write((BOM if first == BOM else b"") + b"\t".join(t.encode() for t in columns) + line_end)
        chunk = []
        for line in src:
            line = line.rstrip(b"\r\n")
            if line.replace(BOM, b"").startswith(b"PT ") and chunk:
                out.writelines(row_of(r, columns) + line_end for r in plain_records(b"\n".join(chunk)))
                chunk = []
            chunk.append(line)
        out.writelines(row_of(r, columns) + line_end for r in plain_records(b"\n".join(chunk)))


def main():
    args = sys.argv[1:]
    plain_path, tab_path = args[0], args[1]
    ends = {"crlf": b"\r\n", "lf": b"\n", "cr": b"\r"}
    line_end = ends[args[args.index("--line-end") + 1]] if "--line-end" in args else None
    with open(plain_path, "rb") as f:
        plain = f.read()
    with open(tab_path, "wb") as f:
        f.write(tab_form(plain, utf16="--utf16" in args, line_end=line_end, extra_tab="--extra-tab" in args))


if __name__ == "__main__":
    main()
