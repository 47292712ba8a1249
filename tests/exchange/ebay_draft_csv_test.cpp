/*
 * Checks the eBay draft export from its parts up to the finished file. The first tests call the
 * contact check, the field quoting, the price and the condition directly with small inputs. The
 * later ones put ads into a temporary database, point CsvExportFolderOverride at its folder, run
 * the export and compare the lines of csv_ebay.csv. The override is a global, so each of these
 * tests clears it right after the export. The dialogs are recorded by ScriptedDialogs, which must
 * exist before the export runs.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/database.h"
#include "core/endpoints.h"
#include "exchange/ebay_draft_csv.h"
#include "exchange/exchange.h"
#include "publishing/my_item.h"
#include "support/connector_kit.h"
#include "support/scripted_dialogs.h"

namespace {

// Splits at CR LF and drops whatever follows the last one: "a\r\nb" gives just "a". The line
// counts in the tests therefore also prove that the last row was properly ended.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> out;
  size_t start = 0, end;
  while ((end = bytes.find("\r\n", start)) != std::string::npos) {
    out.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

// The id is enough, since the expected titles, prices and texts are the ones stored in the
// database.
TMyItem Item(const std::string& id) {
  TMyItem item;
  item.AdId = id;
  return item;
}

}  // namespace

TEST(EbayTextChecks, FirstMatchingTestNamesTheWarning) {
  // The order of the tests shows in the second case: it holds the five digits 20100 as well, but
  // the address is what gets named. The cases with an empty message are near misses, such as
  // digits broken by a letter or "via" without a street.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"Chiamami al 333 1234567 dopo le 18", "Possibile numero di telefono. "},
      {"Ritiro in via Roma 12, 20100 Milano", "Possibile indirizzo. "},
      {"scrivi a mario@posta.it", "Possibile email. "},
      {"a@b.it", ""},
      {"mario@posta.", ""},
      {"Prezzo 12500 euro trattabili", "Possibile CAP o sequenza numerica di 5 cifre.  "},
      {"Tel. 02-1234567", "Possibile numero di telefono. "},
      {"codice 12a3456", ""},
      {"Vendo in via, di fretta", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const TControlloContatti r = EbayTextWarnings(c.text);
    EXPECT_EQ(r.message, c.message) << c.text;
    // The flag must agree with the message: found is true exactly when the message is not empty.
    EXPECT_EQ(r.found, *c.message != 0) << c.text;
  }
  EXPECT_TRUE(EbayTextWarnings("333 1234567").phone);
  // The phone number has more than five digits, yet the digit flag stays off once the phone test
  // has matched.
  EXPECT_FALSE(EbayTextWarnings("333 1234567").digits);
}

TEST(EbayDraftCsv, FieldsAreQuotedAndKeepTheSellersText) {
  EXPECT_EQ(DraftCsvField("abc"), "abc");
  EXPECT_EQ(DraftCsvField(""), "");
  // A space, comma, tab or quote brings the quotes, and a quote inside is doubled. A leading sign
  // changes nothing: "-" stays bare, while "-12,5" is quoted for its comma.
  EXPECT_EQ(DraftCsvField("a b"), "\"a b\"");
  EXPECT_EQ(DraftCsvField("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(DraftCsvField("=SUM(A1)"), "=SUM(A1)");
  EXPECT_EQ(DraftCsvField("+39"), "+39");
  EXPECT_EQ(DraftCsvField("@cmd"), "@cmd");
  EXPECT_EQ(DraftCsvField("\tx"), "\"\tx\"");
  EXPECT_EQ(DraftCsvField("-"), "-");
  EXPECT_EQ(DraftCsvField("-12,5"), "\"-12,5\"");
  EXPECT_EQ(DraftCsvField("- Ottimo stato"), "\"- Ottimo stato\"");
}

TEST(EbayDraftCsv, PriceAndCondition) {
  // The second argument is a percentage: 100 plus 10% is 110. Fractions are cut and not rounded,
  // so 99.99 gives 99.
  EXPECT_EQ(EbayDraftPrice("100", 10), 110);
  EXPECT_EQ(EbayDraftPrice("99.99", 0), 99);
  // Text that is no number gives 0, while a number too large for the result gives no value at all.
  // The export has to tell these two apart.
  EXPECT_EQ(EbayDraftPrice("abc", 10), 0);
  EXPECT_EQ(EbayDraftPrice("99999999999999999999", 0), std::nullopt);
  EXPECT_EQ(EbayDraftPrice("1e30", 10), std::nullopt);
  EXPECT_EQ(EbayCondition("10 - Nuovo").first, "NEW");
  EXPECT_EQ(EbayCondition("50 - Ricambi").second, "Parti di ricambio");
  // An ad without a condition gets the default, which the rows below show as well.
  EXPECT_EQ(EbayCondition("").first, "Good - Refurbished");
}

TEST(EbayDraftCsv, APriceOutOfRangeLeavesThePriceFieldEmpty) {
  KitDatabase db(false);
  const KitAd huge = db.AddAd("36 - Altro", "sedia enorme", "99999999999999999999", 0);
  const KitAd far = db.AddAd("36 - Altro", "sedia lontana", "1e30", 0);
  CsvExportFolderOverride = db.folder().path();
  ScriptedDialogs dialogs;
  ExportEbayDraftCsv({Item(huge.Id), Item(far.Id)}, "20100", "10", false);
  CsvExportFolderOverride.clear();
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Operazione completata!"});
  const auto lines = Lines(TempDataFolder::Read(db.folder().file("csv_ebay.csv")));
  // Two heading lines and one row for each ad; a price out of range does not drop the ad.
  ASSERT_EQ(lines.size(), 4u);
  // The two commas after the title enclose the empty price, and the 1 is the quantity.
  EXPECT_EQ(lines[2], "Draft," + huge.Id + ",6030,20100,\"Good - Refurbished\",\"Usato e ben conservato\",\"SEDIA ENORME\",,1,,"
                          "\"Descrizione di sedia enorme.<br>Seconda riga.\",FixedPrice,Restituzione,Spedizione0");
  EXPECT_NE(lines[3].find(",\"SEDIA LONTANA\",,1,"), std::string::npos) << lines[3];
}

TEST(EbayDraftCsv, WritesTheCheckedAdsOnce) {
  KitDatabase db(false);
  const KitAd part = db.AddAd("5 - Accessori Auto", "Faro anteriore è", "100", 0);
  const KitAd plain = db.AddAd("36 - Altro", "=cmd() sedia", "99.99", 0);
  RunInTransaction(*Database, [&] {
    Database->Execute("UPDATE table_ricambiauto SET condizioni = '40 - Usato' WHERE idannuncio = ?", {part.Id});
    Database->Execute("UPDATE table_annunci SET testo = 'Chiama 333 1234567' WHERE id = ?", {part.Id});
    // Two shipping rows for one ad: the first one counts and its spaces are trimmed, which gives
    // Spedizione5 below.
    Database->Execute("INSERT INTO table_spedizione (idannuncio, prezzo) VALUES (?, ' 5 '), (?, '9')", {part.Id, part.Id});
    Database->Execute("INSERT INTO table_multipubblicatore_images (idannuncio, images) VALUES (?, "
                      "'portali/storage/a.jpg;portali/storage/b.jpg')",
                      {part.Id});
  });
  CsvExportFolderOverride = db.folder().path();
  ScriptedDialogs dialogs;
  // No ad has the id 99999, so it must be passed over without a row or a dialog. The final true
  // goes with the contact warning expected below; the other exports in these tests pass false.
  ExportEbayDraftCsv({Item(part.Id), Item("99999"), Item(plain.Id)}, "20100", "10", true);
  CsvExportFolderOverride.clear();
  const auto asked = dialogs.Texts();
  ASSERT_EQ(asked.size(), 2u);
  // The warning does not hold the ad back: its row is still written.
  EXPECT_EQ(asked[0], "Possibile numero di telefono. \r\nAnnuncio : Faro anteriore è\r\nID : " + part.Id);
  EXPECT_EQ(asked[1], "Operazione completata!");
  const auto lines = Lines(TempDataFolder::Read(db.folder().file("csv_ebay.csv")));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "#INFO,Version=0.0.2,Template= eBay-draft-listings-template_IT,,,,,,,");
  EXPECT_EQ(lines[1],
            "Action(SiteID=Italy|Country=IT|PostalCode=20100|Currency=EUR|Version=1193|CC=UTF-8),Custom label (SKU),"
            "Category ID,PostalCode,Condition ID,ConditionDescription,Title,Price,Quantity,Item photo URL,Description,"
            "Format,ReturnProfileName,ShippingProfileName");
  const std::string storage = EndpointUrl(Endpoint::Vendor) + "/portali/storage";
  // The title is put in upper case but the accented letter stays as it was. The price is 100 plus
  // 10%, and the two stored photo paths become full addresses joined by a semicolon.
  EXPECT_EQ(lines[2], "Draft," + part.Id + ",6030,20100,USED,Usato,\"FARO ANTERIORE è\",110,1," + storage + "/a.jpg;" +
                          storage + "/b.jpg,\"Chiama 333 1234567\",FixedPrice,Restituzione,Spedizione5");
  // 99.99 plus 10% is 109.989, cut to 109. Without photos the field stays empty, without a
  // shipping row the profile is Spedizione0, and the line break in the text becomes <br>.
  EXPECT_EQ(lines[3], "Draft," + plain.Id + ",6030,20100,\"Good - Refurbished\",\"Usato e ben conservato\",\"=CMD() SEDIA\",109,1,,"
                          "\"Descrizione di =cmd() sedia.<br>Seconda riga.\",FixedPrice,Restituzione,Spedizione0");
}

TEST(EbayDraftCsv, ATextBeginningWithADashIsWrittenAsTheSellerWroteIt) {
  KitDatabase db(false);
  const KitAd ad = db.AddAd("5 - Accessori Auto", "+ faro", "10", 0);
  RunInTransaction(*Database,
                   [&] { Database->Execute("UPDATE table_annunci SET testo = '- Ottimo stato' WHERE id = ?", {ad.Id}); });
  CsvExportFolderOverride = db.folder().path();
  ScriptedDialogs dialogs;
  ExportEbayDraftCsv({Item(ad.Id)}, "20100", "0", false);
  CsvExportFolderOverride.clear();
  const auto lines = Lines(TempDataFolder::Read(db.folder().file("csv_ebay.csv")));
  ASSERT_EQ(lines.size(), 3u);
  // Both the title and the text begin with a sign and are quoted just for their spaces; nothing is
  // put in front of them.
  EXPECT_NE(lines[2].find(",\"+ FARO\",10,1,,\"- Ottimo stato\",FixedPrice,"), std::string::npos) << lines[2];
}
