#pragma once
// Puts the start-up's globals back as a fresh program has them, before and after a test.
#include "core/database_setup.h"
#include "startup/startup.h"

struct ResetStartupState {
  ResetStartupState() { Reset(); }
  ~ResetStartupState() {
    CloseDatabases();
    Reset();
  }
  static void Reset() {
    DatabaseFolderSetting.clear();
    PhotoDatabasePath.clear();
    PortableMode = false;
    MultiUserMode = false;
    PhotoMigrationNeeded = false;
  }
};
