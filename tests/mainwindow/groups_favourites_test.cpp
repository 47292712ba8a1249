// The favourites command over a real database: the flag, the redrawn thumbnails, refusals.
#include "mainwindow/article_fixture.h"
#include "mainwindow/favourites.h"

namespace {

class FavouritesTest : public ArticleTest {
 protected:
  // The base setup has to run first because it provides the options and the list used here.
  // NoImage is switched off so that the command takes the path that redraws thumbnails; one test
  // switches it on again.
  void SetUp() override {
    ArticleTest::SetUp();
    options->NoImage->setChecked(false);
    // Stores each redrawn picture under the ad id read from the row's id column. A later redraw of
    // the same ad overwrites the earlier one, so a test that wants both copies the first out
    // before the next call.
    redraw = [this](QTreeWidgetItem* row, const QImage& picture) {
      pictures[row->text(kListAdIdColumn).toStdString()] = picture;
    };
  }
  static std::string Preferito(const std::string& id) {
    return Field("SELECT preferito FROM table_annunci WHERE id = ?", {id});
  }
  // An ad without photos.
  static std::string Bare() {
    // Only the ad row is inserted, with no row in the photo table, so there is no thumbnail to
    // redraw for it.
    Database->Execute("INSERT INTO table_annunci (titolo, preferito) VALUES ('nuda', '0')");
    return std::to_string(Database->LastInsertRowId());
  }

  ThumbnailRedraw redraw;
  std::map<std::string, QImage> pictures;
};

TEST_F(FavouritesTest, MarksAndUnmarksOnlyCheckedRowsAndRedrawsWithTheMark) {
  const std::string a = SeedAd("a"), b = SeedAd("b");
  AddRow(a, "a", true);
  AddRow(b, "b", false);
  // Both flags start from a known 0, so a -1 read later can only come from the command.
  Database->Execute("UPDATE table_annunci SET preferito = '0'");

  ASSERT_TRUE(GestisciPreferiti(lista.get(), true, redraw));
  // A favourite is stored as -1 and read back as text, while 0 means not marked.
  EXPECT_EQ(Preferito(a), "-1");
  EXPECT_EQ(Preferito(b), "0");
  ASSERT_EQ(pictures.count(a), 1u);
  EXPECT_EQ(pictures.count(b), 0u);
  const QImage marked = pictures[a];
  EXPECT_EQ(marked.size(), QSize(ListaThumbnailSize, ListaThumbnailSize));

  // Emptied so that the count below proves the second call redrew the row, instead of finding the
  // picture left by the first.
  pictures.clear();
  ASSERT_TRUE(GestisciPreferiti(lista.get(), false, redraw));
  EXPECT_EQ(Preferito(a), "0");
  ASSERT_EQ(pictures.count(a), 1u);
  const QImage unmarked = pictures[a];
  EXPECT_NE(marked, unmarked);

  // The redrawn pictures are the thumbnail with or without the favourite mark.
  FavouriteThumbnail source;
  // These fields must match what the command reads for the ad, since the comparison below is
  // between whole images. Index 1 picks the first photo's small picture.
  source.ThumbnailBase64 = Field("SELECT data FROM table_fotosmall2 WHERE idannuncio = ? AND indice = 1", {a});
  source.AdId = a;
  source.AutoUp = true;
  source.AutoPageUp = Field("SELECT autopageup FROM table_annunci WHERE id = ?", {a});
  source.PhotoCount = 2;
  EXPECT_EQ(unmarked, MakeFavouriteThumbnail(source, ListaThumbnailSize, options->ShowPhotoNumber->isChecked()));
  source.Favourite = true;
  EXPECT_EQ(marked, MakeFavouriteThumbnail(source, ListaThumbnailSize, options->ShowPhotoNumber->isChecked()));
}

TEST_F(FavouritesTest, NoImageUpdatesOnlyTheDatabase) {
  options->NoImage->setChecked(true);
  const std::string a = SeedAd("a");
  AddRow(a, "a", true);
  Database->Execute("UPDATE table_annunci SET preferito = '0'");
  ASSERT_TRUE(GestisciPreferiti(lista.get(), true, redraw));
  EXPECT_EQ(Preferito(a), "-1");
  EXPECT_TRUE(pictures.empty());
}

TEST_F(FavouritesTest, AdWithoutPhotosKeepsItsPicture) {
  // The ad with a photo is ticked in the same run, which shows that redrawing was on and that only
  // the bare ad was skipped.
  const std::string bare = Bare(), a = SeedAd("a");
  AddRow(bare, "nuda", true);
  AddRow(a, "a", true);
  ASSERT_TRUE(GestisciPreferiti(lista.get(), true, redraw));
  EXPECT_EQ(Preferito(bare), "-1");
  EXPECT_EQ(pictures.count(bare), 0u);
  EXPECT_EQ(pictures.count(a), 1u);
}

TEST_F(FavouritesTest, BusyOrFailingWriteChangesNothing) {
  const std::string a = SeedAd("a"), b = SeedAd("b");
  AddRow(a, "a", true);
  AddRow(b, "b", true);
  Database->Execute("UPDATE table_annunci SET preferito = '0'");
  const std::string before = Dump();
  {
    // The lock lasts only for this block, so the later refusal comes from the failing update and
    // not from a busy database.
    LockHeldElsewhere lock;
    EXPECT_FALSE(GestisciPreferiti(lista.get(), true, redraw));
  }
  EXPECT_TRUE(Asked("Database occupato, riprova tra qualche secondo."));
  EXPECT_EQ(Dump(), before);

  FailOn("UPDATE", "table_annunci", "id", b);
  // A second dump is taken after the failure is set up, so the comparison covers only what the
  // command itself changes.
  const std::string with_trigger = Dump();
  EXPECT_FALSE(GestisciPreferiti(lista.get(), true, redraw));
  EXPECT_EQ(Dump(), with_trigger);  // the first ad's change was rolled back too
  EXPECT_TRUE(pictures.empty());
  EXPECT_TRUE(Asked("Impossibile aggiornare i preferiti: nessun annuncio è stato modificato."));
}

}  // namespace
