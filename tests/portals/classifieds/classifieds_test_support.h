/*
 * Seeds ads in the shared Database and stands in for the windows that connector code talks to.
 * NewAd builds its rows through InsertRow, and Field reads values back for assertions.
 * WindowsFixture points the global window services at its own tree and counters, so a test calls
 * InstallWindows before running connector code and RemoveWindows before the fixture is destroyed.
 */
#pragma once
// Ads with their detail rows for the classified connectors' tests.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTreeWidget>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/database.h"
#include "core/lookups.h"
#include "publishing/form_status.h"
#include "publishing/services.h"

namespace classifieds_test {

using Columns = std::vector<std::pair<std::string, std::string>>;

// Names and placeholders grow in the same pass, so each bound value lines up with its column:
// columns a and b give "(a, b) VALUES (?, ?)". Table and column names go into the SQL text as they
// are; only values are bound.
inline void InsertRow(const std::string& table, const Columns& columns) {
  std::string names, marks;
  SqlParams values;
  for (const auto& [name, value] : columns) {
    names += (names.empty() ? "" : ", ") + name;
    marks += marks.empty() ? "?" : ", ?";
    values.emplace_back(value);
  }
  Database->Execute("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")", values);
}

// A new ad of the type with the ad-row columns, its Tessivarno status row and, when a detail
// table is named, its detail row; the ad id.
inline std::string NewAd(const std::string& type, Columns ad = {}, const std::string& detail_table = "",
                         Columns detail = {}, bool tessivarno_row = true) {
  Columns row = {{"titolo", "Titolo " + type}, {"testo", "Testo"}, {"type", type}, {"prezzo", "100"},
                 {"datavendita", ""}, {"locked", "0"}, {"webid", ""}, {"datawebid", ""}};
  // Overrides replace defaults in place, so no column is named twice in the INSERT: {"prezzo",
  // "250"} changes "100" to "250", while an unknown name is appended. A name repeated in ad keeps
  // its last value.
  for (auto& [name, value] : ad) {
    bool replaced = false;
    for (auto& [n, v] : row)
      if (n == name) v = value, replaced = true;
    if (!replaced) row.emplace_back(name, value);
  }
  InsertRow("table_annunci", row);
  // Read before the inserts below, which could change the last row id.
  const std::string id = std::to_string(Database->LastInsertRowId());
  if (tessivarno_row)
    InsertRow("table_tessivarno_annunci", {{"idannuncio", id}, {"status", "Pronto per la pubblicazione"}, {"adid", ""}});
  if (!detail_table.empty()) {
    // The link to the ad is added here, so detail must not carry its own idannuncio.
    detail.insert(detail.begin(), {"idannuncio", id});
    InsertRow(detail_table, detail);
  }
  return id;
}

inline std::string Field(const std::string& sql, const SqlParams& params = {}) {
  return Database->Query(sql, params).Scalar();
}

// The main list Lista, the main window's and options dialog's services and the operation
// panels, as a classified connector's threads reach them.
class WindowsFixture : public ::testing::Test {
 protected:
  // The lambdas capture this, so they must not outlive the fixture.
  void InstallWindows() {
    lista.setObjectName("Lista");
    lista.setColumnCount(10);
    MainWindowService() = MainWindowServices{};
    MainWindowService().Lista = [this] { return &lista; };
    MainWindowService().SetRowText = [this](int row, const std::string& ad_id, int column, const std::string& text) {
      if (row < 0 || row >= lista.topLevelItemCount()) return false;
      QTreeWidgetItem* item = lista.topLevelItem(row);
      // A row index can go stale when the list changes, so the write is refused unless the row
      // still holds the expected ad.
      if (item->text(kListAdIdColumn).toStdString() != ad_id) return false;
      item->setText(column, QString::fromStdString(text));
      return true;
    };
    MainWindowService().CaricaLista = [this](const ListReload&) { ++reloads; };
    OptionsService() = OptionsServices{};
    OptionsService().ShowPage = [this](OptionsPage page) { options_page = page; };
  }
  static void RemoveWindows() {
    MainWindowService() = MainWindowServices{};
    OptionsService() = OptionsServices{};
  }

  static void DropPanels() {
    // Entries can already be null when a panel was destroyed elsewhere; clearing the list
    // afterwards drops those too.
    for (const auto& panel : OpenStatusForms)
      if (!panel.isNull()) delete panel.data();
    OpenStatusForms.clear();
  }
  // The first open operation panel.
  static TForm_Status* Panel() {
    for (const auto& panel : OpenStatusForms)
      if (!panel.isNull()) return panel;
    return nullptr;
  }
  // An empty result means either no open panel or an empty label.
  static std::string PanelText(QLabel* TForm_Status::*label) {
    TForm_Status* panel = Panel();
    return panel == nullptr ? std::string() : (panel->*label)->text().toStdString();
  }

  int AddRow(const std::string& id, const std::string& status, bool checked = true) {
    auto* row = new QTreeWidgetItem(&lista);
    row->setText(0, QString::fromStdString("Annuncio " + id));
    row->setText(kListStatusColumn, QString::fromStdString(status));
    row->setText(kListAdIdColumn, QString::fromStdString(id));
    row->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    // The constructor appended the item to lista, so the last index is the new row.
    return lista.topLevelItemCount() - 1;
  }
  std::string ListText(int row, int column = kListStatusColumn) const {
    // The row must exist, as topLevelItem gives null for an index out of range.
    return lista.topLevelItem(row)->text(column).toStdString();
  }

  std::optional<OptionsPage> options_page;  // the options page shown
  QTreeWidget lista;
  int reloads = 0;
};

}  // namespace classifieds_test
