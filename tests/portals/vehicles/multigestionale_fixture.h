/*
 * Prepares each test of the vehicle portal so that the connector talks to a fake site under known
 * settings. SetUp points the connector at the site through an environment variable, resets state
 * that lives outside the fixture object and stores a session; TearDown clears what could reach the
 * next test. The static helpers go straight to the database with SQL, so a test can plant or check
 * rows without passing through the connector.
 */
#pragma once
// The dealer site on 127.0.0.1 (reached as www.multigestionale.localhost, so that its cookies
// carry the portal's word), the kit database and the settings of a dealer account.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/settings_store.h"
#include "core/system_helpers.h"
#include "portals/vehicles/multigestionale_protocol.h"
#include "portals/vehicles/multigestionale_threads.h"
#include "publishing/engine_timing.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"
#include "support/connector_kit.h"
#include "support/scripted_dialogs.h"

// Counts as signed in: a run that gets this page goes on to the listing, while one that gets the
// login page below stops there.
inline constexpr const char* kMgmProfilePage =
    "<html><body><div class=\"user-api\">  4711-Autosalone Rossi</div><a>Esci</a></body></html>";
inline constexpr const char* kMgmLoginPage =
    "<html><body><form><input name=\"username\"></form><a>Password dimenticata?</a></body></html>";

// One ad of a listing page, and a page of ads with a pager of the given number of pages.
inline std::string MgmListedAd(const std::string& id) {
  // The id goes in without quotes and must be a number: "5" gives adId 5 and externalId "E5".
  return "{\"adId\":" + id + ",\"externalId\":\"E" + id + "\",\"l2Category\":16842752,\"creationDate\":1700000000}";
}
inline std::string MgmListingPage(const std::vector<std::string>& ids, int pages) {
  std::string text = "{\"listing\":[";
  for (size_t i = 0; i < ids.size(); ++i) text += (i ? "," : "") + MgmListedAd(ids[i]);
  text += "],\"pager\":[";
  // Each page carries the whole pager, so 3 gives the numbers 1, 2 and 3, and 0 an empty pager.
  for (int n = 1; n <= pages; ++n) text += std::string(n > 1 ? "," : "") + "{\"number\":" + std::to_string(n) + "}";
  return text + "]}";
}

class MgmSiteTest : public ::testing::Test {
 protected:
  ScriptedDialogs dialogs;
  KitDatabase db;
  EngineAreas areas;
  FakePortal site;
  int monthly_added = 0;

  std::string SiteRoot() const { return "http://www.multigestionale.localhost:" + std::to_string(site.port()); }

  void SetUp() override {
    setenv("BRIVOLAMPEX_MULTIGESTIONALE_URL", SiteRoot().c_str(), 1);
    // The defaults come first, since they would overwrite a Scale of 0 set before them.
    MgmTiming() = MgmTimingValues{};
    MgmTiming().Scale = 0;
    SetWaitScale(0);
    MgmResetCustomerCode();
    SetMgmListingCache("");
    ClearSettingsStore();
    for (const char* name : {"Subito_Password", "Subito_Nome", "Subito_Regione", "Subito_Citta", "Subito_Provincia"})
      SetSettingText(name, "x");
    SetSettingText("Subito_Email", "dealer@example.com");
    SetSettingText("SubitoMultigestionale_Password", "segreta");
    SetSettingChecked("Subito_UsaMultigestionaleMotori", true);
    SetSettingChecked("Multigestionale_newportal", true);
    CurrentPortal = kMgmPortalTag;
    ListReloadedFlag = false;
    MainWindowService() = MainWindowServices{};
    // Holds a pointer to this fixture, so TearDown has to replace the services before the object
    // goes.
    MainWindowService().AddMonthlyPublications = [this](int n) { return monthly_added += n; };
    StoreSession("PHPSESSID=abc123; path=/; domain=www.multigestionale.localhost");
  }
  void TearDown() override {
    MainWindowService() = MainWindowServices{};
    PublishQueue.clear();
    CurrentPortal.clear();
    ClearSettingsStore();
    unsetenv("BRIVOLAMPEX_MULTIGESTIONALE_URL");
  }

  static void StoreSession(const std::string& lines) {
    Database->Execute("DELETE FROM table_cookie WHERE portale = 'multigestionale'");
    Database->Execute("INSERT INTO table_cookie (cookie, valuelist, portale) VALUES ('cookie', ?, 'multigestionale')",
                      {lines});
  }
  static std::string StoredSession() {
    return KitDatabase::Field("SELECT valuelist FROM table_cookie WHERE portale = 'multigestionale'");
  }
  // Updates a row that must already exist; leaving out published empties datapubblicazione.
  static void SetRow(const std::string& ad_id, const std::string& status, const std::string& adid,
                     const std::string& published = "") {
    Database->Execute(
        "UPDATE table_multigestionalemotori_annunci SET status = ?, adid = ?, datapubblicazione = ? WHERE "
        "idannuncio = ?",
        {status, adid, published, ad_id});
  }
  static std::string Column(const std::string& ad_id, const std::string& column) {
    // A column name cannot be a bound parameter, so it is joined into the text; the id is bound.
    return KitDatabase::Field("SELECT " + column + " FROM table_multigestionalemotori_annunci WHERE idannuncio = ?",
                              {ad_id});
  }
  static TMyItem Item(const std::string& ad_id, const std::string& remote_id = {}) {
    TMyItem item;
    item.AdId = ad_id;
    item.RemoteId = remote_id;
    return item;
  }
};
