#pragma once
// Small database look-ups shared by every room, and helpers that read the list views.
// Reads use Database without the lock unless stated; every value is bound.
#include <QDateTime>
#include <QPixmap>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/database.h"


// One selected ad handed to a command or a background job.
struct TMyItem {
  int Row = -1;           // main-list row; -1 for items built by background jobs
  std::string LocalId;    // set by jobs that pair local and remote ads
  std::string RemoteId;   // the portal's id of the ad, as LocalId
  std::string AdId;       // table_annunci.id as text
  std::string ListingId;  // eBay only (mark as sold)
  std::string OfferId;    // eBay only
  std::string Sku;        // eBay only
  bool Skipped = false;   // passed over by the command (locked, no remote id ...)
  bool Done = false;      // the command has finished with it
};

// A stored yes/no text: "True"/"False" in any case or an integer (non-zero is true);
// nullopt for anything else.
std::optional<bool> BooleanFromText(std::string_view text);

// --- schema and queries --------------------------------------------------------------------

// True when the table of Database has the column (any letter case); false on an error.
bool ColumnExists(std::string_view table, std::string_view column);
// First column of the first row as an integer; 0 without a row or for NULL. Throws DbError
// when the value is not an integer.
std::int64_t QueryInt64(std::string_view sql, const SqlParams& params = {});

// --- ad look-ups ---------------------------------------------------------------------------

// link of the ad; "" when there is no row.
std::string GetAdLink(const std::string& id);
// First ad whose rif equals the code (any letter case), sold ads included.
bool FindAdByRif(const std::string& rif, std::string& id, std::string& title);
// First ad whose adid list ("id;id;...;") holds the value followed, somewhere, by ";".
// Polls DatabaseLock without handling window events.
bool FindAdByAdid(const std::string& value, std::string& id);
// First ad whose idsubito contains the value. Polls DatabaseLock without handling events.
bool FindAdBySubitoId(const std::string& value, std::string& id);
// As FindAdByAdid among unsold ads; waits for DatabaseLock handling window events.
bool FindUnsoldAdByAdid(const std::string& value, std::string& id);
// An empty value finds nothing in the three look-ups above.

// True when the ad's locked column holds a true boolean ("-1", "True").
bool IsAdLocked(const std::string& id);
// The ad holds at least one photo; true when that cannot be read (an update then keeps them).
bool AdHasPhotos(const std::string& id);
bool HasShipping(const std::string& id);
// The highest whole-number prezzo of the ad's shipping rows; 0 when there is none.
long long GetShippingPrice(const std::string& id);
// 1: never posted in that Facebook group; 2: the newest posting has " ERR: "; 0 otherwise.
// Throws DbError when the query fails.
int GetGroupPostingState(const std::string& group_id, const std::string& ad_id);
// nome of the group with the fewest unsold ads (the first on a tie); "" without groups.
std::string FindGroupWithFewestAds();

// True when another unsold ad or another ad's alternative title has this title (any letter
// case). own_id is the edited ad's id, "??" for a new ad. lookup_done becomes true once the
// first query ran.
bool IsTitleUsed(const std::string& title, const std::string& own_id, bool& lookup_done);

// Letter shown for the Tessivarno portal among the portal marks.
inline constexpr const char* kTessivarnoMark = "T";
// " » " and the marks (S Subito, T Tessivarno, M multi-publisher), or " » -".
std::string GetAdPortalMarks(const std::string& id);

// --- vehicle names (ConverterDatabase, converter_auto) -------------------------------------

// "aaannunci": marcaaaannunci/modelloaaannunci; "subito": marcaname/modelloname. Both outputs
// are cleared first and stay empty for other portals or without a row.
void ConvertBrandModelForPortal(const std::string& portal, const std::string& brand, const std::string& model,
                                std::string& out_brand, std::string& out_model);
// The codes and names of a brand, model and trim. Without a row the codes are the inputs and
// the names are left as they were.
void ConvertVehicleNames(const std::string& brand, const std::string& model, const std::string& trim,
                         std::string& brand_code, std::string& model_code, std::string& trim_code,
                         std::string& brand_name, std::string& model_name, std::string& trim_name);

// --- Facebook group lists ("GRUPPIMARKETPLACE" options, "<name> - <id>") --------------------

// Appends one line (CR LF) per group: quotes escaped with a backslash, the " - <id>" cut off.
void GetMarketplaceGroupNames(std::string& text);
// Appends one line per group: apostrophes escaped, FilterGroupNameChars, double quotes escaped.
void GetMarketplaceGroupEntries(std::string& text);

// --- visit statistics ----------------------------------------------------------------------

// Opens (or restarts) the ad's counting period at now.
void StartVisitPeriod(const std::string& ad_id, const QDateTime& now = QDateTime::currentDateTime());
// Closes the ad's open period at now, adding the ad's current visite and mail. The period
// stays open when those are not whole numbers.
void CloseVisitPeriod(const std::string& ad_id, const QDateTime& now = QDateTime::currentDateTime());

// One line of the statistics report.
struct TStats {
  std::string Title;  // title, "(" rif ")" when rif is not empty
  std::string Price;
  long long Views = 0;
  long long Emails = 0;
  long long Seconds = 0;
};
// Every ad with at least one period that starts on or after from and ends on or before to
// (dates as stored text), in table_annunci order.
std::vector<TStats> ReadVisitStatistics(const std::string& from, const std::string& to);

// --- list views ----------------------------------------------------------------------------
// The main list: caption in column 0, sub-item k in column k + 1 (ad id: sub-item 8).

inline constexpr int kListStatusColumn = 4;  // sub-item 3, "Status"
inline constexpr int kListAdIdColumn = 9;    // sub-item 8, the ad id

