// The options dialog opens within the screen it is shown on, "Salva" included.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include "options/form_opzioni.h"
#include "support/temp_data_folder.h"

TEST(OptionsWindow, OpensWithinTheScreenWithItsSaveButtonShown) {
  TempDataFolder folder;
  TForm_Opzioni dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const QRect area = dialog.screen()->availableGeometry();
  SCOPED_TRACE(QString("schermo %1x%2, finestra %3x%4")
                   .arg(area.width()).arg(area.height()).arg(dialog.width()).arg(dialog.height())
                   .toStdString());
  EXPECT_TRUE(area.contains(dialog.frameGeometry()));
  const QRect save(dialog.BtSalva->mapToGlobal(QPoint(0, 0)), dialog.BtSalva->size());
  EXPECT_TRUE(area.contains(save));
  EXPECT_TRUE(dialog.PageControl1->usesScrollButtons());
  // Centred on the area it fits in.
  EXPECT_LE(std::abs(dialog.frameGeometry().center().x() - area.center().x()), 1);
}
