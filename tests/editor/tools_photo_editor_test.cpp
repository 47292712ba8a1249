/*
 * Drives the photo editor through its public handlers and checks the resulting picture, history,
 * dialogs and database rows. Tests normally open an editor on a freshly stored white JPEG, paint
 * or rotate it by calling the mouse and button methods directly, then read pixels or sizes back
 * from the in-memory picture. The last two tests reach the editor through the table walk and the
 * viewer instead. Open editors are tracked in a global list that the fixture empties after a test,
 * and an editor with unsaved strokes asks before it closes.
 */
#include "core/system_helpers.h"
#include "editor/form_foto_viewer.h"
#include "editor/form_modifica_immagine.h"
#include "tools_test_support.h"

class PhotoEditorTest : public ToolsTest {
 protected:
  // The destructor sets the scale back to 1, so the 0 does not carry over into tests that run
  // later in the same process.
  PhotoEditorTest() { SetWaitScale(0); }
  ~PhotoEditorTest() override {
    // Loops over a copy because the global list changes as editors go away, which would invalidate
    // an iterator into it.
    for (TForm_ModificaImage* e : std::vector<TForm_ModificaImage*>(OpenPhotoEditors)) {
      e->Modified = false;
      delete e;
    }
    SetWaitScale(1);
  }
  // Stores a new ad and photo on every call and overwrites ad and photo with their ids. The white
  // background lets the pixel checks tell strokes (grey below 60) from untouched areas (above
  // 200).
  TForm_ModificaImage* Open(int w = 300, int h = 200) {
    ad = AddAd("Foto");
    photo = AddPhoto(ad, 1, Jpeg(w, h, Qt::white));
    return OpenAdPhotoEditor(photo, "", nullptr);
  }
  std::string ad, photo;
};

// Width of the black run through the row of a point.
static int RunWidth(const QImage& image, QPoint centre) {
  // Counts every dark pixel in the row, adjacent or not, so the result is a dot's width only while
  // the row crosses a single dot.
  int width = 0;
  for (int x = 0; x < image.width(); ++x)
    if (qGray(image.pixel(x, centre.y())) < 60) ++width;
  return width;
}

TEST_F(PhotoEditorTest, BrushSizeGivesDotsOfTwiceTheSize) {
  struct Case {
    const char* item;
    int across;
  } cases[] = {{"1px", 2}, {"10px", 20}, {"200px", 400}};
  for (const Case& c : cases) {
    // 900 pixels leave room for the largest dot: 400 across, centred on 450, spans about 250 to
    // 650 and is not clipped.
    TForm_ModificaImage* e = Open(900, 900);
    e->Dimensione->setCurrentText(c.item);
    e->MouseDown(Qt::LeftButton, {450, 450});
    e->MouseUp();
    EXPECT_NEAR(RunWidth(e->Picture, {450, 450}), c.across, 2) << c.item;
    // Without this the unsaved stroke would make close() ask for confirmation.
    e->Modified = false;
    e->close();
    Flush();
  }
  TForm_ModificaImage* e = Open();
  // Text that is not a size leaves the brush at 10.
  e->Dimensione->setCurrentText("abc");
  EXPECT_EQ(e->BrushSize, 10);
}

TEST_F(PhotoEditorTest, HistoryKeepsTwentyOneSnapshots) {
  TForm_ModificaImage* e = Open();
  EXPECT_FALSE(e->BtBack->isEnabled());
  for (int k = 0; k < 25; ++k) {
    e->MouseDown(Qt::LeftButton, {5 + k * 10, 100});
    e->MouseUp();
  }
  EXPECT_EQ(e->History.size(), 21u);
  EXPECT_TRUE(e->BtBack->isEnabled());
  // 21 snapshots allow 20 steps back, so the last ten clicks must do nothing and leave the index
  // at 0.
  for (int k = 0; k < 30; ++k) e->BtBackClick();
  EXPECT_EQ(e->HistoryIndex, 0);
  EXPECT_FALSE(e->BtBack->isEnabled());
  EXPECT_TRUE(e->BtFw->isEnabled());
  // The oldest kept snapshot already holds the first four strokes.
  EXPECT_LT(qGray(e->Picture.pixel(5, 100)), 60);
  // x = 245 is the centre of the last stroke (5 + 24 * 10), which the undo steps must have
  // removed.
  EXPECT_GT(qGray(e->Picture.pixel(245, 100)), 200);
  e->BtFwClick();
  EXPECT_EQ(e->HistoryIndex, 1);
}

TEST_F(PhotoEditorTest, UndoAfterRotationRestoresSizeAndResetRestoresPhoto) {
  TForm_ModificaImage* e = Open(300, 200);
  e->Rotate("dx");
  EXPECT_EQ(e->Picture.size(), QSize(200, 300));
  // The size changes with the rotation, so a snapshot has to restore the dimensions as well as the
  // pixels.
  e->BtBackClick();
  EXPECT_EQ(e->Picture.size(), QSize(300, 200));

  e->MouseDown(Qt::LeftButton, {150, 100});
  e->MouseUp();
  e->Rotate("sx");
  // Reset has to drop both the stroke and the rotation, and it empties the history in both
  // directions, so it cannot itself be undone.
  e->BtResetClick();
  EXPECT_EQ(e->Picture.size(), QSize(300, 200));
  EXPECT_GT(qGray(e->Picture.pixel(150, 100)), 200);
  EXPECT_FALSE(e->BtBack->isEnabled());
  EXPECT_FALSE(e->BtFw->isEnabled());
}

TEST_F(PhotoEditorTest, ShapesFillWithTheCurrentColour) {
  TForm_ModificaImage* e = Open(300, 200);
  e->SetColour(Qt::blue);
  e->SetTool(TForm_ModificaImage::Tool::Triangle);
  e->MouseDown(Qt::LeftButton, {10, 10});
  e->MouseDown(Qt::RightButton, {0, 0});  // forgets the point
  // Three fresh corners are needed after the right click. At y = 50 this triangle runs from about
  // x = 114 to 186, so (150, 50) is inside, while (20, 12), near the forgotten point, stays white.
  for (QPoint p : {QPoint(100, 10), QPoint(200, 10), QPoint(150, 150)}) e->MouseDown(Qt::LeftButton, p);
  EXPECT_EQ(QColor(e->Picture.pixel(150, 50)), QColor(Qt::blue));
  EXPECT_EQ(QColor(e->Picture.pixel(20, 12)), QColor(Qt::white));
  e->SetTool(TForm_ModificaImage::Tool::ColorPicker);
  e->MouseDown(Qt::LeftButton, {20, 190});
  EXPECT_EQ(e->Colour, QColor(Qt::white));
}

TEST_F(PhotoEditorTest, SavingFromTheViewerRewritesPhotoAndThumbnail) {
  TForm_ModificaImage* e = Open(400, 300);
  const std::string old_thumb = Database->Query("SELECT data FROM table_fotosmall2").Scalar();
  e->Rotate("dx");
  ASSERT_TRUE(e->BtSalvaClick());
  // Runs pending deferred deletions so that the list of open editors can be checked; e must not be
  // used after this.
  Flush();
  EXPECT_TRUE(OpenPhotoEditors.empty());
  QImage full, thumb;
  // The test stores one photo, so the query needs no WHERE clause.
  ASSERT_TRUE(DecodeJpegImage(Base64Decode(Database->Query("SELECT data FROM dbfoto.table_foto").Scalar()), full));
  EXPECT_EQ(full.size(), QSize(300, 400));
  const std::string new_thumb = Database->Query("SELECT data FROM table_fotosmall2").Scalar();
  EXPECT_NE(new_thumb, old_thumb);
  ASSERT_TRUE(DecodeJpegImage(Base64Decode(new_thumb), thumb));
  EXPECT_EQ(thumb.size(), QSize(150, 150));
}

TEST_F(PhotoEditorTest, ClosingAsksOnlyAfterPainting) {
  TForm_ModificaImage* e = Open();
  // Picking a colour only reads the picture, so closing afterwards must not ask.
  e->SetTool(TForm_ModificaImage::Tool::ColorPicker);
  e->MouseDown(Qt::LeftButton, {5, 5});
  EXPECT_TRUE(e->close());
  EXPECT_EQ(dialogs.Count(), 0u);
  Flush();
  e = Open();
  e->MouseDown(Qt::LeftButton, {5, 5});
  e->MouseUp();
  // The answer has to be queued before close() asks. With No the editor stays open, and the
  // fixture deletes it.
  dialogs.PushAnswer(platform::Answer::No);
  EXPECT_FALSE(e->close());
  EXPECT_TRUE(dialogs.WasAsked("L'immagine non è stata salvata, chiudere ugualmente?"));
}

TEST_F(PhotoEditorTest, TableWalkStepsAndStopsAtTheEnds) {
  const std::string a = AddAd("A");
  const std::string first = AddPhoto(a, 1, Jpeg(50, 40));
  const std::string second = AddPhoto(a, 2, Jpeg(60, 40));
  TForm_ModificaImage* e = OpenPhotoTableWalk(std::stoll(first));
  // The walk starts on the given id without loading its picture; the first step moves on to the
  // next photo.
  EXPECT_TRUE(e->Picture.isNull());
  e->BtNextClick();
  EXPECT_EQ(e->PhotoId, second);
  EXPECT_EQ(e->LabelID->text().toStdString(), "Id attuale : " + second);
  e->BtPrevClick();
  EXPECT_EQ(e->PhotoId, first);
  // Stepping back past the first photo disables the button and leaves no picture.
  e->BtPrevClick();
  EXPECT_FALSE(e->BtPrev->isEnabled());
  EXPECT_TRUE(e->Picture.isNull());
}

TEST_F(PhotoEditorTest, ViewerOpensTheEditorOnlyFromTheStrip) {
  ad = AddAd("V");
  photo = AddPhoto(ad, 1, Jpeg(300, 200));
  QImage picture(300, 200, QImage::Format_RGB32);
  picture.fill(Qt::gray);
  auto* viewer = static_cast<TForm_FotoViewer*>(MakeFotoViewer(ad, "V", {picture}));
  ASSERT_EQ(viewer->Pictures.size(), 1u);
  EXPECT_EQ(viewer->Pictures[0]->objectName().toStdString(), "MD" + photo);
  EXPECT_EQ(viewer->PictureMouseDown(viewer->Pictures[0], {140, 10}), nullptr);
  EXPECT_EQ(viewer->PictureMouseDown(viewer->Pictures[0], {50, 30}), nullptr);
  // The two misses above each overshoot in one direction: 140 is too far right and 30 too far
  // down. A second hit, at (3, 3), returns the editor already open instead of making another.
  QWidget* editor = viewer->PictureMouseDown(viewer->Pictures[0], {135, 21});
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(viewer->PictureMouseDown(viewer->Pictures[0], {3, 3}), editor);
  EXPECT_EQ(OpenPhotoEditors.size(), 1u);
  // The fixture cleans up editors only, so the test deletes the viewer itself.
  delete viewer;
}
