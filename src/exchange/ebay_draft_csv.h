#pragma once
// The eBay draft-listings CSV of the checked ads, the contact-detail checks of ad texts and
// the pieces of a CSV line that the tyre and rim exports share.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// TControlloContatti: what the check of one text found.
struct TControlloContatti {
  bool found = false;
  bool phone = false, email = false, address = false, digits = false;
  std::string message;
};

TControlloContatti EbayTextWarnings(std::string_view text);
bool LooksLikePhone(std::string_view text);
bool LooksLikeEmail(std::string_view text);
bool LooksLikeAddress(std::string_view text);
bool HasFiveDigitRun(std::string_view text);

// One CSV field: enclosed in double quotes (inner ones doubled) when it holds a blank, a
// control character, a comma or a double quote; a cell a spreadsheet would take for a
// formula (=, +, @, tab, or a minus that is not a plain negative number) gets a leading "'".
std::string DraftCsvField(std::string_view value);
std::string DraftCsvLine(const std::vector<std::string>& fields);

// The folder of the CSV exports: the desktop, or the folder set here (tests).
extern std::filesystem::path CsvExportFolderOverride;
std::filesystem::path CsvExportFolder();
// Writes the lines, each ended by CR LF, into the file at once (through a temporary file),
// making its folder when missing. Throws with the reason; the old file is then kept.
void WriteCsvLines(const std::filesystem::path& path, const std::vector<std::string>& lines);
// The same; on failure says where the write failed (caption "Attenzione") and returns false.
bool SaveCsvLines(const std::filesystem::path& path, const std::vector<std::string>& lines);
// An export stopped by an archive error: logged and told; the file keeps the ads before it.
void SayExportStopped(const std::string& why);

// Letters a-z upper-cased, every other byte unchanged.
std::string UpperAscii(std::string_view text);
// Every "portali/storage" of the stored image list completed with the vendor's address.
std::string CompleteStorageAddress(const std::string& images);
// Condition ID and description of a spare-part condition ("40 - Usato").
std::pair<std::string, std::string> EbayCondition(const std::string& condizioni);
// The price as a number (0 when it is not one).
double PriceNumber(const std::string& price);
// Price raised by the percentage and rounded down; nullopt when out of range.
std::optional<long long> EbayDraftPrice(const std::string& price, int increase);
// The CSV's price field: the number, or empty for a price out of range.
std::string DraftPriceField(const std::optional<long long>& price);
