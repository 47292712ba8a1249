/*
 * Records what became of an ad on the site, then mirrors it in the main list.
 * TessivarnoSetAdStatus writes the database first and goes on to the list row when that write did
 * not throw, so a state that failed to save is not shown. The adid text gains one "id;" per new
 * remote id; TessivarnoLastRemoteId reads the last one back and TessivarnoPreviewUrl builds the
 * preview address from it.
 */
#include "portals/classifieds/tessivarno_status.h"

#include <exception>

#include "core/database.h"
#include "core/endpoints.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/settings_store.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"

std::string TessivarnoLastRemoteId(const std::string& adid_list) {
  if (adid_list.empty()) return {};
  // For "1234;5678;" this leaves "1234;5678"; the last ";" is then at index 4 and the text from
  // index 5 is "5678". With a single entry, "1234;", no ";" remains and the whole rest is the id.
  std::string rest = adid_list.substr(0, adid_list.size() - 1);
  const size_t last = rest.rfind(';');
  if (last != std::string::npos) rest = rest.substr(last + 1, 100);
  return rest;
}

bool TessivarnoSetAdStatus(int row, const std::string& ad_id, const std::string& status, const std::string& images,
                           const std::string& remote_id, bool success) {
  if (!remote_id.empty() && Database != nullptr) {
    try {
      if (remote_id == "DELETE") {
        Database->Execute("UPDATE table_tessivarno_annunci SET adid = '' WHERE idannuncio = ?", {ad_id});
      } else {
        ResultTable found =
            Database->Query("SELECT adid FROM table_tessivarno_annunci WHERE idannuncio = ? LIMIT 1", {ad_id});
        if (found.RowCount() > 0) {
          // Each id of the list is followed by ";": an id already listed is not added again.
          const bool listed = (";" + found.Field(0, 0)).find(";" + remote_id + ";") != std::string::npos;
          Database->Execute(
              "UPDATE table_tessivarno_annunci SET adid = COALESCE(adid, '') || ?, status = ?, images = ? WHERE idannuncio = ?",
              {listed ? std::string() : remote_id + ";", status, images, ad_id});
        }
      }
    } catch (const std::exception& e) {
      AddLog("Tessivarno, annuncio " + ad_id + " : stato non salvato : " + e.what());
      // The list row keeps what the database holds.
      return false;
    }
  }
  try {
    const auto& set_row_text = MainWindowService().SetRowText;
    // A list row that cannot be shown is no failure: the database part is over by now, so this
    // return and the catch below both give true.
    if (row < 0 || ListReloadedFlag || CurrentPortal != "tessivarno" || !set_row_text) return true;
    if (!set_row_text(row, ad_id, kListStatusColumn, status) || !success) return true;
    if (SettingChecked(SettingKey::DataPubblicazione)) set_row_text(row, ad_id, kListStatusColumn - 1, "");
    for (int column = kListStatusColumn + 1; column <= kListStatusColumn + 3; ++column)
      set_row_text(row, ad_id, column, "-");
  } catch (const std::exception&) {
  }
  return true;
}

void TessivarnoPreviewUrl(const std::string& ad_id, std::string& address) {
  try {
    ResultTable found =
        Database->Query("SELECT idannuncio, adid FROM table_tessivarno_annunci WHERE idannuncio = ? LIMIT 1", {ad_id});
    if (found.RowCount() == 0) return;
    address = EndpointUrl(Endpoint::Tessivarno, "/auto/preview_ads_i" + TessivarnoLastRemoteId(found.Field(0, 1)));
  } catch (const std::exception&) {
  }
}
