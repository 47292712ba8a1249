/*
 * Keeps the group names in table_gruppi and the copies held in the ads' gruppo and gruppo2 columns
 * in agreement. Add and rename first pass the new name through RefuseDuplicate; then each command
 * hands its statements to WriteGroups, which takes the database lock, runs them in one transaction
 * and turns an exception into a result code and a message.
 */
#include "mainwindow/group_commands.h"

#include <functional>

#include "core/database.h"
#include "core/log.h"
#include "platform/dialogs.h"

namespace {

const char* const kFailed = "Impossibile salvare le modifiche al gruppo: nessun dato è stato cambiato.";

// Takes the lock once and runs the writes in one transaction; shows the messages.
GroupResult WriteGroups(const std::function<void()>& work) {
  if (!Database) return GroupResult::Failed;
  if (!TryDatabaseLockOnce()) return GroupResult::Busy;
  GroupResult result = GroupResult::Done;
  // The exception is stopped here so that the Leave below is still reached and the lock is
  // released.
  try {
    RunInTransaction(*Database, work);
  } catch (const std::exception& e) {
    AddLog(std::string("Gruppi: ") + e.what());
    result = GroupResult::Failed;
  }
  // The lock is given back before the warning, so it is not held while the message is on screen.
  DatabaseLock.Leave();
  if (result == GroupResult::Failed) platform::Warning(kFailed);
  return result;
}

bool RefuseDuplicate(const std::string& name) {
  if (!GroupExists(name)) return false;
  platform::Message("Attenzione", "Esiste già un gruppo con lo stesso nome!", platform::Icon::Warning);
  return true;
}

}  // namespace

bool GroupExists(const std::string& name) {
  if (!Database) return false;
  return Database->Query("SELECT 1 FROM table_gruppi WHERE nome = ? LIMIT 1", {name}).RowCount() > 0;
}

GroupResult AddGroup(const std::string& name) {
  // The duplicate lookup runs outside WriteGroups and can throw, so it needs a handler of its own.
  try {
    if (RefuseDuplicate(name)) return GroupResult::Duplicate;
  } catch (const std::exception&) {
    platform::Warning(kFailed);
    return GroupResult::Failed;
  }
  return WriteGroups([&] { Database->Execute("INSERT INTO table_gruppi VALUES (NULL, ?)", {name}); });
}

GroupResult RenameGroup(const std::string& id, const std::string& old_name, const std::string& new_name) {
  try {
    if (RefuseDuplicate(new_name)) return GroupResult::Duplicate;
  } catch (const std::exception&) {
    platform::Warning(kFailed);
    return GroupResult::Failed;
  }
  return WriteGroups([&] {
    Database->Execute("UPDATE table_gruppi SET nome = ? WHERE id = ?", {new_name, id});
    // Ads refer to a group by name, not by id, so old_name must be the name they hold at this
    // moment.
    Database->Execute("UPDATE table_annunci SET gruppo = ? WHERE gruppo = ?", {new_name, old_name});
    Database->Execute("UPDATE table_annunci SET gruppo2 = ? WHERE gruppo2 = ?", {new_name, old_name});
  });
}

GroupResult DeleteGroup(const std::string& id, const std::string& name) {
  return WriteGroups([&] {
    Database->Execute("DELETE FROM table_gruppi WHERE id = ?", {id});
    Database->Execute("UPDATE table_annunci SET gruppo = '' WHERE gruppo = ?", {name});
    Database->Execute("UPDATE table_annunci SET gruppo2 = '' WHERE gruppo2 = ?", {name});
  });
}
