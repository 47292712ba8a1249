#include "publishing/command_routing.h"

#include "platform/dialogs.h"
#include "platform/not_available.h"
#include "publishing/publish_queue.h"

namespace {

constexpr const char* kAllPartners = ";bakeca;repubblica;bachecacase;bancadellecase;bilocale;ricambipro;";

// The connector of the portal in use, or nullptr after the not-available notice.
const PortalConnector* CurrentConnector(const char* command) {
  const PortalConnector* connector = FindPortalConnector(CurrentPortal);
  if (connector == nullptr) platform::NotAvailable(std::string(command) + " " + CurrentPortal);
  return connector;
}

void Enqueue(const PortalConnector& connector, EnqueueRequest request) {
  if (!connector.EnqueueAds) {
    platform::NotAvailable("EnqueueAds " + connector.PortalTag);
    return;
  }
  if (connector.PortalTag == "multipubblicatore" && request.PartnerList.empty())
    request.PartnerList = kAllPartners;
  connector.EnqueueAds(request);
}

// Hands the request to one portal's enqueue routine; the not-available notice without a connector.
void EnqueueOnPortal(const char* tag, const char* entry_point, const EnqueueRequest& request) {
  const PortalConnector* connector = FindPortalConnector(tag);
  if (connector == nullptr) {
    platform::NotAvailable(entry_point);
    return;
  }
  Enqueue(*connector, request);
}

void Publish(const std::vector<TMyItem>& items, int delay_seconds, bool page_mode, bool profile_mode,
             const char* command) {
  const PortalConnector* connector = CurrentConnector(command);
  if (connector == nullptr) return;
  EnqueueRequest request;
  request.Items = items;
  request.DelaySeconds = delay_seconds;
  request.Silent = false;
  request.IsUpdate = false;
  request.WithPhotos = true;
  request.EbayMode = "PUBBLICAZIONE";
  request.PageMode = page_mode;
  request.ProfileMode = profile_mode;
  Enqueue(*connector, request);
}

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
    if (!shown && !(connector->AutoSync && connector->AutoSync())) continue;
    routed = routed || shown;
    Enqueue(*connector, request);
  }
  if (!routed && FindPortalConnector(CurrentPortal) == nullptr)
    platform::NotAvailable("Aggiornamento " + CurrentPortal);
}

}  // namespace

void PubblicazioneImmediataClick(const std::vector<TMyItem>& items) {
  Publish(items, 0, false, false, "PubblicazioneImmediataClick");
}

void Di15minuti1Click(const std::vector<TMyItem>& items, int delay_seconds) {
  Publish(items, delay_seconds < 0 ? 0 : delay_seconds, false, false, "Di15minuti1Click");
}

void Aggiornadettagliannuncio1Click(const std::vector<TMyItem>& items) { UpdateEverywhere(items, false); }

void Aggiornadettagliefotodellannuncio1Click(const std::vector<TMyItem>& items) { UpdateEverywhere(items, true); }

void AggiornaSuMultigestionaleMotori(const std::vector<TMyItem>& items, bool with_photos) {
  EnqueueRequest request;
  request.Items = items;
  request.Silent = true;
  request.IsUpdate = true;
  request.WithPhotos = with_photos;
  EnqueueOnPortal("multigestionalemotori", "MultigestionaleMotoriEnqueueAds", request);
}

void VerificaTariffePubblicazione(const std::vector<TMyItem>& items) {
  EnqueueRequest request;
  request.Items = items;
  request.Silent = false;
  request.EbayMode = "ONLYFEES";
  EnqueueOnPortal("ebay", "EbayEnqueueAds", request);
}

void Pubblicasullapaginafacebookdellazienda1Click(const std::vector<TMyItem>& items) {
  EnqueueRequest request;
  request.Items = items;
  request.PageMode = true;
  EnqueueOnPortal("marketplace", "MarketplaceEnqueueAds", request);
}

void Pubblicasulprofilopersonale1Click(const std::vector<TMyItem>& items) {
  EnqueueRequest request;
  request.Items = items;
  request.PageMode = true;
  request.ProfileMode = true;
  EnqueueOnPortal("marketplace", "MarketplaceEnqueueAds", request);
}

void Verificatuttigliannunci1Click() {
  const PortalConnector* connector = CurrentConnector("Verificatuttigliannunci1Click");
  if (connector == nullptr) return;
  if (!connector->VerifyAll) {
    platform::NotAvailable("VerifyAll " + connector->PortalTag);
    return;
  }
  connector->VerifyAll(false);
}

void EliminaAnnuncio(bool silent, bool archive, const std::vector<TMyItem>& items, QTreeWidget* lista) {
  if (items.empty() && CurrentPortal != "marketplace") {
    platform::Message("Attenzione", "Non hai selezionato nessun annuncio da eliminare!", platform::Icon::Warning);
    return;
  }
  const PortalConnector* connector = CurrentConnector("EliminaAnnuncio");
  if (connector == nullptr) return;
  if (!connector->DeleteSelected) {
    platform::NotAvailable("DeleteSelected " + connector->PortalTag);
    return;
  }
  DeleteRequest request;
  request.Silent = silent;
  request.Archive = archive;
  request.Items = items;
  request.Lista = lista;
  connector->DeleteSelected(request);
}

void RimettiincimaClick(const std::vector<TMyItem>& items) {
  const PortalConnector* connector = FindPortalConnector("multigestionalemotori");
  if (connector == nullptr || !connector->Republish) {
    platform::NotAvailable("MultigestionaleMotoriRepublish");
    return;
  }
  connector->Republish(items);
}

void CheckCredentialsClick() {
  const PortalConnector* connector = CurrentConnector("CheckCredentials");
  if (connector == nullptr) return;
  if (!connector->CheckCredentials) {
    platform::NotAvailable("CheckCredentials " + connector->PortalTag);
    return;
  }
  connector->CheckCredentials();
}

void BtAnnullaTuttoClick() { AnnullaTutto(); }
