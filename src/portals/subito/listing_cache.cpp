/*
 * Holds one listing text and a flag for a fill under way, both guarded by one mutex, so that one
 * thread can wait for what another is reading. The filling side calls ExpectFill first and ends
 * with Fill or FillFailed; these two and Reset wake the waiting threads.
 */
#include "portals/subito/listing_cache.h"

TSubitoListingCache SubitoListingCache;

std::string TSubitoListingCache::Text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

bool TSubitoListingCache::Empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_.empty();
}

void TSubitoListingCache::Reset() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.clear();
    fill_pending_ = false;
  }
  changed_.notify_all();
}

// Keeps an older text, which would satisfy WaitForText at once; Reset is what drops it.
void TSubitoListingCache::ExpectFill() {
  std::lock_guard<std::mutex> lock(mutex_);
  fill_pending_ = true;
}

void TSubitoListingCache::Fill(std::string text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = std::move(text);
    fill_pending_ = false;
  }
  changed_.notify_all();
}

void TSubitoListingCache::FillFailed() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fill_pending_ = false;
  }
  changed_.notify_all();
}

bool TSubitoListingCache::FillPending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fill_pending_;
}

// Returns an empty text when the fill failed, was never announced, was stopped or took too long.
// Ten polls of 500 ms wait about 5 seconds at most, plus the time spent in stopped.
std::string TSubitoListingCache::WaitForText(int max_polls, std::chrono::milliseconds interval,
                                             const std::function<bool()>& stopped) const {
  std::unique_lock<std::mutex> lock(mutex_);
  for (int poll = 0; poll < max_polls; ++poll) {
    if (!text_.empty() || !fill_pending_) break;
    if (stopped) {
      // The callback runs unlocked, so it may use the cache itself and does not hold up the
      // filler. A fill arriving meanwhile is not missed, because wait_for tests its condition
      // before sleeping.
      lock.unlock();
      bool stop = stopped();
      lock.lock();
      if (stop) break;
    }
    changed_.wait_for(lock, interval, [this] { return !text_.empty() || !fill_pending_; });
  }
  return text_;
}
