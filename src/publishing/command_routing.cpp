/*
 * Turns the main window's commands into request structs and hands them to portal connectors.
 * Publications, updates, the fee check and the Facebook posts all end in Enqueue, which calls the
 * connector's EnqueueAds slot; verify, delete, republish and credential commands go through
 * CallPortalSlot. Some commands follow CurrentPortal, while others name a fixed portal whatever is
 * shown. A slot nobody filled ends in the not-available notice, so the callers here need no check
 * of their own for it.
 */
#include "publishing/command_routing.h"

#include "core/settings_store.h"
#include "platform/dialogs.h"
#include "platform/not_available.h"
#include "publishing/listing_cache.h"
#include "publishing/publish_queue.h"

namespace {

// "Aggiorna su Multigestionale Motori": the update waits 20 minutes in the queue.
constexpr int kMultigestionaleUpdateDelaySeconds = 1200;

constexpr const char* kAllPartners = ";bakeca;repubblica;bachecacase;bancadellecase;bilocale;ricambipro;";

// The entry of the portal in use, or nullptr after the not-available notice.
const PortalConnector* CurrentConnector(ConnectorSlot slot) {
  const PortalConnector* connector = FindPortalConnector(CurrentPortal);
  if (connector == nullptr) platform::NotAvailable(SlotName(CurrentPortal, slot));
  return connector;
}

// Takes the request by value: UpdateEverywhere passes one request to several portals, and the
// partner list filled in here must not travel on to the next one. A list the caller already set is
// kept.
void Enqueue(const PortalConnector& connector, EnqueueRequest request) {
  if (connector.PortalTag == "multipubblicatore" && request.PartnerList.empty())
    request.PartnerList = kAllPartners;
  CallSlot(connector.EnqueueAds, SlotName(connector.PortalTag, ConnectorSlot::EnqueueAds), request);
}

// Hands the request to one portal's enqueue routine; the not-available notice without a connector.
void EnqueueOnPortal(const char* tag, const EnqueueRequest& request) { Enqueue(ConnectorEntry(tag), request); }

void Publish(const std::vector<TMyItem>& items, int delay_seconds, bool page_mode, bool profile_mode) {
  // Stops here only when the portal has no entry at all. An entry with an empty EnqueueAds slot
  // passes this test and gets its notice from CallSlot.
  const PortalConnector* connector = CurrentConnector(ConnectorSlot::EnqueueAds);
  if (connector == nullptr) return;
  EnqueueRequest request;
  request.Items = items;
  request.DelaySeconds = delay_seconds;
  request.Silent = false;
  request.IsUpdate = false;
  request.WithPhotos = true;
  request.EbayMode = "PUBBLICAZIONE";
  request.CountInMonthlyTotal = true;
  request.PageMode = page_mode;
  request.ProfileMode = profile_mode;
  Enqueue(*connector, request);
}

// Queues the same silent update on the portal shown and on each registered portal whose AutoSync
// answers true. With "subito" shown and AutoSync on for "ebay" only, the request goes to those
// two, in the dispatcher's order.
void UpdateEverywhere(const std::vector<TMyItem>& items, bool with_photos) {
  EnqueueRequest request;
  request.Items = items;
  request.Silent = true;
  request.IsUpdate = true;
  request.WithPhotos = with_photos;
  request.EbayMode = "AGGIORNAMENTO";
  bool routed = false;
  for (const auto& tag : DispatchPortalOrder()) {
    const PortalConnector* connector = FindPortalConnector(tag);
    if (connector == nullptr) continue;
    bool shown = tag == CurrentPortal;
    // An unset AutoSync counts as off; the portal shown is never asked for it.
    if (!shown && !(connector->AutoSync && connector->AutoSync())) continue;
    routed = routed || shown;
    Enqueue(*connector, request);
  }
  // The loop silently skips portals without an entry, so a missing connector for the portal shown
  // is reported here, once, after the others have been served.
  if (!routed && FindPortalConnector(CurrentPortal) == nullptr)
    platform::NotAvailable(SlotName(CurrentPortal, ConnectorSlot::EnqueueAds));
}

}  // namespace

void PubblicazioneImmediataClick(const std::vector<TMyItem>& items) {
  Publish(items, 0, false, false);
}

void Di15minuti1Click(const std::vector<TMyItem>& items, int delay_seconds) {
  // A negative delay becomes 0, which queues like the immediate publication; 900 stays 900.
  Publish(items, delay_seconds < 0 ? 0 : delay_seconds, false, false);
}

void Aggiornadettagliannuncio1Click(const std::vector<TMyItem>& items) { UpdateEverywhere(items, false); }

void Aggiornadettagliefotodellannuncio1Click(const std::vector<TMyItem>& items) { UpdateEverywhere(items, true); }

void AggiornaSuMultigestionaleMotori(const std::vector<TMyItem>& items, bool with_photos) {
  EnqueueRequest request;
  request.Items = items;
  request.DelaySeconds = kMultigestionaleUpdateDelaySeconds;
  request.Silent = true;
  request.IsUpdate = true;
  request.WithPhotos = with_photos;
  request.CountInMonthlyTotal = true;
  EnqueueOnPortal("multigestionalemotori", request);
}

void VerificaTariffePubblicazione(const std::vector<TMyItem>& items) {
  EnqueueRequest request;
  request.Items = items;
  request.Silent = false;
  // This mode string is what marks the request as a fee check; IsUpdate, WithPhotos and the
  // monthly count keep their defaults.
  request.EbayMode = "ONLYFEES";
  EnqueueOnPortal("ebay", request);
}

void Pubblicasullapaginafacebookdellazienda1Click(const std::vector<TMyItem>& items) {
  EnqueueRequest request;
  request.Items = items;
  request.PageMode = true;
  EnqueueOnPortal("marketplace", request);
}

void Pubblicasulprofilopersonale1Click(const std::vector<TMyItem>& items) {
  EnqueueRequest request;
  request.Items = items;
  request.PageMode = true;
  // Set on top of PageMode: the page post sends PageMode alone, so ProfileMode is what tells the
  // two requests apart.
  request.ProfileMode = true;
  EnqueueOnPortal("marketplace", request);
}

bool Verificatuttigliannunci1Click(const std::string& group) {
  VerifyRequest request;
  request.Silent = false;
  request.Scheduled = false;
  request.Group = group;
  request.LastN = -1;
  // MultigestionaleMotori with Subito's details: the Subito verify runs beside it and fills
  // the Subito listing afresh.
  const bool with_subito = CurrentPortal == "multigestionalemotori" && SettingChecked(SettingKey::Subito_PrendiDettagli);
  // Emptied before either run starts, so that the Subito run cannot have its fresh entries wiped.
  // It stays empty when the main run then fails to start.
  if (with_subito) SubitoListingCache.Reset();
  const bool started =
      CallPortalSlot(CurrentPortal, &PortalConnector::VerifyAll, ConnectorSlot::VerifyAll, request);
  // Subito's run depends on the main one having started, and its own result is dropped: the return
  // value speaks for the portal shown only.
  if (started && with_subito) {
    VerifyRequest subito;
    subito.Silent = true;
    CallPortalSlot("subito", &PortalConnector::VerifyAll, ConnectorSlot::VerifyAll, subito);
  }
  return started;
}

void EliminaAnnuncio(bool silent, bool archive, const std::vector<TMyItem>& items, QTreeWidget* lista) {
  // Marketplace is let through with an empty selection, so its DeleteSelected routine must cope
  // with a request that has no Items.
  if (items.empty() && CurrentPortal != "marketplace") {
    platform::Message("Attenzione", "Non hai selezionato nessun annuncio da eliminare!", platform::Icon::Warning);
    return;
  }
  DeleteRequest request;
  request.Silent = silent;
  request.Archive = archive;
  request.Items = items;
  request.Lista = lista;
  CallPortalSlot(CurrentPortal, &PortalConnector::DeleteSelected, ConnectorSlot::DeleteSelected, request);
}

void RimettiincimaClick(const std::vector<TMyItem>& items) {
  // Goes to this portal even when CurrentPortal is another one.
  CallPortalSlot("multigestionalemotori", &PortalConnector::Republish, ConnectorSlot::Republish, items);
}

void CheckCredentialsClick() {
  CallPortalSlot(CurrentPortal, &PortalConnector::CheckCredentials, ConnectorSlot::CheckCredentials);
}

void BtAnnullaTuttoClick() { AnnullaTutto(); }
