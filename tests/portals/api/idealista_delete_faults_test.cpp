// Idealista's delete command when the database refuses to mark the ads: it says so, sends
// nothing and the status rows stay as they were.
#include <gtest/gtest.h>

#include "idealista_test_support.h"
#include "support/local_faults.h"

namespace {

using namespace idealista_test;

// Runs the delete command on a published ad once per local database fault, then checks the
// dialogs, the stored row and the calls to the portal. A round must leave the row unchanged,
// because the next one starts from it.
class IdealistaDeleteFaultsTest : public IdealistaFixture {};

TEST_F(IdealistaDeleteFaultsTest, AMarkTheDatabaseRefusesSaysSoAndSendsNothing) {
  SetPublished(flat, "201");
  lista.topLevelItem(RowOf(flat))->setCheckState(0, Qt::Checked);
  for (const LocalFaultCase& fault : LocalFaults({LocalFault::DiskFull, LocalFault::WriteRefused})) {
    SCOPED_TRACE(fault.Name);
    // Dialogs add up over the rounds, so this count is the index of the round's question; the
    // refusal follows it.
    const size_t before = dialogs.Count();
    dialogs.PushAnswer(platform::Answer::Ok);
    DeleteRequest request;
    request.Silent = false;
    request.Lista = &lista;
    {
      // The guard lives only in this block, so the checks below read the row after the fault's
      // scope has ended.
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_idealista_annunci"});
      CallPortalSlot("idealista", &PortalConnector::DeleteSelected, ConnectorSlot::DeleteSelected, request);
    }
    PumpPending();
    const auto texts = dialogs.Texts();
    ASSERT_EQ(texts.size(), before + 2);
    EXPECT_EQ(texts[before], "Eliminare da idealista l'annuncio selezionato?");
    EXPECT_EQ(texts.back(), "Impossibile avviare l'eliminazione: il database non è stato modificato.");
    EXPECT_TRUE(OpenStatusForms.empty());
    EXPECT_EQ(Column(flat, "status"), "Attivo 01/01/2024 10.00.00");
    EXPECT_EQ(Column(flat, "adid"), "201");
    EXPECT_EQ(api.Count("POST", "/v1/properties/201/deactivate"), 0u);
  }
}

}  // namespace
