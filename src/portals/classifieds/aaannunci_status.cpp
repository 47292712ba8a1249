/*
 * Writes an ad's AAAnnunci status to table_aaannunci_annunci and then mirrors it in the main
 * window's list. The order matters: the list text changes after the UPDATE went through, so a
 * failed write leaves the screen showing the old state. Setting a status can also empty the site
 * keys in ids and deletead, while restoring acts on rows still marked as being deleted. Database
 * errors are logged and turned into a false result, so callers need no handler of their own.
 */
#include "portals/classifieds/aaannunci_status.h"

#include <exception>

#include "core/database.h"
#include "core/log.h"
#include "core/lookups.h"
#include "portals/classifieds/aaannunci_protocol.h"
#include "core/ad_status.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"

void AAAnnunciSetListText(int row, const std::string& ad_id, int column, const std::string& text) {
  try {
    const auto& set_row_text = MainWindowService().SetRowText;
    // After a reload, or with another portal on show, the same row index may belong to a different
    // ad.
    if (row < 0 || ListReloadedFlag || CurrentPortal != kAAAnnunciTag || !set_row_text) return;
    set_row_text(row, ad_id, column, text);
  } catch (const std::exception&) {
  }
}

bool AAAnnunciSetAdStatus(int row, const std::string& ad_id, const std::string& text, bool reset_columns,
                          bool keep_remote_keys) {
  try {
    const std::string keys = keep_remote_keys ? "" : ", ids = '', deletead = ''";
    // COALESCE matters here: with a NULL status the GLOB test would give NULL and the row would be
    // skipped. A row the WHERE skips keeps its keys too.
    if (text == AdStatus::InReviewOrInactive)
      Database->Execute("UPDATE table_aaannunci_annunci SET status = ?" + keys +
                            " WHERE idannuncio = ? AND NOT (COALESCE(status, '') GLOB ?)",
                        {text, ad_id, std::string(AdStatus::InReviewStem) + "*"});
    else
      Database->Execute("UPDATE table_aaannunci_annunci SET status = ?" + keys + " WHERE idannuncio = ?",
                        {text, ad_id});
  } catch (const std::exception& e) {
    AddLog("AAAnnunci, annuncio " + ad_id + " : stato non salvato : " + e.what());
    // The list row keeps what the database holds.
    return false;
  }
  AAAnnunciSetListText(row, ad_id, kListStatusColumn, text);
  if (!reset_columns) return true;
  for (int column = kListStatusColumn + 1; column <= kListStatusColumn + 3; ++column)
    AAAnnunciSetListText(row, ad_id, column, "-");
  return true;
}

bool AAAnnunciRestoreAdStatus(int row, const std::string& ad_id, const std::string& previous) {
  try {
    const std::string waiting = Database
                                    ->Query("SELECT COUNT(*) FROM table_aaannunci_annunci WHERE idannuncio = ? AND "
                                            "status = ?",
                                            {ad_id, AdStatus::Deleting})
                                    .Scalar();
    // Nothing is left to put back, which counts as success; the list row is not touched.
    if (waiting.empty() || waiting == "0") return true;
    // The status test is repeated because an ad may have several rows, and those not being deleted
    // must keep theirs.
    Database->Execute("UPDATE table_aaannunci_annunci SET status = ? WHERE idannuncio = ? AND status = ?",
                      {previous, ad_id, AdStatus::Deleting});
  } catch (const std::exception& e) {
    AddLog("AAAnnunci, annuncio " + ad_id + " : stato non ripristinato : " + e.what());
    return false;
  }
  AAAnnunciSetListText(row, ad_id, kListStatusColumn, previous);
  return true;
}
