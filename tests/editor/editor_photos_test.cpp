// Photo slots: replace, bad files, several files, reorder, delete, rotate, drops, previews.
#include <QDrag>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/encoding.h"
#include "core/image_helpers.h"
#include "editor/form_modifica_immagine.h"
#include "editor_test_support.h"

namespace {

// Every test here starts with a filled, unsaved editor in e, so its photos are filed under the
// temporary id until the test saves.
class EditorPhotosTest : public EditorTest {
 protected:
  TForm_NuovoArticolo* e = nullptr;
  void SetUp() override { e = NewFilledEditor(); }

  // Writes a one-colour JPEG into the test folder and returns its path. Different colours give
  // different stored data, which lets the tests tell by comparison which photo is in which slot.
  std::string File(const std::string& name, QColor colour, int w = 400, int h = 300) {
    return folder.Write(name, MakeJpeg(w, h, colour));
  }
  // slot number -> stored photo (base64), in slot order.
  std::map<int, std::string> Stored(const std::string& table = "dbfoto.table_foto") {
    std::map<int, std::string> out;
    // PhotoId is asked at each call because it changes from the temporary id to the ad's id once
    // the ad is saved. The table name is joined into the text since SQL placeholders stand for
    // values only.
    ResultTable t = Database->Query("SELECT indice, data FROM " + table + " WHERE idannuncio = ?", {e->PhotoId()});
    for (int r = 0; r < t.RowCount(); ++r) out[std::stoi(t.Field(r, 0))] = t.Field(r, 1);
    return out;
  }
  // Presses the source slot and drops what its drag carries on the target slot; true when the
  // target took the drop.
  static bool DragSlot(PhotoSlot* from, PhotoSlot* to) {
    // The press makes the source slot create its QDrag, and the data of the newest one is then
    // delivered by hand, so no real drag loop is needed. The data is what the slot itself
    // produced, not something built by the test.
    QTest::mousePress(from, Qt::LeftButton, {}, QPoint(45, 45));
    const QList<QDrag*> drags = from->findChildren<QDrag*>();
    EXPECT_FALSE(drags.isEmpty());
    if (drags.isEmpty()) return false;
    const QMimeData* mime = drags.last()->mimeData();
    QDragEnterEvent enter(QPoint(45, 45), Qt::MoveAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(to, &enter);
    // As in a real drag, a target that refuses the enter event never gets the drop.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(45, 45), Qt::MoveAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(to, &drop);
    return drop.isAccepted();
  }
  static std::map<int, std::string> StoredOf(TForm_NuovoArticolo* editor) {
    std::map<int, std::string> out;
    ResultTable t =
        Database->Query("SELECT indice, data FROM dbfoto.table_foto WHERE idannuncio = ?", {editor->PhotoId()});
    for (int r = 0; r < t.RowCount(); ++r) out[std::stoi(t.Field(r, 0))] = t.Field(r, 1);
    return out;
  }
  static QRgb Centre(const std::string& base64) {
    QImage image;
    EXPECT_TRUE(DecodeJpegImage(Base64Decode(base64), image));
    return image.pixel(image.width() / 2, image.height() / 2);
  }
};

}  // namespace

TEST_F(EditorPhotosTest, NewAdStoresPhotosUnderTheTemporaryIdAtOnce) {
  ASSERT_EQ(e->ID_ADS->text(), "??");
  // The photo is written as soon as it is chosen, before any save. Until the ad has an id, this
  // 30-character temporary id holds its rows together.
  ASSERT_EQ(e->TempPhotoId.size(), 30u);
  ASSERT_EQ(e->StoreFilesInSlots({File("a.jpg", Qt::red)}, 4), 1);
  EXPECT_EQ(e->PhotoId(), e->TempPhotoId);
  auto photos = Stored();
  ASSERT_EQ(photos.size(), 1u);
  // Slot numbers run from 1 to 30 in the calls and in the indice column, while the Foto array
  // starts at 0: slot 4 is Foto[3].
  EXPECT_EQ(photos.begin()->first, 4);
  EXPECT_EQ(Stored("table_fotosmall2").size(), 1u);
  // The 400 pixel wide photo gets a thumbnail 150 wide in its own table; the datasmall column next
  // to the full photo stays empty.
  EXPECT_EQ(ReadJpegSize(Base64Decode(Stored("table_fotosmall2")[4]))->width(), 150);
  EXPECT_EQ(e->Foto[3]->Tag, 1);
  EXPECT_EQ(Rows("dbfoto.table_foto", "idannuncio", e->TempPhotoId)[0]["datasmall"], "");
}

TEST_F(EditorPhotosTest, BadFileLosesNothingInItsSlot) {
  ASSERT_EQ(e->StoreFilesInSlots({File("good.jpg", Qt::blue)}, 2), 1);
  const auto before = Stored();
  const auto thumbs_before = Stored("table_fotosmall2");
  struct Bad {
    const char* name;
    std::string bytes;
  };
  const std::string jpeg = MakeJpeg(400, 300, Qt::green);
  // Four ways to be unusable: plain text named jpg, a JPEG cut after 40 bytes, whole JPEG data
  // under a png name, and a bare GIF header. The third shows that readable data is not enough when
  // the extension says something else.
  for (const Bad& bad : {Bad{"broken.jpg", "not a picture at all"}, Bad{"cut.jpg", jpeg.substr(0, 40)},
                         Bad{"fake.png", jpeg}, Bad{"anim.gif", "GIF89a"}}) {
    SCOPED_TRACE(bad.name);
    const size_t asked = dialogs.Count();
    EXPECT_EQ(e->StoreFilesInSlots({folder.Write(bad.name, bad.bytes)}, 2), 0);
    // The old photo may be removed only after the new file has proved readable. Deleting first and
    // decoding later would leave the slot empty here.
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(Stored("table_fotosmall2"), thumbs_before);
    EXPECT_EQ(e->Foto[1]->Tag, 1);
    EXPECT_GT(dialogs.Count(), asked);
  }
  // A good file replaces it: still one pair of rows for the slot.
  ASSERT_EQ(e->StoreFilesInSlots({File("new.jpg", Qt::red)}, 2), 1);
  ASSERT_EQ(Stored().size(), 1u);
  EXPECT_NE(Stored()[2], before.at(2));
  EXPECT_EQ(Stored("table_fotosmall2").size(), 1u);
}

TEST_F(EditorPhotosTest, SeveralFilesFillTheFollowingSlotsUpToThirty) {
  // Counting from slot 29, the first two files take 29 and 30 and the third has no place left. The
  // result is the number of photos stored, 2, not the number given.
  EXPECT_EQ(e->StoreFilesInSlots({File("1.jpg", Qt::red), File("2.jpg", Qt::green), File("3.jpg", Qt::blue)}, 29), 2);
  auto photos = Stored();
  ASSERT_EQ(photos.size(), 2u);
  EXPECT_TRUE(photos.count(29) && photos.count(30));
}

TEST_F(EditorPhotosTest, DraggingSwapsOrMovesAndDeletingLeavesAGap) {
  ASSERT_EQ(e->StoreFilesInSlots({File("a.jpg", Qt::red), File("b.jpg", Qt::green), File("c.jpg", Qt::blue)}, 1), 3);
  const auto original = Stored();
  e->DragDrop(1, 3);
  auto swapped = Stored();
  EXPECT_EQ(swapped[1], original.at(3));
  EXPECT_EQ(swapped[3], original.at(1));
  EXPECT_EQ(swapped[2], original.at(2));
  // After the swap slot 3 holds a.jpg, so it is the photo first stored in slot 1 that ends up in
  // slot 7. Slot 3 is left empty and its Tag goes back to 0.
  e->DragDrop(3, 7);  // onto an empty slot: moves there
  auto moved = Stored();
  EXPECT_EQ(moved.count(3), 0u);
  EXPECT_EQ(moved[7], original.at(1));
  EXPECT_EQ(e->Foto[6]->Tag, 1);
  EXPECT_EQ(e->Foto[2]->Tag, 0);
  EXPECT_EQ(Stored("table_fotosmall2").count(7), 1u);
  // Deleting does not close the gap: the photos in 1 and 7 keep their numbers, and the thumbnail
  // goes together with the photo.
  e->EliminaImmagine(2);
  auto left = Stored();
  EXPECT_EQ(left.size(), 2u);
  EXPECT_TRUE(left.count(1) && left.count(7));
  EXPECT_EQ(e->Foto[1]->Tag, 0);
  EXPECT_EQ(Stored("table_fotosmall2").size(), 2u);
}

TEST_F(EditorPhotosTest, SlotDraggedFromAnotherEditorNeverReordersThisOne) {
  ASSERT_EQ(e->StoreFilesInSlots({File("a.jpg", Qt::red), File("b.jpg", Qt::green), File("c.jpg", Qt::blue)}, 1), 3);
  TForm_NuovoArticolo* other = NewFilledEditor("Altro annuncio");
  ASSERT_EQ(other->StoreFilesInSlots({File("x.jpg", Qt::yellow)}, 1), 1);
  for (TForm_NuovoArticolo* editor : {e, other}) editor->PageControl1->setCurrentIndex(1);
  const auto original = Stored();
  const auto others = StoredOf(other);

  // Both editors have a slot 1, so a bare slot number in the drag would look like one of this
  // editor's own and swap its photos 1 and 3. The drag has to be recognised as foreign and
  // refused.
  EXPECT_FALSE(DragSlot(other->Foto[0], e->Foto[2]));
  EXPECT_EQ(Stored(), original);
  EXPECT_EQ(StoredOf(other), others);
  EXPECT_EQ(e->Foto[0]->Tag, 1);
  EXPECT_EQ(e->Foto[2]->Tag, 1);

  // Within one editor the same drag still swaps.
  EXPECT_TRUE(DragSlot(e->Foto[0], e->Foto[2]));
  const auto swapped = Stored();
  EXPECT_EQ(swapped.at(1), original.at(3));
  EXPECT_EQ(swapped.at(3), original.at(1));
}

// A swap that the database refuses half-way is rolled back, said, and not shown.
TEST_F(EditorPhotosTest, FailedSwapChangesNeitherTheRowsNorTheScreen) {
  ASSERT_EQ(e->StoreFilesInSlots({File("a.jpg", Qt::red), File("b.jpg", Qt::green)}, 1), 2);
  const auto original = Stored();
  const auto thumbs = Stored("table_fotosmall2");
  const QImage shown_1 = e->Foto[0]->pixmap().toImage();
  // The trigger stops the thumbnail update of the swap. In SQLite, RAISE(ABORT) undoes only the
  // statement that failed, so changes made earlier in the same transaction go away only if the
  // editor rolls back.
  Database->Execute(
      "CREATE TEMP TRIGGER refuse_swap BEFORE UPDATE ON table_fotosmall2 BEGIN SELECT RAISE(ABORT, 'disco pieno'); END");
  e->DragDrop(1, 2);
  Database->Execute("DROP TRIGGER refuse_swap");
  EXPECT_EQ(Stored(), original);
  EXPECT_EQ(Stored("table_fotosmall2"), thumbs);
  EXPECT_EQ(e->Foto[0]->pixmap().toImage(), shown_1);
  EXPECT_TRUE(dialogs.WasAsked("Spostamento non riuscito: l'ordine delle foto non è stato modificato."));
  // A transaction left open would take in whatever is written next, so the failed swap has to end
  // its own.
  EXPECT_FALSE(Database->InTransaction());
}

TEST_F(EditorPhotosTest, RotationTurnsTickedPhotosAndRefusesWhileTheDatabaseIsBusy) {
  ASSERT_EQ(e->StoreFilesInSlots({File("a.jpg", Qt::red, 400, 300), File("b.jpg", Qt::green, 400, 300)}, 1), 2);
  const auto before = Stored();
  QTest::mouseClick(e->RotateLeft, Qt::LeftButton);  // nothing ticked: said, nothing changed
  EXPECT_EQ(Stored(), before);
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Spunta prima la casella sotto le foto da ruotare o specchiare."});
  QTest::mouseClick(e->Modifica[5], Qt::LeftButton);  // an empty slot has no photo to edit
  EXPECT_EQ(dialogs.Texts().back(), "In questa posizione non c'è nessuna foto da modificare.");
  EXPECT_TRUE(OpenPhotoEditors.empty());

  e->Ruota[0]->setChecked(true);
  std::atomic<bool> held{false}, release{false};
  // The lock is held by a second thread, and the test waits for held so that the click cannot come
  // before the lock is taken. Since release is set after the click returns, a rotation that waited
  // for the lock without a limit would hang the test.
  std::thread holder([&] {
    DatabaseLock.Enter();
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    DatabaseLock.Leave();
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  e->RotateRightClick();
  release = true;
  holder.join();
  EXPECT_TRUE(dialogs.WasAsked("Database occupato, riprova tra qualche secondo."));
  EXPECT_EQ(Stored(), before);

  // The tick set before the refusal is still in place, so the same click now works: photo 1 goes
  // from 400x300 to 300x400, and photo 2, not ticked, keeps exactly the same data.
  e->RotateRightClick();
  auto after = Stored();
  EXPECT_EQ(ReadJpegSize(Base64Decode(after[1]))->width(), 300);
  EXPECT_EQ(ReadJpegSize(Base64Decode(after[1]))->height(), 400);
  EXPECT_EQ(after[2], before.at(2));
  EXPECT_NE(Stored("table_fotosmall2")[1], std::string());
}

TEST_F(EditorPhotosTest, MirrorMovesTheLeftColumnToTheRight) {
  QImage image(200, 100, QImage::Format_RGB32);
  image.fill(Qt::white);
  // Columns 0 to 49 are black. Mirrored, column x lands on 199 - x, so black covers 150 to 199:
  // pixel 190 comes from column 9 and pixel 10 from column 189. The limits of 60 and 200 leave
  // room for JPEG loss.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 50; ++x) image.setPixel(x, y, qRgb(0, 0, 0));
  ASSERT_EQ(e->StoreFilesInSlots({folder.Write("m.jpg", EncodeJpegImage(image, 95))}, 1), 1);
  e->Ruota[0]->setChecked(true);
  e->ImageSpecchioClick();
  QImage mirrored;
  ASSERT_TRUE(DecodeJpegImage(Base64Decode(Stored()[1]), mirrored));
  EXPECT_LT(qRed(mirrored.pixel(190, 50)), 60);
  EXPECT_GT(qRed(mirrored.pixel(10, 50)), 200);
}

TEST_F(EditorPhotosTest, DropsGoToTheSlotUnderThePointOnlyOnThePhotoPage) {
  const std::vector<std::string> files = {File("1.jpg", Qt::red), File("2.jpg", Qt::green)};
  e->PageControl1->setCurrentIndex(0);
  // WMDropFiles takes a point in the editor's coordinates, hence mapTo. The point is over slot 2,
  // yet nothing is stored because the photo page is not the current one.
  e->WMDropFiles(files, e->Foto[1]->mapTo(e, QPoint(45, 45)));
  EXPECT_TRUE(Stored().empty());
  e->PageControl1->setCurrentIndex(1);
  e->WMDropFiles(files, QPoint(2, 2));  // outside every slot
  EXPECT_TRUE(Stored().empty());
  e->WMDropFiles(files, e->Foto[1]->mapTo(e, QPoint(45, 45)));
  auto photos = Stored();
  EXPECT_EQ(photos.size(), 2u);
  EXPECT_TRUE(photos.count(2) && photos.count(3));

  // The files are taken in order and the GIF ends the run: the first goes to slot 10, and the good
  // JPEG after the GIF is stored neither in 11 nor in 12.
  e->DropFilesOnSlot({File("3.jpg", Qt::blue), folder.Write("x.gif", "GIF89a"), File("4.jpg", Qt::blue)}, 10);
  EXPECT_TRUE(dialogs.WasAsked("Solo foto/immagini di formato JPG,JPEG,PNG o JFIF!"));
  photos = Stored();
  EXPECT_EQ(photos.count(10), 1u);
  EXPECT_EQ(photos.count(11), 0u);
  EXPECT_EQ(photos.count(12), 0u);
}

TEST_F(EditorPhotosTest, LoadMarksTheSlotsOfTheStoredThumbnails) {
  SetCategory(e, "28 - Altri");
  ASSERT_EQ(e->StoreFilesInSlots({File("1.jpg", Qt::red), File("2.jpg", Qt::green)}, 1), 2);
  // Slots 3 and 4 are left empty on purpose: the load must put the third photo back in slot 5 and
  // not close up the row.
  ASSERT_EQ(e->StoreFilesInSlots({File("5.jpg", Qt::blue)}, 5), 1);
  ASSERT_TRUE(Save(e));
  const std::string id = LastAdId();
  TForm_NuovoArticolo* loaded = OpenAdEditor(id);
  for (int n = 1; n <= 30; ++n) EXPECT_EQ(loaded->Foto[n - 1]->Tag, (n == 1 || n == 2 || n == 5) ? 1 : 0) << n;
  EXPECT_EQ(loaded->PhotoId(), id);
  EXPECT_EQ(OpenAdEditor(id), loaded);  // opening again brings the same editor
}

TEST_F(EditorPhotosTest, ClosingAnUnsavedEditorAsksAndRemovesItsPhotosOnYes) {
  ASSERT_EQ(e->StoreFilesInSlots({File("1.jpg", Qt::red)}, 1), 1);
  // The id is copied because the editor no longer exists when the last two checks need it.
  const std::string temp = e->TempPhotoId;
  dialogs.PushAnswer(platform::Answer::No);
  e->close();
  EXPECT_TRUE(e->isVisible());
  EXPECT_EQ(Rows("dbfoto.table_foto", "idannuncio", temp).size(), 1u);
  dialogs.PushAnswer(platform::Answer::Yes);
  // QPointer becomes null by itself when the editor is destroyed, so it can still be asked
  // afterwards, which e cannot.
  QPointer<TForm_NuovoArticolo> alive(e);
  e->close();
  Flush();
  EXPECT_TRUE(alive.isNull());
  EXPECT_TRUE(OpenEditors.empty());
  EXPECT_EQ(Rows("dbfoto.table_foto", "idannuncio", temp).size(), 0u);
  EXPECT_EQ(Rows("table_fotosmall2", "idannuncio", temp).size(), 0u);
}

// The photo dialog opens in the pictures folder, then where the last photos came from.
TEST_F(EditorPhotosTest, ThePhotoDialogStartsInThePicturesFolderThenTheLastOneUsed) {
  TempDataFolder home;
  const std::string old_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", home.path().string().c_str(), 1);
  unsetenv("XDG_PICTURES_DIR");
  std::filesystem::create_directories(home.path() / "Pictures");
  // LastImageFolder outlives the single test, and a folder left by an earlier one would be offered
  // in place of Pictures. XDG_PICTURES_DIR is unset above so that HOME decides the location.
  LastImageFolder.clear();
  const std::string photo = File("gatto.jpg", Qt::red);
  platform::DialogReply pick;
  pick.answer = platform::Answer::Ok;
  pick.files = {photo};
  dialogs.Push(pick);

  e->ApriImmagine(1);
  platform::DialogReply cancel;
  cancel.answer = platform::Answer::Cancel;
  dialogs.Push(cancel);
  e->ApriImmagine(2);

  // HOME is put back before the ASSERT below, which would leave the function on failure and let
  // the temporary home leak into later tests.
  setenv("HOME", old_home.c_str(), 1);
  const auto asked = dialogs.Asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].kind, platform::DialogKind::OpenFiles);
  EXPECT_EQ(asked[0].value, (home.path() / "Pictures").string());
  EXPECT_EQ(asked[1].value, std::filesystem::path(photo).parent_path().string());
  EXPECT_EQ(Stored().size(), 1u);
}

// Several files chosen at once leave the dialog's folder as it was; a single one moves it.
TEST_F(EditorPhotosTest, OnlyASinglePhotoChosenMovesTheDialogFolder) {
  TempDataFolder first, second;
  LastImageFolder = first.path().string();
  const std::string a = second.Write("a.jpg", MakeJpeg(200, 150, Qt::red));
  const std::string b = second.Write("b.jpg", MakeJpeg(200, 150, Qt::blue));
  platform::DialogReply pick;
  pick.answer = platform::Answer::Ok;
  pick.files = {a, b};
  dialogs.Push(pick);
  e->ApriImmagine(1);
  EXPECT_EQ(Stored().size(), 2u);
  EXPECT_EQ(LastImageFolder, first.path().string());
  pick.files = {b};
  dialogs.Push(pick);
  e->ApriImmagine(3);
  ASSERT_EQ(dialogs.Asked().size(), 2u);
  // The value recorded for a dialog is the folder it opened in. The second dialog still starts in
  // the first folder, since two files were chosen before; only its single file then moves
  // LastImageFolder to the second.
  EXPECT_EQ(dialogs.Asked()[1].value, first.path().string());
  EXPECT_EQ(LastImageFolder, second.path().string());
  LastImageFolder.clear();
}

// The photo page says how many photos Subito takes from private and business accounts.
TEST_F(EditorPhotosTest, ThePhotoPageTellsTheSubitoPhotoLimits) {
  // isVisible is true only when the parents are shown too, so both the window and its photo page
  // have to be up before the label is checked.
  e->show();
  e->PageControl1->setCurrentIndex(1);
  auto* limits = e->findChild<QLabel*>("LabelFotoSubito");
  ASSERT_NE(limits, nullptr);
  EXPECT_TRUE(limits->isVisible());
  EXPECT_EQ(limits->text().toStdString(),
            "Puoi scegliere le foto o trascinarle direttamente nella posizione desiderata. Con un account privato di "
            "Subito puoi inviare gratuitamente al massimo 6 foto, con un account aziendale fino a 30.");
  auto* note = e->findChild<QLabel*>("LabelEffettoImmediato");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text().toStdString(), "Funzioni con effetto immediato,\nnon è indispensabile salvare.");
}
