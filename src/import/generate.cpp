// GENERATE: the eight empty import tables, each made from structure rows written into temp.dbf.
#include <initializer_list>

#include "import/passes.h"
#include "run/driver.h"
#include "run/trace.h"
#include "tablestore/files.h"
#include "tablestore/store.h"

namespace av {

namespace {

// One structure row; a memo row has no width (FIELD_LEN stays blank and reads as 0).
struct FieldRow {
  const char* name;
  const char* type;
  int len;
};

// Marks a row without a width, so it must stay outside the range of real field lengths.
constexpr int kNoLength = -1;

// Writes into the current work area, so temp must be selected and empty: each row becomes one
// field of the next table, in the order given.
void appendRows(std::initializer_list<FieldRow> rows) {
  for (const FieldRow& row : rows) {
    DBAPPEND();
    FIELDPUT("FIELD_NAME", row.name);
    FIELDPUT("FIELD_TYPE", row.type);
    if (row.len != kNoLength) FIELDPUT("FIELD_LEN", Number(row.len));
  }
}

// Opens temp again in the current work area (closing the table just created) and empties it.
void emptyTemp() {
  DBUSEAREA("temp");
  // Deletion only marks the rows; without the pack that follows, the next table would also get the
  // fields of the one before.
  DBEVAL([] { DBDELETE(); });
  DBPACK();
}

// Takes the structure from temp by name, so several tables can be made from the same rows.
void createFromTemp(std::string_view table) {
  FERASE(Text(table) + ".dbf");
  DBCREATE(table, "temp");
}

}  // namespace

void GENERATE() {
  AV_CALL("GENERATE");
  FERASE("temp.dbf");
  DBCREATE("temp");

  // A line can hold 99 bytes after a line break, the next 100-byte chunk and the 3-byte cut
  // marker: 202, within the 210 of data.
  appendRows({{"data", "c", 210}, {"fieldn", "c", 3}});
  createFromTemp("data");

  emptyTemp();
  appendRows({{"nr", "c", 8}, {"au", "c", 80}, {"aunr", "n", 4}});
  // appendPerson fills the same three fields in au, af and em, so temp keeps its rows across these
  // calls.
  createFromTemp("au");
  createFromTemp("af");
  createFromTemp("em");

  emptyTemp();
  appendRows({{"nr", "c", 8}, {"csnr", "n", 6}, {"cs", "mem", kNoLength}, {"country", "c", 80}});
  createFromTemp("cs");

  emptyTemp();
  appendRows({{"nr", "c", 8},
              {"cr", "c", 254},
              {"rau", "c", 254},
              {"rpy", "n", 5},
              {"journalcr", "c", 40},
              {"doi", "c", 120},
              {"count", "n", 3},
              {"nnr", "n", 8}});
  createFromTemp("cr");

  // The later passes find these fields by name. The memos fu_long and fx_long are filled only when
  // the field has continuation lines.
  emptyTemp();
  // clang-format off
  appendRows({{"nr", "c", 8},     {"ti", "c", 254},       {"so", "c", 154},  {"se", "c", 154},
              {"la", "c", 10},    {"dt", "c", 50},        {"ab", "m", kNoLength},
              {"sn", "c", 15},    {"pu", "c", 50},        {"tc", "n", 6},    {"bp", "c", 10},
              {"ep", "c", 10},    {"pg", "c", 3},         {"j9", "c", 40},   {"py", "c", 10},
              {"pd", "c", 10},    {"vl", "c", 10},        {"is", "c", 5},    {"doi", "c", 90},
              {"ut", "c", 30},    {"pmid", "c", 10},      {"rp", "c", 254},  {"de", "c", 254},
              {"nref", "n", 5},   {"wc", "c", 254},       {"sc", "c", 254},  {"id", "c", 254},
              {"fu", "c", 254},   {"fu_long", "m", kNoLength},
              {"fx", "c", 254},   {"fx_long", "m", kNoLength},
              {"z9", "n", 6},     {"u1", "n", 6},         {"u2", "n", 6},    {"ga", "c", 10},
              {"cr", "c", 80}});
  // clang-format on
  createFromTemp("core");

  emptyTemp();
  appendRows({{"nr", "c", 8}, {"afnr", "n", 6}, {"csnr", "n", 6}});
  createFromTemp("csau");

  FERASE("temp.dbf");
  resetSession();
}

}  // namespace av
