/*
 * Gives printing tests a private home folder, databases and options, answers print requests in
 * place of a user, and reads the printed result back. A test adds rows through PrintTest, prints
 * from a form, and the installed answerer records the request and accepts or refuses it. An
 * accepted print is looked for under Pdf(), then examined as text, page images, barcode or colour
 * share by the free functions. The environment and the answerer are process-wide, so SetUp and
 * TearDown must stay paired.
 */
#pragma once
// Printing tests: real databases, the options dialog, scripted dialogs and print dialogs, and
// the PDF readers (pdftotext, pdftoppm) plus a Code 128 reader for rendered pages.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTreeWidget>

#ifndef ZX_USE_UTF8
#define ZX_USE_UTF8
#endif
#include <ZXing/ReadBarcode.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/database.h"
#include "core/encoding.h"
#include "options/form_opzioni.h"
#include "core/image_helpers.h"
#include "platform/print_dialogs.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace print_test {

using Fields = std::map<std::string, std::string>;

inline std::string RunTool(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  // False covers a program that could not be started as well as one still running after 60
  // seconds; both give an empty string. The exit code is not consulted, so callers notice a
  // failing tool by its output.
  if (!process.waitForFinished(60000)) return {};
  return process.readAllStandardOutput().toStdString();
}

// The text of a PDF (pages separated by form feeds).
inline std::string PdfText(const std::filesystem::path& pdf, bool layout = false) {
  QStringList args;
  if (layout) args << "-layout";
  // The final "-" makes pdftotext write to standard output, which is what RunTool collects.
  args << QString::fromStdString(pdf.string()) << "-";
  // The fonts' ligature glyphs come back as ligature characters: read them as their letters.
  std::string text = RunTool("pdftotext", args);
  // Each ligature is three UTF-8 bytes and becomes two letters, so tests can search for plain
  // words. The search resumes at the replaced spot and ends because the letters never contain a
  // ligature.
  for (const auto& [ligature, letters] : {std::pair<std::string, std::string>{"\xEF\xAC\x81", "fi"},
                                          {"\xEF\xAC\x82", "fl"}, {"\xEF\xAC\x80", "ff"}})
    for (size_t at = text.find(ligature); at != std::string::npos; at = text.find(ligature, at))
      text.replace(at, ligature.size(), letters);
  return text;
}

// Every page of the PDF as an image at the given resolution, in page order.
inline std::vector<QImage> PdfPages(const std::filesystem::path& pdf, int dpi, int last_page = 0) {
  // The folder sits beside the PDF and takes its name, as in "Statistiche_pages", so images of
  // different documents don't mix.
  const std::filesystem::path folder = pdf.parent_path() / (pdf.stem().string() + "_pages");
  std::filesystem::create_directories(folder);
  QStringList args{"-r", QString::number(dpi), "-png"};
  // Zero, the default, renders all pages.
  if (last_page > 0) args << "-f" << "1" << "-l" << QString::number(last_page);
  args << QString::fromStdString(pdf.string()) << QString::fromStdString((folder / "p").string());
  RunTool("pdftoppm", args);
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  // Shorter names sort first, so "p-2" precedes "p-10"; plain text order would swap them.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.string().size() != b.string().size() ? a.string().size() < b.string().size() : a < b;
  });
  std::vector<QImage> pages;
  // Each image is loaded into memory here, which is why the folder can be removed before
  // returning.
  for (const auto& f : files) pages.emplace_back(QString::fromStdString(f.string()));
  std::filesystem::remove_all(folder);
  return pages;
}

// The Code 128 symbol read from the image; "" when none is found.
inline std::string ReadCode128(const QImage& image) {
  // One byte per pixel matches the Lum format below. The view only points into these pixels, so
  // gray has to live until the read is done, and the row length is passed because QImage pads rows
  // to four bytes: 101 pixels take 104.
  const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::Code128);
  hints.setTryHarder(true);
  const ZXing::Result result = ZXing::ReadBarcode(
      ZXing::ImageView(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                       static_cast<int>(gray.bytesPerLine())),
      hints);
  return result.isValid() ? result.text() : std::string();
}

// A solid JPEG of any size, written row by row (never held whole in memory).
inline std::string SolidJpeg(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The error handler must be in place before jpeg_create_compress, which may already report
  // through it. The standard one ends the process on a fatal error.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  // Starting from null makes libjpeg allocate the buffer itself. Pointer and size are final only
  // after jpeg_finish_compress, and the caller has to free the memory.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  // Components and colour space must be known before jpeg_set_defaults, which derives its settings
  // from them.
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 50, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    row[x * 3] = r;
    row[x * 3 + 1] = g;
    row[x * 3 + 2] = b;
  }
  // The same row is handed over for every line; jpeg_write_scanlines advances next_scanline, which
  // ends the loop.
  JSAMPROW rows[1] = {row.data()};
  while (cinfo.next_scanline < cinfo.image_height) jpeg_write_scanlines(&cinfo, rows, 1);
  jpeg_finish_compress(&cinfo);
  // Copies the data while the buffer still exists; it is freed two steps later.
  std::string bytes(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  free(buffer);
  return bytes;
}

// Fraction of the pixels of the area (in mm on a page rendered at dpi) close to the colour.
inline double ColourShare(const QImage& page, int dpi, double left, double top, double width, double height,
                          QColor colour) {
  // Pixels per millimetre: at 254 dpi k is 10, so a left edge of 20 mm starts at pixel 200.
  // Sampling every second pixel both ways looks at about a quarter of the area.
  const double k = dpi / 25.4;
  int hits = 0, total = 0;
  for (int y = static_cast<int>(top * k); y < static_cast<int>((top + height) * k); y += 2)
    for (int x = static_cast<int>(left * k); x < static_cast<int>((left + width) * k); x += 2) {
      // Points beyond the right or bottom edge are left out of the total too, so the share refers
      // to the part that lies on the page.
      if (x >= page.width() || y >= page.height()) continue;
      const QColor c = page.pixelColor(x, y);
      ++total;
      // Each channel must differ by less than 60: for a red of 200, values from 141 to 255 pass.
      if (std::abs(c.red() - colour.red()) < 60 && std::abs(c.green() - colour.green()) < 60 &&
          std::abs(c.blue() - colour.blue()) < 60)
        ++hits;
    }
  return total ? static_cast<double>(hits) / total : 0.0;
}

// Fixture for everything that prints. Derived fixtures that hold forms must release them before
// calling its TearDown.
class PrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::make_unique<TempDataFolder>();
    // The seller's home lies in the temp folder: the documents folder is its "Documents".
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      // Copied before setenv can invalidate the pointer. An unset variable is kept as nullopt,
      // distinct from one set to an empty string, so TearDown can restore either state.
      const char* value = std::getenv(name);
      saved_env.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    // Set before the databases and the options dialog are built, so a home lookup during their
    // construction already lands in the temp folder.
    setenv("HOME", Home().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Home() / ".config").c_str(), 1);
    databases = std::make_unique<TestDatabases>(*folder);
    dialogs = std::make_unique<ScriptedDialogs>();
    options = std::make_unique<TForm_Opzioni>();
    options->Subito_Nome->setText("Autosalone Rossi");
    options->NoteStampa->setText("Prezzo trattabile, visite su appuntamento");
    options->StampanteDepliant->setText(platform::kPdfPrinterName);
    options->StampanteEtichette->setText(platform::kPdfPrinterName);
    options->Fotoname->setChecked(false);
    // The answerer captures this fixture, so TearDown has to clear it before the object dies. It
    // reads print_accepted at each request, which lets a test change the reply between two prints.
    platform::SetPrintAnswerer([this](const platform::PrintRequest& request) {
      print_requests.push_back(request);
      platform::PrintReply reply;
      reply.accepted = print_accepted;
      reply.printer = platform::kPdfPrinterName;
      reply.copies = 1;
      return reply;
    });
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the options dialog goes while the databases still exist, and the
    // folder goes last because the databases were created in it.
    platform::ClearPrintAnswerer();
    options.reset();
    dialogs.reset();
    databases.reset();
    folder.reset();
    for (const auto& [name, value] : saved_env) {
      if (value) setenv(name, value->c_str(), 1);
      else unsetenv(name);
    }
  }

  std::string AddAd(Fields fields) {
    // emplace leaves an existing key alone, so these are defaults and the test's own values win.
    fields.emplace("datavendita", "");
    fields.emplace("datainserimento", "2024-05-03 14.07.09");
    std::string columns, marks;
    SqlParams values;
    // One pass over the map builds columns, marks and values in the same order. Given prezzo and
    // titolo, the columns read "datainserimento, datavendita, prezzo, titolo" with four marks.
    for (const auto& [column, value] : fields) {
      columns += (columns.empty() ? "" : ", ") + column;
      marks += marks.empty() ? "?" : ", ?";
      values.push_back(value);
    }
    Database->Execute("INSERT INTO table_annunci (" + columns + ") VALUES (" + marks + ")", values);
    // Read directly after the insert, since another insert on this connection would change the id.
    return std::to_string(Database->LastInsertRowId());
  }

  void AddRow(const std::string& table, const std::string& id, Fields fields) {
    // idannuncio always comes first from the id argument, so fields must not name it again. Table
    // and column names go into the SQL text; only the values are bound.
    std::string columns = "idannuncio", marks = "?";
    SqlParams values{id};
    for (const auto& [column, value] : fields) {
      columns += ", " + column;
      marks += ", ?";
      values.push_back(value);
    }
    Database->Execute("INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")", values);
  }

  void AddPhotoBytes(const std::string& id, int indice, const std::string& jpeg) {
    // The photo goes in as Base64 text and datasmall stays empty. indice is the caller's choice
    // and is not checked here.
    Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, ?, '')",
                      {id, Base64EncodeString(jpeg), indice});
  }

  std::filesystem::path Home() const { return folder->path() / "casa"; }
  std::filesystem::path Documents() const { return Home() / "Documents"; }
  // Where a PDF print of that name goes: the documents folder.
  std::filesystem::path Pdf(const std::string& name) const { return Documents() / (name + ".pdf"); }
  // Names the documents folder in the seller's user-dirs.dirs, as the desktop does.
  void SetDocumentsFolder(const std::filesystem::path& documents) const {
    // This path is the XDG_CONFIG_HOME folder set in SetUp. Documents() and Pdf() keep pointing at
    // the default folder, so a test that calls this must look for its files in the folder it
    // named.
    folder->Write("casa/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + documents.string() + "\"\n");
  }

  std::unique_ptr<TempDataFolder> folder;
  std::unique_ptr<TestDatabases> databases;
  std::unique_ptr<ScriptedDialogs> dialogs;
  std::unique_ptr<TForm_Opzioni> options;
  std::vector<platform::PrintRequest> print_requests;
  bool print_accepted = true;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_env;
};

}  // namespace print_test
