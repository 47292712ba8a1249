// The options dialog's services for the rooms that may not reach its controls.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QLineEdit>
#include <QTabWidget>

#include <utility>

#include "core/settings_values.h"
#include "options/form_opzioni.h"
#include "options/settings_load_save.h"
#include "publishing/services.h"

namespace {

// Runs on the dialog when it exists.
template <typename F>
void OnDialog(F&& f) {
  // The pointer is tested at the time of the call, so a service used while there is no dialog does
  // nothing.
  if (Form_Opzioni != nullptr) f(*Form_Opzioni);
}

// The page's PageControl1 index and PageAccount index (-1 keeps the account page shown).
std::pair<int, int> PageIndexes(OptionsPage page) {
  // The numbers are tab positions, so they must change together with the order in which the pages
  // are added. For example EbayAccount gives {1, 9}: second main page, tenth account page.
  switch (page) {
    case OptionsPage::CompanyDetails: return {3, -1};
    case OptionsPage::SubitoAccount: return {1, 0};
    case OptionsPage::TessivarnoAccount: return {1, 1};
    case OptionsPage::MarketplaceAccount: return {1, 2};
    case OptionsPage::AAAnnunciAccount: return {1, 3};
    case OptionsPage::DataExportAccount: return {1, 4};
    case OptionsPage::InstagramAccount: return {1, 5};
    case OptionsPage::AutoScout24Account: return {1, 6};
    case OptionsPage::IdealistaAccount: return {1, 7};
    case OptionsPage::SitoWebAccount: return {1, 8};
    case OptionsPage::EbayAccount: return {1, 9};
  }
  // Reached for a value that no case covers; ShowPage then changes no tab but still brings the
  // dialog up.
  return {-1, -1};
}

// Accepts null because a control may not have been created.
void Enable(QWidget* control, bool enabled) {
  if (control != nullptr) control->setEnabled(enabled);
}

}  // namespace

// Fills the shared table of service functions. The lambdas keep no dialog pointer and look at
// Form_Opzioni when they run, so this may be called before the dialog is created.
void InstallOptions() {
  OptionsServices& s = OptionsService();
  s.ShowPage = [](OptionsPage shown) {
    TForm_Opzioni* o = Form_Opzioni;
    if (o == nullptr) return;
    const auto [page, account_page] = PageIndexes(shown);
    // A negative index means leave that tab control as it is, which is how CompanyDetails selects
    // page 3 without moving the account tabs.
    if (o->PageControl1 != nullptr && page >= 0) o->PageControl1->setCurrentIndex(page);
    if (o->PageAccount != nullptr && account_page >= 0) o->PageAccount->setCurrentIndex(account_page);
    o->show();
    o->raise();
  };
  // Gives false both when there is no dialog and when the save itself reports failure.
  s.Salvataggio = [] { return Form_Opzioni != nullptr && Salvataggio(*Form_Opzioni, SettingsFilePath()); };
  s.ShowMultigestionaleCategoryWarning = [] {
    TForm_Opzioni* o = Form_Opzioni;
    if (o == nullptr) return;
    // Selects the page and marks the boxes before the window is shown, so it appears on the right
    // tab.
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
      // The new list replaces the old one; an empty vector leaves the box empty.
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
    // Goes through the same dialog method as the settings load, so both paths give the controls
    // the same state.
    OnDialog([&](TForm_Opzioni& o) { o.ApplyTessivarnoRegistrato(registered); });
  };
}
