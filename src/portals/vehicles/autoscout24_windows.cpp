// The search of the listings found online and the window that lists them (TForm_Doppi).
#include <QCheckBox>
#include <QLabel>
#include <QTreeWidget>

#include <exception>

#include "core/database.h"
#include "core/log.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "portals/vehicles/autoscout24_threads.h"
#include "publishing/form_doppi.h"

namespace {

// Runs the online listing search on a worker thread and shows its result in one reusable window.
// The command checks the credentials, asks for confirmation, opens a status panel and starts the
// worker. The worker fetches and parses the list, then goes back to the UI thread to fill the
// window, where each line is paired with a local ad by listing id. Deleting rows chosen there
// opens a new panel and starts a separate deletion run.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The QPointer turns null when Qt destroys the window, so the next request builds a new one
// instead of using a dangling pointer.
QPointer<TForm_Doppi>& DoppiInstance() {
  static QPointer<TForm_Doppi> window;
  return window;
}

}  // namespace

TForm_Doppi* AutoScout24DoppiWindow() {
  QPointer<TForm_Doppi>& window = DoppiInstance();
  if (window.isNull()) window = new TForm_Doppi();
  return window.data();
}

void FillDoppiWindow(TForm_Doppi* window, const std::vector<RemoteOnlyListingLine>& lines) {
  if (window == nullptr) return;
  window->ListaDoppi->clear();
  for (const RemoteOnlyListingLine& line : lines) {
    std::string row_id, ad_id;
    bool found = false;
    {
      // Held only for this one lookup: the inner block releases the lock before AddRow touches the
      // widgets.
      DatabaseLockGuard lock;
      found = AutoScout24FindByListingId(line.ListingId, row_id, ad_id);
    }
    // An empty price stays empty and gets no euro sign, while empty views become "0". The eighth
    // cell is "1" when a local ad has this listing id, otherwise "0".
    window->AddRow({line.Name, line.Price.empty() ? std::string() : line.Price + " €",
                    line.Views.empty() ? "0" : line.Views, line.Date.empty() ? std::string() : DbTextToDisplayDateTime(line.Date),
                    ad_id, line.ListingId, line.UserId, found ? "1" : "0", row_id});
  }
  // Counts every line received, matched to a local ad or not: 12 lines give "Titolo (12)".
  window->ListaDoppi->headerItem()->setText(kDoppiTitle, Q("Titolo (" + std::to_string(lines.size()) + ")"));
  window->AutoArchive->setChecked(false);
  window->AutoArchive->hide();
  window->show();
}

void AutoScout24SearchOnlineListings() {
  if (!AutoScout24CheckCredentials(false)) return;
  if (platform::Message("Conferma", "Effettuare una ricerca degli annunci presenti su Autoscout24?",
                        platform::Icon::Question, platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  auto* panel = new TForm_Status();
  panel->PortalTag = "autoscout24";
  panel->StatusEliminazioni->setText("Dettagli : Inattivo");
  panel->Operazione->setText("Operazione : Ricerca annunci presenti online");
  panel->Status->setText("Status : Inizializzazione...");
  if (AutoScout24Services().PortalLogo) panel->ImagePortale->setPixmap(AutoScout24Services().PortalLogo());
  panel->show();
  AddStatusForm(panel);
  auto thread = std::make_shared<TEliminatorAutoscout24>();
  thread->Settings = CurrentAutoScout24Settings();
  thread->Panel = panel;
  // Created here, before the thread starts, because Qt widgets must be made on the GUI thread; the
  // worker only carries the pointer.
  thread->Doppi = AutoScout24DoppiWindow();
  thread->Start();
}

void TEliminatorAutoscout24::Execute() {
  const QPointer<TForm_Status> panel = Panel;
  auto fail = [&](const std::string& message) {
    // The panel may be closed while the worker runs, so the guarded pointer is tested inside the
    // UI call, not before it.
    platform::Synchronize([panel, message] {
      if (!panel.isNull()) ChiudiFormOperazioni(panel.data());
      platform::Message("Attenzione", message, platform::Icon::Warning);
    });
  };
  std::vector<RemoteOnlyListingLine> lines;
  int counter = 0;
  try {
    RelayAnswer a = PostRelay(RelayCaller::Verify, Settings.AccessToken, ListWithNameFields(Settings));
    if (a.body.empty()) {
      fail("Impossibile connettersi al server.");
      return;
    }
    const RelayListStatus read = ReadListWithName(a.body, lines, counter);
    if (read == RelayListStatus::TooLong) {
      fail("L'elenco degli annunci di AutoScout24 contiene più di " + std::to_string(kMaxRelayListings) +
           " annunci: la ricerca è stata interrotta.");
      return;
    }
    // A readable answer with a count of zero is also reported as a connection error, so an empty
    // account never reaches the completed state.
    if (read != RelayListStatus::Ok || counter == 0) {
      fail("Si è verificato un errore di connessione con autoscout24.");
      return;
    }
    // Reached only after a good read; a failed search leaves the cached text as it was.
    SetAutoScout24ListingCache("");
  } catch (const std::exception& e) {
    AddLog(std::string("AutoScout24 : ") + e.what());
    fail("Si è verificato un errore di connessione con autoscout24.");
    return;
  }
  const QPointer<TForm_Doppi> doppi = Doppi;
  platform::Synchronize([panel, doppi, lines, counter] {
    if (!panel.isNull()) {
      panel->Operazione->setText(Q("Operazione : Verifica tutti gli annunci (" + std::to_string(counter) + ")"));
      panel->Status->setText(QString::fromUtf8("Status : Completata. Questa finestra si chiuderà tra 3 secondi."));
      panel->StatusEliminazioni->setText("Dettagli : Completato");
      panel->StartClose();
    }
    // The count and the lines are separate: with a counter of 40 and no lines, the panel reports
    // 40 and the window stays unopened.
    if (!lines.empty() && !doppi.isNull()) FillDoppiWindow(doppi.data(), lines);
    if (!panel.isNull()) ChiudiFormOperazioni(panel.data());
  });
}

void AutoScout24DeleteFromDoppi(const std::vector<TMyItem>& items) {
  if (items.empty()) return;
  const AutoScout24Settings s = CurrentAutoScout24Settings();
  auto* panel = new TForm_Status();
  panel->PortalTag = "autoscout24";
  panel->Operazione->setText("Operazione : Eliminazione degli annunci selezionati");
  panel->Status->setText("Status : Inizializzazione...");
  panel->StatusEliminazioni->setText("Dettagli : Inattivo");
  if (AutoScout24Services().PortalLogo) panel->ImagePortale->setPixmap(AutoScout24Services().PortalLogo());
  panel->show();
  AddStatusForm(panel);
  // When the run does not start, the panel just shown is closed here.
  if (!StartTEliminaAnnunciAutoScout24(s.Email, s.Password, s.DealerCode, items, panel)) ChiudiFormOperazioni(panel);
}
