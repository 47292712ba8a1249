#pragma once
// The table of bad answers: what a portal may send instead of the answer a read expects.
// Every remote read of a connector (login, verify, delete, delete all, import listing, publish,
// update) runs against each case; none may change a row, drop a remote id or end in success.
//
//   for (const BadAnswer& bad : BadAnswers({kLoginPage, kGoodListing, kSlowReplyMs})) {
//     SCOPED_TRACE(bad.Name);
//     portal.Answer("GET", "/listing", bad.Answer);
//     ... run the read, then check the rows, the ids and the panel text
//   }
//
//   for (const BadPage& bad : BadPagedAnswers(pages, kSlowReplyMs)) { ... }   // page 2 of 3
#include <string>
#include <vector>

#include "support/fake_portal.h"

struct BadAnswerContext {
  std::string LoginPage;   // the portal's own login page (what an expired session gets)
  std::string GoodBody;    // the answer the read expects; its first half is the cut body
  int SlowReplyMs = 2500;  // longer than the client's time-out in the test
  std::string ContentType = "text/html; charset=utf-8";  // of the good answer
};

struct BadAnswer {
  std::string Name;
  FakeAnswer Answer;
};

// 200 login page, 200 unrelated HTML error page, 200 JSON error object, 200 empty body,
// 200 body cut in the middle, 500, 503, dropped connection, time-out.
std::vector<BadAnswer> BadAnswers(const BadAnswerContext& context);

// The same cases without the ones that need a context (for reads that have no login page).
std::vector<BadAnswer> BadAnswers(int slow_reply_ms = 2500);

// A paged read of three pages where page 2 is one of the bad answers: Answers[i] is page i+1.
struct BadPage {
  std::string Name;
  std::vector<FakeAnswer> Answers;
};
std::vector<BadPage> BadPagedAnswers(const std::vector<FakeAnswer>& good_pages, const BadAnswerContext& context);
