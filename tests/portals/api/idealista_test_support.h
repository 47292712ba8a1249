/*
 * Sets up everything an Idealista test needs in one process and takes it down again. SetUp leads
 * the connector to local servers through two environment variables, shortens the waits, resets the
 * shared global state and stores one flat with a row in the list. Publish sends ads through the
 * registered connector and runs the event loop until the work is done, so requests, table and list
 * can be read as soon as it returns. The window and options services are lambdas that write into
 * the fixture, which is why TearDown has to remove them before the fixture goes.
 */
#pragma once
// A fake Idealista partner API, a fake vendor server (token script and image uploader) and a
// fake photo host on 127.0.0.1, with the connector kit's database and a main list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>

#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/database.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/settings_store.h"
#include "platform/ui_thread.h"
#include "portals/api/api.h"
#include "portals/api/idealista_protocol.h"
#include "publishing/connector_table.h"
#include "publishing/engine_timing.h"
#include "publishing/form_standby.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"
#include "support/connector_kit.h"
#include "support/fake_portal.h"
#include "support/scripted_dialogs.h"

namespace idealista_test {

// SetUp stores the feed key as a setting and lets the fake token script hand out the token. The
// tests compare the request headers with these same two values.
constexpr const char* kFeedKey = "FEED-KEY-1";
constexpr const char* kToken = "TOK-abc-123";

// The importer window as the import sees it, recording what it is told.
class FakeImporterWindow : public ImporterWindow {
 public:
  std::string PortalTag() const override { return "idealista"; }
  // The vectors and end_text are written under the mutex, so the calls may come from a worker
  // thread. A test that reads them while a run is going on must take the lock as well.
  void SetStatus(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex);
    statuses.push_back(text);
  }
  int AddRow(const std::string& caption, const std::string& state) override {
    std::lock_guard<std::mutex> lock(mutex);
    rows.push_back({caption, state});
    // The number returned is the new row's index, 0 for the first, and is what SetRowState and
    // SetRow expect back.
    return static_cast<int>(rows.size()) - 1;
  }
  void SetRowState(int row, const std::string& state) override {
    std::lock_guard<std::mutex> lock(mutex);
    // A row number outside the list is ignored, so a late or wrong call cannot write past the
    // vector.
    if (row >= 0 && row < static_cast<int>(rows.size())) rows[row].second = state;
  }
  void SetRow(int row, const std::string& caption, const std::string& state) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (row >= 0 && row < static_cast<int>(rows.size())) rows[row] = {caption, state};
  }
  void RemoveRow(int row) override {
    std::lock_guard<std::mutex> lock(mutex);
    // Only the number is noted and the row stays in rows, so the indexes given out earlier remain
    // valid.
    removed.push_back(row);
  }
  bool StopRequested() const override { return stop; }
  // Read without the lock, so a test must set only before the run starts.
  std::string SyncOnlyRemoteId() const override { return only; }
  std::string SyncOnlyAdId() const override { return {}; }
  std::string DeletedRemoteId() const override { return {}; }
  void SetImportedAny(bool imported) override { imported_any = imported; }
  void RunEnded(const std::string& status_text) override {
    std::lock_guard<std::mutex> lock(mutex);
    // The text is set before the flag, so whoever sees ended as true also finds the final text in
    // place.
    end_text = status_text;
    ended = true;
  }
  void RunFailed(const std::string& status_text) override {
    // failed is set first, so a test waiting for ended already sees it. No lock is taken here,
    // because RunEnded takes the mutex and std::mutex cannot be locked twice by one thread.
    failed = true;
    RunEnded(status_text);
  }
  void ReleaseWaiting() override {}

  mutable std::mutex mutex;
  std::vector<std::string> statuses;
  std::vector<std::pair<std::string, std::string>> rows;
  std::vector<int> removed;
  std::atomic<bool> stop{false}, imported_any{false}, ended{false}, failed{false};
  std::string only, end_text;
};

class IdealistaFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake servers' addresses are known only at run time, so they are passed through the
    // environment, ahead of any request.
    setenv("BRIVOLAMPEX_IDEALISTA_API_URL", api.Url().c_str(), 1);
    setenv("BRIVOLAMPEX_IDEALISTA_SCRIPTS_URL", vendor.Url().c_str(), 1);
    // Reset first and then change: values set by an earlier test must not leak into this one.
    ResetTiming();
    Timing().CountdownTickMs = 1;
    Timing().JobPreparationPollMs = 1;
    // Large enough that an upload panel does not close on its timer while a test is still looking
    // for it.
    Timing().UploadCloseSeconds = 100000;
    ResetIdealistaTiming();
    IdealistaTiming().PauseScale = 0;
    IdealistaTiming().RetryPauseMs = 1;
    IdealistaTiming().RequestTimeoutSeconds = 3;
    IdealistaTiming().ImageTimeoutSeconds = 3;
    // The cache outlives a single test. A token left in it would spare the token request that
    // several tests count.
    IdealistaClearTokenCache();
    IdealistaActiveListCacheSet("");
    PublishQueue.clear();
    RunningPublishers.clear();
    // Clearing before InstallApi leaves just the connectors this call registers, however many
    // tests ran before.
    UnregisterPortalConnectors();
    InstallApi();
    JobPreparationDone = true;
    FormStandBy()->SetChosenAction(StandByAction::Nessuna);
    CurrentPortal = "idealista";
    ListReloadedFlag = false;
    AccountEmail = "utente@example.test";
    AccountPhone = "3331234567";
    ClearSettingsStore();
    SetSettingText("Idealista_codice", kFeedKey);
    SetSettingChecked("Fotoname", false);
    ClearLog();

    vendor.Answer("POST", "/portali/api_idealista_gettoken.php",
                  FakeAnswer::Json(std::string("{\"access_token\":\"") + kToken + "\",\"expires_in\":3600}"));
    // Any vendor path without its own answer, which means the uploads, gets the address of a
    // stored picture as plain text.
    vendor.SetDefault({200, photos.Url("/stored/img.jpg"), "text/plain"});
    api.SetDefault(FakeAnswer::Json("{\"message\":\"successful operation\"}"));

    lista.setObjectName("Lista");
    lista.setColumnCount(10);
    MainWindowService() = MainWindowServices{};
    MainWindowService().Lista = [this] { return &lista; };
    // The row is written only if it still belongs to the given ad. Otherwise it returns false, so
    // a status cannot land on another ad after the list has changed.
    MainWindowService().SetRowText = [this](int row, const std::string& ad_id, int column, const std::string& text) {
      if (row < 0 || row >= lista.topLevelItemCount()) return false;
      QTreeWidgetItem* item = lista.topLevelItem(row);
      if (item->text(kListAdIdColumn).toStdString() != ad_id) return false;
      item->setText(column, QString::fromStdString(text));
      return true;
    };
    MainWindowService().CaricaLista = [this](const ListReload&) { ++reloads; };
    MainWindowService().ReloadList = [this] { ++reloads; };
    OptionsService() = OptionsServices{};
    OptionsService().SetIdealistaAgents = [this](const std::vector<std::string>& items) { agent_list = items; };
    OptionsService().EnableIdealistaRefresh = [this](bool enabled) {
      if (enabled) ++refresh_enabled;
    };
    Database->Execute(
        "INSERT INTO table_idealista_agenti (contactid, nome, cognome, email, telefono) VALUES "
        "('555', 'Mario', 'Rossi', 'mario@example.test', '3330000000')");
    flat = db.Ad("7").Id;
    // The values have the form the editor stores, such as '700 - B', so the builder's own reading
    // of codes and labels is exercised.
    Database->Execute(
        "UPDATE table_appartamenti SET vendesi = '-1', superficie = '85', locali = '3', bagni = '2 - 2', "
        "indirizzo = 'Via Roma', civico = '12', optional = '10100000', parcheggio = '01000', classe = '700 - B', "
        "condizioni = '20 - Ottimo - ristrutturato' WHERE idannuncio = ?",
        {flat});
    AddRow(flat, db.Ad("7").Title, KitDatabase::Status("idealista", flat));
  }

  void TearDown() override {
    // Publishers still running use the servers and the list, so they get up to six seconds to
    // finish before the shared state is cleared.
    PumpUntil([] { return RunningPublishers.empty(); }, 6000);
    PublishQueue.clear();
    RunningPublishers.clear();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TForm_Upload*>(w) || qobject_cast<TForm_Status*>(w) || w->objectName() == "Form_Log")
        w->deleteLater();
    // The list of open forms is emptied before the deletions take effect, so that no pointer to a
    // deleted form stays in it.
    OpenStatusForms.clear();
    // deleteLater only acts once the event loop runs. Without this the windows would live on into
    // the next test.
    PumpPending();
    UnregisterPortalConnectors();
    // The lambdas hold this, so they must go while the fixture still exists.
    MainWindowService() = MainWindowServices{};
    OptionsService() = OptionsServices{};
    ClearSettingsStore();
    ResetIdealistaTiming();
    ResetTiming();
    unsetenv("BRIVOLAMPEX_IDEALISTA_API_URL");
    unsetenv("BRIVOLAMPEX_IDEALISTA_SCRIPTS_URL");
  }

  void AddRow(const std::string& id, const std::string& title, const std::string& status) {
    // An item created with the tree as its parent is appended to it and owned by it, so nothing
    // has to delete it.
    auto* row = new QTreeWidgetItem(&lista);
    row->setText(0, QString::fromStdString(title));
    row->setText(kListStatusColumn, QString::fromStdString(status));
    row->setText(kListAdIdColumn, QString::fromStdString(id));
    row->setCheckState(0, Qt::Unchecked);
  }
  int RowOf(const std::string& id) const {
    for (int i = 0; i < lista.topLevelItemCount(); ++i)
      if (lista.topLevelItem(i)->text(kListAdIdColumn).toStdString() == id) return i;
    return -1;
  }
  std::string ListStatus(const std::string& id) const {
    // The ad must have a row: for an unknown id RowOf gives -1, and topLevelItem then returns
    // null.
    return lista.topLevelItem(RowOf(id))->text(kListStatusColumn).toStdString();
  }
  static std::string Column(const std::string& id, const std::string& column) {
    // A column name cannot be bound as a parameter, so it is joined into the SQL. Pass only fixed
    // names.
    return KitDatabase::Field("SELECT " + column + " FROM table_idealista_annunci WHERE idannuncio = ?", {id});
  }
  static void SetPublished(const std::string& id, const std::string& property_id) {
    Database->Execute(
        "UPDATE table_idealista_annunci SET status = 'Attivo 01/01/2024 10.00.00', adid = ?, pagina = '1' "
        "WHERE idannuncio = ?",
        {property_id, id});
  }

  void Publish(const std::vector<std::string>& ids, bool update = false, bool with_photos = true, bool silent = true) {
    EnqueueRequest request;
    for (const auto& id : ids) {
      TMyItem item;
      item.Row = RowOf(id);
      item.AdId = id;
      request.Items.push_back(item);
    }
    request.Silent = silent;
    // The Ok must be waiting before EnqueueAds asks its question. A silent request gets no answer
    // queued, since a leftover one could be taken by a later dialog.
    if (!silent) dialogs.PushAnswer(platform::Answer::Ok);
    request.IsUpdate = update;
    request.WithPhotos = with_photos;
    FindPortalConnector("idealista")->EnqueueAds(request);
    // In a helper, ASSERT_TRUE leaves only the helper: after a timeout the test is marked as
    // failed but goes on with its own checks.
    ASSERT_TRUE(PumpUntil(
        [] {
          DispatchPublicationQueue();
          return PublishQueue.empty() && RunningPublishers.empty();
        },
        8000));
  }

  // Requests of the three servers in arrival order, tagged by server.
  std::vector<std::string> ApiCalls() const {
    // Gives method and path of each request that api recorded, such as "PUT /v1/properties/4242".
    std::vector<std::string> calls;
    for (const FakeRequest& r : api.Requests()) calls.push_back(r.Method + " " + r.Path);
    return calls;
  }

  // Members are destroyed in reverse order, so the servers outlive the database, the dialogs and
  // the list.
  FakePortal api, vendor, photos;
  KitDatabase db;
  EngineAreas areas;
  ScriptedDialogs dialogs;
  QTreeWidget lista;
  std::string flat;
  // Counts both ways of reloading the list, CaricaLista and ReloadList, together.
  int reloads = 0;
  int refresh_enabled = 0;
  std::vector<std::string> agent_list;
};

}  // namespace idealista_test
