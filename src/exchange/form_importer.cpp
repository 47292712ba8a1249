/*
 * Runs the window from which a portal's ads are imported, either as a full run the user starts or
 * for one ad that starts by itself. Start collects the controls into an ImportRequest and passes
 * it to the portal's connector slot; the importer answers through ImporterWindowLink, which moves
 * its calls onto the user-interface thread. The stop and imported flags are shared atomics, so the
 * link can still use them after the window is gone. The enabled state of Start and Stop doubles as
 * the run state: it decides whether a start, a stop or a close is accepted. A finished run leads
 * to a countdown that may reload the main list and then closes and frees the window.
 */
#include "exchange/form_importer.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>
#include <type_traits>

#include "core/database.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/settings_store.h"
#include "core/settings_values.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "publishing/connector_table.h"
#include "publishing/widget_helpers.h"

namespace {

// Filled by OpenImporterFullRun; a one-ad window is not entered. The pointers are not owned, so
// each window takes itself out when it closes or is destroyed.
std::vector<TForm_Importer*> open_importers;
// Copied into AutoClose when a window is built and again when its countdown starts.
int tick_interval_ms = 1000;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Does nothing for a window that is not in the list. That matters because a closed window comes
// here twice, from closeEvent and from the destructor, and a one-ad window was not listed at all.
void Unregister(TForm_Importer* window) {
  open_importers.erase(std::remove(open_importers.begin(), open_importers.end(), window), open_importers.end());
}

// Picks by the type of the field, at compile time: a field that accepts a QWidget* gets the window
// itself, any other gets the shared service. The branch not taken is discarded, so it need not
// compile for that type.
template <class Field>
void SetImporterField(Field& field, TForm_Importer* window) {
  if constexpr (std::is_convertible_v<QWidget*, Field>)
    field = window;
  else
    field = window->Service();
}

}  // namespace

// The window as the importer threads see it: every call may come from a worker thread.
class ImporterWindowLink : public ImporterWindow {
 public:
  // Takes shares of both flags rather than reaching them through the window, so a worker can still
  // poll for a stop or report an import after the window has been deleted.
  explicit ImporterWindowLink(TForm_Importer* window)
      : window_(window), stop_(window->stop_), imported_any_(window->imported_any_) {}

  std::string PortalTag() const override {
    // Stays empty when the window is already gone, because Read then skips the lambda; the three
    // id getters below behave the same way.
    std::string tag;
    Read([&](TForm_Importer* w) { tag = w->PortalTag; });
    return tag;
  }
  void SetStatus(const std::string& text) override {
    Post([text](TForm_Importer* w) { w->Avanzamento->setText(Q(text)); });
  }
  int AddRow(const std::string& caption, const std::string& state) override {
    // The result when the window no longer exists. Passing -1 on to SetRowState, SetRow or
    // RemoveRow is harmless, as topLevelItem returns null for it.
    int row = -1;
    Read([&](TForm_Importer* w) {
      auto* item = new QTreeWidgetItem(w->ListaImporter, {Q(caption), Q(state)});
      item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
      row = w->ListaImporter->indexOfTopLevelItem(item);
    });
    return row;
  }
  void SetRowState(int row, const std::string& state) override {
    Post([row, state](TForm_Importer* w) {
      if (QTreeWidgetItem* item = w->ListaImporter->topLevelItem(row)) item->setText(1, Q(state));
    });
  }
  void SetRow(int row, const std::string& caption, const std::string& state) override {
    Post([row, caption, state](TForm_Importer* w) {
      if (QTreeWidgetItem* item = w->ListaImporter->topLevelItem(row)) {
        item->setText(0, Q(caption));
        item->setText(1, Q(state));
      }
    });
  }
  void RemoveRow(int row) override {
    Post([row](TForm_Importer* w) {
      // Hidden rather than deleted, because row numbers are positions in the list. With rows 0, 1
      // and 2, deleting row 1 would turn row 2 into row 1, and a worker holding the number 2 would
      // miss its row.
      if (QTreeWidgetItem* item = w->ListaImporter->topLevelItem(row)) item->setHidden(true);
    });
  }
  bool StopRequested() const override { return stop_->load(); }
  std::string SyncOnlyRemoteId() const override {
    std::string id;
    Read([&](TForm_Importer* w) { id = w->RemoteAdId; });
    return id;
  }
  std::string SyncOnlyAdId() const override {
    std::string id;
    Read([&](TForm_Importer* w) { id = w->LocalAdId; });
    return id;
  }
  std::string DeletedRemoteId() const override {
    std::string id;
    Read([&](TForm_Importer* w) { id = w->DeletedAdId; });
    return id;
  }
  void SetImportedAny(bool imported) override { imported_any_->store(imported); }
  void RunHalted(const std::string& status_text) override {
    // Unlike RunEnded this starts no countdown, and unlike RunFailed it leaves Start disabled.
    // With Stop disabled too, closeEvent lets the user close the window.
    Post([status_text](TForm_Importer* w) {
      w->stop_->store(true);
      if (!status_text.empty()) w->Avanzamento->setText(Q(status_text));
      for (QWidget* b : std::initializer_list<QWidget*>{w->BtStart, w->BtStartButton, w->BtStop, w->BtStopButton})
        b->setEnabled(false);
    });
  }
  void RunEnded(const std::string& status_text) override {
    Post([status_text](TForm_Importer* w) { w->RunEnded(status_text); });
  }
  void RunFailed(const std::string& status_text) override {
    Post([status_text](TForm_Importer* w) { w->RunFailed(status_text); });
  }
  void ReleaseWaiting() override {}

 private:
  // Runs fn on the user-interface thread and waits; nothing once the window is gone.
  void Read(const std::function<void(TForm_Importer*)>& fn) const {
    // The pointer is tested inside the callback, on the thread that destroys the window, so the
    // window cannot vanish between the test and the use.
    QPointer<TForm_Importer> window = window_;
    platform::Synchronize([&] {
      if (window) fn(window);
    });
  }
  void Post(std::function<void(TForm_Importer*)> fn) {
    QPointer<TForm_Importer> window = window_;
    // The callback keeps its own copies of the pointer and of fn, since it may run after this call
    // has returned. For the same reason the callers capture their texts by value.
    platform::Queue([window, fn] {
      if (window) fn(window);
    });
  }

  QPointer<TForm_Importer> window_;
  std::shared_ptr<std::atomic<bool>> stop_, imported_any_;
};

TForm_Importer::TForm_Importer(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Form_Importer");
  setWindowTitle("Sincronizzazione annunci");
  // An accepted close also deletes the window, so the raw pointers returned by the openers are
  // valid just until then. The service is held by shared_ptr and can outlive it.
  setAttribute(Qt::WA_DeleteOnClose);
  service_ = std::make_shared<ImporterWindowLink>(this);
  // Sets the object name and returns the widget with its own type, so that creation, naming and
  // assignment fit in one expression.
  auto named = [](auto* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
  };
  Avanzamento = named(new QLabel(this), "Avanzamento");
  Avanzamento->setWordWrap(true);
  Chiusura = named(new QLabel(this), "Chiusura");
  Chiusura->setVisible(false);
  ListaImporter = named(new QTreeWidget(this), "ListaImporter");
  ListaImporter->setHeaderLabels({"Annuncio", "Stato"});
  ListaImporter->setColumnWidth(0, 450);
  ListaImporter->setColumnWidth(1, 130);
  ListaImporter->headerItem()->setTextAlignment(1, Qt::AlignRight);
  ListaImporter->setRootIsDecorated(false);
  ListaImporter->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListaImporter->setSelectionBehavior(QAbstractItemView::SelectRows);
  PanelStart = named(new QFrame(this), "PanelStart");
  BtStart = named(new QToolButton(PanelStart), "BtStart");
  BtStart->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  BtStartButton = named(new QPushButton("Avvia", PanelStart), "BtStartButton");
  PanelStop = named(new QFrame(this), "PanelStop");
  BtStop = named(new QToolButton(PanelStop), "BtStop");
  BtStop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
  BtStopButton = named(new QPushButton("Interrompi", PanelStop), "BtStopButton");
  BtStop->setEnabled(false);
  BtStopButton->setEnabled(false);
  for (auto [panel, picture, button] : {std::tuple{PanelStart, BtStart, BtStartButton},
                                        std::tuple{PanelStop, BtStop, BtStopButton}}) {
    auto* row = new QHBoxLayout(panel);
    row->addWidget(picture);
    row->addWidget(button);
    // Lets a click on the panel around the buttons count as a click on the button; eventFilter
    // does the forwarding.
    panel->installEventFilter(this);
  }
  Gruppo = named(new QComboBox(this), "Gruppo");
  BtLowerGroupBox = named(new QCheckBox("Assegna al gruppo con meno annunci", this), "BtLowerGroupBox");
  BtMemorizzaScelta = named(new QPushButton("Memorizza scelta", this), "BtMemorizzaScelta");
  SyncDetails = named(new QCheckBox("Aggiorna i dettagli dell'annuncio (Titolo, testo, prezzo, dettagli ecc.)", this),
                      "SyncDetails");
  SyncFoto = named(new QCheckBox("Scarica le foto dell'annuncio dal sito", this), "SyncFoto");
  // Both stay hidden until Label2Click has been confirmed, yet BtStartClick reads them whether
  // visible or not. The openers rely on this when they preset them.
  SyncDetails->setVisible(false);
  SyncFoto->setVisible(false);
  SyncRefresh = named(new QCheckBox("Aggiorna la lista al termine della sincronizzazione", this), "SyncRefresh");
  LabelStart = named(new QLabel("Inizia da :", this), "LabelStart");
  StartFrom = named(new QSpinBox(this), "StartFrom");
  StartFrom->setRange(1, 50000);
  StartFrom->setValue(1);
  StartFrom->setToolTip("Indica da quale annunci iniziare l'importazione (di default 1)");
  LabelStart->setVisible(false);
  StartFrom->setVisible(false);
  Multigestionale_Label = named(new QLabel("Categoria da importare : ", this), "Multigestionale_Label");
  Multigestionale_Categoria = named(new QComboBox(this), "Multigestionale_Categoria");
  Multigestionale_Categoria->setMaxVisibleItems(20);
  Multigestionale_Categoria->addItems({"16842752 - Auto", "16973824 - Caravan e camper",
                                       "17039360 - Veicoli commerciali", "33619968 - Ricambi auto",
                                       "33685504 - Ricambi moto/scooter", "16908288 - Moto e Scooter"});
  Multigestionale_Label->setVisible(false);
  Multigestionale_Categoria->setVisible(false);
  Idealista_SkipImage =
      named(new QCheckBox("Non importare le immagini degli annunci inattivi (CONSIGLIATO)", this), "Idealista_SkipImage");
  Idealista_SkipImage->setChecked(true);
  Idealista_SkipImage->setVisible(false);
  Label2 = named(new QLabel("<u>Aggiorna tutto</u>", this), "Label2");
  Label2->setCursor(Qt::PointingHandCursor);
  Label2->installEventFilter(this);
  AutoStart = named(new QTimer(this), "AutoStart");
  AutoStart->setInterval(100);
  AutoClose = named(new QTimer(this), "AutoClose");
  AutoClose->setInterval(tick_interval_ms);

  auto* options = new QGridLayout;
  options->addWidget(new QLabel("Assegna al gruppo : ", this), 0, 0);
  options->addWidget(Gruppo, 0, 1);
  options->addWidget(BtLowerGroupBox, 1, 0, 1, 2);
  options->addWidget(Multigestionale_Label, 2, 0);
  options->addWidget(Multigestionale_Categoria, 2, 1);
  options->addWidget(LabelStart, 3, 0);
  options->addWidget(StartFrom, 3, 1);
  options->addWidget(BtMemorizzaScelta, 4, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(PanelStart);
  buttons->addWidget(PanelStop);
  buttons->addStretch();
  buttons->addWidget(Label2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Avanzamento);
  layout->addWidget(ListaImporter, 1);
  layout->addLayout(options);
  layout->addWidget(SyncDetails);
  layout->addWidget(SyncFoto);
  layout->addWidget(SyncRefresh);
  layout->addWidget(Idealista_SkipImage);
  layout->addLayout(buttons);
  layout->addWidget(Chiusura);
  resize(640, 560);

  for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{BtStart, BtStartButton})
    connect(button, &QAbstractButton::clicked, this, &TForm_Importer::BtStartClick);
  for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{BtStop, BtStopButton})
    connect(button, &QAbstractButton::clicked, this, &TForm_Importer::BtStopClick);
  connect(BtMemorizzaScelta, &QPushButton::clicked, this, &TForm_Importer::BtMemorizzaSceltaClick);
  connect(AutoStart, &QTimer::timeout, this, &TForm_Importer::AutoStartTimer);
  connect(AutoClose, &QTimer::timeout, this, &TForm_Importer::AutoCloseTimer);

  // The remembered choices.
  try {
    // If reading the settings throws, the window simply opens with the controls' initial values.
    IniFile ini(SettingsFilePath());
    BtLowerGroupBox->setChecked(ini.ReadBool("Importazione", "lowergroup", false));
    const int index = static_cast<int>(ini.ReadInteger("Importazione", "categoria", 0));
    // A stored index outside the list falls back to the first category. With the six entries
    // above, 5 is accepted while 6 and -1 become 0.
    Multigestionale_Categoria->setCurrentIndex(index >= 0 && index < Multigestionale_Categoria->count() ? index : 0);
  } catch (...) {
  }
}

TForm_Importer::~TForm_Importer() {
  // Tells a worker that still holds the service to stop, also when the window is destroyed without
  // having been closed.
  stop_->store(true);
  Unregister(this);
}

bool TForm_Importer::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    if (watched == PanelStart) BtStartClick();
    if (watched == PanelStop) BtStopClick();
    if (watched == Label2) Label2Click();
  }
  // The event is passed on after the handler has run, so the watched widgets keep their normal
  // mouse behaviour.
  return QWidget::eventFilter(watched, event);
}

void TForm_Importer::CaricaListaSuCombobox(QComboBox* combo, const std::string& selection) {
  try {
    combo->clear();
    // The blank first entry means no group. It is added before the query, so it is there even
    // without a database or when the query throws.
    combo->addItem("");
    if (Database) {
      ResultTable groups = Database->Query("SELECT * FROM table_gruppi ORDER BY nome ASC");
      for (int r = 0; r < groups.RowCount(); ++r) combo->addItem(Q(groups.Field(r, "nome")));
    }
    if (selection.empty())
      combo->setCurrentIndex(0);
    else
      SelectComboItem(combo, selection);
  } catch (...) {
  }
}

void TForm_Importer::BtStartClick() {
  try {
    // A click on PanelStart arrives here even while the button is disabled, so without this test a
    // second run could be started beside the first.
    if (!BtStartButton->isEnabled()) return;
    // The flag may still be set from an earlier failed run, and the importer would then see a stop
    // request at once.
    stop_->store(false);
    BtStart->setEnabled(false);
    BtStartButton->setEnabled(false);
    BtStop->setEnabled(true);
    BtStopButton->setEnabled(true);
    Avanzamento->setText("Status : Sincronizzazione in corso...");
    // A portal outside this list is refused through StartFailed, which also undoes the button
    // changes made above.
    static const std::vector<std::string> tags = {"subito", "autoscout24", "multigestionalemotori", "idealista"};
    if (std::find(tags.begin(), tags.end(), PortalTag) == tags.end()) {
      StartFailed("la sincronizzazione non \xC3\xA8 disponibile per il portale " + PortalTag);
      return;
    }
    // The request is a snapshot of the controls: the common fields first, then those of the
    // portal. For "autoscout24" no branch below applies, so the portal-specific fields keep the
    // defaults of ImportRequest.
    ImportRequest request;
    request.UpdateDetails = SyncDetails->isChecked();
    request.DownloadPhotos = SyncFoto->isChecked();
    request.Group = Gruppo->currentText().toStdString();
    // Empty in a full run, where OpenImporterFullRun clears it; in a one-ad run it names the ad to
    // fetch.
    request.RemoteId = RemoteAdId;
    request.FewestAdsGroup = BtLowerGroupBox->isChecked();
    SetImporterField(request.Window, this);
    if (PortalTag == "subito") {
      // The box is visible in a full run only. In a one-ad run it still holds the 1 set by the
      // constructor.
      request.StartFrom = StartFrom->value();
      request.Flag = false;
    } else if (PortalTag == "multigestionalemotori") {
      // The whole entry is passed on, number and name together, as in "16842752 - Auto".
      request.Category = Multigestionale_Categoria->currentText().toStdString();
      request.DeletedRemoteId = DeletedAdId;
      request.Flag = true;
    } else if (PortalTag == "idealista") {
      request.SkipInactiveImages = Idealista_SkipImage->isChecked();
    }
    CallPortalSlot(PortalTag, &PortalConnector::ImportStart, ConnectorSlot::ImportStart, request);
    // Reloading puts the selection back on the blank entry, so it has to come after the group has
    // been copied into the request.
    CaricaListaSuCombobox(Gruppo, "");
  } catch (const std::exception& e) {
    StartFailed(e.what());
  }
}

// Nothing runs: Start again, Stop off, so the window can be closed or the run tried again.
void TForm_Importer::StartFailed(const std::string& why) {
  AddLog("Sincronizzazione " + PortalTag + " non avviata: " + why);
  BtStart->setEnabled(true);
  BtStartButton->setEnabled(true);
  BtStop->setEnabled(false);
  BtStopButton->setEnabled(false);
  Avanzamento->setText("Status : Sincronizzazione non avviata");
  platform::Message("Attenzione", "Impossibile avviare la sincronizzazione:\r\n" + why, platform::Icon::Warning);
}

void TForm_Importer::BtStopClick() {
  // Needed for clicks on PanelStop, which arrive even when the button is disabled.
  if (!BtStopButton->isEnabled()) return;
  // Stopping is a request: the importer learns of it when it next asks StopRequested. With all
  // four buttons disabled the window may already be closed, and the shared flag keeps its value
  // for the worker.
  stop_->store(true);
  for (QWidget* w : std::initializer_list<QWidget*>{BtStart, BtStartButton, BtStop, BtStopButton}) w->setEnabled(false);
}

void TForm_Importer::AutoStartTimer() {
  // The timer repeats every 100 ms, so it is stopped before the start to fire just once.
  AutoStart->stop();
  BtStartClick();
}

void TForm_Importer::RunEnded(const std::string& status_text) {
  if (!status_text.empty()) Avanzamento->setText(Q(status_text));
  // Start stays disabled after a completed run, so another run needs a new window. This is also
  // the state in which closeEvent accepts the close made by the countdown.
  for (QWidget* w : std::initializer_list<QWidget*>{BtStart, BtStartButton, BtStop, BtStopButton}) w->setEnabled(false);
  Chiusura->setVisible(true);
  AutoClose->setInterval(tick_interval_ms);
  AutoClose->start();
}

// Returns the window to its idle state for another try. The stop flag set here is cleared again by
// the next BtStartClick.
void TForm_Importer::RunFailed(const std::string& status_text) {
  stop_->store(true);
  if (!status_text.empty()) Avanzamento->setText(Q(status_text));
  BtStart->setEnabled(true);
  BtStartButton->setEnabled(true);
  BtStop->setEnabled(false);
  BtStopButton->setEnabled(false);
}

// Starting from 10, the first tick shows 9 and the ninth shows 1; the tenth reaches 0 and closes
// the window, about ten seconds after the run ended at the normal interval.
void TForm_Importer::AutoCloseTimer() {
  --CloseCountdown;
  // Read at each tick, so the user can still change the choice during the countdown.
  RefreshAtEnd = SyncRefresh->isChecked();
  if (CloseCountdown > 0) {
    Chiusura->setText(QString("Questa finestra si chiuder\xC3\xA0 automaticamente tra %1 secondi.").arg(CloseCountdown));
    return;
  }
  AutoClose->stop();
  // The main window's reload hook may be unset, so it is tested before the call.
  if (RefreshAtEnd && MainWindowService().CaricaLista) {
    ListReload reload;  // no search, the group filter's first entry (no group)
    MainWindowService().CaricaLista(reload);
  }
  close();
}

void TForm_Importer::BtMemorizzaSceltaClick() {
  BtMemorizzaScelta->setEnabled(false);
  // Paints the disabled button at once; otherwise the change would wait for the event loop, which
  // is not reached before the file has been written.
  BtMemorizzaScelta->repaint();
  const bool lower = BtLowerGroupBox->isChecked();
  const int category = Multigestionale_Categoria->currentIndex();
  const bool saved = UpdateIniFile(SettingsFilePath(), [&](IniFile& ini) {
    ini.WriteBool("Importazione", "lowergroup", lower);
    ini.WriteInteger("Importazione", "categoria", category);
  });
  // A failure is told in a message. After a success the button just stays disabled for another 500
  // ms, which is the only sign that the choice was stored.
  if (!saved)
    platform::Message("Attenzione", "Impossibile memorizzare la scelta nel file delle impostazioni:\r\n" + SettingsFilePath(),
                      platform::Icon::Warning);
  else
    platform::SleepPumping(500);
  BtMemorizzaScelta->setEnabled(true);
}

// Reveals the two update options after a warning but does not tick them. It is ignored unless
// Start is enabled, because a running import has already copied their values.
void TForm_Importer::Label2Click() {
  if (!BtStartButton->isEnabled()) return;
  if (platform::Message("ATTENZIONE",
                        "Questo comando va usato con cautela perch\xC3\xA8 il suo abuso porter\xC3\xA0 alla distruzione "
                        "delle immagini dell'annuncio!\r\nContattaci per maggiori informazioni sul suo utilizzo.\r\n\r\n"
                        "Vuoi ugualmente abilitare i pulsanti di aggiornamento?",
                        platform::Icon::Warning, platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  SyncDetails->setVisible(true);
  SyncFoto->setVisible(true);
}

void TForm_Importer::closeEvent(QCloseEvent* event) {
  // Start off and Stop on is the mark of a running import, and only then is the close refused.
  // Idle has Start on; stopped, halted and ended runs have both off, and all of these may close.
  if (!BtStartButton->isEnabled() && BtStopButton->isEnabled()) {
    platform::Message("Errore di protezione", "Interrompi il processo di sincronizzazione prima di chiudere questa finestra!",
                      platform::Icon::Warning);
    event->ignore();
    return;
  }
  AutoClose->stop();
  stop_->store(true);
  // Done here as well as in the destructor because the deletion after a close is deferred, and the
  // list should not offer a closed window in the meantime.
  Unregister(this);
  event->accept();
}

// This is the live list, not a copy. Closing a window erases its entry, so a loop that closes
// windows must run over a copy.
const std::vector<TForm_Importer*>& OpenImporterWindows() { return open_importers; }

namespace {

// Does the set-up common to both openers and returns the window still hidden, so they can set ids
// and options before it is shown.
TForm_Importer* NewImporter(const std::string& tag, bool full, const std::string& group_selection) {
  auto* window = new TForm_Importer();
  window->PortalTag = tag;
  window->Chiusura->setText("Questa finestra si chiuder\xC3\xA0 automaticamente tra 10 secondi");
  window->Chiusura->setVisible(false);
  // The category choice needs both the right portal and its setting switched on; otherwise it
  // stays hidden at the remembered entry, which is still sent with the request.
  const bool categories = tag == "multigestionalemotori" && SettingChecked(SettingKey::Subito_UsaMultigestionaleMotori);
  window->Multigestionale_Label->setVisible(categories);
  window->Multigestionale_Categoria->setVisible(categories);
  window->CaricaListaSuCombobox(window->Gruppo, group_selection);
  if (tag == "subito" && full) {
    window->LabelStart->setVisible(true);
    window->StartFrom->setVisible(true);
  }
  if (tag == "idealista") {
    window->Idealista_SkipImage->setVisible(true);
    // Replaces the constructor's default: a full run starts with inactive ads' pictures skipped, a
    // single ad with them included.
    window->Idealista_SkipImage->setChecked(full);
  }
  return window;
}

}  // namespace

TForm_Importer* OpenImporterFullRun(const std::string& tag, const std::string& deleted_id) {
  // The tag is also passed as the group to preselect, so a "subito" run asks for the group of that
  // name.
  TForm_Importer* window = NewImporter(tag, true, tag);
  window->setWindowTitle("Sincronizzazione annunci");
  window->Avanzamento->setText(
      Q("Status : Premi su \"Avvia\" per iniziare la procedura automatica di sincronizzazione con " +
        QString::fromStdString(tag).toUpper().toStdString() +
        "\r\n             - Verranno scaricati tutti gli annunci non presenti su Brivolampex ma presenti sul sito."));
  window->RemoteAdId.clear();
  window->DeletedAdId = deleted_id;
  window->SyncDetails->setChecked(false);
  window->SyncFoto->setChecked(false);
  window->SyncRefresh->setChecked(true);
  // Registered for OpenImporterWindows; closing or destroying the window removes it.
  open_importers.push_back(window);
  window->show();
  window->BtStartButton->setFocus();
  return window;
}

TForm_Importer* OpenImporterOneAd(const std::string& tag, const std::string& title, const std::string& remote_id,
                                  const std::string& local_id, bool with_photos) {
  TForm_Importer* window = NewImporter(tag, false, "");
  window->setWindowTitle(Q("Sincronizzazione annuncio - " + title));
  window->Avanzamento->setText(
      Q("Status : Premi su \"Avvia\" per iniziare la procedura automatica di sincronizzazione con " + tag +
        "\r\n             - Verranno scaricati tutti gli annunci non presenti sul database ma che sono presenti sul "
        "sito."));
  window->SyncDetails->setChecked(true);
  window->SyncFoto->setChecked(with_photos);
  window->RemoteAdId = remote_id;
  window->LocalAdId = local_id;
  window->SyncRefresh->setChecked(false);
  window->show();
  // Started last, since BtStartClick reads the ids and check boxes set above. The timer fires from
  // the event loop, so the caller has the window in hand before the run begins.
  window->AutoStart->start();
  return window;
}

// Affects countdowns that start later; one already running keeps the interval it was started with.
void SetImporterTickInterval(int ms) { tick_interval_ms = ms; }
