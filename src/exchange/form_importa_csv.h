#pragma once
// TForm_ImportaCSV, "Importazione CSV": the front end of the feed and file importers. It
// loads and counts the source, hands a copy of it and the settings to the profile's worker,
// and shows the worker's status and end report. Closing it stops a run and waits for it.
#include <QWidget>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "exchange/import_pipeline.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTreeWidgetItem;
class QPushButton;
class QSpinBox;
class QTimer;
class QTreeWidget;

namespace platform {
class WorkerThread;
}

class TForm_ImportaCSV : public QWidget {
  Q_OBJECT

 public:
  explicit TForm_ImportaCSV(QWidget* parent = nullptr);
  ~TForm_ImportaCSV() override;

  void CaricaImpostazioni();
  void AbilitaPulsantiCSV();
  // False when the settings file could not be written.
  bool SalvaImpostazioni();

  // The dealer-feed openers set their own profile key.
  void SetProfile(const std::string& key) { CodiceProfilo = key; }
  const std::string& Profile() const { return CodiceProfilo; }
  bool Running() const;
  // Waits for the running worker (user-interface thread, events handled meanwhile).
  void WaitForWorkers();

  // Controls.
  QPushButton* BtScegliFile = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* LinkFeed = nullptr;
  QPushButton* BtScarica = nullptr;
  QLabel* StatusCSV = nullptr;
  QLabel* Label_Ebay = nullptr;
  QComboBox* Ebay_Nazione = nullptr;
  QLabel* Label_Gruppo = nullptr;
  QComboBox* Filtra_Gruppo = nullptr;
  QLabel* Label1 = nullptr;
  QComboBox* Tipologia = nullptr;
  QLabel* LabelStart = nullptr;
  QSpinBox* StartFrom = nullptr;
  QPushButton* BtDescrizione = nullptr;
  QGroupBox* GroupFullImport = nullptr;
  QCheckBox* FullImport = nullptr;
  QCheckBox* EseguiAggiornamento = nullptr;
  QCheckBox* AggiornaSoloPresenti = nullptr;
  QPushButton* BtModImage = nullptr;
  QCheckBox* ModificaAttiva = nullptr;
  QCheckBox* SoloPrincipale = nullptr;
  QPushButton* BtSalva = nullptr;
  QTreeWidget* ListaImporter = nullptr;
  // The vehicle feeds' progress over their vehicles.
  QProgressBar* ProgressImport = nullptr;
  QPushButton* BtStart = nullptr;
  QPushButton* BtStop = nullptr;
  QTimer* TimerAutoStart = nullptr;
  QTimer* TimerAutoClose = nullptr;

  // State.
  std::string CodiceProfilo;
  std::string ListaCSV;
  bool AccettaDrop = false;
  bool AutoFeed = false;

  // Event handlers.
  void BtScegliFileClick();
  void BtScaricaClick();
  void BtStartClick();
  void BtStopClick();
  void BtSalvaClick();
  void BtModImageClick();
  void TimerAutoStartTimer();
  void TimerAutoCloseTimer();
  // A file dropped on the window.
  void DropFile(const std::string& path);

  // The download thread's answer, on the user-interface thread; refusal says why the answer
  // is no source (empty when it is one).
  void Downloaded(const std::string& body, const std::string& refusal = {});
  // The importer's end report, on the user-interface thread.
  void EndReport(const ImportReport& report);
  // An item row of ListaImporter shown or changed, and removed (user-interface thread).
  void ItemRow(int row, const std::string& caption, const std::string& status);
  void ItemRowDone(int row);
  void Progress(int done, int total);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void ShowCount(int n, bool link);
  // The country code chosen for the eBay report, "" for every country.
  std::string EbayCountry() const;
  // A chosen or dropped file over the size the window loads.
  void RefuseTooLarge();
  void HideProfileControls();
  bool VehicleProfile() const;
  void AutoCloseRow();
  std::map<int, QTreeWidgetItem*> rows_;

  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<platform::WorkerThread> importer_, downloader_;
};

// The lines of the result window ("Risultato dell'importazione :" ...); empty when the three
// report lists are empty.
std::vector<std::string> ImportReportLogLines(const ImportReport& report);
// Why records were passed over and why a FULL IMPORT run lists no ad as missing.
std::string UnreadRecordsText(const ImportReport& report);
// An unattended SuperGestionale run ended: a failure (its reason) is logged and kept until a
// later unattended run succeeds; "" marks a success.
void NoteUnattendedRun(const std::string& failure);
// "Ultima importazione automatica non riuscita (<time>): <reason>", or "".
std::string LastUnattendedFailure();
// Shows the lines in a new log window that frees itself when closed.
QWidget* ShowImportLog(const std::vector<std::string>& lines);
