/*
 * Opens the portal importer in three ways: a full run for the portal in use, a run for the
 * selected row's ad, and a full run for one deleted ad. NoFullRunOpen stands in front of each
 * opening, so a second importer does not start beside a full run. The portal comes from the shared
 * CurrentPortal, except for the deleted ad, whose portal is fixed.
 */
#include "mainwindow/sync_commands.h"

#include <QTreeWidgetItem>

#include <string>

#include "exchange/exchange.h"
#include "platform/dialogs.h"
#include "publishing/connector_table.h"
#include "publishing/publish_queue.h"
#include "core/lookups.h"

namespace {

// False (after the refusal) while a full run's window is open.
bool NoFullRunOpen() {
  if (!ImporterFullRunOpen()) return true;
  platform::Message("Errore di protezione", "Una procedura di sincronizzazione completa è in esecuzione, attendi il termine!",
                    platform::Icon::Error);
  return false;
}

}  // namespace

void Importatuttigliannunci1Click() {
  if (NoFullRunOpen()) OpenPortalImporterFullRun(CurrentPortal);
}

void SincronizzaSoloAnnuncio(const QTreeWidgetItem* row, bool with_photos) {
  if (row == nullptr) {
    platform::Message("Attenzione", "Seleziona l'annuncio da sincronizzare!", platform::Icon::Warning);
    return;
  }
  if (!NoFullRunOpen()) return;
  // One copy of CurrentPortal serves the id look-up and the importer window, so both work on the
  // same portal.
  const std::string portal = CurrentPortal;
  const std::string ad_id = row->text(kListAdIdColumn).toStdString();
  const std::string remote_id =
      CallPortalSlot(portal, &PortalConnector::GetListingId, ConnectorSlot::GetListingId, ad_id);
  // An empty id has two meanings here: the connector has no GetListingId, which ends the command
  // quietly, or the ad has no remote id yet.
  if (remote_id.empty()) {
    if (FindPortalConnector(portal) == nullptr || !FindPortalConnector(portal)->GetListingId) return;
    platform::Message("Attenzione",
                      "Questo annuncio non risulta ancora verificato e quindi non è possibile sincronizzarlo.\r\n"
                      "Clicca con il destro, poi \"Verifica tutti gli annunci\" e riprova dopo la verifica.",
                      platform::Icon::Warning);
    return;
  }
  OpenPortalImporterOneAd(portal, row->text(0).toStdString(), remote_id, ad_id, with_photos);
}

void Riprendiunannuncioeliminatosulmultigestionalemotori1Click() {
  std::string answer;
  if (!platform::InputBox("ID annuncio eliminato", "Inserisci l'ID dell'annuncio eliminato :\r\n(Contattaci se non sai qual è)",
                          answer) ||
      answer.empty())
    return;
  if (NoFullRunOpen()) OpenPortalImporterFullRun("multigestionalemotori", answer);
}
