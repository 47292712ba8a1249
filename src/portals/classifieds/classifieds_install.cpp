// The classified room's entries in the publishing engine: Tessivarno, AAAnnunci and the
// multi-publisher.
#include "portals/classifieds/classifieds.h"

#include <algorithm>

#include "core/settings_store.h"

#include "portals/classifieds/aaannunci_commands.h"
#include "portals/classifieds/multipubblicatore_commands.h"
#include "portals/classifieds/multipubblicatore_threads.h"
#include "portals/classifieds/tessivarno_codes.h"
#include "portals/classifieds/tessivarno_commands.h"
#include "portals/classifieds/tessivarno_status.h"
#include "publishing/ad_status.h"
#include "publishing/connector_table.h"
#include "publishing/publish_queue.h"
#include "publishing/widget_helpers.h"

namespace {

// Starts from EmptyPortalConnector, fills the slots this portal serves and moves the result into
// the connector table. Registration comes last because the local object is moved from and must not
// be used after it.
void RegisterMultipubblicatore() {
  PortalConnector connector = EmptyPortalConnector("multipubblicatore");
  connector.Limit = [] { return 5; };
  connector.Routes = {PublishRoute{{}, MultipubblicatoreStartPublishJob}};
  connector.EnqueueAds = MultipubblicatoreEnqueueAds;
  connector.VerifyAll = [](const VerifyRequest& request) { return MultipubblicatoreVerifyAll(request.Silent); };
  connector.DeleteSelected = [](const DeleteRequest& request) {
    // Items named in the request set the count; without them the ticked rows of the list are
    // counted. Three named items give 3, whatever is ticked. The number is used for the wording of
    // the confirmation question.
    MultipubblicatoreDeleteSelected(request.Items.empty() ? CountCheckedItems(request.Lista) : static_cast<int>(request.Items.size()), request.Silent, request.Lista);
  };
  connector.GetListingId = ReadAdWebId;
  connector.PublicationUpdatesHeldId = true;
  connector.CancelJob = [](PublishJob job) {
    // The row and the ad id are read from the job itself, so a null job is left alone.
    if (job != nullptr) MultipubblicatoreSetListStatus(job->ListRow, job->AdId, AdStatus::Cancelled);
  };
  connector.AutoSync = [] { return false; };
  connector.SendTargets = MultipubblicatoreSendTargets();
  connector.SendFromDialog = MultipubblicatoreSendFromDialog;
  connector.Services.StartTEliminaAnnunciMultipubblicatore = StartTEliminaAnnunciMultipubblicatore;
  RegisterPortalConnector(std::move(connector));
}

void RegisterTessivarno() {
  PortalConnector connector = EmptyPortalConnector("tessivarno");
  connector.GetListingId = TessivarnoGetAdId;
  connector.PreviewUrl = [](const std::string& ad_id) {
    std::string address;
    // The address comes back through the second argument; it starts empty and is returned as the
    // call leaves it.
    TessivarnoPreviewUrl(ad_id, address);
    return address;
  };
  connector.Services.TessivarnoCategoryId = TessivarnoCategoryIdOf;
  // The floor keeps the limit at one or more: a stored 0 or -3 gives 1, while 4 stays 4. It is
  // applied before the value is narrowed to int.
  connector.Limit = [] { return static_cast<int>(std::max<long long>(1, SettingNumber("NewMaxMultiplo", 1))); };
  connector.Routes = {PublishRoute{{}, TessivarnoStartPublishJob}};
  connector.EnqueueAds = TessivarnoEnqueueAds;
  connector.VerifyAll = TessivarnoVerifyAll;
  connector.DeleteSelected = TessivarnoDeleteSelected;
  connector.Services.StartTEliminaAnnunciotessivarno = StartTEliminaAnnunciotessivarno;
  connector.Services.StartTtessivarno_Registrazione = [](const std::string& email, const std::string& password,
                                                         const std::string& phone, const std::string& seller,
                                                         const std::string& shop_name) {
    // The service slot has no dialog parameter, so registrations started through it run with a
    // null dialog.
    StartTtessivarno_Registrazione(email, password, phone, seller, shop_name, nullptr);
  };
  RegisterPortalConnector(std::move(connector));
}

// The publication queue has no AAAnnunci branch: no enqueue slot, no publish route.
void RegisterAAAnnunci() {
  PortalConnector connector = EmptyPortalConnector("aaannunci");
  connector.VerifyAll = [](const VerifyRequest& request) { return AAAnnunciVerifyAll(request.Silent); };
  connector.DeleteSelected = [](const DeleteRequest& request) {
    // An empty request passes the number of ticked rows; a request naming 2 items passes 2.
    AAAnnunciDeleteSelected(request.Items.empty() ? CountCheckedItems(request.Lista) : static_cast<int>(request.Items.size()),
                            request.Silent, request.Lista);
  };
  connector.Services.AAAnnunciFillCities = AAAnnunciFillCities;
  RegisterPortalConnector(std::move(connector));
}

}  // namespace

// Each call builds its own connector under its own tag and shares no data with the others.
void InstallClassifieds() {
  RegisterTessivarno();
  RegisterAAAnnunci();
  RegisterMultipubblicatore();
}
