// The options dialog's Idealista agent list.
#include "core/database.h"
#include "core/log.h"
#include "portals/api/api.h"
#include "publishing/services.h"

void IdealistaFillAgentList() {
  OptionsServices& options = OptionsService();
  for (const char* field : {"Idealista_ContactId", "Idealista_Nome", "Idealista_Cognome", "Idealista_email",
                            "Idealista_telefono"})
    if (options.SetControl) options.SetControl(field, "");
  std::vector<std::string> agents;
  if (Database) {
    try {
      auto r = Database->Query("SELECT id, nome, cognome FROM table_idealista_agenti ORDER BY cognome");
      for (int i = 0; i < r.RowCount(); ++i)
        agents.push_back(r.Field(i, "id") + " - " + r.Field(i, "cognome") + " " + r.Field(i, "nome"));
    } catch (const std::exception& e) {
      AddLog(std::string("Elenco agenti Idealista: ") + e.what());
    }
  }
  if (options.FillCombo) options.FillCombo("Idealista_ListaAgenti", agents);
}
