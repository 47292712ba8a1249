#pragma once
// FacebookPublishThread: what the Marketplace, Instagram and group publishers share on top of
// PublishThreadBase: the browser and the ad's texts, the start through Begin with the close
// countdown or "Interrotto dall'utente." on a cancel, the failed step in red with Riprova, the
// error end of an exception, and the other runs stopped when the login is missing. A publisher
// gives its steps, its log name, its list row and status row writers.
#include <QPixmap>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/database.h"
#include "portals/facebook/browser_toolkit.h"
#include "publishing/publish_queue.h"
#include "publishing/publish_thread.h"
#include "publishing/upload_photos.h"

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

  // Run state.
  BrowserDriver D;
  std::string ErrorText;
  std::vector<std::string> Photos;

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

  // The run's browser: shown or not, its pace, stopped by the panel's Annulla.
  void OpenBrowser(bool visible, int speed_divisor);

  // The ad's photos with the name and logo of the settings, at most limit.
  template <class Settings>
  void LoadPhotos(const Settings& s, int limit) {
    if (!Database) return;
    CaricaImmaginiBase64SuStringList(*Database, AdId, s.SellerName, Photos, false, s.ShowNameOnPhotos, limit,
                                     s.NamePosition, s.ScrambleLogo, s.LogoFile, s.LogoTransparency, s.LogoSize,
                                     s.LogoAlignment, s.NameBackColour, s.NameBorderColour, s.NameTextColour,
                                     s.NamePercent, s.NameFont, s.LogoOnlyMain, true, 0, false, "",
                                     s.RandomTextPosition, s.RandomTextCount);
  }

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
