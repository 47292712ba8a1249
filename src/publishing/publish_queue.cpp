/*
 * Holds the waiting jobs and the running threads and moves jobs from one to the other. Each
 * dispatch round counts the delays down, clears ended threads away and gives each portal of the
 * fixed order one chance to start a job, which is first checked against a listing still online and
 * an interrupted publication. A started thread enters RunningPublishers through
 * AddRunningPublisher and leaves it through PublishThreadFinished, which may then start the
 * stand-by. The lists have no lock of their own: worker threads reach them through Synchronize.
 */
#include "publishing/publish_queue.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "core/log.h"
#include "core/ad_status.h"
#include "publishing/services.h"
#include "platform/ui_thread.h"
#include "publishing/engine_timing.h"
#include "publishing/form_standby.h"
#include "publishing/form_upload.h"
#include "publishing/publication_marks.h"
#include "platform/dialogs.h"
#include "publishing/queue_view.h"

std::vector<PublishJob> PublishQueue;
std::vector<PublishThread> RunningPublishers;
std::vector<TMyItem> DeleteQueue;
// Starts as true so that a thread does not wait when no enqueue routine is building jobs.
std::atomic<bool> JobPreparationDone{true};
std::atomic<bool> ListReloadedFlag{false};
std::recursive_mutex WorkerLock;
std::string CurrentPortal = "subito";

namespace {

bool InFixedOrder(const std::string& tag) {
  const auto& order = DispatchPortalOrder();
  return std::find(order.begin(), order.end(), tag) != order.end();
}

// Matches thread names against the connector's class list, so different classes of one portal
// share its limit.
int RunningCount(const PortalConnector& connector) {
  int count = 0;
  for (const auto& thread : RunningPublishers) {
    if (!thread) continue;
    const std::string name = thread->Name();
    if (std::find(connector.PublishClasses.begin(), connector.PublishClasses.end(), name) !=
        connector.PublishClasses.end())
      ++count;
  }
  return count;
}

// Without a Limit slot a portal runs one thread at a time. Results of 0 or less are raised to 1,
// so a limit cannot stop a portal altogether.
int LimitOf(const PortalConnector& connector) {
  int limit = 1;
  if (connector.Limit) limit = connector.Limit();
  return std::max(limit, 1);
}

// The first matching route wins, and a route without Accepts takes any job, so it hides the routes
// listed after it.
const PublishRoute* RouteFor(const PortalConnector* connector, const TPubblicaAnnuncioPortale& job) {
  if (connector == nullptr) return nullptr;
  for (const auto& route : connector->Routes)
    if (!route.Accepts || route.Accepts(job)) return &route;
  return nullptr;
}

// A job no connector takes stays queued; the log says so once.
void NoteUnrouted(TPubblicaAnnuncioPortale& job) {
  // The flag sits in the job because the dispatcher comes by each round and would otherwise log
  // the same line again.
  if (job.UnroutedNoted) return;
  job.UnroutedNoted = true;
  AddLog("Pubblicazione in attesa: nessun modulo attivo per il portale \"" + job.PortalTag + "\" (annuncio " +
         job.AdId + ")");
}

// Threads that ended without their end step (an exception) would hold the portal's place.
void PruneEndedPublishers() {
  auto ended = [](const PublishThread& thread) { return !thread || thread->Finished(); };
  // Logged before the erase, which drops the list's hold on the thread. Null entries go without a
  // log line.
  for (const auto& thread : RunningPublishers)
    if (thread && thread->Finished()) AddLog("Pubblicazione terminata in modo anomalo: " + thread->Name());
  RunningPublishers.erase(std::remove_if(RunningPublishers.begin(), RunningPublishers.end(), ended),
                          RunningPublishers.end());
}

// The portal's id of the ad when its row still holds one ("" otherwise).
std::string HeldListingId(const PortalConnector* connector, const std::string& ad_id) {
  if (connector == nullptr || !connector->GetListingId) return {};
  try {
    std::string id = connector->GetListingId(ad_id);
    // Blanks and semicolons are separators, not part of an id: " ;" becomes empty and counts as no
    // listing, "12;" becomes "12".
    id.erase(std::remove_if(id.begin(), id.end(), [](char c) { return c == ' ' || c == ';'; }), id.end());
    return id;
  } catch (const std::exception& e) {
    AddLog("Lettura dell'id dell'annuncio " + ad_id + " su " + connector->PortalTag + " : " + e.what());
    return {};
  }
}

// Writes the status into the job's row when it is still "in corso"; false only when such a
// row could not be written.
bool StoreStatusOfInProgressRow(const TPubblicaAnnuncioPortale& job, const char* status) {
  // Read before the write, which can replace it. A failed write matters only if the row was in
  // progress; for any other row the result is true.
  const std::string before = ReadPortalStatus(job.PortalTag, job.AdId);
  const bool in_progress = before == AdStatus::Publishing || before == AdStatus::Updating;
  return WritePortalStatus(job.PortalTag, job.AdId, status, true) || !in_progress;
}

// A new publication of an ad whose row still holds the portal's id (a delete that failed
// keeps it) would make a second listing: it is refused, and the row says why.
bool RefusedAsStillOnline(const PortalConnector* connector, const PublishJob& job) {
  // Updates, ONLYFEES jobs and connectors whose publication updates the held id pass without a
  // check, since an id in the row is no obstacle to them.
  if (job->IsUpdate || job->EbayMode == "ONLYFEES" || connector == nullptr || connector->PublicationUpdatesHeldId)
    return false;
  const std::string id = HeldListingId(connector, job->AdId);
  if (id.empty()) return false;
  AddLog("Pubblicazione su " + job->PortalTag + " dell'annuncio " + job->AdId + " rifiutata: ancora online (id " + id +
         ")");
  WritePortalStatus(job->PortalTag, job->AdId, kStillOnlineText, true);
  // The visible row is changed only for a job that came from the list (background jobs have -1),
  // on the portal now in use and while ListReloadedFlag is clear. The database row is written in
  // any case.
  const MainWindowServices& main = MainWindowService();
  if (job->ListRow >= 0 && !ListReloadedFlag && job->PortalTag == CurrentPortal && main.SetRowText)
    main.SetRowText(job->ListRow, job->AdId, kListStatusColumn, kStillOnlineText);
  return true;
}

std::string PortalShownName(const std::string& tag) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"sitoweb", "Sito Web"},       {"idealista", "Idealista"}, {"ebay", "eBay"},
      {"tessivarno", "Tessivarno"},  {"aaannunci", "AAAnnunci"}, {"multipubblicatore", "Multipubblicatore"},
      {"autoscout24", "AutoScout24"}, {"multigestionalemotori", "MultigestionaleMotori"}};
  // A tag missing from the table is shown as it is: "ebay" gives "eBay", "subito" stays "subito".
  for (const auto& [known, name] : kNames)
    if (tag == known) return name;
  return tag;
}

// The ad's last new publication on the portal was interrupted (the program was ended): the
// portal may already hold it, so the seller is asked before it is published again. No leaves
// the ad as it is, and its row says why.
// The portal's own listing is asked first where it can tell: an ad it holds takes that id and
// is not sent again; an ad it does not hold is published as new.
bool RefusedAfterInterruption(const PortalConnector* connector, const PublishJob& job) {
  // True means that the job must not start, be it refused or already settled. The checks run from
  // cheap to costly: job fields, then the mark in the database, then the portal, then the seller.
  if (job->IsUpdate || job->EbayMode == "ONLYFEES" || !PublicationMarked(job->PortalTag, job->AdId)) return false;
  if (connector != nullptr && connector->AdoptInterruptedListing) {
    const InterruptedListing found = AskPortalListing(connector->AdoptInterruptedListing, job->PortalTag, job->AdId);
    // Only a definite answer settles the matter here. Unknown falls through to the question below.
    if (found == InterruptedListing::NotListed) {
      ClearPublicationMark(job->PortalTag, job->AdId);
      return false;
    }
    if (found == InterruptedListing::Adopted) {
      ClearPublicationMark(job->PortalTag, job->AdId);
      AddLog("Pubblicazione su " + job->PortalTag + " dell'annuncio " + job->AdId +
             ": l'annuncio era già online, id ripreso dal portale");
      const MainWindowServices& main = MainWindowService();
      if (job->ListRow >= 0 && !ListReloadedFlag && job->PortalTag == CurrentPortal && main.SetRowText)
        main.SetRowText(job->ListRow, job->AdId, kListStatusColumn, ReadPortalStatus(job->PortalTag, job->AdId));
      // Nothing was refused, but the listing exists and has its id, so starting the job would make
      // a second one.
      return true;
    }
  }
  const std::string question = "L'ultima pubblicazione dell'annuncio \"" + job->Title + "\" su " +
                               PortalShownName(job->PortalTag) +
                               " è stata interrotta: l'annuncio potrebbe essere già online.\r\n\r\nPubblicarlo di "
                               "nuovo?";
  if (platform::Message("Conferma", question, platform::Icon::Question, platform::Buttons::YesNo) ==
      platform::Answer::Yes) {
    // The old mark has served its purpose; the publish thread writes its own in Begin().
    ClearPublicationMark(job->PortalTag, job->AdId);
    return false;
  }
  // After a No the mark stays, so the next new publication of this ad comes through this check
  // again.
  if (!StoreStatusOfInProgressRow(*job, AdStatus::PublishInterrupted)) {
    platform::Message("Attenzione",
                      "Impossibile salvare lo stato dell'annuncio \"" + job->Title + "\" su " +
                          PortalShownName(job->PortalTag) + ", che risulta ancora in corso.",
                      platform::Icon::Warning);
    return true;
  }
  const MainWindowServices& main = MainWindowService();
  if (job->ListRow >= 0 && !ListReloadedFlag && job->PortalTag == CurrentPortal && main.SetRowText)
    main.SetRowText(job->ListRow, job->AdId, kListStatusColumn, AdStatus::PublishInterrupted);
  return true;
}

// Starts the first ready job of the portal; true when one was started.
bool StartNextJob(const std::string& tag) {
  const PortalConnector* connector = FindPortalConnector(tag);
  for (const auto& job : PublishQueue) {
    // Skipping instead of stopping lets a ready job overtake an earlier one of the same portal
    // that is still counting down.
    if (job->PortalTag != tag || job->DelaySeconds >= 1) continue;
    const PublishRoute* route = RouteFor(connector, *job);
    if (route == nullptr) {
      NoteUnrouted(*job);
      continue;
    }
    // RouteFor gives null for a null connector, so the connector is valid here. The limit holds
    // for the whole portal, so looking at later jobs would be pointless.
    if (RunningCount(*connector) >= LimitOf(*connector)) return false;
    // The copy keeps the job alive once the queue drops it. The removal also invalidates this
    // loop's iterator and the reference job, so each path from here on must return and use taken.
    PublishJob taken = job;
    RemoveFromPublishQueue(taken.get());
    // A refused job uses up the portal's turn as well; the next one is looked at in the next
    // round.
    if (RefusedAsStillOnline(connector, taken) || RefusedAfterInterruption(connector, taken)) return true;
    try {
      route->Start(taken);
    } catch (const std::exception& e) {
      // The job has already left the queue, so a start that throws is logged once and not repeated
      // every round.
      AddLog("Errore all'avvio della pubblicazione su " + tag + " (annuncio " + taken->AdId + ") : " + e.what());
    } catch (...) {
      AddLog("Errore all'avvio della pubblicazione su " + tag + " (annuncio " + taken->AdId + ")");
    }
    return true;
  }
  return false;
}

}  // namespace

RunningJobCounts CountRunningJobsByPortal() {
  RunningJobCounts c;
  // A thread that has ended but was not yet removed still counts.
  for (const auto& thread : RunningPublishers) {
    if (!thread) continue;
    const std::string name = thread->Name();
    if (name == "TPubblicaAnnuncioSubito") ++c.Subito;
    else if (name == "TPubblicaAnnuncioAAAnnunci") ++c.AAAnnunci;
    else if (name == "TPubblicaAnnuncioMarketPlace" || name == "TPubblicaAnnuncioMercatini") ++c.Marketplace;
    else if (name == "TPubblicaAnnuncioMultipubblicatore") ++c.Multipubblicatore;
    else if (name == "TPubblicaAnnuncioInstagram") ++c.Instagram;
    else if (name == "TPubblicaAnnunciotessivarno") ++c.Tessivarno;
    else if (name == "TPubblicaAnnuncioAutoScout24") ++c.AutoScout24;
    else if (name == "TPubblicaAnnunciomultigestionalemotori") ++c.MultigestionaleMotori;
    else if (name == "TPubblicaAnnuncioidealista") ++c.Idealista;
    else if (name == "TPubblicaAnnuncioSitoWeb") ++c.SitoWeb;
    else if (name == "TPubblicaAnnuncioEbay") ++c.Ebay;
  }
  return c;
}

QueuedJobCounts CountQueuedJobsByPortal() {
  QueuedJobCounts c;
  // Jobs still counting down are included; portals without a counter here are left out.
  for (const auto& job : PublishQueue) {
    if (!job) continue;
    const std::string& tag = job->PortalTag;
    if (tag == "subito") ++c.Subito;
    else if (tag == "aaannunci") ++c.AAAnnunci;
    else if (tag == "marketplace") ++c.Marketplace;
    else if (tag == "multipubblicatore") ++c.Multipubblicatore;
    else if (tag == "instagram") ++c.Instagram;
  }
  return c;
}

void DispatchPublicationQueue() {
  // A start routine that pumps messages must not run a second round inside the first.
  static bool dispatching = false;
  // A skipped round counts no delay down either, so waiting jobs stand still meanwhile.
  if (dispatching) return;
  dispatching = true;
  // The destructor clears the flag on every way out, exceptions included; a flag left set would
  // stop all later rounds.
  struct Reset {
    ~Reset() { dispatching = false; }
  } reset;
  // Must come first: the loops below and StartNextJob use each job without a null check.
  PublishQueue.erase(std::remove(PublishQueue.begin(), PublishQueue.end(), nullptr), PublishQueue.end());
  // Counted before the starts, so a delay of 3 goes to 2, 1 and 0 and the job can start in the
  // third round.
  for (const auto& job : PublishQueue)
    if (job->DelaySeconds > 0) --job->DelaySeconds;
  // Done before the starts so that the places of ended threads are free in this same round.
  PruneEndedPublishers();
  // StartNextJob is not called for tags outside the fixed order, so their jobs would otherwise
  // wait without a word in the log.
  for (const auto& job : PublishQueue)
    if (!InFixedOrder(job->PortalTag)) NoteUnrouted(*job);
  for (const auto& tag : DispatchPortalOrder()) StartNextJob(tag);
  RefreshQueueView();
}

void AddToPublishQueue(PublishJob job) {
  if (job) PublishQueue.push_back(std::move(job));
  RefreshQueueView();
}

// Compares addresses, not ad ids, so two jobs for the same ad stay distinct. The erase gives up
// the queue's share of the job: a caller that goes on using it needs a PublishJob of its own.
bool RemoveFromPublishQueue(const TPubblicaAnnuncioPortale* job) {
  auto it = std::find_if(PublishQueue.begin(), PublishQueue.end(),
                         [job](const PublishJob& queued) { return queued.get() == job; });
  if (it == PublishQueue.end()) return false;
  PublishQueue.erase(it);
  RefreshQueueView();
  return true;
}

void AddRunningPublisher(PublishThread thread) {
  if (!thread) return;
  // The lambda captures by reference, which relies on Synchronize returning only after it has run.
  platform::Synchronize([&] { RunningPublishers.push_back(thread); });
}

void PublishThreadFinished(const platform::WorkerThread* thread, bool start_standby) {
  platform::Synchronize([&] {
    auto it = std::find_if(RunningPublishers.begin(), RunningPublishers.end(),
                           [thread](const PublishThread& running) { return running.get() == thread; });
    // Removed before the test below, so that the last thread does not count itself as still
    // running. A thread already pruned is simply not found.
    if (it != RunningPublishers.end()) RunningPublishers.erase(it);
    if (start_standby && PublishQueue.empty() && RunningPublishers.empty()) StartStandBy();
  });
}

// Also returns when the thread was told to end, so the caller has to check for that afterwards, as
// Begin() does.
void WaitForJobPreparation(const platform::WorkerThread& thread) {
  while (!JobPreparationDone && !thread.Terminated())
    std::this_thread::sleep_for(std::chrono::milliseconds(Timing().JobPreparationPollMs));
}

bool CancelDroppedJob(const PublishJob& job) {
  // A null job has no status to store and so counts as done.
  if (!job) return true;
  const PortalConnector* connector = FindPortalConnector(job->PortalTag);
  try {
    if (connector != nullptr && connector->CancelJob) {
      connector->CancelJob(job);
      return true;
    }
  } catch (const std::exception& e) {
    AddLog("Annullamento della pubblicazione su " + job->PortalTag + " (annuncio " + job->AdId + ") : " + e.what());
  } catch (...) {
    AddLog("Annullamento della pubblicazione su " + job->PortalTag + " (annuncio " + job->AdId + ")");
  }
  // No connector took it (or it failed): a row still "in corso" gets the error status, in
  // the database and, while the list was not reloaded, in the ad's list row.
  const std::string before = ReadPortalStatus(job->PortalTag, job->AdId);
  const bool was_in_progress = before == AdStatus::Publishing || before == AdStatus::Updating;
  if (!StoreStatusOfInProgressRow(*job, AdStatus::PublishError)) return false;
  const MainWindowServices& main = MainWindowService();
  if (was_in_progress && job->ListRow >= 0 && !ListReloadedFlag && job->PortalTag == CurrentPortal && main.SetRowText)
    main.SetRowText(job->ListRow, job->AdId, kListStatusColumn, AdStatus::PublishError);
  return true;
}

void AnnullaTutto() {
  std::vector<PublishJob> dropped;
  // The queue is emptied before any CancelJob runs, so a dispatch round in between finds nothing
  // to start and changes to the queue cannot disturb the loop over dropped.
  dropped.swap(PublishQueue);
  RefreshQueueView();
  int not_stored = 0;
  for (const auto& job : dropped)
    if (!CancelDroppedJob(job)) ++not_stored;
  // Terminate is a request that the threads notice when they poll Terminated(); they leave the
  // list later through PublishThreadFinished.
  for (const auto& thread : RunningPublishers)
    if (thread) thread->Terminate();
  CancelAllUploadPanels();
  if (not_stored > 0)
    platform::Message("Attenzione",
                      "Le pubblicazioni in coda sono state annullate, ma non è stato possibile salvare lo stato di " +
                          (not_stored == 1 ? std::string("1 annuncio, che risulta ancora in corso.")
                                           : std::to_string(not_stored) + " annunci, che risultano ancora in corso."),
                      platform::Icon::Warning);
}
