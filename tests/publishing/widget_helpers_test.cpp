// The helpers that read and fill the list views, combo and check boxes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>

#include <map>
#include <string>

#include "core/database.h"
#include "core/image_helpers.h"
#include "publishing/widget_helpers.h"
#include "support/temp_data_folder.h"

namespace {

using Fields = std::map<std::string, std::string>;

// databases is built from folder, so folder has to stay declared before it; the folder then also
// outlives the databases opened in it.
class WidgetHelpersTest : public ::testing::Test {
 protected:
  TempDataFolder folder;
  TestDatabases databases{folder};

  // Inserts an ad row with the given columns (unsold unless datavendita is given) and returns its id.
  std::string AddAd(Fields fields) {
    // emplace leaves an existing key alone, so a datavendita given by the test wins over the empty
    // one.
    fields.emplace("datavendita", "");
    std::string columns, marks;
    SqlParams values;
    // The map is walked in key order and the three lists grow together, so each mark meets its
    // value: titolo and prezzo give "datavendita, prezzo, titolo" and "?, ?, ?".
    for (const auto& [column, value] : fields) {
      columns += (columns.empty() ? "" : ", ") + column;
      marks += marks.empty() ? "?" : ", ?";
      values.emplace_back(value);
    }
    Database->Execute("INSERT INTO table_annunci (" + columns + ") VALUES (" + marks + ")", values);
    return std::to_string(Database->LastInsertRowId());
  }
};

}  // namespace

TEST(AdHelpersWait, ReadWaitSettingCopiesTheControls) {
  QWidget box;
  // Radio buttons with the same parent exclude each other in Qt, so checking one of these two
  // clears the other.
  auto* fixed = new QRadioButton(&box);
  auto* random = new QRadioButton(&box);
  auto* seconds = new QSpinBox(&box);
  auto* ranges = new QComboBox(&box);
  seconds->setRange(1, 300);
  seconds->setValue(25);
  ranges->addItems({"da 5 a 20 secondi", "da 21 a 40 secondi"});
  ranges->setCurrentIndex(1);
  random->setChecked(true);
  PortalWaitSetting s = ReadWaitSetting(fixed, seconds, random, ranges);
  EXPECT_FALSE(s.fixed);
  EXPECT_TRUE(s.random);
  EXPECT_EQ(s.fixed_seconds, 25);
  EXPECT_EQ(s.range_index, 1);
  fixed->setChecked(true);
  EXPECT_EQ(GetSubitoWaitSeconds(ReadWaitSetting(fixed, seconds, random, ranges)), 25);
  // Without radio buttons neither mode is on, and the wait is 0 although the spin box still says
  // 25.
  EXPECT_EQ(GetSubitoWaitSeconds(ReadWaitSetting(nullptr, seconds, nullptr, nullptr)), 0);
}
TEST(ImageHelpersBitmaps, ThumbnailSizeFollowsTheSelectedItem) {
  QComboBox anteprime;
  anteprime.addItems({"64", "96", "128", "256"});
  struct Case {
    int index, expected;
  } cases[] = {{1, 96}, {-1, 64}, {2, 128}, {0, 64}, {3, 64}};
  // The order of the cases matters. Index 3 leaves the size as it was, so its 64 is what the index
  // 0 case set just before; started from 128 below, the same index gives 128.
  for (const Case& c : cases) {
    anteprime.setCurrentIndex(c.index);
    ApplyThumbnailSizeOption(&anteprime);
    EXPECT_EQ(ListaThumbnailSize, c.expected) << c.index;
  }
  ListaThumbnailSize = 128;
  anteprime.setCurrentIndex(3);
  ApplyThumbnailSizeOption(&anteprime);
  EXPECT_EQ(ListaThumbnailSize, 128);
  // Without a combo box the size goes back to 64 instead of staying at 128.
  ApplyThumbnailSizeOption(nullptr);
  EXPECT_EQ(ListaThumbnailSize, 64);
}
TEST(TextHelpersItems, ComboBoxHelpers) {
  QComboBox combo;
  // "20 - Moto" stands before "2 - Auto" on purpose: ExpandItemCode must take 2 as a whole code
  // and pass over 20, while FindComboItemIndex with a bare number stops at the first item that
  // begins with it.
  combo.addItems({"", "20 - Moto", "2 - Auto", "7 - Appartamenti"});
  EXPECT_EQ(ExpandItemCode(&combo, "2"), "2 - Auto");
  EXPECT_EQ(ExpandItemCode(&combo, "9"), "");
  // A text that already has code and name comes back unchanged, even when no item matches it.
  EXPECT_EQ(ExpandItemCode(&combo, "9 - Altro"), "9 - Altro");

  EXPECT_EQ(FindComboItemIndex(&combo, "2"), 1);  // integer: first item beginning with it
  EXPECT_EQ(FindComboItemIndex(&combo, "2 - Auto"), 2);
  // A text that is not a number must match with its case. SelectComboItem is looser: "2 - AUTO"
  // selects item 2 below.
  EXPECT_EQ(FindComboItemIndex(&combo, "2 - auto"), -1);
  // Empty text finds nothing, although the first item is empty.
  EXPECT_EQ(FindComboItemIndex(&combo, ""), -1);

  SelectComboItem(&combo, "7");
  EXPECT_EQ(combo.currentIndex(), 3);
  SelectComboItem(&combo, "2 - AUTO");
  EXPECT_EQ(combo.currentIndex(), 2);
  SelectComboItem(&combo, "99");  // no match keeps the selection
  EXPECT_EQ(combo.currentIndex(), 2);

  QComboBox editable;
  editable.setEditable(true);
  editable.addItems({"1 - Uno"});
  // Clears the edit text, so the text expected below can come only from SelectComboItem, which
  // writes an unknown text into an editable box.
  editable.setCurrentIndex(-1);
  SelectComboItem(&editable, "Libero");
  EXPECT_EQ(editable.currentText(), "Libero");

  QCheckBox box;
  // Empty text counts as checked, and so does -1; of the texts tried here, 0 alone clears the box.
  SetCheckFromText(&box, "");
  EXPECT_TRUE(box.isChecked());
  SetCheckFromText(&box, "0");
  EXPECT_FALSE(box.isChecked());
  SetCheckFromText(&box, "-1");
  EXPECT_TRUE(box.isChecked());
}

TEST_F(WidgetHelpersTest, FillVisitStatisticsSortsByViewsAndLeavesOutAdsWithoutViews) {
  std::string a = AddAd({{"titolo", "Auto"}, {"rif", "R1"}, {"prezzo", "1000"}});
  std::string b = AddAd({{"titolo", "Bici"}, {"prezzo", "50"}});
  std::string c = AddAd({{"titolo", "Casa"}, {"prezzo", "9"}});
  AddAd({{"titolo", "Dado"}});
  auto period = [](const std::string& ad, const char* from, const char* to, const char* views, const char* mails) {
    Database->Execute("INSERT INTO table_statistiche VALUES (NULL, ?, ?, ?, ?, ?)", {ad, from, to, views, mails});
  };
  period(a, "2024-05-01 10.00.00", "2024-05-01 11.00.00", "3", "1");
  // A leading number counts and a text without one is 0, so Auto gets 3 + 2 = 5 views and 1 + 0 =
  // 1 mail. Times may use dots or colons; this period lasts a day and a second, 86401.
  period(a, "2024-05-02 10:00:00", "2024-05-03 10.00.01", "2 visite", "x");
  period(b, "2024-05-01 10.00.00", "2024-05-01 10.00.30", "40", "2");
  period(b, "2024-04-01 10.00.00", "2024-04-02 10.00.00", "100", "0");  // before the period
  period(c, "2024-05-01 10.00.00", "2024-05-01 10.00.30", "0", "5");     // no views

  std::vector<TStats> records = ReadVisitStatistics("2024-05-01", "2024-05-31");
  // Auto, Bici and Casa have a period in May and Dado has none. Casa is still among the records
  // with its 0 views; it drops out when the list is filled.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].Title, "Auto(R1)");
  EXPECT_EQ(records[0].Views, 5);
  EXPECT_EQ(records[0].Emails, 1);
  EXPECT_EQ(records[0].Seconds, 3600 + 86401);

  QTreeWidget list;
  list.setColumnCount(7);
  // The old row and the zeroed sort variables show that the fill empties the list first and sets
  // the order itself: column 4, the views, with -1 for highest first.
  new QTreeWidgetItem(&list, QStringList{"vecchia"});
  int column = 0, direction = 0;
  FillVisitStatistics("2024-05-01", "2024-05-31", &list, &column, &direction);
  EXPECT_EQ(column, 4);
  EXPECT_EQ(direction, -1);
  ASSERT_EQ(list.topLevelItemCount(), 2);
  auto row = [&](int i) {
    QStringList cells;
    for (int k = 0; k < 7; ++k) cells << list.topLevelItem(i)->text(k);
    return cells.join("|").toStdString();
  };
  EXPECT_EQ(row(0), "1|Bici|50|00.00.30|40|2|30");
  // 90001 seconds are 86400 + 3600 + 1, shown as one day, one hour and one second; the last cell
  // keeps the plain number.
  EXPECT_EQ(row(1), "2|Auto(R1)|1000|1g 01.00.01|5|1|90001");
}
TEST_F(WidgetHelpersTest, CheckedRowHelpersReadTheListView) {
  std::string both = AddAd({{"idsubito", "id:1"}, {"adid", "55;"}});
  std::string only_subito = AddAd({{"idsubito", "id:2"}, {"adid", ""}});
  QTreeWidget lista;
  lista.setColumnCount(12);
  auto add_row = [&](const std::string& id, const char* status, bool checked) {
    auto* item = new QTreeWidgetItem(&lista);
    item->setText(0, "titolo");
    item->setText(kListStatusColumn, status);
    item->setText(kListAdIdColumn, QString::fromStdString(id));
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  };
  add_row(both, "Attivo (pagina 2)", true);
  add_row(only_subito, "In attesa", false);
  add_row("77", "Attivo", true);

  std::vector<TMyItem> items = GetCheckedAds(&lista);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Row, 0);
  EXPECT_EQ(items[0].AdId, both);
  // Row is the position in the list view, not in the result: the unchecked row 1 is skipped and
  // the second item says 2.
  EXPECT_EQ(items[1].Row, 2);
  EXPECT_EQ(items[1].AdId, "77");
  // An id with no ad in the database is still returned, with its other ids empty.
  EXPECT_TRUE(items[1].RemoteId.empty() && items[1].LocalId.empty() && items[1].Sku.empty());
  EXPECT_EQ(CountCheckedItems(&lista), 2);

  int active = -1, others = -1;
  CountActiveRows(&lista, active, others);
  // Unchecked rows are counted too: both texts that begin with "Attivo" are active, and the
  // unchecked "In attesa" is the other one.
  EXPECT_EQ(active, 2);
  EXPECT_EQ(others, 1);

  EXPECT_FALSE(CheckedRowsHaveAds(&lista));  // ad 77 does not exist
  lista.topLevelItem(2)->setCheckState(0, Qt::Unchecked);
  EXPECT_TRUE(CheckedRowsHaveAds(&lista));
  // This ad has an idsubito but an empty adid, and one such checked row is enough to turn the
  // answer to false.
  lista.topLevelItem(1)->setCheckState(0, Qt::Checked);
  EXPECT_FALSE(CheckedRowsHaveAds(&lista));  // no remote ad id

  QTreeWidget plain;  // no check boxes
  new QTreeWidgetItem(&plain, QStringList{"a"});
  EXPECT_EQ(CountCheckedItems(&plain), 0);
  EXPECT_TRUE(GetCheckedAds(&plain).empty());
  // With nothing checked there is no row that could fail, so the answer is true.
  EXPECT_TRUE(CheckedRowsHaveAds(&plain));
}
