/*
 * Runs a small HTTP server whose constructor registers the routes and then starts it, so the
 * object is ready once built. GET / gives the browser a page whose script walks through the dialog
 * by itself, going back to the server only for /upload and /share. Those handlers append to
 * uploads and posts under mutex_, and the test reads copies through Uploads() and Posts(). The
 * home, logged_in and crop_step switches act when / is requested, so set them before the page is
 * loaded.
 */
#pragma once
// A stand-in for Instagram's web site on 127.0.0.1: the home page with the new-post link, the
// post dialog with its file button, crop and edit steps, location, advanced settings,
// caption and share button. What is shared is posted back and recorded. The markers the
// publisher waits for are split inside the script, so that only the shown page holds them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "support/browser_support.h"
#include "support/fake_http_server.h"

struct FakeInstagramPost {
  // Files is the number of chosen files as text, not their names: two photos give "2".
  std::string Caption, Location, Files;
  bool HideLikes = false, NoComments = false;
};

class FakeInstagram {
 public:
  FakeInstagram() {
    browser_test::ShortKeepAlive(server_.server());
    auto& s = server_.server();
    s.Get("/", [this](const httplib::Request&, httplib::Response& res) {
      switch (home) {
        case Home::Page: Page(res, logged_in ? HomePage() : Login()); break;
        case Home::Unrelated:
          Page(res, "<html><head><meta charset='utf-8'></head><body><h1>Spiacenti, questa pagina non è "
                    "disponibile.</h1></body></html>");
          break;
        case Home::Empty: res.set_content("", "text/html; charset=utf-8"); break;
        case Home::NeverLoads: {
          std::unique_lock<std::mutex> lock(mutex_);
          // Waiting gives up mutex_, so the other handlers and the getters keep working while this
          // request hangs. It ends when the destructor sets released_, or after 120 seconds, with
          // no body set.
          hang_.wait_for(lock, std::chrono::seconds(120), [this] { return released_; });
          break;
        }
      }
    });
    s.Post("/upload", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      // The map is walked in order of the field names foto0, foto1 and so on, so with eleven
      // photos foto10 is recorded before foto2.
      for (const auto& [name, file] : req.files) uploads.push_back(file.filename);
      res.set_content("ok", "text/plain");
    });
    s.Post("/share", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      // The values fill FakeInstagramPost in the order its fields are declared, so the two must
      // change together. A missing parameter reads as an empty string, which leaves a flag false.
      posts.push_back({req.get_param_value("caption"), req.get_param_value("location"), req.get_param_value("files"),
                       req.get_param_value("like") == "true", req.get_param_value("comment") == "true"});
      res.set_content("ok", "text/plain");
    });
    server_.Start();
  }

  std::string Url() const { return server_.base_url(); }
  std::vector<std::string> Uploads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return uploads;
  }
  std::vector<FakeInstagramPost> Posts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posts;
  }

  ~FakeInstagram() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the lock so that a handler caught between testing released_ and going to sleep
      // cannot miss the notification and hang for its full 120 seconds.
      released_ = true;
    }
    hang_.notify_all();
  }

  // What the home page answers: itself, or what a read may meet instead of it.
  enum class Home { Page, Unrelated, Empty, NeverLoads };
  // Atomic because the handler for / reads it on a server thread without taking mutex_.
  std::atomic<Home> home{Home::Page};
  bool logged_in = true;
  // With false the step after the upload is labelled Taglia instead of Ritaglia; its Avanti button
  // is still there.
  bool crop_step = true;  // false: the crop step never shows its button

 private:
  static void Page(httplib::Response& res, const std::string& html) {
    res.set_content(html, "text/html; charset=utf-8");
  }

  static std::string Login() {
    return "<html><head><meta charset='utf-8'></head><body><form><input name=\"username\"><input "
           "name=\"password\" type=\"password\"></form></body></html>";
  }

  // Builds the page from two raw strings with crop_step written between them as a JavaScript true
  // or false. The crop step and the final message appear only after /upload and /share have
  // answered, so the server has already recorded the data when they show. The like and comment
  // boxes exist only once the advanced settings are clicked; until then both are sent as false.
  std::string HomePage() const {
    return std::string(R"HTML(<html><head><meta charset='utf-8'></head><body style="margin:0">
<div><span>Profilo</span></div>
<a role="link" href="#" id="np"><svg aria-label="Nuovo post" width="10" height="10"></svg><span>Crea</span></a>
<input type="file" id="photos" multiple style="display:none">
<div id="dlg"></div>
<script>
var crop = )HTML") + (crop_step ? "true" : "false") + R"HTML(;
var files = 0;
function dlg() { return document.getElementById('dlg'); }
document.getElementById('np').addEventListener('click', function(e) {
  e.preventDefault();
  dlg().innerHTML = '<h1 aria-label="Crea nuovo ' + 'post">Trascina qui foto e video</h1>'
    + '<button id="sel" style="position:absolute;left:100px;top:100px;width:220px;height:40px">Seleziona dal computer</button>';
  document.getElementById('sel').addEventListener('click', function() { document.getElementById('photos').click(); });
});
document.getElementById('photos').addEventListener('change', function(e) {
  var data = new FormData();
  for (var i = 0; i < e.target.files.length; i++) data.append('foto' + i, e.target.files[i]);
  files = e.target.files.length;
  fetch('/upload', {method: 'POST', body: data}).then(function() {
    dlg().innerHTML = (crop ? '<span>Rita' + 'glia</span>' : '<span>Taglia</span>') + '<div role="button" id="n1">Avanti</div>';
    document.getElementById('n1').addEventListener('click', function() {
      dlg().innerHTML = '<span>Modi' + 'fica</span><div role="button" id="n2">Avanti</div>';
      document.getElementById('n2').addEventListener('click', finalStep);
    });
  });
});
function finalStep() {
  dlg().innerHTML = '<h1>Crea nuovo' + ' post</h1>'
    + '<div aria-label="Scrivi una didascalia..." contenteditable="true" id="cap" style="width:300px;height:60px"></div>'
    + '<input name="creation-location-input" id="loc">'
    + '<span style="line-height: 18px" id="adv">Impostazioni avanzate</span><div id="advbox"></div>'
    + '<div role="button" id="share">Condividi</div>';
  document.getElementById('adv').addEventListener('click', function() {
    document.getElementById('advbox').innerHTML = '<input type="checkbox" id="like"><input type="checkbox" id="comment">';
  });
  document.getElementById('share').addEventListener('click', function() {
    var body = new URLSearchParams();
    body.append('caption', document.getElementById('cap').innerText);
    body.append('location', document.getElementById('loc').value);
    body.append('files', String(files));
    var like = document.getElementById('like'), comment = document.getElementById('comment');
    body.append('like', like && like.checked ? 'true' : 'false');
    body.append('comment', comment && comment.checked ? 'true' : 'false');
    fetch('/share', {method: 'POST', body: body}).then(function() {
      dlg().innerHTML = '<span>Il tuo post è stato condi' + 'viso.</span>';
    });
  });
}
</script></body></html>)HTML";
  }

  std::mutex mutex_;
  std::condition_variable hang_;
  bool released_ = false;
  std::vector<std::string> uploads;
  std::vector<FakeInstagramPost> posts;
  // Declared last so that it is destroyed first, while the mutex, the condition variable and the
  // vectors its handlers use still exist.
  FakeHttpServer server_;
};
