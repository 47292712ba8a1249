// Field aids of the editor: key filters, counters, clean-up, calendar, location cascade, hidden
// controls and border preview.
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <memory>

#include "core/encoding.h"
#include "editor/editor_aids.h"
#include "editor/editor_set_for_all.h"
#include "editor/editor_widgets.h"
#include "editor/form_modifica_immagine.h"
#include "editor/form_multititolo.h"
#include "editor_test_support.h"
#include "options/form_opzioni.h"

namespace {

// Each test starts with an editor for a new, unsaved ad in e. Tests that need a stored ad insert
// its row first and open a second editor on it by id.
class AidsFieldsTest : public EditorTest {
 protected:
  TForm_NuovoArticolo* e = nullptr;
  void SetUp() override { e = OpenNewAdEditor(); }

};

// The filter's answer for a key; the field's text tells whether it went in.
struct KeyCase {
  // text is the UTF-8 form of one character, which may take several bytes, hence a string and not
  // a char.
  const char* text;
  bool accepted;
};

}  // namespace

TEST_F(AidsFieldsTest, TitleAcceptsItsCharacterSetAndRefusesOthersWithTheMessage) {
  const KeyCase cases[] = {{"a", true}, {"Z", true}, {"7", true}, {" ", true}, {"à", true}, {"ù", true},
                           {"°", true}, {"ª", true}, {"\"", true}, {"@", true}, {"é", false}, {"€", false},
                           {"~", false}, {"ç", false}};
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.text);
    e->Oggetto->clear();
    const size_t asked = dialogs.Count();
    // The key code is 0 and only the text is set, so the filter has to judge the character itself.
    // sendEvent delivers at once, and the result can be read on the next line.
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8(c.text));
    QCoreApplication::sendEvent(e->Oggetto, &key);
    // The field was emptied before the key, so it equals the character only if the key went in.
    EXPECT_EQ(e->Oggetto->text() == QString::fromUtf8(c.text), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(dialogs.Count(), asked);
    } else {
      // A refusal shows one message per key; the ASSERT also protects the back() calls below from
      // an empty list.
      ASSERT_EQ(dialogs.Count(), asked + 1);
      EXPECT_EQ(dialogs.Asked().back().caption, "Errore di protezione");
      EXPECT_EQ(dialogs.Asked().back().text, "Nel titolo questo carattere NON è consentito!");
    }
  }
}

TEST_F(AidsFieldsTest, PasteIntoTheTitleIsRefusedAsAWholeWhenOneCharacterIsNotAllowed) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  ASSERT_NE(clipboard, nullptr);
  e->Oggetto->setText("Base ");
  clipboard->setText(QString::fromUtf8("Perché no"));
  // Character 22 is the control character that Ctrl+V carries as its text. The filter has to treat
  // it as a paste and not as a forbidden character.
  QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QString(QChar(22)));
  QCoreApplication::sendEvent(e->Oggetto, &paste);
  // One "é" is enough to drop the whole paste: not even "Perch" is added.
  EXPECT_EQ(e->Oggetto->text(), "Base ");
  ASSERT_EQ(dialogs.Count(), 1u);
  EXPECT_EQ(dialogs.Asked()[0].text, "Nel testo incollato ci sono caratteri NON consentiti!");
  EXPECT_EQ(dialogs.Asked()[0].caption, "Errore di protezione");
  EXPECT_EQ(dialogs.Asked()[0].icon, platform::Icon::Warning);

  clipboard->setText(QString::fromUtf8("Fiat Panda 1.2 (2019) - più"));
  QKeyEvent again(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QString(QChar(22)));
  QCoreApplication::sendEvent(e->Oggetto, &again);
  // setText left the caret at the end, so the accepted text is appended to "Base ".
  EXPECT_EQ(e->Oggetto->text(), QString::fromUtf8("Base Fiat Panda 1.2 (2019) - più"));
  EXPECT_EQ(dialogs.Count(), 1u);
}

// The right-click menu's Paste keeps the same rule as Ctrl+V.
TEST_F(AidsFieldsTest, TheRightClickPasteIntoTheTitleKeepsItsRule) {
  e->Oggetto->setText("Base ");
  e->Oggetto->setCursorPosition(5);
  struct Case {
    const char* clip;
    const char* after;
    bool refused;
  };
  // The order matters: the refused paste leaves "Base " and the caret at 5, which is where the
  // second case starts.
  const Case cases[] = {{"Prezzo 100\u20ac", "Base ", true}, {"Fiat Panda", "Base Fiat Panda", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    QGuiApplication::clipboard()->setText(QString::fromUtf8(c.clip));
    const size_t asked = dialogs.Count();
    // The seller right-clicks the title and picks Paste in the menu that opens.
    bool picked = false;
    // Queued before the signal is emitted, because picked is checked straight after the emit: the
    // timer has to fire while the handler still has the menu open.
    QTimer::singleShot(0, [&] {
      // The active popup is taken first; a visible top-level menu is the fallback when the
      // platform reports none.
      QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      for (QWidget* w : QApplication::topLevelWidgets())
        if (!menu && w->isVisible()) menu = qobject_cast<QMenu*>(w);
      if (menu == nullptr) return;
      for (QAction* action : menu->actions()) {
        // The "&" of the shortcut letter is removed before comparing, and startsWith ignores a key
        // name that may follow the word. Both languages are accepted because the text depends on
        // the loaded translation.
        const QString text = action->text().remove('&');
        if (text.startsWith("Paste") || text.startsWith("Incolla")) {
          picked = true;
          action->trigger();
        }
      }
      // Closed even when no item matched, so that the menu doesn't stay open and a failure shows
      // as picked being false.
      menu->close();
    });
    emit e->Oggetto->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(picked);
    Flush();
    EXPECT_EQ(e->Oggetto->text().toStdString(), c.after);
    EXPECT_EQ(dialogs.Count(), asked + (c.refused ? 1 : 0));
    if (c.refused) EXPECT_EQ(dialogs.Texts().back(), "Nel testo incollato ci sono caratteri NON consentiti!");
  }
}

TEST_F(AidsFieldsTest, EditingShortcutsAreNotCharactersInTheFilteredFields) {
  QGuiApplication::clipboard()->setText("vecchio");
  // Digits are valid in both fields, so any message in this loop could only come from a shortcut
  // taken for a character.
  for (QLineEdit* field : {e->Oggetto, e->Prezzo}) {
    SCOPED_TRACE(field->objectName().toStdString());
    field->setFocus();
    QTest::keyClicks(field, "123");
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);  // select all
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);  // copy
    // The clipboard held "vecchio" before, so "123" proves that the copy took place.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "123");
    QTest::keyClicks(field, "9");                           // replaces the selection
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);  // undo
    EXPECT_EQ(field->text(), "123");
    // End drops any selection left by the undo; otherwise the paste would replace "123" instead of
    // following it.
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);  // paste the copied digits
    EXPECT_EQ(field->text(), "123123");
    EXPECT_EQ(dialogs.Count(), 0u) << ::testing::PrintToString(dialogs.Texts());
  }
  // A paste into the price follows the price's own rule.
  QGuiApplication::clipboard()->setText("12a");
  e->Prezzo->setText("5");
  QTest::keyClick(e->Prezzo, Qt::Key_V, Qt::ControlModifier);
  // "12a" is refused whole, as in the title, but with the price's own message.
  EXPECT_EQ(e->Prezzo->text(), "5");
  ASSERT_EQ(dialogs.Count(), 1u);
  EXPECT_EQ(dialogs.Texts()[0], "Solo caratteri numerici!");
}

// Fifty is still within the count and 51 is over it. The counter only warns: the 51 characters
// stay in the field.
TEST_F(AidsFieldsTest, TitleCounterTurnsRedAboveFiftyCharacters) {
  e->Oggetto->setText(QString(51, 'x'));
  EXPECT_EQ(e->RimanentiOggetto->text(), "Caratteri utilizzati : 51/50");
  EXPECT_EQ(e->RimanentiOggetto->palette().color(QPalette::WindowText), QColor(Qt::red));
  e->Oggetto->setText(QString(50, 'x'));
  EXPECT_EQ(e->RimanentiOggetto->text(), "Caratteri utilizzati : 50/50");
  EXPECT_EQ(e->RimanentiOggetto->palette().color(QPalette::WindowText), QColor(Qt::white));
}

TEST_F(AidsFieldsTest, DescriptionCounterShowsLengthAndCaretLine) {
  e->Descrizione->setPlainText("prima\nseconda\nterza");
  QTextCursor cursor = e->Descrizione->textCursor();
  cursor.setPosition(8);
  e->Descrizione->setTextCursor(cursor);
  EXPECT_EQ(e->RimanentiTesto->text(), "Caratteri utilizzati : 19/2000 [2]");
}

TEST_F(AidsFieldsTest, DescriptionCleanUpAsksAndTrimsLinesAndCollapsesBlanks) {
  const QString messy = "  Auto   in ottimo   stato  \n\t tagliandata \nfine";
  e->Descrizione->setPlainText(messy);
  // Answers are queued before the click that asks. With No the text must stay exactly as it was,
  // blanks included.
  dialogs.PushAnswer(platform::Answer::No);
  emit e->RimanentiTesto->clicked();
  EXPECT_EQ(e->Descrizione->toPlainText(), messy);
  ASSERT_EQ(dialogs.Count(), 1u);
  EXPECT_EQ(dialogs.Asked()[0].text, "Correggere eventuali anomalie sul testo per recuperare caratteri?");
  EXPECT_EQ(dialogs.Asked()[0].buttons, platform::Buttons::YesNo);
  dialogs.PushAnswer(platform::Answer::Yes);
  emit e->RimanentiTesto->clicked();
  // Runs of blanks become one and both ends of each line are trimmed, the tab too, but the line
  // breaks stay.
  EXPECT_EQ(e->Descrizione->toPlainText(), "Auto in ottimo stato\ntagliandata\nfine");
}

TEST_F(AidsFieldsTest, NumericFieldsFilterTheirKeys) {
  struct Case {
    QLineEdit* field;
    const char* key;
    bool accepted;
    bool message;
  };
  // Acceptance and message are separate because the fields differ: the price takes a minus, the
  // shipping cost refuses it with a message, and horsepower and kilowatt refuse without one. Enter
  // in the price is no character and brings no message.
  const Case cases[] = {
      {e->Prezzo, "5", true, false},  {e->Prezzo, "-", true, false},  {e->Prezzo, "a", false, true},
      {e->Prezzo, ",", false, true},  {e->Prezzo, "\r", false, false},
      {e->Spedizione_PersonaleCosto, "9", true, false}, {e->Spedizione_PersonaleCosto, "-", false, true},
      {e->Auto_cv, "4", true, false}, {e->Auto_cv, "x", false, false}, {e->Auto_Kw, "-", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field->objectName().toStdString() + " " + c.key);
    c.field->clear();
    const size_t asked = dialogs.Count();
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8(c.key));
    QCoreApplication::sendEvent(c.field, &key);
    // For Enter only the absence of a message is of interest, so the text is not compared.
    if (c.key[0] != '\r') {
      EXPECT_EQ(c.field->text() == QString::fromUtf8(c.key), c.accepted);
    }
    ASSERT_EQ(dialogs.Count(), asked + (c.message ? 1 : 0));
    if (c.message) {
      EXPECT_EQ(dialogs.Asked().back().text, "Solo caratteri numerici!");
      EXPECT_EQ(dialogs.Asked().back().caption, "Attenzione!");
    }
  }
}

TEST_F(AidsFieldsTest, HorsepowerConvertsToKilowatt) {
  // 150 metric horsepower are about 110.3 kW, given as the whole number 110. Text that is no
  // number counts as 0, while an empty text stays empty.
  EXPECT_EQ(HorsepowerToKw("150"), "110");
  EXPECT_EQ(HorsepowerToKw("0"), "0");
  EXPECT_EQ(HorsepowerToKw("abc"), "0");
  EXPECT_EQ(HorsepowerToKw(""), "");
  e->Auto_Kw->setText("77");
  e->Auto_cv->clear();
  emit e->Label90->clicked();
  // With no horsepower there is nothing to convert, and a kilowatt value typed by hand is kept.
  EXPECT_EQ(e->Auto_Kw->text(), "77");
  e->Auto_cv->setText("150");
  emit e->Label90->clicked();
  EXPECT_EQ(e->Auto_Kw->text(), "110");
}

TEST_F(AidsFieldsTest, CalendarWritesTheSoldDateAndClearHidesIt) {
  EXPECT_TRUE(e->Calendario->isHidden());
  e->BtScegliData->click();
  EXPECT_FALSE(e->Calendario->isHidden());
  e->Calendario->setSelectedDate(QDate(2024, 5, 3));
  // setSelectedDate doesn't emit clicked, so the signal the editor reacts to is sent by hand.
  emit e->Calendario->clicked(QDate(2024, 5, 3));
  EXPECT_EQ(e->DataVendita->text(), "03/05/2024");
  e->BtClearData->click();
  // Clearing does two things: it empties the date and puts away the calendar.
  EXPECT_EQ(e->DataVendita->text(), "");
  EXPECT_TRUE(e->Calendario->isHidden());
}

TEST_F(AidsFieldsTest, RegionFillsProvincesAndProvinceFillsTowns) {
  ConverterDatabase->Execute(
      "CREATE TABLE table_region (id INTEGER PRIMARY KEY, regionecode, regione, provinciacode, provincia, cittacode, "
      "citta)");
  // The table has one row per town, so region and province repeat. Lombardia has three rows but
  // only two provinces, and the list must show each of them once.
  for (const SqlParams& row : std::vector<SqlParams>{{"4", "Lombardia", "015", "Milano", "015146", "Milano"},
                                                     {"4", "Lombardia", "015", "Milano", "015002", "Abbiategrasso"},
                                                     {"4", "Lombardia", "016", "Bergamo", "016024", "Bergamo"},
                                                     {"5", "Veneto", "027", "Venezia", "027042", "Venezia"}})
    ConverterDatabase->Execute(
        "INSERT INTO table_region (regionecode, regione, provinciacode, provincia, cittacode, citta) VALUES "
        "(?,?,?,?,?,?)",
        row);
  Choose(e->Subito_Regione, "4 - Lombardia");
  // activated is what a user's choice sends; changing the index from code does not, so it is
  // emitted here.
  emit e->Subito_Regione->activated(e->Subito_Regione->currentIndex());
  // Mind the names: Subito_Citta holds the provinces and Subito_Provincia the towns.
  ASSERT_EQ(e->Subito_Citta->count(), 2);
  EXPECT_EQ(e->Subito_Citta->itemText(0), "015 - Milano");
  EXPECT_EQ(e->Subito_Citta->itemText(1), "016 - Bergamo");
  EXPECT_TRUE(e->Subito_Citta->isEnabled());
  // The towns stay empty and disabled until a province is chosen, even though the region is known.
  EXPECT_EQ(e->Subito_Provincia->count(), 0);
  EXPECT_FALSE(e->Subito_Provincia->isEnabled());
  e->Subito_Citta->setCurrentIndex(0);
  emit e->Subito_Citta->activated(0);
  ASSERT_EQ(e->Subito_Provincia->count(), 2);
  // Abbiategrasso comes first although it was inserted after Milano: the list is sorted, not in
  // row order.
  EXPECT_EQ(e->Subito_Provincia->itemText(0), "015002 - Abbiategrasso");
  EXPECT_TRUE(e->Subito_Provincia->isEnabled());
}

TEST_F(AidsFieldsTest, ANewAdStartsWithTheAccountsLocationAndTownsAreFoundByName) {
  ConverterDatabase->Execute(
      "CREATE TABLE table_region (id INTEGER PRIMARY KEY, regionecode, regione, provinciacode, provincia, cittacode, "
      "citta)");
  for (const SqlParams& row : std::vector<SqlParams>{{"4", "Lombardia", "015", "Milano", "015146", "Milano"},
                                                     {"4", "Lombardia", "015", "Milano", "015002", "Abbiategrasso"},
                                                     {"4", "Lombardia", "016", "Bergamo", "016024", "Bergamo"}})
    ConverterDatabase->Execute(
        "INSERT INTO table_region (regionecode, regione, provinciacode, provincia, cittacode, citta) VALUES "
        "(?,?,?,?,?,?)",
        row);
  TForm_Opzioni options;
  // Adds the entry when the list lacks it, so that findText can't give -1 and leave nothing
  // selected.
  auto pick = [](QComboBox* list, const char* text) {
    if (list->findText(text) < 0) list->addItem(text);
    list->setCurrentIndex(list->findText(text));
  };
  pick(options.Subito_Regione, "4 - Lombardia");
  pick(options.Subito_Citta, "015 - Milano");
  pick(options.Subito_Provincia, "015146 - Milano");

  // A second editor is needed: e was opened in SetUp, before the location was set in the options.
  TForm_NuovoArticolo* fresh = OpenNewAdEditor();
  EXPECT_EQ(fresh->Subito_Regione->currentText(), "4 - Lombardia");
  EXPECT_TRUE(fresh->Subito_Citta->isEnabled());
  EXPECT_EQ(fresh->Subito_Citta->count(), 2);  // the region's provinces, not only the chosen one
  EXPECT_EQ(fresh->Subito_Citta->currentText(), "015 - Milano");
  EXPECT_TRUE(fresh->Subito_Provincia->isEnabled());
  EXPECT_EQ(fresh->Subito_Provincia->count(), 2);
  EXPECT_EQ(fresh->Subito_Provincia->currentText(), "015146 - Milano");

  // Typing names, as a user does in the lists.
  fresh->Subito_Provincia->setFocus();
  // The name is found without regard to case and behind the code: "abbia" matches "015002 -
  // Abbiategrasso", which begins with a digit.
  QTest::keyClicks(fresh->Subito_Provincia, "abbia");
  EXPECT_EQ(fresh->Subito_Provincia->currentText(), "015002 - Abbiategrasso");
  // With the list open too: typing "Milano" picks Milano, not the entry shown.
  fresh->Subito_Provincia->showPopup();
  QAbstractItemView* open = fresh->Subito_Provincia->view();
  ASSERT_TRUE(open->isVisible());
  // With the list open the keys go to its view, not to the box, so the search by name has to work
  // there separately.
  QTest::keyClicks(open, "Milano");
  QTest::keyClick(open, Qt::Key_Return);
  EXPECT_EQ(fresh->Subito_Provincia->currentText(), "015146 - Milano");
  QTest::keyClicks(fresh->Subito_Citta, "Berg");
  EXPECT_EQ(fresh->Subito_Citta->currentText(), "016 - Bergamo");
  ASSERT_EQ(fresh->Subito_Provincia->count(), 1);  // choosing by name fills the towns as a click does
  EXPECT_EQ(fresh->Subito_Provincia->itemText(0), "016024 - Bergamo");
  EXPECT_EQ(dialogs.Count(), 0u);
}

TEST_F(AidsFieldsTest, HiddenControlsAppearOnDoubleClicks) {
  // isHidden reads the control's own flag, whatever the state of the window around it.
  EXPECT_TRUE(e->BtSetAll->isHidden());
  ASSERT_NE(e->Label51, nullptr);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  QCoreApplication::sendEvent(e->Label51, &dbl);
  EXPECT_FALSE(e->BtSetAll->isHidden());
  // Hidden first, so that the check below proves the double click brought it back.
  e->ID_ADS->hide();
  QMouseEvent bottom(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
  QCoreApplication::sendEvent(e->PanelBottom, &bottom);
  EXPECT_FALSE(e->ID_ADS->isHidden());
}

TEST_F(AidsFieldsTest, AlternativeTitlesNeedASavedAd) {
  // click() does nothing on a disabled button, so it is enabled to reach the check in its handler.
  e->BtAddTitle->setEnabled(true);
  e->BtAddTitle->click();
  ASSERT_EQ(dialogs.Count(), 1u);
  EXPECT_EQ(dialogs.Asked()[0].text, "Per aggiungere nuovi titoli devi prima salvare questo annuncio!");
  EXPECT_EQ(dialogs.Asked()[0].caption, "Errore di protezione");
  EXPECT_TRUE(OpenTitleWindows.empty());

  Database->Execute("INSERT INTO table_annunci (id, titolo) VALUES (9, 'Fiat Panda')");
  TForm_NuovoArticolo* saved = OpenAdEditor("9");
  saved->BtAddTitle->setEnabled(true);
  saved->BtAddTitle->click();
  saved->BtAddTitle->click();
  // The second click opens no second window for the same ad.
  ASSERT_EQ(OpenTitleWindows.size(), 1u);
  EXPECT_EQ(OpenTitleWindows[0]->AdId(), "9");
  EXPECT_EQ(OpenTitleWindows[0]->windowTitle(), "Multi Titolo - Fiat Panda");
  EXPECT_EQ(dialogs.Count(), 1u);
}

TEST_F(AidsFieldsTest, BorderPreviewShowsTheFirstPhotoFramedWithinItsBox) {
  Database->Execute("INSERT INTO table_annunci (id, titolo) VALUES (7, 'x')");
  TForm_NuovoArticolo* saved = OpenAdEditor("7");
  // Slot 10 is inserted first and would also come first if slots were compared as text. Only
  // numeric order puts the green photo of slot 2 ahead.
  for (const auto& [index, colour] : std::vector<std::pair<std::string, QColor>>{{"10", Qt::blue}, {"2", Qt::green}})
    Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES ('7', ?, ?, '')",
                      {Base64EncodeString(MakeJpeg(800, 400, colour)), index});
  saved->SpessoreBordo->setValue(20);
  saved->BorderColour = Qt::red;
  saved->MostraAnteprimaBordo("7");
  ASSERT_FALSE(saved->PanelAnteprimaBordo->isHidden());
  const QImage shown = saved->ImageAnteprimaBordo->pixmap().toImage();
  // 800 x 400 fits 260 wide: 260 x 130; the photo of slot 2 comes first.
  EXPECT_EQ(shown.size(), QSize(260, 130));
  // The centre must show the photo and the point one pixel from the left the border. The limits
  // are loose because JPEG and scaling shift the colours a little.
  const QColor centre = shown.pixelColor(130, 65), edge = shown.pixelColor(1, 65);
  EXPECT_GT(centre.green(), 200);
  EXPECT_LT(centre.blue(), 60);
  EXPECT_GT(edge.red(), 200);
  EXPECT_LT(edge.green(), 60);
  saved->CloseImageNote->click();
  EXPECT_TRUE(saved->PanelAnteprimaBordo->isHidden());
}

// "Mostra anteprima" says why it has nothing to show.
TEST_F(AidsFieldsTest, BorderPreviewWithoutASavedPhotoSaysWhy) {
  emit e->BtMostraAnteprima->clicked();
  // The whole list is compared, so this message must also be the only one.
  EXPECT_EQ(dialogs.Texts(),
            std::vector<std::string>{"Salva prima l'annuncio per vedere l'anteprima del bordo sulla sua foto principale."});
  Database->Execute("INSERT INTO table_annunci (id, titolo) VALUES (7, 'x')");
  TForm_NuovoArticolo* saved = OpenAdEditor("7");
  QTest::mouseClick(saved->BtMostraAnteprima, Qt::LeftButton);
  // A saved ad without photos gets a reason of its own, different from that of an unsaved ad.
  EXPECT_EQ(dialogs.Texts().back(), "L'annuncio non ha foto su cui mostrare il bordo.");
  EXPECT_TRUE(saved->PanelAnteprimaBordo->isHidden());
}

TEST_F(AidsFieldsTest, BorderColourPanelOpensTheColourChoiceAndThePreviewFollows) {
  Database->Execute("INSERT INTO table_annunci (id, titolo) VALUES (7, 'x')");
  TForm_NuovoArticolo* saved = OpenAdEditor("7");
  Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES ('7', ?, '1', '')",
                    {Base64EncodeString(MakeJpeg(800, 400, Qt::green))});
  std::vector<QColor> offered;
  QColor answer;
  // Takes the place of the colour dialog. While answer is invalid it acts as a cancelled dialog,
  // so the first click below changes nothing. It returns true only after filling chosen.
  SetColourChooser([&](const QColor& current, QColor& chosen) {
    offered.push_back(current);
    if (!answer.isValid()) return false;  // the dialog cancelled
    chosen = answer;
    return true;
  });
  saved->SpessoreBordo->setValue(20);
  QTest::mouseClick(saved->PanelColorBordo, Qt::LeftButton);
  ASSERT_EQ(offered.size(), 1u);
  // The choice starts from the current colour, red in a newly opened editor.
  EXPECT_EQ(offered[0], QColor(Qt::red));
  EXPECT_EQ(saved->BorderColour, QColor(Qt::red));
  // A cancelled choice doesn't open the preview either.
  EXPECT_TRUE(saved->PanelAnteprimaBordo->isHidden());

  answer = QColor(0x12, 0x34, 0xff);
  QTest::mouseClick(saved->PanelColorBordo, Qt::LeftButton);
  EXPECT_EQ(saved->BorderColour, answer);
  EXPECT_TRUE(saved->PanelColorBordo->styleSheet().contains(answer.name()));
  ASSERT_FALSE(saved->PanelAnteprimaBordo->isHidden());
  // The new colour has full blue and little green (0x34 = 52), while the photo is pure green. Low
  // green at the edge therefore means that the border, not the photo, is there.
  const QColor edge = saved->ImageAnteprimaBordo->pixmap().toImage().pixelColor(1, 65);
  EXPECT_GT(edge.blue(), 200);
  EXPECT_LT(edge.green(), 90);

  // A new ad has no preview: the colour is taken all the same.
  answer = QColor(Qt::yellow);
  QTest::mouseClick(e->PanelColorBordo, Qt::LeftButton);
  EXPECT_EQ(e->BorderColour, QColor(Qt::yellow));
  EXPECT_TRUE(e->PanelAnteprimaBordo->isHidden());
  // The chooser refers to offered and answer, which end with this test, so it must not stay
  // installed.
  SetColourChooser({});
}

TEST(AidsHelpers, ScaledGeometryRoundsToWholePixels) {
  EXPECT_EQ(ScaledGeometry(QRect(42, 68, 90, 90), 0.5), QRect(21, 34, 45, 45));
  // Halves go up: 1.5, 2.5, 3.5 and 4.5 become 2, 3, 4 and 5. Rounding to the even number would
  // give 2 and 4 for the second and fourth.
  EXPECT_EQ(ScaledGeometry(QRect(3, 5, 7, 9), 0.5), QRect(2, 3, 4, 5));
  // An empty line between paragraphs survives the clean-up; only blanks within and around lines
  // are reduced.
  EXPECT_EQ(CleanDescriptionText(" a  b \n\n  c"), "a b\n\nc");
}

// A barcode scanner ends its code with Enter: the field keeps the code and nothing is pressed.
TEST_F(AidsFieldsTest, EnterInTheBarcodeFieldAddsNothingAndPressesNoButton) {
  e->show();
  // The page is brought forward before setFocus, because a field on a page that isn't shown can't
  // receive the keys.
  e->PageControl1->setCurrentIndex(4);
  e->CodiceABarre->setFocus();
  QTest::keyClicks(e->CodiceABarre, "8001234567890");
  QTest::keyClick(e->CodiceABarre, Qt::Key_Return);
  // Return is the main key and Enter the keypad one; Qt gives them different codes, so both are
  // tried.
  QTest::keyClick(e->CodiceABarre, Qt::Key_Enter);
  Flush();
  EXPECT_EQ(e->CodiceABarre->text().toStdString(), "8001234567890");
  EXPECT_EQ(dialogs.Count(), 0u);
  EXPECT_TRUE(e->isVisible());
  EXPECT_TRUE(e->BtSalvataggio->isEnabled());
  EXPECT_EQ(e->BtSalvataggio->text().toStdString(), "Salva annuncio");
  // No row was stored, and the window is still open with its save button ready: Enter neither
  // saved nor closed.
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_annunci").Scalar(), "0");
}

// The description takes at most 10000 characters from the user; nothing already in it is lost.
TEST_F(AidsFieldsTest, TheDescriptionLimitDropsOnlyWhatIsTypedPastIt) {
  // Different letters before and after the caret show which side loses text if the limit cuts in
  // the wrong place.
  const QString start = QString(4990, 'a') + QString(5005, 'z');  // 9995 characters
  e->Descrizione->setPlainText(start);
  e->Descrizione->setFocus();
  QTextCursor caret = e->Descrizione->textCursor();
  caret.setPosition(4990);
  e->Descrizione->setTextCursor(caret);
  QTest::keyClicks(e->Descrizione, "0123456789");
  // 10000 - 9995 leaves room for five characters, so "01234" goes in and "56789" is dropped. The
  // text behind the caret isn't pushed out, and the caret stops at 4990 + 5.
  EXPECT_EQ(e->Descrizione->toPlainText(), QString(4990, 'a') + "01234" + QString(5005, 'z'));
  EXPECT_EQ(e->Descrizione->textCursor().position(), 4995);
  // Full: a paste adds nothing and keeps the text.
  QApplication::clipboard()->setText("incollato");
  QTest::keyClick(e->Descrizione, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(e->Descrizione->toPlainText().size(), 10000);
  EXPECT_TRUE(e->Descrizione->toPlainText().endsWith(QString(5005, 'z')));
  EXPECT_FALSE(e->Descrizione->toPlainText().contains("inc"));
  // Deleting and typing again works as usual.
  QTest::keyClick(e->Descrizione, Qt::Key_Backspace);
  QTest::keyClicks(e->Descrizione, "XY");
  // Backspace removes the "4" and leaves room for one character: X is taken and Y dropped.
  EXPECT_EQ(e->Descrizione->toPlainText(), QString(4990, 'a') + "0123X" + QString(5005, 'z'));
}

// Texts stored longer than the boxes take from the user (an import, a portal) are loaded and
// saved whole.
TEST_F(AidsFieldsTest, LongerStoredTextsAreLoadedAndSavedWhole) {
  // 12005 characters, beyond the 10000 the box takes from the user. The different ending would
  // reveal a text cut short.
  const std::string text = std::string(12000, 'd') + " fine";
  const std::string title = "Titolo " + std::string(140, 't');
  const std::string rif = std::string(300, 'R');
  const std::string barcode = "8001234567890123";
  Database->Execute(
      "INSERT INTO table_annunci (id, titolo, testo, rif, type, regione, citta, provincia, prezzo, datavendita) "
      "VALUES (7, ?, ?, ?, '28 - Altri', '4 - Lombardia', '015 - Milano', '015146 - Milano', '10', '')",
      {title, text, rif});
  // The barcode is kept in the stock table, in a row tied to the ad by idannuncio, so it is read
  // and checked apart from the other fields.
  Database->Execute("INSERT INTO table_magazzino (idannuncio, reparto, scaffale, posto, quantita, codiceabarre) "
                    "VALUES ('7', '', '', '', '1', ?)",
                    {barcode});
  TForm_NuovoArticolo* saved = OpenAdEditor("7");
  EXPECT_EQ(saved->Descrizione->toPlainText().toStdString(), text);
  EXPECT_EQ(saved->Oggetto->text().toStdString(), title);
  EXPECT_EQ(saved->Rif->text().toStdString(), rif);
  EXPECT_EQ(saved->CodiceABarre->text().toStdString(), barcode);
  // The user adds nothing past the stored length.
  saved->Descrizione->moveCursor(QTextCursor::End);
  QTest::keyClicks(saved->Descrizione, "!");
  saved->Oggetto->end(false);
  QTest::keyClicks(saved->Oggetto, "!");
  // The stored length, not the usual limit, is the ceiling here: the "!" is refused and nothing is
  // cut back.
  EXPECT_EQ(saved->Descrizione->toPlainText().toStdString(), text);
  EXPECT_EQ(saved->Oggetto->text().toStdString(), title);
  // Must be queued before Save, which asks about the long title while it runs.
  dialogs.PushAnswer(platform::Answer::Yes);  // the long-title question
  ASSERT_TRUE(Save(saved));
  ResultTable row = Database->Query("SELECT titolo, testo, rif FROM table_annunci WHERE id = 7");
  // Compared with the full values inserted above, so neither loading nor saving may shorten a
  // field.
  EXPECT_EQ(row.Field(0, "titolo"), title);
  EXPECT_EQ(row.Field(0, "testo"), text);
  EXPECT_EQ(row.Field(0, "rif"), rif);
  EXPECT_EQ(Database->Query("SELECT codiceabarre FROM table_magazzino WHERE idannuncio = '7'").Scalar(), barcode);
}

// Once a stored long title is brought within the limit, the limit holds again.
TEST_F(AidsFieldsTest, ATitleShortenedBelowTheLimitKeepsTheLimit) {
  // The 130 characters are over the limit passed as the last argument, and the field has to make
  // room for them.
  editor_ui::SetStoredText(e->Oggetto, QString(130, 'x'), kTitleMaxLength);
  e->Oggetto->end(false);
  for (int i = 0; i < 3; ++i) QTest::keyClick(e->Oggetto, Qt::Key_Backspace);
  // Three characters fewer leave 127, below the limit, and the field returns to its normal maximum
  // by itself.
  EXPECT_EQ(e->Oggetto->maxLength(), kTitleMaxLength);
  QTest::keyClicks(e->Oggetto, "abc");
  // Only one place is free at 127, so "a" is taken and "bc" refused.
  EXPECT_EQ(e->Oggetto->text(), QString(127, 'x') + "a");
}
