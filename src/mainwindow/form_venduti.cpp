/*
 * Lists the ads that have a sale date, found by text or by period, and lets the user put them back
 * on sale, edit them or delete them for good. CaricaLista fills the rows from one query, then
 * LoadPicturePage adds the thumbnails page by page through the event loop. The two share pending_,
 * next_picture_ and generation_; pending_ holds raw item pointers, so code that deletes rows has
 * to keep it in step. The commands that write collect the selection, ask for confirmation, change
 * the database through WriteRows and only then remove the rows from the list.
 */
#include "mainwindow/form_venduti.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <map>
#include <unordered_set>

#include "core/ad_status.h"
#include "core/database.h"
#include "core/encoding.h"
#include "options/form_opzioni.h"
#include "core/image_helpers.h"
#include "core/log.h"
#include "core/schema.h"
#include "core/text_helpers.h"
#include "editor/editor.h"
#include "mainwindow/form1.h"
#include "mainwindow/list_thumbnails.h"
#include "platform/date_fields.h"
#include "platform/dialogs.h"
#include "platform/window_fit.h"
#include "publishing/window_registry.h"

namespace {

constexpr int kPicturePage = 200;
const char* const kCompleted = "Operazione completata!";

// Takes the option as a pointer to member, so the null checks on the window and on its box stand
// in one place; if either is missing, the option counts as unchecked.
bool Checked(QCheckBox* TForm_Opzioni::*box) {
  return Form_Opzioni != nullptr && Form_Opzioni->*box != nullptr && (Form_Opzioni->*box)->isChecked();
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString HeaderCaption(int rows, SoldTotal total) {
  return QString("Articolo/Annunci (Totali : %1 - Importo complessivo : %2 €)")
      .arg(rows)
      .arg(Q(SoldTotalText(total)));
}

// LIKE pattern that finds the text anywhere, its own % _ \ taken literally.
std::string ContainsPattern(const std::string& text) {
  std::string out = "%";
  for (char c : text) {
    // The query must say ESCAPE '\' for this to work. "50%" becomes "%50\%%", which finds a
    // literal "50%" anywhere in the column.
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

// The row number in the top-left corner: Tahoma 6 bold, black on a solid white background.
void DrawCornerNumber(QImage& bitmap, int number) {
  QPainter painter(&bitmap);
  QFont font("Tahoma");
  font.setPointSize(6);
  font.setBold(true);
  painter.setFont(font);
  const QString caption = QString::number(number);
  // The rectangle is measured from the text's baseline, so its top lies above zero; moving it to
  // the origin puts the number fully inside the corner.
  QRect box = painter.fontMetrics().boundingRect(caption);
  box.moveTopLeft(QPoint(0, 0));
  painter.fillRect(box, Qt::white);
  painter.setPen(Qt::black);
  painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, caption);
}

QImage SoldPicture(const std::string& thumbnail_base64, int number) {
  const int size = ListaThumbnailSize;
  QImage bitmap(size, size, QImage::Format_RGB32);
  // The white ground remains visible when even the blank picture is null.
  bitmap.fill(Qt::white);
  QImage photo;
  // An ad without a thumbnail, or with one that cannot be decoded, gets the shared blank picture
  // and still receives its number.
  if (thumbnail_base64.empty() || !DecodeJpegImage(Base64Decode(thumbnail_base64), photo)) photo = DefaultListImages().Blank;
  if (!photo.isNull()) {
    if (photo.width() != size || photo.height() != size) StretchBitmap(photo, size, size);
    QPainter painter(&bitmap);
    painter.drawImage(0, 0, photo);
  }
  // Drawn last, or the photo would cover it.
  DrawCornerNumber(bitmap, number);
  return bitmap;
}

}  // namespace

long long SoldPriceAmount(const std::string& price) {
  QString text = Q(price).trimmed();
  // A comma is accepted as the decimal sign. "12,50" is read as 12.5 and half-even rounding gives
  // 12, while "13,50" gives 14; text that is not a number adds 0 to the total.
  text.replace(',', '.');
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok) return 0;
  return WholePrice(value, PriceRounding::HalfEven).value_or(0);
}

std::string SoldTotalText(SoldTotal total) {
  const bool negative = total < 0;
  std::string digits;
  // Takes the digits from the low end and puts each one in front. For a negative total the
  // remainder is negative too, so the digit is negated and not the total, whose smallest value has
  // no positive counterpart. -120 yields 0, 2 and 1, hence "-120"; the loop body runs once even
  // for 0, which gives "0".
  do {
    const int digit = static_cast<int>(total % 10);
    digits.insert(digits.begin(), static_cast<char>('0' + (negative ? -digit : digit)));
    total /= 10;
  } while (total != 0);
  return negative ? "-" + digits : digits;
}

TForm_Venduti::TForm_Venduti(QWidget* parent) : QDialog(parent) {
  setObjectName("Form_Venduti");
  setWindowTitle("Lista degli articoli venduti");
  resize(900, 600);
  FiltraNome = new QLineEdit(this);
  FiltraNome->setObjectName("FiltraNome");
  Dal = new QDateEdit(this);
  Dal->setObjectName("Dal");
  Dal->setCalendarPopup(true);
  Dal->setDisplayFormat("dd/MM/yyyy");
  Al = new QDateEdit(this);
  Al->setObjectName("Al");
  Al->setCalendarPopup(true);
  Al->setDisplayFormat("dd/MM/yyyy");
  platform::TypeOverClickedPart(Dal);
  platform::TypeOverClickedPart(Al);
  const QDate today = QDate::currentDate();
  const QDate first(today.year(), today.month(), 1);
  Dal->setDate(first);
  // The default period is the current month. Going one month on from its first day and one day
  // back gives the last day whatever the length: 1 February goes to 1 March and then to the end of
  // February.
  Al->setDate(first.addMonths(1).addDays(-1));
  BtCerca = new QPushButton("Cerca", this);
  BtCerca->setObjectName("BtCerca");
  ListaVenduti = new QTreeWidget(this);
  ListaVenduti->setObjectName("ListaVenduti");
  ListaVenduti->setColumnCount(7);
  ListaVenduti->setHeaderLabels({HeaderCaption(0, 0), "Rif.", "Data di vendita", "Categoria", "Prezzo", "", ""});
  // Each row carries its ad id and its place in the query result in hidden columns; the commands
  // and the picture loader read them from there.
  ListaVenduti->setColumnHidden(kVendutiAdIdColumn, true);
  ListaVenduti->setColumnHidden(kVendutiPositionColumn, true);
  ListaVenduti->setRootIsDecorated(false);
  ListaVenduti->setUniformRowHeights(true);
  ListaVenduti->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListaVenduti->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListaVenduti->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListaVenduti->setIconSize(QSize(64, 64));
  ListaVenduti->setContextMenuPolicy(Qt::CustomContextMenu);
  ListaVenduti->header()->resizeSection(0, 360);
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  Rimettiinlistalannuncioselezionato1 = PopupMenu1->addAction("Rimetti in lista gli annunci selezionati");
  Rimettiinlistalannuncioselezionato1->setObjectName("Rimettiinlistalannuncioselezionato1");
  Modificalannuncioselezionato1 = PopupMenu1->addAction("Modifica l'annuncio selezionato");
  Modificalannuncioselezionato1->setObjectName("Modificalannuncioselezionato1");
  Eliminalannunciodefinitivamente1 = PopupMenu1->addAction("Elimina definitivamente gli annunci selezionati");
  Eliminalannunciodefinitivamente1->setObjectName("Eliminalannunciodefinitivamente1");
  Label3 = new QLabel("Con il destro del mouse potrai visualizzare altri comandi per gli annunci archiviati", this);
  Label3->setObjectName("Label3");
  BtChiudi = new QPushButton("Chiudi", this);
  BtChiudi->setObjectName("BtChiudi");
  BtChiudi->setVisible(false);

  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel("Cerca per nome o rif. : ", this), 0, 0);
  layout->addWidget(FiltraNome, 0, 1);
  layout->addWidget(new QLabel("Venduti dal :", this), 0, 2);
  layout->addWidget(Dal, 0, 3);
  layout->addWidget(new QLabel("Al : ", this), 0, 4);
  layout->addWidget(Al, 0, 5);
  layout->addWidget(BtCerca, 0, 6);
  layout->addWidget(ListaVenduti, 1, 0, 1, 7);
  layout->addWidget(Label3, 2, 0, 1, 6);
  layout->addWidget(BtChiudi, 2, 6);

  connect(BtCerca, &QPushButton::clicked, this, [this] { BtCercaClick(); });
  connect(BtChiudi, &QPushButton::clicked, this, [this] { hide(); });
  connect(Rimettiinlistalannuncioselezionato1, &QAction::triggered, this,
          [this] { Rimettiinlistalannuncioselezionato1Click(); });
  connect(Modificalannuncioselezionato1, &QAction::triggered, this, [this] { Modificalannuncioselezionato1Click(); });
  connect(Eliminalannunciodefinitivamente1, &QAction::triggered, this,
          [this] { Eliminalannunciodefinitivamente1Click(); });
  // The signal gives the position in the coordinates of the viewport, not of the tree with its
  // header, so it is mapped from the viewport.
  connect(ListaVenduti, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(ListaVenduti->viewport()->mapToGlobal(at)); });
  connect(ListaVenduti, &QTreeWidget::itemDoubleClicked, this, [this] { Modificalannuncioselezionato1Click(); });
  for (QWidget* w : {static_cast<QWidget*>(FiltraNome), static_cast<QWidget*>(Dal), static_cast<QWidget*>(Al)})
    w->installEventFilter(this);

  // Reloads the main list with the title and group filters now set there; 50 ads a page are used
  // when there is no options window.
  MainListReload = [] {
    if (Form1 == nullptr) return;
    const int per_page = Form_Opzioni != nullptr ? Form_Opzioni->AnnunciPerPagina->value() : 50;
    Form1->CaricaLista(Form1->Filtra_Titolo->text(), false, false, per_page, QString(),
                       Form1->Filtra_Gruppo->currentText(), false, false);
  };
  FormCreate();
  RegisterWindow(WindowKey::SoldAds, this);
  platform::KeepWindowOnScreen(*this);
}

void TForm_Venduti::FormCreate() {
  // Qt paints double-buffered already; the window gets its own taskbar button.
  setWindowFlag(Qt::Window, true);
}

bool TForm_Venduti::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      BtCercaClick();
      // Swallows the key, because a QDialog that receives Enter presses its default button.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TForm_Venduti::BtCercaClick() {
  CaricaLista(FiltraNome->text().toStdString(), Dal->date(), Al->date());
}

void TForm_Venduti::CaricaLista(const std::string& search, const QDate& first, const QDate& last) {
  // clear() below deletes the items that pending_ points to, so the queue is emptied along with
  // it. Raising the generation makes a picture timer still waiting from the previous list do
  // nothing when it fires.
  ++generation_;
  pending_.clear();
  next_picture_ = 0;
  ListaVenduti->clear();
  total_ = 0;
  if (!Database) return;
  try {
    const bool multi = Checked(&TForm_Opzioni::Subito_UsaMultigestionaleMotori);
    no_image_ = Checked(&TForm_Opzioni::NoImage);
    // Both statements give the same column names, with an empty S_status in the plain one, so the
    // loop below can read either result. The inner join leaves out ads that have no row in
    // table_multigestionalemotori_annunci.
    std::string sql = multi ? "SELECT A.id, A.titolo, A.rif, A.datavendita, A.type, A.prezzo, A.status, "
                              "S.status AS S_status FROM table_annunci A JOIN table_multigestionalemotori_annunci S "
                              "ON A.id = S.idannuncio"
                            : "SELECT A.id, A.titolo, A.rif, A.datavendita, A.type, A.prezzo, A.status, "
                              "'' AS S_status FROM table_annunci A";
    SqlParams params;
    // A search text takes the place of the period: the dates are then ignored and a match sold at
    // any time is listed. In both cases a non-empty datavendita is what marks an ad as sold.
    if (!search.empty()) {
      sql += " WHERE (A.titolo LIKE ? ESCAPE '\\' OR A.rif LIKE ? ESCAPE '\\') AND A.datavendita <> ''";
      params = {ContainsPattern(search), ContainsPattern(search)};
    } else {
      // Only the first 10 characters, the date, are compared, so a sale at any hour of the last
      // day still falls within the period.
      sql += " WHERE A.datavendita <> '' AND substr(A.datavendita, 1, 10) >= ? AND substr(A.datavendita, 1, 10) <= ?";
      params = {DateToDbText(first), DateToDbText(last)};
    }
    // The id settles ties between equal sale dates, so the order and the numbers on the pictures
    // do not vary from one load to the next.
    sql += " ORDER BY A.datavendita DESC, A.id DESC";
    ResultTable rows = Database->Query(sql, params);

    // Painting is off while the rows are built. The catch block has to turn it on again too, or
    // the list would stop repainting after an error.
    ListaVenduti->setUpdatesEnabled(false);
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.RowCount());
    for (int k = 0; k < rows.RowCount(); ++k) {
      std::string caption = rows.Field(k, "titolo");
      // rfind with position 0 tests for a prefix, so a longer status that begins with the stem
      // counts as well. Either of the two statuses is enough for the note.
      if (multi && (rows.Field(k, "status").rfind(AdStatus::ActiveStem, 0) == 0 ||
                    rows.Field(k, "S_status").rfind(AdStatus::ActiveStem, 0) == 0))
        caption += "\n (Probabilmente ancora attivo)";
      const std::string& type = rows.Field(k, "type");
      // Only the first separator counts: "A - B - C" gives "B - C", and a type without one leaves
      // the category empty.
      const size_t dash = type.find(" - ");
      const QString category = dash == std::string::npos ? QString() : Q(type.substr(dash + 3)).left(100);
      const std::string& price = rows.Field(k, "prezzo");
      if (!price.empty()) total_ += SoldPriceAmount(price);
      auto* item = new QTreeWidgetItem(
          QStringList{Q(caption), Q(rows.Field(k, "rif")), Q(DbTextToDisplayDate(rows.Field(k, "datavendita"))),
                      category, price.empty() ? QString() : Q(price) + " €", Q(rows.Field(k, "id")),
                      QString::number(k)});
      items.push_back(item);
    }
    ListaVenduti->addTopLevelItems(items);
    ListaVenduti->setUpdatesEnabled(true);
    ListaVenduti->headerItem()->setText(0, HeaderCaption(rows.RowCount(), total_));
    if (!no_image_) {
      pending_.assign(items.begin(), items.end());
      LoadPicturePage();
    }
  } catch (const std::exception& e) {
    AddLog(std::string("Articoli venduti: ") + e.what());
    ListaVenduti->clear();
    ListaVenduti->setUpdatesEnabled(true);
    total_ = 0;
  }
}

// One page of pictures from one query; the next page follows from the event loop.
void TForm_Venduti::LoadPicturePage() {
  if (next_picture_ >= pending_.size() || !Database) return;
  // With 450 rows the pages cover 0 to 199, 200 to 399 and 400 to 449.
  const size_t end = std::min(pending_.size(), next_picture_ + kPicturePage);
  std::map<std::string, std::string> first_thumbnail;
  try {
    std::string sql = "SELECT idannuncio, data, indice FROM table_fotosmall2 WHERE idannuncio IN (";
    SqlParams ids;
    for (size_t i = next_picture_; i < end; ++i) {
      // Adds one placeholder for each ad, so three ads give "?,?,?", and the ids are bound in the
      // same order.
      sql += i == next_picture_ ? "?" : ",?";
      ids.emplace_back(pending_[i]->text(kVendutiAdIdColumn).toStdString());
    }
    // Without the cast, text order could put index 10 before index 2.
    sql += ") ORDER BY idannuncio, CAST(indice AS INTEGER)";
    ResultTable rows = Database->Query(sql, ids);
    // emplace ignores a key that is already there. As the rows come in order of indice, each ad
    // keeps the picture with its lowest one.
    for (int r = 0; r < rows.RowCount(); ++r) first_thumbnail.emplace(rows.Field(r, 0), rows.Field(r, 1));
  } catch (const std::exception& e) {
    // A failed query is only logged: ads missing from the map get the blank picture below, so the
    // rows are still numbered.
    AddLog(std::string("Articoli venduti, anteprime: ") + e.what());
  }
  for (size_t i = next_picture_; i < end; ++i) {
    QTreeWidgetItem* item = pending_[i];
    const auto found = first_thumbnail.find(item->text(kVendutiAdIdColumn).toStdString());
    // The number comes from the stored position, not from the row's present place, so removing
    // other rows does not change it; position 0 shows 1.
    const int number = item->text(kVendutiPositionColumn).toInt() + 1;
    item->setIcon(0, QIcon(QPixmap::fromImage(SoldPicture(found == first_thumbnail.end() ? "" : found->second, number))));
  }
  // Moves on after a failed query as well, so the same page is not tried again.
  next_picture_ = end;
  if (next_picture_ < pending_.size()) {
    const int generation = generation_;
    // A delay of zero lets the event loop handle input and painting between two pages. With this
    // as context the call is dropped if the window is destroyed, and the captured generation stops
    // it if the list was reloaded in the meantime.
    QTimer::singleShot(0, this, [this, generation] {
      if (generation == generation_) LoadPicturePage();
    });
  }
}

// Loads the remaining pages at once instead of waiting for the event loop. Timers that the pages
// started find nothing left to do and return.
void TForm_Venduti::LoadPendingPictures() {
  while (next_picture_ < pending_.size()) LoadPicturePage();
}

std::vector<QTreeWidgetItem*> TForm_Venduti::SelectedRowsFromLast() const {
  // Holds item pointers rather than row numbers, so deleting one row does not shift the others.
  // They are valid only until the list is cleared or the rows are deleted.
  std::vector<QTreeWidgetItem*> rows;
  for (int i = ListaVenduti->topLevelItemCount() - 1; i >= 0; --i)
    if (ListaVenduti->topLevelItem(i)->isSelected()) rows.push_back(ListaVenduti->topLevelItem(i));
  return rows;
}

namespace {

// Runs write for every row's ad in one transaction under one try of the lock. False when
// busy or failed (then rolled back, with a message): nothing changed.
bool WriteRows(const std::vector<QTreeWidgetItem*>& rows, const std::function<void(const std::string&)>& write) {
  if (!Database || !TryDatabaseLockOnce()) return false;
  bool done = true;
  try {
    RunInTransaction(*Database, [&] {
      for (QTreeWidgetItem* row : rows) write(row->text(kVendutiAdIdColumn).toStdString());
    });
  } catch (const std::exception& e) {
    AddLog(std::string("Articoli venduti: ") + e.what());
    done = false;
  }
  // A caught exception also leads here, so the lock is released before the warning opens and is
  // not held while the user reads it.
  DatabaseLock.Leave();
  if (!done) platform::Warning("Operazione non riuscita: nessun annuncio è stato modificato.");
  return done;
}

}  // namespace

void TForm_Venduti::RemoveRows(const std::vector<QTreeWidgetItem*>& rows) {
  const std::unordered_set<QTreeWidgetItem*> gone(rows.begin(), rows.end());
  std::vector<QTreeWidgetItem*> kept;
  // Counts the kept rows that already have a picture. With A B C D pending, two loaded and B
  // removed, the queue becomes A C D and the count 1, so loading goes on at C.
  size_t next = 0;
  for (size_t i = 0; i < pending_.size(); ++i) {
    if (gone.count(pending_[i]) > 0) continue;
    if (i < next_picture_) ++next;
    kept.push_back(pending_[i]);
  }
  pending_ = std::move(kept);
  next_picture_ = next;
  // Deleting an item also takes it out of the tree. It must come after the queue has been rebuilt,
  // which still compares these pointers.
  for (QTreeWidgetItem* row : rows) delete row;
}

void TForm_Venduti::Rimettiinlistalannuncioselezionato1Click() {
  try {
    const std::vector<QTreeWidgetItem*> rows = SelectedRowsFromLast();
    if (rows.empty()) {
      platform::Message("Attenzione", "Non hai selezionato nessun annuncio da rimettere in lista!",
                        platform::Icon::Warning);
      return;
    }
    if (!platform::Confirm("Riportare in lista gli annunci selezionati?")) return;
    if (!WriteRows(rows, [](const std::string& id) {
          // An empty sale date is all that makes the ad unsold: both searches of CaricaLista ask
          // for a non-empty one, so it no longer appears here.
          Database->Execute("UPDATE table_annunci SET datavendita = '' WHERE id = ?", {id});
        }))
      return;
    RemoveRows(rows);
    // Set before the reload, so that the main list is loaded with its page number back at 1.
    if (Form1 != nullptr) Form1->ListaPage = 1;
    if (MainListReload) MainListReload();
    platform::Message("Conferma", kCompleted, platform::Icon::Information);
  } catch (...) {
  }
}

void TForm_Venduti::Modificalannuncioselezionato1Click() {
  try {
    QTreeWidgetItem* row = ListaVenduti->currentItem();
    // The current item need not be selected, for instance after a Ctrl+click that deselects it. It
    // is used only when it is both; otherwise the first selected row is taken.
    if (row == nullptr || !row->isSelected()) {
      const auto selected = ListaVenduti->selectedItems();
      if (selected.isEmpty()) {
        platform::Message("Attenzione", "Seleziona un annuncio!", platform::Icon::Warning);
        return;
      }
      row = selected.first();
    }
    OpenAdEditor(row->text(kVendutiAdIdColumn).toStdString(), this);
  } catch (...) {
  }
}

void TForm_Venduti::Eliminalannunciodefinitivamente1Click() {
  try {
    const std::vector<QTreeWidgetItem*> rows = SelectedRowsFromLast();
    if (rows.empty()) {
      platform::Message("Attenzione", "Non hai selezionato nessun annuncio da eliminare!", platform::Icon::Warning);
      return;
    }
    if (!platform::Confirm("Eliminare definitivamente gli annunci selezionati?")) return;
    // All deletions share the transaction of WriteRows, so a failure on one ad brings back those
    // already deleted, and the rows stay in the list.
    if (!WriteRows(rows, [](const std::string& id) { DeleteAdRows(id); })) return;
    RemoveRows(rows);
    platform::Message("Conferma", kCompleted, platform::Icon::Information);
  } catch (...) {
  }
}

TForm_Venduti* Form_Venduti() {
  // Built at the first call and kept until the program ends, so the filters and the list survive
  // closing, which only hides the dialog.
  static TForm_Venduti* form = new TForm_Venduti();
  return form;
}
