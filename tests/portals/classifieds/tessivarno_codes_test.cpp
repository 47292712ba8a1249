/*
 * Checks the lookups that turn local category, region and area codes into other ids. A lookup
 * takes its keys as text and writes into a string the caller passes in. The tests therefore preset
 * that string with a marker, which tells a miss (string untouched) from a hit. The location test
 * also walks the whole grid of regions and areas to show that no id is missing or shared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portals/classifieds/tessivarno_codes.h"

namespace {

struct CodeCase {
  std::string Input;
  std::string Expected;  // "<unchanged>" when the output keeps its start value
};

// Keys are matched as exact text: "2" gives 31, while "02" and " 2" miss. Results can repeat (7
// and 32 both give 43), so the mapping cannot be reversed.
TEST(TessivarnoCodesTest, CategoryIdsOfTheLocalCodes) {
  const std::vector<CodeCase> cases = {
      {"2", "31"},   {"5", "32"},   {"3", "33"},   {"36", "96"},  {"22", "34"},  {"34", "35"},  {"4", "37"},
      {"7", "43"},   {"29", "46"},  {"43", "45"},  {"30", "49"},  {"31", "48"},  {"32", "43"},  {"33", "47"},
      {"8", "50"},   {"10", "102"}, {"44", "104"}, {"11", "106"}, {"40", "105"}, {"12", "100"}, {"14", "133"},
      {"37", "134"}, {"15", "135"}, {"16", "118"}, {"17", "125"}, {"20", "120"}, {"41", "119"}, {"21", "136"},
      {"23", "110"}, {"19", "<unchanged>"}, {"28", "<unchanged>"}, {"38", "<unchanged>"}, {"39", "<unchanged>"},
      {"02", "<unchanged>"}, {" 2", "<unchanged>"}, {"", "<unchanged>"}};
  for (const CodeCase& c : cases) {
    std::string id = "<unchanged>";
    TessivarnoCategoryId(c.Input, id);
    EXPECT_EQ(id, c.Expected) << c.Input;
    // The returning variant reports a miss as an empty string, so the marker is translated before
    // the comparison.
    EXPECT_EQ(TessivarnoCategoryIdOf(c.Input), c.Expected == "<unchanged>" ? "" : c.Expected) << c.Input;
  }
}

TEST(TessivarnoCodesTest, RegionCodes) {
  const std::vector<CodeCase> cases = {{"1", "VA"},  {"2", "PI"},  {"3", "LI"},  {"4", "LO"},  {"5", "TR"},
                                       {"6", "VE"},  {"7", "FR"},  {"8", "EM"},  {"9", "TO"},  {"10", "UM"},
                                       {"11", "LA"}, {"12", "MA"}, {"13", "AB"}, {"14", "MO"}, {"15", "CM"},
                                       {"16", "PU"}, {"17", "BA"}, {"18", "CA"}, {"19", "SA"}, {"20", "SI"},
                                       {"0", "<unchanged>"}, {"21", "<unchanged>"}, {"", "<unchanged>"}};
  for (const CodeCase& c : cases) {
    std::string code = "<unchanged>";
    TessivarnoRegionCode(c.Input, code);
    EXPECT_EQ(code, c.Expected) << c.Input;
  }
}

TEST(TessivarnoCodesTest, LocationIdsRunFromOneToOneHundredSevenWithoutGaps) {
  struct PairCase {
    std::string Region, Area, Expected;
  };
  // Area numbers within a region can have holes: region 19 has an id for area 8 but none for 3 or
  // 5.
  const std::vector<PairCase> cases = {
      {"4", "10", "84"}, {"4", "2", "87"},  {"1", "1", "107"}, {"20", "1", "1"},  {"20", "9", "9"},
      {"19", "8", "14"}, {"9", "10", "52"}, {"9", "2", "53"},  {"2", "8", "106"}, {"19", "3", "<unchanged>"},
      {"19", "5", "<unchanged>"}, {"1", "2", "<unchanged>"}, {"4", "08", "<unchanged>"}, {"21", "1", "<unchanged>"}};
  for (const PairCase& c : cases) {
    std::string id = "<unchanged>";
    TessivarnoProvinceId(c.Region, c.Area, id);
    EXPECT_EQ(id, c.Expected) << c.Region << "/" << c.Area;
  }
  // Every id from 1 to 107 is given by exactly one pair.
  std::vector<int> seen(108, 0);
  for (int region = 1; region <= 20; ++region)
    for (int area = 1; area <= 12; ++area) {
      std::string id;
      TessivarnoProvinceId(std::to_string(region), std::to_string(area), id);
      // With 108 slots an id is its own index. A pair without an id is skipped, and at() throws on
      // an id above 107, which fails the test.
      if (!id.empty()) ++seen.at(std::stoi(id));
    }
  for (int id = 1; id <= 107; ++id) EXPECT_EQ(seen[id], 1) << id;
}

}  // namespace
