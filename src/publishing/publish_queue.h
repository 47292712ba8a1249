#pragma once
// The publication queue: job record, shared lists and dispatcher; the connector table is in
// connector_table.h.
// The lists are read and changed on the user-interface thread only; worker threads reach
// them through platform::Synchronize (PublishThreadFinished does so).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/worker_thread.h"
#include "publishing/connector_table.h"
#include "publishing/my_item.h"

class QTreeWidget;

// One waiting publication of one ad on one portal. Connectors with a payload of their own
// derive from it; the queue holds the derived object.
struct TPubblicaAnnuncioPortale {
  virtual ~TPubblicaAnnuncioPortale() = default;

  std::string PortalTag;
  int ListRow = -1;              // main-list row; -1 for background jobs
  std::string AdId;
  int DelaySeconds = 0;          // counted down once a second by the dispatcher
  std::string Title;
  std::string Body;
  std::string Price;
  std::string Reference;
  std::string CategoryCode;
  std::string RegionCode;
  std::string CityCode;
  std::string ProvinceCode;
  std::string Phone;
  bool VatDeductible = false;
  bool IsUpdate = false;         // update of an ad already online
  bool WithPhotos = true;        // (re)send the photos
  std::string RemoteId;          // the portal's id of the ad
  std::vector<std::string> ExtraParams;

  // Marketplace, Facebook groups and Instagram.
  std::string FieldBlock;
  std::string ListingWord;
  std::string AccessoryFlag;     // "1" or empty
  bool PageMode = false;
  bool ProfileMode = false;
  bool DesktopMode = false;
  int SpeedValue = 0;
  int SuggestedCityIndex = 0;
  bool HideFromFriends = false;
  std::string GroupName;
  std::string GroupId;
  // MultigestionaleMotori.
  bool CountInMonthlyTotal = false;
  // eBay: "PUBBLICAZIONE", "AGGIORNAMENTO" or "ONLYFEES".
  std::string EbayMode;
  // Idealista.
  std::string AgentContactId;
  bool Microsite = false;
  // Multi-publisher.
  std::string DetailString;
  std::string PartnerList;       // ";bakeca;repubblica;"

  // Set by the dispatcher once it has logged that no connector takes this job.
  bool UnroutedNoted = false;
};

using PublishJob = std::shared_ptr<TPubblicaAnnuncioPortale>;
using PublishThread = std::shared_ptr<platform::WorkerThread>;

// Waiting jobs in enqueue order.
extern std::vector<PublishJob> PublishQueue;
// Running publish threads; each thread's Name() is its class name (TPubblicaAnnuncioSubito ...).
extern std::vector<PublishThread> RunningPublishers;
// Items a delete command collects before handing a copy to its delete thread.
extern std::vector<TMyItem> DeleteQueue;
// Cleared by an enqueue routine while it builds its jobs; publish threads wait for it.
extern std::atomic<bool> JobPreparationDone;
// While set, status writers leave the main-list rows alone. List loads do not set it: the
// row writer (MainWindowServices::SetRowText) finds an ad's row again by its id.
extern std::atomic<bool> ListReloadedFlag;
// Taken around the shared lists of running delete runs and automatic-bump checks.
extern std::recursive_mutex WorkerLock;
// Tag of the portal in use on the main window.
extern std::string CurrentPortal;

// The row of an ad that still holds a portal's id, when a new publication there was asked: it
// is updated, or deleted first.
inline constexpr const char* kStillOnlineText =
    "Annuncio ancora online: aggiornalo oppure eliminalo prima di pubblicarlo di nuovo.";

// Running publish threads by class, in the order of the fixed portal list.
struct RunningJobCounts {
  int Subito = 0;
  int AAAnnunci = 0;
  int Marketplace = 0;   // TPubblicaAnnuncioMarketPlace and TPubblicaAnnuncioMercatini
  int Multipubblicatore = 0;
  int Instagram = 0;
  int Tessivarno = 0;
  int AutoScout24 = 0;
  int MultigestionaleMotori = 0;
  int Idealista = 0;
  int SitoWeb = 0;
  int Ebay = 0;
};
RunningJobCounts CountRunningJobsByPortal();

struct QueuedJobCounts {
  int Subito = 0;
  int AAAnnunci = 0;
  int Marketplace = 0;
  int Multipubblicatore = 0;
  int Instagram = 0;
};
QueuedJobCounts CountQueuedJobsByPortal();

// Once a second on the user-interface thread: counts the delays down and starts, per portal
// in the fixed order, the first ready job while the portal is under its limit.
void DispatchPublicationQueue();

// Appends a job (enqueue routines).
void AddToPublishQueue(PublishJob job);
// Removes a job; false when it was not queued (the dispatcher takes it out before the start).
bool RemoveFromPublishQueue(const TPubblicaAnnuncioPortale* job);
// Start routines add their thread before starting it.
void AddRunningPublisher(PublishThread thread);
// The end of every publish thread (from any thread): removes it from RunningPublishers and,
// when start_standby and both lists are then empty, starts TForm_StandBy.Inizializza.
void PublishThreadFinished(const platform::WorkerThread* thread, bool start_standby = true);
// Publish threads: waits until JobPreparationDone (polling) or the thread was told to end.
void WaitForJobPreparation(const platform::WorkerThread& thread);
// Hands a job taken out of the queue unstarted back to its connector (CancelJob), which
// writes its cancelled status; without that slot the job's status row, when still "in corso",
// gets the portal's error status. False when that status could not be stored (the row and
// the list keep what they held).
bool CancelDroppedJob(const PublishJob& job);
// TForm1.BtAnnullaTuttoClick: drops every queued job (each through CancelDroppedJob), ends
// every running publication and presses Annulla on every working progress panel. Says how
// many dropped jobs' statuses could not be stored.
void AnnullaTutto();
