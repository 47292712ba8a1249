/*
 * Checks two things against temporary databases: an option written twice stays one enciphered row
 * that reads back in clear, and the agent list of the options dialog is refilled from its table in
 * surname order.
 */
#include <gtest/gtest.h>

#include <QComboBox>

#include "core/database.h"
#include "core/encoding.h"
#include "options/form_opzioni.h"
#include "portals/api/api.h"
#include "support/temp_data_folder.h"

TEST(CipheredOptions, RoundTripKeepsOneScrambledRow) {
  TempDataFolder folder;
  TestDatabases dbs(folder);
  WriteCipheredOption("EBAY-ACCESS-TOKEN", "v^1.1#i\"x'");
  WriteCipheredOption("EBAY-ACCESS-TOKEN", "tok\"en'2");
  EXPECT_EQ(ReadCipheredOption("EBAY-ACCESS-TOKEN"), "tok\"en'2");
  // Reads the row past the deciphering reader: one row means the second write replaced the first,
  // and its text must be the enciphered one.
  auto rows = Database->Query("SELECT valore FROM table_opzioni WHERE opzione = ?", {"EBAY-ACCESS-TOKEN"});
  ASSERT_EQ(rows.RowCount(), 1);
  EXPECT_EQ(rows.Field(0, 0), EncipherHex("tok\"en'2", OptionKey()));
  EXPECT_EQ(ReadCipheredOption("EBAY-MISSING"), "");
}

TEST(CipheredOptions, AgentListOrderedBySurname) {
  TempDataFolder folder;
  TestDatabases dbs(folder);
  Database->Execute("INSERT INTO table_idealista_agenti VALUES (NULL, 'c1', 'Mario', 'Rossi', '', '')");
  Database->Execute("INSERT INTO table_idealista_agenti VALUES (NULL, 'c2', 'Anna', 'Bianchi', '', '')");
  TForm_Opzioni dialog;
  TForm_Opzioni* previous = Form_Opzioni;
  Form_Opzioni = &dialog;
  // A stale entry: the count of 2 below holds only if the fill empties the list first.
  dialog.Idealista_ListaAgenti->addItem("vecchio");
  IdealistaFillAgentList();
  Form_Opzioni = previous;
  ASSERT_EQ(dialog.Idealista_ListaAgenti->count(), 2);
  // Anna Bianchi was inserted second, so row id 2 comes before row id 1.
  EXPECT_EQ(dialog.Idealista_ListaAgenti->itemText(0).toStdString(), "2 - Bianchi Anna");
  EXPECT_EQ(dialog.Idealista_ListaAgenti->itemText(1).toStdString(), "1 - Rossi Mario");
}
