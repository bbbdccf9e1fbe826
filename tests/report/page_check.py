"""Reads report.html back for the script tests: a strict check of its markup (every element closed
in order, nothing that runs or loads from outside) and the figures it shows."""
import html.parser
import re

try:  # Debian's python3-html5lib: the parsing rules of browsers, strict (every parse error counts)
    import html5lib
except ImportError:
    html5lib = None

VOID = {"meta", "br", "hr", "img", "input", "link"}
# SVG elements written as <x .../>.
SELF_CLOSED = {"line", "rect", "circle", "path"}


class Problem(Exception):
    pass


class Checker(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.problems, self.doctype = [], [], None
        self.classes = []  # the class attribute of every open element, beside self.stack
        self.arcs, self.nodes, self.cells, self.rows = [], {}, {}, []
        self.sections, self.map_items = [], {}  # section ids in order; circles of each map drawing
        self._section, self._row, self._cell = None, None, None

    def handle_decl(self, decl):
        self.doctype = decl

    def check_attributes(self, tag, attrs):
        for name, value in attrs:
            if name.startswith("on"):
                self.problems.append(f"event attribute {name} on <{tag}>")
            if name in ("src", "srcset", "action", "formaction", "data"):
                self.problems.append(f"{name} on <{tag}>")
            if name == "href" and not (value.startswith("#") or value.startswith("https://doi.org/")):
                self.problems.append(f"link to {value!r}")
            if name == "style" or (value and "url(" in value and not value.startswith("url(#")):
                self.problems.append(f"{name}={value!r} on <{tag}>")

    def handle_starttag(self, tag, attrs):
        self.check_attributes(tag, attrs)
        if tag in ("script", "iframe", "object", "embed", "link", "img", "base", "form"):
            self.problems.append(f"<{tag}> in the page")
        a = dict(attrs)
        if tag == "section":
            self._section = a.get("id")
            self.sections.append(self._section)
        if tag == "path" and a.get("class") == "arc":
            self.arcs.append((int(a["data-citing"]), int(a["data-cited"])))
        if tag == "g" and a.get("class") == "node":
            self.nodes[int(a["data-node"])] = a["data-nr"]
        # Nothing may run off a narrow screen: a table scrolls in its own box, a picture shrinks in its figure.
        if tag == "table" and not any(c in ("wrap", "scroll") for t, c in zip(self.stack, self.classes) if t == "div"):
            self.problems.append("a table outside a box that scrolls")
        if tag == "svg" and "figure" not in self.stack:
            self.problems.append("a picture outside a figure")
        if tag == "circle" and a.get("class") == "item":
            self.map_items[self._section] = self.map_items.get(self._section, 0) + 1
        if tag == "tr":
            self._row = []
        if tag in ("td", "th"):
            self._cell = ""
        if tag not in VOID:
            self.stack.append(tag)
            self.classes.append(a.get("class"))

    def handle_startendtag(self, tag, attrs):
        self.check_attributes(tag, attrs)
        if tag == "path" and dict(attrs).get("class") == "arc":
            self.problems.append("an arc without its title")
        if tag == "circle" and dict(attrs).get("class") == "item":
            self.problems.append("a map item without its title")
        if tag not in SELF_CLOSED and tag not in VOID and tag != "path":
            self.problems.append(f"<{tag}/> is not an element that may close itself here")

    def handle_endtag(self, tag):
        if tag in VOID:
            self.problems.append(f"</{tag}> of a void element")
            return
        if not self.stack or self.stack[-1] != tag:
            self.problems.append(f"</{tag}> closes <{self.stack[-1] if self.stack else None}>")
            return
        self.stack.pop()
        self.classes.pop()
        if tag in ("td", "th") and self._row is not None:
            self._row.append(self._cell.strip())
            self._cell = None
        if tag == "tr" and self._row is not None:
            self.rows.append((self._section, self._row))
            self._row = None
        if tag == "section":
            self._section = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell += data


def read_page(path):
    """The checked page: raises Problem with every fault of its markup."""
    with open(path, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        raise Problem(f"not UTF-8: {e}")
    if not text.startswith("<!DOCTYPE html>\n"):
        raise Problem("no HTML5 doctype first")
    if html5lib is not None:
        parser = html5lib.HTMLParser(strict=True)
        try:
            parser.parse(raw, transport_encoding="utf-8")
        except html5lib.html5parser.ParseError as e:
            raise Problem(f"HTML5 parse error: {e}")
    checker = Checker()
    checker.feed(text)
    checker.close()
    if checker.stack:
        checker.problems.append(f"left open: {checker.stack}")
    if re.search(r"[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]", text):
        checker.problems.append("control characters in the page")
    if checker.problems:
        raise Problem("; ".join(checker.problems[:10]))
    checker.text = text
    return checker


def table(page, section):
    """The rows of the tables of a section, each a list of cell texts."""
    return [row for sec, row in page.rows if sec == section]


def overview(page):
    """The overview's rows as {label: value}."""
    return {row[0]: row[1] for row in table(page, "overview") if len(row) == 2}


def number(text):
    return int(text.replace(",", ""))
