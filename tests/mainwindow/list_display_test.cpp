/*
 * Drives the main window's ad list through its handlers and through simulated keys and clicks,
 * then checks rows, ticks, menus, dialogs and drawn pictures. A typical test inserts ads and
 * portal statuses, calls Load so that the list shows them, acts on the form and reads the widgets
 * back. Delete commands end in a recording connector, and questions are answered from a queue that
 * must be filled before the action that asks. Portal, icon size, thumbnail size and photo viewer
 * factory are shared state outside the form, so tests that change the last three put them back.
 */
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTest>

#include "startup/self_update.h"
#include "main_window_fixture.h"
#include "platform/not_available.h"

namespace {

// Texts come back in display order, top row first, so a sort can be checked by comparing the whole
// vector.
std::vector<std::string> Column(QTreeWidget* list, int column) {
  std::vector<std::string> texts;
  for (int i = 0; i < list->topLevelItemCount(); ++i) texts.push_back(list->topLevelItem(i)->text(column).toStdString());
  return texts;
}

// Returns row positions in ascending order, not ad ids. The tick lives in column 0, and no ticks
// give an empty vector.
std::vector<int> CheckedRows(QTreeWidget* list) {
  std::vector<int> rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->checkState(0) == Qt::Checked) rows.push_back(i);
  return rows;
}

// A connector for the eBay tag that records the delete requests it gets.
struct RecordingConnector {
  std::vector<DeleteRequest> deletes;
  // The callback keeps a pointer to this object, so the recorder must stay alive as long as the
  // registered connector can be called. The tag decides which portal's deletes are recorded.
  void Register(const std::string& tag) {
    PortalConnector c;
    c.PortalTag = tag;
    c.PublishClasses = {"TPubblicaAnnuncioTest"};
    c.DeleteSelected = [this](const DeleteRequest& r) { deletes.push_back(r); };
    // ASSERT_TRUE returns only from Register: a refused registration marks the test as failed, but
    // the test body goes on.
    ASSERT_TRUE(RegisterPortalConnector(c));
  }
};

}  // namespace

class ListDisplayTest : public MainWindowTest {
 protected:
  // n ads with titles "Ad 0".. and the given prices, pages in row order.
  void Fill(int n, const std::vector<std::string>& prices = {}) {
    // One transaction covers all inserts, which avoids a commit per ad. Ads beyond the end of the
    // price list get an empty price, and calling Fill again adds to the ads already there, with
    // pages starting from 0 again.
    RunInTransaction(*Database, [&] {
      for (int i = 0; i < n; ++i)
        Database->Execute("INSERT INTO table_annunci (titolo, prezzo, pagina, datavendita, testo) VALUES (?, ?, ?, '', 't')",
                          {"Ad " + std::to_string(i), i < static_cast<int>(prices.size()) ? prices[i] : "", i});
    });
    Load();
  }
};

TEST_F(ListDisplayTest, PriceSortAscendingThenDescending) {
  Fill(4, {"1.500", "200", "100 - 150", ""});
  form->ListaColumnClick(2);
  // Prices are compared by their leading whole number: "1.500" counts as 1, "100 - 150" as 100 and
  // "200" as 200, with the empty price before them all. That gives Ad 3, Ad 0, Ad 2, Ad 1.
  EXPECT_EQ(Column(form->Lista, 0), (std::vector<std::string>{"Ad 3", "Ad 0", "Ad 2", "Ad 1"}));
  // A second click on the same header reverses the direction.
  form->ListaColumnClick(2);
  EXPECT_EQ(Column(form->Lista, 0), (std::vector<std::string>{"Ad 1", "Ad 2", "Ad 0", "Ad 3"}));
}

TEST_F(ListDisplayTest, PageSortPutsDashesFirst) {
  const std::string a = AddAd({{"titolo", "A"}});
  const std::string b = AddAd({{"titolo", "B"}});
  const std::string c = AddAd({{"titolo", "C"}});
  const std::string d = AddAd({{"titolo", "D"}});
  AddStatus("table_marketplace_annunci", a, "Attivo 01/01/2024", "1");
  AddStatus("table_marketplace_annunci", b, "Attivo 01/01/2024", "0");
  SelectPortal("marketplace");
  Load();
  // Marketplace shows Si/No (both 1); other portals show numbers and "-".
  SelectPortal("tessivarno");
  AddStatus("table_tessivarno_annunci", a, "Attivo 01/01/2024", "3");
  AddStatus("table_tessivarno_annunci", b, "Attivo 01/01/2024", "2");
  AddStatus("table_tessivarno_annunci", c, "Pronto per la pubblicazione", "");
  AddStatus("table_tessivarno_annunci", d, "Attivo 01/01/2024", "10");
  Load();
  form->ListaColumnClick(5);
  // The order is numeric: as text, "10" would come before "2". The ad that is only ready for
  // publication has no page and shows "-", which sorts as 0.
  EXPECT_EQ(Column(form->Lista, 5), (std::vector<std::string>{"-", "2", "3", "10"}));
}

TEST_F(ListDisplayTest, SelectTheLastN) {
  Fill(30);
  // Asking for more rows than exist ticks them all, here 30 out of 30.
  form->SelezionaItem(50, 0);
  EXPECT_EQ(CheckedRows(form->Lista).size(), 30u);
  Fill(50);  // 80 rows now
  // Row 0 is ticked by hand to show that the command drops earlier ticks: of 80 rows the last 50
  // are 30 to 79, and row 0 must not be among them.
  form->Lista->topLevelItem(0)->setCheckState(0, Qt::Checked);
  form->SelezionaItem(50, 0);
  const auto rows = CheckedRows(form->Lista);
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows.front(), 30);
  EXPECT_EQ(rows.back(), 79);
  // From the selected row to the end.
  form->Lista->topLevelItem(70)->setSelected(true);
  form->Selezionadalbassofinoaquelloselezionato1Click();
  // Rows 70 to 79 make ten. The 50 ticks from before are gone, so this command also replaces the
  // ticks and doesn't add to them.
  EXPECT_EQ(CheckedRows(form->Lista).size(), 10u);
  form->ListaContextPopup();
  EXPECT_EQ(form->Selezionadalbassofinoaquelloselezionato1->text(), "Seleziona da questo fino all'ultimo (10 annunci)");
}

TEST_F(ListDisplayTest, FirstTabIconChecksAndUnchecks) {
  Fill(5);
  // The point lies on the icon of the first tab. With no row selected a click ticks the whole
  // list, and the next click clears it.
  form->PageMouseDown(15, 10);
  EXPECT_EQ(form->FirstTabIcon(), 1);
  EXPECT_EQ(CheckedRows(form->Lista).size(), 5u);
  form->PageMouseDown(15, 10);
  EXPECT_EQ(form->FirstTabIcon(), 0);
  EXPECT_TRUE(CheckedRows(form->Lista).empty());
  // With rows selected, the same click ticks only those rows.
  form->Lista->topLevelItem(1)->setSelected(true);
  form->Lista->topLevelItem(3)->setSelected(true);
  form->PageMouseDown(15, 10);
  EXPECT_EQ(CheckedRows(form->Lista), (std::vector<int>{1, 3}));
  // The icon still reads 1 because a click beside it changes nothing.
  form->PageMouseDown(40, 10);  // outside the icon
  EXPECT_EQ(form->FirstTabIcon(), 1);
}

TEST_F(ListDisplayTest, FindNextTitleWrapsOnce) {
  RunInTransaction(*Database, [&] {
    const char* titles[] = {"Golf", "Polo", "GOLF gti", "Panda", "golf cabrio", "Uno"};
    for (int i = 0; i < 6; ++i)
      Database->Execute("INSERT INTO table_annunci (titolo, pagina, datavendita, testo) VALUES (?, ?, '', 't')",
                        {titles[i], i});
  });
  Load();
  form->show();
  QTest::keyClicks(form->Filtra_Titolo, "golf");
  // Presses F3 and returns the index of the selected row, or -1 unless exactly one row is
  // selected.
  auto f3 = [&] {
    QTest::keyClick(form->Lista, Qt::Key_F3);
    const QList<QTreeWidgetItem*> selected = form->Lista->selectedItems();
    return selected.size() == 1 ? form->Lista->indexOfTopLevelItem(selected[0]) : -1;
  };
  // Each F3 goes to the next hit; after the last one it wraps once to the top.
  std::vector<int> hits;
  for (int i = 0; i < 5; ++i) hits.push_back(f3());
  // The search ignores case, so the hits are rows 0, 2 and 4. The fourth press wraps to 0 and the
  // fifth goes on to 2.
  EXPECT_EQ(hits, (std::vector<int>{0, 2, 4, 0, 2}));
  // After a click on a row the search starts below it.
  QTreeWidgetItem* panda = form->Lista->topLevelItem(3);
  // Clicks the middle of the cell in column 1 of row 3. The last hit was row 2, so the result
  // would also be 4 without the click.
  QTest::mouseClick(form->Lista->viewport(), Qt::LeftButton, {},
                    form->Lista->visualRect(form->Lista->indexFromItem(panda, 1)).center());
  EXPECT_EQ(f3(), 4);
  // Wrapping to the top shows no message, so the dialog checked below belongs to the search
  // without hits.
  EXPECT_EQ(dialogs->Count(), 0u);
  form->Filtra_Titolo->clear();
  QTest::keyClicks(form->Filtra_Titolo, "ferrari");
  EXPECT_EQ(f3(), -1);
  EXPECT_TRUE(dialogs->WasAsked("Non ci sono annunci con questo testo."));
}

TEST_F(ListDisplayTest, FunctionKeysRunTheirItems) {
  Fill(3);
  RecordingConnector connector;
  connector.Register("subito");
  // F2 works on ticked rows, so exactly this one must reach the connector, identified by its
  // position in the list.
  form->Lista->topLevelItem(1)->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(form->FormKeyDown(Qt::Key_F2, Qt::NoModifier));
  ASSERT_EQ(connector.deletes.size(), 1u);
  // A delete started from the keyboard is not silent, unlike the drop on EliminaArchivia tested
  // further down.
  EXPECT_FALSE(connector.deletes[0].Silent);
  ASSERT_EQ(connector.deletes[0].Items.size(), 1u);
  EXPECT_EQ(connector.deletes[0].Items[0].Row, 1);
  form->Eliminaannuncio1->setEnabled(false);
  form->FormKeyDown(Qt::Key_F2, Qt::NoModifier);  // a disabled item does nothing
  EXPECT_EQ(connector.deletes.size(), 1u);
  form->FormKeyDown(Qt::Key_F8, Qt::NoModifier);  // not on Subito
  EXPECT_EQ(dialogs->Count(), 0u);
  form->FormKeyDown(Qt::Key_F12, Qt::NoModifier);  // "Archivia come venduto" asks first
  EXPECT_GT(dialogs->Count(), 0u);
  EXPECT_FALSE(dialogs->WasAsked(platform::kNotAvailableText));
  // A key with no command returns false, which tells the caller that the key was not handled.
  EXPECT_FALSE(form->FormKeyDown(Qt::Key_F10, Qt::NoModifier));
}

TEST_F(ListDisplayTest, PortalSelectorKeepsOneItemAndReloads) {
  const std::string id = AddAd({{"titolo", "Ricambio"}});
  AddStatus("table_ebay_annunci", id, "Attivo 05/05/2024");
  Load();
  // The ad has a status on eBay only, so its status cell stays empty while another portal is
  // selected.
  EXPECT_EQ(RowOf(id)->text(4), "");
  form->Subitoit1Click(form->Ebay1);
  EXPECT_EQ(CurrentPortal, "ebay");
  int checked = 0;
  // Counts the ticked items over the whole group, so a second tick left on the previous portal
  // would show up as 2.
  for (QAction* item : form->PortalGroup->actions()) checked += item->isChecked() ? 1 : 0;
  EXPECT_EQ(checked, 1);
  EXPECT_TRUE(form->Ebay1->isChecked());
  // The row is looked up again after the switch, because a reload can replace the list items.
  ASSERT_NE(RowOf(id), nullptr);
  EXPECT_EQ(RowOf(id)->text(4), "Attivo 05/05/2024");
  EXPECT_EQ(RowOf(id)->text(5), "1");
  EXPECT_TRUE(form->Verificaletariffedipubblicazione1->isVisible());
  // This test never shows the form, so isVisible would be false for the label. isVisibleTo asks
  // whether it would appear once the form is shown.
  EXPECT_TRUE(form->findChild<QLabel*>("Portale_Ebay")->isVisibleTo(form.get()));
}

TEST_F(ListDisplayTest, DragStartsOnlyFromTheTitleColumn) {
  Fill(3, {"10", "20", "30"});
  form->show();
  QTreeWidgetItem* row = form->Lista->topLevelItem(1);
  const QRect title = form->Lista->visualItemRect(row);
  // A point five pixels inside the price column. It is taken from the header, so it stays right if
  // the columns in front change width.
  const int price_x = form->Lista->header()->sectionViewportPosition(2) + 5;
  EXPECT_FALSE(form->ListaStartDrag(price_x, title.center().y()));
  // The refused start also leaves the flag down; the start from the title column below raises it.
  EXPECT_FALSE(form->ListaDragAllowed);
  EXPECT_TRUE(form->ListaStartDrag(10, title.center().y()));
  EXPECT_TRUE(form->ListaDragAllowed);
  form->ListaDragOver();
  EXPECT_TRUE(form->PanelDrag->isVisible());
  EXPECT_TRUE(form->ImageAggiorna->isVisible());
  EXPECT_TRUE(form->ImageEliminaArchivia->isVisible());
  form->ListaEndDrag();
  EXPECT_FALSE(form->PanelDrag->isVisible());

  // The set of drop targets depends on the portal: eBay offers separate delete and archive
  // targets, and the update and combined ones are hidden.
  SelectPortal("ebay");
  form->ListaDragOver();
  EXPECT_TRUE(form->ImageDelete->isVisible());
  EXPECT_TRUE(form->ImageArchivia->isVisible());
  EXPECT_FALSE(form->ImageAggiorna->isVisible());
  EXPECT_FALSE(form->ImageAggiornaDettagli->isVisible());
  EXPECT_FALSE(form->ImageEliminaArchivia->isVisible());
  // The second argument says whether the drag comes from the list; anything else is refused even
  // over a visible target.
  EXPECT_FALSE(form->ImageDragOver(DropTarget::Delete, false));
}

TEST_F(ListDisplayTest, DropMarksSelectedAndCheckedRowsThenRunsTheCommand) {
  Fill(10);
  RecordingConnector connector;
  connector.Register("subito");
  form->Lista->topLevelItem(2)->setSelected(true);
  form->Lista->topLevelItem(5)->setSelected(true);
  form->Lista->topLevelItem(9)->setCheckState(0, Qt::Checked);
  // Selected rows are ticked before the command runs and existing ticks are kept, so 2 and 5 join
  // 9 and the request carries three items.
  form->ImageDragDrop(DropTarget::EliminaArchivia, true);
  EXPECT_EQ(CheckedRows(form->Lista), (std::vector<int>{2, 5, 9}));
  ASSERT_EQ(connector.deletes.size(), 1u);
  EXPECT_TRUE(connector.deletes[0].Silent);
  EXPECT_TRUE(connector.deletes[0].Archive);
  EXPECT_EQ(connector.deletes[0].Items.size(), 3u);

  // The plain delete target sends a request that is neither silent nor archiving, so the two flags
  // tell the drop targets apart.
  form->ImageDragDrop(DropTarget::Delete, true);
  ASSERT_EQ(connector.deletes.size(), 2u);
  EXPECT_FALSE(connector.deletes[1].Silent);
  EXPECT_FALSE(connector.deletes[1].Archive);

  form->ImageDragDrop(DropTarget::Archivia, false);  // not from the list: ignored
  // No dialog so far, so the count above zero after the next drop can only come from that drop.
  EXPECT_EQ(dialogs->Count(), 0u);
  form->ImageDragDrop(DropTarget::Archivia, true);   // "Archivia come venduto" asks first
  EXPECT_GT(dialogs->Count(), 0u);
  EXPECT_FALSE(dialogs->WasAsked(platform::kNotAvailableText));
}

TEST_F(ListDisplayTest, CookiesAreStoredOncePerPortal) {
  form->SalvaCookie(*Database, "a=1; domain=.subito.it", "subito");
  form->SalvaCookie(*Database, "a=2; domain=.subito.it", "subito");
  ResultTable rows = Database->Query("SELECT cookie, valuelist FROM table_cookie WHERE portale = ?", {"subito"});
  // The second save replaces the first for the same portal: one row remains and it holds the newer
  // value.
  ASSERT_EQ(rows.RowCount(), 1);
  EXPECT_EQ(rows.Field(0, "cookie"), "cookie");
  EXPECT_EQ(rows.Field(0, "valuelist"), "a=2; domain=.subito.it");
}

TEST_F(ListDisplayTest, PhotoViewerOpensOncePerAd) {
  const std::string with = AddAd({{"titolo", "Foto"}});
  const std::string without = AddAd({{"titolo", "Niente"}});
  AddPhoto(with, 1);
  AddPhoto(with, 2, Qt::green);
  int made = 0;
  std::vector<QImage> got;
  // Replaces the viewer window with a plain one and notes how often it is built and which photos
  // it receives.
  FotoViewerFactory = [&](const std::string&, const std::string&, const std::vector<QImage>& photos) -> QWidget* {
    ++made;
    got = photos;
    // The form is the parent, so Qt deletes this window together with the form.
    return new QWidget(form.get(), Qt::Window);
  };
  QWidget* first = form->MostraImmaginiAnnuncio(with, "Foto - 10 €");
  QWidget* second = form->MostraImmaginiAnnuncio(with, "Foto - 10 €");
  EXPECT_NE(first, nullptr);
  // Asking again for an ad whose viewer is open returns the existing window, so the factory runs
  // only once.
  EXPECT_EQ(first, second);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(form->MostraImmaginiAnnuncio(without, "Niente"), nullptr);
  // The factory refers to local variables of this test, so it must be dropped before they go out
  // of scope. The record of open viewers is emptied as well, so that no later lookup finds these
  // windows.
  FotoViewerFactory = nullptr;
  OpenPhotoViewers.clear();
}

TEST_F(ListDisplayTest, ThumbnailZone) {
  ListaSmallIcons = false;
  // The upper limit belongs to the zone and depends on the icon size: 70 is inside and 71 outside
  // with large icons, 32 inside and 33 outside with small ones.
  EXPECT_TRUE(form->InThumbnailZone(30));
  EXPECT_TRUE(form->InThumbnailZone(70));
  EXPECT_FALSE(form->InThumbnailZone(71));
  ListaSmallIcons = true;
  EXPECT_TRUE(form->InThumbnailZone(24));
  EXPECT_TRUE(form->InThumbnailZone(32));
  EXPECT_FALSE(form->InThumbnailZone(33));
  ListaSmallIcons = false;
}

TEST_F(ListDisplayTest, MatchingItemFollowsTheSelectedAd) {
  const std::string linked = AddAd({{"titolo", "Su Subito"}, {"idsubito", "123"}, {"pagina", "1"}});
  const std::string free = AddAd({{"titolo", "Solo qui"}, {"pagina", "2"}});
  Load();
  RowOf(linked)->setSelected(true);
  form->ListaSelectItem();
  // An ad that already has an idsubito can't be matched again, so the menu item is off. It comes
  // back for an ad without one.
  EXPECT_FALSE(form->Abbinaannuncio1->isEnabled());
  // Without this both rows would be selected, and the second check would no longer be about the
  // free ad alone.
  form->Lista->clearSelection();
  RowOf(free)->setSelected(true);
  form->ListaSelectItem();
  EXPECT_TRUE(form->Abbinaannuncio1->isEnabled());
}

TEST_F(ListDisplayTest, DrawnRowsGetTheirPicturesAndStatusBarAsksBeforeUpdating) {
  const std::string id = AddAd({{"titolo", "Foto"}});
  AddPhoto(id, 1);
  Load();
  form->show();
  // Grabbing the viewport makes the list paint its rows, which runs the drawing code even if no
  // window system paints the form.
  const QPixmap shot = form->Lista->viewport()->grab();
  EXPECT_FALSE(shot.isNull());
  form->StatusPanels[3]->setText("Nuova versione disponibile");
  // At the design width and at a narrow one, the panels are found where they are drawn.
  for (const int width : {1041, 900}) {
    SCOPED_TRACE(width);
    form->resize(width, 635);
    // The resize reaches the layout through events, so positions read before this call could be
    // the old ones.
    QCoreApplication::processEvents();
    EXPECT_LE(form->width(), width);
    // Click positions are taken from the panels as laid out, so the test follows them at both
    // widths instead of relying on fixed numbers.
    const int notice = form->StatusPanels[3]->geometry().left() + 20;
    const int keys = form->StatusPanels[2]->geometry().center().x();
    // The answer has to be queued before the click, since the question is asked during it. No
    // keeps the update from starting.
    dialogs->PushAnswer(platform::Answer::No);
    form->StatusBar1Click(notice);
    EXPECT_TRUE(dialogs->WasAsked(kUpdateQuestion));
    // The same panel opens the shortcut help and closes it again, so each pass ends with the help
    // hidden, ready for the next width.
    form->StatusBar1Click(keys);
    EXPECT_TRUE(form->PanelTastiRapidi->isVisible());
    form->StatusBar1Click(keys);
    EXPECT_FALSE(form->PanelTastiRapidi->isVisible());
  }
  // The new-version notice is not cut at the design width.
  form->resize(1041, 635);
  QCoreApplication::processEvents();
  form->StatusPanels[3]->setText("   --== Clicca qui per aggiornare! ==--");
  EXPECT_GE(form->StatusPanels[3]->width(), form->StatusPanels[3]->sizeHint().width());
}

TEST_F(ListDisplayTest, OperationsPanelAsksWhileOperationsAreOpen) {
  form->ShowListaOperazioni(true);
  EXPECT_TRUE(form->PanelOperazioni->isVisibleTo(form.get()));
  // An open status form in the operations list is what makes closing the panel ask first.
  auto* panel = new TForm_Status(form->MyListaOperazioni);
  AddStatusForm(panel);
  dialogs->PushAnswer(platform::Answer::No);
  // Answering No leaves the panel open; the second attempt, answered Yes, closes it.
  form->Image2Click();
  EXPECT_TRUE(dialogs->WasAsked("Sembrano esserci operazioni ancora in corso, chiudere ugualmente?"));
  EXPECT_TRUE(form->PanelOperazioni->isVisibleTo(form.get()));
  dialogs->PushAnswer(platform::Answer::Yes);
  form->Image2Click();
  EXPECT_FALSE(form->PanelOperazioni->isVisibleTo(form.get()));
  ChiudiFormOperazioni(panel);
}

namespace {

// The badge in the bottom-left quarter of a list picture: dark pixels of its background and
// light ones of its count and camera.
struct BadgeReading {
  int dark = 0;
  int light = 0;
  int height = 0;  // rows of the lower half that cross the badge
};

// Takes two readings. Dark (grey below 60) and light (grey above 200) pixels are counted in the
// left half of the bottom quarter: for a 64 pixel picture, columns 0 to 31 and rows 48 to 63. The
// height is measured over the whole lower half, so a badge taller than a quarter of the picture
// isn't cut short.
BadgeReading ReadBadge(const QImage& picture) {
  BadgeReading r;
  const int w = picture.width(), h = picture.height();
  for (int y = h * 3 / 4; y < h; ++y)
    for (int x = 0; x < w / 2; ++x) {
      const int grey = qGray(picture.pixel(x, y));
      if (grey < 60) ++r.dark;
      if (grey > 200) ++r.light;
    }
  for (int y = h - 1; y >= h / 2; --y) {
    int row_dark = 0;
    for (int x = 0; x < w / 2; ++x) row_dark += qGray(picture.pixel(x, y)) < 60;
    // A row counts only with at least three dark pixels, so one or two strays don't add to the
    // height.
    if (row_dark >= 3) ++r.height;
  }
  return r;
}

}  // namespace

TEST_F(MainWindowTest, PhotoCountBadgeIsReadableAtEveryThumbnailSize) {
  options->ShowPhotoNumber->setChecked(true);
  const std::string id = AddAd({{"titolo", "Tavolo"}, {"pagina", "1"}});
  // White photos have no dark pixels of their own, so any that are found come from the badge.
  for (int k = 1; k <= 3; ++k) AddPhoto(id, k, Qt::white);
  const int saved_size = ListaThumbnailSize;
  form->show();
  int previous_height = 0;
  for (int size : {64, 128}) {
    SCOPED_TRACE(size);
    ListaThumbnailSize = size;
    Load();
    QApplication::processEvents();
    // The row keeps the index of its picture in this item role, and the index is read again after
    // each Load.
    const QImage picture = form->ListThumbnail(RowOf(id)->data(0, Qt::UserRole + 1).toInt()).toImage();
    ASSERT_EQ(picture.width(), size);
    const BadgeReading badge = ReadBadge(picture);
    // A dark badge at least a ninth of the picture tall, with a light count on it.
    EXPECT_GE(badge.height, size / 9 + 1);
    EXPECT_GT(badge.height, previous_height);
    // The limits follow the size: more than 102 dark and 16 light pixels at 64, more than 409 and
    // 32 at 128.
    EXPECT_GT(badge.dark, size * size / 40);
    EXPECT_GT(badge.light, size / 4);
    previous_height = badge.height;
  }
  // Without the option the corner stays as the photo.
  options->ShowPhotoNumber->setChecked(false);
  Load();
  const QImage plain = form->ListThumbnail(RowOf(id)->data(0, Qt::UserRole + 1).toInt()).toImage();
  // The white photo shows through unchanged, so not a single dark pixel may remain.
  EXPECT_EQ(ReadBadge(plain).dark, 0);
  ListaThumbnailSize = saved_size;
}

TEST_F(MainWindowTest, GroupFilterIsLabelledWideEnoughAndFiltersWhenChosen) {
  const std::string name = "Magazzino Centrale Nord";
  Database->Execute("INSERT INTO table_gruppi (nome) VALUES (?)", {name});
  const std::string in_group = AddAd({{"titolo", "Sedia"}, {"gruppo", name}, {"pagina", "1"}});
  AddAd({{"titolo", "Lampada"}, {"pagina", "2"}});
  // Fills the group choices from the table, so it must run after the group is inserted.
  form->CreaListaGruppiMenu();
  form->show();
  QApplication::processEvents();

  auto* label = form->findChild<QLabel*>("LabelFiltraGruppo");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Gruppo : ");
  EXPECT_EQ(label->buddy(), form->Filtra_Gruppo);
  EXPECT_TRUE(label->isVisible());
  // One group gives two entries, because the first entry stands for no filter.
  ASSERT_EQ(form->Filtra_Gruppo->count(), 2);
  const int text_width = form->Filtra_Gruppo->fontMetrics().horizontalAdvance(QString::fromStdString(name));
  // The box must be at least as wide as the name in its own font, so that a long group name can be
  // read.
  EXPECT_GE(form->Filtra_Gruppo->width(), text_width);

  Load();
  ASSERT_EQ(form->Lista->topLevelItemCount(), 2);
  form->Filtra_Gruppo->setFocus();
  QTest::keyClick(form->Filtra_Gruppo, Qt::Key_Down);
  EXPECT_EQ(form->Filtra_Gruppo->currentText().toStdString(), name);
  // No Load is called after the key press: choosing the entry has to filter the list by itself.
  EXPECT_EQ(ShownIds(), std::vector<std::string>{in_group});
}

namespace {

TEST_F(ListDisplayTest, TheWindowNarrowsBelowItsOldMinimumAndTheTitleColumnTakesTheExtraWidth) {
  Load();
  form->show();
  // Widths of columns 1 to 8, hence the index column - 1 below. Together they take 772 pixels.
  const int others[] = {150, 80, 130, 167, 55, 55, 55, 80};
  auto others_kept = [&] {
    for (int column = 1; column < 9; ++column)
      if (form->Lista->header()->sectionSize(column) != others[column - 1]) return false;
    return true;
  };
  // What remains of the visible list width after columns 1 to 8; the title column must fill
  // exactly this.
  auto leftover = [&] {
    int sum = 0;
    for (int column = 1; column < 9; ++column) sum += form->Lista->header()->sectionSize(column);
    return form->Lista->viewport()->width() - sum;
  };
  // Goes from wide to narrow and back to wider, so the title column has to both give up and regain
  // width.
  for (const int width : {1600, 1041, 1300}) {
    SCOPED_TRACE(width);
    form->resize(width, 635);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->width(), width);
    EXPECT_TRUE(others_kept());
    EXPECT_EQ(form->Lista->header()->sectionSize(0), leftover());
  }
  // A wider column elsewhere takes its width from the title.
  const int title = form->Lista->header()->sectionSize(0);
  form->Lista->header()->resizeSection(4, 217);
  // Column 4 grows from 167 to 217, and the title pays for those 50 pixels. The width is put back
  // afterwards because others_kept is checked again at the end.
  EXPECT_EQ(form->Lista->header()->sectionSize(0), title - 50);
  form->Lista->header()->resizeSection(4, 167);

  // Narrow: the window follows (the old minimum was 748) and the title stays readable.
  form->resize(640, 635);
  QCoreApplication::processEvents();
  EXPECT_LE(form->width(), 640);
  EXPECT_LT(form->minimumSizeHint().width(), 748);
  // The other columns keep their 772 pixels and the title at least 150, so the columns need 922
  // and no longer fit a 640 pixel window. The title stops shrinking there instead of vanishing.
  EXPECT_GE(form->Lista->header()->sectionSize(0), 150);
  EXPECT_TRUE(others_kept());
}

}  // namespace
