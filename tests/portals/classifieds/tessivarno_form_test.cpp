/*
 * Stores ads in a test database, has TessivarnoBuildAdForm read them back by id, and compares the
 * resulting form and its "name=value" lines. NewAd writes the ad with its optional detail row, and
 * InsertRow adds a shipping row where a case needs one. The builder then fills the caller's line
 * list and returns the single values, such as title and category id. Lists are compared as whole
 * vectors, so the order of the lines is part of what is checked, including repeated names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portals/classifieds/tessivarno_form.h"
#include "support/connector_kit.h"
#include "portals/classifieds/classifieds_test_support.h"

namespace {

using classifieds_test::Columns;
using classifieds_test::InsertRow;
using classifieds_test::NewAd;
using Lines = std::vector<std::string>;

// What the builder gives for an ad made with NewAd's defaults: phone hidden and no map. The other
// forms of these lines, with a visible phone and a map, are checked in the basic values test
// below.
const Lines kCommon = {"senderQZ=1", "showPhone=0", "map_hidden=1"};

// Puts the common lines first because the builder emits them before the category's own lines.
// Swapping the two parts would fail the cases that have a tail.
Lines With(Lines tail) {
  Lines lines = kCommon;
  lines.insert(lines.end(), tail.begin(), tail.end());
  return lines;
}

struct FormCase {
  std::string Name;
  // The number before the dash selects the category rules. For a number without rules it becomes
  // the category id itself, as "99 - Sconosciuto" gives 99. The same fallback applies to a flat
  // without a detail row (7) and a computer without a kind (10), whereas a car keeps its fixed 31
  // even without details.
  std::string Type;
  std::string DetailTable;  // "" for none
  Columns Detail;
  // A price here does not guarantee shipping lines. The computer, phone and "others" cases get
  // them, while the car with price 9 and the dog with price 5 do not. Their place differs too:
  // after sCondition for the computer, before it for "others".
  std::string ShippingPrice;  // "" for no shipping row
  // This can differ from the plain lookup in the codes test: a van gives 36 here but 37 there.
  // Detail columns can also decide it. Clothes of kind 7 give 115 for men and 116 for women, shoes
  // give 123, and a flat with vendesi "0" gives 44.
  std::string CategoryId;
  Lines Expected;
};

// The odd inputs fix how codes are parsed. Seats are the code plus one, so "1 - Posti 2" gives 2
// and the hexadecimal "$1F" gives 31 + 1 = 32. The doors code 18446744073709551620 is 2^64 + 4 and
// must yield no line instead of wrapping round to 4. A 46-digit bathroom count passes through
// unchanged, so it is handled as text, while a seats code of that length is dropped.
TEST(TessivarnoFormTest, CategoryLinesAndIdsPerCategory) {
  KitDatabase db(false);
  // Several expected values follow from arithmetic on the code. The floor is the code minus 4: "4
  // - 0" gives 0, "x9 - 5" gives 5 and "12 - Oltre il 7°" gives 8. The property condition is the
  // code divided by ten, minus one, so 10, 20 and 40 give 0, 1 and 3. In parcheggio, "11100"
  // yields three parking lines but "00011" yields none, because the last two positions do not
  // count. A house number without a street gives no address line, as the garage case shows.
  const std::vector<FormCase> cases = {
      {"car",
       "2 - Auto",
       "table_auto",
       {{"marca", "000083 - ALFA ROMEO"}, {"modello", "0012 - Giulia"}, {"anno", "2019"}, {"km", "120.000"},
        {"carburante", "2 - Diesel"}, {"cambio", "2 - Automatico"}, {"tipologia", "3 - Station wagon"},
        {"posti", "1 - Posti 2"}, {"porte", "2 - 5 porte"}, {"status", "3 - Nuovo"}},
       "9",
       "31",
       With({"make=83", "model=12", "year=2019", "mileage=120000", "fuel=DIESEL", "transmission=AUTO", "car_type=10",
             "seats=2", "doors=5", "new=1", "sCondition=1"})},
      {"car with a hybrid fuel and a used status",
       "2 - Auto",
       "table_auto",
       {{"carburante", "12 - Plug-in Hybrid Benzina"}, {"cambio", "1 - Manuale"}, {"status", "1 - Usato"}},
       "",
       "31",
       With({"transmission=MANUAL", "sCondition=2"})},
      {"car without detail row", "2 - Auto", "", {}, "", "31", kCommon},
      {"car with hexadecimal and out-of-range codes",
       "2 - Auto",
       "table_auto",
       {{"posti", "$1F - Posti"}, {"porte", "18446744073709551620 - porte"}, {"status", "1 - Usato"}},
       "",
       "31",
       With({"seats=32", "sCondition=2"})},
      {"car with a 46-digit seats code", "2 - Auto", "table_auto", {{"posti", std::string(46, '7') + " - Posti"}}, "",
       "31", kCommon},
      {"motorbike", "3 - Moto e Scooter", "table_moto", {{"status", "2 - Km 0"}}, "", "33",
       With({"new=1", "sCondition=1"})},
      {"boat", "22 - Nautica", "table_nautica", {{"tipologia", "1 - Barca a motore"}}, "", "34", kCommon},
      {"camper", "34 - Caravan e Camper", "table_generico", {{"status", "1 - Usato"}}, "", "35",
       With({"sCondition=2"})},
      {"van", "4 - Veicoli commerciali", "table_generico", {{"status", "1 - Usato"}}, "", "36",
       With({"sCondition=2"})},
      {"car part", "5 - Accessori Auto", "table_ricambiauto", {{"condizioni", "50 - Danneggiato"}}, "", "32",
       With({"sCondition=3"})},
      {"motorbike part", "36 - Accessori Moto", "table_generico", {{"tipologia", "10 - Nuovo"}}, "", "96",
       With({"sCondition=1"})},
      {"flat for rent",
       "7 - Appartamenti",
       "table_appartamenti",
       {{"vendesi", "0"}, {"superficie", "80"}, {"locali", "Più di 10"}, {"condizioni", "20 - Buono"},
        {"indirizzo", "Via Roma"}, {"civico", "5"}, {"piano", "12 - Oltre il 7°"}, {"bagni", "2 - 2"},
        {"riscaldamento", "1 - Autonomo"}, {"parcheggio", "11100"}, {"optional", "00111000"}},
       "",
       "44",
       With({"type=u", "squareMeters=80", "numRooms=11", "condition=1", "address=Via Roma, 5", "floorNumber=8",
             "numBathrooms=2", "heating=true", "parking=true", "parking=true", "parking=true", "elevator=true",
             "furnished=true", "airCondition=true"})},
      {"villa for sale",
       "29 - Ville singole e a schiera",
       "table_appartamenti",
       {{"vendesi", "-1"}, {"locali", "3"}, {"piano", "4 - 0"}, {"riscaldamento", "3 - Assente"},
        {"parcheggio", "00011"}, {"optional", "01"}},
       "",
       "46",
       With({"type=s", "numRooms=3", "floorNumber=0"})},
      {"loft for sale", "32 - Loft, mansarde e altro", "table_appartamenti", {{"vendesi", "-1"}}, "", "43",
       With({"type=s"})},
      {"flat without detail row", "7 - Appartamenti", "", {}, "", "7", kCommon},
      {"office",
       "8 - Uffici e Locali commerciali",
       "table_localicommerciali",
       {{"superficie", "200"}, {"locali", "4"}, {"condizioni", "40 - Da ristrutturare"}, {"piano", "6 - 2"}},
       "",
       "50",
       With({"squareMeters=200", "numRooms=4", "condition=3", "floorNumber=2"})},
      {"office on a hexadecimal floor and with a 46-digit bathroom count",
       "8 - Uffici e Locali commerciali",
       "table_localicommerciali",
       {{"piano", "x9 - 5"}, {"bagni", std::string(46, '4') + " - tanti"}},
       "",
       "50",
       With({"floorNumber=5", "numBathrooms=" + std::string(46, '4')})},
      {"office on an out-of-range floor", "8 - Uffici e Locali commerciali", "table_localicommerciali",
       {{"piano", std::string(20, '9') + " - 5"}}, "", "50", kCommon},
      {"land", "30 - Terreni e rustici", "table_terrenigarage",
       {{"superficie", "1000"}, {"indirizzo", "Strada dei campi"}}, "", "49",
       With({"squareMeters=1000", "address=Strada dei campi"})},
      {"garage", "31 - Garage e box", "table_terrenigarage", {{"superficie", "15"}, {"civico", "3"}}, "", "48",
       With({"squareMeters=15"})},
      {"holiday home",
       "33 - Case vacanza",
       "table_casevacanza",
       {{"superficie", "60"}, {"locali", "2"}, {"bagni", "1 - 1"}},
       "",
       "47",
       With({"squareMeters=60", "numRooms=2", "numBathrooms=1"})},
      {"room",
       "43 - Camere/Posti letto",
       "table_postiletto",
       {{"condizioni", "10 - Nuovo"}, {"indirizzo", "Via Po"}, {"parcheggio", "1"}},
       "",
       "45",
       With({"condition=0", "address=Via Po", "parking=true"})},
      {"computer", "10 - Informatica", "table_generico", {{"tipologia", "2"}, {"additional4", "30 - Buono"}}, "12",
       "101", With({"sCondition=2", "item_shippable=1", "meta[1]=12"})},
      {"computer without a kind", "10 - Informatica", "table_generico", {{"tipologia", ""}}, "", "10", kCommon},
      {"audio", "11 - Audio/Video", "table_generico", {{"additional4", "10 - Nuovo"}}, "", "106",
       With({"sCondition=1"})},
      {"phone with shipping", "12 - Telefonia", "table_generico", {{"additional4", "20 - Come nuovo"}}, "7", "100",
       With({"sCondition=2", "item_shippable=1", "meta[1]=7"})},
      {"clothes for men", "16 - Abbigliamento e Accessori", "table_abbigliamento",
       {{"tipologia", "7 - Pantaloni"}, {"per", "1 - Uomo"}}, "", "115", kCommon},
      {"clothes for women", "16 - Abbigliamento e Accessori", "table_abbigliamento",
       {{"tipologia", "7 - Pantaloni"}, {"per", "2 - Donna"}, {"condizioni", "50"}}, "", "116",
       With({"sCondition=3"})},
      {"shoes", "16 - Abbigliamento e Accessori", "table_abbigliamento", {{"tipologia", "12 - Scarpe"}}, "", "123",
       kCommon},
      {"children", "17 - Tutto per i bambini", "table_bambini", {{"tipologia", "3 - Giochi"}}, "", "126", kCommon},
      {"sports", "20 - Sports", "table_generico", {{"tipologia", "7 - Sci"}}, "", "121", kCommon},
      {"sports of another kind", "20 - Sports", "table_generico", {{"tipologia", "9 - Altro"}}, "", "122", kCommon},
      {"bicycle", "41 - Biciclette", "table_generico", {}, "", "119", kCommon},
      {"collecting", "21 - Collezionismo", "table_generico", {}, "", "136", kCommon},
      {"dog", "23 - Animali", "table_animali", {{"tipologia", "1 - Cane"}}, "5", "110", kCommon},
      {"animal of another kind", "23 - Animali", "table_animali", {{"tipologia", ""}}, "", "113", kCommon},
      {"others with shipping", "28 - Altri", "table_generico", {{"additional4", "40 - Usato"}}, "4", "137",
       With({"item_shippable=1", "meta[1]=4", "sCondition=2"})},
      {"photography", "40 - Fotografia", "table_generico", {}, "", "105", kCommon},
      {"a type outside every list", "99 - Sconosciuto", "table_generico", {}, "", "99", kCommon},
  };
  for (const FormCase& c : cases) {
    const std::string id = NewAd(c.Type, {}, c.DetailTable, c.Detail);
    if (!c.ShippingPrice.empty()) InsertRow("table_spedizione", {{"idannuncio", id}, {"prezzo", c.ShippingPrice}});
    // The old entry must be gone afterwards, which shows that the builder replaces the list's
    // content and does not append to it.
    Lines lines = {"stale"};
    const TessivarnoAdForm form = TessivarnoBuildAdForm(id, lines);
    // Found depends on the ad and its status row, not on the detail row, so it also holds for the
    // cases with an empty DetailTable.
    EXPECT_TRUE(form.Found) << c.Name;
    EXPECT_EQ(form.CategoryId, c.CategoryId) << c.Name;
    EXPECT_EQ(lines, c.Expected) << c.Name;
  }
}

TEST(TessivarnoFormTest, BasicValuesCommonLinesAndTheLastRemoteId) {
  KitDatabase db(false);
  const std::string id =
      NewAd("12 - Telefonia",
            {{"titolo", "Telefono"}, {"testo", "Come nuovo"}, {"prezzo", "50-50"}, {"regione", "4 - Lombardia"},
             {"citta", "10 - Milano"}, {"provincia", "015146 - Milano"}, {"rif", "R1"}, {"telefono", "333"},
             {"hidephone", "0"}, {"map", "45.46,9.19,12"}});
  // Remote ids are kept in one column, each ended by a semicolon. The form carries the last one,
  // here 5678.
  Database->Execute("UPDATE table_tessivarno_annunci SET adid = '1234;5678;' WHERE idannuncio = ?", {id});
  Lines lines;
  const TessivarnoAdForm form = TessivarnoBuildAdForm(id, lines);
  EXPECT_EQ(form.Title, "Telefono");
  EXPECT_EQ(form.Description, "Come nuovo");
  // The stored price is "50-50", and the part before the dash is used.
  EXPECT_EQ(form.Price, "50");
  EXPECT_EQ(form.Region, "4");
  EXPECT_EQ(form.Area, "10");
  // The town code stays text and keeps its leading zero, unlike the car make, where "000083" is
  // sent as 83.
  EXPECT_EQ(form.Town, "015146");
  EXPECT_EQ(form.Reference, "R1");
  EXPECT_EQ(form.Phone, "333");
  EXPECT_EQ(form.LastRemoteId, "5678");
  EXPECT_EQ(form.CategoryId, "100");  // a fixed id, detail row or not
  // A stored map adds its own line and turns map_hidden to 0. With hidephone "0" the phone is
  // shown; the "-1" set further down hides it again.
  EXPECT_EQ(lines, (Lines{"senderQZ=1", "showPhone=1", "map=45.46,9.19,12", "map_hidden=0"}));

  Database->Execute("UPDATE table_annunci SET hidephone = '-1' WHERE id = ?", {id});
  Database->Execute("UPDATE table_tessivarno_annunci SET adid = '1234;' WHERE idannuncio = ?", {id});
  // The list still holds the first result here. Since the builder empties it first, index 1 below
  // is the new showPhone line.
  EXPECT_EQ(TessivarnoBuildAdForm(id, lines).LastRemoteId, "1234");
  EXPECT_EQ(lines.at(1), "showPhone=0");
}

TEST(TessivarnoFormTest, AnAdWithoutItsStatusRowGivesNoForm) {
  KitDatabase db(false);
  // The final false leaves out the status row. The ad and its detail row exist, yet that alone is
  // not enough for a form.
  const std::string id = NewAd("2 - Auto", {}, "table_auto", {{"anno", "2020"}}, false);
  Lines lines = {"stale"};
  const TessivarnoAdForm form = TessivarnoBuildAdForm(id, lines);
  EXPECT_FALSE(form.Found);
  // The list is emptied on failure too, so a caller cannot send lines left from an earlier ad.
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(form.CategoryId.empty());
  EXPECT_FALSE(TessivarnoBuildAdForm("999", lines).Found);
}

TEST(TessivarnoFormTest, ShippingLinesOnlyWithAShippingRow) {
  KitDatabase db(false);
  const std::string with = NewAd("28 - Altri");
  InsertRow("table_spedizione", {{"idannuncio", with}, {"prezzo", "8.50"}});
  const std::string without = NewAd("28 - Altri");
  Lines lines;
  TessivarnoShippingFields(with, lines);
  EXPECT_EQ(lines, (Lines{"item_shippable=1", "meta[1]=8.50"}));
  // Without this, the lines of the first ad would hide whether the second call added anything.
  lines.clear();
  TessivarnoShippingFields(without, lines);
  EXPECT_TRUE(lines.empty());
}

}  // namespace
