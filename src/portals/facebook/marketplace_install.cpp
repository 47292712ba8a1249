// The Marketplace entry of the connector table.
#include "core/database.h"
#include "portals/facebook/facebook.h"
#include "portals/facebook/groups.h"
#include "portals/facebook/marketplace_protocol.h"
#include "portals/facebook/marketplace_threads.h"
#include "core/ad_status.h"
#include "publishing/connector_table.h"
#include "core/settings_store.h"
#include "publishing/widget_helpers.h"

#include <algorithm>

// Starts from an empty connector, fills in the hooks Marketplace offers, and registers it at the
// end. The hooks outlive this call, so a lambda stored here must not hold references to its
// locals.
void InstallMarketplace() {
  PortalConnector connector = EmptyPortalConnector("marketplace");
  // Group posts (with a group) have a start routine of their own.
  connector.Routes = {
      PublishRoute{[](const TPubblicaAnnuncioPortale& job) { return job.GroupId.empty() && job.GroupName.empty(); },
                   MarketplaceStartPublishJob},
      PublishRoute{[](const TPubblicaAnnuncioPortale& job) { return !job.GroupId.empty() || !job.GroupName.empty(); },
                   MercatiniStartPublishJob}};
  connector.EnqueueAds = MarketplaceEnqueueAds;
  // Reports true whatever the check finds, because the outcome of MarketplaceVerifySelected is not
  // looked at.
  connector.VerifyAll = [](const VerifyRequest& request) {
    MarketplaceVerifySelected(request.Silent);
    return true;
  };
  connector.DeleteSelected = [](const DeleteRequest& request) {
    MarketplaceDeleteSelected(request.Silent, CountCheckedItems(request.Lista), request.Lista);
  };
  connector.DeleteAll = MarketplaceDeleteAll;
  connector.IsAdActive = MarketplaceIsAdActive;
  // Page and profile jobs are left alone as well: the call below passes page_mode as false, so it
  // would overwrite the status of the ad's own listing.
  connector.CancelJob = [](PublishJob job) {
    // Group jobs change no status row when queued.
    if (!job || job->PageMode || job->ProfileMode || !job->GroupId.empty() || !job->GroupName.empty()) return;
    // Held across the whole status change, the list row as well as the database row.
    DatabaseLockGuard lock;
    MarketplaceSetStatus(job->ListRow, job->AdId, AdStatus::Cancelled, false, false, false);
  };
  // The send-to-portals dialog: the listing, the page post and the profile post.
  auto configured = [] {
    return !SettingText(SettingKey::Marketplace_email).empty() && !SettingText(SettingKey::MarketPlace_password).empty() &&
           SettingChecked(SettingKey::Marketplace_AutoSync);
  };
  // Each target copies configured, which is a local of this function. The keys must match the ones
  // SendFromDialog looks for, or a ticked target queues nothing.
  connector.SendTargets = {
      {";marketplace;", "Facebook Marketplace", configured},
      {";paginafacebook;", "Pagina Facebook",
       [configured] { return configured() && !SettingText(SettingKey::MarketPlace_Pagina).empty(); }},
      {";profilofacebook;", "Profilo personale Facebook",
       [configured] { return configured() && !SettingText(SettingKey::Facebook_profilo).empty(); }},
  };
  // One request serves up to three enqueue calls, and its flags only accumulate. The listing goes
  // first with both modes off, the page post has PageMode, and the profile post has PageMode and
  // ProfileMode together, so the order matters.
  connector.SendFromDialog = [](const std::vector<TMyItem>& items, const std::vector<std::string>& keys) {
    auto ticked = [&](const char* key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
    EnqueueRequest request;
    request.Items = items;
    request.Silent = true;
    request.WithPhotos = true;
    if (ticked(";marketplace;")) MarketplaceEnqueueAds(request);
    request.PageMode = true;
    if (ticked(";paginafacebook;")) MarketplaceEnqueueAds(request);
    request.ProfileMode = true;
    if (ticked(";profilofacebook;")) MarketplaceEnqueueAds(request);
  };
  connector.Services.StartTSelezionaPagina = StartTSelezionaPagina;
  connector.Services.StartTEliminaAnnunci = StartTEliminaAnnunci;
  connector.Services.CaricaListaGruppi = TForm_ScegliGruppiMarketplace_CaricaListaGruppi;
  connector.Services.Dovehopubblicatoquestoannuncio = ShowGroupArchive;
  connector.Services.Pubblicasugruppiemercatinidoveiscritto = [](QTreeWidget* lista) { OpenGroupChooser(lista); };
  // The connector is moved from here, so every hook has to be set above this line.
  RegisterPortalConnector(std::move(connector));
}
