/*
 * Saves a row's former status in table_opzioni under a key made of prefix, portal and ad id, and
 * later writes it back to rows still marked as publishing. Both directions build the key with
 * KeyOf and find the status table through kTables, so a portal has to be listed there to take
 * part. The restore does its work for every listed portal in one transaction.
 */
#include "portals/facebook/queued_status.h"

#include <QCoreApplication>

#include "core/database.h"
#include "core/log.h"
#include "portals/facebook/instagram.h"
#include "portals/facebook/marketplace_protocol.h"
#include "core/ad_status.h"

namespace {

constexpr const char* kKeyPrefix = "STATOPRIMADELLAPUBBLICAZIONE|";

struct PortalTable {
  const char* Portal;
  const char* Table;
  const char* ErrorStatus;
};
const PortalTable kTables[] = {
    {"marketplace", "table_marketplace_annunci", AdStatus::PublishError},
    {"instagram", "table_instagram_annunci", AdStatus::PublishError},
};

// Gives null for a portal that is not listed, which makes RememberStatusBeforeJob return without
// keeping anything.
const PortalTable* TableOf(const std::string& portal) {
  for (const auto& t : kTables)
    if (portal == t.Portal) return &t;
  return nullptr;
}

// For portal "instagram" and ad "42" the key is "STATOPRIMADELLAPUBBLICAZIONE|instagram|42".
std::string KeyOf(const std::string& portal, const std::string& ad_id) { return kKeyPrefix + portal + "|" + ad_id; }

}  // namespace

void RememberStatusBeforeJob(const std::string& portal, const std::string& ad_id) {
  const PortalTable* t = TableOf(portal);
  if (t == nullptr || !Database) return;
  ResultTable row = Database->Query(std::string("SELECT status FROM ") + t->Table + " WHERE idannuncio = ? LIMIT 1",
                                    {ad_id});
  if (row.RowCount() == 0) return;
  const std::string status = row.Field(0, 0);
  const std::string key = KeyOf(portal, ad_id);
  if (status == AdStatus::Publishing) return;  // already waiting: its first status stays kept
  // Deleting first replaces an entry left by an earlier job, so the restore's LIMIT 1 lookup
  // cannot pick an outdated status.
  Database->Execute("DELETE FROM table_opzioni WHERE opzione = ?", {key});
  Database->Execute("INSERT INTO table_opzioni (opzione, valore) VALUES (?, ?)", {key, status});
}

void RestoreUnfinishedPublications() {
  if (!Database) return;
  try {
    DatabaseLockGuard lock;
    Database->BeginTransaction();
    try {
      for (const auto& t : kTables) {
        ResultTable rows = Database->Query(
            std::string("SELECT idannuncio FROM ") + t.Table + " WHERE status = ?", {AdStatus::Publishing});
        for (int i = 0; i < rows.RowCount(); ++i) {
          const std::string ad_id = rows.Field(i, 0);
          ResultTable kept =
              Database->Query("SELECT valore FROM table_opzioni WHERE opzione = ? LIMIT 1", {KeyOf(t.Portal, ad_id)});
          std::string status = kept.RowCount() > 0 ? kept.Field(0, 0) : std::string();
          if (status.empty() || status == AdStatus::Publishing) status = t.ErrorStatus;
          // The status is tested again in the WHERE clause, so only rows still marked as
          // publishing change.
          Database->Execute(std::string("UPDATE ") + t.Table + " SET status = ? WHERE idannuncio = ? AND status = ?",
                            {status, ad_id, AdStatus::Publishing});
        }
      }
      // The length is computed from the prefix, here 29 characters, so other options stay
      // untouched.
      Database->Execute("DELETE FROM table_opzioni WHERE substr(opzione, 1, ?) = ?",
                        {std::to_string(std::string(kKeyPrefix).size()), kKeyPrefix});
      Database->Commit();
    } catch (...) {
      // Undoes the partial restore, then passes the error to the outer handler, which logs it.
      Database->Rollback();
      throw;
    }
  } catch (const std::exception& e) {
    AddLog(std::string("Facebook, ripristino degli stati delle pubblicazioni non concluse : ") + e.what());
  }
}

void RestoreUnfinishedPublicationsAtQuit() {
  static bool connected = false;
  // Without an application object the flag stays false, so a later call can still connect.
  if (connected || QCoreApplication::instance() == nullptr) return;
  connected = true;
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                   [] { RestoreUnfinishedPublications(); });
}
