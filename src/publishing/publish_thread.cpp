/*
 * Gives the publish threads their common frame. Execute() runs the derived Run(), hands exceptions
 * to Crashed() and then goes through the same end steps whatever happened. Begin() is the way in:
 * it waits for the job data, runs the visible countdown and sets the interruption mark before the
 * first step. Step() carries progress to the panel on the user-interface thread, and cancelling
 * works by polling Cancelled().
 */
#include "publishing/publish_thread.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "platform/ui_thread.h"
#include "publishing/connector_table.h"
#include "publishing/engine_timing.h"
#include "publishing/form_upload.h"
#include "publishing/publication_marks.h"
#include "publishing/publish_queue.h"

void PublishThreadBase::Execute() {
  try {
    Run();
  } catch (const std::exception& e) {
    // Crashed() may throw as well; that is swallowed so that the end steps below still run and the
    // thread leaves the list.
    try {
      Crashed(e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      Crashed("errore imprevisto");
    } catch (...) {
    }
  }
  try {
    BeforeFinish();
  } catch (...) {
  }
  // Only a mark this thread wrote is dropped, and it stays if the listing may be online, so that
  // the next new publication checks first.
  if (MarkedUnderWay && !ListingMayBeOnline()) ClearPublicationMark(PortalTag, AdId);
  // Comes last because it gives up the list's shared pointer to this thread.
  PublishThreadFinished(this, StartStandbyAtEnd());
}

void PublishThreadBase::ListingRequested() { listing_ = Listing::Requested; }

void PublishThreadBase::ListingStored() { listing_ = Listing::Stored; }

void PublishThreadBase::ListingNotMade() { listing_ = Listing::NotMade; }

std::string ListingNotStoredPanelText(const std::string& portal_name, const std::string& remote_id,
                                      const std::string& why) {
  return "Status : Annuncio pubblicato su " + portal_name + (remote_id.empty() ? "" : " (id " + remote_id + ")") +
         ", ma impossibile salvarlo: " + why +
         ". Potrebbe essere già online: verificalo prima di pubblicarlo di nuovo.";
}

bool PublishThreadBase::Cancelled() const {
  return Terminated() || (PanelFlags != nullptr && PanelFlags->Cancelled);
}

void PublishThreadBase::CancelledEnd() {
  platform::Synchronize([&] { CancelledStep(); });
}

void PublishThreadBase::CountdownPause() {
  std::this_thread::sleep_for(std::chrono::milliseconds(Timing().CountdownTickMs));
}

namespace {

// The portal keeps the id of each listing (its connector reads it back).
bool StoresListingIds(const std::string& tag) {
  if (tag.empty()) return false;
  const PortalConnector* connector = FindPortalConnector(tag);
  return connector != nullptr && static_cast<bool>(connector->GetListingId);
}

}  // namespace

bool PublishThreadBase::Begin(const std::string& first_step) {
  WaitForJobPreparation(*this);
  TForm_Upload::ShowFirstPhoto(Panel, AdId);
  if (Cancelled()) {
    CancelledEnd();
    return false;
  }
  InCountdown = true;
  TForm_Upload::MoveToTop(Panel);
  // Ends at 1, not 0: a wait of 5 shows 5, 4, 3 and 2, which makes four ticks, while 0 or 1 does
  // not wait at all.
  while (WaitSeconds > 1 && !Cancelled() && !(PanelFlags != nullptr && PanelFlags->SkipWait)) {
    Step(15, "Attesa di " + std::to_string(WaitSeconds) + " secondi tra le pubblicazioni.");
    CountdownPause();
    --WaitSeconds;
  }
  if (Cancelled()) {
    CancelledEnd();
    return false;
  }
  platform::Synchronize([&] {
    if (!Panel.isNull()) Panel->ImageSkipAttesa->hide();
  });
  // Updates already have their listing, and a portal without GetListingId has no stored id to
  // compare, so neither gets a mark. If the mark cannot be saved, the publication stops before the
  // first step.
  if (!IsUpdate && StoresListingIds(PortalTag)) {
    if (!MarkPublicationUnderWay(PortalTag, AdId)) {
      Crashed("impossibile salvare lo stato della pubblicazione");
      return false;
    }
    MarkedUnderWay = true;
  }
  Step(25, first_step);
  return true;
}

void PublishThreadBase::Step(int progress, const std::string& text) {
  Progress = progress;
  StatusText = text;
  // Read once so that both tests in the lambda see the same answer.
  const bool cancelled = Cancelled();
  platform::Synchronize([&] {
    // Stands before the panel check so that it also runs when the panel is gone.
    if (cancelled) CancelledStep();
    if (Panel.isNull()) return;
    Panel->SetStatus("Status : " + text);
    Panel->Avanzamento->setValue(std::clamp(progress, 0, 100));
    if (progress > 84) Panel->BtAnnulla->setEnabled(false);
    // Cancelling wins over completion: at 100 a cancelled job closes by itself only if
    // CloseWhenCancelled is set.
    if (cancelled) {
      Panel->BtChiudi->setEnabled(true);
      Panel->BtChiudi->show();
      if (CloseWhenCancelled) Panel->StartCloseCountdown();
    } else if (progress >= 100) {
      Panel->BtAnnulla->setEnabled(false);
      Panel->StartCloseCountdown();
      Panel->BtChiudi->setEnabled(true);
      Panel->BtChiudi->show();
    }
  });
}

// Touches the widgets directly, so it must be called on the user-interface thread.
void PublishThreadBase::ShowFailedPanel(const std::string& text, bool can_retry, bool auto_retry) {
  if (Panel.isNull()) return;
  Panel->SetStatus(text, true);
  Panel->BtChiudi->setEnabled(true);
  Panel->BtChiudi->show();
  // A failed job has nothing to cancel; a waiting automatic retry enables it again.
  Panel->BtAnnulla->setEnabled(false);
  Panel->BtAnnulla->show();
  if (!can_retry) {
    Panel->RiprovaBt->setEnabled(false);
    return;
  }
  Panel->RiprovaBt->setEnabled(true);
  Panel->RiprovaBt->show();
  // A panel the user cancelled does not restart by itself; the retry button stays available.
  if (auto_retry && !Panel->Cancelled())
    Panel->RiavviaPubblicazione();
  else
    Panel->MuoviFormAtBottom();
}
