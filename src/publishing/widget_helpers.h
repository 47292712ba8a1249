#pragma once
// Helpers that read and fill the controls every room uses: list views, combo boxes, check boxes.
#include <string>
#include <string_view>
#include <vector>

#include "core/ad_helpers.h"
#include "core/lookups.h"

class QCheckBox;
class QComboBox;
class QRadioButton;
class QSpinBox;
class QTreeWidget;

// One item per checked row, in row order, with Row and AdId.
std::vector<TMyItem> GetCheckedAds(const QTreeWidget* list);
int CountCheckedItems(const QTreeWidget* list);
// True when every checked row's ad has both a Subito id and a remote ad id (true on an error).
bool CheckedRowsHaveAds(const QTreeWidget* list);
// Rows whose status begins with "Attivo", and the others.
void CountActiveRows(const QTreeWidget* lista, int& active, int& others);

// Fills the report list: rank, title, price, duration, views, e-mails, seconds; only rows
// with views; sorted by views descending and ranked 1..n. The sort state of the statistics
// window (column 4, direction -1) is written through the pointers when given.
void FillVisitStatistics(const std::string& from, const std::string& to, QTreeWidget* list,
                         int* sort_column = nullptr, int* sort_direction = nullptr);

// --- combo and check boxes ----------------------------------------------------------------

// A value without " - " becomes "<code> - <first word of name>" of the first item with that
// code; a value with " - " comes back unchanged; empty when no item matches.
std::string ExpandItemCode(const QComboBox* combo, std::string_view value);
// Selects the first item that begins with the text (no " - " in it) or equals it (with
// " - "), both without regard to case; when the box then shows nothing, an editable box gets
// the text in its edit field.
void SelectComboItem(QComboBox* combo, std::string_view text);
// Integer text: first non-empty item beginning with it; otherwise first item equal to it;
// -1 when none or the text is empty.
int FindComboItemIndex(const QComboBox* combo, std::string_view text);
// Unchecked for exactly "0", checked for anything else (empty included).
void SetCheckFromText(QCheckBox* box, std::string_view text);

// ListaThumbnailSize from the selected item of the Anteprime box: none or the first 64,
// the second 96, the third 128; any other index leaves it unchanged.
void ApplyThumbnailSizeOption(const QComboBox* anteprime);

// Reads the four controls (user-interface thread only; a null control reads as not set).
PortalWaitSetting ReadWaitSetting(const QRadioButton* fixed, const QSpinBox* fixed_seconds,
                                  const QRadioButton* random, const QComboBox* ranges);
