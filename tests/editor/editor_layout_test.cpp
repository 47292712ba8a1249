// The editor's layout: every shown field can be reached at the default size and at a small one,
// and the size the user gives the window is kept for the next editor.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCalendarWidget>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>

#include <functional>
#include <set>

#include "core/ini_file.h"
#include "core/settings_values.h"
#include "editor_test_support.h"

namespace {

// The casts also match derived classes, so a QCheckBox counts through QAbstractButton. Plain
// containers such as pages, group boxes and scroll areas give false, which lets the walks below
// tell a control from what holds it.
bool IsField(const QWidget* w) {
  return qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLabel*>(w) ||
         qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
         qobject_cast<const QCalendarWidget*>(w);
}

// The shown controls under root a user works with, without the parts inside them (the edit box
// of a combo, the arrows of a tab bar).
std::vector<QWidget*> ShownFields(QWidget* root) {
  // Relies on isVisible, which is false for anything inside a hidden parent. The page must
  // therefore be the open one, or the result is empty and the checks over it pass without testing
  // anything.
  std::vector<QWidget*> fields;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!IsField(w) || !w->isVisible()) continue;
    bool inner = false;
    // Climbs from the parent up to root, root excluded. The edit box of an editable combo is
    // dropped because the combo above it is itself a field.
    for (QWidget* up = w->parentWidget(); up && up != root; up = up->parentWidget())
      if (IsField(up) || qobject_cast<QTabBar*>(up)) inner = true;
    if (!inner) fields.push_back(w);
  }
  return fields;
}

// Gives the nearest enclosing scroll area, or null when the widget is not inside one.
QScrollArea* ScrollAreaOf(QWidget* w) {
  for (QWidget* up = w->parentWidget(); up; up = up->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(up)) return area;
  return nullptr;
}

// Falls back from object name to shown text to class name, so that a failure message can still
// point at a control that was given no name.
std::string Name(const QWidget* w) {
  const QString name = w->objectName();
  if (!name.isEmpty()) return name.toStdString();
  if (auto* label = qobject_cast<const QLabel*>(w)) return "label \"" + label->text().toStdString() + "\"";
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return "button \"" + button->text().toStdString() + "\"";
  return w->metaObject()->className();
}

// Scrolls the page's scroll area to each shown field, and checks that
// it then lies whole inside every container up to the scrolled widget and inside the visible
// area (a field larger than that area fills it), and that no two fields overlap.
void ExpectEveryFieldReachable(QWidget* page, const std::vector<QWidget*>& required) {
  const std::vector<QWidget*> fields = ShownFields(page);
  for (QWidget* w : required) {
    ASSERT_NE(w, nullptr);
    // Guards against a field that is hidden: it would be absent from the list and escape the
    // checks below.
    EXPECT_NE(std::find(fields.begin(), fields.end(), w), fields.end()) << Name(w) << " is not shown";
  }
  for (QWidget* w : fields) {
    SCOPED_TRACE(Name(w));
    EXPECT_GT(w->width(), 0);
    EXPECT_GT(w->height(), 0);
    QScrollArea* area = ScrollAreaOf(w);
    // The content widget inside the scroll area, or the page itself when nothing scrolls.
    QWidget* scrolled = area ? area->widget() : page;
    for (QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
      // The field's rectangle in the coordinates of the container being checked, so it can be
      // compared with that container's own rect.
      const QRect inside(w->mapTo(up, QPoint(0, 0)), w->size());
      EXPECT_TRUE(up->rect().contains(inside)) << "cut by " << Name(up) << ": " << inside.x() << "," << inside.y()
                                               << " " << inside.width() << "x" << inside.height() << " in "
                                               << up->width() << "x" << up->height();
      // Stops after the scrolled widget. Beyond it the viewport is allowed to cut the field,
      // because scrolling can bring it back.
      if (up == scrolled) break;
    }
    if (!area) continue;
    // Scrolled as far as the bars go toward the field's top-left corner.
    const QPoint corner = w->mapTo(scrolled, QPoint(0, 0));
    // setValue limits the value to the bar's range, so a field near the end is scrolled as far as
    // possible and need not reach the top-left corner.
    area->horizontalScrollBar()->setValue(corner.x());
    area->verticalScrollBar()->setValue(corner.y());
    const QRect view = area->viewport()->rect();
    // The part of the field that lies inside the viewport after scrolling.
    const QRect shown = QRect(w->mapTo(area->viewport(), QPoint(0, 0)), w->size()) & view;
    // In a viewport 500 wide, a field of 200 must show all 200 and one of 600 must fill the 500.
    EXPECT_EQ(shown.width(), std::min(w->width(), view.width()));
    EXPECT_EQ(shown.height(), std::min(w->height(), view.height()));
  }
  // Checks each pair once. Both rectangles are taken in page coordinates at the same scroll
  // position, and fields that merely touch at an edge do not intersect.
  for (size_t i = 0; i < fields.size(); ++i)
    for (size_t j = i + 1; j < fields.size(); ++j) {
      const QRect a(fields[i]->mapTo(page, QPoint(0, 0)), fields[i]->size());
      const QRect b(fields[j]->mapTo(page, QPoint(0, 0)), fields[j]->size());
      EXPECT_FALSE(a.intersects(b)) << Name(fields[i]) << " overlaps " << Name(fields[j]);
    }
}

// Chooses an entry as a user would. setCurrentIndex alone does not emit activated, which Qt keeps
// for user choices, so the signal is sent by hand. An unknown text gives index -1 and fails here
// instead of clearing the box.
void Activate(QComboBox* box, const std::string& text) {
  const int index = box->findText(QString::fromStdString(text));
  ASSERT_GE(index, 0) << text;
  box->setCurrentIndex(index);
  emit box->activated(index);
}

// One state of one tab page. prepare brings the page into that state after it has been opened;
// required is a function because the widgets it names belong to an editor that is created later,
// one per case.
struct PageCase {
  const char* name;
  int page;
  std::function<void(TForm_NuovoArticolo*)> prepare;
  std::function<std::vector<QWidget*>(TForm_NuovoArticolo*)> required;
};

// Page 3 appears several times because its content depends on the chosen category. The required
// lists are samples that must be visible, while the layout checks cover whatever else the page
// shows.
std::vector<PageCase> PageCases() {
  using E = TForm_NuovoArticolo;
  return {
      {"description", 0, [](E*) {},
       [](E* e) { return std::vector<QWidget*>{e->ID_ADS, e->Oggetto, e->Descrizione, e->Prezzo, e->Locked,
                                               e->Label_Creazione}; }},
      {"car", 3, [](E* e) { Activate(e->Categoria, "2 - Auto"); },
       [](E* e) {
         return std::vector<QWidget*>{e->Subito_Regione, e->Subito_Citta, e->Subito_Provincia,
                                      e->Subito_extra_telefono, e->Label_ImpostaLocalita, e->Categoria,
                                      e->Auto_Porte, e->Auto_Colore, e->Auto_cv, e->Auto_Kw, e->BtRecuperaDati,
                                      e->BtMostraOptionals};
       }},
      {"car rental", 3,
       [](E* e) {
         // The category comes first: it brings up the car panel, whose second tab (index 1) is
         // then clicked.
         Activate(e->Categoria, "2 - Auto");
         QTest::mouseClick(e->PanelAutoPages->tabBar(), Qt::LeftButton, {},
                           e->PanelAutoPages->tabBar()->tabRect(1).center());
       },
       [](E* e) { return std::vector<QWidget*>{e->Auto_Noleggio, e->Rent_AccontoText}; }},
      {"flat", 3, [](E* e) { Activate(e->Categoria, "7 - Appartamenti"); },
       [](E* e) {
         std::vector<QWidget*> required{e->Subito_Citta, e->Subito_extra_telefono, e->Appartamenti_Vendesi,
                                        e->Appartamenti_Piano, e->Appartamenti_ClasseEnergetica};
         // Takes the whole groups of boxes, so a box added to a group is required without a change
         // here.
         for (QCheckBox* box : e->AppartamentiBoxes.parking) required.push_back(box);
         for (QCheckBox* box : e->AppartamentiBoxes.features) required.push_back(box);
         return required;
       }},
      {"holiday home", 3, [](E* e) { Activate(e->Categoria, "33 - Case vacanza"); },
       [](E* e) { return std::vector<QWidget*>{e->CaseVacanza_CIN, e->CaseVacanzaBoxes.features.back()}; }},
      {"photos", 1, [](E*) {},
       [](E* e) {
         // Names the first and the last of the 30 slots, with the last one's buttons, which are
         // likely to be lost first if the slots do not fit.
         return std::vector<QWidget*>{e->RotateLeft, e->ImageSpecchio, e->BtClearAllFoto, e->BtRaccolta,
                                      e->BtImportaDaCell, e->Foto[0], e->Foto[29], e->Elimina[29],
                                      e->Modifica[29], e->Ruota[29]};
       }},
      {"map", 2, [](E* e) { QTest::mouseClick(e->MappaSi, Qt::LeftButton, {}, QPoint(6, e->MappaSi->height() / 2)); },
       [](E* e) { return std::vector<QWidget*>{e->BtMostra, e->Indirizzo, e->BtCercaIndirizzo}; }},
      {"warehouse", 4, [](E*) {}, [](E* e) { return std::vector<QWidget*>{e->Reparto, e->CodiceABarre}; }},
      {"tags", 5, [](E*) {}, [](E* e) { return std::vector<QWidget*>{e->Tag, e->LabelTAGAll}; }},
      {"shipping", 6, [](E*) {},
       [](E* e) {
         return std::vector<QWidget*>{e->Spedizione_Disponibile, e->Spedizione_TuttoSubitoMaxi, e->Shipping_UPS,
                                      e->Spedizione_PersonaleCosto, e->LabelSpedizione};
       }},
      {"other portals", 7, [](E*) {}, [](E* e) { return std::vector<QWidget*>{e->BtRiattivaAnnuncioIdealista}; }},
      {"notes", 8, [](E* e) { QTest::mouseClick(e->BtScegliData, Qt::LeftButton); },
       [](E* e) { return std::vector<QWidget*>{e->Note, e->DataVendita, e->BtClearData, e->Calendario}; }},
  };
}

// Opens real editors, resizes them and measures the result. The size is kept in the settings file
// when an editor is closed or saved, and the next editor starts from it, so how a test gets rid of
// an editor matters: close() can change what the next one sees, while a plain delete is used where
// nothing should be kept.
class EditorLayoutTest : public EditorTest {
 protected:
  // Opens the page as a user does, by its tab.
  static void OpenPage(TForm_NuovoArticolo* e, int page) {
    QTabBar* tabs = e->PageControl1->tabBar();
    e->PageControl1->setCurrentIndex(page);  // brings a tab scrolled out of the bar into it
    // The index is already set, so the click mainly proves that the tab lies where tabRect says
    // and that no other tab is hit.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
    Flush();
    ASSERT_EQ(e->PageControl1->currentIndex(), page);
  }

  // The size a window of size s gets on this screen: frame included, within the available area.
  static QSize OnScreen(QSize s, const QWidget* window) {
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    return s.boundedTo(QGuiApplication::primaryScreen()->availableGeometry().size() - frame);
  }

  // Takes strings so that a test can also store values that are not numbers. It must run before
  // the editor that should read them is opened.
  static void WriteStoredSize(const std::string& width, const std::string& height) {
    IniFile ini(SettingsFilePath());
    ini.WriteString("NuovoArticolo", "larghezza", width);
    ini.WriteString("NuovoArticolo", "altezza", height);
    ASSERT_TRUE(ini.Save());
  }
};

}  // namespace

TEST_F(EditorLayoutTest, EveryShownFieldIsReachableAtTheDefaultSizeAndASmallOne) {
  for (const QSize size : {QSize(879, 616), QSize(560, 400)}) {
    for (const PageCase& c : PageCases()) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size.width()) + "x" +
                   std::to_string(size.height()));
      // A new editor per case keeps the category and tab chosen by one case out of the next.
      TForm_NuovoArticolo* e = OpenNewAdEditor();
      Flush();
      EXPECT_EQ(e->size(), OnScreen(QSize(879, 616), e));  // the design size, nothing stored yet
      e->resize(size);
      OpenPage(e, c.page);
      c.prepare(e);
      Flush();
      // The size must still be the requested one after the page is filled: content that does not
      // fit has to scroll, not push the window larger.
      EXPECT_EQ(e->size(), size);
      ExpectEveryFieldReachable(e->PageControl1->widget(c.page), c.required(e));
      // Deleted without close(), so that 560x400 is not kept and the next editor opens at the
      // design size again.
      delete e;
    }
  }
}

// Goes through all categories in a single editor, so a panel left visible from the previous
// category would show up as an overlap.
TEST_F(EditorLayoutTest, EveryDetailPanelFitsItsPage) {
  TForm_NuovoArticolo* e = OpenNewAdEditor();
  OpenPage(e, 3);
  for (int i = 0; i < e->Categoria->count(); ++i) {
    const std::string entry = e->Categoria->itemText(i).toStdString();
    // Headings in the list are not categories and have no panel to check.
    if (IsCategoryHeading(entry)) continue;
    SCOPED_TRACE(entry);
    Activate(e->Categoria, entry);
    Flush();
    ASSERT_NE(e->VisiblePanel(), nullptr);
    ExpectEveryFieldReachable(e->PageControl1->widget(3), {e->Subito_extra_telefono, e->Categoria});
  }
}

TEST_F(EditorLayoutTest, TheShownPanelSitsBelowTheLocationRows) {
  TForm_NuovoArticolo* e = OpenNewAdEditor();
  OpenPage(e, 3);
  Activate(e->Categoria, "2 - Auto");
  Flush();
  const QWidget* area = e->PanelAuto->parentWidget();
  const QRect panel = e->PanelAuto->geometry();
  EXPECT_EQ(panel.topLeft(), QPoint(136, 136));
  // The lower edge of Categoria is mapped into the panel's parent, since the two may have
  // different parents. It must not lie below the panel's top at 136.
  EXPECT_GE(panel.top(), e->Categoria->mapTo(area, QPoint(0, e->Categoria->height())).y());
  // QRect::right() is left + width - 1 on both sides of the comparison. In an area 700 wide the
  // panel ends at 699 - 8 = 691, which makes it 691 - 136 + 1 = 556 wide.
  EXPECT_EQ(panel.right(), area->rect().right() - 8);  // as wide as the page lets it
  EXPECT_GE(area->height(), panel.bottom());            // the page scrolls to its bottom
}

TEST_F(EditorLayoutTest, TheSizeGivenToAnEditorIsKeptForTheNextOne) {
  // next is the size the following editor should open at, and close_accepted tells whether the
  // question on closing is answered with Yes.
  struct Case {
    const char* name;
    std::function<void(TForm_NuovoArticolo*)> change;
    bool close_accepted;
    QSize next;
  };
  const Case cases[] = {
      {"resized", [](TForm_NuovoArticolo* e) { e->resize(760, 540); }, true, QSize(760, 540)},
      {"close refused", [](TForm_NuovoArticolo* e) { e->resize(700, 500); }, false, QSize(879, 616)},
      {"untouched", [](TForm_NuovoArticolo*) {}, true, QSize(879, 616)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the stored size, otherwise the 760x540 kept by the first case would be what the later
    // ones start from.
    WriteStoredSize("879", "616");
    TForm_NuovoArticolo* e = OpenNewAdEditor();
    Flush();
    c.change(e);
    Flush();
    // Queued before close(), which asks its question while it runs. On No, close() returns false
    // and the window stays open.
    dialogs.PushAnswer(c.close_accepted ? platform::Answer::Yes : platform::Answer::No);
    EXPECT_EQ(e->close(), c.close_accepted);
    Flush();
    // A refused editor is still alive and has to be removed by hand. The 700x500 it was given must
    // not be kept, so the next one opens at 879x616.
    if (!c.close_accepted) delete e;
    TForm_NuovoArticolo* next = OpenNewAdEditor();
    Flush();
    EXPECT_EQ(next->size(), OnScreen(c.next, next));
    dialogs.PushAnswer(platform::Answer::Yes);
    EXPECT_TRUE(next->close());
    Flush();
  }
}

TEST_F(EditorLayoutTest, AnEditedAdOpensAtTheSizeTheLastEditorWasSavedAt) {
  TForm_NuovoArticolo* e = NewFilledEditor();
  SetCategory(e, "28 - Altri");
  Flush();
  e->resize(720, 480);
  Flush();
  // Here the size is kept by saving, without a call to close(). The dialog texts are printed on
  // failure because they tell why the save was refused.
  ASSERT_TRUE(Save(e)) << ::testing::PrintToString(dialogs.Texts());  // the save closes the window
  const std::string id = LastAdId();
  // Opens the stored ad instead of a new one, to show that both ways of opening an editor use the
  // same kept size.
  TForm_NuovoArticolo* opened = OpenAdEditor(id);
  Flush();
  EXPECT_EQ(opened->windowTitle(), "Modifica annuncio");
  EXPECT_EQ(opened->size(), QSize(720, 480));
}

TEST_F(EditorLayoutTest, AMaximisedEditorOpensTheNextOneMaximised) {
  TForm_NuovoArticolo* e = OpenNewAdEditor();
  Flush();
  // Adds the flag to the current state, so other state bits survive.
  e->setWindowState(e->windowState() | Qt::WindowMaximized);
  Flush();
  // Without this check a platform that ignores the request would make the later expectation fail
  // for the wrong reason.
  ASSERT_TRUE(e->isMaximized());
  dialogs.PushAnswer(platform::Answer::Yes);  // close without saving
  ASSERT_TRUE(e->close());
  Flush();
  TForm_NuovoArticolo* next = OpenNewAdEditor();
  Flush();
  EXPECT_TRUE(next->isMaximized());
  // The way back: once this editor is closed in its normal state, the kept maximised flag has to
  // be gone for the next one.
  next->setWindowState(Qt::WindowNoState);
  Flush();
  dialogs.PushAnswer(platform::Answer::Yes);
  ASSERT_TRUE(next->close());
  Flush();
  EXPECT_FALSE(OpenNewAdEditor()->isMaximized());
}

TEST_F(EditorLayoutTest, AStoredSizeThatIsNoSizeOrLargerThanTheScreenIsNotUsedAsIs) {
  // The available area of the screen, frame not yet taken off; the expectation below subtracts it.
  const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
  struct Case {
    const char* width;
    const char* height;
    QSize expected;
  };
  // Unusable values give the design size. Otherwise width and height are limited separately:
  // 600x40000 keeps its width and loses height alone.
  const Case cases[] = {
      {"abc", "-5", QSize(879, 616)},
      {"0", "", QSize(879, 616)},
      {"50000", "40000", room},
      {"600", "40000", QSize(600, room.height())},
      {"300", "200", QSize(560, 400)},  // below the window's minimum
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.width) + "x" + c.height);
    WriteStoredSize(c.width, c.height);
    TForm_NuovoArticolo* e = OpenNewAdEditor();
    Flush();
    // Frame included, the window never runs past the screen.
    const QSize frame = e->frameGeometry().size() - e->geometry().size();
    // The minimum is applied last, so it wins over the screen limit. In a room of 1000x700 with no
    // frame, the 50000x40000 case gives 1000x700 and 600x40000 gives 600x700.
    EXPECT_EQ(e->size(), c.expected.boundedTo(room - frame).expandedTo(e->minimumSize()));
    delete e;
  }
}

TEST_F(EditorLayoutTest, ThePhotoSlotsKeepTheirSizeAndFlowWithTheWidth) {
  TForm_NuovoArticolo* e = OpenNewAdEditor();
  Flush();
  e->resize(560, 400);
  OpenPage(e, 1);
  Flush();
  auto* scroll = e->PageControl1->widget(1)->findChild<QScrollArea*>("FotoScroll");
  ASSERT_NE(scroll, nullptr);
  EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());  // cut off no more: it scrolls
  // Counts the distinct left edges of the widgets that hold the slots. Slots in the same column
  // share an x, so the number of different values is the number of columns.
  auto columns = [&] {
    std::set<int> lefts;
    for (PhotoSlot* slot : e->Foto) lefts.insert(slot->parentWidget()->x());
    return lefts.size();
  };
  // Measured at 560 wide, before the window is enlarged, as the figure the wide layout has to
  // beat.
  const size_t narrow = columns();
  // Enlarged: every slot keeps its size, and more of them stand in a row.
  e->resize(1400, 900);
  Flush();
  for (PhotoSlot* slot : e->Foto) {
    SCOPED_TRACE(slot->objectName().toStdString());
    EXPECT_TRUE(slot->isVisible());
    EXPECT_EQ(slot->size(), QSize(90, 90));
  }
  EXPECT_GT(columns(), narrow);
  // The casts give the braced list a single element type, which the loop needs to deduce it.
  for (QWidget* button : {static_cast<QWidget*>(e->BtRaccolta), static_cast<QWidget*>(e->BtImportaDaCell),
                          static_cast<QWidget*>(e->Elimina[29])}) {
    EXPECT_TRUE(button->isVisible());
    EXPECT_LE(button->height(), 30);  // no giant buttons
  }
  ExpectEveryFieldReachable(e->PageControl1->widget(1), {e->BtRaccolta, e->Foto[29]});
  // Shrunk again, nothing below the minimum is kept for the next editor.
  e->resize(100, 100);
  Flush();
  // Qt does not let resize go below the minimum, so asking for 100x100 gives 560x400, and that is
  // the size the close then keeps.
  EXPECT_EQ(e->size(), QSize(560, 400));
  dialogs.PushAnswer(platform::Answer::Yes);
  ASSERT_TRUE(e->close());
  Flush();
  TForm_NuovoArticolo* next = OpenNewAdEditor();
  Flush();
  EXPECT_EQ(next->size(), QSize(560, 400));
  delete next;
}
