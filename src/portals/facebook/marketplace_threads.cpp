/*
 * Publishes ads as Marketplace listings or as posts on a Facebook page or profile, then checks and
 * deletes listings, by driving a browser and reading what its pages show. MarketplaceEnqueueAds
 * composes the texts and queues jobs, and MarketplaceStartPublishJob turns a job into a thread
 * whose Run fills in the forms. The listing's text ends with a marker built from the ad's id, and
 * the later runs search for that marker. The verify and delete runs first keep the old values of
 * their table_marketplace_annunci rows, mark them as running, write what they find and restore the
 * rest. Worker threads reach widgets only through Ui, and panels and threads share a stop flag.
 */
#include "portals/facebook/marketplace_threads.h"
#include "portals/facebook/queued_status.h"

#include <QAbstractSlider>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QProgressBar>
#include <QTimer>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>

#include "core/ad_helpers.h"
#include "core/app_state.h"
#include "core/database.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/settings_store.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "portals/facebook/facebook.h"
#include "portals/facebook/facebook_jobs.h"
#include "portals/facebook/marketplace_protocol.h"
#include "publishing/run_rows.h"
#include "core/ad_status.h"
#include "publishing/connector_commands.h"
#include "publishing/browser_windows.h"
#include "publishing/form_questions.h"
#include "publishing/main_window_areas.h"
#include "publishing/services.h"
#include "publishing/upload_photos.h"
#include "publishing/widget_helpers.h"

namespace {

// Counts the living FacebookRunCount objects; atomic, so threads can change and read it without a
// lock.
std::atomic<int> g_runs{0};

// Parts the lines of a post's text and also the ids handed to StartTEliminaAnnunci, which splits
// them again with TextLines.
const char* const kCrLf = "\r\n";

// Runs fn on the thread that owns the widgets. Callers capture locals by reference and read
// results straight after the call, as LogIn does with annulla, so it must not return before fn has
// run.
void Ui(const std::function<void()>& fn) { platform::Synchronize(fn); }

// The portal's picture; page and profile posts show Marketplace's when there is no Facebook one.
QPixmap Logo(const std::string& tag) {
  auto& service = MainWindowService();
  // The picture comes from a hook that the main window fills in. Without the hook an empty pixmap
  // is returned, and the fallback below is not tried.
  if (!service.PortalLogo) return {};
  QPixmap picture = service.PortalLogo(tag);
  if (picture.isNull() && tag == "paginafacebook") picture = service.PortalLogo("marketplace");
  return picture;
}

// The pace of a run, held to 1, 2 or 3: a stored 0 gives 1 and a stored 7 gives 3. It divides the
// pauses and, in the verify run, is also the number of ads read at the same time. Clamping comes
// before the cast so that a huge stored number cannot wrap.
int Speed() {
  long long speed = SettingNumber(SettingKey::MarketPlace_Velocita, 1);
  return static_cast<int>(std::clamp<long long>(speed, 1, 3));
}

// Keeps divisions such as 1000 / speed away from zero and negative numbers, whatever a thread's
// SpeedDivisor was set to.
int SpeedOf(int divisor) { return divisor < 1 ? 1 : divisor; }

// Null when the main window offers no list, so test the result before use.
QTreeWidget* MainList() {
  auto& service = MainWindowService();
  return service.Lista ? service.Lista() : nullptr;
}

// The rows a run marks, with the status, pagina and visite they held, put back when the run
// ends before it reached them (or at the next start after the program was ended).
RunRows SavedRows(const char* running_text) {
  // Pass the same running text that MarkRows then writes. The runs here use one AdStatus constant
  // for both: Verifying for the check, Deleting for the two delete runs.
  return RunRows("table_marketplace_annunci", {{"pagina", "0"}, {"visite", "0"}}, running_text);
}

// A failed write is logged and not passed on: the caller carries on and gets no sign of it. Do not
// build a step on the work having been stored.
void ExecuteInTransaction(const std::function<void()>& work) {
  try {
    RunInTransaction(*Database, work);
  } catch (const std::exception& e) {
    AddLog(std::string("Marketplace, scrittura stati : ") + e.what());
  }
}

// The ads' rows at the run's text, with the columns a run starts from ("visite = '0', ..."),
// their old values kept in the same transaction.
void MarkRows(RunRows& saved, const std::vector<std::string>& ad_ids, const char* running_text,
              const std::string& columns) {
  ExecuteInTransaction([&] {
    for (const auto& id : ad_ids) {
      // The old values must be kept before the UPDATE below; after it the row holds only the
      // running text, and a restore would bring that back as the ad's status.
      saved.KeepWhere(" WHERE idannuncio = ?", {id});
      Database->Execute("UPDATE table_marketplace_annunci SET status = ?, " + columns + " WHERE idannuncio = ?",
                        {running_text, id});
    }
  });
}

// A run's browser: shown or not, stopped by the panel's stop flag, opened until it is ready;
// speed 0 for a run without pace.
void OpenRunBrowser(BrowserDriver& d, const std::shared_ptr<std::atomic<bool>>& stop, bool visible, int speed) {
  // The lambda holds its own shared_ptr to the flag, so the driver can still read it after the
  // panel that made it is gone.
  d.StopFlag = [stop] { return stop->load(); };
  d.Visible = visible;
  // With speed 0 the driver keeps the divisor it was made with and the random pause is skipped;
  // the delete-all run uses this.
  if (speed > 0) {
    d.SpeedDivisor = speed;
    RandomPauseMs(500, 1000, speed);
  }
  d.OpenBrowserWindow();
  PauseMs(500);
  // Opening is asked for again once a second until the driver reports that it is ready. The steps
  // after this call rely on a browser that can navigate.
  while (!d.BrowserReady) {
    PauseMs(1000);
    d.OpenBrowserWindow();
  }
}

// Builds widgets directly, without Ui, so call it on the user interface thread before the worker
// starts. The portal tag stays "marketplace" even when the picture is the Facebook page's.
// OperationsBox is the parent; later writers take the panel as a QPointer because it may be closed
// before the run ends.
TForm_Status* NewStatusPanel(const std::string& operation, const char* logo_tag, bool stop_button) {
  auto* panel = new TForm_Status(OperationsBox());
  panel->PortalTag = "marketplace";
  panel->StatusEliminazioni->setText("Dettagli : Inattivo");
  panel->Operazione->setText(QString::fromStdString(operation));
  panel->Status->setText("Status : Inizializzazione...");
  panel->ImagePortale->setPixmap(Logo(logo_tag));
  panel->BtInterrompi->setVisible(stop_button);
  panel->show();
  AddStatusForm(panel);
  ShowListaOperazioni(true);
  return panel;
}

// The pointer is tested inside the callback, on the thread that also destroys the panel, so the
// panel cannot vanish between the test and the write. Testing it in the worker before calling Ui
// would not give that guarantee.
void PanelStatus(const QPointer<TForm_Status>& panel, const std::string& status, bool start_close = false) {
  Ui([&] {
    if (!panel) return;
    panel->Status->setText(QString::fromStdString(status));
    if (start_close) panel->StartClose();
  });
}

}  // namespace

void ShowFacebookLoginWindow(const std::string& caption) {
  ShowLoginWindow("marketplace", caption, FacebookAddress("/login"));
}

// Opens a browser window for a login done by hand. It goes through Ui because workers reach it
// too, through ShowFacebookLoginNeeded.
void ShowLoginWindow(const std::string& tag, const std::string& caption, const std::string& address) {
  Ui([&] {
    auto* window = new TForm_LoginFacebook();
    window->PortalTag = tag;
    window->setWindowTitle(QString::fromStdString(caption));
    for (QWidget* w : {static_cast<QWidget*>(window->BtCopiaEmail), static_cast<QWidget*>(window->BtCopiaPassword),
                       static_cast<QWidget*>(window->BtCompilaLogin)})
      w->setVisible(true);
    window->PanelDebug_Top->setVisible(true);
    window->show();
    // The browser has to be created inside the shown window before it can be told to go to the
    // address, so NavigateTo comes last.
    window->CreaBrowser(window->CreaWindowParent());
    AddBrowserForm(window);
    window->NavigateTo(address);
  });
}

// Loads the home page and tells the user what is wrong; with LoggedIn nothing is shown. Callers
// only have to end their run for the other two states, without a message box of their own.
LoginState CheckFacebookHome(BrowserDriver& d) {
  const LoginState login = d.CheckLogin(FacebookAddress("/"));
  if (login == LoginState::NotLoaded)
    Ui([] { platform::Message("Attenzione", "Non riesco a caricare la pagina facebook!", platform::Icon::Warning); });
  else if (login == LoginState::LoginForm)
    ShowFacebookLoginNeeded();
  return login;
}

// The message comes first and the login window after it, so the user has read why the window
// appears. The interrupted operation is not resumed: the text asks the user to repeat it.
void ShowFacebookLoginNeeded(const std::string& caption) {
  Ui([] {
    platform::Message("Attenzione", "LOGIN NECESSARIO!\r\nEffettua il login a facebook e poi ripeti l'operazione!",
                      platform::Icon::Warning);
  });
  ShowFacebookLoginWindow(caption);
}

namespace {

void ReloadMainList() {
  Ui([] {
    auto& service = MainWindowService();
    if (service.ReloadList) service.ReloadList();
  });
}

// What a page showed instead of the one a run waited for, for the log: its start, capped.
std::string PageExcerpt(const std::string& page_text) {
  // An empty page gets its own wording, so the log tells a page that was not loaded from one that
  // was not recognised. Line breaks become blanks to keep the excerpt on one log line: of a page
  // of 5000 bytes the first 300 are kept, and "a", CR, LF, "b" reads as "a", two blanks, "b".
  if (page_text.empty()) return "(pagina vuota o non caricata)";
  std::string text = page_text.substr(0, 300);
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

}  // namespace

// An empty text leaves its label as it was, so a caller can change one line of the panel without
// knowing the others. As in PanelStatus, the pointer is tested inside the callback.
void SetPanelTexts(const QPointer<TForm_Status>& panel, const std::string& operation, const std::string& status,
                   const std::string& details, bool start_close) {
  Ui([&] {
    if (!panel) return;
    if (!operation.empty()) panel->Operazione->setText(QString::fromStdString(operation));
    if (!status.empty()) panel->Status->setText(QString::fromStdString(status));
    if (!details.empty()) panel->StatusEliminazioni->setText(QString::fromStdString(details));
    if (start_close) panel->StartClose();
  });
}

namespace {

// The end of a run over the ads: stopped, the count of ads it could not read (their rows have
// their status back), or done.
void ShowRunEnd(const QPointer<TForm_Status>& panel, bool stopped, const std::string& operation, int failed,
                const std::string& failure_start) {
  // A stop by the user wins over failures: a run that was stopped after three failures shows only
  // the interruption. Otherwise one failure reads "1 annuncio" and three read "3 annunci",
  // followed by the note that the old status is back, so call this after the rows were restored.
  // Each outcome also starts closing the panel.
  if (stopped) {
    PanelStatus(panel, "Status : Interruzione dell'utente.", true);
  } else if (failed > 0) {
    SetPanelTexts(panel, operation,
                  failure_start + std::to_string(failed) + (failed == 1 ? " annuncio" : " annunci") +
                      ", stato precedente ripristinato.",
                  "Dettagli : Pagina non caricata o non riconosciuta.", true);
  } else {
    SetPanelTexts(panel, operation, "Status : Completata. Questa finestra si chiuderà tra 3 secondi.",
                  "Dettagli : Completato", true);
  }
}

}  // namespace

// Counting is tied to the object's lifetime: a run that holds one is counted from construction
// until destruction, also when it ends through an exception.
FacebookRunCount::FacebookRunCount() { ++g_runs; }
FacebookRunCount::~FacebookRunCount() { --g_runs; }
int RunningFacebookRuns() { return g_runs; }

// --- checks and enqueue ----------------------------------------------------------------------

bool MarketplaceCheckCredentials() {
  // Password, e-mail and city must all be filled in. If one is missing the user gets the message
  // and the options open at the account page, where they are entered. It shows a message box
  // without Ui, so it belongs on the user interface thread.
  if (!SettingText(SettingKey::MarketPlace_password).empty() && !SettingText(SettingKey::Marketplace_email).empty() &&
      !SettingText(SettingKey::Marketplace_citta).empty())
    return true;
  platform::Message("Dati mancanti", "Inserisci tutti i dati necessari a caricare l'annuncio su Marketplace di Facebook!",
                    platform::Icon::Warning);
  auto& options = OptionsService();
  if (options.ShowPage) options.ShowPage(OptionsPage::MarketplaceAccount);
  return false;
}

// Looks through the checked rows for one whose second column reads "Non selezionata" and stops at
// the first. That wording must stay equal to what the list shows, or ads without a category pass.
// With no list there is nothing to object to, and the answer is true.
bool MarketplaceCheckCategorySelected() {
  QTreeWidget* lista = MainList();
  if (lista == nullptr) return true;
  for (int i = 0; i < lista->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = lista->topLevelItem(i);
    if (item->checkState(0) == Qt::Checked && item->text(1) == "Non selezionata") {
      platform::Message("Dati mancanti",
                        "Inserisci tutti i dati necessari per caricare l'annuncio su Marketplace d Facebook!",
                        platform::Icon::Warning);
      return false;
    }
  }
  return true;
}

// Checks run from the request to the single ad: updates, account data, categories and the option
// that blocks Marketplace are settled before the user is asked to confirm. Only then are the ads
// read one by one, and an ad that is refused leaves the others untouched.
void MarketplaceEnqueueAds(const EnqueueRequest& request) {
  if (request.IsUpdate) {
    // A listing cannot be changed once online: an update would publish it a second time.
    platform::Message("Attenzione",
                      "Gli annunci pubblicati su Facebook Marketplace non si possono aggiornare: eliminali e "
                      "pubblicali di nuovo.",
                      platform::Icon::Information);
    return;
  }
  if (!MarketplaceCheckCredentials() || !MarketplaceCheckCategorySelected()) return;
  // A profile post is a post on the personal profile whatever the caller set as page flag.
  const bool page_mode = request.PageMode || request.ProfileMode;
  const bool profile_mode = request.ProfileMode;
  // The option blocks listings only. Page and profile posts have page_mode set and pass.
  if (SettingChecked(SettingKey::Marketplace_NomarketplaceButton) && !page_mode) {
    platform::Message("Attenzione",
                      "La pubblicazione su Marketplace è disattivata nelle opzioni (\"Impedisci la pubblicazione su "
                      "Marketplace\"): nessun annuncio è stato messo in coda.",
                      platform::Icon::Warning);
    return;
  }
  const auto& items = request.Items;
  const std::string where = profile_mode ? "sul proprio profilo facebook"
                            : page_mode  ? "sulla pagina facebook"
                                         : "su Marketplace";
  if (!ConfirmFacebookPublication(items.size(), where, request.DelaySeconds, request.Silent,
                                  Logo(page_mode ? "paginafacebook" : "marketplace")))
    return;
  // Read once for the whole request, so its ads are composed with the same settings even if the
  // options change meanwhile.
  const MarketplaceTextSettings settings = ReadMarketplaceTextSettings();
  // The three functions passed here build a job from a list item, write its row in the database
  // and show it in the list. The builder returns null for an ad that is not to be queued.
  QueueFacebookJobs(
      "Marketplace", items,
      [&](const TMyItem& item) -> PublishJob {
        const MarketplaceAdFields fields = MarketplaceLoadAdFields(item.AdId);
        // Building the details takes more reading of the ad, so it is done only when the setting
        // wants them; otherwise ComposeMarketplaceJob gets an empty text.
        const std::string details = settings.Details ? MarketplaceBuildDetailsText(item.AdId) : std::string();
        const MarketplaceJobText text =
            ComposeMarketplaceJob(fields, settings, page_mode, profile_mode, IsAdLocked(item.AdId), details);
        // The reason is shown in the ad's own row, unless the request is silent, and no job is
        // made. Since the builder runs per ad, one refusal does not end the request.
        if (!text.Refusal.empty()) {
          if (!request.Silent) MarketplaceRowText(item.Row, item.AdId, 3, text.Refusal);
          return nullptr;
        }
        auto job = std::make_shared<TPubblicaAnnuncioPortale>();
        job->PortalTag = "marketplace";
        job->ListRow = item.Row;
        job->AdId = item.AdId;
        job->DelaySeconds = request.DelaySeconds;
        job->Title = fields.Title;
        job->Body = text.Body;
        job->Price = text.Price;
        job->Reference = fields.Reference;
        job->CategoryCode = fields.CategoryCode;
        job->CityCode = text.CityCode;
        job->FieldBlock = fields.FieldBlock;
        job->ListingWord = fields.ListingWord;
        job->AccessoryFlag = fields.AccessoryFlag;
        job->PageMode = page_mode;
        job->ProfileMode = profile_mode;
        job->DesktopMode = SettingChecked(SettingKey::Marketplace_PubblicazioneDesktop);
        job->SpeedValue = Speed();
        // An index below zero, as a combo box without a choice has, becomes the first suggestion;
        // the number goes straight into a script as an array index.
        job->SuggestedCityIndex = std::max(0, SettingIndex(SettingKey::Marketplace_CittaSuggerita));
        job->HideFromFriends = SettingChecked(SettingKey::Marketplace_nofriends);
        return job;
      },
      [&](const PublishJob& job) {
        // A page or profile post has no Marketplace status, so the status column is left alone and
        // only the pagina column is reset.
        if (page_mode) {
          Database->Execute("UPDATE table_marketplace_annunci SET pagina = '0' WHERE idannuncio = ?", {job->AdId});
          return;
        }
        // The order matters: once the UPDATE below has run the row says it is being published, and
        // the earlier status could no longer be remembered.
        RememberStatusBeforeJob("marketplace", job->AdId);
        Database->Execute("UPDATE table_marketplace_annunci SET status = ? WHERE idannuncio = ?",
                          {AdStatus::Publishing, job->AdId});
      },
      request.Silent,
      [&](const PublishJob& job) {
        if (!page_mode) MarketplaceRowText(job->ListRow, job->AdId, 3, AdStatus::Publishing);
      });
}

// --- start routine ---------------------------------------------------------------------------

MarketplacePublishSettings ReadMarketplacePublishSettings(bool profile_mode) {
  MarketplacePublishSettings s;
  ReadFacebookPhotoSettings(s, SettingKey::Marketplace_Debug, SettingKey::MarketPlace_Crypta);
  s.SpeedDivisor = Speed();
  s.SuggestedCityIndex = std::max(0, SettingIndex(SettingKey::Marketplace_CittaSuggerita));
  s.PostToGroups = SettingChecked(SettingKey::Marketplace_AllGroups);
  s.HideFromFriends = SettingChecked(SettingKey::Marketplace_nofriends);
  s.PhotoLimit = static_cast<int>(SettingNumber(SettingKey::Marketplace_LimitaFoto, 30));
  // If the group names cannot be read the list stays empty, and Run then skips the posting to
  // groups instead of failing the whole publication.
  try {
    std::string names;
    GetMarketplaceGroupNames(names);
    s.GroupNames = TextLines(names);
  } catch (const std::exception&) {
  }
  // Profile posts open the address of the personal profile, the other posts that of the page. The
  // caller therefore has to settle ProfileMode before reading the settings.
  s.PageUrl = profile_mode ? SettingText(SettingKey::Facebook_profilo) : SettingText(SettingKey::MarketPlace_Pagina);
  const std::string page = SettingText(SettingKey::Marketplace_NomePagina);
  // Cuts the setting at its last dash and drops the blank before it: in "Auto Roma - 12345" the
  // dash is at position 10, so the first 9 characters remain, "Auto Roma". Without a dash the text
  // is used whole, and a dash at position 0 gives an empty name.
  const std::size_t dash = page.rfind('-');
  s.PageName = dash == std::string::npos ? page : page.substr(0, dash >= 1 ? dash - 1 : 0);
  return s;
}

// Turns a queued job into a running thread. The job leaves the queue first, so the queue cannot
// hand it out again; the shared pointer passed by value keeps it alive until the end of this
// function.
void MarketplaceStartPublishJob(PublishJob job) {
  RemoveFromPublishQueue(job.get());
  auto thread = std::make_shared<TPubblicaAnnuncioMarketPlace>();
  // A profile post counts as a page post too. Later code tests PageMode for anything that is not a
  // listing and ProfileMode only to tell the two kinds of post apart.
  thread->PageMode = job->PageMode || job->ProfileMode;
  thread->ProfileMode = job->ProfileMode;
  thread->S = ReadMarketplacePublishSettings(thread->ProfileMode);
  thread->TakeJob(*job);
  std::string body = job->Body;
  std::string caption;
  if (thread->PageMode) {
    caption = (thread->ProfileMode ? "Annuncio profilo personale : " : "Annuncio Pagina FB : ") + job->Title;
    // The post is pasted through the clipboard: the text goes as it is.
    if (SettingChecked(SettingKey::MarketPlace_Prezzo)) body = job->Price + " €" + kCrLf + body;
  } else {
    caption = "Annuncio Marketplace : " + job->Title;
    // The marker stands on its own after an empty line. GroupPosting, the verify run and the
    // delete run find the listing by searching for it, so a listing published without it is out of
    // their reach.
    body += std::string(kCrLf) + kCrLf + MarketplaceMarker(job->AdId);
  }
  thread->Body = body;
  thread->WaitSeconds = MarketplaceWaitSeconds();
  const QPixmap logo = Logo(thread->PageMode ? "paginafacebook" : "marketplace");
  StartOnFacebookPanel(*job, thread, thread->PageMode ? "paginafacebook" : "marketplace", caption, &logo);
}

// Gathers the four wait settings and leaves the choice between fixed, random and no wait to
// GetMarketplaceWaitSeconds. The fixed wait counts as 10 seconds when nothing is stored.
int MarketplaceWaitSeconds() {
  PortalWaitSetting wait;
  wait.fixed = SettingChecked(SettingKey::MarketPlace_attesa_fissa);
  wait.fixed_seconds = static_cast<int>(SettingNumber(SettingKey::MarketPlace_Attesa, 10));
  wait.random = SettingChecked(SettingKey::Marketplace_attesa_random);
  wait.range_index = SettingIndex(SettingKey::Marketplace_attesa_variabile);
  return GetMarketplaceWaitSeconds(wait);
}

// --- publisher -------------------------------------------------------------------------------

void TPubblicaAnnuncioMarketPlace::ListRowText(const std::string& text) { MarketplaceRowText(ListRow, AdId, 3, text); }

void TPubblicaAnnuncioMarketPlace::WriteStatus(int row, const std::string& status) {
  // Page and profile posts own no Marketplace status.
  if (PageMode) return;
  // MarketplaceSetStatus expects its caller to hold the database lock and does not take it itself.
  DatabaseLockGuard lock;
  MarketplaceSetStatus(row, AdId, status, false, false, false);
}

// Runs one publication from photos to final status. The steps report their own failure on the
// panel and return false, so this function just leaves; Succeed is reached only when the post or
// listing went through. The page must already be open and logged in before a form is filled, hence
// the order.
void TPubblicaAnnuncioMarketPlace::Run() {
  if (!Begin()) return;

  // The limit depends on the setting and on the ad's field block. Photos are loaded before any
  // browser opens, so an ad without pictures fails at once.
  LoadPhotos(S, FacebookPhotoLimit(FieldBlock, S.PhotoLimit));
  if (Photos.empty()) {
    Fail("Status : E' necessaria ALMENO una foto!", false);
    return;
  }

  if (!OpenFacebookHome(S.Visible, S.SpeedDivisor)) return;

  Step(35, "Inserimento annuncio...");
  RandomPauseMs(50, 250);
  D.PreparePhotoFiles(AdId, Photos);
  // Drops a code in front of the city: in "RM - Roma" the separator is at position 2, so the text
  // from position 5 is kept, "Roma". A city without " - " is typed as it stands.
  const std::size_t dash = City.find(" - ");
  if (dash != std::string::npos) City = City.substr(dash + 3, 100);
  PauseMs(250);

  // Page and profile posts have their own path and skip the switch to the personal profile below,
  // which only listings need.
  if (PageMode) {
    if (RunPagePost()) Succeed();
    return;
  }

  if (!WaitOrFail(30, "aria-label=\"facebook\"", "Status : Non trovo la pagina di pubblicazione!")) return;
  D.ReadPageSource();
  // The result is not tested: this only gives the home page time to show its composer, in Italian
  // or English. What decides is the search for the contacts list that follows.
  D.WaitFor(20, "a cosa stai pensando \ns on your mind");
  D.ReadPageSource();
  // The contacts list is taken as the sign that the browser acts as the personal profile. Without
  // it the run switches profile first, and why tells a missing menu button from a switch that
  // failed.
  if (!D.Contains(">contatti<") && !D.Contains(">contacts<")) {
    Step(50, "Passaggio al profilo utente...");
    std::string why;
    if (!D.SwitchToPersonalProfile(true, &why)) {
      Fail(why == "menu" ? "Status : Non trovo il pulsante per fare lo switch dalla pagina!"
                                  : "Status : Non riesco a passare al profilo utente!");
      return;
    }
  }
  // The category decides between two forms with different fields. Publish is tried only after the
  // form was filled in to its end.
  const bool filled = UsesVehicleForm(CategoryCode) ? RunVehicleForm() : RunItemForm();
  if (!filled || !Publish()) return;
  std::string note;
  if (S.PostToGroups && !S.GroupNames.empty()) {
    note = GroupPosting();
    // The character 1 means that GroupPosting has already shown its error, written the status and
    // closed the browser, so Succeed must not run. Any other text is a remark: the listing is
    // online and only the groups failed, so the run still ends well.
    if (note == "\x01") return;
  }
  PauseMs(1000);
  Step(100, "Operazione completata!" + (note.empty() ? " (Chiusura web in corso)" : " (" + note + ")"));
  Succeed();
}

// Finds the photo button by its text and clicks it at its screen position instead of through a
// script. The locator writes the position into the page as "mypos|...", and seeing that text is
// the proof that it ran. If it does not show up within 10 seconds the locator runs once more with
// a longer wait.
bool TPubblicaAnnuncioMarketPlace::ClickPhotoButton(int pause_after_click) {
  const std::string locator =
      LocatorScript("compila200", "div > div > span[dir=auto]", {"aggiungi foto"}, false, true);
  D.RunLocator(locator, "compila200();", 1000, 250, 500);
  if (!D.WaitFor(10, "mypos|")) {
    D.RunLocator(locator, "compila200();", 1000, 250, 1000);
    if (!WaitOrFail(20, "mypos|", "Status : Non trovo il pulsante delle foto!")) return false;
  }
  if (!ClickAtPoint(5, "Status : Non trovo le coordinate del pulsante della foto!")) return false;
  // Only the first pause follows the speed. At speed 2 the vehicle form waits 500 ms and then its
  // full 5000 ms, the item form 500 ms and then 3000 ms, which leaves the pictures time to load.
  PauseMs(1000 / D.SpeedDivisor);
  PauseMs(pause_after_click);
  return true;
}

// Clicks one of the cities Facebook proposes after a city was typed, so it may only follow the
// typing. The index counts from 0, so 0 takes the first proposal. fn names the script function and
// goes into both its definition and its call.
bool TPubblicaAnnuncioMarketPlace::PlaceSuggestion(const std::string& fn) {
  if (!WaitOrFail(30, "suggerit", "Status : Non trovo la città di suggerimento!")) return false;
  D.TwoRun("async function " + fn +
               "(){var items=document.querySelectorAll(\"ul[aria-label*=suggerit] > li[role=option]\");items[" +
               std::to_string(S.SuggestedCityIndex) + "].querySelectorAll(\"div > span\")[0].click();};",
           fn + "();");
  return true;
}

// Fills in the vehicle form from top to bottom. A drop-down is clicked, its list is waited for and
// only then is an entry chosen; clicking straight away would find no entries. A false return means
// the reason is already on the panel.
bool TPubblicaAnnuncioMarketPlace::RunVehicleForm() {
  D.NavigateTo(FacebookAddress("/marketplace/create/vehicle"));
  if (!WaitOrFail(90, "aggiungere fino a ", "Status : Non trovo la pagina di pubblicazione!")) return false;
  if (!ClickPhotoButton(5000)) return false;
  Step(70, "Compilazione annuncio...");
  D.TwoRun(LabelSpanClickScript("compila1", "Tipo di veicolo"), "compila1();");
  if (!WaitOrFail(20, "role=\"listbox\"", "Status : Non trovo la categoria!")) return false;
  // The entry is chosen by position, not by its text, so VehicleTypeOption has to follow the order
  // of Facebook's list.
  D.TwoRun(IndexClickScript("compila2", "div[role=option] > div > div", VehicleTypeOption(CategoryCode)), "compila2();");
  D.TwoRun(LabelSpanClickScript("compila3", "Anno"), "compila3();");
  if (!WaitOrFail(30, "role=\"listbox\"", "Status : Non trovo l'anno di immatricolazione!")) return false;
  D.TwoRun(VehicleYearScript(FieldBlock), "compila4();");
  PauseMs(250);
  // Replaces what the field holds, so a place already filled in does not stay in front of the
  // typed city. The wait below shows that proposals have arrived, and PlaceSuggestion picks one.
  D.TwoRun(LabelInputScript("compila5", "Luogo", City, true), "compila5();");
  if (!WaitOrFail(20, "role=\"option\"", "Status : Non trovo la città di pubblicazione!")) return false;
  if (!PlaceSuggestion("compila6")) return false;
  // Brand and model are typed only when the ad's field block has them; otherwise the fields stay
  // as Facebook shows them.
  const std::string brand = FieldValue(FieldBlock, "marca");
  if (!brand.empty()) D.TwoRun(LabelInputScript("compila7", "Marca", VehicleBrandText(brand)), "compila7();");
  const std::string model = FieldValue(FieldBlock, "modello");
  if (!model.empty()) D.TwoRun(LabelInputScript("compila9", "Modello", VehicleBrandText(model)), "compila9();");
  // Mileage is typed only for category "3". MotorbikeKmText turns an empty value or "0" into
  // "300", so the field gets a number in any case.
  if (CategoryCode == "3")
    D.TwoRun(LabelInputScript("compila10a", "Chilometraggio", MotorbikeKmText(FieldValue(FieldBlock, "km"))),
             "compila10a();");
  // An ad without a price goes online at 1. The script name compila1 was used above for the
  // vehicle type; declaring the function again replaces the earlier one, so definition and call
  // must be sent together.
  D.TwoRun(LabelInputScript("compila1", "Prezzo", Price.empty() ? "1" : Price), "compila1();");
  D.TwoRun(LabelInputScript("compila22", "Descrizione", Body, false, true), "compila22();", 250, 2000);
  return true;
}

// Works like the vehicle form, but the category is picked by its wording in a dialog and the
// condition by its position. The price goes in as it is, without the substitute of 1 used for
// vehicles.
bool TPubblicaAnnuncioMarketPlace::RunItemForm() {
  D.NavigateTo(FacebookAddress("/marketplace/create/item"));
  if (!WaitOrFail(90, "aggiungere fino a ", "Status : Non trovo la pagina di pubblicazione!")) return false;
  if (!ClickPhotoButton(3000)) return false;
  Step(70, "Compilazione annuncio...");
  D.TwoRun(LabelInputScript("compila1", "Titolo", Title), "compila1();");
  D.TwoRun(LabelInputScript("compila2", "Prezzo", Price), "compila2();");
  D.TwoRun(LabelSpanClickScript("compila4", "Categoria"), "compila4();");
  if (!WaitOrFail(20, "role=\"dialog\"", "Status : Non trovo la categoria!")) return false;
  // The entry must match ItemCategoryWord exactly once trimmed and lower-cased; part of the text
  // is not enough, so a similar longer category is not taken by mistake.
  D.TwoRun(TextClickScript("compila5", "div > div > div > div > div > div > div > div > span",
                           {ItemCategoryWord(CategoryCode)}),
           "compila5();");
  D.TwoRun(LabelSpanClickScript("compila6", "Condizione"), "compila6();");
  if (!WaitOrFail(20, "role=\"listbox\"", "Status : Non trovo le condizioni!")) return false;
  // Positions count from 0, so 2 is the third condition in the list.
  D.TwoRun(IndexClickScript("compila7", "div[role=option] > div > div > div > span", 2), "compila7();");
  // The description can be hidden behind "altri dettagli". The section is opened only when the
  // field is not on the page yet, and the text is typed further down once the field is there.
  if (!D.Contains("\">descrizione<")) {
    D.TwoRun(TextClickScript("compila004", "div > div > span", {"altri dettagli"}, false, false, false, true),
             "compila004();", 100, 1000);
    if (!WaitOrFail(90, "\">descrizione<", "Status : Non riesco a trovare il campo della descrizione!")) return false;
  }
  D.TwoRun(LabelInputScript("compila8", "Luogo", City), "compila8();");
  if (!WaitOrFail(20, "role=\"option\"", "Status : Non trovo la città di pubblicazione!")) return false;
  if (!PlaceSuggestion("compila9")) return false;
  D.TwoRun(LabelInputScript("compila3", "Descrizione", Body, false, true), "compila3();");
  // The second checkbox of the page is clicked only when it differs from the setting. Unticked
  // with true gives a click, ticked with true gives none; a click without this test would switch
  // the option off on forms where it is already on.
  const std::string hide = S.HideFromFriends ? "true" : "false";
  D.TwoRun("async function compila10(){var c=document.querySelectorAll(\"input[type=checkbox]\")[1];var hide=" + hide +
               ";if((!c.checked&&hide)||(c.checked&&!hide))c.click();};",
           "compila10();");
  return true;
}

// Goes from the form to the final page and publishes. Success is read from the page with the
// user's listings. After the first click there are three outcomes: the listings page, an error
// shown by Facebook, or neither of them within the wait; only the last one leads to a second
// click.
bool TPubblicaAnnuncioMarketPlace::Publish() {
  D.TwoRun(IndexClickScript("compila1", "div[aria-label=Avanti] > div", 0), "compila1();");
  if (!WaitOrFail(180, ">pubblica<", "Status : Non trovo la pagina di invio dell'annuncio!")) return false;
  Step(80, "Completamento operazione...");
  PauseMs(750);
  const std::string pubblica = IndexClickScript("pubblica2", "div[aria-label=Pubblica] > div", 0);
  D.TwoRun(pubblica, "pubblica2();");
  if (D.WaitFor(100, "\"cerca tra i tuoi annunci\"\nmetti in evidenza un annuncio di marketplace")) return true;
  if (D.WaitFor(20, " verificato un errore")) {
    // Facebook refused the listing: nothing was published.
    Fail("Status : Facebook ha segnalato un errore, l'annuncio non è stato pubblicato!");
    return false;
  }
  // Neither success nor an error was seen, so the button is clicked once more with the same
  // script. After this attempt only the listings page counts as published.
  PauseMs(100);
  Step(80, "Completamento operazione (2)...");
  PauseMs(750);
  D.TwoRun(pubblica, "pubblica2();");
  if (!WaitOrFail(60, "\"cerca tra i tuoi annunci\"", "Status : Non riesco a completare la pubblicazione!"))
    return false;
  return true;
}

// Adds the new listing to the chosen groups. It returns "" when done, a remark when the listing is
// online but the groups did not work, and the character 1 when the listing was not found and the
// run was closed here.
std::string TPubblicaAnnuncioMarketPlace::GroupPosting() {
  Step(90, "Attesa di 10 secondi prima dell'inserimento nei gruppi.");
  PauseMs(10000);
  Step(91, "Ricerca gruppi...");
  D.NavigateTo(FacebookAddress("/marketplace/you/selling?title_search=[FBId" + AdId + "]"));
  PauseMs(200);
  // The text of the previous page is dropped so that the loop below does not stop on something
  // read before the search page came up.
  D.PageText.clear();
  int counter = 0;
  // The first and third texts mean a search without results, the second belongs to a listing that
  // was found. Waiting for any of them ends the loop early instead of using up its 90 passes of
  // about a second.
  const std::vector<std::string> done = {"non abbiamo trovato nessu", "ata di pubblicazione:",
                                         "null_states_messages_gray_wash"};
  while (!D.ContainsAny(done) && counter < 90) {
    D.ReadPageSource();
    PauseMs(500);
    D.Refresh();
    PauseMs(500);
    ++counter;
  }
  PauseMs(1000);
  // No listing carries the marker yet. The run ends here: error on the panel, status written,
  // browser closed and photo files deleted. That is why the caller must do nothing more after this
  // return value.
  if (!D.Contains("ata di pubblicazione:")) {
    Photos.clear();
    ShowError("Status : Non riesco ad inserirlo tra i gruppi facebook!");
    // Published, but not found among the listings: what a verify would write.
    WriteStatus(-1, AdStatus::InReviewOrInactive);
    D.CloseBrowserWindow();
    D.DeletePhotoFiles();
    PauseMs(500);
    return "\x01";
  }
  std::string note;
  try {
    // From here the steps form a chain: one runs only while note is empty, so after a failure the
    // rest are skipped and the first reason is the one returned.
    if (!D.WaitFor(30, "<div aria-label=\"altro\"")) note = "Non trovo il pulsante \"ALTRO\"!";
    if (note.empty()) D.TwoRun(IndexClickScript("compila1", "div[aria-label=Altro]", 0), "compila1();");
    if (note.empty() && !D.WaitFor(20, "annuncio in più luoghi"))
      note = "Non trovo il pulsante per aggiungerlo in più gruppi!";
    if (note.empty())
      D.TwoRun(TextClickScript("compila2", "div[role='menuitem']", {"pubblica l'annuncio in più luoghi"}),
               "compila2();");
    if (note.empty()) {
      if (!D.WaitFor(30, ">pubblica l'annuncio in più luoghi<")) note = "Non riesco ad aggiungerlo ai gruppi!";
      PauseMs(500);
    }
    if (note.empty()) {
      if (!D.WaitFor(30, "membri:\nfollower:")) note = "Non riesco a caricare la lista gruppi!";
      PauseMs(500);
    }
    if (note.empty()) {
      D.TwoRun(GroupClickScript("compila3", GroupCondition(S.GroupNames)), "compila3();", 500, 2000);
      Step(90, "Completamento operazione...");
      // Position 1 is the second "Pubblica" button on the page, while Publish uses position 0.
      D.TwoRun(IndexClickScript("compila4", "div[aria-label=Pubblica] > div", 1), "compila4();");
      // Here the first text is empty and the second is the dialog's title: the wait is for that
      // title to leave the page, which shows that the dialog has closed.
      if (!D.WaitFor(90, "", ">pubblica l'annuncio in più luoghi<"))
        note = "Non riesco a completare la pubblicazione! sui gruppi - " + note;
    }
  } catch (const std::exception&) {
  }
  if (note.empty()) {
    Step(95, "Completamento operazione sui gruppi...");
    PauseMs(2500);
  }
  return note;
}

// Closes a publication that went through. The status is written with the current time and
// published set, and the retry button is hidden so that the same ad is not sent twice from this
// panel.
void TPubblicaAnnuncioMarketPlace::Succeed() {
  PauseMs(750);
  Step(100, "Operazione completata!");
  {
    // The lock is taken in the worker before Ui, because MarketplaceSetStatus wants it held. The
    // inner block releases it before FinishPublication, so other runs do not wait for the database
    // while this one winds up.
    DatabaseLockGuard lock;
    Ui([&] {
      MarketplaceSetStatus(ListRow, AdId, ActiveStatusText(CoreNow()), false, PageMode, true);
      if (Panel) Panel->RiprovaBt->hide();
    });
  }
  D.FinishPublication(Panel, Photos);
}

void TPubblicaAnnuncioMarketPlace::ShowLogin() {
  Ui([this] {
    // Without the login every queued Facebook job would fail: group posts leave the queue too.
    StopOtherRuns([](const PublishJob& job) { return job->PortalTag == "marketplace"; },
        [](const PublishJob& job) {
          // Page and group jobs have no Marketplace status to change, so they leave the queue
          // without a write. The rows of the remaining jobs show that they were cancelled.
          if (job->PageMode || !job->GroupId.empty() || !job->GroupName.empty()) return;
          DatabaseLockGuard lock;
          MarketplaceSetStatus(job->ListRow, job->AdId, AdStatus::Cancelled, false, false, false);
        });
  });
  ShowFacebookLoginWindow("Gestione Marketplace");
}

// --- verify ----------------------------------------------------------------------------------

void MarketplaceVerifySelected(bool silent) {
  // Starts the check of the ads ticked in the main list. Here only the list shows the running
  // text; the thread marks the database rows itself, after keeping their old values.
  if (!MarketplaceCheckCredentials()) return;
  QTreeWidget* lista = MainList();
  if (CountCheckedItems(lista) == 0) {
    platform::Message("Attenzione", "Non hai selezionato nessun annuncio da verificare!", platform::Icon::Warning);
    return;
  }
  if (!silent && platform::Message("Conferma", "Verificare su Marketplace gli annunci selezionati in lista?",
                                   platform::Icon::Question, platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  TForm_Status* panel = NewStatusPanel("Operazione : Verifica tutti gli annunci", "marketplace", false);
  auto thread = std::make_shared<TVerificaTuttiMarketPlace>();
  // Repainting is held back while many rows change, and has to be switched on again below or the
  // list would stay frozen.
  lista->setUpdatesEnabled(false);
  for (const TMyItem& item : GetCheckedAds(lista)) {
    if (QTreeWidgetItem* row = lista->topLevelItem(item.Row)) row->setText(kListStatusColumn, AdStatus::Verifying);
    thread->AdIds.push_back(item.AdId);
  }
  lista->setUpdatesEnabled(true);
  thread->Email = SettingText(SettingKey::Marketplace_email);
  thread->Password = SettingText(SettingKey::MarketPlace_password);
  thread->SpeedDivisor = Speed();
  thread->Panel = panel;
  // Panel and thread share one flag, so a stop on the panel reaches the run. The fields are filled
  // in before Start, since the thread reads them as soon as it runs.
  thread->Stop = panel->Stop;
  thread->Visible = SettingChecked(SettingKey::Marketplace_Debug);
  thread->Start();
}

void TVerificaTuttiMarketPlace::Interrupted() {
  PanelStatus(Panel, "Status : Interruzione dell'utente.", true);
}

// Checks the ads with one browser for the login and one more for each ad, several at a time. The
// rows are marked first; then come login and profile, the workers, the wait for the last of them,
// and the restore of the rows that no worker settled. When login or profile fails, no worker
// starts and the rows get their old status back.
void TVerificaTuttiMarketPlace::Execute() {
  RunRows saved = SavedRows(AdStatus::Verifying);
  const int speed = SpeedOf(SpeedDivisor);
  BrowserDriver d;
  try {
    MarkRows(saved, AdIds, AdStatus::Verifying, "pagina = '0', iderase = '', visite = '0'");
    OpenRunBrowser(d, Stop, Visible, speed);
    PauseMs(1000 / speed);
    const LoginState login = d.CheckLogin(FacebookAddress("/login/"));
    bool go_on = true;
    if (login == LoginState::NotLoaded) {
      SetPanelTexts(Panel, "Operazione : Verifica tutti gli annunci",
                    "Status : Interrotta, troppo tempo per completare la verifica.",
                    "Dettagli : Problemi al server o linea internet assente/lenta.", true);
      go_on = false;
    } else if (login == LoginState::LoginForm) {
      go_on = LogIn(d);
    }
    if (go_on && !d.OnPersonalProfile()) {
      Interrupted();
      go_on = false;
    }
    if (go_on) {
      const std::size_t total = AdIds.size();
      // The workers hold this shared pointer, so the thread object they report to lives at least
      // as long as they do.
      auto self = std::static_pointer_cast<TVerificaTuttiMarketPlace>(shared_from_this());
      for (std::size_t i = 0; i < total; ++i) {
        try {
          // Holds back until fewer than speed workers are active. At speed 3 three ads are read
          // together, and the fourth waits here, looking again every 333 ms.
          while (true) {
            {
              std::lock_guard<std::mutex> lock(WorkersLock);
              if (Workers < speed) break;
            }
            PauseMs(1000 / speed);
          }
          auto worker = std::make_shared<TBloccoVerifica>();
          worker->Parent = self;
          worker->AdId = AdIds[i];
          worker->SpeedDivisor = speed;
          {
            std::lock_guard<std::mutex> lock(WorkersLock);
            // The worker is counted before it starts, not by itself. Otherwise the loop could
            // start too many, and the final wait could see 0 while a worker is still on its way.
            ++Workers;
            MaxWorkersSeen = std::max(MaxWorkersSeen, Workers);
          }
          worker->Start();
          RandomPauseMs(500, 1200, speed);
          PanelStatus(Panel, "Status : Lettura annuncio " + std::to_string(i + 1) + "/" + std::to_string(total));
        } catch (const std::exception& e) {
          AddLog(std::string("Marketplace, verifica annuncio : ") + e.what());
        }
      }
      // The rows may be restored only after the last worker has written its result. A worker
      // updates a row only while it still says Verifying, so a restore that came too early would
      // make its result get lost.
      while (true) {
        {
          std::lock_guard<std::mutex> lock(WorkersLock);
          if (Workers == 0) break;
        }
        PauseMs(500 / speed);
      }
    }
    d.CloseBrowserWindow();
    PauseMs(500);
    // Comes before ShowRunEnd because that text tells the user the old status is back. The second
    // call after the catch also serves a run that ended in an exception.
    saved.Restore("Marketplace, ripristino stati");
    // When go_on is false the reason already stands on the panel and must not be covered by an end
    // text.
    if (go_on)
      ShowRunEnd(Panel, *Stop, "Operazione : Verifica tutti gli annunci", Unreadable,
                 "Errore : Non riesco a leggere la pagina di ");
  } catch (const std::exception& e) {
    AddLog(std::string("Marketplace, verifica : ") + e.what());
    d.CloseBrowserWindow();
  }
  saved.Restore("Marketplace, ripristino stati");
  ReloadMainList();
}

// Types the stored account data into Facebook's login page and waits for the home page. The window
// is shown, so the user can complete or cancel the login. It allows 240 passes of at least a
// second, about four minutes, and returns false on timeout, cancel or stop.
bool TVerificaTuttiMarketPlace::LogIn(BrowserDriver& d) {
  PanelStatus(Panel, "Status : Login in corso...");
  Ui([&] {
    if (!d.Window) return;
    d.Window->show();
    if (!d.Window->BrowserCreated && !d.Window->CreaBrowser(d.Window->CreaWindowParent())) d.Window->Timer2->start();
  });
  PauseMs(1000);
  d.NavigateTo(FacebookAddress("/login"));
  PauseMs(1000);
  d.PageText.clear();
  int counter = 0;
  bool typed = false;
  while (!d.ContainsAny({"s on your mind", "a cosa stai pensando"}) && counter < 240 && !d.Stopped()) {
    PauseMs(500);
    d.Refresh();
    PauseMs(500);
    d.ReadPageSource();
    ++counter;
    // Typed once, into the login page itself (not the page it replaces).
    if (!typed && (d.Contains("name=\"email\"") || d.Contains("name=\"pass\"")) && !d.PageLoading()) {
      // Set before typing, so later passes do not type into the form again while the user may be
      // working in it.
      typed = true;
      d.RunScript("document.getElementById('email').focus();");
      PauseMs(150);
      d.RunScript("document.execCommand(\"delete\");");
      PauseMs(150);
      // JsLiteral turns the value into a quoted script literal; pasted in raw, a quote or
      // backslash in it would break the script. The field is focused and emptied first, because
      // insertText writes wherever the cursor is.
      d.RunScript("document.execCommand(\"insertText\",false," + JsLiteral(Email) + ");");
      PauseMs(750);
      d.RunScript("document.getElementById('pass').focus();");
      PauseMs(150);
      d.RunScript("document.execCommand(\"delete\");");
      PauseMs(150);
      d.RunScript("document.execCommand(\"insertText\",false," + JsLiteral(Password) + ");");
      PauseMs(2000);
      d.RunScript("document.getElementById('loginbutton').click();");
      PauseMs(2000);
      d.Refresh();
      PauseMs(500);
      d.ReadPageSource();
    }
  }
  // Starts as true and is read on the interface thread: a window that no longer exists counts as a
  // cancel, just like the button.
  bool annulla = true;
  Ui([&] { annulla = !d.Window || d.Window->AnnullaPressed; });
  if (counter >= 240 || annulla || d.Stopped()) {
    Ui([] {
      auto& options = OptionsService();
      if (options.ShowPage) options.ShowPage(OptionsPage::MarketplaceAccount);
    });
    SetPanelTexts(Panel, "Operazione : Verifica tutti gli annunci",
                  "Status : Interrotta, troppo tempo per completare la verifica.",
                  "Dettagli : Troppi annunci o linea internet assente/lenta.", true);
    Interrupted();
    return false;
  }
  // Returns to the home page, from where the caller goes on to check the profile.
  d.NavigateTo(FacebookAddress("/"));
  return true;
}

// Reads the search result for one ad in a browser of its own and writes its status. Whatever
// happens on the way, it has to reach the last line, since the parent waits until the worker count
// is back to 0.
void TBloccoVerifica::Execute() {
  const int speed = SpeedOf(SpeedDivisor);
  BrowserDriver d;
  try {
    d.Visible = Parent->Visible;
    d.SpeedDivisor = speed;
    d.OpenBrowserWindow();
    while (!d.BrowserReady) {
      PauseMs(1000 / speed);
      d.OpenBrowserWindow();
    }
    PauseMs(500);
    d.NavigateTo(FacebookAddress(SellingSearchPath(AdId)));
    PauseMs(200);
    d.PageText.clear();
    int counter = 0;
    const std::vector<std::string> done = {"non abbiamo trovato nessu", "ata di pubblicazione:",
                                           "null_states_messages_gray_wash"};
    // Reads the page until it shows a listing or an empty result, for at most 90 passes of half a
    // second plus the reading time.
    while (!d.ContainsAny(done) && counter < 90) {
      ++counter;
      d.Refresh();
      PauseMs(500);
      d.ReadPageSource();
    }
    // An empty result wins when both kinds of text are on the page. With neither, both flags are
    // false and the page counts as not read.
    const bool not_found = d.ContainsAny({"non abbiamo trovato nessu", "null_states_messages_gray_wash"});
    const bool found = d.Contains("ata di pubblicazione:") && !not_found;
    try {
      // Only a search result that was read changes the row; the parent puts the old status
      // back on the others.
      DatabaseLockGuard lock;
      // Both updates ask for the status Verifying, so a row that something else has changed since
      // the run began is left alone. A found listing also gets its visits and pagina 1, an empty
      // result gets 0 for both.
      if (found)
        Database->Execute(
            "UPDATE table_marketplace_annunci SET status = ?, visite = ?, pagina = '1' WHERE idannuncio = ? AND "
            "status = ?",
            {ActiveStatusText(CoreNow()), ReadVisits(d.PageText), AdId, AdStatus::Verifying});
      else if (not_found)
        Database->Execute(
            "UPDATE table_marketplace_annunci SET status = ?, visite = '0', pagina = '0' WHERE idannuncio = ? AND "
            "status = ?",
            {AdStatus::InReviewOrInactive, AdId, AdStatus::Verifying});
    } catch (const std::exception& e) {
      AddLog(std::string("Marketplace, verifica annuncio ") + AdId + " : " + e.what());
    }
    // No row is written here. The parent restores the old status and names the number of such ads
    // in its end text, while the log keeps the start of the page.
    if (!found && !not_found) {
      AddLog("Marketplace, verifica annuncio " + AdId + " : pagina di ricerca non riconosciuta : " +
             PageExcerpt(d.PageText));
      ++Parent->Unreadable;
    }
    PauseMs(250);
  } catch (const std::exception& e) {
    AddLog(std::string("Marketplace, verifica annuncio ") + AdId + " : " + e.what());
    ++Parent->Unreadable;
  }
  // The browser is closed before the worker is counted off, so the parent does not open the next
  // one while this one still takes up its place.
  d.CloseBrowserWindow();
  PauseMs(500);
  std::lock_guard<std::mutex> lock(Parent->WorkersLock);
  --Parent->Workers;
}

// --- delete selected -------------------------------------------------------------------------

void MarketplaceDeleteSelected(bool silent, int count, QTreeWidget* view) {
  // A silent call skips both the account check and the question. The chosen ads are then marked in
  // the view and handed over as lines of ids.
  if (!silent && !MarketplaceCheckCredentials()) return;
  if (!silent) {
    // The form object is shared between questions. Without the reset, a 1 left by an earlier
    // question could pass as a yes to this one.
    Form_Questions.Risposta = 0;
    Form_Questions.CreaQuestion("Conferma",
                                count == 1 ? "Eliminare da marketplace l'annuncio selezionato?"
                                           : "Eliminare da marketplace i " + std::to_string(count) +
                                                 " annunci selezionati?",
                                Logo("marketplace"));
    if (Form_Questions.Risposta != 1) return;
  }
  std::vector<std::string> ids;
  bool skipped = false;
  if (view != nullptr) {
    DatabaseLockGuard lock;
    view->setUpdatesEnabled(false);
    // Locked ads are spared only when the call comes from the main list; from any other view they
    // are deleted like the rest.
    const bool main_list = view->objectName() == "Lista";
    for (const TMyItem& item : GetCheckedAds(view)) {
      QTreeWidgetItem* row = view->topLevelItem(item.Row);
      if (main_list && IsAdLocked(item.AdId)) {
        if (row) row->setText(kListStatusColumn, "Annuncio escluso dall'eliminazione.");
        // Remembers that something was ticked but locked. If nothing is left to delete, the user
        // then does not get the message that no ad was selected, as the row already shows the
        // reason.
        skipped = true;
        continue;
      }
      if (row) row->setText(kListStatusColumn, AdStatus::Deleting);
      ids.push_back(item.AdId);
    }
    view->setUpdatesEnabled(true);
  }
  if (ids.empty()) {
    if (!skipped)
      platform::Message("Attenzione", "Non hai selezionato nessun annuncio da eliminare!", platform::Icon::Warning);
    return;
  }
  std::string lines;
  for (const auto& id : ids) lines += id + kCrLf;
  TForm_Status* panel = NewStatusPanel("Operazione : Eliminazione degli annunci selezionati", "paginafacebook", false);
  StartTEliminaAnnunci(SettingText(SettingKey::Marketplace_email), SettingText(SettingKey::MarketPlace_password), lines,
                       SettingChecked(SettingKey::Marketplace_Debug), Speed(), panel);
}

bool StartTEliminaAnnunci(const std::string&, const std::string&, const std::string& ad_id_lines, bool debug,
                          int speed, TForm_Status* status_panel) {
  // Starts the deletion and reports whether it did: with no id in the lines no thread is made and
  // the result is false. The panel may be null; the thread then keeps the stop flag it was created
  // with.
  auto thread = std::make_shared<TEliminaAnnunci>();
  thread->AdIds = TextLines(ad_id_lines);
  if (thread->AdIds.empty()) return false;
  thread->Visible = debug;
  thread->SpeedDivisor = SpeedOf(speed);
  thread->Panel = status_panel;
  if (status_panel != nullptr) thread->Stop = status_panel->Stop;
  thread->Start();
  return true;
}

// Deletes the listings of the chosen ads one after another in a single browser. Like the verify
// run it marks the rows, logs in, works and restores what was not settled. Ads whose listings
// could not be deleted are counted in failed and named in the end text.
void TEliminaAnnunci::Execute() {
  RunRows saved = SavedRows(AdStatus::Deleting);
  const int speed = SpeedOf(SpeedDivisor);
  BrowserDriver d;
  try {
    MarkRows(saved, AdIds, AdStatus::Deleting, "visite = '0', pagina = '0'");
    OpenRunBrowser(d, Stop, Visible, speed);
    PauseMs(500);
    const LoginState login = CheckFacebookHome(d);
    bool go_on = login == LoginState::LoggedIn;
    if (login == LoginState::NotLoaded) PanelStatus(Panel, "Non riesco a caricare la pagina facebook!", true);
    if (login == LoginState::LoginForm) PanelStatus(Panel, "Status : Interruzione dell'utente.", true);
    if (go_on && !d.OnPersonalProfile()) {
      PanelStatus(Panel, "Errore : Non riesco a passare al profilo utente!");
      PanelStatus(Panel, "Status : Interruzione dell'utente.", true);
      go_on = false;
    }
    int failed = 0;
    if (go_on) {
      for (std::size_t i = 0; i < AdIds.size(); ++i)
        if (!DeleteListings(d, i, AdIds[i])) ++failed;
      PauseMs(1000 / speed);
    }
    d.CloseBrowserWindow();
    PauseMs(500);
    saved.Restore("Marketplace, ripristino stati");
    if (go_on)
      ShowRunEnd(Panel, *Stop, "Operazione : Eliminazione terminata.", failed, "Errore : Non riesco a eliminare ");
  } catch (const std::exception& e) {
    AddLog(std::string("Marketplace, eliminazione : ") + e.what());
    d.CloseBrowserWindow();
  }
  saved.Restore("Marketplace, ripristino stati");
  ReloadMainList();
}

// Removes the listings that carry one ad's marker, which can be several if it was published more
// than once. One listing is handled per pass, up to 150, until the page shows no more. False means
// that a page was not recognised or that too many attempts failed; the caller counts it.
bool TEliminaAnnunci::DeleteListings(BrowserDriver& d, std::size_t current, const std::string& ad_id) {
  const int speed = SpeedOf(SpeedDivisor);
  int deletions = 0;
  int failures = 0;
  const std::vector<std::string> done = {"quando inizierai a vendere,", "non abbiamo trovato nessu",
                                         "ata di pubblicazione:", "null_states_messages_gray_wash"};
  do {
    PanelStatus(Panel, "Status : Eliminazione annuncio " + std::to_string(current + 1) + " (" +
                           std::to_string(deletions + 1) + ")/" + std::to_string(AdIds.size()));
    // The search is loaded again at 0, 10, 20 and so on; in between, the run works on the page as
    // it changes after a deletion. Clearing the text keeps the loop below from stopping on the old
    // page.
    if (deletions % 10 == 0) {
      d.NavigateTo(FacebookAddress(SellingSearchPath(ad_id)));
      PauseMs(200);
      d.PageText.clear();
    }
    int counter = 0;
    while (!d.ContainsAny(done) && counter <= 239) {
      ++counter;
      PauseMs(500);
      d.Refresh();
      PauseMs(500);
      d.ReadPageSource();
    }
    std::string result;
    // No listing on the page. Only a page that clearly says so is written into the row; one that
    // did not load or is unknown ends the ad here, because it proves nothing about the listing.
    if (!d.Contains("ata di pubblicazione:")) {
      result = NoListingResult(d.PageText, counter);
      if (result != AdStatus::InReviewOrInactive) {
        // Not the search result: the row keeps what it had.
        AddLog("Marketplace, eliminazione annuncio " + ad_id + " : " + result +
               ", pagina di ricerca non riconosciuta : " + PageExcerpt(d.PageText));
        return false;
      }
    } else {
      bool ok = d.WaitFor(20, "<div aria-label=\"altr");
      if (ok) {
        // The search for the options button is limited to the main area with the user's listings.
        // Its first button belongs to the first listing shown, so no button elsewhere on the page
        // gets clicked.
        d.TwoRun("async function compila102(){var main=document.querySelector(\"div[aria-label^='Raccolta dei tuoi "
                 "articoli'][role='main']\");var b=main.querySelectorAll(\"div[aria-label^='Altre opzioni']\");"
                 "b[0].click();};",
                 "compila102();");
        ok = d.WaitFor(20, "role=\"menu\"");
      }
      // Taken before the deletion, while the listing is still on the page. Its picture address
      // serves below to recognise whether that listing has gone.
      const std::string picture = FirstPictureAddress(d.PageText);
      if (ok) {
        d.TwoRun(TextClickScript("compila103", "span[dir=auto]", {"elimina annuncio"}, true), "compila103();");
        ok = d.WaitFor(20, "aria-label=\"elimina\"");
      }
      if (ok)
        d.TwoRun("async function compila104(){var e=document.querySelectorAll(\"[aria-label='Elimina']\");"
                 "if(e.length==1)e[0].click();else if(e.length>1)e[1].click();};",
                 "compila104();", 250, 750);
      if (!ok) {
        // Failures add up over the whole ad and are not reset by a success; the sixth gives up.
        // The continue jumps to the condition at the foot of the loop, not to its top, so another
        // attempt needs a listing still on the page.
        if (++failures >= 6) return false;  // the row gets its old status back at the end
        continue;
      }
      // Waits up to 60 seconds for the picture's address to leave the page. If it stays, or there
      // was no picture to look for, the status gets "(Verificalo)" added, as in "Eliminato 05/03
      // 14.20 (Verificalo)".
      const bool gone = !picture.empty() && d.WaitFor(60, "", picture);
      const QDateTime now = CoreNow();
      result = DeletedStatusText(now) + (gone ? "" : " (Verificalo)");
      PauseMs(1000);
      if (d.Contains("preferisco non rispondere"))
        d.TwoRun(IndexClickScript("compila104b", "div[aria-label='Chiudi']", 0), "compila104b();");
      PauseMs(1000 / speed);
    }
    ExecuteInTransaction([&] {
      Database->Execute(
          "UPDATE table_marketplace_annunci SET datapubblicazione = '', status = ?, visite = '0' WHERE idannuncio = ?",
          {result, ad_id});
    });
    PauseMs(1000 / speed);
    ++deletions;
  } while (d.Contains("ata di pubblicazione:") && deletions < 150);
  return true;
}

// --- delete all ------------------------------------------------------------------------------

void MarketplaceDeleteAll(bool silent) {
  // Asks once, switches the visible browser on and starts a run over the whole selling page
  // instead of a list of ids.
  if (!silent && !MarketplaceCheckCredentials()) return;
  if (!silent) {
    Form_Questions.Risposta = 0;
    Form_Questions.CreaQuestion("Conferma",
                                "Eliminare da marketplace TUTTI gli annunci pubblicati?\r\nATTENZIONE : L'operazione "
                                "potrebbe impiegare diverse ore in base al numero di annunci attivi!",
                                Logo("marketplace"));
    if (Form_Questions.Risposta != 1) return;
  }
  // The run is shown, and the option stays on for the next runs.
  SetSettingChecked(SettingKey::Marketplace_Debug, true);
  auto& options = OptionsService();
  // The stored option was changed above; this hook lets the options page show the same value.
  if (options.SetMarketplaceDebug) options.SetMarketplaceDebug(true);
  // The list may be showing another portal, whose rows have a status of their own, so it is
  // touched only when Marketplace is the current one. The thread marks the database rows
  // separately.
  if (QTreeWidget* lista = MainList(); lista != nullptr && CurrentPortal == "marketplace") {
    for (int i = 0; i < lista->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = lista->topLevelItem(i);
      if (row->text(kListStatusColumn).startsWith(AdStatus::ActiveStem))
        row->setText(kListStatusColumn, AdStatus::Deleting);
    }
  }
  TForm_Status* panel = NewStatusPanel("Operazione : Eliminazione di tutti gli annunci", "paginafacebook", true);
  auto thread = std::make_shared<TEliminaTuttiGliAnnunci>();
  thread->Visible = true;
  thread->Panel = panel;
  thread->Stop = panel->Stop;
  thread->Start();
}

// Empties the user's selling page by deleting its first listing again and again. It does not know
// which ad a listing belongs to, so the rows are not settled one by one: they get the deleted
// status together at the end, and only if the page is then seen to be empty.
void TEliminaTuttiGliAnnunci::Execute() {
  BrowserDriver d;
  // Only the ads that are online are touched.
  std::vector<std::string> active;
  try {
    // The 7 is the length of "Attivo " with its blank. If the prefix ever changes, this number has
    // to change with it, or no row will match.
    ResultTable rows = Database->Query(
        "SELECT idannuncio FROM table_marketplace_annunci WHERE substr(status, 1, 7) = ? ORDER BY id",
        {AdStatus::ActivePrefix});
    for (int i = 0; i < rows.RowCount(); ++i) active.push_back(rows.Field(i, 0));
  } catch (const std::exception& e) {
    AddLog(std::string("Marketplace, annunci attivi : ") + e.what());
  }
  RunRows saved = SavedRows(AdStatus::Deleting);
  // Shows the reason and closes the browser. Callers leave go_on false with it, so the closing
  // block at the end does not run as well.
  auto fail = [&](const std::string& text) {
    PanelStatus(Panel, text, true);
    d.CloseBrowserWindow();
    PauseMs(500);
  };
  try {
    MarkRows(saved, active, AdStatus::Deleting, "visite = '0', pagina = '0'");
    OpenRunBrowser(d, Stop, Visible, 0);
    PauseMs(500);
    const LoginState login = CheckFacebookHome(d);
    bool go_on = login == LoginState::LoggedIn;
    if (login == LoginState::NotLoaded) fail("Non riesco a caricare la pagina facebook!");
    if (login == LoginState::LoginForm) fail("Login necessario!!");
    if (go_on && !d.OnPersonalProfile()) {
      fail("Errore : Non riesco a passare al profilo utente!");
      go_on = false;
    }
    const std::vector<std::string> done = {"inizierai a vendere, i tuoi annunci saranno visualizzati qui",
                                           "ata di pubblicazione:", "null_states_messages_gray_wash"};
    if (go_on) {
      d.NavigateTo(FacebookAddress("/marketplace/you/selling"));
      PauseMs(200);
      d.PollFor(done, 240);
      int deletions = 0;
      while (go_on && d.Contains("<div aria-label=\"altr") && !d.Stopped()) {
        ++deletions;
        PanelStatus(Panel, "Status : Eliminazione annuncio " + std::to_string(deletions));
        if (!d.WaitFor(60, "<div aria-label=\"altr")) {
          fail("Status : Non trovo il pulsante \"ALTRO\"!");
          go_on = false;
          break;
        }
        // A number unlikely to repeat within the run, used to mark the button of the listing being
        // deleted. With 81234 the button gets "XS81234": seeing it shows that the script reached
        // the page, and its disappearance shows that the listing is gone.
        const std::string stamp = std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
        d.TwoRun("async function compila102(){myelement = document.querySelectorAll(\"div[aria-label^=Altr]\"); "
                 "myelement[0].ariaValueText = 'XS" +
                     stamp + "'; myelement[0].setAttribute('aria-valuetext','XS" + stamp +
                     "'); myelement[0].click(); };",
                 "compila102();");
        const char* failure = nullptr;
        if (!d.WaitFor(60, "XS" + stamp)) failure = "Status : Non trovo il Timestamp!";
        else if (!d.WaitFor(60, "role=\"menu\"")) failure = "Status : Non trovo il pulsante di eliminazione";
        if (failure == nullptr) {
          d.TwoRun(TextClickScript("compila103", "span[dir=auto]", {"elimina annuncio"}, true), "compila103();");
          if (!d.WaitFor(60, "aria-label=\"elimina\"")) failure = "Status : Non trovo il pulsante finale di eliminazione";
        }
        if (failure == nullptr) {
          d.TwoRun("async function compila104(){var e=document.querySelectorAll(\"[aria-label='Elimina']\");"
                   "if(e.length==1)e[0].click();else if(e.length>1)e[1].click();};",
                   "compila104();", 250, 1500);
          // After the confirmation Facebook may ask a question and show a button to go on. Both
          // scripts act only when exactly one such element is there, so they do nothing when the
          // question does not come.
          d.TwoRun("async function compila105(){var e=document.querySelectorAll(\"input[value=DECLINE]\");"
                   "if(e.length==1)e[0].click();};",
                   "compila105();");
          d.TwoRun("async function compila106(){var e=document.querySelectorAll(\"div[aria-label=Avanti]\");"
                   "if(e.length==1)e[0].click();};",
                   "compila106();");
          // The mark leaves the page together with the listing. If it is still there after 60
          // seconds the run stops, as the next pass would start on the same listing.
          if (!d.WaitFor(60, "", "XS" + stamp)) failure = "Status : Il Timestamp non si è eliminato!";
        }
        if (failure != nullptr) {
          fail(failure);
          go_on = false;
          break;
        }
        // The old text still holds the buttons of the page before the deletion. It is dropped so
        // that the loop's condition judges a page read afterwards.
        d.PageText.clear();
        d.PollFor(done, 240, nullptr, false);
      }
    }
    // The run ends well only on the selling page shown empty: a page that did not load, a
    // login page or any other page is no evidence that the listings are gone.
    if (go_on && !d.Stopped() &&
        (d.Contains("ata di pubblicazione:") ||
         !d.ContainsAny({"inizierai a vendere, i tuoi annunci saranno visualizzati qui",
                         "null_states_messages_gray_wash"}))) {
      AddLog("Marketplace, eliminazione di tutti gli annunci : pagina degli annunci non riconosciuta : " +
             PageExcerpt(d.PageText));
      fail("Errore : Non riesco a leggere la pagina dei tuoi annunci, nessun annuncio segnato come eliminato!");
      go_on = false;
    }
    if (go_on) {
      // After a stop some listings are still online and it is not known whose they are. No row is
      // marked as deleted then, and the restore at the end gives the rows their old status back.
      if (!d.Stopped()) {
        const std::string text = DeletedStatusText(CoreNow());
        ExecuteInTransaction([&] {
          // The rows picked at the start are settled together, and only while they still say
          // Deleting, so a status written by something else during a long run is kept.
          for (const auto& id : active)
            Database->Execute(
                "UPDATE table_marketplace_annunci SET datapubblicazione = '', status = ?, visite = '0' WHERE "
                "idannuncio = ? AND status = ?",
                {text, id, AdStatus::Deleting});
        });
      }
      d.CloseBrowserWindow();
      PauseMs(500);
      const bool stopped = d.Stopped() || *Stop;
      if (!stopped) ReloadMainList();
      ShowRunEnd(Panel, stopped, "Operazione : Eliminazione terminata.", 0, "");
    }
  } catch (const std::exception& e) {
    AddLog(std::string("Marketplace, eliminazione di tutti gli annunci : ") + e.what());
    d.CloseBrowserWindow();
  }
  saved.Restore("Marketplace, ripristino stati");
  ReloadMainList();
}
