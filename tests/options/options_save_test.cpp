// The options dialog's "Salva" against the table of local faults: a settings file or signature
// that cannot be written says so, the window stays open and what was stored stays.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "core/ciphered_options.h"
#include "core/database.h"
#include "core/settings_values.h"
#include "options/form_opzioni.h"
#include "platform/app_paths.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace fs = std::filesystem;

namespace {

// Written to the file before each fault, and compared with it afterwards where the file can be
// read back unchanged.
const char* kOldSettings = "[Generale]\r\nannunciperpagina=77\r\n";

// rfind limited to position 0 tries the start alone and does not search the rest of the text.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

}  // namespace

// Each fault gets a new folder, database and dialog, so nothing stored under one fault can hide a
// failure under the next.
TEST(OptionsSave, ASettingsFileThatCannotBeWrittenSaysSoAndKeepsTheWindowOpen) {
  for (const LocalFaultCase& fault : FileWriteFaults()) {
    // Adds the fault's name to any failure in this turn of the loop.
    SCOPED_TRACE(fault.Name);
    TempDataFolder folder;
    TestDatabases dbs(folder);
    const std::string ini = folder.Write("Brivolampex.INI", kOldSettings);
    TForm_Opzioni dialog;
    dialog.show();
    dialog.Firma->setPlainText("Firma nuova");
    ScriptedDialogs dialogs;
    {
      // The fault lasts for this block only. The guard decides where the file to be written lies,
      // so the data folder is pointed at that file's parent for the click and set back before the
      // guard ends.
      LocalFaultGuard guard(fault.Fault, {.file = ini});
      platform::SetDataFolder(guard.File().parent_path());
      QTest::mouseClick(dialog.BtSalva, Qt::LeftButton);
      platform::SetDataFolder(folder.path());
    }
    ASSERT_EQ(dialogs.Texts().size(), 1u);
    EXPECT_TRUE(StartsWith(dialogs.Texts()[0], "Impossibile salvare le impostazioni nel file:\r\n"))
        << dialogs.Texts()[0];
    EXPECT_TRUE(dialog.isVisible());
    // The old text is compared for the full disk only; the other faults are judged by the message
    // and the open window.
    if (fault.Fault == LocalFault::DiskFull) EXPECT_EQ(TempDataFolder::Read(ini), kOldSettings);
    // The signature is still empty although a new one was typed: when the settings file fails, the
    // save does not go on to the database.
    EXPECT_EQ(Database->Query("SELECT valore FROM table_opzioni WHERE opzione = 'firma'").Scalar(), "");
  }
}

TEST(OptionsSave, ASignatureTheDatabaseRefusesSaysSoAndKeepsTheOldOne) {
  for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
    if (fault.Fault == LocalFault::DiskFull) continue;  // the settings file fails first: the case above
    SCOPED_TRACE(fault.Name);
    TempDataFolder folder;
    TestDatabases dbs(folder);
    // The old signature is there before the dialog is built, so a refused write has something to
    // preserve.
    Database->Execute("UPDATE table_opzioni SET valore = 'Firma di prima' WHERE opzione = 'firma'");
    TForm_Opzioni dialog;
    dialog.show();
    dialog.Firma->setPlainText("Firma nuova");
    ScriptedDialogs dialogs;
    {
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_opzioni"});
      QTest::mouseClick(dialog.BtSalva, Qt::LeftButton);
    }
    // Read once the guard is gone, so the fault cannot affect the check itself.
    const std::string stored = Database->Query("SELECT valore FROM table_opzioni WHERE opzione = 'firma'").Scalar();
    // A busy lock does not defeat the save: the new signature is stored, no message appears and
    // the window closes as after any successful save. The remaining faults must give the message
    // and keep the old signature.
    if (fault.Fault == LocalFault::LockBusy) {
      EXPECT_TRUE(dialogs.Texts().empty());
      EXPECT_EQ(stored, "Firma nuova");
      EXPECT_FALSE(dialog.isVisible());
      continue;
    }
    ASSERT_EQ(dialogs.Texts().size(), 1u);
    EXPECT_TRUE(StartsWith(dialogs.Texts()[0], "Impossibile salvare la firma")) << dialogs.Texts()[0];
    EXPECT_EQ(stored, "Firma di prima");
    EXPECT_TRUE(dialog.isVisible());
  }
}

TEST(EbayText, ATextTheDatabaseRefusesSaysSoAndKeepsTheOldOne) {
  for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    TempDataFolder folder;
    TestDatabases dbs(folder);
    WriteCipheredOption("EBAY-DESCRIZIONE", "Testo di prima");
    // Proves that the old text can be read back before the fault; otherwise a later mismatch could
    // come from the enciphering.
    ASSERT_EQ(ReadCipheredOption("EBAY-DESCRIZIONE"), "Testo di prima");
    TForm_Opzioni dialog;
    dialog.Ebay_Descrizione->setPlainText("Testo nuovo");
    ScriptedDialogs dialogs;
    {
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_opzioni"});
      QTest::mouseClick(dialog.Ebay_BtTesto, Qt::LeftButton);
    }
    // As with the signature, a busy lock still ends in a stored text. Any other fault gives one
    // message and leaves the old text readable.
    if (fault.Fault == LocalFault::LockBusy) {
      EXPECT_TRUE(dialogs.Texts().empty());
      EXPECT_EQ(ReadCipheredOption("EBAY-DESCRIZIONE"), "Testo nuovo");
    } else {
      ASSERT_EQ(dialogs.Texts().size(), 1u);
      EXPECT_EQ(dialogs.Texts()[0], "Impossibile salvare il testo eBay nell'archivio: resta quello di prima.");
      EXPECT_EQ(ReadCipheredOption("EBAY-DESCRIZIONE"), "Testo di prima");
    }
    // Holds for both outcomes, so the user can press the button again after a refusal.
    EXPECT_TRUE(dialog.Ebay_BtTesto->isEnabled());
  }
}
