// The eBay entry of the connector table.
#include <algorithm>

#include "core/settings_store.h"
#include "portals/api/api.h"
#include "portals/api/ebay_threads.h"
#include "publishing/connector_table.h"
#include "publishing/publish_queue.h"

void InstallEbay() {
  PortalConnector connector = EmptyPortalConnector("ebay");
  // The limit is at least 1: a missing setting gives 1, and so does a stored 0 or -3.
  connector.Limit = [] { return static_cast<int>(std::max<long long>(1, SettingNumber("NewMaxMultiplo", 1))); };
  connector.Routes = {PublishRoute{{}, EbayStartPublishJob}};
  connector.EnqueueAds = EbayEnqueueAds;
  connector.VerifyAll = [](const VerifyRequest& request) {
    EbayVerifyAll(request.Silent);
    // True is returned whatever the verification finds; it does not report a result.
    return true;
  };
  connector.DeleteSelected = [](const DeleteRequest& request) {
    EbayDeleteSelected(request.Silent, request.Items, request.Lista);
  };
  connector.GetListingId = EbayGetListingId;
  connector.IsAdActive = EbayIsAdActive;
  connector.AdoptInterruptedListing = EbayAdoptInterruptedListing;
  connector.AutoSync = [] { return SettingChecked("Ebay_AutoSync"); };
  connector.Services.StartTGetPolicyPaymentEbay = StartTGetPolicyPaymentEbay;
  connector.Services.StartTGetPolicyReturnEbay = StartTGetPolicyReturnEbay;
  // This slot is called without arguments, so the lambda passes a null dialog in place of the one
  // the function takes.
  connector.Services.StartTResetLocationEbay = [] { StartTResetLocationEbay(nullptr); };
  connector.Services.StartTEliminaAnnunciEbay = StartTEliminaAnnunciEbay;
  connector.Services.EbayGetAdKeys = EbayGetAdKeys;
  // The connector is moved away here, so every slot must be filled before this call.
  RegisterPortalConnector(std::move(connector));
}
