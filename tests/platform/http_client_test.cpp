/*
 * Exercises the HTTP client and its cookie jar over real sockets on the local machine, plus cookie
 * parsing on plain strings. The fixture's server echoes requests and records them in a shared
 * Seen, so a test can compare what it sent, what arrived and what came back. A failed transfer is
 * recognised by status 0 and a filled error text, while an HTTP error status such as 404 counts as
 * an answer. Handlers run on server threads, which is why the shared records have locks and why a
 * blocked handler is released before the server goes down. The last tests cover size limits on
 * answers and the progress handler that can drop a request.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>

#include "support/attack_support.h"
#include "support/fake_http_server.h"
#include "support/temp_data_folder.h"

namespace {

// An address on 127.0.0.1 where nothing listens: the connection is refused.
std::string RefusedUrl() {
  // The port is left at 0, so bind picks a free one and getsockname tells which. The socket never
  // listens and is closed at once, which leaves a port that refuses connections.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

using platform::Cookie;
using platform::CookieJar;
using platform::CookieParse;
using platform::HttpClient;
using platform::HttpResponse;

// What the server saw of the last request.
struct Seen {
  // Record runs on a server thread; the tests look at the fields once the request that filled them
  // has been answered.
  std::mutex mutex;
  std::string method, path, body, content_type, user_agent, cookie, custom, authorization;
  // Lets a test prove that no request reached the echo handler at all.
  int count = 0;

  void Record(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mutex);
    method = req.method;
    path = req.path;
    body = req.body;
    // A missing header reads as an empty string, so each request overwrites what the previous one
    // left. Tests expecting no cookie or no authorization rely on this.
    content_type = req.get_header_value("Content-Type");
    user_agent = req.get_header_value("User-Agent");
    cookie = req.get_header_value("Cookie");
    custom = req.get_header_value("X-Custom");
    authorization = req.get_header_value("Authorization");
    ++count;
  }
};

// Holds a handler until released (or 3 s passed), to stand for a server that does not answer.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is checked before sleeping, so a gate that is already open lets the handler
    // through at once. The 3 seconds are far longer than the 200 ms limits used by the tests.
    cv.wait_for(lock, std::chrono::seconds(3), [this] { return open; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    // Stays open once released, so a second Release from TearDown does no harm.
    open = true;
    cv.notify_all();
  }
};

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One handler serves five methods and writes into the fixture's record. A POST of a=1&b=2
    // comes back as "echo:POST:a=1&b=2".
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      seen.Record(req);
      res.set_header("X-Reply", "ok");
      res.set_content("echo:" + req.method + ":" + req.body, "text/plain");
    };
    auto& s = server.server();
    s.Get("/echo", echo);
    s.Post("/echo", echo);
    s.Put("/echo", echo);
    s.Delete("/echo", echo);
    s.Patch("/echo", echo);
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html>non trovato</html>", "text/html");
    });
    s.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("{\"fault\":true}", "application/json");
    });
    s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      gate.Wait();
      res.set_content("late", "text/plain");
    });
    s.Get("/login", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "sid=abc123; Path=/");
      res.set_content("logged", "text/plain");
    });
    s.Get("/login-redirect", [](const httplib::Request&, httplib::Response& res) {
      // The cookie sits on the redirect answer itself, so a client that reads only the final
      // answer would miss it.
      res.set_header("Set-Cookie", "sid=fromredirect; Path=/");
      res.set_redirect("/echo", 302);
    });
    // The status is taken from the path: /redirect-307 answers 307. GET and POST need separate
    // registrations because the server routes by method.
    s.Get("/redirect-(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect("/echo", std::stoi(req.matches[1]));
    });
    s.Post("/redirect-(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect("/echo", std::stoi(req.matches[1]));
    });
    s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    s.Post("/upload", [this](const httplib::Request& req, httplib::Response& res) {
      // Uploads are stored on a server thread while the test thread reads them under the same
      // lock.
      std::lock_guard<std::mutex> lock(parts_mutex);
      for (const auto& [name, part] : req.files) parts[name] = part;
      res.set_content("ok", "text/plain");
    });
    server.Start();
  }

  // Opens the gate before the members are destroyed; otherwise stopping the server could wait up
  // to 3 seconds for a handler still held there.
  void TearDown() override { gate.Release(); }

  std::string Url(const std::string& path) const { return server.base_url() + path; }

  // Declared before the server, which stops (and joins its handlers) first.
  Seen seen;
  Gate gate;
  std::mutex parts_mutex;
  std::map<std::string, httplib::MultipartFormData> parts;
  FakeHttpServer server;
};

TEST_F(HttpClientTest, EachMethodSendsItsBodyAndContentType) {
  struct Case {
    std::function<HttpResponse(HttpClient&, const std::string&)> call;
    std::string method, body, content_type;
  };
  // The last case passes "put" in small letters and expects the server to see PUT. An empty
  // content type means that the header must be absent.
  const std::vector<Case> cases = {
      {[](HttpClient& c, const std::string& u) { return c.Get(u); }, "GET", "", ""},
      {[](HttpClient& c, const std::string& u) { return c.Post(u, "a=1&b=2"); }, "POST", "a=1&b=2",
       "application/x-www-form-urlencoded"},
      {[](HttpClient& c, const std::string& u) { return c.PostJson(u, "{\"t\":\"è\"}"); }, "POST",
       "{\"t\":\"è\"}", "application/json; charset=utf-8"},
      {[](HttpClient& c, const std::string& u) { return c.Put(u, "{\"p\":1}"); }, "PUT", "{\"p\":1}",
       "application/json; charset=utf-8"},
      {[](HttpClient& c, const std::string& u) { return c.Patch(u, "{\"q\":2}"); }, "PATCH", "{\"q\":2}",
       "application/json; charset=utf-8"},
      {[](HttpClient& c, const std::string& u) { return c.Delete(u); }, "DELETE", "", ""},
      {[](HttpClient& c, const std::string& u) { return c.Request("put", u, "raw", "text/plain"); }, "PUT", "raw",
       "text/plain"},
  };
  // One client makes all the calls, so a body or content type left over from an earlier call would
  // show up in the GET or DELETE cases.
  HttpClient client;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.body);
    HttpResponse answer = c.call(client, Url("/echo"));
    ASSERT_TRUE(answer.Ok()) << answer.error;
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "echo:" + c.method + ":" + c.body);
    // Asked in small letters although the server sends "X-Reply": header names are matched without
    // regard to case.
    EXPECT_EQ(answer.Header("x-reply"), "ok");
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.content_type, c.content_type);
  }
}

TEST_F(HttpClientTest, HeadGetsTheHeadersWithoutWaitingForABody) {
  HttpClient client;
  // A HEAD answer may announce a body length without sending any body, so a client that waited for
  // those bytes would hang until a timeout.
  HttpResponse answer = client.Request("HEAD", Url("/echo"), "", "");
  ASSERT_TRUE(answer.Ok()) << answer.error;
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.Header("X-Reply"), "ok");
  EXPECT_EQ(answer.body, "");
}

TEST_F(HttpClientTest, HeadersAndUserAgentReachTheServer) {
  HttpClient client;
  client.SetUserAgent("Agente/1.0");
  client.SetHeader("X-Custom", "primo");
  client.SetHeader("x-custom", "secondo");  // replaces, any letter case
  client.AddHeader("X-Injected", "a\r\nX-Evil: 1");  // a line break never reaches the wire
  ASSERT_TRUE(client.Get(Url("/echo")).Ok());
  EXPECT_EQ(seen.user_agent, "Agente/1.0");
  EXPECT_EQ(seen.custom, "secondo");

  // Post without a type normally sends the form content type, so seeing text/xml at the server
  // proves the header won.
  client.SetHeader("Content-Type", "text/xml");  // a set content type wins over the call's
  ASSERT_TRUE(client.Post(Url("/echo"), "<a/>").Ok());
  EXPECT_EQ(seen.content_type, "text/xml");
}

TEST_F(HttpClientTest, FormFieldsAreEncodedInOrder) {
  HttpClient client;
  // A space becomes +, the & and = inside a value become %26 and %3D, and accented letters are
  // escaped byte by byte in UTF-8, so à gives %C3%A0. An empty value still keeps its name and
  // equals sign.
  ASSERT_TRUE(client.PostForm(Url("/echo"), {{"nome utente", "a&b=c"}, {"città", "Forlì"}, {"x", ""}}).Ok());
  EXPECT_EQ(seen.body, "nome+utente=a%26b%3Dc&citt%C3%A0=Forl%C3%AC&x=");
}

TEST_F(HttpClientTest, MultipartFieldsAndFilesArriveIntact) {
  TempDataFolder folder;
  // The explicit length of 23 is needed because the literal contains a zero byte, where the string
  // would otherwise end after 3 bytes. The text imitates a boundary line, so the content must not
  // be mistaken for the end of a part.
  const std::string file_bytes = std::string("\xFF\xD8\xFF\x00\r\n--fake-boundary\r\n", 23) + std::string(70000, 'x');
  const std::string path = folder.Write("foto.jpg", file_bytes);
  // Six bytes beginning with zero, to show that data given from memory is not treated as a C
  // string either.
  const std::string memory_bytes("\x00\x01\x02\r\n\x03", 6);

  platform::MultipartForm form;
  form.AddField("titolo", "Fiat Panda \"4x4\"");
  form.AddFile("file", path, "image/jpeg");
  form.AddBytes("qqfile", "Image1.jpg", memory_bytes, "image/jpg");
  HttpClient client;
  client.SetHeader("Content-Type", "multipart/form-data;");  // as some portals set it: the boundary is added
  HttpResponse answer = client.PostMultipart(Url("/upload"), form);
  ASSERT_TRUE(answer.Ok()) << answer.error;

  std::lock_guard<std::mutex> lock(parts_mutex);
  // Checked first, because looking up a missing name in the map below would silently add an empty
  // part.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts["titolo"].content, "Fiat Panda \"4x4\"");
  EXPECT_EQ(parts["file"].content, file_bytes);
  EXPECT_EQ(parts["file"].filename, "foto.jpg");
  EXPECT_EQ(parts["file"].content_type, "image/jpeg");
  EXPECT_EQ(parts["qqfile"].content, memory_bytes);
  EXPECT_EQ(parts["qqfile"].filename, "Image1.jpg");
}

TEST_F(HttpClientTest, MissingFileOfAFormIsAFailureNotACrash) {
  platform::MultipartForm form;
  form.AddFile("file", "/nonexistent/foto.jpg", "image/jpeg");
  HttpClient client;
  HttpResponse answer = client.PostMultipart(Url("/upload"), form);
  // A file that cannot be read is reported like a failed transfer, with status 0 and an error
  // text, and does not throw.
  EXPECT_EQ(answer.status, 0);
  EXPECT_FALSE(answer.error.empty());
}

TEST_F(HttpClientTest, RedirectsAreFollowedWithTheRightMethod) {
  // A POST answered with 302 or 303 goes on as a GET without its body, while 307 and 308 repeat
  // the method and the body k=v. A GET stays a GET.
  struct Case {
    std::string method;
    int code;
    std::string method_at_end, body_at_end;
  };
  const std::vector<Case> cases = {
      {"GET", 301, "GET", ""},     {"GET", 302, "GET", ""},          {"POST", 302, "GET", ""},
      {"POST", 303, "GET", ""},    {"POST", 307, "POST", "k=v"},     {"POST", 308, "POST", "k=v"},
  };
  HttpClient client;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.code));
    std::string url = Url("/redirect-" + std::to_string(c.code));
    HttpResponse answer = c.method == "GET" ? client.Get(url) : client.Post(url, "k=v");
    ASSERT_TRUE(answer.Ok()) << answer.error;
    EXPECT_EQ(answer.status, 200);
    // The answer carries the address of the last hop, not the one that was asked for.
    EXPECT_EQ(answer.url, Url("/echo"));
    EXPECT_EQ(seen.method, c.method_at_end);
    EXPECT_EQ(seen.body, c.body_at_end);
  }
}

TEST_F(HttpClientTest, RedirectNotFollowedWhenOff) {
  HttpClient client;
  client.SetFollowRedirects(false);
  HttpResponse answer = client.Get(Url("/redirect-302"));
  // With following switched off, a redirect is an ordinary answer: Ok holds and the caller reads
  // status and Location itself. The count of 0 proves the target was never requested.
  ASSERT_TRUE(answer.Ok()) << answer.error;
  EXPECT_EQ(answer.status, 302);
  EXPECT_EQ(answer.Header("Location"), "/echo");
  EXPECT_EQ(seen.count, 0);
}

TEST_F(HttpClientTest, EndlessRedirectsFail) {
  HttpClient client;
  // The page redirects to itself, so any limit is reached; a small one keeps the test short.
  client.SetMaxRedirects(3);
  HttpResponse answer = client.Get(Url("/loop"));
  EXPECT_EQ(answer.status, 0);
  // The status is 0 because the request failed as a whole, while received_status still keeps what
  // the server last answered.
  EXPECT_EQ(answer.received_status, 302);
  EXPECT_FALSE(answer.error.empty());
}

TEST_F(HttpClientTest, AuthorizationIsNotCarriedToAnotherHost) {
  server.server().Get("/to-other-host", [this](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://localhost:" + std::to_string(server.port()) + "/echo");
  });
  HttpClient client;
  client.SetHeader("Authorization", "Bearer segreto");
  ASSERT_TRUE(client.Get(Url("/redirect-302")).Ok());
  EXPECT_EQ(seen.authorization, "Bearer segreto");  // same host: kept
  HttpResponse answer = client.Get(Url("/to-other-host"));
  ASSERT_TRUE(answer.Ok()) << answer.error;
  EXPECT_EQ(seen.authorization, "");
}

TEST_F(HttpClientTest, ErrorStatusesComeBackWithTheirBodies) {
  HttpClient client;
  HttpResponse missing = client.Get(Url("/missing"));
  // Ok tells that an answer arrived, not that it was a success, so callers must look at the status
  // as well.
  EXPECT_TRUE(missing.Ok());
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.status_text, "Not Found");
  EXPECT_EQ(missing.body, "<html>non trovato</html>");

  HttpResponse broken = client.Get(Url("/broken"));
  EXPECT_EQ(broken.status, 500);
  EXPECT_EQ(broken.body, "{\"fault\":true}");
}

TEST_F(HttpClientTest, SilentServerFailsAtTheReadTimeout) {
  HttpClient client;
  // The handler is held for up to 3 seconds, so a limit of 200 ms passes long before any byte
  // arrives.
  client.SetReadTimeout(std::chrono::milliseconds(200));
  HttpResponse answer = client.Get(Url("/slow"));
  EXPECT_EQ(answer.status, 0);
  EXPECT_TRUE(answer.body.empty());
  // The search is case-sensitive and the Italian message has "timeout" in small letters, so the
  // match comes from curl's own words in the detail.
  EXPECT_NE(answer.error.find("Timeout"), std::string::npos) << answer.error;
  gate.Release();
}

TEST_F(HttpClientTest, TotalTimeoutEndsTheRequest) {
  HttpClient client;
  // Limits the whole request and not just the silence between bytes; a silent server trips it as
  // well, so only status and error are checked.
  client.SetTotalTimeout(std::chrono::milliseconds(200));
  HttpResponse answer = client.Get(Url("/slow"));
  EXPECT_EQ(answer.status, 0);
  EXPECT_FALSE(answer.error.empty());
  gate.Release();
}

TEST_F(HttpClientTest, RefusedConnectionIsAnError) {
  HttpClient client;
  HttpResponse answer = client.Get(RefusedUrl() + "/echo");
  EXPECT_EQ(answer.status, 0);
  EXPECT_FALSE(answer.error.empty());
}

// A server on 127.0.0.1 that takes each connection and closes it without a word.
class ClosingServer {
 public:
  ClosingServer() {
    // Uses bind on port 0 like RefusedUrl, but this socket does listen, so a client connects
    // successfully and then finds the connection closed.
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    listen(fd_, 4);
    port_ = ntohs(address.sin_port);
    // Started last in the constructor, once the socket is listening and the port is known.
    thread_ = std::thread([this] {
      // accept blocks between clients and returns a negative value once the socket has been shut
      // down, which ends the loop and the thread.
      for (int client; (client = accept(fd_, nullptr, nullptr)) >= 0;) close(client);
    });
  }
  ~ClosingServer() {
    // The shutdown comes first because it wakes the thread blocked in accept, which closing alone
    // need not do; without it the join could wait forever.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// The seller reads why a request failed in Italian; curl's own words follow for support.
TEST_F(HttpClientTest, TransportFailuresAreToldInItalianWithTheDetailAfter) {
  HttpClient client;
  const HttpResponse refused = client.Get(RefusedUrl() + "/echo");
  // Searching backwards from position 0 can match only at the start, so this checks that the error
  // begins with the Italian text.
  EXPECT_EQ(refused.error.rfind("Connessione al server non riuscita (dettaglio: ", 0), 0u) << refused.error;
  // Longer than the same message with an empty detail, so curl's words must really be there.
  EXPECT_GT(refused.error.size(), std::string("Connessione al server non riuscita (dettaglio: )").size());

  ClosingServer closing;
  const HttpResponse dropped = client.Get(closing.Url() + "/echo");
  EXPECT_EQ(dropped.status, 0);
  EXPECT_EQ(dropped.error.rfind("Il server ha rifiutato o interrotto la connessione (dettaglio: ", 0), 0u)
      << dropped.error;

  // Several codes share one message: both certificate errors give the same text. The last row is a
  // code without a message of its own and falls back to the general one.
  struct Case {
    CURLcode code;
    const char* text;
  } cases[] = {
      {CURLE_COULDNT_RESOLVE_HOST, "Connessione al server non riuscita"},
      {CURLE_OPERATION_TIMEDOUT, "Il server non ha risposto in tempo (timeout)"},
      {CURLE_GOT_NOTHING, "Il server ha rifiutato o interrotto la connessione"},
      {CURLE_PEER_FAILED_VERIFICATION, "Il certificato di sicurezza del server non è valido"},
      {CURLE_SSL_CACERT_BADFILE, "Il certificato di sicurezza del server non è valido"},
      {CURLE_TOO_MANY_REDIRECTS, "Comunicazione con il server non riuscita"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::TransportErrorText(c.code, "curl says"), std::string(c.text) + " (dettaglio: curl says)");
}

TEST_F(HttpClientTest, CookieSetByTheServerIsSentBack) {
  HttpClient client;
  ASSERT_TRUE(client.Get(Url("/login")).Ok());
  ASSERT_TRUE(client.Get(Url("/echo")).Ok());
  // Only name and value go back to the server; the Path attribute stays in the jar.
  EXPECT_EQ(seen.cookie, "sid=abc123");

  // A new client starts with its own empty jar. With cookies off, the login cookie is neither sent
  // nor stored, which the two checks below tell apart.
  HttpClient without;
  without.SetCookiesEnabled(false);
  ASSERT_TRUE(without.Get(Url("/login")).Ok());
  ASSERT_TRUE(without.Get(Url("/echo")).Ok());
  EXPECT_EQ(seen.cookie, "");
  EXPECT_TRUE(without.Cookies()->Cookies().empty());
}

TEST_F(HttpClientTest, CookieOfARedirectReachesTheNextHopAndASharedJar) {
  HttpClient first;
  ASSERT_TRUE(first.Get(Url("/login-redirect")).Ok());
  EXPECT_EQ(seen.cookie, "sid=fromredirect");

  HttpClient second;  // another thread's client sharing the jar
  // The second client never logs in itself, so the cookie it sends can only come from the jar
  // taken over from the first.
  second.SetCookieJar(first.Cookies());
  ASSERT_TRUE(second.Get(Url("/echo")).Ok());
  EXPECT_EQ(seen.cookie, "sid=fromredirect");
}

// ---- cookie parsing and the jar ----

TEST(CookieParseTest, LinesAreReadRejectedOrRefused) {
  struct Case {
    std::string line;
    CookieParse result;
  };
  const std::vector<Case> cases = {
      {"sid=1; path=/; domain=.subito.it", CookieParse::Ok},
      {"Set-Cookie: sid=1; Domain=www.subito.it; Secure; HttpOnly", CookieParse::Ok},
      {"sid=", CookieParse::Ok},
      {"sid=1; expires=Fri, 31 Dec 9999 23:59:59 GMT", CookieParse::Ok},
      {"sid=1; domain=.facebook.com", CookieParse::Rejected},
      {"sid=1; domain=.it", CookieParse::Rejected},
      {"senza uguale; path=/", CookieParse::Bad},
      {"=1; path=/", CookieParse::Bad},
      {"", CookieParse::Bad},
      {"sid=1; expires=mai e poi mai", CookieParse::Bad},
      {".subito.it\tTRUE\t/\tFALSE\t2000000000\tsid\t1", CookieParse::Ok},
      {".subito.it\tTRUE\t/\tFALSE\tdomani\tsid\t1", CookieParse::Bad},
  };
  for (const Case& c : cases) {
    Cookie cookie;
    EXPECT_EQ(platform::ParseServerCookie(c.line, "https://www.subito.it/annunci", cookie), c.result) << c.line;
  }
}

TEST(CookieParseTest, AttributesAreRead) {
  Cookie cookie;
  // The line splits at its first equals sign, so "a=b=c" gives the name a and the value b=c.
  ASSERT_EQ(platform::ParseServerCookie("a=b=c; Expires=Wed, 21 Oct 2037 07:28:00 GMT; Path=/x; "
                                        "Domain=.Subito.IT; Secure; HttpOnly",
                                        "https://www.subito.it/", cookie),
            CookieParse::Ok);
  EXPECT_EQ(cookie.name, "a");
  EXPECT_EQ(cookie.value, "b=c");
  // The leading dot is dropped and the letters made small. Having named a domain, the cookie is no
  // longer tied to the single host.
  EXPECT_EQ(cookie.domain, "subito.it");
  EXPECT_FALSE(cookie.host_only);
  EXPECT_EQ(cookie.path, "/x");
  EXPECT_TRUE(cookie.secure);
  EXPECT_TRUE(cookie.http_only);
  // Writing the parsed time out again gives the original text, so the date was read correctly as
  // GMT.
  EXPECT_EQ(platform::HttpDate(cookie.expires), "Wed, 21 Oct 2037 07:28:00 GMT");

  // Without attributes the cookie takes its host from the address and its path from the folder:
  // /a/b/pagina gives /a/b. The same object is reused, so values of the previous parse must not
  // remain.
  ASSERT_EQ(platform::ParseServerCookie("n=1", "http://www.subito.it/a/b/pagina", cookie), CookieParse::Ok);
  EXPECT_TRUE(cookie.host_only);
  EXPECT_EQ(cookie.domain, "www.subito.it");
  EXPECT_EQ(cookie.path, "/a/b");
  // Zero marks a cookie without an expiry date, one that lasts for the session.
  EXPECT_EQ(cookie.expires, 0);
}

TEST(CookieJarTest, RequestGetsOnlyTheCookiesThatApply) {
  CookieJar jar;
  const std::string from = "https://www.subito.it/";
  ASSERT_TRUE(jar.AddServerCookie("dom=1; domain=.subito.it; path=/", from));
  ASSERT_TRUE(jar.AddServerCookie("host=2; path=/", from));
  ASSERT_TRUE(jar.AddServerCookie("deep=3; path=/account; domain=.subito.it", from));
  ASSERT_TRUE(jar.AddServerCookie("sec=4; secure; domain=.subito.it", from));
  // An expired cookie is accepted as a valid line, so the call returns true, yet it appears in
  // none of the headers below.
  ASSERT_TRUE(jar.AddServerCookie("old=5; expires=Thu, 01 Jan 2015 00:00:00 GMT", from));

  struct Case {
    std::string url, header;
  };
  const std::vector<Case> cases = {
      {"https://www.subito.it/", "dom=1; host=2; sec=4"},
      {"https://www.subito.it/account/x", "deep=3; dom=1; host=2; sec=4"},
      {"https://www.subito.it/accountx", "dom=1; host=2; sec=4"},
      {"http://m.subito.it/", "dom=1"},
      {"https://subito.it.evil.com/", ""},
      {"https://www.facebook.com/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(jar.CookieHeader(c.url), c.header) << c.url;
}

TEST(CookieJarTest, SameCookieIsReplacedAndAnExpiredOneRemovesIt) {
  CookieJar jar;
  const std::string from = "https://www.subito.it/";
  jar.AddServerCookie("sid=1; path=/", from);
  // Same name, domain and path, so the second value takes the place of the first and the header
  // does not list both.
  jar.AddServerCookie("sid=2; path=/", from);
  EXPECT_EQ(jar.CookieHeader(from), "sid=2");
  // A max-age of 0 expires at once; the new value x is not stored and the old cookie goes too.
  jar.AddServerCookie("sid=x; path=/; max-age=0", from);
  EXPECT_EQ(jar.CookieHeader(from), "");
}

TEST(CookieJarTest, SavedLinesLoadBackTheSameCookies) {
  CookieJar jar;
  const std::string from = "https://www.subito.it/";
  jar.AddServerCookie("sid=abc; expires=Fri, 31 Dec 9999 23:59:59 GMT; path=/; domain=.subito.it; secure; httponly",
                      from);
  // Has quotes and a space in its value, its own path and no expiry, so the round trip also covers
  // a session cookie.
  jar.AddServerCookie("session=\"quoted value\"; path=/annunci", from);
  jar.AddServerCookie("fb=1; domain=.facebook.com", "https://www.facebook.com/");

  // The word selects by domain, so the Facebook cookie stays out of the saved lines.
  std::string lines = jar.ServerCookieLines("subito");
  EXPECT_EQ(lines.find("fb="), std::string::npos);
  std::vector<std::string> split;
  // Each saved line must end with CR LF: the loop cuts at the marks and moves 2 characters past
  // them, so text after the last mark would not be collected.
  for (size_t start = 0, end; (end = lines.find("\r\n", start)) != std::string::npos; start = end + 2)
    split.push_back(lines.substr(start, end - start));
  ASSERT_EQ(split.size(), 2u);

  CookieJar loaded;
  ASSERT_TRUE(loaded.AddServerCookies(split, from));
  std::vector<Cookie> before = jar.Cookies(), after = loaded.Cookies();
  ASSERT_EQ(after.size(), 2u);
  // The pairs are compared by position, so loading must also keep the order of the cookies.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].value, before[i].value);
    EXPECT_EQ(after[i].path, before[i].path);
    EXPECT_EQ(after[i].expires, before[i].expires);
    EXPECT_EQ(after[i].secure, before[i].secure);
    EXPECT_EQ(after[i].http_only, before[i].http_only);
  }
  // Finally the two jars are compared by what they would send, which also covers domain and path
  // matching after loading.
  EXPECT_EQ(loaded.CookieHeader("https://www.subito.it/annunci/1"), jar.CookieHeader("https://www.subito.it/annunci/1"));
}

TEST(CookieJarTest, RemoveByDomainAndClear) {
  CookieJar jar;
  jar.AddServerCookie("a=1; domain=.aaannunci.it", "https://www.aaannunci.it/");
  jar.AddServerCookie("b=2; domain=.subito.it", "https://www.subito.it/");
  // Matches any part of the domain, so the bare word without the ending is enough to remove the
  // cookie.
  jar.RemoveDomainContaining("aaannunci");
  ASSERT_EQ(jar.Cookies().size(), 1u);
  EXPECT_EQ(jar.Cookies()[0].name, "b");
  jar.Clear();
  EXPECT_TRUE(jar.Cookies().empty());
}

TEST(CookieJarTest, AnUnreadableLineEmptiesTheJar) {
  CookieJar jar;
  const std::string from = "https://www.subito.it/";
  jar.AddServerCookie("kept=0", from);
  // One unreadable line spoils the whole load: the good line before it and the cookie that was
  // already in the jar are dropped as well.
  EXPECT_FALSE(jar.AddServerCookies({"a=1", "rotta", "b=2"}, from));
  EXPECT_TRUE(jar.Cookies().empty());
}

}  // namespace

// A packed answer is capped once unpacked: a small gzip bomb fails cleanly instead of filling memory.
TEST(HttpClientCapTest, AnswersPastTheCapFailUnpackedSizeIncluded) {
  FakeHttpServer server;
  // Unpacks to 48 MB, so a limit that looked only at the bytes received would let it pass.
  const std::string bomb = GzipZeros(48u << 20);  // about 48 KB on the wire
  server.server().Get("/bomb", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(bomb, "application/json");
  });
  server.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(3u << 20, 'x'), "text/plain");
  });
  server.server().Get("/small", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(GzipZeros(1000), "text/plain");
  });
  server.Start();
  // Measured after the packed data has been built, so the final difference reflects the requests
  // and not the preparation.
  const long before = ResidentMegabytes();

  HttpClient client;
  // No limit has been set on this client, so the first request runs under the default one.
  EXPECT_EQ(client.MaxAnswerBytes(), platform::kDefaultMaxAnswerBytes);
  HttpResponse bombed = client.Get(server.base_url() + "/bomb");
  EXPECT_FALSE(bombed.Ok());
  EXPECT_EQ(bombed.status, 0);
  // An answer over the limit is dropped whole; no partial body is left that a caller could mistake
  // for a complete one.
  EXPECT_TRUE(bombed.body.empty());
  EXPECT_NE(bombed.error.find("troppo grande"), std::string::npos) << bombed.error;

  // The same client is used again, which shows that a small packed answer still unpacks and that
  // the failure before it left nothing behind.
  HttpResponse small = client.Get(server.base_url() + "/small");
  EXPECT_TRUE(small.Ok()) << small.error;
  EXPECT_EQ(small.body, std::string(1000, '\0'));

  // With a limit of 1 MB the unpacked 3 MB answer fails too, and with the larger limit the same
  // address returns all 3145728 bytes.
  client.SetMaxAnswerBytes(1u << 20);
  EXPECT_FALSE(client.Get(server.base_url() + "/big").Ok());
  client.SetMaxAnswerBytes(platform::kLargeMaxAnswerBytes);
  EXPECT_EQ(client.Get(server.base_url() + "/big").body.size(), 3u << 20);
  EXPECT_LT(ResidentMegabytes() - before, 100);
}

TEST_F(HttpClientTest, ProgressHandlerSeesTheBytesAndCanDropTheRequest) {
  // The counts of a whole upload reach the handler.
  HttpClient client;
  const std::string body(300000, 'a');
  std::int64_t last_sent = 0, last_total = 0;
  // The handler may be called many times, so only the latest counts are kept. Returning true lets
  // the transfer go on.
  client.SetProgressHandler([&](std::int64_t sent, std::int64_t send_total, std::int64_t, std::int64_t) {
    last_sent = sent;
    last_total = send_total;
    return true;
  });
  HttpResponse ok = client.Post(Url("/echo"), body, "text/plain");
  ASSERT_TRUE(ok.Ok()) << ok.error;
  EXPECT_EQ(last_total, static_cast<std::int64_t>(body.size()));
  // The last report must equal the full 300000 bytes, so the final call may not stop short of the
  // end.
  EXPECT_EQ(last_sent, last_total);

  // Answering false while the server is silent ends the request at once as a failure.
  std::atomic<bool> stop{false};
  // The flag is set by another thread while the request is running, hence the atomic.
  client.SetProgressHandler([&](std::int64_t, std::int64_t, std::int64_t, std::int64_t) { return !stop.load(); });
  client.SetReadTimeout(std::chrono::milliseconds(0));
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  // The request blocks here until the flag turns true after about 200 ms, well before the gate
  // would open by itself at 3 seconds.
  HttpResponse dropped = client.Get(Url("/slow"));
  // Joined before the checks, so the thread is finished while the flag it writes to still exists.
  stopper.join();
  EXPECT_FALSE(dropped.Ok());
  // This exact text tells an interruption by the handler apart from a timeout or a lost
  // connection.
  EXPECT_EQ(dropped.error, "Richiesta interrotta");
  EXPECT_TRUE(dropped.body.empty());
  gate.Release();
}
