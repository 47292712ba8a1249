#pragma once
// "Archivia come venduto" and TForm1.ArchiviaComeVenduti, the step that starts the portals'
// deletions for archived or deleted ads.
#include <string>
#include <vector>

#include "core/lookups.h"
#include "mainwindow/article_commands.h"

class QTreeWidget;

// The remote ids of the ads, per portal whose automatic synchronisation is on.
struct PortalDeletes {
  std::string Multipubblicatore;  // web ids, each followed by ","
  std::string Marketplace;        // ad ids, each followed by CR LF
  std::vector<TMyItem> Tessivarno, AutoScout24, SitoWeb, Ebay;
  bool Empty() const;
};

// Reads the remote ids now (before the rows change). A failing look-up ends the collection;
// what was collected so far is kept.
PortalDeletes CollectPortalDeletes(const std::vector<std::string>& ad_ids);
// Starts the delete run of each portal with something to delete, each with its panel.
void StartPortalDeletes(PortalDeletes deletes);
// TForm1.ArchiviaComeVenduti: CollectPortalDeletes, then StartPortalDeletes.
void ArchiviaComeVenduti(const std::vector<std::string>& ad_ids);
// Points the Subito room's ArchiviaComeVendutiHook at ArchiviaComeVenduti (start-up).
void InstallArchiviaComeVendutiHook();

// Marks the ads sold in one transaction (caller holds DatabaseLock or lets it be polled):
// datavendita today, autoup, preferito, locked "0", table_bordo row deleted. Remote ids stay
// until each portal confirms its deletion. Throws DbError, nothing changed, on failure.
void ArchiveAdsAsSold(const std::vector<std::string>& ad_ids, const std::string& today);

// TForm1.Segnacomevenduto1Click ("Archivia come venduto     [F12]") for the checked rows.
void Segnacomevenduto1Click(QTreeWidget* lista, const ListChanged& changed = {});
