// The AutoScout24 entry of the connector table and the connector's reading of the options.
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include "core/form_opzioni.h"
#include "core/ini_file.h"
#include "core/settings_values.h"
#include "platform/dialogs.h"
#include "portals/vehicles/autoscout24_threads.h"
#include "portals/vehicles/vehicles.h"
#include "publishing/form_doppi.h"
#include "publishing/publish_queue.h"

namespace {

QWidget* Control(const char* name) {
  return Form_Opzioni == nullptr ? nullptr : Form_Opzioni->findChild<QWidget*>(name);
}

std::string Text(const char* name) {
  QWidget* w = Control(name);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText().toStdString();
  if (auto* s = qobject_cast<QSpinBox*>(w)) return std::to_string(s->value());
  return {};
}

bool Checked(const char* name, bool fallback) {
  auto* b = qobject_cast<QAbstractButton*>(Control(name));
  return b == nullptr ? fallback : b->isChecked();
}

int Number(const char* name, int fallback) {
  auto* s = qobject_cast<QSpinBox*>(Control(name));
  return s == nullptr ? fallback : s->value();
}

int Index(const char* name, int fallback) {
  auto* c = qobject_cast<QComboBox*>(Control(name));
  return c == nullptr ? fallback : c->currentIndex();
}

AutoScout24Settings ReadSettings() {
  AutoScout24Settings s;
  s.SubitoEmail = Text("Subito_Email");
  s.Email = Text("Autoscout24_Email");
  s.DealerCode = Text("Autoscout24_Codice");
  s.Password = Text("Autoscout24_Password");
  try {
    IniFile ini(SettingsFilePath());
    s.AccessToken = ini.ReadString("Generale", "psx", kAutoScout24DefaultAccessToken);
  } catch (...) {
  }
  if (s.AccessToken.empty()) s.AccessToken = kAutoScout24DefaultAccessToken;
  s.WaitFixed = Checked("Autoscout24_Attesa_fissa", true);
  s.WaitSeconds = Number("Autoscout24_Attesa", 20);
  s.WaitRandom = Checked("Autoscout24_Attesa_random", false);
  s.WaitRangeIndex = Index("Autoscout24_Attesa_variabile", 2);
  s.CryptaLogo = Checked("Autoscout24_CryptaLogo", false);
  s.AutoSync = Checked("Autoscout24_AutoSync", true);
  s.AutoDelete = Checked("AutoScout24_AutoDelete", false);
  s.Retry = Checked("ReTry", true);
  const std::string custom = Text("NomePersonalizzato");
  s.SellerName = custom.empty() ? Text("Subito_Nome") : custom;
  s.Overlay.Text = s.SellerName;
  s.NameOnPhotos = Checked("Fotoname", false);
  s.NamePosition = Index("NamePosition", 0);
  s.Overlay.Mode = s.NamePosition;
  s.LogoOnlyMain = Checked("LogoOnlyMain", false);
  s.RandomTextPosition = Checked("PosizioneTesto_Random", false);
  s.RandomTextPositionNumber = Number("PosizioneTesto_Random_Number", 2);
  s.ShowSyncResult = Checked("Syncresult", true);
  s.ParallelImports = Number("NumeroImportazioni", 5);
  s.Region = Text("Subito_Regione");
  s.Province = Text("Subito_Citta");
  s.Town = Text("Subito_Provincia");
  s.NewResizeImage = Checked("NewResizeImage", false);
  s.AnnunciPerPagina = Number("AnnunciPerPagina", 500);
  return s;
}

}  // namespace

void InstallAutoScout24() {
  AutoScout24Host& host = AutoScout24Services();
  if (!host.Settings) host.Settings = ReadSettings;

  PortalConnector c;
  c.PortalTag = "autoscout24";
  c.PublishClasses = {"TPubblicaAnnuncioAutoScout24"};
  c.Routes = {PublishRoute{nullptr, AutoScout24StartPublishJob}};
  c.EnqueueAds = [](const EnqueueRequest& r) {
    AutoScout24EnqueueAds(r.Items, r.DelaySeconds, r.Silent, r.IsUpdate, r.WithPhotos);
  };
  c.VerifyAll = [](bool silent) { AutoScout24VerifyAll(silent); };
  c.DeleteSelected = [](const DeleteRequest& r) {
    AutoScout24DeleteSelected(r.Silent, r.Items, r.Lista != nullptr);
  };
  c.CheckCredentials = [] {
    if (AutoScout24CheckCredentials(false))
      platform::Message("AutoScout24", "I dati di accesso ad AutoScout24 sono completi.", platform::Icon::Information);
  };
  c.AutoSync = [] { return CurrentAutoScout24Settings().AutoSync; };
  RegisterPortalConnector(std::move(c));
  DoppiDeleteHook = [](const std::vector<TMyItem>& items, bool) { AutoScout24DeleteFromDoppi(items); };
}
