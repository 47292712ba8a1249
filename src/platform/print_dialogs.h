#pragma once
// Printers by name, the printer set-up and print dialogs, and print jobs that go to a printer
// or, when none is installed (or "PDF" is chosen), to a PDF file in the documents folder.
//
// Use:
//   platform::PrintJob job("Etichette", settings_printer_name, "Etichette");
//   if (!job.Ready()) return;          // no folder for the PDF: the user was told
//   QPainter painter;
//   if (!painter.begin(&job.Printer())) { job.NotWritten(); return; }
//   ... if (!painter.end()) { job.NotWritten(); return; }
//   job.Finish();   // a PDF job checks the file is whole and tells the user where it is
#include <QPrinter>

#include <cstdint>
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

// Tells the user a print failed before its job could start ("Impossibile avviare la stampa del documento.").
void PrintNotStarted();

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
  // Tells the user the document could not be written (the PDF's path) or printed; a PDF this
  // job began is removed (a half-written file is of no use).
  void NotWritten() const;
  // For a PDF job: when the file was written whole tells the user where it is (caption "Stampa"),
  // otherwise NotWritten() and false. Nothing for a printer.
  bool Finish() const;

 private:
  struct FileStamp {
    bool exists = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time;
    bool operator==(const FileStamp&) const = default;
  };
  static FileStamp StampOf(const std::filesystem::path& file);

  std::unique_ptr<QPrinter> printer_;
  bool to_pdf_ = false;
  std::filesystem::path pdf_folder_;
  std::filesystem::path pdf_path_;
  FileStamp pdf_before_;  // the file at pdf_path_ before the job, to know whether the job wrote it
};

}  // namespace platform
