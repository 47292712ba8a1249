#pragma once
// Listing caches: the last listing text read from a portal, held for the program's life and
// reused by the matching window and the runs that build on another run's listing.
//   SubitoListingCache        the Subito verify-all and matching runs' listing
//   MgmListingCache           the joined MultigestionaleMotori listing of the last verify/import
//   AutoScout24ListingCache   the AutoScout24 verify's listing
//   IdealistaActiveListCache  the last good Idealista active-property list
// A run that will fill a cache says so first (ExpectFill), so a reader started meanwhile
// waits for it (WaitForText) and stops waiting when the run fails (FillFailed).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

class TListingCache {
 public:
  // The listing text; "" while empty.
  std::string Text() const;
  bool Empty() const;

  // Empties the text; no fill is expected until a run says so.
  void Reset();
  // A run that will fill the cache, on the user-interface thread before it starts.
  void ExpectFill();
  // The run has the listing: stores it and wakes the readers.
  void Fill(std::string text);
  // The run ended without a listing: readers stop waiting (the text stays as it was).
  void FillFailed();
  // True between ExpectFill and Fill / FillFailed / Reset.
  bool FillPending() const;

  // The reader's wait: up to max_polls checks interval apart while the text is empty and a
  // fill is pending; returns at once when no fill is expected, or when stopped() is true.
  // Gives the text ("" when none came).
  std::string WaitForText(int max_polls, std::chrono::milliseconds interval,
                          const std::function<bool()>& stopped = {}) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string text_;
  bool fill_pending_ = false;
};

extern TListingCache SubitoListingCache;
extern TListingCache MgmListingCache;
extern TListingCache AutoScout24ListingCache;
extern TListingCache IdealistaActiveListCache;
