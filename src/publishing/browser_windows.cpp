/*
 * Implements two windows around an embedded browser: one for the social and mail portals, with
 * login helpers, and a login window that collects cookies. In the first, page events write into a
 * state object guarded by PageSourceLock, so that readers can follow the page without touching
 * widgets. Page text arrives in steps: a request, a callback, a posted event, then the state.
 * Browser creation may fail at first and is retried by a timer. Closing is staged, so that the
 * window is freed after its browser.
 */
#include "publishing/browser_windows.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/settings_store.h"
#include "core/app_state.h"
#include "platform/http_client.h"

// The list does not own the windows: closeEvent and the destructor take them out, so hold
// BrowserFormsLock for as long as an entry is used.
std::vector<TForm_LoginFacebook*> OpenBrowserForms;
// Recursive, so code that already holds it can call AddBrowserForm, RemoveBrowserForm or
// CountBrowserForms on the same thread.
std::recursive_mutex BrowserFormsLock;
// One lock for the state of all the windows, and not recursive: code holding it must not call an
// accessor that takes it again.
std::mutex PageSourceLock;

namespace {

// The window message 1026 of the page text (WM_USER + 2).
const QEvent::Type kPageTextEvent = static_cast<QEvent::Type>(QEvent::User + 1026);
constexpr int kRetryCreateMs = 1000;
constexpr int kOpenPortalDelayMs = 500;

// A JSON string is also a valid script literal, so a quote or backslash in a password cannot end
// the string early: a"b becomes "a\"b". Invalid UTF-8 is replaced instead of making dump throw.
std::string JsonLiteral(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A variable that is set and not empty wins over the fallback. Trailing slashes are cut because
// the callers append paths that begin with one: "host//" becomes "host".
std::string SiteUrl(const char* variable, const char* fallback) {
  const char* over = std::getenv(variable);
  std::string url = over != nullptr && *over != '\0' ? over : fallback;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string OptionText(SettingKey control) {
  return SettingText(control);
}

QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  return button;
}

}  // namespace

void AddBrowserForm(TForm_LoginFacebook* form) {
  std::lock_guard<std::recursive_mutex> lock(BrowserFormsLock);
  // Adding a window twice leaves one entry, so a single removal is enough.
  if (std::find(OpenBrowserForms.begin(), OpenBrowserForms.end(), form) == OpenBrowserForms.end())
    OpenBrowserForms.push_back(form);
}

// False is a normal answer: closing removes the window and the destructor then tries again.
bool RemoveBrowserForm(TForm_LoginFacebook* form) {
  std::lock_guard<std::recursive_mutex> lock(BrowserFormsLock);
  auto it = std::find(OpenBrowserForms.begin(), OpenBrowserForms.end(), form);
  if (it == OpenBrowserForms.end()) return false;
  OpenBrowserForms.erase(it);
  return true;
}

int CountBrowserForms() {
  std::lock_guard<std::recursive_mutex> lock(BrowserFormsLock);
  return static_cast<int>(OpenBrowserForms.size());
}

std::string FacebookSiteUrl() { return SiteUrl("BRIVOLAMPEX_FACEBOOK_URL", "https://www.facebook.com"); }
std::string InstagramSiteUrl() { return SiteUrl("BRIVOLAMPEX_INSTAGRAM_URL", "https://www.instagram.com"); }

// A group id wins over the portal tag: group 42 opens /groups/42 whatever the tag is. An empty
// result means there is no page to open.
std::string BrowserStartPage(const std::string& portal_tag, const std::string& group_id) {
  if (!group_id.empty()) return FacebookSiteUrl() + "/groups/" + group_id;
  if (portal_tag == "marketplace" || portal_tag == "paginafacebook") return FacebookSiteUrl() + "/";
  if (portal_tag == "instagram") return InstagramSiteUrl() + "/";
  if (portal_tag == "posta") return OptionText(SettingKey::Posta_link);
  return {};
}

// Builds a script that fills the first matching email and password fields and returns whether both
// were found. The value goes through the native setter, followed by input and change events,
// because pages that track their fields in script can miss a plain assignment. The form is sent
// only when both fields were filled; requestSubmit is preferred because it runs the page's
// validation and submit handlers, which submit() skips.
std::string LoginFormScript(const std::string& email, const std::string& password, bool submit) {
  return "(function(){var email=" + JsonLiteral(email) + ";var password=" + JsonLiteral(password) +
         ";function put(el,v){if(!el)return false;el.focus();"
         "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype,'value').set.call(el,v);"
         "el.dispatchEvent(new Event('input',{bubbles:true}));"
         "el.dispatchEvent(new Event('change',{bubbles:true}));return true;}"
         "var e=document.querySelector(\"input[name='email'],input[name='username'],input[type='email']\");"
         "var p=document.querySelector(\"input[name='pass'],input[name='password'],input[type='password']\");"
         "var ok=put(e,email)&&put(p,password);" +
         std::string(submit ? "if(ok&&p.form){if(p.form.requestSubmit)p.form.requestSubmit();else p.form.submit();}"
                            : "") +
         "return ok;})();";
}

// --- TForm_LoginFacebook -----------------------------------------------------------------

std::string BrowserWindowState::PageSourceText() const {
  std::lock_guard<std::mutex> lock(PageSourceLock);
  return PageSource;
}

std::string BrowserWindowState::Address() const {
  std::lock_guard<std::mutex> lock(PageSourceLock);
  return CurrentAddress;
}

// The paths and the flag change under one lock, so a file chooser opening meanwhile gets either
// the old round or the new one, not a mix.
void BrowserWindowState::SetFileDialogList(const std::vector<std::string>& paths) {
  std::lock_guard<std::mutex> lock(PageSourceLock);
  FileDialogList = paths;
  FileDialogAnswered = false;
}

std::vector<std::string> BrowserWindowState::FileDialogAnswer() const {
  std::lock_guard<std::mutex> lock(PageSourceLock);
  return FileDialogList;
}

// Builds the controls and the Web widget but does not start the browser: CreaBrowser does that
// later, inside a host widget.
TForm_LoginFacebook::TForm_LoginFacebook(QWidget* parent)
    : QWidget(parent, Qt::Window),
      FileDialogAnswered(state_->FileDialogAnswered),
      AnnullaPressed(state_->AnnullaPressed) {
  setObjectName("Form_LoginFacebook");
  setWindowTitle(QString::fromUtf8("Gestione Facebook"));
  resize(1090, 800);

  PanelDebug_Top = new QWidget(this);
  PanelDebug_Top->setObjectName("PanelDebug_Top");
  EditIndirizzo = new QLineEdit(PanelDebug_Top);
  EditIndirizzo->setObjectName("EditIndirizzo");
  BtVai = Button("BtVai", "Vai", PanelDebug_Top);
  BtAggiornaHTML = Button("BtAggiornaHTML", "HTML", PanelDebug_Top);
  BtHideConsole = Button("BtHideConsole", "Nascondi console", PanelDebug_Top);
  BtCopiaEmail = Button("BtCopiaEmail", "Copia email", PanelDebug_Top);
  BtCopiaPassword = Button("BtCopiaPassword", "Copia password", PanelDebug_Top);
  BtCompilaLogin = Button("BtCompilaLogin", "Compila login", PanelDebug_Top);
  BtLogin = Button("BtLogin", "Login", PanelDebug_Top);
  BtAnnulla = Button("BtAnnulla", "Annulla", this);
  auto* bar = new QHBoxLayout(PanelDebug_Top);
  for (QWidget* w : std::initializer_list<QWidget*>{EditIndirizzo, BtVai, BtAggiornaHTML, BtHideConsole, BtCopiaEmail,
                                                     BtCopiaPassword, BtCompilaLogin, BtLogin})
    bar->addWidget(w);

  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Console = new QPlainTextEdit(this);
  Console->setObjectName("Console");
  Console->setReadOnly(true);
  Console->setMaximumHeight(120);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PanelDebug_Top);
  layout->addWidget(Panel1, 1);
  layout->addWidget(Console);
  layout->addWidget(BtAnnulla, 0, Qt::AlignRight);

  Web = new platform::Browser(this);
  Web->setObjectName("Web");
  // Follows redirects and clicked links too, so the stored address does not stay at the one given
  // to NavigateTo.
  connect(Web, &platform::Browser::urlChanged, this, [this](const QString& url) {
    std::lock_guard<std::mutex> lock(PageSourceLock);
    state_->CurrentAddress = url.toStdString();
  });

  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  Timer2->setInterval(kRetryCreateMs);
  TimerApriPortale = new QTimer(this);
  TimerApriPortale->setObjectName("TimerApriPortale");
  TimerApriPortale->setInterval(kOpenPortalDelayMs);
  connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
  connect(TimerApriPortale, &QTimer::timeout, this, [this] { TimerApriPortaleTimer(); });

  connect(BtVai, &QPushButton::clicked, this, [this] { NavigateTo(EditIndirizzo->text().toStdString()); });
  connect(BtAggiornaHTML, &QPushButton::clicked, this, [this] { AggiornaHTML(); });
  connect(BtHideConsole, &QPushButton::clicked, this, [this] { BtHideConsoleClick(); });
  connect(BtCopiaEmail, &QPushButton::clicked, this, [this] { BtCopiaEmailClick(); });
  connect(BtCopiaPassword, &QPushButton::clicked, this, [this] { BtCopiaPasswordClick(); });
  connect(BtCompilaLogin, &QPushButton::clicked, this, [this] { BtCompilaLoginClick(); });
  connect(BtLogin, &QPushButton::clicked, this, [this] { BtLoginClick(); });
  connect(BtAnnulla, &QPushButton::clicked, this, [this] { BtAnnullaClick(); });

  // Debug controls and the login buttons are shown by the creator as needed.
  ShowDebugControls(false);
  // The two copy buttons are not among DebugControls, so they need hiding here.
  for (QWidget* w : std::initializer_list<QWidget*>{BtCopiaEmail, BtCopiaPassword, BtCompilaLogin, BtLogin})
    w->setVisible(false);
}

TForm_LoginFacebook::~TForm_LoginFacebook() {
  // Also covers a window destroyed without a close event, for instance by its parent.
  state_->Closed = true;
  RemoveBrowserForm(this);
}

QWidget* TForm_LoginFacebook::CreaWindowParent() {
  // Made once and then reused, since Panel1 can hold only one layout.
  if (WindowParent == nullptr) {
    WindowParent = new QWidget(Panel1);
    WindowParent->setObjectName("WindowParent");
    auto* layout = new QVBoxLayout(Panel1);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(WindowParent);
  }
  HasWindowParent = true;
  return WindowParent;
}

// May be called again: an existing browser is not created twice. After a failure the host is
// remembered and Timer2 retries every second until it works. On false there is no page to use yet.
bool TForm_LoginFacebook::CreaBrowser(QWidget* host) {
  if (!BrowserCreated) BrowserCreated = Web->Create(host);
  if (BrowserCreated) {
    Timer2->stop();
    platform::BrowserPage* page = Web->Page();
    // The page is available only after a successful creation, so its callbacks are attached here
    // and not in the constructor.
    page->FileChooserAnswer = [this] { return WebFileDialog(); };
    page->ConsoleLine = [this](const std::string& line) { Console->appendPlainText(QString::fromStdString(line)); };
  } else {
    retry_host_ = host;
    Timer2->start();
  }
  return BrowserCreated;
}

void TForm_LoginFacebook::Timer2Timer() { CreaBrowser(retry_host_); }

void TForm_LoginFacebook::TimerApriPortaleTimer() {
  if (!BrowserCreated) return;  // waits for the browser
  // Works once: the timer ticks until the browser exists, then stops even when there is no start
  // page.
  TimerApriPortale->stop();
  const std::string url = BrowserStartPage(PortalTag, GroupId);
  if (!url.empty()) NavigateTo(url);
}

QList<QWidget*> TForm_LoginFacebook::DebugControls() const {
  return {PanelDebug_Top, EditIndirizzo, BtVai, BtAggiornaHTML, BtHideConsole, Console, BtCompilaLogin, BtLogin};
}

void TForm_LoginFacebook::ShowDebugControls(bool show) {
  for (QWidget* w : DebugControls()) w->setVisible(show);
}

void TForm_LoginFacebook::NavigateTo(const std::string& url) {
  Web->Load(url);
  // Locked only after Load: if Load reports the new address at once, the urlChanged handler takes
  // this same mutex and would deadlock.
  std::lock_guard<std::mutex> lock(PageSourceLock);
  state_->CurrentAddress = url;
  // The last page's text is not the new page's: a reader waits for the new one.
  state_->PageSource.clear();
  // A page text event still waiting in the queue then stores an empty text and not the old page.
  pending_page_text_.clear();
}

std::string TForm_LoginFacebook::CurrentAddress() const { return state_->Address(); }

void TForm_LoginFacebook::AggiornaHTML() {
  // The answer may come after the window is gone; the guarded pointer is then null and the text is
  // dropped.
  QPointer<TForm_LoginFacebook> self(this);
  Web->RequestSource([self](const std::string& html) {
    if (self) self->PageTextArrived(html);
  });
}

// Leaves the text aside and posts an event, so the state changes later, from the event loop. If
// two answers arrive before the first event is handled, both events store the newer text.
void TForm_LoginFacebook::PageTextArrived(const std::string& html) {
  pending_page_text_ = html;
  QCoreApplication::postEvent(this, new QEvent(kPageTextEvent));
}

void TForm_LoginFacebook::customEvent(QEvent* event) {
  if (event->type() != kPageTextEvent) return QWidget::customEvent(event);
  std::lock_guard<std::mutex> lock(PageSourceLock);
  state_->PageSource = pending_page_text_;
}

std::string TForm_LoginFacebook::PageSourceText() const { return state_->PageSourceText(); }

void TForm_LoginFacebook::SetFileDialogList(const std::vector<std::string>& paths) {
  state_->SetFileDialogList(paths);
}

std::vector<std::string> TForm_LoginFacebook::FileDialogList() const { return state_->FileDialogAnswer(); }

// Answers the page's file chooser with the prepared paths and flags that it was asked. The list is
// kept, so a second chooser gets the same files until the list is replaced or cleared.
std::vector<std::string> TForm_LoginFacebook::WebFileDialog() {
  std::lock_guard<std::mutex> lock(PageSourceLock);
  state_->FileDialogAnswered = true;
  return state_->FileDialogList;
}

void TForm_LoginFacebook::RunScript(const std::string& script) { Web->RunScript(script); }

bool TForm_LoginFacebook::PasteViaClipboard(const std::string& text) { return Web->PasteText(text); }

bool TForm_LoginFacebook::Simulate_Mouse_Click(double x, double y) {
  // The cast cuts toward zero, so half is added away from zero first: 10.6 becomes 11 and -10.6
  // becomes -11.
  return Web->MouseClick(static_cast<int>(x < 0 ? x - 0.5 : x + 0.5), static_cast<int>(y < 0 ? y - 0.5 : y + 0.5));
}

// A login set on the window wins over the saved settings. Tags other than instagram and posta use
// the Marketplace account, paginafacebook included.
std::string TForm_LoginFacebook::Email() const {
  if (!LoginEmail.empty()) return LoginEmail;
  if (PortalTag == "instagram") return OptionText(SettingKey::Instagram_email);
  if (PortalTag == "posta") return OptionText(SettingKey::Posta_Email);
  return OptionText(SettingKey::Marketplace_email);
}

// Falls back separately from Email(), so set LoginEmail and LoginPassword together; otherwise one
// of them comes from the saved account.
std::string TForm_LoginFacebook::Password() const {
  if (!LoginPassword.empty()) return LoginPassword;
  if (PortalTag == "instagram") return OptionText(SettingKey::Instagram_password);
  if (PortalTag == "posta") return OptionText(SettingKey::Posta_Password);
  return OptionText(SettingKey::MarketPlace_password);
}

void TForm_LoginFacebook::BtCopiaEmailClick() { QGuiApplication::clipboard()->setText(QString::fromStdString(Email())); }

void TForm_LoginFacebook::BtCopiaPasswordClick() {
  QGuiApplication::clipboard()->setText(QString::fromStdString(Password()));
}

void TForm_LoginFacebook::BtCompilaLoginClick() { RunScript(LoginFormScript(Email(), Password(), false)); }

void TForm_LoginFacebook::BtLoginClick() { RunScript(LoginFormScript(Email(), Password(), true)); }

// ShowDebugControls(true) brings both back.
void TForm_LoginFacebook::BtHideConsoleClick() {
  Console->setVisible(false);
  BtHideConsole->setVisible(false);
}

void TForm_LoginFacebook::BtAnnullaClick() {
  // Set before close(), so code that sees the window closed can already tell a cancel from a plain
  // close.
  AnnullaPressed = true;
  close();
}

void TForm_LoginFacebook::closeEvent(QCloseEvent* event) {
  event->accept();
  // A second close event must not repeat the teardown, which would connect the closed signal and
  // close the browser again.
  if (closing_) return;
  closing_ = true;
  Timer2->stop();
  TimerApriPortale->stop();
  hide();
  RemoveBrowserForm(this);
  {
    std::lock_guard<std::mutex> lock(PageSourceLock);
    // A file chooser opening during the shutdown gets no files.
    state_->FileDialogList.clear();
  }
  state_->Closed = true;
  if (BrowserCreated) {
    // Freed once the browser has closed.
    connect(Web, &platform::Browser::closed, this, [this] { deleteLater(); });
    // Called after the connection is made, so a browser that closes at once is not missed.
    Web->Close();
  } else {
    deleteLater();
  }
}

// --- TForm_loginCaptcha -------------------------------------------------------------------

std::string BrowserCookieLine(const platform::BrowserCookie& cookie) {
  // Writes the cookie in Set-Cookie form: name a, value 1, domain .x, secure and no path give
  // "a=1; path=/; domain=.x; secure".
  std::string line = cookie.name + "=" + cookie.value + "; path=" + (cookie.path.empty() ? "/" : cookie.path) +
                     "; domain=" + cookie.domain;
  if (cookie.secure) line += "; secure";
  if (cookie.http_only) line += "; httponly";
  // Zero writes no expiry, which in this form means a session cookie.
  if (cookie.expires != 0) line += "; expires=" + platform::HttpDate(cookie.expires);
  return line;
}

TForm_loginCaptcha::TForm_loginCaptcha(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Form_loginCaptcha");
  setWindowTitle(QString::fromUtf8("Login"));
  resize(1000, 760);
  PanelSubito = new QWidget(this);
  PanelSubito->setObjectName("PanelSubito");
  EmailSubito = new QLineEdit(PanelSubito);
  EmailSubito->setObjectName("EmailSubito");
  PasswordSubito = new QLineEdit(PanelSubito);
  PasswordSubito->setObjectName("PasswordSubito");
  PasswordSubito->setEchoMode(QLineEdit::Password);
  auto* row = new QHBoxLayout(PanelSubito);
  row->addWidget(EmailSubito);
  row->addWidget(PasswordSubito);
  BtAnnulla = Button("BtAnnulla", "Annulla", this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PanelSubito);
  browser_host_ = new QWidget(this);
  browser_host_->setObjectName("BrowserHost");
  layout->addWidget(browser_host_, 1);
  layout->addWidget(BtAnnulla, 0, Qt::AlignRight);
  Web = new platform::Browser(this);
  Web->setObjectName("Web");
  connect(BtAnnulla, &QPushButton::clicked, this, [this] { BtAnnullaClick(); });
}

bool TForm_loginCaptcha::CreaBrowser() {
  return Web->Create(browser_host_);
}

// The browser is started on demand. If that fails the address is dropped, with no retry timer as
// in the other window.
void TForm_loginCaptcha::NavigateTo(const std::string& url) {
  if (CreaBrowser()) Web->Load(url);
}

// The text arrives later and is stored directly under the window's own mutex. Calling
// ClearPageText first lets a reader tell a new answer from the last one.
void TForm_loginCaptcha::AggiornaHTML() {
  QPointer<TForm_loginCaptcha> self(this);
  Web->RequestSource([self](const std::string& html) {
    if (!self) return;
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->page_text_ = html;
  });
}

std::string TForm_loginCaptcha::PageText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return page_text_;
}

void TForm_loginCaptcha::ClearPageText() {
  std::lock_guard<std::mutex> lock(mutex_);
  page_text_.clear();
}

void TForm_loginCaptcha::SetCookie() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Emptied first, so a reader does not take the previous cookies for new ones while the visit
    // runs. The new text is built aside and stored in one step.
    cookie_text_.clear();
  }
  const std::string wanted = "." + PortalWord;
  std::string text;
  // The callback fills a local string by reference, so this relies on the visit being over when
  // the call returns.
  platform::VisitBrowserCookies([&](const platform::BrowserCookie& cookie) {
    if (cookie.domain.find(wanted) != std::string::npos) text += BrowserCookieLine(cookie) + "\r\n";
  });
  std::lock_guard<std::mutex> lock(mutex_);
  cookie_text_ = text;
}

std::string TForm_loginCaptcha::CookieText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cookie_text_;
}

// Pulizia is true only while the deletion call runs. Cookies of other domains stay, and their
// logins with them.
void TForm_loginCaptcha::PulisciCookieMultiGestionale() {
  Pulizia = true;
  platform::DeleteBrowserCookiesIf(
      [](const platform::BrowserCookie& cookie) { return cookie.domain.find("multigestionale") != std::string::npos; });
  Pulizia = false;
}

void TForm_loginCaptcha::BtAnnullaClick() {
  Annullato = true;
  hide();
}

// Closing the window counts as a cancel: it is hidden and the close refused, so the same window
// can be shown again. Only when the program is closing is the close let through.
bool TForm_loginCaptcha::FormCloseQuery() {
  if (AppClosing) return true;
  BtAnnullaClick();
  return false;
}

void TForm_loginCaptcha::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery())
    event->accept();
  else
    event->ignore();
}

// One window shared by the callers, created on first use. If it has been destroyed the guarded
// pointer is null and a new one is made. Call it on the user-interface thread, as it may create
// widgets.
TForm_loginCaptcha* Form_loginCaptcha() {
  static QPointer<TForm_loginCaptcha> form;
  if (!form) form = new TForm_loginCaptcha;
  return form;
}
