/*
 * Checks that GENERATE creates eight empty tables whose files match, byte for byte, images built
 * here independently of the table store. A list of schemas drives everything: each one is turned
 * into the expected header, then compared with the file on disk, and with its memo file where a
 * field has type M. One test starts with a leftover structure table, the other with tables that
 * already hold rows, and both must end in the same files.
 */
#include <gtest/gtest.h>

#include "import/import_fixture.h"
#include "import/passes.h"
#include "tablestore/files.h"
#include "tablestore/store.h"

namespace av {
namespace {

struct Field {
  const char* name;
  char type;
  int width;
};

// recordLength is written out by hand rather than summed, so that emptyTable can check the field
// widths against it.
struct Schema {
  const char* table;
  int recordLength;
  std::vector<Field> fields;
};

std::vector<Schema> schemas() {
  const std::vector<Field> person = {{"NR", 'C', 8}, {"AU", 'C', 80}, {"AUNR", 'N', 4}};
  return {
      {"data", 214, {{"DATA", 'C', 210}, {"FIELDN", 'C', 3}}},
      {"au", 93, person},
      {"af", 93, person},
      {"em", 93, person},
      {"cs", 105, {{"NR", 'C', 8}, {"CSNR", 'N', 6}, {"CS", 'M', 10}, {"COUNTRY", 'C', 80}}},
      {"cr",
       693,
       {{"NR", 'C', 8},
        {"CR", 'C', 254},
        {"RAU", 'C', 254},
        {"RPY", 'N', 5},
        {"JOURNALCR", 'C', 40},
        {"DOI", 'C', 120},
        {"COUNT", 'N', 3},
        {"NNR", 'N', 8}}},
      {"core", 2851, {{"NR", 'C', 8},       {"TI", 'C', 254}, {"SO", 'C', 154}, {"SE", 'C', 154},     {"LA", 'C', 10},
                      {"DT", 'C', 50},      {"AB", 'M', 10},  {"SN", 'C', 15},  {"PU", 'C', 50},      {"TC", 'N', 6},
                      {"BP", 'C', 10},      {"EP", 'C', 10},  {"PG", 'C', 3},   {"J9", 'C', 40},      {"PY", 'C', 10},
                      {"PD", 'C', 10},      {"VL", 'C', 10},  {"IS", 'C', 5},   {"DOI", 'C', 90},     {"UT", 'C', 30},
                      {"PMID", 'C', 10},    {"RP", 'C', 254}, {"DE", 'C', 254}, {"NREF", 'N', 5},     {"WC", 'C', 254},
                      {"SC", 'C', 254},     {"ID", 'C', 254}, {"FU", 'C', 254}, {"FU_LONG", 'M', 10}, {"FX", 'C', 254},
                      {"FX_LONG", 'M', 10}, {"Z9", 'N', 6},   {"U1", 'N', 6},   {"U2", 'N', 6},       {"GA", 'C', 10},
                      {"CR", 'C', 80}}},
      {"csau", 21, {{"NR", 'C', 8}, {"AFNR", 'N', 6}, {"CSNR", 'N', 6}}},
  };
}

// Low byte first: 2851 is stored as 0x23, 0x0B. Both bytes must already exist in s.
void putLe16(std::string& s, size_t at, int v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// The empty table file of a schema, built from the file layout; bytes 1 to 3 (the date) are left 0.
std::string emptyTable(const Schema& schema, bool* hasMemo) {
  const size_t n = schema.fields.size();
  // The 3 extra bytes are the 0x0D after the field entries, a zero byte and the closing 0x1A.
  std::string s(32 + 32 * n + 3, '\0');
  *hasMemo = false;
  // Starts at 1 because a record has one byte ahead of its fields: csau gives 1 + 8 + 6 + 6 = 21.
  int recordLength = 1;
  for (size_t i = 0; i < n; ++i) {
    const Field& f = schema.fields[i];
    const size_t at = 32 + 32 * i;
    s.replace(at, std::string(f.name).size(), f.name);
    s[at + 11] = f.type;
    s[at + 16] = static_cast<char>(f.width);
    recordLength += f.width;
    if (f.type == 'M') *hasMemo = true;
  }
  s[0] = *hasMemo ? '\x83' : '\x03';
  // The header length leaves out the final 0x1A, so two fields give 98 in a file of 99 bytes.
  putLe16(s, 8, static_cast<int>(32 + 32 * n + 2));
  putLe16(s, 10, recordLength);
  s[32 + 32 * n] = '\x0D';
  s[32 + 32 * n + 2] = '\x1A';
  EXPECT_EQ(recordLength, schema.recordLength) << schema.table;
  return s;
}

// The date depends on the day of the run, so it is zeroed as in the expected image. The size check
// matters because replace at position 1 throws on an empty string.
std::string withoutDate(std::string bytes) {
  if (bytes.size() >= 4) bytes.replace(1, 3, 3, '\0');
  return bytes;
}

void expectEmptyTables() {
  for (const Schema& schema : schemas()) {
    SCOPED_TRACE(schema.table);
    bool hasMemo = false;
    const std::string expected = emptyTable(schema, &hasMemo);
    EXPECT_EQ(withoutDate(readFile(std::string(schema.table) + ".dbf")), expected);
    if (hasMemo) {
      std::string memo(512, '\0');
      memo[0] = 1;
      memo[5] = 2;
      memo.replace(8, 7, "Tarvosk");
      EXPECT_EQ(readFile(std::string(schema.table) + ".dbt"), memo);
    }
  }
  // The structure table GENERATE works with must be gone when it returns.
  EXPECT_FALSE(FFILE("temp.dbf"));
}

class GenerateTest : public testing::ScratchDirTest {};

TEST_F(GenerateTest, MakesTheEightEmptyTablesByteForByte) {
  // A structure table left by another phase must not survive.
  DBCREATE("temp");
  DBAPPEND();
  FIELDPUT("FIELD_NAME", "leftover");
  DBCLOSEALL();

  GENERATE();
  expectEmptyTables();
  EXPECT_TRUE(raised_.empty());
}

TEST_F(GenerateTest, SecondRunEmptiesTablesThatHoldRows) {
  GENERATE();
  for (const char* table : {"data", "au", "core", "cs"}) {
    DBSELECTAREA(1);
    DBUSEAREA(table);
    DBAPPEND();
    FIELDPUT(1, "n1");
    // Text longer than the 512-byte memo file of an empty table, so the second run must also reset
    // core.dbt.
    if (std::string(table) == "core") FIELDPUT("ab", std::string(2000, 'x'));
    if (std::string(table) == "cs") FIELDPUT("cs", "an address");
    DBCLOSEALL();
  }
  GENERATE();
  expectEmptyTables();
  // The message is evaluated only when the check fails, so front() is never called on an empty
  // list.
  EXPECT_TRUE(raised_.empty()) << raised_.front();
}

}  // namespace
}  // namespace av
