/*
 * Checks the guard in front of the JSON parser: nesting is counted on the raw text, so that an
 * answer that is too deep is refused before any value is built.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json_answer.h"

TEST(JsonAnswer, DepthIsCountedOutsideStringsOnly) {
  EXPECT_FALSE(JsonNestedDeeperThan("\"" + std::string(1000, '[') + "\"", 64));
  // The escaped quote does not end the string, so the depth stays 1.
  EXPECT_FALSE(JsonNestedDeeperThan(R"(["\"[[[[["])", 4));
  EXPECT_TRUE(JsonNestedDeeperThan(std::string(65, '['), 64));
  // Exactly 64 levels still pass; only the 65th is too deep.
  EXPECT_FALSE(JsonNestedDeeperThan(std::string(64, '[') + std::string(64, ']'), 64));
  EXPECT_TRUE(JsonNestedDeeperThan(std::string(100000, '{'), 64));
}

TEST(JsonAnswer, ADeepAnswerIsRefusedBeforeItIsBuilt) {
  JsonRead read = JsonRead::Ok;
  EXPECT_TRUE(ReadAnswerJson(std::string(100000, '[') + std::string(100000, ']'), &read).is_discarded());
  EXPECT_EQ(read, JsonRead::TooDeep);
  EXPECT_TRUE(ReadAnswerJson<nlohmann::ordered_json>("<html>", &read).is_discarded());
  EXPECT_EQ(read, JsonRead::NotJson);
  EXPECT_EQ(ReadAnswerJson(R"({"a":[1,{"b":2}]})", &read)["a"][1]["b"], 2);
  EXPECT_EQ(read, JsonRead::Ok);
  EXPECT_TRUE(LooksLikeJsonContainer(" \r\n[1]"));
  EXPECT_TRUE(LooksLikeJsonContainer("{"));
  EXPECT_FALSE(LooksLikeJsonContainer("<html>{"));
  EXPECT_FALSE(LooksLikeJsonContainer(""));
}
