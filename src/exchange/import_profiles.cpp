/*
 * Turns text exported by shops and agencies (XML, Atom, semicolon, pipe and comma layouts) into
 * ads in the database. The profile key picks a reader; the readers here share one path: count the
 * records for the progress total, set the run's options, open the run, announce each record, then
 * skip, update, add or reject it, and return the report from closing the run. A source that was
 * cut is reported to the run, while the whole records before the cut are still handled. Helper
 * functions decode raw bytes, refuse unsuitable downloads, count items beforehand and normalise
 * prices, titles and texts.
 */
#include "exchange/import_profiles.h"

#include <QString>
#include <QXmlStreamReader>

#include <cctype>
#include <cmath>
#include <unordered_set>
#include <map>

#include "core/database.h"
#include "core/encoding.h"
#include "core/text_helpers.h"
#include "exchange/import_ebay_listing.h"
#include "exchange/import_feeds.h"
#include "exchange/import_tyres.h"
#include "exchange/vehicle_feeds.h"

namespace {

constexpr const char* kCrLf = "\r\n";
// The skip kind of an item whose price cannot be converted.
constexpr const char* kPriceOutOfRange = "Prezzo non valido";

// substr clamps the length to what is there, so a text shorter than the prefix compares unequal
// instead of being read past its end.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// One blank of a pair is erased and the search starts again from the beginning, so longer runs
// shrink as well: three blanks become two, then one. Line ends and tabs are left alone.
std::string CollapseDoubleBlanks(std::string text) {
  for (size_t pos; (pos = text.find("  ")) != std::string::npos;) text.erase(pos, 1);
  return text;
}


// Line ends CR LF, CR or LF, as lines.
std::vector<std::string> SplitLines(std::string_view text) {
  // The result has at least one entry, and a text that ends with a line end gives an empty last
  // entry: "a" plus CR LF yields "a" and "".
  std::vector<std::string> lines;
  std::string current;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(current);
      current.clear();
      // The LF of a CR LF pair is passed over here; otherwise each Windows line end would add an
      // empty line.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current += text[i];
    }
  }
  lines.push_back(current);
  return lines;
}

// The text without its first line.
std::string_view WithoutFirstLine(std::string_view text) {
  // The result is a view into the argument, so the string behind it must outlive the result. A
  // text without LF has nothing after its first line and gives an empty view.
  size_t end = text.find('\n');
  return end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
}

// The HTML entities shop feeds use without declaring them, declared so that they read as
// their characters.
const char* const kLatin1Entities[] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
    "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
    "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
    "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
    "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
    "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
// These codes do not follow one another, so each name carries its own number, unlike the Latin-1
// table, where the position gives the code.
const std::pair<const char*, int> kOtherEntities[] = {
    {"euro", 8364},   {"hellip", 8230}, {"ndash", 8211},  {"mdash", 8212},  {"lsquo", 8216},
    {"rsquo", 8217},  {"sbquo", 8218},  {"ldquo", 8220},  {"rdquo", 8221},  {"bdquo", 8222},
    {"bull", 8226},   {"trade", 8482},  {"dagger", 8224}, {"Dagger", 8225}, {"permil", 8240},
    {"lsaquo", 8249}, {"rsaquo", 8250}, {"OElig", 338},   {"oelig", 339},   {"Scaron", 352},
    {"scaron", 353},  {"Yuml", 376},    {"fnof", 402},    {"circ", 710},    {"tilde", 732},
    {"ensp", 8194},   {"emsp", 8195},   {"thinsp", 8201}, {"zwnj", 8204},   {"zwj", 8205},
    {"lrm", 8206},    {"rlm", 8207},    {"prime", 8242},  {"Prime", 8243},  {"frasl", 8260},
    {"larr", 8592},   {"uarr", 8593},   {"rarr", 8594},   {"darr", 8595},   {"harr", 8596},
        {"minus", 8722},  {"le", 8804},     {"ge", 8805},     {"ne", 8800},     {"infin", 8734},
        {"asymp", 8776},  {"hearts", 9829}, {"check", 10003}};

// Built once, on first use, as a document type with an internal subset. Its name has to match the
// root element that ReadXmlFeedItems wraps around the feed. The text holds no line break, so
// putting it in front does not shift the line numbers in error messages.
const QString& EntityDeclarations() {
  static const QString declarations = [] {
    QString out = "<!DOCTYPE brivo_feed [";
    auto declare = [&](const char* name, int code) {
      out += QString("<!ENTITY %1 \"&#%2;\">").arg(QString::fromLatin1(name)).arg(code);
    };
    // The code comes from the position in the table: index 0, nbsp, is 160 and index 95, yuml, is
    // 255. Reordering, adding or removing a name would silently shift the ones after it, and the
    // 96 here has to equal the table's size.
    for (int i = 0; i < 96; ++i) declare(kLatin1Entities[i], 160 + i);
    for (const auto& [name, code] : kOtherEntities) declare(name, code);
    return out + "]>";
  }();
  return declarations;
}

// Entity names the reader knows: XML's own and the declared ones.
bool KnownEntity(std::string_view name) {
  // Filled from the same two tables as the declarations, so a reference that EscapeLooseAmpersands
  // leaves alone is one the reader can resolve. The five XML names need no declaration and are
  // added by hand.
  static const std::unordered_set<std::string> names = [] {
    std::unordered_set<std::string> out = {"amp", "lt", "gt", "quot", "apos"};
    for (const char* name : kLatin1Entities) out.insert(name);
    for (const auto& [name, code] : kOtherEntities) out.insert(name);
    return out;
  }();
  return names.count(std::string(name)) > 0;
}

// The length of a character or entity reference at text[0] ("&#38;", "&#x26;", "&euro;"), or 0
// when the "&" starts none the reader knows.
size_t KnownReferenceLength(std::string_view text) {
  // Scanning starts at 1 because the caller has already found the "&" at index 0. The returned
  // length includes both the "&" and the semicolon.
  size_t i = 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const size_t digits = i;
    while (i < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[i])) != 0
                                   : std::isdigit(static_cast<unsigned char>(text[i])) != 0))
      ++i;
    // At least one digit and a closing semicolon are required. For "&#38;" digits is 2, i stops at
    // 4 on the semicolon and the result is 5; "&#;" and "&#38" without its semicolon give 0.
    return i > digits && i < text.size() && text[i] == ';' ? i + 1 : 0;
  }
  while (i < text.size() && i < 40 && std::isalnum(static_cast<unsigned char>(text[i]))) ++i;
  // i still at 1 means that no letter or digit follows the "&". For "&euro;" i stops at 5 and the
  // result is 6. The limit of 40 above keeps a long word after a bare "&" from being scanned to
  // its end.
  if (i == 1 || i >= text.size() || text[i] != ';') return 0;
  return KnownEntity(text.substr(1, i - 1)) ? i + 1 : 0;
}

// Shop feeds carry bare "&" and entities nobody declared: they stand for their own text.
std::string EscapeLooseAmpersands(std::string_view text) {
  // Walks from one "&" or "<" to the next and copies the stretches between them unchanged. "R&D
  // &euro;" becomes "R&amp;D &euro;": the first "&" starts no known reference and is escaped, the
  // second does and is kept.
  std::string out;
  out.reserve(text.size() + 64);
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t next = text.find_first_of("&<", pos);
    if (next == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, next - pos));
    pos = next;
    if (text[pos] == '<') {
      // Character data and comments are copied as they are.
      std::string_view close;
      if (text.substr(pos, 9) == "<![CDATA[") close = "]]>";
      else if (text.substr(pos, 4) == "<!--") close = "-->";
      // For an ordinary tag just the "<" is copied and the scan goes on inside the tag, so a bare
      // "&" in an attribute value is escaped too.
      if (close.empty()) {
        out += '<';
        ++pos;
        continue;
      }
      // An "&" inside these sections is literal, and escaping it would change the text. A section
      // that is never closed is copied up to the end of the text, which leaves the reader to
      // report the premature end.
      const size_t end = text.find(close, pos);
      const size_t stop = end == std::string_view::npos ? text.size() : end + close.size();
      out.append(text.substr(pos, stop - pos));
      pos = stop;
      continue;
    }
    const size_t known = KnownReferenceLength(text.substr(pos));
    if (known > 0) {
      out.append(text.substr(pos, known));
      pos += known;
    } else {
      out += "&amp;";
      ++pos;
    }
  }
  return out;
}

using XmlItem = std::map<std::string, std::string>;

// The reader's error in the user's words, with the item it stopped at.
std::string XmlErrorText(const QXmlStreamReader& xml, qsizetype suffix_from, size_t complete_items) {
  // Items are numbered from 1, so with three whole items read the message names the fourth.
  const std::string item = "articolo " + std::to_string(complete_items + 1);
  // An error at or beyond suffix_from lies in the closing wrapper tag, not in the feed. This
  // happens when the text stops inside an item: the reader meets the wrapper's end tag where the
  // item's own was due. Such an error is told as a cut text instead of as invalid XML.
  if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError || xml.characterOffset() >= suffix_from)
    return "il testo termina a met\xC3\xA0 dell'" + item;
  return "errore nell'" + item + " (riga " + std::to_string(xml.lineNumber()) +
         "): testo XML non valido (" +
         xml.errorString().toStdString() + ")";
}

}  // namespace

// Finds the elements named item_tag_text at whatever depth they stand and returns each as a map
// from child element name to text. The feed is wrapped in an added root with its own entity
// declarations, so it may hold several top-level elements. Items completed before an error stay in
// the result, together with the error text.
XmlFeedRead ReadXmlFeedItems(std::string_view text, const std::string& item_tag_text) {
  const QString item_tag = QString::fromStdString(item_tag_text);
  size_t body = 0;
  while (body < text.size() && (text[body] == ' ' || text[body] == '\r' || text[body] == '\n' || text[body] == '\t'))
    ++body;
  // An XML declaration is allowed only at the very start of a document, and the added prolog now
  // takes that place, so the feed's own declaration is left out.
  if (StartsWith(text.substr(body), "<?xml")) {
    size_t end = text.find("?>", body);
    body = end == std::string_view::npos ? text.size() : end + 2;
  }
  const std::string escaped = EscapeLooseAmpersands(text.substr(body));
  QString document = EntityDeclarations() + "<brivo_feed>" +
                     QString::fromUtf8(escaped.data(), static_cast<qsizetype>(escaped.size()));
  // Taken before the closing tag is appended: it marks where the feed ends inside the document, in
  // the same character units as the reader's offset, for XmlErrorText to compare.
  const qsizetype suffix_from = document.size();
  document += "</brivo_feed>";
  QXmlStreamReader xml(document);
  // With namespace processing on, a prefix the feed never declares would be an error. Off, a name
  // such as "g:price" is plain text, and the real-estate reader looks its fields up with the
  // prefix included.
  xml.setNamespaceProcessing(false);
  XmlFeedRead read;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.hasError()) break;
    if (!xml.isStartElement() || xml.qualifiedName() != item_tag) continue;
    XmlItem item;
    bool complete = false;
    while (!xml.atEnd()) {
      xml.readNext();
      if (xml.hasError()) break;
      // Fields are consumed whole by readElementText below, so an end tag of this name seen here
      // closes the item itself and not something nested in a field.
      if (xml.isEndElement() && xml.qualifiedName() == item_tag) {
        complete = true;
        break;
      }
      if (xml.isStartElement()) {
        const std::string name = xml.qualifiedName().toString().toStdString();
        // The text of nested elements is joined into the value, so a description with inner markup
        // elements keeps their words and loses the tags. The call also moves the reader past the
        // field's end tag.
        const QString value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        if (xml.hasError()) break;
        // emplace does not overwrite: when an element name occurs twice in an item, the first
        // value stays.
        item.emplace(name, value.toStdString());
      }
    }
    // An item without its end tag is dropped entirely, so no ad is made from half of its fields.
    if (!complete) break;
    read.items.push_back(std::move(item));
  }
  if (xml.hasError()) read.error = XmlErrorText(xml, suffix_from, read.items.size());
  return read;
}

namespace {

// A missing element and an empty one both give an empty string, so callers cannot tell them apart.
std::string Field(const XmlItem& item, const std::string& name) {
  auto it = item.find(name);
  return it == item.end() ? std::string() : it->second;
}

// Holds the settings the readers have in common. The photo fetcher is left for the reader to
// choose, and some readers override a value afterwards, such as resize or full_import.
ImportRunOptions RunOptions(const ImportInputs& inputs, const ImportEnvironment& env, int total) {
  ImportRunOptions o;
  o.total = total;
  o.seller = inputs.seller;
  o.resize = inputs.resize;
  o.stop = env.stop;
  o.status = env.status;
  o.overlay = inputs.overlay;
  o.overlay_first_only = inputs.overlay_first_only;
  return o;
}

// ---- product XML -------------------------------------------------------------------------

ImportReport ImportProdottoXml(const std::string& source, const ImportInputs& inputs, const ImportEnvironment& env) {
  const std::string text = ReplaceLatin1Escapes(source);
  // Counted on the raw text, so an item cut at the end is part of the total even though the XML
  // reader later drops it.
  const int total = CountOccurrences("<Prodotto>", text);
  XmlFeedRead read = ReadXmlFeedItems(text, "Prodotto");
  const std::vector<XmlItem>& items = read.items;
  ImportRunOptions options = RunOptions(inputs, env, total);
  options.fetch = env.ics_fetch;
  ImportRun run(*env.db, options);
  run.Open();
  if (!read.error.empty()) run.SourceIncomplete(read.error);
  for (const XmlItem& item : items) {
    if (run.StopRequested()) break;
    run.NextItem();
    const std::string price = ProductXmlPrice(Field(item, "price_tax_incl"));
    const std::string title =
        inputs.tipologia + " " + Field(item, "default_category") + " usate - cd." + Field(item, "id_product");
    // The title is this profile's identity: it contains the product id, so the same product yields
    // the same title on the next import, as long as its category and the tipologia input stay the
    // same. A match is skipped, not updated.
    if (run.TitleUsed(title)) {
      run.Skip(title, price);
      continue;
    }
    NewAd ad;
    ad.title = title;
    ad.text = CleanProductDescription(Field(item, "description"));
    ad.price = price;
    ad.category = SparePartRow("20 - Come nuovo - perfetto o ricondizionato");
    const std::string photo = Field(item, "cover_image");
    if (!photo.empty()) ad.photo_links.push_back(photo);
    run.Add(ad);
  }
  return run.Close();
}

// ---- real-estate Atom --------------------------------------------------------------------

struct EstateCategory {
  const char* type;
  const char* table;
};

// Maps the feed's category code to the ad type and to the table whose columns EstateRow fills.
// Each table named here needs a branch in EstateRow, or the ad would be left without a category
// row.
const std::map<std::string, EstateCategory>& EstateCategories() {
  static const std::map<std::string, EstateCategory> map = {
      {"7", {"7 - Appartamenti", "table_appartamenti"}},
      {"29", {"29 - Ville singole e a schiera", "table_appartamenti"}},
      {"32", {"32 - Loft, mansarde e altro", "table_appartamenti"}},
      {"8", {"8 - Uffici e Locali commerciali", "table_localicommerciali"}},
      {"30", {"30 - Terreni e rustici", "table_terrenigarage"}},
      {"31", {"31 - Garage e box", "table_terrenigarage"}},
      {"33", {"33 - Case vacanza", "table_casevacanza"}},
      {"43", {"43 - Camere/Posti letto", "table_postiletto"}}};
  return map;
}

// The numbered g:product_category elements have fixed meanings by position, for instance 4 is the
// area and 6 the floor, though one position can feed different columns: 5 is the number of rooms
// for flats but the type for beds. Columns the feed has no value for are still listed, with an
// empty or fixed value.
std::optional<CategoryRow> EstateRow(const std::string& table, const XmlItem& e) {
  auto cat = [&](int n) { return Field(e, "g:product_category" + std::to_string(n)); };
  // Only the exact value "s" gives "-1"; a missing element or another letter gives "0".
  const std::string vendesi = cat(1) == "s" ? "-1" : "0";
  if (table == "table_appartamenti")
    return CategoryRow{table,
                       {{"vendesi", vendesi}, {"superficie", cat(4)}, {"locali", cat(5)}, {"piano", cat(6)},
                        {"bagni", cat(7)}, {"riscaldamento", cat(9)}, {"classe", cat(10)}, {"parcheggio", cat(8)},
                        {"optional", cat(11)}, {"condizioni", ""}, {"disponibile", ""}, {"indirizzo", ""},
                        {"civico", ""}, {"mqutilizzabili", cat(4)}, {"parcheggioincluso", "0"}}};
  // Business premises cap the room count: "11" is written as the words for more than ten, while
  // other values pass unchanged.
  if (table == "table_localicommerciali")
    return CategoryRow{table,
                       {{"vendesi", vendesi}, {"tipologia", cat(3)}, {"superficie", cat(4)},
                        {"locali", cat(5) == "11" ? "Pi\xC3\xB9 di 10" : cat(5)}, {"piano", cat(6)},
                        {"bagni", cat(7)}, {"riscaldamento", cat(9)}, {"classe", cat(10)}, {"parcheggio", cat(8)},
                        {"optional", cat(11)}, {"condizioni", ""}, {"disponibile", ""}, {"indirizzo", ""},
                        {"civico", ""}, {"cessioneattivita", "0"}, {"tipoattivita", ""}}};
  if (table == "table_terrenigarage")
    return CategoryRow{table,
                       {{"vendesi", vendesi}, {"superficie", cat(4)}, {"indirizzo", ""}, {"civico", ""},
                        {"soloterreno", "0"}, {"bagni", ""}, {"rooms", ""}, {"tipologiaterreno", ""},
                        {"elettricitapresente", "-1"}, {"accessodallastrada", "-1"}}};
  if (table == "table_casevacanza")
    return CategoryRow{table,
                       {{"superficie", cat(4)}, {"locali", cat(5)}, {"piano", cat(6)}, {"bagni", cat(7)},
                        {"riscaldamento", cat(9)}, {"classe", cat(10)}, {"parcheggio", cat(8)},
                        {"optional", cat(11)}, {"disponibile", ""}, {"indirizzo", ""}, {"civico", ""},
                        {"affittobreve", "0"}, {"cin", ""}}};
  if (table == "table_postiletto")
    return CategoryRow{table,
                       {{"tipologia", cat(5)}, {"affittasia", ""}, {"fumatori", ""}, {"piano", cat(6)},
                        {"bagni", cat(7)}, {"riscaldamento", cat(9)}, {"classe", cat(10)}, {"parcheggio", cat(8)},
                        {"optional", cat(11)}, {"condizioni", ""}, {"disponibile", ""}, {"indirizzo", ""},
                        {"civico", ""}}};
  return std::nullopt;
}

// Ads are matched by the offer reference, not by title. An offer already stored is skipped with
// its own reason and its existing title, so a changed price or text in the feed does not reach the
// stored ad.
ImportReport ImportRealEstateAtom(const std::string& source, const ImportInputs& inputs,
                                  const ImportEnvironment& env) {
  const std::string text = ReplaceLatin1Escapes(source);
  const int total = CountOccurrences("<entry>", text);
  XmlFeedRead read = ReadXmlFeedItems(text, "entry");
  const std::vector<XmlItem>& entries = read.items;
  ImportRunOptions options = RunOptions(inputs, env, total);
  // Overrides the user's choice taken over by RunOptions: photos of this profile are not resized.
  options.resize = false;
  options.fetch = env.http_fetch;
  ImportRun run(*env.db, options);
  run.Open();
  if (!read.error.empty()) run.SourceIncomplete(read.error);
  for (const XmlItem& e : entries) {
    if (run.StopRequested()) break;
    run.NextItem();
    const std::string offer = Field(e, "g:offer");
    const std::string price = Field(e, "g:price");
    if (auto found = run.FindByRif(offer)) {
      run.Skip(found->title, price, "Annuncio esistente");
      continue;
    }
    NewAd ad;
    ad.title = Field(e, "g:title");
    ad.text = CollapseDoubleBlanks(Field(e, "g:description"));
    ad.price = price;
    ad.rif = offer;
    ad.region = Field(e, "g:region");
    ad.city = Field(e, "g:city");
    ad.province = Field(e, "g:town");
    const std::string code = Field(e, "g:product_category");
    auto category = EstateCategories().find(code);
    // A code outside the table is no reason to drop the offer: the ad is added with the bare code
    // as its type and without a category row.
    if (category != EstateCategories().end()) {
      ad.type = category->second.type;
      ad.category = EstateRow(category->second.table, e);
    } else {
      ad.type = code;
    }
    // Image elements are numbered from 1 and the loop ends at the first missing number, so
    // g:image3 is reached only if 1 and 2 are present.
    for (int n = 1;; ++n) {
      auto link = e.find("g:image" + std::to_string(n));
      if (link == e.end()) break;
      ad.photo_links.push_back(link->second);
    }
    run.Add(ad);
  }
  return run.Close();
}

// ---- semicolon profiles ------------------------------------------------------------------

std::string SemicolonText(const std::string& token, bool html, bool group) {
  // Turns a text token into ad text. Blanks are collapsed first, then escapes and tags are
  // replaced, so the line ends put in by the later steps are not touched by the collapsing.
  std::string text = ReplaceLatin1Escapes(token);
  // If replacing the escapes leaves nothing, the token goes on in its raw form.
  if (text.empty()) text = token;
  text = CollapseDoubleBlanks(text);
  text = ReplaceLatin1EscapesNoCase(text);
  text = ReplaceAllNoCase(text, "\\/", "/");
  if (html) {
    // Opening p tags vanish, while br and closing p tags become line ends, so a paragraph holding
    // "a" ends up as "a" followed by CR LF.
    text = ReplaceAllNoCase(text, "<p>", "");
    text = ReplaceAllNoCase(text, "<br />", kCrLf);
    text = ReplaceAllNoCase(text, "</p>", kCrLf);
  }
  // These are written-out escapes, a backslash and a letter, not real line ends. Group texts spell
  // a line end as backslash r backslash n, the other two kinds as backslash n.
  text = ReplaceAllNoCase(text, group ? "\\r\\n" : "\\n", kCrLf);
  return text;
}

// Line breaks separate links as well as the given separator, and empty pieces are dropped: " a ;
// ;b" gives "a" and "b". The last flush is needed because nothing separates the final link from
// the end.
std::vector<std::string> SplitLinks(std::string_view links, char separator) {
  std::vector<std::string> out;
  std::string current;
  auto flush = [&] {
    std::string link = TrimText(current);
    if (!link.empty()) out.push_back(link);
    current.clear();
  };
  for (char c : links) {
    if (c == separator || c == '\r' || c == '\n')
      flush();
    else
      current += c;
  }
  flush();
  return out;
}

// Each kind is a six-token record with its own order. Net holds code, text, title, links, price;
// Html holds code, title, an unused token, price, text, links; Group has the order of Net but
// separates its links with commas. The sixth token of Net and Group is not read.
enum class SemicolonKind { Net, Html, Group };

// Whether the html profile's record at s holds an article: its code, its title and a price.
bool HtmlSemicolonRecord(const std::vector<std::string>& tokens, size_t s) {
  // The bound is tested first, so the token accesses after it stay inside the vector; s + 3 is the
  // highest index used.
  return s + 3 < tokens.size() && !TrimText(tokens[s]).empty() && !TrimText(tokens[s + 1]).empty() &&
         ReadsAsPrice(tokens[s + 3]);
}

// Reads the three semicolon layouts as a flat token list in steps of six, the first six being the
// header. A record whose reference is already stored updates that ad's title, text and price;
// otherwise a new ad is added with its photos.
ImportReport ImportSemicolon(SemicolonKind kind, const std::string& source, const ImportInputs& inputs,
                             const ImportEnvironment& env) {
  std::string text = source;
  // Group replaces escapes before the text is split, so the replaced characters take part in
  // finding the tokens. The other kinds do it later, token by token.
  if (kind == SemicolonKind::Group) text = ReplaceLatin1Escapes(text);
  bool cut = false;
  // When the cut flag is set, the last token is the open one, and the record holding it is found
  // by rounding down: with 15 tokens, 14 / 6 * 6 gives 12, the index where that record starts.
  std::vector<std::string> tokens = SemicolonTokens(text, &cut);
  // A text ending inside a quoted token was cut: its last record is abandoned.
  const size_t cut_record = cut ? (tokens.size() - 1) / 6 * 6 : std::string::npos;
  // Integer division ignores an unfinished last record and the 1 stands for the header: 18 tokens
  // give a total of 2.
  const int total = static_cast<int>(tokens.size()) / 6 - 1;
  ImportRunOptions options = RunOptions(inputs, env, total);
  // A group import is never a full import, even when the inputs ask for one.
  options.full_import = kind != SemicolonKind::Group && inputs.full_import;
  options.fetch = kind == SemicolonKind::Group ? env.ics_fetch : env.http_fetch;
  ImportRun run(*env.db, options);
  run.Open();
  // Separators trailing at the end of the file give empty tokens that would otherwise look like
  // one more, broken record. After a cut they stay, because cut_record was computed from the
  // original token count.
  if (kind == SemicolonKind::Html && !cut)
    while (!tokens.empty() && tokens.back().empty()) tokens.pop_back();
  const size_t count = tokens.size();
  for (size_t s = 6; s < count && !run.StopRequested(); s += 6) {
    run.NextItem();
    // A record needs five tokens; the sixth may be absent. With the record at 12, 17 tokens are
    // enough and 16 are not. Both a short and a cut record end the import, since nothing can
    // follow them.
    if (s + 5 > count || s == cut_record) {  // cut off: nothing of a half record is written
      const std::string why = "record " + std::to_string(run.Index()) +
                              (s == cut_record ? " interrotto dentro un testo tra virgolette" : " incompleto");
      run.Abandon(why);
      run.SourceIncomplete(why);
      break;
    }
    // The prefix is part of the stored reference, so lookups match only if they are made with the
    // same prefix.
    const std::string rif = "Rif." + tokens[s];
    std::string title, price, text_token, links;
    char link_separator = ';';
    bool price_out_of_range = false;
    if (kind == SemicolonKind::Net) {
      title = ReplaceLatin1Escapes(tokens[s + 2]);
      if (title.empty()) title = tokens[s + 2];
      // No value means the price with VAT could not be expressed as a whole number. The raw price
      // is then kept so that the skip entry below can show it.
      const std::optional<std::string> with_vat = NetPricePlusVat(tokens[s + 4]);
      price_out_of_range = !with_vat;
      price = with_vat.value_or(tokens[s + 4]);
      text_token = tokens[s + 1];
      links = tokens[s + 3];
    } else if (kind == SemicolonKind::Html) {
      title = tokens[s + 1];
      price = CommaPriceRoundedUp(tokens[s + 3]);
      text_token = tokens[s + 4];
      // Dropping the trailing empty tokens may have removed the last record's links, so this index
      // is checked while the first five are already known to exist.
      links = s + 5 < count ? tokens[s + 5] : std::string();
    } else {
      text_token = tokens[s + 1];
      title = tokens[s + 2];
      links = ReplaceAll(tokens[s + 3], " ", "");
      price = CommaPriceRoundedUp(tokens[s + 4]);
      link_separator = ',';
    }
    // A record without its code or title is no article (a page or a file of another layout).
    if (TrimText(tokens[s]).empty() || TrimText(title).empty()) {
      run.Unreadable("record " + std::to_string(run.Index()) + " senza codice o titolo");
      continue;
    }
    if (kind == SemicolonKind::Html && !ReadsAsPrice(tokens[s + 3])) {
      run.Unreadable("record " + std::to_string(run.Index()) + " senza un prezzo");
      continue;
    }
    // The record is in the file, whatever becomes of it.
    run.SeeReference(rif);
    if (price_out_of_range) {
      run.Skip(title, price, kPriceOutOfRange);
      continue;
    }
    const std::string ad_text = SemicolonText(text_token, kind != SemicolonKind::Net, kind == SemicolonKind::Group);
    // The lookup by reference keeps a second import from creating duplicates. The link list is not
    // passed on here, so photos are read for new ads alone.
    if (auto found = run.FindByRif(rif)) {
      run.Update(*found, title, ad_text, price);
      continue;
    }
    NewAd ad;
    ad.title = title;
    ad.text = ad_text;
    ad.price = price;
    ad.rif = rif;
    if (kind == SemicolonKind::Group) ad.group = inputs.group;
    ad.category = SparePartRow(kind == SemicolonKind::Net ? "10 - Nuovo - mai usato in confezione originale"
                                                         : "40 - Buono - usato ma ben conservato");
    for (std::string& link : SplitLinks(links, link_separator)) {
      // The loop variable is a reference into the temporary list, so the link is rewritten in
      // place before it is queued for download.
      if (kind == SemicolonKind::Net) link = RewriteSemicolonPhotoLink(link, inputs.photo_host, inputs.photo_address);
      ad.photo_links.push_back(link);
    }
    run.Add(ad);
  }
  return run.Close();
}

// ---- pipe CSV ----------------------------------------------------------------------------

bool StartsWithQuoteDigit(std::string_view line) {
  // Recognises the first line of a pipe record, a quoted code starting with a digit. It serves the
  // counts; the import itself finds records by their closing quote, since a text field may run
  // over several lines.
  return line.size() >= 2 && line[0] == '"' && line[1] >= '0' && line[1] <= '9';
}

ImportReport ImportPipeCsv(const std::string& source, const ImportInputs& inputs, const ImportEnvironment& env) {
  const std::string_view copy = WithoutFirstLine(source);
  int total = 0;
  for (const std::string& line : SplitLines(copy)) total += StartsWithQuoteDigit(line);
  ImportRunOptions options = RunOptions(inputs, env, total);
  options.fetch = env.file_fetch;
  options.status_from_zero = true;
  ImportRun run(*env.db, options);
  run.Open();
  size_t offset = 0;
  while (!run.StopRequested()) {
    // Blank lines between records are no article.
    while (offset < copy.size() && (copy[offset] == '\r' || copy[offset] == '\n')) ++offset;
    // A record ends at a double quote followed by a line end
    // (or at the end of the text).
    size_t end = std::string_view::npos;
    // Line breaks inside a field do not end the record, because the quote and the line end must be
    // adjacent. A quote followed by another character, such as the one before a pipe, is passed
    // over.
    for (size_t q = copy.find('"', offset); q != std::string_view::npos; q = copy.find('"', q + 1))
      if (q + 1 == copy.size() || copy[q + 1] == '\r' || copy[q + 1] == '\n') {
        end = q;
        break;
      }
    if (end == std::string_view::npos) {
      // Leftover blanks are ignored, while leftover text is a cut record. The number is one more
      // than the index because NextItem has not been called for it.
      if (!TrimText(copy.substr(offset)).empty())
        run.SourceIncomplete("record " + std::to_string(run.Index() + 1) + " interrotto prima della sua fine");
      break;
    }
    const std::string_view record = copy.substr(offset, end + 1 - offset);
    offset = end + 1;
    // One line end is consumed right here, not left to the loop's start, so that the test for a
    // short last record below can compare offset with the end of the text.
    if (offset < copy.size() && copy[offset] == '\r') ++offset;
    if (offset < copy.size() && copy[offset] == '\n') ++offset;
    run.NextItem();
    // Line breaks are swapped for a marker string so that the record becomes one line. The marker
    // is turned back into CR LF in the text and into a blank in the title.
    std::string flat = ReplaceAll(ReplaceAll(ReplaceAll(record, "\r\n", "\n"), "\r", "\n"), "\n", "$tg\xC2\xA3" "f)");
    std::vector<std::string> fields;
    size_t pos = 0;
    // Splitting at quote, pipe, quote leaves two quotes behind: in "7"|"Titolo"|"Testo"|"12,50"
    // the first field still starts with one and the last still ends with one. Both are removed
    // below.
    for (size_t hit; (hit = flat.find("\"|\"", pos)) != std::string::npos; pos = hit + 3)
      fields.push_back(flat.substr(pos, hit - pos));
    fields.push_back(flat.substr(pos));
    // Code, title, text and price are required; a fifth field, the photo, is optional.
    if (fields.size() < 4) {
      run.Unreadable("record " + std::to_string(run.Index()) + " con meno di 4 campi");
      // A short record with nothing after it points to a cut file, so the source is reported as
      // incomplete in addition to the record being unreadable.
      if (offset >= copy.size()) run.SourceIncomplete("record " + std::to_string(run.Index()) + " incompleto");
      continue;
    }
    std::string& last = fields.back();
    if (!last.empty() && last.back() == '"') last.pop_back();
    // Drops the opening quote. An empty field starts at 0 instead, since substr throws when the
    // start lies beyond the end.
    const std::string code = Utf8Left(fields[0].substr(fields[0].empty() ? 0 : 1), 1000);
    const std::string text = ReplaceAll(fields[2], "$tg\xC2\xA3" "f)", kCrLf);
    const std::string title = PipeTitle(ReplaceAll(fields[1], "$tg\xC2\xA3" "f)", " "), text);
    const std::string price = PipePrice(fields[3]);
    // Although the code is stored as the reference, repeats are recognised by the title, so two
    // records with the same final title yield one ad.
    if (run.TitleUsed(title)) {
      run.Skip(title, price);
      continue;
    }
    NewAd ad;
    ad.title = title;
    ad.text = text;
    ad.price = price;
    ad.rif = code;
    ad.numbered_photo_status = false;
    if (fields.size() > 4 && !fields[4].empty()) ad.photo_links.push_back(fields[4]);
    run.Status(std::to_string(run.Index() - 1) + "/" + std::to_string(total) + " - Download : " + title);
    run.Add(ad);
  }
  return run.Close();
}

// ---- comma CSV ---------------------------------------------------------------------------

std::vector<std::string> CommaCsvLinks(std::string_view record) {
  // A link ends at a quote or a line break, so commas inside it are kept. The https links are
  // gathered in a first pass and come before the http ones, whatever their order in the record;
  // neither prefix matches inside the other, so no link is found twice.
  std::vector<std::string> links;
  for (std::string_view scheme : {"https://", "http://"}) {
    for (size_t pos = record.find(scheme); pos != std::string_view::npos; pos = record.find(scheme, pos + 1)) {
      size_t end = record.find_first_of("\r\n\"", pos);
      links.emplace_back(record.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    }
  }
  return links;
}

// Where a quoted field left open at the end of the text begins (the last record was cut), or
// npos. A field is quoted when its first character is a double quote; "" inside stands for one.
size_t UnclosedQuoteStart(std::string_view text) {
  // A quote opens a field only at the start of the text or after a comma or line end, so an inch
  // sign in the middle of a value is ignored. For 1,"a ""b"" c the quote at index 2 opens the
  // field, the doubled ones are stepped over, and 2 is returned.
  bool quoted = false;
  size_t open = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    if (!quoted) {
      if (i == 0 || text[i - 1] == ',' || text[i - 1] == '\n' || text[i - 1] == '\r') {
        quoted = true;
        open = i;
      }
    } else if (i + 1 < text.size() && text[i + 1] == '"') {
      ++i;
    } else {
      quoted = false;
    }
  }
  return quoted ? open : std::string_view::npos;
}

// A record ends at the marker, a closing quote followed by a comma and 40, not at a line end, so
// texts may span lines. Records already stored by their code are updated without a price, because
// none is read from this layout.
ImportReport ImportCommaCsv(const std::string& source, const ImportInputs& inputs, const ImportEnvironment& env) {
  const std::string_view copy = WithoutFirstLine(source);
  const std::string marker = "\",40";
  ImportRunOptions options = RunOptions(inputs, env, CountOccurrences(marker, copy));
  options.resize = false;
  options.fetch = env.http_fetch;
  ImportRun run(*env.db, options);
  run.Open();
  // A record whose marker lies inside the text left open was cut: it is no whole ad.
  const size_t cut_from = UnclosedQuoteStart(copy);
  size_t offset = 0;
  while (!run.StopRequested()) {
    const size_t hit = copy.find(marker, offset);
    if (hit == std::string_view::npos) {
      // Text after the last marker is normally just the tail of the final line. It counts as a cut
      // record only if a quoted field opened in it and never closed.
      if (cut_from != std::string_view::npos && cut_from >= offset)
        run.SourceIncomplete("record " + std::to_string(run.Index() + 1) + " interrotto dentro un testo tra virgolette");
      break;
    }
    std::string_view record = copy.substr(offset, hit - offset);
    offset = hit + marker.size();
    run.NextItem();
    // A marker found after the opening of the unclosed field is part of that field's text and does
    // not really end a record, so the record is abandoned and the import stops.
    if (cut_from != std::string_view::npos && hit >= cut_from) {
      const std::string why = "record " + std::to_string(run.Index()) + " interrotto dentro un testo tra virgolette";
      run.Abandon(why);
      run.SourceIncomplete(why);
      break;
    }
    std::string code = CutAt(record, ',');
    // The previous record stopped at the marker, so its line end is still in front of this
    // record's code and has to be removed.
    code = ReplaceAll(ReplaceAll(code, "\r", ""), "\n", "");
    std::string title = ExtractBetweenOrToEnd(record, ",", ",\"");
    // A quoted title uses the same comma and quote that open the text field. Moving the record
    // past the first such pair makes the next one the text's: 7,"Titolo","Testo" becomes
    // Titolo","Testo" and the search below then finds Testo.
    if (StartsWith(title, "\"")) {
      title = ExtractBetween(title + "\"", "\"", "\"");
      size_t cut = record.find(",\"");
      if (cut != std::string_view::npos) record = record.substr(cut + 2);
    }
    std::string text = RepairCommaCsvText(CollapseDoubleBlanks(ExtractBetweenOrToEnd(record, ",\"", "\",,\"")));
    if (auto found = run.FindByRif(code)) {
      run.Update(*found, title, text, std::nullopt);
      continue;
    }
    NewAd ad;
    ad.title = title;
    ad.text = text;
    ad.rif = code;
    ad.category = SparePartRow("40 - Buono - usato ma ben conservato");
    ad.photo_links = CommaCsvLinks(record);
    run.Add(ad);
  }
  return run.Close();
}

}  // namespace

// Lists the same keys that RunProfile dispatches. A new profile has to be added in both places, or
// it is offered and then fails as unavailable, or works without being offered.
bool IsImportProfileBuilt(const std::string& key) {
  return key == kProfileProdottoXml || key == kProfilePipeCsv || key == kProfileRealEstateAtom ||
         key == kProfileCommaCsv || key == kProfileSemicolonCsv || key == kProfileHtmlSemicolonCsv ||
         key == kProfileGroupSemicolonCsv || key == kProfileJsonFeed || key == kProfileGenericCsv || key == kProfileTyresJson || key == kProfileEbayListing ||
         key == kProfileTyresTemplateJson ||
         key == kProfileGestionaleAuto || key == kProfileSuperGestionale;
}

// Tells whether a profile supports a full import, not whether a run was one. Of the semicolon
// layouts the group one is left out, in step with ImportSemicolon, which switches the option off
// for it.
bool FullImportProfile(const std::string& key) {
  return key == kProfileJsonFeed || key == kProfileSemicolonCsv || key == kProfileHtmlSemicolonCsv ||
         key == kProfileEbayListing || key == kProfileTyresJson || key == kProfileGenericCsv ||
         key == kProfileTyresTemplateJson;
}

bool ProfileDownloads(const std::string& key) {
  return key == kProfileProdottoXml || key == kProfileRealEstateAtom || key == kProfileJsonFeed ||
         key == kProfileHtmlSemicolonCsv || key == kProfileTyresJson || key == kProfileGenericCsv ||
         key == kProfileTyresTemplateJson || key == "GESTIONALEAUTO" || key == "SUPERGESTIONALE";
}

// Returns UTF-8 whatever the source encoding. A byte order mark decides first; without a UTF-16
// one the bytes count as UTF-8 if they decode cleanly, and otherwise as ANSI. The mark itself is
// not part of the result.
std::string DecodeSourceBytes(std::string_view bytes) {
  auto utf16 = [&](bool little) {
    std::u16string wide;
    wide.reserve(bytes.size() / 2);
    // Starts at 2 to pass the byte order mark and drops an odd last byte. For the bytes FF FE 41
    // 00 lo is 0x41 and hi is 0, which gives "A"; in the other byte order the two roles are
    // exchanged.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto lo = static_cast<unsigned char>(bytes[little ? i : i + 1]);
      const auto hi = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
      wide.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size())).toStdString();
  };
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    return utf16(true);
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF)
    return utf16(false);
  if (StartsWith(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
  const QString decoded = QString::fromUtf8(raw);
  // A replacement character signals bytes that are not UTF-8, unless the source itself contains
  // that character in encoded form. A lone E0 byte at the end of a word, for instance, leads to
  // the ANSI conversion.
  if (!decoded.contains(QChar::ReplacementCharacter) || raw.contains("\xEF\xBF\xBD"))
    return std::string(bytes);
  return AnsiToUtf8(bytes);
}

// Splits the text into one flat list in which line ends count as white space, so callers recover
// records by counting tokens. Outside quotes, white space ends a token just as a semicolon does,
// so a value with blanks has to be quoted. When given, unterminated tells whether the last token's
// quote was never closed.
std::vector<std::string> SemicolonTokens(std::string_view text, bool* unterminated) {
  std::vector<std::string> tokens;
  if (unterminated) *unterminated = false;
  // Covers the control characters and the blank. Bytes of multi-byte UTF-8 characters lie outside
  // the range whether char is signed or not, so accented letters are not split.
  auto is_space = [](char c) { return c >= 1 && c <= 32; };
  size_t i = 0, n = text.size();
  auto skip = [&] {
    while (i < n && is_space(text[i])) ++i;
  };
  skip();
  while (i < n) {
    std::string token;
    if (text[i] == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        if (text[i] == '"') {
          // A doubled quote stands for one quote inside the value, so it must be tested before a
          // single quote is taken as the end.
          if (i + 1 < n && text[i + 1] == '"') {
            token += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        token += text[i++];
      }
      if (!closed && unterminated) *unterminated = true;
    } else {
      while (i < n && text[i] != ';' && !is_space(text[i])) token += text[i++];
    }
    tokens.push_back(std::move(token));
    skip();
    // Two semicolons in a row give an empty token, because the next pass starts on the second one.
    // A semicolon at the very end has no next pass, so its empty token is added here: "a;" yields
    // "a" and "".
    if (i < n && text[i] == ';') {
      ++i;
      skip();
      if (i >= n) tokens.emplace_back();
    }
  }
  return tokens;
}

// Looks at the first 64 bytes after a byte order mark and leading white space, ignoring case. XML
// declarations and comments count too, so the test suits only profiles whose source is not XML, or
// needs a further check as in DownloadRefusal.
bool LooksLikeHtmlPage(std::string_view text) {
  if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  const std::string head = AsciiLower(std::string(text.substr(i, 64)));
  for (const char* start : {"<!doctype html", "<html", "<head", "<body", "<!--", "<?xml"})
    if (StartsWith(head, start)) return true;
  return false;
}

// A cheap test made before splitting a text into tokens: one semicolon is enough, and whether the
// records make sense is left to the caller.
bool HoldsDelimitedRecords(std::string_view text) {
  return !LooksLikeHtmlPage(text) && text.find(';') != std::string_view::npos;
}

// These sources are plain delimited text, so one that starts like markup is rejected: the download
// is refused, the file count is 0 and the import fails with a message.
bool DelimitedProfile(const std::string& key) {
  return key == kProfilePipeCsv || key == kProfileCommaCsv || key == kProfileSemicolonCsv ||
         key == kProfileHtmlSemicolonCsv || key == kProfileGroupSemicolonCsv || key == kProfileGenericCsv ||
         key == kProfileEbayListing;
}

// Returns the reason for refusing a download, or an empty string to accept it. The checks run from
// transport to content: a connection error hides the status, a bad status hides the size, and the
// body is looked at last.
std::string DownloadRefusal(const std::string& profile, int status, const std::string& error,
                            std::string_view decoded_body, size_t body_bytes) {
  if (!error.empty()) return "nessuna risposta dal server (" + error + ")";
  if (status < 200 || status > 299) return "il server ha risposto con il codice HTTP " + std::to_string(status);
  if (body_bytes > kMaxImportSourceBytes) return "il file scaricato supera i 256 MB";
  if (DelimitedProfile(profile) && LooksLikeHtmlPage(decoded_body))
    return "il link ha restituito una pagina web invece di un file CSV";
  if ((profile == kProfileJsonFeed || profile == kProfileTyresJson || profile == kProfileTyresTemplateJson) &&
      LooksLikeHtmlPage(decoded_body))
    return "il link ha restituito una pagina web invece del feed";
  // A web page's id attributes are no vehicles: only a page holding vehicle elements is the feed.
  if (profile == kProfileGestionaleAuto && LooksLikeHtmlPage(decoded_body) &&
      decoded_body.find("<car id=\"") == std::string_view::npos &&
      decoded_body.find("<motorbike id=\"") == std::string_view::npos &&
      decoded_body.find("<industrial_vehicle id=\"") == std::string_view::npos)
    return "il link ha restituito una pagina web invece del feed";
  return {};
}

// Accepts digits, dots and commas that begin and end with a digit, after an optional trailing euro
// sign is removed. "1.250,00 €" passes, while "12,", "-5" and an empty text do not.
bool ReadsAsPrice(std::string_view price) {
  std::string text = TrimText(std::string(price));
  // The euro sign takes three bytes in UTF-8, hence the cut of three; the second trim removes a
  // blank left between number and sign.
  if (text.size() >= 3 && text.compare(text.size() - 3, 3, "\xE2\x82\xAC") == 0) text = TrimText(text.substr(0, text.size() - 3));
  if (text.empty() || text.front() < '0' || text.front() > '9' || text.back() < '0' || text.back() > '9') return false;
  return text.find_first_not_of("0123456789.,") == std::string::npos;
}

namespace {

// The records of an html semicolon text that hold an article; none means the text is no such file.
bool HoldsHtmlSemicolonArticle(const std::vector<std::string>& tokens) {
  for (size_t s = 6; s + 3 < tokens.size(); s += 6)
    if (HtmlSemicolonRecord(tokens, s)) return true;
  return false;
}

}  // namespace

// Estimates how many items a chosen file holds without opening a run. Profiles not listed give 0,
// as does a web page given for a delimited profile. The divisions drop an unfinished last record:
// 17 tokens in steps of six count as 2.
int CountFileItems(const std::string& profile, const std::string& text, const std::string& ebay_country) {
  if (DelimitedProfile(profile) && LooksLikeHtmlPage(text)) return 0;
  if (profile == kProfileEbayListing) return CountEbayListingItems(ReplaceLatin1Escapes(text), ebay_country);
  if (profile == kProfileTyresJson) return CountTyresJsonItems(text);
  if (profile == kProfileProdottoXml) return CountOccurrences("<Prodotto>", ReplaceLatin1Escapes(text));
  if (profile == kProfilePipeCsv) {
    int n = 0;
    for (const std::string& line : SplitLines(text)) n += StartsWithQuoteDigit(line);
    return n;
  }
  if (profile == kProfileCommaCsv) return CountOccurrences("\",40", text);
  const bool semicolon = profile == kProfileSemicolonCsv || profile == kProfileHtmlSemicolonCsv ||
                         profile == kProfileGroupSemicolonCsv || profile == kProfileGenericCsv;
  if (semicolon && !HoldsDelimitedRecords(text)) return 0;
  if (profile == kProfileHtmlSemicolonCsv) {
    const std::vector<std::string> tokens = SemicolonTokens(text);
    return HoldsHtmlSemicolonArticle(tokens) ? static_cast<int>(tokens.size()) / 6 : 0;
  }
  if (profile == kProfileSemicolonCsv) return static_cast<int>(SemicolonTokens(text).size()) / 6;
  if (profile == kProfileGroupSemicolonCsv)
    return static_cast<int>(SemicolonTokens(ReplaceLatin1Escapes(text)).size()) / 6 - 1;
  if (profile == kProfileGenericCsv)
    return static_cast<int>(SemicolonTokens(ReplaceLatin1Escapes(text)).size()) / 7;
  return 0;
}

// The same estimate for a downloaded text. Profiles without a rule of their own here fall through
// to CountFileItems.
int CountDownloadedItems(const std::string& profile, const std::string& text) {
  if (profile == kProfileProdottoXml) return CountOccurrences("<Prodotto>", text);
  if (profile == kProfileRealEstateAtom) return CountOccurrences("<entry>", text);
  if (profile == kProfileHtmlSemicolonCsv) {
    if (!HoldsDelimitedRecords(text)) return 0;
    const std::vector<std::string> tokens = SemicolonTokens(text);
    // The header record is subtracted. The result cannot be negative, because an article found at
    // index 6 means at least ten tokens, and 10 / 6 - 1 is 0.
    return HoldsHtmlSemicolonArticle(tokens) ? static_cast<int>(tokens.size()) / 6 - 1 : 0;
  }
  if (profile == kProfileJsonFeed) return CountJsonFeedItems(text);
  if (profile == kProfileTyresJson) return CountTyresJsonItems(text);
  if (profile == kProfileTyresTemplateJson) return CountTyresTemplateItems(text);
  if (profile == kProfileGestionaleAuto) return CountVehicleFeed(VehicleFeed::GestionaleAuto, text).items;
  if (profile == kProfileSuperGestionale) return CountVehicleFeed(VehicleFeed::SuperGestionale, text).items;
  if (profile == kProfileGenericCsv) return CountGenericCsvItems(text);
  return CountFileItems(profile, text);
}

// Raises http links to https, then exchanges the host for the given address if it is the
// configured one. With either setting blank just the scheme changes.
std::string RewriteSemicolonPhotoLink(const std::string& link_in, const std::string& photo_host,
                                      const std::string& address) {
  std::string link = ReplaceAllNoCase(link_in, "http:", "https:");
  const std::string host = TrimText(photo_host);
  if (host.empty() || TrimText(address).empty()) return link;
  const size_t scheme = link.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  // The host ends at a port, path, query or fragment sign, so these parts survive the exchange.
  // Comparing the whole host without regard to case keeps a longer host that merely begins the
  // same from being changed.
  size_t end = link.find_first_of(":/?#", start);
  if (end == std::string::npos) end = link.size();
  if (AsciiLower(link.substr(start, end - start)) == AsciiLower(host))
    link.replace(start, end - start, TrimText(address));
  return link;
}

// Without the character find returns npos, and the whole text comes back.
std::string CutAt(std::string_view text, char c) { return std::string(text.substr(0, text.find(c))); }

CategoryRow SparePartRow(std::string_view condizioni, std::string_view tipologia) {
  return {"table_ricambiauto",
          {{"condizioni", std::string(condizioni)}, {"tipologia", std::string(tipologia)}, {"quantita", "1"},
           {"ricambio", ""}, {"modelloauto", ""}, {"anno", ""}, {"cc", ""}, {"alimentazione", ""}, {"km", ""},
           {"codicemotore", ""}, {"kw", ""}, {"codiceproduttore", ""}}};
}

// Cuts the decimals off whichever sign is used, without rounding: "12.90" and "12,90" both give
// "12".
std::string ProductXmlPrice(std::string_view price) { return CutAt(CutAt(price, ','), '.'); }

// Adds 22 percent and rounds to a whole price: "10,90" is cut to "10", becomes 12.2 and gives
// "12". A text that is no number comes back cut but otherwise unchanged; no value is returned only
// when WholePrice cannot represent the result.
std::optional<std::string> NetPricePlusVat(std::string_view price) {
  const std::string cut = CutAt(price, ',');
  bool ok = false;
  const double value = QString::fromStdString(cut).trimmed().toDouble(&ok);
  if (!ok || cut.empty()) return cut;
  const std::optional<long long> whole = WholePrice(value * 1.22, PriceRounding::HalfEven);
  if (!whole) return std::nullopt;
  return std::to_string(*whole);
}

// A price without a comma is returned as it stands. Otherwise the part before the comma is raised
// by one, so "12,50" gives "13"; if that part is no integer it is returned without the addition.
std::string CommaPriceRoundedUp(std::string_view price) {
  if (price.find(',') == std::string_view::npos) return std::string(price);
  const std::string cut = CutAt(price, ',');
  if (auto n = ParseInteger(cut)) return std::to_string(static_cast<long long>(*n) + 1);
  return cut;
}

std::string PipePrice(std::string_view price) { return CutAt(ReplaceAll(price, ",", "."), '.'); }

// Drops lines shorter than seven characters and strips leading characters outside the allowed set,
// such as bullets, symbols and blanks, from the rest. Lines are gathered from last to first and
// written out in reverse, so the original order is restored, each ending in CR LF.
std::string CleanProductDescription(std::string_view description) {
  static const std::u32string allowed =
      U"0123456789abcdefghijklmnopqrstuvwxyz,.;:<>!\"\u00a3$%&/()=?\u00ec^\u00e8\u00e9[+]*\u00f2@\u00e7\u00e0#"
      U"\u00b0\u00f9\u00a7-_\\|";
  std::vector<std::string> lines = SplitLines(CollapseDoubleBlanks(std::string(description)));
  std::vector<std::string> kept;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (Utf8Length(*it) < 7) continue;
    size_t pos = 0;
    while (pos < it->size()) {
      size_t next = pos;
      char32_t c = NextCodePoint(*it, next);
      // Lower case is used for the comparison alone; the kept line is cut from the original and
      // retains its capitals.
      if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
      if (allowed.find(c) != std::u32string::npos) break;
      pos = next;
    }
    // A line made only of odd characters goes away instead of looping.
    if (pos < it->size()) kept.push_back(it->substr(pos));
  }
  std::string out;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) out += *it + kCrLf;
  return out;
}

std::string PipeTitle(std::string_view title_in, std::string_view text) {
  std::string title(title_in);
  // Detects a product code in front of the title: five digits after the first two bytes. "AB12345
  // Faro anteriore" has "12345" there, so everything up to the first blank goes and "Faro
  // anteriore" remains.
  if (Utf8Length(title) > 10 && title.size() >= 7 && ParseInteger(title.substr(2, 5))) {
    size_t blank = title.find(' ');
    if (blank != std::string::npos) title.erase(0, blank + 1);
  }
  // A title left empty is replaced by the start of the text, so the ad still gets a name.
  if (title.empty()) title = Utf8Left(text, 64);
  return Utf8Left(TrimText(title), 64);
}

// Replaces a curly apostrophe with a straight one and certain symbols and emoji with a hyphen.
// Other characters are copied byte for byte from the source.
std::string RepairCommaCsvText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    char32_t c = NextCodePoint(text, next);
    if (c == U'\u2019') {
      out += '\'';
    } else if ((c >= 0x2700 && c <= 0x273F) || c == 0x1F4DE || c == 0x1F7E2 || c == 0x1F4E8) {
      out += '-';
    } else if (c == 0x203C) {
      out += '-';
      // The double exclamation mark may carry a variation selector, which would remain as an
      // invisible leftover; both together become one hyphen. A copy of the position is advanced,
      // so a different following character is not lost.
      size_t after = next;
      if (after < text.size() && NextCodePoint(text, after) == 0xFE0F) next = after;
    } else {
      out.append(text.substr(pos, next - pos));
    }
    pos = next;
  }
  return out;
}

// Gives callers one kind of fetcher: the environment's own if set, otherwise a wrapper that fills
// in just the body. The wrapper captures a copy of the fetcher, so it stays usable after the
// environment is gone.
PhotoAnswerFetcher AnswerFetcherOf(const ImportEnvironment& environment) {
  if (environment.http_answer) return environment.http_answer;
  PhotoFetcher fetch = environment.http_fetch;
  return [fetch](const std::string& link) {
    PhotoAnswer answer;
    if (fetch) answer.body = fetch(link);
    return answer;
  };
}

namespace {

ImportReport RunProfile(const std::string& profile, const std::string& text, const ImportInputs& inputs,
                        ImportEnvironment env) {
  if (!env.db) env.db = Database.get();
  // The answering fetcher gets its default only along with the plain one. A caller that supplies
  // its own http_fetch alone therefore has it used through AnswerFetcherOf, not bypassed by the
  // real network fetcher.
  if (!env.http_fetch) {
    env.http_fetch = HttpPhotoFetcher();
    if (!env.http_answer) env.http_answer = HttpPhotoAnswerFetcher();
  }
  if (!env.ics_fetch) env.ics_fetch = IcsPhotoFetcher(20);
  if (!env.file_fetch) env.file_fetch = LocalFilePhotoFetcher();
  ImportReport failed;
  try {
    // Thrown inside the try block so that a missing database reaches the user as a failed report,
    // like an error raised by a reader.
    if (!env.db) throw DbError("Database non aperto.");
    if (DelimitedProfile(profile) && LooksLikeHtmlPage(text))
      throw std::runtime_error("il testo caricato \xC3\xA8 una pagina web, non un file CSV");
    if (profile == kProfileProdottoXml) return ImportProdottoXml(text, inputs, env);
    if (profile == kProfileRealEstateAtom) return ImportRealEstateAtom(text, inputs, env);
    if (profile == kProfileSemicolonCsv) return ImportSemicolon(SemicolonKind::Net, text, inputs, env);
    if (profile == kProfileHtmlSemicolonCsv) return ImportSemicolon(SemicolonKind::Html, text, inputs, env);
    if (profile == kProfileGroupSemicolonCsv) return ImportSemicolon(SemicolonKind::Group, text, inputs, env);
    if (profile == kProfilePipeCsv) return ImportPipeCsv(text, inputs, env);
    if (profile == kProfileCommaCsv) return ImportCommaCsv(text, inputs, env);
    if (profile == kProfileJsonFeed) return ImportJsonFeed(text, inputs, env);
    if (profile == kProfileGenericCsv) return ImportGenericCsv(text, inputs, env);
    if (profile == kProfileTyresJson) return ImportTyresJson(text, inputs, env);
    if (profile == kProfileEbayListing) return ImportEbayListing(text, inputs, env);
    if (profile == kProfileTyresTemplateJson) return ImportTyresTemplateJson(text, inputs, env);
    if (profile == kProfileGestionaleAuto) return RunVehicleFeed(VehicleFeed::GestionaleAuto, text, inputs, env);
    if (profile == kProfileSuperGestionale) return RunVehicleFeed(VehicleFeed::SuperGestionale, text, inputs, env);
    failed.error = "profilo non disponibile";
  } catch (const std::exception& e) {
    failed.error = e.what();
  }
  // Reached only for an unknown key or after an exception, since a reader that finishes returns
  // its own report directly.
  failed.failed = true;
  failed.end_text = "Importazione non riuscita, nessun annuncio salvato: " + failed.error;
  return failed;
}

}  // namespace

ImportReport RunImportProfile(const std::string& profile, const std::string& text, const ImportInputs& inputs,
                              ImportEnvironment env) {
  // The flag is set on failed reports as well, so the caller can rely on it whatever the outcome.
  ImportReport report = RunProfile(profile, text, inputs, std::move(env));
  report.full_import_profile = FullImportProfile(profile);
  return report;
}
