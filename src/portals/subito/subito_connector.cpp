#include "portals/subito/subito_connector.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include <exception>

#include "core/database.h"
#include "core/log.h"
#include "platform/dialogs.h"
#include "portals/subito/delete_selected.h"
#include "publishing/ad_status.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"

const char* const kSubitoNotAvailableText = "Funzione non disponibile per il portale Subito in questa versione.";

namespace {

// A Subito job that reached the dispatcher: there is no publisher, so the job is dropped and
// an "in corso" status it was given becomes the error status.
void DropSubitoJob(PublishJob job) {
  AddLog("Pubblicazione su Subito non disponibile in questa versione (annuncio " + job->AdId + ")");
  WritePortalStatus("subito", job->AdId, AdStatus::PublishError, true);
}

}  // namespace

void SubitoNotAvailable(const std::string& name, const std::string& detail) {
  AddLog("Funzione non disponibile per Subito: " + name);
  std::string text = kSubitoNotAvailableText;
  if (!detail.empty()) text += "\r\n" + detail;
  platform::Message("Attenzione", text, platform::Icon::Information);
}

void SubitoEnqueueAds(const EnqueueRequest& request) {
  SubitoNotAvailable(request.IsUpdate ? "Aggiornamento annunci" : "Pubblicazione annunci",
                     request.IsUpdate ? "Gli annunci non sono stati aggiornati su Subito."
                                      : "Gli annunci non sono stati pubblicati su Subito.");
}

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
  if (importer_window) importer_window->RunEnded(std::string("Status : ") + kSubitoNotAvailableText);
}

void RegisterSubitoConnector() {
  PortalConnector connector;
  connector.PortalTag = "subito";
  connector.PublishClasses = {"TPubblicaAnnuncioSubito"};
  connector.Routes = {PublishRoute{{}, DropSubitoJob}};
  connector.EnqueueAds = SubitoEnqueueAds;
  connector.VerifyAll = [](const VerifyRequest& request) { return SubitoVerifyAll(request.Silent); };
  connector.DeleteSelected = [](const DeleteRequest& request) {
    SubitoDeleteSelected(request.Silent, request.Lista, request.Archive, request.ImportResultWindow, request.Mode);
  };
  connector.CheckCredentials = [] { SubitoNotAvailable("Verifica credenziali"); };
  connector.ImportStart = [](const ImportRequest& r) {
    SubitoImportStart(r.UpdateDetails, r.DownloadPhotos, r.Group, r.RemoteId, r.FewestAdsGroup, r.Window,
                      r.StartFrom, r.Flag);
  };
  RegisterPortalConnector(std::move(connector));
}
