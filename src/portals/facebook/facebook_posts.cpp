/*
 * Drives a browser through Facebook pages to publish a post and to list the pages the user
 * manages. The post steps run on the publisher's thread: each waits for a text marker in the page
 * source before the next click, and the first missing marker ends the run through Fail. The page
 * search is a thread of its own that reads the pages list until it settles, parses it and fills
 * the combo box. Widgets are reached only through Ui, which hands the work to the user-interface
 * thread.
 */
#include "portals/facebook/facebook_posts.h"

#include <QComboBox>
#include <QLabel>

#include <exception>
#include <string_view>

#include "core/log.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "portals/facebook/browser_toolkit.h"
#include "portals/facebook/facebook.h"
#include "portals/facebook/marketplace_protocol.h"
#include "portals/facebook/marketplace_threads.h"
#include "publishing/browser_windows.h"

namespace {

void Ui(const std::function<void()>& fn) { platform::Synchronize(fn); }

// Completes a site path such as "/mypage" with the Facebook address; a full address or an empty
// text comes back unchanged.
std::string Address(const std::string& url) {
  if (!url.empty() && url[0] == '/') return FacebookAddress(url);
  return url;
}

}  // namespace

// --- page and profile posts ----------------------------------------------------------------

bool TPubblicaAnnuncioMarketPlace::RunPagePost() {
  // One marker per line, Italian and English. The English one starts after the apostrophe, so it
  // does not depend on how the page writes that character.
  const std::string composer = ">a cosa stai pensando?<\ns on your mind";
  D.NavigateTo(Address(S.PageUrl));
  if (ProfileMode) {
    if (!WaitOrFail(180, composer, "Status : Non trovo la pagina di pubblicazione!")) return false;
  } else {
    if (!WaitOrFail(180, ">gestisci pagina</h1>\n>follower: ", "Status : Non trovo la pagina di pubblicazione!"))
      return false;
    D.RunScript("window.scrollTo(0, document.body.scrollHeight);");
    PauseMs(1500);
    // A missing composer is no failure here, since the page may still have to be switched; it only
    // costs a further pause.
    if (!D.WaitFor(20, composer)) PauseMs(750);
    PauseMs(500);
    // Reads the source again so that the test below sees the page as it is after scrolling.
    D.ReadPageSource();
    if (!D.Contains("/pages/?category=your_pages")) {
      Step(55, "Passaggio alla pagina..");
      D.NavigateTo(FacebookAddress("/pages/?category=your_pages"));
      if (!WaitOrFail(180, " che gestisci\n gestite da ", "Status : Non trovo la lista delle pagine!")) return false;
      D.Refresh();
      PauseMs(1000);
      D.ReadPageSource();
      // The name is lowered because the scripts compare it with lowered text. The added line break
      // makes it match only at the end of a line: "bar roma" is not found in "Bar Roma Centro".
      const std::string name = JsLiteral(LowerAscii(S.PageName) + "\n");
      if (!D.Contains("<div aria-label=\"altro\"")) {
        // In this layout the page's box holds the "Cambia ora" button itself, so one click makes
        // the switch; the other layout goes through a menu and a confirmation.
        D.TwoRun("async function compila5(){var main=document.querySelectorAll(\"div[role=main]\")[0];"
                 "var boxes=main.querySelectorAll(\"div[style*=border]\");for(var i=0;i<boxes.length;i++){"
                 "if(boxes[i].innerText.toLowerCase().includes(" +
                     name +
                     ")){boxes[i].scrollIntoView(false);boxes[i].querySelectorAll(\"div[aria-label='Cambia ora']\")[0]"
                     ".click();return;}}};",
                 "compila5();");
      } else {
        // Keeps the section that mentions "notifiche" in a window variable, because the next
        // script runs separately and has to find it again; without it compila2 searches the whole
        // document.
        D.TwoRun("async function compila1(){var els=document.querySelectorAll(\"div[role=main] > div > div\");"
                 "for(var i=0;i<els.length;i++){if(els[i].innerText.toLowerCase().includes(\"notifiche\")){"
                 "window.brivolampexPages=els[i];return;}}};",
                 "compila1();");
        D.TwoRun("async function compila2(){var root=window.brivolampexPages||document;"
                 "var boxes=root.querySelectorAll(\"div[style*=border]\");for(var i=0;i<boxes.length;i++){"
                 "if(boxes[i].innerText.toLowerCase().includes(" +
                     name +
                     ")){boxes[i].scrollIntoView(false);boxes[i].querySelectorAll(\"div[aria-label=Altro]\")[0].click();"
                     "return;}}};",
                 "compila2();");
        if (!WaitOrFail(30, "role=\"menu\"", "Status : Non trovo il pulsante del cambio pagina!")) return false;
        D.TwoRun(TextClickScript("compila3", "div[role=menuitem]", {"cambia ora"}, false, true), "compila3();");
        if (!WaitOrFail(30, "aria-label=\"Effettua il passaggio\"", "Status : Non trovo il pulsante di switch!"))
          return false;
        D.TwoRun(IndexClickScript("compila4", "div[aria-label='Effettua il passaggio']", 0), "compila4();");
      }
      // Both layouts must end on the page's own view before the post is started.
      if (!WaitOrFail(180, ">gestisci pagina</h1>", "Status : Non trovo la pagina di pubblicazione!")) return false;
    }
  }

  PauseMs(3000);
  Step(65, "Pagina trovata, crezione annuncio...");
  D.TwoRun("async function compila6(){var els=document.querySelectorAll(\"div > div > span\");"
           "for(var i=0;i<els.length;i++){var t=els[i].innerHTML.trim().toLowerCase();"
           "if(t===\"a cosa stai pensando?\"||t.includes(\"s on your mind\"))els[i].click();}};",
           "compila6();", 1000, 1000);
  if (!WaitOrFail(30, "aria-label=\"foto/video\"", "Status : Non trovo il pulsante per iniziare a pubblicare (006089)"))
    return false;
  // The script only leaves the button's position in the page; ClickMarker then waits for that
  // position and clicks there.
  D.RunLocator(LocatorScript("compila8a", "span > div[aria-label^='Foto/video']", {}, false, false, false, true),
               "compila8a();", 250, 250, 1000);
  if (!ClickMarker(90, 3, "Status : Non trovo il pulsante delle foto (#before)!",
                   "Status : Non trovo le coordinate del pulsante della foto! (#before)"))
    return false;
  PauseMs(3000);
  // The window is looked at on the user-interface thread. done is captured by reference, which
  // relies on Ui returning only after the function has run.
  auto answered = [this] {
    bool done = false;
    Ui([&] { done = D.Window && D.Window->FileDialogAnswered; });
    return done;
  };
  // Gives the file dialog about 20 seconds to be answered. If it is not, the first click did not
  // open it in time, and the button is looked for again by its text.
  for (int i = 0; i < 20 && !answered(); ++i) PauseMs(1000);
  if (!answered()) {
    D.RunLocator(LocatorScript("compila8", "div > span[dir=auto]", {"aggiungi foto/video"}, true, false, true),
                 "compila8();", 250, 250, 1000);
    if (!ClickMarker(90, 5, "Status : Non trovo il pulsante delle foto!",
                     "Status : Non trovo le coordinate del pulsante della foto!"))
      return false;
    PauseMs(3000);
  }
  Step(85, "Caricamento foto e pubblicazione in corso...");
  PauseMs(3000);
  // Clicks into the text box first, so that the paste below lands in it.
  D.TwoRun(IndexClickScript("compila9",
                            "div[aria-placeholder='A cosa stai pensando?'], div[aria-placeholder*='s on your mind']", 0,
                            true),
           "compila9();");
  D.PasteViaClipboard(Body);
  PauseMs(1000);
  // Noted before the click, which changes the form: with "avanti" the same click only leads to a
  // second form, where "pubblica" must still be pressed.
  const bool next_step = D.Contains(">avanti</span>");
  D.TwoRun(TextClickScript("compila10", "div > div > div > div > div > span", {"pubblica", "avanti"}), "compila10();",
           250, 3000);
  if (next_step) {
    if (!WaitOrFail(60, ">pubblica</span>", "Status : Errore di completamento (3)!")) return false;
    D.TwoRun(TextClickScript("compila10a", "span", {"pubblica"}), "compila10a();");
  }
  const std::string dialogs =
      "aria-label=\"aggiungi il pulsante\"\naria-label=\"aggiungi pulsante whatsapp\"\naria-label=\"pubblica il post "
      "originale\"";
  // Ends when one of the follow-up dialogs shows or when the composer is gone, whichever comes
  // first.
  if (!WaitOrFail(180, dialogs, ">crea post<", "Status : Errore di completamento (1)!")) return false;
  // No dialog means the wait ended because the composer closed, so the post is complete.
  if (!D.ContainsAny(TextLines(dialogs))) return true;
  if (D.Contains("aria-label=\"pubblica il post originale\""))
    D.TwoRun(IndexClickScript("compila11A", "div[aria-label='Pubblica il post originale']", 0), "compila11A();");
  else
    D.TwoRun(IndexClickScript("compila11", "div[aria-label='Non ora']", 0), "compila11();");
  // Answering the dialog leads back to the composer, so here its presence is awaited, and the post
  // is then sent a second time.
  if (!WaitOrFail(30, ">crea post<", "Status : Errore di completamento (2)!")) return false;
  PauseMs(3000);
  Step(86, "Clicco nuovamente pubblica...");
  D.TwoRun(TextClickScript("compila20", "div > div > div > div > div > span", {"pubblica"}, false, false, true),
           "compila20();", 250, 0);
  // Nothing is wanted here, only the composer's disappearance counts as success.
  if (D.WaitFor(180, "", ">crea post<")) return true;
  Fail("Status : Errore di completamento (1)!");
  return false;
}

// --- page reader ---------------------------------------------------------------------------

namespace {

// The next place of a marker at or after a position that only moves forward: each marker is
// looked for once per place it occurs, so a whole list is read in one pass.
class ForwardFinder {
 public:
  // Holds views only: the text and the marker must outlive the finder.
  ForwardFinder(std::string_view text, std::string_view marker) : text_(text), marker_(marker) {}
  // Callers must never pass a smaller position than before. With markers at 10 and 50, From(0)
  // searches and gives 10, From(5) gives 10 without searching, and From(11) searches on to 50.
  // Once nothing is found, that answer stays.
  size_t From(size_t at) {
    if (!searched_ || (pos_ != std::string_view::npos && pos_ < at)) {
      pos_ = text_.find(marker_, at);
      searched_ = true;
    }
    return pos_;
  }

 private:
  std::string_view text_, marker_;
  size_t pos_ = std::string_view::npos;
  bool searched_ = false;
};

// The text after the marker found at or after at, up to the next double quote ("" when either
// is missing).
std::string QuotedValue(std::string_view text, ForwardFinder& marker, size_t marker_size, ForwardFinder& quote,
                        size_t at) {
  // The quote finder is shared by all values and only moves forward, so values must be read in the
  // order they stand in the text: the id before the name.
  const size_t start = marker.From(at);
  if (start == std::string_view::npos) return "";
  const size_t stop = quote.From(start + marker_size);
  if (stop == std::string_view::npos) return "";
  return std::string(text.substr(start + marker_size, stop - start - marker_size));
}

}  // namespace

std::vector<std::string> ParseManagedPages(const std::string& page_text) {
  std::vector<std::string> pages;
  // Limits the search to the profile switcher's list, so that ids and names elsewhere in the
  // source are not taken for pages.
  const std::string section =
      ExtractBetween(page_text, "\"profile_switcher_eligible_profiles\":{\"nodes\"", "\"should_show_new_page_sign_post\"");
  const std::string_view text(section);
  ForwardFinder profile(text, "\"profile\""), id(text, "\"id\":\""), name(text, "\"name\":\""),
      picture(text, "\"profile_picture\""), quote(text, "\"");
  size_t at = 0;
  while (pages.size() < kMaxManagedPages && profile.From(at) != std::string_view::npos) {
    // 6 and 8 are the lengths of the id and name markers, including the quote that opens the
    // value.
    const std::string page_id = QuotedValue(text, id, 6, quote, at);
    const std::string raw = QuotedValue(text, name, 8, quote, at);
    std::string page_name;
    // Turns "&amp;" back into "&": the ampersand is copied and the four characters after it are
    // skipped, so "Bar &amp; Grill" becomes "Bar & Grill".
    for (std::size_t i = 0; i < raw.size(); ++i) {
      page_name += raw[i];
      if (raw.compare(i, 5, "&amp;") == 0) i += 4;
    }
    if (!page_id.empty() && !page_name.empty()) pages.push_back(page_name + " - " + page_id);
    const size_t next_picture = picture.From(at);
    // An entry ends at its picture, so the next search starts just behind that marker. Without a
    // picture the position still grows by 8, so every round moves forward and the loop ends.
    const size_t next = next_picture == std::string_view::npos ? at + 8 : next_picture + 9;
    if (next >= text.size()) break;
    at = next;
  }
  return pages;
}

// Gives back the label that StartTSelezionaPagina disabled, so each way out of Execute has to come
// through here. The label may have been destroyed in the meantime, hence the test on the
// user-interface thread.
void TSelezionaPagina::EnableLink() {
  Ui([this] {
    if (!Link) return;
    Link->setEnabled(true);
    Link->setText("Cerca pagina");
  });
}

// Needs a logged-in personal profile. Otherwise the browser is closed and the label restored
// before the run ends, and any message comes after that.
void TSelezionaPagina::Execute() {
  BrowserDriver d;
  try {
    d.Visible = Visible;
    d.OpenUntilReady(1000, 1000);
    PauseMs(500);
    if (CheckFacebookHome(d) != LoginState::LoggedIn) {
      d.CloseBrowserWindow();
      EnableLink();
      PauseMs(500);
      return;
    }
    if (!d.OnPersonalProfile()) {
      d.CloseBrowserWindow();
      EnableLink();
      PauseMs(500);
      Ui([] { platform::Message("Attenzione", "Non riesco a fare lo switch dell'utente!", platform::Icon::Warning); });
      return;
    }
    PauseMs(1000);
    d.NavigateTo(FacebookAddress("/pages/?category=your_pages"));
    std::string current, previous;
    int counter = 0;
    // Reads the list before and after scrolling to the bottom; it is complete when the heading is
    // there and both texts agree. The first round adds 2 to the counter and later ones 2 or 3,
    // depending on whether the texts differ and the heading is missing, so the search gives up
    // after 11 to 15 rounds.
    while (!(current.find(" che gestisci") != std::string::npos && current == previous && !current.empty()) &&
           counter < 30) {
      if (current != previous) ++counter;
      if (current.find(" che gestisci") == std::string::npos) ++counter;
      d.ReadPageSource();
      current = d.PageText;
      d.Refresh();
      PauseMs(500);
      d.RunScript("window.scrollTo(0, document.body.scrollHeight);");
      PauseMs(750);
      d.Refresh();
      PauseMs(500);
      d.ReadPageSource();
      previous = d.PageText;
      ++counter;
    }
    const std::vector<std::string> pages = ParseManagedPages(current);
    // With the heading present, an empty list simply means that the user manages no pages, and no
    // warning is shown.
    if (pages.empty() && current.find(" che gestisci") == std::string::npos) {
      AddLog("Ricerca pagine facebook : pagina delle pagine gestite non riconosciuta : " + current.substr(0, 300));
      Ui([] {
        platform::Message("Attenzione",
                          "Non ho trovato nessuna pagina: l'elenco delle pagine che gestisci non si è caricato o non "
                          "è stato riconosciuto. Riprova tra qualche minuto.",
                          platform::Icon::Warning);
      });
    }
    // The combo box may have been destroyed during the search; its popup opens only if it is still
    // on screen.
    Ui([&] {
      if (Combo) {
        for (const auto& page : pages) Combo->addItem(QString::fromStdString(page));
        if (Combo->isVisible()) Combo->showPopup();
      }
    });
    EnableLink();
  } catch (const std::exception& e) {
    AddLog(std::string("Ricerca pagine facebook : ") + e.what());
  }
  // Reached after success and after an exception alike, so a failed search also closes the browser
  // and frees the label.
  d.CloseBrowserWindow();
  EnableLink();
  PauseMs(500);
}

// Touches the widgets directly, so it belongs on the user-interface thread. The thread's fields
// are set before Start because Execute reads them from the new thread.
void StartTSelezionaPagina(const std::string&, const std::string&, bool debug, QComboBox* list, QLabel* label) {
  if (list != nullptr) list->clear();
  if (label != nullptr) {
    label->setEnabled(false);
    label->setText("Attendere...");
  }
  auto thread = std::make_shared<TSelezionaPagina>();
  thread->Combo = list;
  thread->Link = label;
  thread->Visible = debug;
  thread->Start();
}
