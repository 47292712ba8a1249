/*
 * Carries out the new, edit, delete and options commands on a Qt tree list, where each top-level
 * row carries its ad id as text in kListAdIdColumn. Editing follows the selected row, while
 * deleting follows the checked rows, so the two can concern different ads. Opening an editor is
 * wrapped in a notice panel that is shown before and hidden after. Deleting runs in a fixed order:
 * confirmation, database lock, one transaction, unlock, portal deletions, then the list is patched
 * in place. Exceptions derived from std::exception end up in the log instead of reaching the
 * caller.
 */
#include "mainwindow/article_commands.h"

#include <QLabel>
#include <QTreeWidget>

#include <algorithm>
#include <exception>

#include "core/database.h"
#include "startup/form_nag.h"
#include "options/form_opzioni.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/schema.h"
#include "editor/editor.h"
#include "mainwindow/form_eraser.h"
#include "mainwindow/sold_commands.h"
#include "platform/dialogs.h"
#include "publishing/publish_queue.h"
#include "publishing/widget_helpers.h"

namespace {

// Finds the label by its object name among the window's children; without a window or such a label
// the command simply runs with no notice.
void ShowNotice(QWidget* main_window, const char* text) {
  if (main_window == nullptr) return;
  if (auto* panel = main_window->findChild<QLabel*>("PanelAvviso")) {
    panel->setText(QString::fromUtf8(text));
    panel->show();
    panel->raise();
    // Paints at once: the caller goes straight on to open the editor, so a normal queued paint
    // would wait for the event loop.
    panel->repaint();
  }
}

void HideNotice(QWidget* main_window) {
  if (main_window == nullptr) return;
  if (auto* panel = main_window->findChild<QLabel*>("PanelAvviso")) panel->hide();
}

std::string DeleteQuestion(int checked) {
  const std::string reminder =
      "\r\nRicorda che questa operazione rimuove l'annuncio dal gestionale e NON dai vari portali.";
  // The caller has already turned away a count of 0, so this branch means exactly one ad; with 3
  // the text below reads "i 3 annunci selezionati".
  if (checked < 2) return "Eliminare DEFINITIVAMENTE dal gestionale l'annuncio selezionato?" + reminder;
  return "Eliminare DEFINITIVAMENTE dal gestionale i " + std::to_string(checked) + " annunci selezionati?" +
         reminder;
}

}  // namespace

// --- shared helpers ------------------------------------------------------------------------

OneTryDatabaseLock::OneTryDatabaseLock() : taken_(TryDatabaseLockOnce()) {}
OneTryDatabaseLock::~OneTryDatabaseLock() { Release(); }
void OneTryDatabaseLock::Release() {
  if (taken_) DatabaseLock.Leave();
  // Clearing the flag lets the destructor run after an early Release() without leaving the lock a
  // second time.
  taken_ = false;
}

QTreeWidgetItem* FirstSelectedRow(const QTreeWidget* lista) {
  if (lista == nullptr) return nullptr;
  for (int i = 0; i < lista->topLevelItemCount(); ++i)
    if (lista->topLevelItem(i)->isSelected()) return lista->topLevelItem(i);
  return nullptr;
}

QTreeWidgetItem* SelectedRowOrSay(const QTreeWidget* lista) {
  QTreeWidgetItem* row = FirstSelectedRow(lista);
  if (row == nullptr) platform::Message("Attenzione", kChooseAnAd, platform::Icon::Warning);
  return row;
}

std::vector<std::string> CheckedIdsBottomUp(const QTreeWidget* lista) {
  std::vector<std::string> ids;
  for (const TMyItem& item : GetCheckedAds(lista)) ids.push_back(item.AdId);
  std::reverse(ids.begin(), ids.end());
  return ids;
}

void RemoveRowsOfAds(QTreeWidget* lista, const std::vector<std::string>& ad_ids) {
  if (lista == nullptr) return;
  lista->setUpdatesEnabled(false);
  // Goes from the bottom up because taking a row out shifts the ones below it: removing row 3 and
  // then row 1 keeps both indexes right.
  for (int row = lista->topLevelItemCount() - 1; row >= 0; --row) {
    const std::string id = lista->topLevelItem(row)->text(kListAdIdColumn).toStdString();
    // takeTopLevelItem hands the item over to the caller, so it must be deleted here; pointers to
    // that row are dangling afterwards.
    if (std::find(ad_ids.begin(), ad_ids.end(), id) != ad_ids.end()) delete lista->takeTopLevelItem(row);
  }
  lista->setUpdatesEnabled(true);
}

void UpdateListCaption(QTreeWidget* lista) {
  if (lista == nullptr || lista->headerItem() == nullptr) return;
  int active = 0, others = 0;
  CountActiveRows(lista, active, others);
  lista->headerItem()->setText(0, QString("Titolo (Annunci : %1 - Attivi : %2 - Altri : %3)")
                                      .arg(lista->topLevelItemCount())
                                      .arg(active)
                                      .arg(others));
}

// --- commands ------------------------------------------------------------------------------

void BtNuovoAnnuncioClick(QWidget* main_window) {
  if (Form_Login != nullptr && Form_Login->isVisible()) return;
  try {
    ShowNotice(main_window, "Creazione nuovo annuncio in corso...attendere...");
    OpenNewAdEditor(main_window);
  } catch (const std::exception& e) {
    AddLog(std::string("Nuovo annuncio : ") + e.what());
  }
  // Placed after the catch so the panel is also hidden when opening the editor failed with a
  // logged exception.
  HideNotice(main_window);
}

void ModificaAnnuncio(QTreeWidgetItem* row, QWidget* main_window) {
  if (row == nullptr) return;
  try {
    ShowNotice(main_window, "Apertura dell'annuncio in corso...attendere...");
    OpenAdEditor(row->text(kListAdIdColumn).toStdString(), main_window);
  } catch (const std::exception& e) {
    AddLog(std::string("Apertura annuncio : ") + e.what());
  }
  HideNotice(main_window);
}

void BtModificaAnnuncioClick(QTreeWidget* lista, QWidget* main_window) {
  if (QTreeWidgetItem* row = SelectedRowOrSay(lista)) ModificaAnnuncio(row, main_window);
}

void BtOpzioniClick() {
  if (Form_Opzioni == nullptr) return;
  Form_Opzioni->show();
  Form_Opzioni->raise();
  Form_Opzioni->activateWindow();
}

void BtEliminaClick(QTreeWidget* lista, const ListChanged& changed) {
  if (lista == nullptr || Database == nullptr) return;
  const int checked = CountCheckedItems(lista);
  if (checked == 0) {
    platform::Message("Attenzione", "Non hai selezionato nessun annuncio da eliminare!", platform::Icon::Warning);
    return;
  }
  // Happens before the question is asked, so the queue is emptied even when the user then
  // declines.
  DeleteQueue.clear();
  TForm_Eraser* eraser = Form_Eraser();
  eraser->CreaQuestionEraser("Conferma", DeleteQuestion(checked));
  if (!eraser->Confirmed) return;

  // Taken only after the answer, so the lock is not held while the question is open.
  OneTryDatabaseLock lock;
  if (!lock.Taken()) return;
  // This one copy of the ids drives the portal collection, the transaction and the row removal,
  // keeping all three on the same ads.
  const std::vector<std::string> ids = CheckedIdsBottomUp(lista);
  // The remote ids are read before the rows go; the runs start only once the delete committed.
  PortalDeletes deletes = CollectPortalDeletes(ids);
  try {
    // An exception from any DeleteAdRows leaves the lambda and lands in the catch below, which
    // skips the portal deletions and leaves the list as it was.
    RunInTransaction(*Database, [&] {
      for (const std::string& id : ids) DeleteAdRows(id);
    });
  } catch (const std::exception& e) {
    AddLog(std::string("Eliminazione annunci non riuscita : ") + e.what());
    // Released by hand because the scope would otherwise keep the lock until after the message.
    lock.Release();
    platform::Message("Attenzione",
                      "Eliminazione non riuscita: nessun annuncio è stato eliminato, il database non è stato "
                      "modificato.",
                      platform::Icon::Warning);
    return;
  }
  lock.Release();
  StartPortalDeletes(std::move(deletes));
  RemoveRowsOfAds(lista, ids);
  UpdateListCaption(lista);
  // Calling an empty std::function throws, hence the test; the callback sees the list with its
  // rows and caption already updated.
  if (changed) changed();
  platform::Message("Conferma", "Annunci eliminati con successo!", platform::Icon::Information);
}
