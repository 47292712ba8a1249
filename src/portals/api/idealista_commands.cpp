// Idealista's commands: publish and update (enqueue), the dispatcher's start routine, verify
// all, deactivate, and the starts of the activation, agent and matching threads.
#include <QAbstractSlider>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVariant>

#include <exception>
#include <optional>

#include "core/app_state.h"
#include "core/database.h"
#include "core/ad_status.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/settings_store.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "portals/api/api.h"
#include "portals/api/idealista_json.h"
#include "portals/api/idealista_threads.h"
#include "publishing/connector_table.h"
#include "publishing/form_abbina.h"
#include "publishing/connector_commands.h"
#include "publishing/form_questions.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "publishing/job_commands.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"
#include "publishing/widget_helpers.h"
#include "publishing/overlay_windows.h"

namespace {

// The row number may be out of date by the time it is used, so it counts only if that row still
// shows the same ad. An empty result therefore means "not known from the list" as well as "no
// status".
std::string ListStatus(int row, const std::string& ad_id) {
  if (row < 0 || !MainWindowService().Lista) return {};
  QTreeWidget* lista = MainWindowService().Lista();
  if (lista == nullptr || row >= lista->topLevelItemCount()) return {};
  QTreeWidgetItem* item = lista->topLevelItem(row);
  if (item->text(kListAdIdColumn).toStdString() != ad_id) return {};
  return item->text(kListStatusColumn).toStdString();
}

// The text additions the job carries (reference and signature), as the publish text.
std::string WithReferenceAndSignature(std::string text, const std::string& reference) {
  // The prefix is looked for in a lower-case copy, so "A12" becomes "Rif. A12" while "RIF. A12" is
  // added unchanged. The separators are a literal backslash and n, two characters each, not real
  // line breaks.
  if (SettingChecked(SettingKey::Rif_Annuncio) && !reference.empty()) {
    std::string lower = reference;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    text += "\\n\\n" + (lower.find("rif.") == std::string::npos ? "Rif. " + reference : reference);
  }
  std::string signature = SettingText(SettingKey::Firma);
  if (!signature.empty()) {
    // Two characters are replaced by four, and the search resumes behind them. In "A" CR LF "B"
    // the break is found at 1 and the next search starts at 5, on the "B".
    for (size_t at = signature.find("\r\n"); at != std::string::npos; at = signature.find("\r\n", at + 4))
      signature.replace(at, 2, "\\n\\n");
    text += "\\n\\n" + signature;
  }
  return text;
}

}  // namespace

// Takes a fresh snapshot of the settings; the commands put one into each thread they start and may
// then override single fields before Start.
IdealistaSettings ReadIdealistaSettings() {
  IdealistaSettings s;
  s.FeedKey = SettingTrimmed(SettingKey::Idealista_codice);
  s.Email = AccountEmail;
  s.Phone = AccountPhone;
  s.Debug = SettingChecked(SettingKey::Idealista_debug);
  s.Microsite = SettingChecked(SettingKey::idealista_microsite);
  s.AutoSync = SettingChecked(SettingKey::Idealista_autosync);
  s.Photos.CompanyName = SettingText(SettingKey::Dettagli_Azienda);
  s.Photos.NameFlag = SettingChecked(SettingKey::Fotoname);
  // A negative index, Qt's value for "nothing selected", becomes position 0.
  s.Photos.NamePosition = std::max(0, SettingIndex(SettingKey::NamePosition));
  s.Photos.LogoOnlyMain = SettingChecked(SettingKey::LogoOnlyMain);
  s.Photos.RandomPosition = SettingChecked(SettingKey::PosizioneTesto_Random);
  s.Photos.RandomPositionNumber = static_cast<int>(SettingNumber(SettingKey::PosizioneTesto_Random_Number, 2));
  s.Photos.Crypta = SettingChecked(SettingKey::IdeaLista_Cryptalogo);
  // Must follow the assignment of CompanyName, since the overlay shows the same text.
  s.Photos.Overlay.Text = s.Photos.CompanyName;
  return s;
}

// --- publish ---------------------------------------------------------------------------------

void IdealistaEnqueueAds(const EnqueueRequest& request) {
  // One snapshot serves the whole batch, so all the ads are built with the same microsite setting.
  // Without a feed key nothing is queued and the credentials check does the reporting.
  const IdealistaSettings settings = ReadIdealistaSettings();
  if (settings.FeedKey.empty()) {
    IdealistaCheckCredentials(request.Silent);
    return;
  }
  const bool shown = CurrentPortal == "idealista";
  if (request.Items.empty()) {
    // An empty selection goes unmentioned only when the request is silent and the list shows
    // another portal.
    if (!(request.Silent && !shown))
      platform::Message("Attenzione",
                        request.IsUpdate ? "Non hai selezionato nessun annuncio da aggiornare!"
                                         : "Non hai selezionato nessun annuncio da pubblicare!",
                        platform::Icon::Warning);
    return;
  }
  if (!request.Silent) {
    const size_t n = request.Items.size();
    std::string text = request.IsUpdate
                           ? (n == 1 ? "Aggiornare su idealista l'annuncio selezionato?"
                                     : "Aggiornare su idealista i " + std::to_string(n) + " annunci selezionati?")
                           : (n == 1 ? "Pubblicare su idealista l'annuncio selezionato?"
                                     : "Pubblicare su idealista i " + std::to_string(n) + " annunci selezionati?");
    if (request.DelaySeconds > 0) text += " (Ritardo di " + SecondsToDurationText(request.DelaySeconds) + ")";
    if (!AskContinue(text, "idealista")) return;
  }

  // A working copy, because an ad found already active gets its Row cleared below. The skipped
  // flags run parallel to it and decide at the end which rows are marked as in progress.
  std::vector<TMyItem> items = request.Items;
  std::vector<bool> skipped(items.size(), false);
  std::string reasons;  // why ads were left out, each once
  int position = 0;
  // Held in an optional so that it can be ended before the closing message; an exception leaving
  // the function still destroys it.
  std::optional<PreparingJobs> preparing(std::in_place, request.Silent);
  for (size_t i = 0; i < items.size(); ++i) {
    // Pending interface events are handled on every second ad (i = 1, 3, 5...) to keep the window
    // alive in a long batch. The list can change meanwhile, which is why ListStatus compares the
    // ad id and not just the row.
    if (i % 2 == 1) platform::ProcessMessages();
    TMyItem& item = items[i];
    // Leaves the ad out of the batch. A silent request does not write the text into the row, yet
    // the ad is still flagged, so the final loop does not mark it as being published. A reason
    // already contained in the collected text is not added again.
    const auto refuse = [&](const std::string& text) {
      if (!request.Silent) IdealistaSetRowStatus(item.Row, item.AdId, text);
      if (reasons.find(text) == std::string::npos) reasons += "\n- " + text;
      skipped[i] = true;
    };
    try {
      // A quick look at the list before any job is built, for new publications only. It compares
      // just the start of the status, so text after the stem does not matter. The stored state is
      // asked later through IdealistaIsAdActive, which also covers ads without a visible row.
      if (!request.IsUpdate && ListStatus(item.Row, item.AdId).rfind(AdStatus::ActiveStem, 0) == 0) {
        IdealistaSetRowStatus(item.Row, item.AdId, "Saltato : Annuncio già attivo!");
        if (reasons.find("Annuncio già attivo") == std::string::npos) reasons += "\n- Annuncio già attivo";
        skipped[i] = true;
        item.Row = -1;
        continue;
      }
      PublishJob job = NewPublishJob("idealista", item, request);
      job->RemoteId = IdealistaGetListingId(item.AdId);
      job->Microsite = settings.Microsite;
      // Built ahead of the checks because they read its Found, CategoryCode, AgentContactId and
      // Error. The job is filled at the same time; if a check refuses the ad, the job is simply
      // dropped, since only AddToPublishQueue hands it on.
      IdealistaListing listing = IdealistaBuildListingJson(*Database, item.AdId, settings.Microsite);
      job->Title = listing.Title;
      job->Price = listing.Price;
      job->Reference = listing.Reference;
      job->CategoryCode = listing.CategoryCode;
      job->AgentContactId = listing.AgentContactId;
      job->ExtraParams = listing.Lines;
      // The property data counts as made only if one of the lines starts with "json="; the check
      // further down refuses the ad otherwise, even when no error was given.
      const bool json_made = std::any_of(listing.Lines.begin(), listing.Lines.end(),
                                         [](const std::string& l) { return l.rfind("json=", 0) == 0; });
      if (!listing.Found) {
        refuse("Annuncio non trovato.");
        continue;
      }
      if (!IdealistaCategorySupported(listing.CategoryCode)) {
        refuse(AdStatus::UnsupportedCategory);
        continue;
      }
      if (listing.AgentContactId.empty()) {
        refuse("Errore: Annuncio senza Agente!");
        continue;
      }
      // The same answer works in both directions: an update needs an active ad, a new publication
      // needs one that is not active.
      const bool active = IdealistaIsAdActive(item.AdId);
      if (request.IsUpdate && !active) {
        refuse(AdStatus::NotPublishedCannotUpdate);
        continue;
      }
      if (!request.IsUpdate && active) {
        refuse("Annuncio già presente su idealista");
        continue;
      }
      if (IsAdLocked(item.AdId)) {
        refuse("Annuncio escluso dalla pubblicazione.");
        continue;
      }
      // Nothing valid to send: the property would be refused (or made empty) by the portal.
      if (!listing.Error.empty() || !json_made) {
        AddLog("Idealista, annuncio " + item.AdId + " : " +
               (listing.Error.empty() ? std::string("dettagli dell'immobile mancanti") : listing.Error));
        refuse(listing.Error.empty() ? "Errore: Dettagli dell'immobile mancanti!" : "Errore: " + listing.Error);
        continue;
      }
      job->Body = WithReferenceAndSignature(listing.Description, listing.Reference);
      AddToPublishQueue(job);
      // Counts queued jobs, not ads looked at, so the notice appears at 10, 20 and so on, and the
      // difference from items.size() is the number left out.
      ++position;
      if (position % 10 == 0)
        ShowMainNotice("Creazione degli annunci in corso, attendere.... [" + std::to_string(position) + "]");
    } catch (const std::exception& e) {
      // The try block sits inside the loop, so an exception costs this ad and the batch goes on
      // with the next one. The details go to the log, the user gets one general line.
      AddLog("Idealista, annuncio " + item.AdId + " non accodato : " + e.what());
      if (reasons.find("Errore interno") == std::string::npos) reasons += "\n- Errore interno, vedi il registro";
      skipped[i] = true;
    }
  }
  // Rows are marked only after the whole batch has been gone through, and skipped ones are passed
  // over so that the reason for their refusal stays readable.
  for (size_t i = 0; i < items.size(); ++i)
    if (!skipped[i])
      IdealistaSetRowStatus(items[i].Row, items[i].AdId,
                            request.IsUpdate ? AdStatus::Updating : AdStatus::Publishing);
  // Ended here and not at the closing brace, so it does not last for as long as the message below
  // stays open.
  preparing.reset();
  // Ads left out after "Continua" are named, not only written into rows the list may not show.
  if (!request.Silent && position < static_cast<int>(items.size())) {
    // With 5 ads selected and 3 queued the text starts "2 annunci su 5"; with none queued it uses
    // the general sentence instead of the numbers.
    const std::string head = position == 0 ? "Nessun annuncio è stato inviato a idealista:"
                                           : std::to_string(items.size() - position) + " annunci su " +
                                                 std::to_string(items.size()) + " non sono stati inviati a idealista:";
    platform::Message("Attenzione", head + reasons, platform::Icon::Warning);
  }
}

// The thread gets the lines that were built when the ad was queued, but the settings are read anew
// here. A photo or account setting changed while the job was waiting therefore applies to it,
// whereas changed ad data does not alter its lines.
void IdealistaStartPublishJob(std::shared_ptr<TPubblicaAnnuncioPortale> job) {
  if (job == nullptr) return;
  StartPublishThread(job, "idealista", "Annuncio idealista : " + job->Title, "Idealista", [&] {
    auto thread = std::make_shared<TPubblicaAnnuncioidealista>();
    thread->Settings = ReadIdealistaSettings();
    ReadOverlayWindows(thread->Settings.Photos.Overlay);
    thread->Title = job->Title;
    thread->ActionLines = job->ExtraParams;
    return thread;
  });
}

// --- verify ----------------------------------------------------------------------------------

bool IdealistaVerifyAll(bool silent) {
  // True means that the thread was started, not that the ads were verified; the outcome arrives
  // later. False comes from missing credentials or when no panel was opened.
  if (!IdealistaCheckCredentials(false)) return false;
  TForm_Status* panel = OpenVerifyAllPanel(silent, "idealista", "Verificare tutti gli annunci in idealista?",
                                           [](int row, const std::string& ad_id, const std::string& text) {
                                             IdealistaSetRowStatus(row, ad_id, text);
                                           });
  if (panel == nullptr) return false;
  auto thread = std::make_shared<TVerificaTuttiidealista>();
  thread->Settings = ReadIdealistaSettings();
  thread->Panel = panel;
  thread->Start();
  return true;
}

// --- deactivate and reactivate -----------------------------------------------------------------

namespace {

// marked: the rows the command marked, handed to the run (none for a caller that marked none).
bool StartActivation(const std::vector<TMyItem>& items, int mode, const std::string& email, const std::string& phone,
                     const std::string& feed_key, TForm_Status* panel, bool debug, const RunRows* marked) {
  // On true the run has been started with the items, the panel and the marked rows. On false
  // nothing is running, and the caller has to put its marked rows back and close its panel, as
  // IdealistaDeactivateSelected does.
  if (items.empty() || TrimText(feed_key).empty()) return false;
  try {
    auto thread = std::make_shared<TAttivaDisattivaAnnunciidealista>();
    thread->Items = items;
    // Only mode 1 reactivates; any other value deactivates.
    thread->Reactivate = mode == 1;
    thread->Settings = ReadIdealistaSettings();
    // The caller's account values replace those just read, while the remaining settings, such as
    // the photo options, stay as stored.
    thread->Settings.Email = email;
    thread->Settings.Phone = phone;
    thread->Settings.FeedKey = TrimText(feed_key);
    thread->Settings.Debug = debug;
    thread->Panel = panel;
    // A copy made before Start, so the run has the rows' earlier contents from its first step and
    // the caller keeps its own for the case that the start fails.
    if (marked != nullptr) thread->Marked = *marked;
    // The panel gets its first texts before the thread starts; done afterwards,
    // "Inizializzazione..." could overwrite what the run had already reported.
    if (panel != nullptr) {
      if (panel->PortalTag.empty()) panel->PortalTag = "idealista";
      panel->ImagePortale->setPixmap(PortalLogoOf("idealista"));
      if (mode == 1) panel->Operazione->setText("Operazione : Riattivazione dell'annuncio");
      panel->Status->setText("Status : Inizializzazione...");
      panel->show();
    }
    thread->Start();
    return true;
  } catch (const std::exception& e) {
    AddLog(std::string("Idealista, attivazione non avviata : ") + e.what());
    return false;
  }
}

}  // namespace

// For callers that marked no rows themselves: the null pointer leaves the run's Marked as
// constructed. The unnamed parameter is accepted and ignored.
bool StartTAttivaDisattivaAnnunciidealista(const std::vector<TMyItem>& items, int mode, const std::string& email,
                                           const std::string& phone, const std::string&, const std::string& feed_key,
                                           TForm_Status* panel, bool debug) {
  return StartActivation(items, mode, email, phone, feed_key, panel, debug, nullptr);
}

// Deletes the checked ads in stages: confirm, collect the rows, mark them in the database, then
// start the run. The marking comes before the start so that the run finds its rows already marked,
// and it is undone if the start fails.
void IdealistaDeactivateSelected(bool silent, QTreeWidget* lista) {
  if (lista == nullptr) return;
  const IdealistaSettings settings = ReadIdealistaSettings();
  if (!IdealistaCheckCredentials(false)) return;
  const std::vector<TMyItem> checked = GetCheckedAds(lista);
  if (checked.empty()) return;
  if (!silent) {
    const std::string text = checked.size() == 1
                                 ? "Eliminare da idealista l'annuncio selezionato?"
                                 : "Eliminare da idealista i " + std::to_string(checked.size()) + " annunci selezionati?";
    if (!AskContinue(text, "idealista")) return;
  }
  FillDeleteQueue(lista, checked, "table_idealista_annunci", false, "Eliminazione Idealista");
  if (DeleteQueue.empty()) return;
  // DeleteQueue is shared, so its contents are taken over into a local list and it is emptied at
  // once; the next command then starts from an empty queue.
  const std::vector<TMyItem> items = DeleteQueue;
  DeleteQueue.clear();
  RunRows marked("table_idealista_annunci", {}, AdStatus::Deleting);
  try {
    // One transaction for all the rows: if one update fails, none stays marked and the message
    // that the database was not modified holds true.
    RunInTransaction(*Database, [&] {
      for (const TMyItem& item : items) {
        // The earlier status has to be kept before the UPDATE overwrites it. COALESCE lets a row
        // with a NULL status qualify, since a plain <> with NULL would not match. A row already at
        // Deleting is not kept, because that marker is no status worth going back to.
        marked.KeepWhere(" WHERE id = ? AND COALESCE(status, '') <> ?", {item.LocalId, AdStatus::Deleting});
        Database->Execute("UPDATE table_idealista_annunci SET status = ? WHERE id = ?", {AdStatus::Deleting, item.LocalId});
      }
    });
  } catch (const std::exception& e) {
    AddLog(std::string("Eliminazione Idealista non avviata : ") + e.what());
    platform::Message("Attenzione", "Impossibile avviare l'eliminazione: il database non è stato modificato.",
                      platform::Icon::Warning);
    return;
  }
  TForm_Status* panel = NewPortalStatusPanel("idealista", "Operazione : Eliminazione degli annunci selezionati");
  AddStatusForm(panel);
  if (!StartActivation(items, 0, settings.Email, settings.Phone, settings.FeedKey, panel, settings.Debug, &marked)) {
    // The order matters: first the kept rows get their former status back, then those still at
    // Deleting, such as rows that held it before this command, become CannotDelete. The status
    // condition in the UPDATE protects the rows just restored.
    marked.Restore("Eliminazione Idealista");
    try {
      RunInTransaction(*Database, [&] {
        for (const TMyItem& item : items)
          Database->Execute("UPDATE table_idealista_annunci SET status = ? WHERE id = ? AND status = ?",
                            {AdStatus::CannotDelete, item.LocalId, AdStatus::Deleting});
      });
    } catch (...) {
    }
    ChiudiFormOperazioni(panel);
    return;
  }
  panel->show();
}

// --- agents and matching ------------------------------------------------------------------------

void StartTManageUseridealistaThread(const std::string& action, const std::string& email, const std::string& phone,
                                     const std::string& feed_key, const std::string& contact_id,
                                     const std::string& name, const std::string& surname,
                                     const std::string& agent_email, const std::string& agent_phone, bool debug) {
  // Two pairs of contact data meet here: agent_email and agent_phone describe the agent and go
  // into the thread's own fields, while email and phone belong to the account and go into its
  // Settings. Swapping them would still compile, as all are strings.
  auto thread = std::make_shared<TManageUseridealista>();
  thread->Action = action;
  thread->ContactId = contact_id;
  thread->FirstName = name;
  thread->LastName = surname;
  thread->Email = agent_email;
  thread->Phone = agent_phone;
  thread->Settings = ReadIdealistaSettings();
  thread->Settings.Email = email;
  thread->Settings.Phone = phone;
  thread->Settings.FeedKey = TrimText(feed_key);
  thread->Settings.Debug = debug;
  thread->Start();
}

void IdealistaStartMatchingList(TForm_Abbina* window, const std::string&) {
  if (window == nullptr) return;
  // The fields are filled before Start because the worker may read them immediately. The second
  // parameter has no influence on the run.
  auto thread = std::make_shared<TAbbinaTuttiIdealista>();
  thread->Settings = ReadIdealistaSettings();
  thread->Window = window;
  thread->Start();
}
