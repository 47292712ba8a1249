/*
 * Shows online listings as checkable rows and passes the checked ones to a delete routine supplied
 * from outside. AddRow fills the columns by position, ChosenItems reads them back through the
 * DoppiColumn indexes, and BtEliminaClick hands the result to DoppiDeleteHook together with the
 * archive choice. The window deletes nothing itself and leaves its rows as they are.
 */
#include "publishing/form_doppi.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/dialogs.h"
#include "platform/not_available.h"

std::function<void(const std::vector<TMyItem>&, bool)> DoppiDeleteHook;

TForm_Doppi::TForm_Doppi(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Form_Doppi");
  setWindowTitle(QString::fromUtf8("Annunci presenti online"));
  resize(1000, 560);
  ListaDoppi = new QTreeWidget(this);
  ListaDoppi->setObjectName("ListaDoppi");
  ListaDoppi->setRootIsDecorated(false);
  ListaDoppi->setHeaderLabels({"Titolo", "Prezzo", "Visite", "Data", "ID locale", "ID annuncio", "Utente",
                               "Presente", "ID riga"});
  AutoArchive = new QCheckBox(QString::fromUtf8("Archivia automaticamente dopo l'eliminazione"), this);
  AutoArchive->setObjectName("AutoArchive");
  BtElimina = new QPushButton(QString::fromUtf8("Elimina selezionati"), this);
  BtElimina->setObjectName("BtElimina");
  BtChiudi = new QPushButton(QString::fromUtf8("Chiudi"), this);
  BtChiudi->setObjectName("BtChiudi");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(AutoArchive);
  buttons->addStretch();
  buttons->addWidget(BtElimina);
  buttons->addWidget(BtChiudi);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ListaDoppi, 1);
  layout->addLayout(buttons);
  connect(BtElimina, &QPushButton::clicked, this, [this] { BtEliminaClick(); });
  connect(BtChiudi, &QPushButton::clicked, this, [this] { close(); });
}

QTreeWidgetItem* TForm_Doppi::AddRow(const std::vector<std::string>& columns) {
  auto* item = new QTreeWidgetItem(ListaDoppi);
  // Position decides the meaning: element 4 must be the local ad id and element 5 the listing id,
  // since ChosenItems reads those columns. A shorter vector leaves the remaining columns empty.
  for (size_t i = 0; i < columns.size(); ++i) item->setText(static_cast<int>(i), QString::fromStdString(columns[i]));
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  // Setting a state is also what makes Qt draw the check box; the flag alone does not.
  item->setCheckState(0, Qt::Unchecked);
  return item;
}

std::vector<TMyItem> TForm_Doppi::ChosenItems() const {
  std::vector<TMyItem> items;
  for (int i = 0; i < ListaDoppi->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = ListaDoppi->topLevelItem(i);
    // The check box decides, not the highlighted selection.
    if (row->checkState(0) != Qt::Checked) continue;
    TMyItem item;
    item.RemoteId = row->text(kDoppiListing).toStdString();
    item.LocalId = row->text(kDoppiLocalAd).toStdString();
    // Both fields carry the local ad id from column 4; the row id in column 8 is not passed on.
    item.AdId = item.LocalId;
    items.push_back(item);
  }
  return items;
}

void TForm_Doppi::BtEliminaClick() {
  std::vector<TMyItem> items = ChosenItems();
  if (items.empty()) {
    platform::Message("Attenzione", "Non hai selezionato nessun annuncio da eliminare!", platform::Icon::Warning);
    return;
  }
  // An empty std::function throws when called, so an unregistered hook is answered with a notice.
  if (!DoppiDeleteHook) {
    platform::NotAvailable("TEliminaAnnunciAutoScout24");
    return;
  }
  DoppiDeleteHook(items, AutoArchive->isChecked());
}
