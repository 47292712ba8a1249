#pragma once
// Reading JSON that came from outside. A remote answer nested deeper than any real answer is
// refused before it is built, so that no reader walks (or copies, or prints) a value whose
// depth would exhaust the stack.
//
//   JsonRead read;
//   const nlohmann::json doc = ReadAnswerJson(answer, &read);
//   if (read == JsonRead::TooDeep) ... a failed answer
#include <nlohmann/json.hpp>

#include <string_view>

// Deepest nesting of arrays and objects an answer may have.
inline constexpr int kMaxAnswerJsonDepth = 64;

// True when the text opens arrays and objects deeper than max_depth somewhere outside its
// strings (any text, JSON or not; one pass, nothing built).
bool JsonNestedDeeperThan(std::string_view text, int max_depth = kMaxAnswerJsonDepth);

// True when the text, past leading blanks, begins as a JSON array or object.
bool LooksLikeJsonContainer(std::string_view text);

enum class JsonRead { Ok, NotJson, TooDeep };

// The text as JSON (nlohmann::json or nlohmann::ordered_json); discarded when it is not JSON
// or nests deeper than max_depth, and read says which.
template <class Json = nlohmann::json>
Json ReadAnswerJson(std::string_view text, JsonRead* read = nullptr, int max_depth = kMaxAnswerJsonDepth) {
  if (JsonNestedDeeperThan(text, max_depth)) {
    if (read != nullptr) *read = JsonRead::TooDeep;
    return Json(Json::value_t::discarded);
  }
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (read != nullptr) *read = value.is_discarded() ? JsonRead::NotJson : JsonRead::Ok;
  return value;
}
