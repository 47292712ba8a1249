/*
 * Publishes, verifies, deactivates and reactivates ads on Idealista, keeps its contacts in step
 * with the local agents table and fills the window that matches remote properties to ads. Each
 * worker builds "name=value" lines, sends them through IdealistaDispatchAction and judges the
 * answer before it changes a local table or reports success. Widgets are reached only inside
 * platform::Synchronize or platform::Queue, and windows are held by pointers that are tested for
 * null because the user may close them meanwhile. The verify run and the matching list share the
 * cached active-property answer: either can fill it, and the matching list reads it before asking
 * the portal.
 */
#include "portals/api/idealista_threads.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

#include "core/database.h"
#include "core/ad_status.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/random.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "portals/api/api.h"
#include "portals/api/idealista_json.h"
#include "publishing/engine_timing.h"
#include "publishing/form_abbina.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "publishing/publish_queue.h"
#include "publishing/run_rows.h"
#include "publishing/services.h"
#include "publishing/upload_photos.h"

namespace {

constexpr size_t kMaxShownAnswer = 1500;

void SetLabel(QLabel* label, const std::string& text) {
  if (label != nullptr) label->setText(QString::fromStdString(text));
}

// The cut keeps long answers from flooding the panel: 1501 bytes come out as the first 1500
// followed by three dots, while 1500 bytes stay whole.
std::string Shown(const std::string& text) {
  return text.size() > kMaxShownAnswer ? text.substr(0, kMaxShownAnswer) + "..." : text;
}

// The psx line comes first, and callers rely on that: they insert their action line at begin() +
// 1, right behind it. The e-mail and the phone each appear under two names, with the same value.
IdealistaActionList AccountLines(const IdealistaSettings& s) {
  return {IdealistaPsxLine(), "email_idealista=", "email=" + s.Email, "telefono=" + s.Phone, "codice=" + s.FeedKey,
          "accessemail=" + s.Email, "accesstelefono=" + s.Phone};
}

// The image address the uploader answered: one http(s) address and nothing else.
bool IsImageAddress(const std::string& text) {
  // The prefix test is case-sensitive and anchored at position 0, so the caller trims the answer
  // first; otherwise a leading blank or line break would fail a good address.
  if (text.size() > 2000 || !(text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0)) return false;
  // The cast matters where char is signed: a byte of 0x80 or more would be negative, count as
  // below a blank and be refused. With it, only control characters, blanks and the listed
  // delimiters are refused.
  return std::none_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '<' || c == '>' || c == '\\';
  });
}

void FinishPanel(QPointer<TForm_Status> panel, const std::string& operation, const std::string& status,
                 const std::string& details) {
  // A closed panel makes this a no-op. It touches widgets, so callers run it inside Synchronize.
  // An empty operation keeps the heading already shown, while the other two labels are always
  // overwritten before the closing countdown starts.
  if (panel.isNull()) return;
  if (!operation.empty()) SetLabel(panel->Operazione, operation);
  SetLabel(panel->Status, status);
  SetLabel(panel->StatusEliminazioni, details);
  panel->StartClose();
}

void ReloadIfShown(const std::string& tag) {
  // Reloads only when the main list is showing the portal of this tag, so a run that ends after
  // the user has moved to another portal does not disturb that list.
  if (tag == CurrentPortal && MainWindowService().CaricaLista) MainWindowService().CaricaLista(ListReload{});
}

}  // namespace

// --- publish ---------------------------------------------------------------------------------

void TPubblicaAnnuncioidealista::CancelledStep() {
  DatabaseLockGuard lock;
  IdealistaSetRowStatus(ListRow, AdId, AdStatus::Cancelled);
}

// Common end of a failed publication, with two outcomes chosen by PropertyStored. Before the id is
// stored, the row reads as failed. After that, the row keeps the stored status and the panel is
// switched to an update with photos, so a retry completes the existing property instead of
// creating another. Without with_text, Answer stays empty: the panel shows only the fixed sentence
// and no debug window opens.
void TPubblicaAnnuncioidealista::Fail(const IdealistaAnswer& answer, bool with_text) {
  Answer = with_text ? IdealistaCodeText(answer) : std::string();
  AddLog("Idealista, annuncio " + AdId + " : errore di pubblicazione (" + std::to_string(answer.Code) + ") " +
         Shown(answer.Text).substr(0, 300));
  platform::Synchronize([&] {
    if (Settings.Debug && !Answer.empty()) IdealistaShowLog(Answer);
    DatabaseLockGuard lock;
    if (PropertyStored) {
      // The property is online without its photos: the row shows what is stored, and
      // "Riprova" goes on as an update that sends the photos.
      IdealistaSetRowStatus(ListRow, AdId, StoredStatus, true);
      ShowFailedPanel("Status : Errore di Pubblicazione." + Shown(Answer) +
                          "\nL'immobile è stato creato su idealista ma le foto non sono state caricate: premi "
                          "Riprova per caricarle.",
                      true, false);
      if (!Panel.isNull()) {
        Panel->IsUpdate = true;
        Panel->WithPhotos = true;
      }
      return;
    }
    IdealistaSetRowStatus(ListRow, AdId, AdStatus::PublishFailed);
    ShowFailedPanel("Status : Errore di Pubblicazione." + Shown(Answer), true, false);
  });
}

// Builds a fresh list for the calls that follow the property request, so PropertyId must already
// be set. The action stands ahead of ActionLines because IdealistaActionValue takes the first line
// of a name. Callers may append their own lines, such as imageid, without affecting later calls.
IdealistaActionList TPubblicaAnnuncioidealista::Lines(const std::string& action) const {
  IdealistaActionList lines = {IdealistaPsxLine(), "action=" + action};
  for (const std::string& line : ActionLines) lines.push_back(line);
  lines.push_back("propertyid=" + PropertyId);
  lines.push_back("accessemail=" + Settings.Email);
  lines.push_back("accesstelefono=" + Settings.Phone);
  return lines;
}

namespace {

// An answer that says no property was made: the request never left (no token, no feed key),
// or idealista's own refusal as JSON. A lost or unreadable answer says nothing.
bool NoPropertyMade(const IdealistaAnswer& a) {
  if (a.ConnectionFailed) return false;
  const IdealistaJson j = IdealistaParse(a.Text);
  // An HTML page sent with status 403 stops here: it is not a JSON object, so it does not prove
  // that idealista itself refused. The property then still counts as possibly made.
  if (!j.is_object()) return false;
  if (a.Code == 0) return IdealistaMember(j, "error") != nullptr;
  if (a.Code >= 400 && a.Code < 500) return true;
  // Status 200 with success false is a refusal. Status 200 without a success member gives "",
  // which differs from "false" and proves nothing; a 500 fails both range tests and is treated the
  // same way.
  return a.Code >= 200 && a.Code < 300 && IdealistaJsonValue(j, "success") == "false";
}

}  // namespace

// idealista holds the property but its id could not be stored: no success, no Riprova (it
// would make a second property), and the row says it may be online.
void TPubblicaAnnuncioidealista::FailPropertyNotStored(const std::string& why) {
  const std::string text = ListingNotStoredPanelText("idealista", PropertyId, why);
  AddLog("Idealista, annuncio " + AdId + " : " + text);
  platform::Synchronize([&] {
    IdealistaSetRowStatus(ListRow, AdId, kListingNotStoredRowText);
    ShowFailedPanel(text, false, false);
    if (Panel.isNull()) return;
    Panel->RiprovaBt->hide();
    Panel->MuoviFormAtBottom();
  });
}

// The property exists on the portal from here on: its id is kept at once, so that a later
// failure (images) never leads to a second property for the same ad.
bool TPubblicaAnnuncioidealista::StorePropertyId(std::string& why) {
  // Taken once, so that the table and StoredStatus carry the same text even if the clock moves on
  // during the transaction.
  const std::string status = IdealistaActiveText();
  const std::string now = DateTimeToDbText(EngineNow());
  try {
    // The update covers an ad that already has a row; when it changes none, the insert creates
    // one. Both run in one transaction, so an error leaves neither half behind.
    RunInTransaction(*Database, [&] {
      Database->Execute(
          "UPDATE table_idealista_annunci SET status = ?, pagina = '1', visite = '0', adid = ?, datapubblicazione = ? "
          "WHERE idannuncio = ?",
          {status, PropertyId, now, AdId});
      if (Database->RowsChanged() == 0)
        Database->Execute(
            "INSERT INTO table_idealista_annunci (idannuncio, status, categoria, adid, datapubblicazione, pagina, "
            "visite, agente) VALUES (?, ?, '', ?, ?, '1', '0', '')",
            {AdId, status, PropertyId, now});
    });
    // Set only after the transaction has ended without an exception, because Fail shows this text
    // as what the table holds.
    StoredStatus = status;
    return true;
  } catch (const std::exception& e) {
    // The log line carries both the ad and the property id, so the pair is still on record when
    // the table could not take it.
    AddLog("Idealista, annuncio " + AdId + " pubblicato con id " + PropertyId + " ma non salvato : " + e.what());
    why = e.what();
    return false;
  }
}

void TPubblicaAnnuncioidealista::Crashed(const std::string& what) {
  // The exception text is escaped into an error object with code 0, the same form as the local
  // refusals in Run, and goes through Fail. A crash during the photo steps of a new ad therefore
  // still shows the property as stored.
  Fail({std::string("{\"error\":\"") + IdealistaJsonEscape(what) + "\"}", 0, ""});
}

// The order limits what a failure can leave behind. Photos are prepared before any request, so a
// problem there leaves the portal untouched. Then the property is sent, its id is stored, and only
// afterwards are images uploaded, attached and the old ones removed. Each failing step returns at
// once through Fail or FailPropertyNotStored.
void TPubblicaAnnuncioidealista::Run() {
  if (!Begin()) return;

  // A new property always gets its photos; an update only with WithPhotos. Otherwise neither the
  // photo preparation nor any image request runs, and the images on the portal stay as they are.
  const bool replace_images = !IsUpdate || WithPhotos;
  if (replace_images) {
    const IdealistaPhotoSettings& p = Settings.Photos;
    const PhotoOverlaySettings& o = p.Overlay;
    if (!CaricaImmaginiBase64SuStringList(*Database, AdId, p.CompanyName, Photos, false, p.NameFlag, 0, p.NamePosition,
                                          p.Crypta, o.LogoFile, o.Opacity, o.SizeLevel, o.Alignment,
                                          o.BackgroundColour, o.BorderColour, o.TextColour, o.Percentage, o.FontName,
                                          p.LogoOnlyMain, false, 0, false, "", p.RandomPosition,
                                          p.RandomPositionNumber))
      return Fail({"{\"error\":\"Impossibile preparare le foto dell'annuncio\"}", 0, ""});
  }

  // The property.
  if (IsUpdate && IdealistaLeadingDigits(RemoteId).empty())
    return Fail({"{\"error\":\"Annuncio senza id Idealista, impossibile aggiornare\"}", 0, ""});
  // For an update with RemoteId "123}" the marker is "propertyId":123, with its trailing comma,
  // ready to stand before the next member of the JSON body. For a new property it is empty, so the
  // placeholder simply disappears.
  const std::string marker = IsUpdate ? "\"propertyId\":" + IdealistaLeadingDigits(RemoteId) + "," : std::string();
  IdealistaActionList lines = {IdealistaPsxLine(), IsUpdate ? "action=updatelisting" : "action=newlisting"};
  if (IsUpdate) lines.push_back("propertyid=" + IdealistaLeadingDigits(RemoteId));
  for (std::string& line : ActionLines) {
    // The search resumes behind the inserted marker, so inserted text is never scanned again; with
    // an empty marker it resumes at the same position. The replacement is made in ActionLines
    // itself, so the later calls built by Lines also carry the resolved text.
    for (size_t at = line.find(kIdealistaPropertyIdPlaceholder); at != std::string::npos;
         at = line.find(kIdealistaPropertyIdPlaceholder, at + marker.size()))
      line.replace(at, std::string(kIdealistaPropertyIdPlaceholder).size(), marker);
  }
  Step(45, IsUpdate ? "Aggiornamento annuncio..." : "Inserimento annuncio...");
  IdealistaPause(50, 499);
  for (const std::string& line : ActionLines) lines.push_back(line);
  lines.push_back("accessemail=" + Settings.Email);
  lines.push_back("accesstelefono=" + Settings.Phone);
  // From here idealista may hold the property: the under-way mark stays until its id is stored.
  ListingRequested();
  IdealistaAnswer answer = IdealistaDispatchAction(lines);
  // Success needs three things together: a 2xx status, success read as "true" and an object with a
  // propertyId. A 200 that lacks the id is handled as a failure.
  const IdealistaJson saved = IdealistaParse(answer.Text);
  if (answer.Code < 200 || answer.Code > 299 || IdealistaJsonValue(saved, "success") != "true" ||
      IdealistaObjectsWith(saved, "propertyId").empty()) {
    // Only an answer that proves nothing was created lifts the under-way mark. After a timeout or
    // an unreadable reply it stays, because the property may exist.
    if (NoPropertyMade(answer)) ListingNotMade();
    return Fail(answer);
  }
  // An update keeps the id it was started with and ignores the one in the answer; a new property
  // takes the first propertyId found. Only leading digits count, so an id that starts with a
  // letter ends up empty and fails below.
  PropertyId = IdealistaLeadingDigits(IsUpdate ? RemoteId : IdealistaJsonValue(saved, "propertyId"));
  if (PropertyId.empty()) {
    platform::Synchronize([&] {
      DatabaseLockGuard lock;
      IdealistaSetRowStatus(ListRow, AdId, AdStatus::PublishNoId);
    });
    return Fail(answer);
  }
  if (!IsUpdate) {
    RemoteId = PropertyId;
    std::string why;
    PropertyStored = StorePropertyId(why);
    if (!PropertyStored) return FailPropertyNotStored(why);
  }
  ListingStored();

  Step(70, "Controllo ed inserimento immagini annuncio...");
  // One nine-digit number is drawn per run, and every photo of the run is sent to the uploader
  // with that same folder.
  const long long folder = RandomInRange(100000000, 999999999);
  IdealistaPause(250, 999);
  if (replace_images) {
    // The property keeps its images until the new ones are attached: the old ones are listed
    // first and removed one by one only after the attach was confirmed.
    std::vector<std::string> old_images;
    // A property created a moment ago has no earlier images to replace, so only an update asks for
    // them. If the list cannot be read whole, the run ends before anything is uploaded or removed.
    if (IsUpdate) {
      IdealistaAnswer listed = IdealistaDispatchAction(Lines("imagelist"));
      if (!IdealistaWholeAnswerOk(listed)) return Fail(listed);
      // The parsed document needs its own variable: IdealistaObjectsWith returns pointers into it,
      // which the loop below follows.
      const IdealistaJson images = IdealistaParse(listed.Text);
      for (const IdealistaJson* image : IdealistaObjectsWith(images, "imageId")) {
        // Ids are reduced to digits, and an id listed twice is kept once, so each image is deleted
        // with a single request. An entry without a numeric id is skipped.
        const std::string id = IdealistaLeadingDigits(IdealistaValueText(IdealistaMember(*image, "imageId")));
        if (!id.empty() && std::find(old_images.begin(), old_images.end(), id) == old_images.end())
          old_images.push_back(id);
      }
    }
    std::vector<std::string> addresses;
    int progress = 70;
    for (size_t i = 0; i < Photos.size(); ++i) {
      const std::string jpeg = Base64DecodeString(Photos[i]);
      // The index starts at 0 and is not padded: the third photo of ad 57 becomes
      // MAIN_57_IMG0002.jpg and the eleventh MAIN_57_IMG00010.jpg.
      const std::string name = "MAIN_" + AdId + "_IMG000" + std::to_string(i) + ".jpg";
      IdealistaAnswer up = IdealistaUploadImages(jpeg, name, folder);
      IdealistaPause(50, 149);
      const std::string address = TrimText(up.Text);
      if (up.Code < 200 || up.Code > 299 || !IsImageAddress(address)) {
        // The uploader's own text is replaced by a message naming the photo, counted from 1 as the
        // user sees it. The status code stays in the answer and so still reaches the log.
        up.Text = "{\"error\":\"Caricamento immagine " + std::to_string(i + 1) + " non riuscito\"}";
        return Fail(up);
      }
      addresses.push_back(address);
      Step(++progress, "Caricamento immagini " + std::to_string(i + 1) + "/" + std::to_string(Photos.size()));
    }
    Step(90, "Aggiornamento immagini annuncio...");
    // A failed upload has already returned, so an empty list here means that the ad has no photos.
    // For an update that removes the property's images; for a new property no image request is
    // sent.
    if (!addresses.empty()) {
      // Gives {"images":[{"label":"unknown","url":"..."}]} with one entry per photo in upload
      // order; dump() takes care of the escaping.
      nlohmann::ordered_json images = {{"images", nlohmann::ordered_json::array()}};
      for (const std::string& a : addresses) images["images"].push_back({{"label", "unknown"}, {"url", a}});
      IdealistaActionList add = {IdealistaPsxLine(), "action=newimage"};
      // Only the feed key is taken over from ActionLines. IdealistaActionValue returns the first
      // line of a name, so copying them all could put another json line ahead of the image list.
      for (const std::string& line : ActionLines)
        if (line.rfind("codice=", 0) == 0) add.push_back(line);
      add.push_back("propertyid=" + PropertyId);
      add.push_back("json=" + images.dump());
      add.push_back("accessemail=" + Settings.Email);
      add.push_back("accesstelefono=" + Settings.Phone);
      IdealistaAnswer added = IdealistaDispatchAction(add);
      if (!IdealistaWholeAnswerOk(added)) return Fail(added);
      // Now the old ones go; one the attach already replaced answers 404.
      for (const std::string& image : old_images) {
        IdealistaActionList remove = Lines("deleteimage");
        remove.push_back("imageid=" + image);
        IdealistaAnswer removed = IdealistaDispatchAction(remove);
        if (removed.Code != 404 && !IdealistaWholeAnswerOk(removed)) return Fail(removed);
      }
    } else if (IsUpdate) {
      // The ad has no photos any more: the property's go too.
      IdealistaAnswer removed = IdealistaDispatchAction(Lines("deleteimages"));
      if (!IdealistaWholeAnswerOk(removed)) return Fail(removed);
    }
  }

  Step(100, "Operazione completata!");
  platform::Synchronize([&] {
    DatabaseLockGuard lock;
    IdealistaSetRowStatus(ListRow, AdId, IdealistaActiveText(), true);
  });
}

// --- verify ----------------------------------------------------------------------------------

namespace {

// The list of an answer that read none.
const IdealistaListedProperties& NoListedProperties() {
  // A static object lets the caller bind a reference that outlives the expression. Its Readable is
  // false, so an answer without Listed takes the same path as a list that could not be read.
  static const IdealistaListedProperties none;
  return none;
}

}  // namespace

void TVerificaTuttiidealista::Execute() {
  // The run works by marking. Rows are first set to Verifying, each property of the list then
  // gives its row a final status, and whatever still reads Verifying was not on the portal. This
  // object keeps the previous values until Done or Restore.
  RunRows marked("table_idealista_annunci", {{"pagina", "0"}});
  std::string warning;
  bool failed = false, unnamed = false;
  try {
    constexpr const char* kWhere =
        " WHERE status NOT LIKE ? AND status NOT LIKE ?";
    const std::string review = AdStatus::LikeStart(AdStatus::InReviewStem);
    const std::string ready = AdStatus::LikeAnywhere(AdStatus::Ready);
    // Both statements use the same condition and parameters inside one transaction, so the rows
    // remembered are exactly the rows overwritten. Ads in review or ready to publish are left out
    // and cannot be taken for missing later.
    RunInTransaction(*Database, [&] {
      marked.KeepWhere(kWhere, {review, ready});
      Database->Execute(std::string("UPDATE table_idealista_annunci SET pagina = '0', status = ?") + kWhere,
                        {AdStatus::Verifying, review, ready});
    });
    IdealistaPause(500, 500);
    IdealistaActionList lines = AccountLines(Settings);
    lines.insert(lines.begin() + 1, "action=itemlist");
    lines.push_back("status=active");
    IdealistaAnswer answer = IdealistaDispatchAction(lines);
    if (answer.Text.empty() || answer.ConnectionFailed) {
      failed = true;
      warning = IdealistaListFailureText(answer, "l'elenco degli annunci");
    } else if (!IdealistaOperationOk(answer.Text)) {
      // No warning is set here, so no message box appears: the user sees the error panel, the log
      // gets the shortened answer, and debug mode opens the full text.
      failed = true;
      const std::string text = IdealistaCodeText(answer);
      AddLog("Verifica Idealista : " + Shown(answer.Text).substr(0, 300));
      if (Settings.Debug) platform::Synchronize([&] { IdealistaShowLog(text); });
    } else if (const IdealistaListedProperties& list = answer.Listed ? *answer.Listed : NoListedProperties();
               !list.Readable || list.Total > list.Properties.size()) {
      // A list that cannot be read whole changes no status.
      failed = true;
      warning = list.Readable ? "L'elenco degli annunci di Idealista è troppo lungo (" + std::to_string(list.Total) +
                                    " immobili): la verifica non è stata eseguita."
                              : "Risposta di Idealista non valida: la verifica non è stata eseguita.";
      AddLog("Verifica Idealista : " + warning);
    } else {
      // Reached only by a list that was read whole and within the limit, so the matching window
      // does not get a partial answer from this run.
      IdealistaActiveListCacheSet(answer.Text);
      if (Settings.Debug) {
        const std::string text = IdealistaCodeText(answer);
        platform::Synchronize([&] { IdealistaShowLog(text); });
      }
      // Computed once, so that all ads found active in this run show the same time.
      const std::string active = IdealistaActiveText();
      // The list was read before the transaction, in one pass: the lock is held for the writes.
      RunInTransaction(*Database, [&] {
        for (const IdealistaJson& property : list.Properties) {
          const std::string id = IdealistaPropertyId(property);
          const std::string state = TrimText(IdealistaValueText(IdealistaMember(property, "state")));
          ++Count;
          // A pending property counts as active. A property dropped for quality gets its own text,
          // and any other state, including a missing one, reads as in review or inactive.
          const std::string status = (state == "active" || state == "pending") ? active
                                     : state == "dropped_by_quality"             ? AdStatus::ActiveDroppedByQuality
                                                                                 : AdStatus::InReviewOrInactive;
          if (!id.empty())
            Database->Execute("UPDATE table_idealista_annunci SET status = ?, pagina = '1', visite = '-' WHERE adid = ?",
                              {status, id});
          else
            unnamed = true;
          // The panel follows every hundredth property and the last one.
          if (Count % 100 != 0 && Count != static_cast<int>(list.Properties.size())) continue;
          // The count and the panel pointer are copied because the queued function can run after
          // the loop has moved on. Queue is used instead of Synchronize so that the open
          // transaction does not wait for the window. With 250 properties the panel is updated at
          // 100, 200 and 250.
          const int count = Count;
          QPointer<TForm_Status> panel = Panel;
          platform::Queue([panel, count] {
            if (panel.isNull()) return;
            SetLabel(panel->Status, "Status : Verifica annuncio " + std::to_string(count));
            SetLabel(panel->StatusEliminazioni, "Dettagli : In elaborazione");
          });
        }
        // An entry without its id may be any ad: then no ad counts as missing from the list.
        if (unnamed) return;
        // This must come after the loop: only then does Verifying mean that no listed property
        // matched the row.
        Database->Execute(
            "UPDATE table_idealista_annunci SET status = ?, datapubblicazione = '' WHERE status = ?",
            {AdStatus::InReviewOrInactive, AdStatus::Verifying});
        marked.Done();
      });
      // The statuses of the named properties stay written, and the rows still waiting get their
      // old values back. The run does not count as failed: the panel reports completion and the
      // warning explains the gap.
      if (unnamed) {
        marked.Restore("Verifica Idealista");
        warning =
            "L'elenco di Idealista contiene immobili senza un id valido: gli annunci non trovati nell'elenco non sono "
            "stati segnati come non attivi.";
        AddLog("Verifica Idealista : " + warning);
      }
    }
  } catch (const std::exception& e) {
    AddLog(std::string("Verifica Idealista : ") + e.what());
    failed = true;
  }
  // A failed run leaves no row "in corso": the marked rows get back what they had.
  if (failed) marked.Restore("Verifica Idealista");
  // Runs after success and failure alike, because a failed run has also rewritten and restored
  // rows that the list may be showing.
  platform::Synchronize([&] {
    if (!warning.empty()) platform::Message("Attenzione", warning, platform::Icon::Warning);
    // The main list goes back to its first page.
    if (MainWindowService().SetListaPage) MainWindowService().SetListaPage(1);
    if (!Panel.isNull()) ReloadIfShown(Panel->PortalTag);
    if (failed)
      FinishPanel(Panel, "Operazione : Errore nella verifica degli annunci.",
                  "Status : Errore. Questa finestra si chiuderà tra 3 secondi.", "Dettagli : Errore");
    else
      FinishPanel(Panel, "Operazione : Verifica tutti gli annunci (" + std::to_string(Count) + ")",
                  "Status : Completata. Questa finestra si chiuderà tra 3 secondi.", "Dettagli : Completato");
  });
}

// --- deactivate and reactivate -----------------------------------------------------------------

void TAttivaDisattivaAnnunciidealista::Execute() {
  bool failed = false;
  try {
    IdealistaPause(500, 999);
    // Items are handled one at a time, portal first and table second, and the first refusal ends
    // the run. Index is a member and not a loop variable because the clean-up below needs the
    // position of the first item not completed.
    for (Index = 0; Index < static_cast<int>(Items.size()); ++Index) {
      const TMyItem& item = Items[Index];
      IdealistaActionList lines = AccountLines(Settings);
      // Fixed positions put action, active and propertyid directly behind the psx line, in that
      // order.
      lines.insert(lines.begin() + 1, "action=itemactive");
      lines.insert(lines.begin() + 2, Reactivate ? "active=true" : "active=false");
      lines.insert(lines.begin() + 3, "propertyid=" + item.RemoteId);
      IdealistaAnswer answer = IdealistaDispatchAction(lines);
      if (Settings.Debug) {
        const std::string text = IdealistaCodeText(answer);
        platform::Synchronize([&] { IdealistaShowLog(text); });
      }
      // Only a whole answer of success: an error status or a cut body proves nothing.
      if (!IdealistaWholeAnswerOk(answer)) {
        failed = true;
        AddLog("Idealista, annuncio " + item.AdId + (Reactivate ? " : riattivazione" : " : eliminazione") +
               " non riuscita (" + std::to_string(answer.Code) + ")");
        break;
      }
      const std::string shown = IdealistaShortDateTime();
      RunInTransaction(*Database, [&] {
        // Reactivation writes a new publication date, page 1 and zero visits; deactivation clears
        // all three. The row is addressed by its local id, not by the portal's.
        if (Reactivate)
          Database->Execute(
              "UPDATE table_idealista_annunci SET status = ?, datapubblicazione = ?, pagina = '1', visite = '0' "
              "WHERE id = ?",
              {AdStatus::ActivePrefix + shown, DateTimeToDbText(EngineNow()), item.LocalId});
        else
          Database->Execute(
              "UPDATE table_idealista_annunci SET status = ?, datapubblicazione = '', pagina = '', visite = '' "
              "WHERE id = ?",
              {std::string(AdStatus::DeletedPrefix) + shown, item.LocalId});
      });
      const std::string position = std::to_string(Index + 1) + "/" + std::to_string(Items.size());
      platform::Synchronize([&] {
        IdealistaSetRowStatus(item.Row, item.AdId, "");
        if (Panel.isNull()) return;
        SetLabel(Panel->Status, Reactivate ? "Status : Riattivazione in corso..." : "Status : Eliminazione in corso...");
        SetLabel(Panel->StatusEliminazioni, (Reactivate ? "Dettagli : Riattivazione annuncio "
                                                        : "Dettagli : Eliminazione annuncio ") + position);
      });
    }
  } catch (const std::exception& e) {
    AddLog(std::string("Idealista, attivazione : ") + e.what());
    failed = true;
  }
  if (failed) {
    // The items not done keep their property id and no longer read "in corso".
    const std::string left = Reactivate ? AdStatus::InReviewOrInactive : AdStatus::CannotDelete;
    // With five items and a failure at the third, Index is 2: the last three are relabelled and
    // the first two keep their new status. The status condition spares rows that are no longer in
    // progress. An error here is swallowed so that the restore and the closing panel still follow.
    try {
      RunInTransaction(*Database, [&] {
        for (size_t i = static_cast<size_t>(std::max(Index, 0)); i < Items.size(); ++i)
          Database->Execute("UPDATE table_idealista_annunci SET status = ? WHERE id = ? AND status IN (?, ?)",
                            {left, Items[i].LocalId, AdStatus::Deleting, AdStatus::Reactivating});
      });
    } catch (...) {
    }
    Marked.Restore("Eliminazione Idealista");
    platform::Synchronize([&] {
      FinishPanel(Panel, Reactivate ? "Operazione : Errore in riattivazione." : "Operazione : Errore in eliminazione.",
                  "Status : Errore. Questa finestra si chiuderà tra 3 secondi.", "Dettagli : Errore");
    });
    return;
  }
  Marked.Restore("Eliminazione Idealista");
  platform::Synchronize([&] {
    if (!Panel.isNull()) ReloadIfShown(Panel->PortalTag);
    FinishPanel(Panel, Reactivate ? "Operazione : Riattivazione completata." : "Operazione : Eliminazione completata.",
                "Status : Completata. Questa finestra si chiuderà tra 3 secondi.", "Dettagli : Completato");
  });
}

// --- agents ------------------------------------------------------------------------------------

void TManageUseridealista::Execute() {
  // One request serves every agent action, and the table follows only after the portal has
  // accepted it. A refusal, an answer without a list or an exception ends as ErrorText, which the
  // closing block shows.
  try {
    IdealistaActionList lines = {IdealistaPsxLine(),
                                 "email=" + Settings.Email,
                                 "telefono=" + Settings.Phone,
                                 "email_idealista=nd",
                                 "codice=" + Settings.FeedKey,
                                 "action=" + Action,
                                 "nome=" + FirstName,
                                 "cognome=" + LastName,
                                 "emailidealista=" + Email,
                                 "phone=" + Phone};
    if (!ContactId.empty()) lines.push_back("contactid=" + ContactId);
    lines.push_back("accessemail=" + Settings.Email);
    lines.push_back("accesstelefono=" + Settings.Phone);
    IdealistaAnswer answer = IdealistaDispatchAction(lines);
    if (Settings.Debug) {
      const std::string text = IdealistaCodeText(answer);
      platform::Synchronize([&] { IdealistaShowLog(text); });
    }
    // Only a whole JSON answer that reports no error counts: an error page or a cut list must
    // not empty the agents.
    const IdealistaJson reply = IdealistaParse(answer.Text);
    // A missing success member is accepted, since it reads as "" and not "false"; an error key at
    // any depth is not.
    const bool ok = !reply.is_discarded() && IdealistaJsonValue(reply, "success") != "false" &&
                    IdealistaObjectsWith(reply, "error").empty() && answer.Code >= 200 && answer.Code <= 299 &&
                    !answer.ConnectionFailed;
    // A contact list must be one: the answer itself a list, or an object holding one. An
    // answer without any list names no contact and takes no agent away.
    bool listed = reply.is_array();
    // Looks one level deep: {"contacts":[]} is a list with no entries and empties the agents,
    // whereas {"success":true} holds no list and leaves them alone.
    if (reply.is_object())
      for (auto it = reply.begin(); it != reply.end() && !listed; ++it) listed = it.value().is_array();
    if (ok && Action == "userslist" && !listed) {
      ErrorText = "CODE : " + std::to_string(answer.Code) + "\r\nErrore : risposta senza elenco dei contatti.";
    } else if (ok) {
      // The delete and the inserts share one transaction, so an error halfway brings the previous
      // agents back.
      RunInTransaction(*Database, [&] {
        if (Action == "userslist") {
          Database->Execute("DELETE FROM table_idealista_agenti");
          const IdealistaJson contacts = IdealistaParse(answer.Text);
          for (const IdealistaJson* contact : IdealistaObjectsWith(contacts, "contactId")) {
            const std::string id = IdealistaLeadingDigits(IdealistaJsonValue(*contact, "contactId"));
            if (id.empty()) continue;
            // Reads only text members of the contact itself; a missing, null or numeric value is
            // stored as an empty text instead of throwing.
            const auto text = [&](const char* key) {
              auto it = contact->find(key);
              return it != contact->end() && it->is_string() ? TrimText(it->get<std::string>()) : std::string();
            };
            Database->Execute(
                "INSERT INTO table_idealista_agenti (contactid, nome, cognome, email, telefono) VALUES (?, ?, ?, ?, ?)",
                {id, text("name"), text("lastName"), text("email"), text("primaryPhoneNumber")});
          }
        } else if (Action == "newuser") {
          const std::string id = IdealistaLeadingDigits(IdealistaJsonValue(IdealistaParse(answer.Text), "contactId"));
          // An agent stored without its contactId could not be matched by a later updateuser, so
          // nothing is inserted and the exception text is shown.
          if (id.empty()) throw std::runtime_error("contactId mancante nella risposta");
          Database->Execute(
              "INSERT INTO table_idealista_agenti (contactid, nome, cognome, email, telefono) VALUES (?, ?, ?, ?, ?)",
              {id, FirstName, LastName, Email, Phone});
        } else if (Action == "updateuser") {
          Database->Execute(
              "UPDATE table_idealista_agenti SET nome = ?, cognome = ?, email = ?, telefono = ? WHERE contactid = ?",
              {FirstName, LastName, Email, Phone, ContactId});
        }
      });
    } else {
      const IdealistaJson refusal = IdealistaParse(answer.Text);
      // An answer that is not JSON may still contain a recognisable message, which the plain text
      // cut can find.
      const std::string message =
          refusal.is_discarded() ? IdealistaString(answer.Text, "message") : IdealistaJsonValue(refusal, "message");
      if (answer.ConnectionFailed || answer.Code == 0)
        ErrorText = "Impossibile connettersi a Idealista: verifica la connessione a internet e riprova.";
      else
        ErrorText = "CODE : " + std::to_string(answer.Code) + "\r\nErrore : " +
                    (message.empty() ? std::string("risposta non valida da Idealista, riprova più tardi.") : message);
    }
  } catch (const std::exception& e) {
    ErrorText = std::string("Errore : ") + e.what();
  }
  // The list is refilled and the refresh button enabled again on every path, so an error does not
  // leave the options page locked.
  platform::Synchronize([&] {
    IdealistaFillAgentList();
    if (OptionsService().EnableIdealistaRefresh) OptionsService().EnableIdealistaRefresh(true);
    if (!ErrorText.empty())
      platform::Message("Attenzione", "Si è verificato un errore : \r\n" + ErrorText, platform::Icon::Warning);
  });
}

// --- the matching list ---------------------------------------------------------------------------

void TAbbinaTuttiIdealista::Execute() {
  // A cached answer saves the request; otherwise the same active list is fetched as in the verify
  // run. Whatever its source, the text is parsed below, and the early returns leave the window
  // unfilled.
  std::string answer = IdealistaActiveListCacheGet();
  const bool cached = !answer.empty();
  try {
    if (!cached) {
      IdealistaActionList lines = AccountLines(Settings);
      lines.insert(lines.begin() + 1, "action=itemlist");
      lines.push_back("status=active");
      IdealistaAnswer a = IdealistaDispatchAction(lines);
      if (a.Text.empty()) {
        platform::Synchronize(
            [] { platform::Message("Attenzione", "Impossibile connettersi al server di Brivolampex!", platform::Icon::Warning); });
        return;
      }
      if (!IdealistaOperationOk(a.Text)) {
        const std::string text = IdealistaCodeText(a);
        platform::Synchronize([&] {
          platform::Message("Attenzione", "Si è verificato un errore, riprova più tardi.", platform::Icon::Warning);
          if (Settings.Debug) IdealistaShowLog(text);
        });
        return;
      }
      answer = a.Text;
    }
  } catch (const std::exception& e) {
    AddLog(std::string("Abbina Idealista : ") + e.what());
    return;
  }
  // Each property is read from its parsed object here, before the window is touched.
  struct Row {
    std::string id, price, description;
  };
  std::vector<Row> rows;
  // The entries are views into answer, so that string must stay alive and unchanged until the loop
  // over them has ended.
  const IdealistaPropertyList properties = IdealistaReadPropertyList(answer, kIdealistaMaxListedProperties);
  if (!properties.Readable) {
    AddLog("Abbina Idealista : elenco degli immobili non leggibile");
    platform::Synchronize(
        [] { platform::Message("Attenzione", "Si è verificato un errore, riprova più tardi.", platform::Icon::Warning); });
    return;
  }
  // Stored only once the list proved readable, so that a damaged answer is not offered again next
  // time.
  if (!cached) IdealistaActiveListCacheSet(answer);
  rows.reserve(properties.Properties.size());
  for (const std::string_view text : properties.Properties) {
    const IdealistaJson property = IdealistaParse(text);
    rows.push_back({IdealistaPropertyId(property), IdealistaPriceOf(property), IdealistaItalianDescription(property)});
  }
  const std::string now = DateTimeToDisplayText(EngineNow());
  platform::Synchronize([&] {
    // The rows are simply dropped if the window was closed while the list was being fetched and
    // parsed.
    if (Window.isNull()) return;
    QTreeWidget* list = Window->Lista;
    list->setUpdatesEnabled(false);
    for (const Row& r : rows) {
      auto* row = new QTreeWidgetItem(list);
      // The text is converted before it is shortened, so the limit counts characters of the
      // QString and not bytes; an accented letter at the edge is not cut in half.
      row->setText(0, QString::fromUtf8(r.description.data(), static_cast<int>(r.description.size())).left(100));
      row->setText(1, QString::fromStdString(now));
      row->setText(2, QString::fromStdString(r.price + " €"));
      row->setText(3, QString());
      row->setText(4, QString::fromStdString(r.id));
    }
    // Sorting comes before the selection and the placeholder. A single match is preselected, while
    // the "no result" row is added after that test and therefore never is.
    list->sortItems(0, Qt::AscendingOrder);
    list->setUpdatesEnabled(true);
    if (list->topLevelItemCount() == 1) list->setCurrentItem(list->topLevelItem(0));
    Window->PanelAvviso->hide();
    if (list->topLevelItemCount() == 0) {
      auto* row = new QTreeWidgetItem(list);
      row->setText(0, "Nessun risultato trovato (Chiusura in 2 secondi)");
      Window->TimerAutoClose->start();
    }
    Window->show();
  });
}
