/*
 * Puts the seller's question before a publication and turns the chosen items into queued jobs.
 * Queueing goes in three steps: each item's job joins the queue as soon as it is made, all queued
 * jobs are then marked in one transaction, and only after that are they shown. The local list of
 * queued jobs links the steps, so a failed marking can take back exactly what was added.
 */
#include "portals/facebook/facebook_jobs.h"

#include <exception>

#include "core/database.h"
#include "core/log.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "publishing/connector_commands.h"
#include "publishing/form_questions.h"

namespace {

// " (Ritardo di <duration>)" for a delay of a second or more; "" without.
std::string FacebookDelayNote(int delay_seconds) {
  return delay_seconds < 1 ? std::string() : " (Ritardo di " + SecondsToDurationText(delay_seconds) + ")";
}

}  // namespace

bool ConfirmFacebookPublication(std::size_t count, const std::string& where, int delay_seconds, bool silent,
                                const QPixmap& logo) {
  if (count == 0) {
    platform::Message("Attenzione", "Non hai selezionato nessun annuncio da pubblicare!", platform::Icon::Warning);
    return false;
  }
  if (silent) return true;
  const std::string text = count == 1 ? "Pubblicare " + where + " l'annuncio selezionato?"
                                      : "Pubblicare " + where + " i " + std::to_string(count) + " annunci selezionati?";
  // The form is shared, so the answer is cleared first: one left from an earlier question must not
  // count as a yes.
  Form_Questions.Risposta = 0;
  Form_Questions.CreaQuestion("Conferma", text + FacebookDelayNote(delay_seconds), logo);
  return Form_Questions.Risposta == 1;
}

bool QueueFacebookJobs(const std::string& log_name, const std::vector<TMyItem>& items,
                       const std::function<PublishJob(const TMyItem&)>& make,
                       const std::function<void(const PublishJob&)>& mark, bool silent,
                       const std::function<void(const PublishJob&)>& shown) {
  std::vector<PublishJob> queued;
  bool marked = true;
  {
    // Lives only in this block, so it is gone before the warning box or the shown callbacks run.
    PreparingJobs preparing(silent);
    try {
      int n = 0;
      for (const TMyItem& item : items) {
        ++n;
        // Lets the window handle its events on every second item while this loop holds the
        // user-interface thread.
        if (n % 2 == 0) platform::ProcessMessages();
        if (PublishJob job = make(item)) {
          AddToPublishQueue(job);
          queued.push_back(job);
        }
        if (n % 10 == 0) ShowMainNotice("Creazione degli annunci in corso, attendere.... [" + std::to_string(n) + "]");
      }
    } catch (const std::exception& e) {
      // The loop ends at the failing item: later items are not tried, but the jobs before it still
      // get marked below.
      AddLog(log_name + ", creazione annunci : " + e.what());
    }
    try {
      RunInTransaction(*Database, [&] {
        for (const auto& job : queued) mark(job);
      });
    } catch (const std::exception& e) {
      AddLog(log_name + ", stato degli annunci in coda : " + e.what());
      marked = false;
      // Jobs whose rows could not be marked do not wait in the queue.
      for (const auto& job : queued) RemoveFromPublishQueue(job.get());
    }
  }
  if (!marked) {
    platform::Message("Attenzione",
                      "Impossibile mettere in coda gli annunci: il loro stato non si può scrivere nel database, che "
                      "non è stato modificato.",
                      platform::Icon::Warning);
    return false;
  }
  if (shown)
    for (const auto& job : queued) shown(job);
  return true;
}
