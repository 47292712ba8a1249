// The ad fields, the requests and the answers of the own web site's script.
#include <gtest/gtest.h>

#include <atomic>

#include "portals/api/sitoweb_protocol.h"
#include "support/fake_http_server.h"
#include "sitoweb_test_support.h"

namespace {

using namespace sitoweb_test;

// Runs the field builder against real database files in a temporary folder. Each test inserts an
// ad with Ad(), adds a detail row where it needs one, and compares the complete list that Lines()
// returns, so a missing, extra or reordered line fails the test.
class SitoWebFieldsTest : public ::testing::Test {
 protected:
  // Title and reference are derived from the id, so expected lines follow from it: id 9 gives
  // "Titolo 9" and "RIF9". The category code sits at the start of type, as in "2 - Auto".
  void Ad(const std::string& id, const std::string& type, const std::string& text = "Testo",
          const std::string& price = "900") {
    Database->Execute("INSERT INTO table_annunci (id, titolo, testo, type, prezzo, rif) VALUES (?, ?, ?, ?, ?, ?)",
                      {id, "Titolo " + id, text, type, price, "RIF" + id});
  }
  std::vector<std::string> Lines(const std::string& id) { return SitoWebBuildAdFields(*Database, id).Lines; }

  // Must stay above databases, which is built from it: members are built in declaration order and
  // destroyed in reverse, so the folder outlives the databases that use it.
  TempDataFolder folder;
  TestDatabases databases{folder};
};

TEST_F(SitoWebFieldsTest, CarSendsTheCommonLinesThenTheCarCodesInOrder) {
  // The text mixes the three kinds of line break. CR LF counts as one break, and each break is
  // expected as a literal backslash and n, which keeps the description on one line. The price
  // "100-100" is expected as 100, the part before the dash.
  Ad("1", "2 - Auto", "Prima riga\r\nseconda\rterza\nquarta", "100-100");
  // Coded columns hold "code - label" and only the code goes out: '345 - Panda' becomes
  // modello=345 and '04 - Aprile' becomes mese=04 with its zero kept. Columns without a label,
  // such as km, go out unchanged.
  Database->Execute(
      "INSERT INTO table_auto (idannuncio, marca, modello, carburante, colore, tipologia, porte, classeemissioni, anno, "
      "mese, status, posti, cambio, km, cv, kw) VALUES ('1', '12 - Fiat', '345 - Panda', '1 - Benzina', '3 - Rosso', "
      "'1 - Utilitaria', '2 - Porte 4/5', '6 - Euro 6', '2019', '04 - Aprile', '2 - Usato', '4 - Posti 5', "
      "'1 - Manuale', '45000', '69', '51')");
  EXPECT_EQ(Lines("1"), (std::vector<std::string>{
                            "titolo=Titolo 1", "descrizione=Prima riga\\nseconda\\nterza\\nquarta", "prezzo=100",
                            "rif=RIF1", "veicolo=auto", "marca=12", "modello=345", "carburante=1", "colore=3",
                            "tipologia=1", "porte=2", "classeemissioni=6", "anno=2019", "mese=04", "status=2",
                            "posti=4", "cambio=1", "km=45000", "cv=69", "kw=51"}));
}

// Each case gives ad 9 a category and perhaps a detail row. The expected list is the four common
// lines followed by the lines in extra, so a category without lines of its own expects just the
// common ones.
TEST_F(SitoWebFieldsTest, CategoryLinesByCode) {
  struct Case {
    std::string type;
    std::string detail;  // statement for ad "9", or ""
    std::vector<std::string> extra;
  };
  // Codes 34 and 4 share table_generico, where additional is the km, additional2 the month and
  // additional3 the year; only veicolo differs. The motorcycle lines carry rif a second time. For
  // spare parts, condition 40 is kept, while a missing row or the code 70 falls back to 20. A row
  // with an empty tipologia still sends an empty subcategoria, but without a row that line is left
  // out.
  const std::vector<Case> cases = {
      {"2 - Auto", "", {}},  // no table_auto row: the common lines only
      {"34 - Caravan e Camper",
       "INSERT INTO table_generico (idannuncio, status, additional, additional2, additional3) VALUES "
       "('9', '1 - Nuovo', '12000', '05 - Maggio', '2018')",
       {"veicolo=camper", "km=12000", "status=1", "anno=2018", "mese=05"}},
      {"4 - Veicoli commerciali",
       "INSERT INTO table_generico (idannuncio, status, additional, additional2, additional3) VALUES "
       "('9', '2 - Usato', '80000', '11 - Novembre', '2015')",
       {"veicolo=Veicolo commerciale", "km=80000", "status=2", "anno=2015", "mese=11"}},
      {"3 - Moto",
       "INSERT INTO table_moto (idannuncio, marca, modello, anno, mese, status, km) VALUES "
       "('9', '7 - Honda', '70 - CB500', '2020', '06 - Giugno', '2 - Usato', '9000')",
       {"veicolo=moto", "marca=7", "modello=70", "anno=2020", "mese=06", "rif=RIF9", "status=2", "km=9000"}},
      {"5 - Ricambi auto",
       "INSERT INTO table_ricambiauto (idannuncio, condizioni, tipologia) VALUES ('9', '40 - Usato', "
       "'20 - Pneumatici e Cerchioni per Auto')",
       {"categoria=ricambi", "subcategoria=pneumatici", "ricambio_stato=40"}},
      {"5 - Ricambi auto", "", {"categoria=ricambi", "ricambio_stato=20"}},
      {"5 - Ricambi auto",
       "INSERT INTO table_ricambiauto (idannuncio, condizioni, tipologia) VALUES ('9', '70 - Altro', '')",
       {"categoria=ricambi", "subcategoria=", "ricambio_stato=20"}},
      {"7 - Appartamenti", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " / " + c.detail);
    // Ad 9 is inserted again on every pass, so the ad and the detail rows of the previous case
    // must go first; a leftover row would add its lines to the next case.
    Database->Execute("DELETE FROM table_annunci");
    for (const char* t : {"table_auto", "table_moto", "table_generico", "table_ricambiauto"})
      Database->Execute(std::string("DELETE FROM ") + t);
    Ad("9", c.type);
    if (!c.detail.empty()) Database->Execute(c.detail);
    std::vector<std::string> expected = {"titolo=Titolo 9", "descrizione=Testo", "prezzo=900", "rif=RIF9"};
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(Lines("9"), expected);
  }
}

// Two rows exist for the same ad and the one inserted last decides: 30 instead of 10, ricambi
// instead of pneumatici. The values '20' and '30' have no label, which shows that a bare code is
// read like "code - label".
TEST_F(SitoWebFieldsTest, NewestSparePartRowCountsAndMissingAdGivesNothing) {
  Ad("5", "5 - Ricambi auto");
  Database->Execute("INSERT INTO table_ricambiauto (idannuncio, condizioni, tipologia) VALUES ('5', '10 - Nuovo', '20')");
  Database->Execute("INSERT INTO table_ricambiauto (idannuncio, condizioni, tipologia) VALUES ('5', '30', '10 - Ricambi')");
  const std::vector<std::string> lines = Lines("5");
  // The first four lines are titolo, descrizione, prezzo and rif, checked elsewhere; the
  // comparison starts at the fifth.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()),
            (std::vector<std::string>{"categoria=ricambi", "subcategoria=ricambi", "ricambio_stato=30"}));

  // An unknown ad is reported through Found and not just by an empty list, so a caller can tell it
  // from an ad that exists.
  SitoWebAdFields missing = SitoWebBuildAdFields(*Database, "404");
  EXPECT_FALSE(missing.Found);
  EXPECT_TRUE(missing.Lines.empty());
}

// The fragment carries its own trailing comma, and without ids it is an empty text instead of an
// empty array.
TEST(SitoWebRequests, ImageJsonFragment) {
  EXPECT_EQ(SitoWebImageJson({}), "");
  EXPECT_EQ(SitoWebImageJson({"a1"}), "\"images\": [{\"id\": \"a1\"}],");
  EXPECT_EQ(SitoWebImageJson({"a1", "b2", "c3"}), "\"images\": [{\"id\": \"a1\"},{\"id\": \"b2\"},{\"id\": \"c3\"}],");
}

TEST(SitoWebRequests, FieldsInTheirOrder) {
  // The title value holds a second equals sign on purpose: a line is split at the first one, so
  // "titolo=T=1" must give the value "T=1".
  const std::vector<std::string> lines = {"titolo=T=1", "descrizione=D"};
  // The second argument selects an update, which puts idannuncio last. The fourth selects images:
  // imagejson is then sent even when its text is empty, and is absent when the flag is false.
  EXPECT_EQ(Names(SitoWebListingFields("p", false, lines, true, "", "")),
            (std::vector<std::string>{"pass", "action", "titolo", "descrizione", "imagejson"}));
  EXPECT_EQ(FieldOf(SitoWebListingFields("p", false, lines, true, "", ""), "titolo"), "T=1");
  EXPECT_EQ(Names(SitoWebListingFields("p", true, lines, false, "", "L7")),
            (std::vector<std::string>{"pass", "action", "titolo", "descrizione", "idannuncio"}));
  EXPECT_EQ(Names(SitoWebListingFields("p", true, lines, true, "x", "L7")),
            (std::vector<std::string>{"pass", "action", "titolo", "descrizione", "imagejson", "idannuncio"}));
  // The list request names action before pass, while the delete and image requests name pass
  // first; the expected lists pin down that order.
  EXPECT_EQ(SitoWebListFields("p"), (platform::HeaderList{{"action", "list"}, {"pass", "p"}}));
  EXPECT_EQ(SitoWebDeleteFields("p", "L7"), (platform::HeaderList{{"pass", "p"}, {"action", "delete"}, {"listingID", "L7"}}));
  EXPECT_EQ(SitoWebNewImageFields("p", "QUJD"),
            (platform::HeaderList{{"pass", "p"}, {"action", "newimage"}, {"dataimage", "QUJD"}}));
}

TEST(SitoWebAnswers, ImageAndListingAnswers) {
  EXPECT_TRUE(SitoWebImageRefused("{\"error\":\"troppo grande\"}"));
  EXPECT_FALSE(SitoWebImageRefused("img_17"));
  // The image answer is the bare id, so white space around it is cut. Anything that cannot be such
  // an id gives no value: blank text, markup, an inner space, a quote, or 300 characters.
  EXPECT_EQ(SitoWebImageId(" img_17\r\n").value_or("?"), "img_17");
  for (const std::string& bad : std::vector<std::string>{"", "   ", "<html>errore</html>", "a b", "x\"y",
                                                         std::string(300, 'a')})
    EXPECT_FALSE(SitoWebImageId(bad).has_value()) << bad;

  EXPECT_TRUE(SitoWebListingRefused("{\"errors\":{\"titolo\":\"vuoto\"}}"));
  // An id counts when it is a JSON string: the number 55 is refused here, although the list parser
  // below accepts numeric ids. Spaces and line breaks around the colon make no difference.
  EXPECT_TRUE(SitoWebListingHasId("{\"id\":\"55\"}"));
  EXPECT_FALSE(SitoWebListingHasId("{\"id\": 55}"));
  EXPECT_TRUE(SitoWebListingHasId("{\n  \"status\" : \"ok\",\n  \"id\" : \"55\"\n}"));
  EXPECT_EQ(SitoWebListingId("{\"ok\":1,\"id\":\"55\",\"x\":\"y\"}"), "55");
  // The answer is cut off inside the id, so it is not valid JSON, yet the text up to the end is
  // still returned.
  EXPECT_EQ(SitoWebListingId("{\"id\":\"56"), "56");
  EXPECT_EQ(SitoWebListingId("{\"id\":\"\"}"), "");
  EXPECT_EQ(SitoWebListingId("nothing"), "");
  // A JSON answer is read as JSON: its escapes are undone.
  EXPECT_EQ(SitoWebListingId("{\"id\":\"L\\/7\"}"), "L/7");
  EXPECT_EQ(SitoWebDeleteMessage("{\"result\":\"ko\",\"message\":\"Annuncio \\\"7\\\" inesistente\"}"),
            "Annuncio \"7\" inesistente");
}

TEST(SitoWebAnswers, ListAnswer) {
  // Two of the four entries survive. L3 has no date and L4 has just a year, so both are dropped.
  // The number 7 becomes the text "7", and a date loses its T, fraction and Z to become
  // "2024-05-03 14:07:09".
  auto listings = SitoWebParseListings(
      "{\"listings\":[{\"id\":\"L1\",\"title\":\"a\",\"createdAt\":\"2024-05-03T14:07:09.123Z\"},"
      "{\"id\":7,\"createdAt\":\"2023-12-31 23:59:58\"},{\"id\":\"L3\"},{\"id\":\"L4\",\"createdAt\":\"2024\"}]}");
  ASSERT_TRUE(listings.has_value());
  ASSERT_EQ(listings->size(), 2u);
  EXPECT_EQ((*listings)[0].Id, "L1");
  EXPECT_EQ((*listings)[0].CreatedAt, "2024-05-03 14:07:09");
  EXPECT_EQ((*listings)[1].Id, "7");
  EXPECT_EQ((*listings)[1].CreatedAt, "2023-12-31 23:59:58");

  // Text printed before the JSON is skipped. An empty array is a valid answer, with a value of
  // size zero, whereas the answers below give no value at all; callers need this difference to
  // tell an empty site from a failed request.
  EXPECT_TRUE(SitoWebParseListings("Notice: x\n{\"listings\":[]}").has_value());
  for (const char* bad : {"", "<html>errore</html>", "{\"items\":[]}", "{\"listings\":5}", "{\"listings\":[{\"id\":"})
    EXPECT_FALSE(SitoWebParseListings(bad).has_value()) << bad;
}

TEST(SitoWebAnswers, DeleteAnswer) {
  EXPECT_TRUE(SitoWebDeleteOk("{\"result\":\"ok\"}"));
  EXPECT_TRUE(SitoWebDeleteOk("{\"result\": \"ok\"}"));
  // The result must equal ok, so a value that merely starts with it is refused.
  EXPECT_FALSE(SitoWebDeleteOk("{\"result\":\"okay\"}"));
  EXPECT_FALSE(SitoWebDeleteOk("garbage"));
  EXPECT_EQ(SitoWebDeleteMessage("{\"result\":\"ko\",\"message\":\"Annuncio inesistente\"}"), "Annuncio inesistente");
  // A message cut off before its closing quote is still returned as far as it goes.
  EXPECT_EQ(SitoWebDeleteMessage("{\"message\":\"tronco"), "tronco");
  EXPECT_EQ(SitoWebDeleteMessage(""), "");
}

// The scheme may be in any letter case and https is accepted for any host, while http passes for a
// loopback address, with or without a port.
TEST(SitoWebAddress, OnlyProtectedOrLocalAddressesGetThePassword) {
  for (const char* ok : {"https://www.miosito.it/api.php", "HTTPS://miosito.it", "http://127.0.0.1/x.php",
                         "http://127.0.0.1:8080/x.php"})
    EXPECT_TRUE(SitoWebAddressAllowed(ok)) << ok;
  for (const char* bad : {"", "http://www.miosito.it/api.php", "ftp://miosito.it", "http://127.0.0.1.evil.it/x",
                          "https://", "www.miosito.it", "http://127.0.0.1:80@127.0.0.2:18773/x"})
    EXPECT_FALSE(SitoWebAddressAllowed(bad)) << bad;
}

TEST(SitoWebAnswers, HeadHidesThePassword) {
  // The password is masked as a whole although it contains an ampersand. CR and LF each become one
  // space, hence the two spaces before "line". The result is cut to 200 characters.
  EXPECT_EQ(SitoWebAnswerHead("pass=ab&c wrong\r\nline", "ab&c"), "pass=*** wrong  line");
  EXPECT_EQ(SitoWebAnswerHead(std::string(500, 'x'), "").size(), 200u);
}

class SitoWebClientTest : public SitoWebFixture {};

TEST_F(SitoWebClientTest, PlainHttpAddressIsRefusedBeforeSending) {
  SitoWebClient client("http://www.miosito.it/api.php", kPassword, kTimeoutMs);
  SitoWebAnswer answer = client.Send("list", SitoWebListFields(kPassword));
  EXPECT_FALSE(answer.Ok());
  EXPECT_EQ(answer.Error, kSitoWebInsecureAddressText);
  EXPECT_FALSE(LogHoldsPassword());
}

TEST_F(SitoWebClientTest, RedirectToPlainHttpIsNotFollowed) {
  // A 307 asks the client to repeat the same post, password included, at the new address. The
  // single recorded request is the first one; the error text shows that the client stopped at the
  // redirect.
  site.Script("list", {{307, "", 0, "http://www.altrosito.it/script.php"}});
  SitoWebClient client(site.url(), kPassword, kTimeoutMs);
  SitoWebAnswer answer = client.Send("list", SitoWebListFields(kPassword));
  EXPECT_FALSE(answer.Ok());
  EXPECT_EQ(answer.Error, kSitoWebInsecureAddressText);
  EXPECT_EQ(site.Requests().size(), 1u);
}

// A real server on 127.0.0.2 behind user information that names 127.0.0.1: it gets nothing,
// neither as the address nor through a redirect.
TEST_F(SitoWebClientTest, UserInformationNamingThisPcSendsNoPasswordElsewhere) {
  FakeHttpServer other("127.0.0.2");
  // Atomic because the handler runs on a thread of the server while the test reads the counter.
  std::atomic<int> reached{0};
  other.server().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++reached;
    res.set_content("{\"listings\":[]}", "application/json");
  });
  other.Start();
  const std::string trick = "http://127.0.0.1:80@127.0.0.2:" + std::to_string(other.port()) + "/x";
  SitoWebClient client(trick, kPassword, kTimeoutMs);
  SitoWebAnswer answer = client.Send("list", SitoWebListFields(kPassword));
  EXPECT_EQ(answer.Error, kSitoWebInsecureAddressText);
  site.Script("list", {{307, "", 0, trick}});
  SitoWebClient redirected(site.url(), kPassword, kTimeoutMs);
  answer = redirected.Send("list", SitoWebListFields(kPassword));
  EXPECT_EQ(answer.Error, kSitoWebInsecureAddressText);
  EXPECT_EQ(reached, 0);
  // The same server is reached when named plainly as a loopback address.
  SitoWebClient plain(other.base_url() + "/x", kPassword, kTimeoutMs);
  // This proves that the other server does answer, so the zero above means nothing was sent and
  // not that the server was down.
  EXPECT_TRUE(plain.Send("list", SitoWebListFields(kPassword)).Ok());
  EXPECT_EQ(reached, 1);
}

TEST_F(SitoWebClientTest, RedirectWithinAllowedAddressesRepeatsThePost) {
  // A 308 also keeps the method and the body. The new address leads to the same route, and the
  // repeated post has the same action, so it draws the second scripted reply.
  site.Script("list", {{308, "", 0, site.url() + "?moved=1"}, {200, "{\"listings\":[]}"}});
  SitoWebClient client(site.url(), kPassword, kTimeoutMs);
  SitoWebAnswer answer = client.Send("list", SitoWebListFields(kPassword));
  EXPECT_TRUE(answer.Ok()) << answer.Error;
  EXPECT_EQ(answer.Body, "{\"listings\":[]}");
  ASSERT_EQ(site.Requests().size(), 2u);
  EXPECT_EQ(FieldOf(site.Requests()[1].fields, "pass"), kPassword);
}

TEST_F(SitoWebClientTest, FailuresAreFailures) {
  struct Case {
    const char* name;
    Reply reply;
    bool closed = false;
  };
  // The time-out case sends a valid body after 2500 ms, beyond the 1000 ms limit of the client, so
  // it fails for its delay alone. The last case leaves the reply unused because nothing listens at
  // its address.
  const std::vector<Case> cases = {
      {"error answer", {500, "Internal Server Error"}},
      {"time-out", {200, "{\"listings\":[]}", kSlowReplyMs}},
      {"dropped connection", Reply::Dropped()},
      {"refused connection", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site.Script("list", {c.reply});
    SitoWebClient client(c.closed ? ClosedAddress() : site.url(), kPassword, kTimeoutMs);
    SitoWebAnswer answer = client.Send("list", SitoWebListFields(kPassword));
    EXPECT_FALSE(answer.Ok());
    EXPECT_FALSE(answer.Error.empty());
  }
  EXPECT_FALSE(LogHoldsPassword());
}

}  // namespace
