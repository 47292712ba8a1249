/*
 * Checks the picture collection window against the rows of table_raccolta: paging, deletion,
 * dropped files and the transfer of pictures to an open ad. Tests that need stored pictures call
 * AddPictures before OpenImageCollection, so the window finds them when it opens. Answers to
 * confirmation questions are queued in dialogs before the command that asks. Results are read both
 * from the widgets and from the database.
 */
#include <QTest>

#include "core/text_helpers.h"
#include "editor/editor.h"
#include "editor/form_nuovo_articolo.h"
#include "editor/form_raccolta.h"
#include "tools_test_support.h"

#include <filesystem>

#include "support/crafted_jpeg.h"

class CollectionTest : public ToolsTest {
 protected:
  // Runs before the base class part is destroyed, so the window and the editors go while the
  // fixture's members still exist. Deleting a null window does nothing, which covers tests that
  // have already lost theirs.
  ~CollectionTest() override {
    delete window;
    for (TForm_NuovoArticolo* e : std::vector<TForm_NuovoArticolo*>(OpenEditors)) delete e;
    OpenEditors.clear();
  }
  // The rows of one call share picture, album and date, so only their ids show in which order the
  // window lists them.
  void AddPictures(int n, const std::string& album) {
    const std::string jpeg = Base64EncodeString(Jpeg(64, 48));
    const std::string thumb = MakeThumbnailBase64(Jpeg(64, 48));
    // One transaction around the batch saves a commit for each of up to 120 inserts.
    RunInTransaction(*Database, [&] {
      for (int k = 0; k < n; ++k)
        Database->Execute(
            "INSERT INTO table_raccolta (dataimage, dataimagesmall, album, datainserimento) VALUES (?, ?, ?, ?)",
            {jpeg, thumb, album, "2024-05-03 14.07.09"});
    });
  }
  // Owned by the fixture. A test whose window deletes itself must set this to null, or the
  // destructor would delete it a second time.
  TForm_RaccoltaImmagini* window = nullptr;
};

TEST_F(CollectionTest, PagesOfFiftyNewestFirst) {
  // At 50 a page, 120 pictures make pages of 50, 50 and 20. Newest first puts id 120 at the top of
  // page 1 and id 1 at the end of page 3.
  AddPictures(120, "");
  window = OpenImageCollection(nullptr);
  // Opened without an editor there is no ad to add pictures to, so the import button is not shown.
  EXPECT_FALSE(window->BtImporta->isVisible());
  EXPECT_EQ(window->ContaPagine->text().toStdString(), "Pagina 1 di 3");
  EXPECT_EQ(window->ListaImmagini->count(), 50);
  EXPECT_EQ(TForm_RaccoltaImmagini::EntryId(window->ListaImmagini->item(0)), "120");
  EXPECT_FALSE(window->BtIndietro->isEnabled());
  window->GoToPage(window->Pages);
  EXPECT_EQ(window->ContaPagine->text().toStdString(), "Pagina 3 di 3");
  ASSERT_EQ(window->ListaImmagini->count(), 20);
  EXPECT_EQ(TForm_RaccoltaImmagini::EntryId(window->ListaImmagini->item(19)), "1");
  EXPECT_FALSE(window->BtAvanti->isEnabled());
  EXPECT_TRUE(window->BtPrima->isEnabled());
  EXPECT_EQ(window->ListaImmagini->item(0)->text().toStdString(), "03/05/2024 14.07.09\n");
}

TEST_F(CollectionTest, EmptyCollection) {
  window = OpenImageCollection(nullptr);
  // With no pictures the label drops the "di" part, and there is no page to move to in either
  // direction.
  EXPECT_EQ(window->ContaPagine->text().toStdString(), "Pagina : 1");
  for (QPushButton* b : {window->BtPrima, window->BtIndietro, window->BtAvanti, window->BtUltima})
    EXPECT_FALSE(b->isEnabled());
}

TEST_F(CollectionTest, DeletingOnAnAlbumPageShowsThatPageOfAll) {
  AddPictures(60, "");
  AddPictures(120, "AUTO");
  window = OpenImageCollection(nullptr);
  // One entry for the whole collection and one for AUTO; pictures with an empty album name add no
  // entry of their own.
  ASSERT_EQ(window->GruppoImmagini->count(), 2);
  window->GruppoImmagini->setCurrentIndex(1);
  window->GoToPage(3);
  EXPECT_EQ(window->ListaImmagini->count(), 20);
  window->SelectAll(true);
  dialogs.PushAnswer(platform::Answer::Yes);
  window->BtEliminaClick();
  // Page 3 of AUTO held the last 20 of its 120 pictures, so 180 - 20 leaves 160. The window
  // returns to the whole collection but keeps the page number: 160 pictures fill four pages, and
  // it shows the third.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), 160);
  EXPECT_EQ(window->GruppoImmagini->currentIndex(), 0);
  EXPECT_EQ(window->ContaPagine->text().toStdString(), "Pagina 3 di 4");
}

TEST_F(CollectionTest, DroppedFilesNeedALowerCaseJpegExtension) {
  window = OpenImageCollection(nullptr);
  const std::string upper = folder.Write("a.JPG", Jpeg(80, 60));
  const std::string lower = folder.Write("b.jpg", Jpeg(80, 60));
  const std::string broken = folder.Write("c.jpg", "not a jpeg");
  // Only b.jpg is stored: a.JPG has valid content but fails on the case of its extension, and
  // c.jpg has the right extension but no picture inside.
  window->DropFiles({upper, lower, broken});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), 1);
  EXPECT_EQ(window->ListaImmagini->count(), 1);
}

TEST_F(CollectionTest, AFourHundredMegabyteFileIsRefusedUnread) {
  window = OpenImageCollection(nullptr);
  const std::string big = folder.Write("grande.jpg", "");
  std::filesystem::resize_file(big, std::uintmax_t{400} << 20);  // sparse: no disk space
  const std::string good = folder.Write("b.jpg", Jpeg(80, 60));
  ASSERT_TRUE(ResetPeakResident());
  const long before = PeakResidentMegabytes();
  // The refused file comes first, so the single stored row also shows that the rest of the drop is
  // still handled.
  window->DropFiles({big, good});
  EXPECT_LT(PeakResidentMegabytes() - before, 64);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), 1);
}

TEST_F(CollectionTest, AddingToAnAdStopsAtThirtySlots) {
  AddPictures(5, "");
  TForm_NuovoArticolo* editor = OpenNewAdEditor();
  // Tag 1 marks a slot as taken. Foto counts from 0 and indice from 1, so this fills slots 1 to 28
  // and leaves 29 and 30 free.
  for (int n = 0; n < 28; ++n) editor->Foto[n]->Tag = 1;
  window = OpenImageCollection(editor);
  EXPECT_FALSE(window->BtImporta->isHidden());
  window->SelectAll(true);
  dialogs.PushAnswer(platform::Answer::Yes);
  // The import closes the window by itself. The QPointer shows that it is really gone once Flush
  // has run the deferred deletion.
  QPointer<TForm_RaccoltaImmagini> alive(window);
  EXPECT_EQ(window->BtImportaClick(), 2);
  Flush();
  EXPECT_TRUE(alive.isNull());
  window = nullptr;
  ResultTable rows = Database->Query("SELECT indice FROM dbfoto.table_foto WHERE idannuncio = ? ORDER BY indice",
                                     {editor->PhotoId()});
  ASSERT_EQ(rows.RowCount(), 2);
  EXPECT_EQ(rows.Field(0, 0), "29");
  EXPECT_EQ(rows.Field(1, 0), "30");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_fotosmall2 WHERE idannuncio = ?", {editor->PhotoId()}), 2);
  // Pictures that went into the ad leave the collection; of the five, the three that found no slot
  // stay.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), 3);
  EXPECT_EQ(editor->Foto[29]->Tag, 1);
}

// A command of the collection with nothing to work on says so; the window stays open.
TEST_F(CollectionTest, CommandsWithNothingToWorkOnSaySo) {
  AddPictures(2, "");
  TForm_NuovoArticolo* editor = OpenNewAdEditor();
  window = OpenImageCollection(editor);
  const struct {
    const char* name;
    QPushButton* button;
    const char* message;
  } cases[] = {
      {"elimina", window->BtElimina, "Non hai selezionato nessuna immagine da eliminare."},
      {"modifica", window->BtModificaImage, "Seleziona prima l'immagine da modificare."},
      {"aggiungi", window->BtImporta, "Non hai selezionato nessuna immagine da aggiungere all'annuncio."},
  };
  // Nothing is selected yet, so each click must bring exactly one message and leave the window
  // open.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = dialogs.Count();
    QTest::mouseClick(c.button, Qt::LeftButton);
    Flush();
    ASSERT_EQ(dialogs.Count(), before + 1);
    EXPECT_EQ(dialogs.Texts().back(), c.message);
    EXPECT_TRUE(window->isVisible());
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), 2);
  // An ad that has its 30 photos takes none.
  for (PhotoSlot* slot : editor->Foto) slot->Tag = 1;
  // Pictures are selected this time, so the message can only come from the ad being full.
  window->SelectAll(true);
  QTest::mouseClick(window->BtImporta, Qt::LeftButton);
  Flush();
  EXPECT_EQ(dialogs.Texts().back(), "L'annuncio ha già 30 foto: nessuna immagine è stata aggiunta.");
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dbfoto.table_foto"), 0);
}
