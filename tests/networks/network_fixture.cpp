/*
 * Gives the network tests a scratch directory, small input tables, scripted keys and a way to read
 * results back. A test builds its tables with the make functions, runs the phases on them, then
 * compares files and rows. Store errors do not stop a run: they are answered with Default and
 * collected in errors_, so a test has to look there to notice them. The arc functions at the end
 * build expected lines on their own, without the code under test.
 */
#include "networks/network_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "run/backend.h"
#include "run/driver.h"
#include "tablestore/host.h"
#include "tablestore/number.h"
#include "tablestore/store.h"

namespace av {
namespace {

// Keys from a fixed byte string; the end of the script reads as the end of input.
class ScriptedKeys : public ConsoleBackend {
 public:
  explicit ScriptedKeys(std::string bytes) : bytes_(std::move(bytes)) {}
  // Once the script is used up, every further read returns InputEnd, so a phase that asks for more
  // keys than expected does not wait for a keyboard.
  Key readKey() override {
    if (pos_ >= bytes_.size()) return Key{KeyCode::InputEnd, 0};
    const DecodedKey decoded = decodeKey(std::string_view(bytes_).substr(pos_), true);
    // A decoded length of 0 still moves on by one byte; otherwise the same bytes would be read
    // forever.
    pos_ += decoded.length == 0 ? 1 : decoded.length;
    return decoded.key;
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

// Describes the fields as rows of a table "temp", then creates the real table from that
// description. The new table is left open and current, so callers can append to it at once. All
// numeric fields have no decimals.
void defineTable(const std::string& name, const std::vector<std::tuple<const char*, const char*, int>>& fields) {
  DBSELECTAREA(1);
  DBCREATE("temp");
  for (const auto& [field, type, len] : fields) {
    DBAPPEND();
    FIELDPUT("FIELD_NAME", field);
    FIELDPUT("FIELD_TYPE", type);
    FIELDPUT("FIELD_LEN", Number(len));
    FIELDPUT("FIELD_DEC", Number(0));
  }
  DBCREATE(name, "temp");
}

}  // namespace

// The scratch directory is entered first, because tables and outputs use plain file names in the
// current directory.
void NetworkTest::SetUp() {
  scratch_.enter("arcvane-networks");
  installStoreHost(hostAnswering([this](const StoreError& e) {
    errors_.push_back(e.message());
    return ErrorChoice::Default;
  }));
  typeKeys("");
}

// Tables are closed while the collecting host is still installed and before the directory is left.
// The host's callback holds a pointer to this fixture, so it must be removed before the fixture is
// gone.
void NetworkTest::TearDown() {
  resetSession();
  DBCLOSEALL();
  resetStoreHost();
  installConsoleBackend(makeSilentBackend(), 25, 80);
  // After a failure the files must be marked to be kept before leave() is called.
  if (HasFailure()) {
    scratch_.keep();
    std::fprintf(stderr, "files kept in %s\n", scratch_.path().string().c_str());
  }
  scratch_.leave();
}

void NetworkTest::makeCoreWithIds(const std::vector<std::pair<std::string, std::string>>& records) {
  defineTable("core", {{"nr", "c", 8}, {"ti", "m", 0}, {"cr", "c", 80}});
  const int memo = FIELDPOS("ti");
  for (const auto& [nr, key] : records) {
    DBAPPEND();
    FIELDPUT("nr", nr);
    FIELDPUT("cr", key);
    FIELDPUT(memo, "Title of " + nr);
  }
  DBCLOSEALL();
}

void NetworkTest::makeCore(const std::vector<std::string>& keys) {
  std::vector<std::pair<std::string, std::string>> records;
  for (size_t i = 0; i < keys.size(); ++i) records.emplace_back("n" + std::to_string(i + 1), keys[i]);
  makeCoreWithIds(records);
}

// Identifiers are made from the record number, so "n3" is always record 3 and expected arcs can
// use either.
void NetworkTest::makeCoreWithDois(const std::vector<RecordRow>& records) {
  defineTable("core", {{"nr", "c", 8}, {"tc", "n", 6}, {"py", "c", 10}, {"doi", "c", 90}, {"cr", "c", 80}});
  for (const RecordRow& r : records) {
    DBAPPEND();
    FIELDPUT("nr", "n" + std::to_string(RECNO().asInt()));
    FIELDPUT("tc", Number(r.tc));
    FIELDPUT("py", r.py);
    FIELDPUT("doi", r.doi);
    FIELDPUT("cr", r.key);
  }
  DBCLOSEALL();
}

// Several fields are derived from the row: "SMITH J, 1999" gives rau "SMITH J" and journalcr "J
// SMI", and "n2" gives nnr 2.
void NetworkTest::makeCr(const std::vector<CitedRow>& rows) {
  defineTable("cr", {{"nr", "c", 8},
                     {"cr", "c", 254},
                     {"rau", "c", 254},
                     {"rpy", "n", 5},
                     {"journalcr", "c", 40},
                     {"doi", "c", 120},
                     {"count", "n", 3},
                     {"nnr", "n", 8}});
  for (const CitedRow& row : rows) {
    DBAPPEND();
    FIELDPUT("nr", row.nr);
    FIELDPUT("cr", row.text);
    FIELDPUT("rau", SUBSTR(row.text, 1, 7));
    FIELDPUT("journalcr", "J " + SUBSTR(row.text, 1, 3));
    // A row without a DOI gets one made from its identifier, such as "10.1/n2". To store a
    // reference that has none, pass a blank.
    FIELDPUT("doi", row.doi.empty() ? "10.1/" + row.nr : row.doi);
    if (row.nr != "n2") FIELDPUT("rpy", Number(1999));  // n2's rows keep a blank year
    // The record number gives each row a different count; the field has three digits, so it holds
    // up to 999.
    FIELDPUT("count", Number(static_cast<int64_t>(RECNO().asInt())));
    FIELDPUT("nnr", VAL(SUBSTR(row.nr, 2)));
  }
  DBCLOSEALL();
}

// Replaces the whole backend, so keys left over from an earlier script are lost. Call it before
// the phase that reads them.
void NetworkTest::typeKeys(std::string bytes) {
  installConsoleBackend(std::make_unique<ScriptedKeys>(std::move(bytes)), 25, 80);
}

bool NetworkTest::fileExists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

// Returns the rows in table order, with the values in the order of the field names given. Deleted
// rows are reported with their flag, not skipped, and text loses its padding.
std::vector<NetworkTest::Row> NetworkTest::readRows(const std::string& table,
                                                    const std::vector<std::string>& textFields,
                                                    const std::vector<std::string>& numberFields) {
  std::vector<Row> rows;
  DBCLOSEALL();  // the phases leave their tables open, for this process alone
  DBSELECTAREA(9);
  DBUSEAREA(table);
  DBGOTOP();
  while (!DBEOF()) {
    Row row;
    for (const std::string& f : textFields) row.text.push_back(TRIM(FIELDTEXT(f)));
    for (const std::string& f : numberFields) row.number.push_back(FIELDNUM(f).asInt());
    row.deleted = DELETED();
    rows.push_back(row);
    DBSKIP();
  }
  DBCLOSEALL();
  return rows;
}

// Source left-aligned in 7 bytes, target right-aligned in 10: record 1 and vertex 3 give the
// 25-byte line of a two-mode arc.
std::string twoModeArc(int record, int vertex) {
  std::string source = std::to_string(record);
  std::string target = std::to_string(vertex);
  return "   " + source + SPACE(7 - LEN(source)) + " " + SPACE(10 - LEN(target)) + target + "   1";
}

// Here the target is left-aligned in 7 bytes like the source, which makes 22 bytes. The citing
// record comes first.
std::string withinSetArc(int citing, int cited) {
  std::string source = std::to_string(citing);
  std::string target = std::to_string(cited);
  return "   " + source + SPACE(7 - LEN(source)) + " " + target + SPACE(7 - LEN(target)) + "   1";
}

}  // namespace av
