/*
 * Turns one stored ad into a printable A4 page and shows it in a window with preview and print
 * buttons. FillAdSheet gathers texts, price, photo and category lines from the database into an
 * AdSheet, and PaintAdSheet draws that sheet in millimetres on whatever device its painter is
 * bound to, so screen, preview and printer share one layout. In the window, Stampa must run before
 * the buttons are of use, because it sets the ad id and the sheet that both click handlers print.
 * Missing details or an unreadable photo leave gaps on the page rather than stopping it.
 */
#include "mainwindow/print_sheet.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextOption>
#include <QWheelEvent>
#include <QVBoxLayout>
#include <QAbstractTextDocumentLayout>

#include <algorithm>
#include <map>
#include <vector>

#include "core/ad_helpers.h"
#include "core/database.h"
#include "core/encoding.h"
#include "options/form_opzioni.h"
#include "core/image_helpers.h"
#include "core/log.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/print_dialogs.h"
#include "mainwindow/wheel_scroll.h"
#include "platform/window_fit.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// --- detail lines ---------------------------------------------------------------------

// One category row and the lines built from it.
class DetailLines {
 public:
  DetailLines(const ResultTable& row, std::string& text) : row_(row), text_(text) {}

  // label + the name part of the stored entry; left out when that is empty.
  void Name(const char* label, const char* column) { Add(label, GetItemNameOrEmpty(Value(column))); }
  // The same for an entry that may be typed by hand (no "code - name"): then its whole text.
  void NameOrTyped(const char* label, const char* column) {
    // A stored entry is recognised by its " - ", so a hand-typed text that contains " - " is split
    // like a stored one. With "12 - Panda" the name part is printed, with " Panda " the trimmed
    // whole; blanks alone leave the line out.
    const std::string value = Value(column);
    Add(label, value.find(" - ") == std::string::npos ? TrimText(value) : GetItemNameOrEmpty(value));
  }
  // label + the stored text + suffix; left out when the text is empty.
  void Plain(const char* label, const char* column, const char* suffix = "") {
    // The text is not trimmed here, so a value made of spaces still gets its line.
    const std::string value = Value(column);
    if (!value.empty()) Line(label + value + suffix);
  }
  // The listed line of the stored entry's code; nothing for another code.
  void Code(const char* column, const std::map<std::string, std::string>& lines) {
    // The map holds finished lines, label included, so a hit is written as it stands.
    auto it = lines.find(GetItemCode(Value(column)));
    if (it != lines.end()) Line(it->second);
  }
  // Only the exact text "0" means rent; an empty or unexpected value is printed as a sale.
  void SaleOrRent() { Line(Value("vendesi") == "0" ? "Tipologia : Affitto" : "Tipologia : Vendita"); }

 private:
  // Reads row 0 without a check of its own: the table must hold a row, which GetDetailsFromId
  // makes sure of before it builds this object.
  std::string Value(const char* column) const { return row_.Field(0, column); }
  void Add(const char* label, const std::string& value) {
    if (!value.empty()) Line(label + value);
  }
  // The separator goes before a line and only when text is already there, so the result neither
  // starts nor ends with CR LF, whichever fields were left out.
  void Line(const std::string& line) {
    if (!text_.empty()) text_ += "\r\n";
    text_ += line;
  }
  // Both members are references, so the table and the string must outlive this object. Lines land
  // directly in the caller's string, which keeps them even if a later field throws.
  const ResultTable& row_;
  std::string& text_;
};

// Builds the lookup for DetailLines::Code. Keys are plain decimal text: {1, "Benzina"} with the
// prefix "Carburante : " becomes "1" -> "Carburante : Benzina", and a stored code "01" would not
// match it.
std::map<std::string, std::string> Numbered(const char* prefix, std::initializer_list<std::pair<int, const char*>> items) {
  std::map<std::string, std::string> lines;
  for (const auto& [code, name] : items) lines[std::to_string(code)] = std::string(prefix) + name;
  return lines;
}

// The order of the calls is the order of the lines on the sheet; the same holds for the other
// category functions.
void AutoLines(DetailLines& d) {
  d.Name("Marca : ", "marca");
  d.NameOrTyped("Modello : ", "modello");
  d.Name("Allestimento : ", "allestimento");
  d.Code("tipologia", Numbered("Tipologia : ", {{1, "Utilitaria"}, {2, "Berlina"}, {3, "Station Wagon"},
                                                 {4, "Monovolome"}, {5, "Fuoristrada/SUV"}, {6, "Cabrio"},
                                                 {7, "Coupè"}}));
  d.Plain("Anno : ", "anno");
  d.Plain("Km : ", "km");
  // The codes are not contiguous: 5 has no entry, so an ad carrying it gets no fuel line.
  d.Code("carburante", Numbered("Carburante : ", {{1, "Benzina"}, {2, "Diesel"}, {3, "Gpl"}, {4, "Elettrica"},
                                                   {6, "Ibrida"}, {7, "Metano"}}));
  d.Plain("Cavalli : ", "cv");
  d.Plain("kW : ", "kw");
  d.Code("cambio", Numbered("Cambio : ", {{1, "Manuale"}, {2, "Automatico"}, {3, "Sequenziale"}}));
  std::map<std::string, std::string> emissions = {{"1", "Emissioni : Pre-Euro"}};
  // The stored code runs one ahead of the Euro class because code 1 is Pre-Euro: code 2 gives
  // "Euro 1" and code 7 gives "Euro 6".
  for (int k = 2; k <= 7; ++k) emissions[std::to_string(k)] = "Emissioni : Euro " + std::to_string(k - 1);
  d.Code("classeemissioni", emissions);
  d.Code("porte", Numbered("Porte : ", {{1, "2/3"}, {2, "4/5"}, {3, "6/7"}}));
  std::map<std::string, std::string> seats = {{"8", "Posti : Più di 8"}};
  // The code is one less than the number of seats: code 1 gives 2 and code 7 gives 8. Code 8 is
  // the open-ended entry set above.
  for (int k = 1; k <= 7; ++k) seats[std::to_string(k)] = "Posti : " + std::to_string(k + 1);
  d.Code("posti", seats);
  d.Code("colore", Numbered("Colore : ", {{1, "Bianco"}, {2, "Grigio"}, {3, "Marrone"}, {4, "Nero"}, {5, "Rosso"},
                                           {6, "Giallo"}, {7, "Verde"}, {8, "Blu"}}));
}

void MotoLines(DetailLines& d) {
  d.Name("Marca : ", "marca");
  d.NameOrTyped("Modello : ", "modello");
  d.Name("Allestimento : ", "allestimento");
  d.Code("tipologia", Numbered("Tipologia : ", {{1, "Sport"}, {2, "Cross/Enduro"}, {3, "Custom/Cafè racer"},
                                                 {4, "Scooter"}, {5, "Turismo"}, {6, "Quad"}, {7, "Epoca"}}));
  d.Plain("Anno : ", "anno");
  d.Plain("Km : ", "km");
  // The unit is appended inside Plain, so an empty displacement does not leave a lone " cc".
  d.Plain("Cilindrata : ", "cilindrata", " cc");
}

void NauticaLines(DetailLines& d) {
  d.Code("tipologia", Numbered("Tipologia : ", {{1, "Barca a motore"}, {2, "Barca a vela"}, {3, "Gommone"},
                                                 {4, "Moto d'acqua"}, {5, "Accessori"}}));
  d.Plain("Anno : ", "anno");
  d.Plain("Lunghezza : ", "lunghezza", " m");
}

// In these categories the month, year and km sit in the columns additional2, additional3 and
// additional. The caller passes the type lines because the same code stands for different types in
// different categories.
void VehicleGenericLines(DetailLines& d, const std::map<std::string, std::string>& types) {
  d.Name("Mese : ", "additional2");
  d.Plain("Anno : ", "additional3");
  d.Code("tipologia", types);
  d.Name("Condizioni : ", "status");
  d.Plain("Km : ", "additional");
}

// The table name is pasted into SQL text by GetDetailsFromId, so it must stay a fixed literal. The
// lines member is a plain function pointer, which means a lambda stored here cannot capture
// anything.
struct Category {
  const char* table;
  void (*lines)(DetailLines&);
};

// The category of an ad type, by the type's code.
const Category* CategoryOf(const std::string& code) {
  // Built on the first call and never changed afterwards, so the returned pointers stay valid
  // until the program ends.
  static const std::map<std::string, Category> categories = [] {
    std::map<std::string, Category> c;
    c["2"] = {"table_auto", AutoLines};
    c["3"] = {"table_moto", MotoLines};
    c["22"] = {"table_nautica", NauticaLines};
    c["34"] = {"table_generico", [](DetailLines& d) {
                 VehicleGenericLines(d, Numbered("Tipologia : ", {{1, "Camper puro"}, {2, "Caravan/Roulotte"},
                                                                   {3, "Mansardato"}, {4, "Motorhome"},
                                                                   {5, "Semi-integrale"}, {6, "Rimorchio"}}));
               }};
    // Reads the same table as code 34 but with its own type list: code 1 is "Veicoli > 35q" here
    // and "Camper puro" there. Code 7 is unlisted and yields no line.
    c["4"] = {"table_generico", [](DetailLines& d) {
                VehicleGenericLines(d, Numbered("Tipologia : ", {{1, "Veicoli > 35q"}, {2, "Trattori agricoli"},
                                                                  {3, "Macchine agricole"}, {4, "Macchine edili"},
                                                                  {5, "Sollevamento"}, {6, "Accessori"},
                                                                  {8, "Veicoli < 35q"}}));
              }};
    for (const char* code : {"7", "29", "32"})
      c[code] = {"table_appartamenti", [](DetailLines& d) {
                   d.SaleOrRent();
                   d.Plain("Superficie : ", "superficie", " mq");
                   d.Plain("Locali : ", "locali");
                 }};
    c["8"] = {"table_localicommerciali", [](DetailLines& d) {
                d.SaleOrRent();
                // Here the type column is read as a "code - name" entry and its name is printed,
                // so no numbered list has to be kept in step, unlike in the vehicle categories.
                d.Name("Classificazione : ", "tipologia");
                d.Plain("Superficie : ", "superficie", " mq");
                d.Plain("Locali : ", "locali");
              }};
    for (const char* code : {"30", "31"})
      c[code] = {"table_terrenigarage", [](DetailLines& d) {
                   d.SaleOrRent();
                   d.Plain("Superficie : ", "superficie", " mq");
                 }};
    c["43"] = {"table_postiletto", [](DetailLines& d) {
                 d.Name("Tipologia : ", "tipologia");
                 d.Name("Affittasi a : ", "affittasia");
                 d.Name("Fumatori : ", "fumatori");
               }};
    c["33"] = {"table_casevacanza", [](DetailLines& d) {
                 d.Plain("Superficie : ", "superficie", " mq");
                 d.Plain("Locali : ", "locali");
               }};
    for (const char* code : {"10", "11", "12", "20", "41", "21"})
      c[code] = {"table_generico", [](DetailLines& d) { d.Name("Tipologia : ", "tipologia"); }};
    c["16"] = {"table_abbigliamento", [](DetailLines& d) {
                 d.Name("Tipologia : ", "tipologia");
                 d.Name("Genere : ", "per");
               }};
    c["17"] = {"table_bambini", [](DetailLines& d) {
                 d.Name("Tipologia : ", "tipologia");
                 d.Name("Fascia di età : ", "fasciadieta");
               }};
    c["23"] = {"table_animali", [](DetailLines& d) {
                 d.Name("Tipologia : ", "tipologia");
                 d.Plain("N° certificazione : ", "certificazione");
                 d.Plain("Data di rilascio : ", "datarilascio");
                 d.Plain("Rilasciata da : ", "rilasciatada");
               }};
    return c;
  }();
  auto it = categories.find(code);
  // A null result is a normal outcome: the ad type has no detail lines and the sheet's details
  // stay empty.
  return it == categories.end() ? nullptr : &it->second;
}

// --- drawing --------------------------------------------------------------------------

constexpr double kA4Width = 210.0, kA4Height = 297.0;

// An inch is 25.4 mm, so a 96 dpi device gives about 3.78 pixels per mm. The horizontal resolution
// serves both directions, which keeps the proportions of the layout.
double PixelsPerMm(const QPainter& painter) { return painter.device()->logicalDpiX() / 25.4; }

QRectF MmRect(const QPainter& painter, double left, double top, double width, double height) {
  const double k = PixelsPerMm(painter);
  return QRectF(left * k, top * k, width * k, height * k);
}

// The size is in points, which Qt scales by the device's resolution; the text therefore keeps its
// proportion to the millimetre boxes on screen and on paper.
QFont SheetFont(int points, bool bold, bool italic = false) {
  QFont font("Arial");
  font.setPointSize(points);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

QString PlainLines(const std::string& text) {
  QString s = Q(text);
  // The pair must be replaced before the single CR. The other way round "a\r\nb" would become
  // "a\n\nb" and every line break would show as a blank line.
  s.replace("\r\n", "\n");
  s.replace('\r', '\n');
  return s;
}

// Word-wrapped text inside the box (long words break anywhere), clipped to it. With
// `grow` the box grows with the text down to max_bottom.
void DrawTextBox(QPainter& painter, QRectF box, const QFont& font, const std::string& text,
                 Qt::Alignment align = Qt::AlignLeft, double max_bottom = 0) {
  QTextDocument doc;
  // The layout must measure with the target device's metrics; otherwise wrapping and heights would
  // follow the screen's resolution and not fit a printer's much finer one.
  doc.documentLayout()->setPaintDevice(painter.device());
  // The default document margin would push the text away from the box edges and narrow the
  // wrapping width.
  doc.setDocumentMargin(0);
  doc.setDefaultFont(font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setAlignment(align);
  doc.setDefaultTextOption(option);
  doc.setPlainText(PlainLines(text));
  doc.setTextWidth(box.width());
  // The default max_bottom of 0 keeps the box as given. Growth needs the wrapped height, so the
  // text and its width must be set before doc.size() is read; the result is never smaller than the
  // original box nor lower than max_bottom.
  if (max_bottom > box.bottom()) box.setBottom(std::min(max_bottom, std::max(box.bottom(), box.top() + doc.size().height())));
  // Save and restore undo the shift and the clip. The clip is set after the translation, so its
  // rectangle starts at 0,0 and not at the page position of the box.
  painter.save();
  painter.translate(box.topLeft());
  painter.setClipRect(QRectF(0, 0, box.width(), box.height()));
  doc.drawContents(&painter, QRectF(0, 0, box.width(), box.height()));
  painter.restore();
}

void DrawLabel(QPainter& painter, const QRectF& box, const QFont& font, const std::string& text) {
  painter.save();
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QRectF(box.left(), box.top(), box.width(), box.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Q(text));
  painter.restore();
}

}  // namespace

// --- filling --------------------------------------------------------------------------

SheetOptions ReadSheetOptions() {
  // Without the options dialog the defaults go back: no name, no note and no overlay on the photo.
  SheetOptions o;
  const TForm_Opzioni* d = Form_Opzioni;
  if (d == nullptr) return o;
  o.SellerName = d->Subito_Nome->text().toStdString();
  o.PrintNote = d->NoteStampa->text().toStdString();
  o.NameOnPhoto = d->Fotoname->isChecked() && !d->NoLogoInPrint->isChecked();
  // Uses the SellerName read above, so that assignment has to come first.
  o.Overlay.Text = GetSellerName(d->NomePersonalizzato->text().toStdString(), o.SellerName);
  // The mode is the bare position in the list, so reordering the entries of that box would change
  // what is drawn.
  o.Overlay.Mode = d->NamePosition->currentIndex();
  o.Overlay.RandomPlacement = d->PosizioneTesto_Random->isChecked();
  o.Overlay.Repetitions = d->PosizioneTesto_Random_Number->value();
  return o;
}

std::string FormatSheetPrice(std::string_view prezzo) {
  // A price that does not parse as an integer leaves the amount box on the sheet empty instead of
  // showing the raw text.
  const std::optional<int> value = ParseInteger(prezzo);
  if (!value) return {};
  std::string amount;
  // The limit is strict: 100 becomes "100,00" while 101 becomes "101". Negative numbers take the
  // other branch as well, so -5 gives "-5,00".
  if (*value > 100) {
    const std::string digits = std::to_string(*value);
    for (size_t i = 0; i < digits.size(); ++i) {
      // A dot goes in when the digits still to come are a multiple of three. For 1500 that is at i
      // = 1 with three digits left, giving "1.500"; the i > 0 test stops 150 from turning into
      // ".150".
      if (i > 0 && (digits.size() - i) % 3 == 0) amount += '.';
      amount += digits[i];
    }
  } else {
    amount = std::to_string(*value) + ",00";
  }
  return "Importo : " + amount + " €";
}

// Works in two steps: the ad's type picks the category, and the category names the table with the
// ad's extra fields. An unknown ad, a type without a category or a missing row each give an empty
// text.
std::string GetDetailsFromId(SqliteDb& db, const std::string& ad_id) {
  std::string text;
  try {
    ResultTable ad = db.Query("SELECT type FROM table_annunci WHERE id = ?", {ad_id});
    if (ad.RowCount() == 0) return text;
    const Category* category = CategoryOf(GetItemCode(ad.Field(0, "type")));
    if (category == nullptr) return text;
    ResultTable row =
        db.Query(std::string("SELECT * FROM ") + category->table + " WHERE idannuncio = ? LIMIT 1", {ad_id});
    if (row.RowCount() == 0) return text;
    // Writes straight into text, so if a field throws half way, the lines completed before it are
    // still returned.
    DetailLines lines(row, text);
    category->lines(lines);
  } catch (const std::exception&) {
    // the text ends where it stands
  }
  return text;
}

QImage LoadSheetPhoto(const std::string& jpeg_base64, const PhotoOverlaySettings* overlay) {
  constexpr int kWidth = 400;
  try {
    const std::string bytes = Base64Decode(jpeg_base64);
    // The size is read before decoding so that a reduced scale can be chosen; a large photo then
    // never has to be unpacked in full. Zero dimensions are refused because the width is a divisor
    // below.
    const std::optional<QSize> size = ReadJpegSize(bytes);
    if (!size || size->width() <= 0 || size->height() <= 0) return {};
    // Height that goes with 400 pixels of width: 4000 x 3000 gives 3000 * 400 / 4000 = 300. The
    // product is formed in 64 bits so it cannot overflow an int, and a very flat photo still gets
    // one row.
    const int target_height = std::max(1, static_cast<int>(static_cast<long long>(size->height()) * kWidth / size->width()));
    QImage picture;
    if (!DecodeJpegImage(bytes, picture, JpegScaleFor(*size, QSize(kWidth, target_height)))) return {};
    if (overlay != nullptr) {
      // The name goes onto the reduced picture, never onto a full-size decode.
      const std::string composed = ComposeAdImage(Base64EncodeString(EncodeJpegImage(picture, 90)), *overlay);
      // Decoded into a separate image so that, if the composed picture cannot be read, the plain
      // photo is kept.
      QImage with_name;
      if (DecodeJpegImage(Base64Decode(composed), with_name)) picture = with_name;
    }
    // Computed again from the picture actually in hand, since a reduced decode need not hit the
    // target size: 500 x 375 gives 375 * 400 / 500 = 300. Photos narrower than 400 pixels go
    // through the same step and are widened.
    const int height = std::max(1, static_cast<int>(static_cast<long long>(picture.height()) * kWidth / picture.width()));
    StretchBitmap(picture, kWidth, height);
    return picture;
  } catch (const std::exception&) {
    // A null image is the failure signal; PaintAdSheet then leaves the photo area blank.
    return {};
  }
}

bool FillAdSheet(SqliteDb& db, const std::string& ad_id, const SheetOptions& options, AdSheet& sheet) {
  ResultTable ad;
  try {
    // Runs before the sheet is touched, so both failure exits below leave the caller's sheet as it
    // was.
    ad = db.Query("SELECT titolo, testo, prezzo FROM table_annunci WHERE id = ?", {ad_id});
  } catch (const std::exception&) {
    return false;
  }
  if (ad.RowCount() == 0) return false;
  sheet.Azienda = options.SellerName;
  sheet.Annuncio = ad.Field(0, "titolo");
  sheet.Testo = ad.Field(0, "testo");
  sheet.Note = options.PrintNote;
  sheet.Importo = FormatSheetPrice(ad.Field(0, "prezzo"));
  // Clears the picture first, so a sheet that is filled again cannot keep the photo of the
  // previous ad when this one has none.
  sheet.Immagine = QImage();
  try {
    // The photo has its own try block, so a failure here still leaves a sheet with texts. Adding 0
    // makes SQLite sort indice as a number; as text, "10" would come before "2".
    ResultTable photo = db.Query(
        "SELECT data FROM dbfoto.table_foto WHERE idannuncio = ? ORDER BY indice+0 ASC LIMIT 1", {ad_id});
    if (photo.RowCount() > 0)
      sheet.Immagine = LoadSheetPhoto(photo.Field(0, 0), options.NameOnPhoto ? &options.Overlay : nullptr);
  } catch (const std::exception&) {
    // no picture
  }
  // The qualified read of the details cannot fail the call: GetDetailsFromId swallows its own
  // database errors, so true means that the ad itself was found.
  sheet.Dettagli = GetDetailsFromId(db, ad_id);
  return true;
}

// --- drawing --------------------------------------------------------------------------

void PaintAdSheet(QPainter& painter, const AdSheet& sheet) {
  auto mm = [&](double l, double t, double w, double h) { return MmRect(painter, l, t, w, h); };
  // The factor is also needed on its own for pen widths, line ends and the limit of the note box,
  // which are not rectangles.
  const double k = PixelsPerMm(painter);
  painter.save();
  painter.setPen(Qt::black);

  DrawLabel(painter, mm(10.6, 12.2, 189.0, 4.5), SheetFont(10, true, true), sheet.Azienda);
  painter.fillRect(mm(10.1, 17.5, 189.7, 0.8), Qt::black);
  DrawTextBox(painter, mm(11.1, 21.4, 187.1, 6.9), SheetFont(16, true), sheet.Annuncio);

  const QRectF image_box = mm(11.1, 31.8, 105.8, 83.3);
  if (!sheet.Immagine.isNull()) {
    // Scales the photo to the largest size that fits with its proportions kept. A 400 x 300 photo
    // fills the width at 105.8 x 79.35 mm; a 400 x 533 one is limited by the height to about 62.5
    // mm and moves right by about 21.6 mm to be centred. The top edge stays fixed.
    QSizeF fitted = QSizeF(sheet.Immagine.size()).scaled(image_box.size(), Qt::KeepAspectRatio);
    QRectF target(image_box.left() + (image_box.width() - fitted.width()) / 2, image_box.top(), fitted.width(),
                  fitted.height());
    painter.drawImage(target, sheet.Immagine);
  }
  // A quarter of a millimetre, but never below one pixel: at 96 dpi it would come to 0.94, at 600
  // dpi it is about 5.9.
  QPen thin(Qt::black, std::max(1.0, 0.25 * k));
  painter.setPen(thin);
  painter.drawLine(QPointF(118.7 * k, 31.8 * k), QPointF(118.7 * k, (31.8 + 83.3) * k));
  DrawTextBox(painter, mm(120.1, 32.5, 78.1, 82.6), SheetFont(14, false), sheet.Dettagli);

  DrawLabel(painter, mm(11.1, 119.1, 100.0, 8.7), SheetFont(16, true, true), "Descrizione");
  painter.setPen(thin);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(mm(10.6, 128.6, 188.9, 131.5));
  // The description has one fixed box and no following page; text that runs past the box is cut
  // off.
  DrawTextBox(painter, mm(12.2, 129.6, 185.7, 127.8), SheetFont(10, false), sheet.Testo);

  painter.setPen(thin);
  painter.drawRect(mm(10.6, 265.1, 188.9, 15.6));
  DrawTextBox(painter, mm(11.6, 267.2, 187.1, 11.9), SheetFont(26, true), sheet.Importo, Qt::AlignRight);
  // The note may grow, but only slightly: its box ends at 286.5 mm and the limit is 297 - 10 = 287
  // mm. A note 12 mm high would reach 293.5 and is cut at 287.
  DrawTextBox(painter, mm(10.6, 281.5, 189.2, 5.0), SheetFont(10, false), sheet.Note, Qt::AlignLeft,
              (kA4Height - 10.0) * k);
  painter.restore();
}

QImage RenderAdSheet(const AdSheet& sheet, int dpi) {
  // Adding 0.5 rounds to the nearest pixel: at 96 dpi the page is 794 x 1123.
  const int width = static_cast<int>(kA4Width / 25.4 * dpi + 0.5);
  const int height = static_cast<int>(kA4Height / 25.4 * dpi + 0.5);
  QImage page(width, height, QImage::Format_RGB32);
  // PaintAdSheet takes its scale from the image's resolution, so this must be set before the
  // painter starts or the layout would not match the pixel size. For 96 dpi the value is 3780 dots
  // per metre.
  page.setDotsPerMeterX(static_cast<int>(dpi / 0.0254 + 0.5));
  page.setDotsPerMeterY(static_cast<int>(dpi / 0.0254 + 0.5));
  // A new QImage has undefined pixels, and the sheet paints no background of its own.
  page.fill(Qt::white);
  QPainter painter(&page);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  PaintAdSheet(painter, sheet);
  return page;
}

bool PrintAdSheet(const AdSheet& sheet, QPrinter& printer) {
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
  // Puts the origin at the corner of the paper instead of the printable area; the layout already
  // contains its margins and would otherwise be shifted by the printer's.
  printer.setFullPage(true);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  PaintAdSheet(painter, sheet);
  // Ending the painter closes the print, so a failure at that last point is reported to the caller
  // too.
  return painter.end();
}

void OpenOptionsOnPrintPage() {
  TForm_Opzioni* d = Form_Opzioni;
  if (d == nullptr) return;
  // The page is found by its visible title. If no tab is called "Stampa", the dialog simply opens
  // on the page it was on.
  for (int i = 0; i < d->PageControl1->count(); ++i)
    if (d->PageControl1->tabText(i) == "Stampa") d->PageControl1->setCurrentIndex(i);
  d->show();
  d->raise();
}

// --- the window -----------------------------------------------------------------------

TForm_Stampa::TForm_Stampa(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName("Form_Stampa");
  setWindowTitle("Stampa - Brivolampex");
  // Closing destroys the window, so a pointer kept from StampaAnnuncio must not be used after
  // that.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout;
  BtAnteprima = new QPushButton("Anteprima", this);
  BtAnteprima->setObjectName("BtAnteprima");
  BtStampa = new QPushButton("Stampa", this);
  BtStampa->setObjectName("BtStampa");
  buttons->addWidget(BtAnteprima);
  buttons->addWidget(BtStampa);
  buttons->addStretch();
  layout->addLayout(buttons);
  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName("ScrollBox1");
  Pagina = new QLabel(ScrollBox1);
  // The scroll area does not resize its content by default; the label keeps the size that ShowPage
  // gives it, and scroll bars appear when the page is larger than the view.
  ScrollBox1->setWidget(Pagina);
  layout->addWidget(ScrollBox1);
  resize(860, 900);
  // Wheel events over the page arrive at the viewport and not at this window, hence the filter
  // there.
  ScrollBox1->viewport()->installEventFilter(this);
  connect(BtAnteprima, &QPushButton::clicked, this, [this] { BtAnteprimaClick(); });
  connect(BtStampa, &QPushButton::clicked, this, [this] { BtStampaClick(); });
  platform::KeepWindowOnScreen(*this);
}

bool TForm_Stampa::eventFilter(QObject* watched, QEvent* event) {
  // The type test comes first because it is what makes the cast to QWheelEvent valid. Returning
  // true stops the scroll area from handling the same wheel step again.
  if (event->type() == QEvent::Wheel && watched == ScrollBox1->viewport() &&
      WheelScrollsBox(ScrollBox1, *static_cast<QWheelEvent*>(event)))
    return true;
  return QWidget::eventFilter(watched, event);
}

std::string TForm_Stampa::GetDetailsFromId(const std::string& ad_id) {
  // The leading :: reaches the free function, which the member of the same name hides.
  return Database ? ::GetDetailsFromId(*Database, ad_id) : std::string();
}

void TForm_Stampa::Stampa(const std::string& ad_id) {
  AdId = ad_id;
  // A missing printer only warns and opens the options; the sheet is still filled and shown.
  if (Form_Opzioni != nullptr && Form_Opzioni->StampanteDepliant->text().isEmpty()) {
    platform::Message("Attenzione", "Non hai ancora selezionato una stampante per le brochure!",
                      platform::Icon::Warning);
    OpenOptionsOnPrintPage();
  }
  try {
    // When the ad cannot be read the sheet stays as it was, which in a new window means the
    // placeholder texts from AdSheet.
    if (Database) FillAdSheet(*Database, ad_id, ReadSheetOptions(), Sheet);
  } catch (...) {
    // the window is shown in every case
  }
  ShowPage();
  show();
}

void TForm_Stampa::ShowPage() {
  // Drawn by the same code as the print, at screen resolution. The picture is a snapshot, so a
  // later change to Sheet needs another call to show up.
  const QImage page = RenderAdSheet(Sheet, 96);
  Pagina->setPixmap(QPixmap::fromImage(page));
  Pagina->resize(page.size());
}

namespace {
std::string SheetPrinterName() {
  return Form_Opzioni != nullptr ? Form_Opzioni->StampanteDepliant->text().toStdString() : std::string();
}
}  // namespace

void TForm_Stampa::BtAnteprimaClick() {
  platform::PrintJob job("Scheda annuncio", SheetPrinterName(), "Scheda_" + AdId);
  if (!job.Ready()) return;
  QPrinter& printer = job.Printer();
  // The preview paints through its own handler and not through PrintAdSheet, so the A4 full-page
  // setup has to be repeated here.
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
  printer.setFullPage(true);
  bool painted = false;  // the last paint: the print, when the preview is accepted
  try {
    QPrintPreviewDialog preview(&printer, this);
    preview.setObjectName("Anteprima");
    // The dialog calls this again for each repaint, so the flag is reset at the start and
    // describes the latest run. It is captured by reference, which works because exec() returns
    // before the flag goes out of scope.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this, &painted](QPrinter* p) {
      painted = false;
      QPainter painter;
      if (!painter.begin(p)) return;
      try {
        PaintAdSheet(painter, Sheet);
      } catch (const std::exception& e) {
        // Caught inside the handler because an exception must not travel through Qt's signal and
        // event code. The flag is still false here, so the job ends as not written.
        AddLog(std::string("Anteprima scheda: ") + e.what());
        painter.end();
        return;
      }
      painted = painter.end();
    });
    // Closing the preview without printing leaves at once, with neither Finish nor NotWritten
    // called.
    if (preview.exec() != QDialog::Accepted) return;
  } catch (const std::exception& e) {
    AddLog(std::string("Anteprima scheda: ") + e.what());
    painted = false;
  }
  if (painted)
    job.Finish();
  else
    job.NotWritten();
}

void TForm_Stampa::BtStampaClick() {
  platform::PrintJob job("Scheda annuncio", SheetPrinterName(), "Scheda_" + AdId);
  if (!job.Ready()) return;
  try {
    // Prints without a preview. A printer that fails and an exception differ in the log entry but
    // both end in NotWritten; only a completed page reaches Finish.
    if (PrintAdSheet(Sheet, job.Printer())) {
      job.Finish();
      return;
    }
    AddLog("Stampa scheda: la stampante non risponde");
  } catch (const std::exception& e) {
    AddLog(std::string("Stampa scheda: ") + e.what());
  }
  job.NotWritten();
}

TForm_Stampa* StampaAnnuncio(QWidget* owner, const std::string& ad_id) {
  auto* form = new TForm_Stampa(owner);
  form->Stampa(ad_id);
  return form;
}
