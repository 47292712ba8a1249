/*
 * Runs publish, verify and delete of the multi-publisher from the connector entry to the fake
 * server and back, and checks what remains in the database, the list and the panels. Publications
 * pass through the queue and its dispatcher, while verify and delete return at once and finish as
 * the event loop is pumped. The common rule is that stored ids and dates change only after a
 * readable answer of the right kind. Refusals, HTTP errors, time-outs, cut answers and deeply
 * nested JSON are therefore played against each operation. The last tests cover the send dialog,
 * the strong change mode, cancelling and redirects.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/encoding.h"
#include "platform/http_client.h"
#include "portals/classifieds/multipubblicatore_test_support.h"
#include "support/bad_answers.h"
#include "support/deep_json.h"
#include "portals/classifieds/multipubblicatore_threads.h"
#include "publishing/form_upload.h"
#include "publishing/publication_marks.h"
#include "publishing/publish_thread.h"
#include "support/local_faults.h"

namespace {

using namespace multipubblicatore_test;

// A complete success answer. The tests that expect W77, or check that it was not stored, rely on
// this id.
constexpr const char* kInsertOk =
    "{\"confirm\":\"OK\",\"id\":\"W77\",\"lastupdate\":\"2024-05-01 10:00:00\",\"images\":\"portali/storage/a.jpg\"}";

// Percent-decoding of one form value.
std::string Decode(const std::string& text) {
  std::string out;
  // A plus becomes a blank and %40 becomes @. An escape cut off at the end is copied as it stands:
  // in "a%4" the percent sign is at index 1, and 1 + 2 is not below the size 3.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') out += ' ';
    else if (text[i] == '%' && i + 2 < text.size()) out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)), i += 2;
    else out += text[i];
  }
  return out;
}

// Adds the way through the queue to the common fixture. Publish returns once the run is over, so a
// test can check its results straight away without pumping again.
class MultipubblicatorePublishTest : public MultipubblicatoreFixture {
 protected:
  // Queues the ad through the entry's enqueue and runs the dispatcher until the publication ended.
  // Each run starts as a first publication: a mark an earlier case left (the service may hold
  // that ad) would make the engine ask the seller first.
  void Publish(const std::string& id, int row, const std::string& partners = kMultipubblicatoreAllPartners) {
    ClearPublicationMark("multipubblicatore", id);
    EnqueueRequest request;
    TMyItem item;
    item.Row = row;
    item.AdId = id;
    request.Items.push_back(item);
    request.Silent = true;
    request.PartnerList = partners;
    FindPortalConnector("multipubblicatore")->EnqueueAds(request);
    // The dispatcher is called again on each poll, since the job has to be taken from the queue
    // before its publisher can run and finish. The limit of 6000 ms leaves room for the replies
    // that run into the read time-out.
    ASSERT_TRUE(PumpUntil([] {
      DispatchPublicationQueue();
      return PublishQueue.empty() && RunningPublishers.empty();
    }, 6000));
  }
  // A car with two small photos (the fake server takes form bodies of a few kilobytes only).
  const KitAd& SmallCar() {
    const KitAd& ad = db.AddAd("2 - Auto", "Fiat Punto", "4200", 0);
    for (int i = 1; i <= 2; ++i)
      Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice) VALUES (?, ?, ?)",
                        {ad.Id, Base64EncodeString(KitJpeg(24, 16)), i});
    return ad;
  }
  std::string PanelStatus() const {
    // Publications report in upload panels, not in the status panels that Panel() finds. The
    // newest one belongs to the latest run, which matters in tests that publish several times.
    auto panels = areas.UploadPanels();
    return panels.empty() ? std::string() : panels.back()->Status->text().toStdString();
  }
};

// Follows one ad through its first publication and then an update. It compares the form the server
// received, the id, date and images stored from the answer, and the texts shown to the user.
TEST_F(MultipubblicatorePublishTest, APublicationSendsTheWholeAdAndStoresTheServiceId) {
  const KitAd& car = SmallCar();
  Database->Execute("UPDATE table_auto SET marca = '000083 - ALFA ROMEO' WHERE idannuncio = ?", {car.Id});
  const int row = AddRow(car.Id, "Pronto per la pubblicazione");
  portal.Answer("POST", kMultipubblicatoreInsertPath, {200, kInsertOk});
  Publish(car.Id, row, ";bakeca;");

  ASSERT_EQ(portal.Count("POST", kMultipubblicatoreInsertPath), 1u);
  const FakeRequest r = portal.Requests().back();
  EXPECT_EQ(r.Form("multicode"), kCode);
  EXPECT_EQ(r.Form("email"), "io@example.com");
  EXPECT_EQ(r.Form("cellulare"), "3331112222");
  EXPECT_EQ(r.Form("regione"), "4");
  // The code sent as cityid is 015146, which the protocol tests read from the provincia column;
  // there the citta column gives the short code 10.
  EXPECT_EQ(r.Form("cityid"), "015146");
  EXPECT_EQ(r.Form("categoryid"), "2");
  EXPECT_EQ(r.Form("prezzo"), car.Price);
  EXPECT_EQ(r.Form("titolo"), car.Title);
  // The ad has no service id yet, so the field goes out empty. The second publication below sends
  // W77 in it.
  EXPECT_EQ(r.Form("idannuncio"), "");
  EXPECT_TRUE(r.HasForm("image1"));
  EXPECT_TRUE(r.HasForm("image2"));
  EXPECT_FALSE(r.HasForm("image3"));
  // The detail string is itself form-encoded inside one form field. Reading the field removes the
  // outer encoding, so %40 is still there and the partner's e-mail needs Decode.
  const std::string detail = r.Form("codiceinterno");
  EXPECT_NE(detail.find("DETT_AZIENDA=Auto+Rossi&"), std::string::npos) << detail;
  EXPECT_NE(detail.find("MARCA=000083"), std::string::npos) << detail;
  EXPECT_NE(Decode(detail).find("EMAIL_BAKECA=bakeca@example.com"), std::string::npos) << detail;
  EXPECT_EQ(detail.find("EMAIL_REPUBBLICA"), std::string::npos) << detail;  // not in this job's list

  EXPECT_EQ(AdColumn(car.Id, "webid"), "W77");
  EXPECT_EQ(AdColumn(car.Id, "datawebid"), "2024-05-01 10:00:00");
  EXPECT_EQ(classifieds_test::Field("SELECT images FROM table_multipubblicatore_images WHERE idannuncio = ?", {car.Id}),
            "portali/storage/a.jpg");
  // Only the start is compared, because further text follows "Attivo " in the row.
  EXPECT_EQ(ListStatus(row).rfind("Attivo ", 0), 0u);
  EXPECT_EQ(PanelStatus(), "Status : Operazione completata!");
  // The access code goes to the server but must not appear in a log line.
  for (const std::string& line : LogLines()) EXPECT_EQ(line.find(kCode), std::string::npos) << line;

  // A second publication updates the same service id; the images row is replaced, not doubled.
  portal.Answer("POST", kMultipubblicatoreInsertPath,
                {200, "{\"confirm\":\"OK\",\"id\":\"W77\",\"lastupdate\":\"2024-06-01\",\"images\":\"b\"}"});
  Publish(car.Id, row);
  EXPECT_EQ(portal.Requests().back().Form("idannuncio"), "W77");
  EXPECT_EQ(classifieds_test::Field("SELECT COUNT(*) FROM table_multipubblicatore_images WHERE idannuncio = ?",
                                    {car.Id}),
            "1");
  EXPECT_EQ(AdColumn(car.Id, "datawebid"), "2024-06-01");
}

// The answer has blanks around the colons, a numeric id, escaped slashes, and a note whose text
// contains another id. Reading the parsed object gives 78; a plain text search for the id key
// could pick up FALSO from inside the note.
TEST_F(MultipubblicatorePublishTest, TheServiceIdComesFromTheParsedAnswer) {
  const KitAd& car = SmallCar();
  const int row = AddRow(car.Id, "Pronto per la pubblicazione");
  portal.Answer("POST", kMultipubblicatoreInsertPath,
                {200, "{\n  \"confirm\" : \"OK\",\n  \"note\" : \"{\\\"id\\\":\\\"FALSO\\\"}\",\n  \"id\" : 78,\n"
                      "  \"lastupdate\" : \"2024-05-01 10:00:00\",\n  \"images\" : \"portali\\/storage\\/a.jpg\"\n}"});
  Publish(car.Id, row);
  EXPECT_EQ(AdColumn(car.Id, "webid"), "78");
  EXPECT_EQ(AdColumn(car.Id, "datawebid"), "2024-05-01 10:00:00");
  EXPECT_EQ(classifieds_test::Field("SELECT images FROM table_multipubblicatore_images WHERE idannuncio = ?", {car.Id}),
            "portali/storage/a.jpg");
  EXPECT_EQ(ListStatus(row).rfind("Attivo ", 0), 0u);
}

// The ad already has a service id, and none of these outcomes may replace it or its date, or add
// an images row. The texts differ by cause: a refusal gives code 3, an HTTP error or time-out code
// 2, and a confirmation without an id Code5.
TEST_F(MultipubblicatorePublishTest, ARefusalAnErrorAndATimeOutChangeNothing) {
  const KitAd& car = SmallCar();
  SetWebId(car.Id, "W1", "2024-01-01");
  const int row = AddRow(car.Id, "Attivo");
  struct Case {
    std::string Name;
    FakeAnswer Answer;
    std::string Status;
  };
  // The error status carries a confirming body, so this case fails if the body is believed without
  // looking at the HTTP status.
  const std::vector<Case> cases = {
      {"refused", {200, "{\"confirm\":\"KO\"}"}, "Status : Errore di Pubblicazione, dati di accesso errati.Err.Code 3"},
      {"error status", {500, "{\"confirm\":\"OK\"}"}, "Status : Errore di Pubblicazione.Err.Code 2"},
      {"time-out", FakeAnswer::Delayed(200, kInsertOk, kSlowReplyMs), "Status : Errore di Pubblicazione.Err.Code 2"},
      {"OK without an id", {200, "{\"confirm\":\"OK\"}"}, "Status : Errore di pubblicazione. (Err.Code5)"},
  };
  for (const Case& c : cases) {
    portal.Answer("POST", kMultipubblicatoreInsertPath, c.Answer);
    Publish(car.Id, row);
    EXPECT_EQ(PanelStatus(), c.Status) << c.Name;
    EXPECT_EQ(AdColumn(car.Id, "webid"), "W1") << c.Name;
    EXPECT_EQ(AdColumn(car.Id, "datawebid"), "2024-01-01") << c.Name;
    EXPECT_EQ(classifieds_test::Field("SELECT COUNT(*) FROM table_multipubblicatore_images"), "0") << c.Name;
    EXPECT_EQ(ListStatus(row), c.Name == "OK without an id" ? "Errore di pubblicazione. (Err.Code5)"
                                                           : "Errore di Pubblicazione.")
        << c.Name;
  }
}

// The mark says that the service may hold an ad whose id is not stored here. A clear refusal
// removes it because nothing was published, and a stored id removes it because the ad is known. It
// stays after a time-out, a confirmation without an id and a failed write, where a new attempt
// could create a second ad.
TEST_F(MultipubblicatorePublishTest, TheUnderWayMarkStaysWhileTheServiceMayHoldAnAdWithoutItsId) {
  const KitAd& car = SmallCar();
  const int row = AddRow(car.Id, "Pronto per la pubblicazione");
  struct Case {
    std::string Name;
    FakeAnswer Answer;
    bool refuse_store;
    bool marked;  // after the run
  };
  const std::vector<Case> cases = {
      {"refused", {200, "{\"confirm\":\"KO\"}"}, false, false},
      {"time-out", FakeAnswer::Delayed(200, kInsertOk, kSlowReplyMs), false, true},
      {"OK without an id", {200, "{\"confirm\":\"OK\"}"}, false, true},
      {"id not stored", {200, kInsertOk}, true, true},
      {"stored", {200, kInsertOk}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ClearPublicationMark("multipubblicatore", car.Id);
    Database->Execute("UPDATE table_annunci SET webid = '', datawebid = '' WHERE id = ?", {car.Id});
    portal.Answer("POST", kMultipubblicatoreInsertPath, c.Answer);
    {
      // The guard lives in this inner block, so it covers the publication and is gone before the
      // checks and the next case. Its condition refuses just the write that would put a service id
      // on the ad.
      std::optional<LocalFaultGuard> guard;
      if (c.refuse_store)
        guard.emplace(LocalFault::WriteRefused,
                      LocalFaultPlace{.db = Database.get(), .table = "table_annunci", .when = "NEW.webid <> ''"});
      Publish(car.Id, row);
    }
    EXPECT_EQ(PublicationMarked("multipubblicatore", car.Id), c.marked);
    // The service did publish here, so the panel names the id W77 that could not be saved. The
    // column stays empty, and the row has its own text instead of the usual publication error.
    if (c.refuse_store) {
      EXPECT_EQ(PanelStatus().rfind("Status : Annuncio pubblicato su Multipubblicatore (id W77), ma impossibile "
                                    "salvarlo: ", 0), 0u);
      EXPECT_EQ(ListStatus(row), kListingNotStoredRowText);
      EXPECT_EQ(AdColumn(car.Id, "webid"), "");
    }
  }
}

// Runs the shared table of broken replies, built from the good body, through the publication.
// Whatever the kind of damage, the old id and date must survive and the row must no longer read as
// active.
TEST_F(MultipubblicatorePublishTest, TheTableOfBadAnswersStoresNoIdAndNoSuccess) {
  const KitAd& car = SmallCar();
  SetWebId(car.Id, "W1", "2024-01-01");
  const int row = AddRow(car.Id, "Attivo 01/01/2024");
  BadAnswerContext context;
  context.GoodBody = kInsertOk;
  context.ContentType = "application/json";
  context.SlowReplyMs = kSlowReplyMs;
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE(bad.Name);
    portal.Answer("POST", kMultipubblicatoreInsertPath, bad.Answer);
    Publish(car.Id, row);
    // The wording after this prefix depends on the kind of failure, so only the common beginning
    // is compared.
    EXPECT_EQ(PanelStatus().rfind("Status : Errore di ", 0), 0u) << PanelStatus();
    EXPECT_EQ(AdColumn(car.Id, "webid"), "W1");
    EXPECT_EQ(AdColumn(car.Id, "datawebid"), "2024-01-01");
    EXPECT_EQ(classifieds_test::Field("SELECT COUNT(*) FROM table_multipubblicatore_images"), "0");
    EXPECT_NE(ListStatus(row).rfind("Attivo", 0), 0u);
    // Puts the active text back, so that the check of the next case cannot pass on an error text
    // left by this one.
    lista.topLevelItem(row)->setText(kListStatusColumn, "Attivo 01/01/2024");
  }
}

// The nested texts are built around the successful answer. They end with code 2, like an HTTP
// error, and not with the refusal's code 3, so the user is not told that the access data are
// wrong.
TEST_F(MultipubblicatorePublishTest, ADeeplyNestedAnswerIsAFailedPublication) {
  const KitAd& car = SmallCar();
  SetWebId(car.Id, "W1", "2024-01-01");
  const int row = AddRow(car.Id, "Attivo 01/01/2024");
  for (const DeepJson& deep : DeepJsonTexts(kInsertOk)) {
    SCOPED_TRACE(deep.Name);
    portal.Answer("POST", kMultipubblicatoreInsertPath, FakeAnswer::Json(deep.Text));
    Publish(car.Id, row);
    EXPECT_EQ(PanelStatus(), "Status : Errore di Pubblicazione.Err.Code 2");
    EXPECT_EQ(AdColumn(car.Id, "webid"), "W1");
    EXPECT_EQ(AdColumn(car.Id, "datawebid"), "2024-01-01");
    EXPECT_EQ(classifieds_test::Field("SELECT COUNT(*) FROM table_multipubblicatore_images"), "0");
    EXPECT_EQ(ListStatus(row), "Errore di Pubblicazione.");
    lista.topLevelItem(row)->setText(kListStatusColumn, "Attivo 01/01/2024");
  }
}

// The check is about brackets: something must be opened, and what is opened must be closed. Two
// objects in a row with a line end pass. The first 40 characters of a good answer fail, and so
// does the page that contains a quoted OK but has no JSON bracket.
TEST(MultipubblicatoreAnswerTest, AWholeAnswerClosesWhatItOpens) {
  EXPECT_TRUE(MultipubblicatoreWholeAnswer(kInsertOk));
  EXPECT_TRUE(MultipubblicatoreWholeAnswer("{\"ads\":\"1\",\"lastupdate\":\"x\"}{\"ads\":\"2\",\"lastupdate\":\"y\"}\r\n"));
  EXPECT_FALSE(MultipubblicatoreWholeAnswer(std::string(kInsertOk).substr(0, 40)));
  EXPECT_FALSE(MultipubblicatoreWholeAnswer("[{\"ads\":\"1\",\"lastupdate\":\"x\"},"));
  EXPECT_FALSE(MultipubblicatoreWholeAnswer("<html>\"OK\"</html>"));
  EXPECT_FALSE(MultipubblicatoreWholeAnswer(""));
}

// Both ads are turned away before a job exists, one for its empty citta and one because locked is
// -1. The command still asks its question first, counting 2 ads, and each row then keeps its own
// reason.
TEST_F(MultipubblicatorePublishTest, RefusedAdsKeepTheirMessageAndGetNoJob) {
  const KitAd& car = db.Ad("2");
  const KitAd& flat = db.Ad("7");
  Database->Execute("UPDATE table_annunci SET citta = '' WHERE id = ?", {car.Id});
  Database->Execute("UPDATE table_annunci SET locked = '-1' WHERE id = ?", {flat.Id});
  EnqueueRequest request;
  for (const KitAd* ad : {&car, &flat}) {
    TMyItem item;
    item.Row = AddRow(ad->Id, "Pronto per la pubblicazione");
    item.AdId = ad->Id;
    request.Items.push_back(item);
  }
  dialogs.PushAnswer(platform::Answer::Ok);  // "Continua"
  FindPortalConnector("multipubblicatore")->EnqueueAds(request);
  EXPECT_TRUE(dialogs.WasAsked("Inviare in Multipubblicatore i 2 annunci selezionati?"));
  EXPECT_TRUE(PublishQueue.empty());
  EXPECT_EQ(ListStatus(0), "Errore: Città mancante!");
  EXPECT_EQ(ListStatus(1), "Annuncio escluso dalla pubblicazione.");
  // The flag has to be true at the end even though no job came out, because a publication started
  // later would wait for as long as it is false.
  EXPECT_TRUE(JobPreparationDone);
}

// The argument of MultipubblicatoreCheckSettings means silent. Absent company details follow it
// and stay quiet, but an absent account e-mail is reported in both modes. The options page that
// opens differs too: CompanyDetails for the first, DataExportAccount for the second.
TEST_F(MultipubblicatorePublishTest, MissingDetailsOrAccount) {
  SetSettingText("Dettagli_Cap", "");
  EXPECT_FALSE(MultipubblicatoreCheckSettings(true));
  EXPECT_EQ(dialogs.Count(), 0u);
  EXPECT_FALSE(MultipubblicatoreCheckSettings(false));
  EXPECT_TRUE(dialogs.WasAsked(kMultipubblicatoreMissingDataText));
  EXPECT_EQ(options_page, OptionsPage::CompanyDetails);
  SetSettingText("Dettagli_Cap", "20100");
  SetSettingText("Subito_Email", "");
  EXPECT_FALSE(MultipubblicatoreCheckSettings(true));  // always said
  EXPECT_EQ(options_page, OptionsPage::DataExportAccount);
  EXPECT_EQ(dialogs.Count(), 2u);
  // Without a code nothing is queued: a silent caller stays quiet, the user's command says why.
  SetSettingText("Multipubblicatore_codice", "");
  EnqueueRequest request;
  // A blank item is enough, because the settings are checked before a job would be made from it.
  // The e-mail is still empty at this point too, yet the silent call adds no dialog, so the absent
  // code ends the call before the e-mail message.
  request.Items.push_back(TMyItem{});
  request.Silent = true;
  MultipubblicatoreEnqueueAds(request);
  EXPECT_EQ(dialogs.Count(), 2u);
  EXPECT_TRUE(PublishQueue.empty());
  request.Silent = false;
  MultipubblicatoreEnqueueAds(request);
  EXPECT_EQ(dialogs.Count(), 3u);
  EXPECT_EQ(dialogs.Texts().back(), kMultipubblicatoreMissingDataText);
  EXPECT_TRUE(PublishQueue.empty());
}

// --- verify ----------------------------------------------------------------------------------

class MultipubblicatoreVerifyTest : public MultipubblicatoreFixture {
 protected:
  // Three ads start as published with known ids and old dates, so a test can tell a refreshed date
  // from an emptied one and from one left alone.
  void SetUp() override {
    MultipubblicatoreFixture::SetUp();
    SetWebId(db.Ad("2").Id, "W2", "old2");
    SetWebId(db.Ad("3").Id, "W3", "old3");
    SetWebId(db.Ad("5").Id, "W5", "old5");
  }
  // Confirms the question in advance and returns once the run has been started. The answer is
  // handled later, so callers pump until the panel ends or a warning appears.
  bool Verify() {
    dialogs.PushAnswer(platform::Answer::Yes);
    return FindPortalConnector("multipubblicatore")->VerifyAll(VerifyRequest{});
  }
  void ExpectOldDates() {
    EXPECT_EQ(AdColumn(db.Ad("2").Id, "datawebid"), "old2");
    EXPECT_EQ(AdColumn(db.Ad("3").Id, "datawebid"), "old3");
    EXPECT_EQ(AdColumn(db.Ad("5").Id, "datawebid"), "old5");
  }
};

// The service's list replaces the stored dates. W2 and W5 get the new ones, W3 is not listed and
// loses its date, and W99 belongs to no ad here and changes nothing.
TEST_F(MultipubblicatoreVerifyTest, TheServiceListRefillsTheDates) {
  const int row = AddRow(db.Ad("2").Id, "Attivo 01/01/2024");
  portal.Answer("POST", kMultipubblicatoreVerifyPath,
                FakeAnswer::Json("[{\"lastupdate\":\"new2\",\"ads\":\"W2\"},{\"ads\":\"W5\",\"lastupdate\":\"new5\"},"
                                 "{\"ads\":\"W99\",\"lastupdate\":\"x\"}]"));
  ASSERT_TRUE(Verify());
  // Read before the event loop is pumped, so this text comes from the command itself and not from
  // the finished run.
  EXPECT_EQ(ListStatus(row), "Verifica in corso...");
  ASSERT_TRUE(PumpUntil(PanelEnded));
  const FakeRequest r = portal.Requests().back();
  EXPECT_EQ(r.Form("email"), "io@example.com");
  EXPECT_EQ(r.Form("cellulare"), "3331112222");
  EXPECT_EQ(r.Form("multicode"), kCode);
  EXPECT_EQ(AdColumn(db.Ad("2").Id, "datawebid"), "new2");
  EXPECT_EQ(AdColumn(db.Ad("3").Id, "datawebid"), "");  // no longer listed
  EXPECT_EQ(AdColumn(db.Ad("3").Id, "webid"), "W3");   // kept for the next publication
  EXPECT_EQ(AdColumn(db.Ad("5").Id, "datawebid"), "new5");
  // The number counts the records received, with the unknown W99 among them, and not the ads that
  // were updated.
  EXPECT_EQ(PanelText(&TForm_Status::Operazione), "Operazione : Verifica tutti gli annunci (3)");
  EXPECT_EQ(PanelText(&TForm_Status::StatusEliminazioni), "Dettagli : Completato");
  EXPECT_GE(reloads, 1);
}

// A long list: the dates are matched in memory and written once per ad, the last record of
// a web id winning, in one short transaction.
TEST_F(MultipubblicatoreVerifyTest, ALongListIsWrittenOncePerAd) {
  std::string list = "[{\"ads\":\"W2\",\"lastupdate\":\"first\"}";
  for (int i = 0; i < 20000; ++i) list += ",{\"ads\":\"X" + std::to_string(i) + "\",\"lastupdate\":\"x\"}";
  // The second record for W2 comes last and must win over "first". W5 is listed with an empty
  // date, which is stored as empty. The total is 1 + 20000 + 2 = 20003, duplicates included.
  list += ",{\"ads\":\"W2\",\"lastupdate\":\"last\"},{\"ads\":\"W5\",\"lastupdate\":\"\"}]";
  portal.Answer("POST", kMultipubblicatoreVerifyPath, FakeAnswer::Json(list));
  MultipubblicatoreTiming().ReadTimeoutMs = 30000;  // a large answer from the fake
  ASSERT_TRUE(Verify());
  ASSERT_TRUE(PumpUntil(PanelEnded, 60000)) << (dialogs.Texts().empty() ? "" : dialogs.Texts().back());
  EXPECT_EQ(AdColumn(db.Ad("2").Id, "datawebid"), "last");
  EXPECT_EQ(AdColumn(db.Ad("5").Id, "datawebid"), "");
  EXPECT_EQ(PanelText(&TForm_Status::Operazione), "Operazione : Verifica tutti gli annunci (20003)");
}

// An empty list is a valid answer meaning that nothing is online, so the dates are blanked. The
// failure tests below show the opposite case, where no list could be read.
TEST_F(MultipubblicatoreVerifyTest, AnEmptyListEmptiesEveryDate) {
  portal.Answer("POST", kMultipubblicatoreVerifyPath, FakeAnswer::Json("[]"));
  ASSERT_TRUE(Verify());
  ASSERT_TRUE(PumpUntil(PanelEnded));
  EXPECT_EQ(AdColumn(db.Ad("2").Id, "datawebid"), "");
  EXPECT_EQ(AdColumn(db.Ad("5").Id, "datawebid"), "");
  EXPECT_EQ(PanelText(&TForm_Status::Operazione), "Operazione : Verifica tutti gli annunci (0)");
}

// A failed check must not look like an empty list. The error status and the time-out both carry
// "[]" as their body, which would blank the dates if it were used.
TEST_F(MultipubblicatoreVerifyTest, AnErrorAGarbledAnswerOrATimeOutKeepEveryDate) {
  struct Case {
    std::string Name;
    FakeAnswer Answer;
    std::string Warning;
  };
  const std::vector<Case> cases = {
      {"error status", {500, "[]"}, "Impossibile connettersi al server."},
      {"time-out", FakeAnswer::Delayed(200, "[]", kSlowReplyMs), "Impossibile connettersi al server."},
      {"error page", {200, "<html>Errore</html>"},
       "La risposta del multipubblicatore non è leggibile: lo stato degli annunci non è stato modificato."},
  };
  for (const Case& c : cases) {
    portal.Answer("POST", kMultipubblicatoreVerifyPath, c.Answer);
    const size_t asked = dialogs.Count();
    ASSERT_TRUE(Verify()) << c.Name;
    // Two dialogs are expected per run: the question answered in advance and then the warning.
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() >= asked + 2; })) << c.Name;
    EXPECT_EQ(dialogs.Texts().back(), c.Warning) << c.Name;
    EXPECT_EQ(Panel(), nullptr) << c.Name;  // closed at once
    ExpectOldDates();
  }
}

TEST_F(MultipubblicatoreVerifyTest, TheTableOfBadAnswersKeepsEveryDate) {
  BadAnswerContext context;
  context.GoodBody = "[{\"lastupdate\":\"new2\",\"ads\":\"W2\"},{\"ads\":\"W5\",\"lastupdate\":\"new5\"}]";
  context.ContentType = "application/json";
  context.SlowReplyMs = kSlowReplyMs;
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE(bad.Name);
    portal.Answer("POST", kMultipubblicatoreVerifyPath, bad.Answer);
    const size_t asked = dialogs.Count();
    ASSERT_TRUE(Verify());
    // Also stops when the panel ends as if successful. A wrongly accepted answer then fails on the
    // next check instead of waiting for the limit.
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() >= asked + 2 || PanelEnded(); }));
    EXPECT_FALSE(PanelEnded());
    EXPECT_EQ(Panel(), nullptr);
    ExpectOldDates();
    DropPanels();
  }
}

// The server did answer here, so the text must say that the answer cannot be read, and not that
// the connection failed.
TEST_F(MultipubblicatoreVerifyTest, ADeeplyNestedListKeepsEveryDate) {
  for (const DeepJson& deep : DeepJsonTexts("[{\"lastupdate\":\"new2\",\"ads\":\"W2\"}]")) {
    SCOPED_TRACE(deep.Name);
    portal.Answer("POST", kMultipubblicatoreVerifyPath, FakeAnswer::Json(deep.Text));
    const size_t asked = dialogs.Count();
    ASSERT_TRUE(Verify());
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() >= asked + 2 || PanelEnded(); }));
    EXPECT_EQ(dialogs.Texts().back(),
              "La risposta del multipubblicatore non è leggibile: lo stato degli annunci non è stato modificato.");
    EXPECT_EQ(Panel(), nullptr);
    ExpectOldDates();
    DropPanels();
  }
}

// --- delete ----------------------------------------------------------------------------------

class MultipubblicatoreDeleteTest : public MultipubblicatoreFixture {
 protected:
  // Two of the three published ads are checked in the list and the third is not, so each delete
  // can also show that an unchecked ad keeps its id.
  void SetUp() override {
    MultipubblicatoreFixture::SetUp();
    SetWebId(db.Ad("2").Id, "W2", "d2");
    SetWebId(db.Ad("3").Id, "W3", "d3");
    SetWebId(db.Ad("5").Id, "W5", "d5");
    car_row = AddRow(db.Ad("2").Id, "Attivo 01/01/2024");
    bike_row = AddRow(db.Ad("3").Id, "Attivo 01/01/2024");
    AddRow(db.Ad("5").Id, "Attivo 01/01/2024", false);
  }
  // Answers the question in advance and returns while the delete is still under way. Deletion
  // works on rows whose status shows them as active, which is why the loops below set that text
  // again before each call.
  void DeleteChecked() {
    dialogs.PushAnswer(platform::Answer::Ok);  // "Continua"
    DeleteRequest request;
    request.Lista = &lista;
    FindPortalConnector("multipubblicatore")->DeleteSelected(request);
  }
  // Row numbers filled in by SetUp; -1 is no valid row.
  int car_row = -1, bike_row = -1;
};

// A confirmed delete empties both the service id and the date, whereas verify keeps the id of an
// ad that is no longer listed. The ids go out in one request, joined by a comma.
TEST_F(MultipubblicatoreDeleteTest, AConfirmedDeleteForgetsTheServiceIds) {
  portal.Answer("POST", kMultipubblicatoreDeletePath, FakeAnswer::Json("{\"confirm\":\"OK\"}"));
  DeleteChecked();
  EXPECT_TRUE(dialogs.WasAsked("Eliminare dalla Multipubblicatore i 2 annunci selezionati?"));
  EXPECT_EQ(ListStatus(car_row), "Eliminazione in corso...");
  ASSERT_TRUE(PumpUntil(PanelEnded));
  EXPECT_EQ(portal.Requests().back().Form("ads"), "W2,W3");
  EXPECT_EQ(portal.Requests().back().Form("multicode"), kCode);
  EXPECT_EQ(PanelText(&TForm_Status::Operazione), "Operazione : Eliminazione completata.");
  EXPECT_EQ(AdColumn(db.Ad("2").Id, "webid"), "");
  EXPECT_EQ(AdColumn(db.Ad("2").Id, "datawebid"), "");
  EXPECT_EQ(AdColumn(db.Ad("3").Id, "webid"), "");
  EXPECT_EQ(AdColumn(db.Ad("5").Id, "webid"), "W5");
}

// The service has deleted the ads but the database refuses the change. The ids must stay as they
// were, and the user has to learn that the ads still appear as published here although they are
// gone from the service.
TEST_F(MultipubblicatoreDeleteTest, AConfirmedDeleteWhoseIdsCannotBeForgottenIsNotReportedDone) {
  portal.Answer("POST", kMultipubblicatoreDeletePath, FakeAnswer::Json("{\"confirm\":\"OK\"}"));
  for (const LocalFaultCase& fault : LocalFaults({LocalFault::WriteRefused, LocalFault::DiskFull})) {
    SCOPED_TRACE(fault.Name);
    for (int row : {car_row, bike_row}) lista.topLevelItem(row)->setText(kListStatusColumn, "Attivo 01/01/2024");
    const size_t asked = dialogs.Count();
    DeleteChecked();
    {
      // The condition matches the update that blanks the ids. The guard is held while the loop is
      // pumped to the error status, because the answer is handled there and not inside
      // DeleteChecked.
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_annunci", .when = "NEW.webid = ''"});
      ASSERT_TRUE(PumpUntil([] { return PanelText(&TForm_Status::Status).rfind("Status : Errore", 0) == 0; }));
    }
    EXPECT_EQ(PanelText(&TForm_Status::StatusEliminazioni), "Dettagli : Stato non salvato");
    EXPECT_EQ(AdColumn(db.Ad("2").Id, "webid"), "W2");
    EXPECT_EQ(AdColumn(db.Ad("2").Id, "datawebid"), "d2");
    EXPECT_GT(dialogs.Count(), asked);
    EXPECT_EQ(dialogs.Texts().back(),
              "Il multipubblicatore ha eliminato gli annunci, ma non è stato possibile salvarne lo stato nel "
              "database: risultano ancora pubblicati.");
    DropPanels();
  }
}

TEST_F(MultipubblicatoreDeleteTest, AnUnconfirmedDeleteIsNotReportedAsDone) {
  portal.Answer("POST", kMultipubblicatoreDeletePath, FakeAnswer::Json("{\"confirm\":\"KO\"}"));
  DeleteChecked();
  // The panel ends here although nothing was deleted, so the labels and the stored ids decide the
  // test, not the end itself.
  ASSERT_TRUE(PumpUntil(PanelEnded));
  EXPECT_EQ(PanelText(&TForm_Status::Operazione), "Operazione : Eliminazione non confermata dal multipubblicatore.");
  EXPECT_EQ(PanelText(&TForm_Status::StatusEliminazioni), "Dettagli : Errore");
  EXPECT_EQ(AdColumn(db.Ad("2").Id, "webid"), "W2");
  EXPECT_EQ(AdColumn(db.Ad("2").Id, "datawebid"), "d2");
}

// The first answer has an error status with a confirming body, the second confirms after the read
// time-out. Neither may count as a confirmation.
TEST_F(MultipubblicatoreDeleteTest, AnErrorOrATimeOutKeepsTheIdsAndClosesThePanel) {
  for (const FakeAnswer& answer : {FakeAnswer(500, "{\"confirm\":\"OK\"}"),
                                   FakeAnswer::Delayed(200, "{\"confirm\":\"OK\"}", kSlowReplyMs)}) {
    portal.Answer("POST", kMultipubblicatoreDeletePath, answer);
    for (int row : {car_row, bike_row}) lista.topLevelItem(row)->setText(kListStatusColumn, "Attivo 01/01/2024");
    const size_t asked = dialogs.Count();
    DeleteChecked();
    // The first new dialog is the question and the second the connection warning.
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() >= asked + 2; }));
    EXPECT_EQ(dialogs.Texts().back(), "Impossibile connettersi al server.");
    EXPECT_EQ(Panel(), nullptr);
    EXPECT_EQ(AdColumn(db.Ad("2").Id, "webid"), "W2");
    EXPECT_EQ(AdColumn(db.Ad("3").Id, "datawebid"), "d3");
  }
}

TEST_F(MultipubblicatoreDeleteTest, TheTableOfBadAnswersDeletesNothing) {
  BadAnswerContext context;
  context.GoodBody = "{\"confirm\":\"OK\"}";
  context.ContentType = "application/json";
  context.SlowReplyMs = kSlowReplyMs;
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE(bad.Name);
    portal.Answer("POST", kMultipubblicatoreDeletePath, bad.Answer);
    for (int row : {car_row, bike_row}) lista.topLevelItem(row)->setText(kListStatusColumn, "Attivo 01/01/2024");
    // The helpers read the first open panel they find, so one left by the previous case could be
    // mistaken for the current run.
    DropPanels();
    const size_t asked = dialogs.Count();
    DeleteChecked();
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() >= asked + 2 || PanelEnded(); }));
    // Holds for a panel that ended without a confirmation and also for one that was closed, since
    // PanelText is then empty.
    EXPECT_NE(PanelText(&TForm_Status::Status).rfind("Status : Completata", 0), 0u);
    EXPECT_EQ(AdColumn(db.Ad("2").Id, "webid"), "W2");
    EXPECT_EQ(AdColumn(db.Ad("2").Id, "datawebid"), "d2");
    EXPECT_EQ(AdColumn(db.Ad("3").Id, "webid"), "W3");
  }
}

// Unlike the connection errors, an unreadable delete answer leaves the panel open and reports that
// the deletion was not confirmed. The stored ids stay, as after a KO.
TEST_F(MultipubblicatoreDeleteTest, ADeeplyNestedAnswerConfirmsNoDelete) {
  for (const DeepJson& deep : DeepJsonTexts("{\"confirm\":\"OK\"}")) {
    SCOPED_TRACE(deep.Name);
    portal.Answer("POST", kMultipubblicatoreDeletePath, FakeAnswer::Json(deep.Text));
    for (int row : {car_row, bike_row}) lista.topLevelItem(row)->setText(kListStatusColumn, "Attivo 01/01/2024");
    DropPanels();
    DeleteChecked();
    ASSERT_TRUE(PumpUntil(PanelEnded));
    EXPECT_EQ(PanelText(&TForm_Status::Operazione), "Operazione : Eliminazione non confermata dal multipubblicatore.");
    EXPECT_EQ(AdColumn(db.Ad("2").Id, "webid"), "W2");
    EXPECT_EQ(AdColumn(db.Ad("2").Id, "datawebid"), "d2");
    EXPECT_EQ(AdColumn(db.Ad("3").Id, "webid"), "W3");
  }
}

// One unverified row among the checked ones stops the whole command, so the car is not sent either
// even though its row is active. The second half repeats the attempt silently with the car locked
// and the bike without a service id.
TEST_F(MultipubblicatoreDeleteTest, UnverifiedLockedOrUnpublishedRowsAreNotSent) {
  lista.topLevelItem(bike_row)->setText(kListStatusColumn, "In revisione o non attivo");
  DeleteChecked();
  EXPECT_TRUE(dialogs.Texts().back().rfind("Alcuni annunci selezionati non sono stati ancora verificati", 0) == 0);

  // Silent: a locked ad of the main list and ads without a service id start nothing.
  Database->Execute("UPDATE table_annunci SET locked = '-1' WHERE id = ?", {db.Ad("2").Id});
  Database->Execute("UPDATE table_annunci SET webid = '' WHERE id = ?", {db.Ad("3").Id});
  DeleteRequest request;
  request.Silent = true;
  request.Lista = &lista;
  FindPortalConnector("multipubblicatore")->DeleteSelected(request);
  // Lets work posted by the command run, so that a panel or request started late would be noticed
  // by the checks below.
  PumpPending();
  EXPECT_EQ(Panel(), nullptr);
  EXPECT_EQ(portal.Count("POST", kMultipubblicatoreDeletePath), 0u);
  EXPECT_EQ(AdColumn(db.Ad("2").Id, "webid"), "W2");
}

// Starts the deletion through the service call and not from list rows, so the ads field holds the
// word ALL in place of ids. After the confirmation the id and date are emptied for the three ads,
// including the one whose row is unchecked.
TEST_F(MultipubblicatoreDeleteTest, TheDeleteAllServiceOpensItsOwnPanel) {
  portal.Answer("POST", kMultipubblicatoreDeletePath, FakeAnswer::Json("{\"confirm\":\"OK\"}"));
  ASSERT_TRUE(CallService("multipubblicatore", &ConnectorServices::StartTEliminaAnnunciMultipubblicatore,
                          "TEliminaAnnunciMultipubblicatore", std::string("io@example.com"), std::string("333"),
                          std::string(kCode), std::string("ALL"), static_cast<QWidget*>(nullptr)));
  ASSERT_NE(Panel(), nullptr);
  EXPECT_EQ(Panel()->PortalTag, "multipubblicatore");
  ASSERT_TRUE(PumpUntil(PanelEnded));
  EXPECT_EQ(portal.Requests().back().Form("ads"), "ALL");
  for (const char* code : {"2", "3", "5"}) {
    EXPECT_EQ(AdColumn(db.Ad(code).Id, "webid"), "") << code;
    EXPECT_EQ(AdColumn(db.Ad(code).Id, "datawebid"), "") << code;
  }
}

}  // namespace

namespace {

TEST_F(MultipubblicatorePublishTest, TheSendDialogQueuesTheTickedPartnersWithoutAsking) {
  const PortalConnector* entry = FindPortalConnector("multipubblicatore");
  ASSERT_NE(entry, nullptr);
  std::vector<std::string> offered;
  // A target without an Available function is offered without a condition; the others are asked.
  for (const SendTarget& target : entry->SendTargets)
    if (!target.Available || target.Available()) offered.push_back(target.Key);
  // Bakeca and Repubblica are enabled in the fixture; the multi-publisher row needs only the code.
  EXPECT_EQ(offered, (std::vector<std::string>{";bakeca;", ";repubblica;", ";multipubblicatore;"}));

  TMyItem item;
  item.Row = AddRow(db.Ad("2").Id, "Pronto per la pubblicazione");
  item.AdId = db.Ad("2").Id;
  JobPreparationDone = true;
  // The ticked keys are joined as they are, which gives the doubled semicolon in
  // ";bakeca;;multipubblicatore;". The choice was already made in the dialog, so no further
  // question is shown.
  entry->SendFromDialog({item}, {";bakeca;", ";multipubblicatore;"});
  EXPECT_EQ(dialogs.Count(), 0u);
  ASSERT_EQ(PublishQueue.size(), 1u);
  EXPECT_EQ(PublishQueue.front()->PortalTag, "multipubblicatore");
  EXPECT_EQ(PublishQueue.front()->PartnerList, ";bakeca;;multipubblicatore;");
  EXPECT_EQ(ListStatus(item.Row), "Pubblicazione in corso...");
  // The job was not dispatched and is dropped here, because TearDown pumps the event loop before
  // it empties the queue.
  PublishQueue.clear();
}

}  // namespace

#include <QAction>
#include <QPushButton>
#include <QTest>

#include "publishing/services.h"

namespace {

// With the mode at "3" the title sent gets the prefix "(New) ", and the text starts with the old
// title, a blank line and then the description.
TEST_F(MultipubblicatorePublishTest, TheStrongChangeModeSendsANewTitleAndTheOldOneInTheBody) {
  // The main window's change-mode menu has its strong item ticked.
  MainWindowService().ChangeMode = [] { return std::string("3"); };
  // Resets the hook from a destructor, so it is undone even when an ASSERT leaves the test early.
  struct Unset {
    ~Unset() { MainWindowService().ChangeMode = nullptr; }
  } unset;
  const KitAd& car = SmallCar();
  portal.Answer("POST", kMultipubblicatoreInsertPath, {200, kInsertOk});
  // Row -1 stands for an ad that is not in the list; SetRowText refuses a negative row, and the
  // publication runs all the same.
  Publish(car.Id, -1);
  ASSERT_EQ(portal.Count("POST", kMultipubblicatoreInsertPath), 1u);
  const FakeRequest r = portal.Requests().back();
  EXPECT_EQ(r.Form("titolo"), "(New) Fiat Punto");
  EXPECT_EQ(r.Form("testo").rfind("Fiat Punto\r\n\r\nDescrizione di Fiat Punto.", 0), 0u) << r.Form("testo");
}

// Holds the publication thread at its preparation wait, cancels it from the panel and then lets it
// go on. It must notice the cancel before it builds or sends the request.
TEST_F(MultipubblicatorePublishTest, ACancelBeforeTheRequestSendsNothing) {
  const KitAd& car = SmallCar();
  const int row = AddRow(car.Id, "Pronto per la pubblicazione");
  portal.Answer("POST", kMultipubblicatoreInsertPath, {200, kInsertOk});
  EnqueueRequest request;
  TMyItem item;
  item.Row = row;
  item.AdId = car.Id;
  request.Items.push_back(item);
  request.Silent = true;
  FindPortalConnector("multipubblicatore")->EnqueueAds(request);
  ASSERT_EQ(PublishQueue.size(), 1u);
  JobPreparationDone = false;  // the thread waits before its work
  DispatchPublicationQueue();
  ASSERT_TRUE(PumpUntil([&] { return !areas.UploadPanels().empty(); }));
  TForm_Upload* panel = areas.UploadPanels().back();
  QTest::mouseClick(panel->BtAnnulla, Qt::LeftButton);
  // Must come after the click. Set earlier, it would let the thread send the ad before the cancel
  // arrives.
  JobPreparationDone = true;
  ASSERT_TRUE(PumpUntil([] { return RunningPublishers.empty(); }));
  EXPECT_EQ(portal.Count("POST", kMultipubblicatoreInsertPath), 0u);
  EXPECT_EQ(ListStatus(row), "Pubblicazione annullata");
  EXPECT_EQ(AdColumn(car.Id, "webid"), "");
}

}  // namespace

namespace {

// A 307 makes the client repeat the POST with its form, so the access code travels along. That is
// right for a new path on the vendor's server and must not happen towards another one.
TEST_F(MultipubblicatoreFixture, RedirectsAreFollowedOnlyWithinTheVendorsServer) {
  FakeAnswer moved(307, "");
  moved.Headers.emplace("Location", "/portali/nuovo_verify.php");
  portal.Answer("POST", kMultipubblicatoreVerifyPath, moved);
  portal.Answer("POST", "/portali/nuovo_verify.php", FakeAnswer::Json("[]"));
  MultipubblicatoreClient client;
  EXPECT_EQ(client.Post(kMultipubblicatoreVerifyPath, {{"multicode", kCode}}, kCode), "[]");
  EXPECT_EQ(portal.RequestsTo("POST", "/portali/nuovo_verify.php").at(0).Form("multicode"), kCode);

  // A second fake server with its own address. It would answer with a valid list, so the empty
  // result below shows that the redirect was not followed, and its request count confirms it.
  FakePortal elsewhere;
  elsewhere.Answer("POST", "/raccolta.php", FakeAnswer::Json("[]"));
  FakeAnswer away(307, "");
  away.Headers.emplace("Location", elsewhere.Url("/raccolta.php"));
  portal.Answer("POST", kMultipubblicatoreVerifyPath, away);
  EXPECT_EQ(client.Post(kMultipubblicatoreVerifyPath, {{"multicode", kCode}}, kCode), "");
  EXPECT_EQ(elsewhere.Count("POST", "/raccolta.php"), 0u);
}

}  // namespace
