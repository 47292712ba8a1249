/*
 * Gives each test its own data folder, databases and scripted dialogs, and points the service URLs
 * at the local machine. The insert helpers write straight to the tables through the global
 * Database and return the new row's id as text, so AddCustomer's result can be passed to
 * AddRequest as iduser. They bypass the windows, so a test has to refresh a list before it looks
 * for the new rows there.
 */
#pragma once
// Shared set-up of the customers and agenda tests: a data folder with the databases, scripted
// dialogs, and helpers that write rows as the program's windows do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <string>

#include "core/database.h"
#include "core/settings_store.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

class CrmTest : public ::testing::Test {
 protected:
  CrmTest() : dbs_(folder_) {
    // Nothing in these tests may reach the internet.
    setenv("BRIVOLAMPEX_SUBITO_TEMPLATES_URL", "http://127.0.0.1:9", 1);
    setenv("BRIVOLAMPEX_VENDOR_URL", "http://127.0.0.1:9", 1);
    setenv("BRIVOLAMPEX_WHATSAPP_URL", "http://127.0.0.1:9", 1);
    ClearSettingsStore();
  }
  ~CrmTest() override { ClearSettingsStore(); }

  std::string AddCustomer(const std::string& cognome, const std::string& nome, const std::string& cellulare = "",
                          const std::string& telefono = "", const std::string& citta = "",
                          const std::string& gruppo = "") {
    // The values follow the order of the question marks, which is not that of the parameters:
    // citta, telefono, cellulare here, against cellulare, telefono, citta above.
    Database->Execute(
        "INSERT INTO table_clienti VALUES (NULL,?,?,'','',?,'','Italia',?,?,'','','','','','-1','-1','0',?,"
        "'2024-03-05 14.07.09')",
        {cognome, nome, citta, telefono, cellulare, gruppo});
    return std::to_string(Database->LastInsertRowId());
  }

  std::string AddRequest(const std::string& iduser, const std::string& categoria,
                         std::initializer_list<std::string> subs) {
    SqlParams p{iduser, categoria};
    auto it = subs.begin();
    // Six value and label pairs are written whatever subs holds: with three entries, pairs four to
    // six get an empty value, and entries after the sixth are ignored.
    for (int i = 0; i < 6; ++i) {
      p.emplace_back(it != subs.end() ? *it++ : std::string());
      p.emplace_back(std::string("Crit") + std::to_string(i + 1) + " : ");
    }
    p.emplace_back(std::string("2024-03-05 10.00.00"));
    Database->Execute("INSERT INTO table_query VALUES (NULL,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", p);
    return std::to_string(Database->LastInsertRowId());
  }

  std::string AddAd(const std::string& titolo, const std::string& type, const std::string& prezzo) {
    Database->Execute(
        "INSERT INTO table_annunci (titolo, type, prezzo, datavendita, link, idsubito) VALUES (?,?,?,'','','')",
        {titolo, type, prezzo});
    return std::to_string(Database->LastInsertRowId());
  }

  // Must stay above dbs_, which is constructed from it and is destroyed before it.
  TempDataFolder folder_;
  TestDatabases dbs_;
  ScriptedDialogs dialogs_;
};
