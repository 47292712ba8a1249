/*
 * Orders, checks, searches and colours the rows of a tree widget, working from the texts shown in
 * its cells. SortListRows copies each row's texts through SortRowOf, merges the copies using
 * LessRow, and puts the same items back in the new order. LessRow asks ListaCompare both ways
 * round, and ListaCompare turns price, number and date cells into values with the three
 * List...Value readers. The check functions set the box of column 0 and leave the widget's signals
 * on, so a slot connected to itemChanged runs while they work.
 */
#include "mainwindow/list_compare.h"

#include <QTreeWidget>

#include <algorithm>
#include <vector>

#include "core/text_helpers.h"

namespace {

std::string Upper(const std::string& text) { return QString::fromStdString(text).toUpper().toStdString(); }

// Direction 1 sorts ascending and -1 descending: when a goes first the result is -1 for direction
// 1 and 1 for direction -1. The result is never 0 for those directions, so ties have to be
// recognised by the caller.
int Ordered(bool a_first, int direction) { return a_first ? -direction : direction; }

bool StartsWithDigits(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

// Equal texts under direction -1 also give -1 both ways round; the second test turns that into a
// tie, which the merge leaves in its present order.
bool LessRow(const ListSortRow& a, const ListSortRow& b, int column, int direction, bool data_pubblicazione) {
  // Only a comparison that holds one way round counts: "less or equal" on prices would
  // otherwise claim both orders.
  return ListaCompare(a, b, column, direction, data_pubblicazione) < 0 &&
         ListaCompare(b, a, column, direction, data_pubblicazione) >= 0;
}

}  // namespace

// "1200-1500 €" is cut at the dash and "1200 €" at the blank, and both give 1200. A text without
// leading digits gives 0, while only an empty price gives nullopt.
std::optional<long long> ListPriceValue(const std::string& price) {
  if (price.empty()) return std::nullopt;
  const auto dash = price.find('-');
  const auto first = price.find_first_not_of(' ');
  const std::string part = dash != std::string::npos
                               ? price.substr(0, dash)
                               : price.substr(0, price.find(' ', first == std::string::npos ? 0 : first));
  if (!StartsWithDigits(part)) return 0;
  return ReadLenientInteger(part);
}

std::optional<long long> ListNumberValue(const std::string& cell, bool page_column) {
  if (cell == "-") return 0;
  if (page_column && (cell == "Si" || cell == "No")) return 1;
  auto value = ParseInteger(cell);
  if (!value) return std::nullopt;
  return *value;
}

QDateTime ListDateValue(const std::string& cell) {
  QString text = QString::fromStdString(cell).trimmed();
  // With colons turned into dots, "10:20:30" becomes "10.20.30" and one set of formats serves both
  // spellings. The first format that fits wins; a date without a time means midnight.
  text.replace(':', '.');
  for (const char* format : {"dd/MM/yyyy HH.mm.ss", "d/M/yyyy H.m.s", "dd/MM/yyyy HH.mm", "dd/MM/yyyy"}) {
    QDateTime moment = QDateTime::fromString(text, QString::fromLatin1(format));
    if (moment.isValid()) return moment;
  }
  return {};
}

int ListaCompare(const ListSortRow& a, const ListSortRow& b, int column, int direction, bool data_pubblicazione) {
  if (column < -998) return 0;
  const int d = direction;
  switch (column) {
    case 0:
      return Ordered(Upper(a.Caption) < Upper(b.Caption), d);
    case 1:
      return Ordered(Upper(a.Sub[0]) < Upper(b.Sub[0]), d);
    case 2: {
      const auto pa = ListPriceValue(a.Sub[1]);
      const auto pb = ListPriceValue(b.Sub[1]);
      // Equal prices claim to go first both ways round here, which LessRow treats as a tie. If
      // either price is empty, the line below counts it as 0.
      if (pa && pb) return Ordered(*pa <= *pb, d);
      return Ordered(pa.value_or(0) < pb.value_or(0), d);
    }
    case 3: {
      auto date = [&](const std::string& cell) {
        // An ad without a publication date gets a far future one, so it comes last in ascending
        // order instead of being unreadable.
        if (data_pubblicazione && cell.empty()) return ListDateValue("01/01/2099 00.00.00");
        return ListDateValue(cell);
      };
      const QDateTime da = date(a.Sub[2]);
      const QDateTime db = date(b.Sub[2]);
      if (!da.isValid() || !db.isValid()) return 0;
      return Ordered(da < db, d);
    }
    case 4:
      return Ordered(Upper(a.Sub[3]) < Upper(b.Sub[3]), d);
    case 5:
    case 6:
    case 7: {
      // Column 0 is the caption, so column 5 reads Sub[4]. Only that column accepts "Si" and "No",
      // and since both count as 1 they tie with each other.
      const int sub = column - 1;
      const auto na = ListNumberValue(a.Sub[sub], column == 5);
      const auto nb = ListNumberValue(b.Sub[sub], column == 5);
      if (!na || !nb) return 0;
      return Ordered(*na < *nb, d);
    }
    case 8:
      // Unlike the other text columns, this one is compared without Upper, so capitals sort before
      // small letters.
      return Ordered(a.Sub[7] < b.Sub[7], d);
    default:
      return 0;
  }
}

ListSortRow SortRowOf(const QTreeWidgetItem* item) {
  ListSortRow row;
  row.Caption = item->text(0).toStdString();
  for (int i = 0; i < 8; ++i) row.Sub[i] = item->text(i + 1).toStdString();
  return row;
}

void SortListRows(QTreeWidget* list, int column, int direction, bool data_pubblicazione) {
  if (list == nullptr || list->topLevelItemCount() == 0 || column < -998) return;
  struct Entry {
    ListSortRow Row;
    QTreeWidgetItem* Item;
  };
  std::vector<Entry> entries;
  const int count = list->topLevelItemCount();
  entries.reserve(count);
  for (int i = 0; i < count; ++i) entries.push_back({SortRowOf(list->topLevelItem(i)), list->topLevelItem(i)});
  // A merge sort stays inside its ranges even when the comparison is not a strict order
  // (unreadable values compare equal to everything).
  std::vector<Entry> buffer(entries.size());
  // Bottom-up merge: runs of width 1, 2, 4 and so on are joined in pairs into buffer, which is
  // then swapped back into entries. With 5 rows there are three passes, and in the first the fifth
  // row has no partner (mid and hi are both 5), so it is simply copied. On a tie std::merge takes
  // from the left run, which keeps the old order.
  for (std::size_t width = 1; width < entries.size(); width *= 2) {
    for (std::size_t lo = 0; lo < entries.size(); lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, entries.size());
      const std::size_t hi = std::min(lo + 2 * width, entries.size());
      std::merge(entries.begin() + lo, entries.begin() + mid, entries.begin() + mid, entries.begin() + hi,
                 buffer.begin() + lo, [&](const Entry& x, const Entry& y) {
                   return LessRow(x.Row, y.Row, column, direction, data_pubblicazione);
                 });
    }
    entries.swap(buffer);
  }
  // The previous blocking state is remembered and restored, so a caller that had already blocked
  // the signals keeps them blocked.
  const bool signals_blocked = list->blockSignals(true);
  QList<QTreeWidgetItem*> taken;
  // takeTopLevelItem detaches an item without deleting it, so the pointers in entries stay valid
  // and can be added again. Going from the end keeps the remaining indexes unchanged.
  for (int i = count - 1; i >= 0; --i) list->takeTopLevelItem(i);
  for (const Entry& e : entries) taken.append(e.Item);
  list->addTopLevelItems(taken);
  list->blockSignals(signals_blocked);
}

void CheckAllRows(QTreeWidget* list, bool checked) {
  if (list == nullptr) return;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    list->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

// A positive n checks the last n rows: with 10 rows and n = 3, first is 7 and rows 7 to 9 are
// checked. If n exceeds the row count, every row is checked. With n at 0 or below, rows from start
// to the end are checked, a negative start counting as 0.
void SelezionaItem(QTreeWidget* list, int n, int start) {
  if (list == nullptr) return;
  const int count = list->topLevelItemCount();
  if (n > 0 && count < n) {
    CheckAllRows(list, true);
    return;
  }
  CheckAllRows(list, false);
  const int first = n > 0 ? count - n : std::max(0, start);
  for (int i = first; i < count; ++i) list->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

void CheckSelectedRows(QTreeWidget* list) {
  if (list == nullptr) return;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    item->setCheckState(0, item->isSelected() ? Qt::Checked : Qt::Unchecked);
  }
}

void UncheckFrom(QTreeWidget* list, int start) {
  // A negative start changes nothing rather than meaning the whole list.
  if (list == nullptr || start < 0) return;
  for (int i = start; i < list->topLevelItemCount(); ++i) list->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
}

void MarkSelectedAndChecked(QTreeWidget* list) {
  if (list == nullptr) return;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    const bool on = item->isSelected() || item->checkState(0) == Qt::Checked;
    item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  }
}

// With 5 rows and find_index 3 the order is 4, 0, 1, 2, 3: the last hit is tried last, so a single
// match is found again on each call. The modulo also keeps an index left over from a longer list
// within range. The selection is cleared first, so nothing stays selected when no row matches.
int FindNextTitle(QTreeWidget* list, const std::string& text, int& find_index) {
  if (list == nullptr) return -1;
  list->clearSelection();
  const QString needle = QString::fromStdString(text);
  const int count = list->topLevelItemCount();
  const int start = find_index < 0 ? 0 : find_index + 1;
  // From the row after the last hit to the end, then once from the top.
  for (int step = 0; step < count; ++step) {
    const int i = (start + step) % count;
    QTreeWidgetItem* item = list->topLevelItem(i);
    if (!item->text(0).contains(needle, Qt::CaseInsensitive)) continue;
    list->scrollToItem(item, QAbstractItemView::PositionAtCenter);
    item->setSelected(true);
    list->setCurrentItem(item);
    find_index = i;
    list->setFocus();
    return i;
  }
  find_index = -1;
  return -1;
}

QColor ListaRowColour(int row_index) { return row_index % 2 == 1 ? QColor(217, 236, 255) : QColor(Qt::white); }

std::optional<QColor> ListaCellColour(int column, const std::string& text, const std::string& portal,
                                      bool marketplace_color) {
  if (column != 5 || portal != "marketplace" || !marketplace_color) return std::nullopt;
  return text == "Si" ? QColor(174, 255, 188) : QColor(255, 202, 202);
}
