#include "portals/classifieds/tessivarno_threads.h"

#include <QLabel>

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <thread>

#include "core/database.h"
#include "core/log.h"
#include "core/text_helpers.h"
#include "platform/crash_report.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "publishing/ad_status.h"
#include "publishing/cookie_jar.h"
#include "publishing/engine_timing.h"
#include "publishing/form_status.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"

namespace {

constexpr const char* kUnreachable = "Impossibile connettersi a tessivarno";
constexpr const char* kWrongLogin =
    "Sembra che i dati di accesso a tessivarno non siano corretti, prova ad inserirli nuovamente.";
constexpr const char* kListFailed =
    "La lista degli annunci di tessivarno non è leggibile: lo stato degli annunci non è stato modificato.";
constexpr const char* kClosing = "Questa finestra si chiuderà tra 3 secondi.";

void SetLabel(QLabel* label, const std::string& text) {
  if (label != nullptr) label->setText(QString::fromStdString(text));
}

void EndPanel(TForm_Status* panel, const std::string& operation, const std::string& status,
              const std::string& details) {
  if (panel == nullptr) return;
  SetLabel(panel->Operazione, operation);
  SetLabel(panel->Status, status);
  SetLabel(panel->StatusEliminazioni, details);
  panel->StartClose();
}

void ShowAccountPage() {
  if (OptionsService().ShowPage) OptionsService().ShowPage(1, 1);
}

void ReloadIfShown(const std::string& group) {
  if (CurrentPortal != kTessivarnoTag || !MainWindowService().CaricaLista) return;
  ListReload reload;
  reload.Group = group;
  MainWindowService().CaricaLista(reload);
}

// A list answer the site could have sent: JSON records, not an error page.
bool LooksLikeList(const std::string& answer) {
  const size_t first = answer.find_first_not_of(" \t\r\n");
  return first != std::string::npos && (answer[first] == '[' || answer[first] == '{');
}

}  // namespace

void TessivarnoSetListText(int row, const std::string& ad_id, int column, const std::string& text) {
  try {
    const auto& set_row_text = MainWindowService().SetRowText;
    if (row < 0 || ListReloadedFlag || CurrentPortal != kTessivarnoTag || !set_row_text) return;
    set_row_text(row, ad_id, column, text);
  } catch (const std::exception&) {
  }
}

bool TessivarnoDeleteConfirmed(const std::string& answer) {
  const nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("Result")) return false;
  const nlohmann::json& result = parsed["Result"];
  if (result.is_null() || (result.is_boolean() && !result.get<bool>())) return false;
  if (result.is_number() && result.get<double>() == 0) return false;
  if (result.is_string()) {
    const std::string text = result.get<std::string>();
    if (text.empty() || text == "KO" || text == "ko" || text == "false" || text == "0") return false;
  }
  return true;
}

// --- verify ----------------------------------------------------------------------------------

void TVerificaTuttitessivarno::Restore() {
  try {
    RunInTransaction(*Database, [&] {
      for (const Saved& row : saved_)
        Database->Execute("UPDATE table_tessivarno_annunci SET status = ?, pagina = ? WHERE id = ?",
                          {row.Status, row.Pagina, row.Id});
    });
  } catch (const std::exception& e) {
    AddLog(std::string("Verifica tessivarno, stato non ripristinato : ") + e.what());
  }
}

void TVerificaTuttitessivarno::FailedEnd(const std::string& warning, bool refused) {
  // The rows were "Verifica in corso...": back to what they were.
  Restore();
  platform::Synchronize([&] {
    if (!StatusPanel.isNull()) ChiudiFormOperazioni(StatusPanel);
    platform::Message("Attenzione", warning, platform::Icon::Warning);
    if (refused) ShowAccountPage();
    ReloadIfShown(Group);
  });
}

void TVerificaTuttitessivarno::Execute() {
  try {
    {
      DatabaseLockGuard lock;
      ResultTable rows = Database->Query("SELECT id, status, pagina FROM table_tessivarno_annunci");
      for (int i = 0; i < rows.RowCount(); ++i)
        saved_.push_back({rows.Field(i, "id"), rows.Field(i, "status"), rows.Field(i, "pagina")});
      RunInTransaction(*Database, [] {
        Database->Execute("UPDATE table_tessivarno_annunci SET pagina = '0'");
        Database->Execute(
            "UPDATE table_tessivarno_annunci SET status = ? WHERE status NOT LIKE 'In revisione%' AND status NOT "
            "LIKE '%Pronto per la pubblicazione%'",
            {AdStatus::Verifying});
      });
    }
    const TessivarnoTimingValues& t = TessivarnoTiming();
    TessivarnoPause(t.VerifyPauseMinMs, t.VerifyPauseMaxMs);

    TessivarnoSession session(t.VerifyReadTimeoutMs);
    platform::HttpClient& http = session.Client();
    const auto browser_headers = [&] {
      http.SetAccept(
          "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8,"
          "application/signed-exchange;v=b3;q=0.9");
      http.SetHeader("Accept-Language", "it-IT,it;q=0.9");
    };
    browser_headers();
    switch (session.Open(Account)) {
      case TessivarnoLogin::Unreachable:
        IdCookieManager1.Clear();
        return FailedEnd(kUnreachable, false);
      case TessivarnoLogin::Refused: return FailedEnd("Dati di accesso errati!", true);
      case TessivarnoLogin::LoggedIn: break;
    }
    browser_headers();
    http.RemoveHeader("Connection");
    http.RemoveHeader("Content-Type");
    Page = session.Get(kTessivarnoListPath);
    if (session.LastStatus() < 200 || session.LastStatus() > 299 || !LooksLikeList(Page))
      return FailedEnd(Page.empty() ? kUnreachable : kListFailed, false);

    RunInTransaction(*Database, [&] {
      std::string text = Page;
      while (text.find('{') != std::string::npos) {
        try {
          const std::string record = ExtractBetweenOrToEnd(text, "{", "}");
          const std::string id = ExtractBetweenOrToEnd(record, "\"id\":\"", "\"");
          const std::string date = ExtractBetweenOrToEnd(record, "\"date\":\"", "\"");
          const std::string views = ExtractBetweenOrToEnd(record, "\"views\":\"", "\"");
          ++Count;
          if (!id.empty() && !date.empty()) {
            // The id as the first entry of adid or as a later one.
            const std::string first = id + ";";
            const std::string later = ";" + id + ";";
            ResultTable found = Database->Query(
                "SELECT id FROM table_tessivarno_annunci WHERE substr(adid, 1, length(?)) = ? OR instr(adid, ?) > 0 "
                "LIMIT 1",
                {first, first, later});
            if (found.RowCount() > 0)
              Database->Execute(
                  "UPDATE table_tessivarno_annunci SET pagina = 1, visite = ?, status = ?, datapubblicazione = ?, "
                  "adid = ? WHERE id = ?",
                  {views, "Attivo " + DateTimeToDisplayText(EngineNow()), date, first, found.Field(0, "id")});
          }
          QPointer<TForm_Status> panel = StatusPanel;
          platform::Queue([panel, count = Count] {
            if (panel.isNull()) return;
            SetLabel(panel->Status, "Status : Verifica annuncio " + std::to_string(count));
            SetLabel(panel->StatusEliminazioni, "Dettagli : In elaborazione");
          });
        } catch (const std::exception& e) {
          platform::ReportCrash("TVerificaTuttitessivarno", e.what());
        }
        text.erase(0, std::min(text.size(), text.find('{') + 2));
      }
      Database->Execute("UPDATE table_tessivarno_annunci SET status = ? WHERE status = ?",
                        {AdStatus::InReviewOrInactive, AdStatus::Verifying});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(t.EndPauseMs));
  } catch (const std::exception& e) {
    AddLog(std::string("Verifica tessivarno : ") + e.what());
    return FailedEnd("Si è verificato un errore durante la verifica: lo stato degli annunci non è stato modificato.",
                     false);
  }
  platform::Synchronize([&] {
    ReloadIfShown(Group);
    EndPanel(StatusPanel, "Operazione : Verifica tutti gli annunci (" + std::to_string(Count) + ")",
             std::string("Status : Completata. ") + kClosing, "Dettagli : Completato");
  });
}

// --- delete ----------------------------------------------------------------------------------

void TEliminaAnnunciotessivarno::ShowOnRows(const std::string& text, bool clear_counters) {
  for (const TMyItem& item : Items) {
    if (item.Row < 0) continue;
    TessivarnoSetListText(item.Row, item.AdId, kListStatusColumn, text);
    if (clear_counters) {
      TessivarnoSetListText(item.Row, item.AdId, kListStatusColumn + 1, "");
      TessivarnoSetListText(item.Row, item.AdId, kListStatusColumn + 2, "");
    }
  }
}

void TEliminaAnnunciotessivarno::Execute() {
  std::string deleted;
  try {
    const TessivarnoTimingValues& t = TessivarnoTiming();
    TessivarnoPause(t.DeletePauseMinMs, t.DeletePauseMaxMs);
    TessivarnoSession session(t.ReadTimeoutMs);
    switch (session.Open(Account)) {
      case TessivarnoLogin::Unreachable:
        platform::Synchronize([&] {
          ShowOnRows(kUnreachable, false);
          if (!StatusPanel.isNull()) ChiudiFormOperazioni(StatusPanel);
        });
        return;
      case TessivarnoLogin::Refused:
        platform::Synchronize([&] {
          platform::Message("Attenzione", kWrongLogin, platform::Icon::Warning);
          ShowAccountPage();
          if (!StatusPanel.isNull()) ChiudiFormOperazioni(StatusPanel);
        });
        return;
      case TessivarnoLogin::LoggedIn: break;
    }
    std::string ids;
    for (const TMyItem& item : Items) ids += (ids.empty() ? "" : ",") + item.RemoteId;
    Page = session.PostForm(kTessivarnoDeletePath, {{"page", "delete_all_selected"}, {"ids", ids}});
    Confirmed = session.LastStatus() >= 200 && session.LastStatus() <= 299 && TessivarnoDeleteConfirmed(Page);
    if (Confirmed) {
      deleted = TessivarnoDeletedText();
      RunInTransaction(*Database, [&] {
        for (const TMyItem& item : Items)
          Database->Execute(
              "UPDATE table_tessivarno_annunci SET adid = '', datapubblicazione = '', pagina = '0', status = ? "
              "WHERE idannuncio = ?",
              {deleted, item.AdId});
      });
    } else {
      AddLog("Eliminazione tessivarno non confermata : " + Page.substr(0, 300));
    }
  } catch (const std::exception& e) {
    Confirmed = false;
    AddLog(std::string("Eliminazione tessivarno : ") + e.what());
  }
  platform::Synchronize([&] {
    if (!Confirmed) {
      EndPanel(StatusPanel, "Operazione : ATTENZIONE : Errore su eliminazione degli annunci selezionati",
               std::string("Status : Operazione Fallita. ") + kClosing,
               "Dettagli : ATTENZIONE Errore durante l'eliminazione!! ");
      return;
    }
    ShowOnRows(deleted, true);
    EndPanel(StatusPanel, "Operazione : Eliminazione degli annunci selezionati",
             std::string("Status : Completata. ") + kClosing,
             "Dettagli : Annunci eliminati " + std::to_string(Items.size()));
  });
}
