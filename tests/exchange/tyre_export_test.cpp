/*
 * Checks how tyre and rim ad texts are parsed, how titles, prices and closing texts are derived
 * from them, and what the shop and eBay CSV exports write. The text tests hand built-up texts
 * straight to the parsers; the export tests store the same texts in a kit database, run an export
 * over a list of ad ids and read the file back as records, then fields. The settings file and the
 * export folder override are shared state, so a test sets them before the export and resets them
 * afterwards.
 */
#include <gtest/gtest.h>

#include "core/ini_file.h"
#include "core/settings_values.h"
#include "support/temp_data_folder.h"

#include "core/database.h"
#include "core/endpoints.h"
#include "core/settings_store.h"
#include "exchange/ebay_draft_csv.h"
#include "exchange/exchange.h"
#include "exchange/tyre_export.h"
#include "publishing/my_item.h"
#include "support/connector_kit.h"
#include "support/scripted_dialogs.h"

namespace {

// The firm's text in the settings file.
void SetFirmText(const char* key, const std::string& value) {
  IniFile ini(SettingsFilePath());
  ini.WriteString("Velbrastorin", key, value);
  // A fatal assertion inside a helper returns from the helper alone: a failed save is reported,
  // but the calling test goes on.
  ASSERT_TRUE(ini.Save());
}

// The default size ends in a blank before the CR LF. Changing one argument breaks one rule at a
// time, so the expected fault can be tied to that field.
std::string TyreText(const std::string& size = "255/55/R17 ", const std::string& index = "87H") {
  return "PNEUMATICI USATI\r\nSCHEDA DEI PNEUMATICI\r\nMARCA: MICHELIN\r\nMODELLO: PILOT SPORT RUNFLAT\r\nMISURA: " + size +
         "\r\nINDICE DI CARICO E VELOCITA': " + index +
         "\r\nTIPOLOGIA: ESTIVI\r\nBATTISTRADA RESIDUO: 80%\r\nANNO DI PRODUZIONE: 2021\r\nCONDIZIONI: OTTIME\r\n"
         "PAGAMENTI ACCETTATI: CONTANTI\r\nTRATTIAMO PNEUMATICI DI OGNI MARCA. SIAMO A COMPLETA DISPOSIZIONE! ALTRO\r\n"
         "GARANZIA ACQUISTI, SODDISFATTI O RIMBORSATI ENTRO 14 GIORNI DALL'ACQUISTO";
}

// With offset false the whole OFFSET line is left out, not just its value, which is what the "non
// trovato" fault needs.
std::string RimText(const std::string& hub = "58,10", bool offset = true) {
  return "CERCHI IN LEGA\r\nMARCA: OZ\r\nINSTALLAZIONE: GOLF\r\nMISURA: R17\r\nCANALE: 7,5\r\n" +
         std::string(offset ? "OFFSET: 35\r\n" : "") + "INTERASSE: 5X112MM\r\nMOZZO: " + hub +
         "\r\nFINITURA: NERO LUCIDO\r\nCONDIZIONI: KM0\r\nPAGAMENTI ACCETTATI: BONIFICO\r\nCOPRIMOZZO INCLUSI, RESO "
         "ENTRO 14 GIORNI DALLA CONSEGNA";
}

// Fields of one CSV line (double quotes and doubled quotes understood).
std::vector<std::string> CsvFields(const std::string& line) {
  // Starts with one field and adds one per unquoted comma, so an empty line still gives one empty
  // field. For example "x ""y""",z gives two fields: x "y" and z.
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // The doubled quote has to be tested before the closing one, and the extra step skips its
      // second half; otherwise the field would end in the middle.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        out.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        out.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// Records: lines split on CR LF outside quotes.
std::vector<std::string> CsvRecords(const std::string& bytes) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A doubled quote flips the flag twice and leaves it as it was, so no look-ahead is needed
    // here.
    if (bytes[i] == '"') quoted = !quoted;
    if (!quoted && bytes.compare(i, 2, "\r\n") == 0) {
      out.emplace_back();
      ++i;
      continue;
    }
    out.back() += bytes[i];
  }
  // The CR LF that ends the file opens one more, empty record, dropped here. Empty records in the
  // middle stay, and the shop export test counts on that.
  if (out.back().empty()) out.pop_back();
  return out;
}

// Just the id is filled in: the title, price and text that the tests expect come from the database
// rows.
TMyItem Item(const std::string& id) {
  TMyItem item;
  item.AdId = id;
  return item;
}

}  // namespace

TEST(TyreTexts, TyreFieldsAndFaults) {
  TyreFields f = TyreParseText(TyreText());
  EXPECT_EQ(f.fault, "");
  EXPECT_EQ(f.brand, "MICHELIN");
  // The R and the trailing blank are gone: "255/55/R17 " becomes 255/55/17.
  EXPECT_EQ(f.size, "255/55/17");
  EXPECT_EQ(f.width + "|" + f.ratio + "|" + f.diameter, "255|55|17");
  EXPECT_EQ(f.load_index, 87);
  EXPECT_EQ(f.speed_letter, "H");
  // Without the second slash the size has two parts instead of three, so the size as a whole is
  // refused rather than its width.
  EXPECT_EQ(TyreParseText(TyreText("255/55R17 ")).fault, "Misura errata!    Es.  255/55/17");
  // Here no blank follows the size, and just the first two characters of the diameter are
  // compared.
  EXPECT_EQ(TyreParseText(TyreText("255/55/R17")).diameter.substr(0, 2), "17");
  EXPECT_EQ(TyreParseText(TyreText("255/55/R17 ", "H")).fault, "Indice velocità errato! Es. 87H");
  EXPECT_EQ(TyreParseText(TyreText("X/55/R17 ")).fault, "Larghezza errata! (su MISURA)   Es.  255/55/17");
  // Has no starting value, so the check for 0 relies on SplitLoadIndex writing its outputs for an
  // empty text too.
  long long n;
  std::string letter;
  SplitLoadIndex("", n, letter);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(letter, "");
}

TEST(TyreTexts, RimFieldsAndFaults) {
  RimFields f = RimParseText(RimText());
  EXPECT_EQ(f.fault, "");
  EXPECT_EQ(f.diameter, "17");
  EXPECT_EQ(f.bolt_pattern, "5X112");
  EXPECT_EQ(f.bolt_count + "|" + f.bolt_circle, "5|112");
  // The limit is five characters: "58,100" has six and is refused, "58,10" has five and "58,1" has
  // four, and both pass.
  EXPECT_EQ(RimParseText(RimText("58,100")).fault, "Mozzo errato! (più di 5 caratteri)  Es. 58,10");
  EXPECT_EQ(RimParseText(RimText("58,1")).fault, "");
  EXPECT_EQ(RimParseText(RimText("58,10", false)).fault, "Offset non trovato!   Es. 39");
  EXPECT_FALSE(IsTyreText("MARCA: PIRELLI"));
  // A tyre text without the phrase is checked as a rim.
  EXPECT_EQ(RimParseText("MARCA: PIRELLI\r\nMODELLO: P7\r\n").fault, "Condizioni non trovate!");
}

TEST(TyreTexts, SheetsTitlesPricesAndClosingTexts) {
  TempDataFolder folder;  // the settings file the firm's texts come from
  const std::string sheet = RimSpecTableHtml(RimText());
  EXPECT_EQ(sheet.substr(0, 34), "<div class=\"custom-product-table\">");
  EXPECT_NE(sheet.find("\r\n<tr>\r\n<th>Interasse</th>\r\n<td>5X112</td>\r\n</tr>"), std::string::npos);
  EXPECT_NE(TyreSpecTableHtml(TyreText()).find("<th>Dimensioni</th>\r\n<td>255/55/17</td>"), std::string::npos);
  // The amount added changes from band to band, so the result does not rise steadily: 199 becomes
  // 235 (36 more), but 200 becomes 230 (30 more). Text that is no number gives 0.
  EXPECT_EQ(TyreBandedPrice("199"), 235);
  EXPECT_EQ(TyreBandedPrice("200"), 230);
  EXPECT_EQ(TyreBandedPrice("250"), 285);
  EXPECT_EQ(TyreBandedPrice("300"), 330);
  EXPECT_EQ(TyreBandedPrice("niente"), 0);
  // The blank and the R before the rim size become a slash, so "45 r17" turns into "45/17".
  EXPECT_EQ(TyreEbayTitle("pneumatici michelin 225 45 r17"), "PNEUMATICI MICHELIN 225 45/17 GOMME");
  EXPECT_EQ(TyreEbayTitle("4 pneumatici 205 55 R16"), "4 PNEUMATICI USATI DI OCCASIONE 205 55/16 GOMME");
  EXPECT_EQ(TyreShopTitle("cerchi orig golf"), "CERCHI ORIGINALI GOLF");
  SetFirmText("saluti", "Saluti da Gomme Test");
  // The firm's greeting follows the "A COMPLETA DISPOSIZIONE!" sentence, and what the ad had after
  // it (ALTRO and the guarantee) is dropped.
  const std::string closing = TyreClosingText(TyreText());
  EXPECT_EQ(closing.find("GARANZIA ACQUISTI"), std::string::npos);
  EXPECT_NE(closing.find("A COMPLETA DISPOSIZIONE!\r\n\r\nSaluti da Gomme Test"), std::string::npos) << closing;
  EXPECT_EQ(closing.find("ALTRO"), std::string::npos);
  const std::string rim = RimClosingText(RimText());
  // The ad says 14 days and the closing text says 30: the return period is rewritten, not copied.
  EXPECT_NE(rim.find("\r\nCOPRIMOZZO INCLUSI, RESO ENTRO 30 GIORNI DALLA"), std::string::npos) << rim;
  SetFirmText("saluti", "");
}

TEST(TyreExports, ShopAndEbayFiles) {
  KitDatabase db(false);
  const KitAd tyre = db.AddAd("5 - Accessori Auto", "4 pneumatici michelin 255 55 r17", "199", 0);
  const KitAd rim = db.AddAd("5 - Accessori Auto", "cerchi orig oz", "300", 0);
  RunInTransaction(*Database, [&] {
    Database->Execute("UPDATE table_annunci SET testo = ? WHERE id = ?", {TyreText(), tyre.Id});
    Database->Execute("UPDATE table_annunci SET testo = ? WHERE id = ?", {RimText(), rim.Id});
    // This condition is what the eBay file is expected to show as NEW for the rim.
    Database->Execute("UPDATE table_ricambiauto SET condizioni = '10 - Nuovo' WHERE idannuncio = ?", {rim.Id});
    // The stored list ends in a semicolon. The shop file joins the two addresses with a comma and
    // nothing at the end, while the eBay file keeps a semicolon after both.
    Database->Execute("INSERT INTO table_multipubblicatore_images (idannuncio, images) VALUES (?, "
                      "'portali/storage/1.jpg;portali/storage/2.jpg;')",
                      {tyre.Id});
  });
  CsvExportFolderOverride = db.folder().path();
  SetFirmText("cap", "80100");
  ScriptedDialogs dialogs;
  // Id 99999 has no ad. The shop file keeps an empty record in its place, so the rim is record 3;
  // the eBay file leaves it out.
  TyreExportShopCsv({Item(tyre.Id), Item("99999"), Item(rim.Id)});
  TyreExportEbayDraftCsv({Item(tyre.Id), Item("99999"), Item(rim.Id)});
  EXPECT_EQ(dialogs.Texts(), (std::vector<std::string>{"Operazione completata!", "Operazione completata!"}));
  const std::string storage = EndpointUrl(Endpoint::Vendor) + "/portali/storage";

  const auto shop = CsvRecords(TempDataFolder::Read(db.folder().file("csv_sito.csv")));
  ASSERT_EQ(shop.size(), 4u);
  EXPECT_EQ(CsvFields(shop[0]).size(), 64u);
  EXPECT_EQ(shop[2], "");
  const auto t = CsvFields(shop[1]);
  ASSERT_EQ(t.size(), 64u);
  EXPECT_EQ(t[2], tyre.Id);
  EXPECT_EQ(t[3], "4 PNEUMATICI MICHELIN 255 55 R17");
  EXPECT_NE(t[7].find("<tbody>\r\n\\n<tr>"), std::string::npos);
  EXPECT_EQ(t[25], "199");
  EXPECT_EQ(t[26], "Pneumatici");
  EXPECT_EQ(t[29], storage + "/1.jpg," + storage + "/2.jpg");
  // Four neighbouring fields are compared as one string, the width 255 standing right after its
  // label.
  EXPECT_EQ(t[39] + t[40] + t[41] + t[42], "larghezza25511");
  EXPECT_EQ(t[63], "PNEUMATICI 255/55 R17");
  const auto r = CsvFields(shop[3]);
  EXPECT_EQ(r[3], "CERCHI ORIGINALI OZ");
  EXPECT_EQ(r[26], "Cerchi in lega");
  EXPECT_EQ(r[59] + "=" + r[60], "ET(Offset)=35");
  EXPECT_EQ(r[63], "Cerchi in lega 17\" OZ");

  const auto ebay = CsvRecords(TempDataFolder::Read(db.folder().file("csv_ebay.csv")));
  // Two heading records come first, the second with the column names, then the tyre and the rim.
  ASSERT_EQ(ebay.size(), 4u);
  EXPECT_EQ(ebay[1].substr(0, 62), "Action(SiteID=Italy|Country=IT|PostalCode=80100|Currency=EUR|V");
  EXPECT_EQ(CsvFields(ebay[1]).size(), 34u);
  const auto et = CsvFields(ebay[2]);
  ASSERT_EQ(et.size(), 34u);
  EXPECT_EQ(et[2], "179680");
  EXPECT_EQ(et[6], "4 PNEUMATICI USATI DI OCCASIONE MICHELIN 255 55/17 GOMME");
  // The eBay file carries the banded price, 235 for 199, while the shop file above keeps the ad's
  // own 199.
  EXPECT_EQ(et[7], "235");
  EXPECT_EQ(et[9], storage + "/1.jpg;" + storage + "/2.jpg;");
  EXPECT_EQ(et[24] + et[26] + et[27], "87HSi");
  const auto er = CsvFields(ebay[3]);
  EXPECT_EQ(er[2], "179679");
  EXPECT_EQ(er[4], "NEW");
  EXPECT_EQ(er[7], "330");
  EXPECT_EQ(er[17] + "x" + er[18], "5x112");
  EXPECT_EQ(er[33], "Alluminio");
  CsvExportFolderOverride.clear();
  SetFirmText("cap", "");
}

TEST(TyreExports, APriceOutOfRangeLeavesThePriceFieldEmpty) {
  KitDatabase db(false);
  // Twenty digits are more than a 64-bit integer can hold; 1e30 below is a readable number that is
  // just as far out of range.
  const KitAd huge = db.AddAd("5 - Accessori Auto", "cerchi enormi", "99999999999999999999", 0);
  const KitAd far = db.AddAd("5 - Accessori Auto", "cerchi lontani", "1e30", 0);
  const KitAd plain = db.AddAd("5 - Accessori Auto", "cerchi normali", "300", 0);
  // With no WHERE clause the three ads get the same valid rim text, so they differ in title and
  // price alone and no fault stops the export.
  Database->Execute("UPDATE table_annunci SET testo = ?", {RimText()});
  CsvExportFolderOverride = db.folder().path();
  ScriptedDialogs dialogs;
  TyreExportEbayDraftCsv({Item(huge.Id), Item(far.Id), Item(plain.Id)});
  // Reset before the assertions, since a fatal one would leave the test with the override still
  // set for the next.
  CsvExportFolderOverride.clear();
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Operazione completata!"});
  const auto ebay = CsvRecords(TempDataFolder::Read(db.folder().file("csv_ebay.csv")));
  ASSERT_EQ(ebay.size(), 5u);
  EXPECT_EQ(CsvFields(ebay[2])[7], "");
  EXPECT_EQ(CsvFields(ebay[3])[7], "");
  EXPECT_EQ(CsvFields(ebay[4])[7], "330");
}

TEST(TyreExports, ANonConformingAdStopsTheExportAndOpensTheEditor) {
  KitDatabase db(false);
  const KitAd good = db.AddAd("5 - Accessori Auto", "cerchi oz", "300", 0);
  const KitAd bad = db.AddAd("5 - Accessori Auto", "cerchi senza offset", "300", 0);
  const KitAd after = db.AddAd("5 - Accessori Auto", "cerchi dopo", "300", 0);
  RunInTransaction(*Database, [&] {
    // The third ad is valid as well, so its absence from the file shows that the export stops at
    // the bad one instead of skipping it.
    Database->Execute("UPDATE table_annunci SET testo = ? WHERE id IN (?, ?)", {RimText(), good.Id, after.Id});
    Database->Execute("UPDATE table_annunci SET testo = ? WHERE id = ?", {RimText("58,10", false), bad.Id});
  });
  std::vector<std::string> opened;
  TyreAdEditorOpener = [&](const std::string& id) { opened.push_back(id); };
  CsvExportFolderOverride = db.folder().path();
  ScriptedDialogs dialogs;
  TyreExportEbayDraftCsv({Item(good.Id), Item(bad.Id), Item(after.Id)});
  // The opener holds a reference to the local list, so it must be taken away before this test
  // returns.
  TyreAdEditorOpener = nullptr;
  CsvExportFolderOverride.clear();
  ASSERT_EQ(dialogs.Count(), 1u);
  EXPECT_EQ(dialogs.Texts()[0], "E' stato trovato un annuncio che non corrisponde allo standard richiesto : ID " + bad.Id +
                                    "\r\n\r\nOffset non trovato!   Es. 39");
  EXPECT_EQ(opened, std::vector<std::string>{bad.Id});
  const auto ebay = CsvRecords(TempDataFolder::Read(db.folder().file("csv_ebay.csv")));
  // The file is written all the same: two heading records and the ad that came before the faulty
  // one.
  ASSERT_EQ(ebay.size(), 3u);
  EXPECT_EQ(CsvFields(ebay[2])[1], good.Id);
}
