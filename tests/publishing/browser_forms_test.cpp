// The windows beside the browser ones: matching, duplicates, and the Subito account check.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include "core/database.h"
#include "options/form_opzioni.h"
#include "core/text_helpers.h"
#include "platform/not_available.h"
#include "publishing/account_check.h"
#include "publishing/form_abbina.h"
#include "publishing/form_doppi.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

class BrowserFormsTest : public ::testing::Test {
 protected:
  // The connectors and the hook are global and hold lambdas that capture a test's local variables
  // by reference. They must go before the next test, or a later call would reach variables that no
  // longer exist.
  void TearDown() override {
    UnregisterAbbinaConnectors();
    DoppiDeleteHook = nullptr;
  }
  TempDataFolder folder;
  TestDatabases databases{folder};
  ScriptedDialogs dialogs;
};

TEST_F(BrowserFormsTest, AbbinaIdealistaWritesTheChosenPropertyIntoTheAdsRow) {
  Database->Execute("INSERT INTO table_idealista_annunci (idannuncio, status, adid, pagina) VALUES (?, ?, ?, ?)",
                    {"15", "Pronto per la pubblicazione", "", ""});
  TForm_Abbina window;
  window.PortalKey = "idealista";
  bool listed = false;
  // Stands in for the portal's connector: it fills the window's list at once instead of fetching
  // the ads online. The second member, left null here, is not needed for this path.
  RegisterAbbinaConnector("idealista", {[&](TForm_Abbina* w, const std::string& title) {
                                          listed = true;
                                          EXPECT_EQ(title, "");
                                          new QTreeWidgetItem(w->Lista, {"Trilocale \"centro\"", "05/03/2024 14.07.09",
                                                                         "120000 €", "", "98765"});
                                        },
                                        nullptr});
  // Starts at a value that differs from the row handed to Inizializza, so the 3 checked below can
  // only come from OnPaired.
  int paired_row = -2;
  window.OnPaired = [&](const std::string& ad, int row) {
    EXPECT_EQ(ad, "15");
    paired_row = row;
  };
  window.Inizializza("15", "", 3);
  EXPECT_TRUE(listed);
  EXPECT_EQ(window.PanelAvviso->text().toStdString(), "Caricamento annunci online, attendere...");
  window.Lista->setCurrentItem(window.Lista->topLevelItem(0));
  window.BtAbbinaClick();
  EXPECT_EQ(paired_row, 3);
  // The chosen list item supplies the values: its last column, 98765, becomes adid, and its date
  // column goes into status as text after "Attivo" and into datapubblicazione in the database's
  // date form.
  ResultTable row = Database->Query(
      "SELECT adid, status, datapubblicazione, pagina FROM table_idealista_annunci WHERE idannuncio = ?", {"15"});
  ASSERT_EQ(row.RowCount(), 1);
  EXPECT_EQ(row.Field(0, "adid"), "98765");
  EXPECT_EQ(row.Field(0, "status"), "Attivo 05/03/2024 14.07.09");
  EXPECT_EQ(row.Field(0, "datapubblicazione"), DateTimeToDbText(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))));
  EXPECT_EQ(row.Field(0, "pagina"), "1");
}

TEST_F(BrowserFormsTest, AbbinaOnSubitoSaysItsConnectionIsNotIncluded) {
  TForm_Abbina window;
  window.PortalKey = "subito";
  window.Inizializza("1", "Fiat Panda", 0);
  EXPECT_TRUE(dialogs.WasAsked(
      "L'abbinamento con gli annunci di Subito non è disponibile in questa versione: richiede il collegamento a "
      "Subito, che non è incluso."));
  // The message must be the one written for Subito, not the general text for functions that are
  // not available.
  EXPECT_FALSE(dialogs.WasAsked(platform::kNotAvailableText));
  EXPECT_FALSE(window.isVisible());
}

TEST_F(BrowserFormsTest, DoppiHandsTheCheckedListingsToTheDeleteRun) {
  TForm_Doppi window;
  // This row is left unchecked and must not reach the hook. The fifth value is the ad's id (33)
  // and the sixth the remote id (L-1), as the items checked below show.
  window.AddRow({"Golf", "9000 €", "10", "01/02/2024", "33", "L-1", "{u}", "1", "5"});
  window.AddRow({"Polo", "7000 €", "0", "", "", "L-2", "{u}", "0", ""})->setCheckState(0, Qt::Checked);
  window.AddRow({"Up", "5000 €", "3", "", "44", "L-3", "{u}", "1", "6"})->setCheckState(0, Qt::Checked);
  window.AutoArchive->setChecked(true);
  std::vector<TMyItem> got;
  bool archive = false;
  DoppiDeleteHook = [&](const std::vector<TMyItem>& items, bool a) {
    got = items;
    archive = a;
  };
  window.BtEliminaClick();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].RemoteId, "L-2");
  // L-2 has no local ad id, yet it is still handed over for deletion, with AdId empty.
  EXPECT_EQ(got[0].AdId, "");
  EXPECT_EQ(got[1].RemoteId, "L-3");
  EXPECT_EQ(got[1].AdId, "44");
  EXPECT_TRUE(archive);

  // Nothing checked: a message, no run.
  got.clear();
  for (int i = 0; i < window.ListaDoppi->topLevelItemCount(); ++i)
    window.ListaDoppi->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
  window.BtEliminaClick();
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(dialogs.WasAsked("Non hai selezionato nessun annuncio da eliminare!"));
}

TEST_F(BrowserFormsTest, CheckDatiSubitoNeedsEveryAccountField) {
  TForm_Opzioni options;
  // Puts every field back in a valid state, so each pass of the loop below starts complete and
  // lacks only what it clears itself. The boxes are cleared first so that repeated calls don't
  // pile up entries.
  auto fill = [&] {
    options.Subito_Password->setText("segreta");
    options.Subito_Nome->setText("Mario");
    for (QComboBox* box : {options.Subito_Regione, options.Subito_Citta, options.Subito_Provincia}) {
      box->clear();
      box->addItem("1 - Voce");
      box->setCurrentIndex(0);
    }
  };
  fill();
  // The check takes no argument but reads the fields of the options window above, so that window
  // has to exist before the call.
  EXPECT_TRUE(CheckDatiSubito());
  EXPECT_EQ(dialogs.Count(), 0u);

  // The MultigestionaleMotori password stands in for the Subito one.
  options.Subito_Password->clear();
  options.SubitoMultigestionale_Password->setText("altra");
  EXPECT_TRUE(CheckDatiSubito());

  for (int missing = 0; missing < 3; ++missing) {
    SCOPED_TRACE(missing);
    fill();
    // Both passwords have to be empty for this case, because either one alone satisfies the check.
    if (missing == 0) {
      options.Subito_Password->clear();
      options.SubitoMultigestionale_Password->clear();
    }
    if (missing == 1) options.Subito_Nome->clear();
    if (missing == 2) options.Subito_Citta->clear();
    // Starts from the first page, so that finding page 1 afterwards proves that the failed check
    // switched to it.
    options.PageControl1->setCurrentIndex(0);
    EXPECT_FALSE(CheckDatiSubito());
    EXPECT_EQ(options.PageControl1->currentIndex(), 1);
    options.hide();
  }
  // One message for each of the three failed checks; the two successful ones added none.
  EXPECT_EQ(dialogs.Count(), 3u);
}

}  // namespace
