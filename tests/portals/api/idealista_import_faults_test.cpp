// The Idealista import and verify against properties listed twice, ids that are no number,
// properties that carry only a few members, and lists past the size cap.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

#include "exchange/form_importer.h"
#include "idealista_test_support.h"
#include "portals/api/idealista_import.h"

namespace {

using namespace idealista_test;

class IdealistaImportFaultsTest : public IdealistaFixture {
 protected:
  void SetUp() override {
    IdealistaFixture::SetUp();
    SetSettingText("NumeroImportazioni", "5");
    SetSettingChecked("Syncresult", false);
  }
  std::shared_ptr<FakeImporterWindow> Import(bool details = false) {
    auto window = std::make_shared<FakeImporterWindow>();
    ImportRequest request;
    request.UpdateDetails = details;
    request.Group = "Case";
    request.Window = window;
    CallPortalSlot("idealista", &PortalConnector::ImportStart, ConnectorSlot::ImportStart, request);
    EXPECT_TRUE(PumpUntil([&] { return window->ended.load(); }, 20000));
    return window;
  }
  void List(const std::string& properties) {
    api.Answer("GET", "/v1/properties",
               FakeAnswer::Json("{\"message\":\"successful operation\",\"properties\":[" + properties + "]}"));
  }
  static std::string Detail(const std::string& column, const std::string& ad) {
    return KitDatabase::Field("SELECT " + column + " FROM table_appartamenti WHERE idannuncio = ?", {ad});
  }
  static std::string Property(const std::string& id_json, const std::string& street = "Via Nuova") {
    return "{\"propertyId\":" + id_json +
           ",\"contactId\":555,\"state\":\"active\",\"type\":\"flat\",\"address\":{\"streetName\":\"" + street +
           "\",\"streetNumber\":\"9\",\"postalCode\":\"\"},\"features\":{\"areaConstructed\":40,\"rooms\":1,"
           "\"bathroomNumber\":1},\"operation\":{\"price\":99000,\"type\":\"rent\"},\"descriptions\":[]}";
  }
  TForm_Status* LastPanel() {
    for (auto it = OpenStatusForms.rbegin(); it != OpenStatusForms.rend(); ++it)
      if (!it->isNull()) return *it;
    return nullptr;
  }
  void Verify() {
    VerifyRequest request;
    request.Silent = true;
    ASSERT_TRUE(CallPortalSlot("idealista", &PortalConnector::VerifyAll, ConnectorSlot::VerifyAll, request));
    ASSERT_TRUE(PumpUntil(
        [&] {
          TForm_Status* p = LastPanel();
          return p != nullptr && p->StatusEliminazioni->text() != "Dettagli : Inattivo" &&
                 p->Status->text().startsWith("Status : ") &&
                 (p->StatusEliminazioni->text() == "Dettagli : Completato" ||
                  p->StatusEliminazioni->text() == "Dettagli : Errore");
        },
        10000));
  }
};

// The same property listed many times over, on one page and on two, by five imports side by
// side, becomes one ad.
TEST_F(IdealistaImportFaultsTest, APropertyListedTwiceBecomesOneAd) {
  std::string one_page;
  for (int i = 0; i < 12; ++i) one_page += (i ? "," : "") + Property("9100") + "," + Property("\"9101\"");
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    Database->Execute("DELETE FROM table_idealista_annunci WHERE adid IN ('9100', '9101')");
    List(one_page);
    Import();
    EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_idealista_annunci WHERE adid = '9100'"), "1");
    EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_idealista_annunci WHERE adid = '9101'"), "1");
  }
  Database->Execute("DELETE FROM table_idealista_annunci WHERE adid IN ('9100', '9101')");
  api.AnswerSequence("GET", "/v1/properties",
                     {FakeAnswer::Json("{\"message\":\"successful operation\",\"properties\":[" + Property("9100") +
                                       "],\"page\":{\"number\":1,\"total\":2}}"),
                      FakeAnswer::Json("{\"message\":\"successful operation\",\"properties\":[" + Property("9100") +
                                       "],\"page\":{\"number\":2,\"total\":2}}")});
  Import();
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_idealista_annunci WHERE adid = '9100'"), "1");
}

// An id that is not a whole number names no property: nothing stored is overwritten, nothing added.
TEST_F(IdealistaImportFaultsTest, AnIdThatIsNoWholeNumberIsRefused) {
  SetPublished(flat, "9100");
  const std::string ads = KitDatabase::Field("SELECT COUNT(*) FROM table_annunci");
  List(Property("\"9100abc\"", "Via Altrui") + "," + Property("9100.5", "Via Altrui") + "," +
       Property("\" 9100x\"", "Via Altrui") + "," + Property("-9100", "Via Altrui"));
  auto window = Import(true);
  EXPECT_EQ(Detail("indirizzo", flat), "Via Roma");
  EXPECT_EQ(Detail("superficie", flat), "85");
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_annunci"), ads);
  EXPECT_NE(window->end_text.find("Aggiunti 0 annunci"), std::string::npos) << window->end_text;
}

// "Aggiorna dettagli" with a property that carries only its id, state and type keeps every
// detail stored; what a property does carry is written.
TEST_F(IdealistaImportFaultsTest, AMemberTheAnswerLacksKeepsTheStoredValue) {
  SetPublished(flat, "9100");
  Database->Execute("UPDATE table_appartamenti SET piano = '6 - 2', mqutilizzabili = '70' WHERE idannuncio = ?",
                    {flat});
  const std::vector<std::string> columns = {"vendesi",  "superficie", "locali",   "piano",     "bagni",
                                            "classe",   "parcheggio", "optional", "condizioni", "indirizzo",
                                            "civico",   "mqutilizzabili"};
  std::map<std::string, std::string> before;
  for (const std::string& c : columns) before[c] = Detail(c, flat);
  List("{\"propertyId\":9100,\"state\":\"inactive\",\"type\":\"flat\"}");
  Import(true);
  for (const std::string& c : columns) EXPECT_EQ(Detail(c, flat), before[c]) << c;
  EXPECT_EQ(Column(flat, "status"), "In revisione o non attivo");

  List("{\"propertyId\":9100,\"state\":\"active\",\"type\":\"flat\",\"address\":{\"streetName\":\"Via Po\"},"
       "\"features\":{\"rooms\":4}}");
  Import(true);
  EXPECT_EQ(Detail("indirizzo", flat), "Via Po");
  EXPECT_EQ(Detail("locali", flat), "4");
  EXPECT_EQ(Detail("optional", flat), "00000000");  // the features object says which flags are set
  for (const char* c : {"superficie", "bagni", "civico", "piano", "mqutilizzabili", "vendesi", "classe"})
    EXPECT_EQ(Detail(c, flat), before[c]) << c;
}

// A verify whose list holds an entry without its id marks the listed ads and leaves every other
// ad as it was: that entry may be any of them.
TEST_F(IdealistaImportFaultsTest, AVerifyEntryWithoutAnIdDecidesNothing) {
  const std::string other = db.AddAd("7 - Appartamenti", "Trilocale", "150000").Id;
  SetPublished(flat, "101");
  SetPublished(other, "102");
  const std::string warning =
      "L'elenco di Idealista contiene immobili senza un id valido: gli annunci non trovati nell'elenco non sono "
      "stati segnati come non attivi.";
  size_t warned = 0;
  for (const std::string& entry : {std::string("{\"propertyId\":\"\",\"state\":\"active\"}"),
                                   std::string("{\"propertyId\":\"102x\",\"state\":\"active\"}"),
                                   std::string("{\"propertyId\":null,\"state\":\"active\"}")}) {
    SCOPED_TRACE(entry);
    SetPublished(flat, "101");
    Database->Execute("UPDATE table_idealista_annunci SET status = 'Attivo 01/01/2024 10.00.00', "
                      "datapubblicazione = '2024-01-01 10:00:00' WHERE idannuncio = ?",
                      {other});
    List("{\"propertyId\":101,\"state\":\"active\"}," + entry);
    Verify();
    EXPECT_EQ(Column(other, "status"), "Attivo 01/01/2024 10.00.00");
    EXPECT_EQ(Column(other, "datapubblicazione"), "2024-01-01 10:00:00");
    EXPECT_EQ(Column(flat, "status").rfind("Attivo ", 0), 0u);
    EXPECT_NE(Column(flat, "status"), "Attivo 01/01/2024 10.00.00");
    const std::vector<std::string> texts = dialogs.Texts();
    EXPECT_EQ(static_cast<size_t>(std::count(texts.begin(), texts.end(), warning)), ++warned);
  }
}

// A list past the size cap says so, for the import and for the verify; nothing changes.
TEST_F(IdealistaImportFaultsTest, AListPastTheSizeCapSaysItWasTooLarge) {
  IdealistaTiming().RequestTimeoutSeconds = 120;  // a large answer from the fake, on a loaded machine
  SetPublished(flat, "101");
  std::string huge = "{\"message\":\"successful operation\",\"properties\":[" + Property("101") + "],\"pad\":\"";
  huge += std::string(33u * 1024u * 1024u, 'x') + "\"}";
  api.Answer("GET", "/v1/properties", FakeAnswer::Json(huge));
  auto window = Import(true);
  EXPECT_EQ(window->end_text,
            "Status : La risposta di Idealista è troppo grande: l'elenco degli annunci non è stato letto.");
  EXPECT_TRUE(window->failed);
  EXPECT_EQ(Detail("superficie", flat), "85");

  Verify();
  EXPECT_TRUE(dialogs.WasAsked("La risposta di Idealista è troppo grande: l'elenco degli annunci non è stato letto."));
  EXPECT_EQ(Column(flat, "status"), "Attivo 01/01/2024 10.00.00");
}

// The window's rows: each property's row shows its title and leaves the list when done.
TEST_F(IdealistaImportFaultsTest, EachPropertyRowShowsItsTitleAndLeavesWhenDone) {
  List(Property("9200") + "," + Property("9201"));
  auto window = Import();
  std::lock_guard<std::mutex> lock(window->mutex);
  ASSERT_EQ(window->rows.size(), 2u);
  for (const auto& [caption, state] : window->rows) {
    EXPECT_EQ(caption.rfind("Appartamento a ", 0), 0u) << caption;
    EXPECT_EQ(state, "Completato");
  }
  std::vector<int> removed = window->removed;
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<int>{0, 1}));
}

// The real window: after a failed property list Start is enabled again and Stop disabled, and
// the window does not count down to its close.
TEST_F(IdealistaImportFaultsTest, AFailedListLeavesStartEnabledInTheWindow) {
  api.Answer("GET", "/v1/properties", FakeAnswer::Json("{\"error\":\"bad\"}", 500));
  QPointer<TForm_Importer> window = OpenImporterFullRun("idealista");
  ASSERT_TRUE(window);
  window->BtStartButton->click();
  ASSERT_TRUE(PumpUntil([&] { return window && window->BtStartButton->isEnabled(); }, 15000));
  EXPECT_TRUE(window->BtStart->isEnabled());
  EXPECT_FALSE(window->BtStop->isEnabled());
  EXPECT_FALSE(window->BtStopButton->isEnabled());
  EXPECT_FALSE(window->Chiusura->isVisible());
  EXPECT_EQ(window->Avanzamento->text().toStdString().rfind("Status : Errore nella lettura degli annunci", 0), 0u)
      << window->Avanzamento->text().toStdString();
  window->close();
  PumpPending();
}

}  // namespace

namespace {

// The verify sends the main list back to its first page, and reloads it while it shows Idealista.
TEST_F(IdealistaImportFaultsTest, TheVerifySendsTheListBackToPageOne) {
  SetPublished(flat, "101");
  std::vector<int> pages;
  MainWindowService().SetListaPage = [&](int page) { pages.push_back(page); };
  List("{\"propertyId\":101,\"state\":\"active\"}");
  const int reloads_before = reloads;
  Verify();
  EXPECT_EQ(pages, std::vector<int>{1});
  EXPECT_EQ(reloads, reloads_before + 1);
}

}  // namespace
