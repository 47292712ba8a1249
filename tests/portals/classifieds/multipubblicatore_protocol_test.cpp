/*
 * Checks the pure text side of the multi-publisher protocol: how an ad and the settings become the
 * detail string, and how the service's insert, verify and delete answers are judged. The field
 * builder reads ads that NewAd stores in a temporary database, together with the process-wide
 * settings store, so tests that depend on settings clear the store first. Expected strings are
 * compared literally, which fixes the names, the order and the encoding of the fields. The answer
 * tests need neither a database nor a server, since they pass the answer text straight to the
 * parsing functions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings_store.h"
#include "portals/classifieds/classifieds_test_support.h"
#include "portals/classifieds/multipubblicatore_protocol.h"
#include "support/connector_kit.h"

namespace {

using classifieds_test::Columns;
using classifieds_test::NewAd;

// MultipubblicatoreAppendField keeps what stands before the first dash, trims it, form-encodes it
// and joins it with & to what is already there. "000083 - ALFA ROMEO" therefore becomes 000083.
// Spaces turn into +, the apostrophe stays as it is, and the two UTF-8 bytes of ì become %C3%AC.
TEST(MultipubblicatoreProtocolTest, DetailFieldsAreCutAtTheirFirstDashAndEncoded) {
  std::string detail;
  MultipubblicatoreAppendField(detail, "MARCA", "000083 - ALFA ROMEO");
  MultipubblicatoreAppendField(detail, "VUOTO", "");
  // Nothing but a blank is left before this dash, so the field is dropped with its name, just like
  // the empty value above it.
  MultipubblicatoreAppendField(detail, "VUOTO2", " - dopo");
  MultipubblicatoreAppendField(detail, "INDIRIZZO", "Via dell'Orso & C. = 5%");
  MultipubblicatoreAppendField(detail, "CITTA", "Forlì");
  EXPECT_EQ(detail, "MARCA=000083&INDIRIZZO=Via+dell'Orso+%26+C.+%3D+5%25&CITTA=Forl%C3%AC");
}

// One ad and the category fields expected from it. Table names the detail table that gets the
// Detail columns; an empty Table stands for an ad without a detail row.
struct DetailCase {
  std::string Name;
  std::string Type;
  std::string Table;
  Columns Detail;
  std::string Expected;  // the category part of the detail string
};

// The same column can feed different fields depending on the category code. In table_generico
// additional3 becomes ANNO for a camper and for a van, but the camper writes ANNO before MESE and
// the van MESE before ANNO. For the computer additional4 becomes CONDIZIONI, and for code 28
// tipologia is not sent at all. A change to one category's mapping must leave the others' names
// and order alone.
TEST(MultipubblicatoreProtocolTest, CategoryFieldsPerCategory) {
  KitDatabase db(false);
  ClearSettingsStore();
  // Flags are stored as -1 for yes and 0 for no. vendesi = -1 gives VENDO=1 and vendesi = 0 gives
  // AFFITTO=1, so one of two names is sent rather than a value. The shop row has no disponibile
  // column and still sends DISPONIBILE=0, while the garage sends no such field. The room and the
  // holiday home give AFFITTO=1 without a vendesi column.
  const std::vector<DetailCase> cases = {
      {"car", "2 - Auto", "table_auto",
       {{"marca", "000083 - ALFA ROMEO"}, {"modello", "12 - Giulia"}, {"km", "120.000"}, {"anno", "2019"},
        {"carburante", "2 - Diesel"}, {"cv", "150"}},
       "MARCA=000083&MODELLO=12&KM=120.000&ANNO=2019&CARBURANTE=2&CV=150"},
      {"camper", "34 - Caravan e Camper", "table_generico",
       {{"tipologia", "1 - Mansardato"}, {"status", "1 - Usato"}, {"additional", "50000"}, {"additional2", "3"},
        {"additional3", "2010"}},
       "TIPOLOGIA=1&CONDIZIONI=1&KM=50000&ANNO=2010&MESE=3"},
      {"car part", "5 - Accessori Auto", "table_ricambiauto",
       {{"condizioni", "10 - Nuovo"}, {"ricambio", "Faro"}, {"codicemotore", "AB12"}},
       "CONDIZIONI=10&RICAMBIO=Faro&CODICEMOTORE=AB12"},
      {"motorbike part", "36 - Accessori Moto", "table_generico", {{"additional4", "20 - Come nuovo"}},
       "CONDIZIONI=20"},
      {"boat", "22 - Nautica", "table_nautica", {{"tipologia", "1 - Barca a motore"}, {"lunghezza", "7"}},
       "TIPOLOGIA=1&LUNGHEZZA=7"},
      {"van", "4 - Veicoli commerciali", "table_generico", {{"additional2", "5"}, {"additional3", "2015"}},
       "MESE=5&ANNO=2015"},
      {"motorbike", "3 - Moto e Scooter", "table_moto", {{"marca", "000010 - Honda"}, {"status", "1 - Usato"},
                                                         {"cilindrata", "125"}},
       "MARCA=000010&CONDIZIONI=1&CILINDRATA=125"},
      {"flat for sale", "7 - Appartamenti", "table_appartamenti",
       {{"vendesi", "-1"}, {"disponibile", "-1"}, {"superficie", "80"}, {"parcheggio", "10000"}},
       "VENDO=1&DISPONIBILE=1&SUPERFICIE=80&PARCHEGGIO=10000"},
      {"villa for rent", "29 - Ville singole e a schiera", "table_appartamenti", {{"vendesi", "0"}},
       "AFFITTO=1&DISPONIBILE=0"},
      {"shop", "8 - Uffici e Locali commerciali", "table_localicommerciali",
       {{"vendesi", "-1"}, {"tipologia", "2 - Negozio"}}, "VENDO=1&DISPONIBILE=0&TIPOLOGIA=2"},
      {"garage", "31 - Garage e box", "table_terrenigarage", {{"vendesi", "0"}, {"superficie", "15"}},
       "AFFITTO=1&SUPERFICIE=15"},
      {"room", "43 - Camere/Posti letto", "table_postiletto", {{"affittasia", "2 - Donne"}},
       "AFFITTO=1&DISPONIBILE=0&AFFITTASIA=2"},
      {"holiday home", "33 - Case vacanza", "table_casevacanza", {{"disponibile", "-1"}, {"locali", "3"}},
       "DISPONIBILE=1&AFFITTO=1&LOCALI=3"},
      {"computer", "10 - Informatica", "table_generico", {{"tipologia", "2"}, {"additional4", "30"}},
       "VENDO=1&TIPOLOGIA=2&CONDIZIONI=30"},
      {"clothes", "16 - Abbigliamento e Accessori", "table_abbigliamento",
       {{"tipologia", "7 - Pantaloni"}, {"per", "1 - Uomo"}, {"condizioni", "10"}},
       "VENDO=1&TIPOLOGIA=7&DESTINAZIONE=1&CONDIZIONI=10"},
      {"children", "17 - Tutto per i bambini", "table_bambini", {{"fasciadieta", "2 - 1-3 anni"}},
       "VENDO=1&FASCIADIETA=2"},
      {"dog", "23 - Animali", "table_animali", {{"tipologia", "1 - Cane"}, {"certificazione", "Pedigree"}},
       "VENDO=1&TIPOLOGIA=1&CERTIFICAZIONE=Pedigree"},
      {"any other code", "28 - Altri", "table_generico", {{"tipologia", "3"}, {"additional4", "40"}},
       "VENDO=1&CONDIZIONI=40"},
      {"no detail row", "2 - Auto", "", {}, ""},
  };
  for (const DetailCase& c : cases) {
    const std::string id = NewAd(c.Type, {{"rif", "R9"}}, c.Table, c.Detail);
    const MultipubblicatoreAdFields f = MultipubblicatoreBuildAdFields(id);
    ASSERT_TRUE(f.Found) << c.Name;
    // With the settings cleared, the part shared by the categories ends in AZIENDA=0 and the
    // reference, so what follows it is the category part. The reference R9 is set on each ad to
    // make this anchor easy to find.
    const std::string common = "AZIENDA=0&RIF=R9";
    const size_t at = f.DetailString.find(common);
    ASSERT_NE(at, std::string::npos) << c.Name << ": " << f.DetailString;
    std::string tail = f.DetailString.substr(at + common.size());
    // The separator belongs to the join and not to the category part. For the ad without a detail
    // row the tail is empty, hence the check before tail[0].
    if (!tail.empty() && tail[0] == '&') tail.erase(0, 1);
    EXPECT_EQ(tail, c.Expected) << c.Name;
    // The code is the text before the first blank: "34 - Caravan e Camper" gives 34.
    EXPECT_EQ(f.CategoryCode, c.Type.substr(0, c.Type.find(' '))) << c.Name;
  }
}

// Covers the common part of the detail string, the fields kept outside it, and the choice of
// partner sites. The settings made here stay in force for the whole test, so the later ads also
// carry the company details.
TEST(MultipubblicatoreProtocolTest, AdFieldsCompanyDetailsMapAndPartners) {
  KitDatabase db(false);
  ClearSettingsStore();
  SetSettingText("Dettagli_Azienda", "Auto Rossi - Concessionaria");
  SetSettingText("Dettagli_Cap", "20100");
  SetSettingText("Subito_Provincia", "015 - Milano");
  SetSettingText("Subito_Cellulare", "3330000000");
  SetSettingChecked("SubitoAzienda", true);
  // A map value of three parts gives LAT and LNG, and its third part, 15, is not sent. The ad has
  // no phone of its own, so TELEFONO comes from Subito_Cellulare. The string stops at AZIENDA=1:
  // no detail row was given, so not even VENDO=1 follows as it does for this code above.
  const std::string with_map =
      NewAd("28 - Altri", {{"map", "45.1,9.2,15"}, {"regione", "4 - Lombardia"}, {"citta", "10 - Milano"},
                           {"provincia", "015146 - Milano"}, {"prezzo", "10-10"}});
  const MultipubblicatoreAdFields f = MultipubblicatoreBuildAdFields(with_map);
  EXPECT_EQ(f.DetailString,
            "LAT=45.1&LNG=9.2&DETT_AZIENDA=Auto+Rossi&DETT_CAP=20100&DETT_ISTAT=015&TELEFONO=3330000000&AZIENDA=1");
  EXPECT_EQ(f.RegionCode, "4");
  EXPECT_EQ(f.CityCode, "10");
  EXPECT_EQ(f.ProvinceCode, "015146");
  EXPECT_EQ(f.Price, "10");
  // CompanyName keeps the whole setting, whereas DETT_AZIENDA in the detail string is cut at the
  // dash.
  EXPECT_EQ(f.CompanyName, "Auto Rossi - Concessionaria");

  // A map value with one comma is treated as no position, so the string starts with the company
  // instead of LAT. The phone stored on the ad wins over the one in the settings.
  const std::string one_comma = NewAd("28 - Altri", {{"map", "45.1,9.2"}, {"telefono", "02123"}});
  EXPECT_EQ(MultipubblicatoreBuildAdFields(one_comma).DetailString.rfind("DETT_AZIENDA=Auto+Rossi", 0), 0u);
  EXPECT_NE(MultipubblicatoreBuildAdFields(one_comma).DetailString.find("TELEFONO=02123"), std::string::npos);
  EXPECT_FALSE(MultipubblicatoreBuildAdFields("999").Found);

  SetSettingChecked("Abilita_Bakeca", true);
  SetSettingText("Email_Bakeca", "b@example.com");
  SetSettingChecked("Abilita_Repubblica", true);  // no e-mail: not sent
  SetSettingText("Email_Bilocale", "bi@example.com");  // not enabled: not sent
  SetSettingChecked("Abilita_RicambiPro", true);
  SetSettingText("Email_RicambiPro", "r@example.com");
  std::string detail;
  // Partner keys are wrapped in semicolons, so neighbours show a doubled one. A partner is sent
  // when it is in the list, enabled and has an e-mail; of these three that holds for Bakeca alone.
  MultipubblicatoreAppendPartners(detail, ";bakeca;;repubblica;;bilocale;");
  EXPECT_EQ(detail, "EMAIL_BAKECA=b%40example.com");
  detail.clear();
  MultipubblicatoreAppendPartners(detail, kMultipubblicatoreAllPartners);
  EXPECT_EQ(detail, "EMAIL_BAKECA=b%40example.com&EMAIL_RICAMBIPRO=r%40example.com");
}

// The steps are the reference, then the signature, with a blank line (two CRLFs) before each, and
// at signs in the text are replaced by a blank.
TEST(MultipubblicatoreProtocolTest, TheBodyGetsReferenceAndSignatureAndLosesAtSigns) {
  ClearSettingsStore();
  EXPECT_EQ(MultipubblicatoreFinishBody("Scrivi a io@example.com", "R1"), "Scrivi a io example.com");
  SetSettingChecked("Rif_Annuncio", true);
  SetSettingText("Firma", "Auto Rossi");
  EXPECT_EQ(MultipubblicatoreFinishBody("Testo", "A12"), "Testo\r\n\r\nRif. A12\r\n\r\nAuto Rossi");
  // A reference that already starts with "Rif." in whatever case is not given the prefix a second
  // time.
  EXPECT_EQ(MultipubblicatoreFinishBody("Testo", "RIF. A12"), "Testo\r\n\r\nRIF. A12\r\n\r\nAuto Rossi");
  EXPECT_EQ(MultipubblicatoreFinishBody("Testo", ""), "Testo\r\n\r\nAuto Rossi");
}

// The verdict depends on the quoted marks. A quoted KO outweighs a quoted OK in the same answer,
// and a bare OK without quotes counts as no answer.
TEST(MultipubblicatoreProtocolTest, InsertAnswers) {
  struct Case {
    std::string Answer;
    InsertVerdict Verdict;
  };
  for (const Case& c : std::vector<Case>{{"{\"confirm\":\"OK\",\"id\":\"5\"}", InsertVerdict::Ok},
                                         {"{\"confirm\":\"KO\"}", InsertVerdict::Refused},
                                         {"{\"a\":\"OK\",\"b\":\"KO\"}", InsertVerdict::Refused},
                                         {"OK", InsertVerdict::NoAnswer},
                                         {"", InsertVerdict::NoAnswer},
                                         {"<html>errore</html>", InsertVerdict::NoAnswer}})
    EXPECT_EQ(JudgeInsertAnswer(c.Answer), c.Verdict) << c.Answer;
  const std::string answer = "{\"confirm\":\"OK\",\"id\":\"77\",\"lastupdate\":\"2024-05-01 10:00:00\","
                             "\"images\":\"portali/storage/77_1.jpg;portali/storage/77_2.jpg\"}";
  EXPECT_EQ(AnswerValue(answer, "id"), "77");
  EXPECT_EQ(AnswerValue(answer, "lastupdate"), "2024-05-01 10:00:00");
  EXPECT_EQ(AnswerValue(answer, "images"), "portali/storage/77_1.jpg;portali/storage/77_2.jpg");
  // An absent key reads as an empty string, so a caller cannot tell it from a key with an empty
  // value.
  EXPECT_EQ(AnswerValue(answer, "missing"), "");
}

// An answer that cannot be read gives no value, while a readable answer with no records gives an
// empty list. The difference matters because the verify run blanks the stored dates for an empty
// list and leaves them alone for an unreadable answer.
TEST(MultipubblicatoreProtocolTest, VerifyRecordsAreReadByKey) {
  using Records = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string Name;
    std::string Answer;
    bool Parsed;
    Records Expected;
  };
  // Records are matched by key name, so the key order is free, a numeric id such as 12 is read as
  // text, and a record without a date stays in the list with an empty one. An answer cut in the
  // middle of its second record is rejected as a whole; the first record is not salvaged.
  const std::vector<Case> cases = {
      {"array", "[{\"ads\":\"11\",\"lastupdate\":\"2024-01-01\"},{\"ads\":\"12\",\"lastupdate\":\"2024-01-02\"}]", true,
       {{"11", "2024-01-01"}, {"12", "2024-01-02"}}},
      {"keys in the other order", "[{\"lastupdate\":\"2024-01-01\",\"ads\":\"11\"},{\"ads\":12,\"lastupdate\":\"x\"}]",
       true, {{"11", "2024-01-01"}, {"12", "x"}}},
      {"a record without a date", "[{\"ads\":\"11\"},{\"ads\":\"12\",\"lastupdate\":\"d\"}]", true,
       {{"11", ""}, {"12", "d"}}},
      {"list inside an object", "{\"result\":[{\"ads\":\"7\",\"lastupdate\":\"d7\"}]}", true, {{"7", "d7"}}},
      {"empty list", "[]", true, {}},
      {"records one after another", "{\"lastupdate\":\"d1\",\"ads\":\"1\"}\n{\"ads\":\"2\",\"lastupdate\":\"d2\"}", true,
       {{"1", "d1"}, {"2", "d2"}}},
      {"error page", "<html><body>Errore interno</body></html>", false, {}},
      {"cut answer", "[{\"ads\":\"11\",\"lastupdate\":\"2024-01-01\"},{\"ads\":\"12\",\"lastupd", false, {}},
      {"not a list of records", "{\"error\":\"codice errato\"}", false, {}},
  };
  for (const Case& c : cases) {
    const auto records = ParseVerifyAnswer(c.Answer);
    ASSERT_EQ(records.has_value(), c.Parsed) << c.Name;
    if (!records) continue;
    Records got;
    for (const auto& r : *records) got.emplace_back(r.WebId, r.LastUpdate);
    EXPECT_EQ(got, c.Expected) << c.Name;
  }
}

// A blank after the colon and further keys are accepted, but the confirm key must be there: a bare
// OK does not count as a confirmation.
TEST(MultipubblicatoreProtocolTest, DeleteIsConfirmedOnlyByTheMarker) {
  EXPECT_TRUE(DeleteConfirmed("{\"confirm\":\"OK\"}"));
  EXPECT_TRUE(DeleteConfirmed("{\"confirm\": \"OK\", \"n\": 3}"));
  EXPECT_FALSE(DeleteConfirmed("{\"confirm\":\"KO\"}"));
  EXPECT_FALSE(DeleteConfirmed("OK"));
  EXPECT_FALSE(DeleteConfirmed(""));
}

}  // namespace
