/*
 * Shows an ad's photos in a scrolling column and opens the photo editor when the caption painted
 * on one of them is pressed. The row id of each photo travels in its label's object name, from the
 * constructor to PictureMouseDown. One event filter serves all the labels, for both the cursor and
 * the presses. MakeFotoViewer supplies the ids, and a photo without one is shown but cannot be
 * edited.
 */
#include "editor/form_foto_viewer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "core/database.h"
#include "editor/form_modifica_immagine.h"
#include "platform/window_fit.h"

namespace {
// Draws on a converted copy, so the caller's photo stays free of the caption.
QImage WithEditCaption(const QImage& photo) {
  QImage picture = photo.convertToFormat(QImage::Format_RGB32);
  QPainter painter(&picture);
  QFont font("Arial");
  font.setPointSize(12);
  font.setUnderline(true);
  painter.setFont(font);
  const QString text = "Modifica immagine";
  // boundingRect places the text around its baseline, so its top is negative; moving the box puts
  // the whole caption inside the picture at (3, 3).
  QRect box = painter.fontMetrics().boundingRect(text);
  box.moveTopLeft(QPoint(3, 3));
  painter.fillRect(box, Qt::black);
  painter.setPen(Qt::white);
  painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
  return picture;
}
}  // namespace

TForm_FotoViewer::TForm_FotoViewer(const std::string& ad_id, const std::string& title,
                                   const std::vector<QImage>& photos, const std::vector<std::string>& photo_ids,
                                   QWidget* owner)
    : QWidget(owner, Qt::Window), ad_id_(ad_id) {
  setObjectName("Form_FotoViewer");
  // The window frees itself on close, so a pointer kept elsewhere must be a QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Visualizza foto - Brivolampex");
  setProperty("ID_ADS", QString::fromStdString(ad_id));
  setToolTip(QString::fromStdString(title));
  auto* layout = new QVBoxLayout(this);
  ScrollBox = new QScrollArea(this);
  ScrollBox->setObjectName("ScrollBox");
  auto* inner = new QWidget;
  auto* column = new QVBoxLayout(inner);
  column->setAlignment(Qt::AlignTop);
  for (size_t i = 0; i < photos.size(); ++i) {
    auto* picture = new QLabel(inner);
    // With fewer ids than photos, the rest get an empty id and the bare name "MD".
    const std::string id = i < photo_ids.size() ? photo_ids[i] : std::string();
    picture->setObjectName(QString::fromStdString("MD" + id));
    picture->setPixmap(QPixmap::fromImage(WithEditCaption(photos[i])));
    // Keeps the pixmap in the label's top left corner even when the layout widens the label, so
    // that mouse positions match picture pixels.
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Without tracking, move events arrive only while a button is held, and the hand cursor would
    // not appear on hover.
    picture->setMouseTracking(true);
    picture->installEventFilter(this);
    column->addWidget(picture);
    Pictures.push_back(picture);
  }
  ScrollBox->setWidget(inner);
  ScrollBox->setWidgetResizable(true);
  layout->addWidget(ScrollBox);
  resize(880, 760);
  platform::KeepWindowOnScreen(*this, false);
}

// Both ends count: (135, 21) is inside and (136, 21) is not. The numbers are fixed, so they must
// be kept in step with the caption's place, font and text in WithEditCaption.
bool TForm_FotoViewer::InEditStrip(const QPoint& point) {
  return point.x() >= 3 && point.x() <= 135 && point.y() >= 3 && point.y() <= 21;
}

QWidget* TForm_FotoViewer::PictureMouseDown(QLabel* picture, const QPoint& point) {
  try {
    if (picture == nullptr || !InEditStrip(point)) return nullptr;
    // Drops the "MD" prefix: "MD57" gives "57", which opens the editor, while a bare "MD" gives an
    // empty text, fails the number test and opens nothing.
    const QString id = picture->objectName().mid(2);
    bool number = false;
    id.toLongLong(&number);
    if (!number) return nullptr;
    return OpenAdPhotoEditor(id.toStdString(), "", nullptr);
  } catch (...) {
    return nullptr;
  }
}

bool TForm_FotoViewer::eventFilter(QObject* watched, QEvent* event) {
  auto* picture = qobject_cast<QLabel*>(watched);
  if (picture != nullptr && std::find(Pictures.begin(), Pictures.end(), picture) != Pictures.end()) {
    if (event->type() == QEvent::MouseMove) {
      const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
      picture->setCursor(InEditStrip(p) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    } else if (event->type() == QEvent::MouseButtonPress) {
      PictureMouseDown(picture, static_cast<QMouseEvent*>(event)->position().toPoint());
      // A press on a picture is consumed, inside the strip or not; moves go on to the label after
      // the cursor is set.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QWidget* MakeFotoViewer(const std::string& ad_id, const std::string& title, const std::vector<QImage>& photos) {
  std::vector<std::string> ids;
  try {
    // Adding 0 makes the order numeric, so index 10 follows 9 instead of 1.
    ResultTable rows =
        Database->Query("SELECT id FROM dbfoto.table_foto WHERE idannuncio = ? ORDER BY indice+0 ASC", {ad_id});
    // Ids are paired with photos by position, so they are used only when the counts agree. With 5
    // photos and 4 rows no id is passed, rather than risk opening the editor on the wrong photo.
    if (static_cast<size_t>(rows.RowCount()) == photos.size())
      for (int r = 0; r < rows.RowCount(); ++r) ids.push_back(rows.Field(r, 0));
  } catch (...) {
  }
  return new TForm_FotoViewer(ad_id, title, photos, ids);
}
