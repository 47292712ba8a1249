#pragma once
// Exchange files through the vendor's server: the progress window of one upload or download
// and the request that deletes an uploaded list.
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// Milliseconds before the progress window closes after a finished transfer (tests shorten it).
extern std::atomic<int> ExchangeServerCloseMs;
// Largest download answer accepted, and most lists in one answer.
extern std::atomic<long long> ExchangeServerMaxAnswerBytes;
extern std::atomic<int> ExchangeServerMaxLists;
// Longest wait for data from the server (tests shorten it).
extern std::atomic<int> ExchangeServerReadTimeoutMs;

// TForm_ImportaEsportaServer.
class TForm_ImportaEsportaServer : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_ImportaEsportaServer(QWidget* owner = nullptr);
  ~TForm_ImportaEsportaServer() override;

  std::string ExchangeFilePath;
  void EsportaSuWeb();
  void ImportaDaWeb();
  bool Running() const;

  QProgressBar* Gauge1 = nullptr;
  QLabel* StatusLabel = nullptr;
  QPushButton* BtInterrompi = nullptr;
  QPushButton* BtChiudi = nullptr;
  QTimer* TimerChiudi = nullptr;

  struct Shared;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Start(bool upload);
  void Finished(bool upload, bool ok, const std::string& answer, const std::string& error);
  void Ended(const std::string& status);
  void ProcessDownload(std::string answer);

  std::shared_ptr<Shared> shared_;
};

// Every progress window open now.
std::vector<TForm_ImportaEsportaServer*> OpenServerWindows();

// Asks the server to delete one uploaded list; done gets the answer on the user-interface
// thread ("" when the request failed).
void StartDeleteFromServer(const std::string& list_id, std::function<void(const std::string&)> done);
