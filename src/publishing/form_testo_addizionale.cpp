/*
 * Edits three stored options of one portal, two flags and a text, in a window of its own.
 * CaricaTestoPortale must run first, because it sets the tag from which both loading and saving
 * form the option names. BtSalvaClick then writes the controls back through Store, and the button
 * closes the window, which deletes it, only after a successful save.
 */
#include "publishing/form_testo_addizionale.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

#include "core/database.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/option_table.h"
#include "platform/dialogs.h"

namespace {

// Text that BooleanFromText cannot interpret counts as off.
bool Flag(const std::string& name) { return BooleanFromText(ReadOption(name)).value_or(false); }

void Store(const std::string& name, const std::string& value) {
  // Update first and insert only when no row matched, so a first save creates the option and later
  // saves do not add a second row.
  Database->Execute("UPDATE table_opzioni SET valore = ? WHERE opzione = ?", {value, name});
  if (Database->RowsChanged() == 0)
    Database->Execute("INSERT INTO table_opzioni (opzione, valore) VALUES (?, ?)", {name, value});
}

}  // namespace

TForm_TestoAddizionale::TForm_TestoAddizionale(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName("Form_TestoAddizionale");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromUtf8("Testo aggiuntivo"));
  UsaTesto = new QCheckBox(QString::fromUtf8("Usa un testo personalizzato per questo portale"), this);
  UsaTesto->setObjectName("UsaTesto");
  AggiungiTesto = new QCheckBox(QString::fromUtf8("Aggiungi il testo alla descrizione dell'annuncio"), this);
  AggiungiTesto->setObjectName("AggiungiTesto");
  Testo = new QPlainTextEdit(this);
  Testo->setObjectName("Testo");
  BtSalva = new QPushButton(QString::fromUtf8("Salva"), this);
  BtSalva->setObjectName("BtSalva");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(UsaTesto);
  layout->addWidget(AggiungiTesto);
  layout->addWidget(Testo, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtSalva);
  layout->addLayout(buttons);
  resize(520, 380);
  connect(BtSalva, &QPushButton::clicked, this, [this] {
    if (BtSalvaClick()) close();
  });
}

void TForm_TestoAddizionale::CaricaTestoPortale(const std::string& tag) {
  PortalTag = tag;
  UsaTesto->setChecked(Flag("select_" + tag));
  AggiungiTesto->setChecked(Flag("add_" + tag));
  Testo->setPlainText(QString::fromStdString(ReadOption("testo_" + tag)));
}

bool TForm_TestoAddizionale::BtSalvaClick() {
  // Without a loaded tag the names would end at the underscore, as in "select_", and belong to no
  // portal.
  if (PortalTag.empty() || !Database) return false;
  try {
    RunInTransaction(*Database, [&] {
      Store("select_" + PortalTag, UsaTesto->isChecked() ? "-1" : "0");
      Store("add_" + PortalTag, AggiungiTesto->isChecked() ? "-1" : "0");
      // The editor returns lines separated by \n alone, even when the loaded text had \r\n, so the
      // \r is not doubled: "a\nb" is stored as "a\r\nb".
      Store("testo_" + PortalTag, Testo->toPlainText().replace("\n", "\r\n").toStdString());
    });
    return true;
  } catch (const std::exception& e) {
    AddLog("Testo aggiuntivo " + PortalTag + " : " + e.what());
    platform::Message("Attenzione", "Impossibile salvare il testo aggiuntivo.", platform::Icon::Warning);
    return false;
  }
}
