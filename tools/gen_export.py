#!/usr/bin/python3
"""Writes a synthetic Web of Science "Plain Text" export of N records, deterministic from a seed.

The records look like those of real exports: the usual tags in the usual order, fields wrapped at
75 characters onto continuation lines of three blanks, abstracts of 1,000 to 3,000 bytes on one line,
5 to 50 authors, bracketed C1 author lists, long e-mail and reprint lines, 10 to 80 cited references
drawn from a heavy-tailed pool, some of them written exactly as the citation key of another record of
the set (first author without comma, year, J9, V+volume, P+page), and UTF-8 names. The records are cut
into exports of 500 or 1,000 records, each starting with a byte-order mark and its FN/VR header and
ending with EF and no line break, joined as `cat` joins them.

    /usr/bin/python3 tools/gen_export.py 10000 --seed 1 --out data.txt [--meta data.json] [--crlf]

--meta writes a JSON summary: records, cited-reference lines and the number of distinct reference
texts per citation count, which tells how wide mtrx.txt gets for a threshold (see references_above).
"""
import argparse
import json
import random
import sys

BOM = "\ufeff"
WIDTH = 75  # wrapped lines hold at most this many characters, tag included

LAST_ASCII = (
    "Smith Johnson Williams Brown Jones Miller Davis Wilson Anderson Taylor Thomas Moore Martin Jackson "
    "Thompson White Harris Clark Lewis Robinson Walker Young Allen King Wright Scott Green Baker Adams "
    "Nelson Hill Campbell Mitchell Roberts Carter Phillips Evans Turner Parker Collins Edwards Stewart "
    "Morris Murphy Cook Rogers Morgan Cooper Peterson Reed Bailey Bell Kelly Howard Ward Cox Richardson "
    "Wood Watson Brooks Bennett Gray James Hughes Price Sanders Myers Long Ross Foster Wang Li Zhang Liu "
    "Chen Yang Huang Zhao Wu Zhou Xu Sun Ma Zhu Hu Guo He Lin Luo Gao Zheng Liang Xie Tang Han Feng Deng "
    "Cao Peng Zeng Kim Lee Park Choi Jung Kang Cho Yoon Jang Lim Sato Suzuki Takahashi Tanaka Watanabe "
    "Ito Yamamoto Nakamura Kobayashi Kato Rossi Russo Ferrari Esposito Bianchi Romano Colombo Ricci "
    "Marino Greco Bruno Gallo Conti Costa Silva Santos Oliveira Souza Pereira Lima Carvalho Ferreira "
    "Rodrigues Almeida Nascimento Garcia Fernandez Lopez Martinez Gonzalez Perez Sanchez Romero Diaz "
    "Schmidt Schneider Fischer Weber Meyer Wagner Becker Schulz Hoffmann Koch Richter Klein Wolf "
    "Schroeder Neumann Dubois Durand Leroy Moreau Simon Laurent Lefebvre Michel David Bertrand Roux "
    "Vincent Fournier Morel Girard Andre Mercier Dupont Lambert Bonnet Francois Martinez Jansen "
    "DeJong Vanderberg Bakker Visser Smit Meijer Mulder Bos Vos Peters Hendriks Nielsen Hansen "
    "Pedersen Andersen Larsen Sorensen Rasmussen Johansson Karlsson Nilsson Eriksson Larsson Olsson "
    "Persson Svensson Gustafsson Kowalski Nowak Wisniewski Kaminski Lewandowski Zielinski Ivanov "
    "Smirnov Kuznetsov Popov Petrov Sokolov Yilmaz Kaya Demir Sahin Celik Patel Shah Singh Kumar Sharma "
    "Gupta Das Reddy Rao Nair Iyer Khan Ahmed Ali Hassan Hussain Rahman"
).split()
LAST_UTF8 = (
    "Müller Schäfer Größ Jäger Böhm Krüger Lütke Sánchez Pérez Gómez Martín Jiménez Muñoz Núñez Peña "
    "Ibáñez Çelik Öztürk Doğan Yıldız Şahin Güneş Łukasiewicz Wróbel Dąbrowski Kołodziej Żak Nováček "
    "Dvořák Černý Procházka Kučera Ångström Øvergård Bjørnsen Åberg Lindqvist Håkansson Pétursson "
    "Þórsson Gonçalves Magalhães Simões Conceição João Brandão Loïc Lefèvre Gérard Hélène Béranger "
    "Müßig Иванов Смирнов Кузнецов Попов Петрова 王 李 张 刘 陈 杨 김 이 박 佐藤 鈴木"
).split()
FIRST = (
    "John James Robert Michael William David Richard Joseph Thomas Charles Mary Patricia Jennifer "
    "Linda Elizabeth Barbara Susan Jessica Sarah Karen Wei Jing Li Min Yan Hui Xin Lei Jun Yong Hao "
    "Jian Ming Tao Feng Bin Lin Ying Hiroshi Takashi Yuki Kenji Akira Marco Giuseppe Giovanni Luca "
    "Francesca Chiara Paolo Ana Maria Jose Carlos Luis Juan Pedro Antonio Hans Peter Klaus Stefan "
    "Andreas Anna Katrin Pierre Jean Marie Sophie Lars Erik Anders Karin Ingrid Piotr Tomasz Olga "
    "Sergei Dmitri Elena Mehmet Ahmet Ayse Rajesh Priya Anil Sunita Mohammed Fatima Omar Emil Parisa "
    "Yasaman Jagruti Xin Yixiong Pengfei Junmin Liwen"
).split()
FIRST_UTF8 = "José André Hélène Jürgen Søren Björn Łukasz Jiří Çağrı Ñuño Zoë Renée".split()

WORDS = (
    "the of and in to a is for with on by that from are as an be this at we were which have has "
    "results study method model analysis data system effect effects based using new high low "
    "performance structure properties temperature energy network networks control design time "
    "process growth cell cells protein expression response patients treatment clinical risk "
    "factors associated between during after under among within significant significantly "
    "increased decreased observed found showed shown proposed developed approach approaches "
    "framework dynamic dynamics simulation experimental numerical theoretical field surface "
    "material materials composite thermal mechanical electrical optical magnetic quantum "
    "molecular genetic species population environmental water soil climate carbon emission "
    "policy economic social health education learning algorithm optimization distribution "
    "function functions parameter parameters measurement measurements sample samples rate "
    "rates level levels concentration activity activities mechanism mechanisms pathway "
    "regulation signaling interaction interactions role evidence review collision avoidance "
    "navigation autonomous vessel ship marine ocean transport safety quality management "
    "information knowledge citation bibliometric scientometric journal journals impact"
).split()
ABSTRACT_UTF8 = "naïve façade coöperation résumé über α-helix β-sheet ±5% 10 μm 37 °C Δ".split()

SUBJECTS = (
    "PHYSICS CHEMISTRY BIOLOGY MEDICINE ENGINEERING ECOLOGY ECONOMICS MATHEMATICS GEOLOGY "
    "NEUROSCIENCE ONCOLOGY ROBOTICS NAVIGATION OCEANOGRAPHY MATERIALS ENERGY CATALYSIS "
    "ASTRONOMY IMMUNOLOGY GENETICS SOCIOLOGY INFORMETRICS HYDROLOGY AGRONOMY TOXICOLOGY"
).split()
SUBJECT_ABBREV = {
    "PHYSICS": "PHYS", "CHEMISTRY": "CHEM", "BIOLOGY": "BIOL", "MEDICINE": "MED", "ENGINEERING": "ENG",
    "ECOLOGY": "ECOL", "ECONOMICS": "ECON", "MATHEMATICS": "MATH", "GEOLOGY": "GEOL",
    "NEUROSCIENCE": "NEUROSCI", "ONCOLOGY": "ONCOL", "ROBOTICS": "ROBOT", "NAVIGATION": "NAVIG",
    "OCEANOGRAPHY": "OCEANOGR", "MATERIALS": "MAT", "ENERGY": "ENERG", "CATALYSIS": "CATAL",
    "ASTRONOMY": "ASTRON", "IMMUNOLOGY": "IMMUNOL", "GENETICS": "GENET", "SOCIOLOGY": "SOCIOL",
    "INFORMETRICS": "INFORMETR", "HYDROLOGY": "HYDROL", "AGRONOMY": "AGRON", "TOXICOLOGY": "TOXICOL",
}
QUALIFIERS = [("JOURNAL OF", "J"), ("ANNALS OF", "ANN"), ("ADVANCES IN", "ADV"), ("REVIEWS IN", "REV"),
              ("INTERNATIONAL JOURNAL OF", "INT J"), ("ACTA", "ACTA"), ("APPLIED", "APPL"),
              ("EUROPEAN JOURNAL OF", "EUR J"), ("LETTERS IN", "LETT"), ("TRANSACTIONS ON", "T")]
TAILS = [("", ""), ("RESEARCH", "RES"), ("AND APPLICATIONS", "APPL"), ("PART A", "A"), ("PART B", "B"),
         ("LETTERS", "LETT"), ("METHODS", "METHODS"), ("SCIENCE AND TECHNOLOGY", "SCI TECHNOL")]
CATEGORIES = [
    "Engineering, Marine", "Engineering, Civil", "Engineering, Ocean", "Oceanography", "Acoustics",
    "Physics, Applied", "Physics, Condensed Matter", "Chemistry, Physical", "Chemistry, Multidisciplinary",
    "Materials Science, Multidisciplinary", "Nanoscience & Nanotechnology", "Biochemistry & Molecular Biology",
    "Cell Biology", "Oncology", "Neurosciences", "Immunology", "Genetics & Heredity", "Ecology",
    "Environmental Sciences", "Water Resources", "Economics", "Management", "Business",
    "Information Science & Library Science", "Computer Science, Interdisciplinary Applications",
    "Computer Science, Artificial Intelligence", "Mathematics, Applied", "Statistics & Probability",
    "Energy & Fuels", "Agronomy", "Toxicology", "Astronomy & Astrophysics", "Robotics",
    "Transportation Science & Technology", "Medicine, General & Internal", "Public, Environmental & Occupational Health",
    "Green & Sustainable Science & Technology", "Multidisciplinary Sciences", "Sociology", "Geosciences, Multidisciplinary",
]
INSTITUTES = ["Univ", "Inst", "Natl Univ", "Tech Univ", "Acad Sci", "Res Ctr", "Hosp", "Coll", "Lab"]
DEPTS = ["Dept Phys", "Dept Chem", "Sch Med", "Dept Engn", "Sch Nav", "Dept Biol", "Key Lab",
         "Dept Econ", "Ctr Adv Mat", "Sch Comp Sci", "Dept Environm Sci", "Inst Energy Technol"]
PLACES = [("Wuhan", "Peoples R China"), ("Beijing", "Peoples R China"), ("Boston, MA 02115", "USA"),
          ("Stockholm", "Sweden"), ("Amsterdam", "Netherlands"), ("Munich", "Germany"), ("Paris", "France"),
          ("Tokyo", "Japan"), ("Seoul", "South Korea"), ("Sao Paulo", "Brazil"), ("Madrid", "Spain"),
          ("Milan", "Italy"), ("London", "England"), ("Toronto, ON", "Canada"), ("Sydney, NSW", "Australia"),
          ("Zürich", "Switzerland"), ("Kraków", "Poland"), ("Ankara", "Turkey"), ("Bangalore", "India"),
          ("Moscow", "Russia"), ("Reykjavík", "Iceland"), ("Trondheim", "Norway")]
DOMAINS = ["edu.cn", "kth.se", "mit.edu", "gmail.com", "163.com", "uni-muenchen.de", "ac.uk",
           "u-tokyo.ac.jp", "snu.ac.kr", "usp.br", "polimi.it", "yahoo.com", "utoronto.ca"]
PUBLISHERS = [("ELSEVIER SCI LTD", "OXFORD", "THE BOULEVARD, LANGFORD LANE, KIDLINGTON, OXFORD OX5 1GB, OXON, ENGLAND"),
              ("SPRINGER", "NEW YORK", "233 SPRING ST, NEW YORK, NY 10013 USA"),
              ("WILEY", "HOBOKEN", "111 RIVER ST, HOBOKEN 07030-5774, NJ USA"),
              ("MDPI", "BASEL", "ST ALBAN-ANLAGE 66, CH-4052 BASEL, SWITZERLAND"),
              ("IEEE-INST ELECTRICAL ELECTRONICS ENGINEERS INC", "PISCATAWAY", "445 HOES LANE, PISCATAWAY, NJ 08855-4141 USA"),
              ("AMER CHEMICAL SOC", "WASHINGTON", "1155 16TH ST, NW, WASHINGTON, DC 20036 USA"),
              ("NATURE PORTFOLIO", "BERLIN", "HEIDELBERGER PLATZ 3, BERLIN, 14197, GERMANY"),
              ("PERGAMON-ELSEVIER SCIENCE LTD", "OXFORD", "THE BOULEVARD, LANGFORD LANE, KIDLINGTON, OXFORD OX5 1GB, ENGLAND")]
MONTHS = "JAN FEB MAR APR MAY JUN JUL AUG SEP OCT NOV DEC".split()
LANGUAGES = ["English"] * 18 + ["Spanish", "Portuguese"]
DOCTYPES = ["Article"] * 14 + ["Review", "Proceedings Paper", "Article; Early Access", "Editorial Material"]


def wrap(tag, text):
    """The lines of a field wrapped at word boundaries, 75 characters a line with the tag."""
    lines, line = [], ""
    for word in text.split(" "):
        if line and len(line) + 1 + len(word) > WIDTH - 3:
            lines.append(line)
            line = word
        else:
            line = f"{line} {word}" if line else word
    lines.append(line)
    return [tag + " " + lines[0]] + ["   " + rest for rest in lines[1:]]


def listed(tag, items):
    """One item a line, as AU, AF, C1 and CR are written."""
    return [tag + " " + items[0]] + ["   " + item for item in items[1:]]


def stored_reference(text):
    """The reference text as the import stores it: no BOM bytes, no DOI part, 90 bytes, trimmed."""
    raw = bytes(b for b in text.encode("utf-8") if b not in b"\xef\xbb\xbf\xfe\xff")
    cut = raw.find(b", DOI")
    if cut >= 0:
        raw = raw[:cut]
    return raw[:90].rstrip(b" ")


class Generator:
    def __init__(self, records, seed):
        self.n = records
        self.seed = seed
        self.rng = random.Random(seed)
        self.pool_size = max(1000, 40 * records)
        self.pool = {}
        self.journals = [self.journal(random.Random(seed * 7919 + j)) for j in range(max(200, records // 50))]
        # The bibliographic identity of every record is made first so that others can cite it.
        self.heads = [self.head(i) for i in range(records)]
        self.freq = {}

    def journal(self, rng):
        subject = rng.choice(SUBJECTS)
        (q, qa), (t, ta) = rng.choice(QUALIFIERS), rng.choice(TAILS)
        name = " ".join(p for p in (q, subject, t) if p)
        j9 = " ".join(p for p in (qa, SUBJECT_ABBREV[subject], ta) if p)[:20]
        ji = " ".join(w.capitalize() + "." for w in j9.split())
        issn = f"{rng.randrange(10000):04d}-{rng.randrange(1000):03d}{rng.choice('0123456789X')}"
        eissn = f"{rng.randrange(10000):04d}-{rng.randrange(1000):03d}{rng.choice('0123456789X')}"
        return dict(so=name, j9=j9, ji=ji, sn=issn, ei=eissn, pu=rng.choice(PUBLISHERS))

    def person(self, rng):
        last = rng.choice(LAST_UTF8) if rng.random() < 0.12 else rng.choice(LAST_ASCII)
        first = rng.choice(FIRST_UTF8) if rng.random() < 0.05 else rng.choice(FIRST)
        middle = rng.choice(FIRST) if rng.random() < 0.3 else ""
        initials = first[0] + (middle[0] if middle else "")
        return f"{last}, {initials}", f"{last}, {first}" + (f" {middle}" if middle else "")

    def head(self, i):
        rng = random.Random(self.seed * 1000003 + i)
        journal = rng.choice(self.journals)
        py = str(1990 + int(34 * rng.random() ** 0.5))
        vl = str(rng.randint(1, 300))
        article_number = rng.random() < 0.1
        pages = rng.randint(3, 30)
        bp = "" if article_number else str(rng.randint(1, 9000))
        authors = [self.person(rng) for _ in range(5 + int(45 * rng.random() ** 3))]
        first = authors[0][0].replace(",", "")
        key = f"{first}, {py}, {journal['j9'].upper()}, V{vl}, P{bp if bp else pages}"
        doi = f"10.{rng.randint(1000, 9999)}/{journal['j9'].lower().replace(' ', '')}.{py}.{rng.randrange(10**6):06d}"
        return dict(journal=journal, py=py, vl=vl, bp=bp, pages=pages, ar=article_number,
                    authors=authors, key=key, doi=doi, rng=rng)

    def pool_reference(self, index):
        text = self.pool.get(index)
        if text is None:
            rng = random.Random(self.seed * 9176 + index * 31 + 7)
            kind = rng.random()
            last, _ = self.person(rng)
            author = last.replace(",", "")
            if rng.random() < 0.25:
                author = author.upper()
            year = 1950 + int(73 * rng.random() ** 0.4)
            journal = rng.choice(self.journals)["j9"]
            if kind < 0.60:
                text = (f"{author}, {year}, {journal}, V{rng.randint(1, 400)}, P{rng.randint(1, 9999)}, "
                        f"DOI {'DOI ' if rng.random() < 0.03 else ''}10.{rng.randint(1000, 9999)}/"
                        f"{rng.choice(WORDS)}.{year}.{rng.randrange(10**5):05d}")
            elif kind < 0.85:
                text = f"{author}, {year}, {journal}, V{rng.randint(1, 400)}, P{rng.randint(1, 9999)}"
            elif kind < 0.95:
                title = " ".join(rng.choice(WORDS).upper() for _ in range(rng.randint(2, 5)))
                text = f"{author}, {year}, {title[:20].rstrip()}"
            elif kind < 0.97:
                text = f"{year}, {journal}, V{rng.randint(1, 400)}, P{rng.randint(1, 999)}"
            else:
                text = f"[Anonymous], {year}, {journal}, V{rng.randint(1, 400)}, P{rng.randint(1, 999)}"
            self.pool[index] = text
        return text

    def references(self, rng, own):
        count = 10 + int(70 * rng.random() ** 1.6)
        refs = []
        for _ in range(count):
            if rng.random() < 0.06 and self.n > 1:
                other = self.heads[rng.randrange(self.n)]
                if other is own:
                    continue
                key = other["key"]
                if rng.random() < 0.2:
                    author, rest = key.split(", ", 1)
                    key = f"{author.upper()}, {rest}"
                refs.append(f"{key}, DOI {other['doi']}" if rng.random() < 0.7 else key)
            else:
                refs.append(self.pool_reference(int(self.pool_size * rng.random() ** 3.0)))
        return refs

    def sentence_words(self, rng, nbytes):
        words, size = [], 0
        while size < nbytes:
            w = rng.choice(ABSTRACT_UTF8) if rng.random() < 0.01 else rng.choice(WORDS)
            words.append(w)
            size += len(w) + 1
        text = " ".join(words)
        return text[0].upper() + text[1:] + "."

    def record(self, i):
        h = self.heads[i]
        rng, journal = h["rng"], h["journal"]
        au = [a for a, _ in h["authors"]]
        af = [f for _, f in h["authors"]]
        lines = ["PT J"] + listed("AU", au) + listed("AF", af)
        lines += wrap("TI", self.sentence_words(rng, rng.randint(50, 200))[:-1])
        lines += wrap("SO", journal["so"])
        lines += ["LA " + rng.choice(LANGUAGES), "DT " + rng.choice(DOCTYPES)]
        if rng.random() < 0.85:
            lines += wrap("DE", "; ".join(" ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 3)))
                                          for _ in range(rng.randint(3, 8))))
        if rng.random() < 0.75:
            lines += wrap("ID", "; ".join(" ".join(rng.choice(WORDS).upper() for _ in range(rng.randint(1, 3)))
                                          for _ in range(rng.randint(2, 10))))
        if rng.random() < 0.9:
            lines.append("AB " + self.sentence_words(rng, rng.randint(1000, 3000)))
            if rng.random() < 0.03:
                lines.append("   (C) " + h["py"] + " Elsevier Ltd. All rights reserved.")
        addresses = []
        for _ in range(rng.randint(1, min(8, len(af)))):
            inst, dept = rng.choice(INSTITUTES) + " " + rng.choice(SUBJECTS).capitalize(), rng.choice(DEPTS)
            city, country = rng.choice(PLACES)
            addresses.append((f"{inst}, {dept}, {city}, {country}.", country))
        bracketed = rng.random() < 0.9
        c1 = []
        for a, (text, _) in enumerate(addresses):
            if bracketed:
                members = [name for k, name in enumerate(af) if k % len(addresses) == a or rng.random() < 0.1]
                c1.append(f"[{'; '.join(members or af[:1])}] {text}")
            else:
                c1.append(text)
        lines += listed("C1", c1)
        if rng.random() < 0.3:
            lines += wrap("C3", "; ".join(t.split(",")[0] for t, _ in addresses))
        reprint = [f"{au[0]} (corresponding author), {addresses[0][0][:-1]}."]
        if rng.random() < 0.35:
            reprint.append(f"{au[-1]} (corresponding author), {addresses[-1][0][:-1]}.")
        lines.append("RP " + "; ".join(reprint))
        emails = []
        for a, _ in h["authors"][:rng.randint(1, 7)]:
            local = "".join(c for c in a.split(",")[0].lower() if c.isascii() and c.isalpha()) or "author"
            emails.append(f"{local}{rng.randint(1, 99)}@{rng.choice(DOMAINS)}")
        lines.append("EM " + "; ".join(emails))
        if rng.random() < 0.3:
            lines += wrap("RI", "; ".join(f"{f}/{rng.choice('ABCDEFGH')}-{rng.randint(1000, 9999)}-{rng.randint(2008, 2022)}"
                                          for f in af[:rng.randint(1, 4)]))
        if rng.random() < 0.3:
            lines += wrap("OI", "; ".join(f"{f}/0000-000{rng.randint(1, 3)}-{rng.randint(1000, 9999)}-{rng.randint(1000, 9999)}"
                                          for f in af[:rng.randint(1, 4)]))
        if rng.random() < 0.6:
            lines += wrap("FU", "; ".join(f"National {rng.choice(WORDS).capitalize()} Foundation of "
                                          f"{rng.choice(PLACES)[1]} [{rng.randint(10000000, 99999999)}]"
                                          for _ in range(rng.randint(1, 5))))
            lines += wrap("FX", self.sentence_words(rng, rng.randint(100, 1200)))
        refs = self.references(rng, h)
        for ref in refs:
            key = stored_reference(ref)
            self.freq[key] = self.freq.get(key, 0) + 1
        lines += listed("CR", refs)
        tc = int(200 * rng.random() ** 4)
        pu, pi, pa = journal["pu"]
        lines += [f"NR {len(refs)}", f"TC {tc}", f"Z9 {tc + rng.randint(0, 3)}", f"U1 {rng.randint(0, 40)}",
                  f"U2 {rng.randint(0, 200)}", f"PU {pu}", f"PI {pi}"]
        lines += wrap("PA", pa)
        lines += [f"SN {journal['sn']}", f"EI {journal['ei']}", f"J9 {journal['j9']}", f"JI {journal['ji']}",
                  f"PD {rng.choice(MONTHS)}" + (f" {rng.randint(1, 28)}" if rng.random() < 0.4 else ""),
                  f"PY {h['py']}", f"VL {h['vl']}", f"IS {rng.randint(1, 12)}"]
        if h["ar"]:
            lines.append(f"AR {rng.randint(100000, 999999)}")
        else:
            lines += [f"BP {h['bp']}", f"EP {int(h['bp']) + h['pages'] - 1}"]
        lines += [f"DI {h['doi']}", f"PG {h['pages']}"]
        cats = rng.sample(CATEGORIES, rng.randint(1, 4))
        lines += wrap("WC", "; ".join(cats))
        lines += wrap("SC", "; ".join(c.split(",")[0] for c in cats))
        lines += [f"GA {''.join(rng.choice('ABCDEFGHJKLMNPQRSTUVWXYZ0123456789') for _ in range(5))}",
                  f"UT WOS:{100000000000000 + i * 7919 % 900000000000000:015d}"]
        if rng.random() < 0.3:
            lines.append(f"PM {rng.randint(10000000, 39999999)}")
        lines += [f"DA 20{rng.randint(18, 24)}-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}", "ER", ""]
        return lines


def write_export(records, seed, out, newline="\n"):
    gen = Generator(records, seed)
    chunk_rng = random.Random(seed + 17)
    i = 0
    while i < records:
        size = chunk_rng.choice((500, 1000))
        out.write((BOM + "FN Clarivate Analytics Web of Science" + newline + "VR 1.0" + newline).encode("utf-8"))
        for k in range(i, min(records, i + size)):
            out.write((newline.join(gen.record(k)) + newline).encode("utf-8"))
        out.write(b"EF")
        i += size
    return gen


def references_above(histogram, threshold):
    """Distinct reference texts cited more often than the threshold: the columns of mtrx.txt."""
    return sum(count for freq, count in histogram.items() if int(freq) > threshold)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("records", type=int)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", help="output file (default: standard output)")
    parser.add_argument("--meta", help="write a JSON summary of the references here")
    parser.add_argument("--crlf", action="store_true", help="CR LF line breaks instead of LF")
    args = parser.parse_args()
    newline = "\r\n" if args.crlf else "\n"
    if args.out:
        with open(args.out, "wb", buffering=1 << 20) as out:
            gen = write_export(args.records, args.seed, out, newline)
    else:
        gen = write_export(args.records, args.seed, sys.stdout.buffer, newline)
    if args.meta:
        histogram = {}
        for freq in gen.freq.values():
            histogram[freq] = histogram.get(freq, 0) + 1
        with open(args.meta, "w") as meta:
            json.dump({"records": args.records, "seed": args.seed,
                       "reference_lines": sum(f * c for f, c in histogram.items()),
                       "distinct_references": len(gen.freq),
                       "frequency_histogram": {str(f): c for f, c in sorted(histogram.items())}}, meta)


if __name__ == "__main__":
    main()
