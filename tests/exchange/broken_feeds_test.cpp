// Broken, cut and entity-laden feeds downloaded and imported through the import window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "core/database.h"
#include "core/ini_file.h"
#include "core/settings_store.h"
#include "core/settings_values.h"
#include "exchange/form_full_import_result.h"
#include "exchange/form_importa_csv.h"
#include "platform/ui_thread.h"
#include "support/deep_json.h"
#include "support/fake_http_server.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// Builds one item of the shop feed. The description goes in unescaped, so a test can place
// entities, CDATA or broken tags in it. The id also names the category: item 2 has Cat2, and its
// ad is later found as "Gomme Cat2 usate - cd.2".
std::string Product(int id, const std::string& description) {
  return "<Prodotto><id_product>" + std::to_string(id) + "</id_product><default_category>Cat" + std::to_string(id) +
         "</default_category><price_tax_incl>10,00</price_tax_incl><description>" + description +
         "</description></Prodotto>\n";
}

// Four items of which the second varies, so a fault in it has one good item before it and two
// after it. The number of ads kept then shows whether reading stopped at the fault or skipped over
// it.
std::string ProductFeed(const std::string& second_description) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Prodotti>\n" + Product(1, "Primo articolo in vendita") +
         Product(2, second_description) + Product(3, "Terzo articolo in vendita") +
         Product(4, "Quarto articolo in vendita") + "</Prodotti>\n";
}

// Fixture that drives the real import window against a local server and temporary databases.
// Import goes through the download button and ImportFile through the file button; both then press
// the start button and wait, so that a test can read Status, Ads and Text right afterwards.
class BrokenFeeds : public ::testing::Test {
 protected:
  // The databases are built from the folder, so the folder must stay declared before them; members
  // are also destroyed in reverse order.
  TempDataFolder folder;
  TestDatabases databases{folder};
  ScriptedDialogs dialogs;
  FakeHttpServer server;
  std::string feed;
  // QPointer turns null by itself when the window is destroyed, so the checks for an open window
  // also hold after it is gone.
  QPointer<TForm_ImportaCSV> window;

  BrokenFeeds() {
    // The handler reads feed at the time of the request, so a test changes what is served by
    // setting the string before the click.
    server.server().Get("/feed", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(feed, "text/plain; charset=utf-8");
    });
    server.Start();
  }
  // The windows are closed and their pending events handled here because members are destroyed
  // after this body, so the databases, folder and server still exist while the windows go.
  ~BrokenFeeds() override {
    if (window) window->close();
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    platform::ProcessMessages();
    ClearSettingsStore();
  }

  // Downloads the feed with "Scarica", starts the run with "Avvia" and waits for its end.
  void Import(const std::string& profile, const std::string& text) {
    feed = text;
    // The profile and the address must be in the settings file before the new window loads its
    // settings.
    UpdateIniFile(SettingsFilePath(), [&](IniFile& ini) {
      ini.WriteString("Generale", "profiloimport", profile);
      ini.WriteString("Generale", "feed", server.base_url() + "/feed");
    });
    // Each import gets a new window, so a test can run several in a row without state left over
    // from the last one.
    if (window) window->close();
    window = new TForm_ImportaCSV();
    window->CaricaImpostazioni();
    window->AbilitaPulsantiCSV();
    window->show();
    window->BtScarica->click();
    // The download button is disabled while the download runs. The wait is limited to 1000 rounds
    // and ends quietly when they are used up; the assertion on the start button then reports the
    // failure.
    for (int i = 0; i < 1000 && !window->BtScarica->isEnabled(); ++i) platform::SleepPumping(5);
    platform::ProcessMessages();
    // On failure this leaves Import but not the calling test. The status text is printed because
    // it holds the window's own reason.
    ASSERT_TRUE(window->BtStart->isEnabled()) << window->StatusCSV->text().toStdString();
    window->BtStart->click();
    // Waits for both signs of the end, since the run may have stopped a moment before the start
    // button is enabled again.
    for (int i = 0; i < 1000 && (window->Running() || !window->BtStart->isEnabled()); ++i) platform::SleepPumping(5);
    platform::ProcessMessages();
  }
  // Loads the text as a file with the file button, then runs as Import does.
  void ImportFile(const std::string& profile, const std::string& text) {
    // The counter gives each file a new name, feed_1.csv and then feed_2.csv, so a second import
    // in one test does not overwrite the first file.
    const std::string path = folder.Write("feed_" + std::to_string(++files) + ".csv", text);
    UpdateIniFile(SettingsFilePath(), [&](IniFile& ini) { ini.WriteString("Generale", "profiloimport", profile); });
    if (window) window->close();
    window = new TForm_ImportaCSV();
    window->CaricaImpostazioni();
    window->AbilitaPulsantiCSV();
    window->show();
    platform::DialogReply reply;
    reply.files = {path};
    reply.value = path;
    // The reply must be queued before the click, because the file dialog takes its answer from the
    // queue while the click is being handled.
    dialogs.Push(reply);
    window->BtScegliFile->click();
    // There is no wait here, unlike after a download: the file must have been read by the time the
    // click returns.
    ASSERT_TRUE(window->BtStart->isEnabled()) << window->StatusCSV->text().toStdString();
    window->BtStart->click();
    for (int i = 0; i < 1000 && (window->Running() || !window->BtStart->isEnabled()); ++i) platform::SleepPumping(5);
    platform::ProcessMessages();
  }
  int files = 0;
  std::string Status() { return window->StatusCSV->text().toStdString(); }
  // Counts the whole table, with ads from earlier imports of the same test or inserted by hand.
  // Tests that loop over cases therefore empty the table first.
  int Ads() { return std::stoi(Database->Query("SELECT COUNT(*) FROM table_annunci").Scalar()); }
  // The title must match exactly, with its spaces and upper case.
  std::string Text(const std::string& title) {
    return Database->Query("SELECT testo FROM table_annunci WHERE titolo = ?", {title}).Scalar();
  }
  // Searches the dialogs recorded since the test began, so a check that a text was not shown
  // covers the earlier imports of that test too.
  bool AskedContaining(const std::string& part) {
    for (const std::string& text : dialogs.Texts())
      if (text.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST_F(BrokenFeeds, HtmlEntitiesOfShopFeedsAreReadAsTheirCharacters) {
  // The named entities here belong to HTML; plain XML defines just amp, lt, gt, quot and apos, so
  // the reader needs its own handling for them.
  Import("prodottoxml", ProductFeed("Dado e bullone&hellip; prezzo 5&euro;&nbsp;cad. &laquo;nuovo&raquo; &ndash; ok"));
  EXPECT_EQ(Status(), "Operazione completata, 4 annunci inseriti, 0 annunci saltati");
  EXPECT_EQ(Ads(), 4);
  // The expected text is UTF-8: &hellip; gives E2 80 A6, &euro; gives E2 82 AC and &nbsp; gives C2
  // A0. The literal is split before "cad." because c, a and d are hex digits and would be taken
  // into the \xA0 escape.
  EXPECT_EQ(Text("Gomme Cat2 usate - cd.2"),
            "Dado e bullone\xE2\x80\xA6 prezzo 5\xE2\x82\xAC\xC2\xA0"
            "cad. \xC2\xABnuovo\xC2\xBB \xE2\x80\x93 ok\r\n");
  EXPECT_FALSE(AskedContaining("incompleto"));

  Import("realestateatom",
         "<feed><entry><g:offer>E1</g:offer><g:title>Casa&nbsp;al mare &euro; 100</g:title></entry></feed>");
  EXPECT_EQ(Status(), "Operazione completata, 1 annunci inseriti, 0 annunci saltati");
  // Split for the same reason: the a of "al mare" would lengthen the hex escape.
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_annunci WHERE titolo = ?",
                            {"Casa\xC2\xA0" "al mare \xE2\x82\xAC 100"}).Scalar(), "1");
}

TEST_F(BrokenFeeds, AnXmlErrorNamesTheItemAndKeepsOnlyTheItemsBeforeIt) {
  struct Case {
    const char* profile;
    std::string text;
    const char* says;  // a part of the reason shown
    int kept;
  };
  // The first case closes <b> with </i> in item 2, so one ad is kept although items 3 and 4 are
  // whole. The second cuts the text just before "Terzo", inside the description of item 3, which
  // leaves two. The third closes g:title with a misspelt tag in item 2.
  const Case cases[] = {
      {"prodottoxml", ProductFeed("dado <b>bullone</i>"), "errore nell'articolo 2", 1},
      {"prodottoxml", ProductFeed("Secondo").substr(0, ProductFeed("Secondo").find("Terzo")),
       "termina a met\xC3\xA0 dell'articolo 3", 2},
      {"realestateatom",
       "<feed><entry><g:offer>A1</g:offer><g:title>Uno</g:title></entry><entry><g:offer>A2</g:offer><g:title>Due "
       "tre</g:tile></entry><entry><g:offer>A3</g:offer><g:title>Tre</g:title></entry></feed>",
       "errore nell'articolo 2", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    // Emptied for each case, so the count below belongs to this import alone.
    Database->Execute("DELETE FROM table_annunci");
    // The dialogs pile up over the cases. The count taken here proves below that the last message
    // came from this import.
    const size_t asked = dialogs.Count();
    Import(c.profile, c.text);
    EXPECT_EQ(Ads(), c.kept);
    EXPECT_EQ(Status().find("Operazione completata"), std::string::npos) << Status();
    // rfind with position 0 looks at the start of the text only, so a result of 0 means that the
    // status begins with these words.
    EXPECT_EQ(Status().rfind("Feed incompleto: ", 0), 0u) << Status();
    EXPECT_NE(Status().find(c.says), std::string::npos) << Status();
    EXPECT_NE(Status().find(std::to_string(c.kept) + " annunci inseriti"), std::string::npos) << Status();
    // An ASSERT, because back() on an empty list is undefined.
    ASSERT_GT(dialogs.Count(), asked);
    const std::string message = dialogs.Texts().back();
    EXPECT_NE(message.find("non \xC3\xA8 stato letto per intero"), std::string::npos) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
}

TEST_F(BrokenFeeds, ABareAmpersandOrAnUnknownEntityIsReadAsItsText) {
  struct Case {
    const char* description;
    const char* stored;
  };
  // The last case mixes the forms. "&D;" is no known entity and stays as written, &#8364; is the
  // euro sign (hex 20AC), &amp; and &#x26; both give a plain ampersand, and the CDATA part is
  // taken literally.
  const Case cases[] = {
      {"dado & bullone", "dado & bullone\r\n"},
      {"vedi &marchio; registrato", "vedi &marchio; registrato\r\n"},
      {"R&D; 5 &#8364; &amp; &#x26; <![CDATA[a & b]]>", "R&D; 5 \xE2\x82\xAC & & a & b\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Database->Execute("DELETE FROM table_annunci");
    Import("prodottoxml", ProductFeed(c.description));
    EXPECT_EQ(Status(), "Operazione completata, 4 annunci inseriti, 0 annunci saltati");
    EXPECT_EQ(Ads(), 4);
    EXPECT_EQ(Text("Gomme Cat2 usate - cd.2"), c.stored);
    EXPECT_FALSE(AskedContaining("incompleto"));
  }
  Database->Execute("DELETE FROM table_annunci");
  // The same rule in the other XML profile, for titles: the bare ampersand and the unknown &nome;
  // stay, and so does the space after it.
  Import("realestateatom",
         "<feed><entry><g:offer>A1</g:offer><g:title>Uno</g:title></entry><entry><g:offer>A2</g:offer><g:title>Due & "
         "tre</g:title></entry><entry><g:offer>A3</g:offer><g:title>Tre &nome; </g:title></entry></feed>");
  EXPECT_EQ(Status(), "Operazione completata, 3 annunci inseriti, 0 annunci saltati");
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_annunci WHERE titolo IN ('Due & tre', 'Tre &nome; ')").Scalar(),
            "2");
}

TEST_F(BrokenFeeds, AJsonFeedCutHalfWayGivesItsCompleteItems) {
  // The comma and braces inside the text of item 2 are there on purpose: a reader that looked for
  // the end of an item by braces alone would cut it wrongly.
  const std::string whole =
      "[{\"ID\":1,\"TITOLO\":\"Uno\",\"PREZZO\":\"10\",\"TESTO\":\"a\"},"
      "{\"ID\":2,\"TITOLO\":\"Due\",\"PREZZO\":\"20\",\"TESTO\":\"b, {c}\"},"
      "{\"ID\":3,\"TITOLO\":\"Tre\",\"PREZZO\":\"30\",\"TESTO\":\"c\"}]";
  Database->Execute("INSERT INTO table_annunci (titolo, rif, datavendita) VALUES ('Vecchio', 'Rif.99', '')");
  // The cut keeps the opening quote and "Tr", so item 3 ends inside an open string.
  Import("jsonfeed", whole.substr(0, whole.find("\"Tre\"") + 3));
  EXPECT_EQ(Ads(), 3);  // two new and the old one
  EXPECT_EQ(Text("Due"), "b, {c}");
  EXPECT_EQ(Status(), "Feed incompleto: il testo termina a met\xC3\xA0 dell'articolo 3. "
                      "Importati solo gli articoli completi precedenti: 2 annunci inseriti, 0 annunci saltati");
  EXPECT_TRUE(AskedContaining("non \xC3\xA8 stato letto per intero"));
}

TEST_F(BrokenFeeds, AFullImportOfACutFeedListsNoAdAsMissing) {
  // Rif.3 is not in the part that can be read, but it may have been in the part that was lost, so
  // it must not be reported as missing.
  Database->Execute("INSERT INTO table_annunci (titolo, rif, datavendita) VALUES ('Forse dopo', 'Rif.3', '')");
  const std::string cut = "[{\"ID\":1,\"TITOLO\":\"Uno\",\"PREZZO\":\"10\"},{\"ID\":2,\"TITOLO\":\"Du";
  Import("jsonfeed", cut);
  EXPECT_EQ(Ads(), 2);
  // With this option off no list would be expected anyway, and the check below would prove
  // nothing.
  ASSERT_TRUE(window->FullImport->isChecked());
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->isVisible() && qobject_cast<TForm_FullImportResult*>(w));
}

TEST_F(BrokenFeeds, ADelimitedRecordCutInsideItsQuotedTextIsAbandoned) {
  const std::string header = "\"codice\";\"titolo\";\"x\";\"prezzo\";\"testo\";\"foto\"\r\n";
  // The last record ends inside its description and lacks its photo token.
  Import("htmlsemicoloncsv", header + "\"H1\";\"Cerchio\";\"\";\"10,50\";\"<p>Intero</p>\";\"\"\r\n"
                                      "\"H2\";\"Volante\";\"\";\"20,00\";\"<p>Descrizione tronc");
  // The half record is dropped as a whole; no ad with a shortened description is stored.
  EXPECT_EQ(Ads(), 1);
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_annunci WHERE rif = 'Rif.H2'").Scalar(), "0");
  EXPECT_EQ(Text("Cerchio"), "Intero\r\n");
  // The header line is not counted: the second data record is record 2.
  EXPECT_EQ(Status().rfind("Feed incompleto: record 2 interrotto", 0), 0u) << Status();

  // A complete last record ending with an empty "" still imports.
  Import("htmlsemicoloncsv", header + "\"H3\";\"Sedile\";\"\";\"30,00\";\"<p>Comodo</p>\";\"\"");
  // The closing "" at the very end of the file is an empty photo field and not an open quote. The
  // status counts this run alone, although the ad of the first import is still in the table.
  EXPECT_EQ(Status(), "Operazione completata, 1 annunci inseriti, 0 annunci saltati");
  EXPECT_EQ(Text("Sedile"), "Comodo\r\n");
}

TEST_F(BrokenFeeds, ACommaRecordCutInsideItsQuotedTextIsAbandoned) {
  const std::string header = "codice,titolo,testo,x,y,condizione\r\n";
  const std::string first = "K1,Filtro olio,\"Testo uno\",,\"x\",40\r\n";
  // The second record has five quotes: one opens the text and two doubled pairs stand for quotes
  // inside it. The text is therefore still open at the end, and ",40 cm" belongs to it instead of
  // starting a new field.
  ImportFile("commacsv", header + first + "K2,Candela,\"Testo \"\"doppio\"\",40 cm e poi si interrompe");
  EXPECT_EQ(Ads(), 1);
  EXPECT_EQ(Text("Filtro olio"), "Testo uno");
  EXPECT_EQ(Status().rfind("Feed incompleto: record 2 interrotto dentro un testo tra virgolette", 0), 0u) << Status();
  EXPECT_TRUE(AskedContaining("non \xC3\xA8 stato letto per intero"));

  // A whole file reads to its end.
  Database->Execute("DELETE FROM table_annunci");
  ImportFile("commacsv", header + first + "K2,Candela,\"Testo \"\"doppio\"\" due\",,\"x\",40\r\n");
  EXPECT_EQ(Ads(), 2);
  EXPECT_EQ(Status(), "Operazione completata, 2 annunci inseriti, 0 annunci saltati");
}

TEST_F(BrokenFeeds, APipeRecordCutBeforeItsEndIsLeftOutAndSaidSo) {
  const std::string header = "codice|titolo|testo|prezzo|foto|x\r\n";
  // Record 2 stops inside its third field, with the quote still open.
  ImportFile("pipecsv", header + "\"1\"|\"Filtro aria\"|\"Intero\"|\"5\"|\"\"|\"x\"\r\n\"2\"|\"Filtro olio\"|\"Descrizione tron");
  EXPECT_EQ(Ads(), 1);
  EXPECT_EQ(Status().rfind("Feed incompleto: record 2 interrotto", 0), 0u) << Status();
  // A whole last record without a line end after it is read.
  ImportFile("pipecsv", header + "\"3\"|\"Candela\"|\"Nuova\"|\"7\"|\"\"|\"x\"");
  EXPECT_EQ(Status(), "Operazione completata, 1 annunci inseriti, 0 annunci saltati");
  EXPECT_EQ(Text("Candela"), "Nuova");
}

TEST_F(BrokenFeeds, AnArticleCsvCutInsideItsLastQuotedTextIsAbandoned) {
  const std::string header = "codice;titolo;descrizione;prezzo;foto;categoria;condizione\r\n";
  // The comma in the cut text is ordinary text here, since this profile separates fields with
  // semicolons.
  ImportFile("genericcsv", header + "A1;Casco;\"Taglia M\";99;\"\";36;10\r\nA2;Guanti;\"Pelle nera, tagl");
  EXPECT_EQ(Ads(), 1);
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_annunci WHERE rif = 'Rif.A2'").Scalar(), "0");
  EXPECT_EQ(Status().rfind("Feed incompleto: record 2 interrotto", 0), 0u) << Status();
  // The last record has its seven fields but no line end, and must count as complete.
  ImportFile("genericcsv", header + "A3;Stivali;\"Numero 42\";50;\"\";36;10");
  EXPECT_EQ(Status(), "Operazione completata, 1 annunci inseriti, 0 annunci saltati");
}

TEST_F(BrokenFeeds, AnItemNestedTooDeepEndsTheFeedWithItsErrorAndKeepsTheItemsBeforeIt) {
  const std::string good = "{\"ID\":1,\"TITOLO\":\"Uno\",\"PREZZO\":\"10\",\"TESTO\":\"a\"}";
  const std::string tyre = "{\"id\":\"T1\",\"titolo\":\"Pneumatico Uno\",\"prezzo\":\"50\"}";
  struct Case {
    std::string Name;
    const char* profile;
    std::string first, deep;
    bool file;
  };
  std::vector<Case> cases;
  // Each deep variant is paired with a good item of its own profile: shop items come by download,
  // tyres from a file.
  for (const DeepJson& deep : DeepJsonTexts(good)) cases.push_back({"feed, " + deep.Name, "jsonfeed", good, deep.Text, false});
  for (const DeepJson& deep : DeepJsonTexts(tyre)) cases.push_back({"tyres, " + deep.Name, "tyresjson", tyre, deep.Text, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Database->Execute("DELETE FROM table_annunci");
    Database->Execute("INSERT INTO table_annunci (titolo, rif, datavendita) VALUES ('Vecchio', 'Rif.99', '')");
    const size_t asked = dialogs.Count();
    // The good item stands first, so the error must be reported for item 2 and exactly one ad must
    // be inserted.
    const std::string text = "[" + c.first + "," + c.deep + "]";
    if (c.file) ImportFile(c.profile, text);
    else Import(c.profile, text);
    EXPECT_EQ(Ads(), 2);  // the first item and the old ad
    EXPECT_EQ(Status().rfind("Feed incompleto: errore nell'articolo 2", 0), 0u) << Status();
    EXPECT_NE(Status().find("1 annunci inseriti"), std::string::npos) << Status();
    ASSERT_GT(dialogs.Count(), asked);
    EXPECT_NE(dialogs.Texts().back().find("non \xC3\xA8 stato letto per intero"), std::string::npos);
    // The old ad Rif.99 is not in the feed, yet no list of missing ads may appear, because the
    // feed was not read to its end.
    for (QWidget* w : QApplication::topLevelWidgets())
      EXPECT_FALSE(w->isVisible() && qobject_cast<TForm_FullImportResult*>(w));
  }
  // A feed that is one deep value has no item to start from.
  for (const DeepJson& deep : DeepJsonTexts(good)) {
    SCOPED_TRACE(deep.Name);
    // Import cannot be used here: it asserts that the start button is enabled, and this feed must
    // leave it disabled. The steps up to the download are therefore repeated.
    feed = deep.Text;
    UpdateIniFile(SettingsFilePath(), [&](IniFile& ini) {
      ini.WriteString("Generale", "profiloimport", "jsonfeed");
      ini.WriteString("Generale", "feed", server.base_url() + "/feed");
    });
    if (window) window->close();
    window = new TForm_ImportaCSV();
    window->CaricaImpostazioni();
    window->AbilitaPulsantiCSV();
    window->show();
    const size_t asked = dialogs.Count();
    window->BtScarica->click();
    for (int i = 0; i < 1000 && !window->BtScarica->isEnabled(); ++i) platform::SleepPumping(5);
    platform::ProcessMessages();
    EXPECT_FALSE(window->BtStart->isEnabled());
    EXPECT_EQ(Status(), "Non sono stati trovati prodotti compatibili con questa funzione!");
    EXPECT_GT(dialogs.Count(), asked);
    // The two ads left by the last round of the loop above are still there; nothing was added or
    // removed.
    EXPECT_EQ(Ads(), 2);
  }
}

}  // namespace
