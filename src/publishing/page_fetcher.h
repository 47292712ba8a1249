#pragma once
// ChromeFetchPageHtml: the page source of an address as the embedded browser builds it,
// read in a hidden browser window (TForm_Chrome) of its own.
#include <string>

// The fetcher's intervals, in one place that tests can set.
struct PageFetchTiming {
  int ReadyPollMs = 100;   // waiting for the browser to be created
  int PollMs = 500;        // one round: ask for the page source, look for the markers
  int CallerPollMs = 200;  // the caller's wait for the answer ...
  int CallerPolls = 150;   // ... at most this many times
};
PageFetchTiming& FetchTiming();
void ResetFetchTiming();

// Loads the link in a hidden browser window and re-reads its page source every round until
// it contains one of the marker lines (separated by CR LF; empty lines are ignored) or the
// time budget is used up; gives the page source then held ("" when none, or on any error).
// Any thread; several calls may run at once, each with its own window.
std::string ChromeFetchPageHtml(const std::string& link, const std::string& unused, int budget_ms,
                                const std::string& markers);
