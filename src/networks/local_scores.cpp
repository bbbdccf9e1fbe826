// lcs.dbf: the local citation scores of every record beside its key, global score, year and first
// author.
#include "networks/local_scores.h"

#include "run/console.h"
#include "run/trace.h"
#include "tablestore/host.h"
#include "tablestore/files.h"
#include "tablestore/store.h"

namespace av {
namespace {

struct ScoreField {
  const char* name;
  const char* type;
  int length;
};

constexpr ScoreField kFields[] = {
    {"nr", "c", 8}, {"cr", "c", 80}, {"lcs", "n", 8}, {"lcsdoi", "n", 8},
    {"tc", "n", 6}, {"py", "n", 4},  {"au", "c", 80},
};

// Area 4: lcs.dbf, created empty from the structure rows above (name, type and length; the
// decimals stay blank and read as 0).
void createScoreTable() {
  AV_CALL("createScoreTable");
  DBSELECTAREA(4);
  DBCREATE("lcs_temp");
  for (const ScoreField& f : kFields) {
    DBAPPEND();
    FIELDPUT("FIELD_NAME", f.name);
    FIELDPUT("FIELD_TYPE", f.type);
    FIELDPUT("FIELD_LEN", Number(f.length));
  }
  DBCREATE("lcs", "lcs_temp");
  FERASE("lcs_temp.dbf");
}

// The first author with which a citation key begins: the key up to its first comma.
Text firstAuthor(std::string_view key) {
  const int64_t comma = AT(",", key);
  return comma > 0 ? SUBSTR(key, 1, comma - 1) : TRIM(key);
}

}  // namespace

void writeLocalScores(const LocalScores& byKey, const LocalScores& byKeyOrDoi) {
  AV_CALL("writeLocalScores");
  createScoreTable();
  DBSELECTAREA(5);
  DBUSEAREA("core");
  const int nrPos = FIELDPOS("nr");
  const int keyPos = FIELDPOS("cr");
  const int tcPos = FIELDPOS("tc");
  const int pyPos = FIELDPOS("py");
  DBGOTOP();
  while (!DBEOF()) {
    checkInterrupt();
    const int64_t recno = RECNO().asInt();
    const Text nr = FIELDTEXT(nrPos);
    const Text key = TRIM(FIELDVIEW(keyPos));
    const Number tc = tcPos > 0 ? FIELDNUM(tcPos) : Number(0);
    const Number py = pyPos > 0 ? VAL(FIELDVIEW(pyPos)) : Number(0);
    DBSELECTAREA(4);
    DBAPPEND();  // the fields in the order of kFields
    FIELDPUT(1, nr);
    FIELDPUT(2, key);
    FIELDPUT(3, Number(byKey.of(recno)));
    FIELDPUT(4, Number(byKeyOrDoi.of(recno)));
    FIELDPUT(5, tc);
    FIELDPUT(6, py);
    FIELDPUT(7, firstAuthor(key));
    DBSELECTAREA(5);
    DBSKIP();
  }
}

}  // namespace av
