#pragma once
// The main window's portal commands, routed by CurrentPortal to the registered connector.
// Each acts on the checked rows of Lista, handed in as items; the main window's handlers
// of the same names call these.
#include <string>
#include <vector>

#include "publishing/my_item.h"

class QTreeWidget;

// "4 - Pubblica annunci online": new publication with photos, delay 0, asking first, counted
// in the monthly total.
void PubblicazioneImmediataClick(const std::vector<TMyItem>& items);
// "Di 15 minuti" ... "Di 24 ore": the same with the delay of the menu item.
void Di15minuti1Click(const std::vector<TMyItem>& items, int delay_seconds);
// "Aggiorna dettagli annuncio" / "Aggiorna dettagli e foto dell'annuncio", after the
// command's own question: silent updates on the portal in use and on every portal whose
// auto-sync option is on.
void Aggiornadettagliannuncio1Click(const std::vector<TMyItem>& items);
void Aggiornadettagliefotodellannuncio1Click(const std::vector<TMyItem>& items);
// "Aggiorna su Multigestionale Motori" (with_photos false) and "(con foto)", after their own
// question: silent updates counted in the monthly total, 1200 s in the queue.
void AggiornaSuMultigestionaleMotori(const std::vector<TMyItem>& items, bool with_photos);
// "$ - Verifica le tariffe di pubblicazione" (eBay, asking first).
void VerificaTariffePubblicazione(const std::vector<TMyItem>& items);
// Facebook page and personal profile posts.
void Pubblicasullapaginafacebookdellazienda1Click(const std::vector<TMyItem>& items);
void Pubblicasulprofilopersonale1Click(const std::vector<TMyItem>& items);
// "1 - Verifica tutti gli annunci     [F1]": not silent, not scheduled, the group filter's
// text, every ad. True when the portal's verify run was started. On MultigestionaleMotori
// with Subito_PrendiDettagli the Subito listing cache is emptied first and, once that run
// started, Subito's verify run follows (silent).
bool Verificatuttigliannunci1Click(const std::string& group = {});
// Delete command of the portal in use; "Non hai selezionato nessun annuncio da eliminare!"
// when nothing is checked (Marketplace excepted).
void EliminaAnnuncio(bool silent, bool archive, const std::vector<TMyItem>& items, QTreeWidget* lista);
// "Elimina e ripubblica".
void RimettiincimaClick(const std::vector<TMyItem>& items);
// The credential test of the portal shown.
void CheckCredentialsClick();
// TForm1.BtAnnullaTuttoClick.
void BtAnnullaTuttoClick();
