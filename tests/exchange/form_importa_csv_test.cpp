// The import window driven through its controls, with a real archive and a local feed server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeWidget>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "core/database.h"
#include "core/image_helpers.h"
#include "core/ini_file.h"
#include "core/settings_store.h"
#include "core/settings_values.h"
#include "exchange/form_full_import_result.h"
#include "exchange/form_importa_csv.h"
#include "platform/ui_thread.h"
#include "publishing/connector_table.h"
#include "support/fake_http_server.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// The download test meets this text twice: alone in the dialog, and followed by a hint to choose a
// file or retry in the status label.
constexpr const char* kNotFound = "Non sono stati trovati prodotti compatibili con questa funzione!";

// A real encoded picture rather than arbitrary bytes, because the import stores what the photo
// server below sends and a test counts the stored photo rows.
std::string Jpeg() {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(Qt::yellow);
  return EncodeJpegImage(image, 90);
}

// Finds windows that the code under test opened by itself and gave no pointer to. Hidden ones are
// left out, so a window closed earlier but not yet deleted does not count.
template <class T>
std::vector<T*> TopLevel() {
  std::vector<T*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) out.push_back(t);
  return out;
}

// The log window is known here by its exact title only, so a changed title shows up as an empty
// list in the tests that expect one log.
std::vector<QWidget*> LogWindows() {
  std::vector<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == "Log - Brivolampex") out.push_back(w);
  return out;
}

// Qt labels have no click(), so a press and a release are delivered by hand. sendEvent handles
// each before it returns, so the effect can be checked on the next line. As in real mouse events,
// the release reports no button still held.
void ClickLabel(QWidget* label) {
  const QPointF at(2, 2);
  QMouseEvent press(QEvent::MouseButtonPress, at, label->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, label->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(label, &press);
  QApplication::sendEvent(label, &release);
}

// Closes whatever a test left open, then handles the events that the closing queued, so that
// nothing of one test reaches the next.
void CloseTopLevels() {
  for (QWidget* w : QApplication::topLevelWidgets()) w->close();
  platform::ProcessMessages();
}

// Members are built in this order and destroyed in reverse: the databases need the folder. The
// destructor body runs before any member goes, so windows close while databases and scripted
// dialogs still exist.
class ImportWindow : public ::testing::Test {
 protected:
  TempDataFolder folder;
  TestDatabases databases{folder};
  ScriptedDialogs dialogs;
  // Becomes null by itself when the window is deleted, which lets the destructor test it even
  // after a test has closed the window.
  QPointer<TForm_ImportaCSV> window;

  ~ImportWindow() override {
    if (window) window->close();
    CloseTopLevels();
    ClearSettingsStore();
  }

  // The profile and the feed link must be in the settings file before CaricaImpostazioni reads
  // them, so they are written first. The phone set here matters later: the file import test finds
  // 3470000 in an ad whose CSV row holds no phone.
  void Open(const std::string& profile, const std::string& feed = "") {
    UpdateIniFile(SettingsFilePath(), [&](IniFile& ini) {
      ini.WriteString("Generale", "profiloimport", profile);
      ini.WriteString("Generale", "feed", feed);
    });
    SetSettingText("Subito_Cellulare", "3470000");
    SetSettingText("Subito_Citta", "Milano");
    window = new TForm_ImportaCSV();
    window->CaricaImpostazioni();
    window->AbilitaPulsantiCSV();
    window->show();
  }
  // The reply is queued before the click, because the click itself opens the file dialog and takes
  // the next scripted answer. The path goes into both reply fields.
  void ChooseFile(const std::string& path) {
    platform::DialogReply reply;
    reply.files = {path};
    reply.value = path;
    dialogs.Push(reply);
    window->BtScegliFile->click();
  }
  // Until the run's end report has come back.
  void WaitForEnd() {
    // Waits for both signs, since the run may be over before its end report has enabled Start
    // again. Sleeping handles events, which the report needs to arrive. It gives up after 1000
    // rounds of 5 ms, about five seconds, without failing; the checks that follow then fail
    // instead.
    for (int i = 0; i < 1000 && (window->Running() || !window->BtStart->isEnabled()); ++i) platform::SleepPumping(5);
    platform::ProcessMessages();
  }
  // Counts every row of the table, including ads a test inserted itself: two imported ads and one
  // seeded ad give 3.
  int Ads() { return std::stoi(Database->Query("SELECT COUNT(*) FROM table_annunci").Scalar()); }
};

TEST_F(ImportWindow, ProfilesShowTheirControls) {
  struct Case {
    const char* profile;
    bool file, link, tipologia, full, group, salva, nazione;
  };
  // The flags follow the field order above. The ebaylisting row, for example, expects the file
  // button, the full import box, the save button and the country list, but no download button, no
  // Tipologia and no group filter.
  const Case cases[] = {
      {"prodottoxml", true, true, true, false, false, true, false},
      {"semicoloncsv", true, false, false, true, false, true, false},
      {"groupsemicoloncsv", true, false, false, false, true, false, false},
      {"ebaylisting", true, false, false, true, false, true, true},
      {"jsonfeed", false, true, false, true, false, true, false},
  };
  // Inserted in reverse alphabetical order, so finding Alfa first shows that the list is sorted.
  // The count of 2 shows that no blank entry is added.
  Database->Execute("INSERT INTO table_gruppi (nome) VALUES ('Zeta'), ('Alfa')");
  for (const Case& c : cases) {
    Open(c.profile, "http://x/feed");
    SCOPED_TRACE(c.profile);
    EXPECT_EQ(window->BtScegliFile->isVisible(), c.file);
    EXPECT_EQ(window->BtScarica->isVisible(), c.link);
    EXPECT_EQ(window->Tipologia->isVisible(), c.tipologia);
    EXPECT_EQ(window->GroupFullImport->isVisible(), c.full);
    EXPECT_EQ(window->Filtra_Gruppo->isVisible(), c.group);
    EXPECT_EQ(window->BtSalva->isVisible(), c.salva);
    EXPECT_EQ(window->Ebay_Nazione->isVisible(), c.nazione);
    EXPECT_EQ(window->LinkFeed->text(), "http://x/feed");
    // Holds for each profile, because opening the window loads no file even when a feed link is
    // set.
    EXPECT_FALSE(window->BtStart->isEnabled());
    if (c.group) {
      ASSERT_EQ(window->Filtra_Gruppo->count(), 2);
      EXPECT_EQ(window->Filtra_Gruppo->itemText(0), "Alfa");
    }
    // Open overwrites the window pointer, so each round closes its own window before the next one
    // starts.
    window->close();
  }
}

TEST_F(ImportWindow, DownloadRefusalsAndCancelledDialog) {
  Open("pipecsv");
  window->LinkFeed->clear();
  window->BtScarica->click();
  // The link is now filled in, so the second refusal comes from the pipecsv profile and not from
  // an empty field.
  window->LinkFeed->setText("http://127.0.0.1:1/feed.csv");
  window->BtScarica->click();
  ChooseFile(folder.Write("pipe.csv", "\"codice\"|\"titolo\"\r\n\"1\"|\"Filtro\"|\"testo\"|\"10\"|\"\"\r\n"));
  ASSERT_TRUE(window->BtStart->isEnabled());
  // Kept to show that the cancelled dialog below does not even change the status text.
  const std::string status = window->StatusCSV->text().toStdString();
  // A cancelled dialog leaves the loaded file and the window as they were.
  dialogs.Push(platform::DialogReply{platform::Answer::Cancel, "", {}});
  window->BtScegliFile->click();
  // The first two texts are the two refusals. Each "Apri" is a file dialog, first the answered one
  // and then the cancelled one. Nothing follows the last, so cancelling is silent.
  EXPECT_EQ(dialogs.Texts(), (std::vector<std::string>{"Non hai inserito nessun link per il feed!",
                                                       "La funzione di download non \xC3\xA8 abilitata per questo codice!",
                                                       "Apri", "Apri"}));
  EXPECT_TRUE(window->BtStart->isEnabled());
  EXPECT_EQ(window->StatusCSV->text().toStdString(), status);
  // A file that cannot be read says so.
  ChooseFile(folder.path().string() + "/manca.csv");
  EXPECT_EQ(dialogs.Texts().back(), "Impossibile leggere il file:\r\n" + folder.path().string() + "/manca.csv");
  // Unlike a cancelled dialog, a failed read drops the file loaded before, so Start is disabled
  // again.
  EXPECT_FALSE(window->BtStart->isEnabled());
}

TEST_F(ImportWindow, FileImportRunsAndReports) {
  // One header line and two products. The codes in the first column come back in the ads as
  // references with a prefix, K1 as Rif.K1.
  const std::string csv = folder.Write("feed.csv",
                                       "\"c\";\"t\";\"ti\";\"f\";\"p\";\"x\"\r\n"
                                       "\"K1\";\"testo uno\";\"Filtro\";\"\";\"100\";\"\"\r\n"
                                       "\"K2\";\"testo due\";\"Candela\";\"\";\"10\";\"\"\r\n");
  // This reference is not in the feed, so it is the one ad the full import must report as missing.
  Database->Execute("INSERT INTO table_annunci (titolo, rif, datavendita) VALUES ('Non piu in feed', 'Rif.OLD', '')");
  Open("semicoloncsv");
  window->FullImport->setChecked(true);
  ChooseFile(csv);
  // The loaded count is 3 because the header line is included. The run's own totals leave it out:
  // 2 inserted and 0 skipped.
  EXPECT_EQ(window->StatusCSV->text().toStdString(),
            "Sono stati trovati 3 articoli in questo file, clicca su \"Avvia\" per iniziare l'importazione");
  ASSERT_TRUE(window->BtStart->isEnabled());
  window->BtStart->click();
  WaitForEnd();
  EXPECT_EQ(window->StatusCSV->text().toStdString(), "Operazione completata, 2 annunci inseriti, 0 annunci saltati");
  EXPECT_FALSE(window->BtStop->isEnabled());
  // Two imported ads plus the seeded one, which a full import reports but does not delete by
  // itself.
  EXPECT_EQ(Ads(), 3);
  EXPECT_EQ(Database->Query("SELECT telefono FROM table_annunci WHERE rif = 'Rif.K1'").Scalar(), "3470000");
  auto results = TopLevel<TForm_FullImportResult>();
  ASSERT_EQ(results.size(), 1u);
  // Only the seeded ad is listed, and it comes already ticked, so the delete button of that window
  // would take it unless the user unticks it.
  ASSERT_EQ(results[0]->ListaFullImport->topLevelItemCount(), 1);
  EXPECT_EQ(results[0]->ListaFullImport->topLevelItem(0)->text(0), "Non piu in feed");
  EXPECT_EQ(results[0]->ListaFullImport->topLevelItem(0)->checkState(0), Qt::Checked);
  auto logs = LogWindows();
  ASSERT_EQ(logs.size(), 1u);
  // The text box is looked up by its object name, so renaming it in the log window makes findChild
  // return null here.
  const QString memo = logs[0]->findChild<QPlainTextEdit*>("Memolog")->toPlainText();
  EXPECT_TRUE(memo.startsWith("Risultato dell'importazione :\n\n"));
  EXPECT_TRUE(memo.contains("Annunci NON trovati ma ancora presenti in lista : 1"));
  EXPECT_TRUE(memo.endsWith("Ricarica la lista per visualizzare le eventuali modifiche effettuate."));

  // A second run of the same file makes no duplicate.
  window->BtStart->click();
  WaitForEnd();
  // Rif.K1 and Rif.K2 exist from the first run, so both products are skipped and the table stays
  // at three ads.
  EXPECT_EQ(window->StatusCSV->text().toStdString(), "Operazione completata, 0 annunci inseriti, 2 annunci saltati");
  EXPECT_EQ(Ads(), 3);
}

// With the box unticked the result window must not open, but the log still prints its section on
// missing ads, because that section depends on the profile.
TEST_F(ImportWindow, AFullImportProfileReportsItsMissingCountAlsoWithTheModeOff) {
  const std::string csv = folder.Write("feed.csv",
                                       "\"c\";\"t\";\"ti\";\"f\";\"p\";\"x\"\r\n"
                                       "\"K1\";\"testo uno\";\"Filtro\";\"\";\"100\";\"\"\r\n");
  Database->Execute("INSERT INTO table_annunci (titolo, rif, datavendita) VALUES ('Non piu in feed', 'Rif.OLD', '')");
  Open("semicoloncsv");
  window->FullImport->setChecked(false);
  ChooseFile(csv);
  window->BtStart->click();
  WaitForEnd();
  EXPECT_TRUE(TopLevel<TForm_FullImportResult>().empty());
  auto logs = LogWindows();
  ASSERT_EQ(logs.size(), 1u);
  const QString memo = logs[0]->findChild<QPlainTextEdit*>("Memolog")->toPlainText();
  // The count is 0 although the seeded Rif.OLD is absent from the feed: with the mode off, missing
  // ads are not counted. The separators are compared too, so the layout of the log is fixed here.
  EXPECT_TRUE(memo.contains("------------------------------------\n\nAnnunci NON trovati ma ancora presenti in lista : "
                            "0\n------------------------------------\n\nAnnunci saltati : 0"))
      << memo.toStdString();
}

// A feed server whose photo answer waits until the test lets it go.
class SlowPhotoServer {
 public:
  // Three entries, O1 to O3, share one photo address. More than one is needed, so that a stopped
  // run has entries left that it must not import.
  SlowPhotoServer() {
    server.server().Get("/feed.atom", [this](const httplib::Request&, httplib::Response& res) {
      std::string feed = "<feed>";
      for (int i = 1; i <= 3; ++i)
        feed += "<entry><g:offer>O" + std::to_string(i) + "</g:offer><g:title>Casa " + std::to_string(i) +
                "</g:title><g:image1>" + server.base_url() + "/foto.jpg</g:image1></entry>";
      res.set_content(feed + "</feed>", "application/atom+xml");
    });
    // Runs on a server thread. It reports that the download has begun, then holds the answer,
    // which keeps the import in the middle of its first ad while the test acts.
    server.server().Get("/foto.jpg", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(mutex);
      entered = true;
      cv.notify_all();
      // The wait gives up the mutex, so the test can still read and set the flags. The 300 ms
      // limit is needed by the closing test, which does not call Release: its close() waits for
      // this answer and would otherwise not return. After a Release the flag stays set, so later
      // photos are not delayed.
      cv.wait_for(lock, std::chrono::milliseconds(300), [this] { return released; });
      res.set_content(jpeg, "image/jpeg");
    });
    server.Start();
  }
  // Until the worker is inside its first photo download (events handled meanwhile).
  void WaitEntered() {
    // The lock is dropped before each sleep, or the handler could not set the flag. After about
    // five seconds it returns without a failure.
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (entered) return;
      }
      platform::SleepPumping(5);
    }
  }
  // The flag changes under the mutex, so a handler cannot check it, miss the notification and then
  // go to sleep.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    cv.notify_all();
  }
  FakeHttpServer server;
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false, released = false;
  // Encoded before the constructor body starts the server, so the server threads only ever read
  // it.
  std::string jpeg = Jpeg();
};

TEST_F(ImportWindow, DownloadThenStopCommitsWhatWasWritten) {
  SlowPhotoServer photos;
  Open("realestateatom", photos.server.base_url() + "/feed.atom");
  window->BtScarica->click();
  // The download runs while events are handled; Start becoming enabled is the sign that the feed
  // has been loaded.
  for (int i = 0; i < 1000 && !window->BtStart->isEnabled(); ++i) platform::SleepPumping(5);
  // Here 3 is the number of entries in the feed, since an Atom feed has no header line to count.
  EXPECT_EQ(window->StatusCSV->text().toStdString(),
            "Sono stati trovati 3 articoli in questo file, clicca su \"Avvia\" per iniziare l'importazione");
  window->BtStart->click();
  // The stop must fall inside the first photo. Pressed earlier it could leave no ad at all,
  // pressed later it could leave more than one.
  photos.WaitEntered();
  window->BtStop->click();
  // Checked while the photo is still held back: the button goes off on the click, not at the end
  // of the run.
  EXPECT_FALSE(window->BtStop->isEnabled());
  photos.Release();
  WaitForEnd();
  // The ad in progress is finished and kept, and the other two entries are not begun. They are not
  // reported as skipped either.
  EXPECT_EQ(window->StatusCSV->text().toStdString(), "Interrotto dall'utente, 1 annunci inseriti, 0 annunci saltati");
  EXPECT_EQ(Ads(), 1);
  // The photo row was written too, so the stop did not cut the ad in half.
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM dbfoto.table_foto").Scalar(), "1");
}

TEST_F(ImportWindow, ClosingDuringARunStopsItAndWaits) {
  SlowPhotoServer photos;
  Open("realestateatom", photos.server.base_url() + "/feed.atom");
  window->BtScarica->click();
  for (int i = 0; i < 1000 && !window->BtStart->isEnabled(); ++i) platform::SleepPumping(5);
  window->BtStart->click();
  photos.WaitEntered();
  window->close();  // waits for the item in progress, then the run commits
  // Read straight after close() with no events handled in between, so the ad must already be
  // committed when close() returns.
  EXPECT_EQ(Ads(), 1);
  // Taking the lock shows that the run has given it back. Leave undoes the test's own entry.
  ASSERT_TRUE(DatabaseLock.TryEnter());
  DatabaseLock.Leave();
}

TEST_F(ImportWindow, NotFoundDownloadAndSaveSettings) {
  FakeHttpServer server;
  // The answer is a successful one with a readable body, but it holds no product, which is a
  // different case from a failed download.
  server.server().Get("/vuoto", [](const httplib::Request&, httplib::Response& res) { res.set_content("niente", "text/plain"); });
  server.Start();
  Open("prodottoxml", server.base_url() + "/vuoto");
  window->BtScarica->click();
  // This loop watches the download button and not Start, because without products there is nothing
  // to start.
  for (int i = 0; i < 1000 && !window->BtScarica->isEnabled(); ++i) platform::SleepPumping(5);
  platform::ProcessMessages();
  EXPECT_TRUE(dialogs.WasAsked(kNotFound));
  EXPECT_EQ(window->StatusCSV->text().toStdString(), std::string(kNotFound) + " Scegli un file o riprova.");
  window->LinkFeed->setText("http://nuovo/feed.xml");
  window->BtSalva->click();
  // Opened after the click, so the values come from the file on disk and not from the window.
  IniFile ini(SettingsFilePath());
  EXPECT_EQ(ini.ReadString("Generale", "feed"), "http://nuovo/feed.xml");
  // The test does not touch this option; saving writes its state as the window opened with it.
  EXPECT_EQ(ini.ReadString("Generale", "soloprincipale"), "1");
  EXPECT_FALSE(ini.ValueExists("CSV", "prodottoxml"));  // its FULL IMPORT box is hidden
  EXPECT_EQ(ini.ReadString("Generale", "profiloimport"), "prodottoxml");
}

TEST_F(ImportWindow, SaveSettingsSaysWhenTheFileCannotBeWritten) {
  Open("semicoloncsv", "http://vecchio/feed.csv");
  // A settings file larger than what the full disk still takes.
  UpdateIniFile(SettingsFilePath(), [](IniFile& ini) { ini.WriteString("Altro", "nota", std::string(4000, 'x')); });
  // Taken after the padding was added, so the comparison below covers the exact content that the
  // failed save found.
  const std::string before = TempDataFolder::Read(SettingsFilePath());
  window->LinkFeed->setText("http://nuovo/feed.csv");
  window->FullImport->setChecked(false);
  {
    // The fault lasts for this block only. The same button pressed again after it must succeed.
    LocalFaultGuard guard(LocalFault::DiskFull, {.file = SettingsFilePath()});
    window->BtSalva->click();
  }
  ASSERT_EQ(dialogs.Texts().size(), 1u);
  EXPECT_EQ(dialogs.Texts()[0], "Impossibile salvare le impostazioni di importazione nel file delle impostazioni:\r\n" +
                                    SettingsFilePath());
  // A failed save must leave the typed link and the unticked box in place, so that the user can
  // retry without entering them again.
  EXPECT_TRUE(window->BtSalva->isEnabled());
  EXPECT_EQ(window->LinkFeed->text().toStdString(), "http://nuovo/feed.csv");
  EXPECT_FALSE(window->FullImport->isChecked());
  // The old content is still complete, so the failed write neither emptied nor shortened the file.
  EXPECT_EQ(TempDataFolder::Read(SettingsFilePath()), before);
  // The retry writes the new link, and the count of one message shows that success is silent.
  window->BtSalva->click();
  EXPECT_EQ(dialogs.Texts().size(), 1u);
  EXPECT_EQ(IniFile(SettingsFilePath()).ReadString("Generale", "feed"), "http://nuovo/feed.csv");
}

TEST_F(ImportWindow, AFileOverTheSizeCapIsRefusedWithItsReason) {
  const std::string text =
      "Il file \xC3\xA8 troppo grande: si possono importare file fino a 256 MB. Nessun articolo \xC3\xA8 stato caricato.";
  const std::string big = folder.Write("grande.csv", "\"a\";\"b\"");
  // The cap is 256 * 1024 * 1024 = 268435456 bytes, and the file is one byte longer, the smallest
  // size that must be refused.
  std::filesystem::resize_file(big, 256ull * 1024 * 1024 + 1);  // sparse: no disk is used
  Open("semicoloncsv");
  ChooseFile(big);
  EXPECT_TRUE(dialogs.WasAsked(text));
  EXPECT_EQ(window->StatusCSV->text().toStdString(), text);
  EXPECT_FALSE(window->BtStart->isEnabled());
  window->close();
  // The second way in: genericcsv takes dropped files, and a drop must meet the same cap and the
  // same message as the dialog.
  Open("genericcsv");
  window->DropFile(big);
  EXPECT_EQ(dialogs.Texts().back(), text);
  EXPECT_FALSE(window->BtStart->isEnabled());
}

// The dropped file exists and is small, so only the profile can be the reason that nothing is
// loaded. The drop is ignored without a message.
TEST_F(ImportWindow, DropsOnlyWhereAccepted) {
  const std::string file = folder.Write("drop.csv", "\"a\";\"b\"");
  Open("semicoloncsv");
  window->DropFile(file);
  EXPECT_EQ(dialogs.Count(), 0u);
  EXPECT_TRUE(window->ListaCSV.empty());
}

// Stands in for two portals and records what they are asked to delete. The connectors hold a
// pointer to this object, so the destructor must unregister them before it goes away.
class RecordingDelete {
 public:
  RecordingDelete() {
    for (const char* tag : {"subito", "multigestionalemotori"}) {
      PortalConnector connector = EmptyPortalConnector(tag);
      const std::string name = tag;
      connector.DeleteSelected = [this, name](const DeleteRequest& request) {
        // Recorded before the items are looked at, so a request with no items still leaves a trace
        // in calls.
        calls.push_back(name);
        for (const auto& item : request.Items) ids.push_back(item.AdId);
      };
      RegisterPortalConnector(connector);
    }
  }
  ~RecordingDelete() { UnregisterPortalConnectors(); }
  std::vector<std::string> calls, ids;
};

TEST_F(ImportWindow, FullImportResultSortsAndDeletesTheCheckedAds) {
  RecordingDelete deletes;
  TForm_FullImportResult* result = ShowFullImportResult({{"7", "zeta"}, {"3", "Alfa"}, {"9", "beta"}});
  // Emits the header's signal directly instead of a mouse click. The rows then stand as Alfa,
  // beta, zeta, so the ids are sent in the order 3, 9, 7 and not in the order given.
  emit result->ListaFullImport->header()->sectionClicked(1);
  EXPECT_EQ(result->ListaFullImport->topLevelItem(0)->text(0), "Alfa");
  EXPECT_EQ(result->ListaFullImport->topLevelItem(2)->text(0), "zeta");
  // Column 9 carries the ad's id, which is what the delete request is built from.
  EXPECT_EQ(result->ListaFullImport->topLevelItem(0)->text(9), "3");

  dialogs.PushAnswer(platform::Answer::Yes);
  result->BtElimina->click();
  EXPECT_EQ(deletes.calls, std::vector<std::string>{"subito"});
  EXPECT_EQ(deletes.ids, (std::vector<std::string>{"3", "9", "7"}));
  // The recording connector does not report an end, so the window stays in its waiting state until
  // the test reports one through the service.
  EXPECT_FALSE(result->BtElimina->isEnabled());
  EXPECT_TRUE(result->PanelAttendere->isVisible());
  result->Service()->DeleteRunEnded();
  platform::ProcessMessages();
  EXPECT_TRUE(result->BtElimina->isEnabled());
  EXPECT_FALSE(result->PanelAttendere->isVisible());

  SetSettingChecked("Subito_UsaMultigestionaleMotori", true);
  ClickLabel(result->DeselectAll);
  dialogs.PushAnswer(platform::Answer::Yes);
  result->BtElimina->click();
  // The list covers both deletions. The first added subito; with the setting on, the second added
  // multigestionalemotori instead of subito, and it was called even though no row was ticked.
  EXPECT_EQ(deletes.calls, (std::vector<std::string>{"subito", "multigestionalemotori"}));
  EXPECT_EQ(deletes.ids.size(), 3u);  // nothing checked, nothing sent
  EXPECT_TRUE(dialogs.WasAsked("Eliminare definitivamente da tutti portali e dal gestionale gli annunci selezionati?"));
}

}  // namespace
