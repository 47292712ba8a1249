// The rooms' start: each room's Install function, the hooks between rooms and the windows
// created once, in the start-up's order.
#include "app/program.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdlib>
#include <string>

#include "portals/api/api.h"
#include "portals/classifieds/classifieds.h"
#include "portals/facebook/facebook.h"
#include "portals/subito/subito.h"
#include "portals/vehicles/vehicles.h"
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
#include "publishing/form_log.h"
#include "publishing/form_scramble.h"
#include "publishing/publishing.h"

namespace {

// Connects the parts of the program around one main window and gives Qt and the embedded browser
// their Italian texts. The entry calls the locale function before QApplication exists and the
// translations after it, then InstallRooms, then CreateStartupWindows, and ReleaseBrowserPages
// once the event loop has ended. Rooms reach each other through global hooks filled here; several
// of them hold a reference to the main window, so that window must live as long as the hooks can
// be called.
void Step(const char* splash_text) { SetSplashText(splash_text); }

}  // namespace

// setDefault affects the QLocale objects that are default-constructed afterwards, so it has to
// come before the widgets. The browser reads its flags from the environment when it starts, so
// they too must be in place early.
void UseItalianLocale() {
  QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
  // The browser's own texts follow --lang; added once to what the environment holds.
  std::string flags;
  if (const char* old = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"); old != nullptr) flags = old;
  // A language that is already given wins. If the variable holds "--foo", the result is "--foo
  // --lang=it"; if it is unset or empty, the result is "--lang=it" with no leading space.
  if (flags.find("--lang=") == std::string::npos) {
    flags += flags.empty() ? "--lang=it" : " --lang=it";
    // The last argument allows overwriting, needed when the variable exists; its old content is
    // already part of flags.
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
  }
}

// Each file is tried on its own, so one missing file does not keep the other from being installed.
// Installed translators belong to app and go with it.
bool InstallItalianTranslations(QCoreApplication& app) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  bool loaded = false;
  for (const char* name : {"qtbase_it", "qtwebengine_it"}) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QString::fromLatin1(name), folder)) {
      app.installTranslator(translator);
      // The result depends on the qtbase_it file alone; a missing qtwebengine_it does not turn it
      // to false.
      loaded = loaded || QString::fromLatin1(name) == "qtbase_it";
    } else {
      delete translator;
    }
  }
  return loaded;
}

void ReleaseBrowserPages() {
  // Views first (a view may hold a page it did not make), then every page still alive.
  std::vector<QPointer<QObject>> doomed;
  std::vector<QObject*> roots;
  for (QWidget* window : QApplication::topLevelWidgets()) roots.push_back(window);
  if (QCoreApplication::instance() != nullptr) roots.push_back(QCoreApplication::instance());
  for (QObject* root : roots)
    for (QWebEngineView* view : root->findChildren<QWebEngineView*>()) doomed.emplace_back(view);
  // findChildren does not return the object it is called on, so a view that is itself a top-level
  // window is added here.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* view = qobject_cast<QWebEngineView*>(window)) doomed.emplace_back(view);
  // Deleting one view can take a child view with it. The QPointer of that child then reads null,
  // and deleting null does nothing.
  for (const auto& view : doomed) delete view.data();
  doomed.clear();
  for (QObject* root : roots)
    for (QWebEnginePage* page : root->findChildren<QWebEnginePage*>()) doomed.emplace_back(page);
  for (const auto& page : doomed) delete page.data();
}

void InstallRooms(TForm1& form) {
  // A failed roll-over must not stop the start: whatever it throws is dropped and the rooms are
  // still installed.
  try {
    RollOverMonthlyPublications();
  } catch (...) {
  }
  InstallSubito();
  InstallFacebook();
  InstallVehicles();
  InstallApi();
  InstallClassifieds();
  InstallArchiviaComeVendutiHook();
  InstallEditor();
  InstallExchange();
  InstallCrm();
  FotoViewerFactory = MakeFotoViewer;
  OpenPhotoTableWalkHook = [](long long start_id) { OpenPhotoTableWalk(start_id); };
  SupergestionaleAutofeedHook = [](bool on) {
    if (on) StartSupergestionaleAutofeed();
    else StopSupergestionaleAutofeed();
  };
  ShowReferHook = [&form] { form.ShowFormRefer(); };
  SetAdPhotosOpener([&form](const std::string& ad_id, const std::string& title) {
    return form.MostraImmaginiAnnuncio(ad_id, title);
  });
  ShutdownWindowsHook = [](ExitAction action) { return ShutdownWindows(action); };
  // Form_Opzioni is tested at the time of the call, because the entry installs this hook before
  // CreateStartupWindows makes the options window. A call before then saves nothing.
  SalvataggioHook = [] {
    if (Form_Opzioni != nullptr) Salvataggio(*Form_Opzioni, SettingsFilePath());
  };
}

// The windows of the start-up that exist in this version, once each, in the creation order.
void CreateStartupWindows(TForm1& form) {
  WaitWindow();
  new TForm_ColoreNome();
  new TForm_InvioPortali();
  new TForm_Opzioni();
  // Dereferences Form_Opzioni, so it cannot move above the creation of the options window.
  InstallMaintenanceCommands(*Form_Opzioni);
  FormAggiornamento();
  Step("Caricamento moduli...");
  FormWhatsNew();
  CreateFormStatistiche();
  FormStandBy();
  CreateFormLog();
  Step("Caricamento plugin...");
  Step("Caricamento portali...");
  FormPassword();
  new TForm_Schedule();
  FormScramble();
  new TForm_News();
  CreateOverlaySettingsWindows();
  CaptureWindow();
  Step("Caricamento interfaccia grafica...");
  Step("Caricamento completato");
  form.CreateFormRefer();
}

