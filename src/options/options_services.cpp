// The options dialog's services for the rooms that may not reach its controls.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QLineEdit>
#include <QTabWidget>

#include "core/settings_values.h"
#include "options/form_opzioni.h"
#include "options/settings_load_save.h"
#include "publishing/services.h"

namespace {

// Runs on the dialog when it exists.
template <typename F>
void OnDialog(F&& f) {
  if (Form_Opzioni != nullptr) f(*Form_Opzioni);
}

void Enable(QWidget* control, bool enabled) {
  if (control != nullptr) control->setEnabled(enabled);
}

}  // namespace

void InstallOptions() {
  OptionsServices& s = OptionsService();
  s.ShowPage = [](int page, int account_page) {
    TForm_Opzioni* o = Form_Opzioni;
    if (o == nullptr) return;
    if (o->PageControl1 != nullptr && page >= 0) o->PageControl1->setCurrentIndex(page);
    if (o->PageAccount != nullptr && account_page >= 0) o->PageAccount->setCurrentIndex(account_page);
    o->show();
    o->raise();
  };
  s.Salvataggio = [] { return Form_Opzioni != nullptr && Salvataggio(*Form_Opzioni, SettingsFilePath()); };
  s.ShowMultigestionaleCategoryWarning = [] {
    TForm_Opzioni* o = Form_Opzioni;
    if (o == nullptr) return;
    SetCategoryWarning(*o);
    o->show();
    o->raise();
  };
  s.ClearIdealistaAgent = [] {
    OnDialog([](TForm_Opzioni& o) {
      for (QLineEdit* field :
           {o.Idealista_ContactId, o.Idealista_Nome, o.Idealista_Cognome, o.Idealista_email, o.Idealista_telefono})
        if (field != nullptr) field->clear();
    });
  };
  s.SetIdealistaAgents = [](const std::vector<std::string>& agents) {
    OnDialog([&](TForm_Opzioni& o) {
      if (o.Idealista_ListaAgenti == nullptr) return;
      o.Idealista_ListaAgenti->clear();
      for (const std::string& agent : agents) o.Idealista_ListaAgenti->addItem(QString::fromStdString(agent));
    });
  };
  s.EnableIdealistaRefresh = [](bool enabled) {
    OnDialog([&](TForm_Opzioni& o) { Enable(o.Idealista_BtAggiorna, enabled); });
  };
  s.EnableEbayAddressReset = [](bool enabled) {
    OnDialog([&](TForm_Opzioni& o) { Enable(o.BtResetIndirizzoEbay, enabled); });
  };
  s.SetMarketplaceDebug = [](bool on) {
    OnDialog([&](TForm_Opzioni& o) {
      if (o.Marketplace_Debug != nullptr) o.Marketplace_Debug->setChecked(on);
    });
  };
  s.EnableTessivarnoRegistration = [](bool enabled) {
    OnDialog([&](TForm_Opzioni& o) { Enable(o.Bt_Registrati_Tessivarno, enabled); });
  };
  s.EnableTessivarnoCopyFromSubito = [](bool enabled) {
    OnDialog([&](TForm_Opzioni& o) { Enable(o.BtCopiaDaSubitoTessivarno, enabled); });
  };
  s.SetTessivarnoRegistered = [](bool registered) {
    OnDialog([&](TForm_Opzioni& o) { o.ApplyTessivarnoRegistrato(registered); });
  };
}
