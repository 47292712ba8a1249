/*
 * Runs the connector's background jobs: verifying the item list, deleting items, publishing or
 * updating an ad, and registering a shop. Each job talks to the site through its own
 * TessivarnoSession, keeps the last answer in a member and passes its outcome to the window inside
 * platform::Synchronize, where panels are checked again because the user may have closed them.
 * Verify, delete and publish must get LoggedIn from Open before their own requests. Small parsers
 * turn the site's JSON into an item list, an item id or a yes or no, and an answer they do not
 * recognise is treated as a failure rather than as an empty success.
 */
#include "portals/classifieds/tessivarno_threads.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "core/database.h"
#include "core/encoding.h"
#include "core/ini_file.h"
#include "core/json_answer.h"
#include "core/settings_values.h"
#include "core/settings_store.h"
#include "core/log.h"
#include "core/text_helpers.h"
#include "platform/crash_report.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "core/ad_status.h"
#include "publishing/cookie_jar.h"
#include "publishing/engine_timing.h"
#include "portals/classifieds/classifieds_shared.h"
#include "portals/classifieds/tessivarno_codes.h"
#include "portals/classifieds/tessivarno_status.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "publishing/upload_photos.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"

namespace {

constexpr const char* kUnreachable = "Impossibile connettersi a tessivarno";
constexpr const char* kWrongLogin =
    "Sembra che i dati di accesso a tessivarno non siano corretti, prova ad inserirli nuovamente.";
constexpr const char* kListFailed =
    "La lista degli annunci di tessivarno non è leggibile: lo stato degli annunci non è stato modificato.";
constexpr const char* kClosing = "Questa finestra si chiuderà tra 3 secondi.";

// The options hooks are replaceable functions that may be unset, so each is tested before it is
// called.
void ShowAccountPage() {
  if (OptionsService().ShowPage) OptionsService().ShowPage(OptionsPage::TessivarnoAccount);
}

// Does nothing while another portal's list is shown, so a job that ends late does not replace what
// the user is looking at. The group is passed on so that the reload keeps the same selection.
void ReloadIfShown(const std::string& group) {
  if (CurrentPortal != kTessivarnoTag || !MainWindowService().CaricaLista) return;
  ListReload reload;
  reload.Group = group;
  MainWindowService().CaricaLista(reload);
}

}  // namespace

namespace {

// Streams the item list without building a document: one pass, the memory of the usable
// records only.
class ItemListReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Count grows for each record closed, Items for those with both an id and a date, so Count can
  // be larger than Items.size().
  TessivarnoItemList List;
  bool TopIsArray = false;

  bool null() override { return Scalar(); }
  bool boolean(bool) override { return Scalar(); }
  bool number_integer(number_integer_t) override { return Scalar(); }
  bool number_unsigned(number_unsigned_t) override { return Scalar(); }
  bool number_float(number_float_t, const string_t&) override { return Scalar(); }
  bool binary(binary_t&) override { return Scalar(); }
  // The parser hands over a string it no longer needs, so it can be moved instead of copied. The
  // depth test keeps strings of nested objects and arrays out of the record. An id, date or views
  // that is not a JSON string is not captured and leaves its field empty.
  bool string(string_t& value) override {
    if (depth_ == 2 && field_ != nullptr) *field_ = std::move(value);
    return Scalar();
  }
  // Chooses where the next value goes. Keys at depth 1 name whole records and keys below depth 2
  // belong to nested data, so neither selects a field. The first "id", "date" or "views" of a
  // record wins: a repeated key finds its seen flag set and its value is dropped.
  bool key(string_t& name) override {
    field_ = nullptr;
    if (depth_ != 2) return true;
    if (name == "id" && !seen_id_) field_ = &current_.Id, seen_id_ = true;
    else if (name == "date" && !seen_date_) field_ = &current_.Date, seen_date_ = true;
    else if (name == "views" && !seen_views_) field_ = &current_.Views, seen_views_ = true;
    return true;
  }
  // An object opened at depth 1 is a new record, so the fields and seen flags of the one before
  // are reset here; end_object may have moved that one away. Objects opened deeper leave the
  // current record as it is.
  bool start_object(std::size_t) override {
    if (depth_ == 1) {
      current_ = {};
      seen_id_ = seen_date_ = seen_views_ = false;
    }
    field_ = nullptr;
    ++depth_;
    return true;
  }
  // The depth is lowered first, so 1 here means that a record has just closed. For
  // [{"id":"12","date":"d"}] the depth goes 1, 2, then back to 1: Count becomes 1 and the record
  // is kept. Without a date it would be counted but not kept.
  bool end_object() override {
    --depth_;
    field_ = nullptr;
    if (depth_ == 1) {
      ++List.Count;
      if (!current_.Id.empty() && !current_.Date.empty()) List.Items.push_back(std::move(current_));
    }
    return true;
  }
  // Returning false stops the parser and makes sax_parse return false, so one such record rejects
  // the whole answer. Arrays inside a record are allowed and their contents are passed over.
  bool start_array(std::size_t) override {
    if (depth_ == 1) return false;  // a record that is not an object
    if (depth_ == 0) TopIsArray = true;
    field_ = nullptr;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    field_ = nullptr;
    return true;
  }
  // Malformed or truncated JSON ends the parse here, and the records gathered up to that point are
  // discarded by the caller.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // A plain value: never a record nor the whole answer.
  bool Scalar() {
    // Forgetting the target after each value keeps a later string, such as an array element, from
    // landing in the field. At depth 0 or 1 the result is false: for {"error":"x"} the string
    // arrives at depth 1 and the parse stops.
    field_ = nullptr;
    return depth_ >= 2;
  }

  // Number of containers now open: 0 outside the answer, 1 inside the top array or object, 2
  // inside a record, more inside nested data.
  int depth_ = 0;
  TessivarnoListedItem current_;
  // Points into current_ while the value of a wanted key is awaited, null otherwise. It must not
  // outlive the record, hence the resets at each start and end of a container.
  std::string* field_ = nullptr;
  bool seen_id_ = false, seen_date_ = false, seen_views_ = false;
};

// The entries of an adid list: each piece followed by ";", empty ones left out.
template <typename Each>
void ForEachAdidEntry(std::string_view list, Each&& each) {
  // A piece is passed on only when a ";" closes it: "12;;34;5" gives "12" and "34", the empty
  // piece is skipped and the unclosed "5" is left out. The views point into the list text, so a
  // caller that keeps an entry must copy it.
  for (size_t start = 0, end; (end = list.find(';', start)) != std::string_view::npos; start = end + 1)
    if (end > start) each(list.substr(start, end - start));
}

}  // namespace

// Called by the verify job with the record count, after the list has been read and before the rows
// are written. An empty function is skipped.
std::function<void(int records)> TessivarnoListReadHook;

// Tells "no items" from "not a list": [] gives an empty list, which lets a verify mark the ads as
// not listed, while {} and broken JSON give nullopt, which makes the verify put the old states
// back.
std::optional<TessivarnoItemList> TessivarnoReadItemList(const std::string& answer) {
  ItemListReader reader;
  if (!nlohmann::json::sax_parse(answer, &reader)) return std::nullopt;
  // An array of records, or an object keyed by record; an error object holds plain values.
  if (!reader.TopIsArray && reader.List.Count == 0) return std::nullopt;
  // The list is a member of a local object, so without std::move it would be copied.
  return std::move(reader.List);
}

bool TessivarnoIsItemList(const std::string& answer) { return TessivarnoReadItemList(answer).has_value(); }

// Matches the site's items to the ads by the ids in adid, then writes the matches in one
// transaction. Each matched row ends with the single id found online. The work is done in memory
// first, so an item claimed early affects how the later ones are matched.
void TessivarnoWriteListedItems(const std::vector<TessivarnoListedItem>& items, RunRows* run) {
  RunInTransaction(*Database, [&] {
    const ResultTable rows = Database->Query("SELECT id, adid FROM table_tessivarno_annunci ORDER BY id");
    const int count = rows.RowCount();
    // Each id of every adid list, with the rows holding it in table order.
    std::vector<std::string> adid(count);
    // A std::set keeps the row indexes sorted, so begin() below is the holder that comes first in
    // the table when several rows list the same id.
    std::unordered_map<std::string, std::set<int>> holders;
    for (int row = 0; row < count; ++row) {
      adid[row] = rows.Field(row, "adid");
      ForEachAdidEntry(adid[row], [&](std::string_view entry) { holders[std::string(entry)].insert(row); });
    }
    std::vector<const TessivarnoListedItem*> listed(count, nullptr);
    // With row 0 holding "5;7;" and row 1 holding "7;", item 7 goes to row 0, whose list becomes
    // "7;". A later item 5 then finds no holder and is skipped, so it cannot overwrite row 0.
    for (const TessivarnoListedItem& item : items) {
      if (item.Id.find(';') != std::string::npos) continue;  // never an entry of an adid list
      const auto found = holders.find(item.Id);
      if (found == holders.end() || found->second.empty()) continue;
      const int row = *found->second.begin();
      // The row gives up its old entries before it takes the one id. The row's old list must still
      // be in adid[row] at this point, because it says which holder sets to clean.
      ForEachAdidEntry(adid[row], [&](std::string_view entry) { holders[std::string(entry)].erase(row); });
      adid[row] = item.Id + ";";
      holders[item.Id].insert(row);
      // Points into the caller's vector, which must stay unchanged until the updates below have
      // run. If the site lists one id twice, the second record replaces the first for that row.
      listed[row] = &item;
    }
    // Built once, so the rows of one run all carry the same time.
    const std::string active = AdStatus::ActivePrefix + DateTimeToDisplayText(EngineNow());
    for (int row = 0; row < count; ++row)
      if (listed[row] != nullptr)
        Database->Execute(
            "UPDATE table_tessivarno_annunci SET pagina = 1, visite = ?, status = ?, datapubblicazione = ?, adid = ? "
            "WHERE id = ?",
            {listed[row]->Views, active, listed[row]->Date, adid[row], rows.Field(row, "id")});
    // Must follow the loop above: matched rows have left the Verifying state by then, so what is
    // still in it was not in the site's list. Rows that the job never set to Verifying are not
    // touched here.
    Database->Execute("UPDATE table_tessivarno_annunci SET status = ? WHERE status = ?",
                      {AdStatus::InReviewOrInactive, AdStatus::Verifying});
    // Reached only when each statement above ran without throwing. A null run is accepted for
    // callers that keep no earlier states.
    if (run != nullptr) run->Done();
  });
}

// Changes the text on screen and nothing in the database. The row index is usable only while the
// same list is loaded, hence the reload and portal checks. A display error is swallowed so that it
// cannot end the job that reports through here.
void TessivarnoSetListText(int row, const std::string& ad_id, int column, const std::string& text) {
  try {
    const auto& set_row_text = MainWindowService().SetRowText;
    if (row < 0 || ListReloadedFlag || CurrentPortal != kTessivarnoTag || !set_row_text) return;
    set_row_text(row, ad_id, column, text);
  } catch (const std::exception&) {
  }
}

// Takes an id only from a 2xx answer holding a JSON object: {"id":123} and {"id":"123"} both give
// "123". A missing id, a fraction, a null or a nested value gives "", which callers read as "no
// item confirmed".
std::string TessivarnoItemId(int status, const std::string& answer) {
  if (status < 200 || status > 299) return {};
  const nlohmann::json parsed = ReadAnswerJson(answer);
  if (!parsed.is_object() || !parsed.contains("id")) return {};
  const nlohmann::json& id = parsed["id"];
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number_integer()) return std::to_string(id.get<long long>());
  return {};
}

namespace {

// Walks arrays and objects at any depth and appends in visiting order.
// {"a":[{"image":"x.jpg"},{"image":"y.jpg"}]} gives "x.jpg\r\ny.jpg\r\n". An "image" that is
// itself an object or array is searched rather than added.
void CollectImages(const nlohmann::json& value, std::string& images) {
  if (value.is_array()) {
    for (const nlohmann::json& item : value) CollectImages(item, images);
  } else if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (key == "image" && member.is_string()) images += member.get<std::string>() + "\r\n";
      else CollectImages(member, images);
    }
  }
}

// Every "image" text of the parsed answer, a line each.
std::string TessivarnoAnswerImages(const std::string& answer) {
  std::string images;
  CollectImages(ReadAnswerJson(answer), images);
  return images;
}

}  // namespace

// Looks for a Result that does not say no: {"Result":1} and {"Result":"OK"} confirm, while
// {"Result":0}, {"Result":"0"}, a null, or an answer without Result do not. The HTTP status is not
// looked at here, so the caller must test it.
bool TessivarnoDeleteConfirmed(const std::string& answer) {
  const nlohmann::json parsed = ReadAnswerJson(answer);
  if (!parsed.is_object() || !parsed.contains("Result")) return false;
  const nlohmann::json& result = parsed["Result"];
  if (result.is_null() || (result.is_boolean() && !result.get<bool>())) return false;
  if (result.is_number() && result.get<double>() == 0) return false;
  if (result.is_string()) {
    const std::string text = result.get<std::string>();
    if (text.empty() || text == "KO" || text == "ko" || text == "false" || text == "0") return false;
  }
  return true;
}

// --- verify ----------------------------------------------------------------------------------

void TVerificaTuttitessivarno::FailedEnd(const std::string& warning, bool refused) {
  // The rows were "Verifica in corso...": back to what they were.
  saved_.Restore("Verifica tessivarno");
  // The restore comes before this block so that a reload finds the earlier states and not the
  // temporary verifying ones. The warning follows the closing of the panel, and the account page
  // opens after the warning.
  platform::Synchronize([&] {
    if (!StatusPanel.isNull()) ChiudiFormOperazioni(StatusPanel);
    platform::Message("Attenzione", warning, platform::Icon::Warning);
    if (refused) ShowAccountPage();
    ReloadIfShown(Group);
  });
}

// Marks the rows as being verified, reads the site's list and then settles each state from it.
// Failures of the login, the request or the parsing end in FailedEnd, which puts the kept states
// back.
void TVerificaTuttitessivarno::Execute() {
  try {
    {
      DatabaseLockGuard lock;
      RunInTransaction(*Database, [&] {
        const std::string review = AdStatus::LikeStart(AdStatus::InReviewStem);
        const std::string ready = AdStatus::LikeAnywhere(AdStatus::Ready);
        // The states must be kept before the update below overwrites them, and with the same
        // filter, so that the kept rows are the ones that change. Doing both in one transaction
        // leaves no moment with changed rows and nothing to restore.
        saved_.KeepAll("status NOT LIKE ? AND status NOT LIKE ?", {review, ready});
        // Clears the page of all rows, with no filter; the rows matched later get 1 again.
        Database->Execute("UPDATE table_tessivarno_annunci SET pagina = '0'");
        Database->Execute(
            "UPDATE table_tessivarno_annunci SET status = ? WHERE status NOT LIKE ? AND status NOT LIKE ?",
            {AdStatus::Verifying, review, ready});
      });
    }
    const TessivarnoTimingValues& t = TessivarnoTiming();
    TessivarnoPause(t.VerifyPauseMinMs, t.VerifyPauseMaxMs);

    TessivarnoSession session(t.VerifyReadTimeoutMs);
    platform::HttpClient& http = session.Client();
    const auto browser_headers = [&] {
      http.SetAccept(
          "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8,"
          "application/signed-exchange;v=b3;q=0.9");
      http.SetHeader("Accept-Language", "it-IT,it;q=0.9");
    };
    // Applied before the login and once more after it, so that the list request carries these
    // values whatever headers Open used for its own requests.
    browser_headers();
    switch (session.Open(Account)) {
      case TessivarnoLogin::Unreachable:
        IdCookieManager1.Clear();
        return FailedEnd(kUnreachable, false);
      case TessivarnoLogin::Refused: return FailedEnd("Dati di accesso errati!", true);
      case TessivarnoLogin::LoggedIn: break;
    }
    browser_headers();
    http.RemoveHeader("Connection");
    http.RemoveHeader("Content-Type");
    Page = session.Get(kTessivarnoListPath);
    // The list is read whole before the lock is taken; the lock is held only for the write.
    std::optional<TessivarnoItemList> list;
    // The status is tested first, so an error page that happens to be valid JSON is not taken for
    // a list. The optional stays empty in that case and the next line ends the job.
    if (session.LastStatus() >= 200 && session.LastStatus() <= 299) list = TessivarnoReadItemList(Page);
    // An empty body means that no usable answer arrived and is reported as a connection problem; a
    // body that is no item list gets the message about an unreadable list.
    if (!list) return FailedEnd(Page.empty() ? kUnreachable : kListFailed, false);
    Page.clear();
    // clear() alone keeps the buffer, and the raw answer may be large; it is of no use once the
    // list has been parsed.
    Page.shrink_to_fit();
    Count = list->Count;
    if (TessivarnoListReadHook) TessivarnoListReadHook(Count);
    {
      // The queued function gets its own copies of the guarded pointer and the count, so it does
      // not depend on this object when it runs. QPointer turns null if the panel is destroyed
      // first.
      QPointer<TForm_Status> panel = StatusPanel;
      platform::Queue([panel, count = Count] {
        if (panel.isNull()) return;
        SetPanelLabel(panel->Status, "Status : Verifica annuncio " + std::to_string(count));
        SetPanelLabel(panel->StatusEliminazioni, "Dettagli : In elaborazione");
      });
    }
    TessivarnoWriteListedItems(list->Items, &saved_);
    std::this_thread::sleep_for(std::chrono::milliseconds(t.EndPauseMs));
  } catch (const std::exception& e) {
    AddLog(std::string("Verifica tessivarno : ") + e.what());
    return FailedEnd("Si è verificato un errore durante la verifica: lo stato degli annunci non è stato modificato.",
                     false);
  }
  platform::Synchronize([&] {
    ReloadIfShown(Group);
    EndStatusPanel(StatusPanel, "Operazione : Verifica tutti gli annunci (" + std::to_string(Count) + ")",
             std::string("Status : Completata. ") + kClosing, "Dettagli : Completato");
  });
}

// --- delete ----------------------------------------------------------------------------------

namespace {

constexpr const char* kDeletedNotStored = "Eliminato su Tessivarno, stato non salvato";

}  // namespace

// Items with a negative Row have no line in the list and are passed over. Clearing the counters
// suits a deletion that was stored; after a failure they are left as they are.
void TEliminaAnnunciotessivarno::ShowOnRows(const std::string& text, bool clear_counters) {
  for (const TMyItem& item : Items) {
    if (item.Row < 0) continue;
    TessivarnoSetListText(item.Row, item.AdId, kListStatusColumn, text);
    if (clear_counters) {
      TessivarnoSetListText(item.Row, item.AdId, kListStatusColumn + 1, "");
      TessivarnoSetListText(item.Row, item.AdId, kListStatusColumn + 2, "");
    }
  }
}

// Sends one request for all chosen items and records two facts: Confirmed, the site accepted the
// deletion, and NotStored, the rows could not be updated afterwards. The closing block picks its
// messages from these two. A failed login returns earlier with a message of its own.
void TEliminaAnnunciotessivarno::Execute() {
  // Declared outside the try because the closing block shows the same text on screen that was
  // written to the rows.
  std::string deleted;
  try {
    const TessivarnoTimingValues& t = TessivarnoTiming();
    TessivarnoPause(t.DeletePauseMinMs, t.DeletePauseMaxMs);
    TessivarnoSession session(t.ReadTimeoutMs);
    switch (session.Open(Account)) {
      case TessivarnoLogin::Unreachable:
        platform::Synchronize([&] {
          ShowOnRows(kUnreachable, false);
          if (!StatusPanel.isNull()) ChiudiFormOperazioni(StatusPanel);
        });
        return;
      case TessivarnoLogin::Refused:
        platform::Synchronize([&] {
          platform::Message("Attenzione", kWrongLogin, platform::Icon::Warning);
          ShowAccountPage();
          if (!StatusPanel.isNull()) ChiudiFormOperazioni(StatusPanel);
        });
        return;
      case TessivarnoLogin::LoggedIn: break;
    }
    std::string ids;
    // Joins the remote ids with commas and no trailing one: 12 and 15 become "12,15".
    for (const TMyItem& item : Items) ids += (ids.empty() ? "" : ",") + item.RemoteId;
    Page = session.PostForm(kTessivarnoDeletePath, {{"page", "delete_all_selected"}, {"ids", ids}});
    Confirmed = session.LastStatus() >= 200 && session.LastStatus() <= 299 && TessivarnoDeleteConfirmed(Page);
    if (Confirmed) {
      deleted = TessivarnoDeletedText();
      // This inner try keeps a database error away from the outer catch, which sets Confirmed to
      // false and would report a failed deletion although the site has removed the items.
      try {
        DatabaseLockGuard lock;
        // One transaction covers all items, which is why a failure is reported below for the full
        // number of them.
        RunInTransaction(*Database, [&] {
          for (const TMyItem& item : Items)
            Database->Execute(
                "UPDATE table_tessivarno_annunci SET adid = '', datapubblicazione = '', pagina = '0', status = ? "
                "WHERE idannuncio = ?",
                {deleted, item.AdId});
        });
      } catch (const std::exception& e) {
        // The site deleted the items; their rows could not say so.
        AddLog(std::string("Eliminazione tessivarno confermata ma stato non salvato : ") + e.what());
        NotStored = true;
      }
    } else {
      AddLog("Eliminazione tessivarno non confermata : " + Page.substr(0, 300));
    }
  } catch (const std::exception& e) {
    Confirmed = false;
    AddLog(std::string("Eliminazione tessivarno : ") + e.what());
  }
  platform::Synchronize([&] {
    // Must be tested before the plain success below, since Confirmed is true in both cases. The
    // counters stay on screen because the stored rows were not changed.
    if (Confirmed && NotStored) {
      const std::string count = std::to_string(Items.size());
      ShowOnRows(kDeletedNotStored, false);
      EndStatusPanel(StatusPanel, "Operazione : Eliminazione degli annunci selezionati",
                     std::string("Status : Errore. ") + kClosing, "Dettagli : Stato non salvato per " + count +
                                                                      (Items.size() == 1 ? " annuncio" : " annunci"));
      platform::Message("Attenzione",
                        "Tessivarno ha eliminato " + (Items.size() == 1 ? std::string("1 annuncio") : count + " annunci") +
                            ", ma non è stato possibile salvarne lo stato nel database: la prossima verifica lo "
                            "aggiornerà.",
                        platform::Icon::Warning);
      return;
    }
    if (!Confirmed) {
      EndStatusPanel(StatusPanel, "Operazione : ATTENZIONE : Errore su eliminazione degli annunci selezionati",
               std::string("Status : Operazione Fallita. ") + kClosing,
               "Dettagli : ATTENZIONE Errore durante l'eliminazione!! ");
      return;
    }
    ShowOnRows(deleted, true);
    EndStatusPanel(StatusPanel, "Operazione : Eliminazione degli annunci selezionati",
             std::string("Status : Completata. ") + kClosing,
             "Dettagli : Annunci eliminati " + std::to_string(Items.size()));
  });
}

// --- publish ---------------------------------------------------------------------------------

namespace {

// The site's own refusal text is shown on the panel: at most this many characters of it.
constexpr std::size_t kMaxShownReason = 500;

}  // namespace

// Only the list text changes; the status stored for the ad is not written here.
void TPubblicaAnnunciotessivarno::CancelledStep() {
  TessivarnoSetListText(ListRow, AdId, kListStatusColumn, AdStatus::Cancelled);
}

// Common end for a publication that failed after the login, also used by Crashed. An empty reason
// is shown as "Err.KO". The panel is left open with retry and close enabled, and its closing
// countdown starts.
void TPubblicaAnnunciotessivarno::ShowError(const std::string& reason) {
  platform::Synchronize([&] {
    if (!Panel.isNull())
      Panel->SetStatus("Status : Errore di Pubblicazione -> " + (reason.empty() ? std::string("Err.KO") : reason),
                       true);
    // The lock is taken here because TessivarnoSetAdStatus takes none. With an empty remote id
    // that call changes the list row and writes nothing to the table, so the update below is what
    // stores the failure.
    DatabaseLockGuard lock;
    TessivarnoSetAdStatus(ListRow, AdId, AdStatus::PublishFailed, "", "", false);
    // A new ad is not on the site; an update that failed leaves the item online as it was,
    // so its row keeps its status and ids.
    if (!IsUpdate)
      Database->Execute("UPDATE table_tessivarno_annunci SET status = ? WHERE idannuncio = ?",
                        {AdStatus::PublishFailed, AdId});
    // Tested after the database write, so the failure is stored even when the user has already
    // closed the panel.
    if (Panel.isNull()) return;
    Panel->RiprovaBt->setEnabled(true);
    Panel->RiprovaBt->show();
    Panel->BtChiudi->setEnabled(true);
    Panel->BtChiudi->show();
    Panel->StartCloseCountdown();
  });
}

// One log line per failure, naming the ad and what failed.
void TPubblicaAnnunciotessivarno::LogFailure(const std::string& what) const {
  std::string line = DateTimeToDisplayText(EngineNow()) + " : Tessivarno, " +
                     (IsUpdate ? "modifica" : "pubblicazione") + " dell'annuncio " + AdId + " non riuscita : " + what;
  // The page itself may carry the item's secret or tokens: only its size is logged.
  if (!Page.empty()) line += " (risposta di " + std::to_string(Page.size()) + " byte)";
  AddLog(line);
}

// The login could not be completed, so no item was sent: the list shows the problem but the stored
// status stays. Both buttons are enabled before the automatic retry is considered, which leaves
// the user a way on when no retry starts.
void TPubblicaAnnunciotessivarno::Unreachable() {
  platform::Synchronize([&] {
    TessivarnoSetListText(ListRow, AdId, kListStatusColumn, "Impossibile connettersi a Tessivarno");
    LogFailure("impossibile connettersi a Tessivarno");
    if (Panel.isNull()) return;
    Panel->SetStatus("Status : Impossibile connettersi a Tessivarno, verifica la connessione.", true);
    Panel->RiprovaBt->setEnabled(true);
    Panel->RiprovaBt->show();
    Panel->BtChiudi->setEnabled(true);
    Panel->BtChiudi->show();
    // Comes last because it starts the publication again. A cancelled panel is not restarted, even
    // with RetryOnError set.
    if (RetryOnError && !Panel->Cancelled()) Panel->RiavviaPubblicazione();
  });
}

// Unlike Unreachable, this does not retry by itself, since the same credentials would be sent
// again. The user is told and taken to the account page; the stored status is not changed.
void TPubblicaAnnunciotessivarno::LoginRefused() {
  platform::Synchronize([&] {
    TessivarnoSetListText(ListRow, AdId, kListStatusColumn, AdStatus::PublishFailed);
    if (!Panel.isNull()) {
      Panel->SetStatus("Status : Dati di accesso errati!", true);
      Panel->RiprovaBt->setEnabled(true);
      Panel->RiprovaBt->show();
      Panel->BtChiudi->setEnabled(true);
      Panel->BtChiudi->show();
    }
    platform::Message("Attenzione",
                      "Sembra che i dati di accesso a Tessivarno non siano corretti, prova ad inserirli nuovamente.",
                      platform::Icon::Warning);
    ShowAccountPage();
  });
}

// Records the outcome of a sent item and returns true only when its id reached the database. An
// empty id means that the site confirmed nothing. The lambda writes to the local variable by
// reference, which works because Synchronize finishes before the return below.
bool TPubblicaAnnunciotessivarno::ReportResult(const std::string& id) {
  bool stored = false;
  platform::Synchronize([&] {
    DatabaseLockGuard lock;
    if (!id.empty()) {
      // Page must still hold the answer to the item form here, since the image names are taken
      // from it.
      const std::string images = TessivarnoAnswerImages(Page);
      stored = TessivarnoSetAdStatus(ListRow, AdId, AdStatus::ActivePrefix + DateTimeToDisplayText(EngineNow()),
                                     images, id, true);
      // Called only after the row was written: it ends the under-way mark, which has to stay while
      // the id is not stored.
      if (stored) ListingStored();
      // The panel is looked at after the store, so closing it early does not lose the id.
      if (Panel.isNull()) return;
      if (stored) {
        Panel->RiprovaBt->hide();
        return;
      }
      // The site holds the item but its row does not say so: not reported as done, and the
      // under-way mark stays.
      if (!IsUpdate) TessivarnoSetListText(ListRow, AdId, kListStatusColumn, kListingNotStoredRowText);
      Panel->SetStatus(ListingNotStoredPanelText("Tessivarno", id, "il database non è stato scritto"), true);
      Panel->BtChiudi->setEnabled(true);
      Panel->BtChiudi->show();
      return;
    }
    // Run reaches this with an update whose answer held no id; a new ad without an id has already
    // ended in ShowError.
    const std::string failed = "Si è verificato un errore! Guarda i LOG per informazioni.";
    TessivarnoSetAdStatus(ListRow, AdId, failed, "", "", false);
    if (!IsUpdate)
      Database->Execute("UPDATE table_tessivarno_annunci SET status = ? WHERE idannuncio = ?", {failed, AdId});
    if (!Panel.isNull()) {
      Panel->SetStatus("Status : " + failed, true);
      Panel->BtChiudi->setEnabled(true);
      Panel->BtChiudi->show();
      Panel->RiprovaBt->setEnabled(true);
      Panel->RiprovaBt->show();
    }
    LogFailure("il sito non ha restituito l'id dell'annuncio");
  });
  return stored;
}

// The detail goes to the log, while the panel shows just the general error.
void TPubblicaAnnunciotessivarno::Crashed(const std::string& what) {
  AddLog("ERRORE : " + what);
  ShowError("");
}

// Prepares the photos, logs in, reads the form page, uploads the photos and finally posts the
// item. The order matters: the form needs the token from the page and the names given by the
// uploads. Until the form is posted a failure or a cancel can simply stop the run; after it the
// result has to be recorded.
void TPubblicaAnnunciotessivarno::Run() {
  if (IsUpdate) WaitSeconds = 5;
  if (!Begin(IsUpdate ? "Aggiornamento annuncio in corso..." : "Creazione annuncio in corso...")) return;

  // The photos are prepared before the login, so the session does not sit idle meanwhile. They are
  // collected in a local vector and moved over on success; an error is reported and the
  // publication goes on with Photos as it was.
  if (WithPhotos) {
    try {
      const TessivarnoPhotoSettings& p = PhotoSettings;
      const PhotoOverlaySettings& o = p.Overlay;
      std::vector<std::string> photos;
      if (CaricaImmaginiBase64SuStringList(*Database, AdId, p.SellerName, photos, false, p.NameFlag, 30,
                                           p.NamePosition, p.Crypta, o.LogoFile, o.Opacity, o.SizeLevel, o.Alignment,
                                           o.BackgroundColour, o.BorderColour, o.TextColour, o.Percentage, o.FontName,
                                           p.LogoOnlyMain, false, 0, false, "", p.RandomPosition,
                                           p.RandomPositionNumber))
        Photos = std::move(photos);
    } catch (const std::exception& e) {
      platform::ReportCrash("TPubblicaAnnunciotessivarno", e.what());
    }
  }

  const TessivarnoTimingValues& t = TessivarnoTiming();
  TessivarnoSession session(t.ReadTimeoutMs);
  switch (session.Open(Account)) {
    case TessivarnoLogin::Unreachable: return Unreachable();
    case TessivarnoLogin::Refused: return LoginRefused();
    case TessivarnoLogin::LoggedIn: break;
  }
  platform::HttpClient& http = session.Client();
  http.SetAccept("*/*");
  http.SetHeader("Accept-Language", "it-IT,it;q=0.9");
  Step(50, IsUpdate ? "Aggiornamento annuncio..." : "Inserimento annuncio...");
  const std::string item_path = IsUpdate ? "/item/edit/" + RemoteId + "/" : std::string("/item/new");
  // The page is requested with the logged-in session, and its token and secret are copied out here
  // because Page is overwritten by the answer to the form.
  Page = session.Get(item_path);
  const std::string token = ExtractBetweenOrToEnd(Page, "name='octoken' value='", "'");
  const std::string secret = ExtractBetweenOrToEnd(Page, "name=\"secret\" value=\"", "\"");

  // The item's photos now on the site; they go only once the item holds the new ones.
  std::vector<std::pair<std::string, std::string>> old_photos;  // id, name
  if (IsUpdate && WithPhotos) {
    // Read before the uploads and the form, so the photos added by this run cannot be in the list
    // of those to delete. The answer is not put in Page.
    old_photos = TessivarnoItemPhotos(session.Get(item_path));
  }
  // Each photo has its own try, so one that fails is reported and the next is still attempted. By
  // then the item has been accepted, and a leftover photo must not turn that into a failure.
  const auto delete_old_photos = [&] {
    int count = 0;
    for (const auto& [photo_id, photo_name] : old_photos) {
      try {
        Step(Progress, "Eliminazione foto : " + std::to_string(++count));
        session.PostForm("/index.php?page=ajax&action=delete_image&id=" + photo_id + "&item=" + RemoteId +
                             "&code=" + photo_name + "&secret=",
                         {{"page", "ajax"},
                          {"action", "delete_image"},
                          {"id", photo_id},
                          {"item", RemoteId},
                          {"code", photo_name},
                          {"secrt", ""}});
      } catch (const std::exception& e) {
        platform::ReportCrash("TPubblicaAnnunciotessivarno", e.what());
      }
    }
  };

  std::vector<std::string> kept;
  if (WithPhotos) {
    int number = 0;
    for (const std::string& base64 : Photos) {
      // Counted before the empty check, so numbers follow the position in Photos: if the second
      // photo decodes to nothing, the third is still "Image3.jpg" and messages name it as number
      // 3.
      ++number;
      const std::string bytes = Base64DecodeString(base64);
      if (bytes.empty()) continue;
      const std::string file_name = "Image" + std::to_string(number) + ".jpg";
      platform::MultipartForm form;
      form.AddField("qquuid", NewRandomGuid(file_name, static_cast<long long>(bytes.size())));
      form.AddField("qqtotalfilesize", std::to_string(bytes.size()));
      form.AddBytes("qqfile", file_name, bytes, "image/jpeg");
      const platform::HttpResponse answer =
          http.PostMultipart(TessivarnoUrl("/index.php?page=ajax&action=ajax_upload"), form);
      // A failed request becomes an empty text, which lacks the success marker, so HTTP errors and
      // refusals by the site take the same path below.
      const std::string text = answer.Ok() ? answer.body : std::string();
      // One refused photo ends the whole publication. The form has not been sent yet, so nothing
      // has to be undone in the ad's row beyond the failure status.
      if (text.find("\"success\":true") == std::string::npos) {
        const std::string reason = "Attenzione! La foto numero " + std::to_string(number) +
                                   " ha un problema o potrebbe essere superiore a 2MB di grandezza!";
        Step(0, reason);
        return ShowError(reason);
      }
      // The site answers with its own name for the file, and the form must refer to that one: an
      // uploadName of "a1.jpg" becomes the line "ajax_photos[]=a1.jpg". The lines are held back
      // until the other fields are in place.
      kept.push_back("ajax_photos[]=" + ExtractBetweenOrToEnd(text, "\"uploadName\":\"", "\""));
      Step(Progress + 1, "Caricamento immagini " + std::to_string(number) + "/" + std::to_string(Photos.size()));
      // Tested after each upload, while stopping is still harmless because the item form has not
      // been posted.
      if (Cancelled()) {
        Step(0, "Operazione annullata dall'utente.");
        return CancelledEnd();
      }
    }
  }

  http.SetAccept("text/html; */*");
  http.SetMaxRedirects(1);
  // Works on a copy, so FormLines stays free of the token and the photo names, which belong to
  // this session.
  std::vector<std::string> lines = FormLines;
  lines.push_back("octoken=" + token);
  if (IsUpdate) {
    // An edit has to name the existing item and return the secret read from its page; a new item
    // has neither.
    lines.push_back("action=item_edit_post");
    lines.push_back("id=" + RemoteId);
    lines.push_back("secret=" + secret);
  } else {
    lines.push_back("action=item_add_post");
  }
  // Both are filled by the two lookups below and have to be ready before the field list is built.
  // They start empty.
  std::string country, region_id;
  TessivarnoRegionCode(Region, country);
  TessivarnoProvinceId(Region, StripLeadingZeros(Area), region_id);
  for (std::string line : {"scontoQZ=" + std::to_string(Discount), std::string("page=item"), "catId=" + CategoryId,
                           "contactName=" + ContactName, "contactEmail=" + Account.Email, "contactPhone=" + Phone,
                           "title[it_IT]=" + Title, "description[it_IT]=" + Description, "price=" + Price,
                           "countryId=" + country, "regionId=" + region_id, "cityId=" + StripLeadingZeros(Town),
                           std::string("qqfile=")})
    lines.push_back(std::move(line));
  for (const std::string& line : kept) lines.push_back(line);
  lines.push_back("photos[]=");
  // From here the site may hold the item: the under-way mark stays until its id is stored.
  ListingRequested();
  Page = session.PostForm(kTessivarnoIndexPath, FormFieldsFromLines(lines));

  // The item was sent: its result is recorded even when the panel was cancelled meanwhile.
  if (!IsUpdate) {
    // Sorts the answer to a new ad. A 302, or an answer with no usable id, fails without
    // ListingNotMade, because it does not prove that no item was made. Only the explicit "errore"
    // answer calls it. An update skips this block and is judged by its id alone.
    std::string reason;
    bool failed = true;
    if (session.LastStatus() == 302) reason = "Probabilmente già presente sul sito.";
    else if (Page.find("\"errore\"") != std::string::npos) {
      // The site's own refusal: no item was made.
      reason = Utf8Left(ExtractBetweenOrToEnd(Page, "\"errore\":\"", "\""), kMaxShownReason);
      ListingNotMade();
    }
    else if (Page.empty() || TessivarnoItemId(session.LastStatus(), Page).empty()) reason.clear();
    else failed = false;
    if (failed) {
      LogFailure(reason.empty() ? std::string("risposta del sito non riconosciuta") : reason);
      return ShowError(reason);
    }
  }
  // Only a whole answer of the site gives the item's id.
  const std::string id = TessivarnoItemId(session.LastStatus(), Page);
  // An id shows that the site accepted the form, so the old photos can go now. Without it they
  // stay, and the item online keeps its pictures.
  if (!id.empty() && !old_photos.empty()) delete_old_photos();
  // The final step is shown only when the id was stored; otherwise ReportResult has already put
  // its own message on the panel.
  if (ReportResult(id)) Step(100, "Operazione completata!");
}

// --- shop registration -----------------------------------------------------------------------

namespace {

void EnableRegistration(bool enabled) {
  if (OptionsService().EnableTessivarnoRegistration) OptionsService().EnableTessivarnoRegistration(enabled);
}

void EnableCopyFromSubito(bool enabled) {
  if (OptionsService().EnableTessivarnoCopyFromSubito) OptionsService().EnableTessivarnoCopyFromSubito(enabled);
}

constexpr const char* kRegisteredNotSaved =
    "Tessivarno ha accettato l'account, ma non è stato possibile salvarlo nel file delle impostazioni: al prossimo "
    "avvio i dati dell'account di Tessivarno saranno di nuovo modificabili.";

// False when the settings file could not be written.
bool MarkRegistered() {
  // Starts as false so that an exception, which is logged, counts as not saved.
  bool saved = false;
  try {
    IniFile ini(SettingsFilePath());
    ini.WriteBool("tessivarno", "registrato", true);
    saved = ini.Save();
  } catch (const std::exception& e) {
    AddLog(std::string("Registrazione Tessivarno non salvata : ") + e.what());
  }
  // The account can no longer be changed from the dialog: the fields read-only, both buttons
  // hidden (and enabled again for when they are shown).
  EnableRegistration(true);
  EnableCopyFromSubito(true);
  if (OptionsService().SetTessivarnoRegistered) OptionsService().SetTessivarnoRegistered(true);
  return saved;
}

}  // namespace

// Posts without calling Open first, because the account to log in with is only being created. The
// answer is a single code word that ShowResult interprets on the user-interface thread.
void Ttessivarno_Registrazione::Execute() {
  try {
    TessivarnoSession session(TessivarnoTiming().VerifyReadTimeoutMs);
    Answer = session.PostForm("/api_user.php", {{"page", "registration"},
                                                {"email", Email},
                                                {"shop", ShopName},
                                                {"password", Password},
                                                {"name", Seller},
                                                {"phone", Phone}});
    // An error status empties the answer, so the text of an error page is not compared with the
    // code words and the general error is shown.
    if (session.LastStatus() < 200 || session.LastStatus() > 299) Answer.clear();
  } catch (const std::exception& e) {
    platform::ReportCrash("Ttessivarno_Registrazione", e.what());
    Answer.clear();
  }
  // Nothing may escape from the dialog code into the worker, so whatever ShowResult throws ends
  // here.
  platform::Synchronize([&] {
    try {
      ShowResult();
    } catch (...) {
    }
  });
}

// The answer must equal a code word exactly: "OKREG" followed by anything else would fall through
// to the last branch. Branches that leave the account unregistered enable the registration button
// again so that the user can correct the data and retry.
void Ttessivarno_Registrazione::ShowResult() {
  const auto warn = [](const std::string& text) { platform::Message("Attenzione", text, platform::Icon::Warning); };
  const auto both_enabled = [] {
    EnableRegistration(true);
    EnableCopyFromSubito(true);
  };
  if (Answer == "OKREG") {
    if (!MarkRegistered()) {
      // The site holds the shop; the settings file does not say so.
      warn(kRegisteredNotSaved);
      // Leaves before the confirmation and before Salvataggio, so success is not announced for a
      // registration that the settings file does not hold.
      return;
    }
    platform::Message("Conferma",
                      "La registrazione è avvenuta con successo!\r\nRicorda di effettuare la \"Verifica tutti gli "
                      "annunci\" per poter fare il login e pubblicare su Tessivarno!",
                      platform::Icon::Information);
    if (OptionsService().Salvataggio) OptionsService().Salvataggio();
    if (!MarkRegistered()) warn(kRegisteredNotSaved);  // kept whatever the save wrote
  } else if (Answer == "SHOPEXISTS") {
    warn("Un negozio con questo nome è già presente su Tessivarno, scegline un altro!");
    both_enabled();
  } else if (Answer == "REG_QUERY_ERROR") {
    warn("Si è verificato un errore, riprova tra qualche minuto. [#Err0001]");
    both_enabled();
  } else if (Answer == "REG_ERROR") {
    warn("Si è verificato un errore, riprova tra qualche minuto. [#Err0002]");
    both_enabled();
  } else if (Answer == "ALREADY") {
    warn("Questa email è già registrata su Tessivarno, puoi accedere semplicemente inserendo i dati di login.");
    // An address the site already knows counts as registered, so the flag is written as after a
    // new registration, but without the confirmation or Salvataggio.
    if (!MarkRegistered()) warn(kRegisteredNotSaved);
  } else if (Answer == "NOTEXISTS") {
    warn("Questa email non risulta registrata su Brivolampex. Contattaci per maggiori informazioni.");
    EnableRegistration(true);
  } else if (Answer == "ALLREQUIRED") {
    warn("Non hai inserito tutti i dati necessari per completare la registrazione!");
    EnableRegistration(true);
  } else {
    warn("Si è verificato un errore, riprova tra qualche minuto. [#Err0003]");
    EnableRegistration(true);
  }
}
