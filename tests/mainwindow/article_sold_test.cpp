/*
 * Checks how ads are archived as sold and how their listings are then removed from the portals.
 * The first tests run the menu command: it asks, writes the sale date, clears flags and borders,
 * and takes the rows off the list, or changes nothing on refusal, failure or a busy database. The
 * later ones call the portal step directly: CollectPortalDeletes turns switches and stored remote
 * ids into one work list per portal, and ArchiviaComeVenduti starts the runs. Timings, environment
 * and services are shared by the process, so tests that change them put them back.
 */
#include "mainwindow/sold_commands.h"

#include <QDate>

#include "core/text_helpers.h"
#include "mainwindow/article_fixture.h"
#include "platform/not_available.h"
#include "platform/ui_thread.h"
#include "portals/api/ebay_protocol.h"
#include "portals/api/ebay_threads.h"
#include "portals/classifieds/multipubblicatore_commands.h"
#include "portals/subito/delete_selected.h"
#include "portals/vehicles/autoscout24_protocol.h"
#include "publishing/form_status.h"
#include "publishing/engine_timing.h"
#include "publishing/services.h"
#include "support/connector_kit.h"
#include "support/fake_portal.h"

namespace {

// The own web site's deletion without its address and password.
const std::string kSitoWebMissingDataText = "Inserisci tutti i dati necessari a caricare l'annuncio sul Sito Web!";

// Adds list seeding and confirmation answers to the ad fixture. The position of an id in the
// vector from SeedList is also its row in the list, as long as the list was empty before.
class ArticleSoldTest : public ArticleTest {
 protected:
  // Checked holds row positions, not ids; an empty vector leaves every row unchecked.
  std::vector<std::string> SeedList(int count, const std::vector<int>& checked, const std::string& status = "Pronto") {
    std::vector<std::string> ids;
    // One transaction around all the inserts, committed before the command under test runs, since
    // that command has to write on its own.
    Database->BeginTransaction();
    for (int i = 0; i < count; ++i) {
      ids.push_back(SeedAd("Annuncio " + std::to_string(i)));
      AddRow(ids.back(), "Annuncio " + std::to_string(i),
             std::find(checked.begin(), checked.end(), i) != checked.end(), status);
    }
    Database->Commit();
    return ids;
  }
  // Answers are queued ahead of the command, one for each question it is expected to ask.
  void AnswerYes(int times) {
    for (int i = 0; i < times; ++i) dialogs->PushAnswer(platform::Answer::Yes);
  }
};

TEST_F(ArticleSoldTest, CheckedAdsAreArchivedWithTheirRemoteIdsKept) {
  // Two checked rows that are not neighbours: removing row 3 shifts the later rows up, so row 7 is
  // only handled properly if the command allows for that.
  const std::vector<std::string> ids = SeedList(24, {3, 7});
  // Gives one archived ad an active listing, to show that archiving leaves portal ids and status
  // alone.
  Database->Execute("UPDATE table_tessivarno_annunci SET status = 'Attivo 01/02', adid = '5;' WHERE idannuncio = ?",
                    {ids[3]});
  AnswerYes(1);
  int changes = 0;
  // The callback counts how often the command reports a change to its caller.
  Segnacomevenduto1Click(lista.get(), [&] { ++changes; });

  const std::string today = DateToDbText(QDate::currentDate());
  for (int position : {3, 7}) {
    ResultTable ad = Database->Query(
        "SELECT datavendita, autoup, preferito, locked, webid, datawebid, idsubito FROM table_annunci WHERE id = ?",
        {ids[position]});
    EXPECT_EQ(ad.Field(0, "datavendita"), today);
    for (const char* flag : {"autoup", "preferito", "locked"}) EXPECT_EQ(ad.Field(0, flag), "0") << flag;
    EXPECT_EQ(ad.Field(0, "webid"), "w1");
    EXPECT_EQ(ad.Field(0, "datawebid"), "2024-01-01");
    EXPECT_EQ(ad.Field(0, "idsubito"), "sub1");
    // The border row goes with the sale, while the photos stay in their own database.
    EXPECT_EQ(Count("table_bordo", "idannuncio", ids[position]), 0);
    EXPECT_EQ(Count("dbfoto.table_foto", "idannuncio", ids[position]), 2);
  }
  EXPECT_EQ(Field("SELECT status || '|' || adid FROM table_tessivarno_annunci WHERE idannuncio = ?", {ids[3]}),
            "Attivo 01/02|5;");
  // Ad 4 stood right below an archived row and must not have received a sale date.
  EXPECT_EQ(Field("SELECT datavendita FROM table_annunci WHERE id = ?", {ids[4]}), "");
  // 24 ads less the two archived leave 22 borders, so the others kept theirs.
  EXPECT_EQ(Count("table_bordo"), 22);
  EXPECT_EQ(lista->topLevelItemCount(), 22);
  EXPECT_EQ(lista->headerItem()->text(0).toStdString(), "Titolo (Annunci : 22 - Attivi : 0 - Altri : 22)");
  // One notification for the whole batch, not one for each ad.
  EXPECT_EQ(changes, 1);
  // Only the question was asked.
  EXPECT_EQ(dialogs->Texts(),
            std::vector<std::string>{"Archiviare come venduti (con data odierna) gli annunci selezionati?"});
}

TEST_F(ArticleSoldTest, AnAdStillActiveAsksFirst) {
  struct Case {
    const char* status;
    bool warned;
  };
  // Only the status that starts with "Attivo" brings the extra warning; an ad in review goes
  // straight to the normal question.
  for (const Case& c : {Case{"Attivo 12/03", true}, Case{"In revisione 12/03 10.15", false}}) {
    lista->clear();
    const std::vector<std::string> ids = SeedList(3, {0, 1, 2});
    // Changes the text of the row only, after seeding, so the warning is shown to come from what
    // the list displays.
    lista->topLevelItem(1)->setText(kListStatusColumn, c.status);
    const std::string before = Dump();
    dialogs->PushAnswer(platform::Answer::No);
    // The dialog log keeps growing across both cases, so the texts of this case start at this
    // offset.
    const size_t asked = dialogs->Count();
    Segnacomevenduto1Click(lista.get());
    const std::vector<std::string> all = dialogs->Texts();
    const std::vector<std::string> texts(all.begin() + asked, all.end());
    ASSERT_FALSE(texts.empty()) << c.status;
    // rfind with position 0 finds the text only at the very start, which makes it a prefix test.
    EXPECT_EQ(texts[0].rfind("Sembra che tra gli annunci", 0) == 0, c.warned) << c.status;
    if (c.warned) {
      ASSERT_EQ(texts.size(), 2u);
      // Answering No to the warning ends the command: the archive question never follows.
      EXPECT_EQ(texts[1], "Operazione Annullata!");
    } else {
      EXPECT_EQ(texts, std::vector<std::string>{"Archiviare come venduti (con data odierna) gli annunci selezionati?"});
    }
    EXPECT_EQ(Dump(), before) << c.status;
    EXPECT_EQ(lista->topLevelItemCount(), 3);
  }
}

TEST_F(ArticleSoldTest, FailureHalfWayLeavesTheDatabaseAsItWas) {
  const std::vector<std::string> ids = SeedList(30, {2, 10, 20});
  // The middle one of the three checked ads fails, so work done on an ad before it must be undone
  // as well.
  FailOn("UPDATE", "table_annunci", "id", ids[10]);
  const std::string before = Dump();
  AnswerYes(1);
  Segnacomevenduto1Click(lista.get());
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(lista->topLevelItemCount(), 30);
  EXPECT_TRUE(Asked("Archiviazione non riuscita: nessun annuncio è stato archiviato, il database non è stato "
                    "modificato."));
}

TEST_F(ArticleSoldTest, BusyDatabaseChangesNothing) {
  SeedList(5, {1});
  const std::string before = Dump();
  AnswerYes(1);
  {
    LockHeldElsewhere busy;
    // The question is answered with Yes, and the refusal comes from the lock held in this block.
    // The dump is compared after the lock is gone.
    Segnacomevenduto1Click(lista.get());
  }
  EXPECT_TRUE(Asked("Database occupato, riprova tra qualche secondo."));
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(lista->topLevelItemCount(), 5);
}

TEST_F(ArticleSoldTest, CollectionFollowsTheSwitches) {
  const std::vector<std::string> ids = SeedList(4, {});
  // Every switch off: nothing is collected, nothing is started.
  EXPECT_TRUE(CollectPortalDeletes(ids).Empty());
  // With nothing to delete, the step stays silent: no notice and no question.
  ArchiviaComeVenduti(ids);
  EXPECT_EQ(dialogs->Count(), 0u);

  // Each portal is collected only with its own switch on, so all six are turned on before the ids
  // are planted.
  options->Multipubblicatore_autosync->setChecked(true);
  options->Tessivarno_AutoSync->setChecked(true);
  options->AutoScout24_AutoDelete->setChecked(true);
  options->Sitoweb_autosync->setChecked(true);
  options->Ebay_AutoSync->setChecked(true);
  options->Marketplace_AutoSync->setChecked(true);
  // Ads 0 and 2 get a web id and the others an empty one, which leaves them out. The result below
  // is "7,9,", with a comma after each id.
  Database->Execute("UPDATE table_annunci SET webid = CASE id WHEN ? THEN '7' WHEN ? THEN '9' ELSE '' END",
                    {ids[0], ids[2]});
  // Several ids may share the column, separated by semicolons. '11;22;33' yields two entries, 11
  // and 22: the last piece, with no semicolon after it, is not collected.
  Database->Execute("UPDATE table_tessivarno_annunci SET adid = '11;22;33' WHERE idannuncio = ?", {ids[1]});
  Database->Execute("UPDATE table_autoscout24_annunci SET adid = 'AS1' WHERE idannuncio = ?", {ids[2]});
  Database->Execute("UPDATE table_sitoweb_annunci SET adid = 'SW1' WHERE idannuncio = ?", {ids[3]});
  Database->Execute("UPDATE table_ebay_annunci SET offer_id = 'OF1' WHERE idannuncio = ?", {ids[0]});
  // Two active-looking values: "Attivo 01/01" is collected, the bare "Attivo" of the next ad is
  // not.
  Database->Execute("UPDATE table_marketplace_annunci SET status = 'Attivo 01/01' WHERE idannuncio = ?", {ids[1]});
  Database->Execute("UPDATE table_marketplace_annunci SET status = 'Attivo' WHERE idannuncio = ?", {ids[2]});

  // Collecting only reads, so the same ids can be passed to ArchiviaComeVenduti afterwards and
  // give the same work.
  const PortalDeletes d = CollectPortalDeletes(ids);
  EXPECT_EQ(d.Multipubblicatore, "7,9,");
  ASSERT_EQ(d.Tessivarno.size(), 2u);
  EXPECT_EQ(d.Tessivarno[0].RemoteId, "11");
  EXPECT_EQ(d.Tessivarno[1].RemoteId, "22");
  EXPECT_EQ(d.Tessivarno[1].AdId, ids[1]);
  EXPECT_EQ(d.Tessivarno[1].LocalId, ids[1]);
  ASSERT_EQ(d.AutoScout24.size(), 1u);
  EXPECT_EQ(d.AutoScout24[0].RemoteId, "AS1");
  ASSERT_EQ(d.SitoWeb.size(), 1u);
  EXPECT_EQ(d.SitoWeb[0].AdId, ids[3]);
  ASSERT_EQ(d.Ebay.size(), 1u);
  EXPECT_EQ(d.Ebay[0].OfferId, "OF1");
  EXPECT_EQ(d.Ebay[0].AdId, ids[0]);
  EXPECT_EQ(d.Marketplace, ids[1] + "\r\n");

  // AutoScout24's run deletes its listing through the relay; the own web site's run, without its
  // address and password, says what is missing; the eBay run, without an eBay login, asks for
  // the verify and keeps the ad's ids; the multi-publisher's run, without an account, says what is
  // missing; the runs not built yet give one notice per portal. Only the AutoScout24, eBay and
  // Marketplace runs open a panel, and each ends by starting its close timer; the other rows are
  // untouched.
  FakePortal relay;
  relay.Answer("POST", "/portali/api_autoscout24.php", {200, "204"});
  // Must be set before the archive step starts the run, or the request would not go to the local
  // relay.
  setenv("BRIVOLAMPEX_AUTOSCOUT24_RELAY_URL", relay.Url().c_str(), 1);
  // The panels wait with their close timers running, so the test reads them at its pace.
  Timing().StatusCloseMs = 600000;
  // Removes the pauses of the run, so the test does not wait for them. ResetAutoScout24Times
  // restores them at the end.
  AutoScout24Times().PauseScale = 0;
  EbayTimes() = EbayThreadTiming{0, 0, 0, 0, 0, 0, 1};
  // The dump without the rows the AutoScout24 and eBay runs change.
  auto dump_without_runs = [] {
    // Cuts whole table sections out of the dump text. A section starts at its "main|" heading and
    // ends just before the next one, or at the end of the text if it is the last.
    std::string d = Dump();
    for (const char* table : {"main|table_autoscout24_annunci\n", "main|table_ebay_annunci\n"}) {
      const size_t at = d.find(table);
      if (at == std::string::npos) continue;
      // Searching from at + 1 passes over the heading just found. Erasing up to next + 1 takes the
      // line break too, so the following heading starts its line again.
      const size_t next = d.find("\nmain|", at + 1);
      d.erase(at, next == std::string::npos ? std::string::npos : next + 1 - at);
    }
    return d;
  };
  // The Marketplace delete run is built: it gets the active ad and its panel (recorded here,
  // no browser; the panel starts its close timer).
  PortalConnector marketplace = ConnectorEntry("marketplace");
  std::string marketplace_ids;
  marketplace.Services.StartTEliminaAnnunci = [&](const std::string&, const std::string&, const std::string& lines,
                                                  bool, int, TForm_Status* panel) {
    // Stands in for the real delete run: records the ids it was given, then starts the close timer
    // as a finished run would. The result is false without a panel.
    marketplace_ids = lines;
    if (panel != nullptr) panel->StartClose();
    return panel != nullptr;
  };
  // Replaces the entry before the archive step looks it up. The other services of the connector
  // stay as ConnectorEntry returned them.
  RegisterPortalConnector(marketplace);
  const std::string before = dump_without_runs();
  ArchiviaComeVenduti(ids);
  // QPointer turns null when its panel is destroyed, so a panel that closes while events are
  // pumped is noticed instead of leaving a dangling pointer.
  std::vector<QPointer<TForm_Status>> panels(OpenStatusForms.begin(), OpenStatusForms.end());
  const auto panel_of = [&](const std::string& tag) {
    for (const QPointer<TForm_Status>& panel : panels)
      if (!panel.isNull() && panel->PortalTag == tag) return panel;
    return QPointer<TForm_Status>();
  };
  const QPointer<TForm_Status> ebay_panel = panel_of("ebay");
  ASSERT_FALSE(ebay_panel.isNull());
  // The eBay run ends by itself once it has told why it deleted nothing.
  ASSERT_TRUE(PumpUntil([&] { return EbayRunningOperations().empty() && ebay_panel->TimerClose->isActive(); }, 120000));
  // Only now that no eBay operation is running may the shared timings be restored.
  ResetEbayTimes();
  EXPECT_EQ(ebay_panel->Status->text().toStdString(), "Status : Inattivo");
  const std::vector<std::string> texts = dialogs->Texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(platform::kNotAvailableText)), 0);
  // Tessivarno's run, without an account, says what is missing.
  EXPECT_EQ(std::count(texts.begin(), texts.end(),
                       std::string("Inserisci tutti i dati necessari a caricare l'annuncio su Tessivarno!")),
            1);
  // The collected text ended with a line break, but the run receives the bare id.
  EXPECT_EQ(marketplace_ids, ids[1]);
  // The multi-publisher's run, without an account, says what is missing.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(kMultipubblicatoreMissingDataText)), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(kSitoWebMissingDataText)), 1);
  // The request arrives from a run working in the background, so the test waits for it before
  // reading the first entry.
  ASSERT_TRUE(relay.WaitForRequests("POST", "/portali/api_autoscout24.php", 1, 30000));
  EXPECT_EQ(relay.Requests()[0].Form("listingID"), "AS1");
  // No eBay application is set up here: the run says so instead of asking for a login.
  EXPECT_TRUE(Asked(kEbayNotConfiguredText));
  // The AutoScout24 run ends by itself too; no other run opened a panel.
  std::vector<std::string> tags;
  for (const QPointer<TForm_Status>& panel : panels)
    if (!panel.isNull()) tags.push_back(panel->PortalTag);
  // Sorting gives the panels a fixed order whatever order they opened in. "ebay" lies
  // alphabetically between the other two, so tags[0] is the AutoScout24 panel and tags[2] the
  // Marketplace one.
  std::sort(tags.begin(), tags.end());
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[1], "ebay");
  const QPointer<TForm_Status> autoscout24_panel = panel_of(tags[0]);
  ASSERT_TRUE(PumpUntil([&] { return autoscout24_panel->TimerClose->isActive(); }, 120000));
  EXPECT_TRUE(panel_of(tags[2])->TimerClose->isActive());
  // After the relay's answer the local row is marked deleted and its remote id emptied.
  EXPECT_EQ(Field("SELECT status FROM table_autoscout24_annunci WHERE idannuncio = ?", {ids[2]}).rfind("Eliminato ", 0),
            0u);
  EXPECT_EQ(Field("SELECT adid FROM table_autoscout24_annunci WHERE idannuncio = ?", {ids[2]}), "");
  // The eBay run could not delete, so the row says so and keeps its offer id, which a later
  // attempt needs.
  ResultTable ebay = Database->Query("SELECT status, offer_id FROM table_ebay_annunci WHERE idannuncio = ?", {ids[0]});
  EXPECT_EQ(ebay.Field(0, 0).rfind("Impossibile eliminare", 0), 0u);
  EXPECT_EQ(ebay.Field(0, 1), "OF1");
  // The long close delay would keep the panels open past the test, so they are closed by hand.
  for (const QPointer<TForm_Status>& panel : panels) ChiudiFormOperazioni(panel.data());
  unsetenv("BRIVOLAMPEX_AUTOSCOUT24_RELAY_URL");
  ResetTiming();
  ResetAutoScout24Times();
  // Taken after the panels are closed: outside the two tables left out, the runs changed nothing
  // in the database.
  EXPECT_EQ(dump_without_runs(), before);
}

TEST_F(ArticleSoldTest, TheSubitoRoomReachesTheArchiveStep) {
  // Connects the archive step to the shared main window service, which is how code elsewhere can
  // call it without a direct dependency.
  InstallArchiviaComeVendutiHook();
  ASSERT_TRUE(static_cast<bool>(MainWindowService().ArchiviaComeVenduti));
  const std::vector<std::string> ids = SeedList(1, {});
  options->Sitoweb_autosync->setChecked(true);
  Database->Execute("UPDATE table_sitoweb_annunci SET adid = 'SW1' WHERE idannuncio = ?", {ids[0]});
  // Goes through the service entry. The web site's missing-data message proves that the real step
  // ran behind it.
  MainWindowService().ArchiviaComeVenduti(ids);
  EXPECT_TRUE(Asked(kSitoWebMissingDataText));
  // The service outlives this test, so the hook is taken out again for the tests that follow.
  MainWindowService().ArchiviaComeVenduti = nullptr;
}

}  // namespace
