/*
 * Keeps one text per cache behind a mutex, with a flag that says whether a run still has to
 * deliver it. A run raises the flag, then either stores text or reports failure; both drop the
 * flag and wake the readers blocked in WaitForText. The wake-up is sent after the lock is
 * released, so a woken reader can take the mutex at once.
 */
#include "publishing/listing_cache.h"

TListingCache SubitoListingCache;
TListingCache MgmListingCache;
TListingCache AutoScout24ListingCache;
TListingCache IdealistaActiveListCache;

std::string TListingCache::Text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

bool TListingCache::Empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_.empty();
}

void TListingCache::Reset() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.clear();
    fill_pending_ = false;
  }
  changed_.notify_all();
}

void TListingCache::ExpectFill() {
  std::lock_guard<std::mutex> lock(mutex_);
  fill_pending_ = true;
}

void TListingCache::Fill(std::string text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = std::move(text);
    fill_pending_ = false;
  }
  changed_.notify_all();
}

void TListingCache::FillFailed() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fill_pending_ = false;
  }
  changed_.notify_all();
}

bool TListingCache::FillPending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fill_pending_;
}

std::string TListingCache::WaitForText(int max_polls, std::chrono::milliseconds interval,
                                             const std::function<bool()>& stopped) const {
  std::unique_lock<std::mutex> lock(mutex_);
  for (int poll = 0; poll < max_polls; ++poll) {
    if (!text_.empty() || !fill_pending_) break;
    // The callback runs with the mutex released, so a slow one does not hold up Fill and it may
    // use this cache itself.
    if (stopped) {
      lock.unlock();
      bool stop = stopped();
      lock.lock();
      if (stop) break;
    }
    // Ends early on text or a dropped flag; 10 polls of 500 ms wait about 5 seconds at most.
    changed_.wait_for(lock, interval, [this] { return !text_.empty() || !fill_pending_; });
  }
  return text_;
}
