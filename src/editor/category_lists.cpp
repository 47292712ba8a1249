// Entries of the editor lists, exactly as the seller sees them.
#include "editor/category_lists.h"

// Mixes selectable entries with group headings such as "- MOTORI -" and empty separator lines,
// neither of which starts with a code. The number before the first " - " is the category code that
// CategoryTableForCode maps to a table: "7 - Appartamenti" leads to table_appartamenti. Codes are
// not in numeric order, so a position says nothing about the code. The eight entries under "-
// IMMOBILI -" are exactly the codes IsRealEstateCode accepts, and a new entry there needs a case
// in both functions.
const EntryList& CategoryEntries() {
  // A function-local static is built on the first call and lives until the program ends, so
  // callers may keep the reference. The other lists here work the same way.
  static const EntryList list = {"- MOTORI -", "2 - Auto", "5 - Accessori Auto", "3 - Moto e Scooter", "36 - Accessori Moto", "22 - Nautica", "34 - Caravan e Camper", "4 - Veicoli commerciali", "", "- IMMOBILI -", "7 - Appartamenti", "29 - Ville singole e a schiera", "43 - Camere/Posti letto", "30 - Terreni e rustici", "31 - Garage e box", "32 - Loft, mansarde e altro", "33 - Case vacanza", "8 - Uffici e Locali commerciali", "", "- ELETTRONICA -", "10 - Informatica", "44 - Console e Videogiochi", "11 - Audio/Video", "40 - Fotografia", "12 - Telefonia", "", "- PER LA CASA E LA PERSONA -", "14 - Arredamento e casalinghi", "37 - Elettrodomestici", "15 - Giardino e Fai da te", "16 - Abbigliamento e Accessori", "17 - Tutto per i bambini", "", "- SPORT E HOBBY -", "19 - Musica e Film", "38 - Libri e Riviste", "39 - Strumenti Musicali", "20 - Sports", "41 - Biciclette", "21 - Collezionismo", "23 - Animali", "", "- ALTRI -", "28 - Altri"};
  return list;
}

// Codes run from 1 to 20 without a gap and there is no empty entry, so the code is the zero-based
// position plus one: position 3 holds "4 - Lombardia".
const EntryList& RegionEntries() {
  static const EntryList list = {"1 - Valle d'Aosta", "2 - Piemonte", "3 - Liguria", "4 - Lombardia", "5 - Trentino-Alto Adige", "6 - Veneto", "7 - Friuli-Venezia Giulia", "8 - Emilia-Romagna", "9 - Toscana", "10 - Umbria", "11 - Lazio", "12 - Marche", "13 - Abruzzo", "14 - Molise", "15 - Campania", "16 - Puglia", "17 - Basilicata", "18 - Calabria", "19 - Sardegna", "20 - Sicilia"};
  return list;
}

// Codes go up in tens as the condition gets worse. The labels hold a second " - ", so the code
// ends at the first one: "10 - Nuovo - mai usato..." has code 10. The empty first entry stands for
// no choice.
const EntryList& GoodsConditionEntries() {
  static const EntryList list = {"", "10 - Nuovo - mai usato in confezione originale", "20 - Come nuovo - perfetto o ricondizionato", "30 - Ottimo - poco usato e ben conservato", "40 - Buono - usato ma ben conservato", "50 - Danneggiato - usato con parti guaste"};
  return list;
}

// Has no empty entry, so "no choice" cannot be picked. The code rises from used to new, the
// opposite direction to GoodsConditionEntries.
const EntryList& VehicleStateEntries() {
  static const EntryList list = {"1 - Usato", "2 - Km0", "3 - Nuovo"};
  return list;
}

// The empty first entry makes the position equal to the month number: position 3 is "3 - Marzo".
// An entry put in front would shift this.
const EntryList& MonthEntries() {
  static const EntryList list = {"", "1 - Gennaio", "2 - Febbraio", "3 - Marzo", "4 - Aprile", "5 - Maggio", "6 - Giugno", "7 - Luglio", "8 - Agosto", "9 - Settembre", "10 - Ottobre", "11 - Novembre", "12 - Dicembre"};
  return list;
}

// Plain kilometre values without a code. The steps widen with the value: 5000 up to 100000, 10000
// up to 200000, then 50000 up to 500000. A mileage between two steps, such as 12500, has no entry
// of its own.
const EntryList& MileageEntries() {
  static const EntryList list = {"0", "5000", "10000", "15000", "20000", "25000", "30000", "35000", "40000", "45000", "50000", "55000", "60000", "65000", "70000", "75000", "80000", "85000", "90000", "95000", "100000", "110000", "120000", "130000", "140000", "150000", "160000", "170000", "180000", "190000", "200000", "250000", "300000", "350000", "400000", "450000", "500000"};
  return list;
}

// The same values in the same positions as MileageEntries, with 1000000 added at the end. A stored
// 1000000 therefore has no match in the shorter list.
const EntryList& CommercialMileageEntries() {
  static const EntryList list = {"0", "5000", "10000", "15000", "20000", "25000", "30000", "35000", "40000", "45000", "50000", "55000", "60000", "65000", "70000", "75000", "80000", "85000", "90000", "95000", "100000", "110000", "120000", "130000", "140000", "150000", "160000", "170000", "180000", "190000", "200000", "250000", "300000", "350000", "400000", "450000", "500000", "1000000"};
  return list;
}

// Codes in tens from new to needing renovation, without an empty entry. "20 - Ottimo -
// ristrutturato" holds two separators, and the code is what stands before the first.
const EntryList& BuildingConditionEntries() {
  static const EntryList list = {"10 - Nuova costruzione", "20 - Ottimo - ristrutturato", "30 - Buono - abitabile", "40 - Da ristrutturare"};
  return list;
}

// Numbers without a code, at positions equal to their value thanks to the empty first entry. The
// last entry, "Più di 10", is text and does not convert to a number.
const EntryList& RoomEntries() {
  static const EntryList list = {"", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "Più di 10"};
  return list;
}

// The number in front is a code and not the floor. From the ground floor up the code is the floor
// plus 4: "4 - 0" is floor 0 and "11 - 7" is floor 7. Codes 1 to 3 are the levels below it, and 12
// covers what lies above the seventh.
const EntryList& FloorEntries() {
  static const EntryList list = {"", "1 - Interrato", "2 - Seminterrato", "3 - Rialzato", "4 - 0", "5 - 1", "6 - 2", "7 - 3", "8 - 4", "9 - 5", "10 - 6", "11 - 7", "12 - Oltre il 7°"};
  return list;
}

// FloorEntries with one more line at the end for a whole building. That line has no code in front,
// so reading a leading number from it finds none, and its own label limits it to idealista.
const EntryList& FlatFloorEntries() {
  static const EntryList list = {"", "1 - Interrato", "2 - Seminterrato", "3 - Rialzato", "4 - 0", "5 - 1", "6 - 2", "7 - 3", "8 - 4", "9 - 5", "10 - 6", "11 - 7", "12 - Oltre il 7°", "Intero stabile (solo idealista)"};
  return list;
}

// Code and count agree up to three; code 4 means more than three, not exactly four.
const EntryList& BathroomEntries() {
  static const EntryList list = {"", "1 - 1", "2 - 2", "3 - 3", "4 - Più di 3"};
  return list;
}

// "3 - Assente" is a real answer, no heating, and differs from the empty entry, which leaves the
// question open.
const EntryList& HeatingEntries() {
  static const EntryList list = {"", "1 - Centralizzato", "2 - Autonomo", "3 - Assente", "4 - Altro"};
  return list;
}

// Codes rise in hundreds from the best class to the worst, A4 at 100 to G at 1200. Codes 1300 to
// 1500 are no classes but say why none is given, so a comparison by code makes sense only up to
// 1200.
const EntryList& EnergyClassEntries() {
  static const EntryList list = {"", "100 - A4", "200 - A3", "300 - A2", "400 - A1", "500 - A+", "600 - A", "700 - B", "800 - C", "900 - D", "1000 - E", "1100 - F", "1200 - G", "1300 - In attesa di certificazione", "1400 - Esente", "1500 - Non classificabile"};
  return list;
}

// Plain years, newest first, with the code and the label being one text. The first year is a
// literal and not taken from the clock, so the list does not grow by itself. After 1980 the
// entries go down in tens to 1930.
const EntryList& YearEntriesA() {
  static const EntryList list = {"2026", "2025", "2024", "2023", "2022", "2021", "2020", "2019", "2018", "2017", "2016", "2015", "2014", "2013", "2012", "2011", "2010", "2009", "2008", "2007", "2006", "2005", "2004", "2003", "2002", "2001", "2000", "1999", "1998", "1997", "1996", "1995", "1994", "1993", "1992", "1991", "1990", "1988", "1987", "1986", "1985", "1984", "1983", "1982", "1981", "1980", "1970", "1960", "1950", "1940", "1930"};
  return list;
}

// Each year from 2025 down to 1980, then one entry per decade to 1930. A year such as 1975 has no
// entry of its own.
const EntryList& YearEntriesB() {
  static const EntryList list = {"2025", "2024", "2023", "2022", "2021", "2020", "2019", "2018", "2017", "2016", "2015", "2014", "2013", "2012", "2011", "2010", "2009", "2008", "2007", "2006", "2005", "2004", "2003", "2002", "2001", "2000", "1999", "1998", "1997", "1996", "1995", "1994", "1993", "1992", "1991", "1990", "1989", "1988", "1987", "1986", "1985", "1984", "1983", "1982", "1981", "1980", "1970", "1960", "1950", "1940", "1930"};
  return list;
}

// Equal to YearEntriesA without its first entry, 2026. Positions therefore differ by one between
// the two: 2025 is at position 0 here and at position 1 there.
const EntryList& YearEntriesC() {
  static const EntryList list = {"2025", "2024", "2023", "2022", "2021", "2020", "2019", "2018", "2017", "2016", "2015", "2014", "2013", "2012", "2011", "2010", "2009", "2008", "2007", "2006", "2005", "2004", "2003", "2002", "2001", "2000", "1999", "1998", "1997", "1996", "1995", "1994", "1993", "1992", "1991", "1990", "1988", "1987", "1986", "1985", "1984", "1983", "1982", "1981", "1980", "1970", "1960", "1950", "1940", "1930"};
  return list;
}

// Starts one year later in the past than YearEntriesC, at 2024, and is otherwise the same. A
// stored 2025 or 2026 finds no match here.
const EntryList& YearEntriesD() {
  static const EntryList list = {"2024", "2023", "2022", "2021", "2020", "2019", "2018", "2017", "2016", "2015", "2014", "2013", "2012", "2011", "2010", "2009", "2008", "2007", "2006", "2005", "2004", "2003", "2002", "2001", "2000", "1999", "1998", "1997", "1996", "1995", "1994", "1993", "1992", "1991", "1990", "1988", "1987", "1986", "1985", "1984", "1983", "1982", "1981", "1980", "1970", "1960", "1950", "1940", "1930"};
  return list;
}

// "5 - Altro" is placed last, after code 13, so code and position part ways from the sixth entry
// on: position 5 holds "6 - Ibrida". The code has to be read from the text. Code 6 is the general
// hybrid, and 8 to 13 name the exact kind with its fuel.
const EntryList& CarFuelEntries() {
  static const EntryList list = {"", "1 - Benzina", "2 - Diesel", "3 - Gpl", "4 - Elettrica (BEV)", "6 - Ibrida", "7 - Metano", "8 - Mild Hybrid Benzina", "9 - Mild Hybrid Diesel", "10 - Full Hybrid Benzina", "11 - Full Hybrid Diesel", "12 - Plug-in Hybrid Benzina", "13 - Plug-in Hybrid Diesel", "5 - Altro"};
  return list;
}

// Codes jump from 7 to 10, so "10 - Altro" sits at position 8. Taking the position for the code
// works up to 7 and fails on the last entry.
const EntryList& CarBodyEntries() {
  static const EntryList list = {"", "1 - Utilitaria", "2 - Berlina", "3 - Station Wagon", "4 - Monovolume", "5 - Fuoristrada/SUV", "6 - Cabrio", "7 - Coupè", "10 - Altro"};
  return list;
}

// With the empty entry in front, positions equal codes, and 4 takes what the three named kinds do
// not cover.
const EntryList& CarGearboxEntries() {
  static const EntryList list = {"", "1 - Manuale", "2 - Automatico", "3 - Sequenziale", "4 - Altro"};
  return list;
}

// Runs downwards from the newest standard and has no empty entry, so the first line is Euro 6e and
// not "no choice". The code is not the Euro number: "6 - Euro 5" has code 6. Code and position
// always add up to 13.
const EntryList& CarEmissionEntries() {
  static const EntryList list = {"13 - Euro 6e", "12 - Euro 6d", "11 - Euro 6d-TEMP", "10 - Euro 6c", "9 - Euro 6b", "8 - Euro 6a", "7 - Euro 6", "6 - Euro 5", "5 - Euro 4", "4 - Euro 3", "3 - Euro 2", "2 - Euro 1", "1 - Pre-Euro"};
  return list;
}

// The code is one less than the number of seats, so five seats are "4 - Posti 5". The last entry
// breaks this pattern: code 8 means more than eight seats.
const EntryList& CarSeatEntries() {
  static const EntryList list = {"", "1 - Posti 2", "2 - Posti 3", "3 - Posti 4", "4 - Posti 5", "5 - Posti 6", "6 - Posti 7", "7 - Posti 8", "8 - Più di 8"};
  return list;
}

// One code covers two door counts, so 4 and 5 doors both give code 2 and the exact number cannot
// be got back from it.
const EntryList& CarDoorEntries() {
  static const EntryList list = {"", "1 - Porte 2/3", "2 - Porte 4/5", "3 - Porte 6/7"};
  return list;
}

// Eight fixed colours and no entry for others; a colour outside them can only be left at the empty
// entry.
const EntryList& CarColourEntries() {
  static const EntryList list = {"", "1 - Bianco", "2 - Grigio", "3 - Marrone", "4 - Nero", "5 - Rosso", "6 - Giallo", "7 - Verde", "8 - Blu"};
  return list;
}

// Positions equal codes because of the empty first line. The slashes in labels such as "2 - Cross
// / Enduro" are plain text and not separators.
const EntryList& BikeTypeEntries() {
  static const EntryList list = {"", "1 - Sport", "2 - Cross / Enduro", "3 - Custom / Café racer", "4 - Scooter", "5 - Turismo", "6 - Quad", "7 - Epoca", "8 - Altro"};
  return list;
}

// No empty entry, so the first line is already a real type, a motor boat. Accessories share this
// list with the boats under code 5; category 22, Nautica, is stored in table_nautica.
const EntryList& BoatTypeEntries() {
  static const EntryList list = {"1 - Barca a motore", "2 - Barca a vela", "3 - Gommone", "4 - Moto d'acqua", "5 - Accessori", "6 - Altro"};
  return list;
}

// Holds two catch-all entries that differ: code 6 is for trailers and the like, code 7 for the
// rest. Category 34, Caravan e Camper, has no table of its own and goes to table_generico under
// CAMPER.
const EntryList& CaravanTypeEntries() {
  static const EntryList list = {"1 - Camper puro", "2 - Caravan/Roulotte", "3 - Mansardato", "4 - Motorhome", "5 - Semi-integrale", "6 - Rimorchio/altro", "7 - Altro"};
  return list;
}

// Code 7 is not used: 6 is followed by 8, so the last entry sits at position 6. The two vehicle
// entries split at 35q, code 1 above it and code 8 up to it, at opposite ends of the list.
const EntryList& CommercialVehicleTypeEntries() {
  static const EntryList list = {"1 - Veicoli Industriali oltre i 35q", "2 - Trattori agricoli", "3 - Macchine agricole", "4 - Macchine edili", "5 - Sollevamento", "6 - Accessori", "8 - Veicoli Commerciali fino a 35q"};
  return list;
}

// Two codes in tens, 10 for spare parts and 20 for tyres and rims. Category 5, Accessori Auto, has
// its own table, table_ricambiauto.
const EntryList& CarPartTypeEntries() {
  static const EntryList list = {"10 - Ricambi per auto", "20 - Pneumatici e Cerchioni per Auto"};
  return list;
}

// Lower-case words without codes, so the text itself is the value and changing its spelling
// changes what is matched. It shares no codes with CarFuelEntries, where petrol is "1 - Benzina".
const EntryList& CarPartFuelEntries() {
  static const EntryList list = {"benzina", "diesel", "gas", "elettrica", "bipower", "ibrida"};
  return list;
}

// Consecutive codes from 1, without an empty entry. Category 10, Informatica, is saved to
// table_generico under INFORMATICA.
const EntryList& ComputerTypeEntries() {
  static const EntryList list = {"1 - Computer Fissi", "2 - NoteBook & Tablet", "3 - Accessori"};
  return list;
}

// "4 - Altro" is not the last entry: code 5 follows it. Code that looks for the catch-all must go
// by the code and not take the final line.
const EntryList& AudioVideoTypeEntries() {
  static const EntryList list = {"1 - TV", "2 - Lettori DVD", "3 - Radio/Stereo", "4 - Altro", "5 - Lettori MP3"};
  return list;
}

// Accessories are code 2, between the mobile phones and the landline group, whose code 3 also
// takes whatever else there is.
const EntryList& PhoneTypeEntries() {
  static const EntryList list = {"1 - Cellulari e Smartphone", "2 - Accessori Telefonia", "3 - Fissi, Cordless e Altro"};
  return list;
}

// Codes 1 to 11 follow the order of the list, so the code is the position plus one. Cycling
// appears here as code 5, while bicycles have their own category, 41.
const EntryList& SportTypeEntries() {
  static const EntryList list = {"1 - Calcio", "2 - Basket", "3 - Volley", "4 - Sci e Snowboard", "5 - Ciclismo", "6 - Acquatici", "7 - Palestra", "8 - Golf", "9 - Motori", "10 - Outdoor", "11 - Altro"};
  return list;
}

// Codes 1 to 9 are kinds of bicycle, but 10 is for parts and clothing. Category 41 is saved to
// table_generico under BICICLETTE.
const EntryList& BicycleTypeEntries() {
  static const EntryList list = {"1 - Uomo", "2 - Donna", "3 - Bimbo", "4 - MTB e Touring", "5 - Corsa", "6 - Altre tipologie", "7 - Pieghevoli", "8 - BMX", "9 - Scatto fisso e single speed", "10 - Componenti e abbigliamento"};
  return list;
}

// The catch-all has code 7 and is followed by three more kinds, 8 to 10, so the last line is dolls
// and not "other".
const EntryList& CollectingTypeEntries() {
  static const EntryList list = {"1 - Francobolli", "2 - Monete", "3 - Cartoline", "4 - Militaria", "5 - Editoria", "6 - Carte e Schede", "7 - Altro", "8 - Modellismo", "9 - Modernariato", "10 - Bambole"};
  return list;
}

// Catch-all code 11 comes before the last entry, "12 - Orologi e Gioielli". Accessories and bags
// are separate codes, 6 and 10. Category 16 is stored in table_abbigliamento.
const EntryList& ClothingTypeEntries() {
  static const EntryList list = {"1 - Felpe e maglioni", "2 - Giacche e giubbotti", "3 - Gonne", "4 - Pantaloni", "5 - Scarpe", "6 - Accessori", "7 - Polo e t-shirt", "8 - Intimo", "9 - Vestiti completi", "10 - Borse", "11 - Altro", "12 - Orologi e Gioielli"};
  return list;
}

// Unisex is a code of its own, 3, and not a combination of 1 and 2.
const EntryList& ClothingForEntries() {
  static const EntryList list = {"1 - Uomo", "2 - Donna", "3 - Unisex"};
  return list;
}

// Three codes without an empty or a catch-all entry, so one of the three always applies. Category
// 17, Tutto per i bambini, is stored in table_bambini.
const EntryList& ChildrenTypeEntries() {
  static const EntryList list = {"1 - Abbigliamento Bimbi", "2 - Prodotti per l'infanzia", "3 - Giochi"};
  return list;
}

// The ranges contain " - " themselves: in "2 - 1 - 3 anni" the code is 2 and the label is "1 - 3
// anni". Cutting at the last separator would give the wrong parts. Code 5 covers all ages.
const EntryList& ChildrenAgeEntries() {
  static const EntryList list = {"1 - 0 - 12 mesi", "2 - 1 - 3 anni", "3 - 3 - 6 anni", "4 - 6 - 12 anni", "5 - Per tutte le età"};
  return list;
}

// "3 - Altro" is moved to the end, so the codes run 1, 2, 4, 5, 6, 3. Position 2 holds code 4, and
// the code must come from the text.
const EntryList& AnimalTypeEntries() {
  static const EntryList list = {"1 - Cane", "2 - Gatto", "4 - Pesce", "5 - Cavallo", "6 - Uccelli", "3 - Altro"};
  return list;
}

// Kinds of premises, with codes equal to the position plus one. The kind of business run there is
// a separate list, BusinessKindEntries, with its own numbering.
const EntryList& PremisesTypeEntries() {
  static const EntryList list = {"1 - Ufficio", "2 - Negozio", "3 - Capannone", "4 - Magazzino", "5 - Laboratorio", "6 - Altro"};
  return list;
}

// Bare numbers up to 6 without an open-ended last entry. Unlike in BathroomEntries there is no
// code, so "4" here means four, while code 4 there means more than three.
const EntryList& LandBathroomEntries() {
  static const EntryList list = {"", "1", "2", "3", "4", "5", "6"};
  return list;
}

// Bare numbers whose position equals their value. The list ends at 15, where RoomEntries ends with
// "Più di 10" after 10.
const EntryList& LandRoomEntries() {
  static const EntryList list = {"", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"};
  return list;
}

// Words without a code: the whole text is the value. "Edificabile" and "Non edificabile" share an
// ending, so a match has to compare the full text and not part of it.
const EntryList& LandKindEntries() {
  static const EntryList list = {"Urbano", "Edificabile", "Non edificabile"};
  return list;
}

// Two codes without an empty entry, 1 for a single room and 2 for a shared one.
const EntryList& RoomTypeEntries() {
  static const EntryList list = {"1 - Singola", "2 - In condivisione"};
  return list;
}

// Code 3 means both sexes are accepted, so a test for men has to accept 1 and 3.
const EntryList& RentToEntries() {
  static const EntryList list = {"1 - Uomini", "2 - Donne", "3 - Ambosessi"};
  return list;
}

// Three answers and not a yes or no: 3 means it does not matter, so the value cannot be kept in a
// bool.
const EntryList& SmokerEntries() {
  static const EntryList list = {"1 - Si", "2 - No", "3 - Indifferente"};
  return list;
}

// A first alphabetical block from ABARTH to VOLVO comes before a second, longer run from AC to ZK.
// "000101 - VOLKSWAGEN" stands in both with the same code, so a search from the top stops in the
// first block. Codes are six digits with leading zeros: FIAT is 000008, and turning that into a
// number and back without padding would give 8, which no longer matches the text.
const EntryList& CarBrandEntries() {
  static const EntryList list = {
    "",
    "002409 - ABARTH",
    "000083 - ALFA ROMEO",
    "000161 - AUDI",
    "000085 - BMW",
    "000091 - CITROEN",
    "000018 - DACIA",
    "000013 - FERRARI",
    "000008 - FIAT",
    "000039 - FORD",
    "000147 - HONDA",
    "000122 - HYUNDAI",
    "000110 - JAGUAR",
    "000144 - JEEP",
    "000746 - KIA",
    "000034 - LANCIA",
    "000140 - LAND ROVER",
    "000117 - MASERATI",
    "000145 - MAZDA",
    "000033 - MERCEDES",
    "002222 - MINI",
    "000148 - MITSUBISHI",
    "000149 - NISSAN",
    "000020 - OPEL",
    "000151 - PEUGEOT",
    "000027 - PORSCHE",
    "000062 - RENAULT",
    "000053 - SEAT",
    "000094 - SKODA",
    "002259 - SMART",
    "000155 - SUBARU",
    "002749 - TESLA",
    "000103 - TOYOTA",
    "000101 - VOLKSWAGEN",
    "000098 - VOLVO",
    "000323 - AC",
    "001024 - ACM",
    "002799 - AIWAYS",
    "000416 - AIXAM",
    "002771 - ALKÈ",
    "000160 - ALPINA-BMW",
    "002780 - ALPINE",
    "000700 - AMG",
    "002386 - ANDORIA MOTOR",
    "000333 - APAL",
    "002345 - ARIEL",
    "000180 - ARO",
    "001421 - ASIA MOTORS",
    "000074 - ASTON MARTIN",
    "000080 - AUSTIN ROVER",
    "000035 - AUTOBIANCHI",
    "000515 - AUVERLAND",
    "002824 - B-ON",
    "002855 - BAW",
    "000923 - BEDFORD",
    "001504 - BELLIER",
    "000070 - BENTLEY",
    "000049 - BERTONE",
    "001362 - BIAGINI",
    "002856 - BIRBA",
    "002326 - BONETTI",
    "002176 - BOXEL",
    "002313 - BREMACH",
    "002738 - BSI",
    "002350 - BUCHER-SCHORLING",
    "001522 - BUGATTI",
    "000081 - BUICK",
    "002831 - BYD",
    "000076 - CADILLAC",
    "002273 - CARLETTI",
    "000250 - CASALINI",
    "000277 - CATERHAM",
    "001539 - CHATENET",
    "000084 - CHEVROLET",
    "000087 - CHRYSLER",
    "002834 - CIRELLI",
    "001859 - CITYCAR",
    "002309 - CMC (CARLETTI)",
    "002737 - CMI",
    "002320 - CO.VE.IN.",
    "002322 - COMAI",
    "002405 - CORVETTE",
    "002782 - CUPRA",
    "000577 - DAEWOO",
    "002363 - DAF",
    "000104 - DAIHATSU",
    "000106 - DAIMLER",
    "002779 - DALLARA",
    "001058 - DE LA CHAPELLE",
    "000114 - DE TOMASO",
    "002801 - DFSK",
    "000267 - DODGE",
    "002850 - DONGFENG",
    "000193 - DONKERVOORT",
    "002717 - DR",
    "002775 - DS",
    "002792 - DUCATI ENERGIA",
    "002311 - EFFEDI",
    "002802 - ELI",
    "002806 - EMC",
    "001599 - EPOCAR",
    "002772 - ESTRIMA",
    "000804 - EVANTE",
    "002791 - EVO",
    "002825 - EVUM MOTORS",
    "002297 - FEAB",
    "002752 - FISKER",
    "002367 - FLEUR DE LYS",
    "002840 - FORTHING",
    "002837 - FOTON",
    "002369 - FRESIA",
    "000128 - FSO",
    "002740 - GAC GONOW",
    "002705 - GAZ AUTOMOBILE",
    "002303 - GEM",
    "000196 - GINETTA",
    "002718 - GIOTTI VICTORIA",
    "002710 - GIOTTILINE",
    "002790 - GOUPIL",
    "002715 - GREAT WALL MOTOR",
    "002275 - GRECAV",
    "002706 - GREEN COMPANY",
    "002786 - HAVAL",
    "002768 - HEIBAO ITALIA",
    "002398 - HUMMER",
    "002769 - I MOVING",
    "002736 - I.CO.VE.CO.",
    "000776 - IATO",
    "002827 - ICH-X",
    "002800 - INEOS",
    "001970 - INFINITI",
    "000120 - INNOCENTI",
    "002407 - INTRALL POLSKA",
    "002285 - ISO",
    "000146 - ISUZU",
    "002709 - ITALCAR",
    "002318 - IVECO",
    "002845 - JAECOO",
    "000422 - JDM",
    "002839 - JINPENG",
    "002716 - KATAY",
    "002828 - KGM",
    "000433 - LADA",
    "000135 - LAMBORGHINI",
    "002844 - LEAPMOTOR",
    "002836 - LEM",
    "002333 - LEOMAR",
    "001962 - LEXUS",
    "000254 - LIGIER",
    "000134 - LOTUS",
    "000651 - LUAZ (VOLIN)",
    "002796 - LYNK&CO",
    "000657 - MAHINDRA",
    "002759 - MAN",
    "000495 - MARCOS",
    "002745 - MARTIN MOTORS",
    "000848 - MARUTI",
    "002793 - MAXUS",
    "002359 - MAYBACH",
    "002776 - MAZZANTI",
    "001960 - MAZZIERI",
    "002754 - MCLAREN",
    "001938 - MEGA",
    "002712 - MELEX",
    "002713 - META",
    "001945 - MG",
    "002767 - MIA ELECTRIC",
    "000926 - MICRO VETT",
    "000766 - MICROCAR",
    "002835 - MICROLINO",
    "000598 - MIDDLEBRIDGE",
    "002781 - MILITEM",
    "002773 - MINAUTO",
    "002743 - MITSUBISHI FUSO",
    "002708 - MITSUBISHI TRUCKS",
    "002847 - MOBILIZE",
    "002092 - MOKE",
    "000109 - MORETTI",
    "000136 - MORGAN",
    "002352 - MORONI",
    "002785 - MPM MOTORS",
    "002324 - MULTICAR",
    "002766 - MUSTANG",
    "002794 - NANOCAR",
    "002797 - NEXTEM",
    "000095 - NISSAN SPAGNA",
    "001117 - NOBLE",
    "002753 - NYSA",
    "002382 - NYSA MOTOR",
    "002336 - O.ZETA CLES",
    "002833 - OHM",
    "000113 - OLTCIT",
    "000901 - OMAI",
    "002841 - OMODA",
    "000717 - OTO MELARA",
    "000772 - P.G.O.",
    "002288 - PAGANI",
    "000243 - PANTHER",
    "000941 - PIAGGIO",
    "002842 - POCCO",
    "002804 - POLESTAR",
    "000137 - PONTIAC",
    "000240 - PUMA ITALIA",
    "002300 - QVALE",
    "002829 - RAP",
    "000436 - RAYTON FISSORE",
    "002805 - REGIS",
    "002392 - RENAULT TRUCKS",
    "002316 - RENAULT V.I.",
    "000086 - ROLLS ROYCE",
    "002330 - ROMANITAL",
    "002774 - ROMEO FERRARIS",
    "000154 - ROVER",
    "000153 - SAAB",
    "002408 - SALEEN",
    "000255 - SANTANA",
    "002266 - SAVEL-ERAD",
    "002341 - SCAM",
    "002403 - SECA",
    "002277 - SECMA",
    "002795 - SERES",
    "002830 - SEVIC",
    "002854 - SHINERAY",
    "002719 - SHUANGHUAN",
    "002832 - SILENCE",
    "002826 - SPORTEQUIPE",
    "000979 - SSANGYONG",
    "002394 - START LAB",
    "000156 - SUZUKI",
    "002851 - SWAPA",
    "002846 - SWM",
    "000397 - TALBOT",
    "002269 - TASSO",
    "002130 - TATA",
    "002770 - TAZZARI EV",
    "002853 - TIGER",
    "002803 - TODAY SUNSHINE",
    "001036 - TORPEDO",
    "002293 - TOWN LIFE",
    "000225 - TVR",
    "000224 - UAZ",
    "000222 - UMM",
    "002291 - VALENTINI",
    "002755 - VEM",
    "000507 - VENTURI",
    "000216 - VOLGA",
    "000101 - VOLKSWAGEN",
    "000173 - VOLKSWAGEN MESSICO",
    "002848 - VOYAH",
    "002843 - WULING",
    "002788 - XEV",
    "002777 - XINDAYANG",
    "002857 - XPENG",
    "000892 - YUGO",
    "000197 - ZAZ",
    "002798 - ZD",
    "002339 - ZK",
    "000000 - Altro"};
  // The last entry, Altro, has code 000000. Zero is thus a real choice, and "no brand" has to be
  // told by the empty first entry.
  return list;
}

// One run sorted by character code, so capitals come before small letters: "BSA" stands before
// "Bajaj" and "E-max" after "E-Tropolis". The empty first entry and the closing "000000 - Altro"
// are outside this order. The codes are a numbering of their own, not shared with CarBrandEntries:
// BMW is 000037 here and 000085 there, so a brand code has meaning only together with its list.
const EntryList& BikeBrandEntries() {
  static const EntryList list = {
    "",
    "000130 - AJP",
    "000070 - Adiva",
    "000119 - Aeon",
    "000476 - Alrendo",
    "000016 - Aprilia",
    "000163 - Archive Motorcycle",
    "000139 - Asiawing",
    "000136 - Askoll",
    "000085 - Aspess Power",
    "000069 - Axy",
    "000062 - Azel",
    "000037 - BMW",
    "000493 - BSA",
    "000017 - Bajaj",
    "000436 - Baotian",
    "000187 - Benda Motorcycles",
    "000018 - Benelli",
    "000019 - Beta",
    "000001 - Bimota",
    "000469 - Blueshark",
    "000447 - Bluroc",
    "000020 - Borile",
    "000113 - Boss Hoss",
    "000143 - Brixton",
    "000121 - Bucci Moto",
    "000038 - Buell",
    "000021 - Bultaco",
    "000039 - CCM",
    "000125 - CFMOTO",
    "000077 - CH Racing",
    "000486 - CJR MotorEco",
    "000104 - CMC",
    "000080 - CPI",
    "000064 - CR&S",
    "000022 - Cagiva",
    "000456 - Cake",
    "000463 - Can-Am",
    "000189 - Citycoco",
    "000563 - Cityscooter",
    "000511 - Cyclone",
    "000082 - Dado Motors",
    "000023 - Daelim",
    "000002 - Derbi",
    "000165 - Doohan",
    "000040 - Ducati",
    "000116 - E-Tropolis",
    "000457 - E-broh",
    "000124 - E-max",
    "000168 - Ecobit",
    "000126 - Ecomission",
    "000182 - Ecooter",
    "000188 - Electric Motion",
    "000146 - Energica",
    "000475 - Etriko",
    "000506 - Eurocka",
    "000468 - Ezi",
    "000150 - F.B. Mondial",
    "000176 - FD Motors",
    "000161 - FK Motors",
    "000075 - Fantic",
    "000484 - Felo",
    "000067 - Garelli",
    "000024 - Gas Gas",
    "000096 - Generic",
    "000025 - Ghezzi-Brian",
    "000100 - GiMotori",
    "000086 - GiPuma",
    "000026 - Gilera",
    "000204 - Govecs",
    "000518 - Gowow",
    "000118 - Green Mobility Italia",
    "000089 - HDM",
    "000068 - HM",
    "000108 - HP Power",
    "000147 - Hanway",
    "000027 - Harley-Davidson",
    "000106 - Headbanger",
    "000525 - Hero",
    "000051 - Honda",
    "000003 - Honda Dall'Ara",
    "000183 - Horwin",
    "000093 - Hupper",
    "000173 - Hurba",
    "000004 - Husaberg",
    "000005 - Husqvarna",
    "000006 - Hyosung",
    "000172 - Icon.e",
    "000128 - Indian",
    "000028 - Italjet",
    "000194 - Italmoto",
    "000041 - Jawa",
    "000175 - Jonway",
    "000052 - KL",
    "000131 - KRC",
    "000138 - KSR Moto",
    "000007 - KTM",
    "000029 - Kawasaki",
    "000502 - Kayo",
    "000063 - Keeway",
    "000485 - Koelliker",
    "000479 - Kove",
    "000102 - Kreidler",
    "000137 - Kustombike",
    "000008 - Kymco",
    "000094 - LML",
    "000109 - Lambretta",
    "000042 - Laverda",
    "000107 - Lem",
    "000133 - Leonart",
    "000159 - Lifan",
    "000494 - Ligier",
    "000091 - Lingben",
    "000078 - Linhai",
    "000445 - LvNeng",
    "000030 - MBK",
    "000216 - MBP",
    "000167 - ME",
    "000010 - MV Agusta",
    "000034 - MZ",
    "000203 - Mademoto",
    "000534 - Maeving",
    "000105 - Magic Bike",
    "000043 - Magni",
    "000112 - Maico",
    "000009 - Malaguti",
    "000478 - Mangosteen",
    "000127 - Mash",
    "000098 - Metrakit",
    "000090 - Millepercento",
    "000031 - Mondial",
    "000044 - Montesa",
    "000509 - Morbidelli",
    "000101 - Moto Bellini",
    "000045 - Moto Guzzi",
    "000056 - Moto Morini",
    "000111 - Moto Rumi",
    "000120 - MotoBi",
    "000083 - Motom",
    "000033 - Motor Union",
    "000144 - Motorini Zanini",
    "000181 - Motron",
    "000202 - Mutt",
    "000145 - NIU",
    "000351 - Ncx Moto",
    "000526 - Nerva",
    "000477 - Nicot",
    "000099 - Nipponia",
    "000154 - Nito",
    "000512 - Nmoto",
    "000115 - Norton",
    "000097 - Nox",
    "000148 - Orcal",
    "000103 - Ossa",
    "000438 - Ovaobike",
    "000129 - Over",
    "000092 - PGO",
    "000151 - Pagsta Regal-Raptor",
    "000123 - Paton",
    "000095 - Peda Motor",
    "000179 - Periel",
    "000011 - Peugeot",
    "000517 - Phelon&Moore",
    "000053 - Piaggio",
    "000071 - Polini",
    "000450 - QJ Motor",
    "000164 - Qooder",
    "000110 - Quadro",
    "000088 - Quantya",
    "000465 - Ray",
    "000122 - RedMoto Honda",
    "000114 - Renault",
    "000065 - Rieju",
    "000162 - Royal Alloy",
    "000012 - Royal Enfield",
    "000142 - SMR Motorcycle",
    "000132 - SWM",
    "000046 - Sachs",
    "000451 - Sarkcyber",
    "000072 - Scorpa",
    "000180 - Seat Mó",
    "000149 - Senke",
    "000059 - Sherco",
    "000047 - Siamoto",
    "000166 - Silence",
    "000156 - Somoto",
    "000528 - Stark Future",
    "000081 - Steed",
    "000184 - Sunra",
    "000174 - Super Soco",
    "000170 - Sur-Ron",
    "000013 - Suzuki",
    "000073 - Suzuki Valenti",
    "000035 - Sym",
    "000079 - TGB",
    "000032 - TM Racing",
    "000444 - TNT",
    "000155 - TRS",
    "000498 - TVS",
    "000153 - Tacita",
    "000248 - Talaria",
    "000076 - Terra Modena",
    "000192 - Tinbot",
    "000453 - Torrot",
    "000014 - Triumph",
    "000193 - Tromox",
    "000157 - UM",
    "000036 - Ural",
    "000467 - VM Racing",
    "000066 - Vectrix",
    "000474 - Velocifero",
    "000186 - Vem",
    "000160 - Vent",
    "000048 - Vertemati",
    "000158 - Vertigo",
    "000135 - Verve Moto",
    "000084 - Victory",
    "000169 - Villa",
    "000481 - Vmoto",
    "000171 - Voge",
    "000049 - Vor",
    "000185 - WOW",
    "000074 - WRM Motorcycles",
    "000087 - WT Motors",
    "000177 - Wayel",
    "000178 - Wottan Motor",
    "000134 - YCF",
    "000205 - Yadea",
    "000015 - Yamaha",
    "000140 - Zero Motorcycles",
    "000152 - Zontes",
    "000000 - Altro"};
  return list;
}

// Codes run from 1 to 55 without a gap, so the code is the position plus one. The label "Altre
// attività commerciali" appears twice, under 38 and 51, so a label alone does not identify an
// entry and the code has to be kept with it. Adding a kind in the middle would break the link
// between position and code.
const EntryList& BusinessKindEntries() {
  static const EntryList list = {
    "1 - Bed & Breakfast",
    "2 - Hotel",
    "3 - Agriturismo",
    "4 - Altre strutture ricettive",
    "5 - Bar",
    "6 - Cocktail bar",
    "7 - Caffetteria",
    "8 - Discoteca",
    "9 - Pub",
    "10 - Rosticceria",
    "11 - Paninoteca",
    "12 - Bar sulla spiaggia",
    "13 - Pizzeria",
    "14 - Ristorante",
    "15 - Asporto",
    "16 - Altre attività di ristorazione",
    "17 - Macelleria",
    "18 - Fruttivendolo",
    "19 - Gelateria",
    "20 - Panificio",
    "21 - Pasticceria",
    "22 - Supermercato",
    "23 - Alimentari",
    "24 - Enoteca",
    "25 - Altre attività alimentari",
    "26 - Tabaccheria",
    "27 - Farmacia",
    "28 - Edicola",
    "29 - Concessionaria",
    "30 - Ferramenta",
    "31 - Fioraio",
    "32 - Erboristeria",
    "33 - Cartoleria",
    "34 - Negozio di cosmetici",
    "35 - Negozio di elettronica e informatica",
    "36 - Casalinghi",
    "37 - Negozio di abbigliamento",
    "38 - Altre attività commerciali",
    "39 - Centro educativo",
    "40 - Centro estetico",
    "41 - Parrucchiere",
    "42 - Centro benessere",
    "43 - Centro fitness",
    "44 - Palestra",
    "45 - Agenzia immobiliare",
    "46 - Clinica",
    "47 - Officina / Riparazioni",
    "48 - Altre attività di servizi",
    "49 - Laboratorio",
    "50 - Magazzino",
    "51 - Altre attività commerciali",
    "52 - Studio dentistico",
    "53 - Studio di fisioterapia",
    "54 - Clinica veterinaria",
    "55 - Azienda agricola"};
  return list;
}
