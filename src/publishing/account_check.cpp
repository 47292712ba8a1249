#include "publishing/account_check.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

#include "core/form_opzioni.h"
#include "platform/dialogs.h"

namespace {

bool Filled(const QLineEdit* edit) { return edit != nullptr && !edit->text().trimmed().isEmpty(); }
bool Chosen(const QComboBox* combo) { return combo != nullptr && !combo->currentText().trimmed().isEmpty(); }

}  // namespace

bool CheckDatiSubito() {
  TForm_Opzioni* o = Form_Opzioni;
  if (o != nullptr && (Filled(o->Subito_Password) || Filled(o->SubitoMultigestionale_Password)) &&
      Filled(o->Subito_Nome) && Chosen(o->Subito_Regione) && Chosen(o->Subito_Citta) && Chosen(o->Subito_Provincia))
    return true;
  platform::Message("Attenzione",
                    "Dati dell'account Subito mancanti: inserisci password, nome, regione, provincia e città in "
                    "OPZIONI -> IMPOSTAZIONI ACCOUNT -> SUBITO.",
                    platform::Icon::Warning);
  if (o != nullptr) {
    if (o->PageControl1 != nullptr) o->PageControl1->setCurrentIndex(1);
    if (o->PageAccount != nullptr) o->PageAccount->setCurrentIndex(0);
    o->show();
    o->raise();
  }
  return false;
}
