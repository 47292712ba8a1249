/*
 * Stores option values enciphered in table_opzioni and deciphers them on reading, both with
 * OptionKey.
 */
#include "core/ciphered_options.h"

#include "core/database.h"
#include "core/encoding.h"
#include "core/log.h"

std::string ReadCipheredOption(const std::string& name) {
  if (!Database) return {};
  DatabaseLockGuard guard;
  try {
    auto r = Database->Query("SELECT valore FROM table_opzioni WHERE opzione = ? LIMIT 1", {name});
    // An absent option and a failed read both give an empty string, so the caller cannot tell them
    // apart.
    if (r.RowCount() == 0) return {};
    return DecipherHex(r.Field(0, 0), OptionKey());
  } catch (const std::exception&) {
    return {};
  }
}

bool WriteCipheredOption(const std::string& name, const std::string& value) {
  if (!Database) return false;
  try {
    RunInTransaction(*Database, [&] {
      // Deleting first leaves one row per name; the shared transaction brings the old row back if
      // the insert fails.
      Database->Execute("DELETE FROM table_opzioni WHERE opzione = ?", {name});
      Database->Execute("INSERT INTO table_opzioni VALUES (NULL, ?, ?)", {name, EncipherHex(value, OptionKey())});
    });
    return true;
  } catch (const std::exception& e) {
    AddLog("Impossibile salvare l'opzione " + name + ": " + e.what());
    return false;
  }
}

