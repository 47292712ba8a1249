/*
 * Lets the user edit a title and a description that live as two entries of the option table. Open
 * fills the fields from the table on each call, and the save handler writes the description first
 * and the title second, undoing the first write if the second fails. The window closes after a
 * complete save, and ImportTemplateWindow hands out one shared instance.
 */
#include "exchange/form_importa_csv_descrizione.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/option_table.h"
#include "platform/dialogs.h"

TForm_ImportaCSVDescrizione::TForm_ImportaCSVDescrizione(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Form_ImportaCSVDescrizione");
  setWindowTitle("Descrizione per CSV");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Titolo : ", this));
  Titolo = new QLineEdit(this);
  Titolo->setObjectName("Titolo");
  layout->addWidget(Titolo);
  layout->addWidget(new QLabel("Descrizione", this));
  Descrizione = new QPlainTextEdit(this);
  Descrizione->setObjectName("Descrizione");
  Descrizione->setLineWrapMode(QPlainTextEdit::NoWrap);
  Descrizione->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Descrizione->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(Descrizione, 1);
  BtSalva = new QPushButton("Salva", this);
  BtSalva->setObjectName("BtSalva");
  QFont bold = BtSalva->font();
  bold.setBold(true);
  BtSalva->setFont(bold);
  layout->addWidget(BtSalva);
  connect(BtSalva, &QPushButton::clicked, this, &TForm_ImportaCSVDescrizione::BtSalvaClick);
  resize(600, 420);
}

void TForm_ImportaCSVDescrizione::Open() {
  Descrizione->setPlainText(QString::fromStdString(ReadOption("descrizionecsv")));
  Titolo->setText(QString::fromStdString(ReadOption("titolocsv")));
  show();
  raise();
}

void TForm_ImportaCSVDescrizione::BtSalvaClick() {
  // Read before the first write, since this copy is what puts the old description back if the
  // title cannot be stored.
  const std::string old_description = ReadOption("descrizionecsv");
  // The editor returns bare line feeds, so the text "a\nb" is stored as "a\r\nb".
  bool saved = WriteOption("descrizionecsv", Descrizione->toPlainText().replace("\n", "\r\n").toStdString());
  if (saved && !WriteOption("titolocsv", Titolo->text().toStdString())) {
    WriteOption("descrizionecsv", old_description);  // the two stay a pair
    saved = false;
  }
  if (!saved) {
    // The window keeps the texts, for another try.
    platform::Message("Attenzione",
                      "Impossibile salvare il titolo e la descrizione nell'archivio: restano quelli di prima.",
                      platform::Icon::Warning);
    return;
  }
  close();
}

TForm_ImportaCSVDescrizione* ImportTemplateWindow() {
  // The QPointer turns null if the window is destroyed, and the next call then builds a new one
  // instead of returning a dangling pointer.
  static QPointer<TForm_ImportaCSVDescrizione> window;
  if (!window) window = new TForm_ImportaCSVDescrizione();
  return window;
}
