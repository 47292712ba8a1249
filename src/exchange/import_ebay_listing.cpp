/*
 * Turns an eBay seller report into ads: each report line yields an item number, and the item's own
 * page and its description page supply title, price, specifics, text and photo links. The plain
 * client reads a page first; the browser client is asked when the answer holds no product block.
 * Everything is written through one ImportRun, opened before the first line and closed after the
 * last, whose Close gives the report. Items are handled one after the other, and a stop request is
 * looked at between items, so a started item runs to its end.
 */
#include "exchange/import_ebay_listing.h"

#include "core/encoding.h"
#include "core/endpoints.h"
#include "core/http_helper.h"
#include "core/text_helpers.h"
#include "publishing/page_fetcher.h"

namespace {

constexpr const char* kCrLf = "\r\n";
// Found in a page, this sentence means the item no longer exists. It is searched for in the plain
// answer as well as in the browser's page.
constexpr const char* kGone = "Abbiamo guardato dappertutto";
constexpr size_t kMissingWindowLimit = 5000;
constexpr const char* kDescriptionMarker = "data-testid=x-item-description-child";

// Splits at CR LF alone, so a single LF stays inside its line. Empty lines in the middle are kept,
// but the empty piece after a final CR LF is not: "a\r\nb\r\n" gives "a" and "b".
std::vector<std::string> ReportLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string_view::npos) {
      if (pos < text.size()) lines.emplace_back(text.substr(pos));
      break;
    }
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// Drops the first character, the opening quote, and reads up to the first quote followed by a
// semicolon: "123";"x" gives 123. A line without that pair gives an empty number, which the
// importer passes over.
std::string ItemNumber(const std::string& line) {
  const size_t end = line.find("\";");
  if (line.size() < 2 || end == std::string::npos) return {};
  return line.substr(1, end - 1);
}

// The quotes and both semicolons belong to the marker, so IT matches a whole field and not letters
// inside a title.
std::string CountryMarker(const std::string& country) { return ";\"" + country + "\";"; }

std::string ProductBlock(std::string_view page) {
  return ExtractBetweenOrToEnd(page, "{\"@type\":\"Product\"", "\"acceptedPaymentMethod\"");
}

std::vector<std::string> PhotoLinks(std::string_view page) {
  std::vector<std::string> links;
  // The larger kind of image is chosen once for the whole page; the two kinds are not mixed,
  // otherwise the same photo could be listed in two sizes.
  const std::string start = page.find("\"zoomImg\":") != std::string_view::npos ? "\"zoomImg\":" : "\"largeImg\":";
  size_t pos = 0;
  for (size_t hit; (hit = page.find(start, pos)) != std::string_view::npos;) {
    // Ends the entry at the next originalSize key, so the URL is looked for within this image and
    // not in a later one.
    const size_t end = page.find("\"originalSize\"", hit);
    std::string_view entry = page.substr(hit, end == std::string_view::npos ? std::string_view::npos : end - hit);
    std::string link = ExtractBetweenOrToEnd(entry, "\"URL\":\"", "\"");
    link = ReplaceAll(link, ".webp", ".jpg");
    if (!link.empty()) links.push_back(link);
    // Moves just past the key found, so the search advances even when the entry gave no link.
    pos = hit + start.size();
  }
  return links;
}

std::string Description(std::string_view page) {
  std::string text = ExtractBetweenOrToEnd(page, std::string(kDescriptionMarker) + ">", "<script");
  // The tags go first; a "&nbsp;" still written out after that becomes a blank before the trim, so
  // that one at either end is trimmed too.
  text = TrimText(ReplaceAll(FilterAllowedChars(HtmlToPlainText(text)), "&nbsp;", " "));
  while (text.rfind(kCrLf, 0) == 0) text.erase(0, 2);
  // A passage from "Quieres que" through "verificar isso." is replaced by one line break. Both
  // ends must be there in this order, otherwise the text stays as it is.
  const size_t spam = text.find("Quieres que");
  if (spam != std::string::npos) {
    const std::string tail = "verificar isso.";
    const size_t end = text.find(tail, spam);
    if (end != std::string::npos) text.replace(spam, end + tail.size() - spam, kCrLf);
  }
  return text;
}

}  // namespace

// Counts occurrences of the marker, not lines. The result is the total shown in the progress text.
int CountEbayListingItems(std::string_view text, const std::string& country) {
  return country.empty() ? CountOccurrences("\"FIXED_PRICE\"", text) : CountOccurrences(CountryMarker(country), text);
}

// Pairs labels with values by position: each turn reads the first labels and the first values left
// in the block, then cuts the block past that values key. This relies on an entry's labels
// standing before its values.
std::string EbayItemSpecifics(std::string_view page) {
  std::string block = ExtractBetweenOrToEnd(page, "\"features\":{", "}}}}");
  std::string out;
  for (size_t hit; (hit = block.find("\"values\":[{")) != std::string::npos;) {
    const std::string labels = ExtractBetweenOrToEnd(block, "\"labels\":[{", "}]}]");
    const std::string values = ExtractBetweenOrToEnd(block, "\"values\":[{", "}]}]");
    const std::string label = CleanAdText(ExtractBetweenOrToEnd(labels, "\"text\":\"", "\""));
    const std::string value = CleanAdText(ExtractBetweenOrToEnd(values, "\"text\":\"", "\""));
    if (AsciiLower(label) != "condizione") out += label + " : " + value + kCrLf;
    // Ten characters of the eleven-character key are enough to break it, so the next search finds
    // the following entry and the loop ends.
    block.erase(0, hit + 10);
  }
  return out;
}

namespace {

// An item page cut before its end is no page: read, it would give the item without its photos.
std::string WholePage(std::string page) {
  // Clearing the page leaves it without a product block, so a cut plain answer leads to the
  // browser, and a cut browser answer to the item's error row.
  if (page.find("</html>") == std::string::npos && page.find("</HTML>") == std::string::npos) page.clear();
  return page;
}

}  // namespace

// env.db must be set, since it is dereferenced unchecked; the status and row callbacks may be
// empty. A member of pages left empty gets its default client here.
ImportReport ImportEbayListing(const std::string& source, const ImportInputs& inputs, const ImportEnvironment& env,
                               EbayPages pages) {
  if (!pages.get) pages.get = [](const std::string& url) { return IcsHttpGet(url, "", 20); };
  if (!pages.browser)
    pages.browser = [](const std::string& url) {
      return ChromeFetchPageHtml(url, "", 20000, std::string("\"pageLoadTime\"\r\n") + kGone);
    };
  const std::string& country = inputs.ebay_country;
  ImportRunOptions options;
  options.total = CountEbayListingItems(source, country);
  options.seller = inputs.seller;
  options.seller.phone.clear();  // the listing ads carry no phone
  options.resize = inputs.resize;
  options.full_import = inputs.full_import;
  options.stop = env.stop;
  options.status = nullptr;  // the window's status counts the items; each item shows itself in its row
  // Pages and photos are downloaded outside the lock; each write group takes it by itself.
  options.lock_per_write = true;
  options.photo_problem_links = true;
  // The importer's client first, then a second chance through the other client.
  options.fetch_answer = AnswerFetcherOf(env);
  options.second_chance = env.ics_fetch;
  ImportRun run(*env.db, options);
  run.Open();
  std::vector<std::string> lines = ReportLines(source);
  if (!lines.empty()) lines.erase(lines.begin());  // the header
  // At least 1, so that start - 1 below cannot wrap around. It counts report lines after the
  // header, whatever their country.
  const size_t start = static_cast<size_t>(std::max(1, inputs.start_from));
  auto in_country = [&](const std::string& line) {
    return country.empty() || line.find(CountryMarker(country)) != std::string::npos;
  };
  // Lines before the start are not imported, but their references are still noted as seen. With a
  // start of 3 these are lines[0] and lines[1], and the import begins at lines[2].
  for (size_t l = 0; l + 1 < start && l < lines.size(); ++l)
    if (in_country(lines[l])) run.SeeReference("Rif." + ItemNumber(lines[l]));
  int next_row = 0;
  for (size_t l = start - 1; l < lines.size() && !run.StopRequested(); ++l) {
    const std::string& line = lines[l];
    if (!in_country(line)) continue;
    const std::string number = ItemNumber(line);
    if (number.empty()) continue;
    run.NextItem();
    if (env.status)
      env.status("Importazione annuncio " + std::to_string(run.Handled() + static_cast<int>(start) - 1) + " di " +
                 std::to_string(options.total));
    const std::string rif = "Rif." + number;
    run.SeeReference(rif);
    const std::optional<ImportRun::FoundAd> found = run.FindByRif(rif);
    // Decided before any download, so an ad that is not to be updated costs no page request.
    if (found && !inputs.update_during_scan) {
      run.Skip(found->title, "", "Annuncio Saltato");
      continue;
    }
    // The item's row in the window's list: shown while it runs, removed at its end unless it
    // records a failure.
    const int row = next_row++;
    std::string caption = "Lettura...";
    // Holds caption by reference: once the title is read and assigned, later calls show it in
    // place of "Lettura...".
    auto show = [&](const std::string& status) {
      if (env.row) env.row(row, caption, status);
    };
    bool keep_row = false;
    // Every way out of the item from here on must either call this or set keep_row, otherwise its
    // row would stay in the list without reason.
    auto finish = [&] {
      if (!keep_row && env.row_done) env.row_done(row);
    };
    show("In corso...");
    const std::string item_url = EndpointUrl(Endpoint::EbayItemPages, "/itm/" + number);
    std::string page = WholePage(pages.get(item_url));
    // Checked before the product block, because a page for a vanished item would otherwise be
    // asked for again through the browser.
    if (page.find(kGone) != std::string::npos) {
      show("Inesistente");
      run.Skip("", "", "Annuncio Saltato");
      finish();
      continue;
    }
    std::string product = ProductBlock(page);
    if (product.empty()) {
      show("Switch to browser...");
      // Replaces page itself, so the specifics and photo links further down come from the same
      // page as the product block.
      page = WholePage(pages.browser(item_url));
      if (page.empty()) {
        keep_row = true;
        show("Errore item : " + number);
        continue;
      }
      if (page.find(kGone) != std::string::npos) {
        keep_row = true;
        show("Inesistente");
        run.Skip("", "", "Annuncio Saltato");
        continue;
      }
      product = ProductBlock(page);
    }
    if (product.empty()) {
      show("Non trovato");
      run.Skip(number, "", "Non trovato");
      finish();
      continue;
    }
    const std::string title = CleanAdText(ExtractBetweenOrToEnd(product, "\"name\":\"", "\",\""));
    std::string price = ExtractBetweenOrToEnd(product, "\"price\":\"", "\"");
    // Cuts the decimals without rounding: "12.90" gives "12". A price without a dot stays whole.
    price = price.substr(0, price.find('.'));
    caption = title;
    show("Verifica...");
    const std::string specifics = EbayItemSpecifics(page);
    if (!found) show("Download dettagli");
    const std::string description_page = pages.get(EndpointUrl(Endpoint::EbayItemDescriptions, "/itmdesc/" + number));
    // Without the marker there is no description to read, so the item is skipped before anything
    // is written, and an existing ad keeps its old text.
    if (description_page.find(kDescriptionMarker) == std::string::npos) {
      show("Non trovato");
      run.Skip(title, price, "Non trovato");
      finish();
      continue;
    }
    const std::string text = title + kCrLf + kCrLf + specifics + kCrLf + Description(description_page);
    const std::vector<std::string> links = PhotoLinks(page);
    auto photo_progress = [&](size_t k, size_t n) {
      show("Download immagine " + std::to_string(k) + "/" + std::to_string(n));
    };
    if (found) {
      // The photos are exchanged after a successful update; if the update fails, the ad keeps the
      // ones it has.
      if (run.Update(*found, title, text, price)) {
        run.ReplacePhotos(*found, links, title, photo_progress);
        show("Aggiornato");
      }
      finish();
      continue;
    }
    NewAd ad;
    ad.title = title;
    ad.text = text;
    ad.price = price;
    ad.rif = rif;
    // The condition is fixed for every new ad. The item's own condition is not carried over, and
    // EbayItemSpecifics leaves it out of the text as well.
    ad.category = CategoryRow{"table_ricambiauto",
                              {{"condizioni", "40 - Buono - usato ma ben conservato"},
                               {"tipologia", "10 - Ricambi per auto"}, {"quantita", "1"}, {"ricambio", ""},
                               {"modelloauto", ""}, {"anno", ""}, {"cc", ""}, {"alimentazione", ""}, {"km", ""},
                               {"codicemotore", ""}, {"kw", ""}, {"codiceproduttore", ""}}};
    ad.photo_links = links;
    ad.photo_progress = photo_progress;
    if (!run.Add(ad).empty()) show("Inserito!");
    finish();
  }
  ImportReport report = run.Close();
  // From 5000 missing ads on the window flag is cleared; the list itself stays in the report.
  if (report.missing.size() >= kMissingWindowLimit) report.missing_window = false;
  return report;
}
