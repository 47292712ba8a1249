/*
 * Builds the market-analysis window, fills it with the data of one car and loads that make's
 * models in the background. The constructor only creates the widgets; Inizializza fills them,
 * shows the window and starts the look-up. While the look-up runs the search panel is disabled and
 * the wait label visible, and the worker puts both back when it ends. The window can be closed in
 * the meantime, so the worker's callback reaches the model box through a guarded pointer.
 */
#include "portals/subito/form_analisi.h"

#include <QComboBox>
#include <QPointer>
#include <QSignalBlocker>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>

#include "core/log.h"
#include "core/text_helpers.h"
#include "portals/subito/auto_brand.h"
#include "portals/subito/subito_connector.h"

namespace {

QLineEdit* AddField(QFormLayout* form, QWidget* parent, const char* name, const char* caption) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  form->addRow(QString::fromUtf8(caption), edit);
  return edit;
}

QString Text(const std::string& value) { return QString::fromStdString(value); }

// Joins the parts that are not empty with commas, using the name of a list entry or, failing that,
// the text as it stands. If the first part yields the name Lombardia, the second is empty and the
// third, MI, yields no name, the result is "Lombardia, MI".
std::string LocationText(const std::string& regione, const std::string& citta, const std::string& provincia) {
  std::string text;
  for (const std::string* part : {&regione, &citta, &provincia}) {
    if (part->empty()) continue;
    std::string name = GetItemNameOrEmpty(*part);
    if (name.empty()) name = *part;
    text += (text.empty() ? "" : ", ") + name;
  }
  return text;
}

}  // namespace

// Qt::Window gives it a frame of its own although it has a parent; the parent still destroys it if
// it has not been closed before.
TForm_Analisi::TForm_Analisi(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName("Form_Analisi");
  // Closing deletes the object and its child widgets, so a plain pointer kept elsewhere dangles
  // afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromUtf8("Analisi di mercato"));

  LabelTitolo = new QLabel(QString::fromUtf8(" Annuncio : "), this);
  LabelTitolo->setObjectName("LabelTitolo");
  LabelLocalita = new QLabel(this);
  LabelLocalita->setObjectName("LabelLocalita");

  PanelRicerca = new QWidget(this);
  PanelRicerca->setObjectName("PanelRicerca");
  auto* form = new QFormLayout(PanelRicerca);
  Marca = AddField(form, PanelRicerca, "Marca", "Marca :");
  Auto_Modello = new QComboBox(PanelRicerca);
  Auto_Modello->setObjectName("Auto_Modello");
  // Stays disabled until a look-up has delivered its list; only the Fill callback enables it.
  Auto_Modello->setEnabled(false);
  form->addRow(QString::fromUtf8("Modello :"), Auto_Modello);
  Anno = AddField(form, PanelRicerca, "Anno", "Anno :");
  Alimentazione = AddField(form, PanelRicerca, "Alimentazione", "Alimentazione :");
  Km = AddField(form, PanelRicerca, "Km", "Km :");
  Cambio = AddField(form, PanelRicerca, "Cambio", "Cambio :");
  Prezzo = AddField(form, PanelRicerca, "Prezzo", "Prezzo :");
  Regione = AddField(form, PanelRicerca, "Regione", "Regione :");
  // Captions and member names cross over here: Citta is shown as the province and Provincia as the
  // town. Inizializza's arguments follow the member names, so keep the pairs together when
  // changing either.
  Citta = AddField(form, PanelRicerca, "Citta", "Provincia :");
  Provincia = AddField(form, PanelRicerca, "Provincia", "Città :");

  PanelAttendere = new QLabel(QString::fromUtf8("Attendere..."), this);
  PanelAttendere->setObjectName("PanelAttendere");
  PanelAttendere->hide();
  BtAnalizza = new QPushButton(QString::fromUtf8("Analizza"), this);
  BtAnalizza->setObjectName("BtAnalizza");
  connect(BtAnalizza, &QPushButton::clicked, this, [this] { BtAnalizzaClick(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LabelTitolo);
  layout->addWidget(LabelLocalita);
  layout->addWidget(PanelRicerca);
  layout->addWidget(PanelAttendere);
  layout->addWidget(BtAnalizza);
}

// Can be called again, as each call overwrites the former values. The model is only kept in
// Modello and is not selected in Auto_Modello. The look-up comes last and gets just the code of
// marca, while the field shows its full text.
void TForm_Analisi::Inizializza(const std::string& categoria, const std::string& marca, const std::string& modello,
                                const std::string& anno, const std::string& alimentazione, const std::string& pagina,
                                const std::string& regione, const std::string& citta, const std::string& provincia,
                                const std::string& titolo, const std::string& regione_ricerca,
                                const std::string& citta_ricerca, const std::string& provincia_ricerca,
                                const std::string& km, const std::string& cambio, const std::string& prezzo) {
  Categoria = categoria;
  Modello = modello;
  Pagina = pagina;
  LabelTitolo->setText(QString::fromUtf8(" Annuncio : ") + Text(titolo));
  LabelLocalita->setText(Text(LocationText(regione, citta, provincia)));
  Marca->setText(Text(marca));
  Anno->setText(Text(anno));
  Alimentazione->setText(Text(alimentazione));
  Km->setText(Text(km));
  Cambio->setText(Text(cambio));
  Prezzo->setText(Text(prezzo));
  Regione->setText(Text(regione_ricerca));
  Citta->setText(Text(citta_ricerca));
  Provincia->setText(Text(provincia_ricerca));
  show();
  StartModelLookup(GetItemCode(marca));
}

void TForm_Analisi::StartModelLookup(const std::string& brand_code) {
  // Without a make code there is nothing to ask for, so the search panel stays usable and the
  // model box is left as it was.
  if (brand_code.empty()) return;
  try {
    auto lookup = std::make_shared<TSubitoAutoBrand>();
    lookup->CarBrand = brand_code;
    lookup->Editor = this;
    // Becomes null when the window is destroyed during the request; the callback then returns
    // without touching the box.
    QPointer<QComboBox> models = Auto_Modello;
    lookup->Fill = [models](const std::vector<std::string>& lines) {
      if (!models) return;
      // Clearing and refilling would otherwise emit index changes as if the user had chosen a
      // model.
      QSignalBlocker quiet(models);
      models->clear();
      for (const std::string& line : lines) models->addItem(QString::fromStdString(line));
      // Qt selects the first entry added to an empty box, so the selection is taken back to leave
      // the choice open.
      models->setCurrentIndex(-1);
      models->setEnabled(true);
    };
    lookup->WaitPanel = PanelAttendere;
    lookup->Panel = PanelRicerca;
    // The waiting state is set before Start, so that a worker ending quickly cannot have its
    // clean-up undone by these lines.
    Auto_Modello->setEnabled(false);
    PanelRicerca->setEnabled(false);
    PanelAttendere->show();
    lookup->Start();
  } catch (const std::exception& e) {
    // If the worker could not be set up or started, it will not restore the panel, so that is done
    // here. The model box stays disabled because it has no new list.
    PanelRicerca->setEnabled(true);
    PanelAttendere->hide();
    AddLog("Analisi di mercato, elenco modelli : " + std::string(e.what()));
  }
}
