// Without a printer every print goes to a PDF in the seller's documents folder, and says where.
#include <QApplication>

#include <functional>

#include "mainwindow/barcode_labels.h"
#include "mainwindow/form_statistiche.h"
#include "mainwindow/list_report.h"
#include "mainwindow/print_sheet.h"
#include "print_test_support.h"
#include "support/local_faults.h"

using namespace print_test;

namespace {

// Runs the list, statistics, label and ad sheet prints without a printer and checks that each ends
// as a PDF in the documents folder, or as one clear error. The prints are wrapped as closures in a
// table built by the setup, so the same loop puts each through the good case and the faults. The
// message texts are prefixes to which the path is added for comparison. The closures share the
// fixture's list, dialogs and the one stored ad, which has to exist before they run.
const char* const kSaved = "Il documento è stato salvato in formato PDF su \r\n";
const char* const kNoFolder = "Impossibile creare la cartella dei documenti, il documento non è stato salvato:\r\n";
const char* const kNotWritten = "Impossibile scrivere il documento:\r\n";

struct PrintCommand {
  const char* name;
  // The name without its extension. It is a string and not a literal because the sheet's name
  // contains the ad id, known only at run time.
  std::string pdf_name;
  std::function<void()> run;
};

class PrintPdfFolderTest : public PrintTest {
 protected:
  void SetUp() override {
    // The base setup comes first, as the database and options used below belong to it.
    PrintTest::SetUp();
    list.setColumnCount(10);
    const std::string ad = AddAd({{"titolo", "Cerchi in lega"}, {"prezzo", "25"}, {"type", "3 - Varie"}});
    AddRow("table_magazzino", ad, {{"codiceabarre", "8012345678901"}});
    // The visit falls on 2 May 2024, inside the range of 1 to 31 May that the statistics command
    // sets, so there is something to print.
    Database->Execute("INSERT INTO table_statistiche (idannuncio, inizio, fine, visite, email) VALUES (?, ?, ?, ?, ?)",
                      {ad, std::string("2024-05-02 08.00.00"), std::string("2024-05-02 09.00.00"),
                       std::string("12"), std::string("1")});
    auto* row = new QTreeWidgetItem(&list);
    row->setText(0, "Cerchi in lega");
    row->setText(1, "3 - Varie");
    row->setText(9, QString::fromStdString(ad));
    // The label command takes only checked rows; the list print doesn't need the mark.
    row->setCheckState(0, Qt::Checked);
    commands = {
        {"lista", "Lista", [this] { StampaLista(&list); }},
        {"statistiche", "Statistiche",
         [] {
           TForm_Statistiche window;
           window.Dal->setDate(QDate(2024, 5, 1));
           window.Al->setDate(QDate(2024, 5, 31));
           window.BtMostra->click();
           window.BtStampa->click();
         }},
        {"etichette", "Etichette",
         [this] {
           // The answer is queued when the command runs, not in the setup, because each run of the
           // command uses one up.
           dialogs->PushAnswer(platform::Answer::Yes);
           StampaEtichetteCommand(&list);
         }},
        {"scheda", "Scheda_" + ad,
         [ad] {
           // The id is captured by value: the closure runs after the setup has returned and its
           // local variable is gone.
           TForm_Stampa* form = StampaAnnuncio(nullptr, ad);
           form->BtStampa->click();
           form->close();
           QApplication::processEvents();
         }},
    };
  }

  QTreeWidget list;
  std::vector<PrintCommand> commands;
};

TEST_F(PrintPdfFolderTest, EachPrintGoesToTheDocumentsFolderAndSaysWhere) {
  ASSERT_FALSE(std::filesystem::exists(Documents()));  // made by the first print
  for (const PrintCommand& command : commands) {
    SCOPED_TRACE(command.name);
    command.run();
    const std::filesystem::path pdf = Documents() / (command.pdf_name + ".pdf");
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_GT(std::filesystem::file_size(pdf), 0u);
    ASSERT_FALSE(dialogs->Texts().empty());
    EXPECT_EQ(dialogs->Texts().back(), kSaved + pdf.string());
    // The data folder is where a PDF could land by mistake, so its absence there is checked as
    // well.
    EXPECT_FALSE(std::filesystem::exists(folder->path() / (command.pdf_name + ".pdf")));  // not the data folder
  }
}

TEST_F(PrintPdfFolderTest, DocumentsFolderNamedByTheDesktopIsUsed) {
  const std::filesystem::path documents = folder->path() / "Documenti del venditore";
  SetDocumentsFolder(documents);
  // The first command, the list print, stands for all here; the folder doesn't exist beforehand
  // and is made by the print.
  commands[0].run();
  const std::filesystem::path pdf = documents / "Lista.pdf";
  EXPECT_TRUE(std::filesystem::exists(pdf));
  EXPECT_TRUE(dialogs->WasAsked(kSaved + pdf.string()));
}

TEST_F(PrintPdfFolderTest, DocumentsFolderThatCannotBeMadeSaysSoAndWritesNothing) {
  for (const PrintCommand& command : commands) {
    SCOPED_TRACE(command.name);
    // The guard is made anew for each command and ends with the loop pass. The PDF name it is
    // given matters only for its parent path, which becomes a plain file, so no folder can be
    // created there.
    LocalFaultGuard guard(LocalFault::FolderIsFile, {.file = folder->path() / "x.pdf"});
    const std::filesystem::path documents = guard.File().parent_path();  // a plain file
    SetDocumentsFolder(documents);
    const size_t asked = dialogs->Count();
    command.run();
    ASSERT_GT(dialogs->Count(), asked);
    EXPECT_EQ(dialogs->Texts().back(), kNoFolder + documents.string());
    // All messages since the start of the test are searched, as no command in this loop may report
    // success.
    for (const std::string& text : dialogs->Texts()) EXPECT_EQ(text.find(kSaved), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::is_regular_file(documents));
    // The file that stands in the way must keep its content: the print may not replace it with a
    // folder.
    EXPECT_EQ(TempDataFolder::Read(documents.string()), "un file, non una cartella");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder->path()))
      EXPECT_NE(entry.path().extension(), ".pdf") << entry.path();
  }
}

// A folder where the PDF goes, and a disk that fills while the PDF is written: each command
// says it could not write the file, no success follows and no PDF is left behind.
TEST_F(PrintPdfFolderTest, PdfThatCannotBeWrittenWholeSaysSoAndLeavesNoPdf) {
  for (const LocalFaultCase& fault : LocalFaults({LocalFault::FileIsFolder, LocalFault::DiskFull})) {
    for (const PrintCommand& command : commands) {
      SCOPED_TRACE(fault.Name + " / " + command.name);
      const std::filesystem::path pdf = Pdf(command.pdf_name);
      // The folder is made first, so that the failure comes from writing the file and not from
      // creating its folder.
      std::filesystem::create_directories(Documents());
      LocalFaultGuard guard(fault.Fault, {.file = pdf});
      const size_t asked = dialogs->Count();
      command.run();
      // The fault is removed before the search for leftovers. A folder standing at the PDF's path
      // would itself match the .pdf extension.
      guard.Lift();
      ASSERT_GT(dialogs->Count(), asked);
      EXPECT_EQ(dialogs->Texts().back(), kNotWritten + pdf.string());
      const std::vector<std::string> texts = dialogs->Texts();
      // Only messages from this pass count, since the dialog record keeps growing over the whole
      // test.
      for (size_t i = asked; i < texts.size(); ++i) EXPECT_EQ(texts[i].find(kSaved), std::string::npos) << texts[i];
      for (const auto& entry : std::filesystem::recursive_directory_iterator(folder->path()))
        EXPECT_NE(entry.path().extension(), ".pdf") << entry.path();
    }
  }
}

}  // namespace
