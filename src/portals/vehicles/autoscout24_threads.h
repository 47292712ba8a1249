#pragma once
// The AutoScout24 commands and their worker threads: publish and update, verify all, delete,
// import and the search of the listings found online.
#include <QPixmap>
#include <QPointer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/worker_thread.h"
#include "publishing/run_rows.h"
#include "portals/vehicles/autoscout24_protocol.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "publishing/publish_queue.h"
#include "publishing/publish_thread.h"

class TForm_Doppi;

// What the connector needs of the main window and the options dialog; the install fills it,
// tests script it. An unset call is skipped (Settings: the defaults).
struct AutoScout24Host {
  std::function<AutoScout24Settings()> Settings;
  // Writes text into column `column` of the main list's row while it still shows the ad.
  std::function<bool(int row, const std::string& ad_id, int column, const std::string& text)> SetRowText;
  // The text of the row's status cell ("" when there is none).
  std::function<std::string(int row)> RowStatus;
  // Every row of the main list: its row, ad id and status cell.
  struct ListRowStatus {
    int Row = -1;
    std::string AdId, Status;
  };
  std::function<std::vector<ListRowStatus>()> ListStatuses;
  // TForm1.CaricaLista for the portal in use with the group text (ListaPage 1 when asked).
  std::function<void(bool with_group_filter, bool first_page)> ReloadList;
  // The options dialog on its AutoScout24 account page.
  std::function<void()> ShowAccountPage;
  // PanelAvviso with the text; "" hides it.
  std::function<void(const std::string& text)> ShowNotice;
  // The publication-queue tab (true) or the ad list tab (false) of the main window.
  std::function<void(bool queue)> ShowQueueTab;
  std::function<QPixmap()> PortalLogo;
  // TForm_InvioPortali for the ads created by an import.
  std::function<void(const std::vector<TMyItem>& items)> OfferToOtherPortals;
  // The result log window (TForm_Log) with its lines.
  std::function<void(const std::vector<std::string>& lines)> ShowLog;
};
AutoScout24Host& AutoScout24Services();
AutoScout24Settings CurrentAutoScout24Settings();

// The last listing text kept for the matching window; the verify and the online search clear it.
std::string AutoScout24ListingText();
void SetAutoScout24ListingCache(const std::string& text);

// --- publishing ---------------------------------------------------------------------------

bool AutoScout24CheckCredentials(bool silent);
void AutoScout24EnqueueAds(const std::vector<TMyItem>& items, int delay_seconds, bool silent, bool is_update,
                           bool with_photos);
void AutoScout24StartPublishJob(PublishJob job);
int GetAutoScout24WaitSeconds(const AutoScout24Settings& settings);
// The main list's status cell (and with clear_tail the next three cells "-") while the list
// shows AutoScout24 and was not reloaded since.
void AutoScout24SetRowStatus(int row, const std::string& ad_id, const std::string& text, bool clear_tail);

class TPubblicaAnnuncioAutoScout24 : public PublishThreadBase {
 public:
  std::string Name() const override { return "TPubblicaAnnuncioAutoScout24"; }

  // Copied by the start routine (the base holds the ad, its row, listing id, kind, photos
  // flag, wait and panel).
  std::string Title;
  platform::HeaderList RelayFields;
  AutoScout24Settings Settings;

 protected:
  void Run() override;
  void Crashed(const std::string& what) override;
  void CancelledStep() override;
  void BeforeFinish() override;
  void CountdownPause() override;

 private:
  void Report(const std::string& text, int progress) { Step(progress, text); }
  void FailWithRetry(const std::string& answer);
  void FailWithoutRetry(const std::string& answer);
  void WriteLog(const std::string& answer) const;
  // False, with why, when the result could not be stored.
  bool WriteResult(const std::string& listing_id, std::string* why = nullptr);
  // The listing may be on AutoScout24 without its id here: the row and panel say so, no retry.
  void FailListingNotStored(const std::string& listing_id, const std::string& why);
};

// --- verify and delete --------------------------------------------------------------------

bool AutoScout24VerifyAll(bool silent);
void AutoScout24DeleteSelected(bool silent, const std::vector<TMyItem>& items, bool from_main_list);
// The delete run for items that already have their panel (archive-as-sold, TForm_Doppi).
bool StartTEliminaAnnunciAutoScout24(const std::string& email, const std::string& password,
                                     const std::string& dealer_code, const std::vector<TMyItem>& items,
                                     TForm_Status* status_panel);

class TVerificaTuttiAutoScout24 : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TVerificaTuttiAutoScout24"; }
  AutoScout24Settings Settings;
  QPointer<TForm_Status> Panel;

 protected:
  void Execute() override;

 private:
  void Fail(const std::string& message);
  int counter_ = 0;
};

class TEliminaAnnunciAutoScout24 : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TEliminaAnnunciAutoScout24"; }
  std::vector<TMyItem> Items;
  AutoScout24Settings Settings;
  QPointer<TForm_Status> Panel;
  // Local id -> the status its row had before the command marked it "Eliminazione in corso...";
  // a deletion that is not confirmed puts it back.
  std::map<std::string, std::string> PreviousStatus;
  // The rows the command marked, with what they held; a row still marked at the end gets it back.
  RunRows Marked{"table_autoscout24_annunci", {}, AdStatus::Deleting};

 protected:
  void Execute() override;
};

// --- listings found online ----------------------------------------------------------------

// The main window's command: asks, opens a panel and starts TEliminatorAutoscout24.
void AutoScout24SearchOnlineListings();

class TEliminatorAutoscout24 : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TEliminatorAutoscout24"; }
  AutoScout24Settings Settings;
  QPointer<TForm_Status> Panel;
  QPointer<TForm_Doppi> Doppi;

 protected:
  void Execute() override;
};

// Fills TForm_Doppi with the lines (local ads matched by exact listing id) and shows it.
void FillDoppiWindow(TForm_Doppi* window, const std::vector<RemoteOnlyListingLine>& lines);
// The window of the online search (made on first use).
TForm_Doppi* AutoScout24DoppiWindow();
// Its delete button: a panel and TEliminaAnnunciAutoScout24 for the chosen rows.
void AutoScout24DeleteFromDoppi(const std::vector<TMyItem>& items);

// --- import -------------------------------------------------------------------------------

// The import window as the importer sees it. Calls may come from any thread; the window
// marshals them and ignores them once it is closed.
class AutoScout24ImportWindow {
 public:
  virtual ~AutoScout24ImportWindow() = default;
  virtual void SetStatus(const std::string& text) = 0;      // Avanzamento
  virtual int AddRow(const std::string& caption, const std::string& state) = 0;
  virtual void SetRow(int row, const std::string& caption, const std::string& state) = 0;
  virtual void RemoveRow(int row) = 0;
  virtual bool StopRequested() const = 0;
  // Stop pressed: start and stop disabled.
  virtual void Stopped() = 0;
  // The run ended: buttons disabled, close countdown, reload flag when anything was added.
  virtual void RunEnded(bool reload_list) = 0;
};

struct AutoScout24ImportOptions {
  bool SyncDetails = false;
  bool SyncPhotos = false;
  std::string Group;
  std::string SingleListingId;
  bool LowerGroup = false;
};

// TForm_Importer.BtStartClick for "autoscout24".
std::shared_ptr<platform::WorkerThread> AutoScout24ImportStart(const AutoScout24ImportOptions& options,
                                                               std::shared_ptr<AutoScout24ImportWindow> window);

// What the run and its single imports share.
struct AutoScout24ImportShared {
  std::mutex Mutex;  // guards the lists below (the workers also hold DatabaseLock for writes)
  std::vector<std::string> Added, Updated, Skipped, PhotoProblems, NewAdIds, Unread;
  std::vector<std::string> Seen;  // listing ids handed to a worker in this run
  std::atomic<int> Running{0};
  std::atomic<int> SkippedCount{0};
  std::atomic<int> UnreadCount{0};  // listings whose getlisting answer was not recognised
};

class TAutoscout24AnnunciImporter : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TAutoscout24AnnunciImporter"; }
  AutoScout24Settings Settings;
  AutoScout24ImportOptions Options;
  std::shared_ptr<AutoScout24ImportWindow> Window;
  std::shared_ptr<AutoScout24ImportShared> Shared = std::make_shared<AutoScout24ImportShared>();

 protected:
  void Execute() override;

 private:
  void EndOfRun(int processed);
  std::vector<std::shared_ptr<platform::WorkerThread>> workers_;
};

class TAutoscout24ImportSingle : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TAutoscout24ImportSingle"; }
  AutoScout24Settings Settings;
  AutoScout24ImportOptions Options;
  RemoteListing Listing;
  std::shared_ptr<AutoScout24ImportWindow> Window;
  std::shared_ptr<AutoScout24ImportShared> Shared;

 protected:
  void Execute() override;

 private:
  int Import(int row);
};

// One photo from the import: decoded with the pixel cap, fitted, re-encoded; false when the
// bytes are not a picture.
bool PrepareImportedPhoto(const std::string& bytes, bool limit_size, std::string& photo_base64,
                          std::string& thumbnail_base64);
