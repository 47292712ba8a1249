#pragma once
// Facebook Marketplace commands and threads: the enqueue command and start routine, the
// publisher TPubblicaAnnuncioMarketPlace (listings, and page or profile posts), the verify
// run with its workers, and the two delete runs.
#include <QColor>
#include <QPointer>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/worker_thread.h"
#include "portals/facebook/browser_toolkit.h"
#include "portals/facebook/facebook_publish_thread.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "publishing/publish_queue.h"

class QTreeWidget;

// The Marketplace account settings are complete; otherwise the warning and the account page.
bool MarketplaceCheckCredentials();
// No checked row of the main list lacks its category; otherwise the warning.
bool MarketplaceCheckCategorySelected();
// Queues one job per item: Marketplace listing, page post (PageMode) or profile post
// (PageMode and ProfileMode).
void MarketplaceEnqueueAds(const EnqueueRequest& request);
// The dispatcher's start routine of a ready "marketplace" job without group.
void MarketplaceStartPublishJob(PublishJob job);
// The wait before a Marketplace publication, from the wait settings.
int MarketplaceWaitSeconds();
// The verify command on the checked rows of the main list.
void MarketplaceVerifySelected(bool silent);
// The delete command on the checked rows of a list view.
void MarketplaceDeleteSelected(bool silent, int count, QTreeWidget* view);
// A login window the user can use: shown, with its login buttons, on Facebook's login page
// (from any thread).
void ShowFacebookLoginWindow(const std::string& caption);
// The login window of the portal tag on its login address (from any thread).
void ShowLoginWindow(const std::string& tag, const std::string& caption, const std::string& address);
// Facebook's home page in a run's browser (worker thread): its login state, after the warning
// for a page that did not load, or ShowFacebookLoginNeeded for the login page.
LoginState CheckFacebookHome(BrowserDriver& d);
// "LOGIN NECESSARIO!" and then the Facebook login window (from any thread).
void ShowFacebookLoginNeeded(const std::string& caption = "Gestione Facebook");
// How many Marketplace runs (publisher, verify, workers, delete runs, page reader) are alive.
int RunningFacebookRuns();

// What the start routine copies from the settings into a publisher.
struct MarketplacePublishSettings : FacebookPhotoSettings {
  int SpeedDivisor = 1;
  int SuggestedCityIndex = 0;
  bool PostToGroups = false;
  bool HideFromFriends = false;
  int PhotoLimit = 30;
  std::vector<std::string> GroupNames;
  std::string PageUrl;
  std::string PageName;
};
MarketplacePublishSettings ReadMarketplacePublishSettings(bool profile_mode);

class TPubblicaAnnuncioMarketPlace : public FacebookPublishThread {
 public:
  std::string Name() const override { return "TPubblicaAnnuncioMarketPlace"; }

  MarketplacePublishSettings S;
  bool PageMode = false, ProfileMode = false;

  // Page and profile posts; true on success (failures are reported).
  bool RunPagePost();

 protected:
  void Run() override;
  std::string LogName() const override { return "Marketplace"; }
  void ListRowText(const std::string& text) override;
  void WriteStatus(int row, const std::string& status) override;
  void ShowLogin() override;

 private:
  bool RunVehicleForm();
  bool RunItemForm();
  bool ClickPhotoButton(int pause_after_click);
  bool PlaceSuggestion(const std::string& fn);
  bool Publish();
  std::string GroupPosting();
  void Succeed();
};

// What the verify and delete runs keep: their status panel and its stop flag, the ads, the
// browser's look and pace.
class MarketplaceStatusRun : public platform::WorkerThread {
 public:
  FacebookRunCount RunCount;  // from creation to the end of the run
  QPointer<TForm_Status> Panel;
  std::shared_ptr<std::atomic<bool>> Stop = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::string> AdIds;
  bool Visible = false;
  int SpeedDivisor = 1;
};

// The verify run of the checked ads.
class TVerificaTuttiMarketPlace : public MarketplaceStatusRun {
 public:
  std::string Name() const override { return "TVerificaTuttiMarketPlace"; }
  std::string Email, Password;

  // Workers running now (the parent and its workers).
  std::mutex WorkersLock;
  int Workers = 0;
  int MaxWorkersSeen = 0;
  // Ads whose search page did not load or was not recognised.
  std::atomic<int> Unreadable{0};

 protected:
  void Execute() override;

 private:
  bool LogIn(BrowserDriver& d);
  void Interrupted();
};

// One ad of the verify run, with its own window.
class TBloccoVerifica : public platform::WorkerThread {
 public:
  FacebookRunCount RunCount;  // from creation to the end of the run
  std::string Name() const override { return "TBloccoVerifica"; }
  std::shared_ptr<TVerificaTuttiMarketPlace> Parent;
  std::string AdId;
  int SpeedDivisor = 1;

 protected:
  void Execute() override;
};

// Deletes the listings of the given ads.
class TEliminaAnnunci : public MarketplaceStatusRun {
 public:
  std::string Name() const override { return "TEliminaAnnunci"; }

 protected:
  void Execute() override;

 private:
  // One ad's listings; the ad's row gets a result, or (false) its old status back.
  bool DeleteListings(BrowserDriver& d, std::size_t current, const std::string& ad_id);
};

// Deletes every listing of the selling page.
class TEliminaTuttiGliAnnunci : public MarketplaceStatusRun {
 public:
  TEliminaTuttiGliAnnunci() { Visible = true; }
  std::string Name() const override { return "TEliminaTuttiGliAnnunci"; }

 protected:
  void Execute() override;
};

// Panel texts from a worker thread (the panel may have closed).
void SetPanelTexts(const QPointer<TForm_Status>& panel, const std::string& operation, const std::string& status,
                   const std::string& details, bool start_close);
