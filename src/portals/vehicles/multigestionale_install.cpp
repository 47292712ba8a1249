// The MultigestionaleMotori entry of the connector table.
#include "core/settings_store.h"
#include "portals/vehicles/multigestionale_catalogue.h"
#include "portals/vehicles/multigestionale_import.h"
#include "portals/vehicles/multigestionale_protocol.h"
#include "portals/vehicles/multigestionale_threads.h"
#include "core/ad_status.h"
#include "publishing/connector_table.h"
#include "publishing/services.h"

void InstallMultigestionaleMotori() {
  PortalConnector connector = EmptyPortalConnector(kMgmPortalTag);
  connector.Routes = {PublishRoute{{}, MultigestionaleMotoriStartPublishJob}};
  connector.EnqueueAds = [](const EnqueueRequest& r) {
    MultigestionaleMotoriEnqueueAds(r.Items, r.DelaySeconds, r.Silent, r.IsUpdate, r.WithPhotos,
                                    r.CountInMonthlyTotal);
  };
  connector.VerifyAll = [](const VerifyRequest& r) {
    return MultigestionaleMotoriVerifyAll(r.Silent, r.Scheduled, r.Group, r.LastN);
  };
  connector.DeleteSelected = [](const DeleteRequest& r) {
    MultigestionaleMotoriDeleteSelected(r.Silent, r.Items, r.Archive, r.Republish, r.ImportResultWindow);
  };
  connector.Republish = [](const std::vector<TMyItem>& items) { MultigestionaleMotoriRepublish(false, items); };
  // A job dropped from the queue never changed the status table: only its row is told.
  connector.CancelJob = [](PublishJob job) {
    MgmShowInRow(job->ListRow, job->AdId, kMgmStatusColumn, AdStatus::Cancelled);
  };
  connector.ImportStart = MultigestionaleMotoriImportStart;
  connector.Services.MultigestionaleMotoriFetchVehicleData = MultigestionaleMotoriFetchVehicleData;
  connector.GetListingId = MultigestionaleMotoriGetAdId;
  connector.IsAdActive = MultigestionaleMotoriIsAdActive;
  // The enqueue's MultigestionaleMotoriIsAdActive alone tells whether the ad is online: an ad
  // that holds an id the last verify did not find ("In revisione o non attivo") is published
  // again, not refused for that id (a failed delete keeps the ad "Attivo", so it is skipped).
  connector.PublicationUpdatesHeldId = true;
  connector.ScheduledRun = [](const ScheduledRunRequest& r) {
    if (SettingChecked(SettingKey::Subito_UsaMultigestionaleMotori)) MultigestionaleMotoriVerifyAll(true, true, r.Group, r.LastN);
  };
  connector.Services.PickOtherTitle = PickOtherTitle;
  connector.Services.ControllaAutoUpProgrammazioneMultigestionaleMotori =
      ControllaAutoUpProgrammazioneMultigestionaleMotori;
  RegisterPortalConnector(std::move(connector));
  if (!MainWindowService().ControllaAutoUpProgrammazioneMultigestionaleMotori)
    MainWindowService().ControllaAutoUpProgrammazioneMultigestionaleMotori =
        ControllaAutoUpProgrammazioneMultigestionaleMotori;
}
