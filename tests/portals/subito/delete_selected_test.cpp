/*
 * Runs SubitoDeleteSelected on a list of ads and checks what becomes of the database, the rows,
 * the other portals and the messages. A checked ad with no Subito id is archived as sold and loses
 * its row, while one with an id stays as it was, because deletion on Subito is not available. The
 * fixture stores ads in a temporary database, ties each row to its ad through a
 * hidden-in-plain-sight id column, and swaps the main window's archive service for a recorder.
 * Each test adds ads, then rows for them, and then makes the call.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/database.h"
#include "options/form_opzioni.h"
#include "core/lookups.h"
#include "core/text_helpers.h"
#include "portals/subito/delete_selected.h"
#include "portals/subito/subito_connector.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"
#include "publishing/services.h"

namespace {

using Fields = std::map<std::string, std::string>;

class SubitoDeleteTest : public ::testing::Test {
 protected:
  TempDataFolder folder;
  TestDatabases databases{folder};
  ScriptedDialogs dialogs;
  std::unique_ptr<TForm_Opzioni> options;
  QTreeWidget lista;
  std::vector<std::vector<std::string>> archived_calls;
  // What the other portals' deletions saw of the ads when they started.
  std::vector<std::string> webid_seen;

  void SetUp() override {
    // Made here rather than as a plain member so that TearDown can destroy it while the databases
    // still exist.
    options = std::make_unique<TForm_Opzioni>();
    lista.setColumnCount(12);
    // Reads webid at the moment of the call, so a test can tell whether the other portals were
    // called before or after the web ids were cleared.
    MainWindowService().ArchiviaComeVenduti = [this](const std::vector<std::string>& ids) {
      archived_calls.push_back(ids);
      for (const auto& id : ids) webid_seen.push_back(Field(id, "webid"));
    };
  }
  void TearDown() override {
    // The recorder captures this fixture, so it must not stay in the shared service once the test
    // is over.
    MainWindowService().ArchiviaComeVenduti = nullptr;
    options.reset();
  }

  // Starts each ad with values that archiving has to change: flags at -1, no sale date and one
  // table_bordo row. Only the title, type and Subito id differ between tests, and an empty
  // idsubito means the ad was never published there.
  std::string AddAd(const std::string& title, const std::string& type, const std::string& idsubito) {
    Database->Execute(
        "INSERT INTO table_annunci (titolo, type, idsubito, status, autoup, preferito, locked, webid, datawebid, "
        "datavendita) VALUES (?, ?, ?, 'Attivo 12/03', '-1', '-1', '-1', 'w7', '2024-01-01', '')",
        {title, type, idsubito});
    // Has to be read before the next insert, which would replace it with the id of the table_bordo
    // row.
    std::string id = std::to_string(Database->LastInsertRowId());
    Database->Execute("INSERT INTO table_bordo (idannuncio, spessore, colore) VALUES (?, '3', 'rosso')", {id});
    return id;
  }
  QTreeWidgetItem* AddRow(const std::string& id, bool checked) {
    // Giving the list as parent appends the row and hands its ownership to the list.
    auto* row = new QTreeWidgetItem(&lista);
    row->setText(0, QString::fromStdString(Field(id, "titolo")));
    row->setText(kListStatusColumn, "Attivo 12/03");
    row->setText(kListAdIdColumn, QString::fromStdString(id));
    row->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    return row;
  }
  // A column name cannot be a bound parameter, so it is joined into the SQL. Callers pass fixed
  // names; the id is bound.
  std::string Field(const std::string& id, const std::string& column) {
    return Database->Query("SELECT " + column + " FROM table_annunci WHERE id = ?", {id}).Scalar();
  }
  int BordoRows(const std::string& id) {
    return std::stoi(Database->Query("SELECT COUNT(*) FROM table_bordo WHERE idannuncio = ?", {id}).Scalar());
  }
  std::vector<std::string> RowIds() {
    std::vector<std::string> ids;
    for (int i = 0; i < lista.topLevelItemCount(); ++i)
      ids.push_back(lista.topLevelItem(i)->text(kListAdIdColumn).toStdString());
    return ids;
  }
  // Gives an empty string when the ad no longer has a row.
  QString StatusOf(const std::string& id) {
    for (int i = 0; i < lista.topLevelItemCount(); ++i)
      if (lista.topLevelItem(i)->text(kListAdIdColumn).toStdString() == id)
        return lista.topLevelItem(i)->text(kListStatusColumn);
    return {};
  }
  // The sold state is today's date, the three flags moved from -1 to 0 and the table_bordo row
  // gone.
  void ExpectSold(const std::string& id) {
    EXPECT_EQ(Field(id, "datavendita"), DateToDbText(QDate::currentDate()));
    for (const char* column : {"autoup", "preferito", "locked"}) EXPECT_EQ(Field(id, column), "0") << column;
    EXPECT_EQ(Field(id, "webid"), "w7");  // until the portal confirms its deletion
    EXPECT_EQ(BordoRows(id), 0);
  }
  // The exact opposite of the sold state, so a half-done archive fails here: a changed flag, a
  // sale date or a lost table_bordo row is enough.
  void ExpectUntouched(const std::string& id, const std::string& idsubito) {
    EXPECT_EQ(Field(id, "datavendita"), "");
    EXPECT_EQ(Field(id, "idsubito"), idsubito);
    EXPECT_EQ(Field(id, "webid"), "w7");
    EXPECT_EQ(Field(id, "locked"), "-1");
    EXPECT_EQ(BordoRows(id), 1);
  }
};

// A stand-in with the full-import result window's named controls.
struct FullImportWindow : FullImportResultWindow {
  int ended = 0;
  void DeleteRunEnded() override { ++ended; }
  // Exactly one call counts as released, so ending the run twice fails just like not ending it.
  bool Released() const { return ended == 1; }
};

TEST_F(SubitoDeleteTest, AdsNeverOnSubitoAreArchivedAtOnceAndTheOthersAreNotReportedDeleted) {
  const std::string never = AddAd("Mai pubblicato \"test\"", "5 - Moto", "");
  const std::string car = AddAd("Auto online", "2 - Auto", "123");
  const std::string bike = AddAd("Moto online", "5 - Moto", "456");
  const std::string unchecked = AddAd("Non scelto", "5 - Moto", "");
  AddRow(never, true);
  AddRow(car, true);
  AddRow(bike, true);
  AddRow(unchecked, false);

  // With true as the first argument no confirmation is asked, so the only dialog expected below is
  // the closing message.
  SubitoDeleteSelected(true, &lista, true, nullptr, 0);

  ExpectSold(never);
  ExpectUntouched(car, "123");
  ExpectUntouched(bike, "456");
  ExpectUntouched(unchecked, "");
  // Only the archived ad loses its row. The unchecked ad has no Subito id either, which shows that
  // the check mark decides first.
  EXPECT_EQ(RowIds(), (std::vector<std::string>{car, bike, unchecked}));
  // The other portals' deletions start for the archived ad, before its web ids are cleared.
  ASSERT_EQ(archived_calls.size(), 1u);
  EXPECT_EQ(archived_calls[0], (std::vector<std::string>{never}));
  EXPECT_EQ(webid_seen, (std::vector<std::string>{"w7"}));
  // The ads on Subito keep their rows as they were, and the user is told plainly.
  EXPECT_EQ(StatusOf(car), "Attivo 12/03");
  EXPECT_EQ(StatusOf(bike), "Attivo 12/03");
  ASSERT_EQ(dialogs.Count(), 1u);
  EXPECT_EQ(dialogs.Texts()[0], std::string(kSubitoNotAvailableText) +
                                    "\r\n2 annunci pubblicati su Subito non sono stati eliminati.");
}

TEST_F(SubitoDeleteTest, CarAdsOnSubitoAreRefusedWhileMultigestionaleMotoriIsInUse) {
  // With this option on, a car ad that is on Subito gets the refusal in its status column instead
  // of being counted in the closing message.
  options->Subito_UsaMultigestionaleMotori->setChecked(true);
  const std::string car = AddAd("Auto online", "2 - Auto", "123");
  const std::string car_never = AddAd("Auto mai pubblicata", "2 - Auto", "");
  const std::string bike = AddAd("Moto online", "5 - Moto", "456");
  AddRow(car, true);
  AddRow(car_never, true);
  AddRow(bike, true);

  SubitoDeleteSelected(true, &lista, false, nullptr, 0);

  EXPECT_EQ(StatusOf(car), QString::fromUtf8(kMultigestionaleRequiredText));
  ExpectUntouched(car, "123");
  // The refusal depends on the Subito id as well as the type: a car never published there is
  // archived like other ads.
  ExpectSold(car_never);
  ExpectUntouched(bike, "456");
  EXPECT_EQ(RowIds(), (std::vector<std::string>{car, bike}));
  ASSERT_EQ(dialogs.Count(), 1u);
  // Two checked ads are on Subito, but only the bike is counted, so the singular wording is used.
  EXPECT_EQ(dialogs.Texts()[0],
            std::string(kSubitoNotAvailableText) + "\r\n1 annuncio pubblicato su Subito non è stato eliminato.");
}

TEST_F(SubitoDeleteTest, TheQuestionComesFirstAndAnsweringNoChangesNothing) {
  const std::string a = AddAd("Uno", "5 - Moto", "");
  const std::string b = AddAd("Due", "5 - Moto", "");
  AddRow(a, true);
  AddRow(b, true);
  dialogs.PushAnswer(platform::Answer::Cancel);

  SubitoDeleteSelected(false, &lista, false, nullptr, 0);

  // After Cancel the question is the only dialog: no closing message, no archiving and no call to
  // the other portals.
  EXPECT_EQ(dialogs.Texts(), (std::vector<std::string>{"Eliminare da Subito i 2 annunci selezionati?"}));
  ExpectUntouched(a, "");
  ExpectUntouched(b, "");
  EXPECT_EQ(RowIds().size(), 2u);
  EXPECT_TRUE(archived_calls.empty());

  // Leaves one checked ad, so the second run must use the singular question.
  lista.topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  SubitoDeleteSelected(false, &lista, false, nullptr, 0);
  const std::vector<std::string> texts = dialogs.Texts();
  // The list still holds the question from the first run, so the last two texts are looked at. The
  // check is fatal because of the size() - 2 index.
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "Eliminare da Subito l'annuncio selezionato?");
  // What was done is said.
  EXPECT_EQ(texts.back(), "L'annuncio non era pubblicato su Subito: è stato archiviato come venduto.");
  ExpectSold(a);
  ExpectUntouched(b, "");
}

TEST_F(SubitoDeleteTest, AFailedArchiveKeepsEveryAdAndRowAndSaysSo) {
  const std::string a = AddAd("Uno", "5 - Moto", "");
  const std::string b = AddAd("Due", "5 - Moto", "");
  AddRow(a, true);
  AddRow(b, true);
  // The second ad's update fails after the first one's statements ran.
  Database->Execute(
      "CREATE TRIGGER refuse_b BEFORE UPDATE ON table_annunci WHEN OLD.id = " + b +
      " BEGIN SELECT RAISE(ABORT, 'disk full'); END");

  // Ad a can be updated but the trigger refuses ad b, so everything already done for a, its
  // table_bordo row included, must be undone.
  SubitoDeleteSelected(true, &lista, false, nullptr, 0);

  ExpectUntouched(a, "");
  ExpectUntouched(b, "");
  // Rows may go only once the archive has succeeded, otherwise the list would no longer match the
  // database.
  EXPECT_EQ(RowIds(), (std::vector<std::string>{a, b}));
  ASSERT_EQ(dialogs.Count(), 1u);
  EXPECT_NE(dialogs.Texts()[0].find("Impossibile archiviare"), std::string::npos);
  // In SQLite, RAISE(ABORT) undoes the failing statement but leaves the transaction open, so the
  // deletion code has to roll it back itself.
  EXPECT_FALSE(Database->InTransaction());
}

TEST_F(SubitoDeleteTest, TheFullImportWindowIsReleasedInEveryCase) {
  struct Case {
    const char* name;
    const char* idsubito;  // nullptr: no checked row
  };
  // Three ways through the deletion: nothing to do, an ad that is archived and an ad that has to
  // stay. Each must end the run on the window, or it would be left waiting.
  for (const Case& c : {Case{"nothing checked", nullptr}, Case{"only archived", ""}, Case{"on Subito", "789"}}) {
    SCOPED_TRACE(c.name);
    lista.clear();
    if (c.idsubito != nullptr) AddRow(AddAd("Annuncio", "5 - Moto", c.idsubito), true);
    // A new window for each case, so the count of ended runs starts at 0.
    auto window = std::make_shared<FullImportWindow>();
    SubitoDeleteSelected(true, &lista, true, window, 1);
    EXPECT_TRUE(window->Released());
  }
}

TEST_F(SubitoDeleteTest, WithoutTheMainWindowTheOtherPortalsAreNotSilentlySkipped) {
  // Takes away the recorder set in SetUp, as when no main window has registered its service.
  MainWindowService().ArchiviaComeVenduti = nullptr;
  const std::string a = AddAd("Uno", "5 - Moto", "");
  AddRow(a, true);
  SubitoDeleteSelected(true, &lista, false, nullptr, 0);
  EXPECT_TRUE(dialogs.WasAsked("Funzione non ancora disponibile in questa versione."));
  // The missing service is reported to the user but does not stop the ad from being archived.
  ExpectSold(a);
}

}  // namespace
