// Publishing, updating, verifying and deleting ads on the own web site, against a fake site.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include "core/text_helpers.h"
#include "portals/api/api.h"
#include "portals/api/sitoweb_commands.h"
#include "core/ad_status.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "sitoweb_test_support.h"
#include "support/bad_answers.h"
#include "support/local_faults.h"
#include "publishing/publication_marks.h"

namespace {

using namespace sitoweb_test;

// The starting status of ads that count as online. Tests compare with it to see whether a row was
// left alone or got a new date.
const std::string kOldActive = "Attivo 01/01/2024 10.00.00";

// The publishing code creates its panels itself, so the tests find them among all widgets of the
// application. The pointers are not owned, and one is valid only until its panel is deleted.
std::vector<TForm_Upload*> UploadPanels() {
  std::vector<TForm_Upload*> panels;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* p = qobject_cast<TForm_Upload*>(w)) panels.push_back(p);
  return panels;
}

// Gives null when the ad has no panel. Panels stay open during a test, so after several
// publications of one ad this returns whichever of them comes first in the widget list.
TForm_Upload* PanelOf(const std::string& ad_id) {
  for (TForm_Upload* p : UploadPanels())
    if (p->AdId == ad_id) return p;
  return nullptr;
}

// Adds the upload and status panels to the base fixture: they are kept open so that a test can
// read them after Publish, and removed between tests.
class SitoWebThreadsTest : public SitoWebFixture {
 protected:
  void SetUp() override {
    // The base has to run first, because it resets the timings and would undo the long closing
    // delay set below.
    SitoWebFixture::SetUp();
    for (TForm_Upload* p : UploadPanels()) delete p;  // left by other portals' tests
    Timing().UploadCloseSeconds = 100000;  // panels stay for the checks
  }
  void TearDown() override {
    // The base waits for the running publishers to end; only then may their panels be deleted.
    SitoWebFixture::TearDown();
    // Deleting inside the loop is possible because UploadPanels() returns a finished copy of the
    // pointers, not the live widget list.
    for (TForm_Upload* p : UploadPanels()) delete p;
    for (QWidget* w : QApplication::allWidgets())
      if (auto* s = qobject_cast<TForm_Status*>(w)) s->deleteLater();
    OpenStatusForms.clear();
    platform::ProcessMessages();
  }

  // The same car as in the protocol tests, stored as "code - label"; the ad itself must be added
  // with type "2 - Auto" for these columns to be sent.
  void CarRow(const std::string& id) {
    Database->Execute(
        "INSERT INTO table_auto (idannuncio, marca, modello, carburante, colore, tipologia, porte, classeemissioni, "
        "anno, mese, status, posti, cambio, km, cv, kw) VALUES (?, '12 - Fiat', '345 - Panda', '1 - Benzina', "
        "'3 - Rosso', '1 - Utilitaria', '2 - Porte 4/5', '6 - Euro 6', '2019', '04 - Aprile', '2 - Usato', "
        "'4 - Posti 5', '1 - Manuale', '45000', '69', '51')",
        {id});
  }

  // The ad's status row must never read "in corso" once its thread ended.
  void ExpectNotInProgress(const std::string& id) {
    const std::string status = Column(id, "status");
    EXPECT_EQ(status.find("in corso"), std::string::npos) << status;
  }

  // Searches from the newest entry backwards and skips those whose widget has already been
  // destroyed. Gives null when none is left.
  TForm_Status* LastStatusPanel() {
    for (auto it = OpenStatusForms.rbegin(); it != OpenStatusForms.rend(); ++it)
      if (!it->isNull()) return *it;
    return nullptr;
  }

  static std::string Text(QLabel* label) { return label->text().toStdString(); }
};

// --- publish ---------------------------------------------------------------------------------

TEST_F(SitoWebThreadsTest, PublishesThreePhotosThenTheListing) {
  // Quotes, spaces and an ampersand in the title would damage the request if a value were sent
  // without encoding.
  AddAd("1", "Fiat Panda \"Lounge\" & co", "2 - Auto", AdStatus::Ready, "", 3);
  CarRow("1");
  // The second id comes with a line break, which must be gone in the imagejson checked below.
  site.Script("newimage", {{200, "imgA"}, {200, "imgB\r\n"}, {200, "imgC"}});
  site.Script("newlisting", {{200, "{\"status\":\"ok\",\"id\":\"L77\"}"}});

  Publish({"1"});

  const std::vector<Recorded> requests = site.Requests();
  ASSERT_EQ(requests.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    // Request i must carry photo i, so the photos go out one by one in the order of their index.
    EXPECT_EQ(requests[i].fields, (Fields{{"pass", kPassword}, {"action", "newimage"}, {"dataimage", photo_data["1"][i]}}));
    // Every value percent-encoded: the raw body splits into exactly its three fields.
    EXPECT_EQ(std::count(requests[i].raw.begin(), requests[i].raw.end(), '&'), 2);
  }
  const Recorded& listing = requests[3];
  // The order is password and action, the common lines, the car lines and then imagejson. A new
  // listing has no idannuncio, since the site has not given it an id yet.
  EXPECT_EQ(Names(listing.fields),
            (std::vector<std::string>{"pass", "action", "titolo", "descrizione", "prezzo", "rif", "veicolo", "marca",
                                      "modello", "carburante", "colore", "tipologia", "porte", "classeemissioni", "anno",
                                      "mese", "status", "posti", "cambio", "km", "cv", "kw", "imagejson"}));
  EXPECT_EQ(FieldOf(listing.fields, "action"), "newlisting");
  EXPECT_EQ(FieldOf(listing.fields, "titolo"), "Fiat Panda \"Lounge\" & co");
  EXPECT_EQ(FieldOf(listing.fields, "descrizione"), "Riga uno\\nRiga due");
  EXPECT_EQ(FieldOf(listing.fields, "imagejson"),
            "\"images\": [{\"id\": \"imgA\"},{\"id\": \"imgB\"},{\"id\": \"imgC\"}],");
  // rfind with position 0 returns 0 only if the text starts with the given prefix; the same idiom
  // is used throughout these tests. The raw body shows spaces sent as +, quotes as %22 and the
  // ampersand as %26.
  EXPECT_EQ(listing.raw.rfind("pass=" + platform::UrlEncode(kPassword) + "&action=newlisting&titolo=Fiat+Panda+%22Lounge%22+%26+co&", 0), 0u)
      << listing.raw.substr(0, 120);

  EXPECT_EQ(Column("1", "status").rfind("Attivo ", 0), 0u);
  EXPECT_EQ(Column("1", "adid"), "L77");
  EXPECT_EQ(Column("1", "pagina"), "1");
  EXPECT_EQ(Column("1", "visite"), "");
  EXPECT_FALSE(Column("1", "datapubblicazione").empty());
  // The list must show the very text stored in the database, date included.
  EXPECT_EQ(ListStatus("1"), Column("1", "status"));
  EXPECT_EQ(lista.topLevelItem(RowOf("1"))->text(5).toStdString(), "-");
  TForm_Upload* panel = PanelOf("1");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->Avanzamento->value(), 100);
  EXPECT_EQ(panel->Status->text().toStdString(), "Status : Operazione completata!");
  EXPECT_FALSE(LogHoldsPassword());
}

TEST_F(SitoWebThreadsTest, PublicationWithoutPhotosSendsAnEmptyImageJson) {
  AddAd("3", "Bilocale", "7 - Appartamenti");
  // Without photos there is a single request. A new listing still names imagejson, with an empty
  // value, and the category adds no lines of its own. The id L100 stored afterwards comes from the
  // built-in reply of FakeSite.
  Publish({"3"});
  ASSERT_EQ(site.Requests().size(), 1u);
  EXPECT_EQ(site.Requests()[0].fields,
            (Fields{{"pass", kPassword}, {"action", "newlisting"}, {"titolo", "Bilocale"},
                    {"descrizione", "Riga uno\\nRiga due"}, {"prezzo", "1500"}, {"rif", "R-3"}, {"imagejson", ""}}));
  EXPECT_EQ(Column("3", "adid"), "L100");
}

TEST_F(SitoWebThreadsTest, UpdateWithoutPhotosSendsOnlyTheFieldsAndTheListingId) {
  // The ad does have two photos, so their absence from the requests is due to the false passed to
  // Publish. In that case imagejson is left out altogether, unlike in a new publication without
  // photos.
  AddAd("2", "Bilocale", "7 - Appartamenti", kOldActive, "L5", 2);
  site.Script("updatelisting", {{200, "{\"id\":\"L5\"}"}});
  Publish({"2"}, true, false);
  ASSERT_EQ(site.Requests().size(), 1u);
  // idannuncio carries the id the site gave, L5, and not the local ad id 2.
  EXPECT_EQ(site.Requests()[0].fields,
            (Fields{{"pass", kPassword}, {"action", "updatelisting"}, {"titolo", "Bilocale"},
                    {"descrizione", "Riga uno\\nRiga due"}, {"prezzo", "1500"}, {"rif", "R-2"}, {"idannuncio", "L5"}}));
  EXPECT_EQ(Column("2", "adid"), "L5");
  // The old status also starts with "Attivo", so the test needs this comparison to see that the
  // date was renewed.
  EXPECT_NE(Column("2", "status"), kOldActive);
  EXPECT_EQ(Column("2", "status").rfind("Attivo ", 0), 0u);
}

TEST_F(SitoWebThreadsTest, UpdateWithPhotosSendsImagesThenImageJsonAndListingId) {
  AddAd("2", "Bilocale", "7 - Appartamenti", kOldActive, "L5", 2);
  // The images are uploaded first because the update has to name the ids the site returns for
  // them: i1 and i2 reappear in imagejson in the order of the uploads.
  site.Script("newimage", {{200, "i1"}, {200, "i2"}});
  site.Script("updatelisting", {{200, "{\"id\":\"L5\"}"}});
  Publish({"2"}, true, true);
  const std::vector<Recorded> requests = site.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].action, "newimage");
  EXPECT_EQ(requests[1].action, "newimage");
  EXPECT_EQ(Names(requests[2].fields), (std::vector<std::string>{"pass", "action", "titolo", "descrizione", "prezzo",
                                                                 "rif", "imagejson", "idannuncio"}));
  EXPECT_EQ(FieldOf(requests[2].fields, "imagejson"), "\"images\": [{\"id\": \"i1\"},{\"id\": \"i2\"}],");
  EXPECT_EQ(FieldOf(requests[2].fields, "idannuncio"), "L5");
}

TEST_F(SitoWebThreadsTest, LogoScrambleOptionVariesEveryUploadedPhoto) {
  // The base fixture switches this option off so that other tests can expect the stored photo
  // unchanged. With it on, what is sent must differ from the stored data for each photo, and the
  // publication still succeeds.
  SetSettingChecked("Sitoweb_cryptalogo", true);
  AddAd("1", "Uno", "7 - Appartamenti", AdStatus::Ready, "", 2);
  Publish({"1"});
  const std::vector<Recorded> images = site.Requests("newimage");
  ASSERT_EQ(images.size(), 2u);
  for (size_t i = 0; i < images.size(); ++i) {
    const std::string sent = FieldOf(images[i].fields, "dataimage");
    EXPECT_FALSE(sent.empty());
    EXPECT_NE(sent, photo_data["1"][i]);
  }
  EXPECT_EQ(Column("1", "adid"), "L100");
}

// Each case publishes a new ad with one photo and breaks one step. Whatever breaks, the row must
// end as a publication error without an id, so it neither looks online nor stays in progress.
TEST_F(SitoWebThreadsTest, EveryFailedPublicationEndsInTheErrorStatus) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Reply>> script;
    // Two means the image and the listing were both sent; one means the failed image stopped the
    // publication before the listing; zero means no connection was made.
    int requests;  // requests the site receives
    bool closed = false;
    std::string list_text = "Errore di Pubblicazione.";
  };
  // A listing answer with an empty id is the one case with its own text in the list. The time-out
  // cases hold a valid body, so success would be recorded if the delay were ignored.
  const std::vector<Case> cases = {
      {"listing refused", {{"newlisting", {200, "{\"errors\":{\"titolo\":\"obbligatorio\"}}"}}}, 2},
      {"listing error answer", {{"newlisting", {500, "Internal Server Error"}}}, 2},
      {"listing time-out", {{"newlisting", {200, "{\"id\":\"L1\"}", kSlowReplyMs}}}, 2},
      {"listing garbage", {{"newlisting", {200, "<html><body>Fatal error</body></html>"}}}, 2},
      {"listing dropped connection", {{"newlisting", Reply::Dropped()}}, 2},
      {"listing without id", {{"newlisting", {200, "{\"id\":\"\"}"}}}, 2, false, "Errore di pubblicazione. (Err.Code5)"},
      {"image refused", {{"newimage", {200, "{\"error\":\"formato\"}"}}}, 1},
      {"image error answer", {{"newimage", {503, "busy"}}}, 1},
      {"image time-out", {{"newimage", {200, "img1", kSlowReplyMs}}}, 1},
      {"image garbage", {{"newimage", {200, "<html>oops</html>"}}}, 1},
      {"image dropped connection", {{"newimage", Reply::Dropped()}}, 1},
      {"refused connection", {}, 0, true},
  };
  int n = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database and one list, so each gets its own id, starting at 11; PanelOf
    // then finds the panel of the current case.
    const std::string id = std::to_string(++n);
    AddAd(id, "Annuncio " + id, "7 - Appartamenti", AdStatus::Ready, "", 1);
    // Good replies are set for both actions first and the broken one then replaces its own. In the
    // other order the good reply would win, and without this step a failure of the previous case
    // would remain, as scripts are sticky.
    site.Script("newimage", {{200, "img1"}});
    site.Script("newlisting", {{200, "{\"id\":\"L1\"}"}});
    for (const auto& [action, reply] : c.script) site.Script(action, {reply});
    SetUrl(c.closed ? ClosedAddress() : site.url());
    // FakeSite keeps the requests of all cases, so only the growth since here belongs to this one.
    const size_t before = site.Requests().size();

    Publish({id});

    EXPECT_EQ(site.Requests().size() - before, static_cast<size_t>(c.requests));
    EXPECT_EQ(Column(id, "status"), AdStatus::PublishError);
    EXPECT_EQ(Column(id, "adid"), "");
    EXPECT_EQ(ListStatus(id), c.list_text);
    TForm_Upload* panel = PanelOf(id);
    ASSERT_NE(panel, nullptr);
    if (c.list_text == "Errore di Pubblicazione.") {
      EXPECT_EQ(panel->Status->text().toStdString().rfind("Status : ", 0), 0u);
      EXPECT_NE(panel->Status->styleSheet().indexOf("red"), -1);
      EXPECT_TRUE(panel->BtChiudi->isVisible());
    }
    // A transfer that failed is told in Italian, curl's words after it.
    const std::string shown = panel->Status->text().toStdString();
    // A refused and a dropped connection have different texts, which tell the user whether the
    // server was reached at all.
    if (c.closed) EXPECT_NE(shown.find("Connessione al server non riuscita (dettaglio: "), std::string::npos) << shown;
    if (std::string(c.name).find("dropped") != std::string::npos)
      EXPECT_NE(shown.find("Il server ha rifiutato o interrotto la connessione (dettaglio: "), std::string::npos)
          << shown;
  }
  EXPECT_FALSE(LogHoldsPassword());
}

TEST_F(SitoWebThreadsTest, RefusedListingIsNotRetriedAndAnswerlessOneOffersRetry) {
  AddAd("1", "Uno", "7 - Appartamenti");
  AddAd("2", "Due", "7 - Appartamenti");
  // Not sticky: the first publication gets the refusal and the second the unreadable answer.
  site.Script("newlisting", {{200, "{\"errors\":{\"prezzo\":\"x\"}}"}, {200, "nulla"}}, false);
  Publish({"1"});
  Publish({"2"});
  // A refusal with errors is the site's own decision on the ad, so sending the same again is not
  // offered. The word "nulla" tells nothing about the outcome, so Riprova is enabled for ad 2.
  EXPECT_FALSE(PanelOf("1")->RiprovaBt->isEnabled());
  EXPECT_EQ(PanelOf("1")->Status->text().toStdString().rfind("Status : Errore : ", 0), 0u);
  EXPECT_TRUE(PanelOf("2")->RiprovaBt->isEnabled());
  EXPECT_EQ(PanelOf("2")->Status->text().toStdString().rfind("Status : Errore di Pubblicazione.Errore : ", 0), 0u);
}

TEST_F(SitoWebThreadsTest, AnswerWithoutIdIsRetriedAutomaticallyWhenReTryIsOn) {
  SetSettingChecked("ReTry", true);
  Timing().RetryDelayMs = 1;
  AddAd("1", "Uno", "7 - Appartamenti");
  // The first post gets a maintenance page and the second a proper id; the retry delay of 1 ms
  // keeps the test short.
  site.Script("newlisting", {{200, "<html>manutenzione</html>"}, {200, "{\"id\":\"L9\"}"}}, false);
  // The page is no answer of the site: it may hold the listing, so the retry asks first.
  dialogs.PushAnswer(platform::Answer::Yes);
  Publish({"1"});
  // Publish may return between the two attempts, when the queue and the publishers are empty for a
  // moment, so the pumping goes on until the second id is stored.
  ASSERT_TRUE(PumpUntil([&] {
    DispatchPublicationQueue();
    return Column("1", "adid") == "L9" && RunningPublishers.empty();
  }));
  EXPECT_EQ(site.Requests("newlisting").size(), 2u);
  EXPECT_EQ(Column("1", "status").rfind("Attivo ", 0), 0u);
  EXPECT_TRUE(dialogs.WasAsked("L'ultima pubblicazione dell'annuncio \"Uno\" su Sito Web è stata interrotta: "
                               "l'annuncio potrebbe essere già online.\r\n\r\nPubblicarlo di nuovo?"));
}

TEST_F(SitoWebThreadsTest, PublicationCancelledBeforeItStartsSendsNothing) {
  AddAd("1", "Uno", "7 - Appartamenti");
  EnqueueRequest request;
  request.Items.push_back(Item("1"));
  request.Silent = true;
  SitoWebEnqueueAds(request);
  // While this is false a dispatched job waits before sending. That gives the test a running
  // publisher with a panel whose cancel button can be clicked before the first request.
  JobPreparationDone = false;  // another command still building its jobs
  DispatchPublicationQueue();
  ASSERT_EQ(RunningPublishers.size(), 1u);
  TForm_Upload* panel = PanelOf("1");
  ASSERT_NE(panel, nullptr);
  panel->BtAnnulla->click();
  // Released only after the click, so that the waiting job goes on and finds itself cancelled;
  // released earlier, it could already have sent the ad.
  JobPreparationDone = true;
  ASSERT_TRUE(PumpUntil([] { return RunningPublishers.empty(); }));
  EXPECT_TRUE(site.Requests().empty());
  // The cancellation shows in the list only; the database row stays ready, so the ad can be
  // published later.
  EXPECT_EQ(ListStatus("1"), "Pubblicazione annullata");
  EXPECT_EQ(Column("1", "status"), AdStatus::Ready);
}

TEST_F(SitoWebThreadsTest, ConnectorEntryAnswersForTheSite) {
  AddAd("1", "Uno", "7 - Appartamenti", kOldActive, "L1");
  AddAd("2", "Due", "7 - Appartamenti", AdStatus::InReviewOrInactive, "");
  const PortalConnector* entry = FindPortalConnector("sitoweb");
  ASSERT_NE(entry, nullptr);
  // The 2 is the NewMaxMultiplo setting written by the base fixture, and AutoSync below reads
  // Sitoweb_autosync in the same way.
  EXPECT_EQ(entry->Limit(), 2);
  EXPECT_EQ(entry->GetListingId("1"), "L1");
  EXPECT_EQ(entry->GetListingId("2"), "");
  EXPECT_TRUE(entry->IsAdActive("1"));
  EXPECT_FALSE(entry->IsAdActive("2"));
  EXPECT_TRUE(entry->AutoSync());
  EXPECT_TRUE(static_cast<bool>(entry->Services.StartTEliminaAnnunciSitoWeb));
}

// Unlike a failed first publication, a failed update must not turn the row into an error: the
// listing is still on the site, so the old status and the id L5 stay and only the panel tells of
// the failure.
TEST_F(SitoWebThreadsTest, FailedUpdateKeepsTheListingOnline) {
  struct Case {
    const char* name;
    Reply reply;
  };
  for (const Case& c : {Case{"error answer", {500, "{\"errors\":{}}"}}, Case{"time-out", {200, "{\"id\":\"L5\"}", kSlowReplyMs}},
                        Case{"garbage", {200, "%%%"}}}) {
    SCOPED_TRACE(c.name);
    // Ad 2 is used again in each case, so its rows and its list entry are removed before AddAd
    // creates them anew.
    Database->Execute("DELETE FROM table_sitoweb_annunci");
    Database->Execute("DELETE FROM table_annunci");
    lista.clear();
    AddAd("2", "Bilocale", "7 - Appartamenti", kOldActive, "L5");
    site.Script("updatelisting", {c.reply});
    Publish({"2"}, true, false);
    EXPECT_EQ(Column("2", "status"), kOldActive);
    EXPECT_EQ(Column("2", "adid"), "L5");
    // The row still shows the listing online; the panel says the update failed.
    EXPECT_EQ(ListStatus("2"), kOldActive);
    TForm_Upload* panel = PanelOf("2");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Status->text().toStdString().rfind(
                  "Status : Aggiornamento non riuscito, l'annuncio resta online com'era. Errore : ", 0),
              0u)
        << panel->Status->text().toStdString();
    EXPECT_NE(panel->Status->styleSheet().indexOf("red"), -1);
  }
}

TEST_F(SitoWebThreadsTest, AnAdWhoseDeleteFailedIsNotPublishedAgainAsNew) {
  // The status says that a delete failed and the row still has its id, so the listing is taken to
  // be online. Publishing it as new would create a second one and overwrite the id needed to
  // delete the first.
  AddAd("1", "Bilocale", "7 - Appartamenti", AdStatus::CannotDelete, "S49502410");
  // This reply holds a different id on purpose: if the ad were sent after all, the stored id would
  // change and the check below would fail.
  site.Script("newlisting", {{200, "{\"status\":\"ok\",\"id\":\"S49502412\"}"}});

  Publish({"1"});

  EXPECT_TRUE(site.Requests().empty());
  EXPECT_EQ(Column("1", "adid"), "S49502410");
  EXPECT_EQ(Column("1", "status"), AdStatus::CannotDelete);
  EXPECT_EQ(ListStatus("1"), kStillOnlineText);
}

TEST_F(SitoWebThreadsTest, EnqueueChecksEachAdAndAsksFirst) {
  AddAd("1", "Attivo", "7 - Appartamenti", kOldActive, "L1");
  AddAd("2", "Bloccato", "7 - Appartamenti", AdStatus::Ready, "", 0, "-1");
  AddAd("3", "Pronto", "7 - Appartamenti");
  AddAd("4", "Attivo nel database", "7 - Appartamenti", kOldActive, "L4");
  // The list no longer says that ad 4 is active, so only the database can. That path gives a text
  // of its own, unlike ad 1, which is skipped as already active.
  lista.topLevelItem(RowOf("4"))->setText(4, "altro");
  dialogs.PushAnswer(platform::Answer::Ok);

  EnqueueRequest request;
  for (const char* id : {"1", "2", "3", "4"}) request.Items.push_back(Item(id));
  // The delay appears in the question as a duration and is handed on to the job as 90 seconds.
  request.DelaySeconds = 90;
  SitoWebEnqueueAds(request);

  ASSERT_EQ(dialogs.Texts().size(), 1u);
  // The question counts all four selected ads; they are checked one by one, and just ad 3 reaches
  // the queue.
  EXPECT_EQ(dialogs.Texts()[0], "Pubblicare sul Sito Web i 4 annunci selezionati? (Ritardo di " +
                                    SecondsToDurationText(90) + ")");
  EXPECT_EQ(ListStatus("1"), "Saltato : Annuncio già attivo!");
  EXPECT_EQ(ListStatus("2"), "Annuncio escluso dalla pubblicazione.");
  EXPECT_EQ(ListStatus("3"), "Pubblicazione in corso...");
  EXPECT_EQ(ListStatus("4"), "Annuncio già presente su Sito Web");
  ASSERT_EQ(PublishQueue.size(), 1u);
  EXPECT_EQ(PublishQueue[0]->AdId, "3");
  EXPECT_EQ(PublishQueue[0]->DelaySeconds, 90);
  // The ad's fields are already in the job when it is queued, so they are built at this point and
  // not when it is sent.
  EXPECT_EQ(PublishQueue[0]->ExtraParams.front(), "titolo=Pronto");
  EXPECT_TRUE(JobPreparationDone);
  // The command changes no status row.
  EXPECT_EQ(Column("3", "status"), AdStatus::Ready);
  PublishQueue.clear();
}

TEST_F(SitoWebThreadsTest, UpdateOfAnAdNotOnTheSiteIsRefused) {
  AddAd("3", "Pronto", "7 - Appartamenti");
  // The question is asked before the ads are checked, so an answer must be waiting even though the
  // ad is then refused for having no listing id.
  dialogs.PushAnswer(platform::Answer::Ok);
  EnqueueRequest request;
  request.Items.push_back(Item("3"));
  request.IsUpdate = true;
  SitoWebEnqueueAds(request);
  EXPECT_EQ(ListStatus("3"), "Errore: Non pubblicato, impossibile aggiornare!");
  EXPECT_TRUE(PublishQueue.empty());
}

TEST_F(SitoWebThreadsTest, PlainHttpAddressIsRefusedWithAMessage) {
  AddAd("3", "Pronto", "7 - Appartamenti");
  SetUrl("http://www.miosito.it/api.php");
  EnqueueRequest request;
  request.Items.push_back(Item("3"));
  // Even a silent request shows this message, in contrast to a missing password, about which
  // silent callers hear nothing.
  request.Silent = true;
  SitoWebEnqueueAds(request);
  EXPECT_TRUE(PublishQueue.empty());
  EXPECT_TRUE(dialogs.WasAsked("L'indirizzo del sito deve iniziare con https://"));
  EXPECT_FALSE(SitoWebVerifyAll(true));
  EXPECT_TRUE(site.Requests().empty());
  EXPECT_EQ(Column("3", "status"), AdStatus::Ready);
}

// The address became plain http while the job waited: its panel says why nothing went out.
TEST_F(SitoWebThreadsTest, AJobForAPlainHttpAddressSaysSoOnItsPanel) {
  AddAd("3", "Pronto", "7 - Appartamenti");
  EnqueueRequest request;
  request.Items.push_back(Item("3"));
  request.Silent = true;
  SitoWebEnqueueAds(request);
  ASSERT_EQ(PublishQueue.size(), 1u);
  // Changed after the job was queued: the address is read again when the job runs, so a check made
  // only while queuing would miss this.
  SetUrl("http://www.miosito.it/api.php");
  ASSERT_TRUE(PumpUntil([] {
    DispatchPublicationQueue();
    return PublishQueue.empty() && RunningPublishers.empty();
  }, 6000));
  TForm_Upload* panel = PanelOf("3");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->Status->text().toStdString(), "Status : L'indirizzo del sito deve iniziare con https://");
  EXPECT_TRUE(site.Requests().empty());
  EXPECT_EQ(Column("3", "status"), AdStatus::PublishError);
}

TEST_F(SitoWebThreadsTest, MissingAddressOrPasswordIsNamedUnlessSilentAndVerifyAsksForThem) {
  // The address stays filled in, so one missing value is enough to stop both commands.
  SetSettingText("sitoweb_password", "");
  AddAd("3", "Pronto", "7 - Appartamenti");
  EnqueueRequest request;
  request.Items.push_back(Item("3"));
  request.Silent = true;  // background callers stay quiet
  SitoWebEnqueueAds(request);
  EXPECT_TRUE(PublishQueue.empty());
  EXPECT_EQ(dialogs.Count(), 0u);
  request.Silent = false;  // the user's command says why
  SitoWebEnqueueAds(request);
  EXPECT_TRUE(PublishQueue.empty());
  ASSERT_EQ(dialogs.Count(), 1u);
  EXPECT_EQ(dialogs.Texts()[0], "Inserisci tutti i dati necessari a caricare l'annuncio sul Sito Web!");
  EXPECT_FALSE(SitoWebVerifyAll(false));
  EXPECT_TRUE(dialogs.WasAsked("Inserisci tutti i dati necessari a caricare l'annuncio sul Sito Web!"));
  // Verify also opens the options page where the data belongs; the ShowPage hook of the fixture
  // recorded it here.
  EXPECT_EQ(options_page, OptionsPage::SitoWebAccount);
}

// --- verify ----------------------------------------------------------------------------------

class SitoWebVerifyTest : public SitoWebThreadsTest {
 protected:
  // Four different starts: ads 1 and 2 are active with an id, ad 3 was never published, and ad 4
  // has an id but is not active. The tests differ in which of the ids the site lists.
  void SetUp() override {
    SitoWebThreadsTest::SetUp();
    AddAd("1", "Online", "7 - Appartamenti", kOldActive, "L1");
    AddAd("2", "Sparito", "7 - Appartamenti", kOldActive, "L2");
    AddAd("3", "Pronto", "7 - Appartamenti");
    AddAd("4", "Revisione", "7 - Appartamenti", "In revisione 01/01 10:00", "L4");
  }
  // Runs the verify to its end: the completed panel, or the closed one and its warning.
  void Verify() {
    ASSERT_TRUE(SitoWebVerifyAll(true));
    // A failed verify closes its panel, which may then be destroyed; the QPointer turns null in
    // that case instead of dangling.
    QPointer<TForm_Status> panel = LastStatusPanel();
    ASSERT_TRUE(PumpUntil([&] {
      return panel.isNull() || !panel->isVisible() || Text(panel->StatusEliminazioni) == "Dettagli : Completato";
    }));
    // Read only from a panel that is still open. After a failure the member keeps its former
    // value, so a test that runs several verifies has to clear it.
    if (!panel.isNull() && panel->isVisible()) operation = Text(panel->Operazione);
  }
  std::string operation;
};

TEST_F(SitoWebVerifyTest, ListedAdsBecomeActiveAndMissingOnesLoseTheirId) {
  // L1 is listed, L2 is missing, and X9 belongs to no ad in the database.
  site.Script("list", {{200, "{\"listings\":[{\"id\":\"L1\",\"title\":\"Online\",\"createdAt\":\"2024-05-03T14:07:09.123Z\"},"
                             "{\"id\":\"X9\",\"createdAt\":\"2024-02-02 08:00:00\"}]}"}});
  std::vector<int> pages;
  MainWindowService().SetListaPage = [&](int page) { pages.push_back(page); };
  Verify();
  EXPECT_EQ(pages, std::vector<int>{1});  // the main list goes back to its first page
  ASSERT_EQ(site.Requests().size(), 1u);
  EXPECT_EQ(site.Requests()[0].fields, (Fields{{"action", "list"}, {"pass", kPassword}}));

  EXPECT_EQ(Column("1", "status").rfind("Attivo ", 0), 0u);
  EXPECT_NE(Column("1", "status"), kOldActive);
  // The date now comes from the site's createdAt instead of the one AddAd wrote, with the T and
  // the fraction removed.
  EXPECT_EQ(Column("1", "datapubblicazione"), "2024-05-03 14:07:09");
  EXPECT_EQ(Column("1", "adid"), "L1");
  EXPECT_EQ(Column("1", "pagina"), "1");
  EXPECT_EQ(Column("1", "visite"), "-");
  // An active ad that a valid answer does not name loses its id, because the site no longer has
  // it.
  EXPECT_EQ(Column("2", "status"), AdStatus::InReviewOrInactive);
  EXPECT_EQ(Column("2", "adid"), "");
  EXPECT_EQ(Column("3", "status"), AdStatus::Ready);
  // L4 is missing from the answer as well, yet this row keeps its status and id; the rule for
  // missing ads is not applied to it.
  EXPECT_EQ(Column("4", "status"), "In revisione 01/01 10:00");
  EXPECT_EQ(Column("4", "adid"), "L4");
  EXPECT_EQ(operation, "Operazione : Verifica tutti gli annunci (2)");
  EXPECT_GE(reloads, 1);
}

// A failed request must not be taken for an empty site, as that would strip the ids of all active
// ads. The time-out case makes this visible: its late body is a valid empty list.
TEST_F(SitoWebVerifyTest, FailedVerifyKeepsEveryRowAsItWas) {
  struct Case {
    const char* name;
    Reply reply;
    bool closed;
    const char* warning;
  };
  // Two warnings are told apart: one for an answer that arrived but is of no use, the other for a
  // refused, dropped or timed-out connection.
  const std::vector<Case> cases = {
      {"error answer", {500, "Internal Server Error"}, false, "Si è verificato un errore di connessione con SitoWeb."},
      {"time-out", {200, "{\"listings\":[]}", kSlowReplyMs}, false, "Impossibile connettersi al server."},
      {"garbage", {200, "<html>\"listings\" ma non JSON</html>"}, false,
       "Si è verificato un errore di connessione con SitoWeb."},
      {"no listings", {200, "{\"ok\":true}"}, false, "Si è verificato un errore di connessione con SitoWeb."},
      {"dropped connection", Reply::Dropped(), false, "Impossibile connettersi al server."},
      {"refused connection", {}, true, "Impossibile connettersi al server."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site.Script("list", {c.reply});
    SetUrl(c.closed ? ClosedAddress() : site.url());
    // The dialogs of all cases pile up, so the count taken here shows that this case added exactly
    // one.
    const size_t asked = dialogs.Count();
    Verify();
    ASSERT_EQ(dialogs.Count(), asked + 1);
    EXPECT_EQ(dialogs.Texts().back(), c.warning);
    for (const char* id : {"1", "2"}) {
      EXPECT_EQ(Column(id, "status"), kOldActive);
      EXPECT_EQ(Column(id, "adid"), std::string("L") + id);
      EXPECT_EQ(Column(id, "pagina"), "1");
    }
    EXPECT_EQ(Column("3", "status"), AdStatus::Ready);
  }
}

// --- delete ----------------------------------------------------------------------------------

class SitoWebDeleteTest : public SitoWebThreadsTest {
 protected:
  void SetUp() override {
    SitoWebThreadsTest::SetUp();
    AddAd("1", "Uno", "7 - Appartamenti", kOldActive, "L1");
    AddAd("2", "Due", "7 - Appartamenti", kOldActive, "L2");
    AddAd("3", "Non pubblicato", "7 - Appartamenti");
    // Ad 3 is ticked too although it has no listing id, so the selection holds more ads than the
    // site may be asked to delete.
    for (const char* id : {"1", "2", "3"}) lista.topLevelItem(RowOf(id))->setCheckState(0, Qt::Checked);
  }
  // Runs the delete to its end; ok: every ad is expected deleted (else the panel says it failed).
  void DeleteChecked(bool ok = true) {
    // The answer has to be queued before the command, which asks for confirmation at once.
    dialogs.PushAnswer(platform::Answer::Ok);
    SitoWebDeleteSelected(false, &lista);
    QPointer<TForm_Status> panel = LastStatusPanel();
    ASSERT_FALSE(panel.isNull());
    ASSERT_TRUE(PumpUntil([&] {
      const std::string details = Text(panel->StatusEliminazioni);
      // Waits for either ending, so an unexpected result shows up in the comparisons below and not
      // as a time-out.
      return details == "Dettagli : Completato" || details == "Dettagli : Errore";
    }));
    // One ad that could not be deleted is enough for the whole run to be reported as an error,
    // even if others succeeded.
    EXPECT_EQ(Text(panel->Operazione), ok ? "Operazione : Eliminazione completata." : "Operazione : Errore in eliminazione.");
    EXPECT_EQ(Text(panel->StatusEliminazioni), ok ? "Dettagli : Completato" : "Dettagli : Errore");
  }
};

TEST_F(SitoWebDeleteTest, DeletedListingsLoseTheirIdsAndARefusalKeepsIt) {
  // One reply for each listing: L1 is accepted and L2 refused. The order holds because the
  // requests follow the list.
  site.Script("delete", {{200, "{\"result\":\"ok\"}"}, {200, "{\"result\":\"ko\",\"message\":\"Annuncio inesistente\"}"}},
              false);
  DeleteChecked(false);
  EXPECT_EQ(dialogs.Texts().front(), "Eliminare da SitoWeb i 3 annunci selezionati?");
  const std::vector<Recorded> requests = site.Requests();
  // Three ads were confirmed but two requests went out: ad 3 has nothing on the site to delete.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].fields, (Fields{{"pass", kPassword}, {"action", "delete"}, {"listingID", "L1"}}));
  EXPECT_EQ(FieldOf(requests[1].fields, "listingID"), "L2");

  EXPECT_EQ(Column("1", "status").rfind("Eliminato ", 0), 0u);
  // Compares lengths only, since the time varies: "Eliminato " has 10 characters and "dd/mm hh.mm"
  // 11, so the status must have 21.
  EXPECT_EQ(Column("1", "status").size(), std::string("Eliminato dd/mm hh.mm").size());
  EXPECT_EQ(Column("1", "adid"), "");
  EXPECT_EQ(Column("1", "pagina"), "");
  EXPECT_EQ(Column("1", "datapubblicazione"), "");
  EXPECT_EQ(ListStatus("1"), Column("1", "status"));
  // After a refusal the id has to stay, or the listing could no longer be deleted from here; the
  // list shows the site's own message.
  EXPECT_EQ(Column("2", "status"), AdStatus::CannotDelete);
  EXPECT_EQ(Column("2", "adid"), "L2");
  EXPECT_EQ(ListStatus("2"), "Errore : Annuncio inesistente");
  EXPECT_EQ(Column("3", "status"), AdStatus::Ready);
  // The run's record of the rows it marked ended with it.
  EXPECT_EQ(Database->Query("SELECT count(*) FROM table_esecuzioni_righe").Scalar(), "0");
  EXPECT_EQ(Database->Query("SELECT count(*) FROM table_esecuzioni").Scalar(), "0");
}

// The same ads serve all cases. This works because each failure keeps the ids, so the next run
// finds both listings again. The time-out case answers ok, but too late to count.
TEST_F(SitoWebDeleteTest, FailedDeleteKeepsTheListingIds) {
  struct Case {
    const char* name;
    Reply reply;
    bool closed;
  };
  for (const Case& c : {Case{"error answer", {500, "Internal Server Error"}, false},
                        Case{"time-out", {200, "{\"result\":\"ok\"}", kSlowReplyMs}, false},
                        Case{"garbage", {200, "<html>result ok</html>"}, false},
                        Case{"dropped connection", Reply::Dropped(), false}, Case{"refused connection", {}, true}}) {
    SCOPED_TRACE(c.name);
    site.Script("delete", {c.reply});
    SetUrl(c.closed ? ClosedAddress() : site.url());
    DeleteChecked(false);
    for (const char* id : {"1", "2"}) {
      EXPECT_EQ(Column(id, "status"), AdStatus::CannotDelete);
      EXPECT_EQ(Column(id, "adid"), std::string("L") + id);
      EXPECT_EQ(ListStatus(id).rfind("Errore : ", 0), 0u);
    }
  }
  EXPECT_FALSE(LogHoldsPassword());
}

// Turns an answer from the shared collection into the form FakeSite scripts use. The drop flag is
// set separately because the constructor does not take it.
Reply FromBad(const FakeAnswer& answer) {
  Reply reply(answer.Status, answer.Body, answer.DelayMs);
  reply.drop = answer.Drop;
  return reply;
}

// Supplies the valid body and the delay for the shared bad answers; the delay must exceed the
// client's read time-out, or the slow answer would count as a good one.
BadAnswerContext SiteContext(const std::string& good) {
  BadAnswerContext c;
  c.GoodBody = good;
  c.SlowReplyMs = kSlowReplyMs;
  c.ContentType = "application/json";
  return c;
}

// Sends each bad answer to both active ads. The script is sticky, so the two requests of a run get
// the same one, and neither id may be lost.
TEST_F(SitoWebDeleteTest, NoBadAnswerDeletesAListing) {
  for (const BadAnswer& bad : BadAnswers(SiteContext("{\"result\":\"ok\"}"))) {
    SCOPED_TRACE(bad.Name);
    site.Script("delete", {FromBad(bad.Answer)});
    SetUrl(site.url());
    DeleteChecked(false);
    for (const char* id : {"1", "2"}) {
      EXPECT_EQ(Column(id, "adid"), std::string("L") + id);
      EXPECT_EQ(Column(id, "status").find("Eliminato"), std::string::npos);
    }
  }
}

TEST_F(SitoWebVerifyTest, NoBadAnswerChangesARow) {
  // The valid list names only L1, so accepting a spoiled version of it would take the id from ad 2
  // and renew the date of ad 1; the unchanged rows rule out both.
  const std::string good =
      "{\"listings\":[{\"id\":\"L1\",\"title\":\"Online\",\"createdAt\":\"2024-05-03T14:07:09.123Z\"}]}";
  for (const BadAnswer& bad : BadAnswers(SiteContext(good))) {
    SCOPED_TRACE(bad.Name);
    // Verify leaves this untouched when the panel closes, so a text from an earlier answer would
    // otherwise be checked again.
    operation.clear();
    site.Script("list", {FromBad(bad.Answer)});
    SetUrl(site.url());
    Verify();
    EXPECT_EQ(operation.find("Verifica tutti gli annunci ("), std::string::npos) << operation;
    for (const char* id : {"1", "2"}) {
      EXPECT_EQ(Column(id, "status"), kOldActive);
      EXPECT_EQ(Column(id, "adid"), std::string("L") + id);
      EXPECT_EQ(Column(id, "pagina"), "1");
    }
  }
}

TEST_F(SitoWebThreadsTest, NoBadAnswerPublishesOrUpdates) {
  // Each combination of action and answer gets a new ad, starting at 41, so a row or panel of an
  // earlier pass cannot hide a wrong result.
  int n = 40;
  for (const char* action : {"newlisting", "newimage"}) {
    for (const BadAnswer& bad : BadAnswers(SiteContext(action == std::string("newlisting") ? "{\"id\":\"L9\"}" : "img1"))) {
      // An image id is the whole body: a shorter body is only a shorter id.
      if (action == std::string("newimage") && bad.Name == "200 cut body") continue;
      SCOPED_TRACE(std::string(action) + ": " + bad.Name);
      const std::string id = std::to_string(++n);
      AddAd(id, "Annuncio " + id, "7 - Appartamenti", AdStatus::Ready, "", 1);
      // Both actions get a good reply first, then the one under test is replaced, so a failure can
      // come only from that action.
      site.Script("newimage", {{200, "img1"}});
      site.Script("newlisting", {{200, "{\"id\":\"L9\"}"}});
      site.Script(action, {FromBad(bad.Answer)});
      SetUrl(site.url());
      Publish({id});
      EXPECT_EQ(Column(id, "adid"), "");
      EXPECT_EQ(Column(id, "status"), AdStatus::PublishError);
      EXPECT_EQ(ListStatus(id).find("Attivo"), std::string::npos) << ListStatus(id);
    }
  }
}

TEST_F(SitoWebDeleteTest, ArchiveAsSoldItemsDeleteByListingId) {
  // The item has no row of the main list, so the thread must work from the ids alone: RemoteId
  // names the listing on the site and AdId the database row to change.
  TMyItem item;
  item.LocalId = "2";  // the ad id, as the archive command hands it
  item.AdId = "2";
  item.RemoteId = "L2";
  // Created by the test and deleted by it below, after the label has shown that the run is
  // complete.
  auto* panel = new TForm_Status();
  panel->PortalTag = "sitoweb";
  QPointer<TForm_Status> watched(panel);
  ASSERT_TRUE(StartTEliminaAnnunciSitoWeb(site.url(), kPassword, {item}, panel));
  ASSERT_TRUE(PumpUntil([&] { return Text(watched->StatusEliminazioni) == "Dettagli : Completato"; }));
  EXPECT_EQ(Column("2", "status").rfind("Eliminato ", 0), 0u);
  EXPECT_EQ(Column("2", "adid"), "");
  EXPECT_EQ(Column("1", "adid"), "L1");
  delete panel;

  // The address is checked before the run starts: the call returns false and shows the text, here
  // even without a panel.
  EXPECT_FALSE(StartTEliminaAnnunciSitoWeb("http://www.miosito.it/x.php", kPassword, {item}, nullptr));
  EXPECT_TRUE(dialogs.WasAsked(kSitoWebInsecureAddressText));
}

TEST_F(SitoWebDeleteTest, LockedAdsInTheMainListAreLeftOut) {
  // Ad 1 is locked after it was ticked, so the lock must be read from the database when the
  // command runs.
  Database->Execute("UPDATE table_annunci SET locked = '-1' WHERE id = '1'");
  // Expects success: a locked ad is left out of the run and does not count as a failed delete.
  DeleteChecked();
  EXPECT_EQ(ListStatus("1"), "Annuncio escluso dall'eliminazione.");
  EXPECT_EQ(Column("1", "adid"), "L1");
  ASSERT_EQ(site.Requests().size(), 1u);
  EXPECT_EQ(FieldOf(site.Requests()[0].fields, "listingID"), "L2");
}

}  // namespace

namespace {

// The site took the listing but its id cannot be stored: no success, no Riprova, the row says it
// may be online, the mark stays and the next publication asks first. The site's own refusal lets
// the mark go.
TEST_F(SitoWebThreadsTest, AListingWhoseIdCannotBeStoredIsNeverShownAsDone) {
  AddAd("1", "Uno", "7 - Appartamenti");
  site.Script("newlisting", {{200, "{\"id\":\"L70\"}"}}, false);
  {
    // The fault strikes only writes that store a listing id, so other changes to the row still
    // work. It ends with this block, and the later publications run without it.
    LocalFaultGuard guard(LocalFault::WriteRefused,
                          {.db = Database.get(), .table = "table_sitoweb_annunci", .when = "NEW.adid <> ''"});
    Publish({"1"});
  }
  TForm_Upload* panel = PanelOf("1");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->Status->text().toStdString().rfind("Status : Annuncio pubblicato su Sito Web (id L70), ma "
                                                      "impossibile salvarlo: ",
                                                      0),
            0u)
      << panel->Status->text().toStdString();
  // Riprova would send the ad a second time although the site has already taken it as L70.
  EXPECT_FALSE(panel->RiprovaBt->isEnabled());
  EXPECT_EQ(panel->Avanzamento->format().toStdString(), "Non riuscita");
  EXPECT_EQ(ListStatus("1"), "Pubblicato ma non salvato: potrebbe essere già online");
  EXPECT_EQ(Column("1", "adid"), "");
  // The mark outlives the publication because the outcome is not settled in the database; it is
  // what makes the next attempt ask.
  EXPECT_TRUE(PublicationMarked("sitoweb", "1"));

  dialogs.PushAnswer(platform::Answer::No);
  Publish({"1"});
  // The count is still one, so the answer No kept the second post from being sent.
  EXPECT_EQ(site.Requests("newlisting").size(), 1u);
  EXPECT_TRUE(dialogs.WasAsked("L'ultima pubblicazione dell'annuncio \"Uno\" su Sito Web è stata interrotta: "
                               "l'annuncio potrebbe essere già online.\r\n\r\nPubblicarlo di nuovo?"));

  // Without the mark the next publication asks nothing, so no answer needs to be queued. Its
  // refusal settles that nothing went online, and the mark it had set is removed again.
  ClearPublicationMark("sitoweb", "1");
  site.Script("newlisting", {{200, "{\"errors\":{\"prezzo\":\"x\"}}"}}, false);
  Publish({"1"});
  EXPECT_FALSE(PublicationMarked("sitoweb", "1"));
}

}  // namespace
