#pragma once
// Printers by name, the printer set-up and print dialogs, and print jobs that go to a printer
// or, when none is installed (or "PDF" is chosen), to a PDF file in the documents folder.
//
// Use:
//   platform::PrintJob job("Etichette", settings_printer_name, "Etichette");
//   if (!job.Ready()) return;          // no folder for the PDF: the user was told
//   QPainter painter;
//   if (!painter.begin(&job.Printer())) { job.NotWritten(); return; }
//   ... painter.end();
//   job.Finish();   // a PDF job tells the user where the file is
#include <QPrinter>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The choice that prints to a PDF file in the documents folder.
inline constexpr const char* kPdfPrinterName = "PDF";

// Names of the installed printers.
std::vector<std::string> PrinterNames();
// Position of the installed printer with exactly this name; -1 when there is none.
int PrinterIndex(const std::string& name);

enum class PrintDialogKind { Setup, Print };

struct PrintRequest {
  PrintDialogKind kind = PrintDialogKind::Print;
  std::string caption;
  std::string printer;  // the current choice
  int copies = 1;
};

struct PrintReply {
  bool accepted = false;
  std::string printer;
  int copies = 1;
};

// Printer set-up: a choice among the installed printers and "PDF"; "" when cancelled.
std::string PrinterSetup(const std::string& current = {});
// Print dialog: printer and copies; false when cancelled.
bool PrintDialog(std::string& printer, int& copies);

// Tests install an answerer; while one is set no real print dialog is shown.
using PrintAnswerer = std::function<PrintReply(const PrintRequest&)>;
void SetPrintAnswerer(PrintAnswerer answerer);
void ClearPrintAnswerer();

// One print job. The printer is the installed one of that name; the default printer when
// the name is not installed; a PDF file "<pdf_name>.pdf" in the seller's documents folder when the name is
// "PDF" or no printer is installed at all (in pdf_folder instead, when one is given).
class PrintJob {
 public:
  PrintJob(const std::string& document_name, const std::string& printer_name, const std::string& pdf_name,
           const std::filesystem::path& pdf_folder = {});
  ~PrintJob();
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  QPrinter& Printer() { return *printer_; }
  bool ToPdf() const { return to_pdf_; }
  const std::filesystem::path& PdfPath() const { return pdf_path_; }
  // For a PDF job makes its folder when missing; false, with a message, when it cannot.
  bool Ready() const;
  // Tells the user the document could not be written (the PDF's path) or printed.
  void NotWritten() const;
  // Tells the user where a PDF job was written (caption "Stampa"); nothing for a printer.
  void Finish() const;

 private:
  std::unique_ptr<QPrinter> printer_;
  bool to_pdf_ = false;
  std::filesystem::path pdf_folder_;
  std::filesystem::path pdf_path_;
};

}  // namespace platform
