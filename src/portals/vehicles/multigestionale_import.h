#pragma once
// The MultigestionaleMotori import: the run that reads the dealer's listing of one category
// and the single-ad imports it starts, with the vehicle details read back into local codes.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http_client.h"
#include "platform/worker_thread.h"

class ImporterWindow;
struct ImportRequest;

// What the run and its single-ad imports share; held by every one of them, so it lives until
// the last import that uses it has ended.
struct MgmImportShared {
  std::mutex Mutex;  // the lists below
  std::vector<std::string> AddedLines, UpdatedLines, SkippedLines, PhotoProblemLines, NewAdIds;
  std::atomic<int> SkippedCount{0}, UpdatedCount{0}, ImportedCount{0};
  std::atomic<int> UnreadCount{0};  // ads whose page could not be read
  std::atomic<int> Running{0};
};

// The ad's category detail values, read from its listing piece.
struct MgmRentValues {
  std::string Price, Duration, Km, Upfront;
};

// The local category text of a listing slug ("" for none); the slug kept as it is when unknown.
std::string MgmCategoryFromSlug(const std::string& slug);
// The slug of the ad page for a level-2 category code.
std::string MgmSlugFromCategoryCode(const std::string& code);

// Writes the detail row of a new ad (and the rental row of a car). Call inside a transaction.
void MgmInsertVehicleDetails(const std::string& ad_id, const std::string& category, const std::string& ad_json,
                             const std::string& page_html, const MgmRentValues& rent);
// Updates the detail row (and the rental rows) of a local ad; no row, no change.
void MgmUpdateVehicleDetails(const std::string& ad_id, const std::string& category, const std::string& ad_json,
                             const std::string& last_answer, const MgmRentValues& rent);

// The values of one single-ad import, read from its listing piece and ad page.
struct MgmImportedAd {
  std::string RemoteId, Category, Title, Description, Price, Phone, Vat = "0";
  MgmRentValues Rent;
  std::string ShipType, ShipSize, ShipPrice, ShipCarriers;
  std::vector<std::string> PhotoLinks;
};
MgmImportedAd MgmReadImportedAd(const std::string& ad_json, const std::string& page_html, bool new_layout,
                                bool upper_case_titles);
// Most ads one import run takes from the listing; a longer listing is refused whole.
inline constexpr size_t kMaxMgmImportAds = 20000;

// The waits of the import (tests shorten them); every wait also goes through MgmSleep.
struct MgmImportTimes {
  int StartMs = 500, PollMs = 10, EndPollMs = 1000, EndPolls = 300, EndWaitMs = 2000;
  int RowRemoveMs = 1000, StepMs = 100, PhotoRetryMs = 1000, PhotoTimeoutMs = 20000;
};
MgmImportTimes& MgmImportTiming();

class TAnnunciMultiGestionaleMotoriImporter : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TAnnunciMultiGestionaleMotoriImporter"; }

  bool SyncPhotos = false, SyncDetails = false, UseLowestGroup = false;
  std::string CategoryCode, DeletedRemoteId, SyncOnlyRemoteId, SyncOnlyAdId, GroupName;
  std::shared_ptr<ImporterWindow> ImportWindow;
  int MaxRunningImports = 5, PageSize = 100;
  bool ShowResult = true, UpperCaseTitles = false, TakeSubitoDetails = false, NewPortalLayout = true;
  bool TessivarnoAutoSync = false, AutoScout24AutoSync = false;
  std::string Region, City, Province;
  std::shared_ptr<MgmImportShared> Shared = std::make_shared<MgmImportShared>();

 protected:
  void Execute() override;

 private:
  void ShowStatus(const std::string& text);
  void Interrupted();
  bool ReadListing(std::vector<nlohmann::json>& ads, size_t& ad_ids);
  void Finish();
  int SeenCount = 0;
  bool interrupted_ = false;
  std::shared_ptr<platform::CookieJar> CookieJar_;
};

class TmultigestionalemotoriImportSingle : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TmultigestionalemotoriImportSingle"; }

  std::shared_ptr<MgmImportShared> Shared;
  std::shared_ptr<ImporterWindow> ImportWindow;
  std::shared_ptr<platform::CookieJar> CookieJar;
  std::string AdJson, RemoteId, CategoryCode, UserAgent, GroupName, Region, City, Province;
  bool UpperCaseTitles = false, NewPortalLayout = true, SyncPhotos = false, SyncDetails = false;
  bool UseLowestGroup = false, TakeSubitoDetails = false;

 protected:
  void Execute() override;

 private:
  void Import();
  void ShowRow(const std::string& state);
  int row_ = -1;
  std::string title_ = "Lettura...";
};

// The importer window's start for "multigestionalemotori".
void MultigestionaleMotoriImportStart(const ImportRequest& request);
