// A photo file far beyond the size cap is refused before it is read, and told too large.
#include <filesystem>
#include <fstream>

#include "editor_test_support.h"
#include "support/crafted_jpeg.h"

namespace {

// A sparse file of `megabytes` MB: no disk space, but a reader that reads it whole holds it all.
std::string LargeFile(TempDataFolder& folder, const std::string& name, std::uintmax_t megabytes) {
  const std::string path = folder.Write(name, "");
  // Shifting by 20 multiplies by 1,048,576, so 400 gives 419,430,400 bytes; the wide type keeps
  // the shift from overflowing an int.
  std::filesystem::resize_file(path, megabytes << 20);
  return path;
}

class PhotoFileSizeTest : public EditorTest {};

TEST_F(PhotoFileSizeTest, AFourHundredMegabytePhotoIsRefusedUnread) {
  TForm_NuovoArticolo* e = NewFilledEditor();
  const std::string big = LargeFile(folder, "grande.jpg", 400);
  platform::DialogReply pick;
  pick.answer = platform::Answer::Ok;
  pick.files = {big};
  // The reply must be queued before ApriImmagine, which asks for the file while it runs.
  dialogs.Push(pick);
  // The peak is reset first so that earlier memory use cannot mask a read. Loading the whole file
  // would add about 400 MB, far past the 64 allowed below.
  ASSERT_TRUE(ResetPeakResident());
  const long before = PeakResidentMegabytes();
  e->ApriImmagine(1);
  EXPECT_LT(PeakResidentMegabytes() - before, 64);
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM dbfoto.table_foto").Scalar(), "0");
  EXPECT_EQ(e->Foto[0]->Tag, 0);
  EXPECT_EQ(dialogs.Texts().back(),
            "La foto \"grande.jpg\" è troppo grande: si possono usare file fino a 200 MB. Nessuna foto è stata "
            "modificata.");
}

TEST_F(PhotoFileSizeTest, APhotoBeyondThePixelCapIsToldTooLarge) {
  TForm_NuovoArticolo* e = NewFilledEditor();
  // 16384 × 16000 is 262,144,000 pixels. Here the dimensions cause the refusal, so the message
  // speaks of memory and not of the 200 MB file limit.
  const std::string bomb = folder.Write("enorme.jpg", CraftedJpeg(16384, 16000, true));
  // Both ways in must end with the same message and no stored row. A drop brings its own file
  // list, so only the chosen case queues a dialog reply.
  for (const bool dropped : {false, true}) {
    SCOPED_TRACE(dropped ? "dropped" : "chosen");
    if (dropped) {
      e->PageControl1->setCurrentIndex(1);
      e->DropFilesOnSlot({bomb}, 2);
    } else {
      platform::DialogReply pick;
      pick.answer = platform::Answer::Ok;
      pick.files = {bomb};
      dialogs.Push(pick);
      e->ApriImmagine(2);
    }
    EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM dbfoto.table_foto").Scalar(), "0");
    EXPECT_EQ(dialogs.Texts().back(),
              "La foto \"enorme.jpg\" è troppo grande: non può essere letta senza esaurire la memoria. Nessuna foto è "
              "stata modificata.");
  }
}

}  // namespace
