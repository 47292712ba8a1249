/*
 * Checks how a vehicle version is looked up in the portal's catalogue and how its data become
 * editor items. The first tests hand JSON text straight to the parsing functions; the fixture
 * tests run a whole TRecuperaDatiAuto against a fake site. Such a run reads the profile and new-ad
 * pages, posts for the versions list, joins the chosen code with its start date, posts again for
 * that version's data and passes the result to the editor services. The fixture replaces those
 * services with callbacks that record into vectors, so an empty vector means the editor was not
 * touched.
 */
#include <QWidget>

#include <string>

#include "portals/vehicles/multigestionale_fixture.h"
#include "portals/vehicles/multigestionale_catalogue.h"
#include "publishing/connector_table.h"
#include "publishing/services.h"
#include "support/bad_answers.h"
#include "support/crafted_jpeg.h"

namespace {

// Builds one element of the versions array; the caller adds brackets and commas. The arguments go
// in unescaped, so they must not hold quotes or backslashes.
std::string Version(const std::string& code, const std::string& start) {
  return "{\"codall\":\"" + code + "\",\"desc\":\"x\",\"iniimm\":\"" + start + "\"}";
}

// Each value carries an edge case: powers with decimals, a padded seat count, a body code between
// blanks, a repeated option, and an option 12 that is also part of 112. The fixture serves the
// same text, so the parsing test and the full lookup expect the same items.
const char* kVersionData =
    "{\"potkwx\":\"85.5\",\"potcvx\":\"116.0\",\"numpor\":\"7\",\"numpos\":\"05\",\"tipcar\":\" SW \","
    "\"optionals\":[{\"codqrn\":\"112\",\"x\":1},{\"codqrn\":\"12\"},{\"codqrn\":\"112\"},{\"codqrn\":\"ABS\"}]}";

TEST(MgmCatalogueRead, TheThirdVersionNeedsThreePassesAndJoinsItsStart) {
  const std::string answer = "[" + Version("111", "201801") + "," + Version("222", "201802") + "," +
                             Version("333", "201903") + "]";
  std::string full;
  ASSERT_TRUE(MgmFindCatalogueVersion(answer, "333", full));
  // The full code is the version code followed directly by its start date: 333 and 201903 give
  // 333201903.
  EXPECT_EQ(full, "333201903");
  // The start date before the code in each entry.
  ASSERT_TRUE(MgmFindCatalogueVersion("[{\"iniimm\":\"201801\",\"codall\":\"111\"},{\"iniimm\":\"201905\",\"codall\":\"222\"}]",
                                      "222", full));
  EXPECT_EQ(full, "222201905");
  // Only the return value counts here, because full still holds the result of the lookup before.
  EXPECT_FALSE(MgmFindCatalogueVersion(answer, "444", full));
  EXPECT_FALSE(MgmFindCatalogueVersion("", "111", full));
}

// Appends whole pieces until at least the asked size is reached, so the result may run over by
// less than one piece: "ab" with 3 bytes gives "abab". The piece must not be empty, or the loop
// would never end.
std::string Repeat(const std::string& piece, size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

TEST(MgmCatalogueRead, CodesThatAreNoTextsMatchNothing) {
  std::string full;
  // The repeated piece opens an object and never closes it, so this is a megabyte of broken JSON.
  // The number 1 in it must not count as the text "1" either.
  EXPECT_FALSE(MgmFindCatalogueVersion("[" + Repeat("{\"codall\":1,", 1 << 20) + "]", "1", full));
  // The first entry has the number 1 and is skipped, although its start date is a text. Had it
  // matched, the result would be 12000 instead of 1201801.
  EXPECT_TRUE(MgmFindCatalogueVersion("[{\"codall\":1,\"iniimm\":\"2000\"}," + Version("1", "201801") + "]", "1", full));
  EXPECT_EQ(full, "1201801");
}

TEST(MgmCatalogueRead, VersionDataBecomesTheEditorItems) {
  const MgmCatalogueData d = MgmReadCatalogueData(kVersionData);
  // Decimals are cut off, not rounded: 85.5 gives 85. The "?" stands in for an unset item, so a
  // missing value shows up as a mismatch instead of an access to an empty optional.
  EXPECT_EQ(d.Kw.value_or("?"), "85");
  EXPECT_EQ(d.Cv.value_or("?"), "116");
  EXPECT_EQ(d.Doors.value_or("?"), "3 - Porte 6/7");
  EXPECT_EQ(d.Seats.value_or("?"), "4 - Posti 5");
  EXPECT_EQ(d.Body.value_or("?"), "3 - Station Wagon");
  // Each code once, compared by whole line: 12 is not a repeat of 112.
  EXPECT_EQ(d.OptionalCodes, "112\r\n12\r\nABS\r\n");
  // Four entries come in, but the second 112 is dropped, and the count follows the list without
  // repeats.
  EXPECT_EQ(d.OptionalCount, 3);
}

TEST(MgmCatalogueRead, ValuesComeFromTheParsedAnswerWhateverItsLayout) {
  // Pretty-printed, keys in another order, and a nested object naming the same keys first.
  const std::string versions =
      "[\n  { \"desc\" : { \"codall\" : \"222\", \"iniimm\" : \"199901\" },\n"
      "    \"iniimm\" : \"201802\", \"codall\" : \"222\" }\n]";
  std::string full;
  // The nested desc object holds the same code with the date 199901. Only keys of the entry itself
  // may count, otherwise the result would be 222199901.
  ASSERT_TRUE(MgmFindCatalogueVersion(versions, "222", full));
  EXPECT_EQ(full, "222201802");
  // Here potkwx and numpor are bare numbers instead of texts and must be read all the same. The
  // power and body inside extra, and the option code nested under x, belong to other objects and
  // are ignored.
  const MgmCatalogueData d = MgmReadCatalogueData(
      "{\n  \"extra\" : { \"potkwx\" : \"10\", \"tipcar\" : \"A\" },\n  \"tipcar\" : \"SW\",\n"
      "  \"potkwx\" : 85.5, \"potcvx\" : \"116\", \"numpor\" : 5, \"numpos\" : \"05\",\n"
      "  \"optionals\" : [ { \"codqrn\" : \"112\" }, { \"x\" : { \"codqrn\" : \"FALSO\" } }, { \"codqrn\" : \"ABS\" } ]\n}");
  EXPECT_EQ(d.Kw.value_or("?"), "85");
  EXPECT_EQ(d.Cv.value_or("?"), "116");
  EXPECT_EQ(d.Doors.value_or("?"), "2 - Porte 4/5");
  EXPECT_EQ(d.Seats.value_or("?"), "4 - Posti 5");
  EXPECT_EQ(d.Body.value_or("?"), "3 - Station Wagon");
  EXPECT_EQ(d.OptionalCodes, "112\r\nABS\r\n");
}

TEST(MgmCatalogueRead, ValuesOutsideTheTablesLeaveTheItemsAlone) {
  // Three ways to have no usable value: an empty text, a code that is in no table, and a key that
  // is absent, as numpos is here. Each must give an unset optional, which tells the editor to keep
  // what it has.
  const MgmCatalogueData d = MgmReadCatalogueData("{\"potcvx\":\"\",\"numpor\":\"9\",\"tipcar\":\"ZZZ\"}");
  EXPECT_FALSE(d.Cv.has_value());
  EXPECT_FALSE(d.Doors.has_value());
  EXPECT_FALSE(d.Seats.has_value());
  EXPECT_FALSE(d.Body.has_value());
  EXPECT_EQ(d.OptionalCount, 0);
}

// Runs complete lookups against the fake site with a real widget as the editor. SetUp scripts a
// lookup that succeeds, and a test then replaces just the answer it is about.
class MgmCatalogueTest : public MgmSiteTest {
 protected:
  std::vector<CatalogueFields> fields;
  std::vector<std::string> problems;
  // Every switch of the button is kept in order, so the last entry is the state the user is left
  // with.
  std::vector<bool> recupera_enabled;
  // Owned by the fixture and freed in TearDown. A test that deletes it earlier must set the
  // pointer to null.
  QWidget* editor = new QWidget();

  void SetUp() override {
    MgmSiteTest::SetUp();
    // The editor services are shared by the whole program, so leftovers of another test are wiped
    // before the recording callbacks go in. These hold this and must not outlive the fixture.
    EditorService() = EditorServices{};
    EditorService().FillCatalogueData = [this](QWidget*, const CatalogueFields& data) { fields.push_back(data); };
    EditorService().ShowLookupProblem = [this](QWidget*, const std::string& t) { problems.push_back(t); };
    EditorService().EnableRecuperaDati = [this](QWidget*, bool on) { recupera_enabled.push_back(on); };
    site.Answer("GET", "/app/profilo/", {200, kMgmProfilePage});
    site.Answer("GET", "/app/annunci/nuovo/auto/", {200, "<input id=\"ts\" value=\"tok42\">"});
    site.Answer("POST", "/ads/data/versions/",
                {200, "[" + Version("111", "201801") + "," + Version("222", "201802") + "]"});
    site.Answer("POST", "/ads/data/version/", {200, kVersionData});
  }
  void TearDown() override {
    // Cleared first, so that no callback can reach the editor or the fixture's vectors once they
    // are gone.
    EditorService() = EditorServices{};
    delete editor;
    MgmSiteTest::TearDown();
  }
  // An item of the last catalogue data the editor got ("<unset>": its value is left alone).
  std::string Item(std::optional<std::string> CatalogueFields::*item) const {
    // The empty check has to come first, since back() on an empty vector is undefined.
    if (fields.empty() || !(fields.back().*item)) return "<unset>";
    return *(fields.back().*item);
  }
  // The codes are a plain string rather than an optional, so "<unset>" can only mean that no data
  // arrived at all.
  std::string OptionalCodes() const { return fields.empty() ? "<unset>" : fields.back().OptionalCodes; }
  // Builds the lookup without starting it, which lets a test change the site's answers first. The
  // editor pointer is taken as it is at this moment.
  std::shared_ptr<TRecuperaDatiAuto> Lookup(const std::string& version) {
    auto t = std::make_shared<TRecuperaDatiAuto>();
    t->BrandCode = "000123";
    t->ModelCode = "000456";
    t->VersionCode = version;
    t->RegistrationYear = "2019";
    t->RegistrationMonth = "03";
    t->FuelCode = "D";
    t->Editor = editor;
    return t;
  }
};

TEST_F(MgmCatalogueTest, TheChosenVersionFillsTheEditor) {
  auto t = Lookup("222");
  t->Start();
  ASSERT_TRUE(t->WaitFor(20000));
  const auto posts = site.RequestsTo("POST", "/ads/data/version/");
  ASSERT_EQ(posts.size(), 1u);
  const auto& form = posts[0].FormFields;
  EXPECT_EQ(form.find("auto_codice_infocar")->second, "222201802");
  EXPECT_EQ(form.find("customer_code")->second, "4711");
  // The token is the value of the ts input on the new-ad page, so that page must have been read
  // before this post.
  EXPECT_EQ(form.find("ts")->second, "tok42");
  EXPECT_EQ(form.find("auto_modello_codice_infocar")->second, "000456");
  EXPECT_EQ(MgmCustomerCode(), "");  // the shared code is left alone
  ASSERT_EQ(fields.size(), 1u);
  const CatalogueFields& f = fields[0];
  EXPECT_EQ(f.Kw, "85");
  EXPECT_EQ(f.Cv, "116");
  EXPECT_EQ(f.Doors, "3 - Porte 6/7");
  EXPECT_EQ(f.Seats, "4 - Posti 5");
  EXPECT_EQ(f.Body, "3 - Station Wagon");
  EXPECT_EQ(f.OptionalCodes, "112\r\n12\r\nABS\r\n");
  ASSERT_FALSE(recupera_enabled.empty());
  // After a successful fill the button has to end up enabled again.
  EXPECT_TRUE(recupera_enabled.back());
}

TEST_F(MgmCatalogueTest, NumbersOutOfRangeLeaveTheirItemAndTheRestIsFilled) {
  struct Case {
    const char* name;
    std::string kw, cv;           // as the answer gives them
    std::string shown_kw, shown_cv;  // what the editor gets
  };
  // An unreadable or too large Cv leaves its item alone, while an unreadable Kw sets it to an
  // empty text; hence "<unset>" in one column and "" in the other. 4294967296 is 2 to the power
  // 32, the first value that no longer fits in 32 bits, and x10 is read as hexadecimal, giving 16.
  const std::vector<Case> cases = {
      {"power of 20 digits", "85", "99999999999999999999", "85", "<unset>"},
      {"power past 32 bits", "85", "4294967296.0", "85", "<unset>"},
      {"power of 400 digits", "85", std::string(400, '9'), "85", "<unset>"},
      {"power in hexadecimal", "85", "x10", "85", "16"},
      {"kw of 20 digits", "99999999999999999999.5", "116.0", "", "116"},
      {"kw not a number", "abc", "116", "", "116"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without clearing, the data of the previous case could satisfy the checks of a lookup that
    // filled nothing.
    fields.clear();
    recupera_enabled.clear();
    site.Answer("POST", "/ads/data/version/",
                {200, "{\"potkwx\":\"" + c.kw + "\",\"potcvx\":\"" + c.cv +
                          "\",\"numpor\":\"7\",\"numpos\":\"05\",\"tipcar\":\"SW\",\"optionals\":[{\"codqrn\":\"ABS\"}]}"});
    auto t = Lookup("222");
    t->Start();
    ASSERT_TRUE(t->WaitFor(20000));
    EXPECT_EQ(Item(&CatalogueFields::Kw), c.shown_kw);
    EXPECT_EQ(Item(&CatalogueFields::Cv), c.shown_cv);
    EXPECT_EQ(Item(&CatalogueFields::Doors), "3 - Porte 6/7");
    EXPECT_EQ(Item(&CatalogueFields::Seats), "4 - Posti 5");
    EXPECT_EQ(Item(&CatalogueFields::Body), "3 - Station Wagon");
    EXPECT_EQ(OptionalCodes(), "ABS\r\n");
    ASSERT_FALSE(recupera_enabled.empty());
    EXPECT_TRUE(recupera_enabled.back());
  }
}

TEST_F(MgmCatalogueTest, LongAnswersAreReadInOnePassAndTheCodesCapped) {
  // About 4 MB of entries precede the wanted one, so the search has to get through the whole
  // answer to find 222.
  site.Answer("POST", "/ads/data/versions/",
              {200, "[" + Repeat("{\"codall\":\"1\",\"iniimm\":\"2000\"},", 4 << 20) + Version("222", "201802") + "]"});
  std::string distinct;
  // These 5000 codes all differ, so dropping repeats cannot shorten the list and the cap has to do
  // it.
  for (int i = 0; i < 5000; ++i) distinct += "{\"codqrn\":\"C" + std::to_string(i) + "\"},";
  site.Answer("POST", "/ads/data/version/",
              {200, "{\"potkwx\":\"85\",\"optionals\":[" + Repeat("{\"codqrn\":\"A\"},", 4 << 20) + distinct +
                        "{\"codqrn\":\"Z\"}]}"});
  // The peak is reset after the big answers were built, so that the difference measured below
  // belongs to the lookup.
  ResetPeakResident();
  const long before = PeakResidentMegabytes();
  auto t = Lookup("222");
  t->Start();
  ASSERT_TRUE(t->WaitFor(60000));
  const auto posts = site.RequestsTo("POST", "/ads/data/version/");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].FormFields.find("auto_codice_infocar")->second, "222201802");
  const std::string codes = OptionalCodes();
  // The eleven characters are A with its line end (3), then C0 and C1 with theirs (4 each). The
  // order of the answer is kept, and the many repeats of A leave one line.
  EXPECT_EQ(codes.substr(0, 11), "A\r\nC0\r\nC1\r\n");
  size_t lines = 0;
  for (size_t at = codes.find('\n'); at != std::string::npos; at = codes.find('\n', at + 1)) ++lines;
  // Each code ends in one newline, so counting newlines counts codes. Of the 5002 different ones
  // the first 2000 stay, which is A and C0 to C1998.
  EXPECT_EQ(lines, 2000u);
  EXPECT_EQ(Item(&CatalogueFields::Kw), "85");
  EXPECT_LT(PeakResidentMegabytes() - before, 200);
}

TEST_F(MgmCatalogueTest, AVersionNotFoundOverwritesNothing) {
  auto t = Lookup("999");
  t->Start();
  ASSERT_TRUE(t->WaitFor(20000));
  // With no full code to ask for, the second request must not be sent at all.
  EXPECT_TRUE(site.RequestsTo("POST", "/ads/data/version/").empty());
  EXPECT_TRUE(fields.empty());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("Versione non trovata"), std::string::npos);
}

TEST_F(MgmCatalogueTest, AnEditorClosedMeanwhileIsNotWritten) {
  // The answer is held back so that the editor can be deleted while the lookup is still waiting
  // for it.
  site.Answer("POST", "/ads/data/version/", FakeAnswer::Delayed(200, kVersionData, 200));
  auto t = Lookup("111");
  t->Start();
  // Waiting for the request to arrive places the deletion between question and answer, the moment
  // this test is about.
  ASSERT_TRUE(site.WaitForRequests("POST", "/ads/data/version/", 1, 20000));
  delete editor;
  // Keeps TearDown from deleting the widget a second time.
  editor = nullptr;
  ASSERT_TRUE(t->WaitFor(20000));
  EXPECT_TRUE(fields.empty());
}

TEST_F(MgmCatalogueTest, SessionEndsWarnAndFillNothing) {
  // An ended session shows in two ways: a login page sent with status 200, and a refusal with
  // status 403. They lead to different messages, and after the 403 the stored session must be
  // empty.
  site.Answer("GET", "/app/profilo/", {200, kMgmLoginPage});
  auto t = Lookup("111");
  t->Start();
  ASSERT_TRUE(t->WaitFor(20000));
  EXPECT_TRUE(dialogs.WasAsked("E' necessario effettuare il login, devi prima cliccare su \"Verifica tutti gli "
                               "annunci\" per poter procedere."));

  site.Answer("GET", "/app/profilo/", {403, "no"});
  t = Lookup("111");
  t->Start();
  ASSERT_TRUE(t->WaitFor(20000));
  EXPECT_TRUE(dialogs.WasAsked("Dati di accesso Multigestionale errati! (#3)"));
  EXPECT_TRUE(StoredSession().empty());
  EXPECT_TRUE(fields.empty());
}

TEST_F(MgmCatalogueTest, BadAnswersOfTheCatalogueFillNothingAndGiveTheButtonBack) {
  // The timeout has to stay well below the 2500 ms of the slow reply, so that a slow answer counts
  // as a failed one.
  MgmTiming().PageTimeoutMs = 600;
  BadAnswerContext context;
  context.LoginPage = kMgmLoginPage;
  context.ContentType = "application/json";
  context.SlowReplyMs = 2500;
  const std::string versions = "[" + Version("111", "201801") + "]";
  for (const char* path : {"/ads/data/versions/", "/ads/data/version/"}) {
    // The two posts return different JSON, so the proper body has to match the path under test.
    context.GoodBody = std::string(path) == "/ads/data/versions/" ? versions : kVersionData;
    for (const BadAnswer& bad : BadAnswers(context)) {
      SCOPED_TRACE(std::string(path) + " " + bad.Name);
      // Both paths get their good answer back first and the bad one is laid over it. This way only
      // one request fails in each round, and nothing is left from the round before.
      site.Answer("POST", "/ads/data/versions/", {200, versions});
      site.Answer("POST", "/ads/data/version/", {200, kVersionData});
      site.Answer("POST", path, bad.Answer);
      fields.clear();
      problems.clear();
      recupera_enabled.clear();
      auto t = Lookup("111");
      t->Start();
      ASSERT_TRUE(t->WaitFor(20000));
      EXPECT_TRUE(fields.empty());
      ASSERT_FALSE(problems.empty());
      EXPECT_NE(problems.back().find("nessun dato è stato modificato"), std::string::npos);
      ASSERT_FALSE(recupera_enabled.empty());
      EXPECT_TRUE(recupera_enabled.back());
    }
  }
}

TEST_F(MgmCatalogueTest, TheEditorsServiceStartsTheLookupWithMappedCodes) {
  InstallMultigestionaleMotori();
  const auto& service = ConnectorEntry(kMgmPortalTag).Services.MultigestionaleMotoriFetchVehicleData;
  ASSERT_TRUE(service);
  // The service takes the editor's list numbers and maps them itself: fuel 2 is sent as D, and
  // month 3 is padded to 03.
  ASSERT_TRUE(service("000123", "000456", "111", editor, "2", "3", "2019"));
  // The service hands out no lookup object to wait on, so the test waits for the request and then
  // pumps events until the data arrive.
  ASSERT_TRUE(site.WaitForRequests("POST", "/ads/data/version/", 1, 20000));
  ASSERT_TRUE(PumpUntil([&] { return !fields.empty(); }, 20000));
  const auto versions = site.RequestsTo("POST", "/ads/data/versions/");
  const auto& form = versions.at(0).FormFields;
  EXPECT_EQ(form.find("auto_carburante_codice")->second, "D");
  EXPECT_EQ(form.find("auto_mese_immatricolazione")->second, "03");
  UnregisterPortalConnectors();
}

}  // namespace
