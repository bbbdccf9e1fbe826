// Tables written by the store, read back by a dBASE reader from Debian (python3-dbfread), run by
// the Python that CMake found.
#include <cstdlib>
#include <string>

#include "tablestore/store_fixture.h"
#include "tablestore/store.h"

namespace av::testing {
namespace {

using InteropTest = StoreTest;

// The script prints every record as repr() of its values, one line per record, deleted ones included.
const char* kReader = R"(
import sys
from dbfread import DBF
t = DBF(sys.argv[1], encoding='latin-1', char_decode_errors='strict', load=True)
print([(f.name, f.type, f.length, f.decimal_count) for f in t.fields])
for r in t.records:
    print(repr([r[f.name] for f in t.fields]))
for r in t.deleted:
    print('deleted', repr([r[f.name] for f in t.fields]))
)";

// Runs the Python with the arguments, its output going to out.txt; true when it ended with 0.
bool runPython(const std::string& arguments) {
  return std::system(("\"" ARCVANE_PYTHON "\" " + arguments + " >out.txt 2>&1").c_str()) == 0;
}

TEST_F(InteropTest, DbfreadReadsEveryValue) {
  if (!runPython("-c \"import dbfread\""))
    GTEST_SKIP() << ARCVANE_PYTHON " without dbfread (apt-get install python3-dbfread)";
  makeTable("mix", {{"nr", "c", 8, 0}, {"au", "c", 20, 0}, {"freq", "n", 6, 0}, {"ab", "m", 0, 0}, {"pr", "n", 7, 2}});
  DBAPPEND();
  FIELDPUT("nr", "n1");
  FIELDPUT("au", "M\xfcller, \xc9milie");
  FIELDPUT("freq", Number(-42));
  FIELDPUT("ab", std::string(600, 'a') + "\r\nend \xe9");
  FIELDPUT("pr", Number::floating(3.14159, 10, 5));
  DBAPPEND();  // a blank record
  DBAPPEND();
  FIELDPUT("nr", "n3");
  FIELDPUT("freq", Number(999999));
  FIELDPUT("ab", "short");
  DBDELETE();
  DBCLOSEALL();
  writeFile("reader.py", kReader);
  const bool ran = runPython("reader.py mix.dbf");
  const std::string out = readFile("out.txt");
  EXPECT_TRUE(ran) << out;
  const std::string expected =
      "[('NR', 'C', 8, 0), ('AU', 'C', 20, 0), ('FREQ', 'N', 6, 0), ('AB', 'M', 10, 0), ('PR', 'N', 7, 2)]\n"
      "['n1', 'Müller, Émilie', -42, '" +
      std::string(600, 'a') +
      "\\r\\nend é', 3.14]\n"
      "['', '', None, None, None]\n"
      "deleted ['n3', '', 999999, 'short', None]\n";
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace av::testing
