#pragma once
// FakePortal: a portal's server on 127.0.0.1 (ephemeral port) that records every request and
// answers from a script.
//
//   FakePortal portal;
//   portal.Answer("POST", "/api/login", {200, "{\"ok\":true}", "application/json"});
//   portal.AnswerSequence("GET", "/list", {{500, "busy"}, {200, "<html>...</html>"}});
//   portal.Answer("GET", "/slow", FakeAnswer::Delayed(200, "late", 300));   // ms
//   portal.Answer("GET", "/cut", FakeAnswer::Dropped());     // headers, then the socket closes
//   portal.ServePage("/form.html", "<html>...</html>");      // a local page for the browser
//   ScopedEndpoint vendor(Endpoint::Vendor, portal.Url());   // the program now talks to the fake
//   ASSERT_TRUE(portal.WaitForRequests(1));                  // pumps Qt events meanwhile
//   FakeRequest r = portal.Requests().back();
//   r.Form("titolo"); r.Query("page"); r.Header("Cookie"); r.File("foto1").content;
//
// Without a script entry for the method and path a request gets the default answer (404
// "not found" unless SetDefault). A sequence answers one entry per call and repeats its last.
// Paths are matched without their query string, unless a script names the path with its
// query ("/list?page=2"): that script wins for exactly that target.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/endpoints.h"
#include "support/fake_http_server.h"

struct FakeAnswer {
  FakeAnswer() = default;
  FakeAnswer(int status, std::string body, std::string content_type = "text/html; charset=utf-8")
      : Status(status), Body(std::move(body)), ContentType(std::move(content_type)) {}

  int Status = 200;
  std::string Body;
  std::string ContentType = "text/html; charset=utf-8";
  std::multimap<std::string, std::string> Headers;
  int DelayMs = 0;       // wait before answering (ended early when the portal stops)
  bool Drop = false;     // send the headers, then close the connection without the body

  static FakeAnswer Delayed(int status, std::string body, int delay_ms);
  static FakeAnswer Dropped();
  static FakeAnswer Json(std::string body, int status = 200);
};

struct FakeFilePart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

struct FakeRequest {
  std::string Method;
  std::string Path;                                   // without the query string
  std::string Target;                                 // as sent, query included
  std::multimap<std::string, std::string> QueryFields;
  std::multimap<std::string, std::string> Headers;    // names as sent
  std::multimap<std::string, std::string> FormFields; // urlencoded body or multipart text parts
  std::vector<FakeFilePart> Parts;                    // every multipart part, in order
  std::string Body;

  // The first value ("" when missing). Header names are compared without letter case.
  std::string Query(const std::string& name) const;
  std::string Form(const std::string& name) const;
  std::string Header(const std::string& name) const;
  bool HasForm(const std::string& name) const;
  // The multipart part of that name (empty part when missing).
  FakeFilePart File(const std::string& name) const;
};

class FakePortal {
 public:
  FakePortal();   // listening at once
  ~FakePortal();  // ends delays, stops the server
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  void Answer(const std::string& method, const std::string& path, FakeAnswer answer);
  void AnswerSequence(const std::string& method, const std::string& path, std::vector<FakeAnswer> answers);
  void SetDefault(FakeAnswer answer);
  // GET path answers the page as text/html.
  void ServePage(const std::string& path, const std::string& html);

  std::vector<FakeRequest> Requests() const;
  std::vector<FakeRequest> RequestsTo(const std::string& method, const std::string& path) const;
  size_t Count(const std::string& method, const std::string& path) const;
  void ClearRequests();
  // Waits until at least n requests arrived (all, or to method and path), pumping Qt events.
  bool WaitForRequests(size_t n, int timeout_ms = 5000) const;
  bool WaitForRequests(const std::string& method, const std::string& path, size_t n, int timeout_ms = 5000) const;

  int port() const { return server_.port(); }
  // "http://127.0.0.1:<port>" followed by path.
  std::string Url(const std::string& path = {}) const;
  httplib::Server& server() { return server_.server(); }

 private:
  struct Script {
    std::vector<FakeAnswer> answers;
    size_t next = 0;
  };
  void Handle(const httplib::Request& req, httplib::Response& res);
  FakeAnswer Next(const std::string& method, const std::string& path, const std::string& target);

  mutable std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::map<std::pair<std::string, std::string>, Script> scripts_;
  FakeAnswer default_;
  std::vector<FakeRequest> requests_;
  FakeHttpServer server_;
};

// Points an endpoint at another base address (its BRIVOLAMPEX_<NAME>_URL) while it lives and
// puts the previous value back afterwards.
class ScopedEndpoint {
 public:
  ScopedEndpoint(Endpoint endpoint, const std::string& url);
  ~ScopedEndpoint();
  ScopedEndpoint(const ScopedEndpoint&) = delete;
  ScopedEndpoint& operator=(const ScopedEndpoint&) = delete;

 private:
  std::string variable_;
  bool had_value_ = false;
  std::string old_value_;
};
