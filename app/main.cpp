// Process entry: marker files, browser profile, single instance, the windows of the start-up
// and the message loop.
#include <QApplication>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "app/program.h"
#include "startup/form_nag.h"
#include "options/form_opzioni.h"
#include "startup/maintenance.h"
#include "startup/self_update.h"
#include "options/settings_load_save.h"
#include "core/settings_values.h"
#include "startup/startup.h"
#include "options/startup_password.h"
#include "core/system_helpers.h"
#include "crm/crm.h"
#include "editor/editor.h"
#include "editor/form_cattura_immagini.h"
#include "exchange/exchange.h"
#include "editor/form_colore_nome.h"
#include "editor/form_foto_viewer.h"
#include "editor/form_logo.h"
#include "editor/form_modifica_immagine.h"
#include "mainwindow/form1.h"
#include "mainwindow/form_news.h"
#include "mainwindow/form_statistiche.h"
#include "mainwindow/other_commands.h"
#include "mainwindow/sold_commands.h"
#include "platform/app_paths.h"
#include "platform/browser.h"
#include "platform/browser_profile.h"
#include "platform/http_client.h"
#include "platform/single_instance.h"
#include "portals/subito/monthly_counters.h"
#include "portals/subito/subito_connector.h"
#include "publishing/publishing.h"


// Builds the process in layers: folders and browser environment first, then QApplication, the
// single-instance check, the browser profile, the main window with the rooms that hang on it, and
// last the event loop. What Qt or the browser engine reads at creation is set before app exists,
// and the remaining start-up windows are made after FormCreate has succeeded. form is declared
// after app, so it is destroyed before it.
int main(int argc, char** argv) {
  const std::filesystem::path exe_folder = platform::ExecutableFolder();
  ReadMarkerFiles(exe_folder);
  const std::filesystem::path data_folder = ChooseDataFolder(exe_folder, PortableMode);
  // Before the application: the browser's switches, its sandbox rule and shared GL contexts.
  platform::PrepareBrowserEnvironment(data_folder);
  platform::ApplyBrowserSandboxRule();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  UseItalianLocale();

  QApplication app(argc, argv);
  InstallItalianTranslations(app);
  QApplication::setApplicationName("Brivolampex");
  QApplication::setApplicationDisplayName(QString::fromStdString(AppCaption()));
  QApplication::setQuitOnLastWindowClosed(true);

  // The word must be the first argument and match exactly. The pause comes before the instance
  // check and the profile set-up, so both see the state after the wait.
  const bool clear_cache = argc > 1 && std::strcmp(argv[1], "clear") == 0;
  if (clear_cache) std::this_thread::sleep_for(std::chrono::milliseconds(CoreTiming().ClearCacheDelayMs));

  const std::string instance_name = platform::SingleInstanceName(platform::kMainWindowClassName);
  const bool single = SingleInstanceCheckApplies();
  // A second process passes on "Open" and ends with code 0 before it sets up the profile or builds
  // a window.
  if (single && platform::NotifyRunningInstance(instance_name, "Open")) return 0;
  platform::SingleInstanceServer instance;
  if (single) instance.Listen(instance_name);

  platform::SetDefaultUserAgent(GetUserAgent());
  platform::SetupBrowserProfile(data_folder, clear_cache);

  // The main window fills the start-up's calls (MainWindow) when it is built.
  TForm1 form;
  ShowSplash();
  if (!form.FormCreate()) return 1;
  InstallRooms(form);
  std::shared_ptr<TAnnunciSender> sender = StartAnnunciSender();
  CreateStartupWindows(form);
  // The message text is ignored: whatever arrives brings the window forward. Capturing form by
  // reference holds because form outlives app.exec().
  instance.OnMessage = [&form](const std::string&) { platform::BringToFront(&form); };

  // main does not show the window itself; that is left to whoever calls the hook.
  ShowMainWindowHook = [&form] { form.show(); };
  if (Form_Nag != nullptr) Form_Nag->Timer1->start();
  const int code = app.exec();
  if (sender) sender->Terminate();
  // Has to run before the return, while app and form still exist, because their destructors start
  // right after it.
  ReleaseBrowserPages();
  return code;
}
