/*
 * Carries out the main window's commands for market analysis, matching, export and import, and
 * runs the periodic feed import. The command handlers check the selection or the settings first,
 * tell the user what is missing, and then hand the work to other modules. The periodic import
 * splits its work: a worker thread does the countdown, while the label updates and the import are
 * queued to the user-interface thread. An atomic flag keeps two of these imports from overlapping,
 * and the options form holds the current worker so that it can be stopped.
 */
#include "mainwindow/other_commands.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QCheckBox>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/database.h"
#include "options/form_opzioni.h"
#include "core/lookups.h"
#include "core/log.h"
#include "core/settings_store.h"
#include "core/text_helpers.h"
#include "editor/category_lists.h"
#include "portals/subito/form_analisi.h"
#include "publishing/form_abbina.h"
#include "publishing/form_log.h"
#include "publishing/publish_queue.h"
#include "crm/crm.h"
#include "exchange/exchange.h"
#include "exchange/tyre_export.h"
#include "mainwindow/article_commands.h"
#include "platform/dialogs.h"
#include "platform/not_available.h"
#include "platform/ui_thread.h"
#include "platform/window_fit.h"
#include "publishing/browser_windows.h"
#include "publishing/widget_helpers.h"

// The worker reads this at each step, so a change counts from the next one. With 1000 ms and a
// start of 300, an import falls due every 300 seconds.
std::atomic<int> AutofeedTickMs{1000};
// Read when the worker starts and again after each countdown; a change does not touch a countdown
// already running.
std::atomic<int> AutofeedCountdownStart{300};

namespace {

// Atomic because AutofeedRun sets it while the worker thread reads it.
std::atomic<bool> autofeed_run_going{false};

// A missing field and one with only blanks both give "", so callers need a single test for "not
// filled in".
std::string OptionText(QLineEdit* edit) { return edit != nullptr ? edit->text().trimmed().toStdString() : std::string(); }

}  // namespace

// Hidden rows count too when they are ticked; a null list gives 0.
int CheckedCount(const QTreeWidget* lista) {
  int n = 0;
  if (lista != nullptr)
    for (int i = 0; i < lista->topLevelItemCount(); ++i)
      if (lista->topLevelItem(i)->checkState(0) == Qt::Checked) ++n;
  return n;
}

namespace {

// The list entry of a code in one of the editor's fixed lists ("" when none).
std::string ExpandEntry(const EntryList& entries, const std::string& value) {
  // ExpandItemCode looks the code up in a combo box, so a temporary one is filled here. As it is a
  // widget, this must run on the user-interface thread.
  QComboBox list;
  for (const std::string& entry : entries) list.addItem(QString::fromStdString(entry));
  return ExpandItemCode(&list, value);
}

void OpenEmptyAnalysis(QWidget* main_window) {
  auto* window = new TForm_Analisi(main_window);
  platform::KeepWindowOnScreen(*window);
  window->show();
}

}  // namespace

void AnalizzaMercato(bool flag, const std::string& ad_id, QWidget* main_window) {
  if (!flag || !Database) return;
  ResultTable ad = Database->Query("SELECT * FROM table_annunci WHERE id = ?", {ad_id});
  ResultTable car = Database->Query("SELECT * FROM table_auto WHERE idannuncio = ? LIMIT 1", {ad_id});
  // An ad that no longer exists ends the command silently, whereas an ad without its vehicle row
  // gets a message. Both tests come before the window is created, so none is left over.
  if (ad.RowCount() == 0) return;
  if (car.RowCount() == 0) {
    platform::Message("Attenzione", kCarWithoutDetails, platform::Icon::Warning);
    return;
  }
  auto* window = new TForm_Analisi(main_window);
  platform::KeepWindowOnScreen(*window);
  const auto a = [&](const char* c) { return ad.Field(0, c); };
  const auto v = [&](const char* c) { return car.Field(0, c); };
  // The arguments go by position. Region, city and province are passed twice, before and after the
  // title; the make is reduced to its code, while fuel and gearbox are expanded to their list
  // entries.
  window->Inizializza("2", GetItemCode(v("marca")), v("modello"), v("anno"),
                      ExpandEntry(CarFuelEntries(), v("carburante")), "1", a("regione"), a("citta"),
                      a("provincia"), a("titolo"), a("regione"), a("citta"), a("provincia"), v("km"),
                      ExpandEntry(CarGearboxEntries(), v("cambio")), a("prezzo"));
}

void BtAnalisiClick(QTreeWidget* lista, QWidget* main_window) {
  try {
    QTreeWidgetItem* row = lista != nullptr ? FirstSelectedRow(lista) : nullptr;
    ResultTable ad;
    if (row != nullptr)
      ad = Database->Query("SELECT type FROM table_annunci WHERE id = ?", {row->text(kListAdIdColumn).toStdString()});
    // With no row selected the query is skipped and the first test decides. A row whose ad is gone
    // from the database also gets the empty analysis window.
    if (row == nullptr || ad.RowCount() == 0) {
      OpenEmptyAnalysis(main_window);
      return;
    }
    // Only category code 2 can be analysed from its own data. For other categories the user is
    // asked whether to open the empty window.
    if (GetItemCode(ad.Field(0, 0)) == "2") {
      AnalizzaMercato(true, row->text(kListAdIdColumn).toStdString(), main_window);
      return;
    }
    if (platform::Message("Attenzione",
                          "Al momento è solo possibile analizzare il mercato delle autovetture.\r\n"
                          "Aprire ugualmente il sistema di analisi?",
                          platform::Icon::Warning, platform::Buttons::YesNo) == platform::Answer::Yes)
      OpenEmptyAnalysis(main_window);
  } catch (const std::exception& e) {
    AddLog(std::string("Analisi di mercato : ") + e.what());
  }
}

namespace {

// The matching window on the selected row; with_title searches by the row's caption (F9).
void OpenMatching(QTreeWidget* lista, QWidget* main_window, bool with_title) {
  QTreeWidgetItem* row = SelectedRowOrSay(lista);
  if (row == nullptr) return;
  auto* window = new TForm_Abbina(main_window);
  platform::KeepWindowOnScreen(*window);
  // The portal, the category letters and the callback are set before Inizializza, so that they are
  // in place when it runs.
  window->PortalKey = CurrentPortal;
  if (with_title) {
    // Each ticked category adds its letter in the order of the table: Auto and Moto together give
    // "AM", none gives "".
    std::string letters;
    for (const auto& [letter, box] : std::vector<std::pair<const char*, SettingKey>>{
             {"A", SettingKey::Multigestionale_Auto}, {"C", SettingKey::Multigestionale_Camper},
             {"V", SettingKey::Multigestionale_VeicoliCommerciali}, {"N", SettingKey::Multigestionale_Nautica},
             {"M", SettingKey::Multigestionale_Moto}, {"R", SettingKey::Multigestionale_Ricambi},
             {"T", SettingKey::Multigestionale_RicambiMoto}})
      if (SettingChecked(box)) letters += letter;
    window->CategoryLetters = letters;
  }
  // The main window's service is fetched when the pairing happens, not now, and its reload
  // function may be unset.
  window->OnPaired = [](const std::string&, int) {
    auto& main = MainWindowService();
    if (main.ReloadList) main.ReloadList();
  };
  // An empty title stands for the choice from the portal's list; a title means a search by it.
  window->Inizializza(row->text(kListAdIdColumn).toStdString(), with_title ? row->text(0).toStdString() : std::string(),
                      lista->indexOfTopLevelItem(row));
  // A portal without a lister shows nothing: the window goes.
  if (!window->isVisible()) window->deleteLater();
}

}  // namespace

void Sceglidallalistaannunci1Click(QTreeWidget* lista, QWidget* main_window) { OpenMatching(lista, main_window, false); }
void Cercatramiteiltitolo1Click(QTreeWidget* lista, QWidget* main_window) { OpenMatching(lista, main_window, true); }
void Mostrapossibiliclientiinteressati1Click(QTreeWidget* lista) {
  QTreeWidgetItem* row = SelectedRowOrSay(lista);
  if (row == nullptr) return;
  ShowMatchingRequests(row->text(kListAdIdColumn).toStdString());
}

void Esportaannunci1Click(QTreeWidget* lista) {
  if (CheckedCount(lista) == 0) {
    platform::Message("Errore di protezione", "Non hai selezionato alcun annuncio da esportare!", platform::Icon::Warning);
    return;
  }
  std::string file = platform::PickSaveFile("Esporta annunci", "expqz (*.expqz)", "Export_Ads.expqz");
  if (file.empty()) return;
  // The ending is added only when the name has none: "Ads" becomes "Ads.expqz", but "Ads.old" is
  // kept as typed.
  if (!std::filesystem::path(file).has_extension()) file += ".expqz";
  if (ExportAdsToExchangeFile(file, GetCheckedAds(lista)))
    platform::Message("Conferma", "L'esportazione è avvenuta con successo!", platform::Icon::Information);
  else
    platform::Message("Errore di esportazione", "Si è verificato un problema durante il processo di esportazione!",
                      platform::Icon::Error);
}

void ImportaAnnunci1Click() {
  const std::vector<std::string> files = platform::PickOpenFiles("Importa annunci", "expqz (*.expqz)", false, "Export_Ads.expqz");
  // Cancelling gives no file, which is not an error. Multiple choice is off, so just the first
  // name is used.
  if (files.empty() || files.front().empty()) return;
  if (!OpenExchangeFileImport(files.front(), {}))
    platform::Message("Errore di esportazione", "Non è stato trovato alcun annuncio da importare!", platform::Icon::Error);
}

void EsportaAnnunci2Click(QTreeWidget* lista) {
  const int checked = CheckedCount(lista);
  if (checked == 0) {
    platform::Message("Errore di protezione", "Non hai selezionato alcun annuncio da esportare su Server!",
                      platform::Icon::Warning);
    return;
  }
  // The limit is inclusive: 50 ads go through, 51 are refused.
  if (checked > 50) {
    platform::Message("Errore di protezione", "Non puoi esportare più di 50 annunci per volta!", platform::Icon::Warning);
    return;
  }
  EsportaSuWeb(GetCheckedAds(lista), lista->window());
}

void ImportaAnnunci2Click(QWidget* main_window) { ImportaDaWeb(main_window); }

// Read at each click. When set, both CSV commands use the tyre exports; when not set, the site
// export is refused and the eBay one takes the general path.
bool TyreCsvVariant = false;

namespace {
bool CsvItemsChecked(const QTreeWidget* lista) {
  if (CheckedCount(lista) > 0) return true;
  platform::Message("Attenzione", "Non hai selezionato nessun annuncio da esportare!", platform::Icon::Warning);
  return false;
}

// The tyre exports open a non-conforming ad as the edit command does.
void SetTyreEditorOpener(QTreeWidget* lista) {
  // The function is stored globally and can be called after the list is destroyed; the QPointer is
  // then null and the call does nothing.
  QPointer<QTreeWidget> list(lista);
  TyreAdEditorOpener = [list](const std::string& ad_id) {
    if (list.isNull()) return;
    // The row is looked up by ad id at the time of the call, as the rows may have changed since.
    // An id not in the list opens nothing.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(kListAdIdColumn).toStdString() == ad_id) {
        ModificaAnnuncio(list->topLevelItem(i), list->window());
        return;
      }
  };
}
}  // namespace

void Perilsito1Click(QTreeWidget* lista) {
  if (!CsvItemsChecked(lista)) return;
  if (!TyreCsvVariant) {
    platform::Message("Attenzione",
                      "L'esportazione CSV per il sito è disponibile solo per pneumatici e cerchi: nessun file è "
                      "stato creato.",
                      platform::Icon::Warning);
    return;
  }
  // The opener is set before the export starts, so that the export can already use it.
  SetTyreEditorOpener(lista);
  TyreExportShopCsv(GetCheckedAds(lista));
}

void Perebay1Click(QTreeWidget* lista) {
  if (!CsvItemsChecked(lista)) return;
  // The tyre path comes before the postcode check, so it works without one in the options.
  if (TyreCsvVariant) {
    SetTyreEditorOpener(lista);
    TyreExportEbayDraftCsv(GetCheckedAds(lista));
    return;
  }
  if (Form_Opzioni == nullptr || OptionText(Form_Opzioni->Ebay_Cap).empty()) {
    platform::Message("Attenzione", "Devi andare su OPZIONI -> IMPOSTAZIONI ACCOUNT -> EBAY ed inserire il tuo CAP.",
                      platform::Icon::Warning);
    return;
  }
  // Missing fields have defaults: no price increase, and the text check switched on.
  const int increase = Form_Opzioni->Ebay_IncPrice != nullptr ? Form_Opzioni->Ebay_IncPrice->value() : 0;
  const bool check = Form_Opzioni->ebay_checktext == nullptr || Form_Opzioni->ebay_checktext->isChecked();
  ExportEbayDraftCsv(GetCheckedAds(lista), OptionText(Form_Opzioni->Ebay_Cap), std::to_string(increase), check);
}

void ImportaCSV1Click() { OpenImportaCSV(); }
void ImportadaGestionaleAuto1Click() { OpenGestionaleAutoImport(); }
void ImportadaSuperGestionaleit1Click() { OpenSuperGestionaleImport({}, false); }
void ArchivioClienti1Click() { ShowClienti(); }
void Agenda1Click() { ShowAgenda(); }
void MostraLog1Click() { ShowFormLog(); }
void WhatsAppWeb1Click() { ShowWhatsApp(); }

// Returns the new mail window, or null when no mailbox address is set in the options.
TForm_LoginFacebook* Caselladiposta1Click() {
  if (Form_Opzioni == nullptr || OptionText(Form_Opzioni->Posta_link).empty()) {
    platform::Message("Attenzione",
                      "Per aprire la casella di posta inserisci il suo indirizzo in OPZIONI -> IMPOSTAZIONI "
                      "ACCOUNT -> CONFIGURAZIONE EMAIL.",
                      platform::Icon::Warning);
    return nullptr;
  }
  auto* form = new TForm_LoginFacebook(nullptr);
  form->setWindowTitle("Gestione Posta");
  form->PortalTag = "posta";
  form->show();
  form->resize(1090, 800);
  platform::FitWindowToScreen(*form);
  QWidget* host = form->CreaWindowParent();
  if (host != nullptr) host->move(10, 80);
  // Timer2 starts only when the browser could not be created at once; the portal timer below
  // starts in both cases.
  if (!form->CreaBrowser(host) && form->Timer2 != nullptr) form->Timer2->start();
  if (form->TimerApriPortale != nullptr) form->TimerApriPortale->start();
  form->ShowDebugControls(false);
  // These controls are shown after ShowDebugControls(false), so that the call cannot undo it.
  if (form->PanelDebug_Top) form->PanelDebug_Top->show();
  for (QWidget* w : {static_cast<QWidget*>(form->BtCopiaPassword), static_cast<QWidget*>(form->BtCopiaEmail),
                     static_cast<QWidget*>(form->BtLogin)})
    if (w != nullptr) w->show();
  AddBrowserForm(form);
  return form;
}

// --- periodic SuperGestionale import ------------------------------------------------------------

std::string AutofeedLabelText(int seconds) { return "Prossimo controllo tra : " + SecondsToDurationText(seconds); }

bool AutofeedRunGoing() { return autofeed_run_going.load(); }

// True means that a run was made, even if the import threw an exception. False means an empty link
// or another run still going.
bool AutofeedRun(const std::string& link_feed) {
  if (link_feed.empty()) return false;
  bool expected = false;
  // The flag is tested and set in one step, so of two calls at the same moment only one goes on.
  if (!autofeed_run_going.compare_exchange_strong(expected, true)) return false;
  try {
    OpenSuperGestionaleImport(link_feed, true);
  } catch (...) {
  }
  // Reached after an exception too, because the handler above swallows it. If the flag stayed set,
  // later runs would be refused.
  autofeed_run_going = false;
  return true;
}

TSupergestionale_autofeed::TSupergestionale_autofeed(std::function<void(const std::string&)> label_text,
                                                     std::function<void()> due)
    : label_text_(std::move(label_text)), due_(std::move(due)) {}

// Counts down one per tick and queues the new text each time. From 300 the label shows 299 first
// and 0 after 300 ticks; then the import falls due and the count starts again.
void TSupergestionale_autofeed::Execute() {
  int countdown = AutofeedCountdownStart.load();
  // The handler sits inside the loop, so an exception costs one round and does not end the
  // watcher.
  while (!Terminated()) {
    try {
      // Sleeps in short steps so that a stop is seen at once.
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(AutofeedTickMs.load());
      while (!Terminated() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // A stop seen during the wait leaves before the tick is counted or a new text is queued.
      if (Terminated()) break;
      --countdown;
      const std::string text = AutofeedLabelText(countdown);
      // The callback is copied into the queued call, which may run after this thread object is
      // gone.
      if (label_text_) platform::Queue([f = label_text_, text] { f(text); });
      // A start value of zero or less also lands here, which makes the import due at every tick.
      if (countdown <= 0) {
        // A run still going on the user-interface thread is not started twice.
        if (due_ && !AutofeedRunGoing()) platform::Queue(due_);
        // The count restarts even when the import was skipped, so a skipped turn waits a full
        // period.
        countdown = AutofeedCountdownStart.load();
      }
    } catch (...) {
    }
  }
  // Queued once, after the loop, so the label does not keep the last countdown text.
  if (label_text_) platform::Queue([f = label_text_] { f(kAutofeedStoppedText); });
}

std::shared_ptr<platform::WorkerThread> StartSupergestionaleAutofeed() {
  if (Form_Opzioni == nullptr) return nullptr;
  // The earlier watcher is stopped first, so that two do not count down side by side on the same
  // label.
  StopSupergestionaleAutofeed();
  // Queued calls can arrive after the options form is gone; the QPointers are null by then and the
  // calls do nothing.
  QPointer<QLabel> label = Form_Opzioni->Supergestionale_labelcheck;
  QPointer<QLineEdit> link = Form_Opzioni->Supergestionale_linkfeed;
  auto watcher = platform::StartWorker<TSupergestionale_autofeed>(
      [label](const std::string& text) {
        if (label) label->setText(QString::fromStdString(text));
      },
      [link] {
        // The link is read when the import falls due, so an edited address counts without a
        // restart. An empty one makes AutofeedRun do nothing.
        if (link) AutofeedRun(link->text().trimmed().toStdString());
      });
  Form_Opzioni->SupergestionaleWatcher = watcher;
  return watcher;
}

void StopSupergestionaleAutofeed() {
  // Without a watcher there is nothing to stop, so a second call does no harm.
  if (Form_Opzioni == nullptr || !Form_Opzioni->SupergestionaleWatcher) return;
  // Terminate must come before the reset, which drops the form's only handle on the worker. The
  // loop checks for the stop about every 5 ms while it waits.
  Form_Opzioni->SupergestionaleWatcher->Terminate();
  Form_Opzioni->SupergestionaleWatcher.reset();
}
