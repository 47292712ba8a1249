// The list report: the printed table and Lista.csv from the rows shown in the main list.
#include <sstream>

#include "core/system_helpers.h"
#include "mainwindow/list_report.h"
#include "print_test_support.h"

using namespace print_test;

namespace {

// Exports the rows of a list widget to a CSV file and prints them as a table, checking the exact
// bytes of the first and the extracted text of the second. The rows are made to be awkward:
// quotes, a formula, signs, an empty cell and accented letters. The folder for the CSV comes from
// a dialog answer that must be queued before the export starts. Both outputs are built from the
// cells as shown, so no ad is stored in the database.
class PrintListTest : public PrintTest {
 protected:
  // title, type, price, date, status, page, views, e-mails, group/reference; ad id in column 9.
  void AddRow(const std::vector<std::string>& cells) {
    auto* item = new QTreeWidgetItem(&list);
    for (size_t i = 0; i < cells.size(); ++i) item->setText(static_cast<int>(i), QString::fromStdString(cells[i]));
    // The item is already in the list when it is counted, so the ids run from 1.
    item->setText(9, QString::number(list.topLevelItemCount()));
  }
  void FillList() {
    list.setColumnCount(10);
    AddRow({"Divano \"Chesterfield\"", "1 - Arredamento", "1.500 € (+sped.)", "03/05/2024",
            "Pronto per la pubblicazione", "2", "12", "3", "Salotto / R12"});
    AddRow({"=HYPERLINK(\"http://x\")", "2 - Auto", "-5 €", "04/05/2024", "In revisione dal 01/05", "", "+39", "@x",
            ""});
    AddRow({"Città è bella", "3 - Varie", "20 €", "05/05/2024", "Attivo", "1", "0", "0", "R7"});
  }
  // Returns the raw bytes of the file, since the encoding and the line ends are part of what is
  // compared.
  std::string ExportTo(const std::string& folder_path) {
    platform::DialogReply reply;
    reply.answer = platform::Answer::Ok;
    reply.value = folder_path;
    dialogs->Push(reply);
    StampaListaCSV(&list);
    return TempDataFolder::Read((std::filesystem::path(folder_path) / "Lista.csv").string());
  }

  QTreeWidget list;
};

TEST_F(PrintListTest, CsvHoldsTheShownCellsInWindows1252) {
  FillList();
  // The option changes only the heading of the fourth column; the dates below it stay as the list
  // shows them.
  for (bool publication : {false, true}) {
    options->DataPubblicazione->setChecked(publication);
    // The euro sign is dropped from the price, so "1.500 € (+sped.)" becomes "1.500 (+sped.)".
    // Inner quotes are doubled, and text that a spreadsheet would take for a formula gets an
    // apostrophe in front, while the plain negative number -5 does not.
    const std::string expected_utf8 =
        std::string("\"Titolo\",\"Tipo\",\"Prezzo\",\"") +
        (publication ? "Data di pubblicazione" : "Data di creazione") +
        "\",\"Status\",\"Pagina\",\"Visite\",\"Email\",\"Rif\"\r\n"
        "\"Divano \"\"Chesterfield\"\"\",\"1 - Arredamento\",\"1.500 (+sped.)\",\"03/05/2024\","
        "\"Pronto per la pubblicazione\",\"2\",\"12\",\"3\",\"Salotto / R12\"\r\n"
        "\"'=HYPERLINK(\"\"http://x\"\")\",\"2 - Auto\",\"-5\",\"04/05/2024\",\"In revisione dal 01/05\",\"\","
        "\"'+39\",\"'@x\",\"\"\r\n"
        "\"Città è bella\",\"3 - Varie\",\"20\",\"05/05/2024\",\"Attivo\",\"1\",\"0\",\"0\",\"R7\"\r\n";
    const std::string bytes = ExportTo(folder->path().string());
    EXPECT_EQ(bytes, Utf8ToAnsi(expected_utf8));
    // E0 and E8 are à and è in Windows-1252, one byte each. This holds the encoding down without
    // relying on the conversion function used for the expected text.
    EXPECT_NE(bytes.find("Citt\xE0 \xE8 bella"), std::string::npos);
  }
  EXPECT_TRUE(dialogs->WasAsked("Seleziona una directory dove salvare il file"));
  EXPECT_TRUE(dialogs->WasAsked("Il file è stato correttamente salvato su \r\n" +
                                (folder->path() / "Lista.csv").string()));
  // The folder picker starts at the desktop.
  EXPECT_EQ(dialogs->Asked()[0].value, GetSpecialFolder(SpecialFolder::Desktop).string());
}

TEST(PrintListCsv, FormulaLikeCellsAreWrittenAsText) {
  // A leading minus is the delicate case: "-" and "-12,50" stay as they are, but "-1+1" and "-cmd"
  // are marked as text. An equals sign inside the value does no harm, and a leading tab counts as
  // a formula start.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"=1+1", "\"'=1+1\""}, {"+39 333", "\"'+39 333\""}, {"-", "\"-\""}, {"-12,50", "\"-12,50\""}, {"-1+1", "\"'-1+1\""}, {"-cmd", "\"'-cmd\""},          {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"a=b", "\"a=b\""},    {"", "\"\""},               {"x\"y", "\"x\"\"y\""}, {"\tcmd", "\"'\tcmd\""}};
  for (const auto& [value, field] : cases) EXPECT_EQ(CsvField(value), field) << value;
}

TEST_F(PrintListTest, SecondExportReplacesTheFile) {
  FillList();
  ExportTo(folder->path().string());
  // Taking an item out hands it to the caller, who must delete it. The rest move up, so index 0 is
  // used twice and only the third row remains.
  delete list.takeTopLevelItem(0);
  delete list.takeTopLevelItem(0);
  const std::string bytes = ExportTo(folder->path().string());
  // One line end for the headings and one for the remaining row; a file that was appended to would
  // hold more.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 2);
  EXPECT_NE(bytes.find("bella"), std::string::npos);
  EXPECT_EQ(bytes.find("Divano"), std::string::npos);
}

TEST_F(PrintListTest, UnwritableFileGivesTheSaveError) {
  FillList();
  // A folder with the file's name makes opening it for writing fail. It must still be a folder
  // after the export.
  std::filesystem::create_directories(folder->path() / "out" / "Lista.csv");  // a folder in the file's place
  ExportTo((folder->path() / "out").string());
  EXPECT_TRUE(dialogs->WasAsked("Impossibile dalvare il file, è probabile che sia aperto sul computer."));
  EXPECT_EQ(dialogs->Asked().back().caption, "Errore di salvataggio");
  EXPECT_TRUE(std::filesystem::is_directory(folder->path() / "out" / "Lista.csv"));
}

TEST_F(PrintListTest, CancelledPickerWritesNothing) {
  FillList();
  platform::DialogReply cancel;
  cancel.answer = platform::Answer::Cancel;
  dialogs->Push(cancel);
  StampaListaCSV(&list);
  // The picker is the only dialog: a cancelled export shows neither success nor error.
  EXPECT_EQ(dialogs->Count(), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder->path() / "Lista.csv"));
}

TEST_F(PrintListTest, PrintedListShowsRowsWithActiveColumn) {
  FillList();
  StampaLista(&list);
  ASSERT_EQ(print_requests.size(), 1u);
  const std::filesystem::path pdf = Pdf("Lista");
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const std::string text = PdfText(pdf, true);
  EXPECT_NE(text.find("Annunci presenti in lista : 3 - Autosalone Rossi"), std::string::npos) << text;
  // Keeps the text line on which each title stands, so the Si or No of one row can't be mistaken
  // for another's. The size check below fails if a title is missing from the text.
  std::map<std::string, std::string> active;  // title -> line
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    for (const char* title : {"Chesterfield", "HYPERLINK", "bella"})
      if (line.find(title) != std::string::npos) active[title] = line;
  ASSERT_EQ(active.size(), 3u) << text;
  // The ads that are ready for publication and active show Si, the one under revision shows No.
  // Both words are searched for, so a line with neither or with both fails.
  for (const auto& [title, yes] : std::vector<std::pair<std::string, bool>>{
           {"Chesterfield", true}, {"HYPERLINK", false}, {"bella", true}}) {
    EXPECT_EQ(active[title].find("Si") != std::string::npos, yes) << active[title];
    EXPECT_EQ(active[title].find("No") != std::string::npos, !yes) << active[title];
  }
  EXPECT_NE(text.find("Rif."), std::string::npos);
  // Every heading and cell keeps to its column: none runs into the next one.
  EXPECT_EQ(text.find("PaginaVisite"), std::string::npos) << text;
  EXPECT_EQ(text.find("commercSi"), std::string::npos) << text;
}

TEST_F(PrintListTest, EmptyListPrintsNothing) {
  StampaLista(&list);
  // An empty list never reaches the printing step, so no request is recorded either.
  EXPECT_TRUE(print_requests.empty());
  EXPECT_FALSE(std::filesystem::exists(Pdf("Lista")));
}

}  // namespace
