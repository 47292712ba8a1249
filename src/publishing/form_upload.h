#pragma once
// TForm_Upload: the progress panel of one queued or running publication, inside the main
// window's ListaUploadBox. The publish thread keeps a copy of Flags (it outlives the panel)
// and a QPointer to the panel, used only on the user-interface thread.
#include <QFrame>
#include <QImage>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class SqliteDb;

struct UploadFlags {
  std::atomic<bool> Cancelled{false};
  std::atomic<bool> SkipWait{false};
};

// The status line as the seller reads it: an error answer in JSON gives its message, an HTML
// page is named instead of shown, and the line is capped.
std::string ReadablePanelStatus(const std::string& text);

class TForm_Upload : public QFrame {
  Q_OBJECT
 public:
  // box: the queue box (UploadBox() when null); the panel starts hidden at the top.
  explicit TForm_Upload(QWidget* box = nullptr);

  QLabel* Annuncio = nullptr;
  QLabel* Status = nullptr;
  QLabel* AutoClose = nullptr;
  QProgressBar* Avanzamento = nullptr;
  QLabel* ImagePortale = nullptr;
  QLabel* ImageSkipAttesa = nullptr;
  QLabel* FotoAnnuncio = nullptr;
  QPushButton* BtAnnulla = nullptr;
  QPushButton* BtChiudi = nullptr;
  QPushButton* RiprovaBt = nullptr;
  QTimer* TimerClose = nullptr;
  QTimer* TimerRetry = nullptr;
  // Ticks the seconds left before the automatic retry.
  QTimer* TimerRetryCountdown = nullptr;

  int ListRow = -1;
  std::string AdId;
  std::string PortalTag;
  bool IsUpdate = false;
  bool WithPhotos = true;
  // A Facebook post on the seller's own profile (tag "paginafacebook" like a page post).
  bool ProfileMode = false;
  // Set for a job that no enqueue routine rebuilds (a group post): queues the same job again.
  std::function<void()> RepeatJob;
  std::string Body;
  QWidget* QueueBox = nullptr;
  std::shared_ptr<UploadFlags> Flags = std::make_shared<UploadFlags>();

  bool Cancelled() const { return Flags->Cancelled; }
  bool SkipWait() const { return Flags->SkipWait; }
  // Status label text (plain, ReadablePanelStatus); red font for errors. An error ends the
  // panel's job: the gauge is ended and Annulla goes off (while an automatic retry waits, it
  // stays on to stop that retry).
  void SetStatus(const std::string& text, bool error = false);
  bool Failed() const { return failed_; }

  // The ad's first photo (lowest indice of dbfoto.table_foto) as an image; null when none
  // or when it does not decode. Any thread.
  static QImage GetFotoFromDB(SqliteDb& db, const std::string& ad_id);
  void CaricaFotoAnnuncio(const QImage& photo);
  // From a publish thread: the ad's first photo onto the panel (nothing without a database),
  // and the panel to the top of its box; a closed panel is left alone.
  static void ShowFirstPhoto(const QPointer<TForm_Upload>& panel, const std::string& ad_id);
  static void MoveToTop(const QPointer<TForm_Upload>& panel);

  void MuoviFormAtBottom();
  void MuoviFormAtTop();

  // Automatic retry: up to 3 new attempts per ad and portal, each after TimerRetry.
  void RiavviaPubblicazione();
  // Automatic attempts made so far for this panel's ad and portal.
  int RetryAttempts() const;

  // Starts the automatic close countdown (TimerClose).
  void StartCloseCountdown();
  int CloseSecondsLeft() const { return close_seconds_left_; }
  int RetrySecondsLeft() const { return retry_seconds_left_; }

  // Event handlers.
  void BtAnnullaClick();
  void BtChiudiClick();
  void RiprovaBtClick();
  void ImageSkipAttesaClick();
  void TimerCloseTimer();
  void TimerRetryTimer();
  void TimerRetryCountdownTimer();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Reenqueue();
  std::string RetryKey() const;
  void ShowRetrySeconds();
  int close_seconds_left_ = 0;
  int retry_seconds_left_ = 0;
  bool automatic_retry_ = false;
  bool failed_ = false;
};

// Presses BtAnnulla of every panel still working (TForm1.BtAnnullaTuttoClick).
void CancelAllUploadPanels();
