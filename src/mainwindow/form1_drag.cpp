// Dragging checked rows of the list onto the action images of PanelDrag, the list view's own
// mouse and key handling, and the window layout and signature loading.
#include <algorithm>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>

#include "options/window_layout.h"
#include "core/database.h"
#include "options/form_opzioni.h"
#include "core/option_table.h"
#include "core/settings_values.h"
#include "mainwindow/form1.h"
#include "mainwindow/list_compare.h"
#include "platform/dialogs.h"

namespace {

// The payload is only a marker: no drop handler in this code reads it. Handlers recognise a list
// drag by event->source(), and the rows to act on come from the list's own selection and check
// boxes.
constexpr const char* kRowsMime = "application/x-brivolampex-lista";

// Paints a 64 x 64 tile, the fixed size of a TDropImage, on a transparent ground. With hover set,
// the fill is lighter and the outline is a 3 px black line instead of 1 px in a darker shade, so
// the two versions of one icon differ only in emphasis.
QPixmap DrawIcon(const QColor& colour, const QString& symbol, bool hover) {
  QPixmap icon(64, 64);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(hover ? colour.lighter(140) : colour);
  p.setPen(hover ? QPen(Qt::black, 3) : QPen(colour.darker(150), 1));
  p.drawRoundedRect(4, 4, 56, 56, 10, 10);
  QFont font("Tahoma");
  font.setPixelSize(30);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, symbol);
  return icon;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The list view

TListaView::TListaView(TForm1* form, QWidget* parent) : QTreeWidget(parent), form_(form) {
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  // Has to come after setDragDropMode, because DragOnly switches accepting drops off again. The
  // view needs the enter and move events of its own drag to bring up PanelDrag, even though
  // dropEvent refuses the drop itself.
  setAcceptDrops(true);
  // Without tracking, move events arrive only while a button is held, and the hand cursor of
  // mouseMoveEvent would not follow a plain hover.
  setMouseTracking(true);
  setSortingEnabled(false);
  header()->setSectionsClickable(true);
  // The last column keeps its width; the title column takes the extra width instead.
  header()->setStretchLastSection(false);
  // Column 0 is left out because FitTitleColumn resizes it itself, and because a title width
  // dragged by the user would otherwise snap back at once.
  connect(header(), &QHeaderView::sectionResized, this, [this](int column, int, int) {
    if (column != 0) FitTitleColumn();
  });
}

void TListaView::resizeEvent(QResizeEvent* event) {
  QTreeWidget::resizeEvent(event);
  FitTitleColumn();
}

// Gives column 0 the viewport width that the visible columns leave over. Hidden sections are not
// counted, and nothing happens before the header has columns or the viewport has a width.
void TListaView::FitTitleColumn() {
  if (fitting_ || header()->count() == 0 || viewport()->width() <= 0) return;
  int others = 0;
  for (int column = 1; column < header()->count(); ++column)
    if (!header()->isSectionHidden(column)) others += header()->sectionSize(column);
  // Narrow windows keep a readable title and scroll sideways.
  constexpr int kNarrowestTitle = 150;
  // With the design widths the other visible columns take 772 px: a 1000 px viewport gives the
  // title 228, while an 800 px one would leave 28, so 150 is used and the list scrolls sideways.
  const int width = std::max(kNarrowestTitle, viewport()->width() - others);
  if (width == header()->sectionSize(0)) return;
  // Resizing the section can change the viewport and lead back here through resizeEvent; the flag
  // ends that inner call.
  fitting_ = true;
  header()->resizeSection(0, width);
  fitting_ = false;
}

// Replaces the base class version, which would remove the dragged rows after a move. Here a drag
// only brings up the panel, and the drop target decides what happens to the rows.
void TListaView::startDrag(Qt::DropActions) {
  const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
  const QPoint press = property("press").toPoint();
  // Qt starts a drag only after the pointer has travelled a little, so it may already be over
  // another row or column. The press point is tried first, and the present position only if that
  // one is refused.
  if (!form_->ListaStartDrag(press.x(), press.y()) && !form_->ListaStartDrag(at.x(), at.y())) return;
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData();
  mime->setData(kRowsMime, QByteArray("rows"));
  drag->setMimeData(mime);
  // Blocks until the drag ends, so a drop on one of the images is handled inside this call. The
  // panel is hidden afterwards in either case, drop or cancel.
  drag->exec(Qt::MoveAction);
  form_->ListaEndDrag();
}

// Accepts only a drag that began in this view and that ListaStartDrag allowed. Accepting is also
// what lets the move events follow.
void TListaView::dragEnterEvent(QDragEnterEvent* event) {
  if (event->source() == this && form_->ListaDragAllowed) {
    event->acceptProposedAction();
    form_->ListaDragOver();
  } else {
    event->ignore();
  }
}

void TListaView::dragMoveEvent(QDragMoveEvent* event) {
  if (event->source() == this && form_->ListaDragAllowed) {
    event->acceptProposedAction();
    form_->ListaDragOver();
  } else {
    event->ignore();
  }
}

// The list is never a target itself: ignoring the drop, without calling the base class, keeps rows
// from being moved or inserted.
void TListaView::dropEvent(QDropEvent* event) { event->ignore(); }

void TListaView::mousePressEvent(QMouseEvent* event) {
  // Stored before the base class handles the press, so that startDrag finds the point where this
  // press began, in viewport coordinates.
  setProperty("press", event->position().toPoint());
  QTreeWidget::mousePressEvent(event);
  // Runs after the base class, so ListaMouseDown sees the selection as this click has left it.
  if (event->button() == Qt::LeftButton)
    form_->ListaMouseDown(static_cast<int>(event->position().x()), static_cast<int>(event->position().y()));
}

void TListaView::mouseMoveEvent(QMouseEvent* event) {
  viewport()->setCursor(form_->InThumbnailZone(static_cast<int>(event->position().x())) ? Qt::PointingHandCursor
                                                                                       : Qt::ArrowCursor);
  QTreeWidget::mouseMoveEvent(event);
}

void TListaView::keyPressEvent(QKeyEvent* event) {
  // Delete goes to the form and stops here; every other key keeps the tree's normal behaviour.
  if (event->key() == Qt::Key_Delete) {
    form_->ListaKeyDown(event->key());
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

void TListaView::contextMenuEvent(QContextMenuEvent* event) {
  // Called before the menu opens, so the form can prepare it for the current rows.
  form_->ListaContextPopup();
  form_->PopupLista->exec(event->globalPos());
}

// ---------------------------------------------------------------------------------------
// Drop targets

TDropImage::TDropImage(TForm1* form, const QString& name, QWidget* parent) : QLabel(parent), form_(form) {
  setObjectName(name);
  setFixedSize(64, 64);
  setAcceptDrops(true);
}

namespace {
// Finds the target by comparing widget pointers with what DropImage returns. The output is written
// only on success, so callers must not read it after false.
bool TargetOf(TForm1* form, const TDropImage* image, DropTarget& target) {
  for (DropTarget t : {DropTarget::Delete, DropTarget::EliminaArchivia, DropTarget::AggiornaDettagli,
                       DropTarget::Aggiorna, DropTarget::Archivia})
    if (form->DropImage(t) == image) {
      target = t;
      return true;
    }
  return false;
}
}  // namespace

void TDropImage::dragEnterEvent(QDragEnterEvent* event) {
  DropTarget target;
  // The order matters: target has a value only once TargetOf has returned true. ImageDragOver both
  // decides on acceptance and lights the icon.
  if (TargetOf(form_, this, target) && form_->ImageDragOver(target, event->source() == form_->Lista))
    event->acceptProposedAction();
  else
    event->ignore();
}

// Leaves the lit icon alone; ListaDragOver and PanelDragColorDragOver are the ones that put plain
// icons back during a drag.
void TDropImage::dragLeaveEvent(QDragLeaveEvent* event) { QLabel::dragLeaveEvent(event); }

void TDropImage::dropEvent(QDropEvent* event) {
  DropTarget target;
  if (!TargetOf(form_, this, target)) return;
  event->acceptProposedAction();
  // ImageDragDrop lets no exception out, so ImageEndDrag is reached and the icon goes back to
  // plain even when the command fails.
  form_->ImageDragDrop(target, event->source() == form_->Lista);
  form_->ImageEndDrag(target);
}

// ---------------------------------------------------------------------------------------
// The panel and its handlers

void TForm1::BuildDragPanel() {
  // Pairs of plain and lit icons start at 0 for Delete, 3 for Archivia and 6 for EliminaArchivia,
  // with the lit one at the next index. The grey blanks at 2 and 5 keep that spacing; the drag
  // handlers use these indices as literals.
  ImageList2 = {DrawIcon(QColor(200, 40, 40), "X", false),  DrawIcon(QColor(200, 40, 40), "X", true),
                DrawIcon(QColor(90, 90, 90), "", false),    DrawIcon(QColor(40, 140, 60), "V", false),
                DrawIcon(QColor(40, 140, 60), "V", true),   DrawIcon(QColor(90, 90, 90), "", false),
                DrawIcon(QColor(170, 80, 20), "XV", false), DrawIcon(QColor(170, 80, 20), "XV", true)};
  // The grey square that LoadList puts on each row when images are switched off.
  small_icon_ = QPixmap(16, 16);
  small_icon_.fill(QColor(200, 200, 200));

  PanelDrag = new QWidget(this);
  PanelDrag->setObjectName("PanelDrag");
  PanelDrag->setFixedSize(169, 365);
  PanelDragColor = new QWidget(PanelDrag);
  PanelDragColor->setObjectName("PanelDragColor");
  PanelDragColor->setGeometry(0, 0, 169, 365);
  PanelDragColor->setAutoFillBackground(true);
  PanelDragColor->setStyleSheet("#PanelDragColor { background: #f2f6fb; border: 1px solid #8aa; }");
  PanelDragColor->setAcceptDrops(true);
  struct Spec {
    TDropImage** image;
    const char* name;
    const char* label;
    int left, top;
  };
  // The order of these entries fixes the indices of DragLabels, which ListaDragOver uses directly:
  // 0 Delete, 1 EliminaArchivia, 2 AggiornaDettagli, 3 Aggiorna, 4 Archivia. Images 1 to 3 are
  // also reached by casting the index to DropTarget, so the enum must keep the same order.
  const Spec specs[] = {{&ImageDelete, "ImageDelete", "Elimina", 6, 10},
                        {&ImageEliminaArchivia, "ImageEliminaArchivia", "Elimina e\narchivia", 92, 10},
                        {&ImageAggiornaDettagli, "ImageAggiornaDettagli", "Sincronizza\nDettagli", 6, 105},
                        {&ImageAggiorna, "ImageAggiorna", "Sincronizza\nDettagli e foto", 90, 105},
                        {&ImageArchivia, "ImageArchivia", "Archivia", 6, 196}};
  for (const Spec& s : specs) {
    *s.image = new TDropImage(this, s.name, PanelDragColor);
    (*s.image)->move(s.left, s.top);
    auto* label = new QLabel(s.label, PanelDragColor);
    label->setObjectName(QString(s.name) + "Label");
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The label starts 2 px below the 64 px image: ImageDelete at (6, 10) has its label at (2,
    // 76).
    label->setGeometry(s.left - 4, s.top + 66, 76, 30);
    DragLabels.push_back(label);
  }
  ImageDelete->SetIcon(ImageList2[0]);
  ImageEliminaArchivia->SetIcon(ImageList2[6]);
  // The two synchronise icons have no lit version, so ImageDragOver accepts a drag over them
  // without changing them.
  ImageAggiornaDettagli->SetIcon(DrawIcon(QColor(40, 90, 180), "T", false));
  ImageAggiorna->SetIcon(DrawIcon(QColor(40, 90, 180), "TF", false));
  ImageArchivia->SetIcon(ImageList2[3]);
  PanelDrag->hide();
  PanelDragColor->installEventFilter(this);
}

TDropImage* TForm1::DropImage(DropTarget target) const {
  switch (target) {
    case DropTarget::Delete: return ImageDelete;
    case DropTarget::EliminaArchivia: return ImageEliminaArchivia;
    case DropTarget::AggiornaDettagli: return ImageAggiornaDettagli;
    case DropTarget::Aggiorna: return ImageAggiorna;
    case DropTarget::Archivia: return ImageArchivia;
  }
  return nullptr;
}

// The flag is cleared first, so a refused start also blocks the drag events that depend on it. A
// drag must begin on a row and in the title column.
bool TForm1::ListaStartDrag(int x, int y) {
  ListaDragAllowed = false;
  QTreeWidgetItem* item = Lista->itemAt(x, y);
  if (item == nullptr || Lista->columnAt(x) != 0) return false;
  ListaDragAllowed = true;
  return true;
}

// Runs on every enter and move over the list, so it has to give the same result when repeated. It
// offers Delete and Archivia for any portal and the other targets by portal: "autoscout24" adds
// only Aggiorna, while "subito" adds all three.
void TForm1::ListaDragOver() {
  try {
    if (!ListaDragAllowed) return;
    for (int i : {1, 2, 3}) {
      DropImage(static_cast<DropTarget>(i))->hide();
      DragLabels[i]->hide();
    }
    ImageDelete->show();
    ImageArchivia->show();
    DragLabels[0]->show();
    DragLabels[4]->show();
    const std::string portal = CheckedPortal();
    const bool full = portal == "subito" || portal == "multigestionalemotori";
    const bool aggiorna = full || portal == "autoscout24" || portal == "idealista";
    ImageAggiorna->setVisible(aggiorna);
    DragLabels[3]->setVisible(aggiorna);
    ImageAggiornaDettagli->setVisible(full);
    DragLabels[2]->setVisible(full);
    ImageEliminaArchivia->setVisible(full);
    DragLabels[1]->setVisible(full);
    // Placed only when it appears, so it does not shift under the pointer. In a 1200 x 800 window
    // it goes to x = 1200 - 169 - 20 = 1011 and y = (800 - 365) / 2 = 217.
    if (PanelDrag->isHidden()) {
      PanelDrag->move(width() - PanelDrag->width() - 20, std::max(0, (height() - PanelDrag->height()) / 2));
      PanelDrag->show();
      PanelDrag->raise();
    }
    ImageDelete->SetIcon(ImageList2[0]);
    ImageArchivia->SetIcon(ImageList2[3]);
  } catch (...) {
  }
}

bool TForm1::ImageDragOver(DropTarget target, bool from_lista) {
  if (!from_lista) return false;
  if (target == DropTarget::Delete) ImageDelete->SetIcon(ImageList2[1]);
  if (target == DropTarget::Archivia) ImageArchivia->SetIcon(ImageList2[4]);
  if (target == DropTarget::EliminaArchivia) ImageEliminaArchivia->SetIcon(ImageList2[7]);
  return true;
}

void TForm1::PanelDragColorDragOver() {
  ImageDelete->SetIcon(ImageList2[0]);
  ImageArchivia->SetIcon(ImageList2[3]);
  ImageEliminaArchivia->SetIcon(ImageList2[6]);
}

void TForm1::ImageDragDrop(DropTarget target, bool from_lista) {
  try {
    if (!from_lista) return;
    // A drop acts on rows of the list: at least one row selected or checked.
    bool any = !Lista->selectedItems().isEmpty();
    // Check boxes are looked at only when nothing is selected, and the loop ends at the first
    // checked row.
    for (int i = 0; !any && i < Lista->topLevelItemCount(); ++i)
      any = Lista->topLevelItem(i)->checkState(0) == Qt::Checked;
    if (!any) return;
    // The commands below are given no rows, so the marking of the list has to come before them.
    MarkSelectedAndChecked(Lista);
    switch (target) {
      case DropTarget::Delete: RunItem(Eliminaannuncio1); break;
      case DropTarget::Archivia: RunItem(Segnacomevenduto1); break;
      case DropTarget::Aggiorna: RunItem(Sincronizzasololannuncioselezionato1); break;
      case DropTarget::AggiornaDettagli: RunItem(SincronizzasololannuncioselezionatoTestoF51); break;
      case DropTarget::EliminaArchivia: EliminaAnnuncio(true, true); break;
    }
  } catch (...) {
  }
}

void TForm1::ListaEndDrag() {
  // The panel may not have been built yet when a drag ends.
  if (PanelDrag != nullptr) PanelDrag->hide();
}

void TForm1::ImageEndDrag(DropTarget target) {
  if (target == DropTarget::Delete) ImageDelete->SetIcon(ImageList2[0]);
  if (target == DropTarget::Archivia) ImageArchivia->SetIcon(ImageList2[3]);
  if (target == DropTarget::EliminaArchivia) ImageEliminaArchivia->SetIcon(ImageList2[6]);
}

// ---------------------------------------------------------------------------------------
// Window layout and signatures (kept apart from the publishing headers: option_table.h and
// publishing/auto_up.h both name AutoUpIntervalSeconds)

void TForm1::CaricaFirma() {
  if (Form_Opzioni == nullptr || !Database) return;
  // The leading :: is needed: inside the class the plain name would mean this method and call
  // itself.
  const LoadedSignatures texts = ::CaricaFirma();
  TForm_Opzioni& d = *Form_Opzioni;
  // Matched to the loaded texts by position, so the order here must follow LoadedSignatures, and
  // that must not grow beyond these six boxes.
  QPlainTextEdit* controls[] = {d.Firma,
                                d.MarketPlace_DescrizionePersonalizzataText,
                                d.MarketPlace_PaginaDescrizionePersonalizzataText,
                                d.Instagram_DescrizionePersonalizzataText,
                                d.Tessivarno_DescrizionePersonalizzataText,
                                d.Autoscout24_DescrizionePersonalizzataText};
  // A text that was not loaded leaves its box as it is, instead of emptying it.
  for (size_t i = 0; i < texts.size(); ++i)
    if (texts[i] && controls[i] != nullptr) controls[i]->setPlainText(QString::fromStdString(*texts[i]));
}

void TForm1::SalvaDimensioniFinestra() {
  const std::string path = SettingsFilePath();
  // The free function of the same name does the writing; on false the user is told that the next
  // start will use the layout saved before.
  if (!::SalvaDimensioniFinestra(path, CurrentWindowLayout(*this, Lista->header())))
    platform::Warning("Impossibile salvare la disposizione della finestra nel file:\r\n" + path +
                      "\r\n\r\nAl prossimo avvio resterà quella salvata in precedenza.");
}
