/*
 * Checks how items are counted over records, how the least count worth keeping is chosen, and what
 * text the finished map gives. Records are read either once, counting every item exactly, or
 * several times: hash counts part by part, then a minimum, then a last reading that collects. Both
 * ways must end in the same labels, counts and links, so the tests run the same records through
 * each. The file tests compare whole strings byte for byte.
 */
#include "maps/item_counts.h"
#include "maps/map_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace av::maps {
namespace {

TEST(MinimumKeepingAtMost, NeverCutsTies) {
  struct Case {
    std::vector<int64_t> counts;
    int64_t floor;
    size_t most;
    int64_t minimum;
  };
  // The minimum may be one above the highest count: with four 4s and room for 3, a minimum of 4
  // would keep four items, so 5 keeps none.
  const Case cases[] = {
      {{5, 4, 3, 2, 1}, 2, 10, 2},   // few items: the floor
      {{5, 4, 3, 2, 1}, 0, 3, 3},    // 5, 4, 3 kept
      {{5, 4, 4, 4, 1}, 0, 3, 5},    // three of the 4s do not fit: all of them go
      {{4, 4, 4, 4}, 1, 3, 5},       // nothing is kept
      {{9, 8, 1, 1, 1, 1}, 2, 3, 2}, // the floor is above the cut
      {{}, 2, 3, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(minimumKeepingAtMost(c.counts, c.floor, c.most), c.minimum);
  }
}

// Key and label differ, so a result that carried keys in place of labels would fail.
std::vector<ItemText> items(std::initializer_list<const char*> keys) {
  std::vector<ItemText> out;
  for (const char* k : keys) out.push_back(ItemText{k, std::string("label ") + k});
  return out;
}

// Counts the records' items by hashes in that many slices of the hash range; 0 counts every item
// exactly in one reading.
CountedMap countInParts(const std::vector<std::vector<ItemText>>& records, int parts, int64_t floor) {
  // Zero parts stands for the exact reading here, but the counter is still constructed with one
  // part.
  ItemCounter counter(floor, std::max(parts, 1));
  if (parts == 0) {
    counter.countEveryItem();
    for (const auto& r : records) counter.collectRecord(r);
    return counter.finish();
  }
  // Each part reads all the records again, and the minimum is chosen only after the last part has
  // ended, when every slice has been counted.
  for (int p = 0; p < parts; ++p) {
    counter.startPart(p);
    for (const auto& r : records) counter.countRecord(r);
    counter.endPart();
  }
  counter.chooseMinimum();
  for (const auto& r : records) counter.collectRecord(r);
  return counter.finish();
}

TEST(ItemCounter, CountsEachRecordOnceAndOrdersByCount) {
  // b stands twice in the first record but counts once, so it stays at 1, below the floor of 2. a
  // is in three records and c in two, and the empty record adds nothing.
  const std::vector<std::vector<ItemText>> records = {
      items({"b", "a", "b"}), items({"a", "c"}), items({"c", "a"}), items({"d"}), items({})};
  // With 7 slices and only 4 distinct items, at least three slices stay empty.
  for (const int parts : {0, 1, 3, 7}) {
    SCOPED_TRACE(parts);
    const CountedMap map = countInParts(records, parts, 2);
    // Candidates are the distinct items before the cut, so b and d are among them.
    EXPECT_EQ(map.candidates, 4);
    EXPECT_EQ(map.minimum, 2);
    EXPECT_EQ(map.labels, (std::vector<Text>{"label a", "label c"}));  // b and d once only
    EXPECT_EQ(map.counts, (std::vector<int64_t>{3, 2}));
    ASSERT_EQ(map.links.size(), 1u);
    // Link ends are positions in labels: 0 is a, 1 is c, and the two share the second and third
    // records.
    EXPECT_EQ(map.links[0].a, 0);
    EXPECT_EQ(map.links[0].b, 1);
    EXPECT_EQ(map.links[0].weight, 2);
  }
}

TEST(ItemCounter, KeepsAtMostAThousandWithoutCuttingTies) {
  std::vector<std::vector<ItemText>> records;
  std::vector<std::string> keys;
  for (int i = 0; i < 1200; ++i) keys.push_back("k" + std::to_string(i));
  // Items 0..899 in three records each, 900..1199 in two: 1,200 reach 2, only 900 reach 3.
  for (int r = 0; r < 3; ++r) {
    std::vector<ItemText> record;
    for (int i = 0; i < 1200; ++i) {
      if (i < 900 || r < 2) record.push_back(ItemText{keys[static_cast<size_t>(i)], keys[static_cast<size_t>(i)]});
    }
    records.push_back(record);
  }
  for (const int parts : {0, 2}) {
    const CountedMap map = countInParts(records, parts, 2);
    EXPECT_EQ(map.candidates, 1200);
    // A minimum of 2 would keep all 1,200, over the thousand, so it rises to 3 although that
    // leaves only 900.
    EXPECT_EQ(map.minimum, 3);
    EXPECT_EQ(map.labels.size(), 900u);
    // Each of the three records holds all 900 kept items, so every pair is linked: 404,550 links.
    EXPECT_EQ(map.links.size(), 900u * 899u / 2);
  }
}

TEST(MapFiles, JsonStringsAreUtf8AndCoordinatesPortable) {
  EXPECT_EQ(jsonString("a\"b\\c\x01"), "\"a\\\"b\\\\c\\u0001\"");
  EXPECT_EQ(jsonString("M\xC3\xBCller"), "\"M\xC3\xBCller\"");  // UTF-8 kept
  EXPECT_EQ(jsonString("M\xFCller"), "\"M\xC3\xBCller\"");      // a Latin-1 byte as its character
  EXPECT_EQ(jsonString("\xE4\xB8"), "\"\xC3\xA4\xC2\xB8\"");    // a sequence cut short
  EXPECT_EQ(coordinate(0.12345), "0.1235");
  EXPECT_EQ(coordinate(-1), "-1.0000");
  // A value that rounds to zero loses its minus sign.
  EXPECT_EQ(coordinate(-0.00001), "0.0000");
  EXPECT_EQ(coordinate(-0.0421), "-0.0421");
  EXPECT_EQ(pajekLabel("SMITH \"J\"\tX"), "SMITH 'J' X");
}

TEST(MapFiles, SmallMapInAllThreeFormats) {
  MapSummary map;
  map.title = "Co-citation";
  map.countName = "citations";
  map.items = {MapItem{"A", 3, 1, Point{-1, 0.5}}, MapItem{"B", 2, 1, Point{1, -0.5}}, MapItem{"C", 2, 2, Point{0, 0}}};
  // Link ends count from 0 while the files number items from 1, so this edge is written as 1 2 2.
  // C has no link but is still listed, with zero strength.
  map.links = {Edge{0, 1, 2}};
  EXPECT_EQ(pajekNetwork(map), "*Vertices 3\r\n1 \"A\"\r\n2 \"B\"\r\n3 \"C\"\r\n*Edges\r\n1 2 2\r\n");
  EXPECT_EQ(pajekPartition(map), "*Vertices 3\r\n1\r\n1\r\n2\r\n");
  EXPECT_EQ(vosviewerJson(map),
            "{\"network\":{\"items\":[\r\n"
            "{\"id\":1,\"label\":\"A\",\"x\":-1.0000,\"y\":0.5000,\"cluster\":1,\"weights\":{\"Citations\":3,"
            "\"Links\":1,\"Total link strength\":2}},\r\n"
            "{\"id\":2,\"label\":\"B\",\"x\":1.0000,\"y\":-0.5000,\"cluster\":1,\"weights\":{\"Citations\":2,"
            "\"Links\":1,\"Total link strength\":2}},\r\n"
            "{\"id\":3,\"label\":\"C\",\"x\":0.0000,\"y\":0.0000,\"cluster\":2,\"weights\":{\"Citations\":2,"
            "\"Links\":0,\"Total link strength\":0}}],\"links\":[\r\n"
            "{\"source_id\":1,\"target_id\":2,\"strength\":2}]},\r\n"
            "\"info\":{\"title\":\"Co-citation\"}}\r\n");
}

}  // namespace
}  // namespace av::maps
