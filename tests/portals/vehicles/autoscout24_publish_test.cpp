/*
 * Runs AutoScout24 publishing end to end against a fake relay. A test scripts the relay's answers,
 * queues an ad, starts its job and pumps the event loop until RunningPublishers is empty. It then
 * compares what the relay received with the stored status row, the cells of the main list and the
 * upload panel. PublishQueue, RunningPublishers, CurrentPortal, the service hooks and the timing
 * values are globals, so the tests set them before queueing and several put them back at the end.
 * The answers must be in place before the job starts, because images and listing go to the same
 * relay path and are told apart by their order.
 */
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include "autoscout24_fixture.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "portals/vehicles/vehicles.h"
#include "publishing/connector_table.h"
#include "publishing/form_doppi.h"
#include "publishing/form_invio_portali.h"
#include "publishing/form_upload.h"
#include "publishing/overlay_windows.h"
#include "publishing/publication_marks.h"
#include "support/local_faults.h"

namespace {

// A publisher whose countdown fails as a full disk would.
class ThrowingAutoScout24Publisher : public TPubblicaAnnuncioAutoScout24 {
 protected:
  void CountdownPause() override { throw std::runtime_error("disco pieno"); }
};

class AutoScout24PublishTest : public AutoScout24Test {
 protected:
  // Queues the ad and runs its job to the end.
  TForm_Upload* Publish(const std::string& ad_id, bool update, bool photos) {
    // The ad is tied to list row 0, which is why the tests read Cell(0, ...). The third argument
    // makes the call quiet: no confirmation is asked before the ad is queued.
    AutoScout24EnqueueAds({Item(0, ad_id)}, 0, true, update, photos);
    EXPECT_EQ(PublishQueue.size(), 1u);
    // EXPECT_EQ lets the function go on after a failure, and front() on an empty queue would be
    // undefined, so a refused ad ends here with null.
    if (PublishQueue.empty()) return nullptr;
    AutoScout24StartPublishJob(PublishQueue.front());
    EXPECT_TRUE(PumpUntil([] { return RunningPublishers.empty(); }, 10000));
    auto panels = areas.UploadPanels();
    // A test that publishes more than once may have older panels around; the last one belongs to
    // this run.
    return panels.empty() ? nullptr : panels.back();
  }
};

// Covers the full path of a new ad with two photos: one request for each photo, then the listing
// that refers to the ids the relay gave them.
TEST_F(AutoScout24PublishTest, NewCarUploadsPhotosThenTheListing) {
  const KitAd& car = db.Ad("2");
  // These columns hold a code and a label in one text. The listing must carry the code alone, so
  // "000083 - FIAT" goes out as "000083" and "0012 - Panda" as "0012", while kw reaches the JSON
  // as a bare number.
  Database->Execute("UPDATE table_auto SET marca = '000083 - FIAT', modello = '0012 - Panda', carburante = '1 - Benzina', "
                    "kw = '51', anno = '2019', mese = '3 - Marzo' WHERE idannuncio = ?",
                    {car.Id});
  // The answers are used up in order. The first two bodies are plain image ids, the third is the
  // JSON that holds the listing id; its extra field "n" must not disturb the reading.
  relay.AnswerSequence("POST", kRelayPath, {{200, "img-1"}, {200, "img-2"}, {200, "{\"id\":\"L-900\",\"n\":1}"}});

  TForm_Upload* panel = Publish(car.Id, false, true);
  ASSERT_NE(panel, nullptr);

  EXPECT_EQ(Actions(), (std::vector<std::string>{"newimage", "newimage", "newlisting"}));
  const std::vector<FakeRequest> sent = RelayRequests();
  EXPECT_EQ(sent[0].Form("pass"), kDealerPassword);
  EXPECT_EQ(sent[0].Form("emailautoscout24"), "dealer@example.it");
  EXPECT_EQ(sent[0].Form("dataimage").empty(), false);
  // A photo request carries the account and the image only; the title belongs to the listing
  // request.
  EXPECT_FALSE(sent[0].HasForm("titolo"));
  const FakeRequest& listing = sent[2];
  EXPECT_EQ(listing.Form("email"), "conto@example.it");
  EXPECT_EQ(listing.Form("sellid"), "D123");
  EXPECT_EQ(listing.Form("titolo"), car.Title);
  EXPECT_EQ(listing.Form("veicolo"), "auto");
  EXPECT_EQ(listing.Form("marca"), "000083");
  EXPECT_EQ(listing.Form("modello"), "0012");
  // The field is a JSON fragment with its own key and a trailing comma, not a complete object. The
  // ids stand in upload order.
  EXPECT_EQ(listing.Form("imagejson"), "\"images\": [{\"id\":\"img-1\"},{\"id\":\"img-2\"}],");
  EXPECT_NE(listing.Form("json").find("\"power\":51"), std::string::npos);
  // The remote id is sent by updates only. DetailsUpdateSendsNoPhotosAndTheStoredId checks the
  // opposite case.
  EXPECT_FALSE(listing.HasForm("idannuncio"));
  ExpectPasswordOnlyInBodies();

  EXPECT_EQ(StatusRow(car.Id, "adid"), "L-900");
  // rfind with position 0 is a prefix test: it matches only at the start, so whatever follows
  // "Attivo " is left unchecked.
  EXPECT_EQ(StatusRow(car.Id, "status").rfind("Attivo ", 0), 0u);
  EXPECT_EQ(StatusRow(car.Id, "pagina"), "1");
  EXPECT_EQ(Cell(0, kListStatusColumn).rfind("Attivo ", 0), 0u);
  EXPECT_EQ(Cell(0, kListStatusColumn + 1), "-");
  EXPECT_EQ(panel->Avanzamento->value(), 100);
}

// The publisher is built and started by hand instead of through Publish, because the queue would
// create the ordinary class and not the throwing one.
TEST_F(AutoScout24PublishTest, AnExceptionEndsOnTheRedErrorWithRiprova) {
  const KitAd& car = db.Ad("2");
  auto thread = std::make_shared<ThrowingAutoScout24Publisher>();
  thread->AdId = car.Id;
  thread->ListRow = 0;
  thread->WaitSeconds = 3;
  thread->Settings = settings;
  auto* panel = new TForm_Upload();
  panel->show();
  thread->Panel = panel;
  thread->PanelFlags = panel->Flags;
  // Registering comes before Start. Otherwise RunningPublishers could still be empty at the first
  // check and the wait below would end before the run had.
  AddRunningPublisher(thread);
  thread->Start();
  ASSERT_TRUE(PumpUntil([] { return RunningPublishers.empty(); }, 10000));
  // The exception's own text is appended to the fixed message on the panel, while the list cell
  // checked below gets the fixed message alone.
  EXPECT_EQ(panel->Status->text().toStdString(), "Status : Errore di Pubblicazione. disco pieno");
  EXPECT_TRUE(panel->Status->styleSheet().contains("red"));
  EXPECT_FALSE(panel->RiprovaBt->isHidden());
  EXPECT_TRUE(panel->RiprovaBt->isEnabled());
  EXPECT_EQ(Cell(0, kListStatusColumn), "Errore di Pubblicazione.");
  // The countdown comes before the first upload, so a failure there must leave the relay without
  // any request.
  EXPECT_TRUE(RelayRequests().empty());
}

// Publishes the same ad twice with equal settings, without and then with a logo hook, and compares
// the first uploaded image of both runs. A difference can then only come from the logo.
TEST_F(AutoScout24PublishTest, TheLogoOfTheLogoWindowIsDrawnOnThePhotos) {
  const KitAd& car = db.Ad("2");
  const std::filesystem::path logo = db.folder().path() / "logo.jpg";
  WriteStringToFile(logo, KitJpeg(80, 80, QColor(20, 200, 20)));
  settings.NameOnPhotos = true;
  settings.NamePosition = 3;
  settings.Overlay.Mode = 3;
  auto first_photo = [&] {
    // The first run leaves the ad active, and both an active row and an active list cell make the
    // enqueue refuse it (see EnqueueRefusals). Both are reset so that the second run uploads
    // again.
    SetStatusRow(car.Id, "Pronto per la pubblicazione", "");
    SetCell(0, kListStatusColumn, "Pronto per la pubblicazione");
    relay.ClearRequests();
    relay.AnswerSequence("POST", kRelayPath, {{200, "img-1"}, {200, "img-2"}, {200, "{\"id\":\"L-900\"}"}});
    Publish(car.Id, false, true);
    auto sent = RelayRequests();
    return sent.empty() ? std::string() : sent[0].Form("dataimage");
  };
  const std::string plain = first_photo();
  // The hook fills in the overlay settings that the logo window would give. It refers to the local
  // variable logo, so it must not outlive this test.
  OverlayWindows().ReadLogo = [&](PhotoOverlaySettings& overlay) {
    overlay.LogoFile = logo.string();
    overlay.Opacity = 255;
    overlay.SizeLevel = 8;
  };
  const std::string with_logo = first_photo();
  // Replaces the whole set of hooks with a default one, so that later tests don't call a lambda
  // whose captured variables are gone.
  OverlayWindows() = OverlayWindowServices{};
  // Two checks for content come first, since an empty string on one side would also count as
  // different.
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(with_logo.empty());
  EXPECT_NE(with_logo, plain);
}

// Row 0 belongs to the Subito list here. Its "Attivo" text would make an AutoScout24 enqueue skip
// the ad if it were read, and its cells would be overwritten if they were written. The job must
// run all the same and leave its result in the database only.
TEST_F(AutoScout24PublishTest, AQueueFromAnotherPortalsListReadsAndWritesNoneOfItsRows) {
  const KitAd& car = db.Ad("2");
  CurrentPortal = "subito";
  SetCell(0, kListStatusColumn, "Attivo 01/01/2024 08.00.00");
  relay.AnswerSequence("POST", kRelayPath, {{200, "img-1"}, {200, "img-2"}, {200, "{\"id\":\"L-901\"}"}});
  TForm_Upload* panel = Publish(car.Id, false, true);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(StatusRow(car.Id, "adid"), "L-901");
  EXPECT_EQ(Cell(0, kListStatusColumn), "Attivo 01/01/2024 08.00.00");
  EXPECT_EQ(Cell(0, kListStatusColumn + 1), "");
}

// With photos off there is exactly one request. It names the listing by the id from the status
// row, and it leaves out imagejson altogether instead of sending it empty.
TEST_F(AutoScout24PublishTest, DetailsUpdateSendsNoPhotosAndTheStoredId) {
  const KitAd& car = db.Ad("2");
  SetStatusRow(car.Id, "Attivo 01/02/2024 10.00.00", "L-77");
  relay.Answer("POST", kRelayPath, {200, "{\"id\":\"L-77\"}"});
  Publish(car.Id, true, false);
  ASSERT_EQ(Actions(), (std::vector<std::string>{"updatelisting"}));
  const FakeRequest r = RelayRequests()[0];
  EXPECT_EQ(r.Form("idannuncio"), "L-77");
  EXPECT_FALSE(r.HasForm("imagejson"));
}

// The counterpart of the details update: photos are asked for but the ad has none, so the field is
// present and empty. Present and absent are different messages to the relay, hence the separate
// HasForm check.
TEST_F(AutoScout24PublishTest, AdWithoutPhotosSendsAnEmptyImageList) {
  const KitAd& car = db.AddAd("2 - Auto", "Senza foto", "1000", 0);
  relay.Answer("POST", kRelayPath, {200, "{\"id\":\"L-5\"}"});
  Publish(car.Id, false, true);
  ASSERT_EQ(Actions(), (std::vector<std::string>{"newlisting"}));
  EXPECT_TRUE(RelayRequests()[0].HasForm("imagejson"));
  EXPECT_EQ(RelayRequests()[0].Form("imagejson"), "");
}

// A 200 with an empty body gives no image id. The run must stop at the first photo and keep the
// old status and id, since the listing L-77 is still the one online.
TEST_F(AutoScout24PublishTest, EmptyImageAnswerFailsAndTheRetryKeepsTheUpdateFlags) {
  const KitAd& car = db.Ad("2");
  SetStatusRow(car.Id, "Attivo 01/02/2024 10.00.00", "L-77");
  relay.Answer("POST", kRelayPath, {200, ""});
  TForm_Upload* panel = Publish(car.Id, true, true);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(Actions(), (std::vector<std::string>{"newimage"}));  // no listing with missing photos
  EXPECT_EQ(StatusRow(car.Id, "adid"), "L-77");
  EXPECT_EQ(StatusRow(car.Id, "status"), "Attivo 01/02/2024 10.00.00");
  EXPECT_EQ(Cell(0, kListStatusColumn), "Errore di Pubblicazione.");
  EXPECT_TRUE(panel->RiprovaBt->isEnabled());
  EXPECT_NE(panel->Status->text().indexOf("Errore di Pubblicazione."), -1);

  // "Riprova" queues the same update with photos again.
  AutoScout24Services().Settings = [this] { return settings; };
  std::vector<EnqueueRequest> requests;
  // A connector that only records takes the portal's place, so the click on "Riprova" shows which
  // request it builds without starting a second publication.
  PortalConnector spy = EmptyPortalConnector("autoscout24");
  spy.PublishClasses = {"TPubblicaAnnuncioAutoScout24"};
  spy.Routes = {PublishRoute{{}, [](PublishJob) {}}};
  // The lambda writes to the local vector, so the connector is unregistered before the test
  // returns.
  spy.EnqueueAds = [&](const EnqueueRequest& r) { requests.push_back(r); };
  RegisterPortalConnector(spy);
  panel->RiprovaBt->click();
  UnregisterPortalConnectors();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].IsUpdate);
  EXPECT_TRUE(requests[0].WithPhotos);
  ASSERT_EQ(requests[0].Items.size(), 1u);
  EXPECT_EQ(requests[0].Items[0].AdId, car.Id);
}

// One unusable answer to the listing request, with whether "Riprova" must be enabled afterwards.
struct BadListingCase {
  const char* name;
  FakeAnswer answer;
  bool retry_offered;
};

// An unreadable or late answer may be tried again; an error list from the relay is a definite
// refusal, so no retry is offered. In all three cases the row stays as it was before the run.
TEST_F(AutoScout24PublishTest, BadListingAnswersLeaveTheStoredRow) {
  const std::vector<BadListingCase> cases = {
      {"garbage", {200, "<html><body>Bad gateway</body></html>"}, true},
      {"time-out", FakeAnswer::Delayed(200, "{\"id\":\"late\"}", 2500), true},
      {"refused", {200, "{\"errors\":[{\"message\":\"make missing\"}]}"}, false},
  };
  // The delayed case answers after 2500 ms, so with a limit of 400 ms it is cut off well before
  // its id "late" could arrive.
  AutoScout24Times().PublishTimeoutMs = 400;
  for (const BadListingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new ad for each case keeps the cases apart. It has no photos, so the listing is the only
    // request and the case's answer is sure to land on it.
    const KitAd& car = db.AddAd("2 - Auto", std::string("Auto ") + c.name, "5000", 0);
    relay.ClearRequests();
    relay.Answer("POST", kRelayPath, c.answer);
    TForm_Upload* panel = Publish(car.Id, false, true);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(Actions(), (std::vector<std::string>{"newlisting"}));
    EXPECT_EQ(StatusRow(car.Id, "status"), "Pronto per la pubblicazione");
    EXPECT_EQ(StatusRow(car.Id, "adid"), "");
    EXPECT_EQ(Cell(0, kListStatusColumn), "Errore di Pubblicazione.");
    EXPECT_EQ(panel->RiprovaBt->isEnabled(), c.retry_offered);
    panel->close();
    PumpPending();
  }
  ExpectPasswordOnlyInBodies();
}

// Here the answer is well formed but its id is empty. Unlike the bad answers above, this one does
// overwrite the stored status. Its text has a lower-case "pubblicazione", and the cell adds an
// error code, so the two failures must not be merged into one string.
TEST_F(AutoScout24PublishTest, EmptyListingIdStoresThePublicationError) {
  const KitAd& car = db.AddAd("2 - Auto", "Id vuoto", "5000", 0);
  relay.Answer("POST", kRelayPath, {200, "{\"id\":\"\"}"});
  Publish(car.Id, false, true);
  EXPECT_EQ(StatusRow(car.Id, "status"), "Errore di pubblicazione.");
  EXPECT_EQ(Cell(0, kListStatusColumn), "Errore di pubblicazione. (Err.Code5)");
}

// Sends four rows at once, of which one is queued: row 0 has an unsupported category, row 2 is
// active in the database, and row 3 is the same car as row 1 but its list cell already says
// "Attivo". The database and the visible cell are thus separate reasons to refuse.
TEST_F(AutoScout24PublishTest, EnqueueRefusals) {
  const KitAd& flat = db.Ad("7");
  const KitAd& car = db.Ad("2");
  const KitAd& bike = db.Ad("3");
  SetStatusRow(bike.Id, "Attivo 01/02/2024 10.00.00", "L-3");
  SetCell(3, kListStatusColumn, "Attivo 01/02/2024");
  dialogs.PushAnswer(platform::Answer::Ok);
  AutoScout24EnqueueAds({Item(0, flat.Id), Item(1, car.Id), Item(2, bike.Id), Item(3, car.Id)}, 0, false, false, true);
  // The question counts the selected rows, 4, including the three that are refused.
  EXPECT_TRUE(dialogs.WasAsked("Pubblicare su AutoScout24 i 4 annunci selezionati?"));
  EXPECT_EQ(Cell(0, kListStatusColumn), "Errore: Categoria non supportata!");
  EXPECT_EQ(Cell(1, kListStatusColumn), "Pubblicazione in corso...");
  EXPECT_EQ(Cell(2, kListStatusColumn), "Annuncio già presente su Autoscout24");
  EXPECT_EQ(Cell(3, kListStatusColumn), "Saltato : Annuncio già attivo!");
  ASSERT_EQ(PublishQueue.size(), 1u);
  EXPECT_EQ(PublishQueue[0]->AdId, car.Id);
  // Drops the queued job so that the emptiness check below speaks for the second call alone.
  PublishQueue.clear();

  dialogs.PushAnswer(platform::Answer::Ok);
  // The car has not been published, so there is no remote listing that an update could address.
  AutoScout24EnqueueAds({Item(1, car.Id)}, 0, false, true, false);
  EXPECT_TRUE(dialogs.WasAsked("Aggiornare su AutoScout24 l'annuncio selezionato?"));
  EXPECT_EQ(Cell(1, kListStatusColumn), "Errore: Non pubblicato, impossibile aggiornare!");
  EXPECT_TRUE(PublishQueue.empty());
}

// The argument makes the check quiet for a missing dealer code: the count stays 0 until the call
// with false.
TEST_F(AutoScout24PublishTest, MissingAccountData) {
  settings.DealerCode.clear();
  EXPECT_FALSE(AutoScout24CheckCredentials(true));
  EXPECT_EQ(dialogs.Count(), 0u);
  EXPECT_FALSE(AutoScout24CheckCredentials(false));
  EXPECT_TRUE(dialogs.WasAsked("Inserisci tutti i dati necessari a caricare l'annuncio su AutoScout24!"));
  settings.DealerCode = "D123";
  settings.SubitoEmail.clear();
  // A missing Subito e-mail is reported even by a quiet check, which brings the count to 2.
  EXPECT_FALSE(AutoScout24CheckCredentials(true));
  EXPECT_EQ(dialogs.Count(), 2u);
}

TEST_F(AutoScout24PublishTest, WaitEndsOnSkipOrCancel) {
  AutoScout24Times().PauseScale = 0.01;
  AutoScout24Times().WaitStepMs = 2000;  // 20 ms a second
  // At 20 ms a step the full wait would last 100000 x 20 ms = 2000 s. The run can therefore only
  // end in time through the skip image or the cancel button.
  settings.WaitSeconds = 100000;
  const KitAd& car = db.AddAd("2 - Auto", "In attesa", "5000", 0);
  relay.Answer("POST", kRelayPath, {200, "{\"id\":\"L-8\"}"});
  for (const bool skip : {true, false}) {
    SCOPED_TRACE(skip ? "skip" : "cancel");
    relay.ClearRequests();
    AutoScout24EnqueueAds({Item(0, car.Id)}, 0, true, false, true);
    ASSERT_EQ(PublishQueue.size(), 1u);
    AutoScout24StartPublishJob(PublishQueue.front());
    TForm_Upload* panel = areas.UploadPanels().back();
    // The click has to fall inside the countdown, so the test waits for the panel to show it
    // first.
    ASSERT_TRUE(PumpUntil([&] { return panel->Status->text().contains("Attesa di"); }));
    if (skip) {
      // The skip control is driven with a press and a release event sent straight to it. The
      // release reports no button held any more, as Qt does for a real click.
      QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
      QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
      QCoreApplication::sendEvent(panel->ImageSkipAttesa, &press);
      QCoreApplication::sendEvent(panel->ImageSkipAttesa, &release);
    } else {
      panel->BtAnnulla->click();
    }
    ASSERT_TRUE(PumpUntil([] { return RunningPublishers.empty(); }));
    // Skipping ends the wait and goes on to send the listing; cancelling ends the run before
    // anything is sent.
    EXPECT_EQ(Actions().size(), skip ? 1u : 0u);
    EXPECT_EQ(Cell(0, kListStatusColumn).rfind(skip ? "Attivo " : "Pubblicazione annullata", 0), 0u);
    // The skipped run has published the ad. Without this reset the cancel round would be refused
    // at the enqueue and have no job to cancel.
    if (skip) {
      SetStatusRow(car.Id, "Pronto per la pubblicazione", "");
      SetCell(0, kListStatusColumn, "");
    }
  }
}

// Opens the dialog from the Subito list, once with AutoSync off and once on. AutoScout24 is
// offered only in the second round, so exactly one job is queued.
TEST_F(AutoScout24PublishTest, SendToPortalsDialogQueuesTheAds) {
  const KitAd& car = db.Ad("2");
  InstallVehicles();
  AutoScout24Services().Settings = [this] { return settings; };
  AutoScout24Services().SetRowText = [](int, const std::string&, int, const std::string&) { return true; };
  CurrentPortal = "subito";
  for (const bool sync : {false, true}) {
    settings.AutoSync = sync;
    TForm_InvioPortali dialog;
    // Row -1 stands for an ad without a row in the shown list.
    dialog.SelezionaPortali("subito", {Item(-1, car.Id)});
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < dialog.Lista->topLevelItemCount(); ++i)
      if (dialog.Lista->topLevelItem(i)->text(0) == "AutoScout24") row = dialog.Lista->topLevelItem(i);
    ASSERT_EQ(row != nullptr, sync);
    if (!sync) continue;
    row->setCheckState(0, Qt::Checked);
    dialog.BtSend->click();
  }
  ASSERT_EQ(PublishQueue.size(), 1u);
  EXPECT_EQ(PublishQueue[0]->AdId, car.Id);
  EXPECT_FALSE(PublishQueue[0]->IsUpdate);
  EXPECT_TRUE(PublishQueue[0]->WithPhotos);
  EXPECT_EQ(dialogs.Count(), 0u);
  // InstallVehicles registered connectors globally; they and the delete hook are removed so that
  // the next test starts without them.
  UnregisterPortalConnectors();
  DoppiDeleteHook = nullptr;
}

// While another portal's list is shown, a quiet update must neither ask nor write a cell. The
// unsupported ad is dropped without a message, and the car's job takes its remote id from the
// status row.
TEST_F(AutoScout24PublishTest, ImporterFollowUpQueuesAQuietDetailsUpdate) {
  const KitAd& car = db.Ad("2");
  const KitAd& flat = db.Ad("7");
  SetStatusRow(car.Id, "Attivo 01/02/2024 10.00.00", "L-77");
  CurrentPortal = "subito";
  AutoScout24EnqueueAds({Item(4, car.Id), Item(5, flat.Id)}, 0, true, true, false);
  EXPECT_EQ(dialogs.Count(), 0u);
  EXPECT_EQ(Cell(4, kListStatusColumn), "");
  EXPECT_EQ(Cell(5, kListStatusColumn), "");
  ASSERT_EQ(PublishQueue.size(), 1u);
  EXPECT_TRUE(PublishQueue[0]->IsUpdate);
  EXPECT_FALSE(PublishQueue[0]->WithPhotos);
  EXPECT_EQ(PublishQueue[0]->RemoteId, "L-77");
  EXPECT_EQ(AutoScout24GetListingId(car.Id), "L-77");
}

// AutoScout24 took the listing but its id cannot be stored: no success, the mark stays, and the
// next publication asks first. A listing request without an answer keeps the mark too; the
// relay's own error list lets it go.
TEST_F(AutoScout24PublishTest, AListingWhoseIdCannotBeStoredStaysMarkedAndIsNotMadeTwice) {
  const KitAd& car = db.Ad("2");
  // InstallVehicles also sets up the AutoScout24 services, so the fixture's own are saved here and
  // put back right after it.
  const AutoScout24Host host = AutoScout24Services();
  InstallVehicles();
  AutoScout24Services() = host;
  relay.AnswerSequence("POST", kRelayPath, {{200, "img-1"}, {200, "img-2"}, {200, "{\"id\":\"L-900\"}"}});
  TForm_Upload* panel = nullptr;
  {
    // Writes to this one table fail only inside the braces. The relay has accepted the listing by
    // then, and the later steps can use the database normally.
    LocalFaultGuard guard(LocalFault::WriteRefused, {.db = Database.get(), .table = "table_autoscout24_annunci"});
    panel = Publish(car.Id, false, true);
  }
  ASSERT_NE(panel, nullptr);
  // Only the beginning is compared, because the reason after the colon comes from the failed
  // write.
  EXPECT_EQ(panel->Status->text().toStdString().rfind(
                "Status : Annuncio pubblicato su AutoScout24 (id L-900), ma impossibile salvarlo: ", 0),
            0u)
      << panel->Status->text().toStdString();
  // A retry would create a second listing for an ad that is already online, so the button is
  // hidden.
  EXPECT_TRUE(panel->RiprovaBt->isHidden());
  EXPECT_EQ(Cell(0, kListStatusColumn), "Pubblicato ma non salvato: potrebbe essere già online");
  EXPECT_EQ(StatusRow(car.Id, "adid"), "");
  EXPECT_EQ(StatusRow(car.Id, "status"), "Pronto per la pubblicazione");
  // The row still looks unpublished, so the mark is the only stored trace that a listing may
  // exist.
  EXPECT_TRUE(PublicationMarked("autoscout24", car.Id));

  // Answering No must leave the relay without a request, although the enqueue itself was quiet.
  dialogs.PushAnswer(platform::Answer::No);
  relay.ClearRequests();
  AutoScout24EnqueueAds({Item(0, car.Id)}, 0, true, false, true);
  DispatchPublicationQueue();
  PumpUntil([] { return RunningPublishers.empty() && PublishQueue.empty(); }, 10000);
  EXPECT_TRUE(RelayRequests().empty());
  EXPECT_TRUE(dialogs.WasAsked("L'ultima pubblicazione dell'annuncio \"" + car.Title +
                               "\" su AutoScout24 è stata interrotta: l'annuncio potrebbe essere già "
                               "online.\r\n\r\nPubblicarlo di nuovo?"));

  // Each pair holds the last answer and whether the mark must remain. An error list proves that no
  // listing was made; a dropped connection leaves it open.
  const std::pair<FakeAnswer, bool> answers[] = {
      {{200, "{\"errors\":[{\"message\":\"prezzo mancante\"}]}"}, false},
      {FakeAnswer::Dropped(), true},
  };
  for (const auto& [answer, marked] : answers) {
    SCOPED_TRACE(answer.Body);
    // Starts each case without a mark, so one found afterwards was set by this run.
    ClearPublicationMark("autoscout24", car.Id);
    relay.AnswerSequence("POST", kRelayPath, {{200, "img-1"}, {200, "img-2"}, answer});
    Publish(car.Id, false, true);
    EXPECT_EQ(PublicationMarked("autoscout24", car.Id), marked);
  }
  UnregisterPortalConnectors();
}

// An ad whose rows cannot be read whole is not sent with part of its listing.
TEST_F(AutoScout24PublishTest, AnAdThatCannotBeReadWholeGetsNoJob) {
  const KitAd& car = db.Ad("2");
  for (const char* table : {"table_auto", "table_annunci"}) {
    SCOPED_TRACE(table);
    // Renaming the table makes reads of it fail while its rows stay intact. It gets its name back
    // before the next round needs it.
    Database->Execute(std::string("ALTER TABLE ") + table + " RENAME TO tabella_nascosta");
    AutoScout24EnqueueAds({Item(0, car.Id)}, 0, true, false, true);
    Database->Execute(std::string("ALTER TABLE tabella_nascosta RENAME TO ") + table);
    EXPECT_TRUE(PublishQueue.empty());
  }
  // The same call with both tables in place does queue a job, which shows that the empty queues
  // above came from the unreadable tables.
  AutoScout24EnqueueAds({Item(0, car.Id)}, 0, true, false, true);
  EXPECT_EQ(PublishQueue.size(), 1u);
  PublishQueue.clear();
}

// The fields of a list request include the dealer password, so a plain http address on another
// host must be refused before anything is sent: the body stays empty and the error says why.
TEST_F(AutoScout24PublishTest, UnsafeRelayAddressGetsNoRequest) {
  setenv("BRIVOLAMPEX_AUTOSCOUT24_RELAY_URL", ("http://www.example.invalid:" + std::to_string(relay.port())).c_str(), 1);
  RelayAnswer a = PostRelay(RelayCaller::Verify, "token", VerifyListFields(settings));
  EXPECT_EQ(a.body, "");
  EXPECT_FALSE(a.error.empty());
  EXPECT_EQ(relay.Requests().size(), 0u);
}

}  // namespace
