#pragma once
// Phone capture: the small HTTP server that receives photos from a phone on the local
// network, the poller of the vendor's image relay, and the stores of received photos.
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/worker_thread.h"

class TForm_NuovoArticolo;
namespace httplib {
struct Request;
struct Response;
class ContentReader;
}

inline constexpr int kPhoneCapturePort = 5558;
// Largest upload body accepted (all pictures of one post).
inline constexpr size_t kMaxCaptureUploadBytes = 150u * 1024u * 1024u;

// A photo received from outside (phone, relay, file): decoded with the pixel cap and
// re-encoded; full photo and 150 x 150 thumbnail as base64 JPEGs. False when not a picture.
bool PrepareReceivedPhoto(std::string_view bytes, std::string& photo, std::string& thumbnail);
// One table_raccolta row (album upper case as given, time now), under DatabaseLock.
bool StoreCollectionPicture(const std::string& photo, const std::string& thumbnail, const std::string& album);
// UI thread: the first slot of the editor not marked filled, marked filled at once; 0 when none.
int ReserveFreeSlot(TForm_NuovoArticolo* editor);
// The two photo rows of a slot (rows of that slot replaced), in one transaction.
void WriteSlotPhoto(const std::string& photo_id, int slot, const std::string& photo, const std::string& thumbnail);
// What became of one received picture: stored, dropped (no picture, no free slot, editor gone),
// or lost to a failed write.
enum class CaptureStore { Stored, Dropped, WriteFailed };

// Any thread: stores the photo in the editor's first free slot and shows it there.
CaptureStore StorePictureInEditor(const QPointer<TForm_NuovoArticolo>& editor, const std::string& photo_id,
                          const std::string& photo, const std::string& thumbnail);

// Where received photos go; taken by each upload and poller when they start.
struct CaptureTarget {
  bool editor_mode = false;
  QPointer<QObject> collection;           // collection window to refresh (collection mode)
  QPointer<TForm_NuovoArticolo> editor;   // editor mode
  std::string photo_id;                   // editor mode: ID_ADS or TempPhotoId
};

// What the server and the poller tell the window; always run on the user-interface thread.
struct CaptureEvents {
  std::function<void(const std::string& text)> status;
  std::function<void(long long done, long long total)> progress;
  std::function<void()> upload_started;                   // album box off
  std::function<void(const CaptureTarget&)> completed;   // refresh collection and album box
};

// The upload page and the completion page with {SERVERURL} replaced.
std::string CaptureUploadPage(const std::string& server_url);
std::string CaptureCompletionPage(const std::string& server_url);
// The upload page with the notice that `failed` pictures could not be stored on the PC.
std::string CaptureFailurePage(const std::string& server_url, long long failed, long long stored);

// Stores one received picture for the target; album only for collection mode.
CaptureStore StoreCapturedPicture(const CaptureTarget& target, const std::string& album, std::string_view bytes);

// What the server accepts from the network; tests shorten the times and sizes.
struct CaptureServerLimits {
  size_t max_body_bytes = kMaxCaptureUploadBytes;     // whole upload, chunked ones included
  size_t max_picture_bytes = 64u * 1024u * 1024u;     // one part; a larger one is skipped
  size_t max_header_bytes = 64u * 1024u;              // request line and headers
  int header_timeout_ms = 10000;                      // from the connection to the end of headers
  int idle_timeout_ms = 30000;                        // longest wait for the next bytes
  int body_timeout_ms = 15 * 60 * 1000;               // a whole upload
  // A stalled upload: one that brings fewer than stall_min_bytes in stall_timeout_ms of waiting
  // for it is dropped and its slot freed.
  int stall_timeout_ms = 30000;
  size_t stall_min_bytes = 4096;
  int max_connections = 32;
  int max_connections_per_address = 4;
  int max_uploads = 3;                                // uploads read at once (one per address)
};

class PhoneCaptureServer {
 public:
  PhoneCaptureServer();
  ~PhoneCaptureServer();

  // Listens on host:port (port 0 picks a free one); false when it cannot bind. Refused while a
  // stop is under way.
  bool Start(const std::string& host, int port = kPhoneCapturePort);
  // Closes the listener and every open connection and waits for their threads; on the
  // user-interface thread it keeps handling events meanwhile.
  void Stop();
  bool Listening() const;
  bool Stopping() const { return stopping_; }
  int Port() const { return port_; }

  // The code in the path and the address put in the pages; the target and album of new uploads.
  void Configure(const std::string& code, const std::string& server_url);
  void SetTarget(const CaptureTarget& target, const std::string& album);
  void SetEvents(CaptureEvents events);
  // Taken by the next Start.
  void SetLimits(const CaptureServerLimits& limits) { limits_ = limits; }
  const CaptureServerLimits& Limits() const { return limits_; }
  // Uploads being read now.
  int UploadsRunning() const;

 private:
  class Http;
  struct Connection;
  struct Config {
    std::string code, server_url, album;
    CaptureTarget target;
  };
  Config Snapshot() const;
  void InstallHandlers();
  void AcceptLoop();
  void Serve(const std::shared_ptr<Connection>& connection);
  void ReapFinished(bool all);
  int Screen(const httplib::Request& req, httplib::Response& res);
  void Upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);

  // The connection served by this thread (the handlers run on it).
  static thread_local Connection* current_connection_;

  std::unique_ptr<Http> http_;
  CaptureServerLimits limits_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::thread accept_thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  int port_ = 0;
  mutable std::mutex mutex_;  // config_, events_, connections_, per_address_, uploads
  Config config_;
  std::shared_ptr<CaptureEvents> events_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::map<std::string, int> per_address_;
  std::map<std::string, int> uploads_per_address_;
  int uploads_ = 0;
};

// Wait between two polls of the relay, in ms (tests shorten it).
extern std::atomic<int> RelayPollIntervalMs;

// The remote-mode poller of the vendor's image relay; frees itself when it ends.
class TDownloader : public platform::WorkerThread {
 public:
  TDownloader(std::string code, CaptureTarget target, std::shared_ptr<CaptureEvents> events);
  std::string Name() const override { return "TDownloader"; }
  // Rounds completed so far.
  int Rounds() const { return rounds_; }

 protected:
  void Execute() override;

 private:
  void Round();
  std::string code_;
  CaptureTarget target_;
  std::shared_ptr<CaptureEvents> events_;
  std::atomic<int> rounds_{0};
};
