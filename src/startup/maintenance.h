#pragma once
// The maintenance commands of the options dialog: compaction, photo recompression, PNG to
// JPEG, thumbnail rebuild, the SQL console, the log, the database location, portable mode
// and the browser cache.
#include <QPointer>
#include <QPushButton>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/worker_thread.h"

class TForm_Opzioni;
class QPlainTextEdit;
class QRadioButton;

// ---- Compaction ---------------------------------------------------------------------------

// The statement of a compaction: "VACUUM;" / "VACUUM dbfoto;" or, with a target, the same
// INTO a bound file name.
std::string VacuumStatement(const std::string& mode, bool with_target);

class TOttimizzaDatabase : public platform::WorkerThread {
 public:
  TOttimizzaDatabase(QPushButton* button, std::string target, std::string mode)
      : Button(button), Target(std::move(target)), Mode(std::move(mode)) {}
  std::string Name() const override { return "TOttimizzaDatabase"; }
  QPointer<QPushButton> Button;  // enabled again at the end
  const std::string Target;      // empty: in place
  const std::string Mode;        // "annunci" or "immagini"
  bool Succeeded = false;

 protected:
  void Execute() override;
};
std::shared_ptr<TOttimizzaDatabase> StartOttimizzaDatabase(QPushButton* button, const std::string& target,
                                                           const std::string& mode);
void BtVacuumClick(QPushButton* button);
void BtVacuumImageClick(QPushButton* button);

// ---- Photos --------------------------------------------------------------------------------

inline constexpr size_t kLargePhotoCharacters = 500000;

// Recompresses the photos whose base64 text is over 500000 characters, 50 rows a query by
// ascending rowid. progress(processed, compressed) runs after every tenth photo.
struct RecompressResult {
  int processed = 0;
  int compressed = 0;
  int refused = 0;  // smaller photos the database did not take: they stay as they were
};
RecompressResult RecompressLargePhotos(const std::function<void(int, int)>& progress,
                                       const std::atomic<bool>* stop = nullptr);

class TThreadComprimiFoto : public platform::WorkerThread {
 public:
  explicit TThreadComprimiFoto(QPushButton* button) : Button(button) {}
  std::string Name() const override { return "TThreadComprimiFoto"; }
  QPointer<QPushButton> Button;
  RecompressResult Result;
  std::string Error;

 protected:
  void Execute() override;
};
void BtComprimeImagesClick(QPushButton* button);

// Converts every PNG photo into JPEG in one transaction; progress(done, total). The count.
int ConvertPngPhotos(const std::function<void(int, int)>& progress);
class TConvertiPng : public platform::WorkerThread {
 public:
  explicit TConvertiPng(QPushButton* button) : Button(button) {}
  std::string Name() const override { return "TConvertiPng"; }
  QPointer<QPushButton> Button;
  int Converted = 0;

 protected:
  void Execute() override;
};
void BtPngToJPEGClick(QPushButton* button);

// Removes photos and thumbnails of missing ads and makes the missing thumbnails, in one
// transaction under DatabaseLock; step(text) reports each step. Throws when the transaction
// fails (nothing is kept); a thumbnail the database refuses is counted as failed.
struct ThumbnailRebuildResult {
  int made = 0;
  int failed = 0;
};
ThumbnailRebuildResult RebuildMissingThumbnails(const std::function<void(const std::string&)>& step);
// "Operazione completata!" when every thumbnail was stored, else how many were not.
std::string ThumbnailRebuildText(const ThumbnailRebuildResult& result);
class TModificaSmallImage : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TModificaSmallImage"; }
  ThumbnailRebuildResult Result;

 protected:
  void Execute() override;
};
void BitBtn3Click();

// ---- SQL console, log ------------------------------------------------------------------------

// The console's answer to a statement: executed (ExecSQL) or read (GetTable).
std::string RunSqlConsole(const std::string& statement, bool exec_sql);
void BtExecSQLClick(const QPlainTextEdit* query, const QRadioButton* exec_sql, QPlainTextEdit* response);
void BtShowLogClick();

// ---- Database location -----------------------------------------------------------------------

// Reopens Database on main_path with the photo file beside it attached and the schema run.
// False (the old connection kept, the reason in error) when the file cannot be opened.
bool SwitchMainDatabase(const std::string& main_path, std::string* error = nullptr);
// BtDbPathClick / BtForceDbPathClick: uses the file, stores it in the settings (only once it
// works) and runs the loading road again. BtDeleteDBpathClick: back to the data folder's file,
// or a message and the shared file kept when that cannot be opened.
void UseNetworkDatabase(const std::string& path);
void BtDbPathClick();
void BtForceDbPathClick();
void BtDeleteDBpathClick();

// ---- Portable mode, browser cache ----------------------------------------------------------------

// PortableClick: writes or deletes portable.1 in exe_folder. False when the box must go
// back (after its message).
bool PortableClick(bool checked, const std::filesystem::path& exe_folder);
void BtClearCacheClick();

// Adds the maintenance controls to the options dialog's pages and wires them (BtVacuum,
// BtVacuumImage, BtComprimeImages, BtPngToJPEG, BtShowLog, the console, the location buttons,
// BtBackup, BtClearCache, BitBtn2) and the existing BitBtn3 and Portable.
void InstallMaintenanceCommands(TForm_Opzioni& dialog);
// The options dialog's "Crea un backup del database" button put there by InstallMaintenanceCommands.
QPointer<QPushButton>& BackupButton();
