// "Importa annunci" of the exchange-file import window with nothing ticked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>

#include "exchange/exchange.h"
#include "exchange/exchange_file.h"
#include "platform/ui_thread.h"
#include "publishing/my_item.h"
#include "support/connector_kit.h"
#include "support/scripted_dialogs.h"

namespace {

// A click on import with nothing ticked must give one warning, write nothing and leave the window
// usable, so the same window can then import one ad.
TEST(ExchangeImportChoice, NothingTickedSaysSoAndKeepsTheWindowForAChoice) {
  // The process id keeps parallel runs from using the same file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("brivo_choice_" + std::to_string(QCoreApplication::applicationPid()) + ".expqz");
  {
    // The source closes with this scope, before the empty target is opened.
    KitDatabase source;
    std::vector<TMyItem> items;
    for (const KitAd& ad : source.Ads()) {
      TMyItem item;
      item.AdId = ad.Id;
      items.push_back(item);
    }
    ASSERT_TRUE(ExportAdsToExchangeFile(path.string(), items));
  }
  KitDatabase target(false);
  ScriptedDialogs dialogs;
  ASSERT_TRUE(OpenExchangeFileImport(path.string(), ""));
  ASSERT_EQ(OpenImportWindows().size(), 1u);
  TForm_ImportaAnnunci* window = OpenImportWindows()[0];
  QTest::mouseClick(window->BtImporta, Qt::LeftButton);
  // Comparing the whole list also proves that no second message followed.
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Non hai selezionato nessun annuncio da importare!"});
  EXPECT_EQ(dialogs.Asked().back().caption, "Attenzione");
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_annunci"), "0");
  ASSERT_EQ(OpenImportWindows().size(), 1u);  // still open, the file with it

  // The pointer is still valid because the warning left the window open. One tick must bring
  // exactly one ad.
  window->ListaImporta->topLevelItem(0)->setCheckState(0, Qt::Checked);
  QTest::mouseClick(window->BtImporta, Qt::LeftButton);
  EXPECT_TRUE(dialogs.WasAsked("Importazione avvenuta con successo!"));
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_annunci"), "1");
  for (auto* w : OpenImportWindows()) delete w;
  platform::ProcessMessages();
  std::error_code ec;
  // Removed after the windows are gone, and the error_code keeps a failed removal from throwing.
  std::filesystem::remove(path, ec);
}

}  // namespace
