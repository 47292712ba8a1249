// Entry points of the Subito connector that are not built yet: publishing, the verify run,
// the importer, the account check, the deletion on Subito itself and the market analysis.
#include "portals/subito/subito.h"

#include <string>

#include "core/log.h"
#include "platform/dialogs.h"
#include "platform/not_available.h"
#include "core/ad_status.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"

// Shared by the message box and by the status that SubitoImportStart gives the importer window, so
// a change shows in both.
const char* const kSubitoNotAvailableText = "Funzione non disponibile per il portale Subito in questa versione.";

// The job must not be null, as its ad id is read at once. Nothing is sent; the status is written
// so that the ad does not stay in progress.
void SubitoDropJob(PublishJob job) {
  AddLog("Pubblicazione su Subito non disponibile in questa versione (annuncio " + job->AdId + ")");
  WritePortalStatus("subito", job->AdId, AdStatus::PublishError, true);
}

void SubitoNotAvailable(const std::string& name, const std::string& detail) {
  AddLog("Funzione non disponibile per Subito: " + name);
  std::string text = kSubitoNotAvailableText;
  // The detail goes on its own line; without one, as in the account check, only the general text
  // is shown.
  if (!detail.empty()) text += "\r\n" + detail;
  platform::Message("Attenzione", text, platform::Icon::Information);
}

void SubitoEnqueueAds(const EnqueueRequest& request) {
  SubitoNotAvailable(request.IsUpdate ? "Aggiornamento annunci" : "Pubblicazione annunci",
                     request.IsUpdate ? "Gli annunci non sono stati aggiornati su Subito."
                                      : "Gli annunci non sono stati pubblicati su Subito.");
}

// A silent run must not stop at a message box, so it only leaves a log line. Both ways return
// false, which tells the caller that no run was started and none will end later.
bool SubitoVerifyAll(bool silent) {
  if (silent)
    AddLog("Verifica Subito non disponibile in questa versione: si prosegue senza i dettagli di Subito.");
  else
    SubitoNotAvailable("Verifica tutti gli annunci", "Gli annunci non sono stati verificati su Subito.");
  return false;
}

void SubitoImportStart(bool, bool, const std::string&, const std::string&, bool,
                       std::shared_ptr<ImporterWindow> importer_window, int, bool) {
  SubitoNotAvailable("SubitoImportStart", "Nessun annuncio è stato importato da Subito.");
  // The end is reported although no run took place, since the window would otherwise go on
  // waiting. It comes after the message, and a call without a window just shows the message.
  if (importer_window) importer_window->RunEnded(std::string("Status : ") + kSubitoNotAvailableText);
}

void SubitoCheckCredentials() { SubitoNotAvailable("Verifica credenziali"); }

// Verb and noun follow the count: 1 gives "1 annuncio pubblicato su Subito non è stato
// eliminato.", 3 gives "3 annunci pubblicati su Subito non sono stati eliminati."
// SubitoDeleteSelected calls it only with a count above 0.
void SubitoDeletePublished(int count) {
  SubitoNotAvailable("SubitoDeleteSelected",
                     std::to_string(count) + (count == 1 ? " annuncio pubblicato" : " annunci pubblicati") +
                         " su Subito non " + (count == 1 ? "è stato eliminato." : "sono stati eliminati."));
}

// Reads none of the window's fields, so the button gives the same message with or without a car
// loaded.
void TForm_Analisi::BtAnalizzaClick() {
  SubitoNotAvailable("Analisi di mercato", "I prezzi di mercato delle auto non sono disponibili.");
}
