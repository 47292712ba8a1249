// Sources that give nothing: an error status, a web page, a file of another separator. Every
// downloadable profile refuses them or reads no record from them, and no run lists the
// seller's ads as missing from the feed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include "core/database.h"
#include "core/ini_file.h"
#include "core/settings_store.h"
#include "core/settings_values.h"
#include "exchange/exchange.h"
#include "exchange/form_full_import_result.h"
#include "exchange/form_importa_csv.h"
#include "exchange/vehicle_feeds.h"
#include "platform/ui_thread.h"
#include "support/bad_answers.h"
#include "support/fake_http_server.h"
#include "support/fake_portal.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

constexpr const char* kErrorPage = "<html><body><h1>Errore interno del server</h1></body></html>";
// The last paragraph has six ";" and so splits into seven fields like a generic CSV header;
// counting separators alone cannot tell this page from an article list.
constexpr const char* kHtmlPage =
    "<!DOCTYPE html>\n<html><head><title>Servizio non disponibile</title></head><body>\n"
    "<p>Il servizio non \xC3\xA8 al momento disponibile; riprova tra qualche minuto, grazie.</p>\n"
    "<p>Codice; Titolo; Descrizione; Prezzo; Foto; Categoria; Condizione</p>\n</body></html>\n";
// The article list written with "," between its fields.
constexpr const char* kCommaFile =
    "codice,titolo,descrizione,prezzo,foto,categoria,condizione\r\n"
    "A1,Filtro olio,Filtro olio per auto usato poco,10,,5,10\r\n"
    "A2,Candela,Candela nuova in scatola,5,,5,10\r\n"
    "A9,Pastiglie freno,Pastiglie anteriori originali,30,,5,20\r\n";

// One answer of the fake server. The name goes into the failure trace; status, body and type are
// copied into the HTTP response as they are.
struct Source {
  const char* name;
  int status;
  std::string body;
  const char* type;
};

// Each test sets a source, runs it through a fresh import window and then checks the status line,
// the dialogs, the missing list and the ads table. Download takes the source over HTTP and
// ChooseFile from disk; both go through OpenWindow first and RunIfOffered last, so a refused
// source simply leaves "Avvia" disabled and no run starts.
class FailedSources : public ::testing::Test {
 protected:
  // The databases are built from the folder, so it must be declared before them; members are
  // destroyed in reverse order, which also keeps the folder in place until the databases are gone.
  TempDataFolder folder;
  TestDatabases databases{folder};
  ScriptedDialogs dialogs;
  FakeHttpServer server;
  // The "/feed" handler reads this member at each request, so assigning it before a download is
  // enough to change the answer.
  Source source{"", 200, "", "text/plain"};
  // A QPointer turns null once the widget is destroyed, so CloseAll can test it even when the
  // window has already gone.
  QPointer<TForm_ImportaCSV> window;

  FailedSources() {
    server.server().Get("/feed", [this](const httplib::Request&, httplib::Response& res) {
      res.status = source.status;
      res.set_content(source.body, source.type);
    });
    server.Start();
    // Gives the ads "Annuncio A1" to "Annuncio A3" the references "Rif.A1" to "Rif.A3". A source
    // record with code A1 therefore meets an existing ad, and the codes a complete source leaves
    // out are the ones expected in the missing list.
    for (const char* code : {"A1", "A2", "A3"})
      Database->Execute("INSERT INTO table_annunci (titolo, rif, datavendita, testo, prezzo) VALUES (?, ?, '', 't', '1')",
                        {std::string("Annuncio ") + code, std::string("Rif.") + code});
  }
  // The members are destroyed after this body, so the windows are closed here while the database,
  // dialogs and server still exist.
  ~FailedSources() override {
    CloseAll();
    ClearSettingsStore();
  }
  // Closes the result lists as well as the import window, so that a list left by an earlier run in
  // the same test is not taken for one of the next run. Pumping the messages handles what closing
  // has posted.
  void CloseAll() {
    if (window) window->close();
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    platform::ProcessMessages();
  }

  void OpenWindow(const std::string& profile) {
    CloseAll();
    // The profile and link are written before the window is opened, because the window made below
    // gets its link from these settings and not from the test.
    UpdateIniFile(SettingsFilePath(), [&](IniFile& ini) {
      ini.WriteString("Generale", "profiloimport", profile);
      ini.WriteString("Generale", "feed", server.base_url() + "/feed");
    });
    if (profile == kProfileGestionaleAuto || profile == kProfileSuperGestionale) {
      if (profile == kProfileGestionaleAuto)
        OpenGestionaleAutoImport();
      else
        OpenSuperGestionaleImport({}, false);
      // These two openers hand back no window, so it is looked up among the visible top-level
      // widgets; the CloseAll above keeps an earlier import window from being picked.
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TForm_ImportaCSV*>(w); f && f->isVisible()) window = f;
      window->LinkFeed->setText(QString::fromStdString(server.base_url() + "/feed"));
      return;
    }
    window = new TForm_ImportaCSV();
    window->CaricaImpostazioni();
    window->AbilitaPulsantiCSV();
    window->show();
  }
  // "Avvia" when the source was taken, then until the run's end report.
  void RunIfOffered() {
    // A disabled "Avvia" means the source was refused. Returning here leaves the status and
    // dialogs of the refusal for the test to check.
    if (!window->BtStart->isEnabled()) return;
    window->BtStart->click();
    // Pumps the event loop for up to 2000 steps of 5 ms, about 10 seconds. The run has ended when
    // it is no longer running and "Avvia" is enabled again; if the limit is reached the loop just
    // ends, and the test's own checks decide.
    for (int i = 0; i < 2000 && (window->Running() || !window->BtStart->isEnabled()); ++i) platform::SleepPumping(5);
    platform::ProcessMessages();
  }
  void Download(const std::string& profile) {
    OpenWindow(profile);
    window->BtScarica->click();
    // The download button is enabled again when the download has ended, whether it worked or not;
    // only then can "Avvia" tell if the source was taken.
    for (int i = 0; i < 2000 && !window->BtScarica->isEnabled(); ++i) platform::SleepPumping(5);
    platform::ProcessMessages();
    RunIfOffered();
  }
  void ChooseFile(const std::string& profile, const std::string& text) {
    // The counter gives each file its own name, since one test may choose several files in turn:
    // source_1.csv, source_2.csv and so on.
    const std::string path = folder.Write("source_" + std::to_string(++files) + ".csv", text);
    OpenWindow(profile);
    platform::DialogReply reply;
    reply.files = {path};
    reply.value = path;
    // The reply must be queued before the click, because the click opens the file dialog that
    // consumes it.
    dialogs.Push(reply);
    window->BtScegliFile->click();
    RunIfOffered();
  }
  int files = 0;

  // A closed window may still be among the top-level widgets, so only a visible one counts.
  bool MissingListOpen() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TForm_FullImportResult*>(w) && w->isVisible()) return true;
    return false;
  }
  std::string Status() { return window->StatusCSV->text().toStdString(); }
  // The three ads are there, unsold and unchanged, and nothing else was added.
  void ExpectAdsUntouched() {
    // The first count shows that no ad was added or deleted, the second that all three are still
    // unsold with their first text. Price and title are not compared; tests that expect a new
    // price query it themselves.
    EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_annunci").Scalar(), "3");
    EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_annunci WHERE datavendita = '' AND testo = 't'").Scalar(),
              "3");
  }
  // Searches all the recorded texts, so a match may come from an earlier step of the same test.
  // Where the latest message matters, the tests compare Texts().back() instead.
  bool Said(const std::string& part) {
    for (const std::string& text : dialogs.Texts())
      if (text.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST_F(FailedSources, NoDownloadableProfileTakesAnErrorAPageOrAnotherSeparator) {
  const Source sources[] = {
      {"500 con una pagina d'errore", 500, kErrorPage, "text/html"},
      {"404", 404, "Not found", "text/plain"},
      {"pagina web con 200", 200, kHtmlPage, "text/html"},
      {"separatore ,", 200, kCommaFile, "text/csv"},
  };
  const char* profiles[] = {"prodottoxml",       "realestateatom", "jsonfeed", "htmlsemicoloncsv",
                            "tyresjson",         "genericcsv",     "tyrestemplatejson",
                            kProfileGestionaleAuto, kProfileSuperGestionale};
  for (const char* profile : profiles) {
    for (const Source& s : sources) {
      SCOPED_TRACE(std::string(profile) + ", " + s.name);
      source = s;
      // Dialogs add up over the 36 downloads of this test (nine profiles by four sources), so only
      // a growing count shows that this download told the seller something.
      const size_t asked = dialogs.Count();
      Download(profile);
      EXPECT_FALSE(MissingListOpen());
      ExpectAdsUntouched();
      EXPECT_EQ(Status().find("Operazione completata"), std::string::npos) << Status();
      EXPECT_GT(dialogs.Count(), asked);  // the seller is told
      // The wording for an error status is the same for all profiles, for example "codice HTTP
      // 404.". The refusals of a 200 answer differ by profile, so their exact text is left to the
      // tests below.
      if (s.status != 200) {
        EXPECT_EQ(Status(), "Download non riuscito: il server ha risposto con il codice HTTP " +
                                std::to_string(s.status) + ".");
        EXPECT_FALSE(window->BtStart->isEnabled());
        EXPECT_TRUE(Said("Download non riuscito"));
      }
    }
  }
}

// The page arrives with status 200 and enough ";" to resemble a CSV, so it has to be recognised by
// its content. The download button must come back enabled to let the seller try again.
TEST_F(FailedSources, ACsvLinkAnsweringAWebPageIsAFailedDownload) {
  source = {"pagina", 200, kHtmlPage, "text/html"};
  for (const char* profile : {"htmlsemicoloncsv", "genericcsv"}) {
    SCOPED_TRACE(profile);
    Download(profile);
    EXPECT_EQ(Status(), "Download non riuscito: il link ha restituito una pagina web invece di un file CSV.");
    EXPECT_FALSE(window->BtStart->isEnabled());
    EXPECT_TRUE(window->BtScarica->isEnabled());
  }
}

TEST_F(FailedSources, AFileOfAnotherLayoutReadsNoRecordAndListsNoAdAsMissing) {
  // A ";" inside a text lets the file pass the count; none of its lines is a record.
  const std::string generic =
      "codice,titolo,descrizione,prezzo,foto,categoria,condizione\r\n"
      "A1,Filtro olio,\"Filtro; usato poco\",10,,5,10\r\n"
      "A2,Candela,\"Candela; nuova\",5,,5,10\r\n";
  ChooseFile("genericcsv", generic);
  // Without full import no missing list would open anyway, and the check that it stays closed
  // would prove nothing.
  ASSERT_TRUE(window->FullImport->isChecked());
  EXPECT_FALSE(MissingListOpen());
  ExpectAdsUntouched();
  // rfind with position 0 matches only at the start, so this tests the beginning of the status and
  // leaves the rest free.
  EXPECT_EQ(Status().rfind("Nessun articolo letto per intero", 0), 0u) << Status();
  EXPECT_TRUE(Said("Modalit\xC3\xA0 FULL IMPORT: nessun annuncio \xC3\xA8 stato segnalato come non trovato"));

  // Files the window does not take at all.
  for (const char* profile : {"semicoloncsv", "genericcsv"}) {
    // The comma file has no ";" at all, while the page has plenty; both must end in the same
    // message when chosen from disk, unlike a downloaded page, which gets its own wording.
    for (const std::string& text : {std::string(kCommaFile), std::string(kHtmlPage)}) {
      SCOPED_TRACE(profile);
      const size_t asked = dialogs.Count();
      ChooseFile(profile, text);
      EXPECT_FALSE(window->BtStart->isEnabled());
      EXPECT_FALSE(MissingListOpen());
      // An ASSERT and not an EXPECT, since back() on an empty list of texts would be undefined
      // behaviour.
      ASSERT_GT(dialogs.Count(), asked);
      EXPECT_EQ(dialogs.Texts().back(), "Non sono stati trovati prodotti compatibili con questa funzione!");
    }
  }
  ExpectAdsUntouched();
}

TEST_F(FailedSources, AnUnreadableLineAmongGoodOnesKeepsTheMissingListClosed) {
  const std::string generic =
      "codice;titolo;descrizione;prezzo;foto;categoria;condizione\r\n"
      "A1;Filtro olio;Filtro usato;10;;5;10\r\n"
      "A2,Candela,Candela nuova,5,,5,10\r\n";
  ChooseFile("genericcsv", generic);
  EXPECT_FALSE(MissingListOpen());
  EXPECT_EQ(Status(), "Operazione completata, 0 annunci inseriti, 1 annunci saltati, 1 articoli non letti (riga 3 "
                      "con meno di 7 campi separati da \";\")");
  EXPECT_TRUE(Said("1 articoli non sono stati letti"));
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_annunci WHERE datavendita = ''").Scalar(), "3");
}

}  // namespace

namespace {

// Only H1 has both code and title, so the three ads become four. The status counts both incomplete
// records but names the first one, record 2, numbered without the header, unlike the line number
// of the generic CSV.
TEST_F(FailedSources, AnHtmlCsvRecordBecomesAnAdOnlyWithItsCodeAndTitle) {
  const std::string csv =
      "\"codice\";\"titolo\";\"x\";\"prezzo\";\"testo\";\"foto\"\r\n"
      "\"H1\";\"Faro anteriore\";\"\";\"40\";\"<p>Faro</p>\";\"\"\r\n"
      "\"\";\"Senza codice\";\"\";\"10\";\"testo\";\"\"\r\n"
      "\"H3\";\"\";\"\";\"10\";\"testo\";\"\"\r\n";
  ChooseFile("htmlsemicoloncsv", csv);
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_annunci").Scalar(), "4");
  EXPECT_EQ(Database->Query("SELECT titolo FROM table_annunci WHERE rif = 'Rif.H1'").Scalar(), "Faro anteriore");
  EXPECT_EQ(Status(), "Operazione completata, 1 annunci inseriti, 0 annunci saltati, 2 articoli non letti (record 2 "
                      "senza codice o titolo)");
  EXPECT_FALSE(MissingListOpen());
}

}  // namespace

namespace {

// Returns the first column of the visible result lists in their displayed order. With no list open
// the result is empty, so comparing it with expected titles also proves that the list was opened.
std::vector<std::string> MissingTitles() {
  std::vector<std::string> titles;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* list = qobject_cast<TForm_FullImportResult*>(w); list && list->isVisible())
      for (int i = 0; i < list->ListaFullImport->topLevelItemCount(); ++i)
        titles.push_back(list->ListaFullImport->topLevelItem(i)->text(0).toStdString());
  return titles;
}

// A1 has a price the import does not accept and keeps its old price of 1, yet its code was read,
// so only A3 is missing. A2 is updated from 1 to 12 and not to the 10 in the file: this profile
// stores a price worked out from the one it reads.
TEST_F(FailedSources, ARecordSkippedForItsPriceIsStillInTheFile) {
  const std::string csv =
      "\"codice\";\"testo\";\"titolo\";\"foto\";\"prezzo\";\"x\"\r\n"
      "\"A1\";\"Testo uno\";\"Annuncio A1\";\"\";\"1e30\";\"\"\r\n"
      "\"A2\";\"Testo due\";\"Annuncio A2\";\"\";\"10\";\"\"\r\n";
  ChooseFile("semicoloncsv", csv);
  ASSERT_TRUE(window->FullImport->isChecked());
  EXPECT_EQ(MissingTitles(), std::vector<std::string>{"Annuncio A3"});
  EXPECT_EQ(Database->Query("SELECT prezzo FROM table_annunci WHERE rif = 'Rif.A2'").Scalar(), "12");
  EXPECT_EQ(Database->Query("SELECT prezzo FROM table_annunci WHERE rif = 'Rif.A1'").Scalar(), "1");
}

TEST_F(FailedSources, AnHtmlCsvLinkAnsweringAPageWithoutArticlesMakesNoAd) {
  // Neither text has an html or doctype tag, and each contains two ";". They are not reported as a
  // web page but refused for holding no usable article, both as a download and as a file.
  const Source pages[] = {
      {"errore PHP", 200,
       "<br />\n<b>Warning</b>:  PDO::__construct(): SQLSTATE[HY000] [2002] Connection refused in "
       "<b>/var/www/html/export.php</b> on line <b>12</b><br />\nSQLSTATE[HY000] [2002] Connection refused; "
       "riprovare pi\xC3\xB9 tardi; grazie per la pazienza del caso\n",
       "text/html"},
      {"avviso di manutenzione", 200,
       "Sito in manutenzione: stiamo aggiornando il catalogo dei ricambi; torneremo online entro poche ore. "
       "Ci scusiamo per il disagio; per ordini urgenti scrivete al servizio clienti del negozio.\n",
       "text/plain"},
  };
  for (const Source& page : pages) {
    SCOPED_TRACE(page.name);
    source = page;
    const size_t asked = dialogs.Count();
    Download("htmlsemicoloncsv");
    EXPECT_FALSE(window->BtStart->isEnabled());
    ASSERT_GT(dialogs.Count(), asked);
    EXPECT_EQ(dialogs.Texts().back(), "Non sono stati trovati prodotti compatibili con questa funzione!");
    EXPECT_FALSE(MissingListOpen());
    ExpectAdsUntouched();
    // The same page saved as a file.
    ChooseFile("htmlsemicoloncsv", page.body);
    EXPECT_FALSE(window->BtStart->isEnabled());
    ExpectAdsUntouched();
  }
}

// "40,50" is read with a decimal comma and stored as 41, while "refused" is no number, so H2 is
// not inserted and the count stays at 3. A1 is reported under "saltati" although its price
// changes: that figure includes existing ads that were matched and updated.
TEST_F(FailedSources, AnHtmlCsvRecordWithoutAPriceIsNoArticle) {
  const std::string csv =
      "\"codice\";\"titolo\";\"x\";\"prezzo\";\"testo\";\"foto\"\r\n"
      "\"A1\";\"Faro anteriore\";\"\";\"40,50\";\"<p>Faro</p>\";\"\"\r\n"
      "\"H2\";\"Specchietto\";\"\";\"refused\";\"testo\";\"\"\r\n";
  ChooseFile("htmlsemicoloncsv", csv);
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_annunci").Scalar(), "3");
  EXPECT_EQ(Database->Query("SELECT prezzo FROM table_annunci WHERE rif = 'Rif.A1'").Scalar(), "41");
  EXPECT_EQ(Status(), "Operazione completata, 0 annunci inseriti, 1 annunci saltati, 1 articoli non letti (record 2 "
                      "senza un prezzo)");
  EXPECT_FALSE(MissingListOpen());
}

// The empty line and the line of three spaces are not counted as unread articles. That matters
// because an unread article would keep the missing list closed; here it opens and names A3.
TEST_F(FailedSources, ABlankLineOfAGenericCsvIsNoArticle) {
  const std::string generic =
      "codice;titolo;descrizione;prezzo;foto;categoria;condizione\r\n"
      "A1;Annuncio A1;Filtro usato;10;;5;10\r\n"
      "\r\n"
      "A2;Annuncio A2;Candela nuova;5;;5;10\r\n"
      "   \r\n";
  ChooseFile("genericcsv", generic);
  EXPECT_EQ(Status(), "Operazione completata, 0 annunci inseriti, 2 annunci saltati");
  EXPECT_EQ(MissingTitles(), std::vector<std::string>{"Annuncio A3"});
  EXPECT_FALSE(Said("non sono stati letti"));
}

}  // namespace

namespace {

TEST_F(FailedSources, AJsonLinkAnsweringAWebPageSaysSo) {
  source = {"pagina", 200, kHtmlPage, "text/html"};
  for (const char* profile : {"jsonfeed", "tyresjson", "tyrestemplatejson"}) {
    SCOPED_TRACE(profile);
    Download(profile);
    EXPECT_EQ(Status(), "Download non riuscito: il link ha restituito una pagina web invece del feed.");
    // The dialog repeats the status and adds a second line saying that no article was loaded, so
    // the two texts are compared separately.
    EXPECT_EQ(dialogs.Texts().back(),
              "Download non riuscito: il link ha restituito una pagina web invece del feed.\r\nNessun articolo \xC3\xA8 "
              "stato caricato.");
    EXPECT_FALSE(window->BtStart->isEnabled());
  }
  ExpectAdsUntouched();
}

}  // namespace

namespace {

// Each feed holds only A1, so A2 and A3 are missing and the count is 2. The jsonfeed profile shows
// it in the window title, tyrestemplatejson in the header of the first column; the other place
// must stay without a number.
TEST_F(FailedSources, TheMissingAdsWindowCarriesTheCountWhereItsProfileShowsIt) {
  struct Case {
    const char* profile;
    std::string feed;
    const char* title;
    const char* first_column;
  };
  const Case cases[] = {
      {"jsonfeed", "[{\"ID\":\"A1\",\"TITOLO\":\"Annuncio A1\",\"PREZZO\":1,\"TESTO\":\"t\"}]",
       "Annunci non trovati nel feed/CSV (2)", "Titolo"},
      {"tyrestemplatejson", "[{\"id\": \"A1\", \"marca\": \"Pirelli\", \"prezzo\": 10}]", "Annunci non trovati nel feed/CSV",
       "Titolo (2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    source = {"feed", 200, c.feed, "application/json"};
    Download(c.profile);
    TForm_FullImportResult* list = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* found = qobject_cast<TForm_FullImportResult*>(w); found && found->isVisible()) list = found;
    // Stops the test before the null list is dereferenced, and prints the status to show why no
    // list was opened.
    ASSERT_NE(list, nullptr) << Status();
    EXPECT_EQ(list->windowTitle().toStdString(), c.title);
    EXPECT_EQ(list->ListaFullImport->headerItem()->text(0).toStdString(), c.first_column);
    EXPECT_EQ(MissingTitles(), (std::vector<std::string>{"Annuncio A2", "Annuncio A3"}));
  }
}

}  // namespace

namespace {

// Download is not used here because the answers come from the portal, not from the fixture's
// server. OpenWindow sets the fixture's link, so the portal's address must replace it afterwards
// and before the click.
TEST_F(FailedSources, EveryDownloadableProfileRefusesTheKitsBadAnswers) {
  FakePortal portal;
  const char* profiles[] = {"prodottoxml", "realestateatom", "jsonfeed", "htmlsemicoloncsv", "tyresjson",
                            "genericcsv", "tyrestemplatejson", kProfileGestionaleAuto, kProfileSuperGestionale};
  for (const BadAnswer& bad : BadAnswers(300)) {
    if (bad.Name == "time-out") continue;  // a late answer within the read time-out is an answer
    portal.Answer("GET", "/feed", bad.Answer);
    for (const char* profile : profiles) {
      SCOPED_TRACE(std::string(profile) + ", " + bad.Name);
      const size_t asked = dialogs.Count();
      OpenWindow(profile);
      window->LinkFeed->setText(QString::fromStdString(portal.Url("/feed")));
      window->BtScarica->click();
      for (int i = 0; i < 2000 && !window->BtScarica->isEnabled(); ++i) platform::SleepPumping(5);
      platform::ProcessMessages();
      EXPECT_FALSE(window->BtStart->isEnabled()) << Status();
      EXPECT_GT(dialogs.Count(), asked);
      // The search is case-sensitive: the refusal "Non sono stati trovati" has a small "s" and
      // does not match, so only the message of a successful find would fail this.
      EXPECT_EQ(Status().find("Sono stati trovati"), std::string::npos) << Status();
      EXPECT_FALSE(MissingListOpen());
      ExpectAdsUntouched();
    }
  }
}

}  // namespace

namespace {

// The page has three id attributes (login, user, pass), so counting ids would find three vehicles.
// It must be refused as a web page before any such count can enable "Avvia".
TEST_F(FailedSources, AGestionaleAutoLinkAnsweringAWebPageWithIdsIsAFailedDownload) {
  // A login page's id attributes look like vehicle items to a plain count.
  const std::string login =
      "<!DOCTYPE html><html><body><form id=\"login\" action=\"/login\"><input id=\"user\" name=\"u\">"
      "<input id=\"pass\" type=\"password\"></form></body></html>";
  source = {"pagina di accesso", 200, login, "text/html"};
  const size_t asked = dialogs.Count();
  Download(kProfileGestionaleAuto);
  EXPECT_EQ(Status(), "Download non riuscito: il link ha restituito una pagina web invece del feed.");
  EXPECT_FALSE(window->BtStart->isEnabled());
  EXPECT_TRUE(window->BtScarica->isEnabled());
  EXPECT_GT(dialogs.Count(), asked);
  ExpectAdsUntouched();
}

}  // namespace
