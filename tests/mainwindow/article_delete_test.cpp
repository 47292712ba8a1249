/*
 * Drives BtEliminaClick against 30 seeded ads and compares the database, the list and the dialog
 * texts before and after. A confirmed deletion must remove the checked ads from the per-ad tables
 * and the list; a refusal or a failure half way must leave the state as it was. AnswerEraser has
 * to be called before the click, because it queues the answer that is given while the dialog is
 * open. The remaining tests cover the order of portal deletions after the commit, the tick the
 * confirmation form demands, and the indexes the schema creates.
 */
#include "mainwindow/article_commands.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "mainwindow/article_fixture.h"
#include "platform/not_available.h"
#include "portals/classifieds/multipubblicatore_commands.h"
#include "publishing/form_status.h"

namespace {

class ArticleDeleteTest : public ArticleTest {
 protected:
  // 30 ads on the list; the ones at the given positions are checked.
  std::vector<std::string> SeedList(const std::vector<int>& checked_positions) {
    // The returned ids follow the row order, so ids[n] is the ad shown at position n until a
    // deletion moves the rows up.
    std::vector<std::string> ids;
    // One transaction spans the 30 ads, so SQLite commits once instead of after each insert.
    Database->BeginTransaction();
    for (int i = 0; i < 30; ++i) {
      ids.push_back(SeedAd("Annuncio " + std::to_string(i)));
      const bool checked = std::find(checked_positions.begin(), checked_positions.end(), i) != checked_positions.end();
      // Positions divisible by 3 are active: 0, 3 ... 27 make 10 active and 20 other ads, the
      // basis of the header counts expected later.
      AddRow(ids.back(), "Annuncio " + std::to_string(i), checked, i % 3 == 0 ? "Attivo 12/03" : "Pronto");
    }
    Database->Commit();
    // History rows stay.
    Database->Execute("INSERT INTO table_subitodelete (idannuncio, titolo) VALUES (?, 'x')", {ids[4]});
    Database->Execute("INSERT INTO table_archiviomercatinifacebook (idannuncio, gruppo) VALUES (?, 'g')", {ids[4]});
    return ids;
  }
};

TEST_F(ArticleDeleteTest, CheckedAdsLeaveEveryTableAndTheListOthersStay) {
  const std::vector<std::string> ids = SeedList({4, 9, 17});
  // Totals are taken per table before the click, so the test can also tell that no row of another
  // ad went missing.
  std::map<std::string, long long> before;
  for (const auto& [table, column] : AdTables()) before[table] = Count(table);
  int changes = 0;

  AnswerEraser(true);
  BtEliminaClick(lista.get(), [&] { ++changes; });

  for (const auto& [table, column] : AdTables()) {
    for (int position : {4, 9, 17}) EXPECT_EQ(Count(table, column, ids[position]), 0) << table;
    // SeedAd writes two photos per ad into these two tables and one row elsewhere, so three
    // deleted ads cost 6 rows here and 3 in the other tables.
    const long long per_ad = table == "dbfoto.table_foto" || table == "table_fotosmall2" ? 2 : 1;
    EXPECT_EQ(Count(table), before[table] - 3 * per_ad) << table;
  }
  // Both history rows belong to ids[4], which was just deleted; they must outlive their ad.
  EXPECT_EQ(Count("table_subitodelete"), 1);
  EXPECT_EQ(Count("table_archiviomercatinifacebook"), 1);
  EXPECT_EQ(lista->topLevelItemCount(), 27);
  for (const std::string& shown : ShownIds()) EXPECT_NE(shown, ids[9]);
  // Of the deleted positions 4, 9 and 17 just 9 is divisible by 3, so 10 active ads become 9 and
  // 20 others become 18.
  EXPECT_EQ(lista->headerItem()->text(0).toStdString(), "Titolo (Annunci : 27 - Attivi : 9 - Altri : 18)");
  EXPECT_EQ(changes, 1);
  ASSERT_TRUE(Asked("Annunci eliminati con successo!"));
  EXPECT_EQ(Form_Eraser()->TestoLabel->text().toStdString(),
            "Eliminare DEFINITIVAMENTE dal gestionale i 3 annunci selezionati?\r\nRicorda che questa operazione "
            "rimuove l'annuncio dal gestionale e NON dai vari portali.");
}

TEST_F(ArticleDeleteTest, FailureHalfWayLeavesTheDatabaseAndTheListAsTheyWere) {
  const std::vector<std::string> ids = SeedList({2, 5, 8, 11});
  // The ads are deleted bottom row first: the third one fails in one of the last tables.
  FailOn("DELETE", "table_rent", "idannuncio", ids[5]);
  // Taken after seeding, so a later difference can come only from the deletion.
  const std::string before = Dump();

  AnswerEraser(true);
  BtEliminaClick(lista.get());

  // Bottom row first means ads 11 and 8 are already deleted when ad 5 fails. Equal dumps therefore
  // prove that the finished deletions were rolled back too, not just the failing one.
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(lista->topLevelItemCount(), 30);
  EXPECT_FALSE(Asked("Annunci eliminati con successo!"));
  EXPECT_TRUE(Asked("Eliminazione non riuscita: nessun annuncio è stato eliminato, il database non è stato "
                    "modificato."));
}

TEST_F(ArticleDeleteTest, RefusalsChangeNothing) {
  const std::vector<std::string> ids = SeedList({});
  // One snapshot serves the three refusals below; it is compared once, after the last of them.
  const std::string before = Dump();
  // Nothing checked: refused before the dialog.
  BtEliminaClick(lista.get());
  EXPECT_TRUE(Asked("Non hai selezionato nessun annuncio da eliminare!"));

  // One checked, cancelled in the dialog.
  lista->topLevelItem(3)->setCheckState(0, Qt::Checked);
  // The row stays checked after the cancel, and the locked attempt further down relies on that to
  // get past the check for an empty selection.
  AnswerEraser(false);
  BtEliminaClick(lista.get());
  EXPECT_FALSE(Form_Eraser()->Confirmed);
  EXPECT_EQ(Form_Eraser()->TestoLabel->text().toStdString(),
            "Eliminare DEFINITIVAMENTE dal gestionale l'annuncio selezionato?\r\nRicorda che questa operazione "
            "rimuove l'annuncio dal gestionale e NON dai vari portali.");

  // Confirmed while another operation holds the lock.
  {
    // The constructor returns once the other thread owns the lock, so the click is certain to meet
    // a busy database. The block ends the hold before the database is read again.
    LockHeldElsewhere busy;
    AnswerEraser(true);
    BtEliminaClick(lista.get());
  }
  EXPECT_TRUE(Asked("Database occupato, riprova tra qualche secondo."));
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(lista->topLevelItemCount(), 30);
  EXPECT_FALSE(Asked("Annunci eliminati con successo!"));
}

TEST_F(ArticleDeleteTest, PortalDeletionsStartOnlyAfterTheCommit) {
  const std::vector<std::string> ids = SeedList({1});
  options->Multipubblicatore_autosync->setChecked(true);
  // The ad is given a webid of its own and the matching autosync option is on, which sets up a
  // portal deletion for it.
  Database->Execute("UPDATE table_annunci SET webid = '77' WHERE id = ?", {ids[1]});

  AnswerEraser(true);
  BtEliminaClick(lista.get());
  // The multi-publisher's delete started: without an account it says what is missing.
  EXPECT_TRUE(Asked(kMultipubblicatoreMissingDataText));
  EXPECT_EQ(Count("table_annunci", "id", ids[1]), 0);
  EXPECT_TRUE(OpenStatusForms.empty());

  // A failing delete starts nothing on the portals.
  lista->topLevelItem(2)->setCheckState(0, Qt::Checked);
  // Ad 1 has left the list, so the row now at position 2 is the ad that was at position 3, hence
  // ids[3].
  Database->Execute("UPDATE table_annunci SET webid = '78' WHERE id = ?", {ids[3]});
  FailOn("DELETE", "table_bordo", "idannuncio", ids[3]);
  // The first half already showed the missing-data text. Remembering the count here lets the
  // checks below look just at texts added by the failing delete.
  const size_t asked = dialogs->Count();
  AnswerEraser(true);
  BtEliminaClick(lista.get());
  const std::vector<std::string> texts = dialogs->Texts();
  EXPECT_EQ(std::count(texts.begin() + asked, texts.end(), std::string(platform::kNotAvailableText)), 0);
  EXPECT_EQ(std::count(texts.begin() + asked, texts.end(), std::string(kMultipubblicatoreMissingDataText)), 0);
}

TEST_F(ArticleDeleteTest, EraserNeedsTheTickToContinue) {
  TForm_Eraser* eraser = Form_Eraser();
  bool was_warned = false;
  bool says_tick = false;
  bool quiet_at_open = false;
  // The timer fires inside the event loop that CreaQuestionEraser runs. What it sees is stored in
  // flags because the form has closed again by the time the expectations run.
  QTimer::singleShot(0, [&] {
    quiet_at_open = eraser->AvvisoLabel->isHidden();
    QTest::mouseClick(eraser->Bt_Si, Qt::LeftButton);  // not ticked: stays open, warns
    was_warned = eraser->isVisible() &&
                 eraser->Conferma->text().toStdString() == kEraserMustConfirmText && !eraser->Confirmed;
    says_tick = eraser->AvvisoLabel->isVisible() &&
                eraser->AvvisoLabel->text().toStdString() == kEraserTickToContinueText;
    // Space toggles the focused check box as a user would; the second click on Bt_Si is then
    // accepted and closes the form, which lets the call below return.
    QTest::keyClick(eraser->Conferma, Qt::Key_Space);
    QTest::mouseClick(eraser->Bt_Si, Qt::LeftButton);
  });
  eraser->CreaQuestionEraser("Conferma", "Domanda?");
  EXPECT_TRUE(quiet_at_open);
  EXPECT_TRUE(was_warned);
  EXPECT_TRUE(says_tick);
  // isHidden reports the label's own state. isVisible would be false for any child of a closed
  // window and would prove nothing here.
  EXPECT_TRUE(eraser->AvvisoLabel->isHidden());
  EXPECT_TRUE(eraser->Confirmed);
  EXPECT_FALSE(eraser->isVisible());
  EXPECT_EQ(eraser->windowTitle().toStdString(), "Conferma");
  EXPECT_EQ(eraser->Conferma->text().toStdString(), kEraserConfirmText);
  // The next question starts unticked and unconfirmed.
  AnswerEraser(false);
  eraser->CreaQuestionEraser("Conferma", "Ancora?");
  EXPECT_FALSE(eraser->Confirmed);
  EXPECT_FALSE(eraser->Conferma->isChecked());
}

TEST_F(ArticleDeleteTest, EveryPerAdTableHasAnAdIdIndex) {
  for (const auto& [qualified, column] : AdTables()) {
    // The ads table is keyed by its own id and has no idannuncio column to index.
    if (qualified == "table_annunci") continue;
    // Splits the schema from the name: "dbfoto.table_foto" gives "dbfoto" and "table_foto", while
    // a name without a dot belongs to "main".
    const size_t dot = qualified.find('.');
    const std::string schema = dot == std::string::npos ? "main" : qualified.substr(0, dot);
    const std::string table = dot == std::string::npos ? qualified : qualified.substr(dot + 1);
    // seqno 0 is the first column of an index. An index holding idannuncio in a later position
    // would not serve a lookup by ad, so it does not count; several suitable indexes are fine.
    EXPECT_EQ(Field("SELECT count(*) FROM pragma_index_list(?, ?) AS l, pragma_index_info(l.name, ?) AS i "
                    "WHERE i.seqno = 0 AND lower(i.name) = 'idannuncio'",
                    {table, schema, schema}) != "0",
              true)
        << qualified;
  }
  // A second run adds nothing.
  const std::string indexes = Field("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = "
                                    "'index' ORDER BY name)");
  RunSchema();
  EXPECT_EQ(Field("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name)"),
            indexes);
}

}  // namespace
