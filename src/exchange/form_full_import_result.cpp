/*
 * Lists the local ads a full import did not find and sends the checked ones to a portal connector
 * for deletion. BtEliminaClick builds one DeleteRequest that carries a way back to this window;
 * the delete routines answer through ResultWindowLink, which queues DeleteRunEnded and
 * ShowDeleteResult onto the user-interface thread. The link holds a weak pointer, so answers that
 * come after the window has gone are dropped. The user can re-sort the rows during a run, so the
 * ad id in a hidden column identifies an ad, not its row number.
 */
#include "exchange/form_full_import_result.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <type_traits>

#include "core/encoding.h"
#include "core/settings_store.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "publishing/connector_table.h"

namespace {

// Column 0 is the caption, so sub-item n, counted from 0, sits in column n + 1.
constexpr int kAdIdColumn = 9;  // sub-item 8

// The delete routines tell the window through this link, from any thread, and may do so
// after the window has closed.
class ResultWindowLink : public FullImportResultWindow {
 public:
  explicit ResultWindowLink(TForm_FullImportResult* window) : window_(window) {}
  void DeleteRunEnded() override {
    // The closure gets its own weak pointer, so the queued call does not depend on the link still
    // existing when it runs.
    QPointer<TForm_FullImportResult> window = window_;
    platform::Queue([window] {
      if (window) window->DeleteRunEnded();
    });
  }
  void ShowDeleteResult(int row, const std::string& ad_id, bool deleted) override {
    QPointer<TForm_FullImportResult> window = window_;
    platform::Queue([window, row, ad_id, deleted] {
      if (window) window->ShowDeleteResult(row, ad_id, deleted);
    });
  }

 private:
  QPointer<TForm_FullImportResult> window_;
};

// The request's window field, whichever form the connector table gives it.
template <class Field>
void SetResultWindow(Field& field, TForm_FullImportResult* window) {
  // Decided at compile time: a field that accepts a QWidget* gets the window itself, any other
  // gets the shared link. The branch not taken is not compiled for that field type.
  if constexpr (std::is_convertible_v<QWidget*, Field>)
    field = window;
  else
    field = window->Service();
}

class CaptionItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Makes sortItems use the case-blind caption order. Equal captions compare as 1, so neither
  // counts as less than the other, as a sort requires.
  bool operator<(const QTreeWidgetItem& other) const override {
    return TForm_FullImportResult::ListaFullImportCompare(this, &other) < 0;
  }
};

}  // namespace

TForm_FullImportResult::TForm_FullImportResult(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Form_FullImportResult");
  setWindowTitle("Annunci non trovati nel feed/CSV");
  setAttribute(Qt::WA_DeleteOnClose);
  // Shared ownership lets a delete routine keep the link beyond the window's life.
  service_ = std::make_shared<ResultWindowLink>(this);
  SelectAll = new QLabel("<u>Seleziona tutti</u>", this);
  SelectAll->setObjectName("SelectAll");
  DeselectAll = new QLabel("<u>Deseleziona tutti</u>", this);
  DeselectAll->setObjectName("DeselectAll");
  for (QLabel* label : {SelectAll, DeselectAll}) {
    label->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal; eventFilter turns its mouse release into the click.
    label->installEventFilter(this);
  }
  ListaFullImport = new QTreeWidget(this);
  ListaFullImport->setObjectName("ListaFullImport");
  ListaFullImport->setColumnCount(kAdIdColumn + 1);
  ListaFullImport->setHeaderLabels({"Titolo", "Funzione", "Stato"});
  // Columns 3 to 9 stay out of the user's sight; the last of them carries the ad id.
  for (int c = 3; c <= kAdIdColumn; ++c) ListaFullImport->setColumnHidden(c, true);
  ListaFullImport->setColumnWidth(0, 380);
  ListaFullImport->setColumnWidth(1, 60);
  ListaFullImport->setColumnWidth(2, 100);
  ListaFullImport->setRootIsDecorated(false);
  ListaFullImport->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListaFullImport->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListaFullImport->header()->setSectionsClickable(true);
  BtElimina = new QPushButton("Elimina da tutti i portali e dal gestionale", this);
  BtElimina->setObjectName("BtElimina");
  PanelAttendere = new QLabel("Attendere...", this);
  PanelAttendere->setObjectName("PanelAttendere");
  PanelAttendere->setAlignment(Qt::AlignCenter);
  PanelAttendere->setStyleSheet("background-color: rgb(43, 67, 96); color: white; font-weight: bold;");
  PanelAttendere->setVisible(false);
  TimerDelete = new QTimer(this);
  TimerDelete->setObjectName("TimerDelete");
  TimerDelete->setInterval(15000);

  auto* links = new QHBoxLayout;
  links->addWidget(SelectAll);
  links->addWidget(DeselectAll);
  links->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(links);
  layout->addWidget(ListaFullImport, 1);
  layout->addWidget(PanelAttendere);
  layout->addWidget(BtElimina);
  resize(600, 420);

  connect(BtElimina, &QPushButton::clicked, this, &TForm_FullImportResult::BtEliminaClick);
  connect(ListaFullImport->header(), &QHeaderView::sectionClicked, this,
          &TForm_FullImportResult::ListaFullImportColumnClick);
}

TForm_FullImportResult::~TForm_FullImportResult() = default;

// Events go on to QWidget after the click is handled, so the labels keep their normal behaviour.
bool TForm_FullImportResult::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    if (watched == SelectAll) SelectAllClick();
    if (watched == DeselectAll) DeselectAllClick();
  }
  return QWidget::eventFilter(watched, event);
}

void TForm_FullImportResult::AddAd(const std::string& id, const std::string& title) {
  // Giving the tree as parent appends the row and hands its ownership to the tree.
  auto* item = new CaptionItem(ListaFullImport);
  item->setText(0, QString::fromStdString(Utf8Left(title, 1000)));
  item->setText(1, "CSV");
  item->setText(kAdIdColumn, QString::fromStdString(id));
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, Qt::Unchecked);
}

void TForm_FullImportResult::SelectAllClick() {
  for (int i = 0; i < ListaFullImport->topLevelItemCount(); ++i)
    ListaFullImport->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

void TForm_FullImportResult::DeselectAllClick() {
  for (int i = 0; i < ListaFullImport->topLevelItemCount(); ++i)
    ListaFullImport->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
}

int TForm_FullImportResult::ListaFullImportCompare(const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
  return a->text(0).toUpper() < b->text(0).toUpper() ? -1 : 1;
}

// The clicked column is ignored: the list is sorted by caption, ascending. Row numbers already
// sent in a delete request may no longer match after this.
void TForm_FullImportResult::ListaFullImportColumnClick(int) { ListaFullImport->sortItems(0, Qt::AscendingOrder); }

// Undoes the waiting state set by BtEliminaClick. If no call came after a run, the panel would
// stay up and the button disabled.
void TForm_FullImportResult::DeleteRunEnded() {
  PanelAttendere->setVisible(false);
  BtElimina->setEnabled(true);
}

// Tries the given row first and accepts it only if its ad id matches, then searches all rows. Ad
// 57, sent as row 3 and since sorted to row 0, fails the test at row 3 and is found by the loop.
// An id that is not in the list is ignored.
void TForm_FullImportResult::ShowDeleteResult(int row, const std::string& ad_id, bool deleted) {
  const QString id = QString::fromStdString(ad_id);
  QTreeWidgetItem* item = row >= 0 && row < ListaFullImport->topLevelItemCount() ? ListaFullImport->topLevelItem(row)
                                                                                  : nullptr;
  if (item == nullptr || item->text(kAdIdColumn) != id) {
    item = nullptr;
    for (int i = 0; i < ListaFullImport->topLevelItemCount() && item == nullptr; ++i)
      if (ListaFullImport->topLevelItem(i)->text(kAdIdColumn) == id) item = ListaFullImport->topLevelItem(i);
  }
  if (item == nullptr) return;
  // The suffix is added to the caption as it stands, so a second result for the same ad would add
  // a second suffix.
  item->setText(0, item->text(0) + (deleted ? " (eliminato)" : " (Impossibile eliminare)"));
  item->setText(2, deleted ? "DONE" : "ERROR");
}

void TForm_FullImportResult::BtEliminaClick() {
  try {
    if (ListaFullImport->topLevelItemCount() == 0) return;
    if (platform::Message("Conferma",
                          "Eliminare definitivamente da tutti portali e dal gestionale gli annunci selezionati?",
                          platform::Icon::Question, platform::Buttons::YesNo) != platform::Answer::Yes)
      return;
    // The waiting state starts before the request is sent, since the answer that ends it may be
    // queued as soon as the connector runs.
    PanelAttendere->setVisible(true);
    BtElimina->setEnabled(false);
    DeleteRequest request;
    request.Silent = true;
    request.Archive = true;
    request.Lista = ListaFullImport;
    SetResultWindow(request.ImportResultWindow, this);
    for (int i = 0; i < ListaFullImport->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = ListaFullImport->topLevelItem(i);
      if (item->checkState(0) != Qt::Checked) continue;
      TMyItem ad;
      // The position at this moment; it comes back to ShowDeleteResult as a first guess only.
      ad.Row = i;
      ad.AdId = item->text(kAdIdColumn).toStdString();
      request.Items.push_back(ad);
    }
    const bool multigestionale = SettingChecked(SettingKey::Subito_UsaMultigestionaleMotori);
    // One setting picks both values: on gives mode 0 with multigestionalemotori, off gives mode 1
    // with subito.
    request.Mode = multigestionale ? 0 : 1;
    const std::string tag = multigestionale ? "multigestionalemotori" : "subito";
    const auto& slot = ConnectorEntry(tag).DeleteSelected;
    if (!slot) DeleteRunEnded();  // nothing will tell the window
    CallPortalSlot(tag, &PortalConnector::DeleteSelected, ConnectorSlot::DeleteSelected, request);
  } catch (const std::exception&) {
  }
}

TForm_FullImportResult* ShowFullImportResult(const std::vector<std::pair<std::string, std::string>>& missing,
                                             QWidget* owner) {
  // The window frees itself on closing, so the returned pointer holds only while it is open.
  auto* window = new TForm_FullImportResult(owner);
  for (const auto& [id, title] : missing) window->AddAd(id, title);
  window->SelectAllClick();
  window->show();
  return window;
}
