#pragma once
// The matching window's listers for the portals whose online listing the engine keeps in a
// listing cache (AutoScout24, MultigestionaleMotori): the cached listing is read into rows,
// and the chosen row pairs the local ad with the listing.
#include <string>
#include <string_view>
#include <vector>

class TForm_Abbina;

// One listing online, as the matching window shows it.
struct MatchingListing {
  std::string Title;
  std::string Date;     // display form
  std::string Price;
  std::string Views;
  std::string RemoteId;
};

// The AutoScout24 listwithname answer (AutoScout24ListingCache); listings without a name are
// left out.
std::vector<MatchingListing> ReadAutoScout24Listing(std::string_view text);
// The joined MultigestionaleMotori listing pages (MgmListingCache): one listing per "adId".
std::vector<MatchingListing> ReadMgmListing(std::string_view text);
// The rows whose title shares a word of three letters or more with the title; all rows when
// the title is empty.
std::vector<MatchingListing> NarrowByTitle(const std::vector<MatchingListing>& rows, const std::string& title);

// True for the portal keys these listers serve.
bool HasCacheLister(const std::string& portal_key);
// Starts the lister: the cache when it holds a listing, else the connector's fetch
// (ConnectorServices::FetchMatchingListing) in a worker thread; fills the window.
void StartCacheLister(TForm_Abbina* window, const std::string& title);
// Writes the pairing of the window's ad with the remote id into the portal's status row; false
// (with a message) when it could not be written.
bool PairWithListing(const std::string& portal_key, const std::string& ad_id, const std::string& remote_id);
