/*
 * Drives the HTTP helpers against a small server on this machine and checks both sides of an
 * exchange: what the server received and what the caller got back. The fixture registers the
 * routes; their handlers run on server threads, and some store the request in a shared record
 * under its mutex. A gate holds one route back so that time limits can be tested. The default user
 * agent and the maximum wait of IcsHttpGet outlive a test, so TearDown sets them back. The last
 * tests need no server: they check how the upload address is built and which URLs
 * IsHttpsOrLoopbackUrl accepts.
 */
#include "core/http_helper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "platform/http_client.h"
#include "support/fake_http_server.h"

namespace {

// An address on 127.0.0.1 where nothing listens: the connection is refused.
std::string RefusedUrl() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port in the zeroed address is 0, so the kernel picks a free one, and getsockname reads
  // back which. The socket never listens and is then closed, so a connection to that port finds no
  // listener.
  bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// Holds the latest request: each echo call overwrites the texts, while count adds up over the
// whole test. Handlers write it on a server thread, so they hold the mutex while they do.
struct Seen {
  std::mutex mutex;
  std::string method, body, content_type, user_agent, cache_control, custom, authorization, accept;
  int count = 0;
};

// Once released, the gate stays open, so a handler that arrives after Release passes at once. The
// 3-second limit lets the server thread go even if a test ends early without calling Release.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(3), [this] { return open; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    cv.notify_all();
  }
};

class HttpHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_user_agent = platform::DefaultUserAgent();
    platform::SetDefaultUserAgent("Mozilla/5.0 (prova)");
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(seen.mutex);
      seen.method = req.method;
      seen.body = req.body;
      seen.content_type = req.get_header_value("Content-Type");
      seen.user_agent = req.get_header_value("User-Agent");
      seen.cache_control = req.get_header_value("Cache-Control");
      seen.custom = req.get_header_value("X-Custom");
      seen.authorization = req.get_header_value("Authorization");
      seen.accept = req.get_header_value("Accept");
      ++seen.count;
      res.set_content("answer:" + req.body, "text/plain");
    };
    auto& s = server.server();
    s.Get("/echo", echo);
    s.Post("/echo", echo);
    s.Put("/echo", echo);
    s.Delete("/echo", echo);
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html><body>Pagina non trovata</body></html>", "text/html");
    });
    s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      gate.Wait();
      res.set_content("late", "text/plain");
    });
    s.Post("/image", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(seen.mutex);
      // A multimap keeps parts that share a name, so a duplicated part would show up in the count
      // instead of being dropped.
      for (const auto& [name, part] : req.files) image_parts.emplace(name, part);
      seen.content_type = req.get_header_value("Content-Type");
      seen.authorization = req.get_header_value("Authorization");
      seen.accept = req.get_header_value("Accept");
      res.status = 201;
      res.set_content("{\"imageUrl\":\"https://i.example/1.jpg\"}", "application/json");
    });
    server.Start();
  }

  void TearDown() override {
    // Opened first so that a handler still waiting in /slow can finish before the server is
    // destroyed.
    gate.Release();
    platform::SetDefaultUserAgent(saved_user_agent);
    SetIcsHttpGetMaxWait(std::chrono::milliseconds(30000));
  }

  std::string Url(const std::string& path) const { return server.base_url() + path; }

  std::string saved_user_agent;
  Seen seen;
  Gate gate;
  std::multimap<std::string, httplib::MultipartFormData> image_parts;
  // Declared last and so destroyed first, while the record, the gate and the part list that its
  // handlers use still exist.
  FakeHttpServer server;
};

TEST_F(HttpHelperTest, MethodsBuildTheirBodies) {
  struct Case {
    std::string method;
    std::vector<std::string> body_lines;
    std::string sent_method, sent_body, content_type;
  };
  // A form POST drops blank lines and joins the rest with an ampersand; the JSON methods send just
  // the first line; GET and DELETE send no body. Method names are accepted in upper, lower or
  // mixed case.
  const std::vector<Case> cases = {
      {"POST", {"email=a@b.it", "", "  ", "cellulare=333"}, "POST", "email=a@b.it&cellulare=333",
       "application/x-www-form-urlencoded"},
      {"POST", {}, "POST", "", "application/x-www-form-urlencoded"},
      {"POSTJSON", {"{\"title\":\"Città\"}", "{\"second\":1}"}, "POST", "{\"title\":\"Città\"}",
       "application/json; charset=utf-8"},
      {"PUT", {"{\"sku\":\"A1\"}", "ignored"}, "PUT", "{\"sku\":\"A1\"}", "application/json; charset=utf-8"},
      {"get", {"ignored"}, "GET", "", ""},
      {"Delete", {"ignored"}, "DELETE", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    std::string body;
    int status = -1;
    // The header line is split at its first colon, so later colons stay in the value.
    IcsHttpRequest(Url("/echo"), c.method, {"X-Custom: valore: con due punti"}, 10, c.body_lines, body, status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "answer:" + c.sent_body);
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.method, c.sent_method);
    EXPECT_EQ(seen.body, c.sent_body);
    EXPECT_EQ(seen.content_type, c.content_type);
    EXPECT_EQ(seen.custom, "valore: con due punti");
    EXPECT_EQ(seen.user_agent, "Mozilla/5.0 (prova)");
    EXPECT_EQ(seen.cache_control, "no-cache");
  }
}

TEST_F(HttpHelperTest, ContentTypeOfTheHeaderLinesWins) {
  std::string body;
  int status = 0;
  IcsHttpRequest(Url("/echo"), "POST", {"Content-Type: text/plain", "Accept: application/json"}, 10, {"x=1"}, body,
                 status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(seen.content_type, "text/plain");
  EXPECT_EQ(seen.accept, "application/json");
}

TEST_F(HttpHelperTest, UnknownMethodSendsNothing) {
  // The old values show that the call resets both outputs even though it sends nothing.
  std::string body = "old";
  int status = 7;
  IcsHttpRequest(Url("/echo"), "PATCHX", {}, 10, {"a=1"}, body, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(body, "");
  EXPECT_EQ(seen.count, 0);
}

TEST_F(HttpHelperTest, ErrorAnswerKeepsItsPage) {
  std::string body;
  int status = 0;
  IcsHttpRequest(Url("/missing"), "GET", {}, 10, {}, body, status);
  EXPECT_EQ(status, 404);
  EXPECT_EQ(body, "<html><body>Pagina non trovata</body></html>");
}

TEST_F(HttpHelperTest, FailuresGiveStatusZeroAndAnErrorObject) {
  for (const std::string& url : {RefusedUrl() + "/echo", Url("/slow")}) {
    SCOPED_TRACE(url);
    std::string body;
    int status = -1;
    // The limit of 1 must run out before the 3 seconds after which the gate lets /slow answer by
    // itself, or the second URL would give 200.
    IcsHttpRequest(url, "GET", {}, 1, {}, body, status);
    EXPECT_EQ(status, 0);
    // With exceptions turned off, broken JSON gives a discarded value, which fails the is_object
    // check below instead of throwing.
    nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << body;
    ASSERT_EQ(parsed.size(), 1u);
    ASSERT_TRUE(parsed["error"].is_string());
    EXPECT_FALSE(parsed["error"].get<std::string>().empty());
  }
  gate.Release();
}

TEST_F(HttpHelperTest, IcsHttpGetReturnsTheBodyOfAnyStatus) {
  EXPECT_EQ(IcsHttpGet(Url("/echo"), "", 20), "answer:");
  // The body alone cannot tell this page from a wanted file, and a refused connection gives just
  // an empty string. IcsHttpGetAnswer adds the status and an error text for that purpose.
  EXPECT_EQ(IcsHttpGet(Url("/missing"), "", 20), "<html><body>Pagina non trovata</body></html>");
  EXPECT_EQ(IcsHttpGet(RefusedUrl() + "/x", "", 20), "");
}

TEST_F(HttpHelperTest, IcsHttpGetAnswerTellsAnErrorStatusFromAFile) {
  const IcsGetAnswer found = IcsHttpGetAnswer(Url("/echo"), 20);
  EXPECT_TRUE(found.Success());
  EXPECT_EQ(found.status, 200);
  const IcsGetAnswer missing = IcsHttpGetAnswer(Url("/missing"), 20);
  EXPECT_FALSE(missing.Success());
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "<html><body>Pagina non trovata</body></html>");
  const IcsGetAnswer refused = IcsHttpGetAnswer(RefusedUrl() + "/x", 20);
  EXPECT_FALSE(refused.Success());
  EXPECT_FALSE(refused.error.empty());
}

TEST_F(HttpHelperTest, IcsHttpGetGivesUpAtTheMaximumWait) {
  // The 200 ms cap must win over the larger limit passed in the call, so the result is empty while
  // the handler is still held.
  SetIcsHttpGetMaxWait(std::chrono::milliseconds(200));
  EXPECT_EQ(IcsHttpGet(Url("/slow"), "", 60), "");
  gate.Release();
}

TEST_F(HttpHelperTest, EbayUploadSendsTheImagePart) {
  // The sample holds zero bytes and a line break followed by two hyphens, which looks like the
  // start of a boundary line. The length of 18 is passed because the string would otherwise stop
  // at the first zero.
  const std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\r\n--x\xFF\xD9", 18);
  std::string body;
  int status = 0;
  EbayUploadImageTo(Url("/image"), "tok123", jpeg, "image1.jpg", body, status);
  EXPECT_EQ(status, 201);
  EXPECT_EQ(body, "{\"imageUrl\":\"https://i.example/1.jpg\"}");

  // The /image handler fills image_parts under the same mutex, so this lock covers the part checks
  // below too.
  std::lock_guard<std::mutex> lock(seen.mutex);
  EXPECT_EQ(seen.authorization, "Bearer tok123");
  EXPECT_EQ(seen.accept, "application/json");
  const std::string prefix = "multipart/form-data; boundary=----BrivolampexEbayBoundary";
  ASSERT_EQ(seen.content_type.rfind(prefix, 0), 0u) << seen.content_type;
  const std::string boundary = seen.content_type.substr(std::string("multipart/form-data; boundary=").size());
  const std::string number = boundary.substr(std::string("----BrivolampexEbayBoundary").size());
  ASSERT_FALSE(number.empty());
  EXPECT_LT(std::stoi(number), 999999);
  // One part, its bytes intact: any fault in the framing would change them.
  ASSERT_EQ(image_parts.size(), 1u);
  const httplib::MultipartFormData& part = image_parts.begin()->second;
  EXPECT_EQ(part.name, "image");
  EXPECT_EQ(part.filename, "image1.jpg");
  EXPECT_EQ(part.content_type, "image/jpeg");
  EXPECT_EQ(part.content, jpeg);
}

TEST_F(HttpHelperTest, EbayUploadFailureGivesTheErrorObject) {
  std::string body;
  int status = -1;
  EbayUploadImageTo(RefusedUrl() + "/image", "tok", "jpeg", "image1.jpg", body, status);
  EXPECT_EQ(status, 0);
  nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  ASSERT_TRUE(parsed.is_object()) << body;
  EXPECT_TRUE(parsed.contains("error"));
}

TEST(EbayUploadImageUrlTest, EnvironmentChoosesTheHost) {
  // The environment text goes in right after "apim" and brings its own dot, so an empty one gives
  // the plain host.
  EXPECT_EQ(EbayUploadImageUrl(""), "https://apim.ebay.com/commerce/media/v1_beta/image/create_image_from_file");
  EXPECT_EQ(EbayUploadImageUrl(".sandbox"),
            "https://apim.sandbox.ebay.com/commerce/media/v1_beta/image/create_image_from_file");
}

}  // namespace

namespace {

TEST(HttpsOrLoopbackUrl, OnlyHttpsOrThisPcGetsASecret) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"https://www.miosito.it/api.php", true},
      {"HTTPS://miosito.it", true},
      {"HtTp://127.0.0.1/x", true},
      {"http://127.0.0.1:8080/x.php", true},
      {"http://127.0.0.1", true},
      {"http://127.8.9.10:99/x", true},
      {"http://localhost:4242/x", true},
      {"http://LOCALHOST/x", true},
      {"http://[::1]:8080/x", true},
      {"http://2130706433/x", true},   // 127.0.0.1 in decimal
      {"http://0177.0.0.1/x", true},   // in octal
      {"http://0x7f.1/x", true},       // hexadecimal, short
      {"http://127.0.0.1#@evil.example/", true},
      {"http://127.0.0.1/?next=http://evil.example/", true},
      // user information in every shape
      {"http://127.0.0.1:80@127.0.0.2:18773/x", false},
      {"http://127.0.0.1:80@evil.example/x", false},
      {"http://127.0.0.1@evil.example/x", false},
      {"http://user:pw@127.0.0.1/x", false},
      {"https://user:pw@miosito.it/x", false},
      {"http://evil.example@127.0.0.1/x", false},
      {"http://127.0.0.1%40evil.example/x", false},
      // backslashes, blanks, escapes
      {"http://127.0.0.1\\@evil.example/x", false},
      {"http://evil.example\\127.0.0.1/x", false},
      {"http://127.0.0.1 @evil.example/", false},
      {" https://miosito.it", false},
      {"http://%31%32%37.0.0.1/x", false},
      {"http://127.0.0.1\t/x", false},
      // other hosts and schemes
      {"http://www.miosito.it/api.php", false},
      {"http://localhost.evil.example/x", false},
      {"http://127.0.0.1.evil.example/x", false},
      {"http://127.0.0.1.nip.io/x", false},
      {"http://3232235777/x", false},  // 192.168.1.1
      {"http://0/x", false},
      {"http://[::2]/x", false},
      {"http://[::ffff:7f00:1]/x", false},
      {"http://[fe80::1%25lo]/x", false},
      {"ftp://127.0.0.1/x", false},
      {"file:///etc/passwd", false},
      {"http:/127.0.0.1/x", false},
      {"http:127.0.0.1/x", false},
      {"//127.0.0.1/x", false},
      {"127.0.0.1/x", false},
      {"https://", false},
      {"http://", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsHttpsOrLoopbackUrl(c.url), c.allowed) << c.url;
}

}  // namespace
