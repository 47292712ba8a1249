// The own web site's entry in the publishing engine's connector table.
#include "portals/api/api.h"
#include "portals/api/sitoweb_commands.h"
#include "core/ad_status.h"
#include "publishing/connector_table.h"
#include "publishing/publish_queue.h"

// Fills one connector record under the "sitoweb" key and hands it to the engine's table, so the
// engine's publish, verify, delete, cancel and send-dialog actions reach this connector's
// functions. The record is moved away by the last call, so its entries have to be set before that.
// Limit, AutoSync and the send target read the settings when they are called, so a changed option
// needs no new registration.
void RegisterSitoWebConnector() {
  PortalConnector connector = EmptyPortalConnector("sitoweb");
  connector.Limit = [] { return ReadSitoWebSettings().MaxJobs; };
  connector.Routes = {PublishRoute{{}, SitoWebStartPublishJob}};
  connector.EnqueueAds = SitoWebEnqueueAds;
  connector.VerifyAll = [](const VerifyRequest& request) { return SitoWebVerifyAll(request.Silent); };
  connector.DeleteSelected = [](const DeleteRequest& request) { SitoWebDeleteSelected(request.Silent, request.Lista); };
  connector.CheckCredentials = [] { SitoWebCheckCredentials(false); };
  connector.GetListingId = SitoWebGetListingId;
  connector.IsAdActive = SitoWebIsAdActive;
  // A queued job dropped before it started: its status row was never changed.
  connector.CancelJob = [](PublishJob job) {
    if (job != nullptr) SitoWebSetListStatus(job->ListRow, job->AdId, AdStatus::Cancelled);
  };
  connector.AutoSync = [] { return ReadSitoWebSettings().AutoSync; };
  // The send-to-portals dialog: configured and set to synchronise.
  connector.SendTargets = {SendTarget{";sitoweb;", "Sito Web", [] {
    const SitoWebSettings s = ReadSitoWebSettings();
    return s.AutoSync && !s.Url.empty() && !s.Password.empty();
  }}};
  // The dialog's second list is not used. Silent is set because the user is already working in
  // that dialog.
  connector.SendFromDialog = [](const std::vector<TMyItem>& items, const std::vector<std::string>&) {
    EnqueueRequest request;
    request.Items = items;
    request.Silent = true;
    request.WithPhotos = true;
    SitoWebEnqueueAds(request);
  };
  connector.Services.StartTEliminaAnnunciSitoWeb = StartTEliminaAnnunciSitoWeb;
  RegisterPortalConnector(std::move(connector));
}
