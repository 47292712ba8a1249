/*
 * Checks the parts of Marketplace publishing that need no browser. The first tests feed page text,
 * ad fields and settings to plain functions and compare the click points, scripts and job texts
 * that come back. The next ones change rows of a test database with SQL and read back the field
 * block or the status made from them. The last group queues ads with the connectors installed but
 * never starts the dispatcher, so the jobs stay in PublishQueue to be examined. That queue, the
 * settings and the connectors are shared by the process, so its fixture clears them before and
 * after each test.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "core/database.h"
#include "core/settings_store.h"
#include "portals/facebook/browser_toolkit.h"
#include "portals/facebook/facebook_posts.h"
#include "portals/facebook/marketplace_protocol.h"
#include "support/connector_kit.h"

namespace {

// The script leaves its result in the page as "mypos|x:y", and the offset is added to both
// numbers: 412.7 and 1033.2 with offset 5 give 417.7 and 1038.2. The test for a missing location
// is made on the sum, so a position of 0 is accepted as 5 while -5 becomes 0 and is refused.
TEST(MarketplaceClickPointTest, MarkerGivesThePointPlusTheOffset) {
  struct Case {
    const char* page;
    double offset;
    bool ok;
    double x, y;
  } cases[] = {
      {"<span aria-valuetext=\"mypos|412.7:1033.2\">", 5, true, 417.7, 1038.2},
      {"<span aria-valuetext=\"mypos|0:300\">", 5, true, 5, 305},
      {"<span aria-valuetext=\"mypos|12.5:40\">", 3, true, 15.5, 43},
      {"<span aria-valuetext=\"mypos|10.5.1:20\">", 5, true, 15, 25},  // integer part of a bad float
      {"<span aria-valuetext=\"mypos|undefined:undefined\">", 5, false, 0, 0},
      {"<span aria-valuetext=\"mypos|-5:30\">", 5, false, 0, 0},  // a coordinate of 0 is no location
      {"<span>nothing here</span>", 5, false, 0, 0},
  };
  for (const auto& c : cases) {
    // Starting from -1 shows that a refused marker still sets both outputs to 0 and does not leave
    // them as they were.
    double x = -1, y = -1;
    EXPECT_EQ(ParseClickPoint(c.page, c.offset, x, y), c.ok) << c.page;
    // Compared with a small tolerance, because a sum such as 412.7 + 5 has no exact binary form.
    EXPECT_DOUBLE_EQ(x, c.x) << c.page;
    EXPECT_DOUBLE_EQ(y, c.y) << c.page;
  }
}

TEST(MarketplacePageReadersTest, VisitsPicturesAndResultsComeFromThePageText) {
  EXPECT_EQ(ReadVisits("<div><span>123 clic sull'annuncio</span>"), "123");
  // A page without the click count reads as "0", so a missing number and no visits look the same.
  EXPECT_EQ(ReadVisits("<div>nessun dato</div>"), "0");
  EXPECT_EQ(FirstPictureAddress("<div><img alt=\"\" src=\"/img/l1.jpg\"><span>x</span></div><img src=\"/b.jpg\">"),
            "/img/l1.jpg");
  // A text that means "no results" decides by itself, with 3 as with 240. Any other page is a
  // generic error, and an empty one counts as a lost connection, so a failed load is not reported
  // as a listing under review.
  EXPECT_EQ(NoListingResult("<div>non abbiamo trovato nessun risultato</div>", 3), "In revisione o non attivo");
  EXPECT_EQ(NoListingResult("<div>null_states_messages_gray_wash</div>", 240), "In revisione o non attivo");
  EXPECT_EQ(NoListingResult("<div>pagina strana</div>", 59), "Errore generico");
  EXPECT_EQ(NoListingResult("", 240), "Errore di connessione");
  const QDateTime at(QDate(2026, 3, 5), QTime(14, 7, 9));
  // The deleted status has day, month and minutes, while the active one below adds the year and
  // the seconds. Both use dots in the time.
  EXPECT_EQ(DeletedStatusText(at), "Eliminato 05/03 14.07");
  EXPECT_EQ(ActiveStatusText(at), "Attivo 05/03/2026 14.07.09");
  // Only A to Z are changed: the bytes of accented letters pass through, so a text holding them is
  // not damaged but also not fully lowered.
  EXPECT_EQ(LowerAscii("ABC àÈ Z"), "abc àÈ z");
}

// Texts typed by the seller become part of a script, so quotes are escaped and line ends reduced
// to \n. A raw line break or an unescaped quote would end the string literal early and break the
// script.
TEST(MarketplaceScriptsTest, ValuesEnterAsJsonLiteralsAndTheGroupTestUsesIncludes) {
  const std::string script = LabelInputScript("compila3", "Descrizione", "Riga \"uno\"\r\nRiga '2' </script>", false,
                                              true);
  EXPECT_NE(script.find("//span[text()='Descrizione']/following-sibling::div//textarea"), std::string::npos);
  EXPECT_NE(script.find("\"Riga \\\"uno\\\"\\nRiga '2' </script>\""), std::string::npos) << script;
  EXPECT_EQ(script.find("\r"), std::string::npos);

  // The stored names come with backslashes before their quotes. These are removed, the name is
  // lowered like the label, and it is then escaped anew. The empty name is dropped, because
  // includes("") is true for every text and would tick all groups.
  const std::string condition = GroupCondition({"Auto usate \\\"Roma\\\"", "L\\'angolo", ""});
  EXPECT_EQ(condition,
            "el.innerText.toLowerCase().trim().includes(\"auto usate \\\"roma\\\"\") || "
            "el.innerText.toLowerCase().trim().includes(\"l'angolo\")");
  // JavaScript strings have includes but no contains, so a call to the latter would stop the
  // script.
  EXPECT_EQ(condition.find(".contains("), std::string::npos);
  EXPECT_NE(GroupClickScript("compila3", condition).find("n<20"), std::string::npos);
  // With no names the condition is still a valid expression, and one that matches nothing.
  EXPECT_EQ(GroupCondition({}), "false");
}

TEST(MarketplaceFormValuesTest, VehicleAndItemFormChoices) {
  EXPECT_EQ(VehicleTypeOption("2"), 7);
  EXPECT_EQ(VehicleTypeOption("22"), 5);
  EXPECT_EQ(VehicleTypeOption("3"), 1);
  // One brand is replaced by another name; the others are just put in capitals.
  EXPECT_EQ(VehicleBrandText("peda motor"), "TAO MOTOR");
  EXPECT_EQ(VehicleBrandText("fiat"), "FIAT");
  // Zero and empty both become 300, while a real mileage passes unchanged.
  EXPECT_EQ(MotorbikeKmText("0"), "300");
  EXPECT_EQ(MotorbikeKmText(""), "300");
  EXPECT_EQ(MotorbikeKmText("12000"), "12000");
  EXPECT_EQ(ItemCategoryWord("36"), "varie");
  EXPECT_EQ(ItemCategoryWord("10"), "elettronica e computer");
  EXPECT_TRUE(UsesVehicleForm("22"));
  EXPECT_FALSE(UsesVehicleForm("36"));
}

// The same fields are composed several times with one or two values changed in between, so each
// expectation builds on the state left by the lines above it.
TEST(MarketplaceJobTextTest, BodyPriceCityAndRefusals) {
  MarketplaceAdFields f;
  f.Title = "Notebook";
  f.Body = "Come nuovo";
  f.Price = "";
  f.CategoryCode = "10";
  f.Reference = "RIF. A12";
  MarketplaceTextSettings s;
  s.OptionsCity = "Roma";
  s.Reference = true;
  s.Signature = "Mario";
  MarketplaceJobText job = ComposeMarketplaceJob(f, s, false, false, false, "");
  EXPECT_EQ(job.Refusal, "");
  // A listing without a price is sent with 1, not with an empty field.
  EXPECT_EQ(job.Price, "1");
  // The ad has no town of its own here, so the one from the options is used.
  EXPECT_EQ(job.CityCode, "Roma");
  // The parts are joined by CRLF, with a blank line before the reference and before the signature.
  // The reference already starts with "RIF." and is kept as it is; the plain "A12" used below gets
  // "Rif. " put in front.
  EXPECT_EQ(job.Body, "Notebook\r\nCome nuovo\r\n\r\nRIF. A12\r\n\r\nMario");

  f.Reference = "A12";
  f.Price = "450";
  s.PriceInText = true;
  job = ComposeMarketplaceJob(f, s, true, false, false, "");
  EXPECT_EQ(job.Body, "Notebook\r\nCome nuovo\r\n€ 450\r\n\r\nRif. A12");  // no signature on page posts

  s.OptionsCity = "";
  EXPECT_EQ(ComposeMarketplaceJob(f, s, false, false, false, "").Refusal, "Errore: Città mancante!");
  EXPECT_EQ(ComposeMarketplaceJob(f, s, true, false, false, "").Refusal, "");  // posts need no city
  // The ad's own town now satisfies the city check, which lets the missing category come up as the
  // next refusal.
  f.CityCode = "Milano";
  f.CategoryCode = "";
  EXPECT_EQ(ComposeMarketplaceJob(f, s, false, false, false, "").Refusal, "Errore: Categoria mancante!");
  // The category is still empty, yet the exclusion is what gets reported.
  EXPECT_EQ(ComposeMarketplaceJob(f, s, true, true, true, "").Refusal, "Annuncio escluso dalla pubblicazione.");
}

// Each page comes out as its name and id joined by " - ", with HTML entities decoded: "Auto &amp;
// Moto" becomes "Auto & Moto". A text without the list gives an empty result and no error.
TEST(MarketplacePagesTest, ManagedPagesAreReadFromTheSwitcherList) {
  const std::string page =
      "x\"profile_switcher_eligible_profiles\":{\"nodes\":[{\"profile\":{\"id\":\"111\",\"name\":\"Auto &amp; Moto\","
      "\"profile_picture\":{}}},{\"profile\":{\"id\":\"222\",\"name\":\"Usato Roma\",\"profile_picture\":{}}}]},"
      "\"should_show_new_page_sign_post\":true";
  EXPECT_EQ(ParseManagedPages(page), (std::vector<std::string>{"Auto & Moto - 111", "Usato Roma - 222"}));
  EXPECT_TRUE(ParseManagedPages("nothing").empty());
}

TEST(MarketplacePagesTest, ALongPagesListIsCapped) {
  // Builds a list of over a megabyte: an entry is about 60 characters, so it holds more than 17000
  // profiles. The cap keeps such a page from filling the combo without end.
  std::string page = "\"profile_switcher_eligible_profiles\":{\"nodes\":[";
  for (int n = 0; page.size() < (1u << 20); ++n)
    page += "{\"profile\":{\"id\":\"" + std::to_string(n) + "\",\"name\":\"P\",\"profile_picture\":{}}},";
  page += "]},\"should_show_new_page_sign_post\":true";
  const std::vector<std::string> pages = ParseManagedPages(page);
  ASSERT_EQ(pages.size(), kMaxManagedPages);
  EXPECT_EQ(pages.front(), "P - 0");
  // Ids count up from 0, so the last one kept being the limit minus one shows that the first pages
  // are taken in order, without gaps.
  EXPECT_EQ(pages.back(), "P - " + std::to_string(kMaxManagedPages - 1));
}

// Gives each test its own seeded database, so the SQL changes of one do not reach the next.
class MarketplaceDbTest : public ::testing::Test {
 protected:
  KitDatabase db;
};

TEST_F(MarketplaceDbTest, LoaderBuildsTheFieldBlockOfSparePartsAndCars) {
  const KitAd& part = db.Ad("5");
  Database->Execute("UPDATE table_ricambiauto SET condizioni = ? WHERE idannuncio = ?", {"Usato", part.Id});
  MarketplaceAdFields f = MarketplaceLoadAdFields(part.Id);
  EXPECT_EQ(f.CategoryCode, "5");
  EXPECT_EQ(f.ListingWord, "ricambi auto");
  // Values are kept as name=[[!value!]]. The condition has no line end after it, so a reader has
  // to look for the brackets and not split the block by lines.
  EXPECT_EQ(f.FieldBlock, "condizioni=[[!Usato!]]foto=[[!10!]]\r\n");
  EXPECT_EQ(FieldValue(f.FieldBlock, "foto"), "10");

  // A car whose brand has no converter row: empty brand, veicolo 0, the whole title as model.
  const KitAd& car = db.Ad("2");
  Database->Execute("UPDATE table_auto SET marca = '99999 - Nessuna' WHERE idannuncio = ?", {car.Id});
  f = MarketplaceLoadAdFields(car.Id);
  EXPECT_EQ(FieldValue(f.FieldBlock, "marca"), "");
  EXPECT_EQ(FieldValue(f.FieldBlock, "modello"), car.Title);
  EXPECT_EQ(FieldValue(f.FieldBlock, "veicolo"), "0");
  EXPECT_EQ(FieldValue(f.FieldBlock, "foto"), "20");
  EXPECT_EQ(f.ListingWord, "veicoli");

  // An unknown id gives empty fields, so callers can tell it by the empty title.
  EXPECT_EQ(MarketplaceLoadAdFields("424242").Title, "");
}

// The car's codes mapped into the field block, the brands as Marketplace spells them, the
// bicycle's kind, and the details text.
TEST_F(MarketplaceDbTest, LoaderMapsTheCarCodesBrandsAndBicycleKinds) {
  // The table is made anew so that these four brands are the only ones known.
  ConverterDatabase->Execute("DROP TABLE IF EXISTS converter_auto");
  ConverterDatabase->Execute("CREATE TABLE converter_auto (marca, marcaname)");
  for (const auto& [code, name] : std::vector<std::pair<std::string, std::string>>{
           {"1", "AIXAM"}, {"2", "MERCEDES"}, {"3", "SKODA"}, {"4", "FIAT"}})
    ConverterDatabase->Execute("INSERT INTO converter_auto (marca, marcaname) VALUES (?, ?)", {code, name});
  const KitAd& car = db.Ad("2");
  struct Case {
    const char* marca;
    const char* title;
    std::string brand, model, vehicle;
  };
  // The code before " - " finds the brand, which is then spelled as Marketplace wants it. The
  // model is the title without that spelling, in any case: "FIAT Panda fiat" leaves "Panda". The
  // other three titles do not contain theirs ("Skoda" is not "Škoda"), so they stay whole. Aixam
  // also gets vehicle kind 7 instead of 0.
  const Case cases[] = {{"1 - Aixam", "Aixam City Evo", "*aixam", "Aixam City Evo", "7"},
                        {"2 - Mercedes", "Mercedes Classe A", "mercedes-benz", "Mercedes Classe A", "0"},
                        {"3 - Skoda", "Skoda Fabia", "Škoda", "Skoda Fabia", "0"},
                        {"4 - Fiat", "FIAT Panda fiat", "fiat", "Panda", "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marca);
    Database->Execute("UPDATE table_annunci SET titolo = ? WHERE id = ?", {c.title, car.Id});
    Database->Execute(
        "UPDATE table_auto SET marca = ?, km = '120000', anno = '2015', tipologia = '3 - Station wagon', status = "
        "'2 - Usato', carburante = '6 - Ibrida', cambio = '2 - Automatico', colore = '8 - Blu', porte = '5 - 5', "
        "cv = '90', kw = '' WHERE idannuncio = ?",
        {c.marca, car.Id});
    const MarketplaceAdFields f = MarketplaceLoadAdFields(car.Id);
    // The stored codes are translated, not copied: body 3 becomes 6, state 2 becomes 0, fuel 6
    // becomes 5 and gearbox 2 becomes 1. The colour goes by its name in small letters.
    EXPECT_EQ(f.FieldBlock, "marca=[[!" + c.brand + "!]]\r\nmodello=[[!" + c.model +
                                "!]]\r\nkm=[[!120000!]]\r\nanno=[[!2015!]]\r\nveicolo=[[!" + c.vehicle +
                                "!]]\r\ntipologia=[[!6!]]\r\nstatus=[[!0!]]\r\ncarburante=[[!5!]]\r\ncambio=[[!1!]]"
                                "\r\ncolore=[[!blu!]]\r\nfoto=[[!20!]]\r\n");
  }
  // The details text is for people, so it shows names instead of codes. The empty kw leaves no
  // line at all.
  EXPECT_EQ(MarketplaceBuildDetailsText(car.Id),
            "Anno : 2015\r\nKm : 120000\r\nCarburante : Ibrida\r\nCambio : Automatico\r\nPorte : 5 - 5\r\n"
            "Cavalli : 90\r\n");

  // A bicycle: its kind mapped, or the accessory flag for kind 10; foto 10 with or without a row.
  const KitAd& bike = db.AddAd("41 - Biciclette", "Bici da corsa", "300");
  EXPECT_EQ(MarketplaceLoadAdFields(bike.Id).FieldBlock, "foto=[[!10!]]\r\n");
  Database->Execute(
      "INSERT INTO table_generico (idannuncio, tipologia, additional4) VALUES (?, '4 - Corsa', '20 - Come nuovo')",
      {bike.Id});
  MarketplaceAdFields f = MarketplaceLoadAdFields(bike.Id);
  EXPECT_EQ(f.ListingWord, "biciclette");
  EXPECT_EQ(f.FieldBlock, "condizioni=[[!20 - Come nuovo!]]tipologia=[[!13!]]\r\nfoto=[[!10!]]\r\n");
  EXPECT_EQ(f.AccessoryFlag, "");
  // Kind 10 has no place among the bicycle kinds: the tipologia entry disappears from the block
  // and the accessory flag is set in its place.
  Database->Execute("UPDATE table_generico SET tipologia = '10 - Accessori' WHERE idannuncio = ?", {bike.Id});
  f = MarketplaceLoadAdFields(bike.Id);
  EXPECT_EQ(f.FieldBlock, "condizioni=[[!20 - Come nuovo!]]foto=[[!10!]]\r\n");
  EXPECT_EQ(f.AccessoryFlag, "1");
}

TEST_F(MarketplaceDbTest, StatusWriterAndActiveTest) {
  const KitAd& ad = db.Ad("10");
  // Besides the status, this call sets the visits to 0 and fills in the publication date.
  MarketplaceSetStatus(-1, ad.Id, "Attivo 01/01/2026 10.00.00", false, false, true);
  EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Attivo 01/01/2026 10.00.00");
  EXPECT_EQ(KitDatabase::Field("SELECT visite FROM table_marketplace_annunci WHERE idannuncio = ?", {ad.Id}), "0");
  EXPECT_NE(KitDatabase::Field("SELECT datapubblicazione FROM table_marketplace_annunci WHERE idannuncio = ?", {ad.Id}),
            "");
  EXPECT_TRUE(MarketplaceIsAdActive(ad.Id));
  // A page post keeps the status and marks the page.
  MarketplaceSetStatus(-1, ad.Id, "ignored", false, true, true);
  EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Attivo 01/01/2026 10.00.00");
  EXPECT_EQ(KitDatabase::Field("SELECT pagina FROM table_marketplace_annunci WHERE idannuncio = ?", {ad.Id}), "1");
  // Being active depends on the status text, so a different status is enough to end it although
  // the date and page mark were written before.
  MarketplaceSetStatus(-1, ad.Id, "In revisione o non attivo", false, false, false);
  EXPECT_FALSE(MarketplaceIsAdActive(ad.Id));
}

}  // namespace

#include "portals/facebook/facebook.h"
#include "portals/facebook/marketplace_threads.h"
#include "publishing/publish_queue.h"
#include "portals/facebook/instagram.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"

namespace {

// The account data is complete here, because queueing refuses an ad when some of it is missing.
// Nothing is dispatched, so the addresses are never opened and jobs left in the queue can simply
// be dropped.
class MarketplaceQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearSettingsStore();
    SetSettingText("Marketplace_email", "mario@example.it");
    SetSettingText("MarketPlace_password", "segreta");
    SetSettingText("Marketplace_citta", "Roma");
    SetSettingChecked("Marketplace_AutoSync", true);
    SetSettingText("Facebook_profilo", "https://example.invalid/me");
    UnregisterPortalConnectors();
    InstallFacebook();
    PublishQueue.clear();
  }
  void TearDown() override {
    PublishQueue.clear();
    UnregisterPortalConnectors();
    ClearSettingsStore();
  }
  static std::vector<TMyItem> Items(const KitAd& ad) {
    TMyItem item;
    item.AdId = ad.Id;
    return {item};
  }
  KitDatabase db;
  ScriptedDialogs dialogs;
};

TEST_F(MarketplaceQueueTest, SendDialogQueuesTheListingAndTheProfilePost) {
  const PortalConnector* entry = FindPortalConnector("marketplace");
  ASSERT_NE(entry, nullptr);
  std::vector<std::string> captions;
  // A target without an availability test counts as available. The settings hold a profile address
  // but no page, and accordingly no page target is offered.
  for (const auto& target : entry->SendTargets)
    if (!target.Available || target.Available()) captions.push_back(target.Caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"Facebook Marketplace", "Profilo personale Facebook"}));

  const KitAd& ad = db.Ad("10");
  // Each tag stands between semicolons and makes one job, in the order given, so index 0 is the
  // listing and index 1 the profile post.
  entry->SendFromDialog(Items(ad), {";marketplace;", ";profilofacebook;"});
  ASSERT_EQ(PublishQueue.size(), 2u);
  EXPECT_FALSE(PublishQueue[0]->PageMode);
  EXPECT_TRUE(PublishQueue[1]->PageMode);
  EXPECT_TRUE(PublishQueue[1]->ProfileMode);
  EXPECT_EQ(dialogs.Count(), 0u);  // silent
  EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Pubblicazione in corso...");

  // A queued job dropped by "Annulla tutto" gets the cancelled status.
  entry->CancelJob(PublishQueue[0]);
  EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Pubblicazione annullata");
}

TEST_F(MarketplaceQueueTest, UpdatesAndMissingAccountDataQueueNothing) {
  const KitAd& ad = db.Ad("10");
  EnqueueRequest update;
  update.Items = Items(ad);
  update.IsUpdate = true;
  // The dialog about updates appears even though the request is silent: one is counted below.
  update.Silent = true;
  MarketplaceEnqueueAds(update);
  EXPECT_TRUE(PublishQueue.empty());
  EXPECT_EQ(dialogs.Count(), 1u);

  SetSettingText("Marketplace_citta", "");
  EnqueueRequest publish;
  publish.Items = Items(ad);
  MarketplaceEnqueueAds(publish);
  EXPECT_TRUE(PublishQueue.empty());
  EXPECT_TRUE(dialogs.WasAsked("Inserisci tutti i dati necessari a caricare l'annuncio su Marketplace di Facebook!"));
  // The refusal comes before any status is written, so the row still says it is ready.
  EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Pronto per la pubblicazione");
}

}  // namespace

namespace {

// Queueing on Marketplace or Instagram when the ads' status cannot be written: nothing waits
// in the queue, the rows keep their status and the seller is told; a busy lock is waited for.
TEST_F(MarketplaceQueueTest, AStatusTheDatabaseRefusesQueuesNothingAndSaysSo) {
  SetSettingText("Instagram_email", "mario@example.it");
  struct Portal {
    const char* tag;
    const char* table;
    // A function pointer lets both portals go through the same checks with the same expectations.
    void (*enqueue)(const EnqueueRequest&);
  };
  const Portal portals[] = {{"marketplace", "table_marketplace_annunci", MarketplaceEnqueueAds},
                            {"instagram", "table_instagram_annunci", InstagramEnqueueAds}};
  const KitAd& ad = db.Ad("10");
  for (const Portal& portal : portals) {
    for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
      SCOPED_TRACE(std::string(portal.tag) + " - " + fault.Name);
      // Each round starts from the ready status, because a round with a busy lock ends with the ad
      // queued and its status changed.
      KitDatabase::SetStatus(portal.tag, ad.Id, "Pronto per la pubblicazione");
      PublishQueue.clear();
      const size_t before = dialogs.Count();
      EnqueueRequest request;
      request.Items = Items(ad);
      request.Silent = true;
      {
        // The fault lasts for this block alone. The status is read after it has been lifted, so
        // the checks below see what is really stored.
        LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = portal.table});
        portal.enqueue(request);
      }
      // A busy lock passes, so this round must end like a normal one: one job, no dialog and the
      // in-progress status.
      if (fault.Fault == LocalFault::LockBusy) {
        EXPECT_EQ(PublishQueue.size(), 1u);
        EXPECT_EQ(dialogs.Count(), before);
        EXPECT_EQ(KitDatabase::Status(portal.tag, ad.Id), "Pubblicazione in corso...");
        continue;
      }
      EXPECT_TRUE(PublishQueue.empty());
      // The count is asserted first, which makes sure that the last text read below belongs to
      // this round.
      ASSERT_EQ(dialogs.Count(), before + 1);
      EXPECT_EQ(dialogs.Texts().back(),
                "Impossibile mettere in coda gli annunci: il loro stato non si può scrivere nel database, che non è "
                "stato modificato.");
      EXPECT_EQ(KitDatabase::Status(portal.tag, ad.Id), "Pronto per la pubblicazione");
    }
  }
}

}  // namespace
