// The Marketplace entry of the connector table.
#include "portals/facebook/facebook.h"
#include "portals/facebook/marketplace_threads.h"
#include "publishing/publish_queue.h"
#include "publishing/widget_helpers.h"

void InstallFacebook() {
  PortalConnector connector;
  connector.PortalTag = "marketplace";
  // Marketplace listings and group posts share one place in the queue.
  connector.PublishClasses = {"TPubblicaAnnuncioMarketPlace", "TPubblicaAnnuncioMercatini"};
  connector.Routes = {PublishRoute{
      [](const TPubblicaAnnuncioPortale& job) { return job.GroupId.empty() && job.GroupName.empty(); },
      MarketplaceStartPublishJob}};
  connector.EnqueueAds = MarketplaceEnqueueAds;
  connector.VerifyAll = MarketplaceVerifySelected;
  connector.DeleteSelected = [](const DeleteRequest& request) {
    MarketplaceDeleteSelected(request.Silent, CountCheckedItems(request.Lista), request.Lista);
  };
  RegisterPortalConnector(std::move(connector));
}
