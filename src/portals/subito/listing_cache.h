#pragma once
// SubitoListingCache: the last Subito listing text read by a Subito verify or matching run,
// shared with the MultigestionaleMotori verify, which takes page, views and messages from it.
// An ad's entry runs from "label":"Ref.","values":[{"key":"<id> to "edit_url" and holds
// "views":, "position":, "messages":, list:, ad: and "display":".
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

class TSubitoListingCache {
 public:
  // The listing text; "" while empty.
  std::string Text() const;
  bool Empty() const;

  // The verify-all command, before it starts a MultigestionaleMotori verify with Subito
  // details: empties the text; no fill is expected until a Subito run says so.
  void Reset();
  // A Subito run that will fill the cache, on the user-interface thread before it starts.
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

extern TSubitoListingCache SubitoListingCache;

