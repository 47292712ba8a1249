// The room's entry points, called by the main window and the start-up.
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>

#include "core/database.h"
#include "crm/agenda_data.h"
#include "crm/agenda_forms.h"
#include "crm/crm.h"
#include "crm/customers_data.h"
#include "crm/customers_forms.h"
#include "platform/dialogs.h"

void ShowClienti() {
  TForm_Clienti& window = ClientiWindow();
  if (window.Lista->topLevelItemCount() == 0) window.CaricaClienti("");
  window.show();
  if (window.isMinimized()) window.showNormal();
  window.raise();
  window.activateWindow();
}

void ShowMatchingRequests(const std::string& ad_id) {
  if (!Database) return;
  std::string title;
  try {
    title = Database->Query("SELECT titolo FROM table_annunci WHERE id = ?", {ad_id}).Scalar();
  } catch (const DbError&) {
  }
  if (!TryDatabaseLockOnce()) return;
  auto* window = new TForm_QueryResult();
  window->Titolo->setText(QString::fromStdString("Ricerca tra le richieste per \"" + title + "\" "));
  const bool found = window->MostraQuery(MatchingFromADS(*Database, ad_id), ad_id);
  if (found) window->show();
  else delete window;
  DatabaseLock.Leave();
  if (!found)
    platform::Message("Nessun risultato", "Non hai alcuna richiesta compatibile con questo annuncio.",
                      platform::Icon::Warning);
}

void ShowAgenda() {
  TForm_Agenda& agenda = AgendaWindow();
  agenda.CurrentDate = AgendaNow();
  agenda.ReadWeek(agenda.CurrentDate);
  agenda.show();
  agenda.raise();
}

void StartCheckAgenda() {
  TForm_Agenda& agenda = AgendaWindow();
  agenda.CheckAgenda->start(CrmTiming().CheckAgendaMs);
  agenda.CheckAlert();
}

void InstallCrm() {
  // The cloud settings window holds the "Agenda" settings loaded at start-up.
  AgendaCloudWindow();
}
