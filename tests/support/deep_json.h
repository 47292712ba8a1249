#pragma once
// JSON nested far deeper than any real answer: what a hostile server or feed may send to
// exhaust the stack of a reader that walks, copies or prints the value.
//
//   for (const DeepJson& deep : DeepJsonTexts(good_answer)) {
//     SCOPED_TRACE(deep.Name);
//     portal.Answer("GET", "/list", FakeAnswer::Json(deep.Text));
//     ... run the read: the process survives and the read ends with its failure message
//   }
#include <string>
#include <vector>

inline constexpr size_t kDeepJsonLevels = 100000;

struct DeepJson {
  std::string Name;
  std::string Text;
};

// [[[...]]], and {"a":{"a":...<inner>...}} with what a reader looks for at the bottom.
inline std::vector<DeepJson> DeepJsonTexts(const std::string& inner = "{}") {
  std::string objects;
  objects.reserve(kDeepJsonLevels * 6 + inner.size());
  for (size_t i = 0; i < kDeepJsonLevels; ++i) objects += "{\"a\":";
  objects += inner;
  objects.append(kDeepJsonLevels, '}');
  return {{"deep arrays", std::string(kDeepJsonLevels, '[') + std::string(kDeepJsonLevels, ']')},
          {"deep objects", std::move(objects)}};
}
