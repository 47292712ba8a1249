/*
 * Receives photos and stores them in the collection or in the free slots of an ad. They arrive in
 * two ways: PhoneCaptureServer serves an upload page and takes the form posted from it, while
 * TDownloader polls a remote list and fetches the pictures it names. Both pass the bytes to
 * StoreCapturedPicture, which prepares them and chooses the destination from the CaptureTarget.
 * The server has an accept thread and a thread for each connection, which share state under
 * mutex_. Work on widgets and CaptureEvents callbacks goes through platform::Synchronize, so Stop
 * has to keep the user-interface thread handling events while it waits.
 */
#include "editor/phone_capture.h"

#include <httplib.h>

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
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

// Pause between two polling rounds, in milliseconds. It is atomic and read again during the wait,
// so a change also shortens or lengthens the pause under way.
std::atomic<int> RelayPollIntervalMs{1000};

// ---------------------------------------------------------------------------------------
// Storing received photos

bool PrepareReceivedPhoto(std::string_view bytes, std::string& photo, std::string& thumbnail) {
  std::string prepared, small;
  if (bytes.empty() || !PrepareUploadImage(bytes, prepared, small)) return false;
  // The prepared picture is decoded and encoded once more, so what gets stored is what our own
  // encoder wrote from the pixels, not bytes taken over from the sender.
  QImage picture;
  if (!DecodeJpegImage(Base64Decode(prepared), picture)) return false;
  const std::string clean = EncodeJpegImage(picture, 95);
  if (clean.empty()) return false;
  // The outputs are assigned only after the last step that can fail, so on false the caller's
  // strings are unchanged. Both hold base64 text.
  photo = Base64EncodeString(clean);
  thumbnail = std::move(small);
  return true;
}

// Takes the database lock for the single insert and turns a standard exception into false. An
// empty album stores the picture without one.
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

// Marks the first slot whose Tag is 0 as taken and returns its number, 1 to 30, or 0 when there is
// no editor or no room. Marking it at once keeps another picture from getting the same slot before
// the write is done; whoever reserved it must set Tag back to 0 if the write fails. It touches
// widgets, so it belongs on the user-interface thread.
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

// Replaces the picture and the thumbnail of one slot in a single transaction, so a failed
// statement does not leave one without the other. The deletes come first so that an older photo
// with the same number does not stay beside the new one. Errors go on to the caller, which has to
// release the slot.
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

// Visits the user-interface thread twice, to reserve the slot and to show the result, and writes
// to the database between the visits without holding that thread up. The editor may vanish in
// between, so both visits test the pointer there.
CaptureStore StorePictureInEditor(const QPointer<TForm_NuovoArticolo>& editor, const std::string& photo_id,
                                  const std::string& photo, const std::string& thumbnail) {
  int slot = 0;
  platform::Synchronize([&] { slot = editor.isNull() ? 0 : ReserveFreeSlot(editor.data()); });
  if (slot == 0) return CaptureStore::Dropped;
  bool written = true;
  try {
    WriteSlotPhoto(photo_id, slot, photo, thumbnail);
  } catch (const std::exception&) {
    written = false;
  }
  QImage preview;
  // A thumbnail that cannot be displayed does not undo a stored photo: the slot stays taken, just
  // without a new preview.
  if (written && !DecodeJpegImage(Base64Decode(thumbnail), preview)) preview = QImage();
  platform::Synchronize([&] {
    if (editor.isNull()) return;
    PhotoSlot* target = editor->Foto[slot - 1];
    if (!written) {
      // Releases the slot reserved above, since nothing was stored in it.
      target->Tag = 0;
      return;
    }
    if (!preview.isNull())
      target->setPixmap(QPixmap::fromImage(preview.scaled(90, 90, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  });
  return written ? CaptureStore::Stored : CaptureStore::WriteFailed;
}

// Dropped means that the picture was unreadable or no slot was available; WriteFailed means that
// the database refused it. Callers report only the second as a failure. The album matters only
// when the target is not an editor.
CaptureStore StoreCapturedPicture(const CaptureTarget& target, const std::string& album, std::string_view bytes) {
  std::string photo, thumbnail;
  if (!PrepareReceivedPhoto(bytes, photo, thumbnail)) return CaptureStore::Dropped;
  if (target.editor_mode) return StorePictureInEditor(target.editor, target.photo_id, photo, thumbnail);
  return StoreCollectionPicture(photo, thumbnail, album) ? CaptureStore::Stored : CaptureStore::WriteFailed;
}

namespace {
std::string CaptureWriteFailedText(long long failed) {
  return "Impossibile salvare nel database " + std::to_string(failed) + " immagini ricevute.";
}

// The writes catch their own errors: what escapes comes from reading the picture.
CaptureStore StoreOrDrop(const CaptureTarget& target, const std::string& album, std::string_view bytes) {
  try {
    return StoreCapturedPicture(target, album, bytes);
  } catch (...) {
    return CaptureStore::Dropped;
  }
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Pages

namespace {

// Ends inside the page body, so a notice can be placed between it and kPageForm, which closes the
// document.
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

// WithServerUrl fills in the marker in the form's action. The script disables the button so the
// form is not sent twice, and hides the success picture of the previous upload if the page has
// one.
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

// The picture is drawn at the first call and kept. Connection threads may ask for it together; C++
// runs the initialiser of a local static once and makes the others wait.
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
    // Painting has to end before the image is read for encoding.
    painter.end();
    return Base64EncodeString(EncodePngImage(image));
  }();
  return png;
}

// The search goes on behind the inserted text, so an address that contained the marker itself
// would not be expanded again without end.
std::string WithServerUrl(std::string page, const std::string& url) {
  const std::string marker = "{SERVERURL}";
  for (size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at + url.size()))
    page.replace(at, marker.size(), url);
  return page;
}

// The address is placed between double quotes in the form, where a quote of its own would end the
// attribute. Working character by character keeps the ampersands written here from being escaped a
// second time.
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

// The count of stored pictures is mentioned only when there are some. The text inserted consists
// of fixed words and numbers, so it needs no escaping.
std::string CaptureFailurePage(const std::string& server_url, long long failed, long long stored) {
  std::string text = "Attenzione: " + std::to_string(failed) + " immagini non sono state salvate sul computer.";
  if (stored > 0) text += " Salvate " + std::to_string(stored) + " immagini.";
  text += " Riprova.";
  const std::string error = "<div id=\"imageerror\" style=\"color:#c00000\"><p>" + text + "</p></div>\n";
  return WithServerUrl(std::string(kPageHead) + error + kPageForm, HtmlAttribute(server_url));
}

// ---------------------------------------------------------------------------------------
// Local server
//
// httplib parses the requests and writes the answers; the sockets are ours, so that the
// connections per address, the time to send the headers and the bytes held are bounded, and a
// stop closes every open connection at once.

namespace {
// Waits until fn has run, which is why callers may capture their local variables by reference. It
// is also why a connection thread can be held up here while Stop waits for it.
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

void Refuse(httplib::Response& res, int status, const std::string& text = {}) {
  res.status = status;
  res.set_content(text, "text/plain");
}

using Clock = std::chrono::steady_clock;

// The boundary of a multipart/form-data type; "" when it is not one.
std::string FormBoundary(const std::string& content_type) {
  // The lower-case copy serves only to find the words; the boundary is cut from the original,
  // because its letter case counts.
  const std::string lower = QString::fromStdString(content_type).toLower().toStdString();
  if (lower.rfind("multipart/form-data", 0) != 0) return {};
  const size_t at = lower.find("boundary=");
  if (at == std::string::npos) return {};
  // Skips the 9 characters of "boundary=". From multipart/form-data; boundary="abc"; x=1 the lines
  // below cut at the semicolon and remove the quotes, leaving abc.
  std::string boundary = content_type.substr(at + 9);
  const size_t end = boundary.find(';');
  if (end != std::string::npos) boundary.resize(end);
  while (!boundary.empty() && boundary.back() == ' ') boundary.pop_back();
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
    boundary = boundary.substr(1, boundary.size() - 2);
  // A longer boundary is treated as missing, which makes Screen answer 400. This also bounds the
  // tail that PartReader has to keep.
  return boundary.size() <= 200 ? boundary : std::string();
}

// Reads a multipart body as it arrives and hands over each part's body when it is complete.
// Only one part is held at a time; part headers are capped.
class PartReader {
 public:
  // The line break in front of the dashes belongs to the delimiter and not to the picture before
  // it. For the boundary abc the delimiter is 7 bytes long: 2 for the break, 2 dashes and 3
  // letters.
  PartReader(const std::string& boundary, size_t max_part, std::function<void(std::string&&)> on_part)
      : delimiter_("\r\n--" + boundary), max_part_(max_part), on_part_(std::move(on_part)) {
    pending_ = "\r\n";  // the first delimiter has no line break before it
  }
  // False when the body cannot be a form.
  bool Feed(std::string_view data) {
    // Data may be cut anywhere, even inside a delimiter. What cannot be decided yet stays in
    // pending_ and is looked at again with the next piece; a pass of the loop either moves to
    // another state or returns.
    pending_.append(data);
    for (;;) {
      switch (state_) {
        case State::Preamble: {
          const size_t at = pending_.find(delimiter_);
          if (at == std::string::npos) {
            Keep(delimiter_.size());
            return pending_.size() <= kMaxHeaders;
          }
          pending_.erase(0, at + delimiter_.size());
          state_ = State::AfterDelimiter;
          break;
        }
        case State::AfterDelimiter: {
          if (pending_.size() < 2) return true;
          // Two dashes right after a delimiter mark the last one; what follows them is ignored.
          if (pending_.compare(0, 2, "--") == 0) {
            state_ = State::Done;
            pending_.clear();
            return true;
          }
          // Anything else on the delimiter's line, such as blanks, is skipped with its line break.
          const size_t end = pending_.find("\r\n");
          if (end == std::string::npos) return pending_.size() <= kMaxHeaders;
          pending_.erase(0, end + 2);
          state_ = State::Headers;
          break;
        }
        case State::Headers: {
          // A part without headers starts with the empty line at once, so only 2 bytes go.
          // Otherwise the block ends with the break of the last header plus the empty line, 4
          // bytes. The headers are not examined, so plain form fields reach on_part_ as well as
          // files.
          const size_t end = pending_.compare(0, 2, "\r\n") == 0 ? 0 : pending_.find("\r\n\r\n");
          if (end == std::string::npos) return pending_.size() <= kMaxHeaders;
          pending_.erase(0, end == 0 ? 2 : end + 4);
          part_.clear();
          skipped_ = false;
          state_ = State::Body;
          break;
        }
        case State::Body: {
          const size_t at = pending_.find(delimiter_);
          if (at == std::string::npos) {
            // All but the last bytes surely belong to the part. With a 7-byte delimiter and 100
            // bytes pending, 94 are taken and 6 stay, the most that could be the start of a
            // delimiter.
            if (pending_.size() >= delimiter_.size()) {
              Take(pending_.size() - delimiter_.size() + 1);
            }
            return true;
          }
          Take(at);
          // Take has removed the body, so the delimiter is now at the front.
          pending_.erase(0, delimiter_.size());
          // An oversized part is passed over without ending the upload; the parts behind it are
          // still read.
          if (!skipped_) on_part_(std::move(part_));
          part_.clear();
          state_ = State::AfterDelimiter;
          break;
        }
        case State::Done:
          pending_.clear();
          return true;
      }
    }
  }
  // Feed also returns true while more data is needed, so only this tells that the closing
  // delimiter was seen.
  bool Done() const { return state_ == State::Done; }

 private:
  enum class State { Preamble, AfterDelimiter, Headers, Body, Done };
  // Bounds the bytes held while looking for the end of a delimiter line or of a part's headers.
  static constexpr size_t kMaxHeaders = 16 * 1024;
  // Drops all but the last bytes that may start a delimiter.
  void Keep(size_t delimiter_size) {
    if (pending_.size() >= delimiter_size) pending_.erase(0, pending_.size() - delimiter_size + 1);
  }
  // Moves n bytes from the front of pending_ into the part. When the part would exceed its limit,
  // its memory is released and the rest is discarded, but the n bytes leave pending_ either way so
  // that the parsing stays in step.
  void Take(size_t n) {
    if (!skipped_ && part_.size() + n > max_part_) {
      skipped_ = true;
      part_ = std::string();
    }
    if (!skipped_) part_.append(pending_, 0, n);
    pending_.erase(0, n);
  }

  std::string delimiter_;
  size_t max_part_;
  std::function<void(std::string&&)> on_part_;
  State state_ = State::Preamble;
  std::string pending_;
  std::string part_;
  bool skipped_ = false;
};

// The text is the key of the counts per address. On failure it is empty, so connections without a
// known address share one count.
std::string PeerAddress(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
  else if (address.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
  return text;
}

int PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  return 0;
}

// Gives up at the first error or when the socket's buffer is full, because AcceptLoop calls it
// while holding mutex_ and must not be held up. MSG_NOSIGNAL keeps a closed peer from raising
// SIGPIPE.
void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}
}  // namespace

// One accepted connection, and the stream httplib reads it through.
struct PhoneCaptureServer::Connection : public httplib::Stream {
  int fd = -1;
  std::string address;
  int remote_port = 0;
  CaptureServerLimits limits;
  // Points to the server's own flag; Stop joins the connection threads before the server can go
  // away.
  const std::atomic<bool>* stopping = nullptr;
  Clock::time_point started = Clock::now();
  // Switches the time limits from those of the headers to those of the body. Screen sets
  // body_deadline before it, because WaitReady uses the deadline as soon as this is true.
  std::atomic<bool> headers_done{false};
  Clock::time_point body_deadline{};
  size_t header_bytes = 0;
  std::string boundary;  // of the upload, set when its headers were checked
  std::thread thread;
  // Set as the last act of Serve, so a join that follows it has next to nothing to wait for.
  std::atomic<bool> finished{false};
  // Body reads: time spent waiting for the peer and bytes it sent since the last progress.
  mutable Clock::duration stall_waited{};
  mutable size_t stall_bytes = 0;

  // Waits for fd to be ready within the time left (and before `limit`); false on time-out,
  // stop or error.
  bool WaitReady(short events, Clock::time_point limit = Clock::time_point::max()) const {
    // Polls for at most 100 ms at a time so that a stop is noticed soon. The idle limit starts
    // anew with each call, while the header limit counts from the creation of the connection and
    // the body limit from the end of the headers, so a peer sending single bytes cannot stretch
    // those two.
    for (;;) {
      if (*stopping) return false;
      const Clock::time_point now = Clock::now();
      Clock::time_point end = std::min(limit, now + std::chrono::milliseconds(limits.idle_timeout_ms));
      if (!headers_done) end = std::min(end, started + std::chrono::milliseconds(limits.header_timeout_ms));
      else end = std::min(end, body_deadline);
      if (now >= end) return false;
      pollfd p{fd, events, 0};
      // Rounded up, because half a millisecond left would otherwise become a time-out of 0 and the
      // loop would spin.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now).count();
      const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
      if (rc > 0) return true;
      if (rc < 0 && errno != EINTR) return false;
    }
  }
  bool is_readable() const override { return WaitToRead(); }
  bool is_writable() const override { return WaitReady(POLLOUT); }
  ssize_t read(char* ptr, size_t size) override {
    // While the headers arrive, a read asks for no more than is left of their limit: with 8192
    // allowed and 8000 read, for at most 192 bytes. Once the limit is used up, the read fails.
    if (!headers_done) {
      if (header_bytes >= limits.max_header_bytes) return -1;
      size = std::min(size, limits.max_header_bytes - header_bytes);
    }
    if (!WaitToRead()) return -1;
    ssize_t n = ::recv(fd, ptr, size, MSG_DONTWAIT);
    // poll may report data that recv then does not find, and a signal may interrupt the call; in
    // both cases the wait starts again.
    while (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!WaitToRead()) return -1;
      n = ::recv(fd, ptr, size, MSG_DONTWAIT);
    }
    if (n > 0 && !headers_done) header_bytes += static_cast<size_t>(n);
    if (n > 0 && headers_done) {
      // The waiting time is cleared only once enough bytes have come in. With stall_min_bytes at
      // 1000, two reads of 600 clear it at the second, so a trickle of single bytes gains no time.
      stall_bytes += static_cast<size_t>(n);
      if (stall_bytes >= limits.stall_min_bytes) {
        stall_bytes = 0;
        stall_waited = {};
      }
    }
    return n;
  }
  // A body read waits only for what is left of the stall time; the time the server itself
  // spends on the pictures does not count.
  bool WaitToRead() const {
    if (!headers_done || limits.stall_timeout_ms <= 0) return WaitReady(POLLIN);
    const Clock::time_point start = Clock::now();
    // With 10000 ms allowed and 4000 already spent waiting, 6000 are left. A stall time of 0 or
    // less switches this limit off, leaving those in WaitReady.
    const Clock::time_point limit = start + std::chrono::milliseconds(limits.stall_timeout_ms) - stall_waited;
    const bool ready = WaitReady(POLLIN, limit);
    // Added even when the wait failed. The field is mutable because is_readable is const and waits
    // too.
    stall_waited += Clock::now() - start;
    return ready;
  }
  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      if (!WaitReady(POLLOUT)) return -1;
      // May send less than asked; the count goes back to httplib, which calls again for the rest.
      const ssize_t n = ::send(fd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      return n;
    }
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = address;
    port = remote_port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    ip.clear();
    port = 0;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0) port = PortOf(local);
  }
  int socket() const override { return fd; }
};

// The handlers are not given the stream, so Serve leaves its connection here for those running on
// the same thread. It is null outside Serve.
thread_local PhoneCaptureServer::Connection* PhoneCaptureServer::current_connection_ = nullptr;

// process_request is protected in httplib::Server; deriving from it lets our own accept loop hand
// it a connection.
class PhoneCaptureServer::Http : public httplib::Server {
 public:
  // One request on the stream, then the connection closes.
  void ServeOne(httplib::Stream& stream) {
    bool closed = false;
    process_request(stream, true, closed, nullptr);
  }
};

PhoneCaptureServer::PhoneCaptureServer() : events_(std::make_shared<CaptureEvents>()) {}

PhoneCaptureServer::~PhoneCaptureServer() { Stop(); }

void PhoneCaptureServer::Configure(const std::string& code, const std::string& server_url) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_.code = code;
  config_.server_url = server_url;
}

// Requests work on a Snapshot, so a new target applies from the next one; an upload under way
// keeps the target and album it began with.
void PhoneCaptureServer::SetTarget(const CaptureTarget& target, const std::string& album) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_.target = target;
  config_.album = album;
}

void PhoneCaptureServer::SetEvents(CaptureEvents events) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A new object takes the place of the old one instead of changing it, because a running upload
  // may still call the old callbacks through its own shared pointer.
  events_ = std::make_shared<CaptureEvents>(std::move(events));
}

// Copying under the lock lets the handlers do slow work afterwards without holding mutex_.
PhoneCaptureServer::Config PhoneCaptureServer::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_;
}

// While Stop is at work running_ is still true, hence the second test.
bool PhoneCaptureServer::Listening() const { return running_ && !stopping_; }

int PhoneCaptureServer::UploadsRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return uploads_;
}

// Checks a request on its headers alone, before any byte of its body is read: 0 when it may go
// on, otherwise the status of the refusal (res filled).
int PhoneCaptureServer::Screen(const httplib::Request& req, httplib::Response& res) {
  Connection* connection = current_connection_;
  // When the phone asks before sending, this runs twice for one request. The test keeps the second
  // run from restarting the time allowed for the body.
  if (connection != nullptr && !connection->headers_done) {
    connection->body_deadline = Clock::now() + std::chrono::milliseconds(connection->limits.body_timeout_ms);
    connection->headers_done = true;
  }
  const Config config = Snapshot();
  // An empty code matches no path, so until Configure has set one, GET and POST requests are
  // answered with 401.
  const bool right_code = !config.code.empty() && req.path == "/" + config.code;
  if (req.method != "GET" && req.method != "POST") {
    Refuse(res, 405);
    return 405;
  }
  if (!right_code) {
    Refuse(res, 401);
    return 401;
  }
  if (req.method == "GET") return 0;
  const std::string encoding = req.get_header_value("Content-Encoding");
  // The form is split from the bytes as they arrive, so a body with any encoding other than
  // identity could not be read.
  if (!encoding.empty() && QString::fromStdString(encoding).trimmed().compare("identity", Qt::CaseInsensitive) != 0) {
    Refuse(res, 415, "Invio compresso non accettato");
    return 415;
  }
  const size_t limit = connection != nullptr ? connection->limits.max_body_bytes : limits_.max_body_bytes;
  // The length may be absent, as in a chunked request. It is let through then, and the count kept
  // in Upload applies the limit instead.
  if (req.has_header("Content-Length")) {
    const std::string length = req.get_header_value("Content-Length");
    char* end = nullptr;
    errno = 0;
    const unsigned long long announced = std::strtoull(length.c_str(), &end, 10);
    // strtoull stops at the first character that is not a digit and accepts a minus sign by
    // wrapping the value round. These tests refuse an empty value, "12x", "-1" and a number too
    // large for the type.
    if (length.empty() || *end != '\0' || errno != 0 || length[0] == '-') {
      Refuse(res, 400);
      return 400;
    }
    if (announced > limit) {
      Refuse(res, 413, "Caricamento troppo grande");
      return 413;
    }
  }
  if (FormBoundary(req.get_header_value("Content-Type")).empty()) {
    Refuse(res, 400);
    return 400;
  }
  return 0;
}

// A request passes first the expect handler, if the phone asked, then the pre-routing handler,
// which answers a GET itself; only an accepted upload goes on to the Post handler. Start creates a
// new http_, so this has to run again each time.
void PhoneCaptureServer::InstallHandlers() {
  http_->set_keep_alive_max_count(1);
  http_->set_payload_max_length(limits_.max_body_bytes);
  // A phone that asks before sending its photos gets the refusal before it sends them.
  http_->set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
    const int status = Screen(req, res);
    return status == 0 ? 100 : status;
  });
  http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (Screen(req, res) != 0) return httplib::Server::HandlerResponse::Handled;
    if (req.method == "GET") {
      PageAnswer(res, CaptureUploadPage(Snapshot().server_url));
      return httplib::Server::HandlerResponse::Handled;
    }
    // httplib would split a form into parts itself, holding each header line without a bound:
    // the body is read raw and split here. The request object is ours (const only by
    // signature), so its type is changed for the reading.
    if (current_connection_ == nullptr) {
      Refuse(res, 500);
      return httplib::Server::HandlerResponse::Handled;
    }
    auto& headers = const_cast<httplib::Headers&>(req.headers);
    // Saved before the type is replaced, since Upload can no longer find the boundary in the
    // headers.
    current_connection_->boundary = FormBoundary(req.get_header_value("Content-Type"));
    headers.erase("Content-Type");
    headers.emplace("Content-Type", "application/octet-stream");
    headers.erase("Content-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // The pattern takes any path because Screen has already compared it with the code.
  http_->Post(".*", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    Upload(req, res, reader);
  });
}

void PhoneCaptureServer::Upload(const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
  Connection* connection = current_connection_;
  if (connection == nullptr || connection->boundary.empty()) return Refuse(res, 400);
  const CaptureServerLimits& limits = connection->limits;
  {
    // The test and the counting share one lock, so two uploads that begin together cannot both
    // take the last place. An address may have one upload at a time.
    std::lock_guard<std::mutex> lock(mutex_);
    if (uploads_ >= limits.max_uploads || uploads_per_address_[connection->address] > 0)
      return Refuse(res, 503, "Un altro caricamento è in corso, riprova tra poco.");
    ++uploads_;
    ++uploads_per_address_[connection->address];
  }
  // Gives the place back on every way out of the function, an exception included. An entry that
  // reaches zero is erased, so the map holds only addresses that are uploading.
  struct Release {
    PhoneCaptureServer* server;
    std::string address;
    ~Release() {
      std::lock_guard<std::mutex> lock(server->mutex_);
      --server->uploads_;
      if (--server->uploads_per_address_[address] <= 0) server->uploads_per_address_.erase(address);
    }
  } release{this, connection->address};

  // Taken once, so all pictures of this upload go to the same target and album even if SetTarget
  // is called meanwhile.
  const Config config = Snapshot();
  std::shared_ptr<CaptureEvents> events;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events = events_;
  }
  OnUi(events, [](CaptureEvents& e) {
    if (e.upload_started) e.upload_started();
  });
  const long long expected =
      req.has_header("Content-Length") ? ParseDecimalInteger(req.get_header_value("Content-Length")).value_or(0) : 0;
  long long stored = 0, failed = 0;
  size_t received = 0;
  bool too_large = false;
  // Runs for each complete part while the body is still arriving, so pictures that came in before
  // a connection broke stay stored.
  PartReader parts(connection->boundary, limits.max_picture_bytes, [&](std::string&& body) {
    if (body.empty() || stopping_) return;
    const CaptureStore result = StoreOrDrop(config.target, config.album, body);
    // Dropped pictures add to neither count.
    if (result == CaptureStore::WriteFailed) ++failed;
    if (result == CaptureStore::Stored) {
      ++stored;
      OnUi(events, [&](CaptureEvents& e) {
        if (e.status) e.status("Download immagine : " + std::to_string(stored));
      });
    }
    OnUi(events, [&](CaptureEvents& e) {
      // The total is never below what has arrived, even when the length was missing and expected
      // is 0.
      if (e.progress) e.progress(static_cast<long long>(received), std::max<long long>(expected, received));
    });
  });
  // Returning false makes httplib stop reading. The count covers the whole form, delimiters and
  // part headers included, and not just the pictures.
  const bool read = reader([&](const char* data, size_t n) {
    if (stopping_) return false;
    received += n;
    if (received > limits.max_body_bytes) {
      too_large = true;
      return false;
    }
    return parts.Feed(std::string_view(data, n));
  });
  // Reading can succeed on a form that was cut short, so the closing delimiter is required as
  // well.
  if (!read || !parts.Done()) {
    OnUi(events, [&](CaptureEvents& e) {
      if (e.status)
        e.status(too_large ? "Caricamento interrotto: troppo grande" : "Caricamento interrotto");
      // Sent after a broken upload too, since some of its pictures may already be in place.
      if (e.completed) e.completed(config.target);
    });
    return Refuse(res, too_large ? 413 : 400);
  }
  OnUi(events, [&](CaptureEvents& e) {
    if (e.status)
      e.status(failed > 0 ? CaptureWriteFailedText(failed) + " Scaricate " + std::to_string(stored) + " immagini"
                          : "Operazione completata! Scaricate " + std::to_string(stored) + " immagini");
    if (e.completed) e.completed(config.target);
  });
  if (failed > 0) {
    // The phone is told that not every picture reached the PC.
    PageAnswer(res, CaptureFailurePage(config.server_url, failed, stored));
    // PageAnswer sets 200, so the status has to be changed after it.
    res.status = 500;
    return;
  }
  PageAnswer(res, CaptureCompletionPage(config.server_url));
}

// Stops a running server first, then binds to the given address, which must be numeric because
// AI_NUMERICHOST rules out a name lookup. With port 0 the system chooses one, and port_ takes the
// number actually bound. On false the server is left stopped.
bool PhoneCaptureServer::Start(const std::string& host, int port) {
  // Stop handles events while it waits, so a click could lead here before it has finished; that
  // start is refused.
  if (stopping_) return false;
  Stop();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) return false;
  // The listening socket does not block, so a peer that gives up between poll and accept4 cannot
  // leave the accept thread hanging.
  const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol);
  const int yes = 1;
  bool ok = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
            ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, 16) == 0;
  // Freed only now, because bind still reads the address from it.
  freeaddrinfo(found);
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  if (ok) ok = getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) == 0;
  // Stop writes to this pipe to wake the accept thread from its poll.
  if (ok) ok = ::pipe2(wake_pipe_, O_CLOEXEC) == 0;
  if (!ok) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  listen_fd_ = fd;
  port_ = PortOf(bound);
  http_ = std::make_unique<Http>();
  // The handlers and running_ are set before the thread starts, because a connection may arrive at
  // once.
  InstallHandlers();
  running_ = true;
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

// Waits up to a second for a connection or for the wake pipe. Ended connections are reaped on each
// turn, so their sockets are closed even when nobody else connects.
void PhoneCaptureServer::AcceptLoop() {
  const CaptureServerLimits limits = limits_;
  while (!stopping_) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    const int rc = ::poll(p, 2, 1000);
    ReapFinished(false);
    if (stopping_) break;
    if (rc <= 0 || (p[0].revents & POLLIN) == 0) continue;
    // On Linux the accepted socket does not inherit the non-blocking mode, hence MSG_DONTWAIT in
    // the calls that use it.
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    connection->address = PeerAddress(fd);
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0) connection->remote_port = PortOf(peer);
    connection->limits = limits;
    connection->stopping = &stopping_;
    // Held to the end of the turn, so that counting, adding to the list and storing the thread are
    // one step for anyone who takes the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    if (static_cast<int>(connections_.size()) >= limits.max_connections ||
        per_address_[connection->address] >= limits.max_connections_per_address) {
      SendAll(fd, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      ::close(fd);
      // Looking an address up creates its entry; one that counts nothing is removed again.
      if (per_address_[connection->address] == 0) per_address_.erase(connection->address);
      continue;
    }
    ++per_address_[connection->address];
    connections_.push_back(connection);
    // The thread's copy of the shared pointer keeps the connection alive until Serve returns, even
    // when the list no longer holds it.
    connection->thread = std::thread([this, connection] { Serve(connection); });
  }
}

void PhoneCaptureServer::Serve(const std::shared_ptr<Connection>& connection) {
  current_connection_ = connection.get();
  // An exception that left the thread's function would end the whole program.
  try {
    http_->ServeOne(*connection);
  } catch (...) {
  }
  current_connection_ = nullptr;
  // The answer is out: let the peer read it, drop what it still sends for a moment, close.
  ::shutdown(connection->fd, SHUT_WR);
  // Closing a socket with unread input makes TCP send a reset, which can destroy the answer before
  // the peer has read it. The draining is limited to 250 ms and about 256 KB.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(250);
  char sink[16384];
  size_t dropped = 0;
  while (!stopping_ && Clock::now() < end && dropped < 256 * 1024) {
    pollfd p{connection->fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(connection->fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    // Zero means that the peer has closed its side, so there is nothing left to wait for.
    if (n <= 0) break;
    dropped += static_cast<size_t>(n);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The address gets its place back here and not at the reaping, so the same phone can connect
    // again at once.
    if (--per_address_[connection->address] <= 0) per_address_.erase(connection->address);
  }
  // The socket is left open for ReapFinished, which closes it once the connection is off the list.
  // Closed here, its number could be reused while Stop still shuts it down.
  connection->finished = true;
}

// Joins the threads of ended connections (all of them when all is set) and closes their sockets.
void PhoneCaptureServer::ReapFinished(bool all) {
  // The connections are taken off the list under the lock but joined after it is released: a
  // connection thread needs mutex_ to finish, and joining it with the lock held would wait
  // forever.
  std::vector<std::shared_ptr<Connection>> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (all || (*it)->finished) {
        ended.push_back(*it);
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& connection : ended) {
    if (connection->thread.joinable()) connection->thread.join();
    ::close(connection->fd);
  }
}

void PhoneCaptureServer::Stop() {
  // The exchange lets a single caller do the work; another one returns at once, possibly before
  // the server has stopped.
  if (!running_ || stopping_.exchange(true)) return;
  if (wake_pipe_[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] ssize_t n = ::write(wake_pipe_[1], &byte, 1);
  }
  // Open connections end now, not at their time-outs.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only shut down and not closed, since their threads still use the descriptors. Pending reads
    // return and the threads run to their end.
    for (const auto& connection : connections_) ::shutdown(connection->fd, SHUT_RDWR);
  }
  // Handlers may be waiting for the user-interface thread: keep it turning until they end.
  auto all_ended = [this] {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& connection : connections_)
      if (!connection->finished) return false;
    return true;
  };
  while (platform::IsUiThread() && !all_ended()) platform::SleepPumping(5);
  // Joined before the reaping so that no further connection can be added. One accepted after the
  // shutdown above sees stopping_ by itself.
  if (accept_thread_.joinable()) accept_thread_.join();
  ReapFinished(true);
  ::close(listen_fd_);
  listen_fd_ = -1;
  for (int& fd : wake_pipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // Released only after the threads that run its handlers have ended.
  http_.reset();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    per_address_.clear();
  }
  // Cleared before stopping_, because in the other order Listening would be true for a moment.
  running_ = false;
  stopping_ = false;
}

// ---------------------------------------------------------------------------------------
// Remote poller

TDownloader::TDownloader(std::string code, CaptureTarget target, std::shared_ptr<CaptureEvents> events)
    : code_(std::move(code)), target_(std::move(target)), events_(std::move(events)) {}

// Runs rounds until it is told to end. An exception ends only its own round, so a network failure
// is followed by another try after the pause.
void TDownloader::Execute() {
  while (!Terminated()) {
    try {
      Round();
    } catch (...) {
    }
    ++rounds_;
    // Sleeps in steps of 10 ms so that a request to end is noticed without waiting for the whole
    // interval.
    for (int waited = 0; waited < RelayPollIntervalMs && !Terminated(); waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Fetches the list of addresses for code_, then downloads and stores the pictures in that order. A
// failed or empty list ends the round without any event, so completed is sent only when there were
// lines to work on.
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
  // A carriage return or blanks at the end of a line are cut and empty lines dropped, so the total
  // counts only lines with content.
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  if (lines.empty()) return;
  // Raised only after the list has been read, so the larger limit applies to the pictures alone.
  http.SetMaxAnswerBytes(platform::kLargeMaxAnswerBytes);  // photos
  const long long total = static_cast<long long>(lines.size());
  long long failed = 0;
  for (long long n = 1; n <= total; ++n) {
    const std::string& url = lines[static_cast<size_t>(n - 1)];
    // Reported before the checks, so progress reaches the total even when some lines are skipped
    // or fail.
    OnUi(events_, [&](CaptureEvents& e) {
      if (e.progress) e.progress(n, total);
    });
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) continue;
    const platform::HttpResponse picture = http.Get(url);
    if (!picture.Ok() || picture.status != 200 || picture.body.empty()) continue;
    // Collection pictures that arrive this way have no album.
    const CaptureStore result = StoreOrDrop(target_, "", picture.body);
    if (result == CaptureStore::WriteFailed) ++failed;
    if (result == CaptureStore::Stored) {
      OnUi(events_, [&](CaptureEvents& e) {
        if (e.status) e.status("Download immagine : " + std::to_string(n));
      });
    }
  }
  // Both go out in one visit to the user-interface thread, with the failure text before completed.
  OnUi(events_, [&](CaptureEvents& e) {
    if (failed > 0 && e.status) e.status(CaptureWriteFailedText(failed));
    if (e.completed) e.completed(target_);
  });
}
