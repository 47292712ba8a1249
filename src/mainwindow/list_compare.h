#pragma once
// Sorting, bulk checking and the title search of the main list, on the list view itself or
// on plain row texts.
#include <QColor>
#include <QDateTime>

#include <array>
#include <optional>
#include <string>

class QTreeWidget;
class QTreeWidgetItem;

// The texts of one row the comparison reads: caption and sub-items 0-7.
struct ListSortRow {
  std::string Caption;
  std::array<std::string, 8> Sub;
};

// The price's leading whole number: the part before the first "-" (ranges) or else before
// the first blank, leading blanks and a sign skipped, digits up to the first other character.
// nullopt for an empty price.
std::optional<long long> ListPriceValue(const std::string& price);
// "Pagina"/"Visite"/"Email" cells: "-" is 0, "Si"/"No" 1 (page column); nullopt when not a number.
std::optional<long long> ListNumberValue(const std::string& cell, bool page_column);
// "dd/mm/yyyy hh.mm.ss" (time optional, ":" accepted).
QDateTime ListDateValue(const std::string& cell);

// TForm1.ListaCompare: -direction when a goes first in ascending order, direction when not,
// 0 when they compare equal (column below -998, or a value that cannot be read).
int ListaCompare(const ListSortRow& a, const ListSortRow& b, int column, int direction, bool data_pubblicazione);

ListSortRow SortRowOf(const QTreeWidgetItem* item);
// Reorders the rows of the list by the comparison; the order of rows that compare equal (or
// that the comparison cannot tell apart in both directions) is kept.
void SortListRows(QTreeWidget* list, int column, int direction, bool data_pubblicazione);

// TForm1.SelezionaItem(N, start).
void SelezionaItem(QTreeWidget* list, int n, int start);
void CheckAllRows(QTreeWidget* list, bool checked);
// Unchecks every row, then checks exactly the selected rows.
void CheckSelectedRows(QTreeWidget* list);
// Unchecks the row and every row after it.
void UncheckFrom(QTreeWidget* list, int start);
// The drop rule: selected or checked rows become checked, every other row unchecked.
void MarkSelectedAndChecked(QTreeWidget* list);

// TForm1.CercaTitolo: finds the next row whose caption contains the text (any case), from the
// row after find_index (the last hit; -1 for none) to the end, then once from the top.
// Returns the row found or -1; find_index becomes the row found, or -1.
int FindNextTitle(QTreeWidget* list, const std::string& text, int& find_index);

// Row colours: RGB(217,236,255) for rows with an odd index, white for even.
QColor ListaRowColour(int row_index);
// The Marketplace "Pagina" cell (column 5) while MarketPlace_color is checked: RGB(174,255,188)
// for "Si", RGB(255,202,202) otherwise; nullopt when the row colours apply.
std::optional<QColor> ListaCellColour(int column, const std::string& text, const std::string& portal,
                                      bool marketplace_color);
