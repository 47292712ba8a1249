// Province and town lists of the location boxes, from table_region of the reference database.
#include <QComboBox>
#include <QSignalBlocker>

#include "core/database.h"
#include "core/log.h"
#include "portals/subito/subito.h"

// Only appends: a caller that refills the box has to clear it first. An unknown region adds
// nothing.
void FillProvinceCombo(const std::string& region_code, QComboBox* combo) {
  if (combo == nullptr) return;
  try {
    // Thrown into the catch below, so a database that is not open ends as one log line with the
    // box unchanged.
    if (!ConverterDatabase) throw DbError("MultiConverter.opt non aperto");
    ResultTable rows = ConverterDatabase->Query(
        "SELECT provinciacode, provincia FROM table_region WHERE regionecode = ? "
        "ORDER BY provinciacode ASC, id ASC",
        {region_code});
    // Adding entries is not a choice of the user: the box's change handler stays quiet.
    QSignalBlocker quiet(combo);
    std::string previous;
    for (int i = 0; i < rows.RowCount(); ++i) {
      const std::string& code = rows.Field(i, 0);
      // A province code can stand in many rows, and the sort puts them side by side, so comparing
      // with the previous row is enough. MI, MI, MO gives two entries, each with the name from the
      // row of lowest id. The test of i lets an empty code through in the first row, since
      // previous starts empty.
      if (i > 0 && code == previous) continue;
      previous = code;
      combo->addItem(QString::fromStdString(code + " - " + rows.Field(i, 1)));
    }
  } catch (const std::exception& e) {
    AddLog(std::string("Elenco province: ") + e.what());
  }
}

// The province is fixed by the condition, so the towns come out by name, ignoring ASCII case.
// Repeated towns are not merged, and existing entries stay.
void FillCityCombo(const std::string& region_code, const std::string& province_code, QComboBox* combo) {
  if (combo == nullptr) return;
  try {
    if (!ConverterDatabase) throw DbError("MultiConverter.opt non aperto");
    ResultTable rows = ConverterDatabase->Query(
        "SELECT cittacode, citta FROM table_region WHERE regionecode = ? AND provinciacode = ? "
        "ORDER BY provinciacode ASC, citta COLLATE NOCASE ASC, id ASC",
        {region_code, province_code});
    QSignalBlocker quiet(combo);
    for (int i = 0; i < rows.RowCount(); ++i)
      combo->addItem(QString::fromStdString(rows.Field(i, 0) + " - " + rows.Field(i, 1)));
  } catch (const std::exception& e) {
    AddLog(std::string("Elenco città: ") + e.what());
  }
}
