/*
 * Gives the multi-publisher tests a complete small application: a fake vendor server, a database
 * with ads, a list widget and scripted dialogs. SetUp points the vendor endpoint at the fake,
 * shortens the waits, installs the connectors and hooks the main window services to the members of
 * the fixture. The queue, the panels, the timing and the settings are process-wide, so both SetUp
 * and TearDown reset them. Tests start an operation, pump the event loop until it ends, and then
 * read the database, the list row and the panel texts through the helpers.
 */
#pragma once
// A fixture for the multi-publisher: the vendor's scripts faked on 127.0.0.1, a real database
// with ads, the engine's areas, the settings and a main list.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTreeWidget>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/endpoints.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/settings_store.h"
#include "platform/ui_thread.h"
#include "portals/classifieds/classifieds.h"
#include "portals/classifieds/multipubblicatore_commands.h"
#include "portals/classifieds/multipubblicatore_protocol.h"
#include "portals/classifieds/classifieds_test_support.h"
#include "publishing/engine_timing.h"
#include "publishing/form_standby.h"
#include "publishing/form_status.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"
#include "support/connector_kit.h"
#include "support/scripted_dialogs.h"

namespace multipubblicatore_test {

// Contains & and =, so the fake reads the same code back from the form only if the client encodes
// it.
constexpr const char* kCode = "c0d&ice=segreto";
constexpr int kTimeoutMs = 1000;
// Longer than kTimeoutMs, so a reply delayed by this much arrives after the client's read time-out
// of 1000 ms.
constexpr int kSlowReplyMs = 2500;

class MultipubblicatoreFixture : public ::testing::Test {
 protected:
  // A derived fixture must call this first and add its own ads and rows afterwards, because the
  // server address, the settings and the list columns are prepared here.
  void SetUp() override {
    setenv(EndpointVariable(Endpoint::Vendor).c_str(), portal.Url().c_str(), 1);
    ResetTiming();
    Timing().CountdownTickMs = 1;
    Timing().JobPreparationPollMs = 1;
    Timing().StatusCloseMs = 60000;  // panels stay to be read
    ResetMultipubblicatoreTiming();
    MultipubblicatoreTiming().StartPauseMinMs = 0;
    MultipubblicatoreTiming().StartPauseMaxMs = 0;
    MultipubblicatoreTiming().StepPauses = false;
    MultipubblicatoreTiming().ReadTimeoutMs = kTimeoutMs;
    MultipubblicatoreTiming().ConnectTimeoutMs = 1000;
    // Panels, jobs and connectors may be left over from an earlier test in the same process, so
    // they go before InstallClassifieds registers the connectors again.
    DropPanels();
    PublishQueue.clear();
    RunningPublishers.clear();
    UnregisterPortalConnectors();
    InstallClassifieds();
    // A publication thread waits while this flag is false, so it starts as true and a test that
    // needs a waiting thread clears it.
    JobPreparationDone = true;
    ListReloadedFlag = false;
    FormStandBy()->SetChosenAction(StandByAction::Nessuna);
    CurrentPortal = "multipubblicatore";
    ClearLog();

    ClearSettingsStore();
    for (const auto& [control, value] : std::vector<std::pair<const char*, const char*>>{
             {"Dettagli_Azienda", "Auto Rossi - Concessionaria"},
             {"Dettagli_Indirizzo", "Via Roma"},
             {"Dettagli_NumeroCivico", "10"},
             {"Dettagli_Comune", "Milano"},
             {"Dettagli_Cap", "20100"},
             {"Dettagli_PIva", "01234567890"},
             {"Subito_Provincia", "015 - Milano"},
             {"Multipubblicatore_codice", kCode},
             {"Subito_Email", "io@example.com"},
             {"Subito_Cellulare", "3331112222"},
             {"Email_Bakeca", "bakeca@example.com"},
             {"Email_Repubblica", "rep@example.com"}})
      SetSettingText(control, value);
    SetSettingChecked("Abilita_Bakeca", true);
    SetSettingChecked("Abilita_Repubblica", true);
    SetSettingChecked("ReTry", false);

    lista.setObjectName("Lista");
    // The ad id sits in column 9, so ten columns are the least that hold it.
    lista.setColumnCount(10);
    MainWindowService() = MainWindowServices{};
    // These hooks capture the fixture itself, which is why TearDown replaces them before the
    // members are destroyed.
    MainWindowService().Lista = [this] { return &lista; };
    MainWindowService().SetRowText = [this](int row, const std::string& ad_id, int column, const std::string& text) {
      if (row < 0 || row >= lista.topLevelItemCount()) return false;
      QTreeWidgetItem* item = lista.topLevelItem(row);
      // The row number is not enough, since rows can move while a job runs. The text is written
      // only if the row still shows this ad.
      if (item->text(kListAdIdColumn).toStdString() != ad_id) return false;
      item->setText(column, QString::fromStdString(text));
      return true;
    };
    MainWindowService().ReloadList = [this] { ++reloads; };
    MainWindowService().CaricaLista = [this](const ListReload&) { ++reloads; };
    OptionsService() = OptionsServices{};
    OptionsService().ShowPage = [this](OptionsPage page) { options_page = page; };
  }

  void TearDown() override {
    // Running publishers are waited for first, then their posted UI work is run. Only after that
    // are the panels, services and settings they use taken away.
    PumpUntil([] { return RunningPublishers.empty(); });
    PumpPending();
    DropPanels();
    PublishQueue.clear();
    RunningPublishers.clear();
    UnregisterPortalConnectors();
    MainWindowService() = MainWindowServices{};
    OptionsService() = OptionsServices{};
    ClearSettingsStore();
    ResetMultipubblicatoreTiming();
    ResetTiming();
    unsetenv(EndpointVariable(Endpoint::Vendor).c_str());
  }

  static void DropPanels() {
    for (const auto& panel : OpenStatusForms)
      if (!panel.isNull()) delete panel.data();
    OpenStatusForms.clear();
  }

  // A list row for the ad (status column 4, ad id column 9).
  int AddRow(const std::string& id, const std::string& status, bool checked = true) {
    auto* row = new QTreeWidgetItem(&lista);
    row->setText(0, QString::fromStdString("Annuncio " + id));
    row->setText(kListStatusColumn, QString::fromStdString(status));
    row->setText(kListAdIdColumn, QString::fromStdString(id));
    row->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    // The item was built with the tree as parent, which appends it and makes the tree its owner,
    // so the new row is the last one.
    return lista.topLevelItemCount() - 1;
  }
  std::string ListStatus(int row) const { return lista.topLevelItem(row)->text(kListStatusColumn).toStdString(); }

  // The column name is put into the SQL text because a bound parameter cannot stand for a column;
  // the id is bound.
  static std::string AdColumn(const std::string& id, const std::string& column) {
    return classifieds_test::Field("SELECT " + column + " FROM table_annunci WHERE id = ?", {id});
  }
  static void SetWebId(const std::string& id, const std::string& web_id, const std::string& date) {
    Database->Execute("UPDATE table_annunci SET webid = ?, datawebid = ? WHERE id = ?", {web_id, date, id});
  }

  // The one operation panel once its run has written its end texts (or it was closed).
  static TForm_Status* Panel() {
    for (const auto& panel : OpenStatusForms)
      if (!panel.isNull()) return panel;
    return nullptr;
  }
  // Takes the label as a pointer to member, such as &TForm_Status::Status. Without an open panel
  // the result is empty, so a closed panel reads like a blank label.
  static std::string PanelText(QLabel* TForm_Status::*label) {
    TForm_Status* panel = Panel();
    return panel == nullptr ? std::string() : (panel->*label)->text().toStdString();
  }
  // Covers the ends "Completata" and "Nessun"; a status starting with "Status : Errore" does not
  // count. A true result is therefore no proof of success, and the tests read the other labels as
  // well.
  static bool PanelEnded() { return PanelText(&TForm_Status::Status).rfind("Status : Completata", 0) == 0 ||
                                    PanelText(&TForm_Status::Status).rfind("Status : Nessun", 0) == 0; }

  FakePortal portal;
  KitDatabase db;
  EngineAreas areas;
  ScriptedDialogs dialogs;
  std::optional<OptionsPage> options_page;  // the options page shown
  QTreeWidget lista;
  int reloads = 0;
};

}  // namespace multipubblicatore_test
