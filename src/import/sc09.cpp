// SC09, the last step of the import: the vector table wc10 with the counts of the fixed subject
// categories, the Pajek vector wc10.vec, and the batch list batch.txt.
#include "import/sc09.h"

#include <algorithm>
#include <vector>

#include "import/categories.h"
#include "import/passes.h"
#include "run/console.h"
#include "run/driver.h"
#include "run/trace.h"
#include "tablestore/host.h"
#include "tablestore/files.h"
#include "tablestore/store.h"

namespace av {

int categoryRow(std::string_view category) {
  const Text key = UPPER(TRIM(category));
  if (key.empty()) return 0;
  const auto at = std::lower_bound(kCategories.begin(), kCategories.end(), key,
                                   [](const char* name, const Text& k) { return std::string_view(name) < k; });
  if (at == kCategories.end() || !looseEqual(*at, key)) return 0;
  return static_cast<int>(at - kCategories.begin()) + 1;
}

Text batchLine(std::string_view so, std::string_view j9, std::string_view py, std::string_view vl, std::string_view bp,
               std::string_view author, std::string_view nr) {
  const Text source = contains("&", TRIM(so)) ? TRIM(j9) : TRIM(so);
  return LOWER(source) + "|" + TRIM(py) + "|" + TRIM(vl) + "|" + TRIM(bp) + "|" +
         LOWER(TRIM(STRTRAN(author, ",", ""))) + "|" + TRIM(nr) + "|";
}

namespace {

// wc10 made anew from a structure table: 224 rows holding the fixed names, ordered by sc.ntx.
void buildVectorTable() {
  AV_CALL("BUILDVECTOR");
  DBSELECTAREA(1);
  FERASE("temp.dbf");
  DBCREATE("temp");
  DBAPPEND();
  FIELDPUT("FIELD_NAME", "sc");
  FIELDPUT("FIELD_LEN", Number(60));
  FIELDPUT("FIELD_TYPE", "c");
  DBAPPEND();
  FIELDPUT("FIELD_NAME", "number");
  FIELDPUT("FIELD_LEN", Number(6));
  FIELDPUT("FIELD_TYPE", "n");
  FERASE("wc10.dbf");
  DBCREATE("wc10", "temp");
  for (int i = 1; i <= kCategoryCount; ++i) DBAPPEND();
  DBGOTOP();
  const int sc = FIELDPOS("sc");
  for (int i = 0; i < kCategoryCount; ++i) {
    FIELDPUT(sc, kCategories[i]);
    DBSKIP(1);
  }
  DBCREATEINDEX("sc", "sc", [sc] { return FIELDTEXT(sc); });
}

// Counts every row of wc for the category it names; a blank category counts for none.
std::vector<int64_t> countCategories() {
  AV_CALL("COUNTCATEGORIES");
  std::vector<int64_t> counts(kCategoryCount, 0);
  DBSELECTAREA(2);
  DBUSEAREA("wc");
  const int wc = FIELDPOS("wc");
  const int64_t total = RECCOUNT().asInt();
  for (int64_t done = 0; !DBEOF(); ++done) {
    checkInterrupt();
    showProgress("categories", done, total);
    const int row = categoryRow(FIELDTEXT(wc));
    if (row > 0) ++counts[row - 1];
    DBSKIP(1);
  }
  return counts;
}

// The counts into wc10's rows, then wc10.vec captured through the alternate channel.
void writeVector(const std::vector<int64_t>& counts) {
  AV_CALL("WRITEVECTOR");
  DBSELECTAREA(1);
  ORDLISTCLEAR();
  DBGOTOP();
  const int number = FIELDPOS("number");
  for (int i = 0; i < kCategoryCount && !DBEOF(); ++i) {
    if (counts[i] > 0) FIELDPUT(number, Number(counts[i]));  // a row never counted stays blank
    DBSKIP(1);
  }
  DBGOTOP();
  SET(19, "wc10.vec", false);
  SET(18, "on");
  QOUT("*Vertices 224");
  while (!DBEOF()) {
    QOUT(LTRIM(TRIM(STR(FIELDNUM(number)))));
    DBSKIP(1);
  }
  QOUT();
  SET(18, "off");
  SET(19, "");
}

// The first person row of the record in au (area 2, ordered by nr), empty when it has none.
Text firstPersonRow(const Text& sought, int nrPos, int auPos) {
  DBSELECTAREA(2);
  DBSEEK(sought);
  const Text author = exactEqual(FIELDTEXT(nrPos), sought) ? FIELDTEXT(auPos) : Text();
  DBSELECTAREA(1);
  return author;
}

void writeBatchList() {
  AV_CALL("WRITEBATCH");
  DBSELECTAREA(2);
  DBUSEAREA("au");
  const int auNr = FIELDPOS("nr");
  const int auText = FIELDPOS("au");
  DBCREATEINDEX("nr", "nr", [auNr] { return FIELDTEXT(auNr); });
  SET(19, "batch.txt", false);
  SET(18, "on");
  DBSELECTAREA(1);
  DBUSEAREA("core");
  const int nr = FIELDPOS("nr"), so = FIELDPOS("so"), j9 = FIELDPOS("j9"), py = FIELDPOS("py");
  const int vl = FIELDPOS("vl"), bp = FIELDPOS("bp");
  const int64_t total = RECCOUNT().asInt();
  for (int64_t done = 0; !DBEOF(); ++done) {
    checkInterrupt();
    showProgress("batch list", done, total);
    const Text id = FIELDTEXT(nr);
    const Text author = firstPersonRow(id, auNr, auText);
    QOUT(batchLine(FIELDTEXT(so), FIELDTEXT(j9), FIELDTEXT(py), FIELDTEXT(vl), FIELDTEXT(bp), author, id));
    DBSKIP(1);
  }
  SET(18, "off");
  SET(19, "");
}

}  // namespace

void SC09() {
  AV_CALL("SC09");
  buildVectorTable();
  writeVector(countCategories());
  resetSession();
  writeBatchList();
  resetSession();
}

}  // namespace av
