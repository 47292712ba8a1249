#include "portals/classifieds/tessivarno_commands.h"

#include <QLabel>
#include <QTreeWidget>

#include <exception>
#include <memory>

#include "core/database.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/settings_store.h"
#include "platform/crash_report.h"
#include "platform/dialogs.h"
#include "portals/classifieds/classifieds.h"
#include "portals/classifieds/tessivarno_protocol.h"
#include "portals/classifieds/tessivarno_threads.h"
#include "publishing/ad_status.h"
#include "publishing/form_questions.h"
#include "publishing/form_status.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"
#include "publishing/widget_helpers.h"

namespace {

QPixmap Logo() {
  if (MainWindowService().PortalLogo) return MainWindowService().PortalLogo(kTessivarnoTag);
  return {};
}

bool Ask(const std::string& text) {
  Form_Questions.Risposta = 0;
  Form_Questions.CreaQuestion("Conferma", text, Logo());
  return Form_Questions.Risposta == 1;
}

TForm_Status* NewStatusPanel(const std::string& operation) {
  auto* panel = new TForm_Status();
  panel->PortalTag = kTessivarnoTag;
  panel->ImagePortale->setPixmap(Logo());
  panel->StatusEliminazioni->setText("Dettagli : Inattivo");
  panel->Operazione->setText(QString::fromStdString(operation));
  panel->Status->setText("Status : Inizializzazione...");
  return panel;
}

}  // namespace

bool TessivarnoCheckAccount(bool silent) {
  try {
    const TessivarnoAccount account = ReadTessivarnoAccount();
    if (!account.Email.empty() && !account.Password.empty()) return true;
    if (!silent) {
      platform::Message("Dati mancanti", "Inserisci tutti i dati necessari a caricare l'annuncio su Tessivarno!",
                        platform::Icon::Warning);
      if (OptionsService().ShowPage) OptionsService().ShowPage(1, 1);
    }
    return false;
  } catch (...) {
    return false;
  }
}

bool TessivarnoAllCheckedActive(const QTreeWidget* list) {
  try {
    if (list == nullptr) return true;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
      const QTreeWidgetItem* item = list->topLevelItem(row);
      if (item->checkState(0) != Qt::Checked) continue;
      if (!item->text(kListStatusColumn).startsWith("Attivo")) return false;
    }
    return true;
  } catch (...) {
    return true;
  }
}

bool TessivarnoVerifyAll(const VerifyRequest& request) {
  try {
    if (!TessivarnoCheckAccount(false)) return false;
    if (!request.Silent && platform::Message("Conferma", "Verificare tutti gli annunci di Tessivarno in lista?",
                                             platform::Icon::Question,
                                             platform::Buttons::YesNo) != platform::Answer::Yes)
      return false;
    TForm_Status* panel = NewStatusPanel("Operazione : Verifica tutti gli annunci");
    panel->show();
    AddStatusForm(panel);
    auto thread = std::make_shared<TVerificaTuttitessivarno>();
    thread->Account = ReadTessivarnoAccount();
    thread->StatusPanel = panel;
    thread->ZeroPage = SettingChecked("ZeroPage");
    thread->Group = request.Group;
    if (!request.Silent && MainWindowService().Lista) {
      if (QTreeWidget* lista = MainWindowService().Lista()) {
        for (int row = 0; row < lista->topLevelItemCount(); ++row) {
          QTreeWidgetItem* item = lista->topLevelItem(row);
          if (item->text(kListStatusColumn) != QString::fromUtf8(AdStatus::Ready))
            TessivarnoSetListText(row, item->text(kListAdIdColumn).toStdString(), kListStatusColumn,
                                  AdStatus::Verifying);
        }
      }
    }
    thread->Start();
    return true;
  } catch (const std::exception& e) {
    platform::ReportCrash("TessivarnoVerifyAll", e.what());
    return false;
  }
}

bool StartTEliminaAnnunciotessivarno(const std::string& email, const std::string& password,
                                     const std::vector<TMyItem>& items, bool, bool, bool,
                                     TForm_Status* status_panel) {
  if (email.empty() || password.empty() || items.empty()) return false;
  TForm_Status* panel = status_panel;
  const bool own_panel = panel == nullptr;
  try {
    if (own_panel) {
      panel = NewStatusPanel("Operazione : Eliminazione degli annunci selezionati");
      panel->show();
      AddStatusForm(panel);
    }
    auto thread = std::make_shared<TEliminaAnnunciotessivarno>();
    thread->Account = {email, password};
    thread->Items = items;
    thread->StatusPanel = panel;
    thread->Start();
    return true;
  } catch (const std::exception& e) {
    AddLog(std::string("Eliminazione tessivarno non avviata : ") + e.what());
    if (own_panel && panel != nullptr) ChiudiFormOperazioni(panel);
    return false;
  }
}

void TessivarnoDeleteSelected(const DeleteRequest& request) {
  try {
    QTreeWidget* list = request.Lista;
    if (list == nullptr || !TessivarnoCheckAccount(request.Silent)) return;
    const bool silent = request.Silent;
    if (!silent) {
      if (!TessivarnoAllCheckedActive(list)) {
        platform::Message(
            "Attenzione",
            "Alcuni annunci selezionati non sono stati ancora verificati su Tessivarno, clicca con il destro del "
            "mouse e scegli \"Verifica tutti gli annunci\" dal menù a tendina.\r\nRICORDA : Puoi eliminare SOLO gli "
            "annunci che risultano ATTIVI dopo la verifica, quelli in revisione possono solo essere pubblicati.",
            platform::Icon::Warning);
        return;
      }
      const int count = CountCheckedItems(list);
      if (!Ask(count == 1 ? std::string("Eliminare da Tessivarno l'annuncio selezionato?")
                          : "Eliminare da Tessivarno i " + std::to_string(count) + " annunci selezionati?"))
        return;
    }
    const bool main_list = list->objectName() == "Lista";
    const auto show = [&](const TMyItem& item, const char* text) {
      if (silent) return;
      if (QTreeWidgetItem* row = list->topLevelItem(item.Row)) row->setText(kListStatusColumn, QString::fromUtf8(text));
    };
    std::vector<TMyItem> items;
    {
      DatabaseLockGuard lock;
      for (const TMyItem& checked : GetCheckedAds(list)) {
        if (main_list && IsAdLocked(checked.AdId)) {
          show(checked, "Annuncio escluso dall'eliminazione.");
          continue;
        }
        ResultTable row = Database->Query(
            "SELECT id, idannuncio, adid FROM table_tessivarno_annunci WHERE idannuncio = ? LIMIT 1", {checked.AdId});
        if (row.RowCount() == 0) {
          show(checked, AdStatus::InReviewOrInactive);
          continue;
        }
        const std::string local_id = row.Field(0, "id");
        std::string adid = row.Field(0, "adid");
        bool any = false;
        for (size_t end = adid.find(';'); end != std::string::npos; end = adid.find(';')) {
          const std::string piece = adid.substr(0, end);
          adid.erase(0, end + 1);
          if (local_id.empty() || piece.empty()) continue;
          TMyItem item = checked;
          item.LocalId = local_id;
          item.RemoteId = piece;
          items.push_back(item);
          any = true;
        }
        if (any) show(checked, AdStatus::Deleting);
      }
    }
    if (items.empty()) return;
    const TessivarnoAccount account = ReadTessivarnoAccount();
    TForm_Status* panel = NewStatusPanel("Operazione : Eliminazione degli annunci selezionati");
    if (!StartTEliminaAnnunciotessivarno(account.Email, account.Password, items, false, false, false, panel)) {
      delete panel;
      return;
    }
    panel->show();
    AddStatusForm(panel);
  } catch (const std::exception& e) {
    platform::ReportCrash("TessivarnoDeleteSelected", e.what());
  }
}
