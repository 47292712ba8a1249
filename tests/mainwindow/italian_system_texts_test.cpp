// Qt's own texts (the text fields' menu, the standard dialogs) in Italian once the program's
// translations are loaded.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QTranslator>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"

namespace {

// Reduces each entry to its bare label: the ampersand that marks the shortcut letter goes, and so
// does the key after the tab, so "&Undo\tCtrl+Z" becomes "Undo". Separators have no label and are
// skipped.
std::vector<std::string> MenuTexts(QLineEdit& edit) {
  // Qt hands ownership of this menu to the caller, hence the unique_ptr.
  std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  std::vector<std::string> texts;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) texts.push_back(action->text().remove('&').split('\t').first().toStdString());
  return texts;
}

TEST(ItalianSystemTextsTest, TheTextFieldMenuSpeaksItalian) {
  QLineEdit edit;
  edit.setText("Bilocale");
  ASSERT_TRUE(InstallItalianTranslations(*QCoreApplication::instance()));
  // The menu takes its labels when it is created, so it must be built after the translators are
  // installed.
  const std::vector<std::string> texts = MenuTexts(edit);
  // Removed before the first check on the texts: a failing ASSERT leaves the test at once and
  // would keep Italian active for later tests in the process.
  for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
  ASSERT_GE(texts.size(), 5u) << ::testing::PrintToString(texts);
  for (const char* english : {"Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Select All"})
    EXPECT_EQ(std::find(texts.begin(), texts.end(), english), texts.end()) << english;
  for (const char* italian : {"Annulla", "Taglia", "Copia", "Incolla"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), italian), texts.end())
        << italian << " in " << ::testing::PrintToString(texts);
}

}  // namespace
