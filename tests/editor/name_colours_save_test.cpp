// The name-on-photo window's "Salva" against the table of local faults: a settings file that
// cannot be written says so, the window stays open and the stored colours stay.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "core/app_state.h"
#include "core/settings_values.h"
#include "editor/form_colore_nome.h"
#include "platform/app_paths.h"
#include "support/local_faults.h"
#include "tools_test_support.h"

namespace {

// A real settings file is larger than what a full disk still takes.
const std::string kOldSettings = "[Colori]\r\nsfondo=clblack\r\nfontname=Arial\r\nnote=" + std::string(1000, 'x') + "\r\n";

}  // namespace

TEST_F(ToolsTest, NameColoursThatCannotBeSavedSayWhyAndKeepTheWindowOpen) {
  for (const LocalFaultCase& fault : FileWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    const std::string ini = folder.Write("Brivolampex.INI", kOldSettings);
    PhotoNameFont = "Arial";
    TForm_ColoreNome window;
    window.show();
    window.ColoreSfondo->setColor(Qt::red);
    const size_t asked = dialogs.Count();
    {
      LocalFaultGuard guard(fault.Fault, {.file = ini});
      platform::SetDataFolder(guard.File().parent_path());
      QTest::mouseClick(window.BtSalva, Qt::LeftButton);
      platform::SetDataFolder(folder.path());
    }
    ASSERT_EQ(dialogs.Count(), asked + 1);
    EXPECT_EQ(dialogs.Texts().back(), "Impossibile salvare le impostazioni del nome sulla foto.");
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(PhotoNameFont, "Arial");
    if (fault.Fault == LocalFault::DiskFull) EXPECT_EQ(TempDataFolder::Read(ini), kOldSettings);
  }
}
