/*
 * Reads tyre and rim ads written in a fixed layout of labelled lines and writes them out as a
 * web-shop CSV and an eBay draft CSV. Each export loads its ads one by one from the database,
 * tells tyres from rims by their text, and parses the labelled fields before it builds titles,
 * texts and columns from them. A parser reports a bad ad through its fault text; the export then
 * stops at that ad, shows the message and opens the ad in the editor. The rows made before that
 * point still go to the file, and the confirmation appears only after a full run.
 */
#include "exchange/tyre_export.h"

#include <cmath>
#include <vector>

#include "core/database.h"
#include "core/ini_file.h"
#include "core/settings_values.h"
#include "core/settings_store.h"
#include "core/text_helpers.h"
#include "exchange/ebay_draft_csv.h"
#include "exchange/exchange.h"
#include "platform/dialogs.h"
#include "platform/not_available.h"

// Empty until the program sets it; TyreOpenAdEditor tests it first, since calling an empty
// std::function throws.
std::function<void(const std::string& ad_id)> TyreAdEditorOpener;

namespace {

const std::string kCrLf = "\r\n";

// The cast to unsigned matters: bytes of 0x80 and above, as in UTF-8 accented letters, would be
// negative where char is signed and would be cut off as blanks. Control characters, CR and LF
// among them, count as blanks.
std::string Trim(std::string_view text) {
  size_t a = 0, b = text.size();
  while (a < b && static_cast<unsigned char>(text[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(text[b - 1]) <= ' ') --b;
  return std::string(text.substr(a, b - a));
}

// After each erase the search starts again from the beginning, so a match formed when two halves
// join goes too. An empty what is refused, because find would report it at 0 for ever.
std::string RemoveAll(std::string text, std::string_view what) {
  size_t at;
  while (!what.empty() && (at = text.find(what)) != std::string::npos) text.erase(at, what.size());
  return text;
}

// The trimmed text between the marker and the next CR LF ("" when the marker is missing).
std::string FieldAfter(const std::string& text, std::string_view marker) {
  // The first occurrence counts, and letter case must match.
  const size_t at = text.find(marker);
  if (at == std::string::npos) return {};
  const size_t from = at + marker.size();
  // Only CR LF ends a field; a lone LF stays inside it. On a last line with no CR LF behind it,
  // the field runs to the end of the text.
  const size_t end = text.find(kCrLf, from);
  return Trim(std::string_view(text).substr(from, end == std::string::npos ? std::string::npos : end - from));
}

// Gives one part more than there are separators, so the result is never empty: "255/55/17" gives
// three parts, "" gives one empty part.
std::vector<std::string> SplitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0, at;
  while ((at = text.find(separator, start)) != std::string::npos) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Rows with an empty value are left out, so a field that the ad does not state leaves no bare
// heading. Lines are joined with CR LF because the shop export later rewrites exactly those
// breaks.
std::string SheetHtml(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string html = "<div class=\"custom-product-table\">" + kCrLf + "<h2 class=\"product-title\">Scheda Tecnica</h2>" +
                     kCrLf + "<table>" + kCrLf + "<tbody>";
  for (const auto& [label, value] : rows)
    if (!value.empty())
      html += kCrLf + "<tr>" + kCrLf + "<th>" + label + "</th>" + kCrLf + "<td>" + value + "</td>" + kCrLf + "</tr>";
  return html + kCrLf + "</tbody>" + kCrLf + "</table>" + kCrLf + "</div>";
}

std::string RemoveFirmContacts(std::string text) {
  const TyreFirm firm = CurrentTyreFirm();
  // The label is removed only together with a number that is set. With an empty setting the search
  // text would be the bare label, which would vanish and leave the number behind it in the ad.
  if (!firm.mobile.empty()) text = ReplaceAllNoCase(text, "MOBILE/WHATSAPP: " + firm.mobile, "");
  if (!firm.web_site.empty()) text = ReplaceAllNoCase(text, "SITO WEB: " + firm.web_site, "");
  return text;
}

// The firm's own texts: no window holds them; the settings file's [Velbrastorin] section may.
std::string FirmText(const char* key, const char* fallback) {
  std::string value;
  // An unreadable settings file counts like a missing key: the value stays empty and the fallback
  // is used.
  try {
    IniFile ini(SettingsFilePath());
    value = TrimText(ini.ReadString("Velbrastorin", key));
  } catch (...) {
  }
  return value.empty() ? fallback : value;
}

}  // namespace

TyreFirm CurrentTyreFirm() {
  // The settings are read anew at each call, so a changed one counts from the next text on. The
  // order here must follow the members of TyreFirm.
  return {FirmText("saluti", "Grazie per aver scelto Velbrastorin, a presto!"), FirmText("cellulare", ""),
          FirmText("sitoweb", ""), FirmText("cap", "00100")};
}

bool IsTyreText(std::string_view text) { return text.find("DEI PNEUMATICI") != std::string_view::npos; }

// Only blanks are skipped in front, and reading stops at the first character that is no digit: "
// 87H" gives 87, "R17" gives 0. A written 0 and a missing number look alike, and the parsers
// refuse both.
long long LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  long long n = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    any = true;
    // Once n has reached a million million, further digits are passed over, so n stays under ten
    // million million and cannot overflow.
    if (n < 1000000000000LL) n = n * 10 + (text[i] - '0');
  }
  return any ? n : 0;
}

void SplitLoadIndex(const std::string& text, long long& number, std::string& letter) {
  number = 0;
  letter.clear();
  // Empty text leaves 0 and no letter; size() - 1 would wrap round below.
  if (text.empty()) return;
  // For "87H" the letter is "H" and the rest, "87", gives 87. A single character leaves an empty
  // rest and so the number 0.
  letter = text.substr(text.size() - 1);
  number = LeadingNumber(std::string_view(text).substr(0, text.size() - 1));
}

// Fills the fields from their labels first and checks them afterwards, so a faulty ad still
// returns what could be read. The exports look at fault before they use the fields.
TyreFields TyreParseText(const std::string& text) {
  TyreFields f;
  f.brand = FieldAfter(text, "MARCA:");
  f.model = FieldAfter(text, "MODELLO:");
  // The size ends at the next blank, not at the line end as the other fields do. "MISURA:
  // 255/55/r17 91V" gives "255/55/r17", in upper case "255/55/R17", and without the R "255/55/17".
  if (const size_t at = text.find("MISURA: "); at != std::string::npos) {
    const size_t from = at + 8;
    const size_t blank = text.find(' ', from);
    f.size = RemoveAll(UpperAscii(Trim(text.substr(from, blank == std::string::npos ? std::string::npos : blank - from))), "R");
  }
  f.load_speed = FieldAfter(text, "INDICE DI CARICO E VELOCITA':");
  f.type = FieldAfter(text, "TIPOLOGIA:");
  f.tread = FieldAfter(text, "BATTISTRADA RESIDUO:");
  f.year = FieldAfter(text, "ANNO DI PRODUZIONE:");
  f.condition = FieldAfter(text, "CONDIZIONI:");
  const std::vector<std::string> parts = SplitOn(f.size, '/');
  // Parts that are not there stay empty and then fail the number checks below. With "255/55/17"
  // the width is 255, the ratio 55 and the diameter 17.
  if (parts.size() > 0) f.width = parts[0];
  if (parts.size() > 1) f.ratio = parts[1];
  if (parts.size() > 2) f.diameter = parts[2];
  SplitLoadIndex(f.load_speed, f.load_index, f.speed_letter);

  std::string& fault = f.fault;
  // Each failing check overwrites the message of an earlier one, so the order of these lines
  // decides which message is shown: the last failure wins.
  if (f.brand.empty() || f.model.empty()) fault = "Marca o modello mancanti!";
  if (LeadingNumber(f.width) == 0) fault = "Larghezza errata! (su MISURA)   Es.  255/55/17";
  if (LeadingNumber(f.ratio) == 0) fault = "Rapporto errato! (su MISURA)   Es.  255/55/17";
  if (LeadingNumber(f.diameter) == 0) fault = "Raggio errato! (su MISURA)   Es.  255/55/17";
  // Stands after the checks of the single parts so that a size with too few of them gets the
  // general message: "255/55" has already failed on the diameter.
  if (parts.size() < 3) fault = "Misura errata!    Es.  255/55/17";
  if (f.load_index == 0) fault = "Indice velocità errato! Es. 87H";
  if (f.speed_letter.empty()) fault = "Indice velocità errato!   Es. 87H";
  // The length limits count bytes, so an accented letter in UTF-8 takes two of them.
  if (f.type.size() > 15) fault = "Tipologia errata (oltre 15 caratteri)!   Es. INVERNALI";
  if (f.type.empty()) fault = "Tipologia non trovata!   Es. INVERNALI";
  if (f.tread.size() > 35) fault = "Battistrada residuo (oltre 35 caratteri)!   Es. 80%";
  if (f.tread.empty()) fault = "Battistrada residuo non trovato!   Es. 80%";
  if (f.year.size() > 5) fault = "Anno errato! (oltre 5 caratteri)   Es. 2025";
  if (f.year.empty()) fault = "Anno non trovato!   Es. 2025";
  return f;
}

// Works like TyreParseText: fields first, then checks of which the last failure gives the message.
RimFields RimParseText(const std::string& text) {
  RimFields f;
  f.brand = FieldAfter(text, "MARCA:");
  f.installation = FieldAfter(text, "INSTALLAZIONE:");
  // "R17" and "r17" both become "17".
  f.diameter = RemoveAll(UpperAscii(FieldAfter(text, "MISURA:")), "R");
  f.channel = FieldAfter(text, "CANALE:");
  f.offset = FieldAfter(text, "OFFSET:");
  // "5x98mm" becomes "5X98", which the split below turns into 5 bolts on a circle of 98. Upper
  // case comes first so that a small x and mm are found.
  f.bolt_pattern = RemoveAll(UpperAscii(FieldAfter(text, "INTERASSE:")), "MM");
  f.hub = FieldAfter(text, "MOZZO:");
  f.finish = FieldAfter(text, "FINITURA:");
  f.condition = FieldAfter(text, "CONDIZIONI:");
  // Without an X both parts stay empty, and the check of the bolt pattern below refuses the ad.
  if (const size_t x = f.bolt_pattern.find('X'); x != std::string::npos) {
    f.bolt_count = f.bolt_pattern.substr(0, x);
    f.bolt_circle = f.bolt_pattern.substr(x + 1, 10);
  }
  std::string& fault = f.fault;
  if (f.brand.empty() || f.installation.empty()) fault = "Marca o modello mancanti!";
  if (LeadingNumber(f.diameter) == 0) fault = "Misura errata o mancante!  (Es. 17)";
  if (f.channel.size() > 8) fault = "Canale errato! (più di 8 caratteri)   Es. 6,5";
  if (f.channel.empty()) fault = "Canale non trovato!";
  if (f.offset.size() > 8) fault = "Offset errato! (più di 8 caratteri)   Es. 39 o 39,-1";
  if (f.offset.empty()) fault = "Offset non trovato!   Es. 39";
  if (LeadingNumber(f.bolt_count) == 0 || LeadingNumber(f.bolt_circle) == 0)
    fault = "Interasse errato o mancante! (Es. interasse 5X98)";
  if (f.hub.size() > 5) fault = "Mozzo errato! (più di 5 caratteri)  Es. 58,10";
  if (f.hub.empty()) fault = "Mozzo non trovato!";
  if (f.finish.size() > 30) fault = "Finitura errata! (Oltre 30 caratteri)  Es. NERO LUCIDO";
  if (f.finish.empty()) fault = "Finitura non trovata!";
  if (f.condition.size() > 30) fault = "Condizioni errate! (Oltre 30 caratteri)  Es. KM0 PARI AL NUOVO";
  if (f.condition.empty()) fault = "Condizioni non trovate!";
  return f;
}

std::string TyreSpecTableHtml(const std::string& text) {
  // A fault does not stop the sheet: it shows the fields that were read, and SheetHtml drops the
  // empty ones.
  const TyreFields f = TyreParseText(text);
  return SheetHtml({{"Brand", f.brand},
                    {"Modello", f.model},
                    {"Dimensioni", f.size},
                    {"Indice Velocità", f.load_speed},
                    {"Tipo", f.type},
                    {"Battistrada residuo", f.tread},
                    {"Anno di produzione", f.year},
                    {"Condizioni", f.condition}});
}

std::string RimSpecTableHtml(const std::string& text) {
  // A rim ad has no model field, so the installation fills the Modello row.
  const RimFields f = RimParseText(text);
  return SheetHtml({{"Brand", f.brand},
                    {"Modello", f.installation},
                    {"Misura", f.diameter},
                    {"CANALE", f.channel},
                    {"Offset", f.offset},
                    {"Interasse", f.bolt_pattern},
                    {"Mozzo", f.hub},
                    {"Finitura", f.finish},
                    {"Condizioni", f.condition}});
}

std::string TyreClosingText(const std::string& text) {
  // Everything before the payment heading is kept; without that heading the head is empty.
  const size_t pay = text.find("PAGAMENTI ACCETTATI:");
  const std::string head = pay == std::string::npos ? std::string() : text.substr(0, pay);
  const size_t from = text.find("TRATTIAMO PNEUMATICI");
  // Without its opening words the passage starts at the beginning of the whole text.
  std::string passage = from == std::string::npos ? text : text.substr(from);
  const size_t phrase = passage.find("COMPLETA DISPOSIZIONE");
  // The phrase has 21 characters, so 22 keeps it with the one character behind it, such as a full
  // stop. When the phrase is missing, only the first 22 characters of the passage remain.
  passage = passage.substr(0, (phrase == std::string::npos ? 0 : phrase) + 22);
  // The sign-off is joined before the cuts below, so they apply to it as well: one that ends in
  // "!!!" loses those marks.
  std::string result = head + kCrLf + passage + kCrLf + kCrLf + CurrentTyreFirm().sign_off;
  // Longer runs come before the shorter ones they contain: cutting ".!" first would turn ".!!!"
  // into "!!".
  for (const char* cut : {"GARANZIA ACQUISTI, SODDISFATTI O RIMBORSATI ENTRO 14 GIORNI DALL'ACQUISTO", ".!!!", ".!!",
                          "!!!", ".!"})
    result = ReplaceAllNoCase(result, cut, "");
  return RemoveFirmContacts(result);
}

// Unlike the tyre text, the passage runs from its opening words to the end of the ad and gets no
// sign-off.
std::string RimClosingText(const std::string& text) {
  const size_t pay = text.find("PAGAMENTI ACCETTATI:");
  const std::string head = pay == std::string::npos ? std::string() : text.substr(0, pay);
  const size_t from = text.find("COPRIMOZZO ");
  const std::string passage = from == std::string::npos ? text : text.substr(from);
  std::string result = RemoveFirmContacts(head + kCrLf + passage);
  // The blanks are part of the match, so the period is changed only where it has one on both
  // sides.
  return ReplaceAllNoCase(result, " ENTRO 14 GIORNI ", " ENTRO 30 GIORNI ");
}

std::string TyreShopTitle(const std::string& title) {
  // Upper case comes first because the words below are in capitals. Each is matched with a blank
  // on both sides, so the same letters inside a longer word stay.
  std::string t = UpperAscii(title);
  for (const char* word : {" ORIGIN ", " ORIGI ", " ORIG ", " ORI "}) t = ReplaceAll(t, word, " ORIGINALI ");
  return t;
}

std::string TyreEbayTitle(const std::string& title) {
  std::string t = UpperAscii(title);
  // Makes the diameter the third part of the size: "255/55 R17" becomes "255/55/17". The two lines
  // cover diameters that begin with 1 and with 2.
  t = ReplaceAllNoCase(t, " R1", "/1");
  t = ReplaceAllNoCase(t, " R2", "/2");
  t = ReplaceAllNoCase(t, " PNEUMATICI ", " PNEUMATICI USATI DI OCCASIONE ");
  return t + " GOMME";
}

std::optional<long long> TyreBandedPrice(const std::string& price) {
  const double p = PriceNumber(price);
  // Under 200 the price rises by 20 percent, under 300 by 15, from 300 on by 10. For 250 that is
  // 287.5, which is rounded down to 287 and then cut to 285.
  const int percent = p < 200 ? 120 : p < 300 ? 115 : 110;
  // The tiny addition makes up for products that floating point leaves just under a whole number,
  // which rounding down would lower by one.
  const std::optional<long long> raised = WholePrice(p * percent / 100 + 1e-9, PriceRounding::Down);
  if (!raised) return std::nullopt;
  return *raised - *raised % 5;
}

void TyreOpenAdEditor(const std::string& ad_id) {
  if (TyreAdEditorOpener)
    TyreAdEditorOpener(ad_id);
  else
    platform::NotAvailable("TyreOpenAdEditor");
}

namespace {

std::string ImageList(const std::string& images) {
  // Semicolons become commas, and one comma at the end is dropped so that the list does not close
  // with an empty address.
  std::string list = ReplaceAll(CompleteStorageAddress(images), ";", ",");
  if (!list.empty() && list.back() == ',') list.pop_back();
  return list;
}

// The column order is fixed, because TyreExportShopCsv fills its rows by position. There are 39
// plain columns, then six attributes of four columns each and the keyword: 64 in all.
const std::vector<std::string>& ShopColumns() {
  static const std::vector<std::string> columns = [] {
    std::vector<std::string> c = {"ID", "Tipo", "SKU", "Nome", "Pubblicato", "In primo piano?",
                                  "Visibilità nel catalogo", "Breve descrizione", "Descrizione",
                                  "Data di partenza del prezzo in saldo", "Data in cui termina l'offerta",
                                  "Stato delle imposte", "Aliquota di imposta", "In stock?", "Magazzino",
                                  "Quantità in magazzino bassa", "Abilita gli ordini arretrati?",
                                  "Venduto singolarmente?", "Peso (kg)", "Lunghezza (cm)", "Larghezza (cm)",
                                  "Altezza (cm)", "Permetti le recensioni clienti?", "Nota di acquisto",
                                  "Prezzo in offerta", "Prezzo di listino", "Categorie", "Tag",
                                  "Classe di spedizione", "Immagine", "Limite di download",
                                  "Scarica i giorni di scadenza", "Genitore", "Prodotti raggruppati", "Up-sell",
                                  "Cross-sell", "URL esterno", "Testo del pulsante", "Posizione"};
    for (int n = 1; n <= 6; ++n) {
      const std::string k = std::to_string(n);
      c.push_back("Nome dell'attributo " + k);
      c.push_back("Valore dell'attributo " + k);
      c.push_back("Attributo " + k + " visibile");
      c.push_back("Attributo " + k + " globale");
    }
    c.push_back("Meta: rank_math_focus_keyword");
    return c;
  }();
  return columns;
}

void AddAttribute(std::vector<std::string>& fields, const std::string& name, const std::string& value) {
  if (name.empty()) {
    // An unnamed attribute still takes its four columns; leaving them out would shift the keyword
    // to the left.
    fields.insert(fields.end(), 4, std::string());
    return;
  }
  fields.insert(fields.end(), {name, value, "1", "1"});
}

// The first ad that breaks the layout stops the export and opens in the editor.
void RefuseAd(const std::string& message, const std::string& ad_id) {
  platform::Message("Errore di protezione", message, platform::Icon::Warning);
  TyreOpenAdEditor(ad_id);
}

}  // namespace

void TyreExportShopCsv(const std::vector<TMyItem>& items) {
  std::vector<std::string> lines{DraftCsvLine(ShopColumns())};
  bool completed = true;
  try {
    // A missing database goes the way of a failed query: the handler below reports it, and the
    // file is written with the header alone.
    if (!Database) throw DbError("archivio non aperto");
    for (const TMyItem& item : items) {
      // The left join keeps an ad that has no stored images, and LIMIT 1 gives one row even when
      // there are several image rows.
      ResultTable ad = Database->Query(
          "SELECT a.id, a.titolo, a.testo, a.prezzo, m.images FROM table_annunci a LEFT JOIN "
          "table_multipubblicatore_images m ON m.idannuncio = a.ID WHERE a.id = ? LIMIT 1",
          {item.AdId});
      if (ad.RowCount() == 0) {
        // An ad that is no longer stored leaves an empty line in its place.
        lines.emplace_back();
        continue;
      }
      const std::string id = ad.Field(0, 0), text = ad.Field(0, 2);
      const bool tyre = IsTyreText(text);
      // These seven values fill the columns from ID to the catalogue visibility. The ad's own
      // number goes under SKU, and the ID column stays empty.
      std::vector<std::string> fields = {"", "simple", id, TyreShopTitle(ad.Field(0, 1)), "1", "0", "visible"};
      std::string keyword;
      std::vector<std::pair<std::string, std::string>> attributes;
      if (tyre) {
        const TyreFields f = TyreParseText(text);
        if (!f.fault.empty()) {
          RefuseAd("E' stato trovato un annuncio che non corrisponde allo standard richiesto :\r\n\r\n" + f.fault +
                       "\r\n\r\nID " + id,
                   id);
          // The break ends the whole export: this ad gets no row, while the rows before it are
          // still saved below.
          completed = false;
          break;
        }
        // Every CR LF of the sheet gets a literal backslash and n behind it, while the closing
        // text has its CR LF replaced by HTML breaks.
        fields.push_back(ReplaceAll(TyreSpecTableHtml(text), kCrLf, kCrLf + "\\n"));
        fields.push_back(ReplaceAll(TyreClosingText(text), kCrLf, "<br>"));
        // Tyres have four attributes; the two unnamed pairs hold the places of the fifth and
        // sixth.
        attributes = {{"larghezza", f.width}, {"Rapporto", f.ratio}, {"Raggio", f.diameter},
                      {"Tipologia", f.type},  {"", ""},              {"", ""}};
        // For 255/55/17 the keyword is "PNEUMATICI 255/55 R17".
        keyword = "PNEUMATICI " + f.width + "/" + f.ratio + " R" + f.diameter;
      } else {
        const RimFields f = RimParseText(text);
        if (!f.fault.empty()) {
          RefuseAd("E' stato trovato un annuncio che non corrisponde allo standard richiesto :\r\n\r\n" + f.fault +
                       "\r\n\r\nID " + id,
                   id);
          completed = false;
          break;
        }
        fields.push_back(ReplaceAll(RimSpecTableHtml(text), kCrLf, kCrLf + "\\n"));
        fields.push_back(ReplaceAll(RimClosingText(text), kCrLf, "<br>"));
        attributes = {{"Brand", f.brand},          {"Larghezza del cerchio", f.channel},
                      {"Raggio del cerchio", f.diameter}, {"Numero fori", f.bolt_count},
                      {"Interasse", f.bolt_circle}, {"ET(Offset)", f.offset}};
        keyword = "Cerchi in lega " + f.diameter + "\" " + f.brand;
      }
      // Thirty values for the columns from the sale start date to Posizione, which makes 39 before
      // the attributes; adding or dropping one shifts all that follow. The price is the stored
      // one, without the raise made for eBay.
      fields.insert(fields.end(), {"", "", "taxable", "", "1", "1", "", "0", "0", "", "", "", "", "1", "", "",
                                   ad.Field(0, 3), tyre ? "Pneumatici" : "Cerchi in lega", "", "",
                                   ImageList(ad.Field(0, 4)), "", "", "", "", "", "", "", "", "0"});
      for (const auto& [name, value] : attributes) AddAttribute(fields, name, value);
      fields.push_back(keyword);
      lines.push_back(DraftCsvLine(fields));
    }
  } catch (const std::exception& e) {
    completed = false;
    SayExportStopped(e.what());
  }
  if (!SaveCsvLines(CsvExportFolder() / "csv_sito.csv", lines)) completed = false;
  if (completed) platform::Message("Conferma", "Operazione completata!", platform::Icon::Information);
}

void TyreExportEbayDraftCsv(const std::vector<TMyItem>& items) {
  // Read once, so the header and the rows carry the same postal code.
  const std::string cap = CurrentTyreFirm().postal_code;
  std::vector<std::string> lines{"#INFO,Version=0.0.2,Template= eBay-draft-listings-template_IT,,,,,,,"};
  // Joined by hand and not through DraftCsvLine; no column name holds a comma, so none needs
  // quoting.
  std::string header = "Action(SiteID=Italy|Country=IT|PostalCode=" + cap + "|Currency=EUR|Version=1193|CC=UTF-8)";
  for (const char* name :
       {"Custom label (SKU)", "Category ID", "PostalCode", "Condition ID", "ConditionDescription", "Title", "Price",
        "Quantity", "Item photo URL", "Description", "Format", "C:Quantità", "C:Diametro", "C:Marca",
        "C:Larghezza del cerchio", "C:Offset", "C:Numero di bulloni", "C:Diametro bullone", "C:Foro del mozzo",
        "C:Finitura", "C:Larghezza pneumatico", "C:Rapporto d'aspetto", "C:Diametro complessivo", "C:Indice di carico",
        "C:Tipo di pneumatico", "C:Indice di velocità", "C:Pneumatico runflat", "C:Codice data di produzione DOT",
        "C:Modello", "ReturnProfileName", "ShippingProfileName", "C:MPN", "C:Materiale del cerchio"})
    header += std::string(",") + name;
  lines.push_back(header);
  bool completed = true;
  try {
    if (!Database) throw DbError("archivio non aperto");
    for (const TMyItem& item : items) {
      ResultTable ad = Database->Query(
          "SELECT a.id, a.titolo, a.testo, a.prezzo, m.images, r.condizioni FROM table_annunci a LEFT JOIN "
          "table_multipubblicatore_images m ON m.idannuncio = a.ID LEFT JOIN table_ricambiauto r ON r.idannuncio = "
          "a.ID WHERE a.id = ? LIMIT 1",
          {item.AdId});
      // Here an ad that is not found is passed over and leaves no empty line, unlike in the shop
      // file.
      if (ad.RowCount() == 0) continue;
      const std::string id = ad.Field(0, 0), text = ad.Field(0, 2);
      const auto [condition_id, condition_text] = EbayCondition(ad.Field(0, 5));
      std::vector<std::string> fields;
      // eBay gets the raised price; when that is out of range, the empty value is handed to
      // DraftPriceField.
      const std::string price = DraftPriceField(TyreBandedPrice(ad.Field(0, 3)));
      const std::string photos = CompleteStorageAddress(ad.Field(0, 4));
      if (IsTyreText(text)) {
        const TyreFields f = TyreParseText(text);
        if (!f.fault.empty()) {
          RefuseAd("E' stato trovato un annuncio che non corrisponde allo standard richiesto : ID " + id + "\r\n\r\n" +
                       f.fault,
                   id);
          completed = false;
          break;
        }
        // Thirty-four values in the order of the header. The six rim columns from C:Larghezza del
        // cerchio to C:Finitura stay empty for a tyre. The runflat column looks for the single
        // word in the model, in any letter case.
        fields = {"Draft", id, "179680", cap, condition_id, condition_text, TyreEbayTitle(ad.Field(0, 1)), price, "1",
                  photos, ReplaceAll(TyreClosingText(text), kCrLf, "<br>"), "FixedPrice", "1", f.diameter, f.brand,
                  "", "", "", "", "", "", f.width, f.ratio, "", std::to_string(f.load_index), f.type, f.speed_letter,
                  UpperAscii(f.model).find("RUNFLAT") != std::string::npos ? "Si" : "No", f.year, f.model,
                  "Restituzione30", "IT_OtherCourier3To5Days gratis", "NON APPLICABILE", ""};
      } else {
        const RimFields f = RimParseText(text);
        if (!f.fault.empty()) {
          RefuseAd("E' stato trovato un annuncio che non corrisponde allo standard richiesto : ID " + id + "\r\n\r\n" +
                       f.fault,
                   id);
          completed = false;
          break;
        }
        // The same 34 places for a rim: here the nine tyre columns from C:Larghezza pneumatico to
        // C:Modello are empty. The shop title is used, because TyreEbayTitle adds words for tyres.
        fields = {"Draft", id, "179679", cap, condition_id, condition_text, TyreShopTitle(ad.Field(0, 1)), price, "1",
                  photos, ReplaceAll(RimClosingText(text), kCrLf, "<br>"), "FixedPrice", "1", f.diameter, f.brand,
                  f.channel, f.offset, f.bolt_count, f.bolt_circle, f.hub, f.finish, "", "", "", "", "", "", "", "",
                  "", "Restituzione30", "IT_OtherCourier3To5Days gratis", "NON APPLICABILE", "Alluminio"};
      }
      lines.push_back(DraftCsvLine(fields));
    }
  } catch (const std::exception& e) {
    completed = false;
    SayExportStopped(e.what());
  }
  if (!SaveCsvLines(CsvExportFolder() / "csv_ebay.csv", lines)) completed = false;
  if (completed) platform::Message("Conferma", "Operazione completata!", platform::Icon::Information);
}
