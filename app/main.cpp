// Process entry: marker files, browser profile, single instance, the windows of the start-up
// and the message loop.
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "core/form_nag.h"
#include "core/form_opzioni.h"
#include "core/maintenance.h"
#include "core/self_update.h"
#include "core/settings_load_save.h"
#include "core/settings_values.h"
#include "core/startup.h"
#include "core/startup_password.h"
#include "core/system_helpers.h"
#include "mainwindow/form1.h"
#include "platform/app_paths.h"
#include "platform/browser_profile.h"
#include "platform/http_client.h"
#include "platform/single_instance.h"
#include "portals/subito/monthly_counters.h"
#include "publishing/publishing.h"

namespace {

// The close questions of the main window.
class CloseQuery : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Close || AppClosingConfirmed) return QObject::eventFilter(watched, event);
    if (!ConfirmClose()) {
      event->ignore();
      return true;
    }
    AppClosingConfirmed = true;
    return false;
  }

 private:
  bool AppClosingConfirmed = false;
};

void Step(const char* splash_text) { SetSplashText(splash_text); }

// The windows that exist so far, once each, in the creation order.
struct StartupWindows {
  TForm_Schedule* schedule = nullptr;
};

StartupWindows CreateStartupWindows() {
  StartupWindows w;
  WaitWindow();
  new TForm_InvioPortali();
  new TForm_Opzioni();
  InstallMaintenanceCommands(*Form_Opzioni);
  FormAggiornamento();
  Step("Caricamento moduli...");
  FormStandBy();
  Step("Caricamento plugin...");
  Step("Caricamento portali...");
  FormPassword();
  w.schedule = new TForm_Schedule();
  Step("Caricamento interfaccia grafica...");
  Step("Caricamento completato");
  return w;
}

// What the start-up needs of the main window, where the window has not set it itself.
void DefaultMainWindowCalls(TForm1& form, TForm_Schedule* schedule) {
  if (!MainWindow.AbilitaMainForm) MainWindow.AbilitaMainForm = [&form](bool on) { form.setEnabled(on); };
  if (!MainWindow.ShowNotice)
    MainWindow.ShowNotice = [&form](const std::string& text) {
      auto* panel = form.findChild<QWidget*>("PanelAvviso");
      auto* label = form.findChild<QLabel*>("PanelAvvisoText");
      if (label == nullptr) label = qobject_cast<QLabel*>(panel);
      if (label) label->setText(QString::fromStdString(text.empty() ? "Creazione degli annunci in corso.... [n/d]" : text));
      if (panel) panel->setVisible(!text.empty());
    };
  if (!MainWindow.PublicationsRunning)
    MainWindow.PublicationsRunning = [] { return !PublishQueue.empty() || !RunningPublishers.empty(); };
  if (!MainWindow.LoadSchedule)
    MainWindow.LoadSchedule = [schedule] {
      schedule->caricaSchedule();
      if (schedule->Schedule_Autostart->isChecked() && schedule->BtSchedule_Avvia->isEnabled())
        schedule->BtSchedule_AvviaClick();
    };
  if (!MainWindow.ScheduleRunning)
    MainWindow.ScheduleRunning = [schedule] {
      return schedule->ListaSchedule->topLevelItemCount() > 0 && !schedule->BtSchedule_Avvia->isEnabled();
    };
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path exe_folder = platform::ExecutableFolder();
  ReadMarkerFiles(exe_folder);
  const std::filesystem::path data_folder = ChooseDataFolder(exe_folder, PortableMode);
  platform::PrepareBrowserEnvironment(data_folder);

  QApplication app(argc, argv);
  QApplication::setApplicationName("Brivolampex");
  QApplication::setApplicationDisplayName(QString::fromStdString(AppCaption()));
  QApplication::setQuitOnLastWindowClosed(true);

  const bool clear_cache = argc > 1 && std::strcmp(argv[1], "clear") == 0;
  if (clear_cache) std::this_thread::sleep_for(std::chrono::milliseconds(CoreTiming().ClearCacheDelayMs));

  const std::string instance_name = platform::SingleInstanceName(platform::kMainWindowClassName);
  const bool single = SingleInstanceCheckApplies();
  if (single && platform::NotifyRunningInstance(instance_name, "Open")) return 0;
  platform::SingleInstanceServer instance;
  if (single) instance.Listen(instance_name);

  platform::SetDefaultUserAgent(GetUserAgent());
  platform::SetupBrowserProfile(data_folder, clear_cache);

  TForm1 form;
  ShowSplash();
  if (!form.FormCreate()) return 1;
  try {
    RollOverMonthlyPublications();
  } catch (...) {
  }
  std::shared_ptr<TAnnunciSender> sender = StartAnnunciSender();
  ShutdownWindowsHook = [](ExitAction action) { return ShutdownWindows(action); };
  SalvataggioHook = [] {
    if (Form_Opzioni != nullptr) Salvataggio(*Form_Opzioni, SettingsFilePath());
  };

  StartupWindows windows = CreateStartupWindows();
  DefaultMainWindowCalls(form, windows.schedule);
  CloseQuery close_query;
  form.installEventFilter(&close_query);
  instance.OnMessage = [&form](const std::string&) { platform::BringToFront(&form); };

  ShowMainWindowHook = [&form] { form.show(); };
  if (Form_Nag != nullptr) Form_Nag->Timer1->start();
  const int code = app.exec();
  if (sender) sender->Terminate();
  return code;
}
