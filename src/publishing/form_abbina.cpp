/*
 * Lets the user pick an online ad from a list and tie it to a local one. The caller sets
 * PortalKey, then Inizializza finds the lister for that key, first among the registered connectors
 * and then among the cache listers. BtAbbinaClick resolves the pairing by the same key: the
 * connector's Pair, the Idealista update written here, or PairWithListing. A successful pairing
 * reports AdId and ListRow through OnPaired and closes the window.
 */
#include "publishing/form_abbina.h"

#include "core/ad_status.h"
#include "publishing/matching_listers.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

#include "core/database.h"
#include "core/log.h"
#include "core/settings_values.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/not_available.h"

namespace {

std::map<std::string, AbbinaConnector>& Connectors() {
  // Built on first call, so a connector can register at any moment, even during static
  // initialisation.
  static std::map<std::string, AbbinaConnector> connectors;
  return connectors;
}

constexpr int kAutoCloseMs = 2000;

}  // namespace

void RegisterAbbinaConnector(const std::string& portal_key, AbbinaConnector connector) {
  // Registering a key a second time replaces the earlier connector.
  Connectors()[portal_key] = std::move(connector);
}

void UnregisterAbbinaConnectors() { Connectors().clear(); }

TForm_Abbina::TForm_Abbina(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Form_Abbina");
  setWindowTitle(QString::fromUtf8("Abbina annuncio"));
  resize(900, 500);
  PanelAvviso = new QLabel(this);
  PanelAvviso->setObjectName("PanelAvviso");
  Lista = new QTreeWidget(this);
  Lista->setObjectName("Lista");
  Lista->setRootIsDecorated(false);
  Lista->setHeaderLabels({"Titolo", "Data", "Prezzo", "Visite", "ID"});
  BtAbbina = new QPushButton(QString::fromUtf8("Abbina"), this);
  BtAbbina->setObjectName("BtAbbina");
  BtChiudi = new QPushButton(QString::fromUtf8("Chiudi"), this);
  BtChiudi->setObjectName("BtChiudi");
  TimerAutoClose = new QTimer(this);
  TimerAutoClose->setObjectName("TimerAutoClose");
  TimerAutoClose->setSingleShot(true);
  TimerAutoClose->setInterval(kAutoCloseMs);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BtAbbina);
  buttons->addWidget(BtChiudi);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PanelAvviso);
  layout->addWidget(Lista, 1);
  layout->addLayout(buttons);
  connect(BtAbbina, &QPushButton::clicked, this, [this] { BtAbbinaClick(); });
  connect(BtChiudi, &QPushButton::clicked, this, [this] { close(); });
  connect(TimerAutoClose, &QTimer::timeout, this, [this] { close(); });
  connect(Lista->header(), &QHeaderView::sectionClicked, this, [this](int column) { ListaColumnClick(column); });
  // A double click takes the same path as the button, with the clicked row as the current one.
  connect(Lista, &QTreeWidget::itemDoubleClicked, this, [this] { BtAbbinaClick(); });
}

void TForm_Abbina::ShowNotice(const std::string& text) {
  PanelAvviso->setText(QString::fromStdString(text));
  PanelAvviso->setVisible(true);
}

void TForm_Abbina::Inizializza(const std::string& ad_id, const std::string& title, int list_row) {
  AdId = ad_id;
  ListRow = list_row;
  // Rows of an earlier run must go, or one of them could be paired with the new AdId.
  Lista->clear();
  ShowNotice("Caricamento annunci online, attendere...");
  auto it = Connectors().find(PortalKey);
  // A registered connector that has a Lister wins over a cache lister; one registered without a
  // Lister falls through to the cache lister.
  if (it == Connectors().end() || !it->second.Lister) {
    if (HasCacheLister(PortalKey)) {
      StartCacheLister(this, title);
      return;
    }
    close();
    if (PortalKey == "subito")
      platform::Message("Attenzione",
                        "L'abbinamento con gli annunci di Subito non è disponibile in questa versione: richiede il "
                        "collegamento a Subito, che non è incluso.",
                        platform::Icon::Information);
    else
      platform::NotAvailable("TForm_Abbina.Inizializza (" + PortalKey + ")");
    return;
  }
  // The window is already visible, with the waiting notice, when the lister starts to work.
  show();
  it->second.Lister(this, title);
}

std::string TForm_Abbina::SubItem(int row, int k) const {
  QTreeWidgetItem* item = Lista->topLevelItem(row);
  // Sub-items are counted from the column after the title: in a row of five columns, k = 3 reads
  // column 4 (ID) and k = 4 gives an empty text. A row out of range gives a null item and so an
  // empty text too.
  if (item == nullptr || k + 1 >= item->columnCount()) return {};
  return item->text(k + 1).toStdString();
}

void TForm_Abbina::ListaColumnClick(int column) {
  // Sorting starts as column 0 ascending, so a first click on Titolo turns it to descending, while
  // a first click on Prezzo sorts column 2 ascending.
  if (column == SortColumn)
    SortAscending = !SortAscending;
  else {
    SortColumn = column;
    SortAscending = true;
  }
  Lista->sortItems(SortColumn, SortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TForm_Abbina::BtAbbinaClick() {
  QTreeWidgetItem* current = Lista->currentItem();
  if (current == nullptr) return;
  // Taken from the present order of the list, so the row number is right after a sort as well.
  const int row = Lista->indexOfTopLevelItem(current);
  bool paired = false;
  auto it = Connectors().find(PortalKey);
  if (it != Connectors().end() && it->second.Pair) {
    it->second.Pair(this, row);
    // Pair returns nothing, so having called it counts as paired.
    paired = true;
  } else if (PortalKey == "idealista") {
    const std::string remote_id = SubItem(row, 3);
    // Without an online id there is nothing to pair with; the window stays open for another
    // choice.
    if (remote_id.empty()) return;
    // With the columns set in the constructor, sub-item 3 is the ID and sub-item 0 the date.
    paired = AbbinaIdealista(AdId, remote_id, SubItem(row, 0));
  } else if (HasCacheLister(PortalKey)) {
    const std::string remote_id = SubItem(row, 3);
    if (remote_id.empty()) return;
    paired = PairWithListing(PortalKey, AdId, remote_id);
  } else {
    platform::NotAvailable("TForm_Abbina.BtAbbinaClick (" + PortalKey + ")");
  }
  if (!paired) return;
  // Runs before close, while AdId and ListRow still describe this pairing.
  if (OnPaired) OnPaired(AdId, ListRow);
  close();
}

bool AbbinaIdealista(const std::string& ad_id, const std::string& remote_id, const std::string& date_text) {
  if (!Database) return false;
  std::string stored = date_text;
  // Only a text that can be read as a moment is converted; anything else is stored as it came. The
  // status keeps the original text in both cases.
  if (std::optional<QDateTime> moment = TextToMoment(date_text)) stored = DateTimeToDbText(*moment);
  // From here to Leave there must be no early return, or the lock would stay held.
  if (!TryDatabaseLockOnce()) return false;
  bool ok = true;
  // Starts as true so that a failed write, which never reaches the row count, shows the write
  // error and not the missing-row message.
  bool found = true;
  try {
    Database->Execute(
        "UPDATE table_idealista_annunci SET adid = ?, status = ?, datapubblicazione = ?, pagina = ? "
        "WHERE idannuncio = ?",
        {remote_id, AdStatus::ActivePrefix + date_text, stored, "1", ad_id});
    // An UPDATE that matches no row is not an error in SQL, so the count is what reveals an ad
    // without an Idealista row. It is read under the lock, before another statement can change it.
    found = Database->RowsChanged() > 0;
  } catch (const std::exception& e) {
    ok = false;
    AddLog("Abbina Idealista : " + std::string(e.what()));
  }
  // Released before the messages, so the database is not held while the user reads them.
  DatabaseLock.Leave();
  if (!found) {
    platform::Message("Attenzione", "Questo annuncio non ha una scheda per Idealista: salvalo di nuovo e riprova.",
                      platform::Icon::Warning);
    return false;
  }
  if (!ok) platform::Message("Attenzione", "Impossibile salvare l'abbinamento, riprova.", platform::Icon::Warning);
  return ok;
}
