#pragma once
// The Tessivarno item form of an ad: the category and common form lines ("name=value", not yet
// encoded) and the basic values the publishing thread posts itself.
#include <string>
#include <vector>

struct TessivarnoAdForm {
  bool Found = false;          // the ad and its Tessivarno status row exist
  std::string Title;
  std::string Description;
  std::string Price;           // after ResolvePriceRange
  std::string CategoryId;      // the portal's id, or the local code when no rule gives one
  std::string Region;          // code of regione
  std::string Area;            // code of citta
  std::string Town;            // code of provincia
  std::string Reference;
  std::string Phone;
  std::string LastRemoteId;
};

// Reads the ad and fills lines (cleared first). Without the ad or its status row the lines
// stay empty and Found is false; a database error keeps what was built so far.
TessivarnoAdForm TessivarnoBuildAdForm(const std::string& ad_id, std::vector<std::string>& lines);
// "item_shippable=1" and "meta[1]=<price>" when the ad has a shipping row.
void TessivarnoShippingFields(const std::string& ad_id, std::vector<std::string>& lines);
