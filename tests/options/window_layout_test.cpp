// The main window's stored layout on a window and its list header.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "options/window_layout.h"

TEST(WindowLayoutTest, ApplyToAWindowAndItsListHeader) {
  QWidget window;
  auto* list = new QTreeWidget(&window);
  list->setColumnCount(9);
  auto* layout_box = new QVBoxLayout(&window);
  layout_box->addWidget(list);
  // The main list's own design widths are checked on the main window; here any width will do.
  list->header()->resizeSection(1, 140);
  const int design_tipo = list->header()->sectionSize(1);
  QWidget login;
  login.resize(200, 100);

  WindowLayout stored;
  stored.columns[1] = 120;  // the default: the design width stays
  stored.columns[4] = 222;
  stored.width = 900;
  ApplyWindowLayout(window, list->header(), stored, &login);
  EXPECT_EQ(list->header()->sectionSize(1), design_tipo);
  EXPECT_EQ(list->header()->sectionSize(4), 222);
  EXPECT_EQ(window.width(), 900);
  EXPECT_EQ(login.x(), (900 - 200) / 2);

  WindowLayout current = CurrentWindowLayout(window, list->header());
  EXPECT_EQ(current.columns[4], 222);
  EXPECT_EQ(current.width, 900);
  EXPECT_FALSE(current.maximized);
}
