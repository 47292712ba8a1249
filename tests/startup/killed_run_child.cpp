// The program as far as one run: the start-up opens the data folder, the connectors are
// installed, and one portal's "Verifica tutti gli annunci" starts against a local server. The
// start-up tests kill this process while the run waits for its answer.
//
//   killed_run_child <exe folder> <local data folder> <portal tag> <server address> [publish|delete]
//
// With "publish" it publishes the ad 1 on the portal instead; with "delete" it deletes the ads
// 1 and 2 from the portal, checked in a list as the main window's.
#include <QApplication>
#include <QTreeWidget>
#include <QTimer>

#include <cstdlib>
#include <string>
#include <utility>

#include "core/app_state.h"
#include "core/endpoints.h"
#include "core/ini_file.h"
#include "core/settings_values.h"
#include "core/settings_store.h"
#include "portals/api/api.h"
#include "portals/api/idealista_protocol.h"
#include "portals/api/sitoweb_protocol.h"
#include "portals/classifieds/classifieds.h"
#include "portals/classifieds/tessivarno_protocol.h"
#include "portals/vehicles/autoscout24_threads.h"
#include "portals/vehicles/vehicles.h"
#include "publishing/connector_table.h"
#include "publishing/engine_timing.h"
#include "publishing/my_item.h"
#include "publishing/publish_queue.h"
#include "publishing/widget_helpers.h"
#include "core/lookups.h"
#include "startup/startup.h"

namespace {

void SetAccounts(const std::string& url) {
  SetSettingText("Sitoweb_url", url);
  SetSettingText("sitoweb_password", "segreta");
  SetSettingText("Idealista_codice", "FEED-KEY-1");
  AccountEmail = "utente@example.test";
  AccountPhone = "3331234567";
  SetSettingText("Tessivarno_Email", "io@example.com");
  SetSettingText("Tessivarno_Password", "segreta");
  IniFile ini(SettingsFilePath());
  ini.WriteBool("tessivarno", "registrato", true);
  ini.Save();
  SetSettingText("AAAnnunci_Email", "io@example.com");
  SetSettingText("AAAnnunci_Password", "segreta");
  SetSettingText("AAAnnunci_Nome", "Mario");
  for (const auto& [name, value] : {std::pair{"Dettagli_Azienda", "Ricambi Rossi"}, {"Dettagli_Indirizzo", "Via Roma"},
                                    {"Dettagli_NumeroCivico", "12"}, {"Dettagli_Comune", "Lucca"},
                                    {"Dettagli_Provincia", "LU"}, {"Dettagli_Cap", "55100"},
                                    {"Ebay_PolicyReturn", "R9 - Reso 30 giorni"}})
    SetSettingText(name, value);
  AutoScout24Services().Settings = [] {
    AutoScout24Settings s;
    s.SubitoEmail = "io@example.com";
    s.Email = "io@example.com";
    s.DealerCode = "D1";
    s.Password = "segreta";
    return s;
  };
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  if (argc != 5 && argc != 6) return 2;
  const std::string url = argv[4];
  for (int e = 0; e <= static_cast<int>(Endpoint::AAAnnunci); ++e)
    setenv(EndpointVariable(static_cast<Endpoint>(e)).c_str(), url.c_str(), 1);
  if (!CreateDataFolderAndDatabases(argv[1], argv[2])) return 3;
  SitoWebTiming().PauseScale = 0;
  IdealistaTiming().PauseScale = 0;
  TessivarnoTiming().VerifyPauseMinMs = TessivarnoTiming().VerifyPauseMaxMs = 0;
  InstallApi();
  InstallClassifieds();
  InstallVehicles();
  SetAccounts(url);
  JobPreparationDone = true;
  const PortalConnector* connector = FindPortalConnector(argv[3]);
  if (argc == 6 && std::string(argv[5]) == "delete") {
    if (connector == nullptr || !connector->DeleteSelected) return 4;
    static QTreeWidget list;
    list.setObjectName("Lista");
    list.setColumnCount(kListAdIdColumn + 1);
    for (const char* id : {"1", "2", "3"}) {
      auto* row = new QTreeWidgetItem(&list);
      row->setText(kListAdIdColumn, id);
      row->setCheckState(0, std::string(id) == "3" ? Qt::Unchecked : Qt::Checked);
    }
    DeleteRequest request;
    request.Silent = true;
    request.Lista = &list;
    request.Items = GetCheckedAds(&list);
    connector->DeleteSelected(request);
    return app.exec();
  }
  if (argc == 6) {
    if (connector == nullptr || !connector->EnqueueAds) return 4;
    Timing().CountdownTickMs = 1;
    EnqueueRequest request;
    TMyItem item;
    item.AdId = "1";
    request.Items.push_back(item);
    request.Silent = true;
    connector->EnqueueAds(request);
    QTimer sender;
    QObject::connect(&sender, &QTimer::timeout, [] { DispatchPublicationQueue(); });
    sender.start(20);
    return app.exec();
  }
  if (connector == nullptr || !connector->VerifyAll) return 4;
  VerifyRequest request;
  request.Silent = true;
  if (!connector->VerifyAll(request)) return 5;
  return app.exec();
}
