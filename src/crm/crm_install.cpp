// The room's entry points, called by the main window and the start-up.
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QTreeWidget>

#include "core/database.h"
#include "crm/agenda_data.h"
#include "crm/agenda_forms.h"
#include "crm/crm.h"
#include "crm/customers_data.h"
#include "crm/customers_forms.h"
#include "crm/whatsapp_form.h"
#include "core/endpoints.h"
#include "platform/browser.h"
#include "platform/dialogs.h"

// Fills the list only while it is empty, so reopening the window keeps the rows already there.
// show() leaves a minimised window minimised, hence the separate showNormal() before it is raised.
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
  // The title serves only the caption, so a failed query leaves it empty and the search goes on.
  try {
    title = Database->Query("SELECT titolo FROM table_annunci WHERE id = ?", {ad_id}).Scalar();
  } catch (const DbError&) {
  }
  // One attempt at the lock: when it is not obtained, the command ends without a window or a
  // message. From here on each path has to reach Leave().
  if (!TryDatabaseLockOnce()) return;
  auto* window = new TForm_QueryResult();
  window->Titolo->setText(QString::fromStdString("Ricerca tra le richieste per \"" + title + "\" "));
  // The window is built before the result is known because MostraQuery fills it. Without a match
  // it was never shown, so it is deleted directly.
  const bool found = window->MostraQuery(MatchingFromADS(*Database, ad_id), ad_id);
  if (found) window->show();
  else delete window;
  // Released before the message, so the database is not held while the seller reads it.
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
  // The timer first fires after a full interval, so CheckAlert is also called directly to show
  // reminders already due.
  agenda.CheckAgenda->start(CrmTiming().CheckAgendaMs);
  agenda.CheckAlert();
}

void InstallCrm() {
  // The cloud settings window holds the "Agenda" settings loaded at start-up.
  AgendaCloudWindow();
}

void ShowWhatsApp() {
  TForm_WhatsApp& window = WhatsAppWindow();
  const std::string site = EndpointUrl(Endpoint::WhatsAppWeb);
  const std::string host = QUrl(QString::fromStdString(site)).host().toStdString();
  // Compares hosts and not whole addresses, so any page of the same site counts as open and is not
  // reloaded.
  const bool on_site = window.Web != nullptr && window.Web->Created() && !host.empty() &&
                       QUrl(QString::fromStdString(window.Web->Url())).host().toStdString() == host;
  window.show();
  window.raise();
  if (on_site) return;
  if (!window.CreaBrowser()) {
    platform::Message("Attenzione", "Impossibile avviare il browser integrato.", platform::Icon::Warning);
    return;
  }
  window.Web->Load(site + "/");
  const QRect screen = window.screen() ? window.screen()->availableGeometry() : QRect();
  window.move(screen.topLeft());
}
