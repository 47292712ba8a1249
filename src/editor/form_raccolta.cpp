/*
 * Shows the rows of table_raccolta as a paged grid of checkable icons, filtered by album, and lets
 * the user add, edit, delete or copy them into an ad. Page and the album combo box decide what is
 * visible: CaricaImmagini clamps Page, runs the query and refills the list, and actions that
 * change the table call it again. List items carry their row id in Qt::UserRole, which deleting,
 * editing and importing read back. Files from the dialog or a drop go through
 * ElaboraListaImmagini. Importing works on the bound Editor, held in a QPointer because events are
 * handled during the work and the editor may be destroyed meanwhile.
 */
#include "editor/form_raccolta.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

#include "core/database.h"
#include "core/encoding.h"
#include "core/image_helpers.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "editor/form_cattura_immagini.h"
#include "editor/form_modifica_immagine.h"
#include "editor/form_nuovo_articolo.h"
#include "editor/phone_capture.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "platform/window_fit.h"

namespace {
// The text shown in the combo box doubles as the value for no filter: AlbumParams and AlbumWhere
// compare against it.
constexpr const char* kAllImages = "Tutte le immagini";

// The button starts without a parent; it gets the window as parent, and so as owner, once its row
// is added to the window's layout.
QPushButton* Button(const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption));
  b->setObjectName(name);
  return b;
}

// Must decide exactly as AlbumWhere does, so that there is one parameter when the clause has a
// placeholder and none otherwise. For "Auto" the clause is " WHERE album = ?" and the list holds
// "Auto"; for kAllImages both are empty.
SqlParams AlbumParams(const std::string& album) {
  if (album.empty() || album == kAllImages) return {};
  return {album};
}
// The leading space lets the result be appended straight after the table name. The album itself is
// bound as a parameter, so quotes in a name do not disturb the statement.
std::string AlbumWhere(const std::string& album) {
  return album.empty() || album == kAllImages ? "" : " WHERE album = ?";
}
// Adds one picture file to the collection; on failure, the sentence that says why.
std::string AddPictureFile(const std::string& file, const std::string& album) {
  std::string bytes;
  try {
    bytes = ReadPictureFile(file);
  } catch (const std::exception& e) {
    // The exception's text becomes the reason shown to the user, next to the sentences built
    // below.
    return e.what();
  }
  std::string photo, thumbnail;
  // PrepareReceivedPhoto only reports that it failed, so the bytes are examined once more to
  // choose between too large and not a JPEG.
  if (!PrepareReceivedPhoto(bytes, photo, thumbnail))
    return JpegBeyondDecodeLimits(bytes) ? "Il file " + file + " è troppo grande."
                                         : "Il file " + file + " non contiene un'immagine JPEG valida.";
  if (!StoreCollectionPicture(photo, thumbnail, album)) return "Impossibile salvare nel database il file " + file + ".";
  return {};
}
}  // namespace

// Builds the widgets and connects them but loads nothing: the lists stay empty until CaricaGruppi
// and CaricaImmagini are called, as OpenImageCollection does.
TForm_RaccoltaImmagini::TForm_RaccoltaImmagini(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName("Form_RaccoltaImmagini");
  setWindowTitle("Raccolta immagini");
  // Closing destroys the window, so a callback that may outlive it has to hold it through a
  // QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setAcceptDrops(true);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  BtNewImage = Button("BtNewImage", "Scarica immagini dal cellulare");
  BtImporta = Button("BtImporta", "Aggiungi all'annuncio");
  // Without an editor there is no ad to add to; BindEditor shows the button.
  BtImporta->hide();
  BtModificaImage = Button("BtModificaImage", "Modifica immagine");
  BtAggiungiFotoDaPc = Button("BtAggiungiFotoDaPc", "Aggiungi da PC");
  BtElimina = Button("BtElimina", "Elimina immagini");
  GruppoImmagini = new QComboBox;
  GruppoImmagini->setObjectName("GruppoImmagini");
  for (QWidget* w : std::initializer_list<QWidget*>{BtNewImage, BtImporta, BtModificaImage, BtAggiungiFotoDaPc,
                                                    BtElimina, GruppoImmagini})
    top->addWidget(w);
  layout->addLayout(top);
  ListaImmagini = new QListWidget;
  ListaImmagini->setObjectName("ListaImmagini");
  ListaImmagini->setViewMode(QListView::IconMode);
  ListaImmagini->setIconSize(QSize(128, 128));
  ListaImmagini->setResizeMode(QListView::Adjust);
  ListaImmagini->setMovement(QListView::Static);
  layout->addWidget(ListaImmagini, 1);
  PanelAvviso = new QLabel;
  PanelAvviso->setObjectName("PanelAvviso");
  PanelAvviso->hide();
  layout->addWidget(PanelAvviso);
  auto* bottom = new QHBoxLayout;
  BtSelezionaTutti = Button("BtSelezionaTutti", "Seleziona tutti");
  BtDeselezionaTutti = Button("BtDeselezionaTutti", "Deseleziona tutti");
  BtPrima = Button("BtPrima", "Prima pagina");
  BtIndietro = Button("BtIndietro", "Pagina Indietro");
  ContaPagine = new QLabel("Pagina : 1");
  ContaPagine->setObjectName("ContaPagine");
  BtAvanti = Button("BtAvanti", "Pagina Avanti");
  BtUltima = Button("BtUltima", "Ultima pagina");
  for (QWidget* w : std::initializer_list<QWidget*>{BtSelezionaTutti, BtDeselezionaTutti, BtPrima, BtIndietro,
                                                    ContaPagine, BtAvanti, BtUltima})
    bottom->addWidget(w);
  layout->addLayout(bottom);

  // Qt does not emit activated for changes made by code, so refilling the combo box in
  // CaricaGruppi causes no reload here. A new album starts at page 1, since the old page number
  // may not exist in it.
  connect(GruppoImmagini, &QComboBox::activated, this, [this] { GoToPage(1); });
  connect(BtPrima, &QPushButton::clicked, this, [this] { GoToPage(1); });
  // The page buttons pass their number unchecked: GoToPage raises values below 1 and
  // CaricaImmagini lowers those beyond the last page.
  connect(BtIndietro, &QPushButton::clicked, this, [this] { GoToPage(Page - 1); });
  connect(BtAvanti, &QPushButton::clicked, this, [this] { GoToPage(Page + 1); });
  connect(BtUltima, &QPushButton::clicked, this, [this] { GoToPage(Pages); });
  connect(BtSelezionaTutti, &QPushButton::clicked, this, [this] { SelectAll(true); });
  connect(BtDeselezionaTutti, &QPushButton::clicked, this, [this] { SelectAll(false); });
  connect(BtElimina, &QPushButton::clicked, this, [this] { BtEliminaClick(); });
  connect(BtAggiungiFotoDaPc, &QPushButton::clicked, this, [this] { BtAggiungiFotoDaPcClick(); });
  connect(BtModificaImage, &QPushButton::clicked, this, [this] { BtModificaImageClick(); });
  connect(BtNewImage, &QPushButton::clicked, this, [this] { BtNewImageClick(); });
  connect(BtImporta, &QPushButton::clicked, this, [this] { BtImportaClick(); });
  connect(ListaImmagini, &QListWidget::itemDoubleClicked, this, [](QListWidgetItem* item) {
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  });
  resize(1000, 720);
  platform::KeepWindowOnScreen(*this, false);
}

// Gives a row id and not a list position, so a copy of it still names the same picture after the
// list is reloaded.
std::string TForm_RaccoltaImmagini::EntryId(const QListWidgetItem* item) {
  return item->data(Qt::UserRole).toString().toStdString();
}

std::string TForm_RaccoltaImmagini::CurrentAlbum() const { return GruppoImmagini->currentText().toStdString(); }

// A null editor is accepted and hides the import button again.
void TForm_RaccoltaImmagini::BindEditor(TForm_NuovoArticolo* editor) {
  Editor = editor;
  BtImporta->setVisible(editor != nullptr);
}

// Rebuilds the combo box and leaves its first entry selected, so a caller that reads CurrentAlbum
// afterwards reloads the unfiltered collection. An error is swallowed and leaves the entries added
// up to then.
void TForm_RaccoltaImmagini::CaricaGruppi() {
  try {
    GruppoImmagini->clear();
    GruppoImmagini->addItem(kAllImages);
    ResultTable rows = Database->Query("SELECT album FROM table_raccolta ORDER BY album ASC");
    // The rows are sorted, so comparing with the one before removes duplicates: A, A, B gives A,
    // B. Starting from an empty string also leaves out pictures without an album.
    std::string previous;
    for (int r = 0; r < rows.RowCount(); ++r) {
      const std::string& album = rows.Field(r, 0);
      if (album != previous) GruppoImmagini->addItem(QString::fromStdString(album));
      previous = album;
    }
    GruppoImmagini->setCurrentIndex(0);
  } catch (...) {
  }
}

// The count comes first because the page limits, and so the offset, depend on it. Both queries run
// before the list is cleared, so if one throws, the pictures already shown stay.
void TForm_RaccoltaImmagini::CaricaImmagini(const std::string& album) {
  try {
    const long long count =
        std::atoll(Database->Query("SELECT COUNT(*) FROM table_raccolta" + AlbumWhere(album), AlbumParams(album))
                       .Scalar()
                       .c_str());
    // Rounds up: with 50 on a page, 101 pictures give (101 + 49) / 50 = 3 pages, and none give 0.
    Pages = static_cast<int>((count + kCollectionPageSize - 1) / kCollectionPageSize);
    // After the only picture of page 3 is deleted, Page falls back to 2 here. In an empty
    // collection it stays at 1 although Pages is 0, which keeps the offset from going negative.
    if (Page > std::max(Pages, 1)) Page = std::max(Pages, 1);
    if (Page < 1) Page = 1;
    SqlParams params = AlbumParams(album);
    // Appended after the album because placeholders are filled in order. Page 3 gives 3 * 50 - 50
    // = 100 rows to skip.
    params.emplace_back(static_cast<long long>(Page) * kCollectionPageSize - kCollectionPageSize);
    // The 50 in the statement repeats kCollectionPageSize; if only one of them changed, pages
    // would overlap or leave gaps.
    ResultTable rows = Database->Query("SELECT id, dataimagesmall, album, datainserimento FROM table_raccolta" +
                                           AlbumWhere(album) + " ORDER BY id DESC LIMIT 50 OFFSET ?",
                                       params);
    ListaImmagini->clear();
    for (int r = 0; r < rows.RowCount(); ++r) {
      QImage thumb;
      // A row whose thumbnail cannot be decoded gets no item, though it still counts towards the
      // number of pages.
      if (!DecodeJpegImage(Base64Decode(rows.Field(r, "dataimagesmall")), thumb)) continue;
      // Drawing on a white square gives icons of one size whatever the shape of the thumbnail.
      QImage icon(128, 128, QImage::Format_RGB32);
      icon.fill(Qt::white);
      // The temporary painter is destroyed at the end of this statement, so painting is over
      // before the image is turned into a pixmap.
      QPainter(&icon).drawImage(0, 0, thumb);
      // Passing the list as parent appends the item to it. The line break in the text matters:
      // BtImportaClick takes what precedes it, the date, as the caption in its messages.
      auto* item = new QListWidgetItem(
          QIcon(QPixmap::fromImage(icon)),
          QString::fromStdString(DbTextToDisplayDateTime(rows.Field(r, "datainserimento")) + "\n" +
                                 rows.Field(r, "album")),
          ListaImmagini);
      item->setData(Qt::UserRole, QString::fromStdString(rows.Field(r, "id")));
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      // Qt draws the check box only once a state has been set; the flag alone is not enough.
      item->setCheckState(Qt::Unchecked);
    }
    BtIndietro->setEnabled(Page != 1);
    BtPrima->setEnabled(Page != 1);
    // With 100 pictures, page 2 gives 2 * 50 < 100, which is false, so the forward buttons go off
    // on the last page.
    const bool more = static_cast<long long>(Page) * kCollectionPageSize < count;
    BtAvanti->setEnabled(more);
    BtUltima->setEnabled(more);
    ContaPagine->setText(count == 0 ? "Pagina : 1" : QString("Pagina %1 di %2").arg(Page).arg(Pages));
  } catch (...) {
  }
}

// Only the lower bound is applied here; the upper one needs a fresh count, which CaricaImmagini
// makes.
void TForm_RaccoltaImmagini::GoToPage(int page) {
  Page = std::max(1, page);
  CaricaImmagini(CurrentAlbum());
}

// Check marks live in the list items, so any reload, a change of page included, loses them.
int TForm_RaccoltaImmagini::CheckedCount() const {
  int count = 0;
  for (int i = 0; i < ListaImmagini->count(); ++i) count += ListaImmagini->item(i)->checkState() == Qt::Checked;
  return count;
}

void TForm_RaccoltaImmagini::SelectAll(bool checked) {
  for (int i = 0; i < ListaImmagini->count(); ++i)
    ListaImmagini->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Deletes the checked rows of the shown page in one transaction, so an error on one row keeps the
// others too, as the warning says.
void TForm_RaccoltaImmagini::BtEliminaClick() {
  try {
    if (CheckedCount() == 0) {
      platform::Warning("Non hai selezionato nessuna immagine da eliminare.");
      return;
    }
    if (!platform::Confirm("Sicuro di voler eliminare le foto selezionate?")) return;
    // The lock is held from here to Leave below. The inner try lies between them so that a failed
    // delete still reaches the release.
    if (!TryDatabaseLockOnce()) return;
    try {
      RunInTransaction(*Database, [&] {
        for (int i = ListaImmagini->count() - 1; i >= 0; --i) {
          QListWidgetItem* item = ListaImmagini->item(i);
          if (item->checkState() == Qt::Checked)
            Database->Execute("DELETE FROM table_raccolta WHERE id = ?", {EntryId(item)});
        }
      });
    } catch (const std::exception&) {
      platform::Warning("Impossibile eliminare le foto: nessuna foto è stata eliminata.");
    }
    DatabaseLock.Leave();
    // The albums come first because the deletion may have emptied one. This also resets the
    // filter, so the reload shows the whole collection.
    CaricaGruppi();
    CaricaImmagini(CurrentAlbum());
  } catch (...) {
  }
}

// Handling events lets the label be painted while the caller keeps the thread busy. Other handlers
// can run in that time, so what a caller read before the call may have changed after it.
void TForm_RaccoltaImmagini::ShowNotice(const std::string& text) {
  PanelAvviso->setText(QString::fromStdString(text));
  PanelAvviso->show();
  platform::ProcessMessages();
}

// A refused file does not stop the others: its reason is collected, and one message lists all the
// reasons after the grid has been reloaded.
int TForm_RaccoltaImmagini::ElaboraListaImmagini(const std::vector<std::string>& files, const std::string& album) {
  int added = 0;
  std::string refused;
  ShowNotice("Caricamento immagine : 0");
  for (const std::string& file : files) {
    const std::string problem = AddPictureFile(file, album);
    if (!problem.empty()) {
      refused += "\n" + problem;
      continue;
    }
    ++added;
    ShowNotice("Caricamento immagine : " + std::to_string(added));
  }
  PanelAvviso->hide();
  CaricaGruppi();
  CaricaImmagini(CurrentAlbum());
  if (!refused.empty()) platform::Warning("Alcune immagini non sono state aggiunte alla raccolta:" + refused);
  return added;
}

void TForm_RaccoltaImmagini::BtAggiungiFotoDaPcClick() {
  // Index 0 is the entry for all pictures and -1 means no selection; both store the files with an
  // empty album instead of the entry's caption.
  const std::string album = GruppoImmagini->currentIndex() <= 0 ? std::string() : CurrentAlbum();
  const std::vector<std::string> files = platform::PickOpenFiles(
      "Aggiungi da PC", "JPEG Image File (*.jpg *.jpeg)", true);
  if (!files.empty()) ElaboraListaImmagini(files, album);
}

// Works on the highlighted item, whatever its check mark.
void TForm_RaccoltaImmagini::BtModificaImageClick() {
  QListWidgetItem* item = ListaImmagini->currentItem();
  if (item == nullptr) {
    platform::Warning("Seleziona prima l'immagine da modificare.");
    return;
  }
  // The callback may arrive after this window was closed and destroyed; the QPointer is null then
  // and nothing is reloaded.
  QPointer<TForm_RaccoltaImmagini> self(this);
  OpenCollectionPhotoEditor(EntryId(item), [self] {
    if (self) self->CaricaImmagini(self->CurrentAlbum());
  });
}

void TForm_RaccoltaImmagini::BtNewImageClick() { CaptureWindow()->OpenForCollection(this); }

namespace {
// Copies one entry's picture into the editor's first free slot: true when it is in the ad.
// Fills `problem` when the picture could not be added, leaves it empty when the slots ran out.
bool ImportEntry(const QPointer<TForm_NuovoArticolo>& editor, const std::string& photo_id, const std::string& id,
                 std::string& problem) {
  std::string full;
  try {
    ResultTable row = Database->Query("SELECT dataimage FROM table_raccolta WHERE id = ?", {id});
    if (row.RowCount() == 0) {
      // The reason begins in lower case because BtImportaClick puts the caption and a colon in
      // front of it.
      problem = "non è più nella raccolta";
      return false;
    }
    full = row.Field(0, 0);
  } catch (const std::exception&) {
    problem = "lettura dalla raccolta non riuscita";
    return false;
  }
  const std::string jpeg = Base64Decode(full);
  const std::string thumbnail = MakeThumbnailBase64(jpeg);
  QImage preview;
  // Checked before a slot is reserved, so a bad picture has none to give back.
  if (thumbnail.empty() || !DecodeJpegImage(jpeg, preview)) {
    problem = "l'immagine non è valida";
    return false;
  }
  // Zero means that no slot is free or the editor is gone. The problem stays empty, which tells
  // the caller to stop.
  const int slot = ReserveFreeSlot(editor.data());
  if (slot == 0) return false;
  try {
    WriteSlotPhoto(photo_id, slot, full, thumbnail);  // waits for the lock, handling events
  } catch (const std::exception&) {
    // ReserveFreeSlot had set Tag to mark the slot as taken; clearing it makes the slot usable
    // again. Slots count from 1, Foto from 0.
    if (!editor.isNull()) editor->Foto[slot - 1]->Tag = 0;
    problem = "salvataggio nel database non riuscito";
    return false;
  }
  // The photo is already stored under photo_id, so it counts as imported even if the editor was
  // closed during the write.
  if (editor.isNull()) return true;
  LetterboxBitmap(preview, 90, 90, Qt::white);
  editor->Foto[slot - 1]->setPixmap(QPixmap::fromImage(preview));
  return true;
}
}  // namespace

// Copies the checked pictures into the ad one at a time until 30 slots are filled, then offers to
// delete the copied ones from the collection and closes the window.
int TForm_RaccoltaImmagini::BtImportaClick() {
  if (Editor.isNull()) return 0;
  // Read while the editor still exists; the writes that follow use this copy.
  const std::string photo_id = Editor->PhotoId();
  struct Entry {
    std::string id, caption;
  };
  std::vector<Entry> checked;  // taken now: the list may be reloaded while events are handled
  for (int i = 0; i < ListaImmagini->count(); ++i) {
    QListWidgetItem* item = ListaImmagini->item(i);
    if (item->checkState() == Qt::Checked)
      checked.push_back({EntryId(item), item->text().split('\n').first().toStdString()});
  }
  int filled = 0;
  for (PhotoSlot* slot : Editor->Foto) filled += slot->Tag != 0 ? 1 : 0;
  // Nothing to add: the window stays open and says why.
  if (checked.empty()) {
    platform::Warning("Non hai selezionato nessuna immagine da aggiungere all'annuncio.");
    return 0;
  }
  if (filled >= 30) {
    platform::Warning("L'annuncio ha già 30 foto: nessuna immagine è stata aggiunta.");
    return 0;
  }
  std::vector<std::string> imported;
  std::string refused;
  int running = 0;
  for (const Entry& entry : checked) {
    if (filled >= 30 || Editor.isNull()) break;
    ++running;
    ShowNotice("Creazione delle immagini dell'annuncio in corso.... [" + std::to_string(running) + "/" +
               std::to_string(checked.size()) + "]");
    // Tested again because ShowNotice handled events, which may have closed the editor.
    if (Editor.isNull()) break;
    std::string problem;
    if (ImportEntry(Editor, photo_id, entry.id, problem)) {
      ++filled;
      imported.push_back(entry.id);
    } else if (!problem.empty()) {
      refused += "\n" + entry.caption + ": " + problem;
    } else {
      // A failure without a reason means no slot was available, and the remaining entries would
      // meet the same.
      break;
    }
  }
  if (!refused.empty())
    platform::Warning("Alcune immagini non sono state aggiunte all'annuncio:" + refused);
  // Only pictures reported as written to the ad are offered for deletion; refused ones stay in the
  // collection.
  if (!imported.empty() &&
      platform::Confirm("Eliminare dalla raccolta le foto appena importate? (Nell'annuncio sono già state inserite)")) {
    try {
      RunInTransaction(*Database, [&] {
        for (const std::string& id : imported) Database->Execute("DELETE FROM table_raccolta WHERE id = ?", {id});
      });
    } catch (const std::exception&) {
      platform::Warning("Impossibile eliminare le foto dalla raccolta.");
    }
  }
  PanelAvviso->hide();
  // Closing also schedules the deletion of the window, so the result is taken from a local
  // variable.
  close();
  return static_cast<int>(imported.size());
}

// Dropped pictures are stored without an album, whatever the combo box shows. If no name has an
// accepted extension, nothing happens and no message appears.
void TForm_RaccoltaImmagini::DropFiles(const std::vector<std::string>& files) {
  std::vector<std::string> pictures;
  for (const std::string& f : files) {
    const std::string ext = std::filesystem::path(f).extension().string();
    if (ext == ".jpg" || ext == ".jpeg") pictures.push_back(f);
  }
  if (!pictures.empty()) ElaboraListaImmagini(pictures, "");
}

// Qt delivers the drop only if the drag was accepted here. The kind of file is sorted out later,
// in DropFiles.
void TForm_RaccoltaImmagini::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TForm_RaccoltaImmagini::dropEvent(QDropEvent* event) {
  std::vector<std::string> files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  event->acceptProposedAction();
  DropFiles(files);
}

// The window has no owner and deletes itself when closed, so the caller must not delete it or use
// the pointer after that. Loading with kAllImages matches the entry that CaricaGruppi has just
// selected.
TForm_RaccoltaImmagini* OpenImageCollection(TForm_NuovoArticolo* editor) {
  auto* window = new TForm_RaccoltaImmagini;
  window->CaricaGruppi();
  window->Page = 1;
  window->CaricaImmagini(kAllImages);
  window->BindEditor(editor);
  window->show();
  return window;
}
