#pragma once
// One-pass reading of a JSON list of objects (a relay's listing answer) without building the
// document: an array of objects, or an object whose "listings" member is one.
//
// Use:
//   std::vector<JsonListItem> items;
//   if (ReadJsonList(body, {"id", "model"}, 10000, items) == JsonListStatus::Ok)
//     for (const JsonListItem& item : items)
//       if (const JsonListValue* id = item.Find("id")) ...
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class JsonListStatus { Ok, NotRecognised, TooLong };

enum class JsonListValueKind { Text, Number, Other };

// A top-level member of a list element: a text as it is, a number as written, true/false as
// such, null as "" (Other). At most kMaxJsonListValueBytes of it are kept.
struct JsonListValue {
  std::string Text;
  JsonListValueKind Kind = JsonListValueKind::Other;
};
inline constexpr std::size_t kMaxJsonListValueBytes = 1000;

struct JsonListItem {
  std::vector<std::pair<std::string, JsonListValue>> Members;
  // The member of that name; nullptr when missing.
  const JsonListValue* Find(std::string_view key) const;
};

// Of each list element the wanted top-level members (a later copy of a key wins); nested
// values are skipped. A fault of the JSON, a list element that is no object, a nesting deeper
// than 32 and no list found give NotRecognised; more than max_items elements give TooLong.
// `items` is empty unless Ok.
JsonListStatus ReadJsonList(std::string_view body, const std::vector<std::string>& wanted, std::size_t max_items,
                            std::vector<JsonListItem>& items);
