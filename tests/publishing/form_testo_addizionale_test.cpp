/*
 * Follows a portal's extra text from the option table into the window, back into the table on
 * save, and from there into an ad's description. The option names are a prefix plus the portal's
 * tag, so one portal's settings can change without touching another's.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "core/ad_helpers.h"
#include "core/option_table.h"
#include "publishing/form_testo_addizionale.h"
#include "support/connector_kit.h"

namespace {

TEST(FormTestoAddizionaleTest, LoadsAndSavesThePortalsTextThatTheAdsThenGet) {
  KitDatabase db(false);
  WriteOption("select_multipubblicatore", "-1");
  WriteOption("add_multipubblicatore", "0");
  WriteOption("testo_multipubblicatore", "Spedizione \"gratuita\"");
  WriteOption("select_tessivarno", "-1");

  QPointer<TForm_TestoAddizionale> window = new TForm_TestoAddizionale;
  // In these options "-1" stands for a ticked box and "0" for an empty one.
  window->CaricaTestoPortale("multipubblicatore");
  EXPECT_TRUE(window->UsaTesto->isChecked());
  EXPECT_FALSE(window->AggiungiTesto->isChecked());
  EXPECT_EQ(window->Testo->toPlainText().toStdString(), "Spedizione \"gratuita\"");

  // The box was loaded unticked, so one click ticks it and the save must write "-1".
  window->AggiungiTesto->click();
  window->Testo->setPlainText("Riga uno\nRiga due");
  window->show();
  window->BtSalva->click();
  PumpPending();
  EXPECT_TRUE(window.isNull());  // saved and closed
  EXPECT_EQ(ReadOption("add_multipubblicatore"), "-1");
  // The editor's \n is stored as \r\n.
  EXPECT_EQ(ReadOption("testo_multipubblicatore"), "Riga uno\r\nRiga due");
  EXPECT_EQ(ReadOption("select_tessivarno"), "-1");  // other portals untouched

  std::string description = "Descrizione";
  ApplyPortalExtraText("multipubblicatore", description);
  // In add mode the text follows the description after a blank line.
  EXPECT_EQ(description, "Descrizione\r\n\r\nRiga uno\r\nRiga due");

  // A portal with nothing stored shows everything off.
  TForm_TestoAddizionale empty;
  empty.CaricaTestoPortale("aaannunci");
  EXPECT_FALSE(empty.UsaTesto->isChecked());
  EXPECT_TRUE(empty.Testo->toPlainText().isEmpty());
}

}  // namespace
