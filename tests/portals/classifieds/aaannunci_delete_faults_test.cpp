// AAAnnunci's delete command when the database refuses to mark the ads: it says so, starts no
// run and the status rows, the list and the delete list stay as they were.
#include <gtest/gtest.h>

#include <QTreeWidget>

#include <cstdlib>

#include "core/database.h"
#include "core/endpoints.h"
#include "core/settings_store.h"
#include "portals/classifieds/aaannunci_threads.h"
#include "portals/classifieds/classifieds.h"
#include "portals/classifieds/classifieds_test_support.h"
#include "publishing/connector_table.h"
#include "publishing/engine_timing.h"
#include "publishing/publish_queue.h"
#include "support/connector_kit.h"
#include "support/fake_portal.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"

namespace {

using classifieds_test::Field;
using classifieds_test::NewAd;

// Runs the delete command against a fake portal, a test database and scripted dialogs. The members
// are built before SetUp, which needs the portal's URL for the endpoint variable. TearDown undoes
// the shared state, such as settings, the delete list and the connector table, so that nothing
// carries over into the next test.
class AAAnnunciDeleteFaultsTest : public classifieds_test::WindowsFixture {
 protected:
  void SetUp() override {
    setenv(EndpointVariable(Endpoint::AAAnnunci).c_str(), portal.Url().c_str(), 1);
    ResetTiming();
    ResetAAAnnunciTiming();
    DropPanels();
    UnregisterPortalConnectors();
    InstallClassifieds();
    CurrentPortal = "aaannunci";
    AAAnnunciDeleteList.clear();
    ClearSettingsStore();
    SetSettingText("AAAnnunci_Email", "io@example.com");
    SetSettingText("AAAnnunci_Password", "pa&ss=1");
    SetSettingText("AAAnnunci_Nome", "Mario");
    InstallWindows();
  }
  void TearDown() override {
    // Pending work is run first, while the panels, windows and connectors it may use still exist.
    PumpPending();
    DropPanels();
    UnregisterPortalConnectors();
    RemoveWindows();
    ClearSettingsStore();
    AAAnnunciDeleteList.clear();
    ResetAAAnnunciTiming();
    ResetTiming();
    unsetenv(EndpointVariable(Endpoint::AAAnnunci).c_str());
  }
  // Creates an ad and its portal status row, tied together by the returned id. The key goes into
  // deletead, which a refused delete must leave alone.
  std::string Ad(const std::string& title, const std::string& status, const std::string& key) {
    const std::string id = NewAd("2", {{"titolo", title}}, "", {}, false);
    classifieds_test::InsertRow("table_aaannunci_annunci",
                                {{"idannuncio", id}, {"status", status}, {"ids", "101"}, {"deletead", key}});
    return id;
  }
  // The column name is joined into the SQL because a placeholder can only stand for a value; the
  // id is bound.
  static std::string Row(const std::string& id, const std::string& column) {
    return Field("SELECT " + column + " FROM table_aaannunci_annunci WHERE idannuncio = ?", {id});
  }

  FakePortal portal;
  KitDatabase db{false};
  EngineAreas areas;
  ScriptedDialogs dialogs;
};

TEST_F(AAAnnunciDeleteFaultsTest, AMarkTheDatabaseRefusesSaysSoAndStartsNoRun) {
  const std::string status = "Attivo 01/03/2025 10.00.00";
  const std::string a = Ad("Fiat", status, "K101");
  const std::string b = Ad("Bici", status, "K102");
  const int ra = AddRow(a, status);
  const int rb = AddRow(b, status);
  // Both faults run on the same two ads, so the second pass also relies on the first having left
  // everything unchanged.
  for (const LocalFaultCase& fault : LocalFaults({LocalFault::DiskFull, LocalFault::WriteRefused})) {
    SCOPED_TRACE(fault.Name);
    // Dialog texts pile up across passes, so each pass counts from here: with 0 before it, the
    // first ends at 2, and the second starts at 2 and ends at 4.
    const size_t before = dialogs.Count();
    // Queued ahead of the call, since DeleteSelected asks for confirmation before it marks
    // anything.
    dialogs.PushAnswer(platform::Answer::Ok);
    DeleteRequest request;
    request.Lista = &lista;
    {
      // Only the second ad's row is refused: the first must not stay marked either.
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(),
                                          .table = "table_aaannunci_annunci",
                                          .when = "CAST(OLD.idannuncio AS TEXT) = '" + b + "'"});
      FindPortalConnector("aaannunci")->DeleteSelected(request);
    }
    // Gives a run started by mistake the chance to show itself before the checks below.
    PumpPending();
    const auto texts = dialogs.Texts();
    ASSERT_EQ(texts.size(), before + 2);
    EXPECT_EQ(texts[before], "Eliminare da AAAnnunci i 2 annunci selezionati?");
    EXPECT_EQ(texts.back(), "Impossibile avviare l'eliminazione: il database non è stato modificato.");
    // Each ad must keep its status and key in the database and its text in the list. For the first
    // ad this means that a mark already written was taken back when the second was refused.
    for (const auto& [id, row, key] : {std::tuple{a, ra, "K101"}, std::tuple{b, rb, "K102"}}) {
      EXPECT_EQ(Row(id, "status"), status);
      EXPECT_EQ(Row(id, "deletead"), key);
      EXPECT_EQ(ListText(row), status);
    }
    // No run started: nothing is queued for deletion, no panel is open and the portal received no
    // request.
    EXPECT_TRUE(AAAnnunciDeleteList.empty());
    EXPECT_EQ(Panel(), nullptr);
    EXPECT_TRUE(portal.Requests().empty());
  }
}

}  // namespace
