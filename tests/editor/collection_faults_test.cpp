// The image collection's commands when a file cannot be added or a write fails: the seller is
// told which pictures were left out, and what was stored before stays.
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <filesystem>

#include "editor/editor.h"
#include "editor/form_nuovo_articolo.h"
#include "editor/form_modifica_immagine.h"
#include "editor/form_raccolta.h"
#include "core/system_helpers.h"
#include "support/crafted_jpeg.h"
#include "support/local_faults.h"
#include "tools_test_support.h"

namespace {
// The import and add tests match these headings exactly or as a prefix. In the exact matches every
// left-out picture contributes a line that starts with its own newline, so the heading carries
// none.
constexpr const char* kNotAdded = "Alcune immagini non sono state aggiunte alla raccolta:";
constexpr const char* kNotImported = "Alcune immagini non sono state aggiunte all'annuncio:";
constexpr const char* kDeleteImported =
    "Eliminare dalla raccolta le foto appena importate? (Nell'annuncio sono già state inserite)";
}  // namespace

// Drives the real collection window over the test database: rows are inserted first, the window is
// opened on them, and files arrive through the button or a drop. A test then compares three things
// that must agree: the rows in table_raccolta, the entries in the window's list and the texts of
// the dialogs asked.
class CollectionFaultsTest : public ToolsTest {
 protected:
  ~CollectionFaultsTest() override {
    // Walks a copy, so an editor that takes itself off the list while being destroyed cannot
    // invalidate the loop.
    for (TForm_ModificaImage* e : std::vector<TForm_ModificaImage*>(OpenPhotoEditors)) {
      e->Modified = false;
      delete e;
    }
    // One test sets the scale to 0, and the setting is not part of this object, so it is put back
    // here for the tests that follow.
    SetWaitScale(1);
    // Goes before the ad editors, because the window may have been opened for one of them. Tests
    // whose import already closed the window set the pointer to null, which makes this a no-op.
    delete window;
    for (TForm_NuovoArticolo* e : std::vector<TForm_NuovoArticolo*>(OpenEditors)) delete e;
    OpenEditors.clear();
  }
  // The rows differ in nothing but their id: same picture, same empty album, same timestamp.
  // Messages that name a picture by its date therefore repeat the same line for each one.
  void AddPictures(int n) {
    const std::string jpeg = Base64EncodeString(Jpeg(64, 48));
    const std::string thumb = MakeThumbnailBase64(Jpeg(64, 48));
    for (int k = 0; k < n; ++k)
      Database->Execute(
          "INSERT INTO table_raccolta (dataimage, dataimagesmall, album, datainserimento) VALUES (?, ?, ?, ?)",
          {jpeg, thumb, "", "2024-05-03 14.07.09"});
  }
  void Open(TForm_NuovoArticolo* editor = nullptr) {
    window = OpenImageCollection(editor);
    window->show();
  }
  // "Aggiungi da PC" with the files chosen in its dialog.
  void AddFromPc(const std::vector<std::string>& files) {
    // The reply is queued before the click, since the click itself opens the file dialog and needs
    // an answer waiting.
    platform::DialogReply pick;
    pick.answer = platform::Answer::Ok;
    pick.files = files;
    dialogs.Push(pick);
    QTest::mouseClick(window->BtAggiungiFotoDaPc, Qt::LeftButton);
  }
  // Sends the two events a real drop consists of. sendEvent returns after the window has handled
  // the event, so mime can live on the stack and the results can be checked as soon as this
  // returns.
  void Drop(const std::vector<std::string>& files) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f));
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(window, &enter);
    // A failure here leaves this helper but not the calling test; the drop is then not sent.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(window, &drop);
  }
  // The messages shown after the file dialog.
  std::vector<std::string> Messages() const {
    // Leaves out the file dialog's own request, so that a test can count the messages alone.
    std::vector<std::string> out;
    for (const platform::DialogRequest& r : dialogs.Asked())
      if (r.kind != platform::DialogKind::OpenFiles) out.push_back(r.text);
    return out;
  }
  TForm_RaccoltaImmagini* window = nullptr;
};

TEST_F(CollectionFaultsTest, FilesThatCannotBePreparedAreListedAfterTheOthersAreAdded) {
  AddPictures(2);
  const std::string good = folder.Write("buona.jpg", Jpeg(80, 60));
  // Keeps the first 20 bytes of a real JPEG, so the file begins like one but cannot be decoded.
  const std::string corrupt = folder.Write("rotta.jpg", Jpeg(80, 60).substr(0, 20) + "non una foto");
  const std::string big = folder.Write("grande.jpg", "");
  // 400 << 20 is 419,430,400 bytes.
  std::filesystem::resize_file(big, std::uintmax_t{400} << 20);  // sparse: no disk space
  // 16384 by 16000 is 262,144,000 pixels. The refusal expected is the same text as for the file
  // with too many bytes.
  const std::string bomb = folder.Write("enorme.jpg", CraftedJpeg(16384, 16000, true));
  // Nothing is written at this path, so reading it has to fail.
  const std::string missing = (folder.path() / "sparita.jpg").string();
  Open();
  // A bad file comes first and more follow the good one, so the test fails if the window stops at
  // the first error.
  AddFromPc({corrupt, good, big, bomb, missing});

  // The two stored pictures plus buona.jpg.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), 3);
  EXPECT_EQ(window->ListaImmagini->count(), 3);
  const std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  // rfind with position 0 finds the heading only at the very start, so this is a prefix check.
  EXPECT_EQ(messages[0].rfind(kNotAdded, 0), 0u) << messages[0];
  EXPECT_NE(messages[0].find("Il file " + corrupt + " non contiene un'immagine JPEG valida."), std::string::npos);
  EXPECT_NE(messages[0].find("Il file " + big + " è troppo grande."), std::string::npos);
  EXPECT_NE(messages[0].find("Il file " + bomb + " è troppo grande."), std::string::npos);
  // Just the path is required here; the wording of the reason is left open.
  EXPECT_NE(messages[0].find(missing), std::string::npos);
  EXPECT_EQ(messages[0].find("buona.jpg"), std::string::npos);
}

TEST_F(CollectionFaultsTest, AFailedInsertIsListedAndTheStoredPicturesStay) {
  for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    TempDataFolder files;
    const std::string a = files.Write("a.jpg", Jpeg(80, 60));
    const std::string b = files.Write("b.jpg", Jpeg(90, 70));
    // All fault cases share one database, so each pass starts again from exactly two rows.
    Database->Execute("DELETE FROM table_raccolta");
    AddPictures(2);
    // Null on the first pass, the previous pass's window afterwards. A new one is opened so that
    // its list matches the rows just inserted.
    delete window;
    Open();
    // Created anew in each pass, so the texts counted below come from this drop and not from an
    // earlier fault.
    ScriptedDialogs answers;
    {
      // The block limits the fault to the drop; the counts below run after the guard is gone.
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_raccolta"});
      Drop({a, b});
    }
    const bool busy = fault.Fault == LocalFault::LockBusy;  // the insert waits for the lock
    // With a busy lock both inserts get through late, 2 + 2 = 4. With the other faults neither
    // does and the 2 stored pictures remain.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), busy ? 4 : 2);
    EXPECT_EQ(window->ListaImmagini->count(), busy ? 4 : 2);
    const std::vector<std::string> texts = answers.Texts();
    if (busy) {
      EXPECT_TRUE(texts.empty());
      continue;
    }
    ASSERT_EQ(texts.size(), 1u);
    // One line per file, in the order they were dropped: the failure of a.jpg must not keep b.jpg
    // from being tried.
    EXPECT_EQ(texts[0], std::string(kNotAdded) + "\nImpossibile salvare nel database il file " + a +
                            ".\nImpossibile salvare nel database il file " + b + ".");
  }
}

// Starts from an ad that already has one photo and a collection of three selected pictures. After
// a failed import both photo tables must still hold that one row for the ad.
class CollectionImportFaultsTest : public CollectionFaultsTest {
 protected:
  void SetUp() override {
    AddPictures(3);
    editor = OpenNewAdEditor();
    AddPhoto(editor->PhotoId(), 1, Jpeg(40, 40, Qt::blue));
    // Foto counts from 0 while photo numbers count from 1, so photo 1 belongs to Foto[0]. Tag 1
    // marks the slot as taken, and the import has to use the ones after it.
    editor->Foto[0]->Tag = 1;
    Open(editor);
    window->SelectAll(true);
  }
  // The table name is joined into the text because SQL cannot bind an identifier; the ad's id is
  // bound.
  int PhotoRows(const std::string& table) {
    return Count("SELECT COUNT(*) FROM " + table + " WHERE idannuncio = ?", {editor->PhotoId()});
  }
  TForm_NuovoArticolo* editor = nullptr;
};

TEST_F(CollectionImportFaultsTest, ARefusedSlotWriteLeavesNoHalfPhotoAndIsTold) {
  {
    // Only the small picture's table refuses the write. The full picture goes to another table, so
    // a leftover row there would be half a photo.
    LocalFaultGuard guard(LocalFault::WriteRefused, {.db = Database.get(), .table = "table_fotosmall2"});
    QTest::mouseClick(window->BtImporta, Qt::LeftButton);
  }
  Flush();
  // The import has closed the window, so the fixture's destructor must not delete it again.
  window = nullptr;
  EXPECT_EQ(PhotoRows("dbfoto.table_foto"), 1);
  EXPECT_EQ(PhotoRows("table_fotosmall2"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), 3);
  for (int n = 1; n < 30; ++n) EXPECT_EQ(editor->Foto[n]->Tag, 0) << n;
  // The stored 2024-05-03 14.07.09 is shown day first. All three pictures carry that timestamp,
  // hence three equal lines.
  const std::string line = "\n03/05/2024 14.07.09: salvataggio nel database non riuscito";
  // Comparing the whole list also proves that no question about deleting the pictures followed.
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{std::string(kNotImported) + line + line + line});
}

TEST_F(CollectionImportFaultsTest, AFullDiskLeavesNoHalfPhotoAndIsTold) {
  {
    LocalFaultGuard guard(LocalFault::DiskFull, {.db = Database.get(), .table = "table_fotosmall2"});
    QTest::mouseClick(window->BtImporta, Qt::LeftButton);
  }
  Flush();
  window = nullptr;
  EXPECT_EQ(PhotoRows("dbfoto.table_foto"), 1);
  EXPECT_EQ(PhotoRows("table_fotosmall2"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), 3);
  const std::vector<std::string> texts = dialogs.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind(kNotImported, 0), 0u) << texts[0];
  // No picture reached the ad, so there is nothing to offer for deletion.
  EXPECT_FALSE(dialogs.WasAsked(kDeleteImported));
}

TEST_F(CollectionImportFaultsTest, OnlyThePicturesCopiedIntoTheAdMayLeaveTheCollection) {
  // Answers are used in the order they are queued: the message about the failures comes before the
  // question about deleting.
  dialogs.PushAnswer(platform::Answer::Ok);  // the list of pictures left out
  dialogs.PushAnswer(platform::Answer::Yes);
  {
    // The table starts with one row. The first insert finds a count of 1 and passes; after it the
    // count is 2, so the other two are refused.
    LocalFaultGuard guard(LocalFault::WriteRefused, {.db = Database.get(),
                                                     .table = "table_fotosmall2",
                                                     .when = "(SELECT COUNT(*) FROM main.table_fotosmall2) > 1"});
    QTest::mouseClick(window->BtImporta, Qt::LeftButton);
  }
  Flush();
  window = nullptr;
  EXPECT_EQ(PhotoRows("dbfoto.table_foto"), 2);
  EXPECT_EQ(PhotoRows("table_fotosmall2"), 2);
  EXPECT_EQ(editor->Foto[1]->Tag, 1);
  EXPECT_EQ(editor->Foto[2]->Tag, 0);
  // Ids run from 1 to 3 in insertion order, so the missing 3 shows that the newest picture was
  // imported first.
  ResultTable left = Database->Query("SELECT id FROM table_raccolta ORDER BY id");
  ASSERT_EQ(left.RowCount(), 2);  // the newest went into the ad and was deleted on Yes
  EXPECT_EQ(left.Field(0, 0), "1");
  EXPECT_EQ(left.Field(1, 0), "2");
  const std::string line = "\n03/05/2024 14.07.09: salvataggio nel database non riuscito";
  EXPECT_EQ(dialogs.Texts(), (std::vector<std::string>{std::string(kNotImported) + line + line, kDeleteImported}));
}

// The picture being edited is deleted from the collection meanwhile: saving says so and the
// editor stays open with the edit.
TEST_F(CollectionFaultsTest, SavingAnEditedPictureDeletedMeanwhileIsTold) {
  SetWaitScale(0);
  AddPictures(2);
  Open();
  QListWidget* list = window->ListaImmagini;
  ASSERT_EQ(list->count(), 2);
  // Kept as a point because the same spot is used twice: a click selects the picture for editing,
  // a later double click ticks it for deletion.
  const QPoint newest = list->visualItemRect(list->item(0)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, newest);
  QTest::mouseClick(window->BtModificaImage, Qt::LeftButton);
  ASSERT_EQ(OpenPhotoEditors.size(), 1u);
  TForm_ModificaImage* editor = OpenPhotoEditors.front();
  QTest::mouseClick(editor->BtRotateRight, Qt::LeftButton);
  // BtElimina is expected to act on ticked pictures, so the tick is checked before the button is
  // pressed.
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, newest);
  ASSERT_EQ(list->item(0)->checkState(), Qt::Checked);
  dialogs.PushAnswer(platform::Answer::Yes);
  QTest::mouseClick(window->BtElimina, Qt::LeftButton);
  ASSERT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), 1);
  // One row is left, so the query is unambiguous. Comparing it again after the save shows that the
  // rotated picture was not written over the other one.
  const std::string kept = Database->Query("SELECT dataimage FROM table_raccolta").Scalar();

  QTest::mouseClick(editor->BtSalva, Qt::LeftButton);
  Flush();
  EXPECT_EQ(Messages().back(), "Impossibile salvare l'immagine: la foto nel database non è stata modificata.");
  ASSERT_EQ(OpenPhotoEditors.size(), 1u);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_TRUE(editor->Modified);
  EXPECT_EQ(Database->Query("SELECT dataimage FROM table_raccolta").Scalar(), kept);
}
