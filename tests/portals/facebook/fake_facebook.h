/*
 * Serves small HTML pages whose scripts imitate the clicks, dialogs and file inputs of the site,
 * and keeps what they send back. A browser loads a page through a GET route, the page's script
 * posts the outcome to routes such as /upload, /publish or /delete, and the test reads the records
 * through accessors that return copies. Pages and records are linked: a publication whose
 * description carries an ad marker becomes a listing, which the selling page shows and its delete
 * menu removes. Handlers and test run on different threads and share one mutex.
 */
#pragma once
// A stand-in for Facebook's web site on 127.0.0.1: the home and login pages, the item form
// of Marketplace with its photo button and file input (the files it receives are posted
// back and recorded), the selling page with its listings and their delete menu.
#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "support/browser_support.h"
#include "support/fake_http_server.h"
#include "portals/facebook/fake_sale_group.h"

// One file of a multipart upload: the file name the browser sent and the raw bytes, so a test can
// check both which photo arrived and that its content is intact.
struct FakeUpload {
  std::string Name;
  std::string Content;
};

// One submitted form, with the values kept as the text that was sent. A field the form did not
// send is an empty string: a vehicle leaves Title, Category and Condition empty, an item leaves
// Type, Year, Brand, Model and Km empty.
struct FakePublication {
  // City is the suggestion that was clicked, so it stays empty when a place was typed but no
  // suggestion was chosen.
  std::string Title, Price, Category, Condition, City, Description;
  std::string TypedCity;                     // what was typed into "Luogo"
  std::string Type, Year, Brand, Model, Km;  // vehicle form
  std::string Group, Kind;                   // sale form of a group: its path, "item" or "vehicle"
  // Comes from the "friends" checkbox of the item form. The vehicle form sends no such value, so
  // it stays false there.
  bool Hidden = false;
};

// What the selling page answers: the page itself, or what a read may meet instead of it.
enum class FakePageMode { Normal, LoginPage, Unrelated, Empty, NeverLoads };

// The pages a browser-driven read may meet instead of the one it waits for.
struct BadBrowserPage {
  const char* Name;
  FakePageMode Mode;
};
// Holds every FakePageMode but Normal. A mode added to the enum needs an entry here to be covered
// by tests that loop over this table.
inline const BadBrowserPage kBadBrowserPages[] = {
    {"pagina di login", FakePageMode::LoginPage},
    {"pagina estranea", FakePageMode::Unrelated},
    {"pagina vuota", FakePageMode::Empty},
    {"pagina che non si carica", FakePageMode::NeverLoads},
};

// The handlers capture `this`, so the object has to stay at one address while it serves; the mutex
// member already makes it neither copyable nor movable. A new object starts logged in, with its
// pages in Normal mode and no records.
class FakeFacebook {
 public:
  // Frees the requests held by NeverLoads, which could otherwise stay in their wait for up to 120
  // seconds. released_ is set under the mutex so that a handler that has just tested it and is
  // about to sleep cannot miss the notification.
  ~FakeFacebook() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    hang_.notify_all();
  }

  // Registers the routes first and starts the server last, so that no request arrives before its
  // handler exists. Handlers that go through Answer do not hold the mutex, because LoggedIn() and
  // Selling() lock it themselves.
  FakeFacebook() {
    browser_test::ShortKeepAlive(server_.server());
    auto& s = server_.server();
    // home_mode is looked at before the login state: LoggedIn() decides between the two pages in
    // Normal mode and plays no part in the others.
    s.Get("/", [this](const httplib::Request&, httplib::Response& res) {
      Answer(res, Mode(home_mode), [this] { return LoggedIn() ? Home() : Login(); });
    });
    // The two spellings are different paths to the server, so each needs a route.
    for (const char* path : {"/login", "/login/"})
      s.Get(path, [this](const httplib::Request&, httplib::Response& res) {
        Answer(res, Mode(home_mode), [this] { return LoggedIn() ? Home() : Login(); });
      });
    // Compares the typed values exactly and answers at once with the resulting page, whatever
    // home_mode says. It uses logged_in directly, because LoggedIn() would lock the mutex a second
    // time. A failed attempt also ends a session that was logged in.
    s.Post("/login/submit", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      typed_email = req.get_param_value("email");
      typed_password = req.get_param_value("pass");
      logged_in = typed_email == email && typed_password == password;
      res.set_content(logged_in ? Home() : Login(), "text/html; charset=utf-8");
    });
    s.Get("/marketplace/create/vehicle", [this](const httplib::Request&, httplib::Response& res) {
      Answer(res, Mode(create_mode), [] { return VehicleForm(); });
    });
    s.Get("/marketplace/create/item", [this](const httplib::Request&, httplib::Response& res) {
      Answer(res, Mode(create_mode), [] { return ItemForm(); });
    });
    s.Post("/upload", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      // The forms name the parts foto0, foto1 and so on, and req.files is ordered by that name as
      // text: with eleven photos, foto10 is recorded after foto1 and before foto2. A later upload
      // is added to the earlier ones.
      for (const auto& [name, file] : req.files) uploads.push_back({file.filename, file.content});
      res.set_content("ok", "text/plain");
    });
    // Records the submission before choosing the answer, so Publications() has it even when
    // publish_error makes the request fail.
    s.Post("/publish", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      FakePublication p;
      p.Title = req.get_param_value("title");
      p.Price = req.get_param_value("price");
      p.Category = req.get_param_value("category");
      p.Condition = req.get_param_value("condition");
      p.City = req.get_param_value("city");
      p.Description = req.get_param_value("description");
      p.TypedCity = req.get_param_value("typed_city");
      p.Hidden = req.get_param_value("hidden") == "true";
      p.Type = req.get_param_value("type");
      p.Year = req.get_param_value("year");
      p.Brand = req.get_param_value("brand");
      p.Model = req.get_param_value("model");
      p.Km = req.get_param_value("km");
      p.Group = req.get_param_value("group");
      p.Kind = req.get_param_value("kind");
      publications.push_back(p);
      std::smatch m;
      // Ties a publication to its ad: "Bici rossa [FbID42]", sent as the first publication, adds
      // listing "new1" to ad "42". The marker must have this exact case, and a description without
      // it gets no listing. The number counts refused submissions too, so after one refusal the
      // next listing is "new2".
      static const std::regex marker(R"(\[FbID(\w+)\])");
      if (!publish_error && std::regex_search(p.Description, m, marker))
        listings[m[1].str()].push_back("new" + std::to_string(publications.size()));
      res.set_content(publish_error ? "error" : "ok", "text/plain");
    });
    s.Get("/me", [](const httplib::Request&, httplib::Response& res) { Page(res, Profile()); });
    // The page, seen by a user who already acts as the page.
    s.Get("/pagina", [](const httplib::Request&, httplib::Response& res) {
      // The same composer as on /me, with a heading and a link to the managed pages in front of
      // it.
      Page(res, Profile("<h1 class=\"t\">Gestisci Pagina</h1><a href=\"/pages/?category=your_pages\">Pagine</a>"));
    });
    // Receives posts from the composer of the profile and from that of the discussion groups; the
    // record does not tell which page sent it.
    s.Post("/post", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      posts.push_back({req.get_param_value("text"), req.get_param_value("files")});
      res.set_content("ok", "text/plain");
    });
    s.Get("/pages/", [this](const httplib::Request&, httplib::Response& res) {
      Answer(res, Mode(pages_mode), [] { return ManagedPages(); });
    });
    // A missing title_search reads as an empty string, which makes Selling list everything.
    // Capturing the request by reference works because Answer calls the lambda before it returns.
    s.Get("/marketplace/you/selling", [this](const httplib::Request& req, httplib::Response& res) {
      Answer(res, Mode(selling_mode), [&] { return Selling(req.get_param_value("title_search")); });
    });
    // The groups the user joined: two links, each with its name and the mask after it.
    s.Get("/groups/joins/", [this](const httplib::Request&, httplib::Response& res) {
      // The empty function is not called here, since Answer runs its page argument in Normal mode
      // and this test has excluded that. Calling it would throw std::bad_function_call.
      if (const FakePageMode mode = Mode(joins_mode); mode != FakePageMode::Normal) return Answer(res, mode, {});
      // The ids are those of two groups served by the route below. 222 comes first, so page order
      // is not id order, and the browser decodes the second label to "Auto & Moto".
      std::string html = "<html><head><meta charset='utf-8'></head><body>";
      for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
               {"222", "Usato Roma?"}, {"111", "Auto &amp; Moto"}})
        html += "<div><a href=\"" + Url() + "/groups/" + id + "/\" role=\"link\"><svg aria-label=\"" + name +
                "\"><mask id=\"m" + id + "\"></mask></svg></a><div aria-label=\"Visualizza gruppo\"></div></div>";
      Page(res, html + "</body></html>");
    });
    // A discussion group; the group "pausa" has its posting paused, "vendita", "cosavendi" and
    // "senzacondizione" are buy-and-sell groups, "111" shows its members, "222" a pending request.
    s.Get(R"(/groups/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
      if (const FakePageMode mode = Mode(group_mode); mode != FakePageMode::Normal) return Answer(res, mode, {});
      // \w+ cannot match a slash, so "/groups/joins/" does not end up here. A name not listed
      // below gets the plain discussion group.
      const std::string group = req.matches[1];
      // Inside this class an unqualified Page is the member that fills a response, so the function
      // that builds the sale group's HTML needs its namespace.
      if (group == "pausa") Page(res, PausedGroup());
      else if (group == "vendita") Page(res, fake_sale_group::Page(false, true));
      else if (group == "cosavendi") Page(res, fake_sale_group::Page(true, true));
      else if (group == "senzacondizione") Page(res, fake_sale_group::Page(false, false));
      else if (group == "111") Page(res, MembersOnly(DiscussionGroup(), "1.234"));
      else if (group == "222")
        Page(res, MembersOnly("<html><head><meta charset='utf-8'></head><body><div>La tua richiesta di iscrizione "
                              "è in sospeso</div></body></html>",
                              "56"));
      else Page(res, DiscussionGroup());
    });
    s.Post("/groups", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      // The braces make a list of one string, so the loop runs once and a request becomes one
      // entry. An offer with no group chosen leaves no entry, though it is still answered "ok".
      for (const auto& line : {req.get_param_value("groups")})
        if (!line.empty()) group_posts.push_back(line);
      res.set_content("ok", "text/plain");
    });
    // The id comes in the query string and is recorded even if no listing has it. It is erased
    // from the lists of all ads; an ad left without listings keeps its empty list in the map.
    s.Post("/delete", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      const std::string id = req.get_param_value("listing");
      deleted.push_back(id);
      for (auto& [ad, ids] : listings) std::erase(ids, id);
      res.set_content("ok", "text/plain");
    });
    server_.Start();
  }

  std::string Url() const { return server_.base_url(); }

  // --- what the pages received (read under the lock)
  std::vector<FakeUpload> Uploads() {
    // The copy lets a test go through the result while handlers keep adding to the original.
    // Records are not cleared during the life of the object, so counts build up over several
    // actions.
    std::lock_guard<std::mutex> lock(mutex_);
    return uploads;
  }
  std::vector<FakePublication> Publications() {
    std::lock_guard<std::mutex> lock(mutex_);
    return publications;
  }
  std::vector<std::string> Deleted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return deleted;
  }
  // Posts on the profile: the text and the number of photos the composer held.
  std::vector<std::pair<std::string, std::string>> Posts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posts;
  }
  // The groups the listing was offered to, "|" between them, one entry per offer.
  std::vector<std::string> GroupPosts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return group_posts;
  }
  // The groups shown by the "more places" dialog of a listing.
  void SetGroups(const std::vector<std::string>& names) {
    // Replaces the earlier list. An empty one also removes the "Altro" button from the listings,
    // and with it the way to that dialog.
    std::lock_guard<std::mutex> lock(mutex_);
    groups = names;
  }
  bool LoggedIn() {
    std::lock_guard<std::mutex> lock(mutex_);
    return logged_in;
  }
  // False makes "/" and "/login" serve the login form; the other pages do not look at this state.
  void SetLoggedIn(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    logged_in = on;
  }
  // From now on the selling page (and its search) answers this way.
  void SetSellingMode(FakePageMode mode) {
    // The mode is read when a request arrives, so a change counts from the next load. It does not
    // release a request already held by NeverLoads.
    std::lock_guard<std::mutex> lock(mutex_);
    selling_mode = mode;
  }
  // The same for the home page ("/" and "/login"), the two listing forms, the page of the groups joined, a
  // group's page and the pages managed.
  void SetCreateMode(FakePageMode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    create_mode = mode;
  }
  void SetJoinsMode(FakePageMode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    joins_mode = mode;
  }
  void SetHomeMode(FakePageMode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    home_mode = mode;
  }
  void SetGroupMode(FakePageMode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    group_mode = mode;
  }
  void SetPagesMode(FakePageMode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    pages_mode = mode;
  }
  // While this is on, /publish answers "error" and adds no listing. The item form then shows its
  // error text; the vehicle form goes on to the search box without looking at the answer.
  void SetPublishError(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    publish_error = on;
  }
  // The listings of an ad on the selling page (each with its picture and 123 clicks).
  void AddListings(const std::string& ad_id, const std::vector<std::string>& ids) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ids are appended without a check for duplicates: one added twice shows as two listings, and
    // a single delete request erases both from the map.
    auto& list = listings[ad_id];
    list.insert(list.end(), ids.begin(), ids.end());
  }
  // Cannot be const, because operator[] adds an empty list for an unknown ad. Such an entry adds
  // nothing to the selling page.
  std::vector<std::string> ListingsOf(const std::string& ad_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return listings[ad_id];
  }

  // The credentials /login/submit accepts. The password holds both kinds of quotes, so code that
  // puts it into a script string has to escape them for the login to succeed.
  std::string email = "mario.rossi@example.it";
  std::string password = "pa\"ss'word";
  // What the last login attempt sent. The handler writes them under the mutex but there is no
  // locking accessor, so read them once that request has been answered.
  std::string typed_email, typed_password;

 private:
  // Lets HTML sit inside a single-quoted script string: the encoded text has no quotes, while the
  // apostrophe of "l'annuncio" would end the string. It encodes the UTF-8 bytes, so the page needs
  // a second step after atob() to get accents back.
  static std::string Base64(const std::string& text) {
    return QByteArray::fromStdString(text).toBase64().toStdString();
  }

  static void Page(httplib::Response& res, const std::string& html) {
    res.set_content(html, "text/html; charset=utf-8");
  }

  // Takes the mode by reference so that the member is read under the lock and not when the caller
  // passes it. The lock is released on return, before the page is built.
  FakePageMode Mode(const FakePageMode& mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    return mode;
  }

  // The page, or what the mode sends instead of it.
  void Answer(httplib::Response& res, FakePageMode mode, const std::function<std::string()>& page) {
    // There is no default case, so a new mode needs its own; without one the response would be
    // left untouched.
    switch (mode) {
      case FakePageMode::Normal: Page(res, page()); break;
      case FakePageMode::LoginPage: Page(res, Login()); break;
      // Carries the same "Facebook" banner as the home page, so finding the banner is not enough
      // to recognise the home page.
      case FakePageMode::Unrelated:
        Page(res, "<html><head><meta charset='utf-8'></head><body><h1>Questa pagina non è disponibile</h1>"
                  "<div aria-label=\"Facebook\" role=\"banner\"></div></body></html>");
        break;
      case FakePageMode::Empty: res.set_content("", "text/html; charset=utf-8"); break;
      case FakePageMode::NeverLoads: {
        // The wait gives up the mutex while it sleeps, so other requests and the accessors carry
        // on. It ends when released_ is set or after 120 seconds, and in both cases no content is
        // set.
        std::unique_lock<std::mutex> lock(mutex_);
        hang_.wait_for(lock, std::chrono::seconds(120), [this] { return released_; });
        break;
      }
    }
  }

  static std::string Home() {
    return "<html><head><meta charset='utf-8'></head><body><div aria-label=\"Facebook\" role=\"banner\"></div>"
           "<a href=\"/marketplace/\">Marketplace</a><span class=\"side\">Contatti</span>"
           "<div><div><span>A cosa stai pensando , Mario?</span></div></div></body></html>";
  }

  // The button submits an ordinary form, so the browser itself moves to /login/submit and shows
  // its answer. The names "email" and "pass" have to match the parameters that handler reads.
  static std::string Login() {
    return "<html><head><meta charset='utf-8'></head><body><form method=\"post\" action=\"/login/submit\">"
           "<input type=\"text\" id=\"email\" name=\"email\"><input type=\"password\" id=\"pass\" name=\"pass\">"
           "<button id=\"loginbutton\" type=\"submit\">Accedi</button></form></body></html>";
  }

  // header goes in front of the composer and is empty for the plain profile. A click on the
  // composer fills #box, and further clicks do nothing while it has content. Pubblica posts the
  // text and photo count, then empties the box and the title so that the composer can open again.
  // The count is the one from the last change of the file input.
  static std::string Profile(const std::string& header = {}) {
    // The raw string passes \x22 on as written, and the script turns it into a double quote.
    // Splits such as 'Pub' + 'blica' keep the whole label out of the script source, so a search of
    // the page's text finds it once the dialog is open, not before.
    return R"HTML(<html><head><meta charset='utf-8'></head><body style="margin:0">)HTML" + header + R"HTML(
<div><div><span id="composer">A cosa stai pensando?</span></div></div>
<input type="file" id="photos" multiple style="display:none">
<div id="box"></div>
<script>
var files = 0;
document.getElementById('photos').addEventListener('change', function(e) { files = e.target.files.length; });
document.getElementById('composer').addEventListener('click', function() {
  var box = document.getElementById('box');
  if (box.innerHTML) return;
  box.innerHTML = '<div style=\x22position:absolute;left:30px;top:40px\x22><span><div aria-label=\x22Foto/video\x22 id=\x22foto\x22 style=\x22width:120px;height:40px\x22>Foto</div></span></div>'
    + '<div style=\x22position:absolute;left:30px;top:120px\x22><span>Crea</span> <span>post</span>'
    + '<div aria-placeholder=\x22A cosa stai pensando?\x22 contenteditable=\x22true\x22 id=\x22text\x22 style=\x22width:300px;height:60px\x22></div>'
    + '<div><div><div><div><div><span id=\x22send\x22>Pub' + 'blica</span></div></div></div></div></div></div>';
  document.getElementById('foto').addEventListener('click', function() { document.getElementById('photos').click(); });
  document.getElementById('send').addEventListener('click', function() {
    var body = new URLSearchParams();
    body.append('text', document.getElementById('text').innerText);
    body.append('files', String(files));
    fetch('/post', {method: 'POST', body: body}).then(function() {
      box.innerHTML = ''; document.getElementById('title').innerHTML = ''; });
  });
  document.getElementById('title').innerHTML = '<span>Crea ' + 'post</span>';
});
</script><div id="title"></div></body></html>)HTML";
  }

  // The page with the group's member count in its data.
  static std::string MembersOnly(const std::string& page, const std::string& members) {
    std::string html = page;
    // The page must contain "</body>": without it rfind returns npos and insert throws
    // std::out_of_range. The browser does not run or show a script of this type, so the count is
    // in the source but not in the visible text. For members "56" the value is "Membri: 56".
    html.insert(html.rfind("</body>"), "<script type=\"application/json\">{\"formatted_count_text\":\"Membri: " +
                                           members + "\"}</script>");
    return html;
  }

  // Has no composer, so the notice is the one thing a reader can find here.
  static std::string PausedGroup() {
    return "<html><head><meta charset='utf-8'></head><body><div>La pubblicazione dei post in questo gruppo è stata "
           "messa temporaneamente in pausa.</div></body></html>";
  }

  // The composer opens a dialog with the photo button, the text box and Pubblica, which
  // sends the text and the number of photos to /post and closes the dialog.
  static std::string DiscussionGroup() {
    // "Scrivi qualcosa..." is both the text of the opener and the aria-label of the text box. A
    // click on the opener rebuilds the dialog each time, so a second click drops what was typed.
    return R"HTML(<html><head><meta charset='utf-8'></head><body style="margin:0">
<div><div><span id="w">Scrivi qualcosa...</span></div></div>
<input type="file" id="photos" multiple style="display:none">
<div id="box"></div>
<script>
var files = 0;
document.getElementById('photos').addEventListener('change', function(e) { files = e.target.files.length; });
document.getElementById('w').addEventListener('click', function() {
  var box = document.getElementById('box');
  box.innerHTML = '<div><span>Crea ' + 'post</span></div>'
    + '<div aria-label="Foto/video" id="foto" style="position:absolute;left:40px;top:60px;width:120px;height:40px">Foto</div>'
    + '<div aria-label="Scrivi qualcosa..." contenteditable="true" id="text" style="position:absolute;left:40px;top:140px;width:300px;height:60px"></div>'
    + '<div style="position:absolute;left:40px;top:220px"><span id="send">Pub' + 'blica</span></div>';
  document.getElementById('foto').addEventListener('click', function() { document.getElementById('photos').click(); });
  document.getElementById('send').addEventListener('click', function() {
    var body = new URLSearchParams();
    body.append('text', document.getElementById('text').innerText);
    body.append('files', String(files));
    fetch('/post', {method: 'POST', body: body}).then(function() { box.innerHTML = ''; });
  });
});
</script></body></html>)HTML";
  }

  static std::string ManagedPages() {
    // Inside a script element the browser does not decode entities, so a reader of this JSON gets
    // "Auto &amp; Moto" with the entity still in it, unlike the label on the page of joined
    // groups.
    return "<html><head><meta charset='utf-8'></head><body><h1>Pagine che gestisci</h1><script type=\"application/json\">"
           "{\"profile_switcher_eligible_profiles\":{\"nodes\":[{\"profile\":{\"id\":\"111\",\"name\":"
           "\"Auto &amp; Moto\",\"profile_picture\":{}}},{\"profile\":{\"id\":\"222\",\"name\":\"Usato "
           "Roma\",\"profile_picture\":{}}}]},\"should_show_new_page_sign_post\":true}</script></body></html>";
  }

  // Avanti hides the form but leaves its inputs in the page, because the publish handler still
  // reads them. Type, year and city come from clicks on list entries and stay empty without them.
  // The place input starts with "Milano", so text typed without clearing it is sent together with
  // that word in typed_city.
  static std::string VehicleForm() {
    // "Auto/furgone" comes before "Auto" in the type list, so a match by prefix picks the wrong
    // entry. Types are role="option" elements, while a year sits in plain divs: depth 7 puts six
    // around the entry's own. The publish listener is on the inner div of #publish, so a script
    // click on the labelled outer element does not reach it.
    return R"HTML(<html><head><meta charset='utf-8'></head><body style="margin:0">
<div style="position:absolute;left:20px;top:20px"><div><span dir="auto" id="addphoto" style="display:inline-block;width:160px;height:40px">Aggiungi foto</span></div></div>
<input type="file" id="photos" multiple style="display:none">
<div style="position:absolute;left:20px;top:90px;width:600px">
<p>Puoi aggiungere fino a 20 foto.</p>
<div id="form">
<div><span id="typeopen">Tipo di veicolo</span></div>
<div><span id="yearopen">Anno</span></div>
<div><span>Luogo</span><input id="luogo" value="Milano"></div>
<div><span>Marca</span><input id="marca"></div>
<div><span>Modello</span><input id="modello"></div>
<div><span>Chilometraggio</span><input id="km"></div>
<div><span>Prezzo</span><input id="prezzo"></div>
<div><span dir="auto">Descrizione</span><div><textarea id="descr"></textarea></div></div>
<div aria-label="Avanti" id="next"><div>Avanti</div></div>
</div>
<div id="review"></div>
</div>
<script>
var chosen = {type: '', year: '', city: ''};
document.getElementById('addphoto').addEventListener('click', function() { document.getElementById('photos').click(); });
document.getElementById('photos').addEventListener('change', function(e) {
  var data = new FormData();
  for (var i = 0; i < e.target.files.length; i++) data.append('foto' + i, e.target.files[i]);
  fetch('/upload', {method: 'POST', body: data});
});
function nest(inner, depth) { for (var i = 0; i < depth; i++) inner = '<div>' + inner + '</div>'; return inner; }
function listbox(id, items, depth, pick) {
  var d = document.createElement('div'); d.setAttribute('role', 'listbox'); d.id = id;
  d.innerHTML = items.map(function(w) { return depth ? nest('<div class="it">' + w + '</div>', depth - 1)
      : '<div role="option"><div><div class="it">' + w + '</div></div></div>'; }).join('');
  document.body.appendChild(d);
  d.querySelectorAll('.it').forEach(function(s) { s.addEventListener('click', function() { pick(s.innerText); d.remove(); }); });
}
document.getElementById('typeopen').addEventListener('click', function() {
  listbox('types', ['Auto/furgone', 'Moto', 'Camper', 'Barca', 'Commerciale', 'Rimorchio', 'Altro', 'Auto'], 0,
          function(t) { chosen.type = t; });
});
document.getElementById('yearopen').addEventListener('click', function() {
  listbox('years', ['2021', '2020', '2019', '2018'], 7, function(t) { chosen.year = t; });
});
document.getElementById('luogo').addEventListener('input', function() {
  if (document.getElementById('citylist')) return;
  var u = document.createElement('ul'); u.id = 'citylist'; u.setAttribute('aria-label', 'Città suggerite');
  u.innerHTML = ['Roma, Lazio', 'Roma Nord'].map(function(w) { return '<li role="option"><div><span>' + w + '</span></div></li>'; }).join('');
  document.body.appendChild(u);
  u.querySelectorAll('span').forEach(function(s) { s.addEventListener('click', function() { chosen.city = s.innerText; u.remove(); }); });
});
document.getElementById('next').addEventListener('click', function() {
  document.getElementById('form').style.display = 'none';
  document.getElementById('review').innerHTML = '<div aria-label="Pubblica" id="publish"><div><span>Pub' + 'blica</span></div></div>';
  document.getElementById('publish').firstChild.addEventListener('click', function() {
    var body = new URLSearchParams();
    body.append('type', chosen.type);
    body.append('year', chosen.year);
    body.append('city', chosen.city);
    body.append('typed_city', document.getElementById('luogo').value);
    body.append('brand', document.getElementById('marca').value);
    body.append('model', document.getElementById('modello').value);
    body.append('km', document.getElementById('km').value);
    body.append('price', document.getElementById('prezzo').value);
    body.append('description', document.getElementById('descr').value);
    fetch('/publish', {method: 'POST', body: body}).then(function(r) { return r.text(); }).then(function(t) {
      document.getElementById('review').innerHTML = '<input aria-label="Cerca tra i tuoi annunci">';
    });
  });
});
</script></body></html>)HTML";
  }

  // The description box exists after a click on "Altri dettagli". The publish handler reads it, so
  // without that click the script fails before sending anything to /publish; a second click
  // replaces the box with an empty one. Of the two checkboxes, "friends" is sent, as hidden, and
  // c1 is not.
  static std::string ItemForm() {
    // The three suggestions all begin with "Roma" and appear at the first input event, whatever
    // was typed. A click on one leaves the input alone: with "Roma" typed and the first entry
    // clicked, city is "Roma, Lazio" and typed_city is "Roma". After Pubblica, the search box
    // means success and the error text a refusal.
    return R"HTML(<html><head><meta charset='utf-8'></head><body style="margin:0">
<div style="position:absolute;left:20px;top:20px"><div><span dir="auto" id="addphoto" style="display:inline-block;width:160px;height:40px">Aggiungi foto</span></div></div>
<input type="file" id="photos" multiple style="display:none">
<div style="position:absolute;left:20px;top:90px;width:600px">
<p>Puoi aggiungere fino a 20 foto.</p>
<div id="form">
<div><span>Titolo</span><input id="titolo"></div>
<div><span>Prezzo</span><input id="prezzo"></div>
<div><span id="catopen">Categoria</span></div>
<div><span id="condopen">Condizione</span></div>
<div><div><span id="more">Altri dettagli</span></div></div>
<div><span>Luogo</span><input id="luogo"></div>
<div id="descrbox"></div>
<input type="checkbox" id="c1"><input type="checkbox" id="friends">
<div aria-label="Avanti" id="next"><div>Avanti</div></div>
</div>
<div id="review"></div>
</div>
<script>
var chosen = {category: '', condition: '', city: ''};
var fileCount = 0;
document.getElementById('addphoto').addEventListener('click', function() { document.getElementById('photos').click(); });
document.getElementById('photos').addEventListener('change', function(e) {
  var data = new FormData();
  for (var i = 0; i < e.target.files.length; i++) data.append('foto' + i, e.target.files[i]);
  fileCount = e.target.files.length;
  fetch('/upload', {method: 'POST', body: data});
});
function nest(inner, depth) { for (var i = 0; i < depth; i++) inner = '<div>' + inner + '</div>'; return inner; }
document.getElementById('catopen').addEventListener('click', function() {
  var d = document.createElement('div'); d.setAttribute('role', 'dialog'); d.id = 'catdialog';
  d.innerHTML = ['Veicoli', 'Varie', 'Elettronica e computer', 'Ricambi auto'].map(function(w) { return nest('<span>' + w + '</span>', 8); }).join('');
  document.body.appendChild(d);
  d.querySelectorAll('span').forEach(function(s) { s.addEventListener('click', function() { chosen.category = s.innerText; d.remove(); }); });
});
document.getElementById('condopen').addEventListener('click', function() {
  var d = document.createElement('div'); d.setAttribute('role', 'listbox'); d.id = 'condlist';
  d.innerHTML = ['Nuovo', 'Usato - Come nuovo', 'Usato - Buone condizioni', 'Usato - Discrete condizioni'].map(function(w) {
    return '<div role=\x22option\x22><div><div><div><span>' + w + '</span></div></div></div></div>'; }).join('');
  document.body.appendChild(d);
  d.querySelectorAll('span').forEach(function(s) { s.addEventListener('click', function() { chosen.condition = s.innerText; d.remove(); }); });
});
document.getElementById('more').addEventListener('click', function() {
  document.getElementById('descrbox').innerHTML = '<span dir=\x22auto\x22>Descrizione</span><div><textarea id=\x22descr\x22></textarea></div>';
});
document.getElementById('luogo').addEventListener('input', function() {
  if (document.getElementById('citylist')) return;
  var u = document.createElement('ul'); u.id = 'citylist'; u.setAttribute('aria-label', 'Città suggerite');
  u.innerHTML = ['Roma, Lazio', 'Roma Nord', 'Romagnano'].map(function(w) { return '<li role=\x22option\x22><div><span>' + w + '</span></div></li>'; }).join('');
  document.body.appendChild(u);
  u.querySelectorAll('span').forEach(function(s) { s.addEventListener('click', function() { chosen.city = s.innerText; u.remove(); }); });
});
document.getElementById('next').addEventListener('click', function() {
  document.getElementById('form').style.display = 'none';
  document.getElementById('review').innerHTML = '<div aria-label=\x22Pubblica\x22 id=\x22publish\x22><div><span>Pub' + 'blica</span></div></div>';
  document.getElementById('publish').firstChild.addEventListener('click', function() {
    var body = new URLSearchParams();
    body.append('title', document.getElementById('titolo').value);
    body.append('price', document.getElementById('prezzo').value);
    body.append('category', chosen.category);
    body.append('condition', chosen.condition);
    body.append('city', chosen.city);
    body.append('typed_city', document.getElementById('luogo').value);
    body.append('description', document.getElementById('descr').value);
    body.append('hidden', document.getElementById('friends').checked ? 'true' : 'false');
    fetch('/publish', {method: 'POST', body: body}).then(function(r) { return r.text(); }).then(function(t) {
      document.getElementById('review').innerHTML = t == 'ok'
          ? '<input aria-label=\x22Cerca tra i tuoi annunci\x22>'
          : '<div class=\x22err\x22>Si è verificato un' + ' errore. Riprova più tardi.</div>';
    });
  });
});
</script></body></html>)HTML";
  }

  // Picks the listing ids and copies the group names under the lock, then builds the HTML from
  // these copies without it. A search shows the listings of the ad whose marker it contains; one
  // without a marker finds nothing.
  std::string Selling(const std::string& search) {
    std::vector<std::string> shown;
    const bool searching = !search.empty();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::smatch m;
      // Case is ignored here, unlike in /publish, so a search for "[fbid42]" finds the listings
      // published with "[FbID42]". The captured id itself keeps the case it was typed in.
      std::regex id_rx(R"(\[fbid(\w+)\])", std::regex::icase);
      if (searching) {
        if (std::regex_search(search, m, id_rx)) shown = listings[m[1].str()];
      } else {
        // The map orders ads by id as text, so the listings of ad "10" come before those of ad
        // "9".
        for (const auto& [ad, ids] : listings) shown.insert(shown.end(), ids.begin(), ids.end());
      }
    }
    std::vector<std::string> group_names;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      group_names = groups;
    }
    // Used twice: in the page when there is nothing to show, and by the script once the last
    // listing shown has been deleted.
    const std::string empty = searching ? "<div>Non abbiamo trovato nessun risultato</div>"
                                        : "<div>Quando inizierai a vendere, i tuoi annunci saranno visualizzati qui</div>";
    std::string html = "<html><head><meta charset='utf-8'></head><body><div id=\"main\" aria-label=\"Raccolta dei "
                       "tuoi articoli\" role=\"main\">";
    if (shown.empty()) html += empty;
    // data-id is what the delete request sends back, and the id in the "Altre opzioni per" label
    // tells the menu buttons of several listings apart.
    for (const auto& id : shown)
      html += "<div class=\"listing\" data-id=\"" + id + "\"><img src=\"/img/" + id +
              ".jpg\" alt=\"\"><span>Data di pubblicazione: 20/12</span><span>123 clic sull'annuncio</span>"
              "<div aria-label=\"Altre opzioni per " + id + "\" role=\"button\" class=\"more\">...</div>" +
              (group_names.empty() ? std::string() : "<div aria-label=\"Altro\" role=\"button\" class=\"places\">+</div>") +
              "</div>";
    std::string group_html;
    // A name is read as HTML: given as "Auto &amp; Moto", it is posted by the script as "Auto &
    // Moto".
    for (const auto& name : group_names) group_html += "<div><span><span><span class=\"group\">" + name + "</span></span></span></div>";
    // atob() gives one character per byte, so the texts with accents go through utf8() before use;
    // `empty` is plain ASCII and needs no such step. The dialog has two elements labelled
    // "Pubblica" and the first holds Annulla, so the label alone leads to the wrong one. Groups
    // are joined in the order of the clicks: "A" then "B" posts "A|B".
    html += "</div><script>var empty = atob('" + Base64(empty) + "');var menuHtml = atob('" +
            Base64("<div role=\"menuitem\" id=\"places\">Pubblica l'annuncio in più luoghi</div>") +
            "');var placesHtml = atob('" +
            Base64("<span>Pubblica l'annuncio in più luoghi</span><span>Membri: 3</span>" + group_html +
                   "<div aria-label=\"Pubblica\"><div>Annulla</div></div>"
                   "<div aria-label=\"Pubblica\"><div id=\"send\">Pubblica</div></div>") +
            "')" + R"JS(;
function utf8(s) { return decodeURIComponent(escape(s)); }
document.querySelectorAll('.places').forEach(function(b) {
  b.addEventListener('click', function() {
    var m = document.createElement('div'); m.id = 'pmenu'; m.setAttribute('role', 'menu');
    m.innerHTML = utf8(menuHtml);
    document.body.appendChild(m);
    document.getElementById('places').addEventListener('click', function() {
      m.remove();
      var d = document.createElement('div'); d.id = 'pdlg'; d.setAttribute('role', 'dialog');
      d.innerHTML = utf8(placesHtml);
      document.body.appendChild(d);
      var chosen = [];
      d.querySelectorAll('.group').forEach(function(g) { g.addEventListener('click', function() { chosen.push(g.innerText); }); });
      document.getElementById('send').addEventListener('click', function() {
        var body = new URLSearchParams(); body.append('groups', chosen.join('|'));
        fetch('/groups', {method: 'POST', body: body}).then(function() { d.remove(); });
      });
    });
  });
});
var current = null;
function closeAll() { ['menu', 'dlg'].forEach(function(i) { var e = document.getElementById(i); if (e) e.remove(); }); }
document.querySelectorAll('.more').forEach(function(b) {
  b.addEventListener('click', function() {
    closeAll(); current = b.parentElement;
    var m = document.createElement('div'); m.id = 'menu'; m.setAttribute('role', 'menu');
    m.innerHTML = '<span dir=\x22auto\x22>Elimina annuncio</span>';
    document.body.appendChild(m);
    m.firstChild.addEventListener('click', function() {
      var d = document.createElement('div'); d.id = 'dlg'; d.setAttribute('role', 'dialog');
      d.innerHTML = '<div aria-label=\x22Elimina\x22 role=\x22button\x22>Elimina</div>';
      document.body.appendChild(d);
      d.firstChild.addEventListener('click', function() {
        var listing = current;
        fetch('/delete?listing=' + encodeURIComponent(listing.getAttribute('data-id')), {method: 'POST'}).then(function() {
          listing.remove(); closeAll();
          if (!document.querySelector('.listing')) document.getElementById('main').innerHTML = empty;
        });
      });
    });
  });
});
</script></body></html>)JS";
    return html;
  }

  // Guards the modes, the login state and the records. It is not recursive, so code that holds it
  // must not call Mode(), Selling() or the public methods that lock it.
  std::mutex mutex_;
  // Notified by the destructor alone; changing a mode does not wake the waiting handlers.
  std::condition_variable hang_;
  bool released_ = false;
  FakePageMode selling_mode = FakePageMode::Normal;
  FakePageMode create_mode = FakePageMode::Normal;
  FakePageMode joins_mode = FakePageMode::Normal;
  FakePageMode pages_mode = FakePageMode::Normal;
  FakePageMode group_mode = FakePageMode::Normal;
  FakePageMode home_mode = FakePageMode::Normal;
  bool logged_in = true;
  bool publish_error = false;
  std::vector<FakeUpload> uploads;
  std::vector<FakePublication> publications;
  std::vector<std::string> deleted;
  std::vector<std::pair<std::string, std::string>> posts;
  std::vector<std::string> group_posts;
  std::vector<std::string> groups;
  // Maps an ad id to the ids of its listings, in the order they were added by AddListings or
  // /publish.
  std::map<std::string, std::vector<std::string>> listings;
  // Declared last so that it is destroyed first: its handlers use the members above, which have to
  // outlive it.
  FakeHttpServer server_;
};
