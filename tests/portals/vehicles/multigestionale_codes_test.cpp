/*
 * Checks the translations between the program's own data and the portal's: code tables, remote id
 * lists, form lines, publish answers, listing pages and the pick of another title. Most tests pass
 * literals directly to a function and compare the result. The MgmFieldsTest fixture instead
 * changes rows of a test database and builds the form lines anew for each check, so every update
 * shows in the next one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/database.h"
#include "portals/vehicles/multigestionale_codes.h"
#include "portals/vehicles/multigestionale_protocol.h"
#include "portals/vehicles/multigestionale_threads.h"
#include "support/connector_kit.h"

namespace {

// The local code is the number in front of the program's list items: "6 - Ibrida" is local 6,
// which the portal calls IEB.
struct CarCase {
  MgmCarField field;
  const char* local;
  const char* portal;
};

// Pairs that go both ways: the ad form sends the portal code, a listing reads it back.
const CarCase kRoundTrips[] = {
    {MgmCarField::Fuel, "1", "B"},         {MgmCarField::Fuel, "6", "IEB"},
    {MgmCarField::Fuel, "13", "IPD"},      {MgmCarField::Gearbox, "1", "MAN"},
    {MgmCarField::Gearbox, "2", "AUTO"},   {MgmCarField::Gearbox, "3", "SEMAUT"},
    {MgmCarField::Body, "1", "CITYCAR"},   {MgmCarField::Body, "6", "A"},
    {MgmCarField::Body, "10", "ALTRO"},    {MgmCarField::Emission, "2", "EUR1"},
    {MgmCarField::Emission, "8", "EUR6A"}, {MgmCarField::Emission, "10", "EUR6C"},
    {MgmCarField::Emission, "11", "EUR6DTEMP"},  // "Euro 6d-TEMP"
    {MgmCarField::Emission, "12", "EUR6D"},      // "Euro 6d"
    {MgmCarField::Emission, "13", "EUR6E"},  {MgmCarField::Doors, "2", "45"},
    {MgmCarField::Colour, "1", "40"},        {MgmCarField::Colour, "8", "50"},
    {MgmCarField::Condition, "2", "16844288"},
};

// Only pairs that are unique on both sides fit this table. Local emission classes 1 and 2 are both
// sent as EUR1, but EUR1 reads back as 2, so class 1 is tested among the one-way codes.
TEST(MgmCodesTest, CarCodesGoBothWays) {
  for (const CarCase& c : kRoundTrips) {
    EXPECT_EQ(MgmCarCodeToPortal(c.field, c.local), c.portal) << c.local;
    EXPECT_EQ(MgmCarCodeFromPortal(c.field, c.portal), c.local) << c.portal;
  }
}

TEST(MgmCodesTest, OneWayCodes) {
  EXPECT_EQ(MgmCarCodeToPortal(MgmCarField::Emission, "1"), "EUR1");  // Pre-Euro has no code of its own
  // Reads back as 3, because SEMAUT belongs to local gearbox 3 in the round trips.
  EXPECT_EQ(MgmCarCodeToPortal(MgmCarField::Gearbox, "4"), "SEMAUT");
  EXPECT_EQ(MgmCarCodeToPortal(MgmCarField::Fuel, "99"), "99");       // unknown: sent unchanged
  EXPECT_EQ(MgmCarCodeToPortal(MgmCarField::Seats, "1"), "02");  // the form pads, a listing does not
  // The local number is one less than the seats: 9 seats are item 8, just as item 1 is sent as 02.
  EXPECT_EQ(MgmCarCodeFromPortal(MgmCarField::Seats, "9"), "8");
  // Two portal codes lead to local fuel 6, but that fuel is sent as IEB, so an IED listing does
  // not get its own code back.
  EXPECT_EQ(MgmCarCodeFromPortal(MgmCarField::Fuel, "IED"), "6");
  EXPECT_EQ(MgmCarCodeFromPortal(MgmCarField::Fuel, "C"), "3");
  EXPECT_EQ(MgmCarCodeFromPortal(MgmCarField::Condition, "16844544"), "1");  // rental
  // Unlike the way to the portal, where an unknown code is sent unchanged, an unknown portal code
  // is read as empty.
  EXPECT_EQ(MgmCarCodeFromPortal(MgmCarField::Colour, "999"), "");
  EXPECT_EQ(MgmMotoBodyToPortal("2"), "ENDURO");
  EXPECT_EQ(MgmVcomConditionLine("2"), "");  // no Km0 for commercial vehicles
  EXPECT_EQ(MgmCamperBodyLine("4"), "camper_carrozzeria_codice=MHOME");
  EXPECT_EQ(MgmPartStateToPortal("20"), "30");
  EXPECT_EQ(MgmSlugForCategoryCode("36"), "ricambi-moto");
  EXPECT_EQ(MgmSlugForCategoryCode("22"), "");
  // An unknown letter gives a null pointer, so a caller must check before it reads a member such
  // as L2.
  EXPECT_EQ(MgmCategoryForLetter('N'), nullptr);
  EXPECT_STREQ(MgmCategoryForLetter('T')->L2, "33685504");
}

TEST(MgmProtocolTest, CutRule) {
  EXPECT_EQ(MultigestionaleMotoriExtractBetween("abcXdefYghi", "X", "Y"), "def");
  // Without the end mark the cut runs to the end of the text, while a missing start mark gives
  // nothing.
  EXPECT_EQ(MultigestionaleMotoriExtractBetween("abcXdef", "X", "Y"), "def");
  EXPECT_EQ(MultigestionaleMotoriExtractBetween("abc", "X", "Y"), "");
  // The first start mark opens the cut, so a second one is kept as part of the result.
  EXPECT_EQ(MultigestionaleMotoriExtractBetween("XaXbY", "X", "Y"), "aXb");
}

TEST(MgmProtocolTest, RemoteIdsAreWholePieces) {
  EXPECT_TRUE(MgmListHoldsId("111;222;", "222"));
  // Ids are compared between semicolons. A plain text search would find 12 inside 512 and take
  // another ad's id for this one.
  EXPECT_FALSE(MgmListHoldsId("512;", "12"));
  EXPECT_FALSE(MgmListHoldsId("123;", "23"));
  // Every copy of the id goes, and the ids left keep their closing semicolon.
  EXPECT_EQ(MgmListWithoutId("111;222;111;", "111"), "222;");
  EXPECT_EQ(MgmLastRemoteId("111;222;"), "222");
  // A last id without its semicolon still counts.
  EXPECT_EQ(MgmLastRemoteId("333"), "333");
  EXPECT_EQ(MgmRemoteIds("99;123;"), (std::vector<std::string>{"99", "123"}));
}

class MgmFieldsTest : public ::testing::Test {
 protected:
  // Must stay above car, since members are initialised in the order of their declaration and car
  // takes its ad from this database.
  KitDatabase db;
  std::string car = db.Ad("2").Id;

  // Reads the database afresh at each call, which is why a SetCar shows in the next Has.
  std::vector<std::string> Lines() { return MultigestionaleMotoriBuildAdFields(car).Lines; }
  bool Has(const std::string& line) {
    auto lines = Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The column name is joined into the SQL because a placeholder can only stand for a value. Pass
  // fixed names only.
  void SetCar(const std::string& column, const std::string& value) {
    Database->Execute("UPDATE table_auto SET " + column + " = ? WHERE idannuncio = ?", {value, car});
  }
};

TEST_F(MgmFieldsTest, CarCodesAndDefaults) {
  EXPECT_TRUE(Has("auto_cambio_codice=1"));  // the default gearbox is the digit
  EXPECT_TRUE(Has("auto_ce_codice=EUR5"));
  EXPECT_TRUE(Has("auto_mese_immatricolazione=01"));
  // Without a power the line is still sent, with nothing after the equals sign.
  EXPECT_TRUE(Has("auto_kw_cv="));
  SetCar("carburante", "6 - Ibrida");
  SetCar("classeemissioni", "11 - Euro 6d-TEMP");
  SetCar("posti", "4 - Posti 5");
  SetCar("mese", "3 - Marzo");
  SetCar("allestimento", "123456");
  SetCar("anno", "2019");
  SetCar("cv", "100");
  EXPECT_TRUE(Has("auto_carburante_codice=IEB"));
  EXPECT_TRUE(Has("auto_ce_codice=EUR6DTEMP"));
  EXPECT_TRUE(Has("auto_posti=05"));
  // Joins the version code, the year and the month padded to two digits: 123456, 2019 and 03.
  EXPECT_TRUE(Has("codice_infocar=123456201903"));
  // Holds the CV, then the kW: 100 CV are about 73.5 kW, sent as 74.
  EXPECT_TRUE(Has("auto_kw_cv=100_74"));
  SetCar("classeemissioni", "12 - Euro 6d");
  EXPECT_TRUE(Has("auto_ce_codice=EUR6D"));
  SetCar("cv", "0");
  // A power of zero is not sent as a value.
  EXPECT_FALSE(Has("auto_cv=0"));
}

TEST_F(MgmFieldsTest, RentalShippingAndRemoteId) {
  Database->Execute("INSERT INTO table_rent (idannuncio, rent_price, rent_duration, rent_km, rent_acconto) VALUES "
                    "(?, '300', '36', '15000', '2000')",
                    {car});
  // Two rows for one ad, alike except for the courier. They must end as two courier lines but a
  // single cost line and a single size line.
  Database->Execute("INSERT INTO table_spedizione (idannuncio, tuttosubito, dimensione, prezzo, corriere) VALUES "
                    "(?, '-1', '20', '0', 'poste_italiane'), (?, '-1', '20', '0', 'ups')",
                    {car, car});
  Database->Execute("UPDATE table_multigestionalemotori_annunci SET adid = '111;222;' WHERE idannuncio = ?", {car});
  MgmAdFields f = MultigestionaleMotoriBuildAdFields(car);
  // With several ids stored, the last one in the list is taken as the ad's current id.
  EXPECT_EQ(f.RemoteId, "222");
  EXPECT_EQ(f.CategoryCode, "2");
  EXPECT_EQ(f.VatDeductible, "1");
  // Gives the index of the first line equal to the text, or the number of lines when there is
  // none. That number is what the presence check below compares with.
  auto at = [&](const std::string& line) { return std::find(f.Lines.begin(), f.Lines.end(), line) - f.Lines.begin(); };
  // The match is on the whole line, so this finds the package line with an empty value and not the
  // filled one checked next.
  EXPECT_LT(at("annuncio_pacchetti_noleggio="), at("categoria_codice=16844544"));
  EXPECT_NE(at("annuncio_pacchetti_noleggio=[{\"id\":1,\"price\":\"300\",\"duration\":\"36\",\"km\":\"15000\","
               "\"upfront_price\":\"2000\"}]"),
            static_cast<long>(f.Lines.size()));
  const std::vector<std::string> shipping(f.Lines.end() - 6, f.Lines.end());
  EXPECT_EQ(shipping, (std::vector<std::string>{"annuncio_vendita_online=1", "st_codice=TUTTOSBT",
                                                "annuncio_spedizione_costo=0", "dp_codice=MEDIUM",
                                                "corriere_codice[]=POSTE", "corriere_codice[]=UPS"}));
}

TEST(MgmProtocolTest, FormLinesAndAnswers) {
  MgmFormInput in;
  in.IsUpdate = true;
  in.RemoteId = "222";
  in.Phone = "333";
  in.Body = "riga uno\r\nriga due";
  in.FieldLines = {"category_slug=auto"};
  auto lines = MgmBuildFormLines(in);
  EXPECT_EQ(lines.front(), "customer_code=");  // no images line without images
  EXPECT_NE(std::find(lines.begin(), lines.end(), "annuncio_id=222"), lines.end());
  // The line break becomes <br>, so a description of several rows stays within one form line.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "annuncio_descrizione=riga uno<br>riga due"), lines.end());
  EXPECT_TRUE(MgmPublishSucceeded("{\"adId\":55,\"code\":\"SUBITO_OK\"}"));
  // An adId alone does not prove success, since this refusal carries one too.
  EXPECT_FALSE(MgmPublishSucceeded("{\"adId\":55,\"status\":\"KO\",\"msg\":\"no\"}"));
  // The refusal is returned as the raw piece of the answer, with its key and quotes.
  EXPECT_EQ(MgmRefusalText("{\"adId\":55,\"status\":\"KO\",\"msg\":\"no\"}"), "\"msg\":\"no\"");
  // The slashes written as &#x2F; are decoded, and the addresses are joined by a comma in page
  // order.
  EXPECT_EQ(MgmExistingImages("<div id=\"imagesUpload\"><img src=\"https:&#x2F;&#x2F;i&#x2F;a.jpg\"><img "
                              "src=\"b.jpg\">Sfoglia</button>",
                              true),
            "https://i/a.jpg,b.jpg");
  MgmListingPageRead page = MgmReadListingPage(
      "{\"listing\":[{\"adId\":12,\"creationDate\":1700000000,\"l2Category\":16973824},"
      "{\"adId\":13,\"creationDate\":\"x\"}],\"pager\":[{\"number\":1},{\"number\":3}]}");
  ASSERT_TRUE(page.Whole);
  // The second ad has a text for its date and is left out, yet the page still counts as whole.
  ASSERT_EQ(page.Ads.size(), 1u);
  EXPECT_EQ(page.Ads[0].RemoteId, "12");
  EXPECT_TRUE(page.Ads[0].NeedsSubitoAddress);
  EXPECT_EQ(page.FirstId, "12");
  // This is the highest page number in the pager, not the number of its two entries.
  EXPECT_EQ(page.LargestNumber, 3);
  // A listing page is one whole JSON object with its "listing" array.
  for (const auto& [page, listing] : std::vector<std::pair<std::string, bool>>{
           {"{\"listing\":[{\"adId\":1}],\"pager\":[{\"number\":1}]}", true},
           {"{\"x\":{\"listing\":[]},\"listing\":[]}", true},
           {"{\"x\":{\"listing\":[]}}", false},
           {"{\"listing\":null}", false},
           {"[{\"listing\":[]}]", false},
           {"{\"listing\":[{\"adId\":1}]", false},
           {"{\"listing\":[]}<html>", false},
           {std::string(1 << 20, '['), false},
           {"", false}})
    EXPECT_EQ(MgmIsListingPage(page), listing) << page.substr(0, 60);
  // A date past its range drops that ad alone.
  page = MgmReadListingPage("{\"listing\":[{\"adId\":14,\"creationDate\":99999999999999999999},"
                            "{\"adId\":15,\"creationDate\":1700000000}]}");
  ASSERT_EQ(page.Ads.size(), 1u);
  EXPECT_EQ(page.Ads[0].RemoteId, "15");
}

}  // namespace

namespace {

TEST(MgmTitlesTest, PickOtherTitleSkipsTheCurrentOne) {
  KitDatabase db;
  const std::string ad = db.Ad("2").Id;
  // With no other title stored, the current one comes back instead of an empty text.
  EXPECT_EQ(PickOtherTitle(ad, "Titolo \"attuale\""), "Titolo \"attuale\"");
  Database->Execute("INSERT INTO table_multititolo (idannuncio, titolo) VALUES (?, ?), (?, ?)",
                    {ad, "Titolo \"attuale\"", ad, "Panda come nuova"});
  // Repeated because a pick that now and then returned the current title could pass a single try.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(PickOtherTitle(ad, "Titolo \"attuale\""), "Panda come nuova");
}

}  // namespace
