/*
 * Runs the portal code against a local HTTP server and in-memory settings of the test's choosing.
 * FakeSite stores each post, then answers from a queue kept per action or, when that is empty,
 * with a built-in reply; a mutex guards this state because the server's handlers run on other
 * threads. SitoWebFixture points the settings at that server and hooks a plain tree widget into
 * the main window's services. Tests call AddAd first, then Publish, which pumps until the queue
 * and the publishers are empty, and afterwards compare the recorded requests with the database and
 * the list.
 */
#pragma once
// A fake own web site on 127.0.0.1 recording every form post and answering from a script,
// and a fixture with a real database, the options dialog and a main list.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeWidget>

#include <chrono>
#include <optional>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "core/database.h"
#include "core/settings_store.h"
#include "core/log.h"
#include "core/lookups.h"
#include "platform/ui_thread.h"
#include "portals/api/sitoweb_commands.h"
#include "portals/api/sitoweb_protocol.h"
#include "publishing/engine_timing.h"
#include "publishing/form_standby.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"
#include "support/fake_http_server.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace sitoweb_test {

using Fields = std::vector<std::pair<std::string, std::string>>;

// A plus becomes a space and %XX one byte, so "a%2Bb+c" gives "a+b c". A percent sign without two
// characters after it is copied as it is. When what follows is not hexadecimal, std::stoi throws.
inline std::string DecodeForm(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The fields of an urlencoded body, in order.
inline Fields ParseForm(const std::string& body) {
  Fields fields;
  size_t start = 0;
  // The bound includes body.size(), so a trailing separator yields one more, empty field: "a=1&"
  // gives two. An empty body gives none.
  while (start <= body.size() && !body.empty()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(start, end - start);
    const size_t eq = pair.find('=');
    // Splitting comes before decoding, so an encoded & or = inside a value cannot break it. Only
    // the first = separates, and a pair without one gets an empty value.
    fields.emplace_back(DecodeForm(pair.substr(0, eq)), eq == std::string::npos ? "" : DecodeForm(pair.substr(eq + 1)));
    start = end + 1;
  }
  return fields;
}

// Returns the first field of that name. A missing field and an empty one both give an empty
// string; compare Names() where the difference matters.
inline std::string FieldOf(const Fields& fields, const std::string& name) {
  for (const auto& [n, v] : fields)
    if (n == name) return v;
  return {};
}

inline std::vector<std::string> Names(const Fields& fields) {
  std::vector<std::string> names;
  for (const auto& field : fields) names.push_back(field.first);
  return names;
}

// The defaults and the implicit constructor let tests write replies as braces: {} is an empty 200
// answer, {500, "busy"} an error, and a third number delays the answer.
struct Reply {
  Reply(int status_ = 200, std::string body_ = {}, int delay_ms_ = 0, std::string location_ = {})
      : status(status_), body(std::move(body_)), delay_ms(delay_ms_), location(std::move(location_)) {}
  // Headers promising a body, then the connection closes.
  static Reply Dropped() {
    Reply reply;
    reply.drop = true;
    return reply;
  }
  int status;
  std::string body;
  int delay_ms;
  std::string location;
  bool drop = false;
};

// raw keeps the body as it was received, so a test can check the encoding that ParseForm has
// undone in fields.
struct Recorded {
  std::string action;
  std::string raw;
  Fields fields;
};

class FakeSite {
 public:
  FakeSite() {
    server_.server().Post("/script.php", [this](const httplib::Request& req, httplib::Response& res) {
      Recorded r{"", req.body, ParseForm(req.body)};
      r.action = FieldOf(r.fields, "action");
      Reply reply;
      {
        // The lock ends before the delay below; otherwise a slow reply would also block Requests()
        // and Script() in the test. The request is stored before the reply is chosen, so requests
        // that time out or are dropped are counted as well.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(r);
        auto& queue = script_[r.action];
        if (!queue.empty()) {
          reply = queue.front();
          // With replies A and B, a sticky script answers A, B, B and so on. Without sticky it
          // answers A, B and then falls back to Default().
          if (queue.size() > 1 || !sticky_[r.action]) queue.pop_front();
        } else {
          reply = Default(r.action);
        }
      }
      if (reply.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
      res.status = reply.status;
      if (!reply.location.empty()) res.set_header("Location", reply.location);
      if (reply.drop) {
        res.set_content_provider(64, "text/html", [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
      }
      res.set_content(reply.body, "text/html");
    });
    server_.Start();
  }

  std::string url() const { return server_.base_url() + "/script.php"; }

  // The next answers of an action, in order; the last one stays when sticky.
  void Script(const std::string& action, std::vector<Reply> replies, bool sticky = true) {
    // The new replies replace whatever was left of an earlier script for the same action.
    std::lock_guard<std::mutex> lock(mutex_);
    script_[action] = std::deque<Reply>(replies.begin(), replies.end());
    sticky_[action] = sticky;
  }

  std::vector<Recorded> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returned as a copy made under the lock, so the caller can walk through it while the server
    // records more.
    return requests_;
  }
  std::vector<Recorded> Requests(const std::string& action) const {
    std::vector<Recorded> out;
    for (const Recorded& r : Requests())
      if (r.action == action) out.push_back(r);
    return out;
  }

 private:
  // Called with mutex_ already held, which also guards images_; locking again here would block,
  // since std::mutex is not recursive. Images are numbered img1, img2 and so on, and an unknown
  // action gets a 404.
  Reply Default(const std::string& action) {
    if (action == "newimage") return {200, "img" + std::to_string(++images_)};
    if (action == "newlisting" || action == "updatelisting") return {200, "{\"id\":\"L100\",\"status\":\"ok\"}"};
    if (action == "list") return {200, "{\"listings\":[]}"};
    if (action == "delete") return {200, "{\"result\":\"ok\"}"};
    return {404, "?"};
  }

  FakeHttpServer server_;
  mutable std::mutex mutex_;
  std::vector<Recorded> requests_;
  std::map<std::string, std::deque<Reply>> script_;
  std::map<std::string, bool> sticky_;
  int images_ = 0;
};

// An address on 127.0.0.1 where nothing listens: the connection is refused.
inline std::string ClosedAddress() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one, which getsockname then reads back. The socket is bound
  // but listen is never called, and it is closed before the address is returned.
  addr.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  close(fd);
  return "http://127.0.0.1:" + std::to_string(port) + "/script.php";
}

inline std::string JpegBase64(int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes.toBase64().toStdString();
}

// Checks done() before each 5 ms step and once more at the end, so a change in the last step still
// counts. The limit adds up steps, not real time: 6000 allows 1200 rounds, and a slow done() makes
// the wait longer.
template <class F>
bool PumpUntil(F done, int max_ms = 20000) {
  for (int waited = 0; waited < max_ms && !done(); waited += 5) platform::SleepPumping(5);
  return done();
}

// The characters & = + / % all have a meaning in an urlencoded body, and è takes two bytes, so a
// password sent without encoding would not come back equal from ParseForm.
constexpr const char* kPassword = "s\xC3\xA8gr&t=+/%";  // "sègr&t=+/%"
constexpr int kTimeoutMs = 1000;    // the client's read time-out in tests
constexpr int kSlowReplyMs = 2500;  // a reply slower than that

class SitoWebFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The timings are global, so the resets remove what an earlier test changed before the short
    // values are set.
    ResetTiming();
    Timing().CountdownTickMs = 1;
    Timing().JobPreparationPollMs = 1;
    ResetSitoWebTiming();
    SitoWebTiming().PauseScale = 0;
    SitoWebTiming().PublishReadTimeoutMs = kTimeoutMs;
    SitoWebTiming().ListReadTimeoutMs = kTimeoutMs;
    SitoWebTiming().ConnectTimeoutMs = 1000;
    PublishQueue.clear();
    RunningPublishers.clear();
    UnregisterPortalConnectors();
    RegisterSitoWebConnector();
    JobPreparationDone = true;
    FormStandBy()->SetChosenAction(StandByAction::Nessuna);
    CurrentPortal = "sitoweb";
    ClearLog();

    ClearSettingsStore();
    // Settings have to be written after ClearSettingsStore, which would otherwise wipe them.
    SetUrl(site.url());
    SetSettingText("sitoweb_password", kPassword);
    SetSettingChecked("ReTry", false);
    SetSettingChecked("Sitoweb_cryptalogo", false);
    SetSettingChecked("Sitoweb_autosync", true);
    SetSettingChecked("Fotoname", false);
    // ConnectorEntryAnswersForTheSite expects this number back from the connector's Limit().
    SetSettingText("NewMaxMultiplo", "2");

    lista.setObjectName("Lista");
    lista.setColumnCount(10);
    MainWindowService() = MainWindowServices{};
    MainWindowService().Lista = [this] { return &lista; };
    // The row number alone is not enough: the text is written only if the row still shows the
    // given ad, and false tells the caller that it does not.
    MainWindowService().SetRowText = [this](int row, const std::string& ad_id, int column, const std::string& text) {
      if (row < 0 || row >= lista.topLevelItemCount()) return false;
      QTreeWidgetItem* item = lista.topLevelItem(row);
      if (item->text(kListAdIdColumn).toStdString() != ad_id) return false;
      item->setText(column, QString::fromStdString(text));
      return true;
    };
    MainWindowService().ReloadList = [this] { ++reloads; };
    MainWindowService().CaricaLista = [this](const ListReload&) { ++reloads; };
    OptionsService() = OptionsServices{};
    OptionsService().ShowPage = [this](OptionsPage page) { options_page = page; };
  }

  static void SetUrl(const std::string& url) { SetSettingText("Sitoweb_url", url); }

  void TearDown() override {
    // Running publishers may still use the site, the list and the databases, which are destroyed
    // after TearDown, so their end is awaited before anything is cleared.
    PumpUntil([] { return RunningPublishers.empty(); });
    PublishQueue.clear();
    RunningPublishers.clear();
    UnregisterPortalConnectors();
    // The hooks captured this fixture; replacing them keeps later code from calling into a
    // destroyed object.
    MainWindowService() = MainWindowServices{};
    OptionsService() = OptionsServices{};
    ClearSettingsStore();
    ResetSitoWebTiming();
    ResetTiming();
  }

  // An ad with its status row and, optionally, photos; a row in the main list.
  void AddAd(const std::string& id, const std::string& title, const std::string& type,
             const std::string& status = "Pronto per la pubblicazione", const std::string& adid = "",
             int photos = 0, const std::string& locked = "0") {
    Database->Execute(
        "INSERT INTO table_annunci (id, titolo, testo, type, prezzo, rif, locked, datavendita) VALUES (?, ?, ?, ?, ?, ?, ?, '')",
        {id, title, "Riga uno\r\nRiga due", type, "1500", "R-" + id, locked});
    // An ad with a listing id is stored as online, with a publication date and page 1; without one
    // both stay empty.
    Database->Execute(
        "INSERT INTO table_sitoweb_annunci (idannuncio, status, categoria, adid, datapubblicazione, pagina, visite) "
        "VALUES (?, ?, '', ?, ?, ?, '')",
        {id, status, adid, adid.empty() ? "" : "2024-01-01 10:00:00", adid.empty() ? "" : "1"});
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    for (int i = 1; i <= photos; ++i) {
      // The colour repeats after four photos but the width grows by one, so photo 1 is red and 301
      // wide, photo 5 red and 305 wide. The encoded text is kept in photo_data to compare with
      // what the site receives.
      const std::string data = JpegBase64(300 + i, 200, colours[(i - 1) % 4]);
      photo_data[id].push_back(data);
      Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, ?, '')",
                        {id, data, i});
    }
    auto* row = new QTreeWidgetItem(&lista);
    // Column 0 holds the title, 4 the status and 9 the ad id; RowOf and ListStatus read the same
    // numbers. The list owns the row.
    row->setText(0, QString::fromStdString(title));
    row->setText(4, QString::fromStdString(status));
    row->setText(9, QString::fromStdString(id));
    row->setCheckState(0, Qt::Unchecked);
  }

  // Gives -1 for an ad that is not in the list. ListStatus uses the result directly, so it needs
  // an ad that AddAd has put there.
  int RowOf(const std::string& id) const {
    for (int i = 0; i < lista.topLevelItemCount(); ++i)
      if (lista.topLevelItem(i)->text(9).toStdString() == id) return i;
    return -1;
  }
  std::string ListStatus(const std::string& id) const {
    return lista.topLevelItem(RowOf(id))->text(4).toStdString();
  }
  TMyItem Item(const std::string& id) const {
    TMyItem item;
    item.Row = RowOf(id);
    item.AdId = id;
    return item;
  }
  // The column name is joined into the statement because SQL parameters can stand for values but
  // not for names; the id is bound.
  std::string Column(const std::string& id, const std::string& column) const {
    return Database->Query("SELECT " + column + " FROM table_sitoweb_annunci WHERE idannuncio = ?", {id}).Scalar();
  }

  // Queues through the connector's enqueue routine and runs the dispatcher until every
  // publication has ended.
  void Publish(const std::vector<std::string>& ids, bool update = false, bool with_photos = true) {
    EnqueueRequest request;
    for (const auto& id : ids) request.Items.push_back(Item(id));
    request.Silent = true;
    request.IsUpdate = update;
    request.WithPhotos = with_photos;
    FindPortalConnector("sitoweb")->EnqueueAds(request);
    // Dispatching is repeated on each round, so jobs that could not start earlier get another
    // chance. If the time runs out, the assertion leaves only this method and the calling test
    // goes on.
    ASSERT_TRUE(PumpUntil([] {
      DispatchPublicationQueue();
      return PublishQueue.empty() && RunningPublishers.empty();
    }, 6000));
  }

  // Searches each log line for the password both as typed and in its urlencoded form, since a
  // logged request body would hold the second.
  bool LogHoldsPassword() const {
    const std::string encoded = platform::UrlEncode(kPassword);
    for (const std::string& line : LogLines())
      if (line.find(kPassword) != std::string::npos || line.find(encoded) != std::string::npos) return true;
    return false;
  }

  FakeSite site;
  TempDataFolder folder;
  TestDatabases databases{folder};
  ScriptedDialogs dialogs;
  std::optional<OptionsPage> options_page;  // the options page shown
  QTreeWidget lista;
  int reloads = 0;
  std::map<std::string, std::vector<std::string>> photo_data;
};

}  // namespace sitoweb_test
