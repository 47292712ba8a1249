// The eBay entry of the connector table.
#include <algorithm>

#include "core/settings_store.h"
#include "portals/api/ebay_threads.h"
#include "publishing/publish_queue.h"

void InstallEbay() {
  PortalConnector connector;
  connector.PortalTag = "ebay";
  connector.PublishClasses = {"TPubblicaAnnuncioEbay"};
  connector.Limit = [] { return static_cast<int>(std::max<long long>(1, SettingNumber("NewMaxMultiplo", 1))); };
  connector.Routes = {PublishRoute{{}, EbayStartPublishJob}};
  connector.EnqueueAds = EbayEnqueueAds;
  connector.VerifyAll = EbayVerifyAll;
  connector.DeleteSelected = [](const DeleteRequest& request) {
    EbayDeleteSelected(request.Silent, request.Items, request.Lista);
  };
  connector.AutoSync = [] { return SettingChecked("Ebay_AutoSync"); };
  RegisterPortalConnector(std::move(connector));
}
