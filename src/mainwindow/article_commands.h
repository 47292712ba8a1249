#pragma once
// The main window's article commands "Nuovo", "Modifica", "Elimina", "Opzioni", and the list
// helpers shared by the article commands. They take the list view and the main window; what
// the main window derives from the list is refreshed through ListChanged.
#include <functional>
#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// Called after a command changed the database and patched the list in place (rows removed,
// cells rewritten); may be empty.
using ListChanged = std::function<void()>;

// TForm1.BtNuovoAnnuncioClick: a new ad's editor (nothing while the wait window is shown).
void BtNuovoAnnuncioClick(QWidget* main_window);
// TForm1.BtModificaAnnuncioClick: ModificaAnnuncio on the first selected row, if any.
void BtModificaAnnuncioClick(QTreeWidget* lista, QWidget* main_window);
// TForm1.ModificaAnnuncio: the row's ad editor brought to the front, or a new one.
void ModificaAnnuncio(QTreeWidgetItem* row, QWidget* main_window);
// TForm1.BtEliminaClick: deletes the checked ads from every per-ad table in one transaction,
// after TForm_Eraser's confirmation; the portals' deletions start once it committed.
void BtEliminaClick(QTreeWidget* lista, const ListChanged& changed = {});
// TForm1.BtOpzioniClick: shows the options dialog.
void BtOpzioniClick();

// --- shared by the article commands --------------------------------------------------------

// The first selected row in row order; nullptr when none.
QTreeWidgetItem* FirstSelectedRow(const QTreeWidget* lista);
// The first selected row; without one says kChooseAnAd and gives nullptr.
QTreeWidgetItem* SelectedRowOrSay(const QTreeWidget* lista);
inline constexpr const char* kChooseAnAd = "Seleziona un annuncio!";
// The photo viewer asked for an ad without photos.
inline constexpr const char* kNoPhotosToShow = "Questo annuncio non ha foto da mostrare.";
// Ad ids of the checked rows from the last row to the first.
std::vector<std::string> CheckedIdsBottomUp(const QTreeWidget* lista);
// Removes the rows of these ads from the list view (updates suspended meanwhile).
void RemoveRowsOfAds(QTreeWidget* lista, const std::vector<std::string>& ad_ids);
// First column caption: "Titolo (Annunci : n - Attivi : a - Altri : o)".
void UpdateListCaption(QTreeWidget* lista);

// DatabaseLock taken once without waiting (the busy message when it is not); released at the
// end of the scope or by Release().
class OneTryDatabaseLock {
 public:
  OneTryDatabaseLock();
  ~OneTryDatabaseLock();
  OneTryDatabaseLock(const OneTryDatabaseLock&) = delete;
  OneTryDatabaseLock& operator=(const OneTryDatabaseLock&) = delete;
  bool Taken() const { return taken_; }
  void Release();

 private:
  bool taken_ = false;
};
