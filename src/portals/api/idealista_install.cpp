// Idealista's entry in the publishing engine's connector table and its matching lister.
#include "core/app_state.h"
#include "core/settings_store.h"
#include "portals/api/api.h"
#include "portals/api/idealista_import.h"
#include "portals/api/idealista_protocol.h"
#include "portals/api/idealista_threads.h"
#include "core/ad_status.h"
#include "publishing/connector_table.h"
#include "publishing/form_abbina.h"
#include "publishing/publish_queue.h"

// Fills one PortalConnector with Idealista's callbacks and hands it to the publishing engine,
// which from then on reaches the portal through this table. Small lambdas adapt the engine's
// request types to the portal's own functions. A second registration under the same name adds the
// matching list.
void RegisterIdealistaConnector() {
  PortalConnector c = EmptyPortalConnector("idealista");
  c.Routes = {PublishRoute{{}, IdealistaStartPublishJob}};
  c.EnqueueAds = IdealistaEnqueueAds;
  c.VerifyAll = [](const VerifyRequest& request) { return IdealistaVerifyAll(request.Silent); };
  c.DeleteSelected = [](const DeleteRequest& request) { IdealistaDeactivateSelected(request.Silent, request.Lista); };
  c.ImportStart = IdealistaImportStart;
  c.CheckCredentials = [] { IdealistaCheckCredentials(false); };
  c.GetListingId = IdealistaGetListingId;
  c.IsAdActive = IdealistaIsAdActive;
  // A queued job dropped before it started: its status row was never changed.
  c.CancelJob = [](PublishJob job) {
    // A null job is skipped; otherwise both the list row and the ad id are needed to mark the
    // status as cancelled.
    if (job != nullptr) IdealistaSetRowStatus(job->ListRow, job->AdId, AdStatus::Cancelled);
  };
  c.AutoSync = [] { return ReadIdealistaSettings().AutoSync; };
  // The test runs at each call, so the target follows the current setting: a code of blanks alone
  // counts as missing.
  c.SendTargets = {SendTarget{";idealista;", "Idealista", [] { return !SettingTrimmed(SettingKey::Idealista_codice).empty(); }}};
  c.SendFromDialog = [](const std::vector<TMyItem>& items, const std::vector<std::string>&) {
    // The dialog's second argument is ignored. Its ads go in as new, silent, with photos.
    EnqueueRequest request;
    request.Items = items;
    request.Silent = true;
    request.IsUpdate = false;
    request.WithPhotos = true;
    IdealistaEnqueueAds(request);
  };
  c.Services.IdealistaFillAgentList = IdealistaFillAgentList;
  c.Services.StartTManageUseridealista = StartTManageUseridealistaThread;
  c.Services.IdealistaShowAgentChooser = IdealistaShowAgentChooser;
  c.Services.IdealistaGetAgentContactId = IdealistaGetAgentContactId;
  c.Services.StartTAttivaDisattivaAnnunciidealista = StartTAttivaDisattivaAnnunciidealista;
  // The connector is moved away here, so every field must be set above this line.
  RegisterPortalConnector(std::move(c));
  RegisterAbbinaConnector("idealista", AbbinaConnector{IdealistaStartMatchingList, {}});
}
