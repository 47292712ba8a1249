// Every window of the main window's room opens within the available screen area (a 1280x800
// laptop in the run registered for it), and the list's Status column shows its whole text.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>

#include "core/lookups.h"
#include "mainwindow/barcode_labels.h"
#include "mainwindow/form_assistenza.h"
#include "mainwindow/form_eraser.h"
#include "mainwindow/form_gruppi_annunci.h"
#include "mainwindow/form_news.h"
#include "mainwindow/form_replace_text.h"
#include "mainwindow/form_statistiche.h"
#include "mainwindow/form_venduti.h"
#include "mainwindow/form_whatsnew.h"
#include "mainwindow/print_sheet.h"
#include "mainwindow/title_tools.h"
#include "main_window_fixture.h"

namespace {

// Opens windows and checks that their whole frame, title bar and borders included, lies inside the
// available area of their screen. The helper waits until the window is exposed, since the frame
// geometry is settled only then, and puts both rectangles in the failure trace. The first test
// runs it over a table of openers, the second over a main window given too large a size. The last
// test instead measures the painted pixels of a list cell. A fatal failure inside the helper ends
// only the helper, not the calling test.
void ExpectWithinTheScreen(QWidget& window) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QRect area = window.screen()->availableGeometry();
  const QRect frame = window.frameGeometry();
  SCOPED_TRACE(QString("%1: schermo %2x%3, finestra %4x%5 in %6,%7")
                   .arg(window.windowTitle()).arg(area.width()).arg(area.height()).arg(frame.width())
                   .arg(frame.height()).arg(frame.x()).arg(frame.y())
                   .toStdString());
  EXPECT_TRUE(area.contains(frame));
}

// Pairs a name for the failure trace with a function that makes or fetches the window. Each opener
// gets the main window and an ad id, and uses only what it needs.
struct OpenedWindow {
  const char* name;
  std::function<QWidget*(TForm1* main, const std::string& ad_id)> open;
};

}  // namespace

class WindowsFitTheScreen : public MainWindowTest {};

TEST_F(WindowsFitTheScreen, EveryWindowOpensWithinTheAvailableArea) {
  const std::string id = AddAd({{"titolo", "Divano tre posti"}, {"prezzo", "300"}});
  // The lambdas return different window classes; std::function converts each pointer to QWidget*,
  // so one loop can handle them all.
  const OpenedWindow windows[] = {
      {"scheda di stampa", [](TForm1*, const std::string& ad) { return StampaAnnuncio(nullptr, ad); }},
      {"etichette", [](TForm1*, const std::string&) { return new TForm_StampaEtichette(); }},
      {"statistiche", [](TForm1*, const std::string&) { return CreateFormStatistiche(nullptr); }},
      {"venduti", [](TForm1*, const std::string&) { return Form_Venduti(); }},
      {"gruppi", [](TForm1*, const std::string&) { return Form_GruppiAnnunci(); }},
      {"eraser", [](TForm1*, const std::string&) { return Form_Eraser(); }},
      {"notizie", [](TForm1*, const std::string&) { return new TForm_News(); }},
      {"novità", [](TForm1*, const std::string&) { return new TForm_WhatsNew(); }},
      {"assistenza", [](TForm1*, const std::string&) { return new TForm_Assistenza(); }},
      {"sostituisci testo",
       [](TForm1* main, const std::string&) { return Sostituiscitesto1Click(main); }},
      {"refer", [](TForm1*, const std::string&) { return new TForm_Refer(); }},
      {"log dei titoli",
       [](TForm1* main, const std::string&) { return Estraiinomidegliannunciselezionati1Click(main->Lista); }},
  };
  for (const OpenedWindow& w : windows) {
    SCOPED_TRACE(w.name);
    // QPointer turns null if the window is deleted, so the later steps do not work on a dangling
    // pointer unnoticed.
    QPointer<QWidget> window = w.open(form.get(), id);
    ASSERT_TRUE(window);
    window->show();
    ExpectWithinTheScreen(*window);
    // Moved past the bottom-right corner and shown again, it comes back inside.
    window->hide();
    // With an available area of 1280x800 at 0,0 the bottom right corner is 1279,799, so the window
    // is put at 1229,749 and anything larger than about 50 pixels sticks out.
    window->move(window->screen()->availableGeometry().bottomRight() - QPoint(50, 50));
    window->show();
    ExpectWithinTheScreen(*window);
    window->hide();
  }
}

TEST_F(WindowsFitTheScreen, TheMainWindowKeptFromALargerScreenComesWithinThisOne) {
  // Placed at 300,200 with this size, the window would reach 1900,1200, far past a 1280x800 screen
  // in both directions.
  form->resize(1600, 1000);
  form->move(300, 200);
  form->show();
  ExpectWithinTheScreen(*form);
}

TEST_F(WindowsFitTheScreen, ALongStatusRunsOntoTheRowsLinesAndIsWhollyInItsTooltip) {
  const std::string id = AddAd({{"titolo", "Divano"}, {"prezzo", "300"}});
  AddPhoto(id, 0);
  const std::string status = "Ultima pubblicazione interrotta: potrebbe essere già online";
  // The status is written straight to the table, so the list has to be loaded after this line to
  // show it.
  Database->Execute("UPDATE table_annunci SET status = ? WHERE id = ?", {status, id});
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  form->CaricaLista("", false, false, 500, "", "", false, false);
  ASSERT_EQ(form->Lista->topLevelItemCount(), 1);
  QTreeWidgetItem* row = form->Lista->topLevelItem(0);
  ASSERT_EQ(row->text(kListStatusColumn).toStdString(), status);
  EXPECT_EQ(row->data(kListStatusColumn, Qt::ToolTipRole).toString().toStdString(), status);

  // At the design width the status wraps within the row's height instead of being cut: its
  // painted text spans more than one line.
  const QRect cell = form->Lista->visualRect(form->Lista->indexFromItem(row, kListStatusColumn));
  const QImage painted = form->Lista->viewport()->grab(cell).toImage();
  // The pixel near the corner is taken as the cell's background, which holds as long as no text is
  // painted there.
  const int background = qGray(painted.pixel(1, 1));
  // The start values are reversed on purpose: if no text is found in a cell 60 pixels high, bottom
  // - top is -1 - 60 = -61 and the check below fails.
  int top = painted.height(), bottom = -1;
  for (int y = 0; y < painted.height(); ++y)
    for (int x = 0; x < painted.width(); ++x)
      if (std::abs(qGray(painted.pixel(x, y)) - background) > 80) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  const int line = QFontMetrics(form->Lista->font()).height();
  SCOPED_TRACE(QString("cella %1x%2, testo da %3 a %4, riga %5")
                   .arg(cell.width()).arg(cell.height()).arg(top).arg(bottom).arg(line).toStdString());
  // With a line height of 16 the text must span more than 24 pixels. A single line stays within
  // about 16, so only wrapped text passes.
  EXPECT_GT(bottom - top, line * 3 / 2);
}
