// The MultigestionaleMotori entry of the connector table.
#include "core/settings_store.h"
#include "portals/vehicles/multigestionale_protocol.h"
#include "portals/vehicles/multigestionale_threads.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"

void InstallMultigestionaleMotori() {
  PortalConnector connector;
  connector.PortalTag = kMgmPortalTag;
  connector.PublishClasses = {"TPubblicaAnnunciomultigestionalemotori"};
  connector.Routes = {PublishRoute{{}, MultigestionaleMotoriStartPublishJob}};
  connector.EnqueueAds = [](const EnqueueRequest& r) {
    MultigestionaleMotoriEnqueueAds(r.Items, r.DelaySeconds, r.Silent, r.IsUpdate, r.WithPhotos,
                                    r.CountInMonthlyTotal);
  };
  connector.VerifyAll = [](bool silent) { MultigestionaleMotoriVerifyAll(silent, false, "", -1); };
  connector.DeleteSelected = [](const DeleteRequest& r) {
    MultigestionaleMotoriDeleteSelected(r.Silent, r.Items, r.Archive, false);
  };
  connector.Republish = [](const std::vector<TMyItem>& items) { MultigestionaleMotoriRepublish(false, items); };
  connector.ScheduledRun = [](const std::string& group, int last_n) {
    if (SettingChecked("Subito_UsaMultigestionaleMotori")) MultigestionaleMotoriVerifyAll(true, true, group, last_n);
  };
  RegisterPortalConnector(std::move(connector));
  if (!MainWindowService().ControllaAutoUpProgrammazioneMultigestionaleMotori)
    MainWindowService().ControllaAutoUpProgrammazioneMultigestionaleMotori = ControllaAutoUpProgrammazioneMultigestionaleMotori;
}
