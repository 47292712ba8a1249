// The Marketplace entry of the connector table.
#include "core/database.h"
#include "portals/facebook/facebook.h"
#include "portals/facebook/marketplace_protocol.h"
#include "portals/facebook/marketplace_threads.h"
#include "publishing/connector_table.h"
#include "publishing/widget_helpers.h"

void InstallMarketplace() {
  PortalConnector connector = EmptyPortalConnector("marketplace");
  // Group posts (with a group) have a start routine of their own, not built yet.
  connector.Routes = {PublishRoute{
      [](const TPubblicaAnnuncioPortale& job) { return job.GroupId.empty() && job.GroupName.empty(); },
      MarketplaceStartPublishJob}};
  connector.EnqueueAds = MarketplaceEnqueueAds;
  connector.VerifyAll = [](const VerifyRequest& request) {
    MarketplaceVerifySelected(request.Silent);
    return true;
  };
  connector.DeleteSelected = [](const DeleteRequest& request) {
    MarketplaceDeleteSelected(request.Silent, CountCheckedItems(request.Lista), request.Lista);
  };
  connector.DeleteAll = MarketplaceDeleteAll;
  connector.IsAdActive = MarketplaceIsAdActive;
  connector.CancelJob = [](PublishJob job) {
    if (!job || job->PageMode || job->ProfileMode) return;
    DatabaseLockGuard lock;
    MarketplaceSetStatus(job->ListRow, job->AdId, kMpCancelled, false, false, false);
  };
  connector.Services.StartTSelezionaPagina = StartTSelezionaPagina;
  connector.Services.StartTEliminaAnnunci = StartTEliminaAnnunci;
  RegisterPortalConnector(std::move(connector));
}
