/*
 * Imports ads from a JSON array feed or from a semicolon-separated CSV with seven fields a record.
 * In both, a record's code becomes a "Rif." reference that decides whether an ad is updated or
 * added, and one ImportRun is opened before the records and closed after them to give the report.
 * The JSON array is cut into its values by hand, so a broken tail does not cost the items before
 * it. The counting functions judge a text without importing anything.
 */
#include "exchange/import_feeds.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "core/encoding.h"
#include "core/json_answer.h"
#include "core/text_helpers.h"

namespace {

using json = nlohmann::json;

// Without c in the text, find gives npos and substr returns the whole text.
std::string CutAtChar(std::string_view text, char c) { return std::string(text.substr(0, text.find(c))); }

bool JsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end of the JSON value starting at pos (one past it), or npos when the text ends first.
size_t JsonValueEnd(std::string_view text, size_t pos) {
  // Counts open brackets without checking that their kinds match; the JSON parser judges that
  // later. Brackets inside strings do not count: {"a":"}"} read from 0 ends at 9, not at the
  // quoted brace.
  int depth = 0;
  bool in_string = false;
  for (size_t i = pos; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Jumps over the escaped character, so an escaped quote does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      if (!in_string && depth == 0) return i + 1;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return i;  // a scalar ended by its array's close
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || JsonSpace(c))) {
      // A bare number or word ends before its separator, which is left for the caller to skip.
      return i;
    }
  }
  // Also reached by a bare number at the very end of the text: with the array's close missing, it
  // may itself be cut.
  return std::string_view::npos;
}


// Used by the count and by the import loop alike, so the total agrees with the items handled.
bool IsItem(const json& item) { return item.is_object() && item.contains("ID"); }

// A value as the feed writes it: strings without their quotes, numbers as written.
std::string ValueText(const json& item, const char* key) {
  auto it = item.find(key);
  // A missing key and a null look the same to the callers: both give an empty text.
  if (it == item.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// Lines of a text (CR LF, CR or LF).
std::vector<std::string> Lines(std::string_view text) {
  // Empty lines are kept, so a line's index plus one is its line number in the source, as the CSV
  // messages print it. "a\r\n\r\nb" gives "a", "" and "b".
  std::vector<std::string> lines;
  std::string current;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(current);
      current.clear();
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current += text[i];
    }
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

}  // namespace

JsonFeedRead ReadJsonFeedArray(std::string_view text) {
  JsonFeedRead read;
  size_t i = 0;
  // Steps over a UTF-8 byte order mark, which would otherwise hide the opening bracket.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < text.size() && JsonSpace(text[i])) ++i;
  if (i >= text.size() || text[i] != '[') return read;
  ++i;
  // Names the item being read, counted from 1; evaluated before the item is stored, hence the plus
  // one.
  auto article = [&] { return "articolo " + std::to_string(read.items.size() + 1); };
  for (;;) {
    while (i < text.size() && (JsonSpace(text[i]) || text[i] == ',')) ++i;
    if (i >= text.size()) {
      // Tells a cut between items from a cut inside one: [{"ID":1}, keeps its item and reports an
      // end after article 1.
      if (!read.items.empty()) read.error = "il testo termina dopo l'articolo " + std::to_string(read.items.size());
      else read.error = "il testo termina a met\xC3\xA0 dell'" + article();
      return read;
    }
    // The array's own close means a whole feed; whatever follows it is not looked at.
    if (text[i] == ']') return read;
    const size_t end = JsonValueEnd(text, i);
    if (end == std::string_view::npos) {
      read.error = "il testo termina a met\xC3\xA0 dell'" + article();
      return read;
    }
    // An item nested deeper than any real one is refused like broken text.
    json value = ReadAnswerJson(text.substr(i, end - i));
    // Reading stops at the first invalid value. The items before it are kept, those after it are
    // not tried.
    if (value.is_discarded()) {
      read.error = "errore nell'" + article() + ": testo JSON non valido";
      return read;
    }
    read.items.push_back(std::move(value));
    i = end;
  }
}

std::string CleanFeedText(std::string_view text_in) {
  std::string text(text_in);
  // Takes one blank out of a pair until no pair is left, so three blanks become one. It runs
  // before the replacements, so blanks these produce are not collapsed.
  for (size_t pos; (pos = text.find("  ")) != std::string::npos;) text.erase(pos, 1);
  text = ReplaceLatin1EscapesNoCase(text);
  text = ReplaceAll(text, "\\/", "/");
  text = ReplaceAll(ReplaceAll(text, "\\n", "\n"), "\\N", "\n");
  // All line ends become LF first. Turning LF into CR LF directly would make CR CR LF out of an
  // existing CR LF.
  text = ReplaceAll(ReplaceAll(text, "\r\n", "\n"), "\r", "\n");
  return ReplaceAll(text, "\n", "\r\n");
}

int CountJsonFeedItems(std::string_view text) {
  int n = 0;
  for (const json& item : ReadJsonFeedArray(text).items) n += IsItem(item);
  return n;
}

int CountGenericCsvItems(std::string_view text) {
  if (!HoldsDelimitedRecords(text)) return 0;
  // Seven tokens make a record and an incomplete rest is dropped by the division: 21 tokens are 3
  // records, so 2 articles after the header.
  const int pieces = static_cast<int>(SemicolonTokens(text).size()) / 7;
  return pieces < 2 ? 0 : pieces - 1;
}

std::string GenericCsvPrice(std::string_view price) { return CutAtChar(CutAtChar(price, ','), '.'); }

// An unknown code is passed on unchanged, whereas GenericCsvCondition replaces one with its
// default.
std::string GenericCsvCategory(const std::string& code) {
  static const std::map<std::string, std::string> labels = {
      {"5", "5 - Accessori Auto"}, {"2", "2 - Auto"}, {"36", "36 - Accessori Moto"}};
  auto it = labels.find(code);
  return it == labels.end() ? code : it->second;
}

// A code outside the table, an empty one included, is filed as condition 30.
std::string GenericCsvCondition(const std::string& code) {
  static const std::map<std::string, std::string> labels = {
      {"10", "10 - Nuovo - mai usato in confezione originale"},
      {"20", "20 - Come nuovo - perfetto o ricondizionato"},
      {"30", "30 - Ottimo - poco usato e ben conservato"},
      {"40", "40 - Buono - usato ma ben conservato"},
      {"50", "50 - Danneggiato - usato con parti guaste"}};
  auto it = labels.find(code);
  return it == labels.end() ? "30 - Ottimo - poco usato e ben conservato" : it->second;
}

namespace {

// Holds what both profiles share. Each importer then sets its own fetcher and overrides what
// differs, such as the overlay or the resizing.
ImportRunOptions Options(const ImportInputs& inputs, const ImportEnvironment& env, int total) {
  ImportRunOptions o;
  o.total = total;
  o.seller = inputs.seller;
  o.resize = inputs.resize;
  o.full_import = inputs.full_import;
  o.stop = env.stop;
  o.status = env.status;
  return o;
}

}  // namespace

ImportReport ImportJsonFeed(const std::string& source, const ImportInputs& inputs, const ImportEnvironment& env) {
  const JsonFeedRead read = ReadJsonFeedArray(source);
  int total = 0;
  for (const json& item : read.items) total += IsItem(item);
  ImportRunOptions options = Options(inputs, env, total);
  options.fetch = env.ics_fetch;
  options.overlay = inputs.overlay;
  options.overlay_first_only = inputs.overlay_first_only;
  ImportRun run(*env.db, options);
  run.Open();
  // Reported before the items are handled, so the run knows of the cut even when it is stopped
  // early; the complete items are still imported.
  if (!read.error.empty()) run.SourceIncomplete(read.error);
  for (const json& item : read.items) {
    if (!IsItem(item)) continue;
    if (run.StopRequested()) break;
    run.NextItem();
    const std::string rif = "Rif." + ValueText(item, "ID");
    run.SeeReference(rif);
    const std::string title = ValueText(item, "TITOLO");
    const std::string price = ValueText(item, "PREZZO");
    const std::string text = CleanFeedText(ValueText(item, "TESTO"));
    // An existing ad gets new title, text and price, whatever update_during_scan says; its photos
    // are left alone.
    if (auto found = run.FindByRif(rif)) {
      run.Update(*found, title, text, price);
      continue;
    }
    NewAd ad;
    ad.title = title;
    ad.text = text;
    ad.price = price;
    ad.rif = rif;
    ad.category = SparePartRow("40 - Buono - usato ma ben conservato");
    for (int n = 1; n <= 20; ++n) {
      const std::string key = "FOTO" + std::to_string(n);
      // A gap in the numbering does not end the list: FOTO1 and FOTO3 are both taken when FOTO2 is
      // missing.
      if (!item.contains(key)) continue;
      const std::string link = ReplaceAll(ValueText(item, key.c_str()), "\\/", "/");
      if (!link.empty()) ad.photo_links.push_back(link);
    }
    run.Add(ad);
  }
  return run.Close();
}

ImportReport ImportGenericCsv(const std::string& source, const ImportInputs& inputs, const ImportEnvironment& env) {
  const std::vector<std::string> lines = Lines(source);
  // Lines less the header. Blank lines are included here although the loop passes over them.
  const int total = lines.empty() ? 0 : static_cast<int>(lines.size()) - 1;
  ImportRunOptions options = Options(inputs, env, total);
  options.resize = false;
  options.fetch = env.http_fetch;
  ImportRun run(*env.db, options);
  run.Open();
  for (size_t l = 1; l < lines.size() && !run.StopRequested(); ++l) {
    if (TrimText(lines[l]).empty()) continue;  // a blank line is no article
    // Called before the checks, so a record that turns out unreadable is counted too and
    // run.Index() refers to it.
    run.NextItem();
    // A last line ending inside its quoted text was cut off: nothing of it is written.
    if (l + 1 == lines.size() && std::count(lines[l].begin(), lines[l].end(), '"') % 2 != 0) {
      const std::string why = "record " + std::to_string(run.Index()) + " interrotto dentro un testo tra virgolette";
      run.Abandon(why);
      run.SourceIncomplete(why);
      break;
    }
    // The fields are, in order: code, title, description, price, photo links, category and
    // condition. Fields after the seventh are ignored.
    const std::vector<std::string> f = SplitQuoted(lines[l], ';');
    if (f.size() < 7) {
      run.Unreadable("riga " + std::to_string(l + 1) + " con meno di 7 campi separati da \";\"");
      continue;
    }
    if (TrimText(f[0]).empty() || TrimText(f[1]).empty()) {
      run.Unreadable("riga " + std::to_string(l + 1) + " senza codice o titolo");
      continue;
    }
    const std::string rif = "Rif." + f[0];
    run.SeeReference(rif);
    std::string title = ReplaceLatin1Escapes(f[1]);
    // Falls back to the raw field when the replacement gives nothing; the description below is
    // treated the same way.
    if (title.empty()) title = f[1];
    std::string description = ReplaceLatin1Escapes(f[2]);
    if (description.empty()) description = f[2];
    const std::string price = GenericCsvPrice(f[3]);
    std::vector<std::string> links;
    // Split a second time, because this one field may hold several links separated by semicolons.
    for (const std::string& piece : SplitQuoted(f[4], ';')) {
      std::string link = TrimText(piece);
      if (!link.empty()) links.push_back(link);
    }
    const std::string type = GenericCsvCategory(f[5]);
    // The short form is for display during the run; the ad itself is given the whole title.
    const std::string shown = Utf8Length(title) > 49 ? Utf8Left(title, 50) + "..." : title;
    if (auto found = run.FindByRif(rif)) {
      // Two options limit the writing: an existing ad is touched with update_during_scan set, and
      // an unknown one is added unless only_present is set.
      if (!inputs.update_during_scan) {
        run.SkipQuietly(found->title);
        continue;
      }
      if (run.Update(*found, title, CleanFeedText(description), price)) run.ReplacePhotos(*found, links, shown);
      continue;
    }
    if (inputs.only_present) {
      run.SkipQuietly(title);
      continue;
    }
    NewAd ad;
    ad.title = title;
    ad.text = CleanFeedText(description);
    ad.type = type;
    ad.price = price;
    ad.rif = rif;
    ad.status_title = shown;
    ad.category = SparePartRow(GenericCsvCondition(f[6]));
    ad.photo_links = links;
    run.Add(ad);
  }
  return run.Close();
}
