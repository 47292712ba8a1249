/*
 * Asks the user for a printer and carries a print job to that printer or to a PDF file.
 * PrinterSetup and PrintDialog fill a request and hand it to Ask, which gets the reply from the
 * installed answerer or from a real dialog. A PrintJob settles its destination in the constructor,
 * and Ready, NotWritten and Finish act on that choice. For a PDF the job also remembers how the
 * target file looked before painting, so a failure can tell its own output from an older file.
 */
#include "platform/print_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPrinterInfo>
#include <QSpinBox>
#include <QStandardPaths>
#include <algorithm>
#include <fstream>
#include <mutex>

#include "platform/dialogs.h"
#include "platform/ui_thread.h"

namespace platform {
namespace {

// Guards scripted, which is read in Ask and replaced in SetPrintAnswerer.
std::mutex answerer_mutex;
PrintAnswerer scripted;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The seller's documents folder; empty when the system names none.
std::filesystem::path DocumentsFolder() {
  const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return path.isEmpty() ? std::filesystem::path() : std::filesystem::path(path.toStdString());
}

// The small printer dialog: printer by name and, for a print, the number of copies.
PrintReply ShowReal(const PrintRequest& request) {
  PrintReply reply;
  QDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(Q(request.caption));
  auto* layout = new QFormLayout(&dialog);
  auto* printers = new QComboBox(&dialog);
  for (const std::string& name : PrinterNames()) printers->addItem(Q(name));
  // Added after the installed printers, so the list has at least one entry even on a system
  // without printers.
  printers->addItem(kPdfPrinterName);
  const int current = printers->findText(Q(request.printer));
  // findText gives -1 for a name no longer installed; the first entry is chosen then, so the
  // dialog does not open with an empty choice.
  printers->setCurrentIndex(current >= 0 ? current : 0);
  layout->addRow("Stampante : ", printers);
  // Stays null for a set-up request, and the reply then carries 1 copy.
  QSpinBox* copies = nullptr;
  if (request.kind == PrintDialogKind::Print) {
    copies = new QSpinBox(&dialog);
    copies->setRange(1, 999);
    copies->setValue(std::max(1, request.copies));
    layout->addRow("Copie : ", copies);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addRow(buttons);
  reply.accepted = dialog.exec() == QDialog::Accepted;
  reply.printer = printers->currentText().toStdString();
  reply.copies = copies ? copies->value() : 1;
  return reply;
}

// True when the file ends with the PDF trailer "%%EOF" (a line end may follow): written whole.
bool EndsWithPdfTrailer(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return false;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) return false;
  // Only the last 16 bytes are read, enough for the five of "%%EOF" and some line ends. A file of
  // 1000 bytes is read from offset 984, one of 3 bytes from offset 0; an empty file yields an
  // empty string and fails the trailer test.
  const std::uintmax_t tail = std::min<std::uintmax_t>(size, 16);
  std::ifstream in(file, std::ios::binary);
  std::string bytes(tail, '\0');
  in.seekg(static_cast<std::streamoff>(size - tail));
  if (!in.read(bytes.data(), static_cast<std::streamsize>(tail))) return false;
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
  return bytes.ends_with("%%EOF");
}

PrintReply Ask(const PrintRequest& request) {
  {
    // The lock is held while the answerer runs, so an answerer must not call SetPrintAnswerer or
    // open one of these dialogs itself: the mutex is not recursive. It is released before the real
    // dialog, which may stay open for long.
    std::lock_guard<std::mutex> lock(answerer_mutex);
    if (scripted) return scripted(request);
  }
  PrintReply reply;
  // Widgets may only be used on the user-interface thread. Capturing reply by reference works
  // because Synchronize returns after ShowReal has filled it.
  Synchronize([&] { reply = ShowReal(request); });
  return reply;
}

}  // namespace

std::vector<std::string> PrinterNames() {
  std::vector<std::string> names;
  for (const QString& name : QPrinterInfo::availablePrinterNames()) names.push_back(name.toStdString());
  return names;
}

int PrinterIndex(const std::string& name) {
  if (name.empty()) return -1;
  const std::vector<std::string> names = PrinterNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

std::string PrinterSetup(const std::string& current) {
  PrintRequest request;
  request.kind = PrintDialogKind::Setup;
  request.caption = "Imposta stampante";
  request.printer = current;
  PrintReply reply = Ask(request);
  // The printer shown in a cancelled dialog is dropped here, so an empty string can only mean that
  // nothing was chosen if the reply names a printer.
  return reply.accepted ? reply.printer : std::string();
}

bool PrintDialog(std::string& printer, int& copies) {
  PrintRequest request;
  request.kind = PrintDialogKind::Print;
  request.caption = "Stampa";
  request.printer = printer;
  request.copies = copies;
  PrintReply reply = Ask(request);
  // On cancel the caller's printer and copies keep their values.
  if (!reply.accepted) return false;
  printer = reply.printer;
  copies = std::max(1, reply.copies);
  return true;
}

void SetPrintAnswerer(PrintAnswerer answerer) {
  std::lock_guard<std::mutex> lock(answerer_mutex);
  scripted = std::move(answerer);
}

void ClearPrintAnswerer() { SetPrintAnswerer(nullptr); }

PrintJob::PrintJob(const std::string& document_name, const std::string& printer_name, const std::string& pdf_name,
                   const std::filesystem::path& pdf_folder)
    : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
  printer_->setDocName(Q(document_name));
  const bool installed = PrinterIndex(printer_name) >= 0;
  // The name "PDF" wins even over an installed printer of that name. With printers A and B
  // installed, "A" prints on A, "PDF" writes a file, and "C" is neither: it matches no branch
  // below and the QPrinter keeps the default printer. With none installed, "C" writes a file too.
  to_pdf_ = printer_name == kPdfPrinterName || (!installed && PrinterNames().empty());
  if (to_pdf_) {
    pdf_folder_ = pdf_folder.empty() ? DocumentsFolder() : pdf_folder;
    pdf_path_ = pdf_folder_ / (pdf_name + ".pdf");
    printer_->setOutputFormat(QPrinter::PdfFormat);
    printer_->setOutputFileName(QString::fromStdString(pdf_path_.string()));
    // Must be taken before painting begins, because NotWritten compares the file with this stamp.
    pdf_before_ = StampOf(pdf_path_);
  } else if (installed) {
    printer_->setPrinterName(Q(printer_name));
  }
}

PrintJob::~PrintJob() = default;

// A missing file, or a path that is not a regular file, gives the default stamp, so two looks at
// an absent file compare equal. The error code keeps the file system calls from throwing.
PrintJob::FileStamp PrintJob::StampOf(const std::filesystem::path& file) {
  FileStamp stamp;
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return stamp;
  stamp.exists = true;
  stamp.size = std::filesystem::file_size(file, error);
  stamp.time = std::filesystem::last_write_time(file, error);
  return stamp;
}

bool PrintJob::Ready() const {
  if (!to_pdf_) return true;
  std::error_code error;
  // The result is not checked here: create_directories also returns false when the folder already
  // exists, so the is_directory test below decides.
  if (!pdf_folder_.empty()) std::filesystem::create_directories(pdf_folder_, error);
  if (!pdf_folder_.empty() && std::filesystem::is_directory(pdf_folder_, error)) return true;
  Message("Errore", "Impossibile creare la cartella dei documenti, il documento non è stato salvato:\r\n" +
                        pdf_folder_.string(),
          Icon::Error);
  return false;
}

void PrintNotStarted() { Message("Errore", "Impossibile avviare la stampa del documento.", Icon::Error); }

void PrintJob::NotWritten() const {
  if (!to_pdf_) return PrintNotStarted();
  const FileStamp now = StampOf(pdf_path_);
  // Removes the file only if it appeared or changed since the constructor. If an earlier print
  // left a PDF there and this job failed before touching it, both stamps match and the old
  // document stays.
  if (now.exists && now != pdf_before_) {
    std::error_code error;
    std::filesystem::remove(pdf_path_, error);
  }
  Message("Errore", "Impossibile scrivere il documento:\r\n" + pdf_path_.string(), Icon::Error);
}

bool PrintJob::Finish() const {
  if (!to_pdf_) return true;
  // The trailer is the last thing written to a PDF, so a file cut short, for instance by a full
  // disk, lacks it.
  if (!EndsWithPdfTrailer(pdf_path_)) {
    NotWritten();
    return false;
  }
  Message("Stampa", "Il documento è stato salvato in formato PDF su \r\n" + pdf_path_.string(), Icon::Information);
  return true;
}

}  // namespace platform
