#pragma once
// FacebookPublishThread: what the Marketplace, Instagram and group publishers share on top of
// PublishThreadBase: the browser and the ad's texts, the start through Begin with the close
// countdown or "Interrotto dall'utente." on a cancel, the failed step in red with Riprova, the
// error end of an exception, and the other runs stopped when the login is missing. A publisher
// gives its steps, its log name, its list row and status row writers.
#include <QColor>
#include <QPixmap>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/setting_keys.h"
#include "portals/facebook/browser_toolkit.h"
#include "publishing/publish_queue.h"
#include "publishing/publish_thread.h"

// The failed step of a home page that did not load.
inline constexpr const char* kFacebookConnectionFailure =
    "Status : Si è verificato un errore di connessione, riprova tra qualche minuto.";

// The seller's name and the logo a Facebook publication puts on its photos, and whether its
// browser is shown.
struct FacebookPhotoSettings {
  std::string SellerName;
  bool ShowNameOnPhotos = false;
  int NamePosition = 0;
  bool LogoOnlyMain = false;
  bool Visible = false;
  bool ScrambleLogo = false;
  bool RandomTextPosition = false;
  int RandomTextCount = 2;
  std::string LogoFile;
  int LogoSize = 4, LogoTransparency = 45, LogoAlignment = 0;
  QColor NameBackColour = Qt::white, NameBorderColour = Qt::black, NameTextColour = Qt::white;
  int NamePercent = 40;
  std::string NameFont;
};
// Reads them (user-interface thread); visible_key and scramble_key are the portal's options.
void ReadFacebookPhotoSettings(FacebookPhotoSettings& s, SettingKey visible_key, SettingKey scramble_key);

// Keeps RunningFacebookRuns while a run is alive.
class FacebookRunCount {
 public:
  FacebookRunCount();
  ~FacebookRunCount();
};

class FacebookPublishThread : public PublishThreadBase {
 public:
  FacebookRunCount RunCount;  // from creation to the end of the run
  std::string Title, Body, Price, City, CategoryCode, FieldBlock;

  // Run state (the photos are the base's Photos).
  BrowserDriver D;
  std::string ErrorText;

  // The job's ad, list row and texts (City: the job's city).
  void TakeJob(const TPubblicaAnnuncioPortale& job);

 protected:
  FacebookPublishThread();

  // "Marketplace", "Instagram", ...: the start of the log lines.
  virtual std::string LogName() const = 0;
  // The status column of the ad's row in the main list (from any thread).
  virtual void ListRowText(const std::string& text) = 0;
  // The ad's status on the portal (row -1: the table only); takes DatabaseLock. A publication
  // that owns no status row leaves it alone.
  virtual void WriteStatus(int /*row*/, const std::string& /*status*/) {}
  // The portal's login window, the other runs of the portal stopped (the login is missing).
  virtual void ShowLogin() = 0;
  // After a failed step has been shown and written (a group's archive row).
  virtual void AfterFailure(const std::string& /*text*/) {}

  void Crashed(const std::string& what) override;
  // Before the countdown: the panel's close countdown; after: "Interrotto dall'utente.".
  void CancelledEnd() override;
  // Once per run: the cancelled status with the list row.
  void CancelledStep() override;
  void CountdownPause() override;

  // The panel in red with Riprova, at the bottom of its box, and the list row's text.
  void ShowError(const std::string& text);
  // A failed step: the photos dropped, ShowError, the row's error status (cancelled when the
  // run was cancelled), the browser closed (close_window) and AfterFailure.
  void Fail(const std::string& text, bool close_window = true);

  // D.WaitFor(limit, wanted, gone); a failed step with failure when it times out.
  bool WaitOrFail(int limit, const std::string& wanted, const std::string& failure);
  bool WaitOrFail(int limit, const std::string& wanted, const std::string& gone, const std::string& failure);
  // Clicks the point a locator script left in the page, moved by offset; a failed step with
  // failure when the page holds none.
  bool ClickAtPoint(double offset, const std::string& failure);
  // Waits up to limit polls for the point a locator script leaves in a fresh page text, then
  // ClickAtPoint; a failed step with missing when none shows.
  bool ClickMarker(int limit, double offset, const std::string& missing, const std::string& failure);

  // The run's browser: shown or not, its pace, stopped by the panel's Annulla.
  void OpenBrowser(bool visible, int speed_divisor);
  // OpenBrowser on Facebook's home page; false after the failed step when the page did not
  // load or asks for the login (then ShowLogin).
  bool OpenFacebookHome(bool visible, int speed_divisor);

  // The ad's photos with the name and logo of the settings, at most limit.
  void LoadPhotos(const FacebookPhotoSettings& s, int limit);

  // On the user-interface thread, when the login is missing: the other running publishers of
  // this kind are cancelled, and every queued job that drop accepts leaves the queue through
  // dropped.
  void StopOtherRuns(const std::function<bool(const PublishJob&)>& drop,
                     const std::function<void(const PublishJob&)>& dropped);

 private:
  bool cancel_written_ = false;
};

// The photos a Marketplace form takes: the ad's "foto" count (10 without), at most the
// setting's limit, at least one.
int FacebookPhotoLimit(const std::string& field_block, int photo_limit);

// The end of a Facebook start routine: the job's panel with the thread's body (logo: the
// portal's, unless given), the thread's panel and flags, RunningPublishers, the start.
void StartOnFacebookPanel(const TPubblicaAnnuncioPortale& job, const std::shared_ptr<FacebookPublishThread>& thread,
                          const std::string& tag, const std::string& caption, const QPixmap* logo = nullptr);
