#include "publishing/widget_helpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <algorithm>

#include "core/ad_status.h"
#include "core/database.h"
#include "core/image_helpers.h"
#include "core/text_helpers.h"

namespace {

constexpr std::string_view kItemSeparator = " - ";

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

SqliteDb& Db() {
  if (!Database) throw DbError("Database non aperto");
  return *Database;
}

QTreeWidgetItem* Row(const QTreeWidget* list, int index) { return list->topLevelItem(index); }

bool IsChecked(const QTreeWidgetItem* item) {
  QVariant state = item->data(0, Qt::CheckStateRole);
  return state.isValid() && static_cast<Qt::CheckState>(state.toInt()) == Qt::Checked;
}

}  // namespace

void FillVisitStatistics(const std::string& from, const std::string& to, QTreeWidget* list,
                         int* sort_column, int* sort_direction) {
  if (!list) return;
  std::vector<TStats> records = ReadVisitStatistics(from, to);
  struct Line {
    const TStats* stats;
    int rank;
  };
  std::vector<Line> lines;
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].Views > 0) lines.push_back({&records[i], static_cast<int>(i) + 1});
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Line& a, const Line& b) { return a.stats->Views > b.stats->Views; });

  list->setUpdatesEnabled(false);
  list->clear();
  int rank = 0;
  for (const Line& line : lines) {
    const TStats& s = *line.stats;
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, QString::number(++rank));
    item->setText(1, QString::fromStdString(s.Title));
    item->setText(2, QString::fromStdString(s.Price));
    item->setText(3, QString::fromStdString(SecondsToDurationText(static_cast<double>(s.Seconds))));
    item->setText(4, QString::number(s.Views));
    item->setText(5, QString::number(s.Emails));
    item->setText(6, QString::number(s.Seconds));
  }
  list->setUpdatesEnabled(true);
  if (sort_column) *sort_column = 4;
  if (sort_direction) *sort_direction = -1;
}

std::vector<TMyItem> GetCheckedAds(const QTreeWidget* list) {
  std::vector<TMyItem> items;
  if (!list) return items;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = Row(list, i);
    if (!IsChecked(row)) continue;
    TMyItem item;
    item.Row = i;
    item.AdId = row->text(kListAdIdColumn).toStdString();
    items.push_back(std::move(item));
  }
  return items;
}

int CountCheckedItems(const QTreeWidget* list) {
  int count = 0;
  if (!list) return 0;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (IsChecked(Row(list, i))) ++count;
  return count;
}

bool CheckedRowsHaveAds(const QTreeWidget* list) {
  try {
    if (!list) return true;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* row = Row(list, i);
      if (!IsChecked(row)) continue;
      ResultTable r = Db().Query("SELECT idsubito, adid FROM table_annunci WHERE id = ? LIMIT 1",
                                 {row->text(kListAdIdColumn).toStdString()});
      if (r.RowCount() == 0) return false;
      // The remote id is the adid list without its closing ";".
      if (r.Field(0, "idsubito").empty() || r.Field(0, "adid").size() < 2) return false;
    }
    return true;
  } catch (...) {
    return true;
  }
}

void CountActiveRows(const QTreeWidget* lista, int& active, int& others) {
  active = 0;
  others = 0;
  if (!lista) return;
  for (int i = 0; i < lista->topLevelItemCount(); ++i) {
    if (Row(lista, i)->text(kListStatusColumn).startsWith(AdStatus::ActiveStem))
      ++active;
    else
      ++others;
  }
}

std::string ExpandItemCode(const QComboBox* combo, std::string_view value) {
  if (value.find(kItemSeparator) != std::string_view::npos) return std::string(value);
  if (combo == nullptr) return {};
  for (int i = 0; i < combo->count(); ++i) {
    std::string item = combo->itemText(i).toStdString();
    if (GetItemCode(item) == value) return std::string(value) + std::string(kItemSeparator) + GetItemName(item);
  }
  return {};
}

void SelectComboItem(QComboBox* combo, std::string_view text) {
  if (combo == nullptr) return;
  const QString wanted = ToQString(text);
  const bool whole = text.find(kItemSeparator) != std::string_view::npos;
  for (int i = 0; i < combo->count(); ++i) {
    const QString item = combo->itemText(i);
    const bool match = whole ? item.compare(wanted, Qt::CaseInsensitive) == 0
                             : item.startsWith(wanted, Qt::CaseInsensitive);
    if (match) {
      combo->setCurrentIndex(i);
      break;
    }
  }
  if (combo->currentText().isEmpty() && combo->isEditable()) combo->setEditText(wanted);
}

int FindComboItemIndex(const QComboBox* combo, std::string_view text) {
  if (combo == nullptr || text.empty()) return -1;
  const QString wanted = ToQString(text);
  const bool prefix = IsInteger(text);
  for (int i = 0; i < combo->count(); ++i) {
    const QString item = combo->itemText(i);
    if (prefix ? (!item.isEmpty() && item.startsWith(wanted)) : item == wanted) return i;
  }
  return -1;
}

void SetCheckFromText(QCheckBox* box, std::string_view text) {
  if (box != nullptr) box->setChecked(text != "0");
}

void ApplyThumbnailSizeOption(const QComboBox* anteprime) {
  const int index = anteprime != nullptr ? anteprime->currentIndex() : -1;
  switch (index) {
    case -1:
    case 0:
      ListaThumbnailSize = 64;
      break;
    case 1:
      ListaThumbnailSize = 96;
      break;
    case 2:
      ListaThumbnailSize = 128;
      break;
    default:
      break;
  }
}

PortalWaitSetting ReadWaitSetting(const QRadioButton* fixed, const QSpinBox* fixed_seconds,
                                  const QRadioButton* random, const QComboBox* ranges) {
  PortalWaitSetting setting;
  setting.fixed = fixed && fixed->isChecked();
  if (fixed_seconds) setting.fixed_seconds = fixed_seconds->value();
  setting.random = random && random->isChecked();
  setting.range_index = ranges ? ranges->currentIndex() : -1;
  return setting;
}
