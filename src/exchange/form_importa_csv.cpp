/*
 * Loads a list of items from a file, a drop or a link, counts it and runs the import in a worker
 * thread. The profile in CodiceProfilo decides the visible controls, the download method and the
 * importer. Whatever the source, its decoded text ends in ListaCSV and the count then enables
 * Start. BtStartClick hands copies of the text and the inputs to an ImportWorker, whose messages
 * come back as queued calls and end in EndReport. With AutoFeed the same path runs by itself and
 * the window closes afterwards.
 */
#include "exchange/form_importa_csv.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/database.h"
#include "exchange/exchange.h"
#include "core/encoding.h"
#include "core/http_helper.h"
#include "core/ini_file.h"
#include "core/settings_store.h"
#include "core/settings_values.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "exchange/form_full_import_result.h"
#include "exchange/form_importa_csv_descrizione.h"
#include "exchange/form_modifica_immagine_csv.h"
#include "core/option_table.h"
#include "exchange/import_overlay.h"
#include "exchange/import_profiles.h"
#include "exchange/vehicle_feeds.h"
#include "platform/dialogs.h"
#include "platform/http_client.h"
#include "platform/not_available.h"
#include "platform/ui_thread.h"
#include "platform/worker_thread.h"
#include "publishing/services.h"

namespace {

constexpr const char* kNotFound = "Non sono stati trovati prodotti compatibili con questa funzione!";
constexpr const char* kProtection = "Errore di protezione";

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The first two letters matter: EbayCountry cuts them off as the country code. The full text is
// what the settings file stores, so rewording an entry makes a saved choice fall back to all
// countries.
const char* const kCountries[] = {
    "AL - Albania", "AD - Andorra", "AT - Austria", "BE - Belgio", "BA - Bosnia ed Erzegovina", "BG - Bulgaria",
    "CY - Cipro", "HR - Croazia", "DK - Danimarca", "EE - Estonia", "FI - Finlandia", "FR - Francia",
    "DE - Germania", "GR - Grecia", "IE - Irlanda", "IS - Islanda", "IT - Italia", "XK - Kosovo (*)",
    "LV - Lettonia", "LI - Liechtenstein", "LT - Lituania", "LU - Lussemburgo", "MT - Malta", "MD - Moldavia",
    "MC - Monaco", "ME - Montenegro", "NL - Paesi Bassi", "MK - Macedonia del Nord", "NO - Norvegia",
    "PL - Polonia", "PT - Portogallo", "CZ - Repubblica Ceca", "RO - Romania", "SM - San Marino", "RS - Serbia",
    "SK - Slovacchia", "SI - Slovenia", "ES - Spagna", "SE - Svezia", "CH - Svizzera", "UA - Ucraina",
    "HU - Ungheria", "VA - Citt\xC3\xA0 del Vaticano", "GB - Regno Unito"};

// The importer thread classes by profile, for the not-built notice.
std::string ImporterClass(const std::string& key) {
  static const std::map<std::string, std::string> names = {
      {"jsonfeed", "TImportaCSV_JsonFeed"}, {"ebaylisting", "TImportaCSV_Ebay"},
      {"tyresjson", "TImportaCSV_TyresJson"}, {"genericcsv", "TImportaCSV_GenericCsv"},
      {"tyrestemplatejson", "TImportaCSV_TyresTemplateJson"}, {"GESTIONALEAUTO", "TImportaGestionaleAuto"},
      {"SUPERGESTIONALE", "TImportaSuperGestionale"}};
  auto it = names.find(key);
  return it == names.end() ? "TImportaCSV_" + key : it->second;
}

// The figure is typed by hand, while ReadWholeFile tests kMaxImportSourceBytes; a change of the
// cap has to be made in both places.
constexpr const char* kTooLarge =
    "Il file \xC3\xA8 troppo grande: si possono importare file fino a 256 MB. Nessun articolo \xC3\xA8 stato caricato.";

// The file's bytes; nullopt when it cannot be read or is over the cap (too_large then set).
std::optional<std::string> ReadWholeFile(const std::string& path, bool& too_large) {
  too_large = false;
  std::error_code error;
  // A missing path or a folder ends here with too_large false, which callers treat as unreadable,
  // not as oversized.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  // The size is asked before the file is opened, so an oversized file is not read into memory
  // first.
  const auto size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  if (size > kMaxImportSourceBytes) {
    too_large = true;
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Runs one import on its own thread with copies of the text and the inputs, so it reads no widget.
// Each callback is queued to the user-interface thread and tests the weak pointer there, which
// makes a late message harmless once the window is gone.
class ImportWorker : public platform::WorkerThread {
 public:
  ImportWorker(QPointer<TForm_ImportaCSV> window, std::string profile, std::string text, ImportInputs inputs,
               std::shared_ptr<std::atomic<bool>> stop)
      : window_(window), profile_(std::move(profile)), text_(std::move(text)), inputs_(std::move(inputs)),
        stop_(std::move(stop)) {}
  std::string Name() const override { return "TImportaCSV_" + profile_; }

 protected:
  void Execute() override {
    ImportEnvironment env;
    // The same flag object the window holds: BtStopClick and closeEvent set it, the import reads
    // it.
    env.stop = stop_;
    QPointer<TForm_ImportaCSV> window = window_;
    env.status = [window](const std::string& text) {
      platform::Queue([window, text] {
        if (window) window->StatusCSV->setText(Q(text));
      });
    };
    env.row = [window](int row, const std::string& caption, const std::string& status) {
      platform::Queue([window, row, caption, status] {
        if (window) window->ItemRow(row, caption, status);
      });
    };
    env.row_done = [window](int row) {
      platform::Queue([window, row] {
        if (window) window->ItemRowDone(row);
      });
    };
    env.progress = [window](int done, int total) {
      platform::Queue([window, done, total] {
        if (window) window->Progress(done, total);
      });
    };
    // The whole import happens inside this call; the report is the worker's last message and puts
    // the window's buttons back.
    ImportReport report = RunImportProfile(profile_, text_, inputs_, env);
    platform::Queue([window, report] {
      if (window) window->EndReport(report);
    });
  }

 private:
  QPointer<TForm_ImportaCSV> window_;
  std::string profile_, text_;
  ImportInputs inputs_;
  std::shared_ptr<std::atomic<bool>> stop_;
};

// Fetches a feed on its own thread and passes Downloaded either the decoded text or the reason for
// refusing it. It is given no stop flag, so a close during a download waits until the request
// ends.
class DownloadWorker : public platform::WorkerThread {
 public:
  DownloadWorker(QPointer<TForm_ImportaCSV> window, std::string profile, std::string link)
      : window_(window), profile_(std::move(profile)), link_(std::move(link)) {}
  std::string Name() const override { return "TScaricaCSV_" + profile_; }

 protected:
  void Execute() override {
    std::string link = link_;
    // Here the typed link is only an input: the address really asked for is built from it and the
    // pass key.
    if (profile_ == kProfileSuperGestionale) link = SuperGestionaleFeedUrl(link_, SuperGestionalePassKey());
    std::string body, error;
    int status = 0;
    if (profile_ == kProfileProdottoXml || profile_ == kProfileJsonFeed || profile_ == kProfileGenericCsv ||
        profile_ == kProfileTyresTemplateJson) {
      // These four profiles use the Ics helper and take its error text as it comes. The template
      // profile gets twice the limit of the others, 120 against 60.
      IcsGetAnswer answer = IcsHttpGetAnswer(link, profile_ == kProfileTyresTemplateJson ? 120 : 60);
      status = answer.status;
      error = std::move(answer.error);
      body = std::move(answer.body);
    } else {
      platform::HttpClient client;
      const bool html = profile_ == kProfileHtmlSemicolonCsv;
      client.SetAccept(html ? "html/txt;" : "text/html; */*");
      // In milliseconds: the semicolon list served as HTML may keep the line silent for 60
      // seconds, the others for 20.
      client.SetReadTimeout(std::chrono::milliseconds(html ? 60000 : 20000));
      client.SetUserAgent(GetUserAgent());
      client.SetMaxAnswerBytes(kMaxImportSourceBytes);
      platform::HttpResponse answer = client.Get(link);
      status = answer.status;
      error = answer.error;
      // Status 0 without an error text means nothing usable came back; giving it a reason lets the
      // refusal say so.
      if (error.empty() && status == 0) error = "risposta vuota";
      body = std::move(answer.body);
    }
    // Counted before decoding, because the raw size is what the cap applies to. An oversized body
    // is not decoded, so DownloadRefusal can tell it from an empty one only by this number.
    const size_t bytes = body.size();
    std::string text = bytes > kMaxImportSourceBytes ? std::string() : DecodeSourceBytes(body);
    std::string refusal = DownloadRefusal(profile_, status, error, text, bytes);
    // Refused text is cleared, so an error page does not reach ListaCSV as a source.
    if (!refusal.empty()) text.clear();
    QPointer<TForm_ImportaCSV> window = window_;
    platform::Queue([window, text, refusal] {
      if (window) window->Downloaded(text, refusal);
    });
  }

 private:
  QPointer<TForm_ImportaCSV> window_;
  std::string profile_, link_;
};

// Has no parent, so it stays open when the import window closes, and frees itself on its own
// close.
class ImportLogWindow : public QWidget {
 public:
  explicit ImportLogWindow(const std::vector<std::string>& lines) {
    setWindowTitle("Log - Brivolampex");
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* memo = new QPlainTextEdit(this);
    memo->setObjectName("Memolog");
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    QStringList text;
    for (const auto& line : lines) text << Q(line);
    memo->setPlainText(text.join("\n"));
    layout->addWidget(memo);
    resize(700, 450);
  }
};

// Guards last_unattended_failure, which is kept in memory only and so starts empty with each
// program start.
std::mutex unattended_mutex;
std::string last_unattended_failure;

}  // namespace

// An empty text means the run went well and wipes the earlier failure. Any other text is logged at
// once and kept with date and time, and the next SuperGestionale window shows it in its status
// line.
void NoteUnattendedRun(const std::string& failure) {
  std::lock_guard<std::mutex> lock(unattended_mutex);
  if (failure.empty()) {
    last_unattended_failure.clear();
    return;
  }
  AppendLogLine("Importazione automatica SuperGestionale non riuscita: " + failure);
  last_unattended_failure = "Ultima importazione automatica non riuscita (" +
                            QDateTime::currentDateTime().toString("dd/MM/yyyy hh.mm.ss").toStdString() +
                            "): " + failure;
}

// The copy is made under the lock, so the caller's text cannot change while it is being shown.
std::string LastUnattendedFailure() {
  std::lock_guard<std::mutex> lock(unattended_mutex);
  return last_unattended_failure;
}

// Builds the text of the log window: added ads, missing ones for full imports, skipped ones and
// photo problems. Long lists give way to a note: 499 added lines are printed, 500 are not; for
// skipped lines the limit is 200. The skipped count and the photo problems are not cut.
std::vector<std::string> ImportReportLogLines(const ImportReport& r) {
  // No lines at all means no log window, even when ads are missing; those have a window of their
  // own.
  if (r.added_lines.empty() && r.skipped_lines.empty() && r.photo_problems.empty()) return {};
  const std::string rule(36, '-');
  const std::string too_long = "Lista troppo lunga per la visualizzazione";
  std::vector<std::string> out{"Risultato dell'importazione :", ""};
  if (r.added_lines.size() >= 500)
    out.push_back(too_long);
  else
    out.insert(out.end(), r.added_lines.begin(), r.added_lines.end());
  out.insert(out.end(), {rule, ""});
  if (r.full_import || r.full_import_profile)
    out.insert(out.end(), {"Annunci NON trovati ma ancora presenti in lista : " + std::to_string(r.missing.size()),
                           rule, ""});
  out.push_back("Annunci saltati : " + std::to_string(r.skipped));
  if (r.skipped_lines.size() >= 200)
    out.push_back(too_long);
  else
    out.insert(out.end(), r.skipped_lines.begin(), r.skipped_lines.end());
  out.insert(out.end(), {rule, ""});
  out.push_back("Annunci Con problemi nel download della foto : " + std::to_string(r.photo_problems.size()));
  out.insert(out.end(), r.photo_problems.begin(), r.photo_problems.end());
  out.insert(out.end(), {rule, "", "Ricarica la lista per visualizzare le eventuali modifiche effettuate."});
  return out;
}

// Puts up to two sentences together, one for unread records and one for a refused list of missing
// ads, with a line break only between them. The result is empty when neither applies.
std::string UnreadRecordsText(const ImportReport& report) {
  std::string text;
  if (report.unreadable > 0)
    text = std::to_string(report.unreadable) + " articoli non sono stati letti: " + report.unreadable_reason + ".";
  if (!report.missing_refused.empty()) {
    if (!text.empty()) text += "\r\n";
    text += "Modalit\xC3\xA0 FULL IMPORT: nessun annuncio \xC3\xA8 stato segnalato come non trovato, perch\xC3\xA9 " +
            report.missing_refused + ".";
  }
  return text;
}

QWidget* ShowImportLog(const std::vector<std::string>& lines) {
  auto* window = new ImportLogWindow(lines);
  window->show();
  return window;
}

TForm_ImportaCSV::TForm_ImportaCSV(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Form_ImportaCSV");
  setWindowTitle("Importazione CSV");
  setAttribute(Qt::WA_DeleteOnClose);
  setAcceptDrops(true);
  // Created here so that Stop, close and the destructor have a flag to set even if no import was
  // ever started.
  stop_ = std::make_shared<std::atomic<bool>>(false);

  // Sets the object name and returns the same pointer with its own type, so each control is
  // created and named in one expression.
  auto named = [](auto* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
  };
  BtScegliFile = named(new QPushButton("Scegli il file", this), "BtScegliFile");
  Label2 = named(new QLabel("Link feed/csv : ", this), "Label2");
  LinkFeed = named(new QLineEdit(this), "LinkFeed");
  BtScarica = named(new QPushButton("Scarica", this), "BtScarica");
  StatusCSV = named(new QLabel("Scegli un file di importazione o scarica da un link...", this), "StatusCSV");
  StatusCSV->setWordWrap(true);
  Label_Ebay = named(new QLabel("Nazione : ", this), "Label_Ebay");
  Ebay_Nazione = named(new QComboBox(this), "Ebay_Nazione");
  // Must stay at index 0: EbayCountry reads index 0 as no country filter.
  Ebay_Nazione->addItem("Importa da tutte le nazioni");
  for (const char* country : kCountries) Ebay_Nazione->addItem(QString::fromUtf8(country));
  Label_Gruppo = named(new QLabel("Gruppo : ", this), "Label_Gruppo");
  Filtra_Gruppo = named(new QComboBox(this), "Filtra_Gruppo");
  Label1 = named(new QLabel("Tipologia : ", this), "Label1");
  Tipologia = named(new QComboBox(this), "Tipologia");
  Tipologia->addItems({"Gomme", "Pneumatici"});
  LabelStart = named(new QLabel("Inizia da :", this), "LabelStart");
  StartFrom = named(new QSpinBox(this), "StartFrom");
  StartFrom->setRange(1, 50000);
  StartFrom->setValue(1);
  StartFrom->setToolTip("Indica da quale annunci iniziare l'importazione (di default 1)");
  BtDescrizione = named(new QPushButton("Crea descrizione", this), "BtDescrizione");
  GroupFullImport = named(new QGroupBox(QString::fromUtf8("Modalit\xC3\xA0 FULL IMPORT"), this), "GroupFullImport");
  FullImport = named(new QCheckBox(QString::fromUtf8("Attiva la modalit\xC3\xA0 FULL IMPORT"), GroupFullImport), "FullImport");
  EseguiAggiornamento = named(new QCheckBox(QString::fromUtf8("Aggiorna durante la scansione (Modalit\xC3\xA0 lenta)"),
                                            GroupFullImport),
                              "EseguiAggiornamento");
  AggiornaSoloPresenti =
      named(new QCheckBox("Aggiorna solo gli annunci presenti su Brivolampex", GroupFullImport), "AggiornaSoloPresenti");
  auto* full_layout = new QVBoxLayout(GroupFullImport);
  full_layout->addWidget(FullImport);
  full_layout->addWidget(EseguiAggiornamento);
  full_layout->addWidget(AggiornaSoloPresenti);
  BtModImage = named(new QPushButton("Modifica immagini", this), "BtModImage");
  ModificaAttiva = named(new QCheckBox("Modifica attiva", this), "ModificaAttiva");
  SoloPrincipale = named(new QCheckBox("Solo Immagine principale", this), "SoloPrincipale");
  BtSalva = named(new QPushButton("Salva impostazioni", this), "BtSalva");
  ListaImporter = named(new QTreeWidget(this), "ListaImporter");
  ListaImporter->setHeaderLabels({"Annuncio", "Stato"});
  ListaImporter->headerItem()->setTextAlignment(1, Qt::AlignRight);
  ListaImporter->setRootIsDecorated(false);
  BtStart = named(new QPushButton("Avvia importazione", this), "BtStart");
  BtStop = named(new QPushButton("Interrompi importazione", this), "BtStop");
  // Start stays off until a source has been loaded and counted.
  BtStart->setEnabled(false);
  BtStop->setEnabled(false);
  TimerAutoStart = named(new QTimer(this), "TimerAutoStart");
  // The timer repeats, so its handler has to stop it; the same goes for TimerAutoClose.
  TimerAutoStart->setInterval(1000);
  TimerAutoClose = named(new QTimer(this), "TimerAutoClose");
  TimerAutoClose->setInterval(3000);
  ProgressImport = named(new QProgressBar(this), "ProgressImport");
  // QProgressBar takes a range of 0 to 0 as "busy" and animates, so the maximum starts at 1.
  ProgressImport->setRange(0, 1);
  ProgressImport->setValue(0);

  auto* grid = new QGridLayout;
  grid->addWidget(BtScegliFile, 0, 0);
  grid->addWidget(Label2, 1, 0);
  grid->addWidget(LinkFeed, 1, 1);
  grid->addWidget(BtScarica, 1, 2);
  grid->addWidget(Label_Ebay, 2, 0);
  grid->addWidget(Ebay_Nazione, 2, 1);
  grid->addWidget(Label_Gruppo, 3, 0);
  grid->addWidget(Filtra_Gruppo, 3, 1);
  grid->addWidget(Label1, 4, 0);
  grid->addWidget(Tipologia, 4, 1);
  grid->addWidget(LabelStart, 5, 0);
  grid->addWidget(StartFrom, 5, 1);
  grid->addWidget(BtDescrizione, 5, 2);
  auto* overlay_row = new QHBoxLayout;
  overlay_row->addWidget(BtModImage);
  overlay_row->addWidget(ModificaAttiva);
  overlay_row->addWidget(SoloPrincipale);
  overlay_row->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BtSalva);
  buttons->addStretch();
  buttons->addWidget(BtStart);
  buttons->addWidget(BtStop);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(GroupFullImport);
  layout->addLayout(overlay_row);
  layout->addWidget(StatusCSV);
  layout->addWidget(ProgressImport);
  layout->addWidget(ListaImporter, 1);
  layout->addLayout(buttons);
  resize(640, 520);

  connect(BtScegliFile, &QPushButton::clicked, this, &TForm_ImportaCSV::BtScegliFileClick);
  connect(BtScarica, &QPushButton::clicked, this, &TForm_ImportaCSV::BtScaricaClick);
  connect(BtStart, &QPushButton::clicked, this, &TForm_ImportaCSV::BtStartClick);
  connect(BtStop, &QPushButton::clicked, this, &TForm_ImportaCSV::BtStopClick);
  connect(BtSalva, &QPushButton::clicked, this, &TForm_ImportaCSV::BtSalvaClick);
  connect(BtModImage, &QPushButton::clicked, this, &TForm_ImportaCSV::BtModImageClick);
  connect(BtDescrizione, &QPushButton::clicked, this, [] { ImportTemplateWindow()->Open(); });
  // The report's count follows the chosen country.
  connect(Ebay_Nazione, &QComboBox::activated, this, [this] {
    // The text already in ListaCSV is counted again, so changing the country needs no new file.
    // During a run nothing is counted, because ShowCount could switch Start back on.
    if (CodiceProfilo == kProfileEbayListing && !ListaCSV.empty() && !Running())
      ShowCount(CountFileItems(CodiceProfilo, ListaCSV, EbayCountry()), false);
  });
  connect(TimerAutoStart, &QTimer::timeout, this, &TForm_ImportaCSV::TimerAutoStartTimer);
  connect(TimerAutoClose, &QTimer::timeout, this, &TForm_ImportaCSV::TimerAutoCloseTimer);
  HideProfileControls();
}

// Covers a window destroyed without a close event: the import is asked to stop and both threads
// are waited for before the members go.
TForm_ImportaCSV::~TForm_ImportaCSV() {
  stop_->store(true);
  WaitForWorkers();
}

// The common starting point: everything that depends on the profile is hidden, then
// CaricaImpostazioni shows what the current one needs.
void TForm_ImportaCSV::HideProfileControls() {
  for (QWidget* w : std::initializer_list<QWidget*>{Label_Ebay, Ebay_Nazione, Label_Gruppo, Filtra_Gruppo, LabelStart,
                                                    StartFrom, BtDescrizione, GroupFullImport, BtModImage,
                                                    ModificaAttiva, SoloPrincipale, ProgressImport})
    w->setVisible(false);
}

bool TForm_ImportaCSV::VehicleProfile() const {
  return CodiceProfilo == kProfileGestionaleAuto || CodiceProfilo == kProfileSuperGestionale;
}

void TForm_ImportaCSV::ItemRow(int row, const std::string& caption, const std::string& status) {
  // A reference into the map: an unknown row number gives a null entry, which is filled below and
  // found again at the next message for that row.
  QTreeWidgetItem*& item = rows_[row];
  if (!item) {
    item = new QTreeWidgetItem(ListaImporter);
    item->setTextAlignment(1, Qt::AlignRight);
  }
  item->setText(0, Q(caption));
  item->setText(1, Q(status));
}

void TForm_ImportaCSV::ItemRowDone(int row) {
  auto it = rows_.find(row);
  if (it == rows_.end()) return;
  // Deleting the item also takes it out of the tree; the map entry must go with it, or a later
  // ItemRow would write to freed memory.
  delete it->second;
  rows_.erase(it);
}

void TForm_ImportaCSV::Progress(int done, int total) {
  // A total of 0 becomes 1, which keeps the bar out of busy mode. With 12 done of 10 the value is
  // held at 10.
  ProgressImport->setRange(0, std::max(total, 1));
  ProgressImport->setValue(std::min(done, std::max(total, 1)));
}

void TForm_ImportaCSV::AutoCloseRow() {
  auto* item = new QTreeWidgetItem(ListaImporter);
  item->setText(0, "Chiusura automatica tra 3 secondi");
  // The timer runs 3000 ms, the three seconds the row announces.
  TimerAutoClose->start();
}

// False before the first run, when there is no importer yet.
bool TForm_ImportaCSV::Running() const { return importer_ && !importer_->Finished(); }

// Blocks the calling thread until both workers are done. The import ends early only if stop_ was
// set beforehand, so callers set it first.
void TForm_ImportaCSV::WaitForWorkers() {
  if (importer_) importer_->WaitFor();
  if (downloader_) downloader_->WaitFor();
}

// A settings file that cannot be read counts as no profile.
bool ImportProfileConfigured() {
  try {
    return IsImportProfileKey(IniFile(SettingsFilePath()).ReadString("Generale", "profiloimport", ""));
  } catch (const std::exception&) {
    return false;
  }
}

// Case and outer blanks do not matter: " Gomme " gives TyresAndRims. Any other value, a missing
// one or an unreadable file gives None.
CsvExportFlavour CsvExportFlavourSetting() {
  try {
    const std::string value =
        AsciiLower(TrimText(IniFile(SettingsFilePath()).ReadString("Generale", "CsvExportFlavour", "")));
    if (value == "generale") return CsvExportFlavour::General;
    if (value == "gomme") return CsvExportFlavour::TyresAndRims;
  } catch (const std::exception&) {
  }
  return CsvExportFlavour::None;
}

// Reads the profile, then shows the controls it can use. Callers that want another profile set it
// afterwards, because this overwrites CodiceProfilo.
void TForm_ImportaCSV::CaricaImpostazioni() {
  try {
    IniFile ini(SettingsFilePath());
    CodiceProfilo = ini.ReadString("Generale", "profiloimport", "");
    LinkFeed->setText(Q(ini.ReadString("Generale", "feed", "")));
    ModificaAttiva->setChecked(ini.ReadBool("Generale", "modificaattiva", false));
    SoloPrincipale->setChecked(ini.ReadBool("Generale", "soloprincipale", true));
    const std::string& key = CodiceProfilo;
    // Comes before the setVisible calls below, so that controls shown for an earlier profile do
    // not remain.
    HideProfileControls();
    // These three are feed-only profiles, so the file button is hidden; the next line does the
    // reverse for profiles that only read files. A profile in neither list gets both.
    const bool file = key != kProfileJsonFeed && key != kProfileTyresJson && key != kProfileTyresTemplateJson;
    const bool link = key != kProfileSemicolonCsv && key != kProfileGroupSemicolonCsv && key != kProfileEbayListing;
    const bool full = FullImportProfile(key);
    BtScegliFile->setVisible(file);
    Label2->setVisible(link);
    LinkFeed->setVisible(link);
    BtScarica->setVisible(link);
    Label1->setVisible(key == kProfileProdottoXml);
    Tipologia->setVisible(key == kProfileProdottoXml);
    GroupFullImport->setVisible(full);
    // The choice is stored per profile, under its own key in the CSV section, and is on until the
    // user has saved it otherwise.
    if (full) FullImport->setChecked(ini.ReadBool("CSV", key, true));
    const bool overlay = key == kProfileJsonFeed;
    BtModImage->setVisible(overlay);
    ModificaAttiva->setVisible(overlay);
    SoloPrincipale->setVisible(overlay);
    BtDescrizione->setVisible(key == kProfileTyresTemplateJson);
    const bool start_from = key == kProfileEbayListing || key == kProfileTyresJson || key == kProfileGenericCsv;
    LabelStart->setVisible(start_from);
    StartFrom->setVisible(start_from);
    if (key == kProfileEbayListing) {
      Label_Ebay->setVisible(true);
      Ebay_Nazione->setVisible(true);
      const QString country = Q(ini.ReadString("ImportaEbay", "nazione", "Importa da tutte le nazioni"));
      // findText gives -1 for a stored text that is no longer in the list; the next line then
      // takes index 0, all countries.
      const int index = Ebay_Nazione->findText(country);
      Ebay_Nazione->setCurrentIndex(index < 0 ? 0 : index);
    }
    EseguiAggiornamento->setChecked(ini.ReadBool("ImportaEbay", "eseguiaggiornamento", false));
    AccettaDrop = key == kProfileEbayListing || key == kProfileTyresJson || key == kProfileGenericCsv;
  } catch (const std::exception&) {
  }
}

// Acts only for the profile that imports into a group. It has to follow CaricaImpostazioni, which
// sets CodiceProfilo and hides the group controls shown here.
void TForm_ImportaCSV::AbilitaPulsantiCSV() {
  try {
    if (CodiceProfilo != kProfileGroupSemicolonCsv) return;
    Label_Gruppo->setVisible(true);
    Filtra_Gruppo->setVisible(true);
    BtSalva->setVisible(false);
    Filtra_Gruppo->clear();
    // Without an open database the group list simply stays empty.
    if (Database) {
      ResultTable groups = Database->Query("SELECT nome FROM table_gruppi ORDER BY nome ASC");
      for (int r = 0; r < groups.RowCount(); ++r) Filtra_Gruppo->addItem(Q(groups.Field(r, 0)));
    }
  } catch (const std::exception&) {
  }
}

// Writes what the controls show and returns whether the file could be updated. The profile itself
// is not written, because this window only reads it.
bool TForm_ImportaCSV::SalvaImpostazioni() {
  return UpdateIniFile(SettingsFilePath(), [&](IniFile& ini) {
    ini.WriteString("Generale", "feed", LinkFeed->text().toStdString());
    ini.WriteBool("Generale", "modificaattiva", ModificaAttiva->isChecked());
    ini.WriteBool("Generale", "soloprincipale", SoloPrincipale->isChecked());
    // isHidden tells whether the control itself was hidden, even if the window is not on screen. A
    // profile without full import therefore writes no value of its own, and the country below is
    // kept for the profiles that do not show it.
    if (!GroupFullImport->isHidden() && !CodiceProfilo.empty()) ini.WriteBool("CSV", CodiceProfilo, FullImport->isChecked());
    ini.WriteBool("ImportaEbay", "eseguiaggiornamento", EseguiAggiornamento->isChecked());
    if (!Ebay_Nazione->isHidden()) ini.WriteString("ImportaEbay", "nazione", Ebay_Nazione->currentText().toStdString());
  });
}

std::string TForm_ImportaCSV::EbayCountry() const {
  // Index 0 is "all countries" and -1 means no entry; both give an empty code. "IT - Italia" gives
  // "IT".
  if (CodiceProfilo != kProfileEbayListing || Ebay_Nazione->currentIndex() <= 0) return {};
  return Ebay_Nazione->currentText().left(2).toStdString();
}

// Last step of loading a source: a count enables Start, a count of 0 disables both buttons and
// tells the user. link only picks the word used in the message.
void TForm_ImportaCSV::ShowCount(int n, bool link) {
  if (n != 0) {
    StatusCSV->setText(QString("Sono stati trovati %1 articoli in questo %2, clicca su \"Avvia\" per iniziare "
                               "l'importazione")
                           .arg(n)
                           .arg(link ? "link" : "file"));
    BtStart->setEnabled(true);
    return;
  }
  BtStart->setEnabled(false);
  BtStop->setEnabled(false);
  platform::Message(kProtection, kNotFound, platform::Icon::Warning);
}

// Start goes off as well, so the list loaded before cannot be imported by mistake for the refused
// file.
void TForm_ImportaCSV::RefuseTooLarge() {
  BtStart->setEnabled(false);
  BtStop->setEnabled(false);
  StatusCSV->setText(kTooLarge);
  platform::Message("Attenzione", kTooLarge, platform::Icon::Warning);
}

void TForm_ImportaCSV::BtScegliFileClick() {
  try {
    // Remembered because the buttons are disabled while the dialog is open and have to return to
    // this state if nothing is chosen.
    const bool start = BtStart->isEnabled(), stop = BtStop->isEnabled();
    BtStart->setEnabled(false);
    BtStop->setEnabled(false);
    std::vector<std::string> files = platform::PickOpenFiles("Apri", "Tutti i file (*.*)", false);
    if (files.empty() || files.front().empty()) {
      // Nothing chosen: the window stays as it was, with what it had loaded.
      BtStart->setEnabled(start);
      BtStop->setEnabled(stop);
      return;
    }
    bool too_large = false;
    std::optional<std::string> bytes = ReadWholeFile(files.front(), too_large);
    if (!bytes) {
      if (too_large) {
        RefuseTooLarge();
        return;
      }
      StatusCSV->setText(Q("Impossibile leggere il file " + files.front() + "."));
      platform::Message("Attenzione", "Impossibile leggere il file:\r\n" + files.front(), platform::Icon::Warning);
      return;
    }
    // Replaced only after the whole file was read, so a failed read does not leave half a list
    // here.
    ListaCSV = DecodeSourceBytes(*bytes);
    ShowCount(CountFileItems(CodiceProfilo, ListaCSV, EbayCountry()), false);
  } catch (const std::exception&) {
  }
}

void TForm_ImportaCSV::DropFile(const std::string& path) {
  // Profiles that do not take drops ignore the file even when this is called directly, not only
  // through the drag events.
  if (!AccettaDrop) return;
  try {
    bool too_large = false;
    std::optional<std::string> bytes = ReadWholeFile(path, too_large);
    if (!bytes) {
      if (too_large) RefuseTooLarge();
      // An unreadable file is passed over: the loaded list and the buttons stay as they were.
      return;
    }
    ListaCSV = DecodeSourceBytes(*bytes);
    int n = 0;
    // Here the count comes from the number of semicolon tokens: seven make a record and the first
    // record is not counted, so 21 tokens give 21 / 7 - 1 = 2.
    if (CodiceProfilo == kProfileGenericCsv)
      n = static_cast<int>(SemicolonTokens(ReplaceLatin1Escapes(ListaCSV)).size()) / 7 - 1;
    else if (CodiceProfilo == kProfileEbayListing || CodiceProfilo == kProfileTyresJson)
      n = CountFileItems(CodiceProfilo, ListaCSV, EbayCountry());
    ShowCount(n, false);
  } catch (const std::exception&) {
  }
}

void TForm_ImportaCSV::dragEnterEvent(QDragEnterEvent* event) {
  // A drag that is not accepted here produces no drop event, so other profiles show the forbidden
  // cursor.
  if (AccettaDrop && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TForm_ImportaCSV::dropEvent(QDropEvent* event) {
  // Of several dropped files only the first is read, and only if it is a local one.
  const QList<QUrl> urls = event->mimeData()->urls();
  if (!urls.isEmpty() && urls.front().isLocalFile()) DropFile(urls.front().toLocalFile().toStdString());
  event->acceptProposedAction();
}

// Used by the button and by TimerAutoStart. The checks run from the cheapest on: a link is there,
// the profile has a download, its importer exists. Only then does a worker start, and Downloaded
// takes over when it ends.
void TForm_ImportaCSV::BtScaricaClick() {
  try {
    const std::string link = TrimText(LinkFeed->text().toStdString());
    if (link.empty()) {
      platform::Message("Attenzione", "Non hai inserito nessun link per il feed!", platform::Icon::Warning);
      return;
    }
    if (!ProfileDownloads(CodiceProfilo)) {
      platform::Message("Attenzione", "La funzione di download non \xC3\xA8 abilitata per questo codice!",
                        platform::Icon::Warning);
      return;
    }
    if (!IsImportProfileBuilt(CodiceProfilo)) {
      platform::NotAvailable("TScaricaCSV_" + CodiceProfilo);
      return;
    }
    StatusCSV->setText("Download del file di importazione...attendere...");
    // Stays off until Downloaded runs, so a second click cannot replace downloader_ while the
    // first is still working.
    BtScarica->setEnabled(false);
    downloader_ = platform::StartWorker<DownloadWorker>(QPointer<TForm_ImportaCSV>(this), CodiceProfilo, link);
  } catch (const std::exception&) {
  }
}

// Receives the result on the user-interface thread. A refusal and a source without items both
// leave Start disabled; in an unattended run they also lead to AutoCloseRow, so that the window
// does not wait for a user.
void TForm_ImportaCSV::Downloaded(const std::string& body, const std::string& refusal) {
  BtScarica->setEnabled(true);
  ListaCSV = body;
  if (!refusal.empty()) {
    // Nothing was loaded: an error page or a failed request is no source to import.
    BtStart->setEnabled(false);
    BtStop->setEnabled(false);
    const std::string text = "Download non riuscito: " + refusal + ".";
    StatusCSV->setText(Q(text));
    if (AutoFeed) {
      // Keeps the reason for the next window's status line, since nobody is there to read a
      // message box.
      NoteUnattendedRun(text);
      AutoCloseRow();
    } else
      platform::Message("Attenzione", text + "\r\nNessun articolo \xC3\xA8 stato caricato.", platform::Icon::Warning);
    return;
  }
  // Vehicle feeds are counted by their own reader, which also reports whether the feed's root was
  // found; that separates an empty feed from an unreadable one.
  if (VehicleProfile()) {
    const bool super = CodiceProfilo == kProfileSuperGestionale;
    const VehicleFeedCounts counts =
        CountVehicleFeed(super ? VehicleFeed::SuperGestionale : VehicleFeed::GestionaleAuto, ListaCSV);
    if (counts.items > 0) {
      StatusCSV->setText(Q(VehicleFeedCountText(counts)));
      BtStart->setEnabled(true);
      // click() does nothing on a disabled button, so Start has to be enabled on the line before.
      if (AutoFeed) BtStart->click();
      return;
    }
    // A SuperGestionale feed with its root but no vehicles is a valid, empty stock. Unattended, it
    // is only logged; without the root it is noted as a failure.
    const bool empty_feed = super && counts.root;
    if (!AutoFeed)
      platform::Message(kProtection,
                        empty_feed ? "Sembra non siano ancora stati aggiunti veicoli al Supergestionale!" : kNotFound,
                        platform::Icon::Warning);
    BtStart->setEnabled(false);
    BtStop->setEnabled(false);
    StatusCSV->setText(empty_feed ? "Non sono stati trovati veicoli sul Supergestionale!" : kNotFound);
    if (AutoFeed) {
      if (empty_feed)
        AppendLogLine("Importazione automatica SuperGestionale: nessun veicolo nel feed");
      else
        NoteUnattendedRun("il feed non contiene veicoli leggibili");
      AutoCloseRow();
    }
    return;
  }
  // The other profiles: a positive count goes through ShowCount, anything else falls to the
  // message below, with advice that depends on the profile.
  const int n = CountDownloadedItems(CodiceProfilo, ListaCSV);
  const bool html = CodiceProfilo == kProfileHtmlSemicolonCsv;
  const bool json = CodiceProfilo == kProfileJsonFeed || CodiceProfilo == kProfileTyresTemplateJson;
  if (n > 0) {
    ShowCount(n, html || json);
    return;
  }
  platform::Message(kProtection, kNotFound, platform::Icon::Warning);
  BtStart->setEnabled(false);
  BtStop->setEnabled(false);
  if (CodiceProfilo == kProfileTyresJson)
    StatusCSV->setText(QString(kNotFound) + " Se il problema persoste contatta il fornitore del gestionale.");
  else
    StatusCSV->setText(html || json ? QString(kNotFound) : QString(kNotFound) + " Scegli un file o riprova.");
}

// Collects everything the import needs from controls, settings and database here, because the
// worker must not read widgets, then starts it. A later change in the window does not affect the
// run.
void TForm_ImportaCSV::BtStartClick() {
  try {
    // One import at a time: replacing importer_ would lose hold of the thread that WaitForWorkers
    // has to wait for.
    if (Running()) return;
    if (!IsImportProfileBuilt(CodiceProfilo)) {
      platform::NotAvailable(ImporterClass(CodiceProfilo));
      return;
    }
    BtStop->setEnabled(true);
    BtStart->setEnabled(false);
    // Each run gets a fresh flag; with the old one, a run started after a stop would end at once.
    stop_ = std::make_shared<std::atomic<bool>>(false);
    // Only the map is emptied. The items belong to the tree, and new row numbers now create new
    // items instead of changing old ones.
    rows_.clear();  // rows kept from an earlier run stay as its record
    ImportInputs inputs;
    inputs.seller = {SettingText(SettingKey::Subito_Cellulare), SettingText(SettingKey::Subito_Nome), SettingText(SettingKey::Subito_Regione),
                     SettingText(SettingKey::Subito_Provincia), SettingText(SettingKey::Subito_Citta)};
    inputs.resize = SettingChecked(SettingKey::NewResizeImage);
    inputs.tipologia = Tipologia->currentText().toStdString();
    // The group profile is left out whatever the box says, so it does not report missing ads.
    inputs.full_import = FullImport->isChecked() && CodiceProfilo != kProfileGroupSemicolonCsv;
    inputs.group = Filtra_Gruppo->currentText().toStdString();
    inputs.update_during_scan = EseguiAggiornamento->isChecked();
    inputs.only_present = AggiornaSoloPresenti->isChecked();
    // A hidden box may still hold a number from before, so profiles without this control start at
    // 1.
    inputs.start_from = StartFrom->isHidden() ? 1 : StartFrom->value();
    if (CodiceProfilo == kProfileEbayListing) inputs.ebay_country = EbayCountry();
    // Only this profile gets the photo host and address, and they are read at each start, so an
    // edit of the settings file counts from the next run.
    if (CodiceProfilo == kProfileSemicolonCsv) {
      IniFile ini(SettingsFilePath());
      inputs.photo_host = ini.ReadString("CSV", "hostfoto", "");
      inputs.photo_address = ini.ReadString("CSV", "indirizzofoto", "");
    }
    if (CodiceProfilo == kProfileTyresTemplateJson) {
      inputs.title_template = ReadOption("titolocsv");
      inputs.description_template = ReadOption("descrizionecsv");
    }
    // Images are changed only for this profile and with the box checked; otherwise inputs.overlay
    // keeps its default.
    if (CodiceProfilo == kProfileJsonFeed && ModificaAttiva->isChecked()) {
      inputs.overlay = CurrentOverlaySettings();
      inputs.overlay_first_only = SoloPrincipale->isChecked();
    }
    if (VehicleProfile()) {
      // At least 1, for the same reason as in Progress. The bar is shown only now because
      // CaricaImpostazioni hides it for all profiles.
      ProgressImport->setRange(0, std::max(1, CountDownloadedItems(CodiceProfilo, ListaCSV)));
      ProgressImport->setValue(0);
      ProgressImport->setVisible(true);
    }
    importer_ = platform::StartWorker<ImportWorker>(QPointer<TForm_ImportaCSV>(this), CodiceProfilo, ListaCSV,
                                                    inputs, stop_);
  } catch (const std::exception&) {
  }
}

// Only asks the run to stop. Start comes back when the worker's report arrives, so nothing can be
// started in between.
void TForm_ImportaCSV::BtStopClick() {
  BtStop->setEnabled(false);
  stop_->store(true);
}

// Last step of a run. It shows the missing ads, resets the buttons, and then either notes the
// result and closes, when unattended, or shows at most one message and the log.
void TForm_ImportaCSV::EndReport(const ImportReport& report) {
  if (report.full_import && !report.missing.empty() && report.missing_window) {
    TForm_FullImportResult* result =
        ShowFullImportResult(report.missing, MainWindowService().Window ? MainWindowService().Window() : nullptr);
    const QString count = QString::number(report.missing.size());
    // The count goes into the title for these profiles: four missing ads give "Annunci non trovati
    // nel feed/CSV (4 articoli)", and the JSON feed gives "(4)".
    if (CodiceProfilo == kProfileTyresJson || CodiceProfilo == kProfileEbayListing)
      result->setWindowTitle(result->windowTitle() + " (" + count + " articoli)");
    else if (CodiceProfilo == kProfileJsonFeed)
      result->setWindowTitle(result->windowTitle() + " (" + count + ")");
    if (CodiceProfilo == kProfileTyresTemplateJson) result->ListaFullImport->headerItem()->setText(0, "Titolo (" + count + ")");
    // The listing's ads are online on eBay.
    if (CodiceProfilo == kProfileEbayListing)
      for (int i = 0; i < result->ListaFullImport->topLevelItemCount(); ++i)
        result->ListaFullImport->topLevelItem(i)->setText(2, "Attivo");
  }
  // Not enabled in an unattended run, because the window is about to close itself.
  BtStart->setEnabled(!AutoFeed);
  BtStop->setEnabled(false);
  StatusCSV->setText(Q(report.end_text));
  if (AutoFeed) {
    // A run that ended but read only part of the feed, or could not save every ad, counts as
    // failed too. Only a run with none of these clears the earlier failure.
    if (report.failed || report.incomplete || report.not_saved > 0)
      NoteUnattendedRun(report.end_text);
    else
      NoteUnattendedRun({});
    AutoCloseRow();
    return;
  }
  // The first case that applies wins: a failed run, then a feed cut short, then single unread
  // records or a refused list of missing ads.
  if (report.failed) platform::Message(kProtection, report.end_text, platform::Icon::Error);
  else if (report.incomplete)
    platform::Message("Attenzione",
                      "Il feed non \xC3\xA8 stato letto per intero: " + report.incomplete_reason +
                          ".\r\nSono stati importati solo gli articoli completi che precedono l'errore.",
                      platform::Icon::Warning);
  else if (report.unreadable > 0 || !report.missing_refused.empty())
    platform::Message("Attenzione", UnreadRecordsText(report), platform::Icon::Warning);
  std::vector<std::string> lines = ImportReportLogLines(report);
  if (!lines.empty()) ShowImportLog(lines);
}

void TForm_ImportaCSV::BtSalvaClick() {
  BtSalva->setEnabled(false);
  // Draws the disabled button at once; a normal update would wait until this handler returns to
  // the event loop.
  BtSalva->repaint();
  // On failure the button comes back immediately, so the user can try again once the file named in
  // the message can be written.
  if (!SalvaImpostazioni()) {
    BtSalva->setEnabled(true);
    platform::Message("Attenzione",
                      "Impossibile salvare le impostazioni di importazione nel file delle impostazioni:\r\n" +
                          SettingsFilePath(),
                      platform::Icon::Warning);
    return;
  }
  platform::SleepPumping(500);
  BtSalva->setEnabled(true);
}

void TForm_ImportaCSV::BtModImageClick() { OpenOverlayEditor(); }

void TForm_ImportaCSV::TimerAutoStartTimer() {
  // Stopped first, because the timer would otherwise start another download every second.
  TimerAutoStart->stop();
  BtScaricaClick();
}

void TForm_ImportaCSV::TimerAutoCloseTimer() {
  TimerAutoClose->stop();
  // Goes through closeEvent like a close by the user, so the workers are waited for here as well.
  close();
}

void TForm_ImportaCSV::closeEvent(QCloseEvent* event) {
  // The run stops after its current item and commits; the window waits for it.
  stop_->store(true);
  // Waits for a running download too. Once this returns no worker is left, and calls still queued
  // find their window pointer null after the window is deleted.
  WaitForWorkers();
  event->accept();
}
