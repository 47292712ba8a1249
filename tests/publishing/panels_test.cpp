/*
 * Drives the upload panel, the operation panel and the question window directly, without a publish
 * thread. Upload panels live in the fixture's box, and a retry ends in the enqueue routine
 * registered for a portal tag, which RecordEnqueue replaces with one that stores the request. Long
 * waits are avoided by shortening Timing() or by calling a timer's handler by hand. Closed panels
 * go away only when their deferred deletion is delivered, so FlushDeletes comes before a check
 * that one is gone.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "core/database.h"
#include "platform/not_available.h"
#include "publishing/connector_commands.h"
#include "publishing/publishing.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// A deferred deletion is only a posted event. Sending it by hand frees the widget at a known
// point, so a QPointer can be checked on the next line.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Gives a one-colour photo in the form the photo table's data column holds. JPEG is lossy, so a
// reader must compare colours with a margin.
std::string JpegBase64(QColor colour) {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes.toBase64().toStdString();
}

// Registered connectors, timing and the publish queue are global and outlive a test, so SetUp
// clears them first. The box needs its vertical layout because panels are placed and moved inside
// it.
class PanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UnregisterPortalConnectors();
    ResetTiming();
    PublishQueue.clear();
    box = new QWidget;
    new QVBoxLayout(box);
  }
  void TearDown() override {
    // Deleting the box also deletes the panels in it that are still open, with their timers.
    delete box;
    FlushDeletes();
    UnregisterPortalConnectors();
  }
  // Registers an enqueue routine for tag that records its requests.
  void RecordEnqueue(const std::string& tag) {
    PortalConnector c;
    c.PortalTag = tag;
    c.PublishClasses = {"TPubblicaAnnuncio" + tag};
    // The routine captures this fixture, so it must not stay registered after the test; TearDown
    // removes it.
    c.EnqueueAds = [this, tag](const EnqueueRequest& r) { requests.emplace_back(tag, r); };
    ASSERT_TRUE(RegisterPortalConnector(c));
  }
  // The box owns the panel, so tests need not delete it. The row number 4 is what a retry request
  // must later carry in its item.
  TForm_Upload* Panel(const std::string& tag, const std::string& ad) {
    auto* panel = new TForm_Upload(box);
    panel->PortalTag = tag;
    panel->AdId = ad;
    panel->ListRow = 4;
    return panel;
  }

  QWidget* box = nullptr;
  std::vector<std::pair<std::string, EnqueueRequest>> requests;
};

// "Annulla tutto" stops the automatic retry a failed panel waits for, and leaves a failed
// panel without one as it is; the operation panels show their texts as plain text.
TEST_F(PanelsTest, CancelAllStopsAFailedPanelsRetryAndPanelsShowPlainText) {
  RecordEnqueue("sitoweb");
  auto* waiting = Panel("sitoweb", "21");
  waiting->SetStatus("Status : Errore : <b>rifiutato</b>", true);
  // This only arms the retry timer. The request would be made by the timer's handler, which is why
  // requests is still empty at the end.
  waiting->RiavviaPubblicazione();
  ASSERT_TRUE(waiting->TimerRetry->isActive());
  auto* failed = Panel("sitoweb", "22");
  failed->SetStatus("Status : Errore : rifiutato", true);
  CancelAllUploadPanels();
  EXPECT_FALSE(waiting->TimerRetry->isActive());
  EXPECT_TRUE(waiting->Cancelled());
  EXPECT_EQ(waiting->Status->text().toStdString(), "Status : Annullato.");
  EXPECT_FALSE(failed->Cancelled());
  EXPECT_EQ(failed->Status->text().toStdString(), "Status : Errore : rifiutato");
  EXPECT_TRUE(requests.empty());

  auto* operation = new TForm_Status(box);
  operation->Status->setText("Status : <h1>Errore</h1>");
  for (QLabel* label : {operation->Operazione, operation->Status, operation->StatusEliminazioni})
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  delete operation;
}

TEST_F(PanelsTest, UploadPanelHasItsNamedControls) {
  auto* panel = new TForm_Upload(box);
  for (const char* name : {"Annuncio", "Status", "AutoClose", "ImagePortale", "ImageSkipAttesa"})
    EXPECT_NE(panel->findChild<QLabel*>(name), nullptr) << name;
  for (const char* name : {"BtAnnulla", "BtChiudi", "RiprovaBt"})
    EXPECT_NE(panel->findChild<QPushButton*>(name), nullptr) << name;
  EXPECT_NE(panel->findChild<QProgressBar*>("Avanzamento"), nullptr);
  EXPECT_NE(panel->findChild<QTimer*>("TimerClose"), nullptr);
  EXPECT_NE(panel->findChild<QTimer*>("TimerRetry"), nullptr);
  EXPECT_EQ(panel->parentWidget(), box);
  EXPECT_FALSE(panel->isVisibleTo(box));  // hidden while the start routine sets it up
}

TEST_F(PanelsTest, CancelSetsSharedFlagAndPanelClosesItselfAfterCountdown) {
  Timing().UploadCloseSeconds = 3;
  QPointer<TForm_Upload> panel = Panel("ebay", "1");
  panel->show();
  std::shared_ptr<UploadFlags> flags = panel->Flags;  // what the publish thread keeps
  panel->BtAnnulla->click();
  EXPECT_TRUE(flags->Cancelled);
  EXPECT_EQ(panel->Status->text().toStdString(), "Status : Annullato.");
  EXPECT_TRUE(panel->BtChiudi->isVisibleTo(panel));
  EXPECT_TRUE(panel->TimerClose->isActive());
  EXPECT_EQ(panel->AutoClose->text().toStdString(), "Chiusura automatica tra 3 secondi.");
  // Calling the handler stands in for the timer: the text goes from 3 to 2, and the third call
  // closes the panel. The pointer stays valid through that call because the deletion waits for
  // FlushDeletes.
  panel->TimerCloseTimer();
  EXPECT_EQ(panel->AutoClose->text().toStdString(), "Chiusura automatica tra 2 secondi.");
  panel->TimerCloseTimer();
  panel->TimerCloseTimer();
  FlushDeletes();
  EXPECT_TRUE(panel.isNull());
  EXPECT_TRUE(flags->Cancelled);  // still readable by the thread
}

TEST_F(PanelsTest, SkipWaitImageAndErrorColour) {
  auto* panel = Panel("ebay", "1");
  panel->ImageSkipAttesaClick();
  EXPECT_TRUE(panel->SkipWait());
  panel->SetStatus("Status : Errore di Pubblicazione.", true);
  // The true passed to SetStatus marks the text as an error, and that is what turns it red.
  EXPECT_NE(panel->Status->styleSheet().indexOf("red"), -1);
}

TEST_F(PanelsTest, PanelsMoveToTopAndBottomOfTheBox) {
  auto* first = Panel("ebay", "1");
  auto* second = Panel("ebay", "2");
  auto* layout = qobject_cast<QVBoxLayout*>(box->layout());
  // The first panel had index 0 until the second was put in above it. Sending the second to the
  // bottom brings the first back to 0.
  EXPECT_EQ(layout->indexOf(second), 0);  // a new panel starts at the top
  second->MuoviFormAtBottom();
  EXPECT_EQ(layout->indexOf(first), 0);
  EXPECT_GT(layout->indexOf(second), layout->indexOf(first));
  second->MuoviFormAtTop();
  EXPECT_EQ(layout->indexOf(second), 0);
}

// The attempts are counted per portal and ad, not per panel: three new panels for ad 42 each arm a
// retry, and the fourth finds the limit reached. Giving up also clears the count, so a later
// failure gets three attempts again.
TEST_F(PanelsTest, AutomaticRetryStopsAfterThreeAttemptsAcrossNewPanels) {
  RecordEnqueue("tessivarno");
  for (int attempt = 1; attempt <= 3; ++attempt) {
    // Each retry comes back as a new job with a new panel.
    auto* panel = Panel("tessivarno", "42");
    // These two settings have to travel from the panel into the request, or a retried update would
    // be queued as a different job.
    panel->IsUpdate = true;
    panel->WithPhotos = false;
    panel->RiavviaPubblicazione();
    EXPECT_EQ(panel->AutoClose->text().toStdString(), "Nuovo tentativo in corso tra 10 secondi...");
    ASSERT_TRUE(panel->TimerRetry->isActive()) << attempt;
    EXPECT_EQ(panel->TimerRetry->interval(), 10000);
    // Runs the retry at once; the armed timer would need its full 10 seconds.
    panel->TimerRetryTimer();
    ASSERT_EQ(requests.size(), static_cast<size_t>(attempt));
    const EnqueueRequest& r = requests.back().second;
    // The waiting is done by the panel's timer, so the request itself asks for no delay.
    EXPECT_EQ(r.DelaySeconds, 0);
    EXPECT_TRUE(r.Silent);
    EXPECT_TRUE(r.IsUpdate);
    EXPECT_FALSE(r.WithPhotos);
    ASSERT_EQ(r.Items.size(), 1u);
    EXPECT_EQ(r.Items[0].AdId, "42");
    EXPECT_EQ(r.Items[0].Row, 4);
    // The old panel has handed its job on and now counts down to its own closing.
    EXPECT_TRUE(panel->TimerClose->isActive());
  }
  auto* last = Panel("tessivarno", "42");
  last->Status->setText("Status : Errore");
  last->RiavviaPubblicazione();
  EXPECT_FALSE(last->TimerRetry->isActive());
  EXPECT_NE(last->Status->text().indexOf("I 3 tentativi automatici per pubblicare sono falliti. Riprova manualmente."),
            -1);
  EXPECT_TRUE(last->BtChiudi->isVisibleTo(last));
  EXPECT_EQ(requests.size(), 3u);
  // The next failure of that ad starts a fresh count.
  EXPECT_EQ(Panel("tessivarno", "42")->RetryAttempts(), 0);
}

TEST_F(PanelsTest, RetryCountdownShowsTheSecondsLeft) {
  RecordEnqueue("sitoweb");
  // The tick drives only the displayed countdown, while the retry timer keeps its own interval.
  // Going from 10 to 8 takes two ticks, about 10 ms, so no request can have been made by then.
  Timing().CountdownTickMs = 5;
  auto* panel = Panel("sitoweb", "8");
  panel->RiavviaPubblicazione();
  EXPECT_EQ(panel->AutoClose->text().toStdString(), "Nuovo tentativo in corso tra 10 secondi...");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return panel->AutoClose->text().toStdString() == "Nuovo tentativo in corso tra 8 secondi..."; }, 2000));
  EXPECT_TRUE(requests.empty());  // the retry itself still waits for its timer
  // A cancel in the countdown ends it: no attempt follows.
  panel->BtAnnulla->click();
  EXPECT_FALSE(panel->TimerRetry->isActive());
  EXPECT_FALSE(panel->TimerRetryCountdown->isActive());
}

TEST_F(PanelsTest, RetryOfAProfilePostQueuesAProfilePost) {
  // Only marketplace is registered: a panel tagged paginafacebook sends its retry there and sets
  // PageMode to tell the two apart.
  RecordEnqueue("marketplace");
  // Both values are tried, so a retry that drops ProfileMode or always sets it fails in one of the
  // rounds.
  for (const bool profile : {false, true}) {
    TPubblicaAnnuncioPortale job;
    job.AdId = "12";
    job.ListRow = 2;
    job.PageMode = true;
    job.ProfileMode = profile;
    TForm_Upload* panel = ShowPublishPanel(job, "paginafacebook", "Annuncio");
    panel->RiprovaBt->click();
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(requests.back().second.PageMode);
    EXPECT_EQ(requests.back().second.ProfileMode, profile);
    panel->close();
  }
}

TEST_F(PanelsTest, RetryOfAJobThatNoRoutineRebuildsQueuesTheSameJob) {
  RecordEnqueue("marketplace");
  auto* panel = Panel("marketplace", "5");
  int repeated = 0;
  // When a panel carries a RepeatJob, the retry button calls it in place of the portal's enqueue
  // routine, even though one is registered for this tag.
  panel->RepeatJob = [&] { ++repeated; };
  panel->RiprovaBt->click();
  EXPECT_EQ(repeated, 1);
  EXPECT_TRUE(requests.empty());  // not a Marketplace listing
}

TEST_F(PanelsTest, SuccessfulPublicationResetsRetryCount) {
  RecordEnqueue("sitoweb");
  auto* panel = Panel("sitoweb", "9");
  panel->RiavviaPubblicazione();
  EXPECT_EQ(panel->RetryAttempts(), 1);
  auto* again = Panel("sitoweb", "9");
  // Reaching 100 on the gauge is what clears the count. A second panel of the same ad does it
  // here, which shows that the count of 1 left by the first panel is shared.
  again->Avanzamento->setValue(100);
  EXPECT_EQ(again->RetryAttempts(), 0);
}

TEST_F(PanelsTest, RetryButtonRoutesByPanelTag) {
  RecordEnqueue("multipubblicatore");
  RecordEnqueue("marketplace");
  RecordEnqueue("ebay");
  Panel("multipubblicatore", "1")->RiprovaBt->click();
  auto* page = Panel("paginafacebook", "2");
  page->RiprovaBt->click();
  EXPECT_FALSE(page->RiprovaBt->isEnabled());  // one new job per press
  // The disabled button holds back further clicks but not a direct call of the handler, so this
  // call adds a request.
  page->RiprovaBtClick();
  auto* ebay = Panel("ebay", "3");
  ebay->IsUpdate = true;
  ebay->RiprovaBtClick();
  // One request from multipubblicatore, two from the page panel (its click and the direct call)
  // and one from ebay.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].first, "multipubblicatore");
  // The partner list has a semicolon at both ends as well as between the names.
  EXPECT_EQ(requests[0].second.PartnerList, ";bakeca;repubblica;bachecacase;bancadellecase;bilocale;ricambipro;");
  EXPECT_EQ(requests[1].first, "marketplace");
  EXPECT_TRUE(requests[1].second.PageMode);
  // For eBay an update is also expressed as a mode word, taken from the panel's IsUpdate.
  EXPECT_EQ(requests[3].second.EbayMode, "AGGIORNAMENTO");
}

TEST_F(PanelsTest, RetryWithoutConnectorSaysSoAndQueuesNothing) {
  ScriptedDialogs dialogs;
  // No routine is registered for this tag, so the press ends in a message, which the scripted
  // dialogs take in place of a real window.
  Panel("idealista", "5")->RiprovaBtClick();
  EXPECT_TRUE(dialogs.WasAsked(platform::kNotAvailableText));
  EXPECT_TRUE(PublishQueue.empty());
}

TEST_F(PanelsTest, FirstPhotoIsLowestNumericIndice) {
  TempDataFolder folder;
  TestDatabases databases(folder);
  // A column without a type keeps values as they are bound. As text "10" sorts before "2", so only
  // a numeric comparison picks the blue photo.
  Database->Execute(
      "CREATE TABLE IF NOT EXISTS dbfoto.table_foto (id INTEGER PRIMARY KEY, idannuncio, data, indice, datasmall)");
  Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, ?, '')",
                    {"7", JpegBase64(Qt::red), "10"});
  Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, ?, '')",
                    {"7", JpegBase64(Qt::blue), "2"});
  Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, ?, '')",
                    {"8", "non è un jpeg", "1"});
  QImage photo = TForm_Upload::GetFotoFromDB(*Database, "7");
  ASSERT_FALSE(photo.isNull());
  QColor centre = photo.pixelColor(photo.width() / 2, photo.height() / 2);
  // Bounds are used because JPEG does not return the exact blue that was stored.
  EXPECT_GT(centre.blue(), 200);
  EXPECT_LT(centre.red(), 60);
  // A row whose data is no image and an ad without rows give the same result, a null image, so
  // callers need only one check.
  EXPECT_TRUE(TForm_Upload::GetFotoFromDB(*Database, "8").isNull());
  EXPECT_TRUE(TForm_Upload::GetFotoFromDB(*Database, "99").isNull());

  auto* panel = Panel("ebay", "7");
  panel->CaricaFotoAnnuncio(photo);
  EXPECT_FALSE(panel->FotoAnnuncio->pixmap().isNull());
}

// The operation panels share the OpenStatusForms list and the area set with SetOperationsArea.
// Adding or closing a panel updates the title's count and the area's visibility, and the area
// disappears only when the last panel has gone.
TEST_F(PanelsTest, StatusPanelCountsOpenPanelsAndClosesThroughChiudiFormOperazioni) {
  OpenStatusForms.clear();
  QWidget area;
  auto* operations = new QWidget(&area);
  auto* title = new QLabel(&area);
  SetOperationsArea(operations, &area, title);
  // Starts hidden, so that the later check proves that adding a panel shows the area.
  area.hide();

  // Built without a parent argument, the panel places itself in the operations widget set above.
  QPointer<TForm_Status> a = new TForm_Status();
  EXPECT_EQ(a->parentWidget(), operations);
  EXPECT_EQ(a->Operazione->objectName(), "Operazione");
  EXPECT_EQ(a->Operazione->text().toStdString(), "Operazione : Inattivo");
  EXPECT_EQ(a->Status->text().toStdString(), "Status : Inattivo");
  EXPECT_EQ(a->StatusEliminazioni->text().toStdString(), "Dettagli : Inattivo");
  EXPECT_NE(a->findChild<QPushButton*>("BtInterrompi"), nullptr);
  EXPECT_NE(a->findChild<QLabel*>("ImagePortale"), nullptr);
  AddStatusForm(a);
  QPointer<TForm_Status> b = new TForm_Status();
  AddStatusForm(b);
  EXPECT_EQ(title->text().toStdString(), "Status operazioni : 2");
  EXPECT_FALSE(area.isHidden());

  // Stop is reached through a pointer, so a copy taken before the click sees the flag change, just
  // as a running operation's copy would.
  auto stop = b->Stop;
  b->BtInterrompi->click();
  EXPECT_TRUE(*stop);

  a->StartClose();
  EXPECT_EQ(a->TimerClose->interval(), 3000);
  // Called by hand to skip the 3 seconds. The count then goes from 2 to 1 and the area must stay.
  a->TimerCloseTimer();
  FlushDeletes();
  EXPECT_TRUE(a.isNull());
  EXPECT_EQ(title->text().toStdString(), "Status operazioni : 1");
  EXPECT_FALSE(area.isHidden());
  ChiudiFormOperazioni(b);
  FlushDeletes();
  EXPECT_TRUE(OpenStatusForms.empty());
  EXPECT_EQ(title->text().toStdString(), "Status operazioni : 0");
  EXPECT_TRUE(area.isHidden());
  // The area, its widget and its title are locals of this test, so the global references to them
  // have to be dropped before they are destroyed.
  SetOperationsArea(nullptr, nullptr, nullptr);
}

TEST_F(PanelsTest, QuestionAnswerIsOneOnlyAfterContinua) {
  ScriptedDialogs dialogs;
  // The answers are used up in the order they are pushed: Ok for the first question, Cancel for
  // the second.
  dialogs.PushAnswer(platform::Answer::Ok);
  dialogs.PushAnswer(platform::Answer::Cancel);
  TForm_Questions question;
  QPixmap logo(16, 16);
  logo.fill(Qt::green);
  question.CreaQuestion("Multipubblicatore", "Vuoi continuare?", logo);
  EXPECT_EQ(question.Risposta, 1);
  // The same object asks again, so Risposta must be written anew: a 1 kept from the first answer
  // would read as consent.
  question.CreaQuestion("Multipubblicatore", "Vuoi continuare?");
  EXPECT_EQ(question.Risposta, 0);
  ASSERT_EQ(dialogs.Asked().size(), 2u);
  EXPECT_EQ(dialogs.Asked()[0].caption, "Multipubblicatore");
  EXPECT_EQ(dialogs.Asked()[0].text, "Vuoi continuare?");
  EXPECT_EQ(dialogs.Asked()[0].button_texts, (std::vector<std::string>{"Continua", "Annulla"}));
  QPixmap shown;
  // The logo reaches the dialog as encoded image bytes, so it is decoded and compared by size.
  ASSERT_TRUE(shown.loadFromData(QByteArray::fromStdString(dialogs.Asked()[0].picture)));
  EXPECT_EQ(shown.size(), QSize(16, 16));
  EXPECT_TRUE(dialogs.Asked()[1].picture.empty());
}

}  // namespace
