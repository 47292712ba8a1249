// The mouse wheel over the publication queue and over the printed sheet scrolls them by twice
// the system's wheel line count, one line per step, also over a panel that scrolls itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "main_window_fixture.h"
#include "mainwindow/print_sheet.h"

namespace {

// A wheel turn over target at its centre, delivered as the window system does.
void Turn(QWidget* target, int degrees_times_8) {
  const QPoint at = target->rect().center();
  QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, degrees_times_8), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &wheel);
}

}  // namespace

class WheelScrollTest : public MainWindowTest {};

TEST_F(WheelScrollTest, TheQueueScrollsTwiceTheWheelLinesEvenOverAPanelThatScrolls) {
  auto* tall = new QWidget(form->ListaUploadBox);
  tall->setMinimumHeight(4000);
  auto* log = new QPlainTextEdit(form->ListaUploadBox);  // a queue panel's own scrolling text
  log->setFixedHeight(60);
  for (int i = 0; i < 200; ++i) log->appendPlainText("riga");
  form->ListaUploadBox->layout()->addWidget(log);
  form->ListaUploadBox->layout()->addWidget(tall);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  form->Page->setCurrentIndex(1);
  QApplication::processEvents();
  QScrollBar* bar = form->ListaUploadScroll->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  const int step = 2 * QApplication::wheelScrollLines() * bar->singleStep();

  log->verticalScrollBar()->setValue(0);
  Turn(log->viewport(), -120);  // over the panel's text: the queue scrolls, not the text
  EXPECT_EQ(bar->value(), step);
  EXPECT_EQ(log->verticalScrollBar()->value(), 0);
  Turn(form->ListaUploadScroll->viewport(), -120);
  EXPECT_EQ(bar->value(), 2 * step);
  Turn(form->ListaUploadScroll->viewport(), 120);
  EXPECT_EQ(bar->value(), step);
}

TEST_F(WheelScrollTest, ThePrintedSheetScrollsTwiceTheWheelLines) {
  const std::string id = AddAd({{"titolo", "Divano"}, {"prezzo", "300"}});
  TForm_Stampa* sheet = StampaAnnuncio(nullptr, id);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  QScrollBar* bar = sheet->ScrollBox1->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  Turn(sheet->ScrollBox1->viewport(), -120);
  EXPECT_EQ(bar->value(), 2 * QApplication::wheelScrollLines() * bar->singleStep());
  sheet->close();
}
