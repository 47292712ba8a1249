#pragma once
// The rows shown in the main list as a printed table ("Stampa gli annunci visibili in lista")
// and as Lista.csv ("Estrai la lista a schermo in formato .csv"); the table printout is
// shared with the statistics report.
//
// Use:
//   StampaLista(Lista);      // TForm1.StampaLista
//   StampaListaCSV(Lista);   // TForm1.StampaListaCSV
#include <string>
#include <vector>

class QPainter;
class QPrinter;
class QTreeWidget;

// A printed table: a title line, a heading band and rows, x positions on a page 800 wide.
struct TableReport {
  std::string Title;
  std::vector<std::string> Headings;
  std::vector<int> HeadingX;
  std::vector<int> CellX;
  std::vector<std::vector<std::string>> Rows;
};

// Draws the report on an open painter of the printer, adding pages as needed; the pages used.
int PaintTableReport(QPainter& painter, QPrinter& printer, const TableReport& report);
// Asks the print dialog and prints (document "Stampa report Brivolampex"); nothing for a
// report without rows or a cancelled dialog. False when nothing was printed.
bool PrintTableReport(const TableReport& report, const std::string& pdf_name);

// The printed list of the rows of the main list.
TableReport ListReport(const QTreeWidget* lista, const std::string& seller_name);
// A CSV field: in double quotes, quotes doubled; a value that a spreadsheet would read as a
// formula (first character = + - @, tab or CR) gets a leading apostrophe so it shows as text.
std::string CsvField(const std::string& value);
// The lines of Lista.csv (UTF-8, without line ends): the header and one line per row.
std::vector<std::string> ListCsvLines(const QTreeWidget* lista, bool publication_date);
// The file's bytes: Windows-1252, every line ended by CR LF.
std::string ListCsvBytes(const std::vector<std::string>& lines);

// TForm1.StampaLista and TForm1.StampaListaCSV on the main list.
void StampaLista(const QTreeWidget* lista);
void StampaListaCSV(const QTreeWidget* lista);
