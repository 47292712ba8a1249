#pragma once
// Texts of the tyre and rim ads written in the firm's fixed layout, and the web-shop and eBay
// draft CSV files made from them.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct TyreFields {
  std::string brand, model, size, load_speed, type, tread, year, condition;
  std::string width, ratio, diameter;  // the three size parts ("" when missing)
  long long load_index = 0;
  std::string speed_letter;
  std::string fault;  // empty: the ad follows the layout
};

struct RimFields {
  std::string brand, installation, diameter, channel, offset, bolt_pattern, hub, finish, condition;
  std::string bolt_count, bolt_circle;
  std::string fault;
};

// The firm's own words (settings of this flavour; these defaults when not set).
struct TyreFirm {
  std::string sign_off, mobile, web_site, postal_code;
};
TyreFirm CurrentTyreFirm();

// True for a tyre ad (its text names "DEI PNEUMATICI"); every other ad is a rim ad.
bool IsTyreText(std::string_view text);
TyreFields TyreParseText(const std::string& text);
RimFields RimParseText(const std::string& text);
std::string TyreSpecTableHtml(const std::string& text);
std::string RimSpecTableHtml(const std::string& text);
std::string TyreClosingText(const std::string& text);
std::string RimClosingText(const std::string& text);
// The last character is the speed letter; the leading number of the rest the load index.
void SplitLoadIndex(const std::string& text, long long& number, std::string& letter);
// The number formed by the leading digits after leading blanks (0 when none).
long long LeadingNumber(std::string_view text);

std::string TyreShopTitle(const std::string& title);
std::string TyreEbayTitle(const std::string& title);
// Raised by its band and cut to a multiple of 5; nullopt when out of range.
std::optional<long long> TyreBandedPrice(const std::string& price);

// Opens the ad editor on the ad; the main window sets how.
extern std::function<void(const std::string& ad_id)> TyreAdEditorOpener;
void TyreOpenAdEditor(const std::string& ad_id);
