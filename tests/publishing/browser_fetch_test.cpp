#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "publishing/page_fetcher.h"
#include "support/browser_support.h"
#include "support/fake_http_server.h"

namespace {

// A page whose marker is added by a script after delay_ms (the script holds it in two halves,
// so that the source shows it only once it is built).
std::string LatePage(const std::string& text, const std::string& marker, int delay_ms) {
  const size_t half = marker.size() / 2;
  return "<html><body><p>" + text + "</p><script>setTimeout(function(){var d=document.createElement('div');"
         "d.textContent='" + marker.substr(0, half) + "'+'" + marker.substr(half) +
         "';document.body.appendChild(d);}, " + std::to_string(delay_ms) + ");</script></body></html>";
}

class BrowserFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_test::BrowserTestProfile();
    browser_test::ShortKeepAlive(server.server());
    ResetFetchTiming();
    FetchTiming().PollMs = 100;
    FetchTiming().CallerPollMs = 20;
    server.server().Get("/late", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(LatePage("Attendere", "MARKER_PRONTO", 700), "text/html");
    });
    server.server().Get("/never", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(LatePage("Attendere", "MARKER_PRONTO", 60000), "text/html");
    });
    server.server().Get(R"(/page/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const std::string n = req.matches[1];
      res.set_content(LatePage("Pagina numero " + n, "FINE-" + n, 300), "text/html");
    });
    server.Start();
  }
  void TearDown() override { ResetFetchTiming(); }

  FakeHttpServer server;
};

TEST_F(BrowserFetchTest, WaitsForAMarkerThatThePageBuildsLate) {
  const std::string html =
      ChromeFetchPageHtml(server.base_url() + "/late", "", 8000, "NON_CI_SARA\r\nMARKER_PRONTO\r\n");
  EXPECT_NE(html.find("Attendere"), std::string::npos);
  EXPECT_NE(html.find("MARKER_PRONTO"), std::string::npos);
}

TEST_F(BrowserFetchTest, EndsWithThePageHeldWhenTheBudgetIsUsedUp) {
  // The marker comes a minute after the load; the budget ends long before it, and leaves
  // time enough for the page itself to load on a busy machine.
  const std::string html = ChromeFetchPageHtml(server.base_url() + "/never", "", 3000, "MARKER_PRONTO");
  EXPECT_NE(html.find("Attendere"), std::string::npos);
  EXPECT_EQ(html.find("MARKER_PRONTO"), std::string::npos);
}

TEST_F(BrowserFetchTest, TenWorkerThreadsEachGetTheirOwnPage) {
  constexpr int kThreads = 10;
  std::vector<std::string> results(kThreads);
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // A generous budget: ten browser pages at once on a busy machine load slowly, and each
      // fetch ends as soon as its marker is there.
      results[i] = ChromeFetchPageHtml(server.base_url() + "/page/" + std::to_string(i), "", 150000,
                                       "FINE-" + std::to_string(i));
      ++done;
    });
  // The fetchers' windows live on this (the user-interface) thread: it keeps pumping until every
  // fetch has ended (each is bounded by its own wait), so no fetcher is left waiting at the join.
  EXPECT_TRUE(browser_test::PumpUntil([&] { return done == kThreads; }, 200000));
  browser_test::PumpUntil([&] { return done == kThreads; }, 200000);
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(results[i].find("Pagina numero " + std::to_string(i) + "<"), std::string::npos);
    EXPECT_NE(results[i].find("FINE-" + std::to_string(i) + "<"), std::string::npos);
  }
}

}  // namespace
