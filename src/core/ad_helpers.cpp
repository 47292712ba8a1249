/*
 * Works out waits between ads, adds a portal's stored text to a description, chooses the seller
 * name and reorders an ad's title and text. The four wait functions share WaitSeconds and differ
 * only in the range list they pass. ApplyPortalExtraText reads its switches through OptionRow,
 * which needs Database to be set and otherwise reports no value. ScrambleAd cuts the text with
 * SplitLines, shuffles the middle and puts the kept lines back around it.
 */
#include "core/ad_helpers.h"


#include <optional>
#include <vector>

#include "core/database.h"
#include "core/lookups.h"
#include "core/random.h"
#include "core/text_helpers.h"

namespace {

struct WaitRange {
  int low, high;  // seconds from low up to, not including, high
};

// Items of the range lists; Tessivarno's eighth item ends at 3600 like Subito's.
const std::vector<WaitRange> kSubitoRanges = {{5, 20},     {21, 40},    {41, 60},     {61, 120},  {121, 300},
                                              {300, 600},  {600, 1200}, {1200, 3600}, {3600, 7200}};
const std::vector<WaitRange> kFacebookRanges = {{5, 20},    {21, 40},   {41, 60},    {61, 120},
                                                {121, 300}, {300, 600}, {600, 1200}, {1200, 2400}};

// A fixed wait wins over a random one, and with neither the wait is 0. Index 2 gives 41 to 59
// seconds from either list.
int WaitSeconds(const PortalWaitSetting& setting, const std::vector<WaitRange>& ranges) {
  if (setting.fixed) return setting.fixed_seconds;
  if (!setting.random) return 0;
  // The lists differ in length: index 8 is valid for the nine Subito ranges but gives 0 with the
  // eight Facebook ones.
  if (setting.range_index < 0 || setting.range_index >= static_cast<int>(ranges.size())) return 0;
  const WaitRange& range = ranges[setting.range_index];
  return static_cast<int>(RandomInRange(range.low, range.high));
}

// valore of the option's first row; nullopt when there is no row or on an error.
std::optional<std::string> OptionRow(const std::string& name) {
  try {
    if (!Database) return std::nullopt;
    ResultTable r = Database->Query("SELECT valore FROM table_opzioni WHERE opzione = ? ORDER BY id LIMIT 1", {name});
    if (r.RowCount() == 0) return std::nullopt;
    return r.Field(0, 0);
  } catch (...) {
    // A database error looks like a missing option, so ApplyPortalExtraText leaves the description
    // alone instead of failing.
    return std::nullopt;
  }
}

// The lines of a text: CR LF, LF or CR end a line; a final line break adds no empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '\r' || ch == '\n') {
      lines.push_back(line);
      line.clear();
      // Skipping the LF makes CR LF count once; two breaks in a row still give an empty line.
      if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += ch;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // An empty search text would match at every position and the loop would never end.
  if (from.empty()) return text;
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is not replaced again.
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

}  // namespace


int GetSubitoWaitSeconds(const PortalWaitSetting& setting) { return WaitSeconds(setting, kSubitoRanges); }
int GetTessivarnoWaitSeconds(const PortalWaitSetting& setting) { return WaitSeconds(setting, kSubitoRanges); }
int GetMarketplaceWaitSeconds(const PortalWaitSetting& setting) { return WaitSeconds(setting, kFacebookRanges); }
int GetInstagramWaitSeconds(const PortalWaitSetting& setting) { return WaitSeconds(setting, kFacebookRanges); }

void ApplyPortalExtraText(const std::string& tag, std::string& description) {
  auto select = OptionRow("select_" + tag);
  // A missing or unreadable switch counts as off.
  if (!select || !BooleanFromText(*select).value_or(false)) return;
  auto add = OptionRow("add_" + tag);
  auto text = OptionRow("testo_" + tag);
  if (!add || !text) return;
  auto append = BooleanFromText(*add);
  if (!append) return;
  // True appends after a blank line; false replaces the whole description, even with an empty
  // stored text.
  if (*append)
    description += "\r\n\r\n" + *text;
  else
    description = *text;
}

std::string GetSellerName(const std::string& nome_personalizzato, const std::string& subito_nome) {
  return nome_personalizzato.empty() ? subito_nome : nome_personalizzato;
}

void ScrambleAd(std::string& title, int words_kept, std::string& text, bool whole_lines,
                const std::string& separator, int last_kept, int first_kept) {
  if (words_kept < CountWords(title))
    title = TrimText(FirstWords(title, words_kept) + ShuffledRemainingWords(title, words_kept));

  std::vector<std::string> lines = SplitLines(text);
  std::vector<std::string> last, first;
  // The last lines are taken first, so first_kept counts only what remains. With 5 lines,
  // last_kept 2 and first_kept 4, three remain, none is kept at the start and all three are
  // shuffled.
  if (last_kept > 0) {
    if (static_cast<int>(lines.size()) < last_kept) return;
    last.assign(lines.end() - last_kept, lines.end());
    lines.resize(lines.size() - last_kept);
  }
  if (first_kept >= 1 && static_cast<int>(lines.size()) >= first_kept) {
    first.assign(lines.begin(), lines.begin() + first_kept);
    lines.erase(lines.begin(), lines.begin() + first_kept);
  }

  std::string middle;
  if (whole_lines) {
    ShuffleStrings(lines);
    for (const auto& line : lines) middle += line + "\r\n";
  } else {
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) joined += (i ? "\r\n" : "") + lines[i];
    // Pieces are cut at separators and at line breaks alike: with a comma, the lines "a,b" and "c"
    // become a, b, c and may come back as "c,a,b,".
    std::vector<std::string> pieces = SplitLines(ReplaceAll(joined, separator, "\r\n"));
    ShuffleStrings(pieces);
    for (const auto& piece : pieces) middle += piece + separator;
  }

  std::string result;
  for (const auto& line : first) result += line + "\r\n";
  result += middle;
  for (const auto& line : last) result += line + "\r\n";
  text = result;
}
