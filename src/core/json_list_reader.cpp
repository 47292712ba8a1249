/*
 * Runs the body through the nlohmann SAX parser into a handler that keeps the wanted members of
 * each list element, so no document tree is built. The handler knows where it is from a depth
 * counter, raised by each opening bracket and lowered by each closing one: the list is known by
 * the depth at which its array opened, and its elements lie one level deeper. A handler method
 * that returns false stops the parse. ReadJsonList then turns the flags left in the handler into a
 * status and empties the output on failure.
 */
#include "core/json_list_reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/encoding.h"

const JsonListValue* JsonListItem::Find(std::string_view key) const {
  for (const auto& [name, value] : Members)
    if (name == key) return &value;
  return nullptr;
}

namespace {

using Kind = JsonListValueKind;

class ListHandler {
 public:
  ListHandler(const std::vector<std::string>& wanted, std::size_t max_items, std::vector<JsonListItem>& items)
      : wanted_(wanted), max_items_(max_items), items_(items) {}

  bool TooLong() const { return too_long_; }
  bool ListDone() const { return list_done_; }

  // SAX events.
  bool null() { return Scalar({}, Kind::Other); }
  bool boolean(bool value) { return Scalar(value ? "true" : "false", Kind::Other); }
  bool number_integer(nlohmann::json::number_integer_t value) { return Scalar(std::to_string(value), Kind::Number); }
  bool number_unsigned(nlohmann::json::number_unsigned_t value) { return Scalar(std::to_string(value), Kind::Number); }
  bool number_float(nlohmann::json::number_float_t, const std::string& text) { return Scalar(text, Kind::Number); }
  bool string(std::string& value) { return Scalar(value, Kind::Text); }
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    if (!Open()) return false;
    if (depth_ == 1) top_object_ = true;
    if (ListElement()) {
      // Checked before appending, so exactly max_items elements pass; the next one stops the
      // parse, and too_long_ tells that stop from a syntax error.
      if (items_.size() >= max_items_) {
        too_long_ = true;
        return false;
      }
      in_item_ = true;
      items_.emplace_back();
    }
    return true;
  }
  bool key(std::string& name) {
    if (depth_ == 1 && top_object_) top_key_ = name;
    if (InItemMembers()) member_ = name;
    return true;
  }
  bool end_object() {
    // Tested before depth_ drops: the element's own brace still matches here, while a nested
    // object's brace is deeper and leaves in_item_ set.
    if (InItemMembers()) in_item_ = false;
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    if (!Open()) return false;
    if (ListElement()) return false;  // a list element that is no object
    // list_depth_ is not reset when the list closes, so the first matching array is the list and
    // later ones are skipped. It is 1 for a bare array and 2 for {"listings": [...]}.
    if (list_depth_ == 0 && (depth_ == 1 || (depth_ == 2 && top_object_ && top_key_ == "listings"))) {
      list_depth_ = depth_;
      list_open_ = true;
    }
    return true;
  }
  bool end_array() {
    if (list_open_ && depth_ == list_depth_) {
      list_open_ = false;
      list_done_ = true;
    }
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  static constexpr int kMaxDepth = 32;

  bool Open() { return ++depth_ <= kMaxDepth; }
  // The container just opened is an element of the list.
  bool ListElement() const { return list_open_ && depth_ == list_depth_ + 1; }
  bool InItemMembers() const { return in_item_ && depth_ == list_depth_ + 1; }

  bool Scalar(std::string_view text, Kind kind) {
    if (list_open_ && depth_ == list_depth_) return false;  // a list element that is no object
    if (!InItemMembers()) return true;
    if (std::find(wanted_.begin(), wanted_.end(), member_) == wanted_.end()) return true;
    JsonListItem& item = items_.back();
    JsonListValue value{Utf8Left(text, kMaxJsonListValueBytes), kind};
    // A repeated key overwrites the earlier value in place, so Members holds a name once.
    for (auto& [name, old] : item.Members)
      if (name == member_) {
        old = std::move(value);
        return true;
      }
    item.Members.emplace_back(member_, std::move(value));
    return true;
  }

  const std::vector<std::string>& wanted_;
  const std::size_t max_items_;
  std::vector<JsonListItem>& items_;
  int depth_ = 0;
  int list_depth_ = 0;
  bool top_object_ = false;
  bool list_open_ = false;
  bool list_done_ = false;
  bool in_item_ = false;
  bool too_long_ = false;
  std::string top_key_, member_;
};

}  // namespace

JsonListStatus ReadJsonList(std::string_view body, const std::vector<std::string>& wanted, std::size_t max_items,
                            std::vector<JsonListItem>& items) {
  items.clear();
  ListHandler handler(wanted, max_items, items);
  const bool parsed = nlohmann::json::sax_parse(body.begin(), body.end(), &handler);
  // Tested before parsed, because this stop also makes sax_parse return false.
  if (handler.TooLong()) {
    items.clear();
    return JsonListStatus::TooLong;
  }
  // Valid JSON such as {"a": 1} parses well but holds no list, hence the second test.
  if (!parsed || !handler.ListDone()) {
    items.clear();
    return JsonListStatus::NotRecognised;
  }
  return JsonListStatus::Ok;
}
