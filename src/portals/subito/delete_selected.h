#pragma once
// SubitoDeleteSelected: the Subito delete command for the checked rows of a list view.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTreeWidget;
class FullImportResultWindow;


// Row note of a car ad with a Subito id while MultigestionaleMotori is in use.
inline constexpr const char* kMultigestionaleRequiredText = "Errore : Devi selezionare MultigestionaleMotori per eliminare!";

// silent: no confirmation. lista: the list view whose checked rows are taken (ad id in
// sub-item 8). erase: archive once deleted from Subito. full_import_window: the full-import
// result window (told when the run ended) or nullptr. The other portals' deletions run
// through MainWindowService().ArchiviaComeVenduti before the ads are marked sold.
// Ads without a Subito id are archived as sold at once and their rows leave the list.
void SubitoDeleteSelected(bool silent, QTreeWidget* lista, bool erase,
                          std::shared_ptr<FullImportResultWindow> full_import_window, int mode);

// Marks the ads sold in one transaction under DatabaseLock: datavendita today, autoup,
// preferito, locked "0", table_bordo row deleted. Remote ids stay until each portal confirms
// its deletion. Throws DbError (nothing changed) on failure.
void MarkAdsSold(const std::vector<std::string>& ad_ids);
