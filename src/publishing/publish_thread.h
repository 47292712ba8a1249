#pragma once
// PublishThreadBase: what every portal's publish thread does around its own steps.
//
// Execute runs the portal's Run and always ends through PublishThreadFinished; an exception
// that leaves Run takes the portal's error end (Crashed), so no row stays "in corso". Begin is
// the start they share: the wait for the enqueue command's jobs, the ad's first photo on the
// panel, the countdown between publications, the cancel checks (CancelledEnd) and the first
// step. Step shows a step on the panel. A portal gives only its steps and its texts.
//
// The thread copies what it needs when it is made; Panel is touched only on the
// user-interface thread (Step and ShowFailedPanel go through platform::Synchronize).
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "platform/worker_thread.h"

class TForm_Upload;
struct UploadFlags;

class PublishThreadBase : public platform::WorkerThread {
 public:
  // The job: its ad and list row, the ad's id on the portal, publish or update, the photos.
  std::string PortalTag;  // set by the engine's start; a new publication is marked under way
  std::string AdId;
  int ListRow = -1;
  std::string RemoteId;
  bool IsUpdate = false;
  bool WithPhotos = true;
  bool RetryOnError = false;  // ReTry: the panel retries a failed publication by itself
  std::vector<std::string> Photos;
  int WaitSeconds = 1;  // the countdown before the first step; 1 or less for none
  int Progress = 25;
  std::string StatusText;  // the last step's text
  QPointer<TForm_Upload> Panel;
  std::shared_ptr<UploadFlags> PanelFlags;  // the panel's flags; they outlive the panel

 protected:
  void Execute() final;

  // The portal's publication; it usually starts with Begin.
  virtual void Run() = 0;
  // An exception left Run; what is its text ("errore imprevisto" when it has none).
  virtual void Crashed(const std::string& what) = 0;
  // On the user-interface thread: the ad's row after a cancel (Step and CancelledEnd).
  virtual void CancelledStep() {}
  // The end after a cancel found by Begin (and by the portal's own checks): CancelledStep.
  virtual void CancelledEnd();
  // Just before PublishThreadFinished.
  virtual void BeforeFinish() {}
  // Whether the end may start the stand-by (see PublishThreadFinished).
  virtual bool StartStandbyAtEnd() const { return true; }
  // One second of the countdown (Timing().CountdownTickMs).
  virtual void CountdownPause();

  // The panel's Annulla, "Annulla tutto", or the thread told to end.
  bool Cancelled() const;

  // Waits for the jobs' preparation, puts the ad's first photo on the panel, moves the panel
  // to the top, counts WaitSeconds down ("Attesa di N secondi tra le pubblicazioni." at 15,
  // until the panel's skip), then shows first_step at 25. False when cancelled before or
  // during the wait: CancelledEnd has run. A new publication on a portal that stores ids is
  // then marked under way (a mark that cannot be written ends the run through Crashed).
  bool Begin(const std::string& first_step = "Creazione annuncio in corso...");
  // Begin is past its first cancel check: a cancel now comes in or after the countdown.
  bool InCountdown = false;
  // Begin marked this new publication under way. The end drops the mark, unless the listing
  // was asked for (ListingRequested) and the thread said neither ListingStored nor
  // ListingNotMade: the portal may then hold a listing whose id is not stored, and the mark
  // stays, so the next publication of the ad (and the start-up) knows.
  bool MarkedUnderWay = false;

  // Just before the request that makes the listing on the portal.
  void ListingRequested();
  // The portal's id of the listing is stored (committed): the mark goes at the end.
  void ListingStored();
  // The portal answered that it made no listing (a refusal it gave): the mark goes at the end.
  void ListingNotMade();
  // The listing was asked for and its fate is not known: the mark stays.
  bool ListingMayBeOnline() const { return listing_ == Listing::Requested; }

  // "Status : " + text and the gauge on the panel; Annulla goes off past 84, at 100 the close
  // countdown starts. When cancelled: CancelledStep and the Chiudi button (and, with
  // CloseWhenCancelled, the close countdown).
  void Step(int progress, const std::string& text);
  bool CloseWhenCancelled = false;

  // On the user-interface thread: the panel in red with text, Chiudi and Annulla shown. With
  // can_retry the Riprova button and, with auto_retry on a panel not cancelled, the panel's
  // automatic retry, else the panel goes to the bottom of its box; without, Riprova is off.
  void ShowFailedPanel(const std::string& text, bool can_retry, bool auto_retry);

 private:
  enum class Listing { NotAsked, Requested, Stored, NotMade };
  Listing listing_ = Listing::NotAsked;
};

// The texts of a listing the portal made whose id could not be stored: the list row, and the
// panel's status ("Status : " included) with the portal's name, its id ("" when unknown) and why.
inline constexpr const char* kListingNotStoredRowText = "Pubblicato ma non salvato: potrebbe essere già online";
std::string ListingNotStoredPanelText(const std::string& portal_name, const std::string& remote_id,
                                      const std::string& why);
