/*
 * Builds the bad answers as data for the fake portal, so that each connector test can run the same
 * read against them. The context supplies what belongs to one portal: its login page, a good body
 * to cut or delay, and the delay. The paged form takes good pages and puts each bad answer in
 * place of the second, reusing that page's own body and type.
 */
#include "support/bad_answers.h"

namespace {

constexpr const char* kErrorPage =
    "<!DOCTYPE html><html><head><title>Errore</title></head><body><h1>Si è verificato un errore</h1>"
    "<p>Il servizio non è al momento disponibile. Riprova più tardi.</p></body></html>";
constexpr const char* kJsonError = "{\"status\":\"KO\",\"error\":\"unauthorized\",\"message\":\"sessione non valida\"}";

FakeAnswer Plain(int status, std::string body, std::string type = "text/html; charset=utf-8") {
  return FakeAnswer(status, std::move(body), std::move(type));
}

}  // namespace

std::vector<BadAnswer> BadAnswers(const BadAnswerContext& context) {
  std::vector<BadAnswer> cases;
  if (!context.LoginPage.empty()) cases.push_back({"200 login page", Plain(200, context.LoginPage)});
  cases.push_back({"200 error page", Plain(200, kErrorPage)});
  cases.push_back({"200 JSON error", FakeAnswer::Json(kJsonError)});
  cases.push_back({"200 empty body", Plain(200, "", context.ContentType)});
  // Half of 9 bytes is 4. A body of one byte would be cut to nothing and repeat the empty case.
  if (context.GoodBody.size() > 1)
    cases.push_back({"200 cut body", Plain(200, context.GoodBody.substr(0, context.GoodBody.size() / 2), context.ContentType)});
  cases.push_back({"500", Plain(500, "Internal Server Error", "text/plain")});
  cases.push_back({"503", Plain(503, "Service Unavailable", "text/plain")});
  cases.push_back({"dropped connection", FakeAnswer::Dropped()});
  // Status, body and type are those of a good answer, so only the delay makes it bad.
  FakeAnswer late = FakeAnswer::Delayed(200, context.GoodBody, context.SlowReplyMs);
  late.ContentType = context.ContentType;
  cases.push_back({"time-out", late});
  return cases;
}

// Login page and good body stay empty here, so seven of the nine cases remain.
std::vector<BadAnswer> BadAnswers(int slow_reply_ms) {
  BadAnswerContext context;
  context.SlowReplyMs = slow_reply_ms;
  return BadAnswers(context);
}

std::vector<BadPage> BadPagedAnswers(const std::vector<FakeAnswer>& good_pages, const BadAnswerContext& context) {
  std::vector<BadPage> pages;
  // Without a page on each side of the bad one there is no case to build, and the caller's loop
  // doesn't run.
  if (good_pages.size() < 3) return pages;
  BadAnswerContext page_context = context;
  page_context.GoodBody = good_pages[1].Body;
  page_context.ContentType = good_pages[1].ContentType;
  for (const BadAnswer& bad : BadAnswers(page_context)) {
    BadPage page{"page 2 of 3: " + bad.Name, good_pages};
    page.Answers[1] = bad.Answer;
    pages.push_back(std::move(page));
  }
  return pages;
}
