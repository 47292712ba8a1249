/*
 * Checks how a publishing result reaches both the ad's database row and its row in the visible
 * list, and how the stored values are read back. TessivarnoSetAdStatus writes to the list through
 * the SetRowText hook, which the fixture points at its own tree widget. Whether the list may
 * change also depends on the globals CurrentPortal and ListReloadedFlag, so they are set before
 * each fixture test. The last test reads the preview address and the ids, first directly and then
 * through the registered connector.
 */
#include <gtest/gtest.h>

#include <QTreeWidget>

#include <cstdlib>

#include "core/endpoints.h"
#include "core/lookups.h"
#include "core/settings_store.h"
#include "portals/classifieds/classifieds.h"
#include "portals/classifieds/classifieds_test_support.h"
#include "portals/classifieds/tessivarno_status.h"
#include "publishing/connector_table.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"
#include "support/connector_kit.h"

namespace {

using classifieds_test::Field;
using classifieds_test::NewAd;

// The list is a real Qt widget, so a QApplication must exist before the fixture is built.
class TessivarnoStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CurrentPortal = "tessivarno";
    ListReloadedFlag = false;
    ClearSettingsStore();
    lista.setColumnCount(10);
    MainWindowService() = MainWindowServices{};
    // The hook captures the fixture, so TearDown has to replace it before the widget is destroyed.
    // It refuses a row out of range or one whose id column holds another ad, because a row number
    // can go stale when the list changes.
    MainWindowService().SetRowText = [this](int row, const std::string& ad_id, int column, const std::string& text) {
      if (row < 0 || row >= lista.topLevelItemCount()) return false;
      QTreeWidgetItem* item = lista.topLevelItem(row);
      if (item->text(kListAdIdColumn).toStdString() != ad_id) return false;
      item->setText(column, QString::fromStdString(text));
      return true;
    };
  }
  void TearDown() override {
    MainWindowService() = MainWindowServices{};
    ClearSettingsStore();
    CurrentPortal.clear();
  }
  int AddRow(const std::string& id) {
    auto* row = new QTreeWidgetItem(&lista);
    // The "x" filler shows later which cells an update left alone. The id has to be set after this
    // loop, which would otherwise overwrite it.
    for (int column = 0; column < 10; ++column) row->setText(column, "x");
    row->setText(kListAdIdColumn, QString::fromStdString(id));
    return lista.topLevelItemCount() - 1;
  }
  std::string Cell(int row, int column) const { return lista.topLevelItem(row)->text(column).toStdString(); }
  // The column name is joined into the statement because a placeholder can stand for a value but
  // not for a name. Pass fixed column names here.
  static std::string Column(const std::string& id, const std::string& column) {
    return Field("SELECT " + column + " FROM table_tessivarno_annunci WHERE idannuncio = ?", {id});
  }

  KitDatabase db{false};
  QTreeWidget lista;
};

TEST(TessivarnoLastRemoteIdTest, TheLastIdOfTheList) {
  EXPECT_EQ(TessivarnoLastRemoteId("1234;5678;"), "5678");
  EXPECT_EQ(TessivarnoLastRemoteId("1234;"), "1234");
  EXPECT_EQ(TessivarnoLastRemoteId(""), "");
}

TEST_F(TessivarnoStatusTest, ANewRemoteIdIsAppendedWithStatusAndImages) {
  const std::string id = NewAd("2 - Auto");
  Database->Execute("UPDATE table_tessivarno_annunci SET adid = '22;' WHERE idannuncio = ?", {id});
  const int row = AddRow(id);
  SetSettingChecked("DataPubblicazione", true);
  TessivarnoSetAdStatus(row, id, "Attivo 01/05/2024", "a.jpg\r\nb.jpg\r\n", "22", true);
  // An id already listed is not listed twice; a new one is appended.
  EXPECT_EQ(Column(id, "adid"), "22;");
  EXPECT_EQ(Column(id, "status"), "Attivo 01/05/2024");
  EXPECT_EQ(Column(id, "images"), "a.jpg\r\nb.jpg\r\n");
  EXPECT_EQ(Cell(row, kListStatusColumn), "Attivo 01/05/2024");
  EXPECT_EQ(Cell(row, kListStatusColumn - 1), "");
  for (int column = kListStatusColumn + 1; column <= kListStatusColumn + 3; ++column) EXPECT_EQ(Cell(row, column), "-");
  // "2" is part of the stored "22;", so a plain substring search would take it for known. Entries
  // must be compared whole, which gives "22;2;".
  TessivarnoSetAdStatus(row, id, "Attivo 02/05/2024", "", "2", true);
  EXPECT_EQ(Column(id, "adid"), "22;2;");
  TessivarnoSetAdStatus(row, id, "Attivo 03/05/2024", "", "2", true);
  EXPECT_EQ(Column(id, "adid"), "22;2;");
  EXPECT_EQ(Column(id, "status"), "Attivo 03/05/2024");
}

// With an empty remote id the stored status stays as NewAd left it, and the message appears in the
// list alone.
TEST_F(TessivarnoStatusTest, WithoutRemoteIdOnlyTheRowChanges) {
  const std::string id = NewAd("2 - Auto");
  const int row = AddRow(id);
  TessivarnoSetAdStatus(row, id, "Errore di pubblicazione.", "", "", false);
  EXPECT_EQ(Column(id, "status"), "Pronto per la pubblicazione");
  EXPECT_EQ(Cell(row, kListStatusColumn), "Errore di pubblicazione.");
  EXPECT_EQ(Cell(row, kListStatusColumn + 1), "x");  // no dashes without success
  EXPECT_EQ(Cell(row, kListStatusColumn - 1), "x");

  // Another view, a reloaded list or a row now showing another ad: left alone.
  CurrentPortal = "subito";
  TessivarnoSetAdStatus(row, id, "A", "", "", true);
  // Each blocking condition is undone before the next one is set, so every call is stopped by a
  // single cause. One check at the end is enough, since a call that got through would have left A,
  // B or C in the cell.
  CurrentPortal = "tessivarno";
  ListReloadedFlag = true;
  TessivarnoSetAdStatus(row, id, "B", "", "", true);
  ListReloadedFlag = false;
  TessivarnoSetAdStatus(row, "999", "C", "", "", true);
  EXPECT_EQ(Cell(row, kListStatusColumn), "Errore di pubblicazione.");
}

TEST_F(TessivarnoStatusTest, DeleteEmptiesTheIdsAndKeepsStatusAndImages) {
  const std::string id = NewAd("2 - Auto");
  Database->Execute("UPDATE table_tessivarno_annunci SET adid = '11;22;', images = 'a.jpg' WHERE idannuncio = ?",
                    {id});
  // "DELETE" in place of a remote id clears the whole id list. Row -1 stands for an ad with no
  // visible row, and "Eliminato" is not stored as the status.
  TessivarnoSetAdStatus(-1, id, "Eliminato", "", "DELETE", false);
  EXPECT_EQ(Column(id, "adid"), "");
  EXPECT_EQ(Column(id, "status"), "Pronto per la pubblicazione");
  EXPECT_EQ(Column(id, "images"), "a.jpg");
}

TEST_F(TessivarnoStatusTest, ReadersOfTheStatusRow) {
  // Must be set before the address is built, because the expected preview address starts with this
  // value.
  setenv(EndpointVariable(Endpoint::Tessivarno).c_str(), "http://127.0.0.1:9", 1);
  const std::string id = NewAd("2 - Auto");
  Database->Execute("UPDATE table_tessivarno_annunci SET adid = '11;22;' WHERE idannuncio = ?", {id});
  const std::string without = NewAd("2 - Auto", {}, "", {}, false);
  std::string address = "start";
  TessivarnoPreviewUrl(id, address);
  // The address uses the last id of "11;22;", while TessivarnoGetAdId returns the list as stored.
  EXPECT_EQ(address, "http://127.0.0.1:9/auto/preview_ads_i22");
  address = "start";
  TessivarnoPreviewUrl(without, address);
  // An ad without a status row leaves the caller's string untouched.
  EXPECT_EQ(address, "start");
  EXPECT_EQ(TessivarnoGetAdId(id), "11;22;");
  EXPECT_EQ(TessivarnoGetAdId(without), "");

  // Through the Tessivarno entry.
  UnregisterPortalConnectors();
  InstallClassifieds();
  const PortalConnector* entry = FindPortalConnector("tessivarno");
  // Stops the test on a null entry, which the next lines would dereference.
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->PreviewUrl(id), "http://127.0.0.1:9/auto/preview_ads_i22");
  EXPECT_EQ(entry->GetListingId(id), "11;22;");
  EXPECT_EQ(CallService("tessivarno", &ConnectorServices::TessivarnoCategoryId, "TessivarnoCategoryId",
                        std::string("31")),
            "48");
  // Registrations and environment variables belong to the whole process, so both are undone here
  // to keep them out of later tests.
  UnregisterPortalConnectors();
  unsetenv(EndpointVariable(Endpoint::Tessivarno).c_str());
}

}  // namespace
