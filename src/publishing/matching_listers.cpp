/*
 * Turns a portal's listing text into rows for the matching window and writes the chosen pairing to
 * the database. StartCacheLister is the entry: with text in the cache it parses, narrows and shows
 * it straight away, else it starts a worker that fetches the text, stores it in the cache and
 * queues the same display step for the user-interface thread. AutoScout24 text is read as a JSON
 * list, the other portal's by cutting the text at each adId marker. PairWithListing works apart
 * from this, on the database alone.
 */
#include "publishing/matching_listers.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <optional>
#include <set>

#include "core/database.h"
#include "core/encoding.h"
#include "core/json_list_reader.h"
#include "core/log.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "platform/worker_thread.h"
#include "core/ad_status.h"
#include "publishing/connector_table.h"
#include "publishing/form_abbina.h"
#include "publishing/listing_cache.h"

namespace {

// A fetched text above this size (64 MiB) is dropped and then reported like a failed connection.
constexpr size_t kMaxListingText = 64 * 1024 * 1024;
// Most rows one listing adds to the window.
constexpr size_t kMaxMatchingRows = 10000;
// The last creation time a date is made of (the end of year 9999).
constexpr long long kLatestCreationSeconds = 253402300799LL;

const std::vector<std::string> kAutoScout24Members = {"id", "model", "descrizione", "prezzo", "data"};

// Makes a title fit one row. Line breaks, real or written as escapes, are deleted rather than
// turned into spaces, the dots of a shortened title go, and runs of spaces shrink to one: "Fiat
// Panda 1.2 ..." becomes "Fiat Panda 1.2".
std::string Clean(std::string name) {
  std::string out;
  for (char c : name)
    if (c != '\n' && c != '\r') out += c;
  out = ReplaceAll(out, "\\r", "");
  out = ReplaceAll(out, "\\n", "");
  out = ReplaceAll(out, " ...", "");
  out = ReplaceAll(out, "...", "");
  out = ReplaceAll(out, "\\/", "/");
  while (out.find("  ") != std::string::npos) out = ReplaceAll(out, "  ", " ");
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return ReplaceLatin1Escapes(out);
}

// Takes each dot as a thousands separator: "12.500" becomes "12500".
std::string WithoutDots(const std::string& price) {
  std::string digits;
  for (char c : price)
    if (c != '.') digits += c;
  return TrimText(digits);
}

// Null means that the portal is not served here; HasCacheLister and StartCacheLister both rest on
// that. The pointers lead to the global caches, so nobody frees them.
TListingCache* CacheOf(const std::string& key) {
  if (key == "autoscout24") return &AutoScout24ListingCache;
  if (key == "multigestionalemotori") return &MgmListingCache;
  return nullptr;
}

// Any key other than autoscout24 goes to the MultigestionaleMotori reader, so the key has to be
// checked with CacheOf beforehand.
std::vector<MatchingListing> ReadListing(const std::string& key, std::string_view text) {
  return key == "autoscout24" ? ReadAutoScout24Listing(text) : ReadMgmListing(text);
}

// A listing the portal's reader recognises: at least one listing in it.
bool Recognised(const std::string& key, std::string_view text) {
  // A well-formed but empty list is turned away too, so the worker neither caches nor shows it.
  if (key == "autoscout24") {
    std::vector<JsonListItem> items;
    return ReadJsonList(text, {"id"}, kMaxMatchingRows, items) == JsonListStatus::Ok && !items.empty();
  }
  return text.find("\"adId\":") != std::string_view::npos;
}

std::string PortalName(const std::string& key) {
  return key == "autoscout24" ? "AutoScout24" : "Multigestionale Motori";
}

// The window may have been destroyed while the fetch ran; its QPointer is then null and the rows
// are dropped, though the cache keeps the text.
void Fill(QPointer<TForm_Abbina> window, const std::vector<MatchingListing>& rows) {
  if (window.isNull()) return;
  QTreeWidget* list = window->Lista;
  // Repainting is held off until the rows are in and sorted.
  list->setUpdatesEnabled(false);
  list->clear();
  for (const MatchingListing& l : rows)
    new QTreeWidgetItem(list, {QString::fromStdString(l.Title), QString::fromStdString(l.Date),
                               QString::fromStdString(l.Price), QString::fromStdString(l.Views),
                               QString::fromStdString(l.RemoteId)});
  list->sortItems(0, Qt::AscendingOrder);
  window->SortColumn = 0;
  window->SortAscending = true;
  list->setUpdatesEnabled(true);
  // The count is taken before the notice row below is added, so a lone listing gets selected but
  // the notice does not.
  if (list->topLevelItemCount() == 1) list->setCurrentItem(list->topLevelItem(0));
  window->PanelAvviso->hide();
  if (list->topLevelItemCount() == 0) {
    new QTreeWidgetItem(list, {QString::fromUtf8("Nessun risultato trovato (Chiusura in 2 secondi)")});
    window->TimerAutoClose->start();
  }
  window->show();
}

// Fetches one portal's listing away from the user-interface thread. The window is touched only
// inside the queued lambda; until then just its QPointer is copied.
class TAbbinaListingFetch : public platform::WorkerThread {
 public:
  TAbbinaListingFetch(std::string key, std::string title, QPointer<TForm_Abbina> window)
      : key_(std::move(key)), title_(std::move(title)), window_(std::move(window)) {}
  std::string Name() const override { return "TAbbinaListingFetch"; }

 protected:
  // There are three outcomes. Recognised text is cached and shown; no text, be it from an
  // exception, an unset fetch or the size limit, gives the connection message; text that is not
  // recognised gives the reading error.
  void Execute() override {
    std::string text;
    try {
      const auto& fetch = ConnectorEntry(key_).Services.FetchMatchingListing;
      if (fetch) text = fetch();
    } catch (const std::exception& e) {
      AddLog("Abbina " + key_ + " : " + e.what());
      text.clear();
    }
    if (text.size() > kMaxListingText) text.clear();
    const bool ok = !text.empty() && Recognised(key_, text);
    std::vector<MatchingListing> rows;
    if (ok) {
      // The cache takes the whole text while the window gets the narrowed rows, so a later match
      // for another title can use the same text.
      CacheOf(key_)->Fill(text);
      rows = NarrowByTitle(ReadListing(key_, text), title_);
    }
    const std::string key = key_;
    const bool empty = text.empty();
    QPointer<TForm_Abbina> window = window_;
    // Captures copies only, so the lambda does not need the worker object to exist when it runs.
    platform::Queue([window, rows, ok, empty, key] {
      if (ok) {
        Fill(window, rows);
        return;
      }
      if (!window.isNull()) window->close();
      platform::Message("Attenzione",
                        empty ? "Impossibile connettersi al server."
                              : "Si è verificato un errore nella lettura degli annunci online di " + PortalName(key) +
                                    ", riprova più tardi.",
                        platform::Icon::Warning);
    });
  }

 private:
  std::string key_, title_;
  QPointer<TForm_Abbina> window_;
};

}  // namespace

// Gives no rows when the list does not parse. An item needs an id and a name, taken from model or
// else from descrizione.
std::vector<MatchingListing> ReadAutoScout24Listing(std::string_view body) {
  std::vector<MatchingListing> rows;
  std::vector<JsonListItem> items;
  if (ReadJsonList(body, kAutoScout24Members, kMaxMatchingRows, items) != JsonListStatus::Ok) return rows;
  for (const JsonListItem& item : items) {
    // Yields "" for an absent member or one of the wrong kind. Numbers pass for id and prezzo
    // only, so a numeric model falls through to descrizione.
    auto value = [&](const char* key, bool numbers) {
      const JsonListValue* v = item.Find(key);
      if (v == nullptr || !(v->Kind == JsonListValueKind::Text || (numbers && v->Kind == JsonListValueKind::Number)))
        return std::string();
      return v->Text;
    };
    std::string name = value("model", false);
    if (name.empty()) name = value("descrizione", false);
    if (name.empty()) continue;
    MatchingListing l;
    l.Title = Clean(name);
    l.RemoteId = value("id", true);
    l.Price = WithoutDots(value("prezzo", true));
    if (!l.Price.empty()) l.Price += " €";
    const std::string date = value("data", false);
    l.Date = date.empty() ? date : DbTextToDisplayDateTime(date);
    l.Views = "0";
    if (!l.RemoteId.empty()) rows.push_back(std::move(l));
  }
  return rows;
}

// Cuts the text into pieces that run from one adId marker to just before the next, so a field
// absent from one listing is not filled from its neighbour. The other fields are therefore looked
// for after the adId of their own listing.
std::vector<MatchingListing> ReadMgmListing(std::string_view text) {
  static constexpr std::string_view kStart = "\"adId\":";
  std::vector<MatchingListing> rows;
  std::set<std::string> seen;
  size_t start = text.find(kStart);
  while (start != std::string_view::npos && rows.size() < kMaxMatchingRows) {
    // 7 is the length of the marker, so the search begins past the current one.
    const size_t next = text.find(kStart, start + 7);
    const std::string_view piece =
        next == std::string_view::npos ? text.substr(start) : text.substr(start, next - start);
    // Moved on before the continue below; otherwise a skipped listing would be cut again without
    // end.
    start = next;
    MatchingListing l;
    l.RemoteId = TrimText(ExtractBetweenOrToEnd(piece, kStart, ","));
    // A repeated id keeps its first occurrence.
    if (l.RemoteId.empty() || !seen.insert(l.RemoteId).second) continue;
    // The title ends at the first quote followed by a comma, and its escapes are then undone: Fiat
    // \"Sport\" 1.2 becomes Fiat "Sport" 1.2.
    l.Title = Clean(ReplaceAll(ReplaceAll(ExtractBetweenOrToEnd(piece, "\"title\":\"", "\","), "\\\"", "\""), "\\\\", "\\"));
    l.Price = ExtractBetween(piece, "\"priceFormatted\":\"", "\"");
    // Seconds since 1970; anything else (a sign, a fraction, out of range) leaves the date empty.
    const std::string created = TrimText(ExtractBetween(piece, "\"creationDate\":", ","));
    // For example 1700000000 passes and gives a date in November 2023, "-5" and "1.7e9" fail on
    // their characters, and 253402300800 fails on the limit below.
    const bool digits_only = !created.empty() && created.find_first_not_of("0123456789") == std::string::npos;
    const std::optional<long long> seconds = digits_only ? ParseDecimalInteger(created) : std::nullopt;
    if (seconds && *seconds <= kLatestCreationSeconds)
      l.Date = DateTimeToDisplayText(QDateTime::fromSecsSinceEpoch(*seconds));
    l.Views = "0";
    rows.push_back(std::move(l));
  }
  return rows;
}

// Compares sets of lower-case words, where one shared word is enough. The title "Fiat Panda 1.2"
// asks for fiat and panda, since "1" and "2" are too short: "Panda usata" is kept and "Ford Ka
// 1.2" is dropped.
std::vector<MatchingListing> NarrowByTitle(const std::vector<MatchingListing>& rows, const std::string& title) {
  auto words = [](const std::string& text) {
    std::set<std::string> out;
    for (const QString& w : QString::fromStdString(text).toLower().split(QRegularExpression("[^\\w]+"), Qt::SkipEmptyParts))
      if (w.size() >= 3) out.insert(w.toStdString());
    return out;
  };
  const std::set<std::string> wanted = words(title);
  // Holds for a title made only of short words as well: "Ka" leaves the list whole.
  if (wanted.empty()) return rows;
  std::vector<MatchingListing> kept;
  for (const MatchingListing& row : rows) {
    const std::set<std::string> have = words(row.Title);
    if (std::any_of(wanted.begin(), wanted.end(), [&](const std::string& w) { return have.count(w) > 0; }))
      kept.push_back(row);
  }
  return kept;
}

bool HasCacheLister(const std::string& portal_key) { return CacheOf(portal_key) != nullptr; }

// PortalKey must be set on the window beforehand. A key without a cache returns with the window
// neither shown nor closed.
void StartCacheLister(TForm_Abbina* window, const std::string& title) {
  const std::string key = window->PortalKey;
  TListingCache* cache = CacheOf(key);
  if (cache == nullptr) return;
  // One copy serves both the test and the parsing, so a Reset or Fill on another thread cannot
  // change the text between them.
  const std::string cached = cache->Text();
  if (!cached.empty()) {
    Fill(window, NarrowByTitle(ReadListing(key, cached), title));
    return;
  }
  // Without a fetch service the text can come only from another run, so the window closes and the
  // message names the run to start.
  if (!ConnectorEntry(key).Services.FetchMatchingListing) {
    window->close();
    platform::Message("Attenzione",
                      "L'elenco degli annunci online di " + PortalName(key) +
                          " non è ancora stato letto: esegui \"Verifica tutti gli annunci\" [F1] e riprova.",
                      platform::Icon::Warning);
    return;
  }
  // Shown before there are rows; the worker's queued step fills it later or closes it on failure.
  window->show();
  platform::StartWorker<TAbbinaListingFetch>(key, title, QPointer<TForm_Abbina>(window));
}

// True only when the ad's row was found and the transaction went through. Every key but
// autoscout24 leads to the MultigestionaleMotori table, so pass only keys that HasCacheLister
// accepts.
bool PairWithListing(const std::string& portal_key, const std::string& ad_id, const std::string& remote_id) {
  if (!Database || remote_id.empty()) return false;
  // A table name cannot be bound as a parameter, so it is picked from two constants; the values
  // are bound.
  const char* table = portal_key == "autoscout24" ? "table_autoscout24_annunci" : "table_multigestionalemotori_annunci";
  // Once the lock is taken the code has to reach DatabaseLock.Leave, which is why a missing row
  // returns from the lambda only and errors are caught.
  if (!TryDatabaseLockOnce()) return false;
  bool ok = true;
  bool found = true;
  try {
    RunInTransaction(*Database, [&] {
      ResultTable row = Database->Query(std::string("SELECT adid FROM ") + table + " WHERE idannuncio = ? LIMIT 1", {ad_id});
      if (row.RowCount() == 0) {
        found = false;
        return;
      }
      std::string adid = remote_id;
      if (portal_key != "autoscout24") {
        // The MultigestionaleMotori list of remote ids, each followed by ";".
        adid = row.Field(0, 0);
        // The added ";" makes only a whole id match: 12 is not found in "112;", because ";112;"
        // does not contain ";12;". The list becomes "112;12;", and pairing 12 again leaves it so.
        if ((";" + adid).find(";" + remote_id + ";") == std::string::npos) adid += remote_id + ";";
      }
      // One reading of the clock serves both the status text and the date column, so they agree.
      const QDateTime now = QDateTime::currentDateTime();
      Database->Execute(std::string("UPDATE ") + table +
                            " SET adid = ?, status = ?, datapubblicazione = ?, pagina = '1' WHERE idannuncio = ?",
                        {adid, AdStatus::ActivePrefix + DateTimeToDisplayText(now), DateTimeToDbText(now), ad_id});
    });
  } catch (const std::exception& e) {
    ok = false;
    AddLog("Abbina " + portal_key + " : " + std::string(e.what()));
  }
  // Released before the messages below, so a message left open does not hold the database.
  DatabaseLock.Leave();
  if (!found) {
    platform::Message("Attenzione", "Questo annuncio non ha una scheda per " + PortalName(portal_key) + ": salvalo di nuovo e riprova.",
                      platform::Icon::Warning);
    return false;
  }
  if (!ok) platform::Message("Attenzione", "Impossibile salvare l'abbinamento, riprova.", platform::Icon::Warning);
  return ok;
}
