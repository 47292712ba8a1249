/*
 * Publishes, verifies and deletes AutoScout24 ads: functions on the interface side check the
 * account, ask for confirmation and prepare the work, and thread classes then talk to the relay
 * and record the outcome. A publication travels from AutoScout24EnqueueAds as a queued job to
 * AutoScout24StartPublishJob, which gives it a panel and a running thread. Verification and
 * deletion started from the list first write a passing status into table_autoscout24_annunci, then
 * replace it with the result or put the earlier one back. The threads reach widgets through
 * platform::Queue and platform::Synchronize, and test the QPointer to the panel there because the
 * panel may be gone by then.
 */
#include "portals/vehicles/autoscout24_threads.h"

#include <QDateTime>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <exception>

#include "core/database.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/random.h"
#include "core/lookups.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "publishing/run_rows.h"
#include "core/ad_status.h"
#include "publishing/form_questions.h"
#include "publishing/overlay_windows.h"
#include "publishing/upload_photos.h"
#include "publishing/listing_cache.h"

namespace {

// Compared with CurrentPortal before a list row is touched and copied into the PortalTag of jobs,
// threads and panels, so these must carry the same text.
constexpr const char* kTag = "autoscout24";
constexpr const char* kMissingData = "Inserisci tutti i dati necessari a caricare l'annuncio su AutoScout24!";
// The three seconds are only text here; StartClose does the closing, so the two must be changed
// together.
constexpr const char* kClosingText = "Status : Completata. Questa finestra si chiuderà tra 3 secondi.";


QString Q(const std::string& text) { return QString::fromStdString(text); }

// substr stops at the end of the text, so a text shorter than the prefix compares unequal instead
// of failing.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string Now() { return DateTimeToDisplayText(QDateTime::currentDateTime()); }

// "Eliminato <dd/mm> <hh.mm>".
std::string DeletedStatus() {
  // The offsets depend on the layout of DateTimeToDisplayText: characters 0 to 4 are day and
  // month, 11 to 15 hour and minute, so "03/05/2024 14.07" gives "03/05 14.07". A display text
  // shorter than 11 characters would make the second substr throw.
  const std::string now = Now();
  return AdStatus::DeletedPrefix + now.substr(0, 5) + " " + now.substr(11, 5);
}

// A relay answer fit for the log: the dealer's password never goes there.
std::string Masked(std::string text, const AutoScout24Settings& s) {
  // An empty password must stay out of the loop: find would match it at the same position each
  // time and the loop would insert "***" without end.
  if (s.Password.size() >= 3) {
    size_t pos = 0;
    while ((pos = text.find(s.Password, pos)) != std::string::npos) text.replace(pos, s.Password.size(), "***");
  }
  return text;
}

// The head of an answer as the panel shows it: a long body would hold the interface for long.
std::string ShownAnswer(const std::string& answer, const AutoScout24Settings& s) {
  // The text is masked before it is cut. Cutting first could split the password at the limit and
  // leave a piece that the search no longer matches.
  constexpr size_t kShownAnswerChars = 2000;
  return Utf8Left(Masked(answer, s), kShownAnswerChars);
}

// An answer of 10000 bytes or more is left out of the log altogether, not shortened. A caller that
// wants a trace of a long answer has to cut it first, as the verify run does with its first 2000
// characters.
void LogAnswer(const std::string& answer, const AutoScout24Settings& s) {
  if (answer.size() < 10000) AddLog(Masked(answer, s));
}

// Only while the main list shows this portal: its rows are another portal's otherwise.
void SetRowCell(int row, const std::string& ad_id, int column, const std::string& text) {
  // A negative row or a callback the host has not set simply writes nothing, so callers need no
  // test of their own.
  auto& host = AutoScout24Services();
  if (row >= 0 && CurrentPortal == kTag && host.SetRowText) host.SetRowText(row, ad_id, column, text);
}

// Creates widgets, so it must run on the interface thread, before the worker starts. The returned
// pointer goes into the thread's Panel, through which later texts and the closing reach this
// window.
TForm_Status* NewStatusPanel(const std::string& operation) {
  auto* panel = new TForm_Status();
  panel->PortalTag = kTag;
  panel->StatusEliminazioni->setText("Dettagli : Inattivo");
  panel->Operazione->setText(Q(operation));
  panel->Status->setText("Status : Inizializzazione...");
  if (AutoScout24Services().PortalLogo) panel->ImagePortale->setPixmap(AutoScout24Services().PortalLogo());
  panel->show();
  AddStatusForm(panel);
  ShowListaOperazioni(true);
  return panel;
}

// An empty argument leaves its label as it is, which lets the loops change the status and details
// while the operation title stays. The panel is tested inside the queued call, because it can be
// closed between posting and running.
void PanelTexts(const QPointer<TForm_Status>& panel, const std::string& operation, const std::string& status,
                const std::string& details) {
  platform::Queue([panel, operation, status, details] {
    if (panel.isNull()) return;
    if (!operation.empty()) panel->Operazione->setText(Q(operation));
    if (!status.empty()) panel->Status->setText(Q(status));
    if (!details.empty()) panel->StatusEliminazioni->setText(Q(details));
  });
}

// The message is shown even when the panel has already been closed, so a failed run is still
// reported.
void ClosePanelWithMessage(const QPointer<TForm_Status>& panel, const std::string& message) {
  platform::Synchronize([panel, message] {
    if (!panel.isNull()) ChiudiFormOperazioni(panel.data());
    platform::Message("Attenzione", message, platform::Icon::Warning);
  });
}

void ReloadMainList(bool with_group, bool first_page) {
  auto& host = AutoScout24Services();
  if (CurrentPortal == kTag && host.ReloadList) host.ReloadList(with_group, first_page);
}

}  // namespace

// One host object for the whole program, created at the first call. Its callbacks are optional,
// and this file tests them before use.
AutoScout24Host& AutoScout24Services() {
  static AutoScout24Host host;
  return host;
}

// Returns a copy, so a run keeps its values while the options change. Without a Settings callback
// the defaults come back, and their empty account fields make AutoScout24CheckCredentials refuse.
AutoScout24Settings CurrentAutoScout24Settings() {
  auto& host = AutoScout24Services();
  return host.Settings ? host.Settings() : AutoScout24Settings();
}

std::string AutoScout24ListingText() { return AutoScout24ListingCache.Text(); }

// Empty text resets the cache instead of storing an empty listing text; the verify run uses this
// to drop a copy older than the list it has just read.
void SetAutoScout24ListingCache(const std::string& text) {
  if (text.empty())
    AutoScout24ListingCache.Reset();
  else
    AutoScout24ListingCache.Fill(text);
}

// --- publishing -------------------------------------------------------------------------------

bool AutoScout24CheckCredentials(bool silent) {
  const AutoScout24Settings s = CurrentAutoScout24Settings();
  auto refuse = [] {
    platform::Message("Dati mancanti", kMissingData, platform::Icon::Warning);
    if (AutoScout24Services().ShowAccountPage) AutoScout24Services().ShowAccountPage();
    return false;
  };
  // For these three fields a silent call only gets false; otherwise the user sees the message and
  // the account page is opened.
  if (s.Email.empty() || s.DealerCode.empty() || s.Password.empty()) {
    if (silent) return false;
    return refuse();
  }
  if (s.SubitoEmail.empty()) return refuse();
  return true;
}

// The fixed wait wins over the random one, and with neither chosen the wait is 0. With WaitFixed
// off, WaitRandom on and WaitRangeIndex 2, the seconds are drawn from the pair 41 and 60.
int GetAutoScout24WaitSeconds(const AutoScout24Settings& s) {
  if (s.WaitFixed) return s.WaitSeconds;
  if (!s.WaitRandom) return 0;
  static const int kRanges[][2] = {{5, 20},    {21, 40},   {41, 60},    {61, 120},
                                   {121, 300}, {300, 600}, {600, 1200}, {1200, 3600}};
  // The limit 7 belongs to the eight pairs above. An index outside them gives no wait instead of a
  // read past the table, and a new pair needs a new limit.
  if (s.WaitRangeIndex < 0 || s.WaitRangeIndex > 7) return 0;
  return static_cast<int>(RandomInRange(kRanges[s.WaitRangeIndex][0], kRanges[s.WaitRangeIndex][1]));
}

// Once the list has been reloaded, or another portal is shown, the row number kept by a job may
// point at a different ad, so nothing is written. clear_tail puts "-" in the three columns after
// the status, whose values belong to an earlier publication.
void AutoScout24SetRowStatus(int row, const std::string& ad_id, const std::string& text, bool clear_tail) {
  if (row < 0 || ListReloadedFlag || CurrentPortal != kTag) return;
  SetRowCell(row, ad_id, kListStatusColumn, text);
  if (clear_tail)
    for (int c = kListStatusColumn + 1; c <= kListStatusColumn + 3; ++c) SetRowCell(row, ad_id, c, "-");
}

// Turns the selected ads into queue jobs; nothing is sent to the relay here. Each ad is either
// refused with a reason or copied into a job that holds what the publishing thread needs, so the
// thread does not build the ad's fields again.
void AutoScout24EnqueueAds(const std::vector<TMyItem>& items, int delay_seconds, bool silent, bool is_update,
                           bool with_photos) {
  auto& host = AutoScout24Services();
  const AutoScout24Settings s = CurrentAutoScout24Settings();
  if (s.Email.empty()) return;
  if (!AutoScout24CheckCredentials(silent)) return;
  // A silent call still informs the user when this portal is on screen. quiet governs the empty
  // selection message and the final row texts, while silent alone governs the question and the
  // refusal texts.
  const bool quiet = silent && CurrentPortal != kTag;
  if (items.empty()) {
    if (!quiet)
      platform::Message("Attenzione", is_update ? "Non hai selezionato nessun annuncio da aggiornare!"
                                                : "Non hai selezionato nessun annuncio da pubblicare!",
                        platform::Icon::Warning);
    return;
  }
  const std::string delay =
      delay_seconds > 0 ? " (Ritardo di " + SecondsToDurationText(delay_seconds) + ")" : std::string();
  const std::string count = std::to_string(items.size());
  std::string question = items.size() == 1
                             ? (is_update ? "Aggiornare su AutoScout24 l'annuncio selezionato?"
                                          : "Pubblicare su AutoScout24 l'annuncio selezionato?")
                             : (is_update ? "Aggiornare su AutoScout24 i " + count + " annunci selezionati?"
                                          : "Pubblicare su AutoScout24 i " + count + " annunci selezionati?");
  question += delay;
  if (!silent) {
    // Form_Questions is shared between commands. Without this reset, a 1 left by an earlier
    // question could count as a yes when the window closes without an answer.
    Form_Questions.Risposta = 0;
    Form_Questions.CreaQuestion("Conferma", question, host.PortalLogo ? host.PortalLogo() : QPixmap());
    if (Form_Questions.Risposta != 1) return;
  }

  if (host.ShowQueueTab) host.ShowQueueTab(true);
  // Stays false while the loop runs, since ProcessMessages lets other handlers run between two
  // ads. It is set back after the catch, so a failed preparation does not leave it false.
  JobPreparationDone = false;
  if (host.ShowNotice) host.ShowNotice("Creazione degli annunci in corso.... [n/d]");
  std::vector<TMyItem> queued;
  try {
    DatabaseLockGuard lock;
    int n = 0;
    for (const TMyItem& item : items) {
      ++n;
      // Keeps the window alive during a long selection. Handlers run here in the middle of the
      // loop, while the database lock is held.
      if (n % 2 == 0) platform::ProcessMessages();
      // A quick check on the text already shown, which spares the database reads for an active ad.
      // It applies to new publications only, since an update needs an active ad;
      // AutoScout24IsPublished below covers ads without a visible row.
      if (item.Row >= 0 && !is_update && CurrentPortal == kTag && host.RowStatus &&
          StartsWith(host.RowStatus(item.Row), AdStatus::ActiveStem)) {
        SetRowCell(item.Row, item.AdId, kListStatusColumn, "Saltato : Annuncio già attivo!");
        continue;
      }
      AutoScout24AdFields fields;
      const bool read = AutoScout24BuildAdFields(item.AdId, s, fields);
      std::string refusal;
      const bool published = AutoScout24IsPublished(item.AdId);
      // The first matching reason wins, so the order matters: after a failed read the category may
      // be empty, and the ad would otherwise be reported as an unsupported category. Codes 2 and 3
      // are the car and motorbike categories.
      if (!read) refusal = "Errore: impossibile leggere i dati dell'annuncio!";
      else if (fields.CategoryCode != "2" && fields.CategoryCode != "3") refusal = AdStatus::UnsupportedCategory;
      else if (!published && is_update) refusal = AdStatus::NotPublishedCannotUpdate;
      else if (published && !is_update) refusal = "Annuncio già presente su Autoscout24";
      else if (IsAdLocked(item.AdId)) refusal = "Annuncio escluso dalla pubblicazione.";
      if (!refusal.empty()) {
        // In silent mode a refused ad is skipped without any text in its row.
        if (!silent) SetRowCell(item.Row, item.AdId, kListStatusColumn, refusal);
        continue;
      }
      auto job = std::make_shared<TPubblicaAnnuncioPortale>();
      job->PortalTag = kTag;
      job->ListRow = item.Row;
      job->AdId = item.AdId;
      job->DelaySeconds = delay_seconds;
      // The job carries the fields as "name=value" lines; AutoScout24StartPublishJob turns them
      // back with FieldsFromLines, so the two conversions must stay each other's inverse.
      job->ExtraParams = LinesFromFields(fields.RelayFields);
      job->IsUpdate = is_update;
      job->WithPhotos = with_photos;
      // Empty for an ad without a listing. An update passes it on to ListingFields, which needs it
      // to address the existing listing.
      job->RemoteId = AutoScout24GetListingId(item.AdId);
      job->Title = fields.Title;
      job->Body = fields.Body;
      job->Price = fields.Price;
      job->Reference = fields.Reference;
      job->CategoryCode = fields.CategoryCode;
      AddToPublishQueue(job);
      queued.push_back(item);
      if (n % 10 == 0 && host.ShowNotice)
        host.ShowNotice("Creazione degli annunci in corso, attendere.... [" + std::to_string(n) + "]");
    }
    // Row texts are set after the loop and only for ads that really became jobs, so the refusals
    // written above are not overwritten.
    if (!quiet)
      for (const TMyItem& item : queued)
        AutoScout24SetRowStatus(item.Row, item.AdId, is_update ? AdStatus::Updating : AdStatus::Publishing,
                                false);
  } catch (const std::exception& e) {
    // Jobs queued before the exception stay in the queue; only their row texts are missing. The
    // lines below still clear the notice and set the flag.
    AddLog(std::string("AutoScout24 : ") + e.what());
  }
  if (host.ShowNotice) host.ShowNotice("");
  JobPreparationDone = true;
  if (host.ShowQueueTab) host.ShowQueueTab(false);
}

// Takes the job out of the queue before anything else, so it cannot be picked up a second time,
// then copies it into a thread and opens its panel.
void AutoScout24StartPublishJob(PublishJob job) {
  if (!job) return;
  RemoveFromPublishQueue(job.get());
  auto thread = std::make_shared<TPubblicaAnnuncioAutoScout24>();
  thread->PortalTag = kTag;
  thread->ListRow = job->ListRow;
  thread->AdId = job->AdId;
  thread->Title = job->Title;
  thread->RemoteId = job->RemoteId;
  thread->IsUpdate = job->IsUpdate;
  thread->WithPhotos = job->WithPhotos;
  thread->RelayFields = FieldsFromLines(job->ExtraParams);
  // The settings are read now, on the interface thread, whereas RelayFields were built when the ad
  // was queued. An option changed in between therefore affects the photos and the wait, but not
  // the ad's fields.
  thread->Settings = CurrentAutoScout24Settings();
  ReadOverlayWindows(thread->Settings.Overlay);

  auto* panel = new TForm_Upload();
  panel->Annuncio->setText(Q("Annuncio AutoScout24 : " + job->Title));
  panel->SetStatus("Status : In coda...");
  panel->Avanzamento->setValue(0);
  panel->Flags->Cancelled = false;
  panel->setWindowTitle(Q("Pubblicazione annuncio : " + job->Title));
  panel->ListRow = job->ListRow;
  panel->AdId = job->AdId;
  panel->PortalTag = kTag;
  // A retry from the panel queues the same kind of request again.
  panel->IsUpdate = job->IsUpdate;
  panel->WithPhotos = job->WithPhotos;
  if (AutoScout24Services().PortalLogo) panel->ImagePortale->setPixmap(AutoScout24Services().PortalLogo());
  panel->show();
  panel->MuoviFormAtTop();
  thread->Panel = panel;
  thread->PanelFlags = panel->Flags;
  thread->WaitSeconds = GetAutoScout24WaitSeconds(thread->Settings);
  // The panel, the flags and the wait have to be set by now, because the thread reads them as soon
  // as it starts. It is registered first, so a running publication is already in the list.
  AddRunningPublisher(thread);
  thread->Start();
}

void TPubblicaAnnuncioAutoScout24::CancelledStep() { AutoScout24SetRowStatus(ListRow, AdId, AdStatus::Cancelled, false); }

// Run simply returns when it sees a cancel between two photos; the ending of a cancelled
// publication is shown from here.
void TPubblicaAnnuncioAutoScout24::BeforeFinish() {
  if (Cancelled()) CancelledEnd();
}

// One step of the countdown, 1000 ms at the default timing. PauseScale shortens it without
// changing the number of seconds counted.
void TPubblicaAnnuncioAutoScout24::CountdownPause() { AutoScout24Pause(AutoScout24Times().WaitStepMs); }

// After the listing request has gone out, an exception does not prove that no listing exists.
// Starting again could publish the ad twice, so that case ends without a retry; an earlier
// exception may be retried.
void TPubblicaAnnuncioAutoScout24::Crashed(const std::string& what) {
  AddLog("AutoScout24 : " + Masked(what, Settings));
  if (ListingMayBeOnline())
    FailListingNotStored("", what);
  else
    FailWithRetry(" " + what);
}

// Ends a publication that may be online although its id is not in the table. The retry button is
// disabled and hidden, since another attempt could create a second listing; only closing and
// cancelling remain. listing_id is empty when the run broke off before an id was known.
void TPubblicaAnnuncioAutoScout24::FailListingNotStored(const std::string& listing_id, const std::string& why) {
  const QPointer<TForm_Upload> panel = Panel;
  const int row = ListRow;
  const std::string ad = AdId;
  const std::string shown =
      IsUpdate ? "Status : Annuncio aggiornato su AutoScout24, ma impossibile salvarlo: " + Masked(why, Settings)
               : ListingNotStoredPanelText("AutoScout24", listing_id, Masked(why, Settings));
  const bool update = IsUpdate;
  platform::Synchronize([panel, row, ad, shown, update] {
    AutoScout24SetRowStatus(row, ad, update ? AdStatus::PublishFailed : kListingNotStoredRowText, false);
    if (panel.isNull()) return;
    panel->SetStatus(shown, true);
    panel->RiprovaBt->setEnabled(false);
    panel->RiprovaBt->hide();
    for (QPushButton* b : {panel->BtChiudi, panel->BtAnnulla}) {
      b->setEnabled(true);
      b->show();
    }
    panel->MuoviFormAtBottom();
  });
}

void TPubblicaAnnuncioAutoScout24::WriteLog(const std::string& answer) const { LogAnswer(answer, Settings); }

// With the ReTry option on and no cancel, the panel starts the publication again by itself;
// otherwise its buttons wait for the user. If the panel is gone, only the row is updated and
// nothing restarts. The answer follows "Errore di Pubblicazione." directly, which is why the run's
// own reasons begin with a space.
void TPubblicaAnnuncioAutoScout24::FailWithRetry(const std::string& answer) {
  WriteLog(answer);
  const QPointer<TForm_Upload> panel = Panel;
  const auto flags = PanelFlags;
  const bool retry = Settings.Retry;
  const int row = ListRow;
  const std::string ad = AdId;
  const std::string shown = ShownAnswer(answer, Settings);
  platform::Synchronize([panel, flags, retry, row, ad, shown] {
    AutoScout24SetRowStatus(row, ad, AdStatus::PublishFailed, false);
    if (panel.isNull()) return;
    panel->SetStatus("Status : Errore di Pubblicazione." + shown, true);
    for (QPushButton* b : {panel->RiprovaBt, panel->BtChiudi, panel->BtAnnulla}) {
      b->setEnabled(true);
      b->show();
    }
    if (retry && !flags->Cancelled) panel->RiavviaPubblicazione();
    else panel->MuoviFormAtBottom();
  });
}

// For errors the relay itself reports, about a photo or the listing: the retry button is disabled
// and no automatic restart takes place.
void TPubblicaAnnuncioAutoScout24::FailWithoutRetry(const std::string& answer) {
  WriteLog(answer);
  const QPointer<TForm_Upload> panel = Panel;
  const int row = ListRow;
  const std::string ad = AdId;
  const std::string shown = ShownAnswer(answer, Settings);
  platform::Synchronize([panel, row, ad, shown] {
    AutoScout24SetRowStatus(row, ad, AdStatus::PublishFailed, false);
    if (panel.isNull()) return;
    panel->SetStatus("Status : " + shown, true);
    panel->RiprovaBt->setEnabled(false);
    for (QPushButton* b : {panel->BtChiudi, panel->BtAnnulla}) {
      b->setEnabled(true);
      b->show();
    }
  });
}

// With an id, stores the active status, the id and the date; with an empty id, stores only the
// error status and leaves adid alone. False means that an id was received but not stored. A failed
// write without an id is logged and still returns true.
bool TPubblicaAnnuncioAutoScout24::WriteResult(const std::string& listing_id, std::string* why) {
  const std::string now = Now();
  const int row = ListRow;
  const std::string ad = AdId;
  try {
    DatabaseLockGuard lock;
    if (!listing_id.empty()) {
      Database->Execute(
          "UPDATE table_autoscout24_annunci SET status = ?, adid = ?, datapubblicazione = ?, pagina = '1', "
          "visite = '' WHERE idannuncio = ?",
          {AdStatus::ActivePrefix + now, listing_id, DateTimeToDbText(QDateTime::currentDateTime()), AdId});
      // An UPDATE that matches no row is not an error for the database. Without this test the id
      // would be lost while the panel reported success.
      if (Database->RowsChanged() == 0) throw std::runtime_error("riga dello stato dell'annuncio mancante");
    } else {
      Database->Execute("UPDATE table_autoscout24_annunci SET status = ? WHERE idannuncio = ?",
                        {AdStatus::PublishError, AdId});
    }
  } catch (const std::exception& e) {
    AddLog(std::string("AutoScout24 : ") + e.what());
    if (why != nullptr) *why = e.what();
    if (!listing_id.empty()) return false;
  }
  // The lock was released at the end of the try block. Waiting for the interface thread while
  // still holding it could block both threads if that thread wanted the database.
  platform::Synchronize([row, ad, listing_id, now] {
    if (!listing_id.empty()) AutoScout24SetRowStatus(row, ad, AdStatus::ActivePrefix + now, true);
    else AutoScout24SetRowStatus(row, ad, AdStatus::PublishNoId, true);
  });
  return true;
}

// The photos go first, one request each, because the listing request carries the ids the relay
// returned for them. Only then is the listing sent, and its id is stored last. Each failure ends
// the run through one of the Fail methods.
void TPubblicaAnnuncioAutoScout24::Run() {
  if (!Begin()) return;

  std::vector<std::string> images;
  bool photos_loaded = true;
  if (Database) {
    const PhotoOverlaySettings& o = Settings.Overlay;
    photos_loaded = CaricaImmaginiBase64SuStringList(*Database, AdId, Settings.SellerName, images, false, Settings.NameOnPhotos, 0,
                                     Settings.NamePosition, Settings.CryptaLogo, o.LogoFile, o.Opacity, o.SizeLevel,
                                     o.Alignment, o.BackgroundColour, o.BorderColour, o.TextColour, o.Percentage,
                                     o.FontName, Settings.LogoOnlyMain, false, 0, false, "",
                                     Settings.RandomTextPosition, Settings.RandomTextPositionNumber);
  }

  Report("Inserimento annuncio...", 45);
  AutoScout24RandomPause(50, 500);
  Report("Controllo ed inserimento immagini annuncio...", 50);
  AutoScout24RandomPause(250, 1000);

  // A new listing takes its photos along; an update does so only when asked. Without photos, a
  // failure to load them is ignored and ListingFields is told that none were sent.
  const bool photos_go = !IsUpdate || WithPhotos;
  if (photos_go && !photos_loaded) {
    // A listing without the ad's photos is not sent.
    FailWithRetry(" Impossibile preparare le foto dell'annuncio.");
    return;
  }
  std::vector<std::string> image_ids;
  if (photos_go) {
    int i = 0;
    for (const std::string& image : images) {
      ++i;
      // Checked before each upload. Photos already sent are left as they are, and no listing has
      // been requested yet.
      if (Cancelled()) return;
      RelayAnswer a = PostRelay(RelayCaller::Publish, Settings.AccessToken, NewImageFields(RelayFields, image));
      switch (ReadNewImageAnswer(a.body)) {
        case NewImageResult::Error:
          FailWithoutRetry("Errore : " + a.body);
          return;
        case NewImageResult::Empty:
          FailWithRetry(" Nessuna risposta dal server durante il caricamento delle immagini." +
                        (a.error.empty() ? std::string() : " (" + a.error + ")"));
          return;
        case NewImageResult::Ok:
          break;
      }
      // The whole body is the id, so surrounding blanks are removed before it goes into the
      // listing. The ids keep the order of the ad's photos.
      image_ids.push_back(TrimText(a.body));
      Report("Caricamento immagini " + std::to_string(i) + "/" + std::to_string(images.size()), Progress + 1);
    }
  }

  Report("Caricamento annuncio...", 80);
  // From here AutoScout24 may hold the listing: the under-way mark stays until its id is stored.
  ListingRequested();
  RelayAnswer a =
      PostRelay(RelayCaller::Publish, Settings.AccessToken, ListingFields(IsUpdate, RelayFields, photos_go, image_ids, RemoteId));
  Report("Completamento operazione...", 88);
  AutoScout24RandomPause(150, 500);
  std::string listing_id;
  switch (ReadListingAnswer(a.body, listing_id)) {
    case ListingResult::Errors:
      // The relay's own error list: no listing was made.
      ListingNotMade();
      FailWithoutRetry(a.body);
      return;
    case ListingResult::NoId:
      // With an empty body the transport error is shown instead, such as a time-out.
      // ListingNotMade is not called here, because a lost or unreadable answer does not prove that
      // no listing was made.
      FailWithRetry(a.body.empty() && !a.error.empty() ? " " + a.error : a.body);
      return;
    case ListingResult::Ok:
      break;
  }
  if (TrimText(listing_id).empty()) {
    // No id came back: nothing says the listing was made or changed. An update keeps the
    // stored state and id of the listing that is online.
    WriteLog(a.body);
    // For a new ad this stores the error status and leaves adid untouched.
    if (!IsUpdate) WriteResult("");
    const QPointer<TForm_Upload> failed_panel = Panel;
    const int row = ListRow;
    const std::string ad = AdId;
    platform::Synchronize([failed_panel, row, ad] {
      AutoScout24SetRowStatus(row, ad, AdStatus::PublishNoId, true);
      if (failed_panel.isNull()) return;
      failed_panel->SetStatus("Status : Errore di pubblicazione: AutoScout24 non ha restituito l'annuncio.", true);
      for (QPushButton* b : {failed_panel->BtChiudi, failed_panel->BtAnnulla}) {
        b->setEnabled(true);
        b->show();
      }
      failed_panel->MuoviFormAtBottom();
    });
    return;
  }
  std::string why;
  if (!WriteResult(listing_id, &why)) {
    FailListingNotStored(listing_id, why);
    return;
  }
  // Called only once the id is in the table. Until then, an exception is treated as a listing that
  // may be online.
  ListingStored();
  Report("Operazione completata!", 100);
}

// --- verify -------------------------------------------------------------------------------

bool AutoScout24VerifyAll(bool silent) {
  // Called with false even for a silent verification, so missing account data is shown to the
  // user.
  if (!AutoScout24CheckCredentials(false)) return false;
  if (!silent && platform::Message("Conferma", "Verificare tutti gli annunci in AutoScout24?",
                                   platform::Icon::Question, platform::Buttons::YesNo) != platform::Answer::Yes)
    return false;
  TForm_Status* panel = NewStatusPanel("Operazione : Verifica tutti gli annunci");
  auto& host = AutoScout24Services();
  // Only the display changes here; the thread marks the database rows itself, and the reload at
  // the end of the run replaces these texts.
  if (!silent && CurrentPortal == kTag && host.ListStatuses)
    for (const auto& r : host.ListStatuses())
      if (r.Status != AdStatus::Ready) SetRowCell(r.Row, r.AdId, kListStatusColumn, AdStatus::Verifying);
  auto thread = std::make_shared<TVerificaTuttiAutoScout24>();
  thread->Settings = CurrentAutoScout24Settings();
  thread->Panel = panel;
  // The result true means that the run was started, not that the ads have been checked.
  thread->Start();
  return true;
}

// The marked rows must be restored before this call, because the reload reads them from the
// database and would otherwise show the passing status again.
void TVerificaTuttiAutoScout24::Fail(const std::string& message) {
  ClosePanelWithMessage(Panel, message);
  // The list drops the "Verifica in corso..." it showed.
  platform::Synchronize([] { ReloadMainList(true, false); });
}

// Works in three steps: mark the local rows as being verified, fetch the online list, then settle
// each row. Rows found online become active, and those still marked afterwards were not in the
// list. The database lock is not held during the request.
void TVerificaTuttiAutoScout24::Execute() {
  // Rows marked for this run and what they showed before, put back when the run fails.
  RunRows marked("table_autoscout24_annunci", {{"pagina", "0"}});
  auto restore = [&] { marked.Restore("AutoScout24"); };
  try {
    {
      DatabaseLockGuard lock;
      // Keeping the old values and marking the rows share one transaction and one condition, so
      // exactly the rows that change can be put back. Ads in review or ready are left out, as are
      // rows with a NULL status, for which NOT LIKE is not true.
      RunInTransaction(*Database, [&] {
        const std::string review = AdStatus::LikeStart(AdStatus::InReviewStem);
        const std::string ready = AdStatus::LikeAnywhere(AdStatus::Ready);
        marked.KeepWhere(" WHERE status NOT LIKE ? AND status NOT LIKE ?", {review, ready});
        Database->Execute(
            "UPDATE table_autoscout24_annunci SET pagina = '0', status = ? WHERE status NOT LIKE ? AND "
            "status NOT LIKE ?",
            {AdStatus::Verifying, review, ready});
      });
    }
    AutoScout24RandomPause(500, 3000);
    RelayAnswer a = PostRelay(RelayCaller::Verify, Settings.AccessToken, VerifyListFields(Settings));
    if (a.body.empty()) {
      restore();
      Fail("Impossibile connettersi al server.");
      return;
    }
    std::vector<RemoteListing> listings;
    const RelayListStatus read = ReadVerifyList(a.body, listings);
    // Nothing is settled from an unrecognised answer. Read as an empty list, an error page would
    // turn each marked ad into one no longer online.
    if (read != RelayListStatus::Ok) {
      LogAnswer("AutoScout24, verifica : risposta non riconosciuta : " + a.body.substr(0, 2000), Settings);
      restore();
      Fail(read == RelayListStatus::TooLong
               ? "L'elenco degli annunci di AutoScout24 contiene più di " + std::to_string(kMaxRelayListings) +
                     " annunci: nessuno stato degli annunci è stato modificato."
               : "Si è verificato un errore di connessione con autoscout24.");
      return;
    }
    a.body.clear();
    SetAutoScout24ListingCache("");
    const std::string now = Now();
    {
      DatabaseLockGuard lock;
      RunInTransaction(*Database, [&] {
        for (const RemoteListing& l : listings) {
          ++counter_;
          // A listing without an id or a date is counted but settles no row; one with no matching
          // local row is skipped. The date is converted for storage: "2024-05-03T14:07:09Z"
          // becomes "2024-05-03 14:07:09".
          if (!l.Id.empty() && !l.CreatedAt.empty()) {
            std::string row_id, ad_id;
            if (AutoScout24FindByListingId(l.Id, row_id, ad_id))
              Database->Execute(
                  "UPDATE table_autoscout24_annunci SET pagina = '1', visite = '-', status = ?, datapubblicazione = ?, "
                  "adid = ? WHERE id = ?",
                  {AdStatus::ActivePrefix + now, CreatedAtToDbText(l.CreatedAt), l.Id, row_id});
          }
          // Posted without waiting, since the transaction and the lock are open here; waiting for
          // an interface thread that itself wants the lock would stop both.
          PanelTexts(Panel, "", "Status : Verifica annuncio " + std::to_string(counter_), "Dettagli : In elaborazione");
        }
        // Not listed online: the listing id stays until a deletion is confirmed.
        Database->Execute(
            "UPDATE table_autoscout24_annunci SET status = ? WHERE status = ?",
            {AdStatus::InReviewOrInactive, AdStatus::Verifying});
        // Comes after the last UPDATE, so an exception in any earlier step still finds the old
        // values to restore.
        marked.Done();
      });
    }
  } catch (const std::exception& e) {
    AddLog(std::string("AutoScout24 : ") + e.what());
    restore();
    Fail("Si è verificato un errore di connessione con autoscout24.");
    return;
  }
  const QPointer<TForm_Status> panel = Panel;
  const int counter = counter_;
  platform::Synchronize([panel, counter] {
    ReloadMainList(true, true);
    if (panel.isNull()) return;
    panel->Operazione->setText(Q("Operazione : Verifica tutti gli annunci (" + std::to_string(counter) + ")"));
    panel->Status->setText(Q(kClosingText));
    panel->StatusEliminazioni->setText("Dettagli : Completato");
    panel->StartClose();
  });
}

// --- delete -------------------------------------------------------------------------------

void AutoScout24DeleteSelected(bool silent, const std::vector<TMyItem>& items, bool from_main_list) {
  auto& host = AutoScout24Services();
  if (!silent) {
    Form_Questions.Risposta = 0;
    const std::string text = items.size() == 1
                                 ? "Eliminare da AutoScout24 l'annuncio selezionato?"
                                 : "Eliminare da AutoScout24 i " + std::to_string(items.size()) + " annunci selezionati?";
    Form_Questions.CreaQuestion("Conferma", text, host.PortalLogo ? host.PortalLogo() : QPixmap());
    if (Form_Questions.Risposta != 1) return;
  }
  DeleteQueue.clear();
  for (const TMyItem& item : items) {
    // The exclusion is applied only to deletions started from the main list.
    if (from_main_list && IsAdLocked(item.AdId)) {
      SetRowCell(item.Row, item.AdId, kListStatusColumn, "Annuncio escluso dall'eliminazione.");
      continue;
    }
    try {
      ResultTable r = Database->Query(
          "SELECT id, idannuncio, adid FROM table_autoscout24_annunci WHERE idannuncio = ? ORDER BY id LIMIT 1",
          {item.AdId});
      // An ad without a stored listing id has nothing to delete online and is passed over without
      // a message.
      if (r.RowCount() == 0 || r.Field(0, "adid").empty() || r.Field(0, "idannuncio").empty()) continue;
      TMyItem d = item;
      d.LocalId = r.Field(0, "idannuncio");
      d.RemoteId = r.Field(0, "adid");
      DeleteQueue.push_back(d);
    } catch (const std::exception& e) {
      AddLog(std::string("AutoScout24 : ") + e.what());
    }
  }
  if (DeleteQueue.empty()) return;
  // Two records of the old state: this map lets the thread put back a single ad as soon as its
  // deletion fails, while marked serves the clean-up at the end of the run.
  std::map<std::string, std::string> previous;
  RunRows marked("table_autoscout24_annunci", {}, AdStatus::Deleting);
  try {
    DatabaseLockGuard lock;
    RunInTransaction(*Database, [&] {
      for (const TMyItem& d : DeleteQueue) {
        marked.KeepWhere(" WHERE idannuncio = ? AND COALESCE(status, '') <> ?", {d.LocalId, AdStatus::Deleting});
        ResultTable r = Database->Query(
            "SELECT status FROM table_autoscout24_annunci WHERE idannuncio = ? ORDER BY id LIMIT 1", {d.LocalId});
        // A row already showing the deletion text is not recorded. Otherwise the passing text
        // would later be put back as though it were the ad's real status.
        if (r.RowCount() > 0 && r.Field(0, 0) != AdStatus::Deleting) previous[d.LocalId] = r.Field(0, 0);
        Database->Execute("UPDATE table_autoscout24_annunci SET status = ? WHERE idannuncio = ?",
                          {AdStatus::Deleting, d.LocalId});
      }
    });
  } catch (const std::exception& e) {
    AddLog(std::string("AutoScout24 : ") + e.what());
    DeleteQueue.clear();
    platform::Message("Attenzione", "Impossibile avviare l'eliminazione: " + std::string(e.what()),
                      platform::Icon::Warning);
    return;
  }
  TForm_Status* panel = NewStatusPanel("Operazione : Eliminazione degli annunci selezionati");
  auto thread = std::make_shared<TEliminaAnnunciAutoScout24>();
  // The thread gets its own copy of the items, so the shared DeleteQueue can be emptied for the
  // next command before the run ends.
  thread->Items = DeleteQueue;
  thread->Settings = CurrentAutoScout24Settings();
  thread->Panel = panel;
  thread->PreviousStatus = std::move(previous);
  thread->Marked = marked;
  DeleteQueue.clear();
  thread->Start();
}

// Starts a deletion with the given account in place of the one in the options, without a question
// and without marking rows. LocalId and RemoteId of the items must already be filled in. No
// earlier statuses are recorded, so put_back has nothing to write for a failed item.
bool StartTEliminaAnnunciAutoScout24(const std::string& email, const std::string& password,
                                     const std::string& dealer_code, const std::vector<TMyItem>& items,
                                     TForm_Status* status_panel) {
  if (items.empty()) return false;
  auto thread = std::make_shared<TEliminaAnnunciAutoScout24>();
  thread->Items = items;
  thread->Settings = CurrentAutoScout24Settings();
  thread->Settings.Email = email;
  thread->Settings.Password = password;
  thread->Settings.DealerCode = dealer_code;
  thread->Panel = status_panel;
  if (status_panel != nullptr) status_panel->PortalTag = kTag;
  thread->Start();
  return true;
}

// Deletes one listing per request and goes on after a refusal. An exception ends the loop, and the
// items not reached are then counted as failed and put back.
void TEliminaAnnunciAutoScout24::Execute() {
  // done counts items dealt with, whether deleted or not. If sending the request for the third of
  // five throws, done is 2 and the last three are added to failed.
  size_t done = 0, failed = 0;
  // A row that was not deleted gets back the status it had, when it still shows this run's text.
  auto put_back = [&](const std::string& local_id) {
    auto it = PreviousStatus.find(local_id);
    if (it == PreviousStatus.end()) return;
    Database->Execute(
        "UPDATE table_autoscout24_annunci SET status = ? WHERE idannuncio = ? AND status = ?",
        {it->second, local_id, AdStatus::Deleting});
  };
  try {
    AutoScout24RandomPause(500, 3000);
    for (size_t i = 0; i < Items.size(); ++i) {
      const TMyItem& item = Items[i];
      RelayAnswer a = PostRelay(RelayCaller::Verify, Settings.AccessToken, DeleteFields(Settings, item.RemoteId));
      std::string reason, message;
      const bool deleted = ReadDeleteAnswer(a.body, reason);
      {
        // Taken only after the answer has arrived, so a slow relay does not keep the database from
        // others.
        DatabaseLockGuard lock;
        if (deleted) {
          // The listing id is cleared only after the relay has confirmed the deletion, since it is
          // the one key for another attempt.
          Database->Execute(
              "UPDATE table_autoscout24_annunci SET status = ?, adid = '', datapubblicazione = '', pagina = '', "
              "visite = '' WHERE idannuncio = ?",
              {DeletedStatus(), item.LocalId});
        } else {
          // The listing may still be online: its id stays for a later attempt.
          ++failed;
          // The relay's own reason comes first. Without one, the text tells an empty answer from
          // an answer that was not understood.
          message = "Errore : " + (reason.empty() ? std::string(a.body.empty() ? "nessuna risposta dal server"
                                                                               : "risposta non riconosciuta")
                                                  : reason);
          put_back(item.LocalId);
          LogAnswer("AutoScout24, eliminazione di " + item.RemoteId + " : " + (a.body.empty() ? a.error : a.body),
                    Settings);
        }
      }
      // Set after the database step, so an item whose step throws is picked up again by the
      // clean-up loop.
      done = i + 1;
      const int row = item.Row;
      const std::string ad = item.AdId;
      const std::string details =
          "Dettagli : Eliminazione annuncio " + std::to_string(i + 1) + "/" + std::to_string(Items.size());
      // For a deleted ad message is empty, which clears the passing text in its row until the list
      // is reloaded.
      platform::Queue([row, ad, message] { SetRowCell(row, ad, kListStatusColumn, message); });
      PanelTexts(Panel, "", "Status : Eliminazione in corso...", details);
    }
  } catch (const std::exception& e) {
    AddLog(std::string("AutoScout24 : ") + e.what());
  }
  // Items the run did not reach are not left "in corso".
  for (size_t i = done; i < Items.size(); ++i) {
    ++failed;
    // Each item has its own try, so a failure on one does not keep the others from getting their
    // status back.
    try {
      DatabaseLockGuard lock;
      put_back(Items[i].LocalId);
    } catch (...) {
    }
  }
  Marked.Restore("AutoScout24, eliminazione");
  const QPointer<TForm_Status> panel = Panel;
  const size_t total = Items.size();
  platform::Synchronize([panel, failed, total] {
    ReloadMainList(false, false);
    if (panel.isNull()) return;
    // With two failures out of five, the panel reports 2 of 5 not deleted and 3 deleted, and stays
    // open. Only a run without failures starts the closing.
    if (failed > 0) {
      // The panel stays open on what is still online.
      panel->Operazione->setText("Operazione : Eliminazione degli annunci selezionati");
      panel->Status->setText(Q("Status : Impossibile eliminare " + std::to_string(failed) + " annunci su " +
                               std::to_string(total) + "."));
      panel->StatusEliminazioni->setText(Q("Dettagli : Annunci eliminati " + std::to_string(total - failed)));
      return;
    }
    panel->Operazione->setText("Operazione : Eliminazione completata.");
    panel->Status->setText(Q(kClosingText));
    panel->StatusEliminazioni->setText("Dettagli : Completato");
    panel->StartClose();
  });
}
