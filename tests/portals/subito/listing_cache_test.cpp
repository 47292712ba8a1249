/*
 * Tests the hand-over of a listing text from the run that fetches it to a reader that polls for
 * it. ExpectFill announces a run, Fill or FillFailed ends it, and WaitForText returns the text, or
 * an empty string when there is nothing to wait for. SubitoListingCache is one global object, so
 * the fixture resets it before and after a test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "portals/subito/listing_cache.h"

namespace {

using namespace std::chrono_literals;

// A one-ad listing as the Subito verify run stores it.
const std::string kListing =
    R"({"ads":[{"urn":"id:ad:5566:list:778899","features":[{"label":"Ref.","values":[{"key":"MGM123","value":"x"}]}],)"
    R"("views":{"total":15},"position":3,"messages":2,"dates":{"display":"2024-05-03"},"edit_url":"/e"}]})";

// Runs the reader in the background; a reader that does not come back within the guard
// would be waiting for a fill that never comes.
std::future<std::string> StartReader(int polls, std::chrono::milliseconds interval,
                                     std::function<bool()> stopped = {}) {
  // The arguments are captured by copy, since the task may still run after this function has
  // returned.
  return std::async(std::launch::async, [=] { return SubitoListingCache.WaitForText(polls, interval, stopped); });
}

class ListingCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { SubitoListingCache.Reset(); }
  void TearDown() override { SubitoListingCache.Reset(); }
};

TEST_F(ListingCacheTest, ReaderGoesOnAtOnceWhenNoSubitoRunWillFill) {
  // 300 polls of one second each, as the MultigestionaleMotori verify waits.
  auto reader = StartReader(300, 1000ms);
  // The full wait would be 300 x 1 s = 300 s, so being ready within 10 s proves that the reader
  // did not sit through its polls.
  ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(reader.get(), "");
  EXPECT_FALSE(SubitoListingCache.FillPending());
}

TEST_F(ListingCacheTest, ReaderGetsTheListingOnceTheRunFillsIt) {
  // Must come before the reader starts: without a pending fill WaitForText returns an empty string
  // at once and would miss the listing.
  SubitoListingCache.ExpectFill();
  auto reader = StartReader(300, 1000ms);
  std::this_thread::sleep_for(20ms);
  SubitoListingCache.Fill(kListing);
  ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
  const std::string text = reader.get();
  EXPECT_EQ(text, kListing);
  for (const char* key : {"\"label\":\"Ref.\",\"values\":[{\"key\":\"MGM123", "\"views\":", "\"position\":",
                          "\"messages\":", "list:", "ad:", "\"display\":\"", "\"edit_url\""})
    EXPECT_NE(text.find(key), std::string::npos) << key;
}

TEST_F(ListingCacheTest, AFailedRunReleasesTheReaderAndKeepsNoText) {
  SubitoListingCache.ExpectFill();
  auto reader = StartReader(300, 1000ms);
  std::this_thread::sleep_for(20ms);
  SubitoListingCache.FillFailed();
  ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(reader.get(), "");
}

TEST_F(ListingCacheTest, AStoppedReaderEndsItsWait) {
  SubitoListingCache.ExpectFill();
  // Declared before the reader because the lambda refers to it: the future from std::async waits
  // for its task when destroyed, so stop outlives the reader.
  std::atomic<bool> stop{false};
  auto reader = StartReader(300, 10ms, [&] { return stop.load(); });
  stop = true;
  ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(reader.get(), "");
  // Stopping a reader does not cancel the run, whose fill is still expected.
  EXPECT_TRUE(SubitoListingCache.FillPending());
}

TEST_F(ListingCacheTest, APendingFillThatNeverComesEndsAfterThePolls) {
  SubitoListingCache.ExpectFill();
  // Three polls of 5 ms end the wait after about 15 ms, though the fill is still pending.
  EXPECT_EQ(SubitoListingCache.WaitForText(3, 5ms), "");
}

TEST_F(ListingCacheTest, ResetEmptiesTheTextOfTheLastRun) {
  SubitoListingCache.Fill(kListing);
  EXPECT_FALSE(SubitoListingCache.Empty());
  EXPECT_EQ(SubitoListingCache.WaitForText(300, 1000ms), kListing);
  SubitoListingCache.Reset();
  EXPECT_TRUE(SubitoListingCache.Empty());
  EXPECT_EQ(SubitoListingCache.Text(), "");
}

}  // namespace
