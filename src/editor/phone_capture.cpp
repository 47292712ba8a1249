#include "editor/phone_capture.h"

#include <httplib.h>

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <chrono>
#include <sstream>
#include <thread>

#include "core/database.h"
#include "core/encoding.h"
#include "core/endpoints.h"
#include "core/image_helpers.h"
#include "core/text_helpers.h"
#include "editor/form_nuovo_articolo.h"
#include "platform/http_client.h"
#include "platform/ui_thread.h"

std::atomic<int> RelayPollIntervalMs{1000};

// ---------------------------------------------------------------------------------------
// Storing received photos

bool PrepareReceivedPhoto(std::string_view bytes, std::string& photo, std::string& thumbnail) {
  std::string prepared, small;
  if (bytes.empty() || !PrepareUploadImage(bytes, prepared, small)) return false;
  QImage picture;
  if (!DecodeJpegImage(Base64Decode(prepared), picture)) return false;
  const std::string clean = EncodeJpegImage(picture, 95);
  if (clean.empty()) return false;
  photo = Base64EncodeString(clean);
  thumbnail = std::move(small);
  return true;
}

bool StoreCollectionPicture(const std::string& photo, const std::string& thumbnail, const std::string& album) {
  try {
    DatabaseLockGuard lock;
    Database->Execute(
        "INSERT INTO table_raccolta (id, dataimage, dataimagesmall, album, datainserimento) VALUES (NULL, ?, ?, ?, ?)",
        {photo, thumbnail, album, DateTimeToDbText(QDateTime::currentDateTime())});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int ReserveFreeSlot(TForm_NuovoArticolo* editor) {
  if (editor == nullptr) return 0;
  for (int n = 1; n <= 30; ++n) {
    PhotoSlot* slot = editor->Foto[n - 1];
    if (slot != nullptr && slot->Tag == 0) {
      slot->Tag = 1;
      return n;
    }
  }
  return 0;
}

void WriteSlotPhoto(const std::string& photo_id, int slot, const std::string& photo, const std::string& thumbnail) {
  const std::string n = std::to_string(slot);
  RunInTransaction(*Database, [&] {
    Database->Execute("DELETE FROM dbfoto.table_foto WHERE idannuncio = ? AND indice = ?", {photo_id, n});
    Database->Execute("DELETE FROM table_fotosmall2 WHERE idannuncio = ? AND indice = ?", {photo_id, n});
    Database->Execute("INSERT INTO dbfoto.table_foto (id, idannuncio, data, indice, datasmall) VALUES (NULL, ?, ?, ?, ?)",
                      {photo_id, photo, n, ""});
    Database->Execute("INSERT INTO table_fotosmall2 (id, idannuncio, data, indice) VALUES (NULL, ?, ?, ?)",
                      {photo_id, thumbnail, n});
  });
}

bool StorePictureInEditor(const QPointer<TForm_NuovoArticolo>& editor, const std::string& photo_id,
                          const std::string& photo, const std::string& thumbnail) {
  int slot = 0;
  platform::Synchronize([&] { slot = editor.isNull() ? 0 : ReserveFreeSlot(editor.data()); });
  if (slot == 0) return false;
  bool written = true;
  try {
    WriteSlotPhoto(photo_id, slot, photo, thumbnail);
  } catch (const std::exception&) {
    written = false;
  }
  QImage preview;
  if (written && !DecodeJpegImage(Base64Decode(thumbnail), preview)) preview = QImage();
  platform::Synchronize([&] {
    if (editor.isNull()) return;
    PhotoSlot* target = editor->Foto[slot - 1];
    if (!written) {
      target->Tag = 0;
      return;
    }
    if (!preview.isNull())
      target->setPixmap(QPixmap::fromImage(preview.scaled(90, 90, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  });
  return written;
}

bool StoreCapturedPicture(const CaptureTarget& target, const std::string& album, std::string_view bytes) {
  std::string photo, thumbnail;
  if (!PrepareReceivedPhoto(bytes, photo, thumbnail)) return false;
  if (target.editor_mode) return StorePictureInEditor(target.editor, target.photo_id, photo, thumbnail);
  return StoreCollectionPicture(photo, thumbnail, album);
}

// ---------------------------------------------------------------------------------------
// Pages

namespace {

const char* const kPageHead = R"(<!DOCTYPE html>
<html lang="it">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Carica Foto</title>
<style>
body { font-family: Arial, sans-serif; font-size: 40px; text-align: center; margin: 30px; }
label, button { display: block; width: 100%; box-sizing: border-box; margin: 30px 0; padding: 40px 10px;
  font-size: 40px; color: #fff; background: #5794f7; border: none; border-radius: 16px; }
input[type=file] { font-size: 40px; width: 100%; }
#imageok img { width: 200px; height: 200px; }
</style>
</head>
<body>
)";

const char* const kPageForm = R"(<form action="{SERVERURL}" method="post" enctype="multipart/form-data" id="uploadForm">
<label for="files">Step 1 - Scegli le immagini</label>
<input type="file" id="files" name="files[]" accept="image/*" multiple required>
<button type="button" id="uploadButton">Step2 - Carica su Brivolampex</button>
</form>
<script>
document.getElementById('uploadButton').addEventListener('click', function () {
  var form = document.getElementById('uploadForm');
  if (!form.reportValidity()) return;
  var ok = document.getElementById('imageok');
  if (ok) ok.style.display = 'none';
  this.disabled = true;
  this.style.background = 'grey';
  this.textContent = 'Caricamento in corso...';
  form.submit();
});
</script>
</body>
</html>
)";

std::string SuccessPngBase64() {
  static const std::string png = [] {
    QImage image(200, 200, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(46, 160, 67));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(10, 10, 180, 180);
    QPen pen(Qt::white, 22, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawPolyline(QPolygon({QPoint(55, 105), QPoint(88, 138), QPoint(148, 70)}));
    painter.end();
    return Base64EncodeString(EncodePngImage(image));
  }();
  return png;
}

std::string WithServerUrl(std::string page, const std::string& url) {
  const std::string marker = "{SERVERURL}";
  for (size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at + url.size()))
    page.replace(at, marker.size(), url);
  return page;
}

std::string HtmlAttribute(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string CaptureUploadPage(const std::string& server_url) {
  return WithServerUrl(std::string(kPageHead) + kPageForm, HtmlAttribute(server_url));
}

std::string CaptureCompletionPage(const std::string& server_url) {
  const std::string ok = "<div id=\"imageok\"><img alt=\"OK\" src=\"data:image/png;base64," + SuccessPngBase64() +
                         "\"></div>\n";
  return WithServerUrl(std::string(kPageHead) + ok + kPageForm, HtmlAttribute(server_url));
}

// ---------------------------------------------------------------------------------------
// Local server

class PhoneCaptureServer::ListenThread : public platform::WorkerThread {
 public:
  explicit ListenThread(httplib::Server* server) : server_(server) {}
  std::string Name() const override { return "TServerRaccolta"; }

 protected:
  void Execute() override { server_->listen_after_bind(); }

 private:
  httplib::Server* server_;
};

namespace {
void OnUi(const std::shared_ptr<CaptureEvents>& events, const std::function<void(CaptureEvents&)>& fn) {
  if (!events) return;
  platform::Synchronize([&] { fn(*events); });
}

void PageAnswer(httplib::Response& res, const std::string& page) {
  res.status = 200;
  res.set_header("Date", "Mon, 26 May 2023 10:30:00 GMT");
  res.set_header("Server", "Apache/2.4.18 (Win32) OpenSSL/1.0.2e");
  res.set_content(page, "text/html");
}

void Unauthorized(httplib::Response& res) {
  res.status = 401;
  res.set_content("", "text/plain");
}
}  // namespace

PhoneCaptureServer::PhoneCaptureServer() : events_(std::make_shared<CaptureEvents>()) {}

PhoneCaptureServer::~PhoneCaptureServer() { Stop(); }

void PhoneCaptureServer::Configure(const std::string& code, const std::string& server_url) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_.code = code;
  config_.server_url = server_url;
}

void PhoneCaptureServer::SetTarget(const CaptureTarget& target, const std::string& album) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_.target = target;
  config_.album = album;
}

void PhoneCaptureServer::SetEvents(CaptureEvents events) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_ = std::make_shared<CaptureEvents>(std::move(events));
}

PhoneCaptureServer::Config PhoneCaptureServer::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_;
}

bool PhoneCaptureServer::Listening() const { return server_ && thread_ && !thread_->Finished(); }

void PhoneCaptureServer::InstallHandlers() {
  server_->set_payload_max_length(kMaxCaptureUploadBytes);
  server_->set_keep_alive_max_count(1);
  server_->set_read_timeout(60, 0);
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    const Config config = Snapshot();
    if (config.code.empty() || req.path != "/" + config.code) return Unauthorized(res);
    PageAnswer(res, CaptureUploadPage(config.server_url));
  });
  server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
    const Config config = Snapshot();
    std::shared_ptr<CaptureEvents> events;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events = events_;
    }
    if (config.code.empty() || req.path != "/" + config.code) return Unauthorized(res);
    OnUi(events, [](CaptureEvents& e) {
      if (e.upload_started) e.upload_started();
    });
    long long stored = 0, done = 0;
    const long long total = static_cast<long long>(req.files.size());
    for (const auto& [name, part] : req.files) {
      ++done;
      if (!part.content.empty()) {
        try {
          if (StoreCapturedPicture(config.target, config.album, part.content)) {
            ++stored;
            OnUi(events, [&](CaptureEvents& e) {
              if (e.status) e.status("Download immagine : " + std::to_string(stored));
            });
          }
        } catch (...) {
        }
      }
      OnUi(events, [&](CaptureEvents& e) {
        if (e.progress) e.progress(done, total);
      });
    }
    OnUi(events, [&](CaptureEvents& e) {
      if (e.status) e.status("Operazione completata! Scaricate " + std::to_string(stored) + " immagini");
      if (e.completed) e.completed(config.target);
    });
    PageAnswer(res, CaptureCompletionPage(config.server_url));
  });
}

bool PhoneCaptureServer::Start(const std::string& host, int port) {
  Stop();
  server_ = std::make_unique<httplib::Server>();
  InstallHandlers();
  if (port == 0) {
    port_ = server_->bind_to_any_port(host);
    if (port_ <= 0) {
      server_.reset();
      return false;
    }
  } else if (!server_->bind_to_port(host, port)) {
    server_.reset();
    return false;
  } else {
    port_ = port;
  }
  thread_ = std::make_shared<ListenThread>(server_.get());
  thread_->Start();
  // A stop that comes before the server listens would be lost and the thread never end.
  for (int i = 0; i < 5000 && !server_->is_running() && !thread_->Finished(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void PhoneCaptureServer::Stop() {
  if (!server_) return;
  server_->stop();
  if (thread_) thread_->WaitFor();
  thread_.reset();
  server_.reset();
}

// ---------------------------------------------------------------------------------------
// Remote poller

TDownloader::TDownloader(std::string code, CaptureTarget target, std::shared_ptr<CaptureEvents> events)
    : code_(std::move(code)), target_(std::move(target)), events_(std::move(events)) {}

void TDownloader::Execute() {
  while (!Terminated()) {
    try {
      Round();
    } catch (...) {
    }
    ++rounds_;
    for (int waited = 0; waited < RelayPollIntervalMs && !Terminated(); waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void TDownloader::Round() {
  platform::HttpClient http;
  http.SetFollowRedirects(true);
  http.SetAccept("text/html; */*");
  http.SetReadTimeout(std::chrono::milliseconds(240000));
  http.SetUserAgent(platform::DefaultUserAgent());
  const platform::HttpResponse list =
      http.Get(EndpointUrl(Endpoint::Vendor, "/imageuploader/download.php?id=" + platform::UrlEncode(code_)));
  if (!list.Ok() || list.status != 200 || list.body.empty()) return;
  std::vector<std::string> lines;
  std::istringstream in(list.body);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  if (lines.empty()) return;
  http.SetMaxAnswerBytes(platform::kLargeMaxAnswerBytes);  // photos
  const long long total = static_cast<long long>(lines.size());
  for (long long n = 1; n <= total; ++n) {
    const std::string& url = lines[static_cast<size_t>(n - 1)];
    OnUi(events_, [&](CaptureEvents& e) {
      if (e.progress) e.progress(n, total);
    });
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) continue;
    const platform::HttpResponse picture = http.Get(url);
    if (!picture.Ok() || picture.status != 200 || picture.body.empty()) continue;
    if (StoreCapturedPicture(target_, "", picture.body)) {
      OnUi(events_, [&](CaptureEvents& e) {
        if (e.status) e.status("Download immagine : " + std::to_string(n));
      });
    }
  }
  OnUi(events_, [&](CaptureEvents& e) {
    if (e.completed) e.completed(target_);
  });
}
