// The options dialog's Idealista agent list.
#include "core/database.h"
#include "core/log.h"
#include "core/settings_store.h"
#include "core/text_helpers.h"
#include "portals/api/api.h"
#include "portals/api/idealista_threads.h"
#include "publishing/services.h"

// The dialog's list is cleared first and filled last, outside the try block, so without a database
// it receives an empty list and after a failed read whatever had been collected. An entry reads
// "id - cognome nome".
void IdealistaFillAgentList() {
  OptionsServices& options = OptionsService();
  if (options.ClearIdealistaAgent) options.ClearIdealistaAgent();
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
  if (options.SetIdealistaAgents) options.SetIdealistaAgents(agents);
}

// The id stands first in the entry because IdealistaShowAgentChooser gets it back from the text
// with GetItemCode.
void IdealistaFillAgentCombo(std::vector<std::string>& entries) {
  entries.clear();
  if (!Database) return;
  try {
    auto r = Database->Query("SELECT id, nome, cognome FROM table_idealista_agenti ORDER BY cognome ASC");
    for (int i = 0; i < r.RowCount(); ++i)
      entries.push_back(r.Field(i, "id") + " - " + r.Field(i, "cognome") + " " + r.Field(i, "nome"));
  } catch (const std::exception& e) {
    AddLog(std::string("Elenco agenti Idealista: ") + e.what());
  }
}

// An empty id, no database and a failed query all give an empty string; no exception of the query
// reaches the caller.
std::string IdealistaGetAgentContactId(const std::string& agent_id) {
  if (agent_id.empty() || !Database) return {};
  try {
    return Database->Query("SELECT contactid FROM table_idealista_agenti WHERE id = ?", {agent_id}).Scalar();
  } catch (const std::exception&) {
    return {};
  }
}

// Fills the editor's agent list and, with select, picks the agent stored for the ad. Without a
// feed key in the settings the list is left as it is.
void IdealistaShowAgentChooser(QWidget* editor, bool select) {
  if (editor == nullptr || SettingTrimmed(SettingKey::Idealista_codice).empty()) return;
  EditorServices& e = EditorService();
  std::vector<std::string> entries;
  IdealistaFillAgentCombo(entries);
  if (e.FillList) e.FillList(editor, EditorList::IdealistaAgente, entries);
  const std::string ad_id = e.AdId ? e.AdId(editor) : std::string();
  if (!select || ad_id.empty() || !Database) return;
  try {
    // The ad's row stores the agent's contactid, while the list entries carry the id of the
    // agent's row, so a second query translates one into the other. With contactid X belonging to
    // row 7, the entry whose code is "7" gets selected; without a match the selection is not
    // touched.
    const std::string contact =
        Database->Query("SELECT agente FROM table_idealista_annunci WHERE idannuncio = ? LIMIT 1", {ad_id}).Scalar();
    if (contact.empty()) return;
    const std::string row =
        Database->Query("SELECT id FROM table_idealista_agenti WHERE contactid = ? LIMIT 1", {contact}).Scalar();
    if (row.empty()) return;
    for (const std::string& entry : entries)
      if (GetItemCode(entry) == row) {
        if (e.SelectAgent) e.SelectAgent(editor, entry);
        return;
      }
  } catch (const std::exception&) {
  }
}
