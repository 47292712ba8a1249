// AAAnnunci's page reading and form building, without a site.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portals/classifieds/aaannunci_protocol.h"

namespace {

// Builds one ad block as the site lists it. An empty date or key leaves its whole cell out, which
// is how the tests get an incomplete ad. The key sits between &#39; entities, while the readers
// must give back the bare key, such as K-101.
std::string Block(const std::string& title, const std::string& number, const std::string& key,
                  const std::string& date) {
  std::string block = "<table class=\"tabAdList2\"><tr><td><a href=\"annuncio.aspx?IdA=" + number +
                      "&amp;s=1\" class=\"aAdTit4\">" + title + "</a></td>";
  if (!date.empty()) block += "<td class=\"tcDate2\"><div>" + date + "</div></td>";
  if (!key.empty()) block += "<td><a href=\"javascript:deleteAd(&#39;" + key + "&#39;)\">Elimina</a></td>";
  return block + "</tr></table>";
}

// Runs of spaces shrink to one, so a leading run keeps one space and " Casa al mare" still starts
// with it, while trailing spaces all go. Line breaks are dropped with nothing in their place:
// "Bici\r\nda corsa" becomes "Bicida corsa". Entities such as &amp; stay encoded.
TEST(AAAnnunciProtocolTest, TitlesLoseDoubleAndTrailingSpacesThenLineBreaks) {
  struct Case {
    const char* raw;
    const char* clean;
  };
  for (const Case& c : std::vector<Case>{{"Fiat  Punto   ", "Fiat Punto"},
                                         {"  Casa     al mare", " Casa al mare"},
                                         {"Bici\r\nda corsa", "Bicida corsa"},
                                         {"Moto &amp; casco", "Moto &amp; casco"},
                                         {"", ""}})
    EXPECT_EQ(AAAnnunciCleanTitle(c.raw), c.clean) << c.raw;
}

TEST(AAAnnunciProtocolTest, TheListingGivesOneEntryPerBlockWithItsKeys) {
  // Markup and a line break stand between the blocks, so the reader has to find each block by its
  // own table tag and not by its position.
  const std::string text = "<html>" + Block("Fiat  Punto ", "101", "K-101", "01/03/2025") + "<p>x</p>" +
                           Block("Senza chiave", "102", "", "02/03/2025") + "\r\n" +
                           Block("Senza data", "103", "K-103", "") + "</html>";
  const std::vector<AAAnnunciListedAd> ads = AAAnnunciReadListing(text);
  ASSERT_EQ(ads.size(), 3u);
  EXPECT_EQ(ads[0].Title, "Fiat Punto");
  EXPECT_EQ(ads[0].PortalNumber, "101");
  EXPECT_EQ(ads[0].DeleteKey, "K-101");
  EXPECT_EQ(ads[0].DateCell, "01/03/2025");
  EXPECT_TRUE(ads[0].Complete());
  // An ad without a key is still returned with its number, but it does not count as complete. The
  // third block shows the same for a missing date.
  EXPECT_FALSE(ads[1].Complete());
  EXPECT_EQ(ads[1].PortalNumber, "102");
  EXPECT_FALSE(ads[2].Complete());
  EXPECT_TRUE(AAAnnunciReadListing("<html>nessun annuncio</html>").empty());
}

TEST(AAAnnunciProtocolTest, AHostileListingIsReadInOnePass) {
  // A title of spaces, blocks without their end, a block whose end lies past the next block.
  EXPECT_EQ(AAAnnunciCleanTitle(std::string(4 << 20, ' ')), "");
  // 4 << 20 is 4,194,304 spaces. Taking them out one at a time, moving the rest of the text each
  // time, would be quadratic and the test would hardly end.
  EXPECT_EQ(AAAnnunciCleanTitle("a" + std::string(4 << 20, ' ') + "b"), "a b");
  std::string open;
  // One opening is 50 characters, so the text is 10,000,000 characters long. Searching it to the
  // end again for each of the 200,000 blocks would take far too long.
  for (int i = 0; i < 200000; ++i) open += "<table class=\"tabAdList2\"><a class=\"aAdTit4\">x</a>";
  const std::vector<AAAnnunciListedAd> unclosed = AAAnnunciReadListing(open);
  ASSERT_EQ(unclosed.size(), 200000u);
  // A block with no end anywhere still gives an entry, but nothing is read from it.
  EXPECT_EQ(unclosed.front().Title, "");
  // The single end tag now closes every block at once. Each must still give its own title, from
  // the first to the last.
  std::string spread = open + "</table>";
  const std::vector<AAAnnunciListedAd> spread_ads = AAAnnunciReadListing(spread);
  ASSERT_EQ(spread_ads.size(), 200000u);
  EXPECT_EQ(spread_ads.front().Title, "x");
  EXPECT_EQ(spread_ads.back().Title, "x");
  // "</table>" has 8 characters, so the cut below removes just the first block's end. The next end
  // tag belongs to the second block, yet number and key of the first must stay 201 and K-201.
  const std::string cut = Block("Prima", "201", "K-201", "01/03/2025");
  const std::vector<AAAnnunciListedAd> ads =
      AAAnnunciReadListing(cut.substr(0, cut.size() - 8) + Block("Seconda", "202", "K-202", "02/03/2025"));
  ASSERT_EQ(ads.size(), 2u);
  EXPECT_EQ(ads[0].PortalNumber, "201");
  EXPECT_EQ(ads[0].DeleteKey, "K-201");
  EXPECT_EQ(ads[1].Title, "Seconda");
  EXPECT_EQ(ads[1].DeleteKey, "K-202");
}

// Class aActionAcc marks the page being shown. Page 1 is refused although "pagina=11" begins with
// its number, and page 2 because it is a plain link in the pager.
TEST(AAAnnunciProtocolTest, OnlyThePagersCurrentPageMakesAListingPage) {
  const std::string page = "<a href=\"listinoannunci.aspx?pagina=11\" class=\"aActionAcc\">11</a>"
                           "<a href=\"listinoannunci.aspx?pagina=2\">2</a>";
  EXPECT_TRUE(AAAnnunciIsListingPage(page, 11));
  EXPECT_FALSE(AAAnnunciIsListingPage(page, 1));
  EXPECT_FALSE(AAAnnunciIsListingPage(page, 2));
}

// __VIEWSTATE is also the beginning of __VIEWSTATEGENERATOR, so the name has to match as a whole.
// Values come back as written in the page: "/wE+Pa=" keeps its signs and "ev&1" its ampersand.
TEST(AAAnnunciProtocolTest, TheLoginFormsHiddenValuesEndAtTheirQuote) {
  const AAAnnunciViewState v = AAAnnunciReadViewState(
      "<input type=\"hidden\" name=\"__VIEWSTATE\" id=\"__VIEWSTATE\" value=\"/wE+Pa=\" />"
      "<input type=\"hidden\" name=\"__VIEWSTATEGENERATOR\" id=\"__VIEWSTATEGENERATOR\" value=\"C2EE9ABB\" />"
      "<input type=\"hidden\" name=\"__EVENTVALIDATION\" id=\"__EVENTVALIDATION\" value=\"ev&1\" />");
  EXPECT_EQ(v.ViewState, "/wE+Pa=");
  EXPECT_EQ(v.Generator, "C2EE9ABB");
  EXPECT_EQ(v.EventValidation, "ev&1");
  // A page without the form gives an empty view state instead of an error, so callers have to test
  // for it before they post a login.
  EXPECT_TRUE(AAAnnunciReadViewState("<html>manutenzione</html>").ViewState.empty());
}

// The second argument is true for the verify. A wrong password is a refusal in both modes; the
// unknown e-mail and the login page shown again count only when it is true.
TEST(AAAnnunciProtocolTest, TheVerifyKnowsThreeRefusalsTheOthersOne) {
  const std::string wrong = "<span>>Password errata<</span>";
  const std::string unknown = "<span class=\"sErrLog\">L'email inserita non risulta</span>";
  const std::string again = "<title>AAAnnunci - Accedi al tuo account</title>";
  for (const std::string& page : {wrong, unknown, again}) EXPECT_TRUE(AAAnnunciLoginRefused(page, true)) << page;
  EXPECT_TRUE(AAAnnunciLoginRefused(wrong, false));
  EXPECT_FALSE(AAAnnunciLoginRefused(unknown, false));
  EXPECT_FALSE(AAAnnunciLoginRefused(again, false));
  EXPECT_FALSE(AAAnnunciLoginRefused("<a>Esci</a>", true));
}

// Four things must hold together: status 200, a logged-in page, a page that is whole, and no block
// with the key. Leaving one out would mark an ad as deleted while it may still be online.
TEST(AAAnnunciProtocolTest, ADeleteIsConfirmedOnlyByTheLoggedInListingWithoutTheAd) {
  const std::string without = "<html><a>Esci</a>" + Block("Altro", "7", "K-7", "01/01/2025") + "</html>";
  const std::string with = "<html><a>Esci</a>" + Block("Altro", "7", "K-7", "01/01/2025") +
                           Block("Fiat", "9", "K-9", "01/01/2025") + "</html>";
  struct Case {
    const char* name;
    int status;
    std::string answer;
    bool confirmed;
  };
  // In the "cut" case the last 8 characters go, which is "</html>" and the ">" before it. The key
  // is absent there too, but an incomplete page proves nothing.
  for (const Case& c : std::vector<Case>{{"gone", 200, without, true},
                                         {"still listed", 200, with, false},
                                         {"server error", 500, without, false},
                                         {"no answer", 0, "", false},
                                         {"logged out", 200, "<form>accedi</form>", false},
                                         {"cut", 200, without.substr(0, without.size() - 8), false}})
    EXPECT_EQ(AAAnnunciDeleteConfirmed(c.status, c.answer, "K-9"), c.confirmed) << c.name;
  // With an empty key there is no ad to look for, so even a good listing confirms nothing.
  EXPECT_FALSE(AAAnnunciDeleteConfirmed(200, without, ""));
}

TEST(AAAnnunciProtocolTest, TheInsertionPostSendsTheAdsFieldsFirstAndTheFormsLast) {
  const AAAnnunciInsertPage page = AAAnnunciReadInsertPage(
      "<input type=\"hidden\" name=\"hidIdAdvertTemp\" value=\"T55\"><input name=\"hidIdAdserEnc\" value=\"E%2F1\">"
      "<input name=\"hidStamp\" value=\"ST\">");
  ASSERT_TRUE(page.Complete());
  // Each extra parameter is split at its first equals sign only, so "txtTitle=Fiat=Punto" gives
  // the value "Fiat=Punto".
  const platform::HeaderList fields =
      AAAnnunciInsertFields({"txtTitle=Fiat=Punto", "selCategory=5"}, {{"o_a.jpg", "IMG0001.jpg"}, {"o_b.jpg", "IMG0002.jpg"}},
                            "9", "194", "Riga uno{<1310>}Riga due{<1310>}", page);
  // Stops the test here if the list is short, because the range below reads up to begin() + 9.
  ASSERT_GE(fields.size(), 10u);
  EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"txtTitle", "Fiat=Punto"}));
  EXPECT_EQ(fields[1].first, "selCategory");
  const std::vector<std::pair<std::string, std::string>> uploader(fields.begin() + 2, fields.begin() + 9);
  EXPECT_EQ(uploader, (std::vector<std::pair<std::string, std::string>>{{"uploader_0_tmpname", "o_a.jpg"},
                                                                        {"uploader_0_name", "IMG0001.jpg"},
                                                                        {"uploader_0_status", "done"},
                                                                        {"uploader_1_tmpname", "o_b.jpg"},
                                                                        {"uploader_1_name", "IMG0002.jpg"},
                                                                        {"uploader_0_status", "done"},
                                                                        {"uploader_count", "2"}}));
  // Returns the first field of that name. The "<missing>" text tells an absent field from one sent
  // empty, which matters for hidAdTitleOld.
  const auto value = [&](const std::string& name) {
    for (const auto& [n, v] : fields)
      if (n == name) return v;
    return std::string("<missing>");
  };
  EXPECT_EQ(value("selRegion"), "9");
  EXPECT_EQ(value("selCity"), "194");
  // Each {<1310>} mark in the ad's text becomes a carriage return and a line feed.
  EXPECT_EQ(value("taContent"), "Riga uno\r\nRiga due\r\n");
  EXPECT_EQ(value("hidIdAdvertTemp"), "T55");
  // The hidden value is passed on as the page gave it; decoding %2F here would change what the
  // site gets back.
  EXPECT_EQ(value("hidIdAdserEnc"), "E%2F1");
  EXPECT_EQ(value("hidIdFilter8Old"), "0");
  EXPECT_EQ(value("hidFilterData6Old"), "-1");
  EXPECT_EQ(value("hidAdTitleOld"), "");
  EXPECT_EQ(value("hidTrustapOld"), "False");
  EXPECT_EQ(fields.back(), (std::pair<std::string, std::string>{"hidStamp", "ST"}));

  const platform::HeaderList bare = AAAnnunciInsertFields({}, {}, "9", "194", "x", page);
  EXPECT_EQ(bare[0], (std::pair<std::string, std::string>{"uploader_count", "0"}));
  // Without photos the count is still sent, as 0, but no field of a single photo may appear.
  for (const auto& [name, v] : bare) EXPECT_NE(name.rfind("uploader_", 0) == 0 && name != "uploader_count", true);
  // One of the three hidden values alone is not enough for a complete page.
  EXPECT_FALSE(AAAnnunciReadInsertPage("<input name=\"hidIdAdvertTemp\" value=\"T\">").Complete());
}

TEST(AAAnnunciProtocolTest, UploadAnswersAndPhotoNames) {
  EXPECT_EQ(AAAnnunciUploadResult("{\"jsonrpc\" : \"2.0\", \"result\" : \"success\", \"id\" : \"id\"}"), "success");
  // An error answer has no result, and the empty text it gives is what callers see as a failed
  // upload.
  EXPECT_EQ(AAAnnunciUploadResult("{\"error\" : {\"code\": 102}}"), "");
  const std::string name = AAAnnunciPhotoFileName();
  // "o_" is 2 characters, the random-looking part 28 and ".jpg" 4, 34 in all; the extension
  // therefore starts at position 30.
  ASSERT_EQ(name.size(), 2u + 28u + 4u);
  EXPECT_EQ(name.rfind("o_", 0), 0u);
  EXPECT_EQ(name.substr(30), ".jpg");
  for (char c : name.substr(2, 28)) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << name;
}

}  // namespace
