#pragma once
// The embedded-browser windows: TForm_LoginFacebook (portal logins and the browser-driving
// threads) and TForm_loginCaptcha (the shared login window of the MultigestionaleMotori
// verify run), the list of open browser windows and the locks around them.
//
// Windows live on the user-interface thread. Worker threads reach them through
// platform::Synchronize; the page text, the address, the file-dialog answer list and the
// flags they read through the window's State(), a shared object that outlives the window
// (its fields under PageSourceLock; Closed tells that the window is gone).
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/browser.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class TForm_LoginFacebook;

// The open embedded-browser windows; every access holds BrowserFormsLock.
extern std::vector<TForm_LoginFacebook*> OpenBrowserForms;
extern std::recursive_mutex BrowserFormsLock;
// Guards the page text of every browser window and their file-dialog answer lists.
extern std::mutex PageSourceLock;

// Adds a window to OpenBrowserForms under BrowserFormsLock (once).
void AddBrowserForm(TForm_LoginFacebook* form);
// Removes it (under the lock); false when it was not listed.
bool RemoveBrowserForm(TForm_LoginFacebook* form);
// How many are open (under the lock).
int CountBrowserForms();

// The start page of a portal's browser window ("" when the portal has none): "marketplace"
// and "paginafacebook" Facebook's web site, "instagram" Instagram's, "posta" the Posta_link
// setting. BRIVOLAMPEX_FACEBOOK_URL and BRIVOLAMPEX_INSTAGRAM_URL override the sites.
std::string FacebookSiteUrl();
std::string InstagramSiteUrl();
std::string BrowserStartPage(const std::string& portal_tag, const std::string& group_id = {});

// The script that fills a login form (e-mail or user name, password) and, with submit,
// sends it. Both values go in as JSON literals.
std::string LoginFormScript(const std::string& email, const std::string& password, bool submit);

// What worker threads read of a browser window, kept alive by whoever holds it.
struct BrowserWindowState {
  // Under PageSourceLock.
  std::string PageSource;
  std::string CurrentAddress;
  std::vector<std::string> FileDialogList;
  std::atomic<bool> FileDialogAnswered{false};
  std::atomic<bool> AnnullaPressed{false};
  std::atomic<bool> Closed{false};  // the window was closed (or freed)

  std::string PageSourceText() const;
  std::string Address() const;
  void SetFileDialogList(const std::vector<std::string>& paths);
  std::vector<std::string> FileDialogAnswer() const;
};

class TForm_LoginFacebook : public QWidget {
  Q_OBJECT
  // Made first: FileDialogAnswered and AnnullaPressed refer into it.
  std::shared_ptr<BrowserWindowState> state_ = std::make_shared<BrowserWindowState>();

 public:
  explicit TForm_LoginFacebook(QWidget* parent = nullptr);
  ~TForm_LoginFacebook() override;

  // --- set by the creator
  std::string PortalTag;   // "marketplace", "instagram", "posta" ...
  std::string GroupId;     // when set, TimerApriPortale opens the group's page
  // Login data for the copy and fill buttons; empty: taken from the options of PortalTag.
  std::string LoginEmail;
  std::string LoginPassword;

  // --- controls
  QWidget* Panel1 = nullptr;          // hosts the browser window parent
  QWidget* WindowParent = nullptr;    // the browser host inside Panel1 (null: no parent)
  platform::Browser* Web = nullptr;
  QWidget* PanelDebug_Top = nullptr;  // debug tool bar
  QLineEdit* EditIndirizzo = nullptr;
  QPushButton* BtVai = nullptr;
  QPushButton* BtAggiornaHTML = nullptr;
  QPushButton* BtHideConsole = nullptr;
  QPlainTextEdit* Console = nullptr;  // the page's console lines
  QPushButton* BtCopiaEmail = nullptr;
  QPushButton* BtCopiaPassword = nullptr;
  QPushButton* BtCompilaLogin = nullptr;
  QPushButton* BtLogin = nullptr;
  QPushButton* BtAnnulla = nullptr;
  QTimer* Timer2 = nullptr;            // retries the browser's creation
  QTimer* TimerApriPortale = nullptr;  // opens the portal's start page

  // --- state
  bool BrowserCreated = false;
  bool HasWindowParent = false;
  // The state worker threads read; hold the pointer, not the window.
  std::shared_ptr<BrowserWindowState> State() const { return state_; }
  std::atomic<bool>& FileDialogAnswered;
  std::atomic<bool>& AnnullaPressed;

  // Creates a browser host inside Panel1 (left 2, top 2, filling it).
  QWidget* CreaWindowParent();
  // Creates the browser of Web inside the host (null: without any window parent). False
  // when it cannot be done yet: Timer2 then retries it.
  bool CreaBrowser(QWidget* host);
  // Shows or hides the eight debug controls (the options dialog's debug boxes).
  void ShowDebugControls(bool show);
  QList<QWidget*> DebugControls() const;

  void NavigateTo(const std::string& url);
  // The current address, set on every address change.
  std::string CurrentAddress() const;
  // Asks the browser for its page source; the text arrives later (PageSourceText).
  void AggiornaHTML();
  // The last page source received (under PageSourceLock).
  std::string PageSourceText() const;
  // The file-dialog answer list (under PageSourceLock); clears the answered flag.
  void SetFileDialogList(const std::vector<std::string>& paths);
  std::vector<std::string> FileDialogList() const;
  // Answers the browser's file chooser with the list and sets the answered flag.
  std::vector<std::string> WebFileDialog();
  void RunScript(const std::string& script);
  bool PasteViaClipboard(const std::string& text);
  bool Simulate_Mouse_Click(double x, double y);

  // Handlers.
  void Timer2Timer();
  void TimerApriPortaleTimer();
  void BtCopiaEmailClick();
  void BtCopiaPasswordClick();
  void BtCompilaLoginClick();
  void BtLoginClick();
  void BtHideConsoleClick();
  void BtAnnullaClick();
  std::string Email() const;
  std::string Password() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void customEvent(QEvent* event) override;

 private:
  void PageTextArrived(const std::string& html);
  std::string pending_page_text_;
  QWidget* retry_host_ = nullptr;
  bool closing_ = false;
};

class TForm_loginCaptcha : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_loginCaptcha(QWidget* parent = nullptr);

  std::string PortalWord = "multigestionale";
  platform::Browser* Web = nullptr;
  QWidget* PanelSubito = nullptr;
  QLineEdit* EmailSubito = nullptr;
  QLineEdit* PasswordSubito = nullptr;
  QPushButton* BtAnnulla = nullptr;

  std::atomic<bool> Annullato{false};  // set by BtAnnulla
  std::atomic<bool> Pulizia{false};    // the cleaning mode of PulisciCookieMultiGestionale

  // Creates the browser when it is not there yet; false when it cannot be done now.
  bool CreaBrowser();
  void NavigateTo(const std::string& url);
  // Asks for the page source; the page text follows (PageText).
  void AggiornaHTML();
  std::string PageText() const;
  void ClearPageText();
  // Clears the collected cookie text and collects every browser cookie whose domain holds
  // "." + PortalWord as one Set-Cookie line ended by CR LF.
  void SetCookie();
  std::string CookieText() const;
  // Deletes every browser cookie of the MultigestionaleMotori domain (cleaning mode on while
  // it runs).
  void PulisciCookieMultiGestionale();
  void BtAnnullaClick();
  // With AppClosing set the window closes; otherwise closing it acts as Annulla and hides it.
  bool FormCloseQuery();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* browser_host_ = nullptr;
  mutable std::mutex mutex_;
  std::string page_text_;
  std::string cookie_text_;
};

// The browser cookie as the Set-Cookie line SetCookie collects (without CR LF).
std::string BrowserCookieLine(const platform::BrowserCookie& cookie);

// The start-up instance of the login window (created on first use, user-interface thread).
TForm_loginCaptcha* Form_loginCaptcha();
