#pragma once
// The exchange file (.expqz): a small SQLite file with the ads, photos and detail rows of one
// installation, and the window that imports the chosen ads into the local databases.
#include <QWidget>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;
struct sqlite3;

// Limits of a file that comes from someone else.
struct ExchangeFileLimits {
  long long max_ads = 5000;
  long long max_rows_per_table = 200000;
  long long max_photo_bytes = 20LL * 1024 * 1024;      // base64 text of one photo
  long long max_thumbnail_bytes = 2LL * 1024 * 1024;   // base64 text of one thumbnail
  long long max_text_bytes = 1024 * 1024;              // any other value
};
extern ExchangeFileLimits ExchangeLimits;

// A read-only, defensive connection to an exchange file whose layout was checked.
class ExchangeFile {
 public:
  struct Rows {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> values;
    // The field of a row by column name ("" when the column is absent).
    std::string Field(size_t row, const std::string& column) const;
  };

  ~ExchangeFile();
  // Opens and checks the file; nullptr with the reason (Italian) when it is refused.
  static std::unique_ptr<ExchangeFile> Open(const std::string& path, std::string& why);

  Rows Query(const std::string& sql, const std::vector<std::string>& params = {}) const;
  bool HasTable(const std::string& table) const;

 private:
  ExchangeFile() = default;
  sqlite3* db_ = nullptr;
  std::vector<std::string> tables_;
};

// The detail table of a category code ("" when the category has none).
std::string ExchangeDetailTable(const std::string& category_code);

// TForm_ImportaAnnunci: one window per opened exchange file.
class TForm_ImportaAnnunci : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_ImportaAnnunci(QWidget* parent = nullptr);
  ~TForm_ImportaAnnunci() override;

  // Opens the file and fills the list; false (with a message for a refused file) otherwise.
  bool CaricaAnnunci(const std::string& path);
  void CaricaImmagine(const std::string& exchange_id);
  // Copies the checked ads; true when every one was written.
  bool ImportaAnnunci();
  void CloseExchangeFile();
  bool FileOpen() const { return ExchangeDatabase != nullptr; }

  void SetServerId(const std::string& server_id);
  // A downloaded file the window owns: removed once the window is done with it.
  void RemoveFileWhenDone(const std::string& path) { temporary_file_ = path; }
  const std::string& ServerId() const { return ServerIdDb; }
  // The local ids of the ads written by the last import.
  const std::vector<std::string>& ImportedIds() const { return imported_ids_; }

  QTreeWidget* ListaImporta = nullptr;
  QLabel* Image1 = nullptr;
  QPushButton* SelectAll = nullptr;
  QPushButton* DeselectAll = nullptr;
  QPushButton* BtImporta = nullptr;
  QPushButton* BtEliminaDaServer = nullptr;

 private:
  void ShowBlank();
  void BtImportaClick();
  void BtEliminaDaServerClick();
  void DeleteAnswer(const std::string& answer);

  std::unique_ptr<ExchangeFile> ExchangeDatabase;
  std::string ServerIdDb;
  std::vector<std::string> imported_ids_;
  std::shared_ptr<bool> alive_;
  std::string temporary_file_;
};

// Opens the import window on a file downloaded from the vendor's server; the file is removed
// when the window has closed it, or at once when the window refuses it.
bool OpenDownloadedExchangeFile(const std::string& file_name, const std::string& server_id);

// Every import window open now.
std::vector<TForm_ImportaAnnunci*> OpenImportWindows();
