/*
 * Feeds whole answer bodies to ReadJsonList and compares the status and the items it leaves in the
 * output vector. The first test runs a table of accepted and refused bodies under a cap of two
 * items; the second looks at which members are kept, and how their text and kind are stored.
 */
#include "core/json_list_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct ListCase {
  const char* name;
  std::string body;
  JsonListStatus status;
  std::vector<std::string> ids;  // the "id" text of each item, "-" when missing
};

TEST(JsonListReaderTest, ReadsTheListOrRefusesIt) {
  std::string three;
  // Builds {"id":"L0"},{"id":"L1"},{"id":"L2"}, one item more than the cap in the loop below
  // allows.
  for (int i = 0; i < 3; ++i) three += std::string(i ? "," : "") + "{\"id\":\"L" + std::to_string(i) + "\"}";
  // The depth sits in a member nobody asked for: skipped members count towards the nesting limit
  // too.
  std::string deep_member = "[{\"id\":\"A\",\"x\":" + Nested(40) + "}]";
  const std::vector<ListCase> cases = {
      {"array", "[{\"id\":\"A\"},{\"model\":\"x\"}]", JsonListStatus::Ok, {"A", "-"}},
      {"number id", "[{\"id\":7}]", JsonListStatus::Ok, {"7"}},
      {"object with listings", "{\"n\":1,\"listings\":[{\"id\":\"A\"}]}", JsonListStatus::Ok, {"A"}},
      {"empty list", "[]", JsonListStatus::Ok, {}},
      {"nested ids are skipped", "[{\"id\":\"A\",\"n\":[{\"id\":\"B\"},{\"id\":\"C\"}]}]", JsonListStatus::Ok, {"A"}},
      {"a later copy wins", "[{\"id\":\"A\",\"id\":\"B\"}]", JsonListStatus::Ok, {"B"}},
      {"number past every range", "[{\"id\":18446744073709551620}]", JsonListStatus::Ok, {"18446744073709551620"}},
      {"error object", "{\"listings\":null,\"error\":\"x\"}", JsonListStatus::NotRecognised, {}},
      {"other member name", "{\"items\":[{\"id\":\"A\"}]}", JsonListStatus::NotRecognised, {}},
      {"element no object", "[{\"id\":\"A\"},1]", JsonListStatus::NotRecognised, {}},
      {"element an array", "[[{\"id\":\"A\"}]]", JsonListStatus::NotRecognised, {}},
      {"cut body", "[{\"id\":\"A\"},{\"id\":", JsonListStatus::NotRecognised, {}},
      {"trailing text", "[{\"id\":\"A\"}]<html>", JsonListStatus::NotRecognised, {}},
      {"empty body", "", JsonListStatus::NotRecognised, {}},
      {"too deep", deep_member, JsonListStatus::NotRecognised, {}},
      {"deep brackets, 200 KB", Nested(100000), JsonListStatus::NotRecognised, {}},
      {"three is past a cap of two", "[" + three + "]", JsonListStatus::TooLong, {}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The vector starts with a stale item, so a call that fails without clearing its output shows
    // up as an extra "-".
    std::vector<JsonListItem> items{JsonListItem{}};
    EXPECT_EQ(ReadJsonList(c.body, {"id"}, 2, items), c.status);
    std::vector<std::string> ids;
    for (const JsonListItem& item : items) {
      const JsonListValue* id = item.Find("id");
      // An item without the member is still an item: Find returns null and the table expects "-".
      ids.push_back(id == nullptr ? "-" : id->Text);
    }
    EXPECT_EQ(ids, c.ids);
  }
}

TEST(JsonListReaderTest, KeepsOnlyTheWantedMembersCutToTheirCap) {
  const std::string long_text(5000, 'a');
  std::vector<JsonListItem> items;
  ASSERT_EQ(ReadJsonList("[{\"id\":\"A\",\"model\":\"" + long_text + "\",\"prezzo\":12.500,\"ok\":true,\"n\":null,\"x\":\"y\"}]",
                         {"id", "model", "prezzo", "ok", "n"}, 10, items),
            JsonListStatus::Ok);
  ASSERT_EQ(items.size(), 1u);
  const JsonListItem& item = items[0];
  // The text is cut to the cap and the item kept; a long value does not make the list fail.
  EXPECT_EQ(item.Find("model")->Text, long_text.substr(0, kMaxJsonListValueBytes));
  EXPECT_EQ(item.Find("model")->Kind, JsonListValueKind::Text);
  // Numbers keep the characters of the body. Going through a double would turn 12.500 into 12.5,
  // and would lose digits of the long id in the table above.
  EXPECT_EQ(item.Find("prezzo")->Text, "12.500");
  EXPECT_EQ(item.Find("prezzo")->Kind, JsonListValueKind::Number);
  EXPECT_EQ(item.Find("ok")->Text, "true");
  EXPECT_EQ(item.Find("ok")->Kind, JsonListValueKind::Other);
  EXPECT_EQ(item.Find("n")->Kind, JsonListValueKind::Other);
  // "x" was in the body but not among the wanted names, so it is dropped, unlike "n", which is
  // kept although it is null.
  EXPECT_EQ(item.Find("x"), nullptr);
}

}  // namespace
