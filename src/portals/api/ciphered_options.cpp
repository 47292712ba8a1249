// eBay values kept scrambled in table_opzioni, and the options dialog's Idealista agent list.
#include <QComboBox>
#include <QLineEdit>

#include "core/database.h"
#include "core/encoding.h"
#include "core/form_opzioni.h"
#include "core/log.h"
#include "portals/api/api.h"

std::string ReadCipheredOption(const std::string& name) {
  if (!Database) return {};
  DatabaseLockGuard guard;
  try {
    auto r = Database->Query("SELECT valore FROM table_opzioni WHERE opzione = ? LIMIT 1", {name});
    if (r.RowCount() == 0) return {};
    return DecipherHex(r.Field(0, 0), OptionKey());
  } catch (const std::exception&) {
    return {};
  }
}

void WriteCipheredOption(const std::string& name, const std::string& value) {
  if (!Database) return;
  try {
    RunInTransaction(*Database, [&] {
      Database->Execute("DELETE FROM table_opzioni WHERE opzione = ?", {name});
      Database->Execute("INSERT INTO table_opzioni VALUES (NULL, ?, ?)", {name, EncipherHex(value, OptionKey())});
    });
  } catch (const std::exception& e) {
    AddLog("Impossibile salvare l'opzione " + name + ": " + e.what());
  }
}

void IdealistaFillAgentList() {
  TForm_Opzioni* dialog = Form_Opzioni;
  if (dialog == nullptr || dialog->Idealista_ListaAgenti == nullptr) return;
  dialog->Idealista_ListaAgenti->clear();
  for (QLineEdit* field : {dialog->Idealista_ContactId, dialog->Idealista_Nome, dialog->Idealista_Cognome,
                           dialog->Idealista_email, dialog->Idealista_telefono})
    if (field != nullptr) field->clear();
  if (!Database) return;
  try {
    auto r = Database->Query("SELECT id, nome, cognome FROM table_idealista_agenti ORDER BY cognome");
    for (int i = 0; i < r.RowCount(); ++i)
      dialog->Idealista_ListaAgenti->addItem(
          QString::fromStdString(r.Field(i, "id") + " - " + r.Field(i, "cognome") + " " + r.Field(i, "nome")));
  } catch (const std::exception& e) {
    AddLog(std::string("Elenco agenti Idealista: ") + e.what());
  }
}
