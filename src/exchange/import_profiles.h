#pragma once
// The import profiles: how each source format is read into items and handed to the write
// pipeline, with the counts the import window shows and the text and price rules.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/import_profile_keys.h"
#include "exchange/import_pipeline.h"

class SqliteDb;

// Profiles whose importer is built here.
bool IsImportProfileBuilt(const std::string& key);
// Profiles with a FULL IMPORT mode.
bool FullImportProfile(const std::string& key);
// Profiles with a download thread.
bool ProfileDownloads(const std::string& key);

// Source bytes as UTF-8: a UTF-16 text with its byte-order mark decoded, a UTF-8 mark
// dropped, valid UTF-8 kept, anything else read as Windows-1252.
std::string DecodeSourceBytes(std::string_view bytes);
// Largest source the window loads or downloads.
inline constexpr std::size_t kMaxImportSourceBytes = 256u * 1024 * 1024;

// A text that begins as a web page (an error or login page where a file was expected).
bool LooksLikeHtmlPage(std::string_view text);
// A semicolon-delimited text that may hold records: not a web page and with a ";" at all
// (a file of another separator holds none).
bool HoldsDelimitedRecords(std::string_view text);
// Profiles that read delimited text.
bool DelimitedProfile(const std::string& key);
// Why a downloaded answer is no source for the profile: no answer, a status that is not 2xx,
// an answer over the cap, a web page where a CSV is expected; "" when the body is the source.
std::string DownloadRefusal(const std::string& profile, int status, const std::string& error,
                            std::string_view decoded_body, size_t body_bytes);

// The semicolon tokenizer of the delimited profiles. unterminated, when given, tells whether
// the text ended inside a quoted token (a record cut off).
std::vector<std::string> SemicolonTokens(std::string_view text, bool* unterminated = nullptr);

// The complete <item_tag> elements of an XML feed, each as its child elements' texts (entities
// and CDATA decoded, the common HTML entities read as their characters). error, when the reader
// stopped before the end, says at which item and why.
struct XmlFeedRead {
  std::vector<std::map<std::string, std::string>> items;
  std::string error;
};
XmlFeedRead ReadXmlFeedItems(std::string_view text, const std::string& item_tag);
// The item count the window shows for a loaded file (0 for profiles that count nothing).
// ebay_country: the two-letter code chosen for the eBay report ("" for every country).
int CountFileItems(const std::string& profile, const std::string& text, const std::string& ebay_country = {});
// The item count after a download.
int CountDownloadedItems(const std::string& profile, const std::string& text);

// A spare-part row of table_ricambiauto with the given condition and kind; the rest empty.
CategoryRow SparePartRow(std::string_view condizioni, std::string_view tipologia = "10 - Ricambi per auto");
// The text up to the first c (all of it without one).
std::string CutAt(std::string_view text, char c);

// A price as a shop writes it: digits with "." or "," between them, an optional euro sign.
bool ReadsAsPrice(std::string_view price);
// Price rules.
std::string ProductXmlPrice(std::string_view price);    // cut at ",", then at "."
// Cut at ",", times 1.22, rounded half to even; a text that is no number passes as cut;
// nullopt for a price out of range.
std::optional<std::string> NetPricePlusVat(std::string_view price);
std::string CommaPriceRoundedUp(std::string_view price); // "12,50" and "12,00" give "13"
std::string PipePrice(std::string_view price);           // "," as ".", cut at "."
// The product description clean-up (short lines dropped, leading odd characters removed).
std::string CleanProductDescription(std::string_view description);
// The pipe-CSV title rule.
std::string PipeTitle(std::string_view title, std::string_view text);
// The comma-CSV repair of emoji and stray punctuation.
std::string RepairCommaCsvText(std::string_view text);

struct ImportInputs {
  ImportSeller seller;
  std::string tipologia = "Gomme";
  bool resize = false;
  bool full_import = false;
  std::string group;
  // The photo frame, copied from the editor's settings when the run starts.
  std::optional<OverlaySettings> overlay;
  bool overlay_first_only = false;
  // Generic CSV: known articles rewritten with their photos; unknown ones passed over.
  bool update_during_scan = false;
  bool only_present = false;
  // Tyre feeds: the first item imported (from 1) and the templates of the title and the text.
  int start_from = 1;
  std::string title_template, description_template;
  // eBay listing report: the two-letter country code, empty for every country.
  std::string ebay_country;
  // Semicolon CSV: the photo host reached by its numeric address instead (settings "CSV",
  // "hostfoto" and "indirizzofoto"; none when either is empty).
  std::string photo_host, photo_address;
};

// "http:" made "https:", and the host, when it is photo_host (any letter case), replaced by address.
std::string RewriteSemicolonPhotoLink(const std::string& link, const std::string& photo_host,
                                      const std::string& address);

// What a run talks to; unset fetchers use the real ones.
struct ImportEnvironment {
  SqliteDb* db = nullptr;
  std::shared_ptr<const std::atomic<bool>> stop;
  std::function<void(const std::string&)> status;
  PhotoFetcher http_fetch, ics_fetch, file_fetch;
  // The importer's own client telling a 404 apart; set with the real http_fetch.
  PhotoAnswerFetcher http_answer;
  // Item rows of the window's list (vehicle feeds): shown or changed, then removed.
  std::function<void(int row, const std::string& caption, const std::string& status)> row;
  std::function<void(int row)> row_done;
  // Items finished of the total.
  std::function<void(int done, int total)> progress;
};

// The environment's answer fetcher, or one that gives the bodies of its photo fetcher.
PhotoAnswerFetcher AnswerFetcherOf(const ImportEnvironment& environment);

// Runs the profile's importer on a copy of the loaded text.
ImportReport RunImportProfile(const std::string& profile, const std::string& text, const ImportInputs& inputs,
                              ImportEnvironment environment);
