// The save command of the editor: title cleaning, checks, then every row in one transaction.
#include <QAbstractButton>
#include <QDate>
#include <QDateTime>

#include "core/ad_status.h"
#include "core/database.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/settings_values.h"
#include "core/text_helpers.h"
#include "editor/editor.h"
#include "editor/form_nuovo_articolo.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"

namespace {

constexpr const char* kBusy = "Database occupato, riprova tra qualche secondo.";

// The overloads give each widget kind one way to text, so the column lists below can treat boxes,
// fields and spinners alike. toStdString yields UTF-8, which the title functions further down rely
// on.
std::string T(const QComboBox* box) { return box->currentText().toStdString(); }
std::string T(const QLineEdit* edit) { return edit->text().toStdString(); }
// The number comes from value(), not from the displayed text, so a prefix or suffix set on the
// spinner never reaches the database.
std::string T(const QSpinBox* spin) { return std::to_string(spin->value()); }
// Booleans are stored as text, "-1" for checked and "0" for unchecked. LabelSpedizioneClick writes
// the same pair, so code that reads these columns has to compare with "-1", not with "1".
std::string B(const QAbstractButton* button) { return button->isChecked() ? "-1" : "0"; }

// Packs a row of check boxes into one string with one digit per box, in array order: three boxes
// with the first and third checked give "101". The position is the only thing that identifies a
// box, so reordering or inserting boxes in the array changes the meaning of rows that are already
// stored.
template <size_t N>
std::string FlagText(const std::array<QCheckBox*, N>& boxes) {
  std::string text;
  for (QCheckBox* box : boxes) text += box->isChecked() ? '1' : '0';
  return text;
}

void Warn(const std::string& text) { platform::Message("Attenzione", text, platform::Icon::Warning); }
// Only an explicit Yes counts as consent; whatever else the dialog returns is taken as a refusal,
// and the callers then stop the save.
bool Ask(const std::string& text) {
  return platform::Message("Conferma", text, platform::Icon::Warning, platform::Buttons::YesNo) ==
         platform::Answer::Yes;
}

// An item of the list, or a text typed into a list that takes typing.
bool Chosen(const QComboBox* box) {
  // An index of 0 or more means that an entry of the list is current. Without one, typed text
  // counts only if the list is editable and something is left after trimming, so blanks alone do
  // not pass.
  return box->currentIndex() >= 0 || (box->isEditable() && !box->currentText().trimmed().isEmpty());
}
// Looks at emptiness only and does not trim, so a single blank counts as filled. That is why
// VerificaDatiAnnuncio trims the mileage boxes before it tests them.
bool Filled(const QComboBox* box) { return !box->currentText().isEmpty(); }
bool Filled(const QLineEdit* edit) { return !edit->text().isEmpty(); }

// Tabs and line ends are dropped, not replaced by a blank: "Bici" and "rossa" on two lines become
// "Bicirossa".
std::string WithoutLineBreaks(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

std::string CollapseDoubleBlanks(std::string text) {
  // Each pass removes one blank of the first pair found and searches again from the start, so
  // longer runs shrink step by step: three blanks become two, then one. The loop ends when no pair
  // is left; a single leading or trailing blank stays.
  for (std::size_t at; (at = text.find("  ")) != std::string::npos;) text.erase(at, 1);
  return text;
}

}  // namespace

// Keeps the characters of a fixed list and drops the others, working on whole code points instead
// of bytes. "Bici € 50" loses the euro sign and becomes "Bici  50" with two blanks; for a new ad
// the save later reduces these to one with CollapseDoubleBlanks.
std::string FilterTitleChars(const std::string& text) {
  // The list is UTF-32 so that an accented letter is one element. In UTF-8 such a letter takes two
  // bytes, and a search byte by byte could match half of one character against half of another.
  static const std::u32string allowed =
      U"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ {}\\|/_][?<>=;:.-,+*()'&%$#!@\"°ªàèìòùÀÈÌÒÙ";
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    // NextCodePoint moves pos past the character it decodes, which is what makes the loop advance.
    // The bytes from start to pos are then copied unchanged, so nothing has to be encoded again.
    const char32_t cp = NextCodePoint(text, pos);
    if (allowed.find(cp) != std::u32string::npos) out.append(text, start, pos - start);
  }
  return out;
}

// Headings in the category list begin with '-' and are not categories an ad can have. An empty
// entry counts as a heading too, so the save refuses both with the same message.
bool IsCategoryHeading(const std::string& entry) { return entry.empty() || entry[0] == '-'; }

// Checks the fields that the category with this code requires; the code is the number at the start
// of the category text. Returns true when the save may go on. When something is missing it has
// already warned and opened the page with the fields, so the caller only has to stop.
bool TForm_NuovoArticolo::VerificaDatiAnnuncio(int code) {
  try {
    // Always returns false, which allows the form "condition || fail(message)" below: the right
    // side runs, and the warning appears, only when the condition does not hold.
    auto fail = [this](const char* message) {
      Warn(message);
      PageControl1->setCurrentIndex(3);
      return false;
    };
    // Writes the trimmed text back into the box, so that a mileage of blanks becomes empty for
    // Filled and the value collected later is the trimmed one.
    auto trim_km = [](QComboBox* box) { box->setEditText(QString::fromStdString(TrimText(T(box)))); };
    switch (code) {
      case 2:
        trim_km(Auto_chilometraggio);
        // The year may be missing only when the status is exactly "3 - Nuovo"; a new vehicle still
        // needs a mileage and a price. The comparison is with the full list entry, so rewording
        // that entry would make the year required again.
        if (!Chosen(Auto_Marca) || !Chosen(Auto_Modello) || (!Filled(Auto_anno) && T(Auto_Status) != "3 - Nuovo") ||
            !Filled(Auto_chilometraggio) || !Filled(Prezzo))
          return fail("Sono obbligatori i campi : PREZZO, MARCA, MODELLO, ANNO e KM.");
        return true;
      case 3:
        trim_km(Moto_Chilometraggio);
        if (!Chosen(Moto_Marca) || !Chosen(Moto_Modello) || (!Filled(Moto_Anno) && T(Moto_Status) != "3 - Nuovo") ||
            !Filled(Moto_Chilometraggio) || !Filled(Moto_Cilindrata) || !Filled(Prezzo))
          return fail("Sono obbligatori i campi : PREZZO, MARCA, MODELLO, ANNO, KM e CILINDRATA.");
        return true;
      case 22: return Chosen(Nautica_tipologia) || fail("E' obbligatorio il campo : TIPOLOGIA.");
      case 34:
        // The mileage is trimmed for its stored value only: for this category and for code 4 it is
        // not a required field, the type is.
        trim_km(Caravan_km);
        return Chosen(Caravan_Tipologia) || fail("E' obbligatorio il campo : TIPOLOGIA.");
      case 4:
        trim_km(VeicoliCommerciali_km);
        return Chosen(VeicoliCommerciali_Tipologia) || fail("E' obbligatorio il campo : TIPOLOGIA.");
      case 7: case 29: case 32:
        return Filled(Appartamenti_superficie) || fail("E' obbligatorio il campo : SUPERFICIE.");
      case 8:
        return (Filled(LocaliCommerciali_Superficie) && Chosen(LocaliCommerciali_Tipologia)) ||
               fail("Sono obbligatori i campi : TIPOLOGIA, SUPERFICIE.");
      case 43: return Chosen(PostiLetto_Tipologia) || fail("Sono obbligatori i campi : TIPOLOGIA.");
      case 30: case 31: return Filled(TerreniGarage_Superficie) || fail("E' obbligatorio il campo : SUPERFICIE.");
      case 33: return Filled(CaseVacanza_Superficie) || fail("E' obbligatorio il campo : SUPERFICIE.");
      case 10: return Chosen(Informatica_Tipologia) || fail("E' obbligatorio il campo : TIPOLOGIA.");
      case 11: return Chosen(AudioVideo_Tipologia) || fail("E' obbligatorio il campo : TIPOLOGIA.");
      case 12: return Chosen(Telefonia_Tipologia) || fail("E' obbligatorio il campo : TIPOLOGIA.");
      case 16:
        return (Chosen(Abbigliamento_Tipologia) && Chosen(Abbigliamento_Per)) ||
               fail("Sono obbligatori i campi : TIPOLOGIA, PER.");
      case 17:
        return (Chosen(Bambini_Tipologia) && Chosen(Bambini_Fasciadieta)) ||
               fail("Sono obbligatori i campi : TIPOLOGIA, FASCIA DI ETA'.");
      case 20: return Chosen(Sport_Tipologia) || fail("E' obbligatorio il campo : TIPOLOGIA.");
      case 41: return Chosen(Biciclette_Tipologia) || fail("E' obbligatorio il campo : TIPOLOGIA.");
      case 21: return Chosen(Collezionismo_Tipologia) || fail("E' obbligatorio il campo : TIPOLOGIA.");
      case 23: return Chosen(Animali_tipologia) || fail("E' obbligatorio il campo : TIPOLOGIA.");
      // Codes without a case, such as 5 and 36, have no required fields of their own.
      default: return true;
    }
  } catch (const std::exception&) {
    // An exception during the check does not block the save; the ad is treated as if its fields
    // had passed.
    return true;
  }
}

// Reads the whole form into one AdSaveData and writes nothing to the database itself.
// BtSalvataggioClick calls it after all checks and after the title box, the sale date and the
// dependent check boxes have their final state, because the values are taken from the widgets
// again here. WriteAd then receives the result.
AdSaveData TForm_NuovoArticolo::CollectSaveData(const std::string& sold_date, const std::string& seller_kind) {
  AdSaveData d;
  d.is_new = IsNewAd();
  d.ad_id = ID_ADS->text().toStdString();
  d.temp_photo_id = TempPhotoId;
  d.category_text = T(Categoria);
  // The code is the text before the first blank: "36 - Accessori Moto" gives 36. Without a blank
  // find returns npos and substr takes the whole text, so a plain "5" gives 5. BtSalvataggioClick
  // derives the code for VerificaDatiAnnuncio in the same way; the two must agree, or one
  // category's fields are checked and another's are stored.
  d.category_code = static_cast<int>(ReadLenientInteger(d.category_text.substr(0, d.category_text.find(' '))));
  d.instagram_tag = T(Tag);
  // Taken once, so that the insertion date and the last-change date of a row are equal.
  const std::string now = DateTimeToDbText(QDateTime::currentDateTime());
  // The position is stored only while MappaSi is checked; otherwise the column gets an empty text
  // even if MapPosition still holds coordinates.
  const std::string map = MappaSi->isChecked() ? MapPosition : std::string();
  // Holds every column of the ad row. Values such as an empty link, "0" visits or the Ready status
  // are starting values and do not come from the form, so they must not overwrite what an existing
  // ad has gathered since.
  d.ad_row = {{"titolo", T(Oggetto)},
              {"testo", Descrizione->toPlainText().toStdString()},
              {"type", d.category_text},
              {"prezzo", T(Prezzo)},
              {"hidephone", B(HidePhone)},
              {"vendicome", seller_kind},
              {"datainserimento", now},
              {"status", AdStatus::Ready},
              {"skippreview", "0"},
              {"link", ""},
              {"idsubito", ""},
              {"rif", T(Rif)},
              {"regione", T(Subito_Regione)},
              {"citta", T(Subito_Citta)},
              {"provincia", T(Subito_Provincia)},
              {"autoup", B(AutoUp)},
              {"autopageup", T(AutoPageUp)},
              {"note", Note->toPlainText().toStdString()},
              {"preferito", B(Preferito)},
              {"locked", B(Locked)},
              {"datavendita", sold_date},
              {"telefono", T(Subito_extra_telefono)},
              {"map", map},
              {"datapubblicazione", ""},
              {"linkimage", ""},
              {"pagina", "0"},
              {"visite", "0"},
              {"mail", "0"},
              {"gruppo", T(GruppoBox)},
              {"adid", ""},
              {"webid", ""},
              {"datawebid", ""},
              {"vat", B(IvaEsposta)},
              {"gruppo2", T(Gruppo2Box)},
              {"preferiti", "-"},
              {"ultimamodifica", now}};
  // The subset of ad_row for an ad that already exists. Status, links, portal ids, publication
  // date, counters and the insertion date are absent because ad_row carries only starting values
  // for them. A new form field that should follow edits has to be named in both lists.
  d.ad_update_columns = {"titolo",   "testo",     "type",   "prezzo",   "hidephone", "skippreview", "rif",  "regione",
                         "citta",    "provincia", "autoup", "preferito", "locked",   "autopageup",  "note", "datavendita",
                         "telefono", "map",       "gruppo", "gruppo2",  "vat",       "vendicome"};
  d.border = BordoColorato->isChecked();
  d.border_thickness = T(SpessoreBordo);
  d.border_colour = ColorToText(BorderColour);

  ShippingData& s = d.shipping;
  s.available = Spedizione_Disponibile->isChecked();
  s.tuttosubito = B(Spedizione_TuttoSubito);
  // The first checked size wins, and no checked size gives an empty text. LabelSpedizioneClick
  // maps the same four buttons to the same codes, so a change here belongs there as well.
  s.dimensione = Spedizione_TuttoSubitoPiccolo->isChecked()  ? "10"
                 : Spedizione_TuttoSubitoMedio->isChecked()  ? "20"
                 : Spedizione_TuttoSubitoGrande->isChecked() ? "30"
                 : Spedizione_TuttoSubitoMaxi->isChecked()   ? "40"
                                                             : "";
  s.prezzo = T(Spedizione_PersonaleCosto);
  // Each carrier is listed with its checked state, not only the chosen ones. The words are those
  // that LabelSpedizioneClick stores in the corriere column.
  s.carriers = {{"poste_italiane", Shipping_PosteItaliane->isChecked()},
                {"inpost", Shipping_InPost->isChecked()},
                {"bartolini", Shipping_BRT->isChecked()},
                {"ups", Shipping_UPS->isChecked()}};

  d.reparto = T(Reparto);
  d.scaffale = T(Scaffale);
  d.posto = T(Posto);
  d.quantita = T(Quantita);
  d.codiceabarre = T(CodiceABarre);

  d.rent = Auto_Noleggio->isChecked();
  d.rent_price = T(Rent_Pricetext);
  d.rent_duration = T(Rent_durationText);
  d.rent_km = T(Rent_kmText);
  d.rent_acconto = T(Rent_AccontoText);
  d.agent_id = GetItemCode(T(Idealista_Agente));

  CategoryRowData& c = d.category;
  // Returns the table for the code and fills generico_word through the pointer. This has to come
  // before the switch, because the generico helper copies that word into the categoria column.
  c.table = CategoryTableForCode(d.category_code, &c.generico_word);
  // Fills the general row layout shared by many categories, whose additional columns change
  // meaning with the category. For codes 34 and 4 they hold mileage, month and year in that order;
  // for goods such as code 10 only additional4 is used, for the condition. The last argument names
  // the columns that an update may touch.
  auto generico = [&](const std::string& tipologia, const std::string& status, const std::string& a1,
                      const std::string& a2, const std::string& a3, const std::string& a4,
                      std::vector<std::string> update) {
    c.values = {{"tipologia", tipologia}, {"status", status},    {"categoria", c.generico_word}, {"additional", a1},
                {"additional2", a2},      {"additional3", a3},   {"additional4", a4}};
    c.update_columns = std::move(update);
  };
  // Each case fills two things that belong together: the values of the category row and the names
  // of the columns to update. The names must match keys in values. The set of codes runs parallel
  // to the one in VerificaDatiAnnuncio, so a new category usually concerns both.
  switch (d.category_code) {
    case 2:
      c.values = {{"marca", T(Auto_Marca)},         {"modello", T(Auto_Modello)},
                  {"allestimento", T(Auto_Allestimento)}, {"anno", T(Auto_anno)},
                  {"km", T(Auto_chilometraggio)},   {"carburante", T(Auto_Carburante)},
                  {"tipologia", T(Auto_Tipologia)}, {"cambio", T(Auto_Cambio)},
                  {"classeemissioni", T(Auto_ClasseEmissioni)}, {"posti", T(Auto_Posti)},
                  {"porte", T(Auto_Porte)},         {"colore", T(Auto_Colore)},
                  {"mese", T(Auto_Mese)},           {"status", T(Auto_Status)},
                  {"cv", T(Auto_cv)},               {"kw", T(Auto_Kw)},
                  {"mg_carbrand", ""},              {"mg_carmodel", ""},
                  {"mg_codice", ""},                {"mg_optional", OptionalCodes}};
      // Leaves out mg_carbrand, mg_carmodel and mg_codice, which are set to empty texts above and
      // have no field here; an edit should not clear them.
      c.update_columns = {"marca",  "modello", "allestimento", "anno", "km",   "carburante", "tipologia", "cambio",
                          "classeemissioni", "posti", "porte", "mese", "status", "cv", "kw", "mg_optional", "colore"};
      break;
    case 3:
      c.values = {{"marca", T(Moto_Marca)}, {"modello", T(Moto_Modello)}, {"allestimento", T(Moto_Allestimento)},
                  {"anno", T(Moto_Anno)}, {"km", T(Moto_Chilometraggio)}, {"cilindrata", T(Moto_Cilindrata)},
                  {"tipologia", T(Moto_Tipologia)}, {"status", T(Moto_Status)}, {"mese", T(Moto_Mese)}};
      c.update_columns = {"marca", "modello", "allestimento", "anno", "km", "cilindrata", "status", "mese", "tipologia"};
      break;
    case 22:
      c.values = {{"tipologia", T(Nautica_tipologia)}, {"lunghezza", T(nautica_lunghezza)}, {"anno", T(Nautica_Anno)}};
      c.update_columns = {"lunghezza", "anno", "tipologia"};
      break;
    case 34:
      generico(T(Caravan_Tipologia), T(Caravan_Status), T(Caravan_km), T(Caravan_Mese), T(Caravan_Anno), "",
               {"additional", "additional2", "additional3", "tipologia", "status"});
      break;
    case 4:
      generico(T(VeicoliCommerciali_Tipologia), T(VeicoliCommerciali_Status), T(VeicoliCommerciali_km),
               T(VeicoliCommerciali_Mese), T(VeicoliCommerciali_Anno), "",
               {"tipologia", "status", "additional", "additional2", "additional3"});
      break;
    case 5:
      c.values = {{"condizioni", T(RicambiAuto_Condizioni)},   {"tipologia", T(RicambiAuto_Tipologia)},
                  {"quantita", T(RicambiAuto_Quantita)},       {"ricambio", T(RicambiAuto_Ricambio)},
                  {"modelloauto", T(RicambiAuto_ModelloAuto)}, {"anno", T(RicambiAuto_Anno)},
                  {"cc", T(RicambiAuto_Cilindrata)},           {"alimentazione", T(RicambiAuto_Alimentazione)},
                  {"km", T(RicambiAuto_Km)},                   {"codicemotore", T(RicambiAuto_CodiceMotore)},
                  {"kw", T(RicambiAuto_KW)},                   {"codiceproduttore", T(RicambiAuto_CodiceProduttore)}};
      // Here every value comes from a form field, so the update list is built from the values
      // themselves and a column added above is included automatically.
      for (const auto& [column, value] : c.values) c.update_columns.push_back(column);
      break;
    // Accessories for motorbikes use the general row and carry nothing but a condition. The
    // command that sets it for all ads, ImpostaPerTuttiRicambiMotoClick, writes the same
    // additional4 column.
    case 36: generico("", "", "", "", "", T(RicambiMoto_Condizioni), {"additional4"}); break;
    case 10: generico(T(Informatica_Tipologia), "", "", "", "", T(Informatica_Condizioni), {"tipologia", "additional4"}); break;
    case 11: generico(T(AudioVideo_Tipologia), "", "", "", "", T(AudioVideo_Condizioni), {"tipologia", "additional4"}); break;
    case 12: generico(T(Telefonia_Tipologia), "", "", "", "", T(Telefonia_Condizioni), {"tipologia", "additional4"}); break;
    case 20: generico(T(Sport_Tipologia), "", "", "", "", T(Sport_Condizioni), {"tipologia", "additional4"}); break;
    case 41: generico(T(Biciclette_Tipologia), "", "", "", "", T(Biciclette_Condizioni), {"tipologia", "additional4"}); break;
    case 21:
      generico(T(Collezionismo_Tipologia), "", "", "", "", T(Collezionismo_condizioni), {"tipologia", "additional4"});
      break;
    case 16:
      c.values = {{"tipologia", T(Abbigliamento_Tipologia)}, {"per", T(Abbigliamento_Per)},
                  {"condizioni", T(Abbigliamento_Condizioni)}};
      c.update_columns = {"tipologia", "per", "condizioni"};
      break;
    case 17:
      c.values = {{"tipologia", T(Bambini_Tipologia)}, {"fasciadieta", T(Bambini_Fasciadieta)},
                  {"condizioni", T(Bambini_Condizioni)}};
      c.update_columns = {"tipologia", "fasciadieta", "condizioni"};
      break;
    case 23:
      c.values = {{"tipologia", T(Animali_tipologia)}, {"certificazione", T(Animali_Certificazione)},
                  {"datarilascio", T(Animali_datarilascio)}, {"rilasciatada", T(Animali_RilasciataDa)}};
      c.update_columns = {"tipologia", "certificazione", "datarilascio", "rilasciatada"};
      break;
    // Three category codes share one form page and therefore one row layout; VerificaDatiAnnuncio
    // groups the same three.
    case 7: case 29: case 32:
      c.values = {{"vendesi", B(Appartamenti_Vendesi)},
                  {"superficie", T(Appartamenti_superficie)},
                  {"locali", T(Appartamenti_Locali)},
                  {"piano", T(Appartamenti_Piano)},
                  {"bagni", T(Appartamenti_Bagni)},
                  {"riscaldamento", T(Appartamenti_Riscaldamento)},
                  {"classe", T(Appartamenti_ClasseEnergetica)},
                  {"parcheggio", FlagText(AppartamentiBoxes.parking)},
                  {"optional", FlagText(AppartamentiBoxes.features)},
                  {"condizioni", T(Appartamenti_Condizioni)},
                  {"disponibile", B(Appartamenti_Disponibile)},
                  {"indirizzo", T(Appartamenti_Indirizzo)},
                  {"civico", T(Appartamenti_Civico)},
                  {"mqutilizzabili", T(Appartamenti_mqutilizzabili)},
                  {"parcheggioincluso", B(Appartamenti_ParcheggioIncluso)}};
      c.update_columns = {"vendesi",    "superficie", "locali",    "piano",     "bagni",      "riscaldamento",
                          "classe",     "parcheggio", "condizioni", "indirizzo", "civico",    "disponibile",
                          "parcheggioincluso", "mqutilizzabili", "optional"};
      break;
    case 8:
      c.values = {{"vendesi", B(LocaliCommerciali_Vendesi)},
                  {"tipologia", T(LocaliCommerciali_Tipologia)},
                  {"superficie", T(LocaliCommerciali_Superficie)},
                  {"locali", T(LocaliCommerciali_Locali)},
                  {"piano", T(LocaliCommerciali_piano)},
                  {"bagni", T(LocaliCommerciali_Bagni)},
                  {"riscaldamento", T(LocaliCommerciali_Riscaldamento)},
                  {"classe", T(LocaliCommerciali_ClasseEnergetica)},
                  {"parcheggio", FlagText(LocaliCommercialiBoxes.parking)},
                  {"optional", FlagText(LocaliCommercialiBoxes.features)},
                  {"condizioni", T(LocaliCommerciali_condizioni)},
                  {"disponibile", B(LocaliCommerciali_disponibile)},
                  {"indirizzo", T(LocaliCommerciali_indirizzo)},
                  {"civico", T(LocaliCommerciali_Civico)},
                  {"cessioneattivita", B(LocaliCommerciali_CessioneAttivita)},
                  {"tipoattivita", T(LocaliCommerciali_TipoAttivita)}};
      c.update_columns = {"vendesi",   "tipologia", "superficie",  "locali",           "piano",        "bagni",
                          "riscaldamento", "classe", "parcheggio", "condizioni",       "indirizzo",    "civico",
                          "disponibile", "cessioneattivita", "tipoattivita", "optional"};
      break;
    case 30: case 31:
      c.values = {{"vendesi", B(TerreniGarage_Vendesi)},
                  {"superficie", T(TerreniGarage_Superficie)},
                  {"indirizzo", T(TerreniGarage_indirizzo)},
                  {"civico", T(TerreniGarage_Civico)},
                  {"soloterreno", B(TerreniGarage_SoloTerreno)},
                  {"bagni", T(TerreniGarage_Bagni)},
                  {"rooms", T(TerreniGarage_Locali)},
                  {"tipologiaterreno", T(TerreniGarage_tipologiaterreno)},
                  {"elettricitapresente", B(TerreniGarage_elettricitapresente)},
                  {"accessodallastrada", B(TerreniGarage_AccessoDallaStrada)}};
      c.update_columns = {"vendesi", "superficie", "indirizzo", "civico", "soloterreno", "bagni", "rooms",
                          "elettricitapresente", "accessodallastrada", "tipologiaterreno"};
      break;
    case 33:
      c.values = {{"superficie", T(CaseVacanza_Superficie)},
                  {"locali", T(CaseVacanza_Locali)},
                  {"piano", T(CaseVacanza_Piano)},
                  {"bagni", T(CaseVacanza_Bagni)},
                  {"riscaldamento", T(CaseVacanza_Riscaldamento)},
                  {"classe", T(CaseVacanza_ClasseEnergetica)},
                  {"parcheggio", FlagText(CaseVacanzaBoxes.parking)},
                  {"optional", FlagText(CaseVacanzaBoxes.features)},
                  {"disponibile", B(CaseVacanza_Disponibile)},
                  {"indirizzo", T(CaseVacanza_Indirizzo)},
                  {"civico", T(CaseVacanza_Civico)},
                  {"affittobreve", B(CaseVacanza_AffittoBreve)},
                  {"cin", T(CaseVacanza_CIN)}};
      c.update_columns = {"superficie", "locali",    "piano",  "bagni",       "riscaldamento", "classe",  "parcheggio",
                          "indirizzo",  "civico",    "disponibile", "affittobreve", "cin",     "optional"};
      break;
    case 43:
      c.values = {{"tipologia", T(PostiLetto_Tipologia)},
                  {"affittasia", T(Postiletto_AffittasiA)},
                  {"fumatori", T(Postiletto_Fumatori)},
                  {"piano", T(PostiLetto_Piano)},
                  {"bagni", T(PostiLetto_Bagni)},
                  {"riscaldamento", T(PostiLetto_Riscaldamenti)},
                  {"classe", T(PostiLetto_ClasseEnergetica)},
                  {"parcheggio", FlagText(PostiLettoBoxes.parking)},
                  {"optional", FlagText(PostiLettoBoxes.features)},
                  {"condizioni", T(PostiLetto_Condizioni)},
                  {"disponibile", B(PostiLetto_Disponibile)},
                  {"indirizzo", T(PostiLetto_Indirizzo)},
                  {"civico", T(PostiLetto_Civico)}};
      c.update_columns = {"tipologia", "affittasia", "fumatori",  "piano",     "bagni",  "riscaldamento", "classe",
                          "parcheggio", "condizioni", "indirizzo", "civico", "disponibile", "optional"};
      break;
    // Categories without fields of their own still get a general row, with the condition in
    // additional4.
    default: generico("", "", "", "", "", T(Generico_Condizioni), {"additional4"}); break;
  }
  return d;
}

// Puts the button and the Saved flag back after a save that did not go through. Each exit after
// the button is disabled must call it with the flag's value from before the click, otherwise the
// button stays disabled and the form counts as saved. A successful save does not come here: the
// editor closes with Saved left true.
void TForm_NuovoArticolo::SaveEnd(bool keep_saved) {
  BtSalvataggio->setEnabled(true);
  BtSalvataggio->setText("Salva annuncio");
  Saved = keep_saved;
}

// Runs the save in a fixed order: clean the title, ask and check without holding the lock, settle
// the fields that depend on the sale date, then take the database lock, collect and write. Each
// failed check or refused question returns early and leaves the editor open. After a successful
// write the lock is released, the rest of the program is notified and the form closes.
void TForm_NuovoArticolo::BtSalvataggioClick() {
  const bool was_saved = Saved;
  // A negative count is replaced by 4 before anything reads the spinner.
  if (AutoPageUp->value() < 0) AutoPageUp->setValue(4);

  std::string title = TrimText(T(Oggetto));
  Oggetto->setText(QString::fromStdString(title));
  title = FilterTitleChars(WithoutLineBreaks(title));
  // The cleaned title has to go back into the box, because CollectSaveData reads the box and not
  // this variable. Without it the database would get the title as it was typed.
  Oggetto->setText(QString::fromStdString(title));

  // A read: no lock, so that a writer holding it cannot stall the save here.
  bool title_used = false;
  try {
    bool lookup_done = false;
    // A failed look-up leaves title_used false, so the duplicate question is skipped and the save
    // goes on.
    title_used = IsTitleUsed(title, ID_ADS->text().toStdString(), lookup_done);
  } catch (const std::exception&) {
  }
  if (title_used &&
      !Ask("Sembra che un annuncio con lo stesso titolo sia già presente nel gestionale, continuare ugualmente?"))
    return;

  // Returns nothing, so "return fail(...)" both warns and leaves the click handler. The second
  // argument is the tab page that holds the field in question.
  auto fail = [this](const char* message, int page) {
    Warn(message);
    PageControl1->setCurrentIndex(page);
  };
  const std::string category = T(Categoria);
  // An index below 0 catches a list with no current entry; the second test catches a heading line
  // that was picked from it.
  if (Categoria->currentIndex() < 0 || IsCategoryHeading(category))
    return fail("Devi scegliere una categoria per il tuo annuncio!", 3);
  if (!Filled(Subito_Regione) || !Filled(Subito_Citta) || !Filled(Subito_Provincia))
    return fail("Devi scegliere regione, città e provincia per questo annuncio!", 3);
  if (Descrizione->toPlainText().size() < 20)
    return fail("La descrizione deve avere almeno 20 caratteri e massimo 2000!", 0);
  // Measured on the cleaned title, so characters that the filter removed do not help to reach the
  // minimum. The lower limit refuses the save, while exceeding 50 only asks.
  if (Utf8Length(title) < 5) return fail("Il titolo dell'annuncio deve avere almeno 5 caratteri!", 0);
  if (Utf8Length(title) > 50 &&
      !Ask("La lunghezza massima del titolo per Subito è di 50 caratteri, riduci il testo o verrà tagliato in fase di "
           "pubblicazione. Continuare ugualmente?"))
    return;
  // The cost matters only when shipping is on and handled by the seller. The tests go from coarse
  // to fine, empty, then not a whole number, then below 1, so that each case gets its own message.
  if (Spedizione_Disponibile->isChecked() && Spedizione_Personale->isChecked()) {
    const std::string cost = T(Spedizione_PersonaleCosto);
    if (cost.empty())
      return fail("Se farai una spedizione gestita da te sarà obbligatorio inserire il suo costo!", 6);
    if (!IsInteger(cost)) return fail("Il costo della spedizione deve avere un valore NUMERICO senza virgole!", 6);
    // A number that ParseInteger cannot deliver becomes 0 and is refused like any cost below 1.
    if (ParseInteger(cost).value_or(0) < 1)
      return fail("Il costo della spedizione deve avere un valore di almeno 1 euro!", 6);
  }
  const bool rent_complete = Filled(Rent_Pricetext) && Filled(Rent_durationText) && Filled(Rent_kmText) &&
                             Filled(Rent_AccontoText);
  // The four rental fields are required together, but only while the rental box is checked.
  // Otherwise incomplete values do not stop the save.
  if (!rent_complete && Auto_Noleggio->isChecked()) {
    // The rental fields sit on a page inside a page, so both are switched before the message
    // appears and the user sees the empty fields behind it.
    PageControl1->setCurrentIndex(3);
    PanelAutoPages->setCurrentIndex(1);
    Warn("Tutti i parametri per il noleggio devono essere configurati!");
    return;
  }
  if (IsNewAd()) {
    // Only a new ad has its double blanks collapsed; the title of a stored ad keeps its spacing.
    // The box is updated again for the same reason as above.
    title = CollapseDoubleBlanks(title);
    Oggetto->setText(QString::fromStdString(title));
  }
  const std::string seller_kind = privato->isChecked() ? "1" : "0";
  const int code = static_cast<int>(ReadLenientInteger(category.substr(0, category.find(' '))));
  if (!VerificaDatiAnnuncio(code)) return;

  std::string sold_date;
  if (!DataVendita->text().isEmpty()) {
    const QDate date = QDate::fromString(DataVendita->text(), "dd/MM/yyyy");
    if (date.isValid()) sold_date = DateToDbText(date);
    // An ad with a sale date must not go on being renewed, marked as favourite or locked. The
    // boxes are cleared here, before CollectSaveData reads them, so the stored row and the notice
    // both show them off.
    AutoUp->setChecked(false);
    Preferito->setChecked(false);
    Locked->setChecked(false);
  }

  BtSalvataggio->setEnabled(false);
  BtSalvataggio->setText("Salvataggio in corso, attendere...");
  // The write runs in this same thread, so the event loop gets no chance to draw the new text
  // until the handler ends. repaint draws it at once.
  BtSalvataggio->repaint();
  Saved = true;

  // Tries once and does not wait, so the window does not freeze while another thread writes. From
  // here on the lock is released by hand, and each way out has to call Leave exactly once.
  if (!DatabaseLock.TryEnter()) {
    Warn(kBusy);
    SaveEnd(was_saved);
    return;
  }
  std::string id;
  try {
    // Asked only for a new ad with a Rif code, and only unsold ads count, since an empty
    // datavendita marks an ad as not sold. The code of a sold ad can thus be reused without a
    // question.
    if (IsNewAd() && !T(Rif).empty() &&
        Database->Query("SELECT rif FROM table_annunci WHERE rif = ? AND datavendita = ''", {T(Rif)}).RowCount() > 0 &&
        !Ask("Questo codice Rif. è già presente tra gli annunci, inserirlo ugualmente?")) {
      DatabaseLock.Leave();
      SaveEnd(was_saved);
      return;
    }
    // Collected inside the try, so an exception while reading the form also releases the lock and
    // restores the button.
    const AdSaveData data = CollectSaveData(sold_date, seller_kind);
    std::string barcode;
    // Returns the id of the ad and hands back the stored barcode through the pointer; the barcode
    // then replaces the text in its box.
    id = WriteAd(data, &barcode);
    CodiceABarre->setText(QString::fromStdString(barcode));
  } catch (const AdNoLongerStored&) {
    // The editor stays open with what was typed, so that it can be copied.
    DatabaseLock.Leave();
    Warn("Questo annuncio non è più presente nel database (è stato eliminato o archiviato): le modifiche non sono "
         "state salvate.");
    SaveEnd(was_saved);
    return;
  } catch (const std::exception& error) {
    // Released before the message, because the dialog stays open until the user answers and would
    // hold up other writers for that long.
    DatabaseLock.Leave();
    AddLog(std::string("Salvataggio annuncio non riuscito: ") + error.what());
    Warn("Non è stato possibile salvare l'annuncio: nessuna modifica è stata scritta nel database. Riprova.");
    SaveEnd(was_saved);
    return;
  }
  DatabaseLock.Leave();

  // Filled before ID_ADS and TempPhotoId receive the id, so is_new still tells how the save began.
  // The flags are read after the sale date has cleared them.
  AdSavedNotice notice;
  notice.editor = this;
  notice.ad_id = id;
  notice.is_new = IsNewAd();
  notice.sold = !sold_date.empty();
  notice.title = title;
  notice.category_text = category;
  notice.price = T(Prezzo);
  notice.rif = T(Rif);
  notice.shipping = Spedizione_Disponibile->isChecked();
  notice.auto_up = AutoUp->isChecked();
  notice.favourite = Preferito->isChecked();
  notice.border = BordoColorato->isChecked();
  notice.locked = Locked->isChecked();
  notice.auto_page_up = AutoPageUp->value();
  ID_ADS->setText(QString::fromStdString(id));
  TempPhotoId = id;
  try {
    // The ad is already written at this point, so an exception from a listener is swallowed; it
    // must not make a finished save look like a failed one or keep the editor open.
    NotifyAdSaved(notice);
  } catch (const std::exception&) {
  }
  close();
}
