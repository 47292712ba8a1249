#pragma once
// BrowserDriver: how a Facebook or Instagram worker thread drives its own embedded-browser
// window (TForm_LoginFacebook) the way a person would: load pages, poll the page source for
// texts, run two-run scripts, type text, click at a point and answer the file chooser with
// photo files written to disk.
//
// The driver lives on its worker thread; every window operation is marshalled onto the
// user-interface thread (platform::Synchronize) and waited for. The thread only sleeps,
// reads PageText and decides.
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

#include "publishing/overlay_windows.h"

class TForm_LoginFacebook;
class TForm_Upload;

// Every pause of the Facebook connectors goes through here; tests shrink Scale.
struct BrowserPacing {
  double Scale = 1.0;
};
BrowserPacing& FacebookPacing();
// Sleeps ms * Scale (at least 1 ms for a positive ms).
void PauseMs(int ms);
// A random pause from low up to high (excluded), divided by divisor.
void RandomPauseMs(int low, int high, int divisor = 1);

// Facebook's web site: the base address, and an address made of a path on it.
std::string FacebookBase();
std::string FacebookAddress(const std::string& path);

// The page source as the driver keeps it: ASCII letters lower-cased, the rest unchanged.
std::string LowerAscii(const std::string& text);
// The lines of a text (CR LF or LF), empty lines dropped.
std::vector<std::string> TextLines(const std::string& text);

// A value for an injected script: a JSON string literal.
std::string JsLiteral(const std::string& text);
// Defines getOffset(el): the page coordinates of an element's top-left corner.
extern const char* const kGetOffsetDefinition;
// The click point of a "mypos|<left>:<top>" marker in the page text, each plus offset; a
// number that does not read as a float is taken by its integer part. False (both 0) when a
// coordinate comes out as 0.
bool ParseClickPoint(const std::string& page_text, double offset, double& x, double& y);

enum class LoginState { NotLoaded, LoginForm, LoggedIn };

class BrowserDriver {
 public:
  BrowserDriver() = default;
  ~BrowserDriver();
  BrowserDriver(const BrowserDriver&) = delete;
  BrowserDriver& operator=(const BrowserDriver&) = delete;

  QPointer<TForm_LoginFacebook> Window;
  bool BrowserReady = false;
  bool Visible = false;       // Marketplace_Debug when the operation started
  std::string PageText;       // last page source read, lower-cased
  std::string ScriptText;
  std::string Url;
  double ClickX = 0;
  double ClickY = 0;
  int SpeedDivisor = 1;
  // Ends waits early when it holds; unset: no stop flag.
  std::function<bool()> StopFlag;
  std::vector<std::string> PhotoFileList;
  std::string ClipboardText;

  bool Stopped() const { return StopFlag && StopFlag(); }

  // Creates the window when there is none and the creation of its browser; BrowserReady is
  // the result. Visible: shown, with a browser host inside Panel1.
  void OpenBrowserWindow();
  // OpenBrowserWindow, then pause_ms; again every retry_ms until the browser is ready.
  void OpenUntilReady(int pause_ms, int retry_ms);
  void NavigateTo(const std::string& url);
  // The window's page is still loading (its source may be the previous page's).
  bool PageLoading();
  // Asks the window for its page source (it arrives later).
  void Refresh();
  // The window's page source (under PageSourceLock), lower-cased, into PageText.
  void ReadPageSource();
  // Polls (refresh, 500 ms, read) at most limit + 1 times until one wanted line occurs in
  // PageText, or every gone line has vanished; counter tells the failed passes. True when
  // found (or vanished); false when the passes ran out or the stop flag was set.
  bool WaitForPageText(int& counter, int limit, const std::string& wanted, const std::string& gone = {});
  bool WaitFor(int limit, const std::string& wanted, const std::string& gone = {});
  void RunScript(const std::string& script);
  // The two-run convention: the definition, a pause, the call, a pause.
  void TwoRun(const std::string& definition, const std::string& call, int pause_after_definition = 250,
              int pause_after_call = 1000);
  // The text pasted into the focused element, only when the clipboard reads it back.
  bool PasteViaClipboard(const std::string& text);
  // Left press and release at (ClickX, ClickY) rounded; false when nothing was sent.
  bool ClickAt();
  void CloseBrowserWindow();

  // Loads the address and polls (read, 500 ms, refresh, 500 ms) at most 90 passes for the
  // composer or the login form.
  LoginState CheckLogin(const std::string& address);

  // Writes the photos (base64 JPEG) as DataFolder/TempImg/MAIN_<ad id>_IMG000<i>.jpg, keeps
  // the paths in PhotoFileList and gives the window the same list for its file chooser.
  void PreparePhotoFiles(const std::string& ad_id, const std::vector<std::string>& photos_base64);
  // Deletes the files of the list that still exist.
  void DeletePhotoFiles();
  // The end of a publication that went through: photo files deleted, the panel's close
  // countdown started, the photos dropped and the browser window closed, with the pauses.
  void FinishPublication(const QPointer<TForm_Upload>& panel, std::vector<std::string>& photos);
  // Reads "mypos|x:y" from PageText into the click point with the offset; false when a
  // coordinate is 0.
  bool TakeClickPoint(double offset);
  // Runs the getOffset definition, the locating definition and its call, with the pauses.
  void RunLocator(const std::string& definition, const std::string& call, int pause_after_get_offset,
                  int pause_after_definition, int pause_after_call);

  // From a page identity back to the personal profile. The publisher's variant: failure
  // texts through fail_text ("" when the menu entry was not found, "switch" when the
  // marketplace link did not come). Returns true when the profile is active.
  bool SwitchToPersonalProfile(bool publisher_variant, std::string* failure = nullptr);
  // The page on the user's own profile (its composer shows, waited for), switched to it when
  // not; false when the switch failed or the run was stopped.
  bool OnPersonalProfile();
  // The verify and delete runs' own poll for a text (read, 500, refresh, 500), PageText
  // emptied first, only while the stop flag is clear.
  bool PollFor(const std::vector<std::string>& wanted, int limit, int* passes = nullptr, bool empty_first = true);

  bool Contains(const std::string& fragment) const;
  bool ContainsAny(const std::vector<std::string>& fragments) const;
};

// The logo and name settings of the photo tools' windows into a publisher's settings, whose
// fields are named alike (user-interface thread); what a window does not give is kept.
template <class Settings>
void ReadOverlaySettings(Settings& s) {
  PhotoOverlaySettings o;
  o.LogoFile = s.LogoFile;
  o.Opacity = s.LogoTransparency;
  o.SizeLevel = s.LogoSize;
  o.Alignment = s.LogoAlignment;
  o.BackgroundColour = s.NameBackColour;
  o.BorderColour = s.NameBorderColour;
  o.TextColour = s.NameTextColour;
  o.Percentage = s.NamePercent;
  o.FontName = s.NameFont;
  ReadOverlayWindows(o);
  s.LogoFile = o.LogoFile;
  s.LogoTransparency = o.Opacity;
  s.LogoSize = o.SizeLevel;
  s.LogoAlignment = o.Alignment;
  s.NameBackColour = o.BackgroundColour;
  s.NameBorderColour = o.BorderColour;
  s.NameTextColour = o.TextColour;
  s.NamePercent = o.Percentage;
  s.NameFont = o.FontName;
}
