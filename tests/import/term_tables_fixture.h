// A scratch folder with the empty import tables and a few core and au rows written through the
// store, for the tests of the term-list pass and SC09; tables are read back as trimmed text rows.
#pragma once

#include <string>
#include <vector>

#include "import/import_fixture.h"
#include "import/passes.h"
#include "run/console.h"
#include "run/driver.h"
#include "tablestore/store.h"

namespace av::testing {

struct CoreRow {
  std::string nr, de, id, wc, so, j9, py, vl, bp, pg, ab;
};
struct PersonRow {
  std::string nr, au;
  int aunr;
};

class TermTablesTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    SET(17, "off");
    GENERATE();
  }
  void TearDown() override {
    resetSession();
    SET(23, "off");
    SET(24, "");
    SET(17, "on");
    ScratchDirTest::TearDown();
  }

  static void fill(const std::vector<CoreRow>& core, const std::vector<PersonRow>& persons) {
    DBSELECTAREA(1);
    DBUSEAREA("core");
    for (const CoreRow& r : core) {
      DBAPPEND();
      const std::pair<const char*, const std::string*> fields[] = {
          {"nr", &r.nr}, {"de", &r.de}, {"id", &r.id}, {"wc", &r.wc}, {"so", &r.so}, {"j9", &r.j9},
          {"py", &r.py}, {"vl", &r.vl}, {"bp", &r.bp}, {"pg", &r.pg}, {"ab", &r.ab}};
      for (const auto& [name, value] : fields) FIELDPUT(name, *value);
    }
    DBSELECTAREA(2);
    DBUSEAREA("au");
    for (const PersonRow& p : persons) {
      DBAPPEND();
      FIELDPUT("nr", p.nr);
      FIELDPUT("au", p.au);
      FIELDPUT("aunr", Number(p.aunr));
    }
    resetSession();
  }

  // Every row of the table as its fields' trimmed texts joined by "|" (numbers as digits).
  static std::vector<std::string> rows(const char* table, std::vector<const char*> fields) {
    std::vector<std::string> out;
    DBSELECTAREA(1);
    DBUSEAREA(table);
    for (; !DBEOF(); DBSKIP(1)) {
      std::string row;
      for (const char* f : fields) {
        if (!row.empty()) row += "|";
        const bool numeric = std::string(f).find("nr") != std::string::npos && std::string(f) != "nr";
        row += numeric ? LTRIM(STR(FIELDNUM(f))) : TRIM(FIELDTEXT(f));
      }
      out.push_back(row);
    }
    DBCLOSEALL();
    return out;
  }
};

}  // namespace av::testing
