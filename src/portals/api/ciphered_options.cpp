// eBay values kept scrambled in table_opzioni, and the options dialog's Idealista agent list.
#include <QComboBox>
#include <QLineEdit>

#include "core/database.h"
#include "core/encoding.h"
#include "publishing/services.h"
#include "core/log.h"
#include "portals/api/api.h"

// No database, no row, a failed query and a value that makes DecipherHex throw all come back as an
// empty string, so the caller cannot tell them apart.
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
    // The old row is deleted before the new one goes in, so a name does not pile up rows. Both
    // steps share one transaction. A failure is only logged; the caller is not told.
    RunInTransaction(*Database, [&] {
      Database->Execute("DELETE FROM table_opzioni WHERE opzione = ?", {name});
      Database->Execute("INSERT INTO table_opzioni VALUES (NULL, ?, ?)", {name, EncipherHex(value, OptionKey())});
    });
  } catch (const std::exception& e) {
    AddLog("Impossibile salvare l'opzione " + name + ": " + e.what());
  }
}

void IdealistaFillAgentList() {
  OptionsServices& options = OptionsService();
  for (const char* field : {"Idealista_ContactId", "Idealista_Nome", "Idealista_Cognome", "Idealista_email",
                            "Idealista_telefono"})
    if (options.SetControl) options.SetControl(field, "");
  std::vector<std::string> agents;
  if (Database) {
    try {
      auto r = Database->Query("SELECT id, nome, cognome FROM table_idealista_agenti ORDER BY cognome");
      // Each entry is id, surname, first name: id 7 with cognome Rossi and nome Mario reads "7 -
      // Rossi Mario".
      for (int i = 0; i < r.RowCount(); ++i)
        agents.push_back(r.Field(i, "id") + " - " + r.Field(i, "cognome") + " " + r.Field(i, "nome"));
    } catch (const std::exception& e) {
      AddLog(std::string("Elenco agenti Idealista: ") + e.what());
    }
  }
  // Also reached without a database or after a failed query, so the combo then gets just what was
  // read, possibly nothing.
  if (options.FillCombo) options.FillCombo("Idealista_ListaAgenti", agents);
}
