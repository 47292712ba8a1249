/*
 * Checks the verify run, which reads the portal's listing page by page and brings the local rows
 * into line with it. The fixture gives six ads an old active status and remote ids, and each test
 * then serves a listing and compares the rows afterwards. Listed ads become active with the
 * listing's date, and unlisted ones of the requested category become inactive. A listing that
 * cannot be read whole must change no row. The matching window is then tested on the listing that
 * the verify has kept, so its tests run Verify first.
 */
#include <QLabel>
#include <QTreeWidget>

#include "portals/vehicles/multigestionale_fixture.h"
#include "core/text_helpers.h"
#include "publishing/form_abbina.h"
#include "publishing/form_status.h"
#include "publishing/listing_cache.h"

namespace {


// Five cars and a motorbike share one old status and date, so a changed row can be told from an
// untouched one. Only the car category is switched on.
class MgmVerifyTest : public MgmSiteTest {
 protected:
  std::string car1, car2, car3, car4, car5, moto;
  const std::string old_status = "Attivo 01/01/2024 10.00.00";
  const std::string old_date = "2024-01-01 10:00:00";

  void SetUp() override {
    MgmSiteTest::SetUp();
    SetSettingChecked("Multigestionale_Auto", true);
    // Sent to the site as "numresults", the number of ads asked for per page.
    SetSettingText("QuantiRisultati", "2");
    site.Answer("GET", "/app/profilo/", {200, kMgmProfilePage});
    car1 = db.Ad("2").Id;
    car2 = db.AddAd("2 - Auto", "Golf", "9000").Id;
    car3 = db.AddAd("2 - Auto", "Punto", "3000").Id;
    car4 = db.AddAd("2 - Auto", "Clio", "4000").Id;
    car5 = db.AddAd("2 - Auto", "Yaris", "7000").Id;
    moto = db.Ad("3").Id;
    // Two ids on one row: the verify has to find which of them is still online.
    SetRow(car1, old_status, "111;222;", old_date);
    SetRow(car2, old_status, "333;", old_date);
    SetRow(car3, old_status, "444;", old_date);
    SetRow(car4, old_status, "512;", old_date);
    SetRow(car5, old_status, "12;", old_date);
    SetRow(moto, old_status, "900;", old_date);
  }

  // Starts a full verify and waits for a status panel that says it is complete. Runs meant to fail
  // do not reach that text, so their tests start the verify themselves and wait for a dialog.
  void Verify() {
    ASSERT_TRUE(MultigestionaleMotoriVerifyAll(true, false, "", -1));
    ASSERT_TRUE(PumpUntil(
        [&] {
          for (TForm_Status* panel : areas.StatusPanels())
            if (panel->Status->text().contains("Completata")) return true;
          return false;
        },
        20000));
  }
};

TEST_F(MgmVerifyTest, ListedAdsBecomeActiveTheOthersInactive) {
  // Both pages announce two pages in all, so the run must ask for the second one too.
  site.AnswerSequence("GET", "/ads/", {{200, MgmListingPage({"222", "12"}, 2)}, {200, MgmListingPage({"333"}, 2)}});
  Verify();
  auto pages = site.RequestsTo("GET", "/ads/");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].Query("page"), "2");
  EXPECT_EQ(pages[0].Query("categoria"), "16842752");
  EXPECT_EQ(pages[0].Query("numresults"), "2");

  // "111;222;" shrinks to "222;": only the id found in the listing is kept.
  EXPECT_EQ(Column(car1, "adid"), "222;");
  EXPECT_EQ(Column(car1, "status").rfind("Attivo ", 0), 0u);
  EXPECT_NE(Column(car1, "status"), old_status);
  // The date is taken from the listing's creation time, in seconds since 1970, and not from the
  // time of the verify.
  EXPECT_EQ(Column(car1, "datapubblicazione"), DateTimeToDbText(QDateTime::fromSecsSinceEpoch(1700000000)));
  EXPECT_EQ(Column(car2, "status").rfind("Attivo ", 0), 0u);
  EXPECT_EQ(Column(car5, "adid"), "12;");
  // 12 is not 512: that car was not listed.
  EXPECT_EQ(Column(car4, "status"), "In revisione o non attivo");
  // An ad that is not listed changes status but keeps its id, so a later verify can still find it.
  EXPECT_EQ(Column(car4, "adid"), "512;");
  EXPECT_EQ(Column(car3, "status"), "In revisione o non attivo");
  // Motorbikes were not asked for: their rows stay as they were.
  EXPECT_EQ(Column(moto, "status"), old_status);
  EXPECT_EQ(Column(moto, "datapubblicazione"), old_date);
  // The pages read are also kept as text, which the matching window uses later.
  EXPECT_NE(MgmListingCacheText().find("\"adId\":333"), std::string::npos);
}

TEST_F(MgmVerifyTest, ListedAdsAreReadWhateverTheOrderAndTypeOfTheirKeys) {
  // Dates as text or number, ids as text or number, the id before or after the date, and mostly no
  // category: none of this may stop an ad from being recognised.
  const std::string page =
      "{\"listing\":[{\"creationDate\":\"1700000000\",\"adId\":222,\"externalId\":\"E1\"},"
      "{\"adId\":\"333\",\"l2Category\":16842752,\"creationDate\":1700000000},"
      "{\"externalId\":\"E3\",\"creationDate\":1700000000,\"adId\":\"444\"},"
      "{\"adId\":12,\"creationDate\":1700000000}],\"pager\":[{\"number\":1}]}";
  site.Answer("GET", "/ads/", {200, page, "application/json"});
  Verify();
  for (const auto& [id, adid] : {std::pair{car1, "222;"}, std::pair{car2, "333;"}, std::pair{car3, "444;"},
                                 std::pair{car5, "12;"}}) {
    SCOPED_TRACE(adid);
    EXPECT_EQ(Column(id, "adid"), adid);
    EXPECT_EQ(Column(id, "status").rfind("Attivo ", 0), 0u);
    EXPECT_NE(Column(id, "status"), old_status);
    EXPECT_EQ(Column(id, "datapubblicazione"), DateTimeToDbText(QDateTime::fromSecsSinceEpoch(1700000000)));
    EXPECT_TRUE(MultigestionaleMotoriIsAdActive(id));
  }
  EXPECT_EQ(Column(car4, "status"), "In revisione o non attivo");
}

TEST_F(MgmVerifyTest, AFailingPageLeavesEveryAdAsItWas) {
  site.AnswerSequence("GET", "/ads/",
                      {{200, MgmListingPage({"222", "12"}, 3)}, {500, "errore interno"}, {200, MgmListingPage({"333"}, 3)}});
  ASSERT_TRUE(MultigestionaleMotoriVerifyAll(true, false, "", -1));
  ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() > 0; }, 20000));
  EXPECT_TRUE(dialogs.WasAsked("Impossibile leggere l'elenco degli annunci da multigestionale.localhost: nessuno "
                               "stato degli annunci è stato modificato. Riprova più tardi."));
  // Three requests: the walk goes on past the failed page, but the good third page does not make
  // the listing whole.
  EXPECT_EQ(site.Count("GET", "/ads/"), 3u);
  // The listing was not read whole: even the ads seen on page 1 keep their rows.
  for (const std::string& id : {car1, car2, car3, car4}) {
    EXPECT_EQ(Column(id, "status"), old_status);
    EXPECT_EQ(Column(id, "datapubblicazione"), old_date);
  }
  EXPECT_EQ(Column(car1, "adid"), "111;222;");
  for (TForm_Status* panel : areas.StatusPanels()) EXPECT_FALSE(panel->Status->text().contains("Completata"));
}

TEST_F(MgmVerifyTest, APagerPastTheCapIsNotWalkedAndChangesNoRow) {
  std::string page = MgmListingPage({"222", "12"}, 1);
  // The text goes in before the closing bracket and brace, so the pager gets a second entry that
  // claims a thousand million pages.
  page.insert(page.size() - 2, ",{\"number\":1000000000}");
  site.Answer("GET", "/ads/", {200, page});
  ASSERT_TRUE(MultigestionaleMotoriVerifyAll(true, false, "", -1));
  ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() > 0; }, 20000));
  EXPECT_TRUE(dialogs.WasAsked("Impossibile leggere l'elenco degli annunci da multigestionale.localhost: nessuno "
                               "stato degli annunci è stato modificato. Riprova più tardi."));
  // One request shows that the page number is refused before any further page is asked for.
  EXPECT_EQ(site.Count("GET", "/ads/"), 1u);
  EXPECT_EQ(Column(car1, "status"), old_status);
  EXPECT_EQ(Column(car1, "adid"), "111;222;");
}

TEST_F(MgmVerifyTest, ManyAdKeysAreReadInOnePass) {
  // 4 MB of nested objects with an ad key and no date: none of them is a listed ad.
  std::string nested;
  while (nested.size() < (4u << 20)) nested += "{\"adId\":1},";
  const std::string page = "{\"listing\":[{\"adId\":222,\"creationDate\":1700000000,\"x\":[" + nested +
                           "{}]}],\"pager\":[{\"number\":1}]}";
  site.Answer("GET", "/ads/", {200, page});
  Verify();
  EXPECT_EQ(Column(car1, "status").rfind("Attivo ", 0), 0u);
  EXPECT_EQ(Column(car1, "datapubblicazione"), DateTimeToDbText(QDateTime::fromSecsSinceEpoch(1700000000)));
  // The run was complete and not just abandoned: a car missing from the listing was still set
  // inactive.
  EXPECT_EQ(Column(car3, "status"), "In revisione o non attivo");
}

// The matching window on the listing the verify read.
std::vector<std::vector<std::string>> MatchingRows() {
  TForm_Abbina window;
  window.PortalKey = "multigestionalemotori";
  window.Inizializza("1", "", -1);
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < window.Lista->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = window.Lista->topLevelItem(i);
    std::vector<std::string> row;
    for (int c = 0; c < item->columnCount(); ++c) row.push_back(item->text(c).toStdString());
    rows.push_back(std::move(row));
  }
  return rows;
}

TEST_F(MgmVerifyTest, TheMatchingWindowListsEveryAdWhateverItsDate) {
  const std::string page =
      "{\"listing\":[{\"adId\":222,\"title\":\"Golf\",\"priceFormatted\":\"9.000 €\",\"creationDate\":1700000000,\"x\":1},"
      "{\"adId\":333,\"title\":\"Punto\",\"priceFormatted\":\"3.000 €\",\"creationDate\":18446744073709551620,\"x\":1},"
      "{\"adId\":12,\"title\":\"Yaris\",\"priceFormatted\":\"7.000 €\",\"creationDate\":" + std::string(46, '9') +
      ",\"x\":1},{\"adId\":444,\"title\":\"Clio\",\"priceFormatted\":\"4.000 €\",\"creationDate\":99999999999999,\"x\":1}],"
      "\"pager\":[{\"number\":1}]}";
  site.Answer("GET", "/ads/", {200, page});
  Verify();
  EXPECT_EQ(Column(car1, "status").rfind("Attivo ", 0), 0u);
  const std::string golf_date = DateTimeToDisplayText(QDateTime::fromSecsSinceEpoch(1700000000));
  // The rows come sorted by title, not in listing order. The three ads with unusable dates stay in
  // the window with an empty date, so they can still be matched.
  EXPECT_EQ(MatchingRows(), (std::vector<std::vector<std::string>>{{"Clio", "", "4.000 €", "0", "444"},
                                                                   {"Golf", golf_date, "9.000 €", "0", "222"},
                                                                   {"Punto", "", "3.000 €", "0", "333"},
                                                                   {"Yaris", "", "7.000 €", "0", "12"}}));
  EXPECT_FALSE(dialogs.WasAsked("Funzione non ancora disponibile in questa versione."));
}

TEST_F(MgmVerifyTest, TheMatchingWindowTakesAtMostItsCapOfAds) {
  // 2 MB of nested ad keys, each another id, inside one listed ad.
  std::string nested;
  // Distinct ids, so that dropping duplicates cannot keep the count low: 2 MB hold about 129,000
  // of them.
  for (int i = 0; nested.size() < (2u << 20); ++i) nested += "{\"adId\":" + std::to_string(900000 + i) + "},";
  const std::string page = "{\"listing\":[{\"adId\":222,\"title\":\"Golf\",\"creationDate\":1700000000,\"x\":[" + nested +
                           "{}]}],\"pager\":[{\"number\":1}]}";
  site.Answer("GET", "/ads/", {200, page});
  Verify();
  // The nested ids do not disturb the verify, which still finds the one real ad.
  EXPECT_EQ(Column(car1, "status").rfind("Attivo ", 0), 0u);
  // The window stops at exactly 10,000 rows.
  EXPECT_EQ(MatchingRows().size(), 10000u);
}

TEST_F(MgmVerifyTest, AListingPastTheCapChangesNoRow) {
  std::vector<std::string> ids;
  // The loop includes the cap itself and so makes one id too many; 222 then comes last. A run that
  // merely cut the list at the cap would miss it and set car1 inactive.
  for (size_t i = 0; i <= kMaxMgmListedAds; ++i) ids.push_back(std::to_string(700000 + i));
  ids.push_back("222");
  site.Answer("GET", "/ads/", {200, MgmListingPage(ids, 1)});
  ASSERT_TRUE(MultigestionaleMotoriVerifyAll(true, false, "", -1));
  ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() > 0; }, 20000));
  EXPECT_TRUE(dialogs.WasAsked("Impossibile leggere l'elenco degli annunci da multigestionale.localhost: nessuno "
                               "stato degli annunci è stato modificato. Riprova più tardi."));
  for (const std::string& id : {car1, car2, car3}) EXPECT_EQ(Column(id, "status"), old_status);
  EXPECT_EQ(Column(car1, "adid"), "111;222;");
}

TEST_F(MgmVerifyTest, SubitoDetailsFillTheListedAdsRows) {
  SetSettingChecked("Subito_PrendiDettagli", true);
  // Stands in for the reader of the Subito listing. Its "Ref." key is 222, the id of car1's ad on
  // this portal, and that is how the entry finds its row.
  MgmSubitoListingReader = [] {
    return std::string("[{\"label\":\"Ref.\",\"values\":[{\"key\":\"222\"}],\"views\":7,\"position\":3,\"messages\":2,"
                       "\"urn\":\"id:ad:4567:list:8910\",\"display\":\"01/02/2024\"},\"edit_url\":\"x\"}]");
  };
  site.Answer("GET", "/ads/", {200, MgmListingPage({"222", "333"}, 1)});
  Verify();
  // The reader and the setting outlive the test, so both are put back before the checks. This runs
  // even after a failed Verify, whose ASSERT leaves only the helper.
  MgmSubitoListingReader = nullptr;
  SetSettingChecked("Subito_PrendiDettagli", false);
  // Position, views and messages fill these three columns, and the displayed date replaces the
  // creation date of the listing.
  EXPECT_EQ(Column(car1, "pagina"), "3");
  EXPECT_EQ(Column(car1, "visite"), "7");
  EXPECT_EQ(Column(car1, "mail"), "2");
  EXPECT_EQ(Column(car1, "datapubblicazione"), "01/02/2024");
  // The Subito id is the number after "list:" in the urn, 8910, and not the ad number 4567.
  EXPECT_EQ(KitDatabase::Field("SELECT idsubito FROM table_annunci WHERE id = ?", {car1}), "8910");
  // car2 is listed but has no Subito entry: it becomes active all the same, without details.
  EXPECT_EQ(Column(car2, "status").rfind("Attivo ", 0), 0u);
  EXPECT_NE(Column(car2, "pagina"), "3");
}

TEST_F(MgmVerifyTest, SubitoCopiesAreFoundByTheirNumberAndALongAddressAnswerByNothing) {
  SetSettingChecked("Subito_PrendiDettagli", true);
  MgmSubitoListingReader = [] {
    // The "Ref." key matches no ad here, so the entry can be found only through its ad number,
    // 4242.
    return std::string("[{\"label\":\"Ref.\",\"values\":[{\"key\":\"Z\"}],\"urn\":\"id:ad:4242:list:8910\",\"views\":7,"
                       "\"position\":3,\"messages\":2,\"display\":\"01/02/2024\"},\"edit_url\":\"x\"}]");
  };
  auto subito_ad = [](const std::string& id) {
    return "{\"adId\":" + id + ",\"externalId\":\"E" + id + "\",\"l2Category\":16973824,\"creationDate\":1700000000}";
  };
  site.Answer("GET", "/ads/",
              {200, "{\"listing\":[" + subito_ad("222") + "," + subito_ad("333") + "],\"pager\":[{\"number\":1}]}"});
  // The address ends in 4242, the ad number in the urn above, and that ties the copy to car1. Its
  // slashes are escaped as JSON allows.
  site.Answer("GET", "/ads/222/ap-urls/", {200, "{\"urls\":[\"https:\\/\\/www.subito.it\\/vi\\/4242.htm\"]}"});
  // A megabyte without any ad number: it must match nothing and must not stop the run.
  site.Answer("GET", "/ads/333/ap-urls/", {200, "{\"urls\":[\"" + std::string(1 << 20, 'x') + "\"]}"});
  Verify();
  MgmSubitoListingReader = nullptr;
  SetSettingChecked("Subito_PrendiDettagli", false);
  EXPECT_EQ(Column(car1, "pagina"), "3");
  EXPECT_EQ(Column(car1, "visite"), "7");
  EXPECT_EQ(Column(car2, "status").rfind("Attivo ", 0), 0u);
  EXPECT_NE(Column(car2, "pagina"), "3");
}

TEST_F(MgmVerifyTest, NoConnectionChangesNoRowAndNoCookie) {
  // The connection drops at the session check, the first step, so the listing is never asked for.
  site.Answer("GET", "/app/profilo/", FakeAnswer::Dropped());
  ASSERT_TRUE(MultigestionaleMotoriVerifyAll(true, false, "", -1));
  ASSERT_TRUE(PumpUntil([&] { return dialogs.WasAsked("Impossibile connettersi a multigestionale.localhost"); },
                        20000));
  EXPECT_EQ(Column(car1, "status"), old_status);
  EXPECT_EQ(Column(car3, "datapubblicazione"), old_date);
  // A dropped connection says nothing about the session, so the cookie is kept for the next try.
  EXPECT_FALSE(StoredSession().empty());
  EXPECT_EQ(site.Count("GET", "/ads/"), 0u);
}

TEST_F(MgmVerifyTest, RefusedWithoutACategory) {
  SetSettingChecked("Multigestionale_Auto", false);
  EXPECT_FALSE(MultigestionaleMotoriVerifyAll(true, false, "", -1));
  // The category is switched on again, so the second refusal can come only from the other setting.
  SetSettingChecked("Multigestionale_Auto", true);
  SetSettingChecked("Subito_UsaMultigestionaleMotori", false);
  EXPECT_FALSE(MultigestionaleMotoriVerifyAll(true, false, "", -1));
  // Both refusals come before any request, even the one for the profile.
  EXPECT_EQ(site.Requests().size(), 0u);
}

}  // namespace
