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
// How many Marketplace runs (publisher, verify, workers, delete runs, page reader) are alive.
int RunningFacebookRuns();

// What the start routine copies from the settings into a publisher.
struct MarketplacePublishSettings {
  std::string SellerName;
  bool ShowNameOnPhotos = false;
  int NamePosition = 0;
  bool LogoOnlyMain = false;
  int SpeedDivisor = 1;
  int SuggestedCityIndex = 0;
  bool PostToGroups = false;
  bool Visible = false;
  bool ScrambleLogo = false;
  bool HideFromFriends = false;
  int PhotoLimit = 30;
  bool RandomTextPosition = false;
  int RandomTextCount = 2;
  std::vector<std::string> GroupNames;
  std::string PageUrl;
  std::string PageName;
  std::string LogoFile;
  int LogoSize = 4, LogoTransparency = 45, LogoAlignment = 0;
  QColor NameBackColour = Qt::white, NameBorderColour = Qt::black, NameTextColour = Qt::white;
  int NamePercent = 40;
  std::string NameFont;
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

 private:
  bool RunVehicleForm();
  bool RunItemForm();
  bool ClickPhotoButton(int pause_after_click);
  bool PlaceSuggestion(const std::string& fn);
  bool Publish();
  std::string GroupPosting();
  void Succeed();
  void ShowMarketplaceLogin();
};

// The verify run of the checked ads.
class TVerificaTuttiMarketPlace : public platform::WorkerThread {
 public:
  FacebookRunCount RunCount;  // from creation to the end of the run
  std::string Name() const override { return "TVerificaTuttiMarketPlace"; }
  std::string Email, Password;
  QPointer<TForm_Status> Panel;
  std::shared_ptr<std::atomic<bool>> Stop = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::string> AdIds;
  bool Visible = false;
  int SpeedDivisor = 1;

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
class TEliminaAnnunci : public platform::WorkerThread {
 public:
  FacebookRunCount RunCount;  // from creation to the end of the run
  std::string Name() const override { return "TEliminaAnnunci"; }
  QPointer<TForm_Status> Panel;
  std::shared_ptr<std::atomic<bool>> Stop = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::string> AdIds;
  bool Visible = false;
  int SpeedDivisor = 1;

 protected:
  void Execute() override;

 private:
  // One ad's listings; the ad's row gets a result, or (false) its old status back.
  bool DeleteListings(BrowserDriver& d, std::size_t current, const std::string& ad_id);
};

// Deletes every listing of the selling page.
class TEliminaTuttiGliAnnunci : public platform::WorkerThread {
 public:
  FacebookRunCount RunCount;  // from creation to the end of the run
  std::string Name() const override { return "TEliminaTuttiGliAnnunci"; }
  QPointer<TForm_Status> Panel;
  std::shared_ptr<std::atomic<bool>> Stop = std::make_shared<std::atomic<bool>>(false);
  bool Visible = true;

 protected:
  void Execute() override;
};

// Panel texts from a worker thread (the panel may have closed).
void SetPanelTexts(const QPointer<TForm_Status>& panel, const std::string& operation, const std::string& status,
                   const std::string& details, bool start_close);
