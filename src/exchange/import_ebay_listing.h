#pragma once
// The eBay seller listing report: item numbers from the report, each item read from eBay's
// public item and description pages.
#include <functional>
#include <string>
#include <string_view>

#include "exchange/import_profiles.h"

// Items of a report: with a country code the lines of that country, otherwise the fixed-price lines.
int CountEbayListingItems(std::string_view text, const std::string& country);
// The item specifics of an item page as "label : value" lines (the condition left out).
std::string EbayItemSpecifics(std::string_view page);

struct EbayPages {
  // The page's text ("" when it could not be read).
  std::function<std::string(const std::string& url)> get;
  // The page as the embedded browser builds it.
  std::function<std::string(const std::string& url)> browser;
};

ImportReport ImportEbayListing(const std::string& source, const ImportInputs& inputs, const ImportEnvironment& env,
                               EbayPages pages = {});
