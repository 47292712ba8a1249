/*
 * Describes Subito to the publishing engine as a table of functions, filled once and handed over.
 * Commands whose signature fits are entered directly; the others go through small lambdas that
 * unpack the request.
 */
#include "portals/subito/subito_connector.h"

#include <utility>

#include "portals/subito/delete_selected.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"

// The placeholders of what is not built yet are in subito_not_built.cpp.
void RegisterSubitoConnector() {
  PortalConnector connector;
  connector.PortalTag = "subito";
  connector.PublishClasses = {"TPubblicaAnnuncioSubito"};
  connector.Routes = {PublishRoute{{}, SubitoDropJob}};
  connector.EnqueueAds = SubitoEnqueueAds;
  connector.VerifyAll = [](const VerifyRequest& request) { return SubitoVerifyAll(request.Silent); };
  // The order of arguments matters: the request's Archive flag arrives as the parameter called
  // erase.
  connector.DeleteSelected = [](const DeleteRequest& request) {
    SubitoDeleteSelected(request.Silent, request.Lista, request.Archive, request.ImportResultWindow, request.Mode);
  };
  connector.CheckCredentials = SubitoCheckCredentials;
  connector.ImportStart = [](const ImportRequest& r) {
    SubitoImportStart(r.UpdateDetails, r.DownloadPhotos, r.Group, r.RemoteId, r.FewestAdsGroup, r.Window,
                      r.StartFrom, r.Flag);
  };
  // The connector is moved, so it must be complete by this line; later assignments to the local
  // object would not reach the engine.
  RegisterPortalConnector(std::move(connector));
}
