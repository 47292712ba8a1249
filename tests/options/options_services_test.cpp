/*
 * Drives the options dialog through OptionsService(), the set of callbacks by which other code
 * reaches it without touching its controls. SetUp makes the fixture's dialog the current
 * Form_Opzioni and installs the callbacks; each test then calls a service and reads the result off
 * the controls. The pointer and the callbacks are shared by the whole program, so TearDown puts
 * back the first and empties the second while the dialog still exists. With Form_Opzioni null, the
 * same calls have to leave the dialog untouched.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <functional>
#include <string>

#include "options/form_opzioni.h"
#include "publishing/services.h"

namespace {

// The dialog is a member, so it is built before SetUp runs and destroyed after TearDown. That is
// why its address can be published in the one and must be withdrawn in the other.
class OptionsServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = Form_Opzioni;
    Form_Opzioni = &dialog;
    InstallOptions();
  }
  void TearDown() override {
    Form_Opzioni = previous_;
    // Assigning a new, empty set drops the installed callbacks, so a later test cannot call them
    // by accident.
    OptionsService() = OptionsServices{};
  }
  TForm_Opzioni dialog;
  TForm_Opzioni* previous_ = nullptr;
};

// Account pages are checked at two levels: the outer tab, and the tab of the portal inside it. For
// CompanyDetails the account is null and the outer tab is enough.
TEST_F(OptionsServicesTest, EachPageOpensOnItsOwnTab) {
  struct Case {
    OptionsPage page;
    const char* tab;
    const char* account;  // nullptr: not an account page
  };
  const Case cases[] = {
      {OptionsPage::CompanyDetails, "Dettagli Azienda", nullptr},
      {OptionsPage::SubitoAccount, "Impostazioni Account", "Subito"},
      {OptionsPage::TessivarnoAccount, "Impostazioni Account", "Tessivarno"},
      {OptionsPage::MarketplaceAccount, "Impostazioni Account", "Marketplace"},
      {OptionsPage::AAAnnunciAccount, "Impostazioni Account", "AAAnnunci"},
      {OptionsPage::DataExportAccount, "Impostazioni Account", "Brivolampex Data Export"},
      {OptionsPage::InstagramAccount, "Impostazioni Account", "Instagram"},
      {OptionsPage::AutoScout24Account, "Impostazioni Account", "AutoScout24"},
      {OptionsPage::IdealistaAccount, "Impostazioni Account", "Idealista"},
      {OptionsPage::SitoWebAccount, "Impostazioni Account", "Sito Web"},
      {OptionsPage::EbayAccount, "Impostazioni Account", "eBay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab + std::string(" ") + (c.account ? c.account : ""));
    // Hidden and set back to the first tab before each case, so that a page left open by the
    // previous case cannot pass for the result of this one.
    dialog.hide();
    dialog.PageControl1->setCurrentIndex(0);
    OptionsService().ShowPage(c.page);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.PageControl1->tabText(dialog.PageControl1->currentIndex()).toStdString(), c.tab);
    if (c.account)
      EXPECT_EQ(dialog.PageAccount->tabText(dialog.PageAccount->currentIndex()).toStdString(), c.account);
  }
}

TEST_F(OptionsServicesTest, TheIdealistaAgentPageIsEmptiedAndRefilled) {
  for (QLineEdit* field : {dialog.Idealista_ContactId, dialog.Idealista_Nome, dialog.Idealista_Cognome,
                           dialog.Idealista_email, dialog.Idealista_telefono})
    field->setText("vecchio");
  // A leftover agent shows that the new list replaces the old one: the count expected below is 2,
  // where adding to the list would give 3.
  dialog.Idealista_ListaAgenti->addItem("9 - Vecchio Agente");

  OptionsService().ClearIdealistaAgent();
  OptionsService().SetIdealistaAgents({"1 - Rossi Mario", "2 - Verdi Anna"});

  for (QLineEdit* field : {dialog.Idealista_ContactId, dialog.Idealista_Nome, dialog.Idealista_Cognome,
                           dialog.Idealista_email, dialog.Idealista_telefono})
    EXPECT_TRUE(field->text().isEmpty()) << field->objectName().toStdString();
  ASSERT_EQ(dialog.Idealista_ListaAgenti->count(), 2);
  EXPECT_EQ(dialog.Idealista_ListaAgenti->itemText(0).toStdString(), "1 - Rossi Mario");
  EXPECT_EQ(dialog.Idealista_ListaAgenti->itemText(1).toStdString(), "2 - Verdi Anna");
}

TEST_F(OptionsServicesTest, EachButtonServiceReachesItsOwnButton) {
  struct Case {
    const char* name;
    // A pointer to a member of OptionsServices: it names which callback to use, and is applied to
    // the live set only when the case runs.
    std::function<void(bool)> OptionsServices::*service;
    QPushButton* button;
  };
  const Case cases[] = {
      {"idealista refresh", &OptionsServices::EnableIdealistaRefresh, dialog.Idealista_BtAggiorna},
      {"ebay address reset", &OptionsServices::EnableEbayAddressReset, dialog.BtResetIndirizzoEbay},
      {"tessivarno registration", &OptionsServices::EnableTessivarnoRegistration, dialog.Bt_Registrati_Tessivarno},
      {"tessivarno copy", &OptionsServices::EnableTessivarnoCopyFromSubito, dialog.BtCopiaDaSubitoTessivarno},
  };
  // Each button is switched off and then on again, so the case does not depend on the state in
  // which it starts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.button, nullptr);
    (OptionsService().*c.service)(false);
    EXPECT_FALSE(c.button->isEnabled());
    (OptionsService().*c.service)(true);
    EXPECT_TRUE(c.button->isEnabled());
  }
}

TEST_F(OptionsServicesTest, MarketplaceDebugIsTickedAsTheUserWould) {
  dialog.Marketplace_Debug->setChecked(false);
  int toggles = 0;
  // Connected after the box is cleared, so only the change made by the service is counted. One
  // toggle means that whatever listens to the box is told once, as by a click.
  QObject::connect(dialog.Marketplace_Debug, &QCheckBox::toggled, [&] { ++toggles; });
  OptionsService().SetMarketplaceDebug(true);
  EXPECT_TRUE(dialog.Marketplace_Debug->isChecked());
  EXPECT_EQ(toggles, 1);
}

TEST_F(OptionsServicesTest, ARegisteredTessivarnoShopLocksItsAccount) {
  // The registered state has to show in the flag, the read-only e-mail and the two hidden buttons.
  // isHidden is used because the dialog is never shown in this test.
  OptionsService().SetTessivarnoRegistered(true);
  EXPECT_TRUE(dialog.TessivarnoRegistrato);
  EXPECT_TRUE(dialog.Tessivarno_Email->isReadOnly());
  EXPECT_TRUE(dialog.Bt_Registrati_Tessivarno->isHidden());
  EXPECT_TRUE(dialog.BtCopiaDaSubitoTessivarno->isHidden());
  OptionsService().SetTessivarnoRegistered(false);
  EXPECT_FALSE(dialog.Tessivarno_Email->isReadOnly());
  EXPECT_FALSE(dialog.Bt_Registrati_Tessivarno->isHidden());
}

TEST_F(OptionsServicesTest, WithoutTheDialogTheCallsAreSkipped) {
  // The callbacks stay installed and only the dialog is taken away, so each one must notice the
  // null pointer by itself. TearDown restores the value from before SetUp, whatever is set here.
  Form_Opzioni = nullptr;
  OptionsService().ClearIdealistaAgent();
  OptionsService().SetIdealistaAgents({"1 - Rossi Mario"});
  OptionsService().EnableIdealistaRefresh(true);
  OptionsService().EnableEbayAddressReset(true);
  OptionsService().SetMarketplaceDebug(true);
  OptionsService().EnableTessivarnoRegistration(true);
  OptionsService().EnableTessivarnoCopyFromSubito(true);
  OptionsService().SetTessivarnoRegistered(true);
  OptionsService().ShowPage(OptionsPage::EbayAccount);
  // The fixture's dialog still exists, so its untouched controls show that no call reached it by
  // another way.
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.Idealista_ListaAgenti->count(), 0);
  EXPECT_FALSE(dialog.Marketplace_Debug->isChecked());
  EXPECT_FALSE(dialog.TessivarnoRegistrato);
}

}  // namespace
