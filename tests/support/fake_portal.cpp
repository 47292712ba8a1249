/*
 * Runs an HTTP server that stores a copy of each request and picks the answer from scripts keyed
 * by method and path. Requests enter Handle() on server threads, which builds the record, takes an
 * answer from Next(), stores the record and only then waits or replies. Test code meanwhile sets
 * scripts and reads copies of the records, so mutex_ guards the scripts, the default, the records
 * and the stop flag. ScopedEndpoint is separate: it redirects an endpoint through an environment
 * variable and restores it.
 */
#include "support/fake_portal.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <thread>

namespace {

std::string Lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 would give where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string First(const std::multimap<std::string, std::string>& fields, const std::string& name) {
  auto it = fields.find(name);
  return it == fields.end() ? std::string() : it->second;
}

void ParseQueryText(const std::string& text, std::multimap<std::string, std::string>& out) {
  httplib::Params params;
  httplib::detail::parse_query_text(text, params);
  for (const auto& [key, value] : params) out.emplace(key, value);
}

}  // namespace

FakeAnswer FakeAnswer::Delayed(int status, std::string body, int delay_ms) {
  FakeAnswer answer;
  answer.Status = status;
  answer.Body = std::move(body);
  answer.DelayMs = delay_ms;
  return answer;
}

FakeAnswer FakeAnswer::Dropped() {
  FakeAnswer answer;
  answer.Drop = true;
  return answer;
}

FakeAnswer FakeAnswer::Json(std::string body, int status) {
  FakeAnswer answer;
  answer.Status = status;
  answer.Body = std::move(body);
  answer.ContentType = "application/json";
  return answer;
}

std::string FakeRequest::Query(const std::string& name) const { return First(QueryFields, name); }
std::string FakeRequest::Form(const std::string& name) const { return First(FormFields, name); }
bool FakeRequest::HasForm(const std::string& name) const { return FormFields.count(name) > 0; }

// Scans all headers because the map keeps names as sent and orders them with letter case, so a
// direct find("cookie") would miss "Cookie".
std::string FakeRequest::Header(const std::string& name) const {
  const std::string wanted = Lower(name);
  for (const auto& [key, value] : Headers)
    if (Lower(key) == wanted) return value;
  return {};
}

FakeFilePart FakeRequest::File(const std::string& name) const {
  for (const auto& part : Parts)
    if (part.name == name) return part;
  return {};
}

FakePortal::FakePortal() {
  default_.Status = 404;
  default_.Body = "not found";
  default_.ContentType = "text/plain";
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
  auto& s = server_.server();
  // An idle kept-alive connection is given up after one second, so it does not occupy a server
  // thread for longer.
  s.set_keep_alive_timeout(1);
  s.Get(".*", handler);
  s.Post(".*", handler);
  s.Put(".*", handler);
  s.Patch(".*", handler);
  s.Delete(".*", handler);
  s.Options(".*", handler);
  // Comes last: requests can arrive from here on, and by now the default answer and the routes are
  // in place.
  server_.Start();
}

// Only wakes the delayed handlers; the server itself is stopped by server_'s own destructor.
// server_ is the last member declared and so the first destroyed, which joins its thread while the
// mutex, scripts and records that handlers use still exist. Keep it last.
FakePortal::~FakePortal() {
  {
    // The flag changes under the mutex so that a handler between checking it and going to sleep
    // cannot miss the notification.
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  stopping_.notify_all();
}

void FakePortal::Answer(const std::string& method, const std::string& path, FakeAnswer answer) {
  AnswerSequence(method, path, {std::move(answer)});
}

void FakePortal::AnswerSequence(const std::string& method, const std::string& path, std::vector<FakeAnswer> answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces any earlier script for the same method and path and starts again from its first
  // answer.
  scripts_[{method, path}] = Script{std::move(answers), 0};
}

void FakePortal::SetDefault(FakeAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  default_ = std::move(answer);
}

void FakePortal::ServePage(const std::string& path, const std::string& html) {
  FakeAnswer page;
  page.Body = html;
  Answer("GET", path, std::move(page));
}

// Looks for the full target first, then for the path alone. With scripts for "/list?page=2" and
// "/list", a request for "/list?page=3" falls through to the second. Returns a copy, since the
// script may be replaced as soon as the lock is released.
FakeAnswer FakePortal::Next(const std::string& method, const std::string& path, const std::string& target) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = scripts_.find({method, target});
  if (it == scripts_.end()) it = scripts_.find({method, path});
  if (it == scripts_.end() || it->second.answers.empty()) return default_;
  Script& script = it->second;
  // The index stops at the last answer. With two answers, next goes 0, 1, 2 and the indexes used
  // are 0, 1, 1, so the second repeats. An empty list has already returned above, so size() - 1
  // cannot wrap.
  const FakeAnswer& answer = script.answers[std::min(script.next, script.answers.size() - 1)];
  if (script.next < script.answers.size()) ++script.next;
  return answer;
}

void FakePortal::Handle(const httplib::Request& req, httplib::Response& res) {
  FakeRequest record;
  record.Method = req.method;
  record.Path = req.path;
  record.Target = req.target;
  const size_t question = req.target.find('?');
  // For "/list?page=2" the question mark is at 5, and the text parsed is "page=2".
  if (question != std::string::npos) ParseQueryText(req.target.substr(question + 1), record.QueryFields);
  for (const auto& [key, value] : req.headers) record.Headers.emplace(key, value);
  record.Body = req.body;
  const std::string type = Lower(req.get_header_value("Content-Type"));
  // A prefix test, so a type followed by "; charset=utf-8" still counts as a form.
  if (type.rfind("application/x-www-form-urlencoded", 0) == 0) ParseQueryText(req.body, record.FormFields);
  for (const auto& [name, part] : req.files) {
    record.Parts.push_back({part.name, part.filename, part.content_type, part.content});
    // A part without a file name is treated as a text field and can be read through Form() too; an
    // uploaded file is reached only through File().
    if (part.filename.empty()) record.FormFields.emplace(part.name, part.content);
  }
  // Next() locks mutex_ itself, and std::mutex is not recursive, so this call must stay outside
  // the locked blocks.
  const FakeAnswer answer = Next(req.method, req.path, req.target);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before the delay, so WaitForRequests() can see a request whose answer is still
    // pending.
    requests_.push_back(std::move(record));
  }
  if (answer.DelayMs > 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait releases the mutex while sleeping, so other requests are still served. The
    // predicate ignores spurious wakeups and ends the delay at once if the portal is already
    // stopping.
    stopping_.wait_for(lock, std::chrono::milliseconds(answer.DelayMs), [this] { return stopped_; });
  }
  res.status = answer.Status;
  for (const auto& [key, value] : answer.Headers) res.set_header(key.c_str(), value);
  // The extra 64 keeps the announced length above zero for an empty body: FakeAnswer::Dropped()
  // promises 64 bytes and delivers none.
  if (answer.Drop) {
    // Promises a body and ends the connection before any of it.
    res.set_content_provider(
        answer.Body.size() + 64, answer.ContentType.c_str(),
        [](size_t, size_t, httplib::DataSink&) { return false; });
    return;
  }
  res.set_content(answer.Body, answer.ContentType.c_str());
}

std::vector<FakeRequest> FakePortal::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<FakeRequest> FakePortal::RequestsTo(const std::string& method, const std::string& path) const {
  std::vector<FakeRequest> out;
  // Requests() returns a copy that lives for the whole loop, so moving out of it leaves the stored
  // records intact.
  for (auto& request : Requests())
    if (request.Method == method && request.Path == path) out.push_back(std::move(request));
  return out;
}

size_t FakePortal::Count(const std::string& method, const std::string& path) const {
  return RequestsTo(method, path).size();
}

void FakePortal::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

bool FakePortal::WaitForRequests(size_t n, int timeout_ms) const {
  // An empty method makes the other overload count requests of every method and path.
  return WaitForRequests({}, {}, n, timeout_ms);
}

bool FakePortal::WaitForRequests(const std::string& method, const std::string& path, size_t n,
                                 int timeout_ms) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const size_t count = method.empty() ? Requests().size() : Count(method, path);
    // The count is checked before the deadline, so even a timeout of 0 succeeds when enough
    // requests are already there.
    if (count >= n) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    // The code under test may send its requests from this thread's event loop; without pumping,
    // they would never leave while this loop waits.
    if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string FakePortal::Url(const std::string& path) const { return server_.base_url() + path; }

ScopedEndpoint::ScopedEndpoint(Endpoint endpoint, const std::string& url) : variable_(EndpointVariable(endpoint)) {
  // The old value is copied into a string because setenv may invalidate the pointer from getenv.
  // had_value_ tells a variable set to "" from one not set at all, which the destructor must
  // unset.
  if (const char* old = std::getenv(variable_.c_str())) {
    had_value_ = true;
    old_value_ = old;
  }
  setenv(variable_.c_str(), url.c_str(), 1);
}

ScopedEndpoint::~ScopedEndpoint() {
  if (had_value_)
    setenv(variable_.c_str(), old_value_.c_str(), 1);
  else
    unsetenv(variable_.c_str());
}
