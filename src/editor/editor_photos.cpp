// The 30 photo slots of the editor: file dialog, dropped files, delete, rotate, mirror, reorder.
// A new photo is decoded and prepared first; only then are the slot's rows replaced, in one
// transaction, so a file that cannot be read loses nothing.
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QStandardPaths>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "core/database.h"
#include "core/encoding.h"
#include "options/form_opzioni.h"
#include "core/image_helpers.h"
#include "core/log.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "editor/editor.h"
#include "editor/editor_tools.h"
#include "editor/flow_layout.h"
#include "editor/form_nuovo_articolo.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"

namespace {

// One photo slot with its buttons below.
constexpr int kPhotoCellWidth = 92, kPhotoCellHeight = 116;
// The private type lets PhotoSlot tell a slot being moved from files coming from outside. Its drag
// handlers test for it before they look at URLs.
constexpr const char* kSlotMime = "application/x-brivolampex-photo-slot";
// The dialog's extensions must stay in step with KindOf, which StorePhoto uses to refuse a file
// whatever way it arrived.
constexpr const char* kPhotoFilter =
    "All (*.jpg *.jpeg *.png *.jfif);;JPEG Image File (*.jpg);;JPEG Image File (*.jpeg);;PNG Image File (*.png);;"
    "JFIF Image File (*.jfif)";

// Chooses the decoder and the error text in StorePhoto. It is derived from the file name alone, so
// a mislabelled file is only found out when decoding fails.
enum class FileKind { Jpeg, Png, Other };

// Compares the extension in upper case, so "a.JpEg" gives Jpeg. JFIF is handled as JPEG, and a
// name without an extension gives Other.
FileKind KindOf(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // std::toupper is undefined for negative values, which a plain char can hold for non-ASCII
  // bytes, hence the detour through unsigned char.
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (ext == ".JPG" || ext == ".JPEG" || ext == ".JFIF") return FileKind::Jpeg;
  if (ext == ".PNG") return FileKind::Png;
  return FileKind::Other;
}

// Preview scale of the single-file dialog: by the width above 4000, otherwise by the height.
int DialogPreviewScale(QSize size) {
  // A picture of 5000x3000 is judged by its width of 5000 and gives 2. One of 3000x9000 is not
  // wider than 4000, so its height of 9000 counts and gives 4.
  const int side = size.width() > 4000 ? size.width() : size.height();
  if (side <= 4000) return 1;
  if (side <= 6000) return 2;
  if (side <= 12000) return 4;
  if (side <= 16000) return 8;
  return 1;
}

// Gray picture of exactly the slot's 90x90 size, shown where no photo is stored.
QImage EmptySlotPicture() {
  QImage image(90, 90, QImage::Format_RGB32);
  image.fill(QColor(235, 235, 235));
  return image;
}

// The last folder photos were taken from, else the user's pictures folder, else home.
std::string PhotoDialogFolder(const std::string& last) {
  // The error_code overload makes is_directory return false instead of throwing, so a remembered
  // folder that has since been removed just falls through to the next choice.
  std::error_code ec;
  if (!last.empty() && std::filesystem::is_directory(last, ec)) return last;
  for (const auto location : {QStandardPaths::PicturesLocation, QStandardPaths::HomeLocation}) {
    const QString folder = QStandardPaths::writableLocation(location);
    if (!folder.isEmpty() && std::filesystem::is_directory(folder.toStdString(), ec)) return folder.toStdString();
  }
  return {};
}

// A dragged slot names its editor and its number: "<editor>:<slot>".
QByteArray SlotDragData(const TForm_NuovoArticolo* editor, int slot) {
  // The editor's address serves as its identity, which is unique among the editors alive at the
  // same time. Slot 7 of an editor at address 4096 gives "4096:7".
  return QByteArray::number(reinterpret_cast<quintptr>(editor)) + ':' + QByteArray::number(slot);
}

// The dragged slot's number when it is a slot of this editor; 0 otherwise.
int DraggedSlotOf(const TForm_NuovoArticolo* editor, const QMimeData* mime) {
  // Anything but two parts with this editor's address gives 0. toInt also returns 0 for text that
  // is no number, so the range test below rejects it as well.
  const QList<QByteArray> parts = mime->data(kSlotMime).split(':');
  if (parts.size() != 2 || parts[0] != QByteArray::number(reinterpret_cast<quintptr>(editor))) return 0;
  const int slot = parts[1].toInt();
  return slot >= 1 && slot <= 30 ? slot : 0;
}

// The largest photo file read (the cap of ReadPictureFile).
constexpr std::uintmax_t kMaxPhotoFileBytes = 200u * 1024u * 1024u;

// The options form and its checkbox may not exist yet. In that case the option counts as off.
bool NewResizeImage() { return Form_Opzioni && Form_Opzioni->NewResizeImage && Form_Opzioni->NewResizeImage->isChecked(); }

}  // namespace

// --- slot control --------------------------------------------------------------------------

PhotoSlot::PhotoSlot(TForm_NuovoArticolo* editor, int number, QWidget* parent)
    : QLabel(parent), editor_(editor), number_(number) {
  // Slot numbers run from 1 to 30, while the Foto array starts at 0, so slot n is Foto[n - 1]
  // throughout.
  setObjectName(QString("Foto%1").arg(number));
  setFixedSize(90, 90);
  setAlignment(Qt::AlignCenter);
  setCursor(Qt::PointingHandCursor);
  // Without this Qt would not deliver drag and drop events to the label, and dropped files would
  // go to the form behind it.
  setAcceptDrops(true);
}

// A left press starts a drag at once, without waiting for movement. Click and move are told apart
// only afterwards, by where the drag ended.
void PhotoSlot::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The drag is a child of the slot and takes ownership of the mime data, so neither is deleted
  // here.
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData;
  mime->setData(kSlotMime, SlotDragData(editor_, number_));
  drag->setMimeData(mime);
  if (!pixmap().isNull()) drag->setPixmap(pixmap().scaled(48, 48, Qt::KeepAspectRatio));
  // exec() runs its own event loop until the button is released, and the slot can be destroyed
  // meanwhile, taking its child drag along. The guarded pointer must be tested before this or drag
  // is touched again.
  QPointer<PhotoSlot> self(this);
  drag->exec(Qt::MoveAction);
  if (!self) return;
  // A press released on the slot itself is a click: the photo dialog.
  if (drag->target() == this) editor_->ApriImmagine(number_);
}

// Not accepting the event is the refusal. A slot dragged from another editor returns early, so it
// can never be taken for a file drop.
void PhotoSlot::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasFormat(kSlotMime)) {
    // Slots reorder the photos of their own editor only.
    if (DraggedSlotOf(editor_, event->mimeData()) > 0) event->acceptProposedAction();
    return;
  }
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// Handles two kinds of drop: a slot of this editor, which swaps two photos through DragDrop, and
// files, which are stored from this slot onwards.
void PhotoSlot::dropEvent(QDropEvent* event) {
  if (event->mimeData()->hasFormat(kSlotMime)) {
    const int source = DraggedSlotOf(editor_, event->mimeData());
    if (source <= 0) {
      event->ignore();
      return;
    }
    event->acceptProposedAction();
    // Dropping a slot on itself is accepted but swaps nothing. mousePressEvent then finds the slot
    // as the drag's target and opens the photo dialog.
    if (source != number_) editor_->DragDrop(source, number_);
    return;
  }
  if (event->mimeData()->hasUrls()) {
    // Only local files are collected, so a picture dragged as a web address is skipped. An empty
    // list is harmless because DropFilesOnSlot returns at once.
    std::vector<std::string> files;
    for (const QUrl& url : event->mimeData()->urls())
      if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    event->acceptProposedAction();
    // Files are taken only while the tab at index 1 is current, the same condition WMDropFiles
    // applies to drops on the form.
    if (editor_->PageControl1->currentIndex() == 1) editor_->DropFilesOnSlot(files, number_);
  }
}

// --- page ----------------------------------------------------------------------------------

void TForm_NuovoArticolo::BuildPagePhotos(QWidget* page) {
  // Laid out like the form pages: a scroll area, the tools in rows that wrap, and the 30 slots
  // of one fixed size in a grid that flows with the width.
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(page);
  scroll->setObjectName("FotoScroll");
  scroll->setFrameShape(QFrame::NoFrame);
  // The content has to follow the viewport's width, otherwise the flow layouts inside would have
  // no changing width to wrap to.
  scroll->setWidgetResizable(true);
  outer->addWidget(scroll);
  auto* content = new QWidget;
  content->setObjectName("FotoContent");
  scroll->setWidget(content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(12, 8, 12, 8);

  auto* tools = new FlowLayout(nullptr, 6);
  column->addLayout(tools);
  // Widgets passed together share one container and so wrap as a unit, which keeps a caption next
  // to its buttons. Adding them to the row moves them from content into the group.
  auto tool_group = [&](std::initializer_list<QWidget*> widgets) {
    auto* group = new QWidget(content);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (QWidget* w : widgets) row->addWidget(w);
    tools->addWidget(group);
  };
  auto* label = new QLabel("Immagini selezionate :   Ruota :", content);
  RotateLeft = new QPushButton("⟲", content);
  RotateLeft->setObjectName("RotateLeft");
  RotateLeft->setToolTip("Ruota in senso antiorario");
  RotateRight = new QPushButton("⟳", content);
  RotateRight->setObjectName("RotateRight");
  RotateRight->setToolTip("Ruota in senso orario");
  auto* mirror_label = new QLabel("Specchio :", content);
  ImageSpecchio = new QPushButton("⇋", content);
  ImageSpecchio->setObjectName("ImageSpecchio");
  ImageSpecchio->setToolTip("Crea uno specchio orizzontale dell'immagine");
  for (QPushButton* b : {RotateLeft, RotateRight, ImageSpecchio}) b->setFixedWidth(34);
  tool_group({label, RotateLeft, RotateRight, mirror_label, ImageSpecchio});
  BtClearAllFoto = new QPushButton("Elimina tutte le foto", content);
  BtClearAllFoto->setObjectName("BtClearAllFoto");
  BtRaccolta = new QPushButton("Scegli da raccolta", content);
  BtRaccolta->setObjectName("BtRaccolta");
  BtImportaDaCell = new QPushButton("Importa da telefono", content);
  BtImportaDaCell->setObjectName("BtImportaDaCell");
  tool_group({BtClearAllFoto});
  tool_group({BtRaccolta});
  tool_group({BtImportaDaCell});
  auto* note = new QLabel("Funzioni con effetto immediato,\nnon è indispensabile salvare.", content);
  note->setObjectName("LabelEffettoImmediato");
  note->setWordWrap(true);
  column->addWidget(note);
  auto* limits = new QLabel(
      "Puoi scegliere le foto o trascinarle direttamente nella posizione desiderata. Con un account privato di "
      "Subito puoi inviare gratuitamente al massimo 6 foto, con un account aziendale fino a 30.",
      content);
  limits->setObjectName("LabelFotoSubito");
  limits->setWordWrap(true);
  column->addWidget(limits);

  auto* grid = new FlowLayout(nullptr, 10);
  column->addLayout(grid);
  for (int n = 1; n <= 30; ++n) {
    // Each cell is a fixed box without a layout: the 90x90 picture on top, then the controls at y
    // 94 with a height of 20, ending at 114 of the 116 available. The checkbox ends at x 90 of 92.
    auto* cell = new QWidget(content);
    cell->setObjectName(QString("FotoCella%1").arg(n));
    cell->setFixedSize(kPhotoCellWidth, kPhotoCellHeight);
    Foto[n - 1] = new PhotoSlot(this, n, cell);
    Foto[n - 1]->move(0, 0);
    Elimina[n - 1] = new QPushButton("X", cell);
    Elimina[n - 1]->setObjectName(QString("Elimina%1").arg(n));
    Elimina[n - 1]->setToolTip("Elimina la foto selezionata");
    Elimina[n - 1]->setGeometry(0, 94, 30, 20);
    Modifica[n - 1] = new QPushButton("M", cell);
    Modifica[n - 1]->setObjectName(QString("Modifica%1").arg(n));
    Modifica[n - 1]->setToolTip("Modifica la foto selezionata");
    Modifica[n - 1]->setGeometry(32, 94, 30, 20);
    Ruota[n - 1] = new QCheckBox(cell);
    Ruota[n - 1]->setObjectName(QString("Ruota%1").arg(n));
    Ruota[n - 1]->setToolTip("Seleziona la foto per ruotarla o specchiarla");
    Ruota[n - 1]->setGeometry(68, 94, 22, 20);
    grid->addWidget(cell);
    // n is captured by value because the loop variable is gone by the time a button is clicked.
    connect(Elimina[n - 1], &QPushButton::clicked, this, [this, n] { EliminaImmagine(n); });
    connect(Modifica[n - 1], &QPushButton::clicked, this, [this, n] { ModificaImmagine(n); });
  }
  auto* help = new QLabel(
      "Trascina le foto per aggiungerle oppure selezionale manualmente. \nPuoi cambiare l'ordine delle foto inserite "
      "semplicemente spostandole con il mouse sulla posizione desiderata.",
      content);
  help->setObjectName("LabelAiutoFoto");
  help->setWordWrap(true);
  column->addWidget(help);
  column->addStretch(1);
  // The notice floats over the page, in its middle.
  PanelAvviso = new QWidget(page);
  PanelAvviso->setObjectName("PanelAvviso");
  PanelAvviso->setGeometry(40, 120, 400, 60);
  PanelAvviso->setStyleSheet("background-color: #ffffe0; border: 1px solid gray");
  auto* notice = new QVBoxLayout(PanelAvviso);
  PanelAvvisoText = new QLabel("Creazione delle immagini dell'annuncio in corso.... [n/d]");
  PanelAvvisoText->setObjectName("PanelAvvisoText");
  PanelAvvisoText->setWordWrap(true);
  notice->addWidget(PanelAvvisoText);
  PanelAvviso->hide();
  connect(RotateLeft, &QPushButton::clicked, this, [this] { RotateLeftClick(); });
  connect(RotateRight, &QPushButton::clicked, this, [this] { RotateRightClick(); });
  connect(ImageSpecchio, &QPushButton::clicked, this, [this] { ImageSpecchioClick(); });
  connect(BtClearAllFoto, &QPushButton::clicked, this, [this] { BtClearAllFotoClick(); });
  connect(BtRaccolta, &QPushButton::clicked, this, [this] { EditorOpenImageCollection(this); });
  // The id is worked out at the click, not while the page is built, so an ad that has got its
  // number in between is passed with that number.
  connect(BtImportaDaCell, &QPushButton::clicked, this,
          [this] { EditorOpenPhoneCapture(this, IsNewAd() ? TempPhotoId : ID_ADS->text().toStdString()); });
}

// Centres the panel for the page's present size. A page of 900x600 gives a width of 400 at x 250,
// y 200; a page 300 wide gives a width of 280 at x 10.
void TForm_NuovoArticolo::ShowNotice(const std::string& text) {
  PanelAvvisoText->setText(QString::fromStdString(text));
  if (QWidget* page = PanelAvviso->parentWidget()) {
    const int width = std::min(400, std::max(200, page->width() - 20));
    PanelAvviso->setGeometry((page->width() - width) / 2, std::max(10, page->height() / 3), width, 60);
  }
  PanelAvviso->show();
  PanelAvviso->raise();
  // The callers go on with long work on this same thread, so pending events are handled now for
  // the notice to be painted.
  platform::ProcessMessages();
}

void TForm_NuovoArticolo::HideNotice() { PanelAvviso->hide(); }

// Changes the pictures only. The slots' Tag values stay as they are, so a caller that empties the
// slots must reset them itself.
void TForm_NuovoArticolo::CaricaImmaginiVuote() {
  const QPixmap empty = QPixmap::fromImage(EmptySlotPicture());
  for (PhotoSlot* slot : Foto) slot->setPixmap(empty);
}

// Decodes the file for the preview, prepares photo and thumbnail, then swaps the slot's rows.
bool TForm_NuovoArticolo::StorePhoto(const std::string& file, int slot, int preview_scale_mode, std::string& error) {
  // A preview_scale_mode of 0 picks the JPEG scale from the picture's size; another value is used
  // as the scale directly. PNG files ignore it. On failure the function returns false with error
  // filled, and the slot's picture and Tag are unchanged.
  const FileKind kind = KindOf(file);
  if (kind == FileKind::Other) {
    error = "Solo foto/immagini di formato JPG,JPEG,PNG o JFIF!";
    return false;
  }
  const std::string name = std::filesystem::path(file).filename().string();
  std::error_code size_error;
  // On failure file_size returns the largest possible value, which would exceed the cap. Testing
  // size_error afterwards keeps a missing file from being reported as too large; it fails later as
  // unreadable instead.
  if (std::filesystem::file_size(file, size_error) > kMaxPhotoFileBytes && !size_error) {
    error = "La foto \"" + name + "\" è troppo grande: si possono usare file fino a 200 MB. Nessuna foto è stata modificata.";
    return false;
  }
  QImage preview;
  std::string bytes;
  try {
    // A failed read is not reported here. It leaves bytes empty, the decoders then yield no
    // preview, and the common error handling below takes over.
    bytes = ReadPictureFile(file);  // its size is checked before it is read
  } catch (const std::exception&) {
  }
  if (kind == FileKind::Jpeg) {
    std::optional<QSize> size = ReadJpegSize(bytes);
    int scale = 1;
    if (size) scale = preview_scale_mode == 0 ? DialogPreviewScale(*size) : preview_scale_mode;
    // A null preview is the sign of failure tested below, so whatever a failed decode left behind
    // is discarded.
    if (!size || !DecodeJpegImage(bytes, preview, scale)) preview = QImage();
  } else {
    PngPicture png;
    if (DecodePngPicture(bytes, png)) preview = png.image;
  }
  std::string photo, thumbnail;
  try {
    // Throwing here sends an undecodable preview through the same catch as a failed preparation,
    // so both get the same choice of messages.
    if (preview.isNull()) throw std::runtime_error("preview");
    // Works from the file again, not from preview, so the reduced preview scale does not reach the
    // stored photo.
    LoadImageFileForAd(file, photo, thumbnail, NewResizeImage());
  } catch (const std::exception& e) {
    // "Too large" is recognised in two ways: by the text of the exception, or, for a JPEG, by
    // checking the bytes against the decoding limits, which also covers a preview that failed for
    // that reason.
    if (std::string_view(e.what()) == kPictureTooLargeText || (kind == FileKind::Jpeg && JpegBeyondDecodeLimits(bytes)))
      error = "La foto \"" + name +
              "\" è troppo grande: non può essere letta senza esaurire la memoria. Nessuna foto è stata modificata.";
    else
      error = "Impossibile leggere l'immagine \"" + name +
              "\": il file non contiene una foto valida. Nessuna foto è stata modificata.";
    return false;
  }
  LetterboxBitmap(preview, 90, 90, Qt::white);
  const std::string id = PhotoId();
  const std::string n = std::to_string(slot);
  try {
    // Photo and thumbnail live in two tables and must change together. Deleting before inserting
    // serves both an empty slot and an occupied one, and leaves one row per table for the slot.
    RunInTransaction(*Database, [&] {
      Database->Execute("DELETE FROM dbfoto.table_foto WHERE idannuncio = ? AND indice = ?", {id, n});
      Database->Execute("DELETE FROM table_fotosmall2 WHERE idannuncio = ? AND indice = ?", {id, n});
      // datasmall is written empty because the thumbnail goes into table_fotosmall2.
      Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?,?,?,?)",
                        {id, photo, n, ""});
      Database->Execute("INSERT INTO table_fotosmall2 (idannuncio, data, indice) VALUES (?,?,?)", {id, thumbnail, n});
    });
  } catch (const std::exception&) {
    error = "Impossibile salvare la foto nel database.";
    return false;
  }
  // The slot is touched only once the transaction has succeeded, so the screen never shows a photo
  // that was not saved. Tag 1 marks a slot holding a photo, 0 an empty one.
  Foto[slot - 1]->setPixmap(QPixmap::fromImage(preview));
  Foto[slot - 1]->Tag = 1;
  return true;
}

// Files go into consecutive slots and those past slot 30 are left out: five files from slot 28
// fill 28, 29 and 30. A file that fails still uses up its slot, which keeps its former photo.
// Returns how many were stored.
int TForm_NuovoArticolo::StoreFilesInSlots(const std::vector<std::string>& files, int slot) {
  int stored = 0;
  std::vector<std::string> errors;
  const int total = static_cast<int>(files.size());
  for (int k = 0; k < total && slot <= 30; ++k, ++slot) {
    ShowNotice("Elaborazione delle immagini dell'annuncio in corso.... [" + std::to_string(k + 1) + "/" +
               std::to_string(total) + "]");
    std::string error;
    // A single file gets a preview scale chosen from its size (mode 0); several files are decoded
    // at scale 1.
    if (StorePhoto(files[k], slot, total == 1 ? 0 : 1, error))
      ++stored;
    else
      errors.push_back(error);
  }
  HideNotice();
  // One warning for the whole batch, with the first error only, so that many bad files do not open
  // a row of dialogs.
  if (!errors.empty()) platform::Warning(errors.front());
  return stored;
}

void TForm_NuovoArticolo::ApriImmagine(int slot) {
  try {
    if (slot < 1 || slot > 30) slot = 1;
    std::vector<std::string> files =
        platform::PickOpenFiles("Scegli le foto", kPhotoFilter, true, PhotoDialogFolder(LastImageFolder));
    // An empty list means that nothing was chosen, and the slots stay as they are.
    if (files.empty()) return;
    // Only a single photo chosen moves the dialog's folder.
    if (files.size() == 1 && KindOf(files[0]) != FileKind::Other)
      LastImageFolder = std::filesystem::path(files[0]).parent_path().string();
    StoreFilesInSlots(files, slot);
  } catch (const std::exception&) {
    // An exception can leave StoreFilesInSlots before it hides the notice, so it is hidden here
    // too.
    HideNotice();
  }
}

// Unlike StoreFilesInSlots, this stops at the first file of an unsupported type; photos stored
// before it remain. Slot 0, which SlotAtPoint gives for a miss, is refused here.
void TForm_NuovoArticolo::DropFilesOnSlot(const std::vector<std::string>& files, int slot) {
  if (slot < 1 || slot > 30 || files.empty()) return;
  const int total = static_cast<int>(files.size());
  std::vector<std::string> errors;
  for (int k = 0; k < total && slot <= 30; ++k, ++slot) {
    ShowNotice("Elaborazione delle immagini dell'annuncio in corso.... [" + std::to_string(k + 1) + "/" +
               std::to_string(total) + "]");
    if (KindOf(files[k]) == FileKind::Other) {
      HideNotice();
      platform::Warning("Solo foto/immagini di formato JPG,JPEG,PNG o JFIF!");
      return;
    }
    std::string error;
    // Dropped files use the fixed preview scale 8, whatever their number or size. This affects the
    // slot's picture only.
    if (!StorePhoto(files[k], slot, 8, error)) errors.push_back(error);
  }
  HideNotice();
  if (!errors.empty()) platform::Warning(errors.front());
}

// Translates the point from the form's coordinates into those of each slot and returns the number
// of the one containing it, or 0 if there is none.
int TForm_NuovoArticolo::SlotAtPoint(const QPoint& window_point) const {
  for (PhotoSlot* slot : Foto) {
    if (!slot->isVisible()) continue;
    const QPoint local = slot->mapFrom(this, window_point);
    if (slot->rect().contains(local)) return slot->Number();
  }
  return 0;
}

void TForm_NuovoArticolo::WMDropFiles(const std::vector<std::string>& files, const QPoint& point) {
  if (PageControl1->currentIndex() != 1) return;
  DropFilesOnSlot(files, SlotAtPoint(point));
}

// Takes files dropped on the form beside the slots. A dragged slot carries no URLs and is
// therefore not accepted here.
void TForm_NuovoArticolo::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TForm_NuovoArticolo::dropEvent(QDropEvent* event) {
  std::vector<std::string> files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  event->acceptProposedAction();
  // The event's position is relative to this form, which is what SlotAtPoint expects.
  WMDropFiles(files, event->position().toPoint());
}

void TForm_NuovoArticolo::EliminaImmagine(int slot) {
  if (slot < 1 || slot > 30) slot = 1;
  try {
    const std::string id = PhotoId();
    const std::string n = std::to_string(slot);
    // Both tables are cleared in one transaction, so a photo cannot lose its thumbnail alone. If
    // it throws, the lines below are skipped and the slot still shows the photo.
    RunInTransaction(*Database, [&] {
      Database->Execute("DELETE FROM dbfoto.table_foto WHERE idannuncio = ? AND indice = ?", {id, n});
      Database->Execute("DELETE FROM table_fotosmall2 WHERE idannuncio = ? AND indice = ?", {id, n});
    });
    Foto[slot - 1]->setPixmap(QPixmap::fromImage(EmptySlotPicture()));
    Foto[slot - 1]->Tag = 0;
  } catch (const std::exception&) {
  }
}

void TForm_NuovoArticolo::BtClearAllFotoClick() {
  if (!platform::Confirm("Eliminare tutte le foto di questo annuncio?")) return;
  try {
    const std::string id = PhotoId();
    RunInTransaction(*Database, [&] {
      Database->Execute("DELETE FROM dbfoto.table_foto WHERE idannuncio = ?", {id});
      Database->Execute("DELETE FROM table_fotosmall2 WHERE idannuncio = ?", {id});
    });
    CaricaImmaginiVuote();
    // CaricaImmaginiVuote resets only the pictures, so the occupied marks are cleared here.
    for (PhotoSlot* slot : Foto) slot->Tag = 0;
  } catch (const std::exception&) {
  }
}

// Hands the photo editor the ids of the two rows, not the pictures. The photo row is required; the
// thumbnail's id may be empty and is passed on as it is.
void TForm_NuovoArticolo::ModificaImmagine(int slot) {
  try {
    const std::string id = PhotoId();
    const std::string n = std::to_string(slot);
    const std::string photo_row =
        Database->Query("SELECT id FROM dbfoto.table_foto WHERE idannuncio = ? AND indice = ?", {id, n}).Scalar();
    if (photo_row.empty()) {
      platform::Warning("In questa posizione non c'è nessuna foto da modificare.");
      return;
    }
    const std::string thumb_row =
        Database->Query("SELECT id FROM table_fotosmall2 WHERE idannuncio = ? AND indice = ?", {id, n}).Scalar();
    EditorOpenPhotoEditor(this, photo_row, thumb_row, slot);
  } catch (const std::exception&) {
  }
}

namespace {
// The rotation commands: one try of the lock, the notice shown, the work, then released.
void RunPhotoCommand(TForm_NuovoArticolo* editor, const std::string& notice, const std::function<void()>& work) {
  // Checked before the lock is taken, so the warning dialog never holds up the database.
  if (std::none_of(editor->Ruota.begin(), editor->Ruota.end(), [](const QCheckBox* box) { return box->isChecked(); })) {
    platform::Warning("Spunta prima la casella sotto le foto da ruotare o specchiare.");
    return;
  }
  // A single try without waiting: if the lock is busy, the command ends with nothing changed. Once
  // it is taken, the code below must reach Leave().
  if (!TryDatabaseLockOnce()) return;
  editor->PanelAvvisoText->setText(QString::fromStdString(notice));
  editor->PanelAvviso->show();
  editor->RotateLeft->setEnabled(false);
  platform::ProcessMessages();
  // Exceptions end here so that the button, the notice and above all the lock are restored even
  // when the work fails.
  try {
    work();
  } catch (const std::exception&) {
  }
  editor->RotateLeft->setEnabled(true);
  editor->PanelAvviso->hide();
  DatabaseLock.Leave();
}
}  // namespace

void TForm_NuovoArticolo::RotateLeftClick() {
  RunPhotoCommand(this, "Rotazione in corso, attendere...", [this] { RuotaImmagine("sx"); });
}
void TForm_NuovoArticolo::RotateRightClick() {
  RunPhotoCommand(this, "Rotazione in corso, attendere...", [this] { RuotaImmagine("dx"); });
}
void TForm_NuovoArticolo::ImageSpecchioClick() {
  RunPhotoCommand(this, "Effetto specchio nella foto, attendere...", [this] { CreateMirroredBitmap(); });
}

namespace {
// Turns or mirrors every ticked photo; a photo that cannot be decoded keeps its rows.
void TransformTicked(TForm_NuovoArticolo* editor, const std::function<void(QImage&)>& change) {
  const std::string id = editor->PhotoId();
  // Finished pictures are collected and shown only after the transaction. If it throws, the slots
  // keep the pictures that match the unchanged rows.
  std::vector<std::pair<int, QImage>> shown;
  RunInTransaction(*Database, [&] {
    for (int n = 1; n <= 30; ++n) {
      if (!editor->Ruota[n - 1]->isChecked()) continue;
      const std::string index = std::to_string(n);
      ResultTable row =
          Database->Query("SELECT data FROM dbfoto.table_foto WHERE idannuncio = ? AND indice = ?", {id, index});
      if (row.RowCount() == 0) continue;
      QImage picture;
      // The photo is held as Base64 text of a JPEG, so it is decoded twice here and encoded twice
      // again on the way back.
      if (!DecodeJpegImage(Base64Decode(row.Field(0, 0)), picture)) continue;
      change(picture);
      const std::string jpeg = EncodeJpegImage(picture, 100);
      // The thumbnail is made from the new JPEG, so it gets the same turn as the photo.
      const std::string thumbnail = MakeThumbnailBase64(jpeg);
      // Tested before the first UPDATE, so a photo that cannot be encoded keeps both its old rows.
      if (jpeg.empty() || thumbnail.empty()) continue;
      // Updating in place keeps the row and its id, whereas StorePhoto deletes the row and inserts
      // a new one.
      Database->Execute("UPDATE dbfoto.table_foto SET data = ? WHERE idannuncio = ? AND indice = ?",
                        {Base64EncodeString(jpeg), id, index});
      Database->Execute("UPDATE table_fotosmall2 SET data = ? WHERE idannuncio = ? AND indice = ?",
                        {thumbnail, id, index});
      shown.emplace_back(n, picture);
    }
  });
  for (auto& [n, picture] : shown) {
    // Shrinking to slot size comes last, when the full picture is already stored.
    LetterboxBitmap(picture, 90, 90, Qt::white);
    editor->Foto[n - 1]->setPixmap(QPixmap::fromImage(picture));
  }
}
}  // namespace

void TForm_NuovoArticolo::RuotaImmagine(const std::string& direction) {
  TransformTicked(this, [&](QImage& picture) { RotateBitmap(picture, direction); });
}

void TForm_NuovoArticolo::CreateMirroredBitmap() {
  // mirrored(true, false) swaps left and right only. It returns a new image, which therefore has
  // to be assigned back.
  TransformTicked(this, [](QImage& picture) { picture = picture.mirrored(true, false); });
}

// Exchanges two slots. With an empty target this amounts to moving the photo, since the gray
// picture and Tag 0 go the other way.
void TForm_NuovoArticolo::DragDrop(int a, int b) {
  if (a < 1 || a > 30 || b < 1 || b > 30 || a == b) return;
  // The screen follows the database: a failed swap leaves both as they were.
  if (!SetIndexValue(a, b)) return;
  // A copy is needed because the next line overwrites slot a's picture.
  const QPixmap picture_a = Foto[a - 1]->pixmap();
  Foto[a - 1]->setPixmap(Foto[b - 1]->pixmap());
  Foto[b - 1]->setPixmap(picture_a);
  std::swap(Foto[a - 1]->Tag, Foto[b - 1]->Tag);
}

// Swaps the slot numbers of two photos in both tables within one transaction. Returns false after
// logging and warning, which tells DragDrop to leave the screen alone.
bool TForm_NuovoArticolo::SetIndexValue(int a, int b) {
  try {
    const std::string id = PhotoId();
    const std::string sa = std::to_string(a), sb = std::to_string(b);
    RunInTransaction(*Database, [&] {
      for (const char* table : {"dbfoto.table_foto", "table_fotosmall2"}) {
        // A table name cannot be a bound parameter, so it is joined into the SQL. It comes only
        // from the fixed list above.
        const std::string t = table;
        // Both ids are read before either row changes. When slots 2 and 5 are swapped, the first
        // UPDATE leaves two rows with number 5, and a lookup by number could then find the wrong
        // one.
        const std::string row_a =
            Database->Query("SELECT id FROM " + t + " WHERE idannuncio = ? AND indice = ?", {id, sa}).Scalar();
        const std::string row_b =
            Database->Query("SELECT id FROM " + t + " WHERE idannuncio = ? AND indice = ?", {id, sb}).Scalar();
        // An empty id means that the slot has no row in this table. Only the other row is then
        // renumbered, and two empty slots change nothing.
        if (!row_a.empty()) Database->Execute("UPDATE " + t + " SET indice = ? WHERE id = ?", {sb, row_a});
        if (!row_b.empty()) Database->Execute("UPDATE " + t + " SET indice = ? WHERE id = ?", {sa, row_b});
      }
    });
    return true;
  } catch (const std::exception& e) {
    AddLog(std::string("Spostamento foto non riuscito : ") + e.what());
    platform::Message("Attenzione", "Spostamento non riuscito: l'ordine delle foto non è stato modificato.",
                      platform::Icon::Warning);
    return false;
  }
}
