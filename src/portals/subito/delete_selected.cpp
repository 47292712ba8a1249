/*
 * Sorts the checked ads of a list by what the local database holds on them and treats each group
 * differently. SubitoDeleteSelected reads each ad's state first and changes no ad until the whole
 * selection is sorted. Ads without a Subito id go to ArchiveAtOnce, which starts the other
 * portals' deletions, marks the ads sold through MarkAdsSold and only then drops their rows. Ads
 * with an id are either given a note in their row or counted for SubitoDeletePublished. The import
 * window, if given, is told of the end on the cancelled path too.
 */
#include "portals/subito/delete_selected.h"

#include <QAbstractButton>
#include <QDate>
#include <QPointer>
#include <QTreeWidget>

#include <exception>

#include "core/database.h"
#include "core/settings_store.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/not_available.h"
#include "portals/subito/subito_connector.h"
#include "publishing/form_questions.h"
#include "publishing/widget_helpers.h"
#include "publishing/services.h"


namespace {

// HasSubitoId and IsCar carry meaning only when Found is true; an ad missing from the table leaves
// all three false.
struct SubitoAdState {
  bool Found = false;
  bool HasSubitoId = false;
  bool IsCar = false;
};

SubitoAdState ReadAdState(const std::string& ad_id) {
  SubitoAdState state;
  ResultTable row = Database->Query("SELECT idsubito, type FROM table_annunci WHERE id = ?", {ad_id});
  if (row.RowCount() == 0) return state;
  state.Found = true;
  state.HasSubitoId = !row.Field(0, "idsubito").empty();
  // The type is compared by its code as text, so the name stored with it plays no part.
  state.IsCar = GetItemCode(row.Field(0, "type")) == "2";
  return state;
}

bool MultigestionaleInUse() {
  return SettingChecked("Subito_UsaMultigestionaleMotori");
}

bool Confirmed(int count) {
  std::string text = count == 1 ? "Eliminare da Subito l'annuncio selezionato?"
                                 : "Eliminare da Subito i " + std::to_string(count) + " annunci selezionati?";
  Form_Questions.CreaQuestion("Conferma", text);
  return Form_Questions.Risposta == 1;
}

// Walks from the last row up, because taking a row moves the later ones down by one. With rows 0
// to 4, removing row 3 turns row 4 into row 3, which has already been looked at.
void RemoveRowsOfAds(QTreeWidget* lista, const std::vector<std::string>& ad_ids) {
  if (lista == nullptr) return;
  lista->setUpdatesEnabled(false);
  for (int row = lista->topLevelItemCount() - 1; row >= 0; --row) {
    QTreeWidgetItem* item = lista->topLevelItem(row);
    const std::string id = item->text(kListAdIdColumn).toStdString();
    for (const auto& archived : ad_ids) {
      if (archived == id) {
        // takeTopLevelItem hands over ownership, so the item is deleted here. The break matters as
        // well: if an id stood twice in ad_ids, going on would take whichever row has just moved
        // into this index.
        delete lista->takeTopLevelItem(row);
        break;
      }
    }
  }
  lista->setUpdatesEnabled(true);
}

// The main window's hook may be unset. Whatever this throws is caught in ArchiveAtOnce, so the ads
// are still marked sold.
void StartOtherPortalDeletions(const std::vector<std::string>& ad_ids) {
  if (MainWindowService().ArchiviaComeVenduti)
    MainWindowService().ArchiviaComeVenduti(ad_ids);
  else
    platform::NotAvailable("TForm1.ArchiviaComeVenduti");
}

// The other portals' deletions read the remote ids, so they start before the rows change;
// the lock is held from before them until the commit, as their threads write under it too.
void ArchiveAtOnce(QTreeWidget* lista, const std::vector<std::string>& ad_ids, bool silent) {
  bool marked = false;
  {
    DatabaseLockGuard lock;
    try {
      StartOtherPortalDeletions(ad_ids);
    } catch (const std::exception& e) {
      AddLog("Eliminazione sugli altri portali : " + std::string(e.what()));
    }
    // Has its own try block, so a failure on the other portals is logged and does not stop the
    // archiving. marked turns true only after MarkAdsSold has returned, that is, after the commit.
    try {
      MarkAdsSold(ad_ids);
      marked = true;
    } catch (const std::exception& e) {
      AddLog("Archiviazione annunci non riuscita : " + std::string(e.what()));
    }
  }
  // The rows stay when nothing was committed, so the list still matches the database. This warning
  // comes before the test of silent and therefore appears in silent runs too. The lock has been
  // released by now and is not held while the message is open.
  if (!marked) {
    platform::Message("Attenzione",
                      "Impossibile archiviare come venduti gli annunci selezionati: il database non è stato modificato.",
                      platform::Icon::Warning);
    return;
  }
  RemoveRowsOfAds(lista, ad_ids);
  if (MainWindowService().RefreshListCaption) MainWindowService().RefreshListCaption();
  if (silent) return;
  const size_t n = ad_ids.size();
  platform::Message("Informazione",
                    n == 1 ? "L'annuncio non era pubblicato su Subito: è stato archiviato come venduto."
                           : std::to_string(n) + " annunci non erano pubblicati su Subito: sono stati archiviati come "
                                                 "venduti.",
                    platform::Icon::Information);
}

void ReleaseFullImportWindow(const std::shared_ptr<FullImportResultWindow>& window) {
  if (window) window->DeleteRunEnded();
}

}  // namespace

// The date is taken once, so all ads of a call share it even if midnight passes meanwhile. An id
// without a row changes nothing and is no error.
void MarkAdsSold(const std::vector<std::string>& ad_ids) {
  const std::string today = DateToDbText(QDate::currentDate());
  RunInTransaction(*Database, [&] {
    for (const auto& id : ad_ids) {
      Database->Execute("DELETE FROM table_bordo WHERE idannuncio = ?", {id});
      Database->Execute(
          "UPDATE table_annunci SET datavendita = ?, autoup = '0', preferito = '0', locked = '0' WHERE id = ?",
          {today, id});
    }
  });
}

void SubitoDeleteSelected(bool silent, QTreeWidget* lista, bool erase,
                          std::shared_ptr<FullImportResultWindow> full_import_window, int mode) {
  (void)erase;  // only the deletion on Subito itself archives afterwards
  (void)mode;
  const std::shared_ptr<FullImportResultWindow>& window = full_import_window;
  std::vector<TMyItem> items = GetCheckedAds(lista);
  // An empty selection ends here without a question, and silent skips the question by
  // short-circuit.
  if (items.empty() || (!silent && !Confirmed(static_cast<int>(items.size())))) {
    ReleaseFullImportWindow(window);
    return;
  }

  const bool multigestionale = MultigestionaleInUse();
  std::vector<std::string> archive_now;
  int on_subito = 0;
  for (const auto& item : items) {
    // Each ad has its own try block, so one that cannot be read is logged and the others still go
    // on.
    try {
      SubitoAdState state = ReadAdState(item.AdId);
      if (!state.Found) continue;
      if (!state.HasSubitoId) {
        archive_now.push_back(item.AdId);
      } else if (multigestionale && state.IsCar) {
        // item.Row is still right at this point, because rows are removed only after the loop.
        if (QTreeWidgetItem* row = lista->topLevelItem(item.Row))
          row->setText(kListStatusColumn, QString::fromUtf8(kMultigestionaleRequiredText));
      } else {
        ++on_subito;
      }
    } catch (const std::exception& e) {
      AddLog("Eliminazione Subito, annuncio " + item.AdId + " : " + e.what());
    }
  }

  // With five checked ads, two without a Subito id, one car held back by the setting and two
  // others with an id, two are archived here and SubitoDeletePublished gets 2.
  if (!archive_now.empty()) ArchiveAtOnce(lista, archive_now, silent);
  if (on_subito > 0) SubitoDeletePublished(on_subito);
  ReleaseFullImportWindow(window);
}
