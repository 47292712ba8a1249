#pragma once
// The MultigestionaleMotori commands and their worker threads: publish and update, verify
// all (with the interactive login), delete (archive and republish modes), the scheduled bump
// and the alternative-title picker.
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "platform/worker_thread.h"
#include "portals/vehicles/multigestionale_protocol.h"
#include "publishing/my_item.h"
#include "core/photo_overlays.h"
#include "publishing/publish_queue.h"
#include "publishing/publish_thread.h"

class FullImportResultWindow;
class TForm_Status;
class TForm_Upload;
struct UploadFlags;
class MgmSession;

// --- publishing -------------------------------------------------------------------------------

// Checks, asks (unless silent) and queues one job per ad; rows of refused ads show why.
void MultigestionaleMotoriEnqueueAds(const std::vector<TMyItem>& items, int delay_seconds, bool silent,
                                     bool is_update, bool with_photos, bool count_in_monthly_total);
// The dispatcher's start routine: the thread and its progress panel.
void MultigestionaleMotoriStartPublishJob(PublishJob job);

class TPubblicaAnnunciomultigestionalemotori : public PublishThreadBase {
 public:
  TPubblicaAnnunciomultigestionalemotori() { CloseWhenCancelled = true; }
  std::string Name() const override { return "TPubblicaAnnunciomultigestionalemotori"; }

  // Copied from the job and the settings by the start routine (the base holds the ad, its
  // row, remote id, kind, photos flag, wait and panel).
  std::string Title, Body, Price, Phone, VatDeductible, CategoryCode, SellerName;
  bool CountInMonthlyTotal = false;
  bool RetryEnabled = false, NewPortalLayout = true, Scramble = false;
  int MaxPhotos = 6;
  std::vector<std::string> FieldLines;
  // The logo and name settings of the overlay windows.
  PhotoOverlaySettings Overlay;

  // The last answer of the portal.
  std::string Reply;

 protected:
  void Run() override;
  void Crashed(const std::string& what) override;
  void CancelledStep() override;
  void BeforeFinish() override;
  void CountdownPause() override;

 private:
  void ShowFailure(const std::string& row_text, const std::string& status, bool retry_buttons, bool retry);
};

// --- verify all -------------------------------------------------------------------------------

// The verify-all command; true when the run was started.
bool MultigestionaleMotoriVerifyAll(bool silent, bool scheduled_run, const std::string& group_name, int last_n);

class TVerificaTuttimultigestionalemotori : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TVerificaTuttimultigestionalemotori"; }

  std::string CategoryLetters;
  bool GhostMode = false, TakeSubitoDetails = false, ScheduledRun = false;
  int PageSize = 100, LastN = -1;
  std::string GroupName;
  QPointer<TForm_Status> StatusPanel;

  // Counted listed ads; the categories whose listing could not be read whole.
  int VerifiedCount = 0;
  std::vector<std::string> IncompleteCategories;

 protected:
  void Execute() override;

 private:
  enum class End { Completed, Cancelled, BadLogin, NoConnection, ListingUnread };
  End Run();
  End Login(MgmSession& session);
  std::string ReadListing(MgmSession& session, std::vector<MgmListedAd>& ads);
  void UpdateRows(MgmSession& session, std::vector<MgmListedAd> ads, const std::string& subito_listing);
  void ShowStatus(const std::string& text);
  void Finish(End end);
};

// The Subito listing for the details mode (set by whoever holds it; unset: no details).
// Tests: reads the Subito listing instead of the engine's SubitoListingCache.
extern std::function<std::string()> MgmSubitoListingReader;

// --- delete and republish -------------------------------------------------------------------

// The delete command: ads never online are archived as sold at once, the others go to the
// delete run. window: the full-import result window that asked, or null.
void MultigestionaleMotoriDeleteSelected(bool silent, const std::vector<TMyItem>& items, bool archive_as_sold,
                                         bool republish, std::shared_ptr<FullImportResultWindow> window = nullptr);
// "Elimina e ripubblica" on the checked rows.
void MultigestionaleMotoriRepublish(bool silent, const std::vector<TMyItem>& checked);

class TEliminaAnnunciomultigestionalemotori : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TEliminaAnnunciomultigestionalemotori"; }

  struct Entry {
    TMyItem Item;
    std::vector<std::string> RemoteIds;  // every id to delete
    std::atomic<bool> Done{false};
    std::string ResponseCode;
  };
  std::vector<std::shared_ptr<Entry>> Items;
  int MaxErasers = 1;
  bool Republish = false, ArchiveAsSold = false;
  QPointer<TForm_Status> StatusPanel;
  std::shared_ptr<FullImportResultWindow> ImportResultWindow;

  // Erasers started so far; erasers running now.
  std::atomic<int> StartedCount{0};
  std::atomic<int> RunningErasers{0};

 protected:
  void Execute() override;

 private:
  void Finish();
};

// One ad's deletion: every remote id of the entry gets its DELETE (up to 5 attempts each).
class TMicroErasermultigestionalemotori : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TMicroErasermultigestionalemotori"; }
  std::shared_ptr<TEliminaAnnunciomultigestionalemotori> Owner;
  std::shared_ptr<TEliminaAnnunciomultigestionalemotori::Entry> Item;
  std::shared_ptr<platform::CookieJar> Jar;

 protected:
  void Execute() override;

 private:
  void Erase();
};

// Running delete runs (under WorkerLock).
extern std::vector<std::shared_ptr<TEliminaAnnunciomultigestionalemotori>> MgmRunningDeleteRuns;

// --- small commands ---------------------------------------------------------------------------

// The scheduled bump: the group's active car ads, farthest pages first and then the oldest,
// at most n, deleted and queued again.
void ControllaAutoUpProgrammazioneMultigestionaleMotori(bool scheduled, const std::string& group_name, int n);
// Another title of the ad from table_multititolo; the current one when there is none.
std::string PickOtherTitle(const std::string& ad_id, const std::string& current_title);

// Fills the connector table entry and the services this room offers.
void InstallMultigestionaleMotori();
