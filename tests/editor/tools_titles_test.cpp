/*
 * Checks the title generator, the window that lists and edits extra titles for an ad, and the
 * function that works out what an edit entered. Window tests insert an ad, open its window with
 * ShowTitleWindow, then act either by calling handlers directly or by sending real mouse and key
 * events through QTest. Results are read from table_multititolo, from the list widget and from the
 * recorded dialogs. Rows inserted by hand have to be there before the window opens, and a Yes or
 * No answer has to be queued before the click that asks for it.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "editor/form_multititolo.h"
#include "editor/title_generator.h"
#include "tools_test_support.h"

namespace {
// Splits on whitespace; runs of blanks count as one separator, so no empty words come out.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}
}  // namespace

class TitlesTest : public ToolsTest {
 protected:
  ~TitlesTest() override {
    // Iterates over a copy, since the global list may change while windows are being deleted.
    for (TForm_MultiTitolo* w : std::vector<TForm_MultiTitolo*>(OpenTitleWindows)) delete w;
  }
};

TEST_F(TitlesTest, VariantsKeepFixedWordsAndDropTheTitleItself) {
  const std::string title = "Fiat Panda rossa ottime condizioni garantita";
  AddAd(title);
  // The first three words stay fixed, which leaves ottime, condizioni and garantita to reorder: 3
  // * 2 * 1 = 6 titles, the original among them. That one is already an ad's title, so
  // RemoveUsedTitles leaves 5.
  std::vector<std::string> titles = GeneraNuoviTitoli(3, 50, title);
  ASSERT_EQ(titles.size(), 6u);  // every order of the last three words
  RemoveUsedTitles(titles);
  ASSERT_EQ(titles.size(), 5u);
  // Sorted word lists are equal only when a variant has the same words the same number of times,
  // whatever their order.
  std::vector<std::string> expected = Words(title);
  std::sort(expected.begin(), expected.end());
  for (const std::string& t : titles) {
    EXPECT_EQ(t.rfind("Fiat Panda rossa ", 0), 0u) << t;
    EXPECT_NE(t, title);
    std::vector<std::string> words = Words(t);
    std::sort(words.begin(), words.end());
    EXPECT_EQ(words, expected) << t;
    EXPECT_NE(t.back(), ' ');
  }
  // A set drops repeats, so equal sizes prove that the variants are all different.
  EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()).size(), titles.size());
}

TEST_F(TitlesTest, GenerationEdges) {
  // With three fixed words out of three nothing is left to reorder, so the result is empty and
  // does not even hold the title itself.
  EXPECT_TRUE(GeneraNuoviTitoli(3, 5, "tre parole sole").empty());
  const std::string two = "Vendo bici rossa blu";
  AddAd(two);
  // Two fixed words leave rossa and blu, which have two orders; the one in use is removed and a
  // single title remains.
  std::vector<std::string> titles = GeneraNuoviTitoli(2, 50, two);
  RemoveUsedTitles(titles);
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0], "Vendo bici blu rossa");
}

TEST_F(TitlesTest, WindowGeneratesAndAddsOnYes) {
  const std::string ad = AddAd("Casa al mare con vista splendida");
  TForm_MultiTitolo* w = ShowTitleWindow(nullptr, ad, "Casa al mare con vista splendida");
  EXPECT_EQ(w->windowTitle().toStdString(), "Multi Titolo - Casa al mare con vista splendida");
  // There is one window per ad: a second call with the same id returns the open one, even with
  // another title.
  EXPECT_EQ(ShowTitleWindow(nullptr, ad, "x"), w);
  w->NumeroTitoli->setValue(3);
  dialogs.PushAnswer(platform::Answer::Yes);
  w->BtGeneraTitoliClick();
  // The generator draws at random: up to 3 unique titles come out.
  ASSERT_EQ(dialogs.Count(), 1u);
  // The number of titles varies from run to run, so the dialog, table, list and header are
  // compared with this count rather than with a fixed number.
  const int n = static_cast<int>(w->GeneratedTitles.size());
  ASSERT_GE(n, 1);
  ASSERT_LE(n, 3);
  const std::string count = std::to_string(n);
  EXPECT_EQ(dialogs.Asked()[0].caption, "Aggiunta titoli");
  // rfind with position 0 tests for a prefix; the newline makes sure the whole number was
  // compared.
  EXPECT_EQ(dialogs.Texts()[0].rfind("Generazioni uniche possibili : " + count + "\n", 0), 0u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_multititolo WHERE idannuncio = ?", {ad}), n);
  EXPECT_EQ(w->ListaTitoli->topLevelItemCount(), n);
  EXPECT_EQ(w->ListaTitoli->headerItem()->text(0).toStdString(), "Lista titoli disponibili : " + count);
}

TEST_F(TitlesTest, AddEditAndRefuseDuplicates) {
  const std::string ad = AddAd("Titolo principale");
  AddAd("Moto da cross usata");
  AddAd("Vecchio titolo venduto", "2024-01-01");
  TForm_MultiTitolo* w = ShowTitleWindow(nullptr, ad, "Titolo principale");

  w->BtNuovoClick();
  // Differs from the existing ad only in case, so the duplicate check has to ignore case.
  w->Titolo->setText("moto DA cross usata");
  w->BtAggiungiClick();
  EXPECT_TRUE(dialogs.WasAsked("Un annuncio con lo stesso titolo è già presente nel database!"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_multititolo"), 0);

  // Two rules at once: the title of an ad with a sale date may be used again, and outer and
  // doubled spaces are cleaned up before storing.
  w->Titolo->setText(" Vecchio  titolo venduto ");
  w->BtAggiungiClick();
  ResultTable rows = Database->Query("SELECT id, titolo FROM table_multititolo WHERE idannuncio = ?", {ad});
  ASSERT_EQ(rows.RowCount(), 1);
  EXPECT_EQ(rows.Field(0, "titolo"), "Vecchio titolo venduto");
  EXPECT_TRUE(dialogs.WasAsked("Operazione completata!"));
  // An empty Id means no row is being edited, so the next save would not overwrite the title just
  // added.
  EXPECT_TRUE(w->Id->text().isEmpty());

  // Editing a row may keep its own title (it is not a duplicate of itself).
  w->ListaTitoliClick(w->ListaTitoli->topLevelItem(0));
  // Clicking a row loads its id, which turns the next save into an update of that row.
  EXPECT_EQ(w->Id->text().toStdString(), rows.Field(0, "id"));
  w->Titolo->setText("Vecchio titolo venduto!");
  w->BtAggiungiClick();
  EXPECT_EQ(Database->Query("SELECT titolo FROM table_multititolo").Scalar(), "Vecchio titolo venduto!");
  EXPECT_EQ(w->ListaTitoli->topLevelItem(0)->text(0).toStdString(), "Vecchio titolo venduto!");
}

TEST_F(TitlesTest, DeleteSelectedRows) {
  const std::string ad = AddAd("Titolo");
  for (const char* t : {"uno", "due", "tre", "quattro"})
    Database->Execute("INSERT INTO table_multititolo (idannuncio, titolo) VALUES (?, ?)", {ad, t});
  TForm_MultiTitolo* w = ShowTitleWindow(nullptr, ad, "Titolo");
  // The gap at row 2 shows that the selected rows are deleted, not a range; "tre" has to survive.
  for (int r : {0, 1, 3}) w->ListaTitoli->topLevelItem(r)->setSelected(true);
  dialogs.PushAnswer(platform::Answer::Yes);
  w->BtEliminaClick();
  EXPECT_EQ(Database->Query("SELECT titolo FROM table_multititolo").Scalar(), "tre");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_multititolo"), 1);
  ASSERT_EQ(w->ListaTitoli->topLevelItemCount(), 1);
  EXPECT_EQ(w->ListaTitoli->topLevelItem(0)->text(0).toStdString(), "tre");
}

// A title deleted while it is being edited is not "saved" by the edit: the window says so.
TEST_F(TitlesTest, EditingATitleDeletedMeanwhileIsTold) {
  const std::string ad = AddAd("Titolo");
  for (const char* t : {"uno", "due"})
    Database->Execute("INSERT INTO table_multititolo (idannuncio, titolo) VALUES (?, ?)", {ad, t});
  TForm_MultiTitolo* w = ShowTitleWindow(nullptr, ad, "Titolo");
  QTreeWidgetItem* first = w->ListaTitoli->topLevelItem(0);
  // A real click both loads the title into the box and selects the row, and the delete button
  // below depends on that selection.
  QTest::mouseClick(w->ListaTitoli->viewport(), Qt::LeftButton, {},
                    w->ListaTitoli->visualItemRect(first).center());
  ASSERT_EQ(w->Titolo->text().toStdString(), "uno");
  dialogs.PushAnswer(platform::Answer::Yes);
  QTest::mouseClick(w->BtElimina, Qt::LeftButton);
  ASSERT_EQ(Count("SELECT COUNT(*) FROM table_multititolo"), 1);

  // The box still holds the deleted title, so the text becomes "uno bis" and the save aims at a
  // row that is gone.
  QTest::keyClicks(w->Titolo, " bis");
  QTest::mouseClick(w->BtAggiungi, Qt::LeftButton);
  EXPECT_EQ(dialogs.Texts().back(), "Impossibile salvare il titolo nel database.");
  EXPECT_FALSE(dialogs.WasAsked("Operazione completata!"));
  // The typed text stays in the box after the failed save, so the user does not lose it.
  EXPECT_EQ(w->Titolo->text().toStdString(), "uno bis");
  EXPECT_EQ(Database->Query("SELECT titolo FROM table_multititolo").Scalar(), "due");
}

TEST_F(TitlesTest, KeyFilterRefusesSlashes) {
  TForm_MultiTitolo* w = ShowTitleWindow(nullptr, AddAd("T"), "T");
  struct Case {
    QString text;
    bool allowed;
  } cases[] = {{"/", false}, {"\\", false}, {"é", false}, {"€", false}, {"a", true}, {"ª", true}, {"\"", true},
               {"à", true}};
  for (const Case& c : cases) {
    // Dialogs pile up over the loop, so each case looks at the difference: one message for a
    // refused character, none for an allowed one.
    const size_t before = dialogs.Count();
    EXPECT_EQ(w->TitoloKeyAllowed(0, Qt::NoModifier, c.text), c.allowed) << c.text.toStdString();
    EXPECT_EQ(dialogs.Count() - before, c.allowed ? 0u : 1u);
  }
  EXPECT_TRUE(dialogs.WasAsked("Nel titolo questo carattere NON è consentito!"));
  // Sent as a real event to check that the box itself applies the rule, not just the method called
  // above.
  QKeyEvent slash(QEvent::KeyPress, Qt::Key_Slash, Qt::NoModifier, "/");
  QApplication::sendEvent(w->Titolo, &slash);
  EXPECT_TRUE(w->Titolo->text().isEmpty());
}

TEST_F(TitlesTest, EveryWayOfPastingFollowsTheTitleRule) {
  TForm_MultiTitolo* w = ShowTitleWindow(nullptr, AddAd("T"), "T");
  w->Titolo->setFocus();
  // Opens the box's own context menu and triggers its paste action. An ASSERT that fails in here
  // leaves only the lambda, not the test.
  auto context_menu_paste = [w] {
    QContextMenuEvent menu_event(QContextMenuEvent::Keyboard, QPoint(5, 5), w->Titolo->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(w->Titolo, &menu_event);
    auto* menu = w->Titolo->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QAction* paste = nullptr;
    // The '&' shortcut marks are removed first, and only the start is compared because a key hint
    // may follow the word.
    for (QAction* action : menu->actions())
      if (action->text().remove('&').startsWith("Paste")) paste = action;
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    menu->close();
    // The menu is a child of the box and this runs twice per test, so a leftover menu could be
    // found by the next findChild call.
    delete menu;
  };
  const struct {
    const char* name;
    std::function<void()> paste;
  } ways[] = {
      {"Ctrl+V", [w] { QTest::keyClick(w->Titolo, Qt::Key_V, Qt::ControlModifier); }},
      {"Shift+Insert", [w] { QTest::keyClick(w->Titolo, Qt::Key_Insert, Qt::ShiftModifier); }},
      {"context menu", context_menu_paste},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    // Resets the text and puts the cursor at its end, so every way of pasting starts from the same
    // state.
    w->Titolo->setText("Polo");
    w->Titolo->end(false);
    QApplication::clipboard()->setText("Golf/GTI");
    const size_t before = dialogs.Count();
    way.paste();
    // One refused character rejects the whole paste; "Golf" is not inserted without the slash.
    EXPECT_EQ(w->Titolo->text().toStdString(), "Polo");
    ASSERT_EQ(dialogs.Count(), before + 1);
    EXPECT_EQ(dialogs.Texts().back(), "Nel testo incollato ci sono caratteri NON consentiti!");
    // Allowed text is pasted as usual.
    QApplication::clipboard()->setText(" GTI");
    way.paste();
    EXPECT_EQ(w->Titolo->text().toStdString(), "Polo GTI");
    // Still one more than at the start: the allowed paste showed no message.
    EXPECT_EQ(dialogs.Count(), before + 1);
  }
}

// A listed title may hold signs that cannot be typed here (the generator copies the editor's
// title): only what enters is checked, never what the box already holds.
TEST_F(TitlesTest, AListedTitleWithRefusedSignsCanBeEdited) {
  const std::string ad = AddAd("Titolo");
  Database->Execute("INSERT INTO table_multititolo (idannuncio, titolo) VALUES (?, ?)",
                    {ad, "Golf 1.6 TDI 3/5 porte ÀÙ"});
  TForm_MultiTitolo* w = ShowTitleWindow(nullptr, ad, "Titolo");
  QTreeWidgetItem* row = w->ListaTitoli->topLevelItem(0);
  QTest::mouseClick(w->ListaTitoli->viewport(), Qt::LeftButton, {}, w->ListaTitoli->visualItemRect(row).center());
  ASSERT_EQ(w->Titolo->text().toStdString(), "Golf 1.6 TDI 3/5 porte ÀÙ");
  w->Titolo->setFocus();
  w->Titolo->end(false);
  QTest::keyClicks(w->Titolo, " ok");
  // Typing and deleting both have to work although the box already holds a slash, which could not
  // be typed. " ok" loses its last letter and leaves " o".
  QTest::keyClick(w->Titolo, Qt::Key_Backspace);
  EXPECT_EQ(w->Titolo->text().toStdString(), "Golf 1.6 TDI 3/5 porte ÀÙ o");
  EXPECT_EQ(dialogs.Count(), 0u);

  // Pasting is still checked, on what is pasted only.
  QApplication::clipboard()->setText("k!");
  // Only "k!" is checked here, not the resulting text with its slash, so the paste goes through
  // and completes "ok!".
  QTest::keyClick(w->Titolo, Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(w->Titolo->text().toStdString(), "Golf 1.6 TDI 3/5 porte ÀÙ ok!");
  EXPECT_EQ(dialogs.Count(), 0u);
  QApplication::clipboard()->setText(" A/B");
  QTest::keyClick(w->Titolo, Qt::Key_Insert, Qt::ShiftModifier);
  // The slash is now in the pasted part, so the text stays as it was and the first message of this
  // test appears.
  EXPECT_EQ(w->Titolo->text().toStdString(), "Golf 1.6 TDI 3/5 porte ÀÙ ok!");
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Nel testo incollato ci sono caratteri NON consentiti!"});

  // Undoing a deletion brings back what the box held.
  w->Titolo->setSelection(13, 3);
  // The selection starts at 13, just after "Golf 1.6 TDI ", and covers the three characters "3/5",
  // which leaves two spaces side by side.
  QTest::keyClick(w->Titolo, Qt::Key_Delete);
  ASSERT_EQ(w->Titolo->text().toStdString(), "Golf 1.6 TDI  porte ÀÙ ok!");
  // Undo puts a slash back into the box, yet it must not be treated as new input: the dialog count
  // stays at 1, from the refused paste.
  QTest::keyClick(w->Titolo, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(w->Titolo->text().toStdString(), "Golf 1.6 TDI 3/5 porte ÀÙ ok!");
  EXPECT_EQ(dialogs.Count(), 1u);

  QTest::mouseClick(w->BtAggiungi, Qt::LeftButton);
  // Saving accepts the old signs as well; the title is stored with its slash.
  EXPECT_EQ(Database->Query("SELECT titolo FROM table_multititolo").Scalar(), "Golf 1.6 TDI 3/5 porte ÀÙ ok!");
}

// A title generated from a longer editor title is shown whole, so an edit keeps all of it.
TEST_F(TitlesTest, AListedTitleLongerThanTheBoxIsShownAndSavedWhole) {
  const std::string ad = AddAd("Titolo");
  const std::string listed = "Fiat Panda 1.2 Easy rossa unico proprietario tagliandi ok";  // 57 characters
  Database->Execute("INSERT INTO table_multititolo (idannuncio, titolo) VALUES (?, ?)", {ad, listed});
  TForm_MultiTitolo* w = ShowTitleWindow(nullptr, ad, "Titolo");
  QTreeWidgetItem* row = w->ListaTitoli->topLevelItem(0);
  QTest::mouseClick(w->ListaTitoli->viewport(), Qt::LeftButton, {}, w->ListaTitoli->visualItemRect(row).center());
  // If the box cut the text to a maximum length, the save below would silently shorten the stored
  // title.
  ASSERT_EQ(w->Titolo->text().toStdString(), listed);
  w->Titolo->end(false);
  // The two backspaces remove "ok" and "OK" replaces it, so the length stays at 57 and a lost
  // ending would show up in the stored title.
  QTest::keyClick(w->Titolo, Qt::Key_Backspace);
  QTest::keyClick(w->Titolo, Qt::Key_Backspace);
  QTest::keyClicks(w->Titolo, "OK");
  QTest::mouseClick(w->BtAggiungi, Qt::LeftButton);
  EXPECT_EQ(Database->Query("SELECT titolo FROM table_multititolo").Scalar(),
            "Fiat Panda 1.2 Easy rossa unico proprietario tagliandi OK");
}

// A button of the title window with nothing to work on says why.
TEST_F(TitlesTest, ButtonsWithNothingToWorkOnSaySo) {
  // Three words on purpose: the generator needs more words than the three it keeps fixed, so the
  // last case below is refused.
  const std::string ad = AddAd("Tre parole sole");
  TForm_MultiTitolo* w = ShowTitleWindow(nullptr, ad, "Tre parole sole");
  // The order matters. The first case needs a window where no title has been started; the second
  // presses the new title button, after which an empty save gets a different message.
  const struct {
    const char* name;
    std::function<void()> prepare;
    QPushButton* button;
    const char* message;
  } cases[] = {
      {"salva senza titolo scelto", [] {}, w->BtAggiungi,
       "Premi \"Nuovo titolo\" oppure scegli un titolo dalla lista prima di salvarlo."},
      {"salva un titolo vuoto", [w] { QTest::mouseClick(w->BtNuovo, Qt::LeftButton); }, w->BtAggiungi,
       "Scrivi il titolo da salvare."},
      {"elimina senza selezione", [] {}, w->BtElimina, "Seleziona prima i titoli da eliminare."},
      {"genera da un titolo corto", [] {}, w->BtGeneraTitoli,
       "Il titolo principale non ha più di 3 parole: diminuisci le parole iniziali da mantenere fisse o allunga il "
       "titolo."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const size_t before = dialogs.Count();
    QTest::mouseClick(c.button, Qt::LeftButton);
    ASSERT_EQ(dialogs.Count(), before + 1);
    EXPECT_EQ(dialogs.Texts().back(), c.message);
  }
  // None of the refused actions may have written a row.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_multititolo"), 0);
}

// The entered text is what remains of the new text once the start and end it shares with the old
// one are taken away. For "a/c" to "a/xc" the shared parts are "a/" and "c", so "x" is left and
// the old slash is not reported.
TEST(EnteredTextTest, IsWhatAnEditPutIn) {
  const struct {
    const char* before;
    const char* after;
    const char* entered;
  } cases[] = {{"", "abc", "abc"},     {"ab", "abc", "c"},      {"ac", "abc", "b"},  {"abc", "ac", ""},
               {"a/c", "a/xc", "x"},  {"aaa", "aaaa", "a"},    {"abc", "aXc", "X"}, {"abc", "", ""},
               {"/b", "x/b", "x"}};
  // Shared start and end must not overlap: "aaa" to "aaaa" gives one "a". A pure deletion such as
  // "abc" to "ac" enters nothing, and a replacement gives only the new letter, "X".
  for (const auto& c : cases)
    EXPECT_EQ(EnteredText(QString::fromUtf8(c.before), QString::fromUtf8(c.after)).toStdString(), c.entered)
        << c.before << " -> " << c.after;
}
