#pragma once
// The main window's commands that open the portal importer window.
class QTreeWidgetItem;

// "Sincronizza gli annunci dal portale selezionato": a full run for the portal in use.
void Importatuttigliannunci1Click();
// "Sincronizza solo l'annuncio selezionato": the selected row's ad, with or without photos.
void SincronizzaSoloAnnuncio(const QTreeWidgetItem* row, bool with_photos);
// "Importa un annuncio eliminato su Multigestionalemotori": a full run that takes back the
// deleted ad whose id the user gives.
void Riprendiunannuncioeliminatosulmultigestionalemotori1Click();
