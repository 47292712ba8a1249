/*
 * Manages the ad groups in a window listing the rows of table_gruppi. The button handlers ask for
 * a name or a confirmation, pass the change to AddGroup, RenameGroup or DeleteGroup, and on Done
 * call CaricaLista, which refreshes the group menus and reads the list again from the database.
 * CaricaListaSuCombobox fills a combo box given by the caller with the same names.
 */
#include "mainwindow/form_gruppi_annunci.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "core/database.h"
#include "core/text_helpers.h"
#include "mainwindow/form1.h"
#include "mainwindow/group_commands.h"
#include "platform/dialogs.h"
#include "platform/window_fit.h"
#include "publishing/widget_helpers.h"

namespace {
const char* const kPromptEnd = "\r\n(Lascia il campo vuoto per annullare)";
}

TForm_GruppiAnnunci::TForm_GruppiAnnunci(QWidget* parent) : QDialog(parent) {
  setObjectName("Form_GruppiAnnunci");
  setWindowTitle("Gestione Gruppi");
  resize(360, 420);
  Lista = new QTreeWidget(this);
  Lista->setObjectName("Lista");
  Lista->setColumnCount(2);
  Lista->setHeaderLabels({"Gruppo", ""});
  // The hidden column holds the database id of the group; rename and delete read it back with
  // text(1), so the column order here and in CaricaLista must agree.
  Lista->setColumnHidden(1, true);
  Lista->setRootIsDecorated(false);
  Lista->setSelectionMode(QAbstractItemView::SingleSelection);
  Lista->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Editing in place would change only the text on screen, not the table; names change through
  // BtRinominaClick.
  Lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
  BtAggiungi = new QPushButton("Aggiungi", this);
  BtAggiungi->setObjectName("BtAggiungi");
  BtRinomina = new QPushButton("Rinomina", this);
  BtRinomina->setObjectName("BtRinomina");
  BtElimina = new QPushButton("Elimina", this);
  BtElimina->setObjectName("BtElimina");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BtAggiungi);
  buttons->addWidget(BtRinomina);
  buttons->addWidget(BtElimina);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Lista);
  layout->addLayout(buttons);
  connect(BtAggiungi, &QPushButton::clicked, this, [this] { BtAggiungiClick(); });
  connect(BtRinomina, &QPushButton::clicked, this, [this] { BtRinominaClick(); });
  connect(BtElimina, &QPushButton::clicked, this, [this] { BtEliminaClick(); });
  // Form1 is tested at each call, not once here, so this window can be built before the main form
  // exists.
  MenusChanged = [] {
    if (Form1 != nullptr) Form1->CreaListaGruppiMenu();
  };
  platform::KeepWindowOnScreen(*this);
}

void TForm_GruppiAnnunci::Inizializza() {
  try {
    CaricaLista();
    show();
    raise();
    activateWindow();
  } catch (...) {
  }
}

void TForm_GruppiAnnunci::CaricaLista() {
  try {
    // Runs before the database test, so the menus are rebuilt even when the list ends up empty. It
    // is also how an add, rename or delete made here reaches them.
    if (MenusChanged) MenusChanged();
    Lista->clear();
    if (!Database) return;
    ResultTable rows = Database->Query("SELECT * FROM table_gruppi ORDER BY nome ASC");
    // Each item is created with Lista as parent, which owns it; the clear above deletes the items
    // of the previous load.
    for (int r = 0; r < rows.RowCount(); ++r)
      new QTreeWidgetItem(Lista, {QString::fromStdString(rows.Field(r, "nome")), QString::fromStdString(rows.Field(r, "id"))});
  } catch (...) {
  }
}

void TForm_GruppiAnnunci::CaricaListaSuCombobox(QComboBox* combo, const std::string& name) {
  if (combo == nullptr) return;
  try {
    combo->clear();
    // The blank entry at index 0 stands for no group and is chosen when name is empty. With groups
    // "Auto" and "Moto", they take indexes 1 and 2.
    combo->addItem(QString());
    if (Database) {
      ResultTable rows = Database->Query("SELECT nome FROM table_gruppi ORDER BY nome ASC");
      for (int r = 0; r < rows.RowCount(); ++r) combo->addItem(QString::fromStdString(rows.Field(r, 0)));
    }
    if (name.empty())
      combo->setCurrentIndex(0);
    else
      SelectComboItem(combo, name);
  } catch (...) {
  }
}

void TForm_GruppiAnnunci::BtAggiungiClick() {
  try {
    std::string name;
    // Cancelling and confirming an empty field both end here without a change, as the prompt tells
    // the user.
    if (!platform::InputBox("Aggiungi gruppo", std::string("Aggiungi un nome per il nuovo gruppo") + kPromptEnd, name) ||
        name.empty())
      return;
    if (AddGroup(name) == GroupResult::Done) CaricaLista();
  } catch (...) {
  }
}

QTreeWidgetItem* TForm_GruppiAnnunci::SelectedGroupOrSay() const {
  QTreeWidgetItem* row = Lista->currentItem();
  // The current item can remain set after its row is deselected, for example with Ctrl+click, so
  // the selection is tested too; otherwise a row that is not highlighted could be renamed or
  // deleted.
  if (row != nullptr && row->isSelected()) return row;
  platform::Message("Attenzione", kChooseAGroup, platform::Icon::Warning);
  return nullptr;
}

void TForm_GruppiAnnunci::BtRinominaClick() {
  try {
    QTreeWidgetItem* row = SelectedGroupOrSay();
    if (row == nullptr) return;
    std::string name;
    if (!platform::InputBox("Modifica gruppo", std::string("Aggiungi un nuovo nome per il gruppo") + kPromptEnd,
                            name) ||
        name.empty())
      return;
    // The hidden id goes first, then the old name and the new one. The list is read again only on
    // Done, which also puts the new name in its sorted place.
    if (RenameGroup(row->text(1).toStdString(), row->text(0).toStdString(), name) == GroupResult::Done) CaricaLista();
  } catch (...) {
  }
}

void TForm_GruppiAnnunci::BtEliminaClick() {
  try {
    QTreeWidgetItem* row = SelectedGroupOrSay();
    if (row == nullptr) return;
    // The name is copied once, so the question and the deletion use the same text.
    const std::string name = row->text(0).toStdString();
    if (!platform::Confirm("Sicuro di voler eliminare il gruppo " + name + "?")) return;
    if (DeleteGroup(row->text(1).toStdString(), name) == GroupResult::Done) CaricaLista();
  } catch (...) {
  }
}

TForm_GruppiAnnunci* Form_GruppiAnnunci() {
  // Built on the first call and shared from then on, so that call needs a running QApplication.
  static TForm_GruppiAnnunci* form = new TForm_GruppiAnnunci();
  return form;
}
