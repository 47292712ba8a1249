/*
 * Proposes reshuffled variants of an ad title and checks titles against the archive and the
 * permitted characters. Generated variants are distinct among themselves but may already be in use
 * until RemoveUsedTitles filters them. That filter and the check of a single title share
 * TitleUsed, which queries without locking, so its callers take DatabaseLockGuard first.
 */
#include "editor/title_generator.h"

#include <QString>

#include <algorithm>

#include "core/database.h"
#include "core/text_helpers.h"

std::vector<std::string> GeneraNuoviTitoli(int fixed_words, int wanted, const std::string& base_title) {
  std::vector<std::string> titles;
  if (fixed_words < 0) fixed_words = 0;
  if (CountWords(base_title) <= fixed_words) return titles;
  // With few words left to shuffle the distinct orders run out: three words with one fixed have
  // two, so asking for ten uses up the 1000 attempts and returns two at most.
  for (int attempt = 0; attempt < 1000 && static_cast<int>(titles.size()) < wanted; ++attempt) {
    std::string candidate = FirstWords(base_title, fixed_words) + ShuffledRemainingWords(base_title, fixed_words);
    if (!candidate.empty() && candidate.back() == ' ') candidate.pop_back();
    if (std::find(titles.begin(), titles.end(), candidate) == titles.end()) titles.push_back(candidate);
  }
  return titles;
}

namespace {
bool TitleUsed(const std::string& title, const std::string& editing_row_id) {
  ResultTable ads = Database->Query(
      "SELECT id FROM table_annunci WHERE titolo = ? COLLATE NOCASE AND IFNULL(datavendita, '') = '' LIMIT 1",
      {title});
  if (ads.RowCount() > 0) return true;
  std::string sql = "SELECT id FROM table_multititolo WHERE titolo = ? COLLATE NOCASE";
  SqlParams params{title};
  if (!editing_row_id.empty() && editing_row_id != "??") {
    sql += " AND id <> ?";
    params.emplace_back(editing_row_id);
  }
  return Database->Query(sql + " LIMIT 1", params).RowCount() > 0;
}
}  // namespace

void RemoveUsedTitles(std::vector<std::string>& candidates) {
  DatabaseLockGuard lock;
  // Going backwards keeps the indexes still to visit valid after an erase.
  for (size_t k = candidates.size(); k-- > 0;)
    if (TitleUsed(candidates[k], "??")) candidates.erase(candidates.begin() + static_cast<long>(k));
}

bool IsAlternativeTitleUsed(const std::string& title, const std::string& editing_row_id) {
  DatabaseLockGuard lock;
  return TitleUsed(title, editing_row_id);
}

std::string CleanAlternativeTitle(const std::string& title) {
  std::string out;
  out.reserve(title.size());
  for (size_t i = 0; i < title.size(); ++i) {
    // Each pair gives one blank and the scan moves past both, so three blanks in a row leave two.
    if (title[i] == ' ' && i + 1 < title.size() && title[i + 1] == ' ') {
      out += ' ';
      ++i;
    } else {
      out += title[i];
    }
  }
  if (!out.empty() && out.front() == ' ') out.erase(0, 1);
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool IsAlternativeTitleCharAllowed(char32_t c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ') return true;
  static const std::u32string kAllowed = U"àèìòù{}°|_][?<>=;:@.-,+*()'&%$#!ª\"";
  return kAllowed.find(c) != std::u32string::npos;
}

bool AlternativeTitleTextAllowed(std::string_view utf8) {
  // Invalid UTF-8 decodes to U+FFFD, which is not in the list, so such text is refused.
  const std::u32string text = QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())).toStdU32String();
  return std::all_of(text.begin(), text.end(), IsAlternativeTitleCharAllowed);
}
