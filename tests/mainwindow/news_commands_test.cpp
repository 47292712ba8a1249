/*
 * Runs the list commands for export, import, market analysis and matching against a bare tree
 * widget instead of the main window. The fixture supplies temporary databases, an options form
 * published through the global Form_Opzioni, and scripted dialogs. A test fills the list, queues
 * any dialog replies before calling the command, and then checks the recorded dialogs, the files
 * written or the windows opened. Commands that act on chosen ads look at the check boxes for
 * exports and at the selected row for analysis and matching.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <QLineEdit>
#include <QTreeWidget>

#include <filesystem>
#include <memory>
#include <string>

#include "core/database.h"
#include "exchange/ebay_draft_csv.h"
#include "exchange/exchange_file.h"
#include "options/form_opzioni.h"
#include "core/lookups.h"
#include "mainwindow/other_commands.h"
#include "platform/not_available.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"
#include "portals/subito/form_analisi.h"

namespace {

class OtherCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::make_unique<TempDataFolder>();
    databases = std::make_unique<TestDatabases>(*folder);
    dialogs = std::make_unique<ScriptedDialogs>();
    options = std::make_unique<TForm_Opzioni>();
    Form_Opzioni = options.get();
    list.setColumnCount(11);
  }
  void TearDown() override {
    // The global pointer is cleared before the form it points to is destroyed.
    Form_Opzioni = nullptr;
    options.reset();
    dialogs.reset();
    databases.reset();
    folder.reset();
  }
  // Appends count rows and ticks the first checked of them. Existing rows stay, so a test that
  // needs exact numbers clears the list first.
  void AddRows(int count, int checked) {
    for (int i = 0; i < count; ++i) {
      auto* row = new QTreeWidgetItem(&list);
      row->setText(0, QString("Annuncio %1").arg(i));
      row->setCheckState(0, i < checked ? Qt::Checked : Qt::Unchecked);
    }
  }
  // Gives an empty string when no dialog has been shown, so a comparison fails normally instead of
  // calling back() on an empty list.
  std::string LastText() const { return dialogs->Texts().empty() ? std::string() : dialogs->Texts().back(); }

  std::unique_ptr<TempDataFolder> folder;
  std::unique_ptr<TestDatabases> databases;
  std::unique_ptr<ScriptedDialogs> dialogs;
  std::unique_ptr<TForm_Opzioni> options;
  QTreeWidget list;
};

// Tests both sides of the limit: 51 ticked rows are refused for their number, while 50 pass that
// check and get as far as the export, which ends here with its own error message.
TEST_F(OtherCommandsTest, ServerExportLimits) {
  struct Case {
    int checked;
    std::string text;
  } cases[] = {{0, "Non hai selezionato alcun annuncio da esportare su Server!"},
               {51, "Non puoi esportare più di 50 annunci per volta!"},
               {50, "Si è verificato un problema durante il processo di esportazione su web!"}};
  for (const Case& c : cases) {
    list.clear();
    AddRows(60, c.checked);
    EsportaAnnunci2Click(&list);
    EXPECT_EQ(LastText(), c.text) << c.checked;
  }
  list.clear();
  AddRows(3, 0);
  Esportaannunci1Click(&list);
  EXPECT_EQ(LastText(), "Non hai selezionato alcun annuncio da esportare!");
  EXPECT_EQ(dialogs->Asked().back().caption, "Errore di protezione");
}

TEST_F(OtherCommandsTest, CsvExportsOfTheStandardVariant) {
  AddRows(2, 0);
  Perilsito1Click(&list);
  EXPECT_EQ(LastText(), "Non hai selezionato nessun annuncio da esportare!");
  list.clear();
  AddRows(2, 2);
  // The count is taken before the call, so the check below proves that this one call showed
  // exactly one dialog.
  const size_t asked = dialogs->Count();
  Perilsito1Click(&list);
  // The site export is the tyre variant's only.
  EXPECT_EQ(dialogs->Count(), asked + 1);
  EXPECT_EQ(LastText(),
            "L'esportazione CSV per il sito è disponibile solo per pneumatici e cerchi: nessun file è stato creato.");
  // The eBay export needs the CAP from the options. It is left empty first to get the refusal,
  // then filled in so that the same ticked rows can be exported.
  options->Ebay_Cap->setText("");
  Perebay1Click(&list);
  EXPECT_EQ(LastText(), "Devi andare su OPZIONI -> IMPOSTAZIONI ACCOUNT -> EBAY ed inserire il tuo CAP.");
  options->Ebay_Cap->setText("20100");
  // Sends the file into the temporary folder. The override is global, so it is cleared straight
  // after the call.
  CsvExportFolderOverride = folder->path();
  Perebay1Click(&list);
  CsvExportFolderOverride.clear();
  EXPECT_EQ(LastText(), "Operazione completata!");
  // No ads were inserted in the database, so this checks that the file is created, not what it
  // holds.
  EXPECT_TRUE(std::filesystem::exists(folder->path() / "csv_ebay.csv"));
}

// Takes one ad through a round trip: export to a file, then import from that file. Each dialog
// reply is queued before the command that uses it.
TEST_F(OtherCommandsTest, ExchangeFileExportAndImportAskForTheFile) {
  Database->Execute("INSERT INTO table_annunci (id, titolo, type, prezzo, datavendita) VALUES (7, 'Bici', "
                    "'36 - Altro', '80', '')");
  auto* row = new QTreeWidgetItem(&list);
  row->setText(kListAdIdColumn, "7");
  row->setCheckState(0, Qt::Checked);
  // Cancelling the save dialog ends the command.
  dialogs->PushAnswer(platform::Answer::Cancel);
  Esportaannunci1Click(&list);
  // A single dialog means that the cancelled command ended without a success or error message.
  ASSERT_EQ(dialogs->Count(), 1u);
  EXPECT_EQ(dialogs->Asked()[0].kind, platform::DialogKind::SaveFile);
  EXPECT_EQ(dialogs->Asked()[0].filter, "expqz (*.expqz)");
  const std::string path = folder->file("scambio");
  platform::DialogReply save;
  save.value = path;
  dialogs->Push(save);
  Esportaannunci1Click(&list);
  EXPECT_EQ(LastText(), "L'esportazione è avvenuta con successo!");
  // The chosen path had no extension, so the export itself added it.
  ASSERT_TRUE(std::filesystem::exists(path + ".expqz"));

  platform::DialogReply open;
  open.files = {path + ".expqz"};
  dialogs->Push(open);
  ImportaAnnunci1Click();
  ASSERT_EQ(OpenImportWindows().size(), 1u);
  EXPECT_EQ(OpenImportWindows()[0]->ListaImporta->topLevelItemCount(), 1);
  // The import window stays open after the command returns, so the test deletes it.
  delete OpenImportWindows()[0];

  platform::DialogReply missing;
  missing.files = {folder->file("nessuno.expqz")};
  dialogs->Push(missing);
  ImportaAnnunci1Click();
  // A missing file gives two messages in a row, first that the file does not exist and then that
  // no ad was found, so the first is the last but one.
  EXPECT_EQ(dialogs->Texts()[dialogs->Count() - 2], "Il file specificato non esiste!");
  EXPECT_EQ(LastText(), "Non è stato trovato alcun annuncio da importare!");
}

TEST_F(OtherCommandsTest, AnalysisAsksForNonCarAds) {
  Database->Execute("INSERT INTO table_annunci (id, titolo, type, datavendita) VALUES (1, 'Moto', '3 - Moto', ''),"
                    " (2, 'Auto', '2 - Auto', '')");
  auto* bike = new QTreeWidgetItem(&list);
  bike->setText(kListAdIdColumn, "1");
  auto* car = new QTreeWidgetItem(&list);
  car->setText(kListAdIdColumn, "2");

  bike->setSelected(true);
  // Answering No must end the command, which is why the dialog count stays at one.
  dialogs->PushAnswer(platform::Answer::No);
  BtAnalisiClick(&list, nullptr);
  ASSERT_EQ(dialogs->Count(), 1u);
  EXPECT_EQ(dialogs->Texts()[0],
            "Al momento è solo possibile analizzare il mercato delle autovetture.\r\nAprire ugualmente il sistema di analisi?");
  EXPECT_EQ(dialogs->Asked()[0].buttons, platform::Buttons::YesNo);

  // A car without its car details opens nothing and says why.
  bike->setSelected(false);
  car->setSelected(true);
  BtAnalisiClick(&list, nullptr);
  ASSERT_EQ(dialogs->Count(), 2u);
  EXPECT_EQ(dialogs->Texts()[1], kCarWithoutDetails);
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(qobject_cast<TForm_Analisi*>(w) != nullptr && w->isVisible());
}

TEST_F(OtherCommandsTest, AnalysisOpensTheWindowEmptyOrForTheSelectedCar) {
  Database->Execute("INSERT INTO table_annunci (id, titolo, type, regione, citta, provincia, prezzo, datavendita) "
                    "VALUES (2, 'Alfa Giulia', '2 - Auto', '4 - Lombardia', '015146 - Milano', '015 - Milano', "
                    "'21000', '')");
  Database->Execute("INSERT INTO table_auto (idannuncio, marca, modello, anno, carburante, km, cambio) "
                    "VALUES ('2', '000083 - Alfa Romeo', 'Giulia', '2019', '1', '45000', '1')");
  // Searches again at each call, because windows open and close during the test. Hidden windows
  // are left out, so the closed first window does not count in the second check.
  auto windows = [] {
    std::vector<TForm_Analisi*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* a = qobject_cast<TForm_Analisi*>(w); a != nullptr && a->isVisible()) found.push_back(a);
    return found;
  };
  BtAnalisiClick(&list, nullptr);  // nothing selected: the free analysis window
  ASSERT_EQ(windows().size(), 1u);
  windows()[0]->close();
  QApplication::processEvents();

  auto* car = new QTreeWidgetItem(&list);
  car->setText(kListAdIdColumn, "2");
  car->setSelected(true);
  BtAnalisiClick(&list, nullptr);
  ASSERT_EQ(windows().size(), 1u);
  // The title and price shown come from the ad's own row, which shows that the window was filled
  // for the selected car.
  EXPECT_NE(windows()[0]->LabelTitolo->text().toStdString().find("Alfa Giulia"), std::string::npos);
  EXPECT_EQ(windows()[0]->Prezzo->text(), "21000");
  EXPECT_FALSE(dialogs->WasAsked(platform::kNotAvailableText));
  windows()[0]->close();
}

TEST_F(OtherCommandsTest, MatchingWithoutASelectedRowSaysSo) {
  // The list has a row, but it is not selected, so a non-empty list alone is not enough for either
  // command. Each command adds one message, two in all.
  new QTreeWidgetItem(&list);
  Sceglidallalistaannunci1Click(&list, nullptr);
  Cercatramiteiltitolo1Click(&list, nullptr);
  EXPECT_EQ(dialogs->Count(), 2u);
  EXPECT_EQ(LastText(), "Seleziona un annuncio!");
}

}  // namespace
