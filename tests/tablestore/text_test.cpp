/*
 * Checks the text, file name and number helpers mostly through tables of expressions. A row pairs
 * an expression's label with the text it gave and the text it must give; the calls run while the
 * table is built, and a loop at the end of the test compares the results. Truth values and
 * integers are turned into text first, and numbers are laid out with their width and decimals,
 * because STR and arithmetic depend on those as well as on the value. The tests share no changing
 * state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tablestore/file_names.h"
#include "tablestore/number.h"
#include "tablestore/text.h"

namespace av {
namespace {

std::string yes(bool b) { return b ? "true" : "false"; }
std::string num(int64_t v) { return std::to_string(v); }
// Kept as separate strings because a hex escape takes in every hex digit after it: written in one
// literal, the C of "COLE" would become part of the escape.
const std::string b252 = "\xFC", b201 = "\xC9", b233 = "\xE9";

// One row per expression: what the helper gave and what it must give.
struct Row {
  // Used only as the message of a failed comparison, so it may describe the input in words where
  // the real bytes would not print well.
  const char* expr;
  std::string got;
  std::string want;
};

// The search functions give 0 when nothing is found, and SUBSTR has to give sensible text for the
// positions computed from that. Without a comma, AT(',', s) - 1 is a length of -1 and gives an
// empty text, while AT(',', s) + 2 is a start of 2 and gives "bc". A start of 0 reads as 1, and a
// negative start counts from the end, stopping at the first byte.
TEST(TextHelpers, CasesOfTheTextFunctionsAndOperators) {
  // The loose comparisons look no further than the length of the right operand, so the order of
  // operands matters: 'CR ' equals 'CR' but not the other way round, and 'abc' is not greater than
  // 'ab'. An empty right operand therefore equals any of the left texts tried here. Bytes compare
  // as unsigned, which puts 233 after 'z', and case changes touch only the letters A to Z, leaving
  // bytes such as 252 alone.
  const std::vector<Row> rows = {
      {"TRIM(' ab \\t  ')", TRIM(" ab \t  "), " ab \t"},
      {"TRIM(ends in CR LF)", TRIM("ab \r\n"), "ab \r\n"},
      {"TRIM('   ')", TRIM("   "), ""},
      {"TRIM('')", TRIM(""), ""},
      {"LTRIM('\\t \\r\\nab ')", LTRIM("\t \r\nab "), "ab "},
      {"LTRIM keeps other control bytes",
       LTRIM("\x0b"
             "a"),
       "\x0b"
       "a"},
      {"SUBSTR(abcdef, 3)", SUBSTR("abcdef", 3), "cdef"},
      {"SUBSTR(abcdef, 0, 2)", SUBSTR("abcdef", 0, 2), "ab"},
      {"SUBSTR(abcdef, -4)", SUBSTR("abcdef", -4), "cdef"},
      {"SUBSTR(abc, -4)", SUBSTR("abc", -4), "abc"},
      {"SUBSTR(abc, 4)", SUBSTR("abc", 4), ""},
      {"SUBSTR(abc, 2, 10)", SUBSTR("abc", 2, 10), "bc"},
      {"SUBSTR(abc, 1, -1)", SUBSTR("abc", 1, -1), ""},
      {"SUBSTR(abc, 1, 0)", SUBSTR("abc", 1, 0), ""},
      {"SUBSTR(abc, -1, 5)", SUBSTR("abc", -1, 5), "c"},
      {"SUBSTR(s, 1, AT(',', s) - 1) without comma", SUBSTR("abc", 1, AT(",", "abc") - 1), ""},
      {"SUBSTR(s, AT(',', s) + 2) without comma", SUBSTR("abc", AT(",", "abc") + 2), "bc"},
      {"SUBSTR(abc, huge)", SUBSTR("abc", INT64_MAX, INT64_MAX), ""},
      {"AT(',', 'Smith J, 2001, NATURE')", num(AT(",", "Smith J, 2001, NATURE")), "8"},
      {"AT('', abc)", num(AT("", "abc")), "0"},
      {"AT(abcd, abc)", num(AT("abcd", "abc")), "0"},
      {"AT(x, abc)", num(AT("x", "abc")), "0"},
      {"RAT(', DOI', 'X, 2001, DOI')", num(RAT(", DOI", "X, 2001, DOI")), "8"},
      {"RAT('', abc)", num(RAT("", "abc")), "0"},
      {"RAT(a, aXa)", num(RAT("a", "aXa")), "3"},
      {"STRTRAN(ab|||cd|||, |||, '')", STRTRAN("ab|||cd|||", "|||", ""), "abcd"},
      {"STRTRAN(||||, |||, '')", STRTRAN("||||", "|||", ""), "|"},
      {"STRTRAN('Smith, J', ',', '')", STRTRAN("Smith, J", ",", ""), "Smith J"},
      {"STRTRAN(aaa, a, aa) never rescans", STRTRAN("aaa", "a", "aa"), "aaaaaa"},
      {"STRTRAN(ab, abc, x)", STRTRAN("ab", "abc", "x"), "ab"},
      {"STRTRAN(ab, '', x)", STRTRAN("ab", "", "x"), "ab"},
      {"STRTRAN removes 0x1A",
       STRTRAN("a\x1a"
               "b\x1a",
               "\x1a", ""),
       "ab"},
      {"UPPER(Mu(252)ller)", UPPER("M" + b252 + "ller"), "M" + b252 + "LLER"},
      {"LOWER(E(201)COLE)", LOWER(b201 + "COLE"), b201 + "cole"},
      {"UPPER keeps bytes around the letters", UPPER("@[`{az"), "@[`{AZ"},
      {"LOWER keeps bytes around the letters", LOWER("@[`{AZ"), "@[`{az"},
      {"'oN' and 'on' but for case", yes(equalIgnoringCase("oN", "on")), "true"},
      {"'off' and 'of' but for case", yes(equalIgnoringCase("off", "of")), "false"},
      {"'@' and '`' but for case", yes(equalIgnoringCase("@", "`")), "false"},
      {"byte 252 and 220 but for case", yes(equalIgnoringCase(b252, "\xDC")), "false"},
      {"SPACE(3)", SPACE(3), "   "},
      {"SPACE(0)", SPACE(0), ""},
      {"SPACE(-2)", SPACE(-2), ""},
      {"LEN(a\\0b)", num(LEN(std::string_view("a\0b", 3))), "3"},
      {"'CR ' = 'CR'", yes(looseEqual("CR ", "CR")), "true"},
      {"'CR' = 'CR '", yes(looseEqual("CR", "CR ")), "false"},
      {"'abc' = ''", yes(looseEqual("abc", "")), "true"},
      {"'' = 'abc'", yes(looseEqual("", "abc")), "false"},
      {"'' = ''", yes(looseEqual("", "")), "true"},
      {"'YES' != 'Y'", yes(looseNotEqual("YES", "Y")), "false"},
      {"'abc' == 'abc '", yes(exactEqual("abc", "abc ")), "false"},
      {"'abc' == 'abc'", yes(exactEqual("abc", "abc")), "true"},
      {"'abc' > 'ab'", yes(looseGreater("abc", "ab")), "false"},
      {"'abc' >= 'ab'", yes(looseCompare("abc", "ab") >= 0), "true"},
      {"'ab' < 'abc'", yes(looseLess("ab", "abc")), "true"},
      {"'x' > ' '", yes(looseGreater("x", " ")), "true"},
      {"' x' > ' '", yes(looseGreater(" x", " ")), "false"},
      {"'' > ' '", yes(looseGreater("", " ")), "false"},
      {"'' < ' '", yes(looseLess("", " ")), "true"},
      {"'\\t' < ' '", yes(looseLess("\t", " ")), "true"},
      {"'B' > 'a'", yes(looseGreater("B", "a")), "false"},
      {"byte 233 > 'z'", yes(looseGreater(b233, "z")), "true"},
      {"looseCompare(b, a)", num(looseCompare("b", "a")), "1"},
      {"'PT' $ 'PT '", yes(contains("PT", "PT ")), "true"},
      {"'' $ 'abc'", yes(contains("", "abc")), "false"},
      {"'abcd' $ 'abc'", yes(contains("abcd", "abc")), "false"},
  };
  // EXPECT_EQ does not stop the test, so one run reports all the rows that differ.
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.expr;
}

// A dot in a directory name does not count: "a.b/x" still gets its extension. Both slash and
// backslash end a directory part. A name that already has a dot in its last part is left alone,
// even "x." with nothing after the dot.
TEST(FileNames, ExtensionsStandInTheLastPartOnly) {
  const std::vector<Row> rows = {
      {"withExtension(cr1, .dbf)", withExtension("cr1", ".dbf"), "cr1.dbf"},
      {"withExtension(mtrx.net, .txt)", withExtension("mtrx.net", ".txt"), "mtrx.net"},
      {"withExtension(out/x, .dbf)", withExtension("out/x", ".dbf"), "out/x.dbf"},
      {"withExtension(a.b/x, .dbf)", withExtension("a.b/x", ".dbf"), "a.b/x.dbf"},
      {"withExtension(x., .dbf)", withExtension("x.", ".dbf"), "x."},
      {"withoutExtension(a.b/x.dbf)", std::string(withoutExtension("a.b/x.dbf")), "a.b/x"},
      {"withoutExtension(a.b/x)", std::string(withoutExtension("a.b/x")), "a.b/x"},
      {"lastPart(a/b/core.dbf)", std::string(lastPart("a/b/core.dbf")), "core.dbf"},
      {"lastPart(core)", std::string(lastPart("core")), "core"},
      {"withExtension(a.b\\x, .dbf)", withExtension("a.b\\x", ".dbf"), "a.b\\x.dbf"},
      {"lastPart(a\\b/c.txt)", std::string(lastPart("a\\b/c.txt")), "c.txt"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.expr;
}

// A number seen through all that STR and arithmetic read.
std::string show(const Number& n) {
  char buf[96];
  if (n.isFloat)
    std::snprintf(buf, sizeof buf, "F %.6g w%d d%d", n.f, n.width, n.decimals);
  else
    std::snprintf(buf, sizeof buf, "I %lld w%d d%d", static_cast<long long>(n.i), n.width, n.decimals);
  return buf;
}

TEST(NumberHelpers, ValueWidthAndDecimalsOfVal) {
  // The width is the count of bytes before the first point, blanks and signs included, and the
  // decimals are the bytes after it, digits or not: "12.5x" gives width 2 and decimals 2. A whole
  // text of more than 10 bytes gets width 10, or 20 if the value itself needs more than 10 places.
  // So "5" with twelve blanks has width 10, but -1000000000, which takes 11 places with its sign,
  // has width 20.
  const std::vector<Row> rows = {
      {"VAL(1999)", show(VAL("1999")), "I 1999 w4 d0"},
      {"VAL('  -12abc')", show(VAL("  -12abc")), "I -12 w8 d0"},
      {"VAL(12.5x)", show(VAL("12.5x")), "F 12.5 w2 d2"},
      {"VAL(' USA')", show(VAL(" USA")), "I 0 w4 d0"},
      {"VAL('- 5')", show(VAL("- 5")), "I 0 w3 d0"},
      {"VAL('')", show(VAL("")), "I 0 w0 d0"},
      {"VAL(+7)", show(VAL("+7")), "I 7 w2 d0"},
      {"VAL('\\t\\r\\n 42')", show(VAL("\t\r\n 42")), "I 42 w6 d0"},
      {"VAL(.5)", show(VAL(".5")), "F 0.5 w1 d1"},
      {"VAL(3.)", show(VAL("3.")), "F 3 w1 d0"},
      {"VAL(abc.12): point anywhere makes it floating", show(VAL("abc.12")), "F 0 w3 d2"},
      {"VAL(1.2.3): decimals after the first point", show(VAL("1.2.3")), "F 1.2 w1 d3"},
      {"VAL(' -3.25'): width before the point", show(VAL(" -3.25")), "F -3.25 w3 d2"},
      {"VAL of 12 bytes: width 10", show(VAL("123456789012")), "I 123456789012 w20 d0"},
      {"VAL of a long blank-padded text", show(VAL("5            ")), "I 5 w10 d0"},
      {"VAL(-1000000000 padded)", show(VAL("-1000000000 ")), "I -1000000000 w20 d0"},
      {"VAL(9223372036854775807)", show(VAL("9223372036854775807")), "I 9223372036854775807 w20 d0"},
      {"VAL(-9223372036854775808)", show(VAL("-9223372036854775808")), "I -9223372036854775808 w20 d0"},
      {"VAL beyond 64 bits stays near its value", show(VAL("123456789012345678901234")), "F 1.23457e+23 w20 d0"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.expr;
}

TEST(NumberHelpers, StrWidthsSignsAndOverflow) {
  // These stand for numbers as fields and record functions give them: the value comes with a width
  // of its own, which STR follows.
  const Number field6 = Number::integer(42, 6);
  const Number recno7 = Number::integer(7, 10);
  const Number field8 = Number::integer(5, 8);
  const Number reccount3 = Number::integer(3, 10);
  // With decimals the text is width + 1 + decimals long, as the width covers just the part before
  // the point: 1.5 with width 3 and decimals 2 fills 6 places. A value that does not fit becomes
  // stars over that whole length, so 999.99 with width 2 and decimals 2 gives five of them.
  // Infinity and NaN give stars too. The length is cut to 90, which is why width 120 gives 89
  // blanks and a 1.
  const std::vector<Row> rows = {
      {"STR(width-6 field holding 42)", STR(field6), "    42"},
      {"STR(RECNO() of 7)", STR(recno7), "         7"},
      {"STR(width-8 field 5 + RECCOUNT() 3)", STR(field8 + reccount3), "         8"},
      {"LTRIM(TRIM(STR(blank width-6 field)))", LTRIM(TRIM(STR(Number::integer(0, 6)))), "0"},
      {"STR(-42 in width 6)", STR(Number::integer(-42, 6)), "   -42"},
      {"STR(-12345 in width 6)", STR(Number::integer(-12345, 6)), "-12345"},
      {"STR(-123456 in width 6)", STR(Number::integer(-123456, 6)), "******"},
      {"STR(1234567 in width 6)", STR(Number::integer(1234567, 6)), "******"},
      {"STR(constant 1)", STR(Number(1)), "         1"},
      {"STR(1.5, width 3, decimals 2)", STR(Number::floating(1.5, 3, 2)), "  1.50"},
      {"STR(-0.25, width 2, d 1): halves away from zero", STR(Number::floating(-0.25, 2, 1)), "-0.3"},
      {"STR(-0.04, d 1): no negative zero", STR(Number::floating(-0.04, 2, 1)), " 0.0"},
      {"STR(2.5, d 0): halves away from zero", STR(Number::floating(2.5, 4, 0)), "   3"},
      {"STR(-2.5, d 0)", STR(Number::floating(-2.5, 4, 0)), "  -3"},
      {"STR(integer 7 with d 2)", STR(Number::integer(7, 4, 2)), "   7.00"},
      {"STR(999.99 in width 2 d 2)", STR(Number::floating(999.99, 2, 2)), "*****"},
      {"STR(width above 90)", STR(Number::integer(1, 120)), std::string(89, ' ') + "1"},
      {"STR(width 20 value)", STR(Number(int64_t(12345678901))), "         12345678901"},
      {"STR(INT64_MIN in width 20)", STR(Number::integer(INT64_MIN, 20)), "-9223372036854775808"},
      {"STR(infinity)", STR(Number::floating(1.0 / 0.0, 10, 0)), "**********"},
      {"STR(NaN, d 1)", STR(Number::floating(0.0 / 0.0, 3, 1)), "*****"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.expr;
}

TEST(NumberHelpers, ArithmeticWidthsAndComparisons) {
  // A sum or difference does not keep its operands' width: it gets 10, or 20 when an integer
  // result needs more than 10 places. The minus sign takes a place, so the negative limit is one
  // digit shorter: -999999999 still has width 10 and -1000000000 has 20. The decimals are the
  // larger of the two operands', and one floating operand makes the result floating.
  const std::vector<Row> rows = {
      {"42 (width 6) + 1", show(Number::integer(42, 6) + Number(1)), "I 43 w10 d0"},
      {"9999999999 + 0 -> width 10", show(Number(int64_t(9999999999)) + Number(0)), "I 9999999999 w10 d0"},
      {"9999999999 + 1 -> width 20", show(Number(int64_t(9999999999)) + Number(1)), "I 10000000000 w20 d0"},
      {"-999999999 - 0 -> width 10", show(Number(-999999999) - Number(0)), "I -999999999 w10 d0"},
      {"-999999999 - 1 -> width 20", show(Number(-999999999) - Number(1)), "I -1000000000 w20 d0"},
      {"1.5 (d 1) + 2.25 (d 2)", show(Number::floating(1.5, 1, 1) + Number::floating(2.25, 1, 2)), "F 3.75 w10 d2"},
      {"3 - 0.5 (d 1)", show(Number(3) - Number::floating(0.5, 1, 1)), "F 2.5 w10 d1"},
      {"integer 2 == floating 2.0", yes(Number(2) == Number::floating(2.0, 3, 1)), "true"},
      {"integer 2 < floating 2.5", yes(Number(2) < Number::floating(2.5, 3, 1)), "true"},
      {"3 >= 3", yes(Number(3) >= Number(3)), "true"},
      {"3 != 4", yes(Number(3) != Number(4)), "true"},
      {"asInt(-2.5)", num(Number::floating(-2.5, 4, 1).asInt()), "-3"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.expr;
}

// Here the width is the whole length, point and decimals included, unlike the width STR works
// from: 1.25 in 5 places with one decimal gives "  1.3".
TEST(NumberHelpers, LayoutNumberReportsOverflow) {
  bool overflow = false;
  EXPECT_EQ(layoutNumber(Number(123), 3, 0, &overflow), "123");
  EXPECT_FALSE(overflow);
  EXPECT_EQ(layoutNumber(Number(1234), 3, 0, &overflow), "***");
  EXPECT_TRUE(overflow);
  EXPECT_EQ(layoutNumber(Number::floating(1.25, 1, 2), 5, 1, &overflow), "  1.3");
  // The flag was true from the call before, so this shows that a call which fits sets it back to
  // false and callers need not reset it.
  EXPECT_FALSE(overflow);
}

}  // namespace
}  // namespace av
