/*
 * Turns the barcodes of ads into printed labels, one page per label. A list of ids is read into
 * LabelContent values, codes that cannot be encoded are dropped, and PrintLabels opens a page for
 * each label and hands it to PaintLabel, which RenderLabel also uses to draw on an image.
 * Code128Modules is both encoder and validity test: it throws for a code it cannot hold, and
 * PrintLabels calls it before starting a page. The layout is held in millimetres and becomes
 * device pixels only while drawing.
 */
#include "mainwindow/barcode_labels.h"

#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <QTextOption>
#include <QAbstractTextDocumentLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "core/database.h"
#include "options/form_opzioni.h"
#include "core/log.h"
#include "core/lookups.h"
#include "mainwindow/print_sheet.h"
#include "platform/dialogs.h"
#include "platform/print_dialogs.h"
#include "platform/window_fit.h"
#include "publishing/widget_helpers.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Label layout in mm, from the page's top-left corner (left margin 1.0, top margin 5.0).
constexpr double kOriginX = 1.0, kOriginY = 5.0;
constexpr double kLeft = 4.8;
constexpr double kImageTop = 1.1, kImageHeight = 16.1;
constexpr double kTextTop = 16.4, kTextHeight = 4.0;
constexpr double kMemoTop = 20.1, kMemoHeight = 12.4;
constexpr double kBarHeight = 14.8;       // bars leave room for the text below the picture
constexpr double kNominalModule = 0.5;    // mm per module before fitting
constexpr int kQuietModules = 10;         // white modules kept on each side when fitting

// The horizontal resolution scales heights as well as widths, so the layout relies on a device
// with the same dpi in both directions. At 300 dpi one millimetre is about 11.81 pixels.
double PixelsPerMm(const QPainter& painter) { return painter.device()->logicalDpiX() / 25.4; }

// Draws the bars centred in the picture box; the module is lowered until the symbol with
// its quiet zones fits the box, and kept to whole device pixels when there is room.
void DrawBarcode(QPainter& painter, const std::vector<bool>& modules, const QRectF& box, double k) {
  const int count = static_cast<int>(modules.size());
  if (count == 0) return;
  const double span = static_cast<double>(count + 2 * kQuietModules);
  // With 101 modules the span is 121. On a 60 mm roll at 300 dpi the box is about 590.6 pixels
  // wide, which allows 4.88 pixels per module, less than the nominal 5.9, and the floor gives 4: a
  // symbol 404 pixels wide. Below one pixel there is no rounding, as the floor would give 0 and no
  // bars.
  double module = std::min(kNominalModule * k, box.width() / span);
  if (module >= 1.0) module = std::floor(module);
  const double width = module * count;
  const double left = box.left() + (box.width() - width) / 2;
  const double height = kBarHeight * k;
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  for (int i = 0; i < count;) {
    if (!modules[i]) {
      ++i;
      continue;
    }
    // Adjacent black modules are drawn as one rectangle, so no seam can appear inside a bar when
    // an edge falls on a fraction of a pixel.
    int run = i;
    while (run < count && modules[run]) ++run;
    painter.drawRect(QRectF(left + i * module, box.top(), (run - i) * module, height));
    i = run;
  }
  painter.restore();
}

void DrawText(QPainter& painter, const QRectF& box, const QFont& font, const std::string& text, Qt::Alignment align,
              bool wrap) {
  QTextDocument doc;
  // Font sizes are in points, so the layout must use the target's resolution; otherwise the text
  // would be measured for the screen and come out the wrong size on a printer.
  doc.documentLayout()->setPaintDevice(painter.device());
  doc.setDocumentMargin(0);
  doc.setDefaultFont(font);
  QTextOption option;
  option.setAlignment(align);
  option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  doc.setDefaultTextOption(option);
  doc.setPlainText(Q(text));
  doc.setTextWidth(box.width());
  painter.save();
  // The clip is given in box coordinates, so the move comes first. Text beyond the box is cut off,
  // which keeps a long title from reaching the dotted line.
  painter.translate(box.topLeft());
  painter.setClipRect(QRectF(0, 0, box.width(), box.height()));
  doc.drawContents(&painter, QRectF(0, 0, box.width(), box.height()));
  painter.restore();
}

void SetLabelPage(QPrinter& printer, int roll_width) {
  printer.setPageSize(QPageSize(QSizeF(roll_width, kLabelLength), QPageSize::Millimeter, QString(),
                                QPageSize::ExactMatch));
  printer.setPageOrientation(QPageLayout::Portrait);
  // Puts the painter's origin at the paper's corner instead of the printable area's; PaintLabel
  // adds its own margins, so a printer margin on top would shift the label.
  printer.setFullPage(true);
  printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

}  // namespace

std::optional<LabelContent> ReadLabel(SqliteDb& db, const std::string& ad_id, bool price_on_code) {
  ResultTable store = db.Query("SELECT codiceabarre FROM table_magazzino WHERE idannuncio = ? LIMIT 1", {ad_id});
  if (store.RowCount() == 0 || store.Field(0, 0).empty()) return std::nullopt;
  ResultTable ad = db.Query("SELECT titolo, prezzo FROM table_annunci WHERE id = ?", {ad_id});
  if (ad.RowCount() == 0) return std::nullopt;
  LabelContent label;
  label.Code = store.Field(0, 0);
  const std::string& price = ad.Field(0, "prezzo");
  // Code "A12" with a price of "50" gives "A12 (50 €)". The price goes only into the readable
  // text; the bars encode Code alone.
  label.Text = label.Code + (price_on_code && !price.empty() ? " (" + price + " €)" : std::string());
  label.Title = ad.Field(0, "titolo");
  return label;
}

std::vector<bool> Code128Modules(const std::string& code) {
  // The unsigned type matters: the UTF-8 bytes of an accented letter lie above 127 and are refused
  // here, while a signed char would make them negative and let them through.
  for (unsigned char c : code)
    if (c > 126) throw std::invalid_argument("carattere non ammesso nel codice a barre");
  // The requested size of 1 x 1 is smaller than the symbol, so the writer returns its natural
  // width of one pixel per module. No margin is asked for because DrawBarcode reserves the quiet
  // zones itself. Row 0 is enough, as the rows of a linear code are equal.
  const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::Code128).setMargin(0).encode(code, 1, 1);
  std::vector<bool> modules(static_cast<size_t>(matrix.width()));
  for (int x = 0; x < matrix.width(); ++x) modules[static_cast<size_t>(x)] = matrix.get(x, 0);
  return modules;
}

void PaintLabel(QPainter& painter, const LabelContent& label, int roll_width) {
  const std::vector<bool> modules = Code128Modules(label.Code);
  const double k = PixelsPerMm(painter);
  const double width = (roll_width - 10) * k;
  const double left = (kOriginX + kLeft) * k;
  auto top = [&](double mm) { return (kOriginY + mm) * k; };
  DrawBarcode(painter, modules, QRectF(left, top(kImageTop), width, kImageHeight * k), k);

  QFont small("Arial");
  small.setPointSize(8);
  DrawText(painter, QRectF(left, top(kTextTop), width, kTextHeight * k), small, label.Text, Qt::AlignHCenter, false);
  QFont title("Arial");
  title.setPointSize(10);
  DrawText(painter, QRectF(left, top(kMemoTop), width, kMemoHeight * k), title, label.Title, Qt::AlignLeft, true);

  painter.save();
  QPen dotted(Qt::black, std::max(1.0, 0.2 * k), Qt::DotLine);
  painter.setPen(dotted);
  const double bottom = kLabelLength * k - dotted.widthF();
  painter.drawLine(QPointF(left, bottom), QPointF(left + width, bottom));
  painter.restore();
}

QImage RenderLabel(const LabelContent& label, int roll_width, int dpi) {
  const int w = static_cast<int>(roll_width / 25.4 * dpi + 0.5);
  const int h = static_cast<int>(kLabelLength / 25.4 * dpi + 0.5);
  QImage page(w, h, QImage::Format_RGB32);
  // PixelsPerMm and the point sizes depend on the image's resolution, so it must be set before the
  // painter opens; the default would scale the label for the screen.
  page.setDotsPerMeterX(static_cast<int>(dpi / 0.0254 + 0.5));
  page.setDotsPerMeterY(static_cast<int>(dpi / 0.0254 + 0.5));
  page.fill(Qt::white);
  QPainter painter(&page);
  painter.setRenderHint(QPainter::TextAntialiasing);
  PaintLabel(painter, label, roll_width);
  return page;
}

int PrintLabels(QPrinter& printer, int roll_width, const std::vector<LabelContent>& labels) {
  SetLabelPage(printer, roll_width);
  QPainter painter;
  int printed = 0;
  for (const LabelContent& label : labels) {
    try {
      Code128Modules(label.Code);  // a code that cannot be drawn gets no page
      // Opening the painter also opens the first page, so newPage is called from the second label
      // on; calling it for the first too would leave a blank label at the start.
      if (printed == 0) {
        if (!painter.begin(&printer)) return 0;
      } else if (!printer.newPage()) {
        break;
      }
      PaintLabel(painter, label, roll_width);
      ++printed;
    } catch (const std::exception& e) {
      AddLog("Etichetta non stampata (" + label.Code + "): " + e.what());
    }
  }
  if (painter.isActive() && !painter.end()) return 0;
  return printed;
}

namespace {

// The labels whose code the symbology can hold; the others are left out.
std::vector<LabelContent> DrawableLabels(const std::vector<LabelContent>& labels) {
  std::vector<LabelContent> drawable;
  for (const LabelContent& label : labels) {
    try {
      Code128Modules(label.Code);
      drawable.push_back(label);
    } catch (const std::exception& e) {
      AddLog("Etichetta non stampata (" + label.Code + "): " + e.what());
    }
  }
  return drawable;
}

}  // namespace

int LabelRollWidth() {
  if (Form_Opzioni == nullptr || Form_Opzioni->LarghezzaRotolo == nullptr) return 60;
  return Form_Opzioni->LarghezzaRotolo->value();
}

TForm_StampaEtichette::TForm_StampaEtichette(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Form_StampaEtichette");
  setWindowTitle("Stampa etichette");
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  BitBtn1 = new QPushButton("Print", this);
  BitBtn1->setObjectName("BitBtn1");
  layout->addWidget(BitBtn1);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  platform::KeepWindowOnScreen(*this);
}

int TForm_StampaEtichette::StampaEtichetta(int roll_width, const std::string& ad_ids) {
  const std::string printer_name =
      Form_Opzioni != nullptr ? Form_Opzioni->StampanteEtichette->text().toStdString() : std::string();
  if (printer_name.empty()) {
    platform::Message("Attenzione", "Non hai ancora selezionato una stampante per le etichette!",
                      platform::Icon::Warning);
    OpenOptionsOnPrintPage();
    return 0;
  }
  const bool price_on_code = Form_Opzioni != nullptr && Form_Opzioni->PrezzoSuCodice->isChecked();
  std::vector<LabelContent> labels;
  std::istringstream lines(ad_ids);
  for (std::string id; std::getline(lines, id);) {
    // StampaEtichetteCommand ends each id with "\r\n" and getline removes just the "\n", so "12\r"
    // is trimmed to "12" before the query.
    if (!id.empty() && id.back() == '\r') id.pop_back();
    if (id.empty() || !Database) continue;
    try {
      if (std::optional<LabelContent> label = ReadLabel(*Database, id, price_on_code)) labels.push_back(*label);
    } catch (const std::exception& e) {
      AddLog("Etichetta dell'annuncio " + id + " non letta: " + e.what());
    }
  }
  // Filtering before the print job is created means that a selection with no drawable code ends
  // with the message and opens no job.
  labels = DrawableLabels(labels);
  if (labels.empty()) {
    platform::Message("Attenzione", "Nessuno degli annunci selezionati ha un codice a barre da stampare.",
                      platform::Icon::Warning);
    return 0;
  }
  platform::PrintJob job("Stampa etichette", printer_name, "Etichette");
  if (!job.Ready()) return 0;
  try {
    const int printed = PrintLabels(job.Printer(), roll_width, labels);
    // A count of 0 falls through to NotWritten, as does an exception; with a positive count the
    // labels are reported as printed only if Finish succeeds.
    if (printed > 0) return job.Finish() ? printed : 0;
  } catch (const std::exception& e) {
    AddLog(std::string("Stampa etichette: ") + e.what());
  }
  job.NotWritten();
  return 0;
}

void StampaEtichetteCommand(QTreeWidget* lista) {
  std::string ids;
  for (const TMyItem& item : GetCheckedAds(lista)) ids += item.AdId + "\r\n";
  if (ids.empty()) {
    platform::Message("Attenzione", "Non hai selezionato nessun annuncio di cui stampare l'etichetta!",
                      platform::Icon::Warning);
    return;
  }
  const int roll_width = LabelRollWidth();
  if (platform::Message("Conferma", "Stampare le etichette degli annunci selezionati?", platform::Icon::Information,
                        platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  auto* form = new TForm_StampaEtichette();
  form->show();
  form->StampaEtichetta(roll_width, ids);
  form->close();
}
