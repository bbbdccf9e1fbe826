// The address pass: one cs row per C1 address, the author-address links of csau (CSAU), one rp row
// per part of the reprint address, the country of every address and reprint part, and the removal
// of address rows without text. The byte rules are the pure functions of address_rules.h.
#include <unordered_map>
#include <vector>

#include "import/address_rules.h"
#include "import/passes.h"
#include "run/console.h"
#include "run/driver.h"
#include "run/trace.h"
#include "tablestore/host.h"
#include "tablestore/store.h"

namespace av {

namespace {

constexpr int64_t kCountryWidth = 80;

}  // namespace

BracketedAddress splitBracketedAddress(std::string_view line) {
  const int64_t close = AT("]", line);
  return {close > 0 ? SUBSTR(line, 1, close - 1) : Text(), LTRIM(TRIM(SUBSTR(line, close + 1)))};
}

std::vector<Text> bracketNames(std::string_view bracket) {
  // The list after its opening bracket, with a closing ";", split at every ";".
  const std::string_view list = bracket.substr(bracket.empty() ? 0 : 1);
  std::vector<Text> names;
  size_t start = 0;
  for (size_t semi = list.find(';'); semi != std::string_view::npos; semi = list.find(';', start)) {
    names.push_back(LTRIM(list.substr(start, semi - start)));
    start = semi + 1;
  }
  names.push_back(LTRIM(list.substr(start)));
  return names;
}

Text fallbackKey(std::string_view name) {
  const Text key = UPPER(TRIM(name));
  return SUBSTR(key, 1, AT(", ", key) + 3);
}

std::vector<ReprintPart> reprintParts(std::string_view text) {
  std::vector<Text> pieces;
  Text rest(text);
  for (int64_t at = AT(";", rest); at > 0; at = AT(";", rest)) {
    pieces.push_back(SUBSTR(rest, 1, at - 1));
    rest = SUBSTR(rest, at + 2);  // the blank after the semicolon goes with it
  }
  pieces.push_back(rest);

  std::vector<ReprintPart> parts;
  int number = 0;
  for (const Text& piece : pieces) {
    ++number;
    const int64_t stop = AT(".", piece);
    const Text part = stop > 0 ? SUBSTR(piece, 1, stop - 1) : piece;
    if (looseGreater(TRIM(part), " ")) parts.push_back({part, number});
  }
  return parts;
}

CountryResult applyCountryRules(std::string_view address, bool reprint) {
  // The field holds the text after the last comma, cut and blank-filled to its 80 bytes.
  Text country = SUBSTR(LTRIM(SUBSTR(address, RAT(",", address) + 1)), 1, kCountryWidth);
  country.resize(kCountryWidth, ' ');
  if (reprint && AT("(reprint", address) == 0) country = SPACE(kCountryWidth);
  const Text trimmed = TRIM(country);
  if (SUBSTR(trimmed, -1) == ".") {
    country = SUBSTR(trimmed, 1, LEN(trimmed) - 1);
    country.resize(kCountryWidth, ' ');
  }
  CountryResult out{Text(), Text(address), false};
  const Text text = TRIM(address);
  if (SUBSTR(text, -1) == ".") {
    out.address = SUBSTR(text, 1, LEN(text) - 1);
    out.addressChanged = true;
  }
  // A US address ends with the country USA or with a state code, a blank and a ZIP code.
  if (AT("USA", country) > 0) country = "USA";
  if (SUBSTR(country, 3, 1) == " " && VAL(SUBSTR(country, 4, 5)) > Number(0)) country = "USA";
  out.country = TRIM(country);
  return out;
}

namespace {

// The person rows (af or au) of the running record. The person tables hold each record's rows
// together and in record order, so one cursor in natural order walks them record by record while
// the table's index stays the controlling order for the seeks.
class RecordPersons {
 public:
  explicit RecordPersons(int area) : area_(area) {}

  // REQUIRES: the table is open in the area.
  void bind() {
    DBSELECTAREA(area_);
    nrPos_ = FIELDPOS("nr");
    auPos_ = FIELDPOS("au");
    aunrPos_ = FIELDPOS("aunr");
    count_ = RECCOUNT().asInt();
  }

  // The aunr of the rows whose nr without trailing blanks is id (the trimmed record identifier) and
  // whose text without trailing blanks is au, in row order. Selects the area of the table.
  const std::vector<Number>& find(const Text& id, const Text& au) {
    DBSELECTAREA(area_);
    if (!loaded_ || id != loadedId_) load(id);
    const auto it = rows_.find(au);
    return it == rows_.end() ? none_ : it->second;
  }

 private:
  void load(const Text& id) {
    loaded_ = true;
    loadedId_ = id;
    rows_.clear();
    const int64_t record = VAL(SUBSTR(id, 2)).asInt();
    for (; next_ <= count_; ++next_) {
      DBGOTO(next_);
      const Text nr = TRIM(FIELDTEXT(nrPos_));
      if (nr == id) {
        rows_[TRIM(FIELDTEXT(auPos_))].push_back(FIELDNUM(aunrPos_));
      } else if (VAL(SUBSTR(nr, 2)).asInt() >= record) {
        break;  // the rows of a later record
      }
    }
  }

  int area_;
  int nrPos_ = 0, auPos_ = 0, aunrPos_ = 0;
  int64_t count_ = 0;
  int64_t next_ = 1;
  bool loaded_ = false;
  Text loadedId_;
  std::unordered_map<Text, std::vector<Number>> rows_;  // a record may have hundreds of authors
  const std::vector<Number> none_;
};

// What CSAU needs besides its three inputs: the link table's fields and the person lookups.
struct AuthorTables {
  RecordPersons af{8};
  RecordPersons au{9};
  int afAuPos = 0;
  int linkNr = 0, linkAfnr = 0, linkCsnr = 0;
};

void appendLink(const AuthorTables& t, std::string_view id, const Number& csnr, const Number& aunr) {
  DBSELECTAREA(3);
  DBAPPEND();
  FIELDPUT(t.linkCsnr, csnr);
  FIELDPUT(t.linkAfnr, aunr);
  FIELDPUT(t.linkNr, id);
}

// Links the authors of one address's bracket text to the address. Every name is sought in af (the
// full names, order au8); the entries of the running record whose text equals the name are linked,
// in index order. A name that af does not hold at all is tried in au by its upper-case short form,
// which links the running record's au entries that hold exactly that form.
void CSAU(std::string_view bracket, std::string_view recordId, const Number& csnr, AuthorTables& t) {
  AV_CALL("CSAU");
  const Text id = TRIM(recordId);
  for (const Text& name : bracketNames(bracket)) {
    const Text wanted = TRIM(name);
    DBSELECTAREA(8);
    if (DBSEEK(name)) {
      // The first entry that begins with the name must be the name itself; a longer name that
      // merely begins with it (Smith, Johnny for Smith, John) links nothing.
      if (TRIM(FIELDTEXT(t.afAuPos)) != wanted) continue;
      for (const Number& aunr : t.af.find(id, wanted)) appendLink(t, recordId, csnr, aunr);
    } else {
      for (const Number& aunr : t.au.find(id, fallbackKey(name))) appendLink(t, recordId, csnr, aunr);
    }
  }
}

struct AddressFields {
  int data = 0, fieldn = 0;
  int coreNr = 0;
  int csNr = 0, csCsnr = 0, csCs = 0, csCountry = 0;
};

// A row of cs (area 5) or rp (area 6): rp is a copy of cs, so the field positions are the same.
void appendAddressRow(int area, const AddressFields& f, std::string_view text, const Number& number,
                      std::string_view id) {
  DBSELECTAREA(area);
  DBAPPEND();
  FIELDPUT(f.csCs, text);
  FIELDPUT(f.csCsnr, number);
  FIELDPUT(f.csNr, id);
}

// One address line of a C1 field under the pointer of area 1, its pieces joined: a cs row and,
// for a line with an author list, its links. The pointer ends on the line after the address.
void addressStep(const AddressFields& f, AuthorTables& t, std::string_view id, int64_t csnr) {
  const bool bracketed = AT("[", TRIM(FIELDVIEW(f.data))) > 0;
  Text text = joinedLine();
  if (AT(kCutMarker, text) > 0) text = STRTRAN(text, kCutMarker, "");
  Text address = text;
  if (bracketed) {
    const BracketedAddress split = splitBracketedAddress(text);
    CSAU(split.bracket, id, Number(csnr), t);
    address = split.address;
  }
  appendAddressRow(5, f, LTRIM(address), Number(csnr), id);
  DBSELECTAREA(1);
  if (FIELDTEXT(f.fieldn) != "RP ") DBSKIP(1);
}

// The RP field under the pointer of area 1: its lines joined (pieces directly, further lines with
// one blank) and split into the parts of rp. The pointer ends on the first line after the field.
void reprintStep(const AddressFields& f, std::string_view id) {
  Text text = TRIM(FIELDVIEW(f.data));
  DBSKIP(1);
  while (SUBSTR(FIELDTEXT(f.fieldn), 1, 2) == "  " && !DBEOF()) {
    const Text line = TRIM(FIELDVIEW(f.data));
    text += SUBSTR(text, -3) == kCutMarker ? line : " " + line;
    DBSKIP(1);
  }
  text = STRTRAN(text, kCutMarker, "");
  for (const ReprintPart& part : reprintParts(text)) appendAddressRow(6, f, part.text, Number(part.number), id);
  DBSELECTAREA(1);
}

void countries(int area, const AddressFields& f, bool reprint) {
  DBSELECTAREA(area);
  const int64_t rows = RECCOUNT().asInt();
  DBGOTOP();
  for (int64_t done = 0; !DBEOF(); ++done) {
    if ((done & 1023) == 0) {
      checkInterrupt();
      showProgress(reprint ? "Reprint countries" : "Countries", done, rows);
    }
    const CountryResult r = applyCountryRules(FIELDTEXT(f.csCs), reprint);
    FIELDPUT(f.csCountry, r.country);
    if (r.addressChanged) FIELDPUT(f.csCs, r.address);
    DBSKIP(1);
  }
}

void emptyTable() {
  DBEVAL([] { DBDELETE(); });
  DBPACK();
}

}  // namespace

void addresses() {
  AV_CALL("ADDRESSES");
  resetSession();
  CLS();
  SET(8, "on");

  AddressFields f;
  DBSELECTAREA(1);
  DBUSEAREA("data");
  f.data = FIELDPOS("data");
  f.fieldn = FIELDPOS("fieldn");
  const int64_t lines = RECCOUNT().asInt();
  DBSELECTAREA(2);
  DBUSEAREA("core");
  f.coreNr = FIELDPOS("nr");
  DBSELECTAREA(5);
  DBUSEAREA("cs");
  emptyTable();
  f.csNr = FIELDPOS("nr");
  f.csCsnr = FIELDPOS("csnr");
  f.csCs = FIELDPOS("cs");
  f.csCountry = FIELDPOS("country");
  DBCOPY("rp");  // the empty address table gives rp its fields and its own memo file
  DBSELECTAREA(6);
  DBUSEAREA("rp");

  AuthorTables t;
  DBSELECTAREA(3);
  DBUSEAREA("csau");
  emptyTable();
  t.linkNr = FIELDPOS("nr");
  t.linkAfnr = FIELDPOS("afnr");
  t.linkCsnr = FIELDPOS("csnr");
  DBSELECTAREA(8);
  DBUSEAREA("af");
  t.afAuPos = FIELDPOS("au");
  DBCREATEINDEX("au8", "au", [&t] { return FIELDTEXT(t.afAuPos); });
  t.af.bind();
  DBSELECTAREA(9);
  DBUSEAREA("au");
  const int auAuPos = FIELDPOS("au");
  DBCREATEINDEX("au9", "upper(au)", [auAuPos] { return UPPER(FIELDTEXT(auAuPos)); });
  t.au.bind();

  DBSELECTAREA(1);
  DBLOCATE([&f] { return FIELDTEXT(f.fieldn) == "PT "; });
  DBSELECTAREA(2);
  Text id = FIELDTEXT(f.coreNr);
  DBSELECTAREA(1);
  DBSKIP(1);

  int64_t csnr = 0;
  int64_t turns = 0;
  while (!DBEOF()) {
    if ((++turns & 1023) == 0) {
      checkInterrupt();
      showProgress("Addresses", RECNO().asInt(), lines);
    }
    const Text tag = FIELDTEXT(f.fieldn);
    if (tag == "PT ") {
      DBSELECTAREA(2);
      DBSKIP(1);
      id = FIELDTEXT(f.coreNr);
      DBSELECTAREA(1);
      csnr = 0;
      DBSKIP(1);
    } else if (tag == "C1 ") {
      csnr = 1;
      addressStep(f, t, id, csnr);
      while (FIELDTEXT(f.fieldn) == kContinuationTag && !DBEOF()) addressStep(f, t, id, ++csnr);
    } else if (tag == "RP ") {
      reprintStep(f, id);
    } else {
      DBSKIP(1);
    }
  }

  countries(6, f, true);
  countries(5, f, false);

  // Address rows without text (a line that held only an author list) are removed.
  DBSELECTAREA(5);
  DBEVAL([] { DBDELETE(); }, [&f] { return looseLess(TRIM(FIELDTEXT(f.csCs)), " "); });
  DBPACK();
  resetSession();
}

}  // namespace av
