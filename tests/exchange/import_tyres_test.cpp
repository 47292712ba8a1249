// The tyre JSON feeds, fetched from a local host and imported twice, and the template window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "core/database.h"
#include "core/http_helper.h"
#include "core/image_helpers.h"
#include "core/option_table.h"
#include "exchange/form_importa_csv_descrizione.h"
#include "exchange/import_tyres.h"
#include "platform/ui_thread.h"
#include "support/fake_http_server.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// Sends tyre feeds through RunImportProfile and checks the rows they leave in the database. An
// import test loads a JSON fixture, swaps its HOST placeholder for the address of the in-process
// server, fetches the text back over HTTP and runs it, in two of the tests repeatedly, so that
// creating and updating are both seen. The fixture class holds the databases, the server and the
// seller's data, and its mutex is taken by the server handlers around the feed, the photo and the
// hit counts. The last two tests need no feed: they drive the template window, whose two texts are
// stored as options.
std::string TyreFixture(const std::string& name) {
  namespace fs = std::filesystem;
  // __FILE__ can be a relative path, depending on how the compiler was called, so this folder is
  // used only when absolute and present; otherwise the search climbs from the working directory.
  fs::path here = fs::path(__FILE__).parent_path() / "data" / name;
  if (here.is_absolute() && fs::exists(here)) return TempDataFolder::Read(here.string());
  for (fs::path dir = fs::current_path(); !dir.empty(); dir = dir.parent_path()) {
    if (fs::exists(dir / "tests/exchange/data" / name)) return TempDataFolder::Read((dir / "tests/exchange/data" / name).string());
    // The parent of a root path is the root itself, so the loop's empty() test alone would not end
    // the climb.
    if (dir == dir.parent_path()) break;
  }
  // ADD_FAILURE marks the test failed without leaving the function, so an empty text is still
  // returned to the caller.
  ADD_FAILURE() << "fixture not found: " << name;
  return {};
}

std::string Swap(std::string text, const std::string& from, const std::string& to) {
  // Stepping past the inserted text keeps a replacement that contains the searched text from being
  // matched again. The searched text must not be empty, since that matches at every position and
  // the loop would not end.
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) text.replace(pos, from.size(), to);
  return text;
}

std::string Get(const std::string& sql, const SqlParams& params = {}) { return Database->Query(sql, params).Scalar(); }
// std::stoi throws on an empty text, so the query must yield a number, as COUNT(*) does even when
// no row matches.
int CountOf(const std::string& sql, const SqlParams& params = {}) { return std::stoi(Get(sql, params)); }

class ImportTyres : public ::testing::Test {
 protected:
  TempDataFolder folder;
  // Built from folder, which therefore has to be declared before it.
  TestDatabases databases{folder};
  FakeHttpServer server;
  std::mutex mutex;
  std::string feed, photo;
  std::map<std::string, int> hits;
  ImportInputs inputs;

  ImportTyres() {
    QImage image(6, 6, QImage::Format_RGB32);
    image.fill(Qt::gray);
    photo = EncodeJpegImage(image, 80);
    server.server().Get("/feed", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex);
      res.set_content(feed, "application/json");
    });
    // Matches one path segment of word characters and hyphens: /T1-1.jpg is counted under "T1-1".
    server.server().Get(R"(/([\w-]+)\.jpg)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex);
      const std::string name = req.matches[1];
      // Counted before the 404 branch, so refused requests are in the totals too.
      ++hits[name];
      if (name == "missing") {
        res.status = 404;
        return;
      }
      res.set_content(photo, "image/jpeg");
    });
    server.Start();
    // The first value is the phone number: the template layout copies it into telefono, while the
    // fixed layout leaves that column empty.
    inputs.seller = {"3331", "Mario", "Lazio", "RM", "Roma"};
  }
  std::string Download(const std::string& fixture) {
    // The fixtures spell the address both with JSON-escaped slashes and with plain ones. The
    // server's address goes in unescaped, which JSON allows.
    feed = Swap(Swap(TyreFixture(fixture), "http:\\/\\/HOST", server.base_url()), "http://HOST", server.base_url());
    return IcsHttpGet(server.base_url() + "/feed", "", 60);
  }
  ImportEnvironment Env() {
    ImportEnvironment env;
    // A new flag for each run, starting as not stopped, so that runs share no stop state.
    env.stop = std::make_shared<std::atomic<bool>>(false);
    return env;
  }
  // Empty when no ad has that rif, which the start_from test relies on.
  std::string IdOf(const std::string& rif) { return Get("SELECT id FROM table_annunci WHERE rif = ?", {rif}); }
  int Photos(const std::string& id) { return CountOf("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = ?", {id}); }
};

// The groups start with 5, 2 and 2 ads. The first tyre raises B or C to 3, so the other one, still
// at 2, is the smallest when the second tyre is placed.
TEST_F(ImportTyres, FixedLayoutCreatesThenUpdatesInPlaceAndFillsTheEmptiestGroup) {
  Database->Execute("INSERT INTO table_gruppi (nome) VALUES ('A'), ('B'), ('C')");
  for (int i = 0; i < 5; ++i) Database->Execute("INSERT INTO table_annunci (titolo, gruppo, datavendita) VALUES ('x', 'A', '')");
  for (int i = 0; i < 2; ++i) Database->Execute("INSERT INTO table_annunci (titolo, gruppo, datavendita) VALUES ('y', 'B', '')");
  for (int i = 0; i < 2; ++i) Database->Execute("INSERT INTO table_annunci (titolo, gruppo, datavendita) VALUES ('z', 'C', '')");
  const std::string text = Download("gomme.json");
  EXPECT_EQ(CountDownloadedItems(kProfileTyresJson, text), 2);
  ImportReport first = RunImportProfile(kProfileTyresJson, text, inputs, Env());
  EXPECT_EQ(first.end_text, "Operazione completata, 2 annunci inseriti, 0 annunci saltati");
  const std::string t1 = IdOf("Rif.T1");
  ResultTable ad = Database->Query("SELECT * FROM table_annunci WHERE id = ?", {t1});
  EXPECT_EQ(ad.Field(0, "testo"), "Pneumatico Michelin 205/55 R16\r\n\r\nMarca : Michelin\r\nAnno : 2022\r\nStagione : Estiva\r\n");
  // The feed says 89,90: the decimals are cut off, not rounded up to 90.
  EXPECT_EQ(ad.Field(0, "prezzo"), "89");
  EXPECT_EQ(ad.Field(0, "telefono"), "");
  // The tyres are written by parallel item threads: whichever comes first takes B, the other C.
  const std::set<std::string> groups = {ad.Field(0, "gruppo"), Get("SELECT gruppo FROM table_annunci WHERE rif = 'Rif.T2'")};
  EXPECT_EQ(groups, (std::set<std::string>{"B", "C"}));
  EXPECT_EQ(Get("SELECT tipologia FROM table_ricambiauto WHERE idannuncio = ?", {t1}), "20 - Pneumatici e Cerchioni per Auto");
  EXPECT_EQ(Photos(t1), 2);  // keys 1 and 2; 4 follows a gap
  EXPECT_EQ(hits["T1-1"], 1);

  // The quotes are part of the searched text, so only a whole value equal to 89,90 changes.
  const std::string changed = Swap(text, "\"89,90\"", "\"79\"");
  ImportReport second = RunImportProfile(kProfileTyresJson, changed, inputs, Env());
  // Ads that already exist count as skipped even though their fields are rewritten, as the new
  // price below shows.
  EXPECT_EQ(second.end_text, "Operazione completata, 0 annunci inseriti, 2 annunci saltati");
  EXPECT_EQ(IdOf("Rif.T1"), t1);
  EXPECT_EQ(Get("SELECT prezzo FROM table_annunci WHERE id = ?", {t1}), "79");
  // Still two: a second run must not pile up copies of the photos.
  EXPECT_EQ(Photos(t1), 2);
  EXPECT_EQ(CountOf("SELECT COUNT(*) FROM table_annunci WHERE rif LIKE 'Rif.T%'"), 2);
}

TEST_F(ImportTyres, FixedLayoutStartFromPassesOverTheFirstTyres) {
  // Counting starts at 1, so 2 passes over T1 and imports T2.
  inputs.start_from = 2;
  inputs.full_import = true;
  ImportReport report = RunImportProfile(kProfileTyresJson, Download("gomme.json"), inputs, Env());
  EXPECT_EQ(report.added, 1);
  EXPECT_TRUE(IdOf("Rif.T1").empty());
  EXPECT_FALSE(IdOf("Rif.T2").empty());
  // The database held no ads before the run, so there is no stored ad for a full import to report
  // as missing.
  EXPECT_TRUE(report.missing.empty());
}

TEST_F(ImportTyres, TemplateFillsTitleAndTextAndUpdatesOnlyOnRequest) {
  // Placeholders match the feed's keys whatever their case: %modello% is filled just like %MARCA%.
  inputs.title_template = "%MARCA% %modello% %LARGHEZZA%/%PROFILO% R%DIAMETRO%";
  // %NONE% names nothing in the item and stays in the text as typed.
  inputs.description_template = "Quantita: %QUANTITA%\r\nPrezzo: %PREZZO% %NONE%";
  const std::string text = Download("gomme_modello.json");
  EXPECT_EQ(CountDownloadedItems(kProfileTyresTemplateJson, text), 2);
  ImportReport first = RunImportProfile(kProfileTyresTemplateJson, text, inputs, Env());
  EXPECT_EQ(first.end_text, "Operazione completata, 2 annunci inseriti, 0 annunci saltati");
  const std::string g1 = IdOf("Rif.G1");
  EXPECT_EQ(Get("SELECT titolo FROM table_annunci WHERE id = ?", {g1}), "Alfa Beta 225/45 R17");
  EXPECT_EQ(Get("SELECT testo FROM table_annunci WHERE id = ?", {g1}), "Quantita: 4\r\nPrezzo: 89 %NONE%");
  EXPECT_EQ(Get("SELECT prezzo FROM table_annunci WHERE id = ?", {g1}), "89");
  EXPECT_EQ(Get("SELECT prezzo FROM table_annunci WHERE rif = 'Rif.G2'"), "");
  EXPECT_EQ(Get("SELECT telefono FROM table_annunci WHERE id = ?", {g1}), "3331");
  EXPECT_EQ(Photos(g1), 2);  // keys 2 and 30

  // A changed template alone does not touch stored ads. This layout, unlike the fixed one,
  // rewrites them only with update_during_scan set.
  inputs.title_template = "Nuovo %MARCA%";
  ImportReport skipped = RunImportProfile(kProfileTyresTemplateJson, text, inputs, Env());
  EXPECT_EQ(skipped.end_text, "Operazione completata, 0 annunci inseriti, 2 annunci saltati");
  EXPECT_EQ(Get("SELECT titolo FROM table_annunci WHERE id = ?", {g1}), "Alfa Beta 225/45 R17");
  inputs.update_during_scan = true;
  ImportReport updated = RunImportProfile(kProfileTyresTemplateJson, text, inputs, Env());
  EXPECT_EQ(updated.added, 0);
  // The same id proves the ad was updated in place and not deleted and made again.
  EXPECT_EQ(IdOf("Rif.G1"), g1);
  EXPECT_EQ(Get("SELECT titolo FROM table_annunci WHERE id = ?", {g1}), "Nuovo Alfa");
  EXPECT_EQ(CountOf("SELECT COUNT(*) FROM table_annunci"), 2);
}

TEST_F(ImportTyres, TemplateWindowSavesBothTemplates) {
  // Stored before Open, which loads the saved texts into the fields.
  WriteOption("titolocsv", "%MARCA%");
  TForm_ImportaCSVDescrizione* window = ImportTemplateWindow();
  window->Open();
  EXPECT_EQ(window->Titolo->text().toStdString(), "%MARCA%");
  window->Titolo->setText("%MARCA% %MODELLO%");
  window->Descrizione->setPlainText("riga 1\nriga 2");
  window->BtSalva->click();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(ReadOption("titolocsv"), "%MARCA% %MODELLO%");
  // The editor's line feeds are stored as CRLF pairs.
  EXPECT_EQ(ReadOption("descrizionecsv"), "riga 1\r\nriga 2");
  // The lower-case placeholder is filled with X, while %DOT%, which this item lacks, becomes empty
  // instead of staying as typed.
  EXPECT_EQ(FillTyreTemplate("%marca%-%DOT%", R"({"marca":"X"})"), "X-");
}

TEST_F(ImportTyres, TemplateWindowThatCannotSaveSaysSoAndKeepsTheStoredPair) {
  WriteOption("titolocsv", "%MARCA%");
  WriteOption("descrizionecsv", "vecchia");
  for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    TForm_ImportaCSVDescrizione* window = ImportTemplateWindow();
    window->Open();
    window->Titolo->setText("%MARCA% nuovo");
    window->Descrizione->setPlainText("nuova");
    // Must exist before the click, so that the message is captured; a new one per fault starts
    // with no texts.
    ScriptedDialogs dialogs;
    {
      // Only the title's row is refused: the description written first goes back.
      LocalFaultGuard guard(fault.Fault, {.file = Database->Path(), .db = Database.get(), .table = "table_opzioni",
                                          .when = "NEW.opzione = 'titolocsv'"});
      window->BtSalva->click();
    }
    // A busy lock does not make the save fail: no message appears and the new title is stored. The
    // old pair is then put back, because the next fault expects to find it.
    if (fault.Fault == LocalFault::LockBusy) {
      EXPECT_TRUE(dialogs.Texts().empty());
      EXPECT_EQ(ReadOption("titolocsv"), "%MARCA% nuovo");
      WriteOption("titolocsv", "%MARCA%");
      WriteOption("descrizionecsv", "vecchia");
      continue;
    }
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Impossibile salvare il titolo e la descrizione nell'archivio: "
                                                        "restano quelli di prima."});
    EXPECT_TRUE(window->isVisible());
    // The edits stay in the window, so the user can try again without retyping.
    EXPECT_EQ(window->Titolo->text().toStdString(), "%MARCA% nuovo");
    EXPECT_EQ(ReadOption("titolocsv"), "%MARCA%");
    EXPECT_EQ(ReadOption("descrizionecsv"), "vecchia");
    // A refused save leaves the window open, so it is closed here before the next fault opens it
    // again.
    window->close();
  }
}

}  // namespace
