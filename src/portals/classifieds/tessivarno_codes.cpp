/*
 * Translates the program's category, region and area numbers into the portal's ids by exact lookup
 * in two fixed tables. The functions with an output parameter write to it only on a match, so the
 * caller's earlier value serves as the default. The one that returns a value starts from an empty
 * string for that reason.
 */
#include "portals/classifieds/tessivarno_codes.h"

#include <map>
#include <utility>
#include <vector>

namespace {

// The table cannot be read backwards: codes "7" and "32" both give "43".
const std::map<std::string, std::string>& Categories() {
  // Built once, on the first call, and only read afterwards; the language makes that first
  // construction thread-safe.
  static const std::map<std::string, std::string> table = {
      {"2", "31"},   {"5", "32"},   {"3", "33"},   {"36", "96"},  {"22", "34"},  {"34", "35"},  {"4", "37"},
      {"7", "43"},   {"29", "46"},  {"43", "45"},  {"30", "49"},  {"31", "48"},  {"32", "43"},  {"33", "47"},
      {"8", "50"},   {"10", "102"}, {"44", "104"}, {"11", "106"}, {"40", "105"}, {"12", "100"}, {"14", "133"},
      {"37", "134"}, {"15", "135"}, {"16", "118"}, {"17", "125"}, {"20", "120"}, {"41", "119"}, {"21", "136"},
      {"23", "110"}};
  return table;
}

// Holds pointers to string literals, which live as long as the program, so copies of a Region stay
// valid.
struct Region {
  const char* Code;
  std::vector<std::pair<const char*, const char*>> Areas;  // area number -> location id
};

// By region number "1".."20".
const std::map<std::string, Region>& Regions() {
  // Area numbers start again in each region, so an area needs its region: area "1" is "107" in
  // region "1" but "99" in region "2". They may have gaps, as in region "19", and the ids do not
  // follow their order: in region "4", "2" gives "87" and "10" gives "84". Each id must therefore
  // be listed.
  static const std::map<std::string, Region> table = {
      {"1", {"VA", {{"1", "107"}}}},
      {"2", {"PI", {{"1", "99"}, {"2", "100"}, {"3", "101"}, {"4", "102"}, {"5", "103"}, {"6", "104"}, {"7", "105"},
                    {"8", "106"}}}},
      {"3", {"LI", {{"1", "95"}, {"2", "96"}, {"3", "97"}, {"4", "98"}}}},
      {"4", {"LO", {{"1", "83"}, {"2", "87"}, {"3", "88"}, {"4", "89"}, {"5", "90"}, {"6", "91"}, {"7", "92"},
                    {"8", "93"}, {"9", "94"}, {"10", "84"}, {"11", "85"}, {"12", "86"}}}},
      {"5", {"TR", {{"1", "81"}, {"2", "82"}}}},
      {"6", {"VE", {{"1", "74"}, {"2", "75"}, {"3", "76"}, {"4", "77"}, {"5", "78"}, {"6", "79"}, {"7", "80"}}}},
      {"7", {"FR", {{"1", "70"}, {"2", "71"}, {"3", "72"}, {"4", "73"}}}},
      {"8", {"EM", {{"1", "61"}, {"2", "62"}, {"3", "63"}, {"4", "64"}, {"5", "65"}, {"6", "66"}, {"7", "67"},
                    {"8", "68"}, {"9", "69"}}}},
      {"9", {"TO", {{"1", "51"}, {"2", "53"}, {"3", "54"}, {"4", "55"}, {"5", "56"}, {"6", "57"}, {"7", "58"},
                    {"8", "59"}, {"9", "60"}, {"10", "52"}}}},
      {"10", {"UM", {{"1", "49"}, {"2", "50"}}}},
      {"11", {"LA", {{"1", "44"}, {"2", "45"}, {"3", "46"}, {"4", "47"}, {"5", "48"}}}},
      {"12", {"MA", {{"1", "39"}, {"2", "40"}, {"3", "41"}, {"4", "42"}, {"5", "43"}}}},
      {"13", {"AB", {{"1", "35"}, {"2", "36"}, {"3", "37"}, {"4", "38"}}}},
      {"14", {"MO", {{"1", "33"}, {"2", "34"}}}},
      {"15", {"CM", {{"1", "28"}, {"2", "29"}, {"3", "30"}, {"4", "31"}, {"5", "32"}}}},
      {"16", {"PU", {{"1", "22"}, {"2", "23"}, {"3", "24"}, {"4", "25"}, {"5", "26"}, {"6", "27"}}}},
      {"17", {"BA", {{"1", "20"}, {"2", "21"}}}},
      {"18", {"CA", {{"1", "15"}, {"2", "16"}, {"3", "17"}, {"4", "18"}, {"5", "19"}}}},
      {"19", {"SA", {{"1", "10"}, {"2", "11"}, {"4", "12"}, {"7", "13"}, {"8", "14"}}}},
      {"20", {"SI", {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"}, {"6", "6"}, {"7", "7"}, {"8", "8"},
                     {"9", "9"}}}},
  };
  return table;
}

}  // namespace

void TessivarnoCategoryId(const std::string& code, std::string& id) {
  const auto it = Categories().find(code);
  if (it != Categories().end()) id = it->second;
}

// Region "5" gives "TR"; an unknown number leaves code unchanged.
void TessivarnoRegionCode(const std::string& region, std::string& code) {
  const auto it = Regions().find(region);
  if (it != Regions().end()) code = it->second.Code;
}

// Region "19" with area "7" gives "13". With area "3", which that region lacks, or with an unknown
// region, id is unchanged.
void TessivarnoProvinceId(const std::string& region, const std::string& area, std::string& id) {
  const auto it = Regions().find(region);
  if (it == Regions().end()) return;
  // The comparison is by text, so "07" does not match "7". The loop needs no early exit, as an
  // area number occurs once in a region.
  for (const auto& [number, location] : it->second.Areas)
    if (area == number) id = location;
}

std::string TessivarnoCategoryIdOf(const std::string& code) {
  std::string id;
  TessivarnoCategoryId(code, id);
  return id;
}
