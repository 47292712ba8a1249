/*
 * Drives the window that receives photos from a phone, end to end over loopback HTTP, and checks
 * the answer to the phone, the status label and the database rows. The server's handlers need the
 * user-interface thread, so the client side must never block it: Pumped moves a request to another
 * thread, and RawClient polls in short slices between events. RawClient also sends what a normal
 * client would not, such as unfinished headers or stalled bodies. The relay tests point an
 * environment variable at a fake server and shorten the global RelayPollIntervalMs; both are put
 * back afterwards, as later tests share them.
 */
#include <ZXing/ReadBarcode.h>

#include <QElapsedTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <memory>
#include <thread>

#include "options/form_opzioni.h"
#include "core/settings_values.h"
#include "editor/editor.h"
#include "editor/form_cattura_immagini.h"
#include "editor/form_nuovo_articolo.h"
#include "platform/http_client.h"
#include "support/attack_support.h"
#include "support/crafted_jpeg.h"
#include "support/fake_http_server.h"
#include "support/local_faults.h"
#include "tools_test_support.h"

namespace {
// Runs a request on another thread while the UI thread keeps handling events. Past the
// deadline the test fails and gets an empty answer instead of hanging; fn must own what it
// uses, as its thread may outlive the call.
template <class Fn>
platform::HttpResponse Pumped(Fn fn, int deadline_ms = 60000) {
  // The thread holds its own reference to the promise, so after a time-out it can still store its
  // late result although the caller has returned.
  auto result = std::make_shared<std::promise<platform::HttpResponse>>();
  std::future<platform::HttpResponse> done = result->get_future();
  // The thread is detached because joining it would make the time-out path wait for the very
  // request that hangs.
  std::thread([fn = std::move(fn), result]() mutable {
    // An exception leaving a std::thread ends the whole process. It is stored in the promise
    // instead, and done.get() throws it again in the calling test.
    try {
      result->set_value(fn());
    } catch (...) {
      result->set_exception(std::current_exception());
    }
  }).detach();
  QElapsedTimer timer;
  timer.start();
  while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    if (timer.elapsed() > deadline_ms) {
      // ADD_FAILURE records the failure and goes on. The fatal assertions return without a value,
      // so they cannot be used in a function that returns a response.
      ADD_FAILURE() << "the request did not end within " << deadline_ms << " ms";
      return {};
    }
    QCoreApplication::processEvents();
  }
  return done.get();
}
// A raw TCP client; a source address 127.0.0.x other than 127.0.0.1 stands for another device.
// Every wait keeps the user-interface thread turning, as the server's handlers need it.
class RawClient {
 public:
  explicit RawClient(int port, const char* from = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from, &source.sin_addr);
    // Binding before connecting fixes the address the server sees as the peer. The port stays 0,
    // so the system picks a free one.
    bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
  }
  ~RawClient() { close(fd_); }
  bool Connected() const { return connected_; }

  // False as soon as the server has closed or reset the connection.
  bool Send(std::string_view bytes) {
    QElapsedTimer timer;
    timer.start();
    // The five seconds cover the whole call, not each write. If they run out with bytes left, the
    // result is false too, so false can also mean that the server stopped reading.
    while (!bytes.empty() && timer.elapsed() < 5000) {
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, 5) <= 0) {
        QCoreApplication::processEvents();
        continue;
      }
      // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
      // and end the test process. MSG_DONTWAIT keeps a full buffer from blocking the thread that
      // the handlers need.
      const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return false;
      // A send may take just part of the data, so the rest is tried again. The total runs over all
      // calls on this client; the chunked test uses it to see how far the server let it go.
      bytes.remove_prefix(static_cast<size_t>(n));
      sent_ += static_cast<size_t>(n);
    }
    return bytes.empty();
  }
  size_t Sent() const { return sent_; }

  // What arrives until the server closes (true) or wait_ms passes (false).
  bool ReadUntilClosed(int wait_ms) {
    QElapsedTimer timer;
    timer.start();
    char buffer[4096];
    while (timer.elapsed() <= wait_ms) {
      QCoreApplication::processEvents();
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 5) <= 0) continue;
      const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      // Zero is an orderly close and a negative value here is a reset; both count as closed. Bytes
      // from earlier calls stay in received_, so Status() still works after several short reads.
      if (n <= 0) return true;
      received_.append(buffer, static_cast<size_t>(n));
    }
    return false;
  }
  const std::string& Received() const { return received_; }
  // The status of the answer received; 0 when none.
  int Status() const {
    // In "HTTP/1.1 200 OK" the code starts at index 9 and ends at index 11, hence the 12
    // characters needed. atoi stops at the space after it.
    return received_.rfind("HTTP/1.1 ", 0) == 0 && received_.size() >= 12 ? std::atoi(received_.c_str() + 9) : 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  size_t sent_ = 0;
  std::string received_;
};

// The dashes here belong to the boundary itself. A separator line puts two more in front, so it
// starts with six.
const char* const kBoundary = "----CaptureBoundary42";

// The caller passes extra as whole header lines, each ending in CRLF. The CRLF added last is the
// blank line that ends the headers, so body bytes can follow directly.
std::string PostHead(const std::string& path, const std::string& extra) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" + kBoundary +
         "\r\n" + extra + "\r\n";
}

// Ends with the blank line after the part's headers. The picture bytes and the next or closing
// boundary are left to the caller, which lets a test stop in the middle of a part.
std::string PartHead(const std::string& file_name) {
  return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"files[]\"; filename=\"" + file_name +
         "\"\r\nContent-Type: image/jpeg\r\n\r\n";
}

// The size is in hexadecimal: 100 bytes give "64", and a block of 65536 gives "10000". Data must
// not be empty, as a chunk of size 0 ends the body.
std::string Chunk(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + std::string(data) + "\r\n";
}
}  // namespace

class PhoneCaptureTest : public ToolsTest {
 protected:
  PhoneCaptureTest() {
    // Port 0 makes the system choose a free port, so tests read the real one from Server().Port()
    // after the start.
    window.ListenHost = "127.0.0.1";
    window.ListenPort = 0;
  }
  ~PhoneCaptureTest() override {
    // The server is stopped before the editors are deleted, because an upload opened for an editor
    // works on that editor's photo slots.
    window.BtDisattivaClick();
    for (TForm_NuovoArticolo* e : std::vector<TForm_NuovoArticolo*>(OpenEditors)) delete e;
    OpenEditors.clear();
  }
  std::string Url() const { return window.Address; }
  static platform::HttpResponse Post(const std::string& url, const platform::MultipartForm& form) {
    // The address and the form are captured by value and the client is made inside the thread,
    // which meets Pumped's rule that fn owns what it uses.
    return Pumped([url, form] {
      platform::HttpClient http;
      return http.PostMultipart(url, form);
    });
  }
  static platform::HttpResponse Get(const std::string& url) {
    return Pumped([url] {
      platform::HttpClient http;
      return http.Get(url);
    });
  }
  TForm_CatturaImmagini window;
};

TEST_F(PhoneCaptureTest, ServesTheUploadPageOnlyForTheCode) {
  window.OpenForCollection(nullptr);
  window.BtAttivaClick();
  ASSERT_TRUE(window.Listening());
  const std::string base = "http://127.0.0.1:" + std::to_string(window.Server().Port());
  ASSERT_EQ(Url().rfind(base + "/", 0), 0u);
  // The address is the base, a slash and a code of ten characters, which makes the 11.
  ASSERT_EQ(Url().size(), base.size() + 11);
  EXPECT_EQ(window.LabelUrl->text().toStdString(), Url());

  platform::HttpResponse page = Get(Url());
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<title>Carica Foto</title>"), std::string::npos);
  EXPECT_NE(page.body.find("action=\"" + Url() + "\""), std::string::npos);
  EXPECT_NE(page.body.find("name=\"files[]\""), std::string::npos);
  EXPECT_EQ(page.body.find("imageok\"><img"), std::string::npos);
  // The last address has a code of the right length but the wrong value, so the length alone must
  // not open the page.
  for (const std::string& wrong : {base + "/", base + "/favicon.ico", base + "/1234567890"})
    EXPECT_EQ(Get(wrong).status, 401) << wrong;

  // The QR code reads back as the address.
  ASSERT_FALSE(window.QrCode.isNull());
  // Enlarged four times so that each module of the code covers enough pixels for the reader, and
  // turned into one grey byte per pixel.
  const QImage gray = window.QrCode.scaled(window.QrCode.size() * 4).convertToFormat(QImage::Format_Grayscale8);
  // The row length is passed because QImage pads its rows to a multiple of four bytes, so it can
  // be larger than the width.
  ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                        static_cast<int>(gray.bytesPerLine()));
  const std::string url = Url();
  EXPECT_EQ(ZXing::ReadBarcode(view).text(), std::wstring(url.begin(), url.end()));
}

TEST_F(PhoneCaptureTest, UploadIntoEditorFillsOnlyTheFreeSlot) {
  TForm_NuovoArticolo* editor = OpenNewAdEditor();
  // Tag 1 marks a slot as taken. Slots 0 to 28 are filled, which leaves index 29; the database
  // counts from 1, so its photo is stored as indice 30.
  for (int n = 0; n < 29; ++n) editor->Foto[n]->Tag = 1;
  window.OpenForEditor(editor, "4242");
  window.BtAttivaClick();
  platform::MultipartForm form;
  // Of the five parts, a.jpg is the one to be stored. The next has no name and no data, the third
  // is not a picture, and b.jpg and c.jpg are valid but find no free slot.
  form.AddBytes("files[]", "a.jpg", Jpeg(640, 480, Qt::green), "image/jpeg");
  form.AddBytes("files[]", "", "", "application/octet-stream");
  form.AddBytes("files[]", "../../etc/passwd", "not a picture", "image/jpeg");
  form.AddBytes("files[]", "b.jpg", Jpeg(320, 240), "image/jpeg");
  form.AddBytes("files[]", "c.jpg", Jpeg(320, 240), "image/jpeg");
  platform::HttpResponse answer = Post(Url(), form);
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("id=\"imageok\""), std::string::npos);
  ResultTable rows = Database->Query("SELECT indice, data FROM dbfoto.table_foto WHERE idannuncio = '4242'");
  ASSERT_EQ(rows.RowCount(), 1);
  EXPECT_EQ(rows.Field(0, "indice"), "30");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_fotosmall2 WHERE idannuncio = '4242' AND indice = 30"), 1);
  QImage stored;
  ASSERT_TRUE(DecodeJpegImage(Base64Decode(rows.Field(0, "data")), stored));
  // 640 x 480 is the size of a.jpg alone, so the first valid picture got the slot and the later
  // ones did not replace it.
  EXPECT_EQ(stored.size(), QSize(640, 480));
  EXPECT_EQ(editor->Foto[29]->Tag, 1);
  EXPECT_EQ(window.LabelStatus->text().toStdString(), "Operazione completata! Scaricate 1 immagini");
}

// A picture whose write fails is told in the status instead of the completion text; what was
// stored before stays, and the photo of a slot is never left half written.
TEST_F(PhoneCaptureTest, UploadWhoseWritesFailSaysSoInTheStatus) {
  TForm_NuovoArticolo* editor = OpenNewAdEditor();
  AddPhoto("4242", 1, Jpeg(40, 40, Qt::blue));
  // With slot 0 taken, an upload would go to slot 1, whose Tag must still be 0 after the failure.
  editor->Foto[0]->Tag = 1;
  // One row is stored beforehand, so the later count of 1 shows both that nothing was added and
  // that the old row survived.
  Database->Execute("INSERT INTO table_raccolta (dataimage, dataimagesmall, album, datainserimento) VALUES (?, ?, '', '')",
                    {Base64EncodeString(Jpeg(64, 48)), MakeThumbnailBase64(Jpeg(64, 48))});
  for (const LocalFaultCase& fault : LocalFaults({LocalFault::WriteRefused, LocalFault::DiskFull})) {
    for (const bool into_editor : {false, true}) {
      SCOPED_TRACE(fault.Name + (into_editor ? " editor" : " collection"));
      if (into_editor)
        window.OpenForEditor(editor, "4242");
      else
        window.OpenForCollection(nullptr);
      // Opening the window can start the server by timer. The timer is stopped so that the start
      // below is the one that counts.
      window.AutoStart->stop();
      window.BtAttivaClick();
      platform::MultipartForm form;
      form.AddBytes("files[]", "a.jpg", Jpeg(100, 80), "image/jpeg");
      form.AddBytes("files[]", "b.jpg", Jpeg(100, 80), "image/jpeg");
      {
        // For the editor the fault hits one of the two tables a photo is written to. The count on
        // dbfoto.table_foto must stay at 1 as well, which shows that the other half is not left
        // behind.
        LocalFaultGuard guard(fault.Fault,
                              {.db = Database.get(), .table = into_editor ? "table_fotosmall2" : "table_raccolta"});
        const platform::HttpResponse answer = Post(Url(), form);
        // The phone is told that the pictures were not saved.
        EXPECT_EQ(answer.status, 500);
        EXPECT_EQ(answer.body.find("id=\"imageok\""), std::string::npos);
        EXPECT_NE(answer.body.find("Attenzione: 2 immagini non sono state salvate sul computer. Riprova."),
                  std::string::npos);
        EXPECT_NE(answer.body.find("id=\"uploadForm\""), std::string::npos);
      }
      EXPECT_EQ(window.LabelStatus->text().toStdString(),
                "Impossibile salvare nel database 2 immagini ricevute. Scaricate 0 immagini");
      EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), 1);
      EXPECT_EQ(Count("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = '4242'"), 1);
      EXPECT_EQ(Count("SELECT COUNT(*) FROM table_fotosmall2 WHERE idannuncio = '4242'"), 1);
      EXPECT_EQ(editor->Foto[1]->Tag, 0);
      // The server is stopped so that the next round can open the window for its own target.
      window.BtDisattivaClick();
    }
  }
}

TEST_F(PhoneCaptureTest, UploadWithOneFailedWriteCountsBoth) {
  window.OpenForCollection(nullptr);
  window.BtAttivaClick();
  platform::MultipartForm form;
  form.AddBytes("files[]", "a.jpg", Jpeg(100, 80), "image/jpeg");
  form.AddBytes("files[]", "b.jpg", Jpeg(100, 80), "image/jpeg");
  {
    // The condition lets a write through while the table is empty and refuses it once a row is
    // there: a.jpg is stored, b.jpg fails.
    LocalFaultGuard guard(LocalFault::WriteRefused, {.db = Database.get(),
                                                     .table = "table_raccolta",
                                                     .when = "(SELECT COUNT(*) FROM main.table_raccolta) > 0"});
    const platform::HttpResponse answer = Post(Url(), form);
    // One lost picture is enough for a 500, even though the other was stored; the text gives both
    // counts.
    EXPECT_EQ(answer.status, 500);
    EXPECT_NE(answer.body.find("Attenzione: 1 immagini non sono state salvate sul computer. Salvate 1 immagini."),
              std::string::npos);
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), 1);
  EXPECT_EQ(window.LabelStatus->text().toStdString(),
            "Impossibile salvare nel database 1 immagini ricevute. Scaricate 1 immagini");
}

TEST_F(PhoneCaptureTest, UploadIntoCollectionUsesUpperCaseAlbum) {
  window.OpenForCollection(nullptr);
  window.GruppoAlbum->setEditText("vacanze");
  EXPECT_EQ(window.GruppoAlbum->currentText().toStdString(), "VACANZE");
  window.BtAttivaClick();
  platform::MultipartForm form;
  form.AddBytes("files[]", "a.jpg", Jpeg(100, 80), "image/jpeg");
  form.AddBytes("files[]", "b.jpg", Jpeg(100, 80), "image/jpeg");
  EXPECT_EQ(Post(Url(), form).status, 200);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta WHERE album = 'VACANZE' AND dataimagesmall <> ''"), 2);
  // findText returns an index, or -1 when nothing matches, so 0 means that the new album is the
  // first entry.
  EXPECT_EQ(window.GruppoAlbum->findText("VACANZE"), 0);
  EXPECT_TRUE(window.GruppoAlbum->isEnabled());

  // A post without the code stores nothing.
  const std::string base = "http://127.0.0.1:" + std::to_string(window.Server().Port());
  EXPECT_EQ(Post(base + "/", form).status, 401);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), 2);

  window.BtDisattivaClick();
  EXPECT_FALSE(window.Listening());
  EXPECT_EQ(window.windowTitle().toStdString(), "disconnesso");
  // Status 0 stands for no HTTP answer: nothing listens on the old port any more.
  EXPECT_EQ(Get(Url()).status, 0);
}

TEST_F(PhoneCaptureTest, FixedCodeUnlessRemoteMode) {
  window.BtAttivaClick();
  const std::string first = window.Code;
  window.BtDisattivaClick();
  window.BtAttivaClick();
  EXPECT_EQ(window.Code, first);
  EXPECT_NE(window.Code, window.RandomCode);
  window.BtDisattivaClick();
  FakeHttpServer relay;
  // Any request gets an empty answer, so polling finds no pictures and the test can look at the
  // code alone.
  relay.server().Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
  relay.Start();
  setenv("BRIVOLAMPEX_VENDOR_URL", relay.base_url().c_str(), 1);
  window.ModalitaRemota->setChecked(true);
  RelayPollIntervalMs = 10;
  window.BtAttivaClick();
  EXPECT_EQ(window.Code, window.RandomCode);
  EXPECT_NE(window.Address.find("/imageuploader/" + window.RandomCode), std::string::npos);
  // Remote mode is stopped while the fake relay and its address are still in place, so no poll can
  // go to another server.
  window.BtDisattivaClick();
  unsetenv("BRIVOLAMPEX_VENDOR_URL");
  RelayPollIntervalMs = 1000;
}

// The fixed code is a setting of the options dialog, with its default when unset or unfit.
TEST_F(PhoneCaptureTest, FixedCodeComesFromTheSettings) {
  EXPECT_EQ(SettingDefault("Generale", "codicefoto"), "4718253690");
  window.BtAttivaClick();
  EXPECT_EQ(window.Code, "4718253690");
  window.BtDisattivaClick();
  {
    TForm_Opzioni options;
    // Ten letters and digits are taken as typed. An empty code, and one with characters unfit for
    // the address, fall back to the default; the request that follows shows that the page is
    // served under the code in use.
    struct Case {
      const char* typed;
      const char* used;
    } cases[] = {{"8AB7700123", "8AB7700123"}, {"", "4718253690"}, {"../x y", "4718253690"}};
    for (const Case& c : cases) {
      options.FotoCodice->setText(c.typed);
      window.BtAttivaClick();
      EXPECT_EQ(window.Code, c.used) << c.typed;
      EXPECT_EQ(Get(Url()).status, 200) << c.typed;
      window.BtDisattivaClick();
    }
  }
  // The dialog ended with the block above, and the global pointer must not still refer to it.
  EXPECT_EQ(Form_Opzioni, nullptr);
}

TEST_F(PhoneCaptureTest, RelayPollerStoresListedPictures) {
  FakeHttpServer relay;
  const std::string jpeg = Jpeg(200, 100, Qt::blue);
  // Atomic because the handlers run on the fake server's threads. The first request gets the list
  // and later ones an empty text, so the same picture is not offered twice.
  std::atomic<int> lists{0};
  relay.server().Get("/imageuploader/download.php", [&](const httplib::Request& req, httplib::Response& res) {
    EXPECT_EQ(req.get_param_value("id"), "5551234567");
    // The list mixes one good picture, an address with a file scheme and an address that returns
    // no picture. Just the first may end as a row.
    res.set_content(lists++ == 0 ? relay.base_url() + "/p/1.jpg\r\nfile:///etc/hosts\r\n" + relay.base_url() +
                                       "/p/bad.jpg\r\n"
                                 : "",
                    "text/plain");
  });
  relay.server().Get("/p/1.jpg", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(jpeg, "image/jpeg");
  });
  relay.server().Get("/p/bad.jpg", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("garbage", "image/jpeg");
  });
  relay.Start();
  setenv("BRIVOLAMPEX_VENDOR_URL", relay.base_url().c_str(), 1);
  RelayPollIntervalMs = 5;
  auto events = std::make_shared<CaptureEvents>();
  int completed = 0;
  // Counts completions. Three rounds run but one brings a picture, so the empty rounds must not
  // add to the 1 expected below.
  events->completed = [&](const CaptureTarget&) { ++completed; };
  CaptureTarget target;
  auto poller = std::make_shared<TDownloader>("5551234567", target, events);
  poller->Start();
  // Waits for the round with the list and two empty ones, for at most five seconds, with events
  // turning as the poller runs.
  QElapsedTimer waited;
  waited.start();
  while (poller->Rounds() < 3 && waited.elapsed() < 5000) QCoreApplication::processEvents();
  // The poller has to end before the test does, because its events refer to local variables and
  // its requests go to the local relay.
  poller->Terminate();
  EXPECT_TRUE(poller->WaitFor(5000));
  EXPECT_GE(poller->Rounds(), 3);
  unsetenv("BRIVOLAMPEX_VENDOR_URL");
  RelayPollIntervalMs = 1000;
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta WHERE album = ''"), 1);
  EXPECT_EQ(completed, 1);
}

TEST_F(PhoneCaptureTest, RelayPictureWhoseWriteFailsIsToldInTheStatus) {
  FakeHttpServer relay;
  const std::string jpeg = Jpeg(200, 100, Qt::blue);
  std::atomic<int> lists{0};
  relay.server().Get("/imageuploader/download.php", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(lists++ == 0 ? relay.base_url() + "/p/1.jpg\r\n" : "", "text/plain");
  });
  relay.server().Get("/p/1.jpg", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(jpeg, "image/jpeg");
  });
  relay.Start();
  setenv("BRIVOLAMPEX_VENDOR_URL", relay.base_url().c_str(), 1);
  RelayPollIntervalMs = 5;
  auto events = std::make_shared<CaptureEvents>();
  std::vector<std::string> statuses;
  events->status = [&](const std::string& text) { statuses.push_back(text); };
  auto poller = std::make_shared<TDownloader>("5551234567", CaptureTarget{}, events);
  {
    // The fault stays in force until the poller has ended, so no later round can store the picture
    // after all.
    LocalFaultGuard guard(LocalFault::WriteRefused, {.db = Database.get(), .table = "table_raccolta"});
    poller->Start();
    QElapsedTimer waited;
    waited.start();
    while (poller->Rounds() < 2 && waited.elapsed() < 5000) QCoreApplication::processEvents();
    poller->Terminate();
    EXPECT_TRUE(poller->WaitFor(5000));
  }
  unsetenv("BRIVOLAMPEX_VENDOR_URL");
  RelayPollIntervalMs = 1000;
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), 0);
  // Comparing the whole list also proves that the message came once and that the empty round added
  // none.
  EXPECT_EQ(statuses, std::vector<std::string>{"Impossibile salvare nel database 1 immagini ricevute."});
}

// Path, method, size, type and packing are checked on the headers: the refusal comes before a
// byte of the body is sent, and a packed body is never unpacked.
TEST_F(PhoneCaptureTest, RequestsAreCheckedBeforeTheirBodiesAreRead) {
  window.BtAttivaClick();
  ASSERT_TRUE(window.Listening());
  const int port = window.Server().Port();
  const std::string path = "/" + window.Code;
  // A wrong code gives 401 both with a declared length and with a chunked body. For the right
  // code, a packed body gives 415, a length of 200000000 gives 413, PUT gives 405, and a type
  // other than multipart gives 400 even for nine bytes.
  struct Case {
    std::string head;
    int status;
  } cases[] = {
      {PostHead("/1234567890", "Content-Length: 100000000\r\n"), 401},
      {PostHead(path, "Content-Length: 4000000\r\nContent-Encoding: gzip\r\n"), 415},
      {PostHead(path, "Content-Length: 200000000\r\n"), 413},
      {"PUT " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000000\r\n\r\n", 405},
      {"POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\n", 400},
      {PostHead("/1234567890", "Transfer-Encoding: chunked\r\n"), 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    RawClient client(port);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(c.head));
    EXPECT_TRUE(client.ReadUntilClosed(3000));
    EXPECT_EQ(client.Status(), c.status) << client.Received();
  }

  // A small gzip body that unpacks to 128 MB, sent whole.
  const long before = ResidentMegabytes();
  const std::string bomb = GzipZeros(128u << 20);
  RawClient packed(port);
  ASSERT_TRUE(packed.Send(PostHead(path, "Content-Length: " + std::to_string(bomb.size()) +
                                             "\r\nContent-Encoding: gzip\r\n")));
  // The result is ignored on purpose: the server may have answered and closed before the whole
  // body is out.
  packed.Send(bomb);
  EXPECT_TRUE(packed.ReadUntilClosed(3000));
  EXPECT_EQ(packed.Status(), 415);
  EXPECT_LT(ResidentMegabytes() - before, 100);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), 0);

  // The phone is still served.
  platform::MultipartForm form;
  form.AddBytes("files[]", "a.jpg", Jpeg(100, 80), "image/jpeg");
  EXPECT_EQ(Post(Url(), form).status, 200);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), 1);
}

// A chunked upload has no length to check: it is counted as it arrives and cut at the cap.
TEST_F(PhoneCaptureTest, ChunkedUploadIsCutAtTheCap) {
  CaptureServerLimits limits;
  // The cap is 1 MiB, set before the start so that the server runs with it from its first
  // connection.
  limits.max_body_bytes = 1u << 20;
  window.Server().SetLimits(limits);
  window.BtAttivaClick();
  const long before = ResidentMegabytes();
  RawClient client(window.Server().Port());
  ASSERT_TRUE(client.Send(PostHead("/" + window.Code, "Transfer-Encoding: chunked\r\n")));
  ASSERT_TRUE(client.Send(Chunk(PartHead("big.jpg"))));
  const std::string block(64 * 1024, 'x');
  // At 64 KiB a block, an uncut upload would take about 1024 blocks to reach 64 MiB. Buffers on
  // both ends accept some data past the cap, so the test asks that sending stops short of this
  // total, not exactly at 1 MiB.
  const size_t attack = 64u << 20;
  while (client.Sent() < attack && client.Send(Chunk(block))) {
  }
  EXPECT_LT(client.Sent(), attack) << "the server kept reading";
  client.ReadUntilClosed(3000);
  if (client.Status() != 0) {
    EXPECT_EQ(client.Status(), 413);  // unless the reset came first
  }
  EXPECT_LT(ResidentMegabytes() - before, 100);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), 0);

  // Under the cap a chunked upload is stored.
  RawClient small(window.Server().Port());
  const std::string body = PartHead("a.jpg") + Jpeg(60, 40) + "\r\n--" + kBoundary + "--\r\n";
  // The cut at byte 100 falls inside the part's Content-Type line, so the server has to join the
  // chunks before it can read the part. The chunk of size 0 ends the body.
  ASSERT_TRUE(small.Send(PostHead("/" + window.Code, "Transfer-Encoding: chunked\r\n") + Chunk(body.substr(0, 100)) +
                         Chunk(body.substr(100)) + "0\r\n\r\n"));
  EXPECT_TRUE(small.ReadUntilClosed(3000));
  EXPECT_EQ(small.Status(), 200);
  EXPECT_NE(small.Received().find("id=\"imageok\""), std::string::npos);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), 1);
}

// Held connections cost a device its own few, never the server; a stop closes them at once.
TEST_F(PhoneCaptureTest, HeldConnectionsDoNotShutOutThePhoneAndStopClosesThem) {
  CaptureServerLimits limits;
  limits.header_timeout_ms = 300;
  limits.idle_timeout_ms = 120000;  // a stop must not wait for it
  window.Server().SetLimits(limits);
  window.BtAttivaClick();
  const int port = window.Server().Port();
  const std::string path = "/" + window.Code;

  // Fourteen connections of one device that never finish their headers.
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 14; ++i) {
    slow.push_back(std::make_unique<RawClient>(port, "127.0.0.2"));
    // The blank line that ends the headers is missing, so the server keeps waiting until its
    // header time-out of 300 ms.
    ASSERT_TRUE(slow.back()->Send("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  }
  int refused = 0;
  for (auto& client : slow)
    if (client->ReadUntilClosed(50) && client->Status() == 503) ++refused;
  // At most max_connections_per_address of the fourteen can be let in, so at least the rest must
  // be told 503.
  EXPECT_GE(refused, 14 - limits.max_connections_per_address);
  EXPECT_EQ(Get(Url()).status, 200);
  // The ones let in are dropped at the header time-out.
  for (auto& client : slow) EXPECT_TRUE(client->ReadUntilClosed(3000));

  // Two devices stall in the middle of their uploads; one of them tries a second one.
  std::vector<std::unique_ptr<RawClient>> stalled;
  for (const char* from : {"127.0.0.3", "127.0.0.4"}) {
    stalled.push_back(std::make_unique<RawClient>(port, from));
    // 5000000 bytes are announced and only the start of one part is sent, so the handler is left
    // waiting for the rest.
    ASSERT_TRUE(stalled.back()->Send(PostHead(path, "Content-Length: 5000000\r\n") + PartHead("a.jpg") + "abc"));
  }
  QElapsedTimer settle;
  settle.start();
  while (window.GruppoAlbum->isEnabled() && settle.elapsed() < 2000) QCoreApplication::processEvents();
  // The album box is disabled while an upload runs, which makes it the sign that the server has
  // begun to handle the stalled ones.
  ASSERT_FALSE(window.GruppoAlbum->isEnabled()) << "the uploads did not start";
  RawClient second(port, "127.0.0.3");
  ASSERT_TRUE(second.Send(PostHead(path, "Content-Length: 100\r\n") + std::string(100, 'x')));
  EXPECT_TRUE(second.ReadUntilClosed(3000));
  EXPECT_EQ(second.Status(), 503);
  // The phone still uploads.
  platform::MultipartForm form;
  form.AddBytes("files[]", "a.jpg", Jpeg(100, 80), "image/jpeg");
  EXPECT_EQ(Post(Url(), form).status, 200);

  window.BtDisattivaClick();
  // The idle time-out is two minutes, so a close within 100 ms can come only from the stop.
  for (auto& client : stalled) EXPECT_TRUE(client->ReadUntilClosed(100));
  EXPECT_FALSE(window.Server().Listening());
}

// Uploads that trickle in a few bytes hold their slots only until the stall time-out: they are
// dropped, and the phone gets back in.
TEST_F(PhoneCaptureTest, StalledUploadsAreDroppedAndThePhoneGetsBackIn) {
  CaptureServerLimits limits;
  limits.idle_timeout_ms = 120000;  // each one sends often enough for this
  // A connection that sends a byte now and then does not run into the idle limit, so this is the
  // limit under test.
  limits.stall_timeout_ms = 300;
  window.Server().SetLimits(limits);
  window.BtAttivaClick();
  const int port = window.Server().Port();
  const std::string path = "/" + window.Code;

  std::vector<std::unique_ptr<RawClient>> slow;
  // Separate addresses are needed because a second upload from the same device would be refused
  // instead of taking a slot.
  for (const char* from : {"127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
    slow.push_back(std::make_unique<RawClient>(port, from));
    ASSERT_TRUE(slow.back()->Send(PostHead(path, "Content-Length: 5000000\r\n") + PartHead("a.jpg") + "abc"));
  }
  QElapsedTimer timer;
  timer.start();
  while (window.Server().UploadsRunning() < limits.max_uploads && timer.elapsed() < 5000)
    QCoreApplication::processEvents();
  // Every upload slot is now taken; without this the phone getting in at the end would prove
  // nothing.
  ASSERT_EQ(window.Server().UploadsRunning(), limits.max_uploads) << "the uploads did not start";

  // A byte now and then from each, until the server drops them.
  std::vector<bool> closed(slow.size(), false);
  timer.restart();
  while (std::count(closed.begin(), closed.end(), true) < static_cast<long>(slow.size()) && timer.elapsed() < 20000) {
    for (size_t i = 0; i < slow.size(); ++i) {
      if (closed[i]) continue;
      // A failed send and a finished read both mean that the server has closed. The read waits up
      // to 20 ms for each client, so bytes from one client come roughly 60 ms apart, far inside
      // the idle time-out.
      closed[i] = !slow[i]->Send("x") || slow[i]->ReadUntilClosed(20);
    }
  }
  EXPECT_EQ(std::count(closed.begin(), closed.end(), true), static_cast<long>(slow.size())) << "a stalled upload kept its slot";
  for (auto& client : slow) EXPECT_NE(client->Status(), 200);
  // A client can see its connection close before the server has given the slot back, so the count
  // gets time to fall to 0.
  timer.restart();
  while (window.Server().UploadsRunning() > 0 && timer.elapsed() < 5000) QCoreApplication::processEvents();
  EXPECT_EQ(window.Server().UploadsRunning(), 0);

  platform::MultipartForm form;
  form.AddBytes("files[]", "a.jpg", Jpeg(100, 80), "image/jpeg");
  EXPECT_EQ(Post(Url(), form).status, 200);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), 1);
}

// A photo of 16384 x 16000, progressive, would need 0.8 GB to decode: it is refused from its
// header, the other pictures of the upload are stored, and the phone gets its page.
TEST_F(PhoneCaptureTest, HugePhotoIsRefusedWithinTheMemoryCap) {
  window.BtAttivaClick();
  platform::MultipartForm form;
  // The huge picture comes first, so its refusal must not stop the parts that follow it.
  form.AddBytes("files[]", "bomb.jpg", CraftedJpeg(16384, 16000, true), "image/jpeg");
  form.AddBytes("files[]", "a.jpg", Jpeg(100, 80), "image/jpeg");
  // The peak is measured and not the current use, because a decoding buffer would be freed again
  // before the check. It is reset first, as a higher peak from earlier tests would hide the
  // growth.
  ASSERT_TRUE(ResetPeakResident());
  const long before = PeakResidentMegabytes();
  const platform::HttpResponse answer = Post(Url(), form);
  EXPECT_LT(PeakResidentMegabytes() - before, 100);
  // The refused picture is not counted as a failed save: the answer stays 200 and the status
  // speaks of one picture.
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("id=\"imageok\""), std::string::npos);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), 1);
  EXPECT_EQ(window.LabelStatus->text().toStdString(), "Operazione completata! Scaricate 1 immagini");
}

// A start asked while the stop waits (a click, the start timer) is refused: the buttons come
// back only once the server has stopped, and the window and server agree.
TEST_F(PhoneCaptureTest, StartDuringTheStopIsRefused) {
  window.OpenForCollection(nullptr);
  window.AutoStart->stop();
  window.BtAttivaClick();
  const int port = window.Server().Port();
  // An upload that stops after its first picture keeps a handler busy when the stop begins.
  RawClient phone(port, "127.0.0.6");
  // The boundary before b.jpg completes the first picture, and the single x leaves the second
  // open, with most of the 5000000 announced bytes still to come.
  ASSERT_TRUE(phone.Send(PostHead("/" + window.Code, "Content-Length: 5000000\r\n") + PartHead("a.jpg") +
                         Jpeg(50, 50) + "\r\n" + PartHead("b.jpg") + "x"));
  QElapsedTimer timer;
  timer.start();
  // The label shows that the first picture has been handled, so the handler is now waiting inside
  // the second one.
  while (window.LabelStatus->text() != "Download immagine : 1" && timer.elapsed() < 3000)
    QCoreApplication::processEvents();
  ASSERT_EQ(window.LabelStatus->text().toStdString(), "Download immagine : 1");

  bool ran = false, start_enabled = true;
  // A zero timer fires when events are next handled. Nothing handles them between here and the
  // stop, so it runs while the stop is waiting.
  QTimer::singleShot(0, &window, [&] {
    ran = true;
    start_enabled = window.BtAttiva->isEnabled();
    // A click on a disabled button does nothing. The direct call below gets past the button, so
    // the method itself has to refuse.
    window.BtAttiva->click();
    window.BtAttivaClick();  // as the start timer would
  });
  window.BtDisattivaClick();
  EXPECT_TRUE(ran) << "the stop did not wait with events turning";
  EXPECT_FALSE(start_enabled);
  EXPECT_FALSE(window.Listening());
  EXPECT_FALSE(window.Server().Listening());
  EXPECT_TRUE(window.BtAttiva->isEnabled());
  EXPECT_FALSE(window.BtDisattiva->isEnabled());
  EXPECT_EQ(Get(Url()).status, 0);
  EXPECT_TRUE(phone.ReadUntilClosed(100));

  // The refusal holds for the duration of the stop; once that is over, a start works again.
  window.BtAttivaClick();
  EXPECT_TRUE(window.Listening());
  EXPECT_EQ(Get(Url()).status, 200);
}
