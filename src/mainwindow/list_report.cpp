/*
 * Turns the visible rows of the list widget into a paged printout or a CSV file. Both ways start
 * from the same filter of hidden rows and take the cell texts as the list shows them. For
 * printing, the rows become a TableReport, which is painted on a print job once the dialog has
 * given printer and copies. For CSV, the rows become quoted UTF-8 lines, which are joined,
 * converted to bytes and written to the folder the user picks.
 */
#include "mainwindow/list_report.h"

#include <QPainter>
#include <QPrinter>
#include <QTreeWidget>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/encoding.h"
#include "options/form_opzioni.h"
#include "core/log.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/print_dialogs.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Cell(const QTreeWidgetItem* row, int column) { return row->text(column).toStdString(); }

// The rows shown, in list order.
std::vector<const QTreeWidgetItem*> ShownRows(const QTreeWidget* lista) {
  std::vector<const QTreeWidgetItem*> rows;
  // A null list gives no rows: the printout then stops before its dialog, and the CSV holds just
  // the header line.
  if (lista == nullptr) return rows;
  for (int i = 0; i < lista->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = lista->topLevelItem(i);
    if (row != nullptr && !row->isHidden()) rows.push_back(row);
  }
  return rows;
}

std::string SellerName() {
  return Form_Opzioni != nullptr ? Form_Opzioni->Subito_Nome->text().toStdString() : std::string();
}

std::string RemoveAll(std::string text, const std::string& what) {
  // The search goes on from the place of the cut, so repeated matches go in one pass. The text to
  // remove must not be empty: an empty string is found at every position and the loop would not
  // end.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
  return text;
}

// One line of cells, each cut with an ellipsis where the next one starts.
void DrawLine(QPainter& painter, double y, double h, double page_width, const std::vector<int>& xs,
              const std::vector<std::string>& texts, const QColor& text_colour, const QColor* band) {
  if (band != nullptr) painter.fillRect(QRectF(0, y, page_width, h), *band);
  painter.setPen(text_colour);
  for (size_t i = 0; i < xs.size() && i < texts.size(); ++i) {
    // Column positions are on a page 800 wide and are scaled to the device: on a page 1600 units
    // wide, x 420 lands at 840.
    const double left = xs[i] * page_width / 800.0;
    // The last column runs to the page edge, as it has no next column to stop at.
    const double right = i + 1 < xs.size() ? xs[i + 1] * page_width / 800.0 : page_width;
    // One average character is held back, so a cut text does not touch the next column. The lower
    // bound of 0 covers columns narrower than that.
    const double width = std::max(0.0, right - left - painter.fontMetrics().averageCharWidth());
    const QString text = painter.fontMetrics().elidedText(Q(texts[i]), Qt::ElideRight, static_cast<int>(width));
    painter.drawText(QRectF(left, y, std::max(0.0, right - left), h), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     text);
  }
}

}  // namespace

int PaintTableReport(QPainter& painter, QPrinter& printer, const TableReport& report) {
  QFont font("Arial");
  font.setPointSize(10);
  painter.setFont(font);
  const double page_width = printer.width();
  const double page_height = printer.height();
  // The line height comes from the printer's own font metrics, so it is in the same units as the
  // page size.
  const double h = std::round(painter.fontMetrics().height() * 1.2);
  const QColor black(Qt::black), white(Qt::white), silver(192, 192, 192);
  int pages = 1;

  painter.setPen(black);
  painter.drawText(QRectF(0, 0, page_width, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Q(report.Title));
  DrawLine(painter, 2 * h, h, page_width, report.HeadingX, report.Headings, white, &black);
  double y = 3 * h;
  for (size_t i = 0; i < report.Rows.size(); ++i) {
    // A row is drawn only where its full height fits. With h 30 and a page of 1000, the first page
    // takes 30 rows (y 90 to 960) and later pages 32 (y 30 to 960).
    if (y + h > page_height) {
      if (!printer.newPage()) break;
      ++pages;
      DrawLine(painter, 0, h, page_width, report.HeadingX, report.Headings, white, &black);
      y = h;
    }
    // The band follows the index in the whole report, not the place on the page, so the
    // alternation carries on over a page break.
    DrawLine(painter, y, h, page_width, report.CellX, report.Rows[i], black, i % 2 == 1 ? &silver : nullptr);
    y += h;
  }
  return pages;
}

namespace {

// Paints the report on the job's printer; false when the printer could not start or end.
bool PaintOnJob(platform::PrintJob& job, const TableReport& report, int copies) {
  // Orientation, margins and copies are set before the painter begins, because the layout reads
  // the page size from the printer.
  QPrinter& printer = job.Printer();
  printer.setPageOrientation(QPageLayout::Portrait);
  printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
  printer.setCopyCount(copies);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  PaintTableReport(painter, printer, report);
  return painter.end();
}

}  // namespace

bool PrintTableReport(const TableReport& report, const std::string& pdf_name) {
  if (report.Rows.empty()) return false;
  std::string printer_name;
  int copies = 1;
  if (!platform::PrintDialog(printer_name, copies)) return false;
  platform::PrintJob job("Stampa report Brivolampex", printer_name, pdf_name);
  if (!job.Ready()) return false;
  try {
    // The painter has ended by the time Finish runs. When painting fails or throws, the job is
    // marked as not written instead.
    if (PaintOnJob(job, report, copies)) return job.Finish();
  } catch (const std::exception& e) {
    AddLog(std::string("Stampa report: ") + e.what());
  }
  job.NotWritten();
  return false;
}

TableReport ListReport(const QTreeWidget* lista, const std::string& seller_name) {
  TableReport report;
  const std::vector<const QTreeWidgetItem*> rows = ShownRows(lista);
  report.Title = TitleWithName("Annunci presenti in lista : " + std::to_string(rows.size()), seller_name);
  report.Headings = {"Annuncio", "Tipo", "Attivo", "Prezzo", "Pagina", "Visite", "Email", "Rif."};
  // The heading and cell positions run parallel to the eight texts. DrawLine stops at the shorter
  // list, so a column added to one list alone would not be drawn. Some cells start a little to the
  // right of their heading, such as 427 under 420.
  report.HeadingX = {0, 300, 420, 475, 560, 625, 690, 745};
  report.CellX = {0, 300, 427, 475, 570, 630, 700, 745};
  for (const QTreeWidgetItem* row : rows) {
    // The printed "Attivo" column is derived from the status text: one containing "revisione", in
    // upper or lower case, gives "No", and other texts, even an empty one, give "Si".
    const bool in_review = row->text(4).toLower().contains("revisione");
    report.Rows.push_back({Cell(row, 0), Cell(row, 1), in_review ? "No" : "Si", Cell(row, 2), Cell(row, 5),
                           Cell(row, 6), Cell(row, 7), Cell(row, 8)});
  }
  return report;
}

namespace {

// "-", or a minus sign followed by a number ("-5", "-1.500,00"): plain text, not a formula.
bool PlainMinus(const std::string& text) {
  if (text == "-") return true;
  // The character after the minus must be a digit, so "-.5" is not accepted; "-5+A1" passes here
  // but fails below on the "+".
  if (text.size() < 2 || text[0] != '-' || !std::isdigit(static_cast<unsigned char>(text[1]))) return false;
  return text.find_first_not_of("0123456789.,", 1) == std::string::npos;
}

}  // namespace

std::string CsvField(const std::string& value) {
  std::string text = value;
  // The apostrophe goes in before the quoting, so it ends up inside the quotes: =1+2 becomes
  // "'=1+2", while -5 stays "-5".
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos && !PlainMinus(text))
    text.insert(0, "'");
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The flag changes just the heading of the date column; the date itself is the text in the row.
// The price loses its currency sign, so "1.500 €" is written as "1.500".
std::vector<std::string> ListCsvLines(const QTreeWidget* lista, bool publication_date) {
  auto line = [](const std::vector<std::string>& fields) {
    std::string text;
    for (size_t i = 0; i < fields.size(); ++i) text += (i ? "," : "") + CsvField(fields[i]);
    return text;
  };
  std::vector<std::string> lines;
  lines.push_back(line({"Titolo", "Tipo", "Prezzo", publication_date ? "Data di pubblicazione" : "Data di creazione",
                        "Status", "Pagina", "Visite", "Email", "Rif"}));
  for (const QTreeWidgetItem* row : ShownRows(lista))
    lines.push_back(line({Cell(row, 0), Cell(row, 1), RemoveAll(Cell(row, 2), " €"), Cell(row, 3), Cell(row, 4),
                          Cell(row, 5), Cell(row, 6), Cell(row, 7), Cell(row, 8)}));
  return lines;
}

std::string ListCsvBytes(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return Utf8ToAnsi(text);
}

void StampaLista(const QTreeWidget* lista) {
  try {
    // Errors while painting are handled inside PrintTableReport; the handler below catches what is
    // thrown earlier, such as while the report is built.
    PrintTableReport(ListReport(lista, SellerName()), "Lista");
  } catch (const std::exception& e) {
    AddLog(std::string("Stampa lista: ") + e.what());
    platform::PrintNotStarted();
  }
}

void StampaListaCSV(const QTreeWidget* lista) {
  const bool publication_date = Form_Opzioni != nullptr && Form_Opzioni->DataPubblicazione->isChecked();
  // The bytes are made before the folder dialog opens, so changes to the list while it is open do
  // not reach the file.
  const std::string bytes = ListCsvBytes(ListCsvLines(lista, publication_date));
  const std::string folder =
      platform::PickFolder("Seleziona una directory dove salvare il file", GetSpecialFolder(SpecialFolder::Desktop).string());
  if (folder.empty()) return;
  const std::filesystem::path file = std::filesystem::path(folder) / "Lista.csv";
  if (WriteStringToFile(file, bytes))
    platform::Message("Operazione completata", "Il file è stato correttamente salvato su \r\n" + file.string(),
                      platform::Icon::Information);
  else
    platform::Message("Errore di salvataggio", "Impossibile dalvare il file, è probabile che sia aperto sul computer.",
                      platform::Icon::Warning);
}
