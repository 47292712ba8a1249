/*
 * Runs the photo editor window: a picture is read from the database, painted on or turned in
 * memory, then written back with a new thumbnail. Canvas mouse events arrive through an event
 * filter and draw straight into Picture, which ShowPicture then puts on screen; finished strokes
 * go into a snapshot list that undo and redo step through. EditMode decides which table is read
 * and written, and a separate walk mode steps through photo rows by id. A picture has to be loaded
 * before painting, turning or saving has any effect. Open windows are tracked in a shared list so
 * that an ad photo already being edited is brought forward again.
 */
#include "editor/form_modifica_immagine.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QVBoxLayout>

#include <algorithm>

#include "core/database.h"
#include "core/encoding.h"
#include "core/image_helpers.h"
#include "core/system_helpers.h"
#include "editor/flow_layout.h"
#include "platform/dialogs.h"
#include "platform/window_fit.h"

// Holds plain pointers and does not own the editors. Each editor deletes itself after closing, so
// its entry has to be gone before that happens.
std::vector<TForm_ModificaImage*> OpenPhotoEditors;

namespace {
// While this is empty, PickColour falls back to the Qt dialog.
ColourChooserFn colour_chooser;

QPushButton* ToolButton(QWidget* parent, const char* name, const char* text, const char* hint) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(name);
  b->setToolTip(QString::fromUtf8(hint));
  return b;
}

// Called both when a close is accepted and from the destructor. std::erase does nothing when the
// pointer is no longer in the list, so the second call is harmless.
void Forget(TForm_ModificaImage* editor) { std::erase(OpenPhotoEditors, editor); }
}  // namespace

void SetColourChooser(ColourChooserFn chooser) { colour_chooser = std::move(chooser); }

// Leaves chosen untouched when the dialog is cancelled, because Qt then returns an invalid colour.
bool PickColour(const QColor& current, QColor& chosen) {
  if (colour_chooser) return colour_chooser(current, chosen);
  const QColor c = QColorDialog::getColor(current);
  if (!c.isValid()) return false;
  chosen = c;
  return true;
}

// Both outputs are assigned only after both encodings have succeeded, so a false result leaves the
// caller's strings as they were.
bool EncodeStoredPhoto(const QImage& picture, std::string& full, std::string& thumbnail) {
  if (picture.isNull()) return false;
  const std::string jpeg = EncodeJpegImage(picture, 90, JpegEncoderSetting::BestQuality, true);
  // The letterboxing works on this separate copy, so the picture passed in keeps its full size.
  QImage small = picture.convertToFormat(QImage::Format_RGB32);
  LetterboxBitmap(small, kPhotoThumbnailSide, kPhotoThumbnailSide, Qt::white);
  const std::string thumb = EncodeJpegImage(small, 90, JpegEncoderSetting::BestSpeed, true);
  if (jpeg.empty() || thumb.empty()) return false;
  full = Base64EncodeString(jpeg);
  thumbnail = Base64EncodeString(thumb);
  return true;
}

// The photo row is read first, because its idannuncio and indice are what link it to a thumbnail
// row when no usable thumbnail id was given. The thumbnail is then tried by id, next by that pair,
// and inserted if neither update changed a row.
void WriteAdPhoto(const std::string& photo_id, const std::string& thumbnail_id, const std::string& full,
                  const std::string& thumbnail) {
  RunInTransaction(*Database, [&] {
    ResultTable row = Database->Query("SELECT idannuncio, indice FROM dbfoto.table_foto WHERE id = ?", {photo_id});
    // Throwing here, before any update, leaves the thumbnail table alone when the photo row no
    // longer exists.
    if (row.RowCount() == 0) throw DbError("photo row missing");
    Database->Execute("UPDATE dbfoto.table_foto SET data = ? WHERE id = ?", {full, photo_id});
    const std::string ad = row.Field(0, "idannuncio"), index = row.Field(0, "indice");
    if (!thumbnail_id.empty()) {
      Database->Execute("UPDATE table_fotosmall2 SET data = ? WHERE id = ?", {thumbnail, thumbnail_id});
      // Leaves only the lambda, not the enclosing transaction call. An id that matched nothing
      // falls through to the lookup by ad and index.
      if (Database->RowsChanged() > 0) return;
    }
    Database->Execute("UPDATE table_fotosmall2 SET data = ? WHERE idannuncio = ? AND indice = ?",
                      {thumbnail, ad, index});
    if (Database->RowsChanged() == 0)
      Database->Execute("INSERT INTO table_fotosmall2 (id, idannuncio, data, indice) VALUES (NULL, ?, ?, ?)",
                        {ad, thumbnail, index});
  });
}

// Builds the controls in code and connects them last. The window deletes itself once a close is
// accepted, so a pointer to an editor must not be used after that.
TForm_ModificaImage::TForm_ModificaImage(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName("Form_ModificaImage");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Modifica Immagine");
  ClearPoints();

  auto* layout = new QVBoxLayout(this);
  // The tools wrap to a second row on a narrow screen.
  auto* tools = new FlowLayout(nullptr, 6);
  Dimensione = new QComboBox(this);
  Dimensione->setObjectName("Dimensione");
  Dimensione->setEditable(true);
  for (const char* s : {"1px", "2px", "3px", "4px", "5px", "10px", "15px", "20px", "30px", "40px", "50px", "100px",
                        "200px"})
    Dimensione->addItem(s);
  // Set before the change signal is connected, so DimensioneChange does not run for it. The text
  // has to agree with BrushSize, which starts at 10.
  Dimensione->setCurrentText("10px");
  PanelColore = ToolButton(this, "PanelColore", "Colore : ", "Colore : ");
  BtColorPicker = ToolButton(this, "BtColorPicker", "Contagocce", "Scegli un colore cliccando un punto dell'immagine");
  BtPunto = ToolButton(this, "BtPunto", "Pennello", "Disegno a mano libera");
  BtRettangolo = ToolButton(this, "BtRettangolo", "Rettangolo", "Disegna un rettangolo");
  btTriangolo = ToolButton(this, "btTriangolo", "Triangolo", "Disegna un triangolo scegliendo 3 punti");
  BtRombo = ToolButton(this, "BtRombo", "Forma", "Disegna una forma utilizzando 4 punti");
  BtBack = ToolButton(this, "BtBack", "Annulla", "Annulla");
  BtFw = ToolButton(this, "BtFw", "Rifai", "Rifai");
  BtRotateLeft = ToolButton(this, "BtRotateLeft", "↺", "Ruota antiorario di 90°");
  BtRotateRight = ToolButton(this, "BtRotateRight", "↻", "Ruota orario di 90°");
  BtReset = ToolButton(this, "BtReset", "Ripristina", "Ripristina la foto originale");
  BtSalva = ToolButton(this, "BtSalva", "Salva e chiudi", "Salva e chiudi");
  auto* group = new QButtonGroup(this);
  // Keeps one drawing tool pressed at a time. The undo, rotate and save buttons stay outside the
  // group because they are actions, not modes.
  group->setExclusive(true);
  for (QPushButton* b : {BtColorPicker, BtPunto, BtRettangolo, btTriangolo, BtRombo}) {
    b->setCheckable(true);
    group->addButton(b);
  }
  BtPunto->setChecked(true);
  BtBack->setEnabled(false);
  BtFw->setEnabled(false);
  tools->addWidget(Dimensione);
  for (QPushButton* b : {PanelColore, BtColorPicker, BtPunto, BtRettangolo, btTriangolo, BtRombo, BtBack, BtFw,
                         BtRotateLeft, BtRotateRight, BtReset, BtSalva})
    tools->addWidget(b);
  layout->addLayout(tools);

  ListaFoto = new QScrollArea(this);
  ListaFoto->setObjectName("ListaFoto");
  Canvas = new QLabel;
  Canvas->setObjectName("Canvas");
  Canvas->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The canvas is a plain label with no mouse handling of its own, so its events are caught in
  // eventFilter.
  Canvas->installEventFilter(this);
  ListaFoto->setWidget(Canvas);
  ListaFoto->setWidgetResizable(false);
  layout->addWidget(ListaFoto, 1);

  PanelDbNavigator = new QWidget(this);
  PanelDbNavigator->setObjectName("PanelDbNavigator");
  auto* nav = new QHBoxLayout(PanelDbNavigator);
  LabelID = new QLabel("Id Attuale : 0");
  LabelID->setObjectName("LabelID");
  BtPrev = ToolButton(this, "BtPrev", "Precedente", "");
  BtNext = ToolButton(this, "BtNext", "Prossima", "");
  BtSaveAndNext = ToolButton(this, "BtSaveAndNext", "Salva e prossima", "");
  nav->addWidget(LabelID);
  nav->addWidget(BtPrev);
  nav->addWidget(BtNext);
  nav->addWidget(BtSaveAndNext);
  // Stays hidden for single photos; StartWalk is what shows it.
  PanelDbNavigator->hide();
  layout->addWidget(PanelDbNavigator);

  connect(Dimensione, &QComboBox::currentTextChanged, this, [this] { DimensioneChange(); });
  connect(PanelColore, &QPushButton::clicked, this, [this] { PanelColoreClick(); });
  connect(BtColorPicker, &QPushButton::clicked, this, [this] { SetTool(Tool::ColorPicker); });
  connect(BtPunto, &QPushButton::clicked, this, [this] { SetTool(Tool::Brush); });
  connect(BtRettangolo, &QPushButton::clicked, this, [this] { SetTool(Tool::Rectangle); });
  connect(btTriangolo, &QPushButton::clicked, this, [this] { SetTool(Tool::Triangle); });
  connect(BtRombo, &QPushButton::clicked, this, [this] { SetTool(Tool::Rombo); });
  connect(BtBack, &QPushButton::clicked, this, [this] { BtBackClick(); });
  connect(BtFw, &QPushButton::clicked, this, [this] { BtFwClick(); });
  connect(BtRotateLeft, &QPushButton::clicked, this, [this] { Rotate("sx"); });
  connect(BtRotateRight, &QPushButton::clicked, this, [this] { Rotate("dx"); });
  connect(BtReset, &QPushButton::clicked, this, [this] { BtResetClick(); });
  connect(BtSalva, &QPushButton::clicked, this, [this] { BtSalvaClick(); });
  connect(BtNext, &QPushButton::clicked, this, [this] { BtNextClick(); });
  connect(BtPrev, &QPushButton::clicked, this, [this] { BtPrevClick(); });
  connect(BtSaveAndNext, &QPushButton::clicked, this, [this] { BtSaveAndNextClick(); });
  // Needs PanelColore to exist, since it also colours that button.
  SetColour(Qt::black);
  resize(900, 700);
  platform::KeepWindowOnScreen(*this, false);
}

TForm_ModificaImage::~TForm_ModificaImage() { Forget(this); }

// The canvas is kept exactly as large as the picture and aligned to the top left, so a mouse
// position on it can be used directly as a pixel position in Picture. Scaling the display would
// break the drawing code.
void TForm_ModificaImage::ShowPicture() {
  Canvas->setPixmap(QPixmap::fromImage(Picture));
  Canvas->resize(Picture.size());
}

// Sets the picture, the copy that BtResetClick returns to, and a first snapshot, so that the first
// stroke has a state to go back to.
void TForm_ModificaImage::LoadImage(const QImage& image) {
  Picture = image.convertToFormat(QImage::Format_RGB32);
  InitialCopy = Picture;
  ShowPicture();
  TakeSnapshot(true);
}

// Leaves Picture null, which the mouse handlers, Rotate and the save methods test for before doing
// anything.
void TForm_ModificaImage::DiscardPicture() {
  Picture = QImage();
  Canvas->clear();
  Canvas->resize(0, 0);
}

// Returns false for a missing row, data that does not decode or a database error. PhotoId and
// SlotPicture are set before the query, so they hold the new values even then, while Picture is
// not replaced.
bool TForm_ModificaImage::CaricaFoto(const std::string& photo_id, QLabel* slot_picture) {
  try {
    SlotPicture = slot_picture;
    PhotoId = photo_id;
    ResultTable row = EditMode == Mode::Collection
                          ? Database->Query("SELECT dataimage FROM table_raccolta WHERE id = ?", {photo_id})
                          : Database->Query("SELECT data FROM dbfoto.table_foto WHERE id = ?", {photo_id});
    if (row.RowCount() == 0) return false;
    QImage image;
    if (!DecodeJpegImage(Base64Decode(row.Field(0, 0)), image)) return false;
    LoadImage(image);
    return true;
  } catch (...) {
    return false;
  }
}

// Accepts typed text with or without the unit: "15 px" loses its space, is cut at "px" and gives
// 15, and a bare "15" gives the same. Text that is not a whole number above zero, such as a
// half-typed entry, keeps the previous size.
void TForm_ModificaImage::DimensioneChange() {
  QString text = Dimensione->currentText();
  text.remove(' ');
  const int px = text.indexOf("px");
  bool ok = false;
  const int size = (px >= 0 ? text.left(px) : text).toInt(&ok);
  if (ok && size > 0) BrushSize = size;
}

void TForm_ModificaImage::SetColour(const QColor& colour) {
  Colour = colour;
  // The caption turns white on dark colours and black on light ones: black has lightness 0 and
  // gets white text, white has 255 and gets black.
  PanelColore->setStyleSheet(QString("background-color: %1; color: %2")
                                 .arg(colour.name(), colour.lightness() < 128 ? "white" : "black"));
}

void TForm_ModificaImage::PanelColoreClick() {
  QColor chosen;
  if (PickColour(Colour, chosen)) SetColour(chosen);
}

// Changing tool drops corner points already clicked, so a half-finished triangle cannot carry over
// into a four-point shape. Checking the button matters when the tool is set from code and not by a
// click.
void TForm_ModificaImage::SetTool(Tool tool) {
  CurrentTool = tool;
  ClearPoints();
  QPushButton* button = tool == Tool::ColorPicker ? BtColorPicker
                        : tool == Tool::Brush     ? BtPunto
                        : tool == Tool::Rectangle ? BtRettangolo
                        : tool == Tool::Triangle  ? btTriangolo
                                                  : BtRombo;
  button->setChecked(true);
}

// An x of -1 marks a free slot; MouseDown relies on this to find where the next corner goes.
void TForm_ModificaImage::ClearPoints() { Points.fill(QPoint(-1, -1)); }

void TForm_ModificaImage::PaintDot(const QPoint& point) {
  QPainter painter(&Picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Colour);
  painter.setBrush(Colour);
  // BrushSize is passed as both radii, so a size of 10 paints a dot about 20 pixels across.
  painter.drawEllipse(QPointF(point), BrushSize, BrushSize);
}

// The picker only reads a pixel and returns early, so it does not mark the picture as modified.
// The brush paints at once, the rectangle only remembers its first corner, and the polygon tools
// collect one corner per click.
void TForm_ModificaImage::MouseDown(Qt::MouseButton button, const QPoint& point) {
  if (Picture.isNull()) return;
  if (CurrentTool == Tool::ColorPicker) {
    // QImage::pixel needs a position inside the image, hence the check first.
    if (Picture.valid(point)) SetColour(QColor(Picture.pixel(point)));
    return;
  }
  Modified = true;
  switch (CurrentTool) {
    case Tool::Brush:
      PaintDot(point);
      Drawing = true;
      break;
    case Tool::Rectangle:
      Anchor = point;
      Drawing = true;
      break;
    case Tool::Triangle:
    case Tool::Rombo: {
      // A right click abandons the corners collected so far.
      if (button == Qt::RightButton) {
        ClearPoints();
        break;
      }
      const int needed = CurrentTool == Tool::Triangle ? 3 : 4;
      int free = 0;
      while (free < needed && Points[free].x() != -1) ++free;
      if (free < needed) Points[free] = point;
      // True on the click that fills the last slot. For a triangle, the third click finds slots 0
      // and 1 taken, so free is 2 and 2 + 1 equals 3; the shape is drawn and the slots are emptied
      // for the next one.
      if (free + 1 == needed) {
        QPolygon polygon;
        for (int k = 0; k < needed; ++k) polygon << Points[k];
        QPainter painter(&Picture);
        painter.setPen(Colour);
        painter.setBrush(Colour);
        painter.drawPolygon(polygon);
        ClearPoints();
      }
      break;
    }
    default:
      break;
  }
  ShowPicture();
}

void TForm_ModificaImage::MouseMove(const QPoint& point) {
  // Drawing is set only by the brush and the rectangle, so moves made with the other tools end
  // here.
  if (!Drawing || Picture.isNull()) return;
  if (CurrentTool == Tool::Brush) {
    PaintDot(point);
  } else if (CurrentTool == Tool::Rectangle) {
    QPainter painter(&Picture);
    painter.setPen(Colour);
    painter.setBrush(Colour);
    // A drag up or to the left gives a negative width or height; normalized swaps the corners so
    // the rectangle is still drawn.
    painter.drawRect(QRect(Anchor, point).normalized());
  }
  ShowPicture();
}

void TForm_ModificaImage::MouseUp() {
  Drawing = false;
  if (!Picture.isNull()) TakeSnapshot(false);
}

// Each entry is a full copy, so later painting on Picture cannot alter it. The index moves to the
// new last entry, and undo is enabled unless this is the first state of a picture.
void TForm_ModificaImage::TakeSnapshot(bool initial) {
  // The check runs before the new entry is added, so the list holds at most 21 pictures: at 21 the
  // oldest goes and the new one takes its place.
  if (History.size() > 20) History.erase(History.begin());
  History.push_back(Picture.copy());
  HistoryIndex = static_cast<int>(History.size()) - 1;
  BtFw->setEnabled(false);
  BtBack->setEnabled(!initial);
}

// Steps the index down and stops at 0. With three snapshots and index 2, the first click shows
// entry 1 and leaves undo enabled; the second shows entry 0 and disables it.
void TForm_ModificaImage::BtBackClick() {
  if (History.empty()) return;
  --HistoryIndex;
  if (HistoryIndex > 0) {
    BtBack->setEnabled(true);
  } else {
    HistoryIndex = 0;
    BtBack->setEnabled(false);
  }
  BtFw->setEnabled(true);
  // Works on a copy, so painting after an undo leaves the stored snapshot intact.
  Picture = History[static_cast<size_t>(HistoryIndex)].copy();
  ShowPicture();
}

// The mirror of BtBackClick: the index is held at the last entry, where redo is switched off.
void TForm_ModificaImage::BtFwClick() {
  if (History.empty()) return;
  ++HistoryIndex;
  const int last = static_cast<int>(History.size()) - 1;
  if (HistoryIndex < last) {
    BtFw->setEnabled(true);
  } else {
    HistoryIndex = last;
    BtFw->setEnabled(false);
  }
  BtBack->setEnabled(HistoryIndex > 0);
  Picture = History[static_cast<size_t>(HistoryIndex)].copy();
  ShowPicture();
}

void TForm_ModificaImage::Rotate(const std::string& direction) {
  try {
    if (Picture.isNull()) return;
    TakeSnapshot(false);
    // RotateBitmap is given a 24-bit image, and the result goes back to RGB32, the format
    // LoadImage also gives Picture.
    QImage rotated = Picture.convertToFormat(QImage::Format_RGB888);
    RotateBitmap(rotated, direction);
    Picture = rotated.convertToFormat(QImage::Format_RGB32);
    Modified = true;
    ShowPicture();
  } catch (...) {
  }
}

// Starts the history again with the loaded picture as its only entry, so the reset itself cannot
// be undone.
void TForm_ModificaImage::BtResetClick() {
  if (InitialCopy.isNull()) return;
  Picture = InitialCopy.copy();
  History.clear();
  HistoryIndex = -1;
  ShowPicture();
  TakeSnapshot(true);
  BtBack->setEnabled(false);
  BtFw->setEnabled(false);
}

// Encodes and writes first, and touches the window only once the database work has succeeded. A
// failure re-enables the button, warns and keeps the edited picture open for another try.
bool TForm_ModificaImage::BtSalvaClick() {
  if (Picture.isNull()) return false;
  // Disabled during the wait and the write so that a second click cannot start another save.
  BtSalva->setEnabled(false);
  BtSalva->repaint();
  WaitWithMessages(500);
  try {
    std::string full, thumbnail;
    if (!EncodeStoredPhoto(Picture, full, thumbnail)) throw std::runtime_error("encode");
    if (EditMode == Mode::Collection) {
      RunInTransaction(*Database, [&] {
        Database->Execute("UPDATE table_raccolta SET dataimage = ?, dataimagesmall = ? WHERE id = ?",
                          {full, thumbnail, PhotoId});
        // An update that changed no row counts as a failure, so the user is not told that a
        // deleted collection image was saved.
        if (Database->RowsChanged() == 0) throw DbError("collection row missing");
      });
    } else {
      WriteAdPhoto(PhotoId, ThumbnailId, full, thumbnail);
    }
  } catch (const std::exception&) {
    BtSalva->setEnabled(true);
    platform::Warning("Impossibile salvare l'immagine: la foto nel database non è stata modificata.");
    return false;
  }
  // The slot belongs to another window that may have been closed meanwhile; QPointer turns null
  // when the label is destroyed.
  if (!SlotPicture.isNull()) {
    QImage preview = Picture.copy();
    LetterboxBitmap(preview, 90, 90, Qt::white);
    SlotPicture->setPixmap(QPixmap::fromImage(preview));
  }
  // Must come before close(), otherwise closeEvent would ask about unsaved changes.
  Modified = false;
  BtSalva->setEnabled(true);
  // Copied into a local because close() starts the deletion of this editor; the callback then no
  // longer depends on the member.
  std::function<void()> after = OnSaved;
  close();
  if (after) after();
  return true;
}

// Expects a query with one id placeholder that returns id and data. CurrentId takes the id
// actually found, so gaps are skipped: from 5, with 9 as the next row, Next asks for 6 or above
// and lands on 9. A row whose image does not decode still returns true with an empty picture,
// which lets the walk move past it.
bool TForm_ModificaImage::LoadWalkRow(const std::string& sql) {
  DiscardPicture();
  ResultTable row = Database->Query(sql, {CurrentId});
  if (row.RowCount() == 0) return false;
  CurrentId = row.FieldAsInteger(0, "id");
  PhotoId = row.Field(0, "id");
  // An id from another photo would send the new thumbnail to the wrong row.
  ThumbnailId.clear();
  QImage image;
  if (DecodeJpegImage(Base64Decode(row.Field(0, "data")), image)) LoadImage(image);
  return true;
}

void TForm_ModificaImage::UpdateLabelId() { LabelID->setText("Id attuale : " + QString::number(CurrentId)); }

void TForm_ModificaImage::BtNextClick() {
  try {
    // Both buttons are enabled again on each step, since moving away from one end makes the other
    // direction possible; only a search that finds no row disables its own button.
    BtNext->setEnabled(true);
    BtPrev->setEnabled(true);
    ++CurrentId;
    if (!LoadWalkRow("SELECT id, data FROM dbfoto.table_foto WHERE id >= ? ORDER BY id ASC LIMIT 1"))
      BtNext->setEnabled(false);
    UpdateLabelId();
  } catch (...) {
  }
}

void TForm_ModificaImage::BtPrevClick() {
  try {
    BtNext->setEnabled(true);
    BtPrev->setEnabled(true);
    --CurrentId;
    if (!LoadWalkRow("SELECT id, data FROM dbfoto.table_foto WHERE id <= ? ORDER BY id DESC LIMIT 1"))
      BtPrev->setEnabled(false);
    UpdateLabelId();
  } catch (...) {
  }
}

// With no picture loaded it simply moves on. Otherwise it goes to the next row only after a
// successful write, so a failed save leaves the current picture on screen.
void TForm_ModificaImage::BtSaveAndNextClick() {
  if (!Picture.isNull()) {
    BtSaveAndNext->setEnabled(false);
    WaitWithMessages(500);
    try {
      std::string full, thumbnail;
      if (!EncodeStoredPhoto(Picture, full, thumbnail)) throw std::runtime_error("encode");
      // The walk has no thumbnail id, so the empty string makes WriteAdPhoto find the thumbnail by
      // ad and index.
      WriteAdPhoto(PhotoId, "", full, thumbnail);
    } catch (const std::exception&) {
      BtSaveAndNext->setEnabled(true);
      platform::Warning("Impossibile salvare l'immagine: la foto nel database non è stata modificata.");
      return;
    }
    BtSaveAndNext->setEnabled(true);
    Modified = false;
  }
  DiscardPicture();
  BtNextClick();
}

void TForm_ModificaImage::StartWalk(long long start_id) {
  CurrentId = start_id;
  PanelDbNavigator->show();
}

// Returning true stops the label from handling these events as well. Positions are relative to the
// canvas, as the drawing code expects.
bool TForm_ModificaImage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Canvas) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(event);
        MouseDown(m->button(), m->position().toPoint());
        return true;
      }
      case QEvent::MouseMove:
        MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
        return true;
      case QEvent::MouseButtonRelease:
        MouseUp();
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The question appears only when there are unsaved changes, and any answer other than yes keeps
// the window open.
void TForm_ModificaImage::closeEvent(QCloseEvent* event) {
  if (Modified && platform::Message("Attenzione", "L'immagine non è stata salvata, chiudere ugualmente?",
                                    platform::Icon::Warning, platform::Buttons::YesNo) != platform::Answer::Yes) {
    event->ignore();
    return;
  }
  // Deletion follows the close, so the editor is unlisted now; otherwise OpenAdPhotoEditor could
  // hand out a window that is about to disappear.
  Forget(this);
  event->accept();
}

TForm_ModificaImage* OpenAdPhotoEditor(const std::string& photo_id, const std::string& thumbnail_id,
                                       QLabel* slot_picture) {
  for (TForm_ModificaImage* e : OpenPhotoEditors) {
    // The mode is compared too, because a collection row may have the same id as an ad photo.
    if (e->EditMode == TForm_ModificaImage::Mode::AdPhoto && e->PhotoId == photo_id) {
      e->show();
      e->raise();
      e->activateWindow();
      return e;
    }
  }
  auto* editor = new TForm_ModificaImage;
  editor->EditMode = TForm_ModificaImage::Mode::AdPhoto;
  editor->CurrentId = std::atoll(photo_id.c_str());
  editor->ThumbnailId = thumbnail_id;
  // The result is not checked: if loading fails the window still opens, with an empty canvas on
  // which drawing and saving do nothing.
  editor->CaricaFoto(photo_id, slot_picture);
  editor->show();
  OpenPhotoEditors.push_back(editor);
  return editor;
}

TForm_ModificaImage* OpenCollectionPhotoEditor(const std::string& row_id, std::function<void()> on_saved) {
  auto* editor = new TForm_ModificaImage;
  editor->EditMode = TForm_ModificaImage::Mode::Collection;
  editor->CurrentId = std::atoll(row_id.c_str());
  editor->OnSaved = std::move(on_saved);
  editor->CaricaFoto(row_id, nullptr);
  editor->show();
  OpenPhotoEditors.push_back(editor);
  return editor;
}

// Keeps the default AdPhoto mode, so once a step has loaded a row, OpenAdPhotoEditor can also find
// this window by its PhotoId.
TForm_ModificaImage* OpenPhotoTableWalk(long long start_id) {
  auto* editor = new TForm_ModificaImage;
  editor->StartWalk(start_id);
  editor->show();
  OpenPhotoEditors.push_back(editor);
  return editor;
}
