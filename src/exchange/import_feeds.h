#pragma once
// The JSON ad feed and the generic article CSV profiles.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "exchange/import_profiles.h"

// The values of a JSON feed's top-level array, read one by one so that a feed cut half-way
// still gives its complete items; error says where the reading stopped (empty when whole).
// A text that is no array gives no items and no error.
struct JsonFeedRead {
  std::vector<nlohmann::json> items;
  std::string error;
};
JsonFeedRead ReadJsonFeedArray(std::string_view text);

// Items of a JSON ad feed (objects of the array with an "ID"); 0 for a text that is no such feed.
int CountJsonFeedItems(std::string_view text);
// Articles of a generic CSV after its header; 0 when only the header or nothing is there.
int CountGenericCsvItems(std::string_view text);
// "1250,50" gives "1250", "99.90" gives "99".
std::string GenericCsvPrice(std::string_view price);
std::string GenericCsvCategory(const std::string& code);
std::string GenericCsvCondition(const std::string& code);
// The description clean-up shared by the two profiles: double blanks collapsed, Latin-1
// escapes replaced, "\/" as "/", "\n" and line ends as CR LF.
std::string CleanFeedText(std::string_view text);

ImportReport ImportJsonFeed(const std::string& source, const ImportInputs& inputs, const ImportEnvironment& env);
ImportReport ImportGenericCsv(const std::string& source, const ImportInputs& inputs, const ImportEnvironment& env);
