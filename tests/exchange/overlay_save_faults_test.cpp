// "Salva impostazioni" of the photo frame editor against the faults of a settings file write:
// the failure is told, the window stays open with the edits, and the saved frame is kept.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "core/database.h"
#include "core/settings_values.h"
#include "exchange/form_modifica_immagine_csv.h"
#include "exchange/import_overlay.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

TEST(OverlaySaveFaults, AFailedSaveSaysSoAndKeepsTheWindowAndTheSavedFrame) {
  // The settings file's place is fixed: it can be taken by a folder, or the disk can be full.
  for (const LocalFaultCase& fault : LocalFaults({LocalFault::FileIsFolder, LocalFault::DiskFull})) {
    SCOPED_TRACE(fault.Name);
    TempDataFolder folder;
    TestDatabases databases(folder);
    OverlaySettings saved;
    saved.top_bar = true;
    saved.top_proportion = 33;
    saved.top_text = "Offerta";
    SaveOverlaySettings(SettingsFilePath(), saved);
    const std::string before = TempDataFolder::Read(SettingsFilePath());
    ScriptedDialogs dialogs;
    TForm_ModificaImmagineCSV editor;
    editor.CaricaImpostazioni();
    editor.show();
    editor.TestoSuperiore->selectAll();
    QTest::keyClicks(editor.TestoSuperiore, "Saldi");
    {
      LocalFaultGuard guard(fault.Fault, {.file = SettingsFilePath()});
      QTest::mouseClick(editor.BtSalva, Qt::LeftButton);
    }
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{
                                   "Impossibile salvare le impostazioni della cornice delle foto nel file:\r\n" +
                                   SettingsFilePath()});
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.TestoSuperiore->text(), "Saldi");
    if (fault.Fault == LocalFault::DiskFull) EXPECT_EQ(TempDataFolder::Read(SettingsFilePath()), before);

    // The fault gone, the same click saves the edits and closes the window.
    QTest::mouseClick(editor.BtSalva, Qt::LeftButton);
    EXPECT_EQ(dialogs.Count(), 1u);
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(LoadOverlaySettings(SettingsFilePath()).top_text, "Saldi");
  }
}
