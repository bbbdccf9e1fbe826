// Structure tables, copies, fixed-width import and delimited export and import.
#include <cerrno>
#include <string>
#include <vector>

#include "support/write_faults.h"
#include "tablestore/store_fixture.h"
#include "tablestore/io/os_file.h"
#include "tablestore/files.h"
#include "tablestore/store.h"

namespace av::testing {
namespace {

using ExchangeTest = StoreTest;

// The fields of the table open in the current area as "NAME TYPE WIDTH DEC" lines.
std::string structureOfCurrent() {
  // The structure table has one row for each field, so walking it lists the fields in order. It is
  // opened in area 9 so that it does not take the place of the table being examined, and the
  // caller's area is selected again at the end.
  std::string out;
  DBCOPYXSTRUCT("probe");
  const int area = currentArea();
  DBSELECTAREA(9);
  DBUSEAREA("probe");
  for (DBGOTOP(); !DBEOF(); DBSKIP(1))
    out += TRIM(FIELDTEXT("field_name")) + " " + FIELDTEXT("field_type") + " " +
           std::to_string(FIELDNUM("field_len").asInt()) + " " + std::to_string(FIELDNUM("field_dec").asInt()) + "\n";
  DBUSEAREA("probe.dbf");
  DBCLOSEALL();
  DBSELECTAREA(area);
  return out;
}

TEST_F(ExchangeTest, StructureRowsBecomeFields) {
  DBCREATE("temp");
  EXPECT_TRUE(DBEOF());
  DBAPPEND();
  FIELDPUT("FIELD_NAME", "vrecno");
  FIELDPUT("FIELD_TYPE", "n");
  FIELDPUT("FIELD_LEN", Number(8));
  EXPECT_EQ(FIELDTEXT("field_name"), "vrecno    ");
  EXPECT_EQ(FIELDTEXT("field_type"), "n");
  EXPECT_EQ(FIELDNUM("field_dec").asInt(), 0);
  DBAPPEND();
  // The leading blank and the lower case do not survive creation, "mem" comes out as type M, and
  // the memo field gets width 10 although no length is given: the row becomes "CS M 10 0".
  FIELDPUT("FIELD_NAME", " cs");
  FIELDPUT("FIELD_TYPE", "mem");
  DBAPPEND();
  FIELDPUT("FIELD_NAME", "wide");
  FIELDPUT("FIELD_TYPE", "c");
  FIELDPUT("FIELD_LEN", Number(44));
  // A character field has no decimals, so this column carries the high byte of its width; that is
  // how a field can be wider than 255.
  FIELDPUT("FIELD_DEC", Number(1));
  DBCREATE("cr1", "temp");
  EXPECT_EQ(currentArea(), 1);
  EXPECT_TRUE(DBEOF());
  EXPECT_EQ(structureOfCurrent(), "VRECNO N 8 0\nCS M 10 0\nWIDE C 44 1\n");
  EXPECT_TRUE(FFILE("cr1.dbt"));
  DBCLOSEALL();
  const std::string t = readFile("cr1.dbf");
  // Field descriptors take 32 bytes each after a 32-byte header, so the third starts at 32 + 64.
  // Its byte 16 holds the length and byte 17 the decimals.
  EXPECT_EQ(static_cast<unsigned char>(t[32 + 64 + 16]), 44);  // width 300 = 44 + 256
  EXPECT_EQ(static_cast<unsigned char>(t[32 + 64 + 17]), 1);
  // The header stores the record length low byte first: one byte for the deletion mark plus the
  // three field widths gives 319, stored as 63 and 1.
  EXPECT_EQ(static_cast<unsigned char>(t[10]) + 256 * static_cast<unsigned char>(t[11]), 1 + 8 + 10 + 300);
}

TEST_F(ExchangeTest, CopiedStructureIsEditedAndRecreated) {
  makeTable("au", {{"nr", "c", 8, 0}, {"au", "c", 80, 0}, {"aunr", "n", 4, 0}});
  DBCOPYXSTRUCT("temp");
  EXPECT_EQ(currentArea(), 1);
  DBUSEAREA("temp");
  // Row 2 describes the field au and row 3 aunr. Only the changed columns are written, so WCNR
  // keeps its type and width from the old table.
  DBGOTO(2);
  FIELDPUT("field_name", "WC");
  FIELDPUT("field_len", Number(60));
  DBGOTO(3);
  FIELDPUT("field_name", "WCNR");
  DBCREATE("wc", "temp");
  EXPECT_EQ(structureOfCurrent(), "NR C 8 0\nWC C 60 0\nWCNR N 4 0\n");
  DBCOPYSTRUCT("wc2");
  DBUSEAREA("wc2");
  EXPECT_EQ(structureOfCurrent(), "NR C 8 0\nWC C 60 0\nWCNR N 4 0\n");
  DBCLOSEALL();
  EXPECT_FALSE(DBCOPYXSTRUCT("none"));
}

TEST_F(ExchangeTest, CopyStoresValuesAndKeepsMemoTexts) {
  makeTable("src", {{"c", "c", 4, 0}, {"n", "n", 5, 0}, {"m", "m", 0, 0}});
  DBAPPEND();
  FIELDPUT("c",
           "\xfc"
           "b");
  FIELDPUT("n", Number(-12));
  FIELDPUT("m", std::string("line\r\nnext\xe9", 11));
  DBAPPEND();  // blank: N reads 0, memo stays empty
  DBCOPY("dst");
  // A condition that refuses every row still has to leave a complete, empty table, including the
  // memo file its structure calls for.
  DBCOPY("none", [] { return false; });
  DBUSEAREA("dst");
  DBGOTO(1);
  EXPECT_EQ(FIELDTEXT("c"),
            "\xfc"
            "b  ");
  EXPECT_EQ(FIELDNUM("n").asInt(), -12);
  EXPECT_EQ(FIELDTEXT("m"), std::string("line\r\nnext\xe9", 11));
  DBCLOSEALL();
  const std::string t = readFile("dst.dbf");
  // The header takes 32 bytes, three descriptors 96 and the terminator 2. A record is 1 + 4 + 5 +
  // 10 = 20 bytes, so the second one starts at 150. Its nine blanks are the deletion mark, c and
  // the padding of n; the ten after the 0 are the empty memo reference.
  const size_t second = 32 + 96 + 2 + 20;
  EXPECT_EQ(t.substr(second, 20), "         0          ");
  EXPECT_TRUE(FFILE("none.dbt"));
  DBUSEAREA("none");
  EXPECT_EQ(RECCOUNT().asInt(), 0);
}

TEST_F(ExchangeTest, FixedWidthImport) {
  makeTable("data", {{"data", "c", 210, 0}, {"fieldn", "c", 3, 0}});
  const std::string longLine = std::string(210, 'd') + "FNX" + std::string(87, 'x');
  // Only CR LF ends a row: the lone CR and LF stay in the data, and an empty line still makes a
  // blank row. The long line has 300 characters for a record of 213, so 210 go to data, FNX to
  // fieldn and the last 87 are dropped. The final 0x1A is not stored.
  writeFile("data2.txt", "PT J\r\nAU Smith, J\r\n\r\n" + longLine + "\r\nlone\rcr\nlf\r\nlast\x1A");
  DBSDF(Exchange::Import, "data2.txt");
  EXPECT_EQ(RECNO().asInt(), 6);
  EXPECT_EQ(RECCOUNT().asInt(), 6);
  const std::vector<std::string> data = {"PT J", "AU Smith, J", "", std::string(210, 'd'), "lone\rcr\nlf", "last"};
  for (size_t k = 0; k < data.size(); ++k) {
    SCOPED_TRACE(k);
    DBGOTO(static_cast<int64_t>(k) + 1);
    EXPECT_EQ(TRIM(FIELDTEXT("data")), data[k]);
    EXPECT_EQ(FIELDTEXT("fieldn"), k == 3 ? "FNX" : "   ");
  }
  // The empty line makes a row whose number is stored as 0, while the 0x1A after the last line end
  // adds no third row.
  writeFile("n.txt", "  42\r\n\r\n\x1A");
  makeTable("num", {{"v", "n", 4, 0}});
  DBSDF(Exchange::Import, "n.txt");
  EXPECT_EQ(RECCOUNT().asInt(), 2);
  DBCLOSEALL();
  const std::string t = readFile("num.dbf");
  // The records start at 32 + 32 + 2. Each is a blank deletion mark and four digits' room, so "
  // 42" and "    0" follow each other directly.
  EXPECT_EQ(t.substr(32 + 32 + 2, 10), "   42    0");
}

// A row action of a copy or an import gives the bytes that changing every row afterwards gives, also
// across the flushes of a table larger than the append buffer; the rows are numbered as they come.
TEST_F(ExchangeTest, RowActionsGiveWhatAChangeAfterwardsGives) {
  constexpr int kRows = 3000;  // 3000 rows of 1,000 bytes: more than one append buffer
  makeTable("src", {{"cr", "c", 980, 0}, {"n", "n", 9, 0}, {"m", "m", 0, 0}});
  std::string lines;
  for (int k = 1; k <= kRows; ++k) {
    DBAPPEND();
    const std::string text = "Ref " + std::to_string(k) + " AUTHOR, J";
    FIELDPUT("cr", text);
    FIELDPUT("n", Number(k));
    // Memos on some rows only make the comparison of the .dbt files cover both rows with a text
    // and rows without one.
    if (k % 7 == 0) FIELDPUT("m", "Memo " + std::to_string(k));
    lines += "AU" + text + "\r\n";
  }
  const auto lowerCr = [] {
    const int pos = FIELDPOS("cr");
    // RECNO ties the result to the row being written: with every fifth row left out, source row 6
    // is row 5 of the copy, so an action that saw the source's number would give other bytes.
    FIELDPUT(pos, LOWER(FIELDTEXT(pos)) + STR(RECNO()));
  };
  const auto notFifth = [] { return FIELDNUM("n").asInt() % 5 != 0; };
  DBCOPY("after", notFifth);
  DBCOPY("during", notFifth, lowerCr);
  EXPECT_EQ(currentArea(), 1);
  DBSELECTAREA(2);
  DBUSEAREA("after");
  DBEVAL(lowerCr);
  DBCLOSEALL();
  EXPECT_EQ(readFile("during.dbf"), readFile("after.dbf"));
  EXPECT_EQ(readFile("during.dbt"), readFile("after.dbt"));

  writeFile("data2.txt", lines);
  const auto split = [] {
    // The whole line is read before either field changes, since data is both the source and a
    // target. "AURef 1 AUTHOR, J" gives "AU" and "Ref 1 AUTHOR, J" followed by the row number.
    const Text line = FIELDTEXT("data");
    FIELDPUT("fieldn", SUBSTR(line, 1, 2));
    FIELDPUT("data", SUBSTR(line, 3) + STR(RECNO()));
  };
  makeTable("loaded", {{"data", "c", 990, 0}, {"fieldn", "c", 3, 0}});
  DBSDF(Exchange::Import, "data2.txt");
  DBEVAL(split);
  makeTable("split", {{"data", "c", 990, 0}, {"fieldn", "c", 3, 0}});
  DBSDF(Exchange::Import, "data2.txt", split);
  EXPECT_EQ(RECCOUNT().asInt(), kRows);
  DBCLOSEALL();
  EXPECT_EQ(readFile("split.dbf"), readFile("loaded.dbf"));
}

TEST_F(ExchangeTest, DelimitedExportOfNoneAndThreeRecords) {
  makeTable("cr", {{"nr", "c", 8, 0}, {"cr", "c", 40, 0}, {"rpy", "n", 4, 0}, {"m", "m", 0, 0}, {"d", "n", 6, 2}});
  DBDELIM(Exchange::Export, "empty.txt");
  // With no rows the file stays at zero bytes, without even the 0x1A that ends the export below.
  EXPECT_EQ(readFile("empty.txt"), "");
  DBAPPEND();
  FIELDPUT("nr", "n12");
  FIELDPUT("cr", "SMITH J, 1999, J APPL PHYS, V12, P34");
  FIELDPUT("rpy", Number(1999));
  FIELDPUT("m", "not exported");
  FIELDPUT("d", Number::floating(1.5, 10, 1));
  DBAPPEND();
  DBAPPEND();
  FIELDPUT("nr", "gone");
  DBDELETE();
  DBAPPEND();
  FIELDPUT("cr", "say \"hi\"");
  FIELDPUT("rpy", Number(-3));
  DBDELIM(Exchange::Export, "cr.txt");
  // Texts lose their trailing blanks and are quoted, but quotes inside them are not doubled.
  // Numbers stand bare with the field's decimals, so 1.5 becomes 1.50. The memo field and the
  // deleted row leave no trace, and the blank row is written as empty texts and zeros.
  EXPECT_EQ(readFile("cr.txt"),
            "\"n12\",\"SMITH J, 1999, J APPL PHYS, V12, P34\",1999,1.50\r\n"
            "\"\",\"\",0,0.00\r\n"
            "\"\",\"say \"hi\"\",-3,0.00\r\n\x1A");
}

// A row action rides on the export's walk: every row in index order, the one marked deleted too
// (walked, not written), with the exported area current.
TEST_F(ExchangeTest, DelimitedExportRunsTheRowActionOnEveryRowItWalks) {
  makeTable("cr", {{"cr", "c", 8, 0}});
  for (const char* s : {"b", "gone", "a"}) {
    DBAPPEND();
    FIELDPUT("cr", s);
    if (std::string(s) == "gone") DBDELETE();
  }
  DBCREATEINDEX("cr", "cr", [] { return FIELDTEXT("cr"); });
  const int exported = currentArea();
  std::vector<std::string> walked;
  DBDELIM(Exchange::Export, "cr.txt", [&] {
    EXPECT_EQ(currentArea(), exported);
    walked.push_back(TRIM(FIELDTEXT("cr")));
  });
  // Index order puts "a" first although it was appended last. "gone" reaches the action but is
  // missing from the file checked next.
  EXPECT_EQ(walked, (std::vector<std::string>{"a", "b", "gone"}));
  EXPECT_EQ(readFile("cr.txt"), "\"a\"\r\n\"b\"\r\n\x1A");
}

// The export's blocks are written by the writer thread: a refusal is raised once, at the latest
// when the file is closed.
TEST_F(ExchangeTest, RefusedDelimitedExportIsAWriteError) {
  makeTable("cr", {{"cr", "c", 40, 0}});
  for (int i = 0; i < 3; ++i) {
    DBAPPEND();
    FIELDPUT("cr", "SMITH J, 1999");
  }
  // Arming comes after the rows are appended, because the count starts with the next write.
  injectWriteFault(1, sys::diskFullError());
  DBDELIM(Exchange::Export, "cr.txt");
  injectWriteFault(-1, 0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message(), "Error DELIM/1011  Write error: cr.txt");
  EXPECT_EQ(errors[0].osCode, 112);
}

TEST_F(ExchangeTest, DelimitedImport) {
  makeTable("cr1", {{"a", "c", 5, 0}, {"m", "m", 0, 0}, {"n", "n", 3, 0}, {"b", "c", 3, 0}, {"f", "n", 4, 0}});
  // The memo field takes no value, so the 7 goes to n. A comma inside quotes is data, and a quote
  // left open ends with its line. In the second line the text is cut to "toolo", 12345 to the
  // three digits 123, and "extra" has no field left. Fields without a value stay blank or 0.
  writeFile("in.txt",
            "\"a,b\",7\r\n"
            "  \"toolongvalue\", 12345 ,\"xy\",9,extra\r\n"
            "\"half\r\n"
            "plain,5\x1A");
  DBDELIM(Exchange::Import, "in.txt");
  EXPECT_EQ(RECCOUNT().asInt(), 4);
  EXPECT_EQ(RECNO().asInt(), 4);
  struct Row {
    const char* a;
    int64_t n;
    const char* b;
    int64_t f;
  };
  const Row rows[] = {{"a,b  ", 7, "   ", 0}, {"toolo", 123, "xy ", 9}, {"half ", 0, "   ", 0}, {"plain", 5, "   ", 0}};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    DBGOTO(k + 1);
    EXPECT_EQ(FIELDTEXT("a"), rows[k].a);
    EXPECT_EQ(FIELDNUM("n").asInt(), rows[k].n);
    EXPECT_EQ(FIELDTEXT("b"), rows[k].b);
    EXPECT_EQ(FIELDNUM("f").asInt(), rows[k].f);
    EXPECT_EQ(FIELDTEXT("m"), "");
  }
}

TEST_F(ExchangeTest, DelimitedRoundTripThroughUniqueIndex) {
  makeTable("cr", {{"cr", "c", 20, 0}, {"count", "n", 3, 0}});
  for (const char* s : {"b ref", "a ref", "b ref", "c ref"}) {
    DBAPPEND();
    FIELDPUT("cr", s);
    FIELDPUT("count", Number(1));
  }
  // The setting is on only while the index is built. The index then holds the key "b ref" once,
  // and as the export walks it, three of the four rows reach the text file.
  storeSet(10, "on");
  DBCREATEINDEX("cr", "cr", [] { return FIELDTEXT("cr"); });
  storeSet(10, "off");
  DBDELIM(Exchange::Export, "cr.txt");
  makeTable("cr1", {{"cr", "c", 20, 0}, {"count", "n", 3, 0}, {"freq", "n", 5, 0}});
  DBDELIM(Exchange::Import, "cr.txt");
  std::vector<std::string> refs;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
    refs.push_back(FIELDTEXT("cr"));
    EXPECT_EQ(FIELDNUM("count").asInt(), 1);
    // The target has one field more than the file has values, so freq reads 0.
    EXPECT_EQ(FIELDNUM("freq").asInt(), 0);
  }
  EXPECT_EQ(refs, (std::vector<std::string>{"a ref               ", "b ref               ", "c ref               "}));
}

TEST_F(ExchangeTest, MissingTextFilesRaiseTheirErrors) {
  makeTable("t", {{"a", "c", 3, 0}});
  DBSDF(Exchange::Import, "nofile.txt");
  // A name without an extension is looked for as .txt, which shows in the error's message.
  DBDELIM(Exchange::Import, "nofile");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].message(), "Error SDF/1001  Open error: nofile.txt");
  EXPECT_EQ(errors[0].osCode, 2);
  EXPECT_TRUE(errors[0].canRetry);
  EXPECT_EQ(errors[1].message(), "Error DELIM/1001  Open error: nofile.txt");
  // Both imports failed at opening their file, so no row may have been appended.
  EXPECT_EQ(RECCOUNT().asInt(), 0);
}

}  // namespace
}  // namespace av::testing
