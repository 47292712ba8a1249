#pragma once
// TForm_Importer, "Sincronizzazione annunci": starts and stops the importer that brings the
// ads already online on a portal into the inventory (Subito, AutoScout24,
// MultigestionaleMotori, Idealista), offers the running importer its status line, rows and
// stop flag through the importer-window service, and closes itself after the run.
#include <QWidget>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "publishing/services.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;
class QTreeWidget;

class TForm_Importer : public QWidget {
  Q_OBJECT

 public:
  explicit TForm_Importer(QWidget* parent = nullptr);
  ~TForm_Importer() override;

  // What the importers use; stays safe after the window has closed.
  std::shared_ptr<ImporterWindow> Service() const { return service_; }

  void CaricaListaSuCombobox(QComboBox* combo, const std::string& selection);
  void BtStartClick();
  void BtStopClick();
  void AutoStartTimer();
  void AutoCloseTimer();
  void BtMemorizzaSceltaClick();
  void Label2Click();
  // The importer's end: controls off, countdown shown and started.
  void RunEnded(const std::string& status_text);
  // The importer could not begin: Start enabled again, Stop disabled, no countdown.
  void RunFailed(const std::string& status_text);
  bool StopRequestedFlag() const { return stop_->load(); }
  bool ImportedAny() const { return imported_any_->load(); }

  // State.
  std::string PortalTag;
  std::string RemoteAdId;
  std::string LocalAdId;
  std::string DeletedAdId;
  int CloseCountdown = 10;
  bool RefreshAtEnd = false;

  // Controls.
  QLabel* Avanzamento = nullptr;
  QLabel* Chiusura = nullptr;
  QTreeWidget* ListaImporter = nullptr;
  QFrame* PanelStart = nullptr;
  QToolButton* BtStart = nullptr;
  QPushButton* BtStartButton = nullptr;
  QFrame* PanelStop = nullptr;
  QToolButton* BtStop = nullptr;
  QPushButton* BtStopButton = nullptr;
  QComboBox* Gruppo = nullptr;
  QCheckBox* BtLowerGroupBox = nullptr;
  QPushButton* BtMemorizzaScelta = nullptr;
  QCheckBox* SyncDetails = nullptr;
  QCheckBox* SyncFoto = nullptr;
  QCheckBox* SyncRefresh = nullptr;
  QLabel* LabelStart = nullptr;
  QSpinBox* StartFrom = nullptr;
  QLabel* Multigestionale_Label = nullptr;
  QComboBox* Multigestionale_Categoria = nullptr;
  QCheckBox* Idealista_SkipImage = nullptr;
  QLabel* Label2 = nullptr;
  QTimer* AutoStart = nullptr;
  QTimer* AutoClose = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A start that threw: told, and the window left as before the start.
  void StartFailed(const std::string& why);
  friend class ImporterWindowLink;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> imported_any_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<ImporterWindow> service_;
};

// The importer windows registered by the full-run openers.
const std::vector<TForm_Importer*>& OpenImporterWindows();

// The three opening modes of the main window's commands (the caller has made its checks).
// A full run (with a deleted MultigestionaleMotori ad to take back when deleted_id is set).
TForm_Importer* OpenImporterFullRun(const std::string& portal_tag, const std::string& deleted_id = "");
// One ad: text and photos, or text only; starts 100 ms after the window is shown.
TForm_Importer* OpenImporterOneAd(const std::string& portal_tag, const std::string& title,
                                  const std::string& remote_id, const std::string& local_id, bool with_photos);

// The interval of the close countdown's ticks (1000 ms; tests shorten it).
void SetImporterTickInterval(int ms);
