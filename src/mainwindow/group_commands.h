#pragma once
// The writes of the groups window: add, rename and delete a group of table_gruppi, keeping
// the ads' group slots in step. Each shows its own refusal or failure message.
#include <string>

enum class GroupResult { Done, Duplicate, Busy, Failed };

// True when a row of table_gruppi has exactly that name (case-sensitive).
bool GroupExists(const std::string& name);

// A new group; refuses a name already present.
GroupResult AddGroup(const std::string& name);
// The group of row id gets new_name; both slots (gruppo, gruppo2) holding old_name
// move with it. One transaction: on failure nothing changes.
GroupResult RenameGroup(const std::string& id, const std::string& old_name, const std::string& new_name);
// The group of row id is deleted and cleared from both slots of every ad. One transaction: on failure nothing changes.
GroupResult DeleteGroup(const std::string& id, const std::string& name);
