// The options dialog shows the captions its settings are known by.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFormLayout>
#include <QLabel>

#include "options/form_opzioni.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// A button's own text, or the label its form row gives the field.
QString Caption(QWidget* control) {
  // Check boxes, radio buttons and push buttons all derive from QAbstractButton and carry their
  // caption themselves.
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
  // Climbs from the nearest parent to the top, because the form layout that holds the field may
  // belong to a widget further up. A parent without a form layout, or whose form has no label for
  // this control, is passed over.
  for (QWidget* parent = control->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
    if (auto* form = qobject_cast<QFormLayout*>(parent->layout()))
      if (auto* label = qobject_cast<QLabel*>(form->labelForField(control))) return label->text();
  }
  // With no label found the caption is empty, which matches none of the expected texts below, so
  // the case fails.
  return {};
}

TEST(OptionsCaptionsTest, SettingsShowTheirKnownCaptions) {
  TempDataFolder folder;
  ScriptedDialogs dialogs;
  TForm_Opzioni d;
  // Captions are compared character by character, so the blank that ends "Link pagina : " counts
  // too.
  const struct {
    const char* name;
    const char* caption;
  } cases[] = {
      {"AutoBackup", "Crea un backup automatico giornaliero su disco. (Consigliato)"},
      {"ReTry", "Effettua fino a 3 tentativi in caso di errore durante la pubblicazione"},
      {"Rif_Annuncio", "Usa il RIF. identificativo al termine della descrizione dell'annuncio."},
      {"BtAlternaTitoli", "Permetti di alternare titoli ad ogni pubblicazione. "},
      {"Fotoname", "Inserisci il tuo nome (o il tuo logo) sulle immagini dell'annuncio."},
      {"KeepLogo", "Mantieni il logo/testo quando estrai le foto in una cartella"},
      {"ImportaMaiuscolo", "Importa gli annunci in maiuscolo (solo titolo)"},
      {"FotoAddPassword", "Genera sempre una nuova password per l'importazione delle foto dallo smartphone"},
      {"Syncresult", "Mostra il risultato della sincronizzazione"},
      {"Subito_AutoUp", "Enable Autoup"},
      {"Subito_Email", "* Email :"},
      {"Marketplace_email", "Email o numero :"},
      {"MarketPlace_Pagina", "Link pagina : "},
      {"Marketplace_AllGroups", "Pubblica sui gruppi a cui si è iscritti"},
      {"Instagram_email", "Email o numero :"},
      {"Instagram_NoComment", "Disattiva i commenti sui post"},
      {"PrezzoSuCodice", "Includi il prezzo nella stampa del codice a barre"},
      {"BackupGiorni", "Mantieni backup per giorni :"},
      {"AnnunciPerPagina", "Annunci per pagina :"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Looked up by object name. A missing control ends the test here, since Caption would follow a
    // null pointer; a wrong caption only marks its case and the loop goes on.
    auto* control = d.findChild<QWidget*>(c.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(Caption(control).toStdString(), c.caption);
  }
}

}  // namespace
